// Title shortening: a 1,000-character title cut to fit views of several
// widths with the application font at 12 points (the binary search over
// the cuts), against the same search on a shorter title and the linear scan
// over every cut the search replaces. The figure to hold: under 50 µs for
// the 1,000-character title.
//
// Runs on Qt's offscreen platform; no display is needed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QString>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "app/ui/controls/strings/global_methods.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char arg0[] = "bench_title_shortening";
  static char* argv[] = {arg0, nullptr};
  static std::unique_ptr<QApplication> app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return std::make_unique<QApplication>(argc, argv);
  }();
  return *app;
}

QString Title(int length, bool chinese) {
  const QString unit = chinese ? QStringLiteral("产品团队每周计划会议") : QStringLiteral("Weekly product meeting ");
  return unit.repeated(length / unit.size() + 1).left(length);
}

void BM_Shorten(benchmark::State& state) {
  App();
  const QString title = Title(static_cast<int>(state.range(0)), state.range(2) != 0);
  const double view = static_cast<double>(state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(zvcontrols::GlobalMethods::getSuitableStringByViewWidth(view, title));
  state.SetLabel(state.range(2) ? "chinese" : "latin");
}
BENCHMARK(BM_Shorten)
    ->ArgNames({"chars", "view", "cjk"})
    ->Args({1000, 150, 0})
    ->Args({1000, 400, 0})
    ->Args({1000, 1600, 0})
    ->Args({1000, 400, 1})
    ->Args({100, 400, 0})
    ->Unit(benchmark::kMicrosecond);

// The linear scan over every cut (prefix(0) + "...", prefix(1) + "...", ...)
// until one no longer fits: what the search replaces.
void BM_LinearScan(benchmark::State& state) {
  App();
  const QString title = Title(static_cast<int>(state.range(0)), false);
  const int available = static_cast<int>(state.range(1)) - 20;
  QFont font = QApplication::font();
  font.setPointSize(12);
  for (auto _ : state) {
    const QFontMetricsF metrics(font);
    QString best = QStringLiteral("...");
    for (qsizetype n = 0; n < title.size(); ++n) {
      QString candidate = title.left(n) + QStringLiteral("...");
      if (static_cast<int>(std::floor(metrics.horizontalAdvance(candidate))) > available) break;
      best = std::move(candidate);
    }
    benchmark::DoNotOptimize(best);
  }
}
BENCHMARK(BM_LinearScan)->ArgNames({"chars", "view"})->Args({1000, 400})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
