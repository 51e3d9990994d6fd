#include "Client/public_zodivi/ZODivi/waudio/avdevice/audio_device.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/waudio/audiomanager/waudio_api.h"
#include "Client/public_zodivi/ZODivi/waudio/avdevice/wavdevice_module.h"
#include "platform/audio/file_tone_backend.h"
#include "vezororod/frameworkobject/framework_object.h"

namespace av_device {
namespace {

constexpr HRESULT kPointer = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);

// The latest unpaced file/tone back end the audio manager made; the test
// drives it one 10 ms buffer at a time.
std::mutex g_backend_mutex;
platform::audio::FileToneBackend* g_backend = nullptr;

std::atomic<uint32_t> g_now{100000};
uint32_t FakeNow() { return g_now.load(); }

// Collects what a sink receives; waits for a count without sleeping.
struct Sink : IAudioDataSink {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<uint64_t> users;
  std::atomic<bool> forbidden{false};
  std::atomic<int> calls_when_forbidden{0};

  void OnAudioData(const uint8_t* data, uint32_t length, uint64_t user) override {
    if (forbidden.load()) calls_when_forbidden.fetch_add(1);
    {
      std::lock_guard<std::mutex> hold(mutex);
      blocks.emplace_back(data, data + length);
      users.push_back(user);
    }
    changed.notify_all();
  }
  bool WaitFor(size_t n, int seconds = 10) {
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, std::chrono::seconds(seconds), [&] { return blocks.size() >= n; });
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(mutex);
    return blocks.size();
  }
  // Largest absolute sample over every block received.
  int Peak() {
    std::lock_guard<std::mutex> hold(mutex);
    int peak = 0;
    for (const auto& b : blocks)
      for (size_t i = 0; i + 1 < b.size(); i += 2) {
        const int16_t s = static_cast<int16_t>(b[i] | (b[i + 1] << 8));
        peak = std::max(peak, std::abs(static_cast<int>(s)));
      }
    return peak;
  }
};

std::vector<uint8_t> Tone(uint32_t ms, int rate = 16000, int hz = 440) {
  const uint32_t samples = rate * ms / 1000;
  std::vector<uint8_t> pcm(samples * 2);
  for (uint32_t i = 0; i < samples; ++i) {
    const int16_t s = static_cast<int16_t>(8000 * std::sin(2 * M_PI * hz * i / rate));
    pcm[2 * i] = static_cast<uint8_t>(s & 0xff);
    pcm[2 * i + 1] = static_cast<uint8_t>((s >> 8) & 0xff);
  }
  return pcm;
}

class AudioDeviceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WAudio_SetBackendFactory([]() -> std::unique_ptr<platform::audio::AudioDeviceBackend> {
      platform::audio::FileToneConfig config;
      config.tone_hz = 440;
      config.paced = false;
      auto backend = std::make_unique<platform::audio::FileToneBackend>(config);
      std::lock_guard<std::mutex> hold(g_backend_mutex);
      g_backend = backend.get();
      return backend;
    });
    FWAddComponentEntry(ZVDll_WAVDevice);
    ASSERT_EQ(FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory_), S_OK);
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(WDllCanUnloadNow_WAVDevice(), S_OK);
    if (factory_ != nullptr) factory_->Release();
    FWReleaseFrameWork();
    FWRemoveComponentEntry(ZVDll_WAVDevice);
    WAudio_SetBackendFactory(nullptr);
    factory_ = nullptr;
  }
  void TearDown() override {
    for (IAudioDevice* d : made_) {
      d->StopAudioDevice();
      d->Release();
    }
    made_.clear();
    CAudioDevice::SetClockForTesting(nullptr);
  }

  IAudioDevice* MakeDevice() {
    IAudioDevice* device = nullptr;
    EXPECT_EQ(factory_->CreateComponent(CLSID_AudioDevice, IID_IAudioDevice, nullptr,
                                        reinterpret_cast<void**>(&device)),
              S_OK);
    if (device != nullptr) made_.push_back(device);
    return device;
  }
  static CAudioDevice* Impl(IAudioDevice* d) { return static_cast<CAudioDevice*>(d); }

  // One capture and one playback buffer of the unpaced back end.
  static bool Pump() {
    std::lock_guard<std::mutex> hold(g_backend_mutex);
    return g_backend != nullptr && g_backend->Pump();
  }

  static IComponentFactory* factory_;
  std::vector<IAudioDevice*> made_;
};
IComponentFactory* AudioDeviceTest::factory_ = nullptr;

