// The audio manager on a real sound server: jackd's dummy driver, with the
// manager's JACK output ports wired to its own input ports, so that what is
// played comes back as captured sound one server period or so later.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>

#include "Client/public_zodivi/ZODivi/waudio/audiomanager/alsa_audio_manager.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/waveformat/wave_format.h"
#include "platform/audio/portaudio_backend.h"
#include "platform/audio/tests/jack_port_watch.h"
#include "platform/audio/tests/sound_server.h"

namespace waudio {
namespace {

constexpr char kClient[] = "zvloop";

// Plays silence, then a 1 kHz tone from block `tone_from`; records the
// processed capture and when the tone first came back.
struct Loop {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<int16_t> captured;
  std::atomic<int> played_blocks{0};
  // Set once the loop is wired: the tone starts some blocks after that.
  std::atomic<int> tone_from{1 << 30};
  int amplitude = 8000;
  int detected_at_block = -1;  // the playback block count when the tone came back
  uint64_t phase = 0;

  static int OnPlay(uint64_t user, uint64_t, uint8_t* buffer, uint32_t length) {
    auto* self = reinterpret_cast<Loop*>(user);
    auto* s = reinterpret_cast<int16_t*>(buffer);
    const int block = self->played_blocks.load();
    for (uint32_t i = 0; i < length / 2; ++i) {
      s[i] = block >= self->tone_from.load()
                 ? static_cast<int16_t>(self->amplitude * std::sin(2 * M_PI * 1000.0 * (self->phase++) / 16000.0))
                 : 0;
    }
    self->played_blocks.fetch_add(1);
    return 0;
  }
  static int OnCapture(uint64_t user, uint64_t kind, const uint8_t* data, uint32_t length) {
    if (kind != kCaptureProcessed) return 0;
    auto* self = reinterpret_cast<Loop*>(user);
    const auto* s = reinterpret_cast<const int16_t*>(data);
    std::lock_guard<std::mutex> hold(self->mutex);
    if (self->detected_at_block < 0) {
      for (uint32_t i = 0; i < length / 2; ++i) {
        if (std::abs(s[i]) > self->amplitude / 4) {
          self->detected_at_block = self->played_blocks.load();
          break;
        }
      }
    }
    self->captured.insert(self->captured.end(), s, s + length / 2);
    self->cv.notify_all();
    return 0;
  }
  size_t CapturedSamples() {
    std::lock_guard<std::mutex> hold(mutex);
    return captured.size();
  }
  bool WaitCaptured(size_t samples) {
    std::unique_lock<std::mutex> hold(mutex);
    return cv.wait_for(hold, std::chrono::seconds(30), [&] { return captured.size() >= samples; });
  }
  // RMS of the captured samples [from, to).
  double Rms(size_t from, size_t to) {
    std::lock_guard<std::mutex> hold(mutex);
    double sum = 0;
    to = std::min(to, captured.size());
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(captured[i]) * captured[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
  }
};

int FindDevice(AlsaAudioManager* m, bool input) {
  auto* pa = static_cast<platform::audio::PortAudioBackend*>(m->backend());
  const int count = input ? m->GetCapDevicesCount() : m->GetPlayDevicesCount();
  for (int i = 0; i < count; ++i) {
    if (m->DeviceName(input, i) != "system") continue;
    // The logical index maps to a PortAudio device; only the JACK host has
    // a device named "system".
    (void)pa;
    return i;
  }
  return -1;
}

class LoopTest : public ::testing::Test {
 protected:
  // One server for the suite: each case opens the manager's streams (a
  // JACK client of its own) afresh and closes them at its end, which is
  // all a case needs of the server.
  static void SetUpTestSuite() {
    server_ = new zorvex_test::JackDummyServer();
    if (!server_->Start(48000, 480)) server_error_ = server_->error();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_error_.empty()) GTEST_SKIP() << server_error_;
    manager_ = std::make_unique<AlsaAudioManager>(std::make_unique<platform::audio::PortAudioBackend>(kClient),
                                                  [] { return nullptr; });
    manager_->SetVolumeControl(nullptr);
    tWAVEFORMATEX app;
    audio_filter::AudioInitWaveFormat(&app, 16000, 1);
    ASSERT_TRUE(manager_->InitBeforeRun(app));
    capture_ = FindDevice(manager_.get(), true);
    play_ = FindDevice(manager_.get(), false);
    ASSERT_GE(capture_, 0) << "PortAudio lists no JACK device";
    ASSERT_GE(play_, 0);
  }
  void TearDown() override {
    if (manager_ != nullptr) {
      manager_->StopCapture();
      manager_->StopPlay();
    }
    manager_.reset();
  }

