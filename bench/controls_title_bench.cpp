// Shortening a 1,000-character title to the room of a four-state button:
// the button's doubling-then-halving search against trying each prefix in
// turn (the longest that fits), in a narrow and in a wide button. Runs on
// Qt's offscreen platform with the fixed DejaVu font.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFont>
#include <QFontMetricsF>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "app/ui/controls/control_fonts.h"
#include "app/ui/controls/image_buttons.h"

namespace {

QApplication* App() {
  static std::unique_ptr<QApplication> app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char arg0[] = "bench_controls_titles";
    static char* argv[] = {arg0, nullptr};
    auto a = std::make_unique<QApplication>(argc, argv);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    return a;
  }();
  return app.get();
}

QString LongTitle() {
  QString title;
  for (int i = 0; i < 100; ++i) title += QStringLiteral("Meeting ") + QString::number(i % 10);
  return title.left(1000);
}

void BM_FourStateButtonTitle(benchmark::State& state) {
  App();
  zvcontrols::ZV4StateButton button;
  button.resize(static_cast<int>(state.range(0)), 24);
  const QString title = LongTitle();
  for (auto _ : state) {
    button.setTitle(title);
    benchmark::DoNotOptimize(button.shownTitle());
  }
}
BENCHMARK(BM_FourStateButtonTitle)->Arg(100)->Arg(4000)->Unit(benchmark::kMicrosecond);

// Baseline: each prefix plus "..." measured in turn, keeping the longest
// that fits.
void BM_LinearTitleBaseline(benchmark::State& state) {
  App();
  const QFontMetricsF metrics(zvcontrols::SystemFontOfSize(12));
  const QString title = LongTitle();
  const double room = std::floor(static_cast<double>(state.range(0)) - 45);
  for (auto _ : state) {
    QString shown;
    if (std::floor(metrics.horizontalAdvance(title)) <= room) {
      shown = title;
    } else {
      for (int i = 0; i < title.size(); ++i) {
        const QString candidate = title.left(i) + QStringLiteral("...");
        if (std::floor(metrics.horizontalAdvance(candidate)) > room) break;
        shown = candidate;
      }
    }
    benchmark::DoNotOptimize(shown);
  }
}
BENCHMARK(BM_LinearTitleBaseline)->Arg(100)->Arg(4000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
