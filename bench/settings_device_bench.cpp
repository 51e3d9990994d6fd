// The audio panel's reaction to a change of the system's default input on
// the real sound path: the meeting's audio engine over PortAudio on a JACK
// server (dummy driver), capturing, and the system levels from a PulseAudio
// server with a null sink. Measured: how long the main thread is held by
// the change (manual time: the call, and its end after the engine's wait), with the device work on the main thread (0)
// and on the panel's device thread (1); and, as a counter, the time until
// the engine has restarted on the default device. Skipped with a message
// when a server cannot start.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "Client/public_zodivi/ZODivi/waudio/audiomanager/waudio_api.h"
#include "Client/public_zodivi/ZODivi/waudio/avdevice/wavdevice_module.h"
#include "app/adaptors/media/audio_device_adaptor.h"
#include "app/adaptors/volume/system_sound.h"
#include "app/ui/controls/tests/fake_clock.h"
#include "app/ui/settings/adaptor_ports.h"
#include "app/ui/settings/local_audio_settings.h"
#include "platform/audio/portaudio_backend.h"
#include "platform/audio/tests/sound_server.h"
#include "vezororod/framework/com_ptr.h"
#include "vezororod/frameworkobject/framework_object.h"

namespace {

using Clock = std::chrono::steady_clock;

class MemoryStore : public zvsettings::SettingsStore {
 public:
  bool ReadAudioParam(zvmodels::AudioParamObj* p) override {
    *p = audio;
    return true;
  }
  bool WriteAudioParam(const zvmodels::AudioParamObj& p) override {
    audio = p;
    return true;
  }
  void GetDefaultAudioParam(zvmodels::AudioParamObj* p) override { *p = {}; }
  bool ReadVideoParam(zvmodels::VideoParamObj*, uint8_t) override { return false; }
  bool WriteVideoParam(const zvmodels::VideoParamObj&, uint8_t) override { return false; }
  void GetDefaultVideoParam(zvmodels::VideoParamObj*) override {}
  zvmodels::RoomConfigObj ReadRoomConfig() override { return {}; }
  bool ReadSysParam(zvmodels::SysParamObj*) override { return false; }
  bool WriteSysParam(const zvmodels::SysParamObj&) override { return false; }
  zvmodels::AudioParamObj audio;
};

// The system levels from the sound server; nothing else of a window.
class SoundHost : public zvsettings::SettingsHost {
 public:
  int32_t productType() override { return 0; }
  uint64_t localUserId() override { return 1; }
  void OnSetAudioParam(const zvmodels::AudioParamObj&) override {}
  void resetVolumeSlider() override {}
  double systemVolume() override { return zvadaptors::SystemSound::systemVolume(); }
  double systemMicphone() override { return zvadaptors::SystemSound::systemMicphone(); }
  std::vector<zvsettings::VideoTile*> getLocalVideos() override { return {}; }
  zvsettings::VideoTile* getLocalVideoItem() override { return nullptr; }
  bool isSingleVideoFullScreen() override { return false; }
  void updateVideoItem(uint64_t, int64_t) override {}
  bool openSoundSettings() override { return false; }
};

// The main thread's queue of posted ends.
class Posted {
 public:
  void Post(std::function<void()> work) {
    std::lock_guard<std::mutex> hold(mu_);
    q_.push_back(std::move(work));
    cv_.notify_all();
  }
  bool RunOne() {
    std::function<void()> work;
    {
      std::unique_lock<std::mutex> hold(mu_);
      if (!cv_.wait_for(hold, std::chrono::seconds(10), [this] { return !q_.empty(); })) return false;
      work = std::move(q_.front());
      q_.pop_front();
    }
    work();
    return true;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
};

void BM_DefaultInputChange(benchmark::State& state) {
  const bool away = state.range(0) != 0;
  zorvex_test::JackDummyServer jack;
  if (!jack.Start(48000, 480)) {
    state.SkipWithError(("jackd: " + jack.error()).c_str());
    return;
  }
  zorvex_test::PulseNullServer pulse;
  if (!pulse.Start()) {
    state.SkipWithError(("pulseaudio: " + pulse.error()).c_str());
    return;
  }
  zvadaptors::SystemSound::useServer(pulse.server());
  WAudio_SetBackendFactory([] { return std::make_unique<platform::audio::PortAudioBackend>("zvbench"); });
  FWAddComponentEntry(ZVDll_WAVDevice);
  IComponentFactory* factory = nullptr;
  FRAMEWORKSDK::ComPtr<IAudioDevice> device;
  if (FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory) != S_OK ||
      factory->CreateComponent(CLSID_AudioDevice, IID_IAudioDevice, nullptr, device.PutVoid()) != S_OK) {
    state.SkipWithError("the audio engine did not start");
    return;
  }
  {
    IAudioDevice* raw = device.Get();
    zvsettings::AdaptorSettingsMedia media(nullptr, [raw] { return raw; });
    MemoryStore store;
    SoundHost host;
    controls_test::FakeClock clock;
    Posted posted;
    auto adaptor = zvadaptors::AudioDeviceAdaptor::Create([raw] { return raw; });
    const std::vector<std::string> mics = media.CaptureDeviceNames();
    adaptor->startCapture(0);  // the meeting captures
    zvsettings::LocalAudioSettings audio(store, media, host, clock);
    audio.open();
    if (away) audio.runDeviceWorkAway([&posted](std::function<void()> w) { posted.Post(std::move(w)); });
    double restartMs = 0;
    for (auto _ : state) {
      const Clock::time_point t0 = Clock::now();
      audio.resetAudioInputDevice();
      const Clock::time_point t1 = Clock::now();
      if (away && !posted.RunOne()) {
        state.SkipWithError("the device work did not end");
        break;
      }
      restartMs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      // The end on the main thread: lists refilled, parameters stored.
      const Clock::time_point t2 = Clock::now();
      clock.Advance(zvsettings::kDeviceRestartWait);
      const Clock::time_point t3 = Clock::now();
      state.SetIterationTime(std::chrono::duration<double>((t1 - t0) + (t3 - t2)).count());
    }
    state.counters["restart_ms"] =
        benchmark::Counter(restartMs / std::max<double>(1.0, static_cast<double>(state.iterations())));
    state.counters["devices"] = static_cast<double>(mics.size());
    adaptor->stopCapture();
    adaptor->stopAudioDevice();
  }
  device.Reset();
  factory->Release();
  FWReleaseFrameWork();
  FWRemoveComponentEntry(ZVDll_WAVDevice);
  WAudio_SetBackendFactory(nullptr);
  zvadaptors::SystemSound::useServer(std::string());
}
BENCHMARK(BM_DefaultInputChange)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace

BENCHMARK_MAIN();
