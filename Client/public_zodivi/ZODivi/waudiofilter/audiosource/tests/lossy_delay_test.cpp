// A voice through the QoS layer's FEC over a link that drops units, into a
// real-time source, everything on one test clock and a fixed drop
// sequence.
//
// The FEC decoder hands packets on in order, so a lost packet holds back
// every packet behind it until the next group's repair frames rebuild it
// (up to four 40 ms packets later). Meanwhile the source's queue runs
// empty. Stopping there would mean buffering the whole start delay again
// (160 ms once the estimator has seen 40 ms packets) and keeping that delay
// for good; the source conceals instead and catches up on the held
// packets, so the delay stays within kLateDelayMs of where it began.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_clock.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/wfec_decoder.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/wfec_encoder.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/audiosource/audio_source.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/audiosource/tests/source_test_support.h"

namespace audio_filter {
namespace {

constexpr uint32_t kLossyDelayBlock = 320;  // 10 ms of 16 kHz mono
constexpr uint32_t kBase = 100000;

// One clock for the source and both FEC ends.
class TestClock final : public IAudioClock, public avqos_transfer::IAVQosClock {
 public:
  uint32_t NowMs() override { return now; }
  uint32_t now = kBase;
};

// The decoder's packets go straight into the source.
class IntoSource final : public avqos_transfer::IFecDecoderCallback {
 public:
  explicit IntoSource(EncodedAudioSource* source) : source_(source) {}
  void OnFrameCallback(const uint8_t* payload, int len, uint16_t, uint8_t) override {
    source_->Write(payload, static_cast<uint32_t>(len));
  }

 private:
  EncodedAudioSource* source_;
};

// The play clock is set to a packet's stamp whenever the buffer hands one
// out; the last one a read takes is the one it plays (those before it in
// the same read were dropped).
class PlayedPackets final : public IPlaySyncTime {
 public:
  explicit PlayedPackets(TestClock* clock) : clock_(clock) {}
  void SetTime(uint32_t t) override { by_read[clock_->now] = t; }
  uint32_t GetTime() override { return 0; }
  void SetRate(double) override {}
  double GetRate() override { return 1.0; }
  uint32_t GetSetTick() override { return 0; }
  void Reset() override {}
  std::map<uint32_t, uint32_t> by_read;  // read time -> stamp

