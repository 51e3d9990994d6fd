// The audio device adaptor over the real audio device component: on an
// in-process tone device whose devices carry long names, and on a JACK
// dummy server. Capture starts and stops, captured blocks reach a receiver
// on the engine's thread and its level notices reach the main thread as
// values; once the meeting lets the device go every call is refused.
#include "app/adaptors/media/audio_device_adaptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/adaptors/media/audio_data_sinks.h"
#include "app/adaptors/tests/media/test_loop.h"
#include "Client/public_zodivi/ZODivi/waudio/audiomanager/waudio_api.h"
#include "Client/public_zodivi/ZODivi/waudio/avdevice/wavdevice_module.h"
#include "platform/audio/file_tone_backend.h"
#include "platform/audio/portaudio_backend.h"
#include "platform/audio/tests/sound_server.h"
#include "vezororod/framework/com_ptr.h"
#include "vezororod/frameworkobject/framework_object.h"

namespace zvadaptors {
namespace {

using zvadaptors_test::RunUntil;

// 200 characters of three bytes each in UTF-8: it fits the component's
// 256 wide characters, not the windows' 255 bytes.
const std::string kLongName = [] {
  std::string s;
  for (int i = 0; i < 200; ++i) s += "\xE4\xB8\xAD";
  return s;
}();

// The playback device's name, as a test sets it (empty: the tone
// device's own).
std::mutex g_play_name_mutex;
std::string g_play_name;

void SetPlayName(const std::string& name) {
  std::lock_guard<std::mutex> hold(g_play_name_mutex);
  g_play_name = name;
}

// The tone device with names a person could have given their devices.
class LongNamedBackend : public platform::audio::FileToneBackend {
 public:
  explicit LongNamedBackend(const platform::audio::FileToneConfig& config) : FileToneBackend(config) {}
  bool GetDeviceInfo(int device, platform::audio::AudioDeviceInfo* info) const override {
    if (!FileToneBackend::GetDeviceInfo(device, info)) return false;
    if (device == kCaptureDevice) info->name = kLongName;
    if (device == kPlaybackDevice) {
      std::lock_guard<std::mutex> hold(g_play_name_mutex);
      if (!g_play_name.empty()) info->name = g_play_name;
    }
    return true;
  }
};

class AudioDeviceAdaptorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WAudio_SetBackendFactory([]() -> std::unique_ptr<platform::audio::AudioDeviceBackend> {
      platform::audio::FileToneConfig config;  // paced: streams run on their own threads
      return std::make_unique<LongNamedBackend>(config);
    });
    FWAddComponentEntry(ZVDll_WAVDevice);
    ASSERT_EQ(FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory_), S_OK);
  }
  static void TearDownTestSuite() {
    if (factory_ != nullptr) factory_->Release();
    factory_ = nullptr;
    FWReleaseFrameWork();
    FWRemoveComponentEntry(ZVDll_WAVDevice);
    WAudio_SetBackendFactory(nullptr);
  }
  void SetUp() override {
    ASSERT_EQ(factory_->CreateComponent(CLSID_AudioDevice, IID_IAudioDevice, nullptr, device_.PutVoid()), S_OK);
    meeting_device_ = device_.Get();
    adaptor_ = AudioDeviceAdaptor::Create([this] { return meeting_device_; });
    ASSERT_NE(adaptor_, nullptr);
  }
  void TearDown() override {
    if (adaptor_) adaptor_->stopAudioDevice();
    adaptor_.reset();
    device_.Reset();
  }

  static IComponentFactory* factory_;
  FRAMEWORKSDK::ComPtr<IAudioDevice> device_;
  IAudioDevice* meeting_device_ = nullptr;  // what the meeting holds now
  std::unique_ptr<AudioDeviceAdaptor> adaptor_;
};
IComponentFactory* AudioDeviceAdaptorTest::factory_ = nullptr;

TEST_F(AudioDeviceAdaptorTest, NoDeviceInTheMeetingGivesNoAdaptor) {
  EXPECT_EQ(AudioDeviceAdaptor::Create([] { return static_cast<IAudioDevice*>(nullptr); }), nullptr);
}

TEST_F(AudioDeviceAdaptorTest, DeviceNamesAreCutToWholeCharactersWithin255Bytes) {
  ASSERT_GE(adaptor_->getCapDevicesCount(), 1);
  std::string name = "old text";
  ASSERT_EQ(adaptor_->getCapDeviceInfo(0, &name, 4), S_OK) << "the size argument has no effect";
  EXPECT_EQ(name.size(), 255u) << "85 whole characters";
  EXPECT_EQ(kLongName.compare(0, name.size(), name), 0);

  // Positions with no device: the text is emptied and the component's
  // answer comes back.
  for (int32_t index : {-1, 12, 13}) {
    std::string none = "old text";
    const int64_t code = adaptor_->getCapDeviceInfo(index, &none, 256);
    EXPECT_EQ(none, "") << index;
    EXPECT_NE(code, S_OK) << index;
    none = "old text";
    adaptor_->getPlayDeviceInfo(index, &none, 256);
    EXPECT_EQ(none, "") << index;
  }
}

