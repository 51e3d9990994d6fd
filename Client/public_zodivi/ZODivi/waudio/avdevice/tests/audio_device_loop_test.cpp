// The audio device's echo-delay test on a real sound server: jackd's dummy
// driver, the device's output ports wired to its own input ports through a
// delay line (a JACK client of the test's own standing in for the air
// between a loudspeaker and a microphone), so what the device plays comes
// back as its microphone's sound. Wired directly, the loop is shorter than
// the shortest delay the test can find (31 ms).
//
// The loop's own delay is measured independently, beneath the audio
// engine: the sound back end the engine opens is wrapped by a probe that
// sees every buffer handed to the server and every buffer taken from it.
// Both streams run in the same server cycle, so the count of samples played
// is a clock common to both: the test sound's onset is stamped on it once
// when played and once when captured.
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/waudio/audiomanager/waudio_api.h"
#include "Client/public_zodivi/ZODivi/waudio/avdevice/audio_device.h"
#include "Client/public_zodivi/ZODivi/waudio/avdevice/wavdevice_module.h"
#include "platform/audio/portaudio_backend.h"
#include "platform/audio/tests/jack_port_watch.h"
#include "platform/audio/tests/sound_server.h"
#include "platform/audio/tests/temp_dir.h"
#include "vezororod/frameworkobject/framework_object.h"

namespace av_device {
namespace {

constexpr char kClient[] = "zvdelay";
constexpr int kRate = 48000;
// A sample this loud is the onset of the test sound; silence is played
// until then (nothing is written into the device).
constexpr int kOnsetLevel = 4000;

// Where the test sound started in the played and in the captured stream, on
// the played stream's sample count. Touched only by the server's thread
// while the streams run.
struct LoopProbe {
  std::atomic<int64_t> played{0};       // sample frames handed to the server so far
  std::atomic<int64_t> played_at{-1};   // the onset's place in the played stream
  std::atomic<int64_t> captured_at{-1};  // the onset's arrival, on the same clock
  std::atomic<bool> armed{false};

  void Reset() {
    armed.store(false);
    played.store(0);
    played_at.store(-1);
    captured_at.store(-1);
  }
  double DelayMs() const {
    const int64_t p = played_at.load(), c = captured_at.load();
    return p < 0 || c < 0 ? -1.0 : static_cast<double>(c - p) * 1000.0 / kRate;
  }
};
LoopProbe g_probe;

int FirstLoud(const int16_t* s, uint32_t frames, int channels) {
  for (uint32_t i = 0; i < frames; ++i)
    if (std::abs(static_cast<int>(s[i * channels])) > kOnsetLevel) return static_cast<int>(i);
  return -1;
}

// The machine's sound back end with the probe around each stream.
class ProbedBackend : public platform::audio::AudioDeviceBackend {
 public:
  ProbedBackend() : inner_(kClient) {}
  bool Initialized() const override { return inner_.Initialized(); }
  int DeviceCount() const override { return inner_.DeviceCount(); }
  bool GetDeviceInfo(int device, platform::audio::AudioDeviceInfo* info) const override {
    return inner_.GetDeviceInfo(device, info);
  }
  int DefaultInputDevice() const override { return inner_.DefaultInputDevice(); }
  int DefaultOutputDevice() const override { return inner_.DefaultOutputDevice(); }
  bool IsFormatSupported(int device, bool input, int channels, int rate) const override {
    return inner_.IsFormatSupported(device, input, channels, rate);
  }
  std::unique_ptr<platform::audio::AudioStream> OpenStream(int device, bool input, int channels, int rate,
                                                           uint32_t frames_per_buffer,
                                                           platform::audio::StreamCallback callback,
                                                           std::string* error) override {
    platform::audio::StreamCallback probed;
    if (input) {
      probed = [callback, channels](int16_t* samples, uint32_t frames) {
        if (g_probe.armed.load() && g_probe.played_at.load() >= 0 && g_probe.captured_at.load() < 0) {
          const int at = FirstLoud(samples, frames, channels);
          // The buffer's last sample arrived as the played count stands now.
          if (at >= 0) g_probe.captured_at.store(g_probe.played.load() - frames + at);
        }
        callback(samples, frames);
      };
    } else {
      probed = [callback, channels](int16_t* samples, uint32_t frames) {
        callback(samples, frames);
        if (g_probe.armed.load() && g_probe.played_at.load() < 0) {
          const int at = FirstLoud(samples, frames, channels);
          if (at >= 0) g_probe.played_at.store(g_probe.played.load() + at);
        }
        g_probe.played.fetch_add(frames);
      };
    }
    return inner_.OpenStream(device, input, channels, rate, frames_per_buffer, std::move(probed), error);
  }

