#include "Client/public_zodivi/ZODivi/waudiofilter/audiosource/audio_source.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Client/public_zodivi/ZODivi/waudiofilter/audiomeasure/tests/manual_clock.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/audiosource/tests/source_test_support.h"

namespace audio_filter {
namespace {

using chaintest::CountLogLines;
using chaintest::Pcm;
using sourcetest::Packet;

constexpr uint32_t kBlock = 320;  // 10 ms of 16 kHz mono

class EncodedSource : public ::testing::Test {
 protected:
  void SetUp() override {
    chaintest::InstallLogHook();
    ASSERT_TRUE(source_.Start(Pcm(16000, 1), &pool_));
  }
  // Plays the packets as they would arrive in real time: one 40 ms packet,
  // then four 10 ms reads; returns everything read.
  std::vector<int16_t> PlayInRealTime(const std::vector<Packet>& packets, int tail_reads = 8) {
    std::vector<int16_t> out;
    std::vector<uint8_t> block(kBlock);
    auto read = [&] {
      source_.Read(block.data(), kBlock);
      const auto s = audiotest::AsSamples(block.data(), kBlock);
      out.insert(out.end(), s.begin(), s.end());
      clock_.Advance(10);
    };
    for (const Packet& p : packets) {
      EXPECT_TRUE(source_.Write(p.data(), static_cast<uint32_t>(p.size())));
      for (int i = 0; i < 4; ++i) read();
    }
    for (int i = 0; i < tail_reads; ++i) read();
    return out;
  }

  ManualClock clock_;
  CAudioBufferPool pool_{kAudioBufferPoolBlock};
  EncodedAudioSource source_{1, false, 77, &clock_};
};

// Speech through the capture chain and back through a source: the codec's
// quality, in order, after the start delay of two 40 ms packets.
TEST(EncodedSourceRoundTrip, ChainToSourceForEachCodec) {
  struct Case {
    const char* what;
    bool header_switch;
    uint32_t bit_rate;
    uint8_t codec;
    uint32_t frame_bytes;
    double floor_db;
  } cases[] = {
      // Measured here: 12.3, 19.9 and 20.0 dB.
      {"Opus 24 kbit/s", true, 24000, kAudioCodecOpus, 60, 10.0},
      {"G.722.1 24 kbit/s", false, 24000, kAudioCodecG7221, 60, 16.0},
      {"G.722.1 32 kbit/s", false, 32000, kAudioCodecG7221, 80, 16.0},
  };
  const std::vector<int16_t> speech = audiotest::SpeechLike(16000, 16000 * 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    chaintest::InstallLogHook();
    ManualClock clock;
    CAudioBufferPool pool(kAudioBufferPoolBlock);
    EncodedAudioSource source(1, false, 77, &clock);
    ASSERT_TRUE(source.Start(Pcm(16000, 1), &pool));
    const std::vector<Packet> packets = sourcetest::ChainPackets(speech, c.header_switch, c.bit_rate);
    ASSERT_EQ(packets.size(), 50u);
    std::vector<int16_t> out;
    std::vector<uint8_t> block(kBlock);
    // After the last packet the decoder conceals for kConcealMs before the
    // source runs dry.
    const size_t tail = 2 + EncodedAudioSource::kConcealMs / 40;
    for (size_t i = 0; i < packets.size() + tail; ++i) {
      if (i < packets.size()) {
        ASSERT_TRUE(source.Write(packets[i].data(), static_cast<uint32_t>(packets[i].size())));
      }
      for (int r = 0; r < 4; ++r) {
        source.Read(block.data(), kBlock);
        const auto s = audiotest::AsSamples(block.data(), kBlock);
        out.insert(out.end(), s.begin(), s.end());
        clock.Advance(10);
      }
    }
    // The first packet alone (40 ms) is below the start delay of 80 ms: its
    // four reads are silent; playing starts with the second packet.
    for (size_t i = 0; i < 4 * 160; ++i) ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(CountLogLines("EncodedAudioSource change to play,  bufferdelay:80,  startDelay:80."), 1);
    const std::vector<int16_t> played(out.begin() + 4 * 160, out.end());
    const auto aligned = audiotest::BestAlignment(speech, played, 3200, 16000, 480);
    EXPECT_GT(aligned.snr_db, c.floor_db) << "lag " << aligned.lag;
    EXPECT_EQ(source.codec_id(), c.codec);
    EXPECT_EQ(source.frame_bytes(), c.frame_bytes);
    EXPECT_EQ(CountLogLines("CreateAudioACM"), 1);
    EXPECT_EQ(CountLogLines("Play Stop"), 1) << "only at the end of the stream";
  }
}

// The source plays what arrives in arrival order: a swapped pair is played
// swapped, a duplicate twice, a missing packet is simply absent. After the
// last packet the decoder conceals for kConcealMs, then silence.
TEST_F(EncodedSource, ReorderedDuplicatedAndMissingPackets) {
  const std::vector<Packet> sent = sourcetest::OpusPackets(audiotest::SpeechLike(16000, 16000));
  ASSERT_EQ(sent.size(), 25u);
  std::vector<Packet> arrival;
  for (size_t i = 0; i < 12; ++i) {
    if (i == 3) {
      arrival.push_back(sent[4]);
      arrival.push_back(sent[3]);
      ++i;
    } else if (i == 6) {
      arrival.push_back(sent[6]);
      arrival.push_back(sent[6]);
    } else if (i != 9) {
      arrival.push_back(sent[i]);
    }
  }
  const std::vector<int16_t> out = PlayInRealTime(arrival, 8 + EncodedAudioSource::kConcealMs / 10);
  // The same frames decoded in the same order by a decoder of our own.
  IAudioDecoder* decoder = AudioDec_Create(kAudioCodecOpus, 24000, 16000, 16, 1);
  ASSERT_NE(decoder, nullptr);
  std::vector<int16_t> want;
  for (const Packet& p : arrival) {
    for (int f = 0; f < 2; ++f) {
      int16_t pcm[320];
      AudioStreamPacket frame{p.data() + 6 + 60 * f, 60, 0, reinterpret_cast<uint8_t*>(pcm), sizeof(pcm), 0};
      ASSERT_TRUE(AudioDec_Decode(decoder, &frame, 0));
      want.insert(want.end(), pcm, pcm + 320);
    }
  }
  AudioEnc_Close(decoder);
  ASSERT_GE(out.size(), 640 + want.size());
  EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin() + 640));
  const size_t concealed = EncodedAudioSource::kConcealMs * 16;
  ASSERT_GT(out.size(), 640 + want.size() + concealed);
  for (size_t i = 640 + want.size() + concealed; i < out.size(); ++i) ASSERT_EQ(out[i], 0);
}