// Names longer than the component's 256 wide characters: the engine hands
// them out cut on a character boundary (they used to come back empty), and
// the windows get at most 255 bytes of whole characters.
TEST_F(AudioDeviceAdaptorTest, NamesOf300CharactersAreCutNotLost) {
  struct Case {
    const char* what;
    std::string unit;  // repeated until the name holds 300 characters
    int units;
    size_t bytes;  // what the windows get
  } cases[] = {
      {"ASCII", "a", 300, 255},
      {"two-byte", "\xC3\xA9", 300, 254},
      {"three-byte", "\xE4\xB8\xAD", 300, 255},
      {"four-byte", "\xF0\x9F\x8E\xA4", 300, 252},
      {"mixed", "a\xC3\xA9", 150, 255},
  };
  for (const Case& c : cases) {
    std::string full;
    for (int i = 0; i < c.units; ++i) full += c.unit;
    SetPlayName(full);
    // The engine reads the devices again when told they changed.
    ASSERT_EQ(device_->NotifyAudioDeviceChange(), S_OK);
    ASSERT_GE(adaptor_->getPlayDevicesCount(), 1);
    std::string name = "old text";
    EXPECT_EQ(adaptor_->getPlayDeviceInfo(0, &name, 256), S_OK) << c.what;
    EXPECT_EQ(name.size(), c.bytes) << c.what;
    EXPECT_EQ(full.compare(0, name.size(), name), 0) << c.what;

    // The component's own answer: at most 255 characters and a terminator.
    wchar_t wide[256];
    std::fill(std::begin(wide), std::end(wide), L'x');
    ASSERT_EQ(device_->GetPlayDeviceInfo(0, wide, 256), S_OK) << c.what;
    EXPECT_GT(std::wcslen(wide), 0u) << c.what;
    EXPECT_LE(std::wcslen(wide), 255u) << c.what;
  }
  SetPlayName("");
  device_->NotifyAudioDeviceChange();
}

// A receiver of captured blocks that turns each into a level notice for
// the main thread: a value, never a pointer into the engine's buffer.
class LevelPoster : public IAudioDataSinkAdaptor {
 public:
  LevelPoster(platform::MainRunLoop::Handle main, std::vector<uint64_t>* levels, std::atomic<int>* on_main)
      : main_(std::move(main)), levels_(levels), on_main_(on_main) {}
  int32_t onAudioData(const uint8_t* data, uint64_t dataLen, uint64_t userData) override {
    uint64_t level = 0;
    for (uint64_t i = 0; i < dataLen; ++i) level += data[i];
    auto* levels = levels_;
    auto* on_main = on_main_;
    platform::MainRunLoop::Handle main = main_;
    main_.Post([levels, on_main, main, level, userData] {
      if (main.IsLoopThread()) on_main->fetch_add(1);
      levels->push_back(level + (userData << 56));
    });
    return 0;
  }

 private:
  platform::MainRunLoop::Handle main_;
  std::vector<uint64_t>* levels_;
  std::atomic<int>* on_main_;
};

TEST_F(AudioDeviceAdaptorTest, CaptureStartsAndStopsAndLevelsReachTheMainThreadAsValues) {
  platform::MainRunLoop loop;
  std::vector<uint64_t> levels;
  std::atomic<int> on_main{0};
  AudioDataSinkAdaptor sink;
  auto poster = std::make_shared<LevelPoster>(loop.GetHandle(), &levels, &on_main);
  sink.setIAudioDataSinkAdaptor(poster);
  ASSERT_EQ(adaptor_->addCapDataSink(&sink, 3), S_OK);
  ASSERT_EQ(adaptor_->startCapture(0), S_OK);
  ASSERT_EQ(adaptor_->startCapture(0), S_OK) << "a start on the device already capturing goes on";
  ASSERT_TRUE(RunUntil(loop, [&] { return levels.size() >= 5; }));
  EXPECT_EQ(on_main.load(), static_cast<int>(levels.size()));
  for (uint64_t l : levels) EXPECT_EQ(l >> 56, 3u) << "the user value comes with every block";
  int32_t energy = -1, max = -1, min = -1;
  EXPECT_EQ(adaptor_->getCapEnergy(&energy, &max, &min), S_OK);
  EXPECT_EQ(max, 100);
  EXPECT_EQ(adaptor_->stopCapture(), S_OK);
  EXPECT_EQ(adaptor_->removeCapDataSink(&sink), S_OK);
  loop.RunOnce();
}

