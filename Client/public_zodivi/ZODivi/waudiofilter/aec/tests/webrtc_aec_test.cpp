// The echo processor over the real webrtc module: echo removed on a
// synthetic room with near-end speech kept, format handling, switches,
// saturation, the extra noise suppressor and the voice detector functions.
#include <gtest/gtest.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/waudiofilter/aec/aec_log.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/aec/aec_pcm.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/aec/extra_noise_suppressor.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/aec/tests/aec_test_signals.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/aec/webrtc_aec_processor.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/aec/zo_webrtc_vad.h"

namespace waudio {
namespace {

using waudio_test::Clip16;
using waudio_test::Energy;

tWAVEFORMATEX Pcm(uint32_t rate, uint16_t channels) {
  tWAVEFORMATEX f{};
  f.nSamplesPerSec = rate;
  f.nChannels = channels;
  NormalizePcm16(&f);
  return f;
}

double Db(double ratio) { return 10.0 * std::log10(ratio); }

// The played reference goes through a small room (32 ms impulse response,
// 60 ms acoustic delay) into the microphone. For the first 10 s only the far
// end talks; for the next 4 s only the near end does. After convergence the
// echo must be at least 20 dB down (echo return loss enhancement over the
// last 3 s of far-end talk), and the near end's speech must come through as
// the module passes it without any echo, to within 20 dB (signal-to-noise
// ratio of the near-end part against that run).
TEST(WebRtcAecProcessor, CancelsSyntheticEchoAndKeepsNearEndSpeech) {
  constexpr int kRate = 16000;
  constexpr size_t kFrame = kRate / 100;
  constexpr size_t kFarOnly = 10 * kRate;
  constexpr size_t kTotal = 14 * kRate;
  auto far = waudio_test::SpeechLike(kTotal, kRate, 3000, 11);
  for (size_t i = kFarOnly; i < kTotal; ++i) far[i] = 0;
  const auto room = waudio_test::RoomImpulse(512, 0.6, 5);
  const auto echo = waudio_test::EchoOf(far, room, 60 * kRate / 1000);
  auto near_talk = waudio_test::VoicedLike(kTotal, kRate, 2000, 3);
  for (size_t i = 0; i < kFarOnly; ++i) near_talk[i] = 0;
  std::vector<int16_t> mic(kTotal);
  for (size_t i = 0; i < kTotal; ++i) mic[i] = Clip16(echo[i] + near_talk[i]);

  // The same microphone signal without echo through a second processor
  // that never hears a reference: what the module passes of the near end
  // on its own (high-pass filter, its fraction-of-a-block delay).
  auto run = [&](const std::vector<int16_t>& reference, const std::vector<int16_t>& capture) {
    CWebRTCAECProcessor aec;
    tWAVEFORMATEX cap = Pcm(kRate, 1), ref = cap, out = cap;
    EXPECT_TRUE(aec.Init(&cap, &ref, &out));
    aec.SetAEC(1);
    std::vector<int16_t> cleaned(capture.size());
    for (size_t f = 0; f + kFrame <= capture.size(); f += kFrame) {
      aec.ProcessSoundData(&reference[f], kFrame);
      BOOL skip = FALSE;
      aec.ProcessCaptureData(&capture[f], kFrame, &cleaned[f], &skip);
    }
    return cleaned;
  };
  const std::vector<int16_t> cleaned = run(far, mic);
  const std::vector<int16_t> near_alone = run(std::vector<int16_t>(kTotal, 0), near_talk);

  const size_t erle_from = 7 * kRate, erle_to = kFarOnly;
  const double erle = Db(Energy(mic.data(), erle_from, erle_to) / Energy(cleaned.data(), erle_from, erle_to));
  // From half a second after the far end stops (the canceller's tail).
  const size_t near_from = kFarOnly + kRate / 2;
  double err = 0;
  for (size_t i = near_from; i < kTotal; ++i) {
    const double d = static_cast<double>(cleaned[i]) - near_alone[i];
    err += d * d;
  }
  const double near_snr = Db(Energy(near_alone.data(), near_from, kTotal) / err);
  std::printf("ERLE %.1f dB, near-end SNR %.1f dB\n", erle, near_snr);
  EXPECT_GE(erle, 20.0);
  EXPECT_GE(near_snr, 20.0);
}

// An idle stretch (nobody heard, the microphone silent) between two
// stretches of far-end talk: the silence is answered without running the
// module, and the echo of the far end's next words is cancelled from their
// first second as well as it was before the silence, far better than by a
// canceller that starts afresh on them.
TEST(WebRtcAecProcessor, EchoStaysCancelledAfterALongSilence) {
  constexpr int kRate = 16000;
  constexpr size_t kFrame = kRate / 100;
  constexpr size_t kTalk = 8 * kRate, kSilence = 20 * kRate, kAgain = 3 * kRate;
  constexpr size_t kTotal = kTalk + kSilence + kAgain;
  auto far = waudio_test::SpeechLike(kTotal, kRate, 3000, 11);
  std::fill(far.begin() + kTalk, far.begin() + kTalk + kSilence, 0);
  const auto room = waudio_test::RoomImpulse(512, 0.6, 5);
  const auto echo = waudio_test::EchoOf(far, room, 60 * kRate / 1000);
  std::vector<int16_t> mic(kTotal);
  for (size_t i = 0; i < kTotal; ++i) mic[i] = Clip16(echo[i]);

  auto run = [&](size_t from, CWebRTCAECProcessor* aec) {
    tWAVEFORMATEX cap = Pcm(kRate, 1), ref = cap, out = cap;
    EXPECT_TRUE(aec->Init(&cap, &ref, &out));
    aec->SetAEC(1);
    std::vector<int16_t> cleaned(kTotal, 0);
    for (size_t f = from; f + kFrame <= kTotal; f += kFrame) {
      aec->ProcessSoundData(&far[f], kFrame);
      BOOL skip = FALSE;
      std::fill_n(&cleaned[f], kFrame, int16_t{7});
      aec->ProcessCaptureData(&mic[f], kFrame, &cleaned[f], &skip);
    }
    return cleaned;
  };
  CWebRTCAECProcessor aec, fresh;
  const std::vector<int16_t> cleaned = run(0, &aec);
  const std::vector<int16_t> afresh = run(kTalk + kSilence, &fresh);

  // All but the first second or so of the silence was skipped, and came
  // back as silence.
  const uint64_t silent_blocks = kSilence / kFrame;
  EXPECT_GE(aec.SkippedSilentBlocks(), silent_blocks - 2 * CAECProcessor::kSilentBlocksBeforeSkip);
  EXPECT_LE(aec.SkippedSilentBlocks(), silent_blocks);
  EXPECT_EQ(Energy(cleaned.data(), kTalk + 2 * kRate, kTalk + kSilence), 0.0);

  auto erle = [&](const std::vector<int16_t>& out, size_t from, size_t to) {
    return Db(Energy(mic.data(), from, to) / std::max(1.0, Energy(out.data(), from, to)));
  };
  const size_t again = kTalk + kSilence;
  const double before = erle(cleaned, kTalk - 2 * kRate, kTalk);
  const double after = erle(cleaned, again, again + kRate);
  const double starting = erle(afresh, again, again + kRate);
  std::printf("ERLE before the silence %.1f dB, in the first second after it %.1f dB, afresh %.1f dB\n", before,
              after, starting);
  EXPECT_GE(after, 20.0);
  EXPECT_GE(after, before - 3.0);
  EXPECT_GE(after, starting + 6.0);
}

// The processor at `rate` and `channels` both ways, with echo cancelling,
// gain control, noise suppression and voice detection on.
bool InitWithEverySwitchOn(CWebRTCAECProcessor* aec, uint32_t rate, uint16_t channels) {
  tWAVEFORMATEX cap = Pcm(rate, channels), ref = cap, out = cap;
  if (!aec->Init(&cap, &ref, &out)) return false;
  aec->SetAEC(1);
  aec->SetAGC(1);
  aec->SetANS(1);
  aec->SetVAD(1);
  return true;
}

// Digital silence after sound, at every rate and channel count with every
// switch on: the module itself settles to exact silence within the first
// second, after which the blocks are answered without it; a single sample
// of sound in either direction is processed again at once.
TEST(WebRtcAecProcessor, SettledSilenceIsSkippedAtEveryFormat) {
  for (uint32_t rate : {8000u, 16000u, 32000u, 48000u}) {
    for (uint16_t channels : {1, 2}) {
      SCOPED_TRACE(rate * 10 + channels);
      CWebRTCAECProcessor aec;
      ASSERT_TRUE(InitWithEverySwitchOn(&aec, rate, channels));
      // Each played block goes with the next captured one (no start lag).
      aec.SetBuffCtrlMode(IAECControl::AEC_BUFF_CTRL_LOOPBACK);
      const int frame = static_cast<int>(rate / 100);
      const size_t n = static_cast<size_t>(frame) * channels;
      const auto far = waudio_test::WhiteNoise(n * 100, 2000, 1);
      const auto noise = waudio_test::WhiteNoise(n * 100, 1000, 2);
      std::vector<int16_t> mic(n * 100);
      for (size_t i = 0; i < mic.size(); ++i) mic[i] = Clip16(far[i] / 3.0 + noise[i]);
      std::vector<int16_t> cleaned(n);
      BOOL skip = FALSE;
      for (size_t f = 0; f < 100; ++f) {
        aec.ProcessSoundData(&far[f * n], frame);
        aec.ProcessCaptureData(&mic[f * n], frame, cleaned.data(), &skip);
      }
      const std::vector<int16_t> silence(n, 0);
      constexpr int kBlocks = 3 * CAECProcessor::kSilentBlocksBeforeSkip;
      int last_sound = -1;
      for (int f = 0; f < kBlocks; ++f) {
        aec.ProcessSoundData(silence.data(), frame);
        std::fill(cleaned.begin(), cleaned.end(), int16_t{7});
        aec.ProcessCaptureData(silence.data(), frame, cleaned.data(), &skip);
        if (cleaned != silence) last_sound = f;
      }
      EXPECT_LT(last_sound, CAECProcessor::kSilentBlocksBeforeSkip);
      const uint64_t skipped = aec.SkippedSilentBlocks();
      EXPECT_GE(skipped, static_cast<uint64_t>(kBlocks - 2 * CAECProcessor::kSilentBlocksBeforeSkip));
      std::vector<int16_t> click(n, 0);
      click[n / 2] = 1;
      aec.ProcessSoundData(click.data(), frame);
      aec.ProcessCaptureData(silence.data(), frame, cleaned.data(), &skip);
      aec.ProcessSoundData(silence.data(), frame);
      aec.ProcessCaptureData(click.data(), frame, cleaned.data(), &skip);
      EXPECT_EQ(aec.SkippedSilentBlocks(), skipped);
    }
  }
}

// Any capture rate the module cannot run at becomes 16000 Hz; all three
// formats come back equal to the normalised capture format.
TEST(WebRtcAecProcessor, InitNormalisesFormats) {
  struct Case {
    uint32_t rate;
    uint16_t channels;
    uint32_t want_rate;
    uint16_t want_channels;
  } cases[] = {{44100, 1, 16000, 1}, {22050, 2, 16000, 2}, {8000, 1, 8000, 1},
               {32000, 1, 32000, 1}, {48000, 2, 48000, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    CWebRTCAECProcessor aec;
    tWAVEFORMATEX cap{};
    cap.nSamplesPerSec = c.rate;
    cap.nChannels = c.channels;
    cap.wBitsPerSample = 8;
    tWAVEFORMATEX ref = Pcm(8000, 1), out = Pcm(8000, 1);
    ASSERT_TRUE(aec.Init(&cap, &ref, &out));
    for (const tWAVEFORMATEX* f : {&cap, &ref, &out}) {
      EXPECT_EQ(f->nSamplesPerSec, c.want_rate);
      EXPECT_EQ(f->nChannels, c.want_channels);
      EXPECT_EQ(f->wBitsPerSample, 16);
      EXPECT_EQ(f->nBlockAlign, 2 * c.want_channels);
    }
    // One block of the normalised size goes through; another size is ignored.
    const size_t n = c.want_rate / 100;
    std::vector<int16_t> in(n * c.want_channels, 100), outbuf(n * c.want_channels, 7);
    BOOL skip = FALSE;
    aec.ProcessCaptureData(in.data(), static_cast<int>(n) + 1, outbuf.data(), &skip);
    EXPECT_EQ(outbuf, std::vector<int16_t>(n * c.want_channels, 7));
    aec.ProcessCaptureData(in.data(), static_cast<int>(n), outbuf.data(), &skip);
    EXPECT_NE(outbuf, std::vector<int16_t>(n * c.want_channels, 7));
  }
}

// A switch reaches the module only when its value changes: with the module
// switched behind the processor's back, repeating the stored value must not
// switch it back.
TEST(WebRtcAecProcessor, RepeatedSwitchValueMakesNoModuleCall) {
  CWebRTCAECProcessor aec;
  tWAVEFORMATEX cap = Pcm(16000, 1), ref = cap, out = cap;
  ASSERT_TRUE(aec.Init(&cap, &ref, &out));
  webrtc::AudioProcessing* apm = aec.wrapper()->module();
  ASSERT_NE(apm, nullptr);
  EXPECT_FALSE(apm->echo_cancellation()->is_enabled());
  aec.SetAEC(1);
  aec.SetANS(1);
  EXPECT_TRUE(apm->echo_cancellation()->is_enabled());
  EXPECT_TRUE(apm->noise_suppression()->is_enabled());
  EXPECT_EQ(aec.GetAEC(), 1);
  apm->echo_cancellation()->Enable(false);
  aec.SetAEC(1);
  EXPECT_FALSE(apm->echo_cancellation()->is_enabled());
  aec.SetAEC(0);
  aec.SetAEC(1);
  EXPECT_TRUE(apm->echo_cancellation()->is_enabled());
  aec.SetAuxProcess(1);
  EXPECT_EQ(aec.GetAuxProcess(), 0);
}

// Switches set before Init (or before a second Init, which makes a new
// module) reach the module that Init makes.
TEST(WebRtcAecProcessor, SwitchesSetBeforeInitReachTheModule) {
  CWebRTCAECProcessor aec;
  aec.SetAEC(1);
  aec.SetANS(1);
  tWAVEFORMATEX cap = Pcm(16000, 1), ref = cap, out = cap;
  ASSERT_TRUE(aec.Init(&cap, &ref, &out));
  EXPECT_TRUE(aec.wrapper()->module()->echo_cancellation()->is_enabled());
  EXPECT_TRUE(aec.wrapper()->module()->noise_suppression()->is_enabled());
  EXPECT_FALSE(aec.wrapper()->module()->gain_control()->is_enabled());
  cap = Pcm(48000, 2);
  ASSERT_TRUE(aec.Init(&cap, &ref, &out));
  EXPECT_TRUE(aec.wrapper()->module()->echo_cancellation()->is_enabled());
  EXPECT_TRUE(aec.wrapper()->module()->noise_suppression()->is_enabled());
}

int g_failed_blocks = 0;
void CountFailures(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const char* text = va_arg(args, const char*);
  va_end(args);
  if (std::strstr(text, "ProcessStream failed")) ++g_failed_blocks;
}

// With every switch on, at every rate and channel count, each block is
// processed by the module (a refused block would leave the output as it
// was and log the refusal).
TEST(WebRtcAecProcessor, EveryBlockProcessedWithAllSwitchesOn) {
  g_failed_blocks = 0;
  AecLogHook old = SetAecLogHook(&CountFailures);
  for (uint32_t rate : {8000u, 16000u, 32000u, 48000u}) {
    for (uint16_t channels : {1, 2}) {
      SCOPED_TRACE(rate * 10 + channels);
      CWebRTCAECProcessor aec;
      ASSERT_TRUE(InitWithEverySwitchOn(&aec, rate, channels));
      const size_t n = rate / 100 * channels;
      const auto far = waudio_test::WhiteNoise(n * 50, 2000, 1);
      const auto mic = waudio_test::WhiteNoise(n * 50, 1000, 2);
      for (size_t f = 0; f < 50; ++f) {
        std::vector<int16_t> cleaned(n, 12345);
        aec.ProcessSoundData(&far[f * n], static_cast<int>(rate / 100));
        BOOL skip = FALSE;
        aec.ProcessCaptureData(&mic[f * n], static_cast<int>(rate / 100), cleaned.data(), &skip);
        EXPECT_NE(cleaned, std::vector<int16_t>(n, 12345)) << "block " << f;
      }
    }
  }
  SetAecLogHook(old);
  EXPECT_EQ(g_failed_blocks, 0);
}

// Stereo with noise suppression on (the module's and the second one): each
// channel comes back in its own position.
TEST(WebRtcAecProcessor, StereoChannelsKeepTheirPositions) {
  constexpr int kRate = 32000, kFrame = 320, kFrames = 100;
  CWebRTCAECProcessor aec;
  tWAVEFORMATEX cap = Pcm(kRate, 2), ref = cap, out = cap;
  ASSERT_TRUE(aec.Init(&cap, &ref, &out));
  aec.SetANS(1);
  const auto voice = waudio_test::VoicedLike(kFrame * kFrames, kRate, 4000, 1);
  std::vector<int16_t> in(2 * kFrame * kFrames, 0), result(in.size());
  for (size_t i = 0; i < voice.size(); ++i) in[2 * i] = voice[i];  // right channel silent
  const std::vector<int16_t> silence(2 * kFrame, 0);
  for (int f = 0; f < kFrames; ++f) {
    aec.ProcessSoundData(silence.data(), kFrame);
    BOOL skip = FALSE;
    aec.ProcessCaptureData(&in[2 * kFrame * f], kFrame, &result[2 * kFrame * f], &skip);
  }
  double left = 0, right = 0;
  for (size_t i = in.size() / 2; i + 1 < in.size(); i += 2) {
    left += static_cast<double>(result[i]) * result[i];
    right += static_cast<double>(result[i + 1]) * result[i + 1];
  }
  EXPECT_GT(left, 0.0);
  EXPECT_LT(right, left * 1e-4);
}

int NoteResult(uint64_t user, DELAY_DETECT_STATE, int) {
  reinterpret_cast<std::atomic<int>*>(user)->fetch_add(1);
  return 0;
}

// Playback, capture and control on three real threads at once, as the audio
// manager's threads call the processor: blocks keep flowing while switches
// change and delay tests start and stop (the thread sanitizer build checks
// the shared state).
TEST(WebRtcAecProcessor, PlaybackCaptureAndControlThreadsTogether) {
  constexpr int kRate = 16000, kFrame = 160, kBlocks = 400;
  std::atomic<int> results{0};
  CWebRTCAECProcessor aec;
  tWAVEFORMATEX cap = Pcm(kRate, 1), ref = cap, out = cap;
  ASSERT_TRUE(aec.Init(&cap, &ref, &out));
  const auto far = waudio_test::WhiteNoise(kFrame * kBlocks, 2000, 1);
  const auto mic = waudio_test::WhiteNoise(kFrame * kBlocks, 1000, 2);
  std::atomic<bool> done{false};
  std::thread playback([&] {
    for (int b = 0; b < kBlocks; ++b) aec.ProcessSoundData(&far[b * kFrame], kFrame);
  });
  std::thread capture([&] {
    std::vector<int16_t> cleaned(kFrame);
    for (int b = 0; b < kBlocks; ++b) {
      BOOL skip = FALSE;
      aec.ProcessCaptureData(&mic[b * kFrame], kFrame, cleaned.data(), &skip);
    }
    done = true;
  });
  for (int round = 0; !done.load(); ++round) {
    aec.SetAEC(round % 2);
    aec.SetANS((round / 2) % 2);
    aec.SetAGC((round / 3) % 2);
    aec.SetEchoDelayTime(round % 100);
    if (round % 5 == 0) aec.StartDelayDetect(reinterpret_cast<uint64_t>(&results), &NoteResult);
    if (round % 7 == 0) aec.StopDelayDetect();
    if (round % 11 == 0) aec.SetBuffCtrlMode(round % 22 ? IAECControl::AEC_BUFF_CTRL_LOOPBACK
                                                         : IAECControl::AEC_BUFF_CTRL_PLAYBACK);
  }
  playback.join();
  capture.join();
  aec.StopDelayDetect();
  SUCCEED() << results.load() << " delay results";
}

TEST(FloatToS16, TruncatesTowardZeroAndSaturates) {
  struct Case {
    float in;
    int16_t want;
  } cases[] = {{0.0f, 0},         {0.5f, 16384},        {-0.5f, -16384},      {1.0f / 32768 * 1.9f, 1},
               {-1.0f / 32768 * 1.9f, -1}, {0.99996f, 32766}, {1.0f, 32767},  {1.7f, 32767},
               {-1.0f, -32768},   {-3.0f, -32768},      {NAN, 0}};
  for (const Case& c : cases) EXPECT_EQ(FloatToS16(c.in), c.want) << c.in;
}

// The module's high-pass filter overshoots full scale right after every
// rising edge of a full-scale square wave; those samples must come out at
// the top of the range, not wrapped to the bottom.
TEST(WebRtcAecProcessor, FullScaleOutputSaturates) {
  constexpr int kRate = 16000, kFrame = 160, kPeriod = 320;
  CWebRTCAECProcessor aec;
  tWAVEFORMATEX cap = Pcm(kRate, 1), ref = cap, out = cap;
  ASSERT_TRUE(aec.Init(&cap, &ref, &out));
  std::vector<int16_t> square(kRate);
  for (int i = 0; i < kRate; ++i) square[i] = (i / (kPeriod / 2)) % 2 ? -32768 : 32767;
  std::vector<int16_t> result(kRate);
  for (int f = 0; f + kFrame <= kRate; f += kFrame) {
    BOOL skip = FALSE;
    aec.ProcessCaptureData(&square[f], kFrame, &result[f], &skip);
  }
  int edges = 0;
  for (int i = kRate / 2; i + 4 < kRate; ++i) {
    if (square[i] > 0 && square[i - 1] < 0) {
      ++edges;
      for (int k = 0; k < 4; ++k) EXPECT_GT(result[i + k], 30000) << "sample " << i + k;
    }
  }
  EXPECT_GT(edges, 10);
}

// Two channels through the extra suppressor come out exactly as each would
// through a mono suppressor of its own: neither channel's noise estimate
// leaks into the other.
TEST(ExtraNoiseSuppressor, StereoChannelsAreSuppressedIndependently) {
  constexpr int kRate = 16000, kFrame = 160, kFrames = 100;
  const auto left = waudio_test::WhiteNoise(kFrame * kFrames, 2000, 1);
  const auto right = waudio_test::VoicedLike(kFrame * kFrames, kRate, 1500, 2);
  ExtraNoiseSuppressor stereo, mono_l, mono_r;
  ASSERT_TRUE(stereo.Open(kRate, 2, kFrame, 2));
  ASSERT_TRUE(mono_l.Open(kRate, 1, kFrame, 2));
  ASSERT_TRUE(mono_r.Open(kRate, 1, kFrame, 2));
  for (int f = 0; f < kFrames; ++f) {
    std::vector<int16_t> inter(2 * kFrame), l(&left[f * kFrame], &left[f * kFrame] + kFrame),
        r(&right[f * kFrame], &right[f * kFrame] + kFrame);
    for (int i = 0; i < kFrame; ++i) {
      inter[2 * i] = l[i];
      inter[2 * i + 1] = r[i];
    }
    stereo.Process(inter.data(), kFrame);
    mono_l.Process(l.data(), kFrame);
    mono_r.Process(r.data(), kFrame);
    for (int i = 0; i < kFrame; ++i) {
      ASSERT_EQ(inter[2 * i], l[i]) << "frame " << f << " sample " << i;
      ASSERT_EQ(inter[2 * i + 1], r[i]) << "frame " << f << " sample " << i;
    }
  }
}

// Steady noise is pushed down at every rate the processor runs at, 8000 Hz
// (80-sample blocks, shorter than the others) included.
TEST(ExtraNoiseSuppressor, SuppressesSteadyNoiseAtEveryRate) {
  for (int rate : {8000, 16000, 32000, 48000}) {
    SCOPED_TRACE(rate);
    const int frame = rate / 100, frames = 150;
    auto noise = waudio_test::WhiteNoise(static_cast<size_t>(frame) * frames, 1000, 9);
    const auto input = noise;
    ExtraNoiseSuppressor ns;
    ASSERT_TRUE(ns.Open(rate, 1, frame, 2));
    for (int f = 0; f < frames; ++f) ns.Process(&noise[static_cast<size_t>(f) * frame], frame);
    const size_t from = static_cast<size_t>(frame) * 100, to = noise.size();
    EXPECT_LT(Db(Energy(noise.data(), from, to) / Energy(input.data(), from, to)), -6.0);
  }
}

TEST(ZoWebRtcVad, ForwardsToTheLibraryDetector) {
  ZoVadHandle vad = ZoWebRtcVad_Create();
  ASSERT_NE(vad, nullptr);
  ASSERT_EQ(ZoWebRtcVad_Init(vad), 0);
  EXPECT_EQ(ZoWebRtcVad_set_mode(vad, 3), 0);
  EXPECT_EQ(ZoWebRtcVad_set_mode(vad, 4), -1);
  const std::vector<int16_t> silence(320, 0);
  const auto voiced = waudio_test::VoicedLike(16000, 16000, 4000, 1);
  EXPECT_EQ(ZoWebRtcVad_Process(vad, 16000, silence.data(), 320), 0);
  int last = -1;
  for (int f = 0; f < 10; ++f) last = ZoWebRtcVad_Process(vad, 16000, &voiced[4000 + f * 320], 320);
  EXPECT_EQ(last, 1);
  EXPECT_EQ(ZoWebRtcVad_Process(vad, 16000, silence.data(), 240), -1);  // 15 ms
  EXPECT_EQ(ZoWebRtcVad_Process(vad, 44100, silence.data(), 441), -1);
  EXPECT_EQ(ZoWebRtcVad_Process(nullptr, 16000, silence.data(), 320), -1);
  ZoWebRtcVad_Free(vad);
  ZoWebRtcVad_Free(nullptr);
}

}  // namespace
}  // namespace waudio