TEST_F(EncodedSource, DecoderFollowsCodecAndFrameSizeOnly) {
  const std::vector<int16_t> speech = audiotest::SpeechLike(16000, 16000 / 5);
  const std::vector<Packet> at24 = sourcetest::OpusPackets(speech, 24000);
  const std::vector<Packet> at32 = sourcetest::OpusPackets(speech, 32000);
  ASSERT_EQ(at32[0].size(), 166u);
  PlayInRealTime({at24[0], at24[1]}, 0);
  EXPECT_EQ(source_.frame_bytes(), 60u);
  // A header claiming 48 kHz stereo with the same codec and frame size keeps
  // the decoder.
  Packet relabelled = at24[2];
  AudioHeader h;
  ReadAudioHeader(relabelled.data(), 6, &h);
  h.rate_code = 3;
  h.stereo = true;
  PackAudioHeader(h, relabelled.data());
  PlayInRealTime({relabelled, at24[3]}, 0);
  EXPECT_EQ(CountLogLines("CreateAudioACM"), 1);
  PlayInRealTime({at32[0], at32[1], at32[2]}, 0);
  EXPECT_EQ(source_.frame_bytes(), 80u);
  EXPECT_EQ(CountLogLines("CreateAudioACM"), 2);
}

TEST_F(EncodedSource, RefusesMalformedPackets) {
  const Packet good = sourcetest::OpusPackets(audiotest::SpeechLike(16000, 640))[0];
  EXPECT_FALSE(source_.Write(nullptr, 100));
  EXPECT_FALSE(source_.Write(good.data(), 6)) << "header only";
  Packet seven(good.begin(), good.begin() + 7);
  EXPECT_TRUE(source_.Write(seven.data(), 7));
  AudioHeader h;
  ReadAudioHeader(seven.data(), 7, &h);
  h.extension_length = 7;
  PackAudioHeader(h, seven.data());
  EXPECT_FALSE(source_.Write(seven.data(), 7)) << "extension longer than the packet";
  Packet longer = good;
  PackAudioHeader(h, longer.data());
  EXPECT_TRUE(source_.Write(longer.data(), static_cast<uint32_t>(longer.size())));

  // Frame sizes no codec carries never reach a decoder.
  struct Case {
    uint8_t codec;
    uint8_t duration_code;
    uint32_t payload;
  } odd[] = {
      {kAudioCodecG7221, 2, 2 * 61}, {kAudioCodecG7221, 1, 40}, {kAudioCodecOpus, 1, 1276}, {kAudioCodecOpus, 2, 2 * 1300},
  };
  EncodedAudioSource fresh(2, false, 78, &clock_);
  fresh.Start(Pcm(16000, 1), &pool_);
  for (const Case& c : odd) {
    Packet p(6 + c.payload, 0x55);
    AudioHeader oh;
    oh.codec_id = c.codec;
    oh.energy_flags = 1;
    oh.rate_code = 1;
    oh.duration_code = c.duration_code;
    PackAudioHeader(oh, p.data());
    EXPECT_TRUE(fresh.Write(p.data(), static_cast<uint32_t>(p.size())));
  }
  std::vector<uint8_t> block(kBlock, 0xAA);
  for (int i = 0; i < 20; ++i) fresh.Read(block.data(), kBlock);
  EXPECT_EQ(CountLogLines("CreateAudioACM"), 0);
  EXPECT_EQ(fresh.frame_bytes(), 0u);
  EXPECT_EQ(std::count(block.begin(), block.end(), 0), static_cast<long>(kBlock));
}

