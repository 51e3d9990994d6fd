// Screen recording costs on a private 1920 × 1080 Xvfb screen:
// - the grabber's rectangle grab against a bare XShmGetImage loop;
// - the CPU the screen recorder spends per recorded second at 15 fps with
//   48 kHz stereo audio, against ffmpeg's x11grab + libx264 ultrafast + AAC
//   recording the same screen for the same time (its CPU from wait4);
// - the memory each holds while recording (counter rss_mb): the growth of
//   this process's resident set from the recorder's start to its highest
//   point, against ffmpeg's peak resident set (its whole process, libraries
//   included: the recorder's figure leaves those out; read from /proc while
//   it runs, since wait4's figure would carry this process's own peak
//   across the spawn).
// Both recordings see the same moving pattern, painted from this process
// (so the painting counts against the recorder only).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/WRecord/screen_recorder.h"
#include "platform/screen/screen_grabber.h"
#include "bench/bare_xshm.h"
#include "platform/screen/tests/xvfb_server.h"

namespace {

constexpr int kW = 1920;
constexpr int kH = 1080;
constexpr double kSeconds = 6.0;

testing_x::XvfbServer& Server() {
  static testing_x::XvfbServer server(kW, kH);
  return server;
}

double CpuSeconds(const rusage& r) {
  return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// This process's resident set now, in bytes.
double ResidentBytes() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long size = 0, resident = 0;
  const int read = std::fscanf(f, "%lu %lu", &size, &resident);
  std::fclose(f);
  return read == 2 ? static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) : 0;
}

// The peak resident set of a running process, in bytes (0 once it ended).
double PeakResidentBytes(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return 0;
  char line[256];
  double peak = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    unsigned long kb = 0;
    if (std::sscanf(line, "VmHWM: %lu kB", &kb) == 1) peak = static_cast<double>(kb) * 1024;
  }
  std::fclose(f);
  return peak;
}

double SelfCpu() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return CpuSeconds(r);
}

void BM_BareXShmGetImage(benchmark::State& state) {
  if (!Server().Ok()) return state.SkipWithError("no Xvfb");
  benchx::RunBareXShmGetImage(state, Server().Name(), kW, kH);
}
BENCHMARK(BM_BareXShmGetImage)->Unit(benchmark::kMillisecond);

void BM_ScreenGrabberGrab(benchmark::State& state) {
  if (!Server().Ok()) return state.SkipWithError("no Xvfb");
  platform::ScreenGrabber grabber;
  grabber.Open(Server().Name());
  std::vector<uint8_t> pixels(static_cast<size_t>(kW) * kH * 4);
  for (auto _ : state) benchmark::DoNotOptimize(grabber.Grab(0, 0, kW, kH, pixels.data()));
}
BENCHMARK(BM_ScreenGrabberGrab)->Unit(benchmark::kMillisecond);

// What the recorder's capture thread does: the grab without a copy.
void BM_ScreenGrabberGrabInPlace(benchmark::State& state) {
  if (!Server().Ok()) return state.SkipWithError("no Xvfb");
  platform::ScreenGrabber grabber;
  grabber.Open(Server().Name());
  int stride = 0;
  for (auto _ : state) benchmark::DoNotOptimize(grabber.GrabInPlace(0, 0, kW, kH, &stride));
}
BENCHMARK(BM_ScreenGrabberGrabInPlace)->Unit(benchmark::kMillisecond);

// Paints a moving pattern every 1/15 s until `until`; `each` runs once per
// 10 ms step (audio).
template <class Each>
void PaintFor(std::chrono::steady_clock::time_point until, Each each) {
  testing_x::PatternPainter painter(Server().Name());
  int phase = 0;
  auto next_paint = std::chrono::steady_clock::now();
  auto next_step = next_paint;
  while (std::chrono::steady_clock::now() < until) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= next_paint) {
      painter.Paint(kW, kH, phase += 4);
      next_paint += std::chrono::microseconds(66667);
    }
    if (now >= next_step) {
      each();
      next_step += std::chrono::milliseconds(10);
    }
    std::this_thread::sleep_until(std::min(next_paint, next_step));
  }
}

void BM_Record1080p15(benchmark::State& state) {
  if (!Server().Ok()) return state.SkipWithError("no Xvfb");
  setenv("DISPLAY", Server().Name(), 1);
  const std::string path = std::filesystem::temp_directory_path() / "bench_record.mp4";
  double cpu = 0, rss = 0;
  for (auto _ : state) {
    std::filesystem::remove(path);
    auto* recorder = new wrecordfile::CScreenRecorder(nullptr, nullptr);
    recorder->NonDelegatingAddRef();
    ScreenRecordParam2 p;
    p.bVideo = 1;
    p.nWidth = kW;
    p.nHeight = kH;
    p.nVideoFrameRate = 15;
    p.bAudio = 1;
    p.nAudioSampleRate = 48000;
    p.nAudioChannels = 2;
    p.nAudioBitsPerSample = 16;
    p.nAudioBitRate = 64000;
    const std::wstring wide(path.begin(), path.end());
    const double before = SelfCpu();
    const double resident_before = ResidentBytes();
    if (recorder->StartRecord2(&p, wide.c_str()) != 0) {
      recorder->NonDelegatingRelease();
      return state.SkipWithError("start failed");
    }
    std::vector<uint8_t> chunk(1920, 0);
    double resident_peak = resident_before;
    int step = 0;
    PaintFor(std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(kSeconds * 1000)), [&] {
      recorder->WriteAudioData(chunk.data(), static_cast<uint32_t>(chunk.size()));
      if (++step % 10 == 0) resident_peak = std::max(resident_peak, ResidentBytes());
    });
    resident_peak = std::max(resident_peak, ResidentBytes());
    recorder->StopRecord();
    cpu = SelfCpu() - before;
    rss = resident_peak - resident_before;
    recorder->NonDelegatingRelease();
  }
  std::filesystem::remove(path);
  state.counters["cpu_per_second"] = cpu / kSeconds;
  state.counters["rss_mb"] = rss / 1e6;
}
BENCHMARK(BM_Record1080p15)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_FfmpegX11grab1080p15(benchmark::State& state) {
  if (!Server().Ok()) return state.SkipWithError("no Xvfb");
  const std::string path = std::filesystem::temp_directory_path() / "bench_ffmpeg.mp4";
  double cpu = 0, rss = 0;
  for (auto _ : state) {
    const std::string seconds = std::to_string(kSeconds);
    const char* argv[] = {"/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-framerate", "15",
                          "-video_size", "1920x1080", "-i", Server().Name(), "-f", "lavfi", "-i",
                          "anullsrc=r=48000:cl=stereo", "-t", seconds.c_str(), "-c:v", "libx264", "-preset",
                          "ultrafast", "-crf", "23", "-c:a", "aac", "-b:a", "64k", path.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
      return state.SkipWithError("no ffmpeg");
    int step = 0;
    PaintFor(std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(kSeconds * 1000)), [&] {
      if (++step % 10 == 0) rss = std::max(rss, PeakResidentBytes(pid));
    });
    rss = std::max(rss, PeakResidentBytes(pid));
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    cpu = CpuSeconds(usage);
  }
  std::filesystem::remove(path);
  state.counters["cpu_per_second"] = cpu / kSeconds;
  state.counters["rss_mb"] = rss / 1e6;
}
BENCHMARK(BM_FfmpegX11grab1080p15)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
