// Pacing accuracy of the media sender's pacer.
//
// A video-like source (1000-byte data units, bursts of a frame's units every
// 33 ms) offers exactly the pacing rate; the pacer is pumped every 2 ms on a
// simulated clock, as the sender's thread does under congestion control.
// Reported: the bytes sent per pacing window (the pacer's check interval:
// 100 ms at 500 kbit/s, 25 ms at 2 Mbit/s, 20 ms at 8 Mbit/s) and per second
// against the target (rate x window), as the mean ratio and the worst
// window, and the same figures for the baseline of no pacing (every unit
// sent when it is offered). A window holds whole units, so at low rates the
// worst window is bounded by one unit's share of it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Client/public_zodivi/ZODivi/wmultiavmp/media_pacer.h"

namespace {

using wmultiavmp::CMediaPacer;

struct WindowFigures {
  double mean_ratio = 0;
  double worst_dev = 0;  // largest |ratio - 1|
};

WindowFigures Figures(const std::vector<uint64_t>& windows, double target) {
  WindowFigures f;
  if (windows.empty()) return f;
  double sum = 0;
  for (uint64_t w : windows) {
    const double r = static_cast<double>(w) / target;
    sum += r;
    f.worst_dev = std::max(f.worst_dev, std::fabs(r - 1.0));
  }
  f.mean_ratio = sum / static_cast<double>(windows.size());
  return f;
}

// One simulated minute at `kbps`; `paced` false sends units when offered.
std::vector<uint64_t> Run(uint32_t kbps, bool paced, uint32_t window_ms) {
  CMediaPacer pacer(0);
  pacer.OnEstimatedBitrate(kbps - 32, 0);
  const uint32_t unit = 1000;
  const double frame_bytes = kbps * 1000.0 / 8.0 / 30.0;
  double owed = 0;
  double next_frame = 0;
  uint32_t window_end = window_ms;
  uint64_t window = 0;
  std::vector<uint64_t> windows;
  std::vector<uint8_t> data(unit, 1);
  for (uint32_t now = 0; now < 60000; now += 2) {
    if (now >= next_frame) {
      next_frame += 1000.0 / 30.0;
      owed += frame_bytes;
      while (owed >= unit) {
        owed -= unit;
        if (!paced || !pacer.TryQueue(data.data(), unit)) window += unit;
      }
    }
    if (paced) window += pacer.Pump(now, [](const uint8_t*, uint32_t) {});
    if (now + 2 >= window_end) {
      // Skip the first second (start-up backlog).
      if (now > 1000) windows.push_back(window);
      window = 0;
      window_end += window_ms;
    }
  }
  return windows;
}

void BM_PacerWindows(benchmark::State& state) {
  const uint32_t kbps = static_cast<uint32_t>(state.range(0));
  const bool paced = state.range(1) != 0;
  const uint32_t interval = CMediaPacer::SettingsForRate(kbps).interval_ms;
  std::vector<uint64_t> windows, seconds;
  for (auto _ : state) {
    windows = Run(kbps, paced, interval);
    seconds = Run(kbps, paced, 1000);
    benchmark::DoNotOptimize(windows.data());
  }
  const WindowFigures f = Figures(windows, kbps * 1000.0 / 8.0 * interval / 1000.0);
  const WindowFigures s = Figures(seconds, kbps * 1000.0 / 8.0);
  state.counters["window_ms"] = interval;
  state.counters["mean_ratio"] = f.mean_ratio;
  state.counters["worst_window_dev_pct"] = f.worst_dev * 100.0;
  state.counters["worst_second_dev_pct"] = s.worst_dev * 100.0;
  state.SetLabel(paced ? "paced" : "unpaced baseline");
}

BENCHMARK(BM_PacerWindows)
    ->ArgsProduct({{500, 2000, 8000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
BENCHMARK_MAIN();