TEST_F(AudioDeviceTest, ModuleCreatesByClassIdAndRefusesWhatItDoesNotOffer) {
  IAudioDevice* device = MakeDevice();
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(WAVDevice_Initialized());
  IAudioEncSource* enc = nullptr;
  ASSERT_EQ(device->QueryInterface(IID_IAudioEncSource, reinterpret_cast<void**>(&enc)), S_OK);
  // Both faces are one object: the encoded sinks are the capture sinks.
  Sink sink;
  EXPECT_EQ(enc->AddDataSink(&sink, 7), S_OK);
  EXPECT_EQ(Impl(device)->RemoveCapDataSink(&sink), S_OK);
  enc->Release();

  void* out = nullptr;
  const _GUID unknown = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(WDllCreateComponent_WAVDevice(unknown, IID_IUnknown, nullptr, factory_, &out), kFail);

  ComponentDll table{};
  table.size = 64;
  EXPECT_EQ(ZVDll_WAVDevice(&table), kFail);
  EXPECT_EQ(table.CreateComponent, nullptr);

  // Two requests for the environment object give the same object.
  IUnknown* env1 = nullptr;
  IUnknown* env2 = nullptr;
  ASSERT_EQ(factory_->CreateComponent(CLSID_AVEnv, IID_IAVEnv, nullptr, reinterpret_cast<void**>(&env1)), S_OK);
  ASSERT_EQ(factory_->CreateComponent(CLSID_AVEnv, IID_IAVEnv, nullptr, reinterpret_cast<void**>(&env2)), S_OK);
  EXPECT_EQ(env1, env2);
  env1->Release();
  env2->Release();
}

TEST_F(AudioDeviceTest, UnloadCheckKeepsTheModuleWhileADeviceLives) {
  IAudioDevice* device = MakeDevice();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(WDllCanUnloadNow_WAVDevice(), S_FALSE);
  EXPECT_TRUE(WAVDevice_Initialized());
  // The device still reaches the device manager the module keeps.
  EXPECT_GT(device->GetCapDevicesCount(), 0);
  made_.clear();
  device->Release();
  EXPECT_EQ(WDllCanUnloadNow_WAVDevice(), S_OK);
  EXPECT_FALSE(WAVDevice_Initialized());
  // The next create sets the module up again.
  ASSERT_NE(MakeDevice(), nullptr);
  EXPECT_TRUE(WAVDevice_Initialized());
}

