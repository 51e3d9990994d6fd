// The QoS messages: exact bytes of every kind and sub-kind, and what the
// parser makes of good, short and malformed input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_msg.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/tests/avqos_test_support.h"

using namespace avqos_transfer;

namespace {

std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

// Records the last message of each callback.
struct Wire : IAVQosMsgCallback {
  std::vector<std::vector<uint8_t>> qos;
  std::vector<std::vector<uint8_t>> units;
  int media_type = -1;
  std::string ids;
  void OnQosData(const uint8_t* data, uint32_t len, const char* ch, const char* ss) override {
    qos.emplace_back(data, data + len);
    ids = std::string(ch) + "/" + ss;
  }
  void OnDataUnit(int type, const uint8_t* data, uint32_t len, const char* ch, const char* ss) override {
    media_type = type;
    units.emplace_back(data, data + len);
    ids = std::string(ch) + "/" + ss;
  }
};

struct Seen : IAVQosMsgProcessor {
  std::vector<std::string> calls;
  int k = 0, r = 0, frame_count = 0;
  uint16_t unit_seq = 0;
  uint32_t frame_len = 0;
  std::vector<uint8_t> frames;
  AVQosState state{};
  uint16_t state_seq = 0;
  uint8_t flags = 0;
  uint16_t width = 0, height = 0;
  std::vector<AVQosNackItem> nack;
  std::vector<uint8_t> body;
  int8_t unit_result = 1;

  int8_t OnDataUnit(int k_, int r_, uint16_t seq, const uint8_t* f, int count, uint32_t len, const char*,
                    const char*) override {
    calls.push_back("unit");
    k = k_, r = r_, unit_seq = seq, frame_count = count, frame_len = len;
    frames.assign(f, f + count * len);
    return unit_result;
  }
  void OnState(const AVQosState& s, uint16_t seq, const char*, const char*, uint8_t fl) override {
    calls.push_back("state");
    state = s, state_seq = seq, flags = fl;
  }
  void OnVideoWndWidth(uint16_t w, uint16_t h, const char*, const char*) override {
    calls.push_back("wnd");
    width = w, height = h;
  }
  void OnNACK(const AVQosNackItem* items, uint32_t count, const char*, const char*) override {
    calls.push_back("nack");
    nack.assign(items, items + count);
  }
  void OnRttMsg(const uint8_t* b, const char*, const char*) override {
    calls.push_back("rtt");
    body.assign(b, b + kQosRttBodyLen);
  }
  void OnCfgMsg(const uint8_t* b, const char*, const char*) override {
    calls.push_back("cfg");
    body.assign(b, b + kQosCfgBodyLen);
  }
};

class QosMsgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(parser_.Init(&seen_));
    parser_.SetCallback(&wire_);
  }
  bool Parse(const std::vector<uint8_t>& m) { return parser_.Parse(m.data(), static_cast<uint32_t>(m.size()), "c", "s"); }

  avqostest::LogCapture log_;
  Wire wire_;
  Seen seen_;
  CAVQosMsgParser parser_;
};

AVQosState SampleState() {
  AVQosState s{};
  s.plr = 12, s.pld = 3, s.fplr = 1, s.bovr = 7, s.bplr = 9, s.bpld = 2, s.bfplr = 4;
  s.bc = 0x1234, s.bitrate = 0xABCD, s.rtt = 0x01020304, s.netBandwidth = 0x0607, s.bandwidth = 0x0809;
  return s;
}

