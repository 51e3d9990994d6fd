// The sending QoS client: start-up units, the split of samples into data
// units, the k cuts at low encoder rates, NACK service from the history,
// and the round-trip verdict.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Client/public_zodivi/ZODivi/avqostransfer/adjust/qos_param_config.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_bytes.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/client/avqos_client_s.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/fec_frame.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/tests/avqos_test_support.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/tests/qos_wire.h"

using namespace avqos_transfer;

namespace {

// Keeps what the client reports and plays the encoder, whose answers are the enc_ fields that a
// test sets.
struct StateSink : IAVQosStateCallback {
  std::vector<AVQosState> states;
  std::vector<std::pair<uint16_t, uint16_t>> windows;
  // Failing by default means the encoder rate is unknown, so no k is cut unless a test asks for
  // it.
  HRESULT enc_result = E_FAIL;
  uint32_t enc_bitrate = 0;
  uint32_t enc_fps = 25;
  int OnQosState(const AVQosState& st, const char*, const char*) override {
    states.push_back(st);
    return 0;
  }
  int OnVideoWndSize(uint16_t w, uint16_t h, const char*, const char*) override {
    windows.emplace_back(w, h);
    return 0;
  }
  HRESULT GetVideoEncBitrate(uint32_t* bitrate, uint32_t* fps) override {
    // The figures are written even when the result is a failure, so a client that ignored the
    // result would act on them and be caught.
    if (bitrate) *bitrate = enc_bitrate;
    if (fps) *fps = enc_fps;
    return enc_result;
  }
};

struct UnitHead {
  int count, k, r;
  uint16_t seq;
};
// The first 16 bits hold the frame count in bits 4-7, k - 1 in bits 8-11 and r - 1 in bits 12-15;
// the unit number follows. One frame with k 12 and r 9 gives 0x8B1 in the upper twelve bits; the
// low four are ignored. The unit must have at least 4 bytes, as nothing here checks its size.
UnitHead ReadUnitHead(const std::vector<uint8_t>& u) {
  const uint16_t h = GetLe16(u.data());
  return {(h >> 4) & 15, ((h >> 8) & 15) + 1, ((h >> 12) & 15) + 1, GetLe16(u.data() + 2)};
}

class ClientSTest : public testing::Test {
 protected:
  // dir_ is built before this runs, so the parameters load from this test's own folder and not
  // from what another test saved.
  void SetUp() override { CParamConfig::LoadParam(); }
  void TearDown() override {
    // The client ends while dir_ still exists, because its destruction writes the parameter file
    // there.
    client_.reset();
    CParamConfig::LoadParam();
  }
  // May be called again within a test to start over with a new client. The start-up units go out
  // again and sent_ keeps what it had, so tests that count units clear it or allow for three more.
  void Make(int media_type) {
    client_ = std::make_unique<CAVQosClientS>(media_type, "3", "4", &clock_);
    client_->SetCallback(&sent_, &sink_);
  }
  // Uses the same channel and session ids as Make.
  void Server(const std::vector<uint8_t>& msg) {
    client_->WriteQosData(msg.data(), static_cast<uint32_t>(msg.size()), "3", "4");
  }

