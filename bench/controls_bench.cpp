// The loading indicator's cost while it turns, against the cheapest way to
// show the same motion: a timer that repaints one of 24 frames drawn in
// advance (the baseline).
// - BM_CachedFramesStep / BM_LoadingStep: one step and its drawing, many
//   times (the drawing is forced at once, so the cost is all counted);
// - BM_CachedFramesTurn / BM_LoadingTurn: one full turn (2.4 s) with the
//   widget shown and Qt's loop running, reported as the share of one core
//   the process used ("cpu_percent"), after one turn that is not counted
//   (the indicator draws its 24 frames in its first turn).
// Qt runs on its offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <array>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "app/ui/controls/named_image.h"
#include "app/ui/controls/zv_loading.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char arg0[] = "bench_controls";
  static char* argv[] = {arg0, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication app(argc, argv);
  return app;
}

constexpr int kSide = 32;

// The baseline: 24 turned frames drawn once, one shown per step.
class CachedFramesView : public QWidget {
 public:
  CachedFramesView() {
    const QImage picture = zvcontrols::NamedImage("img-loading", {kSide, kSide});
    for (int i = 0; i < 24; ++i) frames_[static_cast<size_t>(i)] = zvcontrols::ZVLoading::RotateImage(picture, 360 - 15 * i);
    timer_.setInterval(100);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Step(); });
  }
  void Step() {
    index_ = (index_ + 1) % 24;
    update();
  }
  QTimer timer_;

 protected:
  void paintEvent(QPaintEvent*) override {
    ++paints;
    QPainter(this).drawImage(0, 0, frames_[static_cast<size_t>(index_)]);
  }

 public:
  int64_t paints = 0;

 private:
  std::array<QImage, 24> frames_;
  int index_ = 0;
};

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Shows `view` and waits until its window is exposed, so repaints draw.
void ShowExposed(QWidget& view) {
  view.resize(kSide, kSide);
  view.show();
  QElapsedTimer waited;
  waited.start();
  while (!view.windowHandle()->isExposed() && waited.elapsed() < 2000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  QCoreApplication::processEvents();
}

// Runs Qt's loop for one turn and reports the process's share of a core.
void OneTurn(benchmark::State& state) {
  const double cpu_before = ProcessCpuSeconds();
  QElapsedTimer wall;
  wall.start();
  QTimer stop;
  stop.setSingleShot(true);
  QEventLoop loop;
  QObject::connect(&stop, &QTimer::timeout, &loop, &QEventLoop::quit);
  stop.start(2400);
  loop.exec();
  const double cpu = ProcessCpuSeconds() - cpu_before;
  state.counters["cpu_percent"] = 100.0 * cpu / (static_cast<double>(wall.nsecsElapsed()) * 1e-9);
}

// One turn of the loop, not measured.
void WarmUp(benchmark::State*) {
  QTimer stop;
  stop.setSingleShot(true);
  QEventLoop loop;
  QObject::connect(&stop, &QTimer::timeout, &loop, &QEventLoop::quit);
  stop.start(2400);
  loop.exec();
}

void BM_CachedFramesStep(benchmark::State& state) {
  App();
  CachedFramesView view;
  ShowExposed(view);
  const int64_t paints_before = view.paints;
  for (auto _ : state) {
    view.Step();
    view.repaint();
  }
  if (view.paints - paints_before < state.iterations()) state.SkipWithError("the view did not draw every step");
}
BENCHMARK(BM_CachedFramesStep);

void BM_LoadingStep(benchmark::State& state) {
  App();
  zvcontrols::ZVLoading view;
  ShowExposed(view);
  view.startLoading();
  for (auto _ : state) {
    view.changeAngle();
    view.repaint();
  }
}
BENCHMARK(BM_LoadingStep);

void BM_CachedFramesTurn(benchmark::State& state) {
  App();
  CachedFramesView view;
  ShowExposed(view);
  view.timer_.start();
  benchmark::State* none = nullptr;
  WarmUp(none);
  for (auto _ : state) OneTurn(state);
}
BENCHMARK(BM_CachedFramesTurn)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadingTurn(benchmark::State& state) {
  App();
  zvcontrols::ZVLoading view;
  ShowExposed(view);
  view.startLoading();
  benchmark::State* none = nullptr;
  WarmUp(none);  // the first turn draws the 24 frames the later ones reuse
  for (auto _ : state) OneTurn(state);
}
BENCHMARK(BM_LoadingTurn)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