TEST_F(AudioDeviceTest, ParameterTable) {
  CAudioDevice* d = Impl(MakeDevice());
  ASSERT_NE(d, nullptr);
  struct Case {
    int id;
    int32_t value;
    HRESULT set;      // what SetParam answers
    HRESULT get;      // what GetParam answers afterwards
    int32_t read;     // what GetParam reads when it succeeds
  };
  const Case cases[] = {
      {4097, 0, S_OK, S_OK, 0},              // AEC: engine, remembered
      {4098, 0, S_OK, S_OK, 0},              // ANS
      {4099, 0, S_OK, S_OK, 0},              // VAD
      {4100, 0, S_OK, S_OK, 0},              // AGC
      {4103, 1, S_OK, S_OK, 1},              // auxiliary
      {4102, 3, kFail, S_OK, -1},            // codec id: read only
      {4117, 24000, S_OK, S_OK, 24000},      // encoder bit rate: the chain
      {4121, 1, kFail, S_OK, 1},             // energy mix: stored, yet not "taken"
      {4120, 1, S_OK, kFail, 0},             // loopback reference: engine, not readable
      {4129, 1, S_OK, kFail, 0},             // preprocess: engine, not readable
      {4130, 1, kFail, kFail, 0},            // nobody's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(d->SetParam(c.id, static_cast<const void*>(&c.value), 4), c.set);
    int32_t read = -12345;
    EXPECT_EQ(d->GetParam(c.id, &read, 4), c.get);
    if (c.get == S_OK && c.read != -1) {
      EXPECT_EQ(read, c.read);
    }
  }
  EXPECT_EQ(d->SetParam(4097, static_cast<const void*>(nullptr), 4), kPointer);
  EXPECT_EQ(d->GetParam(4097, nullptr, 4), kPointer);
  // The conference core passes the auxiliary switch as one byte.
  const int8_t one = 0;
  EXPECT_EQ(d->SetParam(4103, static_cast<const void*>(&one), 1), S_OK);
  int32_t aux = -1;
  EXPECT_EQ(d->GetParam(4103, &aux, 4), S_OK);
  EXPECT_EQ(aux, 0);
}

TEST_F(AudioDeviceTest, SinkFamiliesKeepOneEntryPerSinkAndRefuseNull) {
  CAudioDevice* d = Impl(MakeDevice());
  ASSERT_NE(d, nullptr);
  Sink sink;
  using Add = HRESULT (CAudioDevice::*)(IAudioDataSink*, uint64_t);
  using Remove = HRESULT (CAudioDevice::*)(IAudioDataSink*);
  const std::pair<Add, Remove> families[] = {
      {&CAudioDevice::AddPlayDataSink, &CAudioDevice::RemovePlayDataSink},
      {&CAudioDevice::AddCapDataSink, &CAudioDevice::RemoveCapDataSink},
      {&CAudioDevice::AddRawCapDataSink, &CAudioDevice::RemoveRawCapDataSink},
      {&CAudioDevice::AddCapProcessedDataSink, &CAudioDevice::RemoveCapProcessedDataSink},
      {&CAudioDevice::AddMixDataSink, &CAudioDevice::RemoveMixDataSink},
  };
  for (const auto& f : families) {
    EXPECT_EQ((d->*f.first)(nullptr, 1), kPointer);
    EXPECT_EQ((d->*f.first)(&sink, 1), S_OK);
    EXPECT_EQ((d->*f.first)(&sink, 2), S_OK);
    EXPECT_EQ((d->*f.second)(&sink), S_OK);
    EXPECT_EQ((d->*f.second)(&sink), S_OK);  // unknown now: still 0
  }
  // The one processed block reaches the processed sink once, with the
  // first user value.
  ASSERT_EQ(d->AddCapProcessedDataSink(&sink, 5), S_OK);
  ASSERT_EQ(d->AddCapProcessedDataSink(&sink, 6), S_OK);
  const std::vector<uint8_t> pcm = Tone(10);
  d->HandleCaptureProcessedCallback(pcm.data(), static_cast<uint32_t>(pcm.size()));
  ASSERT_TRUE(sink.WaitFor(1));
  EXPECT_EQ(d->RemoveCapProcessedDataSink(&sink), S_OK);
  EXPECT_EQ(sink.Count(), 1u);
  EXPECT_EQ(sink.users[0], 5u);
}