 private:
  platform::audio::PortAudioBackend inner_;
};

// A JACK client that gives back on each output port what reached the input
// port of the same number `delay` frames earlier.
class JackDelayLine {
 public:
  JackDelayLine(const std::string& server, int channels, int delay) {
    jack_status_t status;
    client_ = jack_client_open("zvecho", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                               server.c_str());
    if (client_ == nullptr) return;
    for (int c = 0; c < channels; ++c) {
      lines_.push_back({jack_port_register(client_, ("in_" + std::to_string(c + 1)).c_str(),
                                           JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0),
                        jack_port_register(client_, ("out_" + std::to_string(c + 1)).c_str(),
                                           JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0),
                        std::vector<float>(static_cast<size_t>(delay), 0.0f)});
    }
    jack_set_process_callback(client_, &JackDelayLine::Process, this);
    if (jack_activate(client_) != 0) {
      jack_client_close(client_);
      client_ = nullptr;
    }
  }
  ~JackDelayLine() {
    if (client_ != nullptr) jack_client_close(client_);
  }
  JackDelayLine(const JackDelayLine&) = delete;
  JackDelayLine& operator=(const JackDelayLine&) = delete;
  bool ok() const { return client_ != nullptr; }
  std::string Input(size_t i) const { return jack_port_name(lines_[i].in); }
  std::string Output(size_t i) const { return jack_port_name(lines_[i].out); }

 private:
  struct Line {
    jack_port_t* in;
    jack_port_t* out;
    std::vector<float> ring;  // the last `delay` frames; the oldest at `at_`
  };
  static int Process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackDelayLine*>(arg);
    size_t at = 0;
    for (Line& line : self->lines_) {
      const auto* in = static_cast<const float*>(jack_port_get_buffer(line.in, frames));
      auto* out = static_cast<float*>(jack_port_get_buffer(line.out, frames));
      at = self->at_;
      for (jack_nframes_t i = 0; i < frames; ++i) {
        out[i] = line.ring[at];
        line.ring[at] = in[i];
        at = at + 1 == line.ring.size() ? 0 : at + 1;
      }
    }
    self->at_ = at;
    return 0;
  }

  jack_client_t* client_ = nullptr;
  std::vector<Line> lines_;
  size_t at_ = 0;  // the server's process thread only
};

// Collects the delay test's results.
struct DelayResults : IAudioDeviceCallback {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<DELAY_DETECT_STATE, int>> results;

  void OnDelayDetect(DELAY_DETECT_STATE state, int delay_ms) override {
    {
      std::lock_guard<std::mutex> hold(mutex);
      results.emplace_back(state, delay_ms);
    }
    changed.notify_all();
  }
  // The first result other than the file's end.
  bool WaitMeasured(std::pair<DELAY_DETECT_STATE, int>* out) {
    std::unique_lock<std::mutex> hold(mutex);
    auto measured = [&] {
      for (const auto& r : results)
        if (r.first != DELAY_DETECT_FILE_END) {
          *out = r;
          return true;
        }
      return false;
    };
    return changed.wait_for(hold, std::chrono::seconds(20), measured);
  }
};

// Two seconds of white noise at 16000 Hz mono, opening with a click the
// probe recognises.
void WriteTestSound(const std::string& path) {
  constexpr int kSamples = 32000;
  std::vector<int16_t> s(kSamples);
  std::mt19937 rng(40);
  std::uniform_int_distribution<int> noise(-8000, 8000);
  for (int16_t& v : s) v = static_cast<int16_t>(noise(rng));
  s[0] = 16000;
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  auto u32 = [f](uint32_t v) { std::fwrite(&v, 4, 1, f); };
  auto u16 = [f](uint16_t v) { std::fwrite(&v, 2, 1, f); };
  std::fwrite("RIFF", 1, 4, f);
  u32(36 + kSamples * 2);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);
  u16(1);
  u32(16000);
  u32(32000);
  u16(2);
  u16(16);
  std::fwrite("data", 1, 4, f);
  u32(kSamples * 2);
  std::fwrite(s.data(), 2, s.size(), f);
  std::fclose(f);
}

int FindSystemDevice(IAudioDevice* device, bool capture) {
  const int count = capture ? device->GetCapDevicesCount() : device->GetPlayDevicesCount();
  for (int i = 0; i < count; ++i) {
    wchar_t name[256] = {};
    const HRESULT hr = capture ? device->GetCapDeviceInfo(i, name, 256) : device->GetPlayDeviceInfo(i, name, 256);
    if (hr == S_OK && std::wstring(name) == L"system") return i;
  }
  return -1;
}

class AudioDeviceLoopTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // Periods of 10 ms, the audio engine's block.
    if (!server_.Start(kRate, 480)) GTEST_SKIP() << server_.error();
    g_probe.Reset();
    WAudio_SetBackendFactory([] { return std::make_unique<ProbedBackend>(); });
    FWAddComponentEntry(ZVDll_WAVDevice);
    ASSERT_EQ(FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory_), S_OK);
    ASSERT_EQ(factory_->CreateComponent(CLSID_AudioDevice, IID_IAudioDevice, nullptr,
                                        reinterpret_cast<void**>(&device_)),
              S_OK);
  }
  void TearDown() override {
    if (device_ != nullptr) {
      device_->StopAudioDevice();
      device_->Release();
    }
    if (factory_ != nullptr) {
      factory_->Release();
      FWReleaseFrameWork();
      FWRemoveComponentEntry(ZVDll_WAVDevice);
    }
    WAudio_SetBackendFactory(nullptr);
    server_.Stop();
  }
  CAudioDevice* Impl() { return static_cast<CAudioDevice*>(device_); }

  // Declared before the device: results may arrive until it is released.
  DelayResults results_;
  zorvex_test::JackDummyServer server_;
  IComponentFactory* factory_ = nullptr;
  IAudioDevice* device_ = nullptr;
};

// The delay reported is the one the echo canceller applies: between a
// played block's reference and the capture it is paired with. The
// canceller reads its reference queue only once it has held three blocks,
// so the reference it pairs with a capture was played two blocks (20 ms)
// before; the loop's own delay less those 20 ms is what must come out.
TEST_P(AudioDeviceLoopTest, DelayTestReportsTheLoopsDelay) {
  const int air_ms = GetParam();
  const int mic = FindSystemDevice(device_, true);
  const int speaker = FindSystemDevice(device_, false);
  ASSERT_GE(mic, 0) << "the sound server's ports are not listed";
  ASSERT_GE(speaker, 0);
  ASSERT_EQ(device_->StartCapture(mic), S_OK);
  ASSERT_EQ(device_->StartPlay(speaker), S_OK);

  // The streams' ports appear once they are open; each output goes through
  // the delay line to the input of the same number.
  zorvex_test::JackPortWatch watch(server_.name(), "zvdelaywatch");
  ASSERT_TRUE(watch.ok());
  const auto ins = watch.WaitForPorts(std::string(kClient) + ":in", 1, std::chrono::seconds(20));
  const auto outs = watch.WaitForPorts(std::string(kClient) + ":out", 1, std::chrono::seconds(20));
  ASSERT_FALSE(ins.empty());
  ASSERT_EQ(ins.size(), outs.size());
  JackDelayLine air(server_.name(), static_cast<int>(ins.size()), kRate * air_ms / 1000);
  ASSERT_TRUE(air.ok());
  for (size_t i = 0; i < ins.size(); ++i) {
    ASSERT_TRUE(watch.Connect(outs[i], air.Input(i)));
    ASSERT_TRUE(watch.Connect(air.Output(i), ins[i]));
  }

  zorvex_test::TempDir dir;
  const std::string sound = dir.File("delay-test.wav");
  WriteTestSound(sound);
  g_probe.armed.store(true);
  ASSERT_EQ(Impl()->StartDelayDetect(sound.c_str(), static_cast<unsigned>(sound.size()), &results_), S_OK);

  std::pair<DELAY_DETECT_STATE, int> measured{};
  ASSERT_TRUE(results_.WaitMeasured(&measured)) << "no result from the delay test";
  Impl()->StopDelayDetect();
  const double loop_ms = g_probe.DelayMs();
  ASSERT_GE(loop_ms, air_ms) << "the test sound never came back, or faster than through the air";
  constexpr double kReferenceLeadMs = 20;
  EXPECT_EQ(measured.first, DELAY_DETECT_SUCCEEDED);
  EXPECT_NEAR(measured.second, loop_ms - kReferenceLeadMs, 10.0)
      << "reported " << measured.second << " ms, the loop takes " << loop_ms << " ms";
}

// A loudspeaker close to the microphone, and one across a room.
INSTANTIATE_TEST_SUITE_P(Air, AudioDeviceLoopTest, ::testing::Values(100, 250),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "ms"; });

}  // namespace
}  // namespace av_device