  // Starts both streams and wires every output port of ours to the input
  // port of the same number.
  void StartLoop(Loop* loop) {
    ASSERT_TRUE(manager_->StartCapture(capture_, reinterpret_cast<uint64_t>(loop), &Loop::OnCapture));
    ASSERT_TRUE(manager_->StartPlay(play_, reinterpret_cast<uint64_t>(loop), &Loop::OnPlay));
    // Our ports are registered when the streams open; a client of the
    // test's own hears of each registration from the server.
    zorvex_test::JackPortWatch watch(server_->name(), "zvwatch");
    ASSERT_TRUE(watch.ok());
    const std::vector<std::string> ins = watch.WaitForPorts(std::string(kClient) + ":in", 2, std::chrono::seconds(30));
    const std::vector<std::string> outs =
        watch.WaitForPorts(std::string(kClient) + ":out", 2, std::chrono::seconds(30));
    ASSERT_EQ(ins.size(), 2u);
    ASSERT_EQ(outs.size(), 2u);
    for (size_t i = 0; i < 2; ++i) ASSERT_TRUE(watch.Connect(outs[i], ins[i]));
    // Measured from here: the connection is in place when Connect returns.
    loop->tone_from.store(loop->played_blocks.load() + 10);
  }

  static inline zorvex_test::JackDummyServer* server_ = nullptr;
  static inline std::string server_error_;
  // Declared first: the streams that call into it stop before it goes.
  Loop loop_;
  std::unique_ptr<AlsaAudioManager> manager_;
  int capture_ = -1;
  int play_ = -1;
};

TEST_F(LoopTest, PlayedToneComesBackAtItsLevelWithinAFewPeriods) {
  Loop& loop = loop_;
  StartLoop(&loop);
  const size_t wired = loop.CapturedSamples();
  ASSERT_TRUE(loop.WaitCaptured(wired + 16000 * 2));  // 2 s after the wiring
  int detected;
  {
    std::lock_guard<std::mutex> hold(loop.mutex);
    detected = loop.detected_at_block;
  }
  ASSERT_GE(detected, loop.tone_from.load()) << "the tone never came back";
  const int delay_ms = (detected - loop.tone_from.load()) * 10;
  // The server period is 10 ms; the loop through the server and
  // PortAudio's buffers takes a few periods, never seconds.
  EXPECT_LE(delay_ms, 60);
  const double rms = loop.Rms(wired + 16000, wired + 32000);
  const double expected = loop.amplitude / std::sqrt(2.0);
  EXPECT_NEAR(20 * std::log10(rms / expected), 0.0, 1.0) << "the level in dB against what was played";
}

TEST_F(LoopTest, EchoProcessorRemovesThePlayedTone) {
  int32_t on = 1;
  ASSERT_TRUE(manager_->SetParam(AUDIO_PARAM_AEC, &on, 4));
  Loop& loop = loop_;
  StartLoop(&loop);
  const size_t wired = loop.CapturedSamples();
  ASSERT_TRUE(loop.WaitCaptured(wired + 16000 * 4));  // 4 s after the wiring
  const double rms = loop.Rms(wired + 16000 * 3, wired + 16000 * 4);
  const double played = loop.amplitude / std::sqrt(2.0);
  // The echo canceller takes the played sound as reference: once it has
  // converged, the echo is at least 20 dB down.
  EXPECT_LT(20 * std::log10(std::max(rms, 1.0) / played), -20.0) << "rms " << rms;
}

}  // namespace
}  // namespace waudio
