// The G.722.1 wrappers: the frame and buffer sizes they accept, through the
// codec interface. Without a working codec in g7221/ the tests that need
// real frames are skipped with a message.
#include <gtest/gtest.h>

#include <vector>

#include "Client/public_zodivi/ZODivi/waudiofilter/audiocodec/g7221/g7221_fixed.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/audiocodec/g7221_fixed_codec.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/audiocodec/tests/audio_test_signal.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/audiocodec/tests/codec_test_support.h"

namespace {

using audiotest::DecoderPtr;
using audiotest::EncoderPtr;

constexpr int32_t kG7221FixedCodecUntouched = 0x5A5A;
constexpr uint32_t kRates[] = {8000, 12000, 24000, 32000};

bool CodecAvailable() {
  G7221FixedEncoder* probe = G7221Fixed_CreateEncoder(24000);
  if (probe == nullptr) return false;
  G7221Fixed_DestroyEncoder(probe);
  return true;
}

#define SKIP_WITHOUT_G7221()                                                                  \
  if (!CodecAvailable()) GTEST_SKIP() << "the G.722.1 codec answers unavailable (no handle " \
                                         "from G7221Fixed_CreateEncoder) in this build"

TEST(G7221CodecTest, RatesOutsideTheFourAreRefused) {
  for (uint32_t rate : {0u, 16000u, 48000u, 64000u, 0x80000000u}) {
    EXPECT_EQ(AudioEnc_Create(kAudioCodecG7221, rate, 16000, 16, 1), nullptr) << rate;
    EXPECT_EQ(AudioDec_Create(kAudioCodecG7221, rate, 16000, 16, 1), nullptr) << rate;
  }
}

TEST(G7221CodecTest, UnopenedWrappersFailEveryFrame) {
  audio_filter::CG7221FixedEncoder encoder;
  audio_filter::CG7221FixedDecoder decoder;
  std::vector<uint8_t> in(640), out(640);
  AudioStreamPacket e{in.data(), 640, 0, out.data(), 640, kG7221FixedCodecUntouched};
  EXPECT_FALSE(encoder.Encode(&e));
  AudioStreamPacket d{in.data(), 60, 0, out.data(), 640, kG7221FixedCodecUntouched};
  EXPECT_FALSE(decoder.Decode(&d, 0));
  EXPECT_EQ(e.nOutputLen, kG7221FixedCodecUntouched);
  EXPECT_EQ(d.nOutputLen, kG7221FixedCodecUntouched);
}

// Encoder: only 640 bytes in, and only into room for a whole frame; the
// frame is bit rate / 400 bytes.
TEST(G7221CodecTest, EncoderTakesWholeFramesIntoRoomForAWholeFrame) {
  SKIP_WITHOUT_G7221();
  const std::vector<uint8_t> pcm = audiotest::AsBytes(audiotest::SpeechLike(16000, 330));
  for (uint32_t rate : kRates) {
    SCOPED_TRACE(rate);
    EncoderPtr enc(AudioEnc_Create(kAudioCodecG7221, rate, 16000, 16, 1));
    ASSERT_NE(enc, nullptr);
    const uint32_t frame = rate / 400;
    std::vector<uint8_t> out(frame + 8, 0xEE);
    for (const auto& [input, capacity] : {std::pair{639u, frame}, std::pair{641u, frame}, std::pair{0u, frame},
                                          std::pair{640u, frame - 1}, std::pair{640u, 0u}}) {
      AudioStreamPacket p{pcm.data(), input, 0, out.data(), capacity, kG7221FixedCodecUntouched};
      EXPECT_FALSE(AudioEnc_Encode(enc.get(), &p)) << input << " bytes into " << capacity;
      EXPECT_EQ(p.nOutputLen, kG7221FixedCodecUntouched);
      EXPECT_EQ(out[0], 0xEE);
    }
    AudioStreamPacket p{pcm.data(), 640, 0, out.data(), frame, kG7221FixedCodecUntouched};
    ASSERT_TRUE(AudioEnc_Encode(enc.get(), &p));
    EXPECT_EQ(p.nOutputLen, static_cast<int32_t>(frame));
    EXPECT_EQ(out[frame], 0xEE);
  }
}

// Decoder: only frames of its own rate, only into 640 bytes or more; every
// sample it writes has its two low bits clear.
TEST(G7221CodecTest, DecoderTakesOnlyItsOwnFrameSizeInto640Bytes) {
  SKIP_WITHOUT_G7221();
  std::vector<uint8_t> payload(80, 0x35);
  for (uint32_t rate : kRates) {
    SCOPED_TRACE(rate);
    DecoderPtr dec(AudioDec_Create(kAudioCodecG7221, rate, 16000, 16, 1));
    ASSERT_NE(dec, nullptr);
    std::vector<uint8_t> out(700, 0xEE);
    for (uint32_t other : kRates) {
      if (other == rate) continue;
      AudioStreamPacket p{payload.data(), other / 400, 0, out.data(), 640, kG7221FixedCodecUntouched};
      EXPECT_FALSE(AudioDec_Decode(dec.get(), &p, 0)) << other / 400 << " bytes";
      EXPECT_EQ(p.nOutputLen, kG7221FixedCodecUntouched);
    }
    AudioStreamPacket small{payload.data(), rate / 400, 0, out.data(), 639, kG7221FixedCodecUntouched};
    EXPECT_FALSE(AudioDec_Decode(dec.get(), &small, 0));
    EXPECT_EQ(out[0], 0xEE);
    AudioStreamPacket p{payload.data(), rate / 400, 0, out.data(), 640, kG7221FixedCodecUntouched};
    ASSERT_TRUE(AudioDec_Decode(dec.get(), &p, 0));
    EXPECT_EQ(p.nOutputLen, 640);
    EXPECT_EQ(out[640], 0xEE);
    for (int16_t s : audiotest::AsSamples(out.data(), 640)) ASSERT_EQ(s & 3, 0);
  }
}

// Through the wrappers the codec keeps speech recognisable at every rate,
// one frame (320 samples) late as its lapped transform makes it; the
// codec's own tests measure its quality more closely.
TEST(G7221CodecTest, RoundTripThroughTheWrappersKeepsTheSpeech) {
  SKIP_WITHOUT_G7221();
  const std::vector<int16_t> input = audiotest::SpeechLike(16000, 320 * 60);
  // Measured here: about 10, 15, 20 and 20 dB.
  for (const auto& [rate, floor_db] :
       {std::pair{8000u, 6.0}, std::pair{12000u, 9.0}, std::pair{24000u, 14.0}, std::pair{32000u, 14.0}}) {
    SCOPED_TRACE(rate);
    EncoderPtr enc(AudioEnc_Create(kAudioCodecG7221, rate, 16000, 16, 1));
    DecoderPtr dec(AudioDec_Create(kAudioCodecG7221, rate, 16000, 16, 1));
    ASSERT_NE(enc, nullptr);
    ASSERT_NE(dec, nullptr);
    std::vector<int16_t> decoded;
    for (size_t off = 0; off + 320 <= input.size(); off += 320) {
      std::vector<uint8_t> frame(rate / 400);
      std::vector<int16_t> pcm(320);
      AudioStreamPacket e{reinterpret_cast<const uint8_t*>(input.data() + off), 640, 0, frame.data(),
                          static_cast<uint32_t>(frame.size()), 0};
      ASSERT_TRUE(AudioEnc_Encode(enc.get(), &e));
      AudioStreamPacket d{frame.data(), static_cast<uint32_t>(e.nOutputLen), 0,
                          reinterpret_cast<uint8_t*>(pcm.data()), 640, 0};
      ASSERT_TRUE(AudioDec_Decode(dec.get(), &d, 0));
      decoded.insert(decoded.end(), pcm.begin(), pcm.end());
    }
    const auto aligned = audiotest::BestAlignment(input, decoded, 3200, 320 * 40, 700);
    EXPECT_EQ(aligned.lag, 320u);
    EXPECT_GT(aligned.snr_db, floor_db);
  }
}

}  // namespace
