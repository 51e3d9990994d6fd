#include "Client/public_zodivi/ZODivi/waudio/avdevice/audio_device.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include <rapidjson/document.h>

#include "Client/public_zodivi/ZODivi/waudio/audiomanager/waudio_api.h"
#include "Client/public_zodivi/ZODivi/waudio/avdevice/avdevice_log.h"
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

std::mutex g_log_mutex;
std::vector<std::string> g_log;
void CollectLog(const char* text) {
  std::lock_guard<std::mutex> hold(g_log_mutex);
  g_log.emplace_back(text);
}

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

// This process's threads of a name, as {thread id: voluntary context
// switches} (each is the thread going to sleep and being woken again);
// `sleeping` is set to whether every one of them is asleep now.
std::map<int, long> ThreadsNamed(const std::string& name, bool* sleeping = nullptr) {
  std::map<int, long> out;
  if (sleeping != nullptr) *sleeping = true;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    const std::string dir = entry.path().string();
    std::ifstream comm(dir + "/comm");
    std::string got;
    if (!std::getline(comm, got) || got != name) continue;
    std::ifstream status(dir + "/status");
    std::string line;
    long switches = -1;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) switches = std::stol(line.substr(24));
      // "State:\tS (sleeping)": the letter after the label, not the label's
      // own S, tells whether the thread waits.
      if (line.rfind("State:", 0) == 0 && sleeping != nullptr) {
        const size_t letter = line.find_first_not_of(" \t", 6);
        if (letter == std::string::npos || line[letter] != 'S') *sleeping = false;
      }
    }
    if (switches >= 0) out[std::stoi(entry.path().filename().string())] = switches;
  }
  return out;
}

