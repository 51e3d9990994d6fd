// Opus through the codec interface: constant packet sizes, the application
// choice, decoded quality, failures reported as failures, and a stream of
// our packets read by an independent decoder (opus-tools' opusdec).
#include <gtest/gtest.h>
#include <opus/opus.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Client/public_zodivi/ZODivi/waudiofilter/audiocodec/audio_filter_log.h"

#include "Client/public_zodivi/ZODivi/waudiofilter/audiocodec/audio_codec.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/audiocodec/opus_codec.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/audiocodec/tests/audio_test_signal.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/audiocodec/tests/codec_test_support.h"

namespace {

using audiotest::EncoderPtr;
using audiotest::DecoderPtr;

constexpr int32_t kOpusCodecUntouched = 0x5A5A;

TEST(AudioCodecCreateTest, OnlyCodecsWithAnEncoderOrDecoderAreMade) {
  struct Case {
    uint8_t id;
    bool encoder;
    bool decoder;
  };
  const Case cases[] = {{kAudioCodecPCM, false, false},
                        {kAudioCodecOpus, true, true},
                        {kAudioCodecAMRWB, false, true},
                        {4, false, false},
                        {255, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.id));
    EncoderPtr enc(AudioEnc_Create(c.id, 32000, 16000, 16, 1));
    DecoderPtr dec(AudioDec_Create(c.id, 32000, 16000, 16, 1));
    EXPECT_EQ(enc != nullptr, c.encoder);
    EXPECT_EQ(dec != nullptr, c.decoder);
  }
  AudioStreamPacket packet;
  EXPECT_FALSE(AudioEnc_Encode(nullptr, &packet));
  EXPECT_FALSE(AudioDec_Decode(nullptr, &packet, 0));
  AudioEnc_Close(nullptr);
  EXPECT_EQ(WAudio_GetEncoderCount(), 0);
  uint8_t id = 7;
  uint32_t rate = 7;
  wchar_t name[8] = {L'x'};
  EXPECT_FALSE(WAudio_GetEncoderInfo(0, &id, &rate, name, 8));
  EXPECT_EQ(id, 7);
  EXPECT_EQ(name[0], L'x');
}

TEST(OpusCodecTest, RefusesFormatsLibopusCannotRun) {
  EXPECT_EQ(AudioEnc_Create(kAudioCodecOpus, 32000, 22050, 16, 1), nullptr);
  EXPECT_EQ(AudioEnc_Create(kAudioCodecOpus, 32000, 16000, 16, 3), nullptr);
  EXPECT_EQ(AudioDec_Create(kAudioCodecOpus, 32000, 44100, 16, 1), nullptr);
}

std::mutex g_log_mutex;
std::vector<std::string> g_log_lines;

void CaptureLog(const char*, unsigned int, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::lock_guard<std::mutex> hold(g_log_mutex);
  g_log_lines.emplace_back(text);
}

std::vector<std::string> TakeLog() {
  std::lock_guard<std::mutex> hold(g_log_mutex);
  return std::exchange(g_log_lines, {});
}

// Creation failures say why through the library's log hook.
TEST(OpusCodecTest, CreationFailuresAreLogged) {
  WAudioFilter_Initialize(&CaptureLog);
  WAudioFilter_Initialize(nullptr);  // keeps the hook
  TakeLog();
  EXPECT_EQ(AudioEnc_Create(kAudioCodecOpus, 32000, 22050, 16, 1), nullptr);
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"Opus Create failed. \n"});
  EXPECT_EQ(AudioEnc_Create(kAudioCodecOpus, 0, 16000, 16, 1), nullptr);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{std::string("Failed to set bitrate: ") +
                                                      opus_strerror(OPUS_BAD_ARG) + "\n",
                                                  "Init Opus failed. \n"}));
  EncoderPtr fine(AudioEnc_Create(kAudioCodecOpus, 32000, 16000, 16, 1));
  EXPECT_NE(fine, nullptr);
  EXPECT_TRUE(TakeLog().empty());
}