  avqostest::TempDataDir dir_;
  avqostest::ManualClock clock_;
  avqostest::MsgRecorder sent_;
  StateSink sink_;
  std::unique_ptr<CAVQosClientS> client_;
};

TEST_F(ClientSTest, StartUpUnitsOpenTheStream) {
  Make(kQosMediaVideo);
  const auto units = sent_.Units();
  ASSERT_EQ(units.size(), 3u);
  for (uint8_t i = 0; i < 3; ++i) {
    // 4 bytes of unit head, 2 of frame header and 1 of payload.
    ASSERT_EQ(units[i].size(), 7u);
    const UnitHead h = ReadUnitHead(units[i]);
    EXPECT_EQ(h.count, 1);
    EXPECT_EQ(h.k, 4);
    EXPECT_EQ(h.seq, i);
    EXPECT_EQ(WFECFrame_GetSeqnum(units[i].data() + 4), 0);
    EXPECT_EQ(WFECFrame_GetSubSeqnum(units[i].data() + 4), i);
    EXPECT_EQ(units[i][6], 0);
  }
  EXPECT_EQ(sent_.last_media_type, kQosMediaVideo);
}

TEST_F(ClientSTest, SamplesOfTheWrongKindOrSizeAreRefused) {
  Make(kQosMediaAudio);
  avqostest::LogCapture log;
  // One byte above the limit, so the same buffer serves the refused and the largest accepted
  // sample.
  const auto data = avqostest::RandomBytes(1, 1001);
  EXPECT_EQ(client_->WriteVideoSample(data.data(), 100, 1), E_INVALIDARG);
  EXPECT_TRUE(log.Contains("is not video[1 3 4]"));
  // One audio sample is one FEC payload: at most 1000 bytes.
  EXPECT_EQ(client_->WriteAudioSample(data.data(), 1001, 20), E_INVALIDARG);
  EXPECT_EQ(client_->WriteAudioSample(nullptr, 10, 20), E_INVALIDARG);
  // Only the three start-up units: the refused calls sent nothing.
  EXPECT_EQ(sent_.Units().size(), 3u);
  EXPECT_EQ(client_->WriteAudioSample(data.data(), 1000, 20), S_OK);
  ASSERT_EQ(sent_.Units().size(), 4u);
  // The head, then a 2-byte frame header and the full 1000-byte payload.
  EXPECT_EQ(sent_.Units()[3].size(), 4u + 1002u);

  Make(kQosMediaVideo);
  EXPECT_EQ(client_->WriteAudioSample(data.data(), 100, 20), E_INVALIDARG);
  EXPECT_TRUE(log.Contains("is not audio[2 3 4]"));
}

TEST_F(ClientSTest, AudioRepairFramesShareAUnitWithTheNextSource) {
  Make(kQosMediaAudio);
  sent_.Clear();
  // 100-byte samples of 20 ms: k 12 and r 9 from the default ratio 0.75.
  for (int i = 0; i < 24; ++i) {
    const auto s = avqostest::RandomBytes(i, 100);
    ASSERT_EQ(client_->WriteAudioSample(s.data(), 100, 20), S_OK);
  }
  const auto units = sent_.Units();
  ASSERT_EQ(units.size(), 24u);
  for (size_t i = 0; i < units.size(); ++i) {
    const UnitHead h = ReadUnitHead(units[i]);
    // Numbers 0-2 went to the start-up units; Clear empties the recorder and does not reset the
    // client's numbering.
    EXPECT_EQ(h.seq, 3 + i);
    EXPECT_EQ(h.k, 12);
    EXPECT_EQ(h.r, 9);
    // Group 1's first nine sources each carry one of group 0's repairs.
    const int frames = (i >= 12 && i < 21) ? 2 : 1;
    EXPECT_EQ(h.count, frames) << i;
    // Each frame is a 2-byte header and a 100-byte payload.
    EXPECT_EQ(units[i].size(), 4u + frames * 102u);
  }
  // Counts frames without unit heads, and leaves out the start-up units. The 24 sources and group
  // 0's 9 repairs make 33 x 102 = 3366 bytes; group 1 is full by now, but its repairs wait for the
  // sources of the next group.
  EXPECT_EQ(client_->BytesSent(), (24u + 9u) * 102u);
}

TEST_F(ClientSTest, VideoSamplesGoOutOneFullFramePerUnit) {
  Make(kQosMediaVideo);
  sent_.Clear();
  for (int i = 0; i < 10; ++i) {
    // Sizes run from 4000 to 6700 bytes, 53500 in all, which fills more than 50 payloads of 1000
    // bytes even before repairs. No sample but those of 4000 would end on a payload boundary by
    // itself, so full frames throughout mean that samples run on across payloads.
    const auto s = avqostest::RandomBytes(i, 4000 + 300 * i);
    ASSERT_EQ(client_->WriteVideoSample(s.data(), static_cast<uint32_t>(s.size()), i == 0), S_OK);
  }
  const auto units = sent_.Units();
  ASSERT_GT(units.size(), 40u);
  for (const auto& u : units) {
    EXPECT_EQ(ReadUnitHead(u).count, 1);
    EXPECT_EQ(u.size(), 4u + 1002u);
  }
  // The tail of the last sample waits until the stream pauses.
  const size_t before = units.size();
  // The clock has not moved since the last sample, so this check must send nothing; the one after
  // the wait must.
  client_->OnIdleCheck();
  EXPECT_EQ(sent_.Units().size(), before);
  clock_.Advance(kPackerIdleFlushMs);
  client_->OnIdleCheck();
  EXPECT_GT(sent_.Units().size(), before);
}

// At a known encoder rate below 200000 k is held to 8, at 200000 and 300000 to 12, and at 400000
// 16 stays. r shrinks in proportion: 16 + 8 cut to k 8 gives r = 8 x 8 / 16 = 4. The pair 199999
// and 200000 pins the edge.
TEST_F(ClientSTest, SlowEncodersGetShorterGroups) {
  struct Case {
    uint32_t bitrate;
    HRESULT result;
    int k, r;  // forced
    int want_k, want_r;
  } cases[] = {
      {150000, S_OK, 16, 8, 8, 4},
      {199999, S_OK, 12, 6, 8, 4},
      {200000, S_OK, 12, 6, 12, 6},
      {300000, S_OK, 16, 8, 12, 6},
      {400000, S_OK, 16, 8, 16, 8},
      {150000, E_FAIL, 16, 8, 16, 8},  // encoder rate unknown: unchanged
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "bitrate " << c.bitrate << " k " << c.k);
    // Set before Make, so the new client can only meet this row's answers.
    sink_.enc_bitrate = c.bitrate;
    sink_.enc_result = c.result;
    Make(kQosMediaVideo);
    client_->SetFEC(0, c.k, c.r);
    // Large enough to send at least one full frame, so the last unit checked below belongs to the
    // sample and is not a start-up unit, whose k is 4.
    const auto s = avqostest::RandomBytes(1, 3000);
    client_->WriteVideoSample(s.data(), 3000, 1);
    const auto f = client_->GetFecFigures();
    EXPECT_EQ(f.sent_k, c.want_k);
    EXPECT_EQ(f.sent_n - f.sent_k, c.want_r);
    EXPECT_EQ(ReadUnitHead(sent_.Units().back()).k, c.want_k);
  }
}