TEST_F(QosMsgTest, StateMessagesInEachLength) {
  struct Case {
    uint8_t flags;
    const char* bytes;
    uint32_t rtt, net_bw, bw;
  } cases[] = {
      {0, "02 0c 03 01 07 09 02 04 34 12 cd ab 05 00", 0, kQosNoEstimate, kQosNoEstimate},
      {1, "12 0c 03 01 07 09 02 04 34 12 cd ab 05 00 04 03 02 01", 0x01020304, kQosNoEstimate, kQosNoEstimate},
      {3, "32 0c 03 01 07 09 02 04 34 12 cd ab 05 00 04 03 02 01 07 06 09 08", 0x01020304, 0x0607, 0x0809},
      // Bandwidth alone still carries the round-trip word, but it is read
      // only when its own flag says so.
      {2, "22 0c 03 01 07 09 02 04 34 12 cd ab 05 00 04 03 02 01 07 06 09 08", 0, 0x0607, 0x0809},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    wire_.qos.clear();
    ASSERT_TRUE(parser_.WriteState(SampleState(), 5, "ch", "ss", c.flags));
    ASSERT_EQ(wire_.qos.size(), 1u);
    EXPECT_EQ(wire_.qos[0], Hex(c.bytes));
    EXPECT_EQ(wire_.ids, "ch/ss");
    ASSERT_TRUE(Parse(wire_.qos[0]));
    EXPECT_EQ(seen_.state_seq, 5);
    EXPECT_EQ(seen_.flags, c.flags);
    EXPECT_EQ(seen_.state.plr, 12u);
    EXPECT_EQ(seen_.state.pld, 3u);
    EXPECT_EQ(seen_.state.fplr, 1u);
    EXPECT_EQ(seen_.state.bovr, 7u);
    EXPECT_EQ(seen_.state.bplr, 9u);
    EXPECT_EQ(seen_.state.bpld, 2u);
    EXPECT_EQ(seen_.state.bfplr, 4u);
    EXPECT_EQ(seen_.state.bc, 0x1234u);
    EXPECT_EQ(seen_.state.bitrate, 0xABCDu);
    EXPECT_EQ(seen_.state.rtt, c.rtt);
    EXPECT_EQ(seen_.state.netBandwidth, c.net_bw);
    EXPECT_EQ(seen_.state.bandwidth, c.bw);
    EXPECT_EQ(seen_.state.flags, 0);
  }
}

TEST_F(QosMsgTest, StateShorterThanItsFlagsIsDroppedNotReadPast) {
  for (const char* bytes : {"12 0c 03 01 07 09 02 04 34 12 cd ab 05 00 04 03 02",
                            "22 0c 03 01 07 09 02 04 34 12 cd ab 05 00 04 03 02 01 07 06 09",
                            "32 0c 03 01 07 09 02 04 34 12 cd ab 05 00 04 03 02 01", "02 0c 03 01 07 09 02 04 34 12 cd ab 05"}) {
    SCOPED_TRACE(bytes);
    std::vector<uint8_t> exact = Hex(bytes);  // heap copy of exactly this length: ASan catches a read past it
    EXPECT_FALSE(Parse(exact));
  }
  EXPECT_TRUE(seen_.calls.empty());
  EXPECT_TRUE(log_.Contains("ERR:CAVQosMsgParser::Parse type[2] data len[17] err."));
}

TEST_F(QosMsgTest, ExtendedMessages) {
  const uint8_t rtt_body[5] = {2, 0x78, 0x56, 0x34, 0x12};
  const uint8_t cfg_body[8] = {0, 10, 0, 2, 15, 5, 25, 2};
  const AVQosNackItem items[3] = {{1023, 0x8001}, {0, 0x0005}, {512, 0xFFFF}};
  ASSERT_TRUE(parser_.WriteVideoWndWidth(1280, 720, "c", "s"));
  ASSERT_TRUE(parser_.WriteRttMsg(rtt_body, "c", "s"));
  ASSERT_TRUE(parser_.WriteCfgMsg(cfg_body, "c", "s"));
  ASSERT_TRUE(parser_.WriteNackRequest(items, 3, "c", "s"));
  ASSERT_EQ(wire_.qos.size(), 4u);
  EXPECT_EQ(wire_.qos[0], Hex("13 07 00 00 05 d0 02"));
  EXPECT_EQ(wire_.qos[1], Hex("33 08 00 02 78 56 34 12"));
  EXPECT_EQ(wire_.qos[2], Hex("43 0b 00 00 0a 00 02 0f 05 19 02"));
  EXPECT_EQ(wire_.qos[3], Hex("23 10 00 03 ff 03 01 80 00 00 05 00 00 02 ff ff"));

  for (const auto& m : wire_.qos) EXPECT_TRUE(Parse(m));
  ASSERT_EQ(seen_.calls, (std::vector<std::string>{"wnd", "rtt", "cfg", "nack"}));
  EXPECT_EQ(seen_.width, 1280);
  EXPECT_EQ(seen_.height, 720);
  ASSERT_EQ(seen_.nack.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(seen_.nack[i].group, items[i].group);
    EXPECT_EQ(seen_.nack[i].mask, items[i].mask);
  }
  Parse(wire_.qos[1]);
  EXPECT_EQ(seen_.body, std::vector<uint8_t>(rtt_body, rtt_body + 5));
}