 private:
  TestClock* clock_;
};

// 40 ms packets of `pcm` (16 kHz mono) stamped 40 ms apart, from the
// capture chain: Opus (which conceals on its own) or G.722.1 (which does
// not).
std::vector<sourcetest::Packet> StampedPackets(bool opus, const std::vector<int16_t>& pcm) {
  auto packets = sourcetest::ChainPackets(pcm, opus, 24000);
  for (size_t i = 0; i < packets.size(); ++i) {
    AudioHeader h;
    if (!ReadAudioHeader(packets[i].data(), static_cast<uint32_t>(packets[i].size()), &h)) return {};
    h.time_stamp = kBase + static_cast<uint32_t>(i) * 40;
    PackAudioHeader(h, packets[i].data());
  }
  return packets;
}

// Talk as people talk: `seconds` of spurts of kSpurt packets' length with
// pauses of kPause packets (digital silence) between them.
constexpr size_t kSpurt = 30, kPause = 15;  // packets
bool InSpurt(size_t packet) { return packet % (kSpurt + kPause) < kSpurt; }
std::vector<int16_t> Talk(int seconds) {
  std::vector<int16_t> pcm = audiotest::SpeechLike(16000, 16000 * seconds);
  for (size_t i = 0; i < pcm.size() / 640; ++i) {
    if (!InSpurt(i)) std::fill(pcm.begin() + i * 640, pcm.begin() + (i + 1) * 640, 0);
  }
  return pcm;
}

// The same of `seconds` of speech without a pause.
std::vector<sourcetest::Packet> StampedPackets(bool opus, int seconds) {
  return StampedPackets(opus, audiotest::SpeechLike(16000, 16000 * seconds));
}

// Sends `packets` (one every 40 ms) through the audio stream's FEC with NACK
// on and a short round trip (groups of 4, 3 repair frames riding in front of
// the next group's first frames), dropping the units that carry the packets
// in `lost`, into `source`, reading 10 ms blocks meanwhile and for 200 ms
// after the last.
void ThroughLossyFec(const std::vector<sourcetest::Packet>& packets, const std::set<size_t>& lost, TestClock* clock,
                     EncodedAudioSource* source) {
  const int frame_len = static_cast<int>(packets[0].size());
  for (const auto& p : packets) ASSERT_EQ(static_cast<int>(p.size()), frame_len) << "FEC payloads are one length";
  IntoSource into(source);
  avqos_transfer::WFecEncoder encoder;
  encoder.SetClock(clock);
  ASSERT_TRUE(encoder.AdjustFECParam(4, 3, frame_len, 4));
  avqos_transfer::WFecDecoder decoder;
  decoder.SetClock(clock);
  decoder.SetCallback(&into);
  ASSERT_TRUE(decoder.SetFECParam(4, 3, 4, frame_len));
  std::vector<uint8_t> out(2 * (frame_len + 2));
  std::vector<uint8_t> block(kLossyDelayBlock);
  for (size_t i = 0; i < packets.size() + 20; ++i) {
    if (i < packets.size()) {
      int count = 0, len = 0;
      ASSERT_TRUE(encoder.Encode(packets[i].data(), frame_len, out.data(), static_cast<int>(out.size()), &count,
                                 &len));
      if (lost.count(i) == 0) {
        for (int f = 0; f < count; ++f) decoder.Write(out.data() + f * len, len);
      }
    }
    for (int r = 0; r < 4; ++r) {
      source->Read(block.data(), kLossyDelayBlock);
      clock->now += 10;
    }
  }
}

class LossyDelay : public ::testing::TestWithParam<bool> {};

TEST_P(LossyDelay, HeldPacketsAreConcealedNotWaitedFor) {
  chaintest::InstallLogHook();
  const std::vector<sourcetest::Packet> packets = StampedPackets(GetParam(), 8);
  ASSERT_EQ(packets.size(), 200u);

  TestClock clock;
  CAudioBufferPool pool(kAudioBufferPoolBlock);
  EncodedAudioSource source(1, false, 7, &clock);
  ASSERT_TRUE(source.Start(chaintest::Pcm(16000, 1), &pool));
  PlayedPackets played(&clock);
  source.SetSyncTime(&played);

  // Units lost (by the packet each carries), after the first second: the
  // first, second, third and last packet of a group; two group starts in a
  // row (the first group's repair frame rides with the lost second start);
  // two packets in a row.
  const std::set<size_t> lost = {28, 45, 62, 79, 96, 100, 120, 121, 150, 170, 185};
  ASSERT_NO_FATAL_FAILURE(ThroughLossyFec(packets, lost, &clock, &source));

  ASSERT_FALSE(played.by_read.empty());
  const uint32_t before = played.by_read.begin()->first - played.by_read.begin()->second;
  uint32_t worst = 0, last_delay = 0, last_stamp = 0;
  for (const auto& [at, stamp] : played.by_read) {
    worst = std::max(worst, at - stamp);
    last_delay = at - stamp;
    last_stamp = stamp;
  }
  std::printf("delay before the losses %u ms, worst %u ms, at the end %u ms; %u frames concealed, %u dropped\n",
              before, worst, last_delay, source.concealed_frames(), source.late_dropped());
  // Playing starts at the first start delay (two packets) and never goes
  // back to buffering until the stream ends.
  EXPECT_LE(before, 40u);
  EXPECT_EQ(chaintest::CountLogLines("EncodedAudioSource change to play"), 1);
  EXPECT_LE(worst, before + EncodedAudioSource::kLateDelayMs)
      << "a packet plays at most the late allowance later than before the losses";
  EXPECT_LE(last_delay, before + EncodedAudioSource::kLateDelayMs);
  EXPECT_EQ(last_stamp, kBase + 199u * 40) << "the stream played to its end";
  EXPECT_GT(source.concealed_frames(), 0u);
  // Most held packets are played late rather than dropped: no more are
  // dropped than were lost on the link.
  EXPECT_LE(source.late_dropped(), lost.size());
}

// Talk as people talk, in spurts of 1.2 s with 0.6 s pauses, through the
// same FEC over a link that drops about 5 % of the units, at fixed places
// (most in speech, some at a spurt's start or end, two in a row): the voice
// arrives later only while a repair is pending, and the pauses give the
// delay back, so the speech is heard at a median delay within 80 ms of
// where it began (mouth to ear within 1.8 times the lossless floor) and
// its slowest twentieth within the late allowance.
TEST_P(LossyDelay, TalkThroughLossKeepsItsDelay) {
  chaintest::InstallLogHook();
  const std::vector<sourcetest::Packet> packets = StampedPackets(GetParam(), Talk(12));
  ASSERT_EQ(packets.size(), 300u);

  TestClock clock;
  CAudioBufferPool pool(kAudioBufferPoolBlock);
  EncodedAudioSource source(1, false, 7, &clock);
  ASSERT_TRUE(source.Start(chaintest::Pcm(16000, 1), &pool));
  PlayedPackets played(&clock);
  source.SetSyncTime(&played);
  const std::set<size_t> lost = {31, 47, 58, 66, 81, 93, 117, 118, 140, 152, 171, 183, 205, 228, 251, 270};
  ASSERT_NO_FATAL_FAILURE(ThroughLossyFec(packets, lost, &clock, &source));

  ASSERT_FALSE(played.by_read.empty());
  const uint32_t before = played.by_read.begin()->first - played.by_read.begin()->second;
  const uint32_t first_loss = kBase + static_cast<uint32_t>(*lost.begin()) * 40;
  std::vector<uint32_t> delays;  // of the speech played from the first loss on
  for (const auto& [at, stamp] : played.by_read) {
    const size_t i = (stamp - kBase) / 40;
    if (stamp >= first_loss && InSpurt(i)) delays.push_back(at - stamp);
  }
  ASSERT_GT(delays.size(), 100u);
  std::sort(delays.begin(), delays.end());
  const uint32_t median = delays[delays.size() / 2];
  const uint32_t p95 = delays[delays.size() * 95 / 100];
  std::printf("delay before the losses %u ms; speech after them: median %u ms, p95 %u ms, worst %u ms; "
              "%u frames concealed, %u dropped, %u quiet packets skipped\n",
              before, median, p95, delays.back(), source.concealed_frames(), source.late_dropped(),
              source.quiet_skipped());
  EXPECT_LE(before, 40u);
  EXPECT_EQ(chaintest::CountLogLines("EncodedAudioSource change to play"), 1) << "never buffering again";
  EXPECT_LE(median, before + 80) << "speech plays near the delay it began with";
  EXPECT_LE(p95, before + EncodedAudioSource::kLateDelayMs);
  EXPECT_GT(source.quiet_skipped(), 0u);
  EXPECT_LE(source.late_dropped(), lost.size());
}

INSTANTIATE_TEST_SUITE_P(Codecs, LossyDelay, ::testing::Bool(),
                         [](const auto& info) { return info.param ? std::string("Opus") : std::string("G7221"); });

// Feeds `count` packets from `first` on, one per 40 ms, reading 10 ms
// blocks meanwhile.
struct Feeder {
  TestClock* clock;
  EncodedAudioSource* source;
  const std::vector<sourcetest::Packet>* packets;
  std::vector<uint8_t> block = std::vector<uint8_t>(kLossyDelayBlock);
  void Write(size_t i, uint32_t stamp) {
    sourcetest::Packet p = (*packets)[i];
    AudioHeader h;
    ReadAudioHeader(p.data(), static_cast<uint32_t>(p.size()), &h);
    h.time_stamp = stamp;
    PackAudioHeader(h, p.data());
    source->Write(p.data(), static_cast<uint32_t>(p.size()));
  }
  void Read(int blocks) {
    for (int r = 0; r < blocks; ++r) {
      source->Read(block.data(), kLossyDelayBlock);
      clock->now += 10;
    }
  }
  // Reads until `ms` more were concealed.
  void ReadConcealing(uint32_t ms) {
    const uint32_t until = source->concealed_frames() + ms / EncodedAudioSource::kConcealFrameMs;
    for (int r = 0; r < 100 && source->concealed_frames() < until; ++r) Read(1);
  }
};

TEST(LossyDelay, ConcealmentEndsWhenTheStreamDoes) {
  chaintest::InstallLogHook();
  const std::vector<sourcetest::Packet> packets = StampedPackets(true, 1);
  ASSERT_GE(packets.size(), 10u);
  TestClock clock;
  CAudioBufferPool pool(kAudioBufferPoolBlock);
  EncodedAudioSource source(1, false, 7, &clock);
  ASSERT_TRUE(source.Start(chaintest::Pcm(16000, 1), &pool));
  Feeder feed{&clock, &source, &packets};
  for (size_t i = 0; i < 10; ++i) {
    feed.Write(i, kBase + static_cast<uint32_t>(i) * 40);
    feed.Read(4);
  }
  ASSERT_TRUE(source.source_buffer()->IsPlay());
  // The sender stops: what was queued plays, the concealment covers
  // kConcealMs, then the source stops and buffers again.
  feed.Read(100);
  EXPECT_FALSE(source.source_buffer()->IsPlay());
  EXPECT_EQ(source.concealed_frames(), EncodedAudioSource::kConcealMs / EncodedAudioSource::kConcealFrameMs);
  EXPECT_EQ(chaintest::CountLogLines("Play Stop"), 1);
}

// What becomes of a packet that arrives after the source concealed 60 ms
// waiting for it, by the late delay taken before and by how far its stamp
// lies behind the one expected.
struct LateCase {
  const char* name;
  uint32_t spent_ms;   // late delay already taken before this wait
  int32_t stamp_back;  // the packet's stamp behind the expected one (ms)
  bool dropped;
};

class LatePacket : public ::testing::TestWithParam<LateCase> {};

TEST_P(LatePacket, PlayedOrDropped) {
  const LateCase& c = GetParam();
  chaintest::InstallLogHook();
  const std::vector<sourcetest::Packet> packets = StampedPackets(true, 2);
  ASSERT_GE(packets.size(), 40u);
  TestClock clock;
  CAudioBufferPool pool(kAudioBufferPoolBlock);
  EncodedAudioSource source(1, false, 7, &clock);
  ASSERT_TRUE(source.Start(chaintest::Pcm(16000, 1), &pool));
  Feeder feed{&clock, &source, &packets};
  uint32_t stamp = kBase;
  size_t i = 0;
  auto steady = [&](int n) {
    for (int j = 0; j < n; ++j, ++i, stamp += 40) {
      feed.Write(i, stamp);
      feed.Read(4);
    }
  };
  steady(6);
  // Use up the late allowance: a packet held until spent_ms were concealed
  // is played late by as much.
  if (c.spent_ms > 0) {
    feed.ReadConcealing(c.spent_ms);
    steady(4);
    ASSERT_EQ(source.late_dropped(), 0u);
  }
  // Nothing until 60 ms were concealed.
  const uint32_t dropped_before = source.late_dropped();
  feed.ReadConcealing(60);
  ASSERT_TRUE(source.source_buffer()->IsPlay());
  feed.Write(i, static_cast<uint32_t>(static_cast<int32_t>(stamp) - c.stamp_back) & kAudioTimeStampMask);
  feed.Write(i + 1, stamp + 80);
  feed.Read(4);
  EXPECT_EQ(source.late_dropped() - dropped_before, c.dropped ? 1u : 0u);
  EXPECT_TRUE(source.source_buffer()->IsPlay());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LatePacket,
    ::testing::Values(LateCase{"InTimeForTheAllowance", 0, 0, false},
                      LateCase{"AllowanceSpent", EncodedAudioSource::kLateDelayMs, 0, true},
                      LateCase{"AllowanceSpentPacketAhead", EncodedAudioSource::kLateDelayMs, -70, false},
                      LateCase{"RestartedStreamFarBehind", EncodedAudioSource::kLateDelayMs, 100000, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace audio_filter

namespace audio_filter {
namespace {

// The delay a late packet added is given back by skipping quiet packets
// (while the start delay stays queued), and only quiet ones: speech is
// never skipped.
TEST(LossyDelay, QuietPacketsGiveTheLateDelayBack) {
  chaintest::InstallLogHook();
  std::vector<int16_t> pcm = audiotest::SpeechLike(16000, 16000);
  std::fill(pcm.begin() + 16000 / 2, pcm.end(), 0);  // speech, then digital silence
  std::vector<sourcetest::Packet> packets = sourcetest::OpusPackets(pcm);
  ASSERT_EQ(packets.size(), 25u);
  TestClock clock;
  CAudioBufferPool pool(kAudioBufferPoolBlock);
  EncodedAudioSource source(1, false, 7, &clock);
  ASSERT_TRUE(source.Start(chaintest::Pcm(16000, 1), &pool));
  PlayedPackets played(&clock);
  source.SetSyncTime(&played);
  Feeder feed{&clock, &source, &packets};
  auto stamp = [](size_t i) { return kBase + static_cast<uint32_t>(i) * 40; };
  for (size_t i = 0; i < 4; ++i) {
    feed.Write(i, stamp(i));
    feed.Read(4);
  }
  const uint32_t before = played.by_read.rbegin()->first - played.by_read.rbegin()->second;
  // Packets 4 to 6 are held back (as behind a packet being repaired) and
  // come together with packet 7: all of the speech plays, later.
  feed.Read(3 * 4);
  ASSERT_GT(source.concealed_frames(), 0u);
  for (size_t i = 4; i < 12; ++i) {
    feed.Write(i, stamp(i));
    if (i >= 7) feed.Read(4);
  }
  EXPECT_EQ(source.late_dropped(), 0u);
  EXPECT_EQ(source.quiet_skipped(), 0u) << "speech is never skipped";
  const uint32_t late = played.by_read.rbegin()->first - played.by_read.rbegin()->second;
  EXPECT_GT(late, before);
  // Silence: quiet packets are skipped until the delay is back where it
  // was.
  for (size_t i = 12; i < packets.size(); ++i) {
    feed.Write(i, stamp(i));
    feed.Read(4);
  }
  const uint32_t after = played.by_read.rbegin()->first - played.by_read.rbegin()->second;
  std::printf("delay %u ms, late %u ms, after the silence %u ms; %u quiet packets skipped\n", before, late, after,
              source.quiet_skipped());
  EXPECT_GE(source.quiet_skipped(), 2u);
  EXPECT_EQ(source.late_dropped(), 0u);
  EXPECT_LE(after, before + 20);
}

}  // namespace
}  // namespace audio_filter

namespace audio_filter {
namespace {

// The receiving side stalls for 600 ms in the middle of a spurt (a busy
// machine): the source conceals, runs dry and buffers again, and then the
// whole stall's packets arrive at once, far more than the start delay.
// The buffer's own trim would leave that delay for good; the next pause
// gives it back, to within two packets of where the stream began.
TEST(LossyDelay, BacklogAfterAStallIsGivenBackInThePause) {
  chaintest::InstallLogHook();
  const std::vector<sourcetest::Packet> packets = StampedPackets(true, Talk(6));
  ASSERT_GE(packets.size(), 140u);
  TestClock clock;
  CAudioBufferPool pool(kAudioBufferPoolBlock);
  EncodedAudioSource source(1, false, 7, &clock);
  ASSERT_TRUE(source.Start(chaintest::Pcm(16000, 1), &pool));
  PlayedPackets played(&clock);
  source.SetSyncTime(&played);
  Feeder feed{&clock, &source, &packets};
  auto stamp = [](size_t i) { return kBase + static_cast<uint32_t>(i) * 40; };
  size_t i = 0;
  for (; i < 15; ++i) {
    feed.Write(i, stamp(i));
    feed.Read(4);
  }
  const uint32_t before = played.by_read.rbegin()->first - played.by_read.rbegin()->second;
  feed.Read(60);  // nothing arrives for 600 ms
  for (; i < 30; ++i) feed.Write(i, stamp(i));
  for (; i < packets.size(); ++i) {
    feed.Write(i, stamp(i));
    feed.Read(4);
  }
  uint32_t backlog = 0, after = 0;  // worst delay in the spurt, in the next one
  for (const auto& [at, s] : played.by_read) {
    const size_t n = (s - kBase) / 40;
    if (n >= 15 && n < kSpurt) backlog = std::max(backlog, at - s);
    if (n >= kSpurt + kPause && InSpurt(n)) after = std::max(after, at - s);
  }
  std::printf("delay %u ms, after the stall %u ms, in the next spurt %u ms; %u quiet packets skipped\n", before,
              backlog, after, source.quiet_skipped());
  ASSERT_GT(backlog, before + 300) << "the stall's packets were queued behind each other";
  EXPECT_LE(after, before + 80);
  EXPECT_EQ(source.late_dropped(), 0u) << "only quiet packets give the delay back";
}

}  // namespace
}  // namespace audio_filter