TEST_F(ClientSTest, NacksAreServedFromHistoryUnlessTheRoundTripRises) {
  Make(kQosMediaAudio);
  client_->SetNackParam(1);
  std::vector<std::vector<uint8_t>> samples;
  for (int i = 0; i < 40; ++i) {
    // A different seed for each sample lets the resent bytes show which sample they came from.
    samples.push_back(avqostest::RandomBytes(100 + i, 100));
    client_->WriteAudioSample(samples.back().data(), 100, 20);
  }
  sent_.Clear();
  // With NACK on and a short round trip groups are 4 long: group 1 holds
  // samples 4-7, group 2 samples 8-11.
  ASSERT_EQ(client_->GetFecFigures().sent_k, 4);
  // Each item is a group and a bit mask of sub numbers: 0b101 asks for subs 0 and 2 of group 1, a
  // mask of 0 asks for nothing, and 0b1 asks for sub 0 of group 2.
  Server(avqostest::NackMsg({{1, 0b101}, {2, 0}, {2, 0b1}}));
  auto units = sent_.Units();
  ASSERT_EQ(units.size(), 3u);
  const int want[][2] = {{1, 0}, {1, 2}, {2, 0}};
  for (int i = 0; i < 3; ++i) {
    const uint8_t* frame = units[i].data() + 4;
    EXPECT_EQ(ReadUnitHead(units[i]).count, 1);
    EXPECT_EQ(WFECFrame_GetSeqnum(frame), want[i][0]);
    EXPECT_EQ(WFECFrame_GetSubSeqnum(frame), want[i][1]);
    // Group times 4 plus sub gives the sample, so the three frames are samples 4, 6 and 8.
    EXPECT_EQ(std::vector<uint8_t>(frame + 2, frame + 102), samples[want[i][0] * 4 + want[i][1]]);
  }
  EXPECT_EQ(client_->BytesResent(), 3u * 102u);
  // Groups that do not exist, and the whole 16-bit range of bits: nothing
  // sent, nothing else happens.
  sent_.Clear();
  // Group numbers stay below 1024, and cutting 1024 to ten bits would wrongly hit group 0, which
  // exists. Group 9 was sent too, as samples 36-39, but bits 12-15 name frames it does not have.
  Server(avqostest::NackMsg({{1024, 0xFFFF}, {2047, 1}, {65535, 0xFFFF}, {9, 0xF000}}));
  EXPECT_TRUE(sent_.Units().empty());
  // While the round trip rises nothing is resent.
  Server(avqostest::RttMsg(kQosRttReply, clock_.NowMs() - 600));
  ASSERT_TRUE(client_->RttRising());
  // The first item of the request that was served above, so only the rising verdict can explain
  // the silence.
  Server(avqostest::NackMsg({{1, 0b101}}));
  EXPECT_TRUE(sent_.Units().empty());
  // Nor with the history off.
  Server(avqostest::RttMsg(kQosRttReply, clock_.NowMs() - 30));
  // The verdict must be down again here, or the next silence could come from it and not from
  // SetNackParam(0).
  ASSERT_FALSE(client_->RttRising());
  client_->SetNackParam(0);
  Server(avqostest::NackMsg({{1, 0b101}}));
  EXPECT_TRUE(sent_.Units().empty());
}