// True once `done` holds, looking every millisecond for up to 20 s.
bool WaitUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The id of a device worker that is not among `before`, once it runs (0 if
// none appears within the wait).
int NewWorker(const std::map<int, long>& before) {
  int worker = 0;
  WaitUntil([&] {
    for (const auto& [tid, switches] : ThreadsNamed(CAudioDevice::kWorkerThreadName)) {
      if (before.count(tid) == 0) worker = tid;
    }
    return worker != 0;
  });
  return worker;
}

// That worker's voluntary switches, -1 once it is gone; `sleeping` as for
// ThreadsNamed.
long WorkerSwitches(int worker, bool* sleeping) {
  const std::map<int, long> now = ThreadsNamed(CAudioDevice::kWorkerThreadName, sleeping);
  return now.count(worker) != 0 ? now.at(worker) : -1L;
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

  // A new device and, through `worker`, the id of the worker thread it
  // started (0 when none was found by its name).
  CAudioDevice* MakeDeviceWithWorker(int* worker) {
    const std::map<int, long> before = ThreadsNamed(CAudioDevice::kWorkerThreadName);
    CAudioDevice* d = Impl(MakeDevice());
    *worker = d != nullptr ? NewWorker(before) : 0;
    return d;
  }

  // A sink that outlives every device of the test: a device's worker may
  // still be delivering blocks queued before the test body ended (or before
  // an assertion left it), up to the device's release in TearDown.
  Sink& MakeSink() { return *sinks_.emplace_back(std::make_unique<Sink>()); }

  // One capture and one playback buffer of the unpaced back end.
  static bool Pump() {
    std::lock_guard<std::mutex> hold(g_backend_mutex);
    return g_backend != nullptr && g_backend->Pump();
  }

  static IComponentFactory* factory_;
  std::vector<std::unique_ptr<Sink>> sinks_;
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
  Sink& sink = MakeSink();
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
  // The clock stands still: while the sink is a mix sink no mix step is due,
  // so the one block counted below is the processed one.
  CAudioDevice::SetClockForTesting(&FakeNow);
  CAudioDevice* d = Impl(MakeDevice());
  ASSERT_NE(d, nullptr);
  Sink& sink = MakeSink();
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
  Sink& encoded = MakeSink();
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
  Sink& encoded = MakeSink();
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
  Sink& processed = MakeSink();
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
  Sink& played = MakeSink();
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
  Sink& mix = MakeSink();
  Sink& processed = MakeSink();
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

// An idle meeting keeps its audio device for hours: with no block to hand
// on and nothing to mix, the worker must sleep, not look every few
// milliseconds. A block or a mix sink still wakes it.
TEST_F(AudioDeviceTest, TheWorkerSleepsWithoutBlocksOrMixing) {
  int worker = 0;
  CAudioDevice* d = MakeDeviceWithWorker(&worker);
  ASSERT_NE(d, nullptr);
  ASSERT_NE(worker, 0) << "the device's worker thread was not found by its name";
  auto switches = [&](bool* sleeping) { return WorkerSwitches(worker, sleeping); };
  bool sleeping = false;
  ASSERT_TRUE(WaitUntil([&] { return switches(&sleeping) >= 0 && sleeping; }));
  const long settled = switches(nullptr);
  // A worker looking every 5 ms would wake about sixty times here; load can
  // only make it fewer, never turn a sleeping worker into a waking one.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LE(switches(nullptr) - settled, 1) << "the idle worker woke up";

  Sink& processed = MakeSink();
  ASSERT_EQ(d->AddCapProcessedDataSink(&processed, 0), S_OK);
  const std::vector<uint8_t> pcm = Tone(1000);
  d->HandleCaptureProcessedCallback(pcm.data(), 320);
  ASSERT_TRUE(processed.WaitFor(1)) << "a block did not wake the worker";
  // A mix sink added to the sleeping worker gets the mix of what comes.
  Sink& mix = MakeSink();
  ASSERT_TRUE(WaitUntil([&] { return switches(&sleeping) >= 0 && sleeping; }));
  ASSERT_EQ(d->AddMixDataSink(&mix, 5), S_OK);
  for (int i = 1; i < 100 && mix.Count() == 0; ++i) {
    d->HandleCaptureProcessedCallback(pcm.data() + i * 320, 320);
    ASSERT_TRUE(processed.WaitFor(static_cast<size_t>(i + 1)));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(mix.WaitFor(1)) << "no mix while mixing";
  ASSERT_EQ(d->RemoveMixDataSink(&mix), S_OK);
}

// The worker tests pace themselves by whether a thread is asleep: a probe
// that called a running thread asleep let a test run ahead of the worker
// until its buffers ran out and blocks were dropped.
TEST_F(AudioDeviceTest, TheSleepProbeTellsARunningThreadFromAWaitingOne) {
  static constexpr char kName[] = "zv-sleep-probe";
  std::mutex mutex;
  std::condition_variable changed;
  bool spin = true;
  bool done = false;
  std::atomic<bool> named{false};
  std::thread probe([&] {
    pthread_setname_np(pthread_self(), kName);
    named.store(true);
    for (;;) {
      std::unique_lock<std::mutex> hold(mutex);
      if (done) return;
      if (spin) {
        hold.unlock();
        continue;
      }
      changed.wait(hold, [&] { return spin || done; });
    }
  });
  auto state = [&](bool want_sleeping) {
    return WaitUntil([&] {
      bool sleeping = !want_sleeping;
      return !ThreadsNamed(kName, &sleeping).empty() && sleeping == want_sleeping;
    });
  };
  EXPECT_TRUE(named.load() || WaitUntil([&] { return named.load(); }));
  EXPECT_TRUE(state(false)) << "a spinning thread read as asleep";
  {
    std::lock_guard<std::mutex> hold(mutex);
    spin = false;
  }
  EXPECT_TRUE(state(true)) << "a waiting thread read as running";
  {
    std::lock_guard<std::mutex> hold(mutex);
    done = true;
  }
  changed.notify_all();
  probe.join();
}

// With the encoder the only taker of the microphone's blocks, the worker is
// woken by the block that completes a 20 ms frame, not by every 10 ms block:
// the packets are as many and as large as when every block wakes it (a
// processed-block sink on a second device), and no finished frame waits for
// a later block.
TEST_F(AudioDeviceTest, TheEncoderAloneWakesTheWorkerOncePerFrame) {
  int worker = 0;
  CAudioDevice* lazy = MakeDeviceWithWorker(&worker);
  ASSERT_NE(lazy, nullptr);
  ASSERT_NE(worker, 0) << "the device's worker thread was not found by its name";
  auto switches = [&](bool* sleeping) { return WorkerSwitches(worker, sleeping); };
  auto asleep = [&] {
    bool sleeping = false;
    return switches(&sleeping) >= 0 && sleeping;
  };
  CAudioDevice* eager = Impl(MakeDevice());
  ASSERT_NE(eager, nullptr);
  Sink& lazy_packets = MakeSink();
  Sink& eager_packets = MakeSink();
  Sink& eager_blocks = MakeSink();
  ASSERT_EQ(lazy->AddCapDataSink(&lazy_packets, 0), S_OK);
  ASSERT_EQ(eager->AddCapDataSink(&eager_packets, 0), S_OK);
  ASSERT_EQ(eager->AddCapProcessedDataSink(&eager_blocks, 0), S_OK);

  // Two frames and nothing after them: both are encoded.
  const std::vector<uint8_t> pcm = Tone(2000);
  for (int i = 0; i < 4; ++i) lazy->HandleCaptureProcessedCallback(pcm.data() + i * 320, 320);
  ASSERT_TRUE(lazy_packets.WaitFor(1)) << "a finished frame waited for the next block";

  ASSERT_TRUE(WaitUntil(asleep));
  const long settled = switches(nullptr);
  constexpr int kBlocks = 196;
  for (int i = 4; i < 4 + kBlocks; ++i) {
    lazy->HandleCaptureProcessedCallback(pcm.data() + i * 320, 320);
    // As a sound card's pace would, the worker gets time to finish and
    // sleep before the next block.
    ASSERT_TRUE(WaitUntil(asleep));
  }
  // One wake-up per frame; a few more for what else may wake a thread.
  EXPECT_LE(switches(nullptr) - settled, kBlocks / 2 + 10) << "the worker woke for blocks that finish no frame";

  for (int i = 0; i < 4 + kBlocks; ++i) {
    eager->HandleCaptureProcessedCallback(pcm.data() + i * 320, 320);
    ASSERT_TRUE(eager_blocks.WaitFor(static_cast<size_t>(i + 1)));
  }
  ASSERT_TRUE(WaitUntil([&] { return eager_packets.Count() > 0 && eager_packets.Count() == lazy_packets.Count(); }))
      << eager_packets.Count() << " packets with every block waking the worker, " << lazy_packets.Count()
      << " with the frames alone";
  // The packets carry the moment they were made; their sizes follow the
  // frames they hold.
  std::lock_guard<std::mutex> hold_lazy(lazy_packets.mutex);
  std::lock_guard<std::mutex> hold_eager(eager_packets.mutex);
  for (size_t i = 0; i < lazy_packets.blocks.size(); ++i)
    ASSERT_EQ(lazy_packets.blocks[i].size(), eager_packets.blocks[i].size()) << "packet " << i;
}

// A played block is copied to the worker for the played-sound sinks and the
// mix; with neither, the loudspeaker still gets it and the worker sleeps on.
TEST_F(AudioDeviceTest, PlayedBlocksWakeTheWorkerOnlyForTheirSinks) {
  int worker = 0;
  CAudioDevice* d = MakeDeviceWithWorker(&worker);
  ASSERT_NE(d, nullptr);
  ASSERT_NE(worker, 0) << "the device's worker thread was not found by its name";
  auto switches = [&](bool* sleeping) { return WorkerSwitches(worker, sleeping); };
  ASSERT_EQ(d->StartPlay(0), S_OK);
  tWAVEFORMATEX pcm{};
  ASSERT_EQ(d->GetPlayDataFormat(&pcm), S_OK);
  const uint32_t source = d->AddSource(2, &pcm);
  ASSERT_NE(source, 0u);
  const std::vector<uint8_t> tone = Tone(3000);
  ASSERT_EQ(d->WriteSource(source, tone.data(), static_cast<uint32_t>(tone.size())), S_OK);
  std::vector<uint8_t> block(320);
  auto play = [&] {
    d->HandlePlayCallback(block.data(), static_cast<uint32_t>(block.size()));
    return std::any_of(block.begin(), block.end(), [](uint8_t b) { return b != 0; });
  };
  bool sounding = false;
  for (int i = 0; i < 100 && !sounding; ++i) sounding = play();
  ASSERT_TRUE(sounding) << "the source never reached the loudspeaker";
  ASSERT_TRUE(WaitUntil([&] {
    bool sleeping = false;
    return switches(&sleeping) >= 0 && sleeping;
  }));
  const long settled = switches(nullptr);
  int played = 0;
  for (int i = 0; i < 50; ++i) played += play() ? 1 : 0;
  EXPECT_GE(played, 40) << "the loudspeaker went quiet";
  // The worker sleeps on; allow for what else may wake a thread.
  EXPECT_LE(switches(nullptr) - settled, 3) << "played blocks no one takes woke the worker";

  Sink& heard = MakeSink();
  ASSERT_EQ(d->AddPlayDataSink(&heard, 0), S_OK);
  for (int i = 0; i < 10; ++i) play();
  ASSERT_TRUE(heard.WaitFor(5)) << "a played-sound sink got nothing";
}

TEST_F(AudioDeviceTest, SinksComeAndGoWhileBlocksFlow) {
  CAudioDevice* d = Impl(MakeDevice());
  ASSERT_NE(d, nullptr);
  Sink& steady = MakeSink();
  Sink& churn = MakeSink();
  ASSERT_EQ(d->AddCapProcessedDataSink(&steady, 0), S_OK);
  // Joined on every way out of the test, a failed assertion included.
  std::jthread toggler([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      d->AddCapProcessedDataSink(&churn, 1);
      d->RemoveCapProcessedDataSink(&churn);
    }
  });
  const std::vector<uint8_t> pcm = Tone(10);
  // Bursts of 16 blocks, each delivered whole before the next: fewer than
  // the worker's buffers are ever queued, so none is dropped and the count
  // of blocks delivered is exact.
  constexpr int kBlocks = 200;
  for (int i = 0; i < kBlocks; ++i) {
    d->HandleCaptureProcessedCallback(pcm.data(), 320);
    if (i % 16 == 15 || i + 1 == kBlocks) {
      ASSERT_TRUE(steady.WaitFor(static_cast<size_t>(i + 1)));
    }
  }
  toggler.request_stop();
  toggler.join();
  // After the removal returned the sink is never called again.
  churn.forbidden.store(true);
  d->HandleCaptureProcessedCallback(pcm.data(), 320);
  ASSERT_TRUE(steady.WaitFor(kBlocks + 1));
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

TEST_F(AudioDeviceTest, PlaybackStatisticsAreOneJsonRecordPerFifteenSecondsOfTheClock) {
  CAudioDevice::SetClockForTesting(&FakeNow);
  g_now.store(100000);
  CAudioDevice* d = Impl(MakeDevice());
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->StartPlay(0), S_OK);
  {
    std::lock_guard<std::mutex> hold(g_log_mutex);
    g_log.clear();
  }
  const DeviceLogSink previous = SetDeviceLogSink(&CollectLog);
  std::vector<uint8_t> block(320);
  // Each window starts at 0, so the first block writes a record at once;
  // the next once 15 s of the clock have passed.
  for (int i = 0; i < 1501; ++i) {
    d->HandlePlayCallback(block.data(), static_cast<uint32_t>(block.size()));
    g_now.fetch_add(10);
  }
  SetDeviceLogSink(previous);
  std::vector<std::string> records;
  {
    std::lock_guard<std::mutex> hold(g_log_mutex);
    for (const std::string& line : g_log)
      if (line.find("\"audioplay\"") != std::string::npos) records.push_back(line);
  }
  ASSERT_EQ(records.size(), 2u);
  rapidjson::Document doc;
  ASSERT_FALSE(doc.Parse(records[1].c_str()).HasParseError()) << records[1];
  ASSERT_TRUE(doc.IsObject());
  std::vector<std::string> keys;
  // By index: the member iterators' != is ambiguous under C++20's reversed operators.
  for (rapidjson::SizeType i = 0; i < doc.MemberCount(); ++i) keys.emplace_back((doc.MemberBegin() + i)->name.GetString());
  EXPECT_EQ(keys, (std::vector<std::string>{"title", "stmid", "devid", "devname", "samrt"}));
  EXPECT_STREQ(doc["title"].GetString(), "audioplay");
  EXPECT_TRUE(doc["stmid"].IsUint());
  EXPECT_EQ(doc["devid"].GetInt(), 0);
  ASSERT_TRUE(doc["devname"].IsString());
  EXPECT_GT(doc["devname"].GetStringLength(), 0u) << "the name of the device in use";
  // 1500 blocks of 320 bytes in 15000 ms, as samples of 2 bytes per second.
  EXPECT_EQ(doc["samrt"].GetUint(), 16000u);
}

}  // namespace
}  // namespace av_device
