// The receiving QoS client and its loss state, on a test clock: loss
// counting by unit numbers, the 1 s state only after 7 units, round-trip
// requests, NACKs and their checks, and the bandwidth estimate.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_bytes.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/client/avqos_client_r.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/client/packet_lost_state.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/tests/avqos_test_support.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/tests/qos_wire.h"

using namespace avqos_transfer;
using avqostest::Frame;
using avqostest::Unit;

namespace {

TEST(PacketLostStateTest, CountsLossByUnitNumbers) {
  struct Case {
    const char* name;
    std::vector<uint16_t> seqs;
    uint32_t counted, lost;
    uint8_t gap;
  } cases[] = {
      {"gap then a late unit", {1, 2, 5, 4}, 5, 1, 2},
      {"jump over 255 restarts", {10, 300}, 2, 0, 0},
      {"jump of exactly 255 is a gap", {10, 265}, 256, 254, 254},
      {"wrap is an ordinary step", {65534, 65535, 0, 1}, 4, 0, 0},
      {"gap across the wrap", {65535, 2}, 4, 2, 2},
      {"repeat is not counted", {7, 7, 7}, 1, 0, 0},
      {"late unit without loss", {1, 3, 2, 0}, 3, 0, 1},
      {"backwards jump restarts", {300, 10, 11}, 3, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    avqostest::ManualClock clock;
    CPacketLostState st(&clock);
    for (uint16_t s : c.seqs) st.OnReceivePacket(s, 100);
    EXPECT_EQ(st.Counted(), c.counted);
    EXPECT_EQ(st.Lost(), c.lost);
    EXPECT_EQ(st.LongestGap(), c.gap);
  }
}

TEST(PacketLostStateTest, StateReportsThePeriodAndRestarts) {
  avqostest::ManualClock clock;
  CPacketLostState st(&clock);
  AVQosState s{};
  st.State(&s);  // nothing yet
  EXPECT_EQ(s.bitrate, 0u);
  for (uint16_t seq : {1, 2, 3, 7}) st.OnReceivePacket(seq, 1000);  // 7 counted, 3 lost
  st.State(&s);  // no time passed: zeros, nothing restarts
  EXPECT_EQ(s.plr, 0u);
  EXPECT_EQ(st.Counted(), 7u);
  clock.Advance(500);
  st.State(&s);
  EXPECT_EQ(s.plr, 43u);  // ceil(300 / 7)
  EXPECT_EQ(s.pld, 3u);
  EXPECT_EQ(s.bitrate, 64u);  // 4000 bytes in 500 ms
  EXPECT_EQ(st.Counted(), 0u);
  EXPECT_EQ(st.Lost(), 0u);
}

struct ReceivedSamples : IAVQosSampleCallback {
  std::vector<std::vector<uint8_t>> audio, video;
  int OnAudioSample(const uint8_t* d, uint32_t n, const char*, const char*) override {
    audio.emplace_back(d, d + n);
    return 0;
  }
  int OnVideoSample(const uint8_t* d, uint32_t n, const char*, const char*) override {
    video.emplace_back(d, d + n);
    return 0;
  }
};

class ClientRTest : public testing::Test {
 protected:
  void Make(int media_type, bool nack) {
    client_ = std::make_unique<CAVQosClientR>(media_type, "7", "9", &clock_);
    client_->SetCallback(&sent_, &samples_);
    client_->SetNackParam(nack ? 1 : 0);
  }
  // Audio unit `seq`: one source frame of group seq / k, sub seq % k, of
  // 20 bytes, k = 4 and r = 1.
  void AudioUnit(uint16_t seq, int k = 4, int r = 1) {
    auto payload = avqostest::RandomBytes(seq, 20);
    auto unit = Unit(k, r, seq, {Frame(static_cast<uint16_t>((seq / k) % 1024), seq % k, false, payload)});
    client_->WriteDataUnit(unit.data(), static_cast<uint32_t>(unit.size()));
  }
  void Tick(int times, uint32_t step = 10) {
    for (int i = 0; i < times; ++i) {
      clock_.Advance(step);
      client_->OnTimer();
    }
  }

  avqostest::ManualClock clock_;
  avqostest::MsgRecorder sent_;
  ReceivedSamples samples_;
  std::unique_ptr<CAVQosClientR> client_;
};

TEST_F(ClientRTest, FirstStateOneSecondAfterFirstUnitAndOnlyAfterSevenUnits) {
  Make(kQosMediaAudio, false);
  AudioUnit(0);
  for (uint16_t s = 1; s < 6; ++s) {
    clock_.Advance(100);
    AudioUnit(s);
  }
  Tick(50);  // t = 1000: six units only
  EXPECT_TRUE(sent_.States().empty());
  AudioUnit(6);
  client_->OnTimer();
  ASSERT_EQ(sent_.States().size(), 1u);
  EXPECT_EQ(sent_.States()[0].size(), 14u) << "no round trip, no estimate yet";
  // Every second after that, while units keep coming.
  for (uint16_t s = 7; s < 40; ++s) {
    Tick(10);
    AudioUnit(s);
  }
  EXPECT_EQ(sent_.States().size(), 4u);  // 3.3 s later
  // State sequence numbers count up.
  const auto states = sent_.States();
  for (size_t i = 0; i < states.size(); ++i) EXPECT_EQ(GetLe16(states[i].data() + 12), i);
  // Units stop: no state without 7 units in the period.
  Tick(300);
  EXPECT_EQ(sent_.States().size(), 4u);
  EXPECT_EQ(samples_.audio.size(), 40u);
}

TEST_F(ClientRTest, RoundTripRequestEverySecondAndRepliesMeasure) {
  Make(kQosMediaAudio, false);
  Tick(99);
  EXPECT_TRUE(sent_.QosOfKind(0x33).empty());
  Tick(1);
  ASSERT_EQ(sent_.QosOfKind(0x33).size(), 1u);
  Tick(100);
  const auto rtts = sent_.QosOfKind(0x33);
  ASSERT_EQ(rtts.size(), 2u);
  EXPECT_EQ(rtts[1][3], kQosRttRequest);
  EXPECT_EQ(GetLe32(rtts[1].data() + 4), clock_.NowMs());
  // The server echoes it 60 ms later.
  clock_.Advance(60);
  auto reply = avqostest::RttMsg(kQosRttReply, GetLe32(rtts[1].data() + 4));
  client_->WriteQosData(reply.data(), static_cast<uint32_t>(reply.size()));
  EXPECT_EQ(client_->SmoothedRtt(), 60u);
  EXPECT_FALSE(client_->RttRising());
  // The server's own request is answered with the clock unchanged.
  sent_.Clear();
  auto request = avqostest::RttMsg(kQosRttRequest, 12345);
  client_->WriteQosData(request.data(), static_cast<uint32_t>(request.size()));
  ASSERT_EQ(sent_.QosOfKind(0x33).size(), 1u);
  EXPECT_EQ(sent_.QosOfKind(0x33)[0][3], kQosRttReply);
  EXPECT_EQ(GetLe32(sent_.QosOfKind(0x33)[0].data() + 4), 12345u);
}

TEST_F(ClientRTest, NacksAreSentAtOnceAndRepeatedByTheTimer) {
  Make(kQosMediaAudio, true);
  // Group 0 complete, group 1 loses sub 1, then group 2 and 3 arrive.
  for (uint16_t s = 0; s < 16; ++s) {
    clock_.Advance(5);
    if (s != 5) AudioUnit(s);
  }
  auto nacks = sent_.QosOfKind(0x23);
  ASSERT_GE(nacks.size(), 1u);
  EXPECT_EQ(nacks[0][3], 1);                       // one item
  EXPECT_EQ(GetLe16(nacks[0].data() + 4), 1u);     // group 1
  EXPECT_EQ(GetLe16(nacks[0].data() + 6), 0b10u);  // sub 1
  const size_t first = nacks.size();
  // Unanswered, it is asked again by the 10 ms checks.
  Tick(10);
  EXPECT_GT(sent_.QosOfKind(0x23).size(), first);

  // A round trip of 300 ms stops NACK checks and new NACKs.
  auto reply = avqostest::RttMsg(kQosRttReply, clock_.NowMs() - 300);
  client_->WriteQosData(reply.data(), static_cast<uint32_t>(reply.size()));
  sent_.Clear();
  Tick(20);
  for (uint16_t s = 16; s < 32; ++s) {
    clock_.Advance(5);
    if (s != 21) AudioUnit(s);
  }
  EXPECT_TRUE(sent_.QosOfKind(0x23).empty());
}

TEST_F(ClientRTest, BadFrameLengthsAreRefusedBeforeTheLossState) {
  Make(kQosMediaAudio, false);
  avqostest::LogCapture log;
  for (uint32_t len : {1003u, 1u}) {
    std::vector<uint8_t> frame(len, 0);
    auto unit = Unit(4, 1, 1, {frame});
    client_->WriteDataUnit(unit.data(), static_cast<uint32_t>(unit.size()));
  }
  EXPECT_EQ(log.Count("Recieved Invalid FrameLen"), 2u);
  EXPECT_TRUE(log.Contains("FrameLen = 1003"));
  // Neither counted: the next seven units are the first.
  for (uint16_t s = 0; s < 7; ++s) AudioUnit(s);
  Tick(100);
  ASSERT_FALSE(sent_.States().empty());
  EXPECT_EQ(sent_.States()[0][1], 0) << "no loss counted";
  // A 1002-byte frame (a full 1000-byte payload) is fine.
  std::vector<uint8_t> payload(1000, 7);
  auto unit = Unit(4, 1, 7, {Frame(5, 0, false, payload)});
  client_->WriteDataUnit(unit.data(), static_cast<uint32_t>(unit.size()));
  EXPECT_EQ(samples_.audio.back(), payload);
}

TEST_F(ClientRTest, NetBandwidthWithoutDecoderConfigurationIsNoEstimate) {
  Make(kQosMediaAudio, false);
  // r above k: the decoder refuses the parameters, the loss state counts.
  for (uint16_t s = 0; s < 10; ++s) AudioUnit(s, 2, 5);
  auto reply = avqostest::RttMsg(kQosRttReply, clock_.NowMs() - 700);  // rising: estimate now
  client_->WriteQosData(reply.data(), static_cast<uint32_t>(reply.size()));
  Tick(100);
  AVQosState st{};
  ASSERT_EQ(client_->GetQosState(&st), S_OK);
  EXPECT_GT(st.bitrate, 0u);
  EXPECT_EQ(st.bandwidth, st.bitrate);
  EXPECT_EQ(st.netBandwidth, kQosNoEstimate);
  EXPECT_TRUE(samples_.audio.empty());
  EXPECT_EQ(client_->GetQosState(nullptr), E_POINTER);
}

TEST_F(ClientRTest, BandwidthEstimateFollowsRateUpAndFallsAfterRisingRoundTrip) {
  Make(kQosMediaAudio, false);
  uint16_t seq = 0;
  auto second = [&](int units) {
    for (int i = 0; i < units; ++i) {
      clock_.Advance(1000 / units);
      AudioUnit(seq++);
      client_->OnTimer();
    }
  };
  second(50);
  second(50);
  ASSERT_GE(sent_.States().size(), 1u);
  EXPECT_EQ(client_->BandwidthEstimate(), kQosNoEstimate) << "a few kbit/s never beat 65280";
  EXPECT_EQ(sent_.States().back().size(), 14u);
  // A rising round trip: the next state takes the received rate as estimate
  // and carries both bandwidth fields from then on.
  auto reply = avqostest::RttMsg(kQosRttReply, clock_.NowMs() - 600);
  client_->WriteQosData(reply.data(), static_cast<uint32_t>(reply.size()));
  EXPECT_TRUE(client_->RttRising());
  second(50);
  const auto st = sent_.States().back();
  ASSERT_EQ(st.size(), 22u);
  EXPECT_EQ(st[0], 0x32);
  const uint32_t bitrate = GetLe16(st.data() + 10);
  EXPECT_EQ(GetLe16(st.data() + 20), bitrate);
  EXPECT_EQ(GetLe16(st.data() + 18), bitrate * 4 / 8) << "k 4 of n = k + maxr = 8";
  EXPECT_EQ(GetLe32(st.data() + 14), 600u);
  EXPECT_FALSE(client_->RttRising());
  // More units per second: the estimate rises with the rate.
  second(100);
  second(100);
  EXPECT_GT(client_->BandwidthEstimate(), bitrate);
}

TEST_F(ClientRTest, PropertiesAndWindowSize) {
  client_ = std::make_unique<CAVQosClientR>(kQosMediaVideo, "channel-long-id", "s", &clock_);
  client_->SetCallback(&sent_, &samples_);
  int type = 0;
  char ch[8], sess[8];
  EXPECT_EQ(client_->GetProperty(&type, ch, sizeof ch, sess, sizeof sess), S_OK);
  EXPECT_EQ(type, kQosMediaVideo);
  EXPECT_STREQ(ch, "channel");  // cut to the buffer, terminated
  EXPECT_STREQ(sess, "s");
  EXPECT_EQ(client_->GetProperty(nullptr, nullptr, 0, nullptr, 0), S_OK);
  client_->SetVideoWndSize(640, 360);
  ASSERT_EQ(sent_.QosOfKind(0x13).size(), 1u);
  EXPECT_EQ(GetLe16(sent_.QosOfKind(0x13)[0].data() + 3), 640u);
}

}  // namespace