TEST_F(AudioDeviceTest, ProcessedCaptureBecomesEncodedPackets) {
  CAudioDevice* d = Impl(MakeDevice());
  ASSERT_NE(d, nullptr);
  Sink encoded;
  ASSERT_EQ(d->AddCapDataSink(&encoded, 9), S_OK);
  // Two seconds of speech-like tone in 10 ms blocks, as the engine gives it.
  const std::vector<uint8_t> pcm = Tone(2000);
  for (size_t off = 0; off < pcm.size(); off += 320) {
    d->HandleCaptureProcessedCallback(pcm.data() + off, 320);
    // The worker is given time to keep up, as a sound card's pace would.
    if ((off / 320) % 16 == 15) {
      ASSERT_TRUE(encoded.WaitFor((off / 320 + 1) / 4));
    }
  }
  // 100 frames of 20 ms, at most two per packet.
  ASSERT_TRUE(encoded.WaitFor(50));
  std::lock_guard<std::mutex> hold(encoded.mutex);
  for (size_t i = 0; i < encoded.blocks.size(); ++i) {
    EXPECT_GT(encoded.blocks[i].size(), 6u);
    EXPECT_LE(encoded.blocks[i].size(), 512u);
    EXPECT_EQ(encoded.users[i], 9u);
  }
}

TEST_F(AudioDeviceTest, ABlockLongerThanTheAccumulationIsEncodedWhole) {
  CAudioDevice* d = Impl(MakeDevice());
  ASSERT_NE(d, nullptr);
  Sink encoded;
  ASSERT_EQ(d->AddCapDataSink(&encoded, 0), S_OK);
  // 1.5 s in one block: more than the one-second buffer holds.
  const std::vector<uint8_t> pcm = Tone(1500);
  d->HandleCaptureProcessedCallback(pcm.data(), static_cast<uint32_t>(pcm.size()));
  // 75 frames, at most two per packet: nothing is lost and nothing is
  // written past the buffer (the sanitizer build checks the second).
  ASSERT_TRUE(encoded.WaitFor(37));
}

TEST_F(AudioDeviceTest, CaptureMuteSilencesEveryCaptureConsumer) {
  CAudioDevice* d = Impl(MakeDevice());
  ASSERT_NE(d, nullptr);
  Sink processed;
  ASSERT_EQ(d->AddCapProcessedDataSink(&processed, 0), S_OK);
  ASSERT_EQ(d->SetCapMute(true), S_OK);
  const std::vector<uint8_t> pcm = Tone(10);
  d->HandleCaptureProcessedCallback(pcm.data(), 320);
  ASSERT_EQ(d->SetCapMute(false), S_OK);
  d->HandleCaptureProcessedCallback(pcm.data(), 320);
  ASSERT_TRUE(processed.WaitFor(1));
  // The first arrival is the unmuted block, in order.
  EXPECT_EQ(processed.Count(), 1u);
}

TEST_F(AudioDeviceTest, PlayLocalLoopsTheCapturedToneToTheLoudspeakerOnTheFileBackend) {
  IAudioDevice* device = MakeDevice();
  CAudioDevice* d = Impl(device);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(device->WriteSource(1, nullptr, 0), kFail);  // playback not requested
  Sink played;
  ASSERT_EQ(d->AddPlayDataSink(&played, 0), S_OK);
  ASSERT_EQ(d->SetPlayLocal(1), S_OK);
  ASSERT_EQ(d->StartAudioDevice(0, 0), S_OK);
  // The encoded tone comes back through the loopback source after the
  // source buffer's start delay; a second of capture is plenty.
  for (int i = 0; i < 300 && played.Peak() < 2000; ++i) {
    ASSERT_TRUE(Pump());
    if (i % 8 == 7) played.WaitFor(static_cast<size_t>(played.Count() + 1), 1);
  }
  EXPECT_GE(played.Peak(), 2000);
  ASSERT_EQ(d->SetPlaySoftMute(1), S_OK);
  // A block the worker mixed before the mute may still be on its way to the
  // loudspeaker; the blocks after it are silent.
  bool silent = false;
  for (int i = 0; i < 20 && !silent; ++i) {
    const size_t before = played.Count();
    ASSERT_TRUE(Pump());
    ASSERT_TRUE(played.WaitFor(before + 1));
    std::lock_guard<std::mutex> hold(played.mutex);
    const std::vector<uint8_t>& last = played.blocks.back();
    silent = std::all_of(last.begin(), last.end(), [](uint8_t b) { return b == 0; });
  }
  EXPECT_TRUE(silent) << "the loudspeaker still plays after the soft mute";
}