TEST(OpusCodecTest, VoiceApplicationUpTo24000BitPerSecond) {
  for (const auto& [rate, application] : {std::pair{8000u, OPUS_APPLICATION_VOIP},
                                          std::pair{24000u, OPUS_APPLICATION_VOIP},
                                          std::pair{24001u, OPUS_APPLICATION_AUDIO},
                                          std::pair{64000u, OPUS_APPLICATION_AUDIO}}) {
    audio_filter::COpusFixedEncoder encoder;
    AudioCodecInfo info;
    info.codecId = kAudioCodecOpus;
    info.nBitRate = rate;
    info.nSampleRate = 16000;
    info.nBitsPerSample = 16;
    info.nChannels = 1;
    ASSERT_TRUE(encoder.Open(&info));
    EXPECT_EQ(encoder.GetApplication(), application) << rate;
  }
}

// Constant bit rate: every 20 ms packet is exactly bit rate / 400 bytes,
// speech or silence, at every rate and format the engine uses.
TEST(OpusCodecTest, TwentyMillisecondPacketsAreExactlyRateOver400Bytes) {
  struct Format {
    uint32_t sample_rate;
    uint32_t channels;
  };
  const Format formats[] = {{16000, 1}, {48000, 1}, {16000, 2}, {48000, 2}};
  const uint32_t rates[] = {8000, 12000, 16000, 24000, 24400, 32000, 48000, 64000, 96000, 128000, 192000, 256000};
  for (const Format& f : formats) {
    const int frame = static_cast<int>(f.sample_rate / 50);
    std::vector<int16_t> mono = audiotest::SpeechLike(static_cast<int>(f.sample_rate), frame * 12);
    mono.resize(static_cast<size_t>(frame) * 16, 0);  // then silence
    std::vector<int16_t> pcm(mono.size() * f.channels);
    for (size_t i = 0; i < mono.size(); ++i) {
      for (uint32_t c = 0; c < f.channels; ++c) pcm[i * f.channels + c] = static_cast<int16_t>(mono[i] / (1 + c));
    }
    for (uint32_t rate : rates) {
      SCOPED_TRACE(testing::Message() << f.sample_rate << " Hz x" << f.channels << " at " << rate);
      EncoderPtr enc(AudioEnc_Create(kAudioCodecOpus, rate, f.sample_rate, 16, f.channels));
      ASSERT_NE(enc, nullptr);
      const uint32_t frame_bytes = static_cast<uint32_t>(frame) * 2 * f.channels;
      std::vector<uint8_t> out(1500);
      for (size_t off = 0; off + frame_bytes <= pcm.size() * 2; off += frame_bytes) {
        AudioStreamPacket p{reinterpret_cast<const uint8_t*>(pcm.data()) + off, frame_bytes, 0, out.data(),
                            static_cast<uint32_t>(out.size()), kOpusCodecUntouched};
        ASSERT_TRUE(AudioEnc_Encode(enc.get(), &p));
        ASSERT_EQ(p.nOutputLen, static_cast<int32_t>(rate / 400));
        EXPECT_EQ(p.nConsumedLen, frame_bytes);
      }
    }
  }
}

// Quality floor on a speech-like signal at rates the engine uses, voice
// and audio modes; on this voiced signal Opus keeps the waveform, so a
// plain SNR after the codec's delay (6.5 ms) is a fair measure.
TEST(OpusCodecTest, DecodedSpeechStaysAboveSnrFloor) {
  struct Case {
    uint32_t sample_rate;
    uint32_t bit_rate;
    double floor_db;
  };
  // Measured here: 11.9, 21.8, 29.4 and 25.2 dB.
  const Case cases[] = {{16000, 16000, 9.0}, {16000, 32000, 18.0}, {16000, 64000, 25.0}, {48000, 64000, 21.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sample_rate << " Hz at " << c.bit_rate);
    const int frame = static_cast<int>(c.sample_rate / 50);
    const std::vector<int16_t> input = audiotest::SpeechLike(static_cast<int>(c.sample_rate), frame * 100);
    const std::vector<int16_t> decoded = audiotest::OpusRoundTrip(input, c.sample_rate, c.bit_rate);
    ASSERT_EQ(decoded.size(), input.size());
    const auto aligned = audiotest::BestAlignment(input, decoded, static_cast<size_t>(frame) * 10,
                                                  static_cast<size_t>(frame) * 80, c.sample_rate / 100);
    EXPECT_GT(aligned.snr_db, c.floor_db) << "lag " << aligned.lag;
  }
}