TEST_F(ClientSTest, RoundTripVerdict) {
  Make(kQosMediaAudio);
  struct Step {
    uint32_t t;
    bool rising;
  } steps[] = {
      {600, true},   // above 500
      {30, false},   // below 40 never rises
      {40, false},   // trend 0.1 x 10 + 0.9 x (-57) is negative
      {45, false},
      {500, true},   // trend jumps well above 8
      {100, false},  // trend falls below 0
  };
  // All steps go to one client, so each verdict also depends on the round trips before it, and the
  // order of the rows matters.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.t);
    EXPECT_EQ(client_->JudgeRtt(s.t), s.rising);
  }
  // Smoothing: (7 x old + new) / 8 in integers, from the first sample.
  Make(kQosMediaAudio);
  client_->JudgeRtt(80);
  EXPECT_EQ(client_->SmoothedRtt(), 80u);
  client_->JudgeRtt(160);
  // (7 x 80 + 160) / 8 = 720 / 8 = 90.
  EXPECT_EQ(client_->SmoothedRtt(), 90u);
  // A slow climb: 40 then +20 each time; the trend passes 8 at the fourth.
  Make(kQosMediaAudio);
  // The trend is a tenth of the change plus 0.9 of the old trend, and a new client starts from 0:
  // 0.1 x 40 = 4, then 0.1 x 20 + 0.9 x 4 = 5.6. The last step gives 2 + 0.9 x 7.04 = 8.336.
  EXPECT_FALSE(client_->JudgeRtt(40));  // trend 4
  EXPECT_FALSE(client_->JudgeRtt(60));  // 5.6
  EXPECT_FALSE(client_->JudgeRtt(80));  // 7.04
  EXPECT_TRUE(client_->JudgeRtt(100));  // 8.336
}