TEST_F(AudioDeviceTest, SwitchingPlayLocalOnTwiceKeepsOneLoopbackSource) {
  CAudioDevice* d = Impl(MakeDevice());
  ASSERT_NE(d, nullptr);
  auto sources = [&] {
    int n = 0;
    for (uint32_t id = 1; id < 64; ++id) n += d->SourceIsExist(id);
    return n;
  };
  ASSERT_EQ(d->SetPlayLocal(1), S_OK);
  ASSERT_EQ(d->SetPlayLocal(1), S_OK);
  EXPECT_EQ(sources(), 1);
  ASSERT_EQ(d->SetPlayLocal(0), S_OK);
  EXPECT_EQ(sources(), 0);
}

TEST_F(AudioDeviceTest, MixSinksGetOneBlockPerTenMillisecondsOfTheClock) {
  CAudioDevice::SetClockForTesting(&FakeNow);
  CAudioDevice* d = Impl(MakeDevice());
  ASSERT_NE(d, nullptr);
  Sink mix, processed;
  ASSERT_EQ(d->AddMixDataSink(&mix, 3), S_OK);
  ASSERT_EQ(d->AddCapProcessedDataSink(&processed, 0), S_OK);
  const std::vector<uint8_t> pcm = Tone(1000);
  // One second: a 10 ms block in, the clock 10 ms on, the mix comes out.
  for (int i = 0; i < 100; ++i) {
    d->HandleCaptureProcessedCallback(pcm.data() + i * 320, 320);
    ASSERT_TRUE(processed.WaitFor(static_cast<size_t>(i + 1)));
    g_now.fetch_add(10);
    ASSERT_TRUE(mix.WaitFor(static_cast<size_t>(i + 1))) << i;
  }
  // Nothing more while the clock stands: one more block passes through the
  // worker and the mix count stays.
  d->HandleCaptureProcessedCallback(pcm.data(), 320);
  ASSERT_TRUE(processed.WaitFor(101));
  EXPECT_EQ(mix.Count(), 100u);
  EXPECT_EQ(mix.blocks[0].size(), 320u);
  EXPECT_EQ(mix.users[0], 3u);
  EXPECT_GT(mix.Peak(), 4000);
  // Removing the last mix sink drops the group; a new sink gets a new one.
  ASSERT_EQ(d->RemoveMixDataSink(&mix), S_OK);
  ASSERT_EQ(d->AddMixDataSink(&mix, 4), S_OK);
  ASSERT_EQ(d->RemoveMixDataSink(&mix), S_OK);
}

TEST_F(AudioDeviceTest, SinksComeAndGoWhileBlocksFlow) {
  CAudioDevice* d = Impl(MakeDevice());
  ASSERT_NE(d, nullptr);
  Sink steady, churn;
  ASSERT_EQ(d->AddCapProcessedDataSink(&steady, 0), S_OK);
  std::atomic<bool> done{false};
  std::thread toggler([&] {
    while (!done.load()) {
      d->AddCapProcessedDataSink(&churn, 1);
      d->RemoveCapProcessedDataSink(&churn);
    }
  });
  const std::vector<uint8_t> pcm = Tone(10);
  for (int i = 0; i < 200; ++i) {
    d->HandleCaptureProcessedCallback(pcm.data(), 320);
    if (i % 16 == 15) {
      ASSERT_TRUE(steady.WaitFor(static_cast<size_t>(i + 1) / 2));
    }
  }
  done.store(true);
  toggler.join();
  // After the removal returned the sink is never called again.
  churn.forbidden.store(true);
  d->HandleCaptureProcessedCallback(pcm.data(), 320);
  const size_t target = steady.Count() + 1;
  ASSERT_TRUE(steady.WaitFor(target));
  EXPECT_EQ(churn.calls_when_forbidden.load(), 0);
}