TEST_F(AudioDeviceAdaptorTest, PlaybackSourcesAndFlagsGoThroughToTheDevice) {
  ASSERT_EQ(adaptor_->startPlay(0), S_OK);
  const uint32_t source = adaptor_->addSource();
  ASSERT_NE(source, 0u);
  EXPECT_TRUE(adaptor_->sourceIsExist(source));
  EXPECT_EQ(adaptor_->removeSource(source), S_OK);
  EXPECT_FALSE(adaptor_->sourceIsExist(source));

  bool on = true;
  EXPECT_EQ(adaptor_->setPlaySoftMute(true), S_OK);
  EXPECT_EQ(adaptor_->getPlaySoftMute(&on), S_OK);
  EXPECT_TRUE(on);
  EXPECT_EQ(adaptor_->setPlaySoftMute(false), S_OK);
  EXPECT_EQ(adaptor_->getPlaySoftMute(&on), S_OK);
  EXPECT_FALSE(on);
  WaveFormatExObj format;
  EXPECT_EQ(adaptor_->getPlayDataFormat(&format), S_OK);
  EXPECT_EQ(format.wFormatTag, 1);
  EXPECT_GT(format.nSamplesPerSec, 0u);
  EXPECT_EQ(format.nBlockAlign, format.nChannels * format.wBitsPerSample / 8);
  // Not offered by this device: its answer, the caller's value untouched.
  uint64_t type = 0x1234'0000'0007ull;
  EXPECT_EQ(adaptor_->getCapInputType(&type), static_cast<int64_t>(static_cast<HRESULT>(0x80004001u)));
  EXPECT_EQ(type, 7u) << "only the low 32 bits go in, the answer comes back zero-extended";
  EXPECT_EQ(adaptor_->stopPlay(), S_OK);
}

TEST_F(AudioDeviceAdaptorTest, EveryCallAfterTheMeetingLetTheDeviceGoIsRefused) {
  ASSERT_EQ(adaptor_->startCapture(0), S_OK);
  meeting_device_ = nullptr;  // the meeting was left
  device_.Reset();            // the adaptor's own reference keeps the object
  EXPECT_FALSE(adaptor_->valid());
  std::string name = "kept";
  int32_t a = 5, b = 5, c = 5;
  bool flag = true;
  uint64_t type = 9;
  const int64_t results[] = {
      adaptor_->getCapDevicesCount(), adaptor_->getCapDeviceInfo(0, &name, 0), adaptor_->startCapture(0),
      adaptor_->stopCapture(),        adaptor_->startPlay(0),                  adaptor_->getCapEnergy(&a, &b, &c),
      adaptor_->getPlayMute(&flag),   adaptor_->getCapInputType(&type),        adaptor_->addSource(),
      adaptor_->audioDeviceChanged(), adaptor_->setCapVolume(10),              adaptor_->stopAudioDevice(),
  };
  for (int64_t r : results) EXPECT_EQ(r, 0);
  EXPECT_EQ(name, "kept");
  EXPECT_EQ(a, 5);
  EXPECT_TRUE(flag);
  EXPECT_EQ(type, 9u);
  EXPECT_FALSE(adaptor_->sourceIsExist(1));
  adaptor_.reset();  // releases the last reference; the device stops itself
}

// The machine's real sound path: PortAudio on a JACK server with its dummy
// driver.
TEST(AudioDeviceAdaptorJack, ListsTheServersPortsAndCapturesFromThem) {
  zorvex_test::JackDummyServer server;
  if (!server.Start(48000, 480)) GTEST_SKIP() << server.error();
  WAudio_SetBackendFactory([] { return std::make_unique<platform::audio::PortAudioBackend>("zvadaptor"); });
  FWAddComponentEntry(ZVDll_WAVDevice);
  IComponentFactory* factory = nullptr;
  ASSERT_EQ(FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory), S_OK);
  {
    FRAMEWORKSDK::ComPtr<IAudioDevice> device;
    ASSERT_EQ(factory->CreateComponent(CLSID_AudioDevice, IID_IAudioDevice, nullptr, device.PutVoid()), S_OK);
    IAudioDevice* raw = device.Get();
    auto adaptor = AudioDeviceAdaptor::Create([raw] { return raw; });
    ASSERT_NE(adaptor, nullptr);
    int system = -1;
    for (int64_t i = 0; i < adaptor->getCapDevicesCount(); ++i) {
      std::string name;
      ASSERT_EQ(adaptor->getCapDeviceInfo(static_cast<int32_t>(i), &name, 0), S_OK);
      if (name == "system") system = static_cast<int>(i);
    }
    ASSERT_GE(system, 0) << "the server's system ports are listed";

    platform::MainRunLoop loop;
    std::vector<uint64_t> levels;
    std::atomic<int> on_main{0};
    AudioDataSinkAdaptor sink;
    auto poster = std::make_shared<LevelPoster>(loop.GetHandle(), &levels, &on_main);
    sink.setIAudioDataSinkAdaptor(poster);
    ASSERT_EQ(adaptor->addCapDataSink(&sink, 1), S_OK);
    ASSERT_EQ(adaptor->startCapture(system), S_OK);
    ASSERT_TRUE(RunUntil(loop, [&] { return levels.size() >= 5; }));
    EXPECT_EQ(on_main.load(), static_cast<int>(levels.size()));
    EXPECT_EQ(adaptor->stopCapture(), S_OK);
    EXPECT_EQ(adaptor->removeCapDataSink(&sink), S_OK);
    adaptor->stopAudioDevice();
    loop.RunOnce();
  }
  factory->Release();
  FWReleaseFrameWork();
  FWRemoveComponentEntry(ZVDll_WAVDevice);
  WAudio_SetBackendFactory(nullptr);
}

}  // namespace
}  // namespace zvadaptors