TEST_F(EncodedSource, StuckPeriodOpensOnTheEighthEmptyRead) {
  std::vector<uint8_t> block(kBlock);
  for (int i = 0; i < 7; ++i) {
    source_.Read(block.data(), kBlock);
    clock_.Advance(10);
  }
  clock_.Advance(30);
  source_.Stop();
  EXPECT_EQ(CountLogLines("{\"title\":\"audiostuck\",\"stmid\":77,\"stuckcount\":0,\"stucktime\":0,\"duration\":100}"),
            1);

  EncodedAudioSource other(2, false, 78, &clock_);
  other.Start(Pcm(16000, 1), &pool_);
  clock_.Advance(1000);
  for (int i = 0; i < 8; ++i) other.Read(block.data(), kBlock);
  clock_.Advance(100);
  other.Stop();
  EXPECT_EQ(CountLogLines("{\"title\":\"audiostuck\",\"stmid\":78,\"stuckcount\":1,\"stucktime\":180,\"duration\":1100}"),
            1);
}

TEST(RawSource, ConvertsScalesAndMeasures) {
  chaintest::InstallLogHook();
  ManualClock clock;
  CAudioBufferPool pool(kAudioBufferPoolBlock);
  // Same format: bit for bit; the volume scales with saturation.
  struct Case {
    int32_t volume;
    int16_t in, out;
  } cases[] = {{80, 30000, 30000}, {40, 30000, 15000}, {40, -3, -1}, {100, 30000, 32767}, {100, -30000, -32768},
               {0, 1234, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    RawAudioSource source(1, false, &clock);
    const tWAVEFORMATEX format = Pcm(16000, 1);
    source.SetInputFormat(&format);
    ASSERT_TRUE(source.Start(Pcm(16000, 1), &pool));
    source.SetVolume(c.volume);
    const std::vector<int16_t> pcm(1600, c.in);  // 100 ms: 10 ms pieces below
    for (int i = 0; i < 10; ++i) {
      ASSERT_TRUE(source.Write(reinterpret_cast<const uint8_t*>(pcm.data() + 160 * i), 320));
    }
    std::vector<int16_t> out(160);
    source.Read(reinterpret_cast<uint8_t*>(out.data()), 320);
    EXPECT_EQ(out[0], c.out);
    EXPECT_EQ(out[159], c.out);
  }

  // 48 kHz stereo into a 16 kHz mono group.
  RawAudioSource source(2, false, &clock);
  const tWAVEFORMATEX stereo = Pcm(48000, 2);
  source.SetInputFormat(&stereo);
  ASSERT_TRUE(source.Start(Pcm(16000, 1), &pool));
  source.EnableCalEnergy(1);
  EXPECT_EQ(source.GetEnergy(), 0);
  const std::vector<int16_t> tone = chaintest::ToStereo(audiotest::Tone(48000, 9600, 500.0, 10000.0));
  for (int i = 0; i < 20; ++i) source.Write(reinterpret_cast<const uint8_t*>(tone.data() + 960 * i), 1920);
  std::vector<int16_t> out(160 * 15);
  for (int i = 0; i < 15; ++i) {
    source.Read(reinterpret_cast<uint8_t*>(out.data() + 160 * i), 320);
    clock.Advance(10);
  }
  EXPECT_NEAR(audiotest::Rms(out.data() + 320, 1600), 10000.0 / std::sqrt(2.0), 400.0);
  EXPECT_GT(source.GetEnergy(), 60) << "reads feed the energy filter";
  EXPECT_FALSE(source.Write(nullptr, 10));
}

}  // namespace
}  // namespace audio_filter