TEST_F(AudioDeviceTest, DestroyingOneDeviceLeavesTheSharedEngineToTheOther) {
  IAudioDevice* a = MakeDevice();
  IAudioDevice* b = MakeDevice();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(a->StartPlay(0), S_OK);
  ASSERT_EQ(b->StartPlay(0), S_OK);
  EXPECT_EQ(CAudioDevice::EngineUsers(), 2);
  made_.erase(made_.begin());
  a->Release();
  EXPECT_EQ(CAudioDevice::EngineUsers(), 1);
  CNormalSpeexEngine* engine = CNormalSpeexEngine::QueryInstance();
  EXPECT_TRUE(engine->playing());
  CNormalSpeexEngine::ReleaseInstance();
  ASSERT_EQ(b->StopPlay(), S_OK);
  EXPECT_EQ(CAudioDevice::EngineUsers(), 0);
}

TEST_F(AudioDeviceTest, DestroyingTheDeviceTheEngineCallsBackStopsTheEngineFirst) {
  IAudioDevice* a = MakeDevice();
  IAudioDevice* b = MakeDevice();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(a->StartPlay(0), S_OK);
  ASSERT_EQ(b->StartPlay(0), S_OK);  // the engine now calls b back
  made_.pop_back();
  b->Release();
  // Buffers pumped now must not reach the destroyed device (the sanitizer
  // build would report it); the engine was stopped with it.
  CNormalSpeexEngine* engine = CNormalSpeexEngine::QueryInstance();
  EXPECT_FALSE(engine->playing());
  CNormalSpeexEngine::ReleaseInstance();
  Pump();
}

TEST_F(AudioDeviceTest, ALostCaptureDeviceIsNotStartedAgainByTheNextInitialisation) {
  CAudioDevice* d = Impl(MakeDevice());
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->StartAudioDevice(0, 0), S_OK);
  d->HandleDeviceChangeCallback(AUDIO_DEVICE_CAP_LOST, 0);
  // With the microphone gone, stopping playback leaves nothing requested.
  ASSERT_EQ(d->StopPlay(), S_OK);
  EXPECT_EQ(CAudioDevice::EngineUsers(), 0);
  // The next start initialises the engine with playback only.
  ASSERT_EQ(d->StartPlay(0), S_OK);
  CNormalSpeexEngine* engine = CNormalSpeexEngine::QueryInstance();
  EXPECT_TRUE(engine->playing());
  EXPECT_FALSE(engine->capturing());
  CNormalSpeexEngine::ReleaseInstance();
  // Losing the loudspeaker stops received audio being taken.
  d->HandleDeviceChangeCallback(AUDIO_DEVICE_PLAY_LOST, 0);
  const uint32_t source = d->AddSource(1, static_cast<const tWAVEFORMATEX*>(nullptr));
  const uint8_t packet[16] = {};
  EXPECT_EQ(d->WriteSource(source, packet, sizeof packet), kFail);
}

TEST_F(AudioDeviceTest, StartAndStopKeepTheEngineWhileOneDirectionIsRequested) {
  IAudioDevice* device = MakeDevice();
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(Impl(device)->StartAudioDevice(0, 0), S_OK);
  EXPECT_EQ(device->StopCapture(), S_OK);
  EXPECT_EQ(CAudioDevice::EngineUsers(), 1);
  EXPECT_EQ(device->StopPlay(), S_OK);
  EXPECT_EQ(CAudioDevice::EngineUsers(), 0);
  EXPECT_EQ(device->WriteSource(1, nullptr, 0), kFail);
  // The delay test needs both directions.
  EXPECT_EQ(Impl(device)->StartDelayDetect("x.wav", 5, nullptr), kFail);
}

}  // namespace
}  // namespace av_device