// Peaks at full scale come back clipped, never wrapped to the other sign.
TEST(OpusCodecTest, FullScalePeaksSaturate) {
  std::vector<int16_t> input(320 * 50);
  for (size_t i = 0; i < input.size(); ++i) {
    input[i] = audiotest::SaturateToS16(60000.0 * std::sin(2 * M_PI * 300.0 * static_cast<double>(i) / 16000));
  }
  const std::vector<int16_t> decoded = audiotest::OpusRoundTrip(input, 16000, 64000);
  const auto aligned = audiotest::BestAlignment(input, decoded, 1600, 8000, 160);
  ASSERT_GT(aligned.snr_db, 6.0);
  for (size_t i = 1600; i < 9600; ++i) {
    if (input[i] == 32767) {
      EXPECT_GT(decoded[i + aligned.lag], 16000) << i;
    }
    if (input[i] == -32768) {
      EXPECT_LT(decoded[i + aligned.lag], -16000) << i;
    }
  }
}

// A libopus error is a failed frame, never a "successful" negative length.
TEST(OpusCodecTest, LibopusErrorsFailTheFrame) {
  EncoderPtr enc(AudioEnc_Create(kAudioCodecOpus, 32000, 16000, 16, 1));
  ASSERT_NE(enc, nullptr);
  const std::vector<uint8_t> pcm = audiotest::AsBytes(audiotest::SpeechLike(16000, 320));
  std::vector<uint8_t> out(400);
  struct Case {
    const char* what;
    uint32_t input_bytes;
    uint32_t capacity;
  };
  const Case cases[] = {
      {"not a frame length (3.125 ms)", 100, 400}, {"empty input", 0, 400}, {"no room at all", 640, 0}};
  for (const Case& c : cases) {
    AudioStreamPacket p{pcm.data(), c.input_bytes, 0, out.data(), c.capacity, kOpusCodecUntouched};
    EXPECT_FALSE(AudioEnc_Encode(enc.get(), &p)) << c.what;
    EXPECT_EQ(p.nOutputLen, kOpusCodecUntouched) << c.what;
  }
  AudioStreamPacket missing{nullptr, 640, 0, out.data(), 400, kOpusCodecUntouched};
  EXPECT_FALSE(AudioEnc_Encode(enc.get(), &missing));
  AudioStreamPacket ok{pcm.data(), 640, 0, out.data(), 400, kOpusCodecUntouched};
  EXPECT_TRUE(AudioEnc_Encode(enc.get(), &ok));
  EXPECT_EQ(ok.nOutputLen, 80);
}

TEST(OpusCodecTest, DecoderRefusesOutputTooSmallForThePacket) {
  for (uint32_t channels : {1u, 2u}) {
    SCOPED_TRACE(channels);
    EncoderPtr enc(AudioEnc_Create(kAudioCodecOpus, 64000, 48000, 16, channels));
    DecoderPtr dec(AudioDec_Create(kAudioCodecOpus, 64000, 48000, 16, channels));
    ASSERT_NE(enc, nullptr);
    ASSERT_NE(dec, nullptr);
    const uint32_t pcm_bytes = 960 * 2 * channels;
    std::vector<int16_t> pcm = audiotest::SpeechLike(48000, static_cast<int>(960 * channels));
    std::vector<uint8_t> packet(400), out(pcm_bytes);
    AudioStreamPacket e{reinterpret_cast<const uint8_t*>(pcm.data()), pcm_bytes, 0, packet.data(), 400, 0};
    ASSERT_TRUE(AudioEnc_Encode(enc.get(), &e));
    AudioStreamPacket small{packet.data(), static_cast<uint32_t>(e.nOutputLen), 0, out.data(), pcm_bytes - 1,
                            kOpusCodecUntouched};
    EXPECT_FALSE(AudioDec_Decode(dec.get(), &small, 0));
    EXPECT_EQ(small.nOutputLen, kOpusCodecUntouched);
    AudioStreamPacket fits{packet.data(), static_cast<uint32_t>(e.nOutputLen), 0, out.data(), pcm_bytes, 0};
    EXPECT_TRUE(AudioDec_Decode(dec.get(), &fits, 0));
    EXPECT_EQ(fits.nOutputLen, static_cast<int32_t>(pcm_bytes));
  }
}

