// The desktop-share tab's costs on the main thread: how long the main
// thread is held while a viewer stop that takes 2 s runs (the stop runs on
// the stop queue), and the tab's own work when the remote image changes
// size or zoom (the viewer draws the pixels itself).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/ui/meeting/share/tests/test_main_queue.h"
#include "app/ui/meeting/share/vnc_view_ctrl.h"

namespace {

using namespace zvmeeting;
using Clock = std::chrono::steady_clock;

class SlowStopViewer : public VncViewerPort {
 public:
  explicit SlowStopViewer(std::chrono::milliseconds stop) : stop_(stop) {}
  bool Start(uint64_t, const zvadaptors::VNCViewConfigObj&, std::weak_ptr<zvadaptors::VNCViewDelegate>) override {
    return true;
  }
  void Stop() override { std::this_thread::sleep_for(stop_); }  // stands for joining the viewer's thread
  bool SetConfig(const zvadaptors::VNCViewConfigObj&) override { return true; }
  bool GetConfig(zvadaptors::VNCViewConfigObj*) override { return true; }

 private:
  std::chrono::milliseconds stop_;
};

// The longest time the main thread spends in one turn (the stop call, the
// restart call, the completion) while a 2-s stop runs and completes.
void BM_MainThreadStallDuringSlowStop(benchmark::State& state) {
  share_test::TestMainQueue main;
  SerialWorker worker("bench-vnc-stop");
  auto viewer = std::make_shared<SlowStopViewer>(std::chrono::milliseconds(state.range(0)));
  double longest_ms = 0;
  for (auto _ : state) {
    DVNZVViewVNCCtrl::Deps deps;
    deps.viewer = viewer;
    deps.post_main = main.Poster();
    deps.stop_queue = &worker;
    auto view = DVNZVViewVNCCtrl::Create(std::move(deps));
    view->setVisibleSize({1280, 720});
    view->OnUserVNCState(7, 2);
    auto turn = [&](auto&& fn) {
      const auto t0 = Clock::now();
      fn();
      longest_ms = std::max(longest_ms, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    };
    turn([&] { view->stopVncView(); });
    turn([&] { view->OnUserVNCState(8, 2); });  // waits for the stop, not on the main thread
    while (view->stopsInFlight() > 0) {
      main.RunUntil([&] { return view->stopsInFlight() == 0; }, std::chrono::milliseconds(10));
      const auto t0 = Clock::now();
      main.Drain();
      longest_ms = std::max(longest_ms, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    benchmark::DoNotOptimize(view->viewerRunning());
  }
  state.counters["longest_main_turn_ms"] = longest_ms;
}
BENCHMARK(BM_MainThreadStallDuringSlowStop)->Arg(2000)->Iterations(2)->Unit(benchmark::kMillisecond);

// The tab's work for one changed size of a 1080p share (lay out, centre,
// hand the configuration to the viewer).
void BM_LayoutPerSizeChange1080p(benchmark::State& state) {
  share_test::TestMainQueue main;
  SerialWorker worker("bench-vnc-stop");
  DVNZVViewVNCCtrl::Deps deps;
  deps.viewer = std::make_shared<SlowStopViewer>(std::chrono::milliseconds(0));
  deps.post_main = main.Poster();
  deps.stop_queue = &worker;
  auto view = DVNZVViewVNCCtrl::Create(std::move(deps));
  view->setVisibleSize({1280, 720});
  view->OnUserVNCState(7, 2);
  view->whenMenuChange(50);
  bool wide = false;
  for (auto _ : state) {
    view->onVNCCallBack({wide ? 1920.0 : 1918.0, 1080});
    wide = !wide;
  }
  view->stopVncView();
  main.RunUntil([&] { return view->stopsInFlight() == 0; });
}
BENCHMARK(BM_LayoutPerSizeChange1080p);

}  // namespace

BENCHMARK_MAIN();