TEST_F(QosMsgTest, WindowSizeLimits) {
  struct Case {
    uint16_t w, h;
    bool accepted;
  } cases[] = {{0, 0, true},      {59, 480, false},    {7680, 4320, true}, {60, 60, true},
               {7681, 720, false}, {640, 0, false},     {0, 480, false},    {640, 59, false}};
  for (const auto& c : cases) {
    seen_.calls.clear();
    wire_.qos.clear();
    ASSERT_TRUE(parser_.WriteVideoWndWidth(c.w, c.h, "c", "s"));
    EXPECT_TRUE(Parse(wire_.qos[0]));
    EXPECT_EQ(seen_.calls.size(), c.accepted ? 1u : 0u) << c.w << "x" << c.h;
  }
}

TEST_F(QosMsgTest, MalformedExtendedMessagesAreIgnored) {
  const char* cases[] = {
      "23 0c 00 03 01 00 01 00 02 00 02 00",  // count 3, room for 2
      "23 0c 00 01 01 00 01 00 02 00 02 00",  // count 1, room for 2
      "23 09 00 01 01 00 01 00 02",           // length field matches, items do not
      "13 07 00 00 05",                       // length field says 7, 5 received
      "13 05 00 00 05",                       // window message too short
      "33 09 00 02 00 00 00 00 00",           // round trip of 9
      "43 0a 00 00 01 02 03 04 05 06 07",     // configuration of 10
      "53 03 00",                             // unknown sub-kind
  };
  for (const char* bytes : cases) EXPECT_TRUE(Parse(Hex(bytes))) << bytes;
  EXPECT_TRUE(seen_.calls.empty());
  EXPECT_FALSE(Parse(Hex("23 04")));  // shorter than the extended head
  EXPECT_FALSE(Parse(Hex("04 00 00 00 00")));
  EXPECT_FALSE(Parse(Hex("f0")));
  EXPECT_FALSE(parser_.Parse(nullptr, 4, "c", "s"));
  EXPECT_TRUE(log_.Contains("ERR:CAVQosMsgParser::Parse Args["));
}

TEST_F(QosMsgTest, NackCountsThatDoNotFitAreRefused) {
  std::vector<AVQosNackItem> items(300, AVQosNackItem{7, 1});
  EXPECT_TRUE(parser_.WriteNackRequest(items.data(), 255, "c", "s"));
  EXPECT_FALSE(parser_.WriteNackRequest(items.data(), 256, "c", "s"));
  EXPECT_FALSE(parser_.WriteNackRequest(items.data(), 0, "c", "s"));
  EXPECT_FALSE(parser_.WriteNackRequest(nullptr, 3, "c", "s"));
  ASSERT_EQ(wire_.qos.size(), 1u);
  EXPECT_EQ(wire_.qos[0].size(), 4u + 4 * 255);
  EXPECT_TRUE(Parse(wire_.qos[0]));
  EXPECT_EQ(seen_.nack.size(), 255u);
  EXPECT_TRUE(log_.Contains("ERR:CAVQosMsgParser::WriteNackRequest failed, uiDataLen = 1024."));
}