// Whatever arrives, the decoder either fails or writes no more than the
// output holds; it never crashes.
TEST(OpusCodecTest, GarbagePacketsFailOrStayInsideTheOutput) {
  DecoderPtr dec(AudioDec_Create(kAudioCodecOpus, 32000, 16000, 16, 1));
  ASSERT_NE(dec, nullptr);
  std::mt19937 rng(7);
  std::vector<uint8_t> out(640 + 16);
  for (int i = 0; i < 500; ++i) {
    std::vector<uint8_t> garbage(rng() % 300);
    for (auto& b : garbage) b = static_cast<uint8_t>(rng());
    std::fill(out.begin(), out.end(), 0xEE);
    AudioStreamPacket p{garbage.data(), static_cast<uint32_t>(garbage.size()), 0, out.data(), 640, kOpusCodecUntouched};
    if (AudioDec_Decode(dec.get(), &p, 0)) {
      EXPECT_GE(p.nOutputLen, 0);
      EXPECT_LE(p.nOutputLen, 640);
    } else {
      EXPECT_EQ(p.nOutputLen, kOpusCodecUntouched);
    }
    for (size_t k = 640; k < out.size(); ++k) ASSERT_EQ(out[k], 0xEE) << "written past the capacity";
  }
}

// Our packets, wrapped in an Ogg Opus file, are read by opus-tools'
// decoder. It is asked for 48 kHz, where it resamples nothing (an Opus
// stream decodes at any of its rates), so our decoder decodes the same
// packets at 48 kHz for the comparison.
TEST(OpusCodecTest, OpusdecReadsAnOggStreamOfOurPackets) {
  struct Case {
    uint32_t sample_rate;
    uint32_t channels;
    uint32_t bit_rate;
  };
  for (const Case& c : {Case{16000, 1, 32000}, Case{48000, 2, 64000}}) {
    SCOPED_TRACE(testing::Message() << c.sample_rate << " Hz x" << c.channels);
    audiotest::TempDir dir;
    ASSERT_TRUE(dir.ok());
    constexpr int kFrames = 100;
    const uint32_t frame = c.sample_rate / 50;
    // Different speech in each channel, so a swap would show.
    const std::vector<int16_t> left = audiotest::SpeechLike(static_cast<int>(c.sample_rate), frame * kFrames);
    const std::vector<int16_t> right = audiotest::Tone(static_cast<int>(c.sample_rate), frame * kFrames, 700, 5000);
    std::vector<int16_t> input(left.size() * c.channels);
    for (size_t i = 0; i < left.size(); ++i) {
      input[i * c.channels] = left[i];
      if (c.channels == 2) input[i * 2 + 1] = right[i];
    }
    EncoderPtr enc(AudioEnc_Create(kAudioCodecOpus, c.bit_rate, c.sample_rate, 16, c.channels));
    DecoderPtr dec(AudioDec_Create(kAudioCodecOpus, c.bit_rate, 48000, 16, c.channels));
    ASSERT_NE(enc, nullptr);
    ASSERT_NE(dec, nullptr);
    std::vector<std::vector<uint8_t>> packets;
    std::vector<int16_t> ours;
    const uint32_t in_bytes = frame * 2 * c.channels, out_bytes = 960 * 2 * c.channels;
    for (int f = 0; f < kFrames; ++f) {
      std::vector<uint8_t> packet(400);
      AudioStreamPacket e{reinterpret_cast<const uint8_t*>(input.data()) + f * in_bytes, in_bytes, 0, packet.data(),
                          400, 0};
      ASSERT_TRUE(AudioEnc_Encode(enc.get(), &e));
      packet.resize(static_cast<size_t>(e.nOutputLen));
      std::vector<int16_t> pcm(960 * c.channels);
      AudioStreamPacket d{packet.data(), static_cast<uint32_t>(packet.size()), 0,
                          reinterpret_cast<uint8_t*>(pcm.data()), out_bytes, 0};
      ASSERT_TRUE(AudioDec_Decode(dec.get(), &d, 0));
      ASSERT_EQ(d.nOutputLen, static_cast<int32_t>(out_bytes));
      ours.insert(ours.end(), pcm.begin(), pcm.end());
      packets.push_back(std::move(packet));
    }
    const std::string opus_path = dir.path() + "/ours.opus";
    const std::string wav_path = dir.path() + "/decoded.wav";
    ASSERT_TRUE(audiotest::WriteOggOpus(opus_path, packets, c.sample_rate, static_cast<int>(c.channels)));
    ASSERT_EQ(audiotest::RunProgram({"opusdec", "--quiet", "--no-dither", "--rate", "48000", opus_path, wav_path}), 0)
        << "opusdec (opus-tools) missing or refused the stream";
    std::vector<int16_t> theirs;
    int channels = 0, rate = 0;
    ASSERT_TRUE(audiotest::ReadWavPcm16(wav_path, &theirs, &channels, &rate));
    EXPECT_EQ(channels, static_cast<int>(c.channels));
    EXPECT_EQ(rate, 48000);
    ASSERT_EQ(theirs.size(), ours.size());
    EXPECT_GT(audiotest::SnrDb(ours.data(), theirs.data(), ours.size()), 40.0);
  }
}

}  // namespace