TEST_F(ClientSTest, RisingFlagFollowsTheRoundTrip) {
  Make(kQosMediaAudio);
  // The short 14-byte state, which ends before the round-trip and bandwidth fields.
  std::vector<uint8_t> no_rtt(14, 0);
  no_rtt[0] = 0x02;
  Server(avqostest::StateMsg(0, 0, 0, 64, 1, 30));
  Server(avqostest::StateMsg(0, 0, 0, 64, 2, 600));
  Server(no_rtt);
  Server(avqostest::StateMsg(0, 0, 0, 64, 3, 30));
  Server(no_rtt);
  // Each of the five messages reaches the callback, also the repeated short one.
  ASSERT_EQ(sink_.states.size(), 5u);
  EXPECT_EQ(sink_.states[0].flags, 0);
  EXPECT_EQ(sink_.states[1].flags, 1);
  EXPECT_EQ(sink_.states[2].flags, 1) << "no round trip in the state: the last verdict holds";
  EXPECT_EQ(sink_.states[3].flags, 0) << "the round trip fell: the flag is cleared";
  EXPECT_EQ(sink_.states[4].flags, 0);
  EXPECT_FALSE(client_->RttRising()) << "the NACK gate follows the latest verdict";
  // This state had no bandwidth fields, and that is reported as no estimate and not as 0.
  EXPECT_EQ(sink_.states[4].bandwidth, kQosNoEstimate);
  AVQosState last{};
  ASSERT_EQ(client_->GetQosState(&last), S_OK);
  EXPECT_EQ(last.flags, 0);
}

TEST_F(ClientSTest, ServerMessagesAnsweredOrPassedOn) {
  Make(kQosMediaVideo);
  sent_.Clear();
  Server(avqostest::RttMsg(kQosRttRequest, 777));
  const auto rtt = sent_.QosOfKind(0x33);
  ASSERT_EQ(rtt.size(), 1u);
  EXPECT_EQ(rtt[0][3], kQosRttReply);
  // The reply returns the server's clock value unchanged, so the server can measure the round trip
  // on its own clock.
  EXPECT_EQ(GetLe32(rtt[0].data() + 4), 777u);
  // Width and height are little-endian from byte 3 on: 0x0280 is 640 and 0x0168 is 360.
  std::vector<uint8_t> wnd = {0x13, 7, 0, 0x80, 0x02, 0x68, 0x01};
  Server(wnd);
  ASSERT_EQ(sink_.windows.size(), 1u);
  EXPECT_EQ(sink_.windows[0], std::make_pair(uint16_t{640}, uint16_t{360}));
  const uint8_t cfg[8] = {0, 10, 0, 2, 15, 5, 25, 1};
  EXPECT_EQ(client_->SendCfgMsg(cfg), S_OK);
  ASSERT_EQ(sent_.QosOfKind(0x43).size(), 1u);
  EXPECT_EQ(client_->SendCfgMsg(nullptr), E_POINTER);
}

TEST_F(ClientSTest, DestructionSavesTheLearnedRatio) {
  Make(kQosMediaAudio);
  const auto s = avqostest::RandomBytes(1, 100);
  client_->WriteAudioSample(s.data(), 100, 20);
  // Residual loss pushes the audio ratio to its top.
  for (uint16_t seq = 2; seq < 20; ++seq) Server(avqostest::StateMsg(20, 1, 5, 64, seq, 30));
  EXPECT_DOUBLE_EQ(client_->GetFecFigures().rscale, 1.0);
  // The file is written by the destructor, so the client must end before the read.
  client_.reset();
  const std::string file = dir_.Read(CParamConfig::kFileName);
  EXPECT_NE(file.find("<ARScale>1.000</ARScale>"), std::string::npos) << file;
}

}  // namespace