TEST_F(QosMsgTest, DataUnitHeadAndFrames) {
  struct Case {
    int k, r, count;
    uint32_t frame_len;
    const char* head;  // first two bytes
    int parsed_k, parsed_r;
  } cases[] = {
      {4, 2, 1, 10, "11 13", 4, 2},  {16, 16, 3, 100, "31 ff", 16, 16}, {1, 0, 15, 2, "f1 00", 1, 1},
      {8, 1, 2, 500, "21 07", 8, 1}, {12, 4, 1, 1002, "11 3b", 12, 4},
  };
  for (const auto& c : cases) {
    wire_.units.clear();
    auto frames = avqostest::RandomBytes(c.count, c.count * c.frame_len);
    ASSERT_TRUE(parser_.WriteDataUnit(2, c.k, c.r, 0xBEEF, frames.data(), c.count, c.frame_len, "c", "s"));
    ASSERT_EQ(wire_.units.size(), 1u);
    const auto& unit = wire_.units[0];
    EXPECT_EQ(wire_.media_type, 2);
    ASSERT_EQ(unit.size(), 4 + frames.size());
    EXPECT_EQ(std::vector<uint8_t>(unit.begin(), unit.begin() + 4), Hex(std::string(c.head) + " ef be"));
    ASSERT_TRUE(Parse(unit));
    EXPECT_EQ(seen_.k, c.parsed_k);
    EXPECT_EQ(seen_.r, c.parsed_r);
    EXPECT_EQ(seen_.unit_seq, 0xBEEF);
    EXPECT_EQ(seen_.frame_count, c.count);
    EXPECT_EQ(seen_.frame_len, c.frame_len);
    EXPECT_EQ(seen_.frames, frames);
  }
  seen_.unit_result = 0;
  EXPECT_FALSE(Parse(wire_.units[0]));  // the processor's refusal is passed on
}

TEST_F(QosMsgTest, DataUnitsWhoseCountsDoNotFitAreRefused) {
  std::vector<uint8_t> frames(2000, 0x5A);
  EXPECT_FALSE(parser_.WriteDataUnit(2, 4, 1, 1, frames.data(), 16, 10, "c", "s"));  // 16 frames: count 0 on the wire
  EXPECT_TRUE(log_.Contains("ERR:CAVQosMsgParser::WriteDataUnit frames too big,frames = 16."));
  EXPECT_FALSE(parser_.WriteDataUnit(2, 4, 1, 1, frames.data(), 2, 700, "c", "s"));  // 1400 bytes
  EXPECT_TRUE(log_.Contains("frames[2x700] = 1400"));
  EXPECT_FALSE(parser_.WriteDataUnit(2, 17, 1, 1, frames.data(), 1, 10, "c", "s"));
  EXPECT_FALSE(parser_.WriteDataUnit(2, 4, 17, 1, frames.data(), 1, 10, "c", "s"));
  EXPECT_FALSE(parser_.WriteDataUnit(2, 4, 1, 1, nullptr, 1, 10, "c", "s"));
  EXPECT_TRUE(parser_.WriteDataUnit(2, 4, 1, 1, frames.data(), 1, 1399, "c", "s"));
  EXPECT_EQ(wire_.units.size(), 1u);
}

TEST_F(QosMsgTest, DataUnitOnTheWireWithZeroFramesIsDropped) {
  // What a unit of 16 frames looks like when its count wraps.
  EXPECT_TRUE(Parse(Hex("01 31 00 00 aa bb cc dd")));
  EXPECT_TRUE(seen_.calls.empty());
  // Two frames in 9 payload bytes: frames of 4, the odd byte ignored.
  ASSERT_TRUE(Parse(Hex("21 31 07 00 01 02 03 04 05 06 07 08 09")));
  EXPECT_EQ(seen_.frame_count, 2);
  EXPECT_EQ(seen_.frame_len, 4u);
  EXPECT_EQ(seen_.unit_seq, 7);
  EXPECT_EQ(seen_.frames, Hex("01 02 03 04 05 06 07 08"));
  EXPECT_FALSE(Parse(Hex("11 31 07 00")));  // no frame bytes
}

TEST(QosMsgParserTest, WithoutCallbackMessagesAreDropped) {
  Seen seen;
  CAVQosMsgParser parser;
  EXPECT_FALSE(parser.Init(nullptr));
  const uint8_t frame[4] = {};
  EXPECT_TRUE(parser.WriteVideoWndWidth(0, 0, "c", "s"));
  EXPECT_TRUE(parser.WriteDataUnit(1, 4, 1, 0, frame, 1, 4, "c", "s"));
  const uint8_t state[14] = {0x02};
  EXPECT_FALSE(parser.Parse(state, 14, "c", "s"));  // no processor yet
  ASSERT_TRUE(parser.Init(&seen));
  EXPECT_TRUE(parser.Parse(state, 14, "c", "s"));
}

}  // namespace