namespace {

// A frame marked lost is made up by libopus from what it decoded before:
// 20 ms of the tone going on (the input is not read), never more than the
// output holds.
TEST(OpusCodecTest, LostFrameIsConcealedFromTheFramesBefore) {
  constexpr uint32_t kRate = 16000, kFrame = 320;
  EncoderPtr enc(AudioEnc_Create(kAudioCodecOpus, 32000, kRate, 16, 1));
  DecoderPtr dec(AudioDec_Create(kAudioCodecOpus, 32000, kRate, 16, 1));
  ASSERT_NE(enc, nullptr);
  ASSERT_NE(dec, nullptr);
  const std::vector<int16_t> tone = audiotest::Tone(kRate, kFrame * 10, 1000.0, 16000.0);
  std::vector<uint8_t> packet(1500);
  std::vector<int16_t> out(kFrame);
  auto rms = [&] { return audiotest::Rms(out.data(), out.size()); };
  double decoded_rms = 0;
  for (uint32_t f = 0; f < 10; ++f) {
    AudioStreamPacket e{reinterpret_cast<const uint8_t*>(tone.data() + f * kFrame), kFrame * 2, 0, packet.data(),
                        static_cast<uint32_t>(packet.size()), 0};
    ASSERT_TRUE(AudioEnc_Encode(enc.get(), &e));
    AudioStreamPacket d{packet.data(), static_cast<uint32_t>(e.nOutputLen), 0, reinterpret_cast<uint8_t*>(out.data()),
                        kFrame * 2, 0};
    ASSERT_TRUE(AudioDec_Decode(dec.get(), &d, 0));
    decoded_rms = rms();
  }
  std::fill(out.begin(), out.end(), 0);
  const uint8_t garbage[3] = {0xFF, 0xFF, 0xFF};
  AudioStreamPacket lost{garbage, sizeof(garbage), 0, reinterpret_cast<uint8_t*>(out.data()), kFrame * 2, 0};
  ASSERT_TRUE(AudioDec_Decode(dec.get(), &lost, 1));
  EXPECT_EQ(lost.nOutputLen, static_cast<int32_t>(kFrame * 2));
  EXPECT_GT(rms(), decoded_rms / 4) << "the tone goes on through the lost frame";

  // An output shorter than the frame is refused, untouched.
  AudioStreamPacket small{garbage, sizeof(garbage), 0, reinterpret_cast<uint8_t*>(out.data()), kFrame, kOpusCodecUntouched};
  EXPECT_FALSE(AudioDec_Decode(dec.get(), &small, 1));
  EXPECT_EQ(small.nOutputLen, kOpusCodecUntouched);
}

}  // namespace
