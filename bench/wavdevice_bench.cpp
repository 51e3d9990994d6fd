// CPU per participant of a two-party call at 16 kHz mono Opus through two
// audio devices in one process: alice's microphone block goes through the
// speech engine's audio manager (format conversion, echo cancelling against
// her played reference, gain and noise processing), is framed and encoded
// on her worker, her encoded packets are written into bob's playback group,
// and bob's loudspeaker callback decodes and mixes them. Each iteration
// moves one second of audio (100 blocks of 10 ms); the time is the
// process's CPU time, so the workers count. The baseline in the same
// run is one second of the same PCM copied block by block; the figure to
// read is "cpu_share" (CPU seconds per second of audio, per participant).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <condition_variable>
#include <ctime>
#include <cstring>
#include <mutex>
#include <vector>

#include "Client/public_zodivi/ZODivi/waudio/audiomanager/waudio_api.h"
#include "Client/public_zodivi/ZODivi/waudio/avdevice/audio_device.h"
#include "platform/audio/file_tone_backend.h"

namespace {

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

std::vector<uint8_t> Voice() {
  std::vector<uint8_t> pcm(16000 * 2);
  for (int i = 0; i < 16000; ++i) {
    // A vowel-like mix of harmonics with a slow envelope.
    const double env = 0.5 + 0.5 * std::sin(2 * M_PI * 3 * i / 16000.0);
    const double v = env * (6000 * std::sin(2 * M_PI * 180 * i / 16000.0) +
                            3000 * std::sin(2 * M_PI * 540 * i / 16000.0) +
                            1500 * std::sin(2 * M_PI * 1260 * i / 16000.0));
    const int16_t s = static_cast<int16_t>(v);
    std::memcpy(&pcm[2 * i], &s, 2);
  }
  return pcm;
}

struct Forward : IAudioDataSink {
  av_device::CAudioDevice* to = nullptr;
  uint32_t source = 0;
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t packets = 0;
  void OnAudioData(const uint8_t* data, uint32_t length, uint64_t) override {
    to->WriteSource(source, data, length);
    std::lock_guard<std::mutex> hold(mutex);
    ++packets;
    changed.notify_all();
  }
  void WaitFor(uint64_t n) {
    std::unique_lock<std::mutex> hold(mutex);
    changed.wait_for(hold, std::chrono::seconds(5), [&] { return packets >= n; });
  }
};

void BM_CopyBaseline(benchmark::State& state) {
  const auto pcm = Voice();
  std::vector<uint8_t> out(320);
  for (auto _ : state) {
    for (size_t off = 0; off < pcm.size(); off += 320) {
      std::memcpy(out.data(), pcm.data() + off, 320);
      benchmark::DoNotOptimize(out.data());
    }
  }
}
BENCHMARK(BM_CopyBaseline);

// The unpaced back end the speech engine opened: the benchmark is its clock.
platform::audio::FileToneBackend* g_backend = nullptr;

void BM_TwoPartyCall(benchmark::State& state) {
  WAudio_SetBackendFactory([]() -> std::unique_ptr<platform::audio::AudioDeviceBackend> {
    platform::audio::FileToneConfig config;
    config.paced = false;
    config.tone_hz = 440;
    auto backend = std::make_unique<platform::audio::FileToneBackend>(config);
    g_backend = backend.get();
    return backend;
  });
  int32_t ra = 0, rb = 0;
  auto* alice = new av_device::CAudioDevice(nullptr, nullptr, &ra);
  auto* bob = new av_device::CAudioDevice(nullptr, nullptr, &rb);
  // Without the device module's manager the engine's lists are filled here.
  if (rb >= 0) bob->NotifyAudioDeviceChange();
  // Bob's loudspeaker is the benchmark calling his playback callback; the
  // one speech engine of the process then serves alice, whose microphone
  // (a tone) goes through the audio manager and its echo canceller, with
  // her own playback as its reference.
  if (ra < 0 || rb < 0 || bob->StartPlay(0) != S_OK || alice->StartCapture(0) != S_OK ||
      alice->StartPlay(0) != S_OK || g_backend == nullptr) {
    state.SkipWithError("devices did not start");
  } else {
    Forward forward;
    forward.to = bob;
    forward.source = bob->AddSource(1, static_cast<const tWAVEFORMATEX*>(nullptr));
    alice->AddCapDataSink(&forward, 0);
    std::vector<uint8_t> play(320);
    double cpu = 0;
    uint64_t mixed_blocks = 0;
    for (auto _ : state) {
      const uint64_t before = forward.packets;
      const double start = ProcessCpuSeconds();
      for (int block = 0; block < 100; ++block) {
        g_backend->Pump();  // alice: one 10 ms block captured, one played
        bob->HandlePlayCallback(play.data(), 320);
        if (bob->last_play_result() > 0) ++mixed_blocks;
      }
      forward.WaitFor(before + 25);
      const double used = ProcessCpuSeconds() - start;
      cpu += used;
      state.SetIterationTime(used);
    }
    alice->RemoveCapDataSink(&forward);
    // Blocks in which bob's loudspeaker got decoded audio (the rest: the
    // source's start delay).
    state.counters["mixed_share"] =
        benchmark::Counter(static_cast<double>(mixed_blocks) / (100.0 * static_cast<double>(state.iterations())));
    // One direction of the call is one participant's whole work: capture,
    // echo cancelling and encoding at one end, decoding, mixing and playing
    // at the other.
    state.counters["cpu_share"] = benchmark::Counter(cpu / static_cast<double>(state.iterations()));
    alice->StopPlay();
    alice->StopCapture();
    bob->StopPlay();
  }
  delete alice;
  delete bob;
  g_backend = nullptr;
  WAudio_SetBackendFactory(nullptr);
}
BENCHMARK(BM_TwoPartyCall)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The file sound devices alone, as the run command's meeting keeps them
// open: a 48 kHz stereo microphone reading a silent WAV file and a
// loudspeaker recording into one, both in 10 ms buffers with callbacks that
// do nothing, for one second of their own clock per iteration. range(0) is
// the device period the clock sleeps between wake-ups, in milliseconds
// (0: a wake-up for every buffer, the baseline). "cpu_share" is the
// process's CPU seconds per second of sound, "wakeups_per_s" the clock
// thread's wake-ups.
void BM_FileDevicePairIdle(benchmark::State& state) {
  char folder[] = "/tmp/zorvex_wavbench_XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string mic = std::string(folder) + "/mic.wav", speaker = std::string(folder) + "/speaker.wav";
  {
    FILE* f = std::fopen(mic.c_str(), "wb");
    std::vector<uint8_t> silence(48000 * 4);
    const bool written = f != nullptr && platform::audio::WritePcmWavHeader(f, 2, 48000, static_cast<uint32_t>(silence.size())) &&
                         std::fwrite(silence.data(), 1, silence.size(), f) == silence.size();
    if (f != nullptr) std::fclose(f);
    if (!written) state.SkipWithError("the microphone's file could not be written");
  }
  platform::audio::FileToneConfig config;
  config.capture_wav = mic;
  config.playback_wav = speaker;
  config.wake_period = std::chrono::milliseconds(state.range(0));
  double cpu = 0, seconds = 0;
  uint64_t wakeups = 0;
  for (auto _ : state) {
    if (state.error_occurred()) break;
    platform::audio::FileToneBackend backend(config);
    std::mutex m;
    std::condition_variable cv;
    int played = 0;
    std::string error;
    const double start = ProcessCpuSeconds();
    const auto wall = std::chrono::steady_clock::now();
    auto capture = backend.OpenStream(platform::audio::FileToneBackend::kCaptureDevice, true, 2, 48000, 480,
                                      [](int16_t*, uint32_t) {}, &error);
    auto play = backend.OpenStream(platform::audio::FileToneBackend::kPlaybackDevice, false, 2, 48000, 480,
                                   [&](int16_t*, uint32_t) {
                                     std::lock_guard<std::mutex> hold(m);
                                     ++played;
                                     cv.notify_all();
                                   },
                                   &error);
    if (capture == nullptr || play == nullptr) {
      state.SkipWithError(error.c_str());
      break;
    }
    {
      std::unique_lock<std::mutex> hold(m);
      cv.wait_for(hold, std::chrono::seconds(10), [&] { return played >= 100; });
    }
    play->Close();
    capture->Close();
    const double used = ProcessCpuSeconds() - start;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    cpu += used;
    seconds += elapsed;
    wakeups += backend.ClockWakeups();
    state.SetIterationTime(elapsed);
  }
  std::remove(mic.c_str());
  std::remove(speaker.c_str());
  rmdir(folder);
  if (seconds > 0) {
    state.counters["cpu_share"] = benchmark::Counter(cpu / seconds);
    state.counters["wakeups_per_s"] = benchmark::Counter(static_cast<double>(wakeups) / seconds);
  }
}
BENCHMARK(BM_FileDevicePairIdle)->Arg(0)->Arg(40)->Arg(0)->Arg(40)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
BENCHMARK_MAIN();
