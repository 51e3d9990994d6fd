// The settings panels on real devices. The audio panel on the machine's
// real sound path: the meeting's audio engine over PortAudio on a JACK
// server with its dummy driver; it lists the server's devices, resolves the
// default device by name, and a change of the system's default input
// restarts the engine's capture on the default device, with captured blocks
// flowing again before the panel stores its parameters. The video panel
// over the meeting's camera component with the synthetic camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

#include "Client/public_zodivi/ZODivi/waudio/audiomanager/waudio_api.h"
#include "Client/public_zodivi/ZODivi/waudio/avdevice/wavdevice_module.h"
#include "app/adaptors/media/audio_data_sinks.h"
#include "app/ui/settings/adaptor_ports.h"
#include "app/ui/settings/local_audio_settings.h"
#include "app/ui/settings/tests/settings_fixture.h"
#include "platform/audio/file_tone_backend.h"
#include "platform/audio/portaudio_backend.h"
#include "platform/audio/tests/sound_server.h"
#include "platform/video/camera.h"
#include "app/ui/settings/local_video_settings.h"
#include "vezororod/framework/com_ptr.h"
#include "vezororod/frameworkobject/framework_object.h"

namespace zvsettings {
namespace {

using Clock = std::chrono::steady_clock;

// Counts captured blocks (on the engine's thread) and lets the test wait
// for a count without polling.
class BlockCounter : public zvadaptors::IAudioDataSinkAdaptor {
 public:
  int32_t onAudioData(const uint8_t*, uint64_t, uint64_t) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (blocks_++ == 0) first_ = Clock::now();
    cv_.notify_all();
    return 0;
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(mu_);
    blocks_ = 0;
  }
  // The time of the first block after Reset, once `count` arrived.
  bool WaitFor(int count, Clock::time_point* first) {
    std::unique_lock<std::mutex> lock(mu_);
    if (!cv_.wait_for(lock, std::chrono::seconds(30), [&] { return blocks_ >= count; })) return false;
    *first = first_;
    return true;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int blocks_ = 0;
  Clock::time_point first_;
};

class DevicePath : public settings_test::SettingsFixture {
 protected:
  void TearDown() override {
    if (factory_ != nullptr) {
      device_.Reset();
      factory_->Release();
      FWReleaseFrameWork();
      FWRemoveComponentEntry(ZVDll_WAVDevice);
    }
    WAudio_SetBackendFactory(nullptr);
  }
  bool StartEngine() {
    WAudio_SetBackendFactory([] { return std::make_unique<platform::audio::PortAudioBackend>("zvsettings"); });
    FWAddComponentEntry(ZVDll_WAVDevice);
    if (FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory_) != S_OK) return false;
    return factory_->CreateComponent(CLSID_AudioDevice, IID_IAudioDevice, nullptr, device_.PutVoid()) == S_OK;
  }
  zorvex_test::JackDummyServer server_;
  IComponentFactory* factory_ = nullptr;
  FRAMEWORKSDK::ComPtr<IAudioDevice> device_;
};

TEST_F(DevicePath, ADefaultInputChangeRestartsCaptureOnTheDefaultDevice) {
  if (!server_.Start(48000, 480)) GTEST_SKIP() << server_.error();
  ASSERT_TRUE(StartEngine());
  IAudioDevice* raw = device_.Get();
  AdaptorSettingsMedia media(nullptr, [raw] { return raw; });

  const std::vector<std::string> mics = media.CaptureDeviceNames();
  const auto system = std::find(mics.begin(), mics.end(), "system");
  ASSERT_NE(system, mics.end()) << "the server's ports are listed";
  const std::string defaultName = media.CaptureDeviceName(kDefaultAudioDevice);
  ASSERT_FALSE(defaultName.empty()) << "the engine names its default input";
  const int32_t defaultIndex =
      static_cast<int32_t>(std::find(mics.begin(), mics.end(), defaultName) - mics.begin());

  store_.audio.nCapDevIndex = kDefaultAudioDevice;
  LocalAudioSettings audio(store_, media, host_, clock_);
  audio.open();
  ASSERT_LT(static_cast<size_t>(defaultIndex), mics.size());
  EXPECT_EQ(audio.microphones().selected, defaultIndex);
  EXPECT_EQ(audio.microphones().entries.size(), mics.size());

  // Capture running on the first device, as a meeting would have it.
  auto adaptor = zvadaptors::AudioDeviceAdaptor::Create([raw] { return raw; });
  ASSERT_NE(adaptor, nullptr);
  auto counter = std::make_shared<BlockCounter>();
  zvadaptors::AudioDataSinkAdaptor sink;
  sink.setIAudioDataSinkAdaptor(counter);
  ASSERT_EQ(adaptor->addCapDataSink(&sink, 1), S_OK);
  ASSERT_EQ(adaptor->startCapture(static_cast<int32_t>(system - mics.begin())), S_OK);
  Clock::time_point first;
  ASSERT_TRUE(counter->WaitFor(3, &first));

  // Where the time of a change goes: the engine's device re-listing, then
  // the capture start on the default device.
  {
    const Clock::time_point t0 = Clock::now();
    media.AudioDeviceChanged();
    const Clock::time_point t1 = Clock::now();
    media.StartCapture(kDefaultAudioDevice);
    const Clock::time_point t2 = Clock::now();
    std::printf("re-listing %.1f ms, capture start %.1f ms\n",
                std::chrono::duration<double, std::milli>(t1 - t0).count(),
                std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  // The system's default input changed: the engine restarts on it at once.
  counter->Reset();
  const Clock::time_point changed = Clock::now();
  audio.resetAudioInputDevice();
  ASSERT_TRUE(counter->WaitFor(3, &first)) << "capture runs again on the default device";
  const double restartMs = std::chrono::duration<double, std::milli>(first - changed).count();
  std::printf("default input change to the first captured block: %.1f ms (+ %.0f ms wait before storing)\n",
              restartMs, kDeviceRestartWait * 1000);
  // Most of this is the engine's own device re-listing and start (printed
  // above). The wait's limit catches a hang; the figure is read from the
  // output, not bounded here, since a loaded machine stretches it at will.
  EXPECT_EQ(store_.audioWrites, 0);
  clock_.Advance(kDeviceRestartWait);
  ASSERT_EQ(store_.audioWrites, 1);
  EXPECT_EQ(store_.audio.nCapDevIndex, defaultIndex) << "stored by the default device's name";

  EXPECT_EQ(adaptor->stopCapture(), S_OK);
  EXPECT_EQ(adaptor->removeCapDataSink(&sink), S_OK);
  adaptor->stopAudioDevice();
}

// The video panel over the meeting's camera component with the synthetic
// camera: the camera is listed by the component's name with its device id;
// without the local user's video channel no size is offered and the
// preview stays hidden, while the other controls work.
TEST_F(DevicePath, TheVideoPanelListsTheSyntheticCamera) {
  const platform::video::SyntheticCameraConfig saved = platform::video::GetSyntheticCamera();
  platform::video::SyntheticCameraConfig config;
  config.enabled = true;
  platform::video::SetSyntheticCamera(config);
  WAudio_SetBackendFactory([]() -> std::unique_ptr<platform::audio::AudioDeviceBackend> {
    platform::audio::FileToneConfig tone;
    tone.paced = false;
    return std::make_unique<platform::audio::FileToneBackend>(tone);
  });
  FWAddComponentEntry(ZVDll_WAVDevice);
  ASSERT_EQ(FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory_), S_OK);
  FRAMEWORKSDK::ComPtr<IVideoDevice> camera;
  ASSERT_EQ(factory_->CreateComponent(CLSID_VideoDevice, IID_IVideoDevice, nullptr, camera.PutVoid()), S_OK);
  IVideoDevice* raw = camera.Get();
  {
    AdaptorSettingsMedia media(nullptr, {}, [raw] { return raw; });
    const std::vector<std::string> names = media.CameraNames();
    ASSERT_FALSE(names.empty());
    const std::vector<platform::video::CameraInfo> listed = platform::video::ListCameras();
    ASSERT_FALSE(listed.empty());
    EXPECT_GE(media.CameraDeviceId(0), 0);
    EXPECT_EQ(media.CameraDeviceId(99), -1);

    store_.video[0] = Stored(0, 640, 480, 0, 395676);
    LocalVideoSettings video(store_, media, host_, preview_, *defaults_);
    video.open();
    EXPECT_EQ(video.cameras().entries.size(), names.size());
    EXPECT_EQ(video.cameras().entries[0].title, names[0]);
    EXPECT_TRUE(video.controlsEnabled());
    EXPECT_FALSE(video.resolutionEnabled());
    EXPECT_FALSE(video.previewVisible());
    EXPECT_EQ(video.videoParam().videoModal, 3);
  }
  camera.Reset();
  platform::video::SetSyntheticCamera(saved);
}

}  // namespace
}  // namespace zvsettings
