// The video wall's figures.
// - Split parse and 64 rectangles: the model built from "8x8|1x1" and every
//   tile's frame asked once (a regression guard, microseconds).
// - Live resize with 64 tiles: one step of a window resize through the area
//   (its rules and the 64 tile widgets' geometry) on Qt's offscreen
//   platform; goal under 2 ms.
// - Idle with 64 tiles and their 2-second statistics timers on Qt's timers:
//   the process's share of a core; goal under 2 %.
// - Sixteen 360p streams at 15 frames/s decoded by the engine's renders and
//   painted by the wall's tiles (frame sinks, one repaint per new picture),
//   against the engine decoding and drawing the same streams into memory
//   targets alone: cores for each and their ratio; goals at most 1.5 cores
//   and at most 1.2 times the engine alone.
#include <benchmark/benchmark.h>
#include <libyuv.h>
#include <sys/resource.h>

#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/video_frame_header.h"
#include "Client/public_zodivi/ZODivi/WVideo/Render/render_proxy_manager.h"
#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/video_enc_processor.h"
#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/wvideo_api.h"
#include "baselib/wbase_time.h"
#include "bench/synthetic_h264.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/ui/controls/named_timers.h"
#include "app/ui/meeting/videowall/frame_sink.h"
#include "app/ui/meeting/videowall/split_screen_model.h"
#include "app/ui/meeting/videowall/video_area_widget.h"
#include "app/ui/meeting/videowall/video_item_widget.h"
#include "platform/ui/main_loop_bridge.h"
#include "platform/ui/qt_timers.h"
#include "platform/video/camera.h"

namespace {

using namespace zvvideowall;

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

QApplication& App() {
  static int argc = 1;
  static char name[] = "videowall_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Every participant has one broadcast camera; renders draw nothing.
class BenchDirectory : public WallDirectory {
 public:
  uint64_t getLocalUserID() const override { return 1; }
  std::optional<WallUser> getUser(uint64_t id) const override {
    if (id == 0) return std::nullopt;
    WallUser u;
    u.dwUserID = id;
    u.strNickName = "user " + std::to_string(id);
    u.bUserRight = 2;
    u.channels.push_back({0, 2, 1});
    return u;
  }
  bool hasDataUser() const override { return false; }
  bool writeChannel(uint64_t, const WallChannel&) override { return true; }
  WallConfig roomConfig() const override { return {64, 64, 64}; }
  WallConfig clientConfig() const override { return {64, 64, 64}; }
  std::pair<int32_t, int32_t> captureSize(uint64_t) const override { return {640, 360}; }
};

class QuietMedia : public WallMedia {
 public:
  RenderTicket addRender(bool, uint64_t, const std::shared_ptr<FrameSink>&, std::function<void()>) override {
    ++next_;
    return {next_, static_cast<uint32_t>(next_)};
  }
  void removeRender(uint64_t) override {}
  bool getState(uint64_t, RenderStats* s) override {
    *s = {15, 300000, 640, 360};
    return true;
  }
  void startRecvMedia(uint64_t, uint64_t, uint32_t) override {}
  void pauseRecvMedia(uint64_t, uint64_t, bool) override {}
  void stopRecvMedia(uint64_t, uint64_t) override {}

 private:
  uint64_t next_ = 0;
};

class QuietHost : public VideoAreaHost {
 public:
  zvmodels::RoomWndStateObj state;
  zvmodels::RoomWndStateObj& MainframeWndState() override { return state; }
  void meetingRoomWndStateChanged(const zvmodels::RoomWndStateObj&) override {}
  void onWndStateChanged(const zvmodels::RoomWndStateObj&) override {}
  bool wndStateModelChanged(const zvmodels::RoomWndStateObj&) override { return false; }
  bool isMainframeFullScreen() override { return false; }
  void exitFullScreen() override {}
  int32_t productType() override { return 0; }
  void UserAudioState(uint64_t, uint64_t, uint8_t) override {}
  void UserVideoState(uint64_t, uint64_t, uint8_t) override {}
  void layoutSetWndState(const zvmodels::RoomWndStateObj&) override {}
  void showLocalSystemSet() override {}
  void hideMarkToolWindow() override {}
};

void BM_SplitParseAnd64Rects(benchmark::State& state) {
  for (auto _ : state) {
    ZVSplitScreenModel model;
    model.setSplitScreenRect({0, 0, 1280, 720});
    model.setSplitScreenData(64, "8x8|1x1");
    double sum = 0;
    for (uint64_t i = 0; i < model.getSplitScreenCount(); ++i) sum += model.getVideoItemRect(i).width;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_SplitParseAnd64Rects)->Unit(benchmark::kMicrosecond);

// 64 occupied tiles in the 64 split, on Qt's offscreen platform.
struct Wall64 {
  explicit Wall64(platform::OneShotTimers& clock) : named(clock) {
    App();
    VideoItemContext context{&directory, &media, &named, &clock, loop.GetHandle()};
    area = std::make_unique<DVNZVViewVideoAreaWidget>(context, &host);
    area->resize(1280, 752);
    area->show();
    QApplication::processEvents();
    host.state.layoutMode = 3;
    host.state.splitArea.userData = 64;
    area->setWndState(host.state);
    for (uint64_t u = 2; u < 66; ++u) area->ctrl().onUserVideoState(u, 2, 0);
    for (const auto& tile : area->ctrl().videoItems()) tile->setHiddenVideoInfo(false);
    QApplication::processEvents();
  }
  platform::MainRunLoop loop;
  zvcontrols::NamedTimers named;
  BenchDirectory directory;
  QuietMedia media;
  QuietHost host;
  std::unique_ptr<DVNZVViewVideoAreaWidget> area;
};

void BM_LiveResize64Tiles(benchmark::State& state) {
  platform::ui::QtTimers clock;
  Wall64 wall(clock);
  int step = 0;
  double paint = 0;
  for (auto _ : state) {
    ++step;
    // The step itself: the resize reaches the area and its 64 tile widgets
    // synchronously; the repaint it asks for runs outside the measure.
    wall.area->resize(1000 + step % 280, 600 + step % 150);
    state.PauseTiming();
    const auto p0 = std::chrono::steady_clock::now();
    QApplication::sendPostedEvents();
    paint += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - p0).count();
    state.ResumeTiming();
  }
  state.counters["repaint_ms_per_step"] = paint / std::max<int>(step, 1);
  state.counters["tiles"] = static_cast<double>(wall.area->ctrl().videoItems().size());
}
BENCHMARK(BM_LiveResize64Tiles)->Unit(benchmark::kMillisecond)->Iterations(300);

void BM_Idle64TilesWithStatisticsTimers(benchmark::State& state) {
  platform::ui::QtTimers clock;
  Wall64 wall(clock);
  platform::ui::MainLoopBridge bridge(wall.loop);
  for (auto _ : state) {
    const double cpu0 = CpuSeconds();
    QElapsedTimer elapsed;
    elapsed.start();
    // Qt's loop sleeps until a timer or an event: the wall's own cost.
    QEventLoop idle;
    QTimer::singleShot(static_cast<int>(state.range(0) * 1000), &idle, &QEventLoop::quit);
    idle.exec();
    const double cpu = CpuSeconds() - cpu0;
    state.counters["core_share_percent"] = 100 * cpu / (elapsed.elapsed() / 1000.0);
    state.counters["timers"] = static_cast<double>(wall.named.Count());
  }
}
BENCHMARK(BM_Idle64TilesWithStatisticsTimers)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

constexpr int kWidth = 640, kHeight = 360, kFps = 15, kStreams = 16, kFrames = 60;

const std::vector<std::vector<uint8_t>>& EncodedFrames() {
  static const std::vector<std::vector<uint8_t>> frames =
      benchvideo::EncodeSyntheticFrames(kWidth, kHeight, kFps, kFrames);
  return frames;
}

// Writes the streams at 15 frames/s on a thread of its own for `seconds`
// while the main thread runs Qt's loop; the process's cores over the run.
double RunStreams(wvideo::RenderProxyManager& renders, const std::vector<uint32_t>& ids, int seconds) {
  const auto& frames = EncodedFrames();
  std::atomic<bool> done{false};
  const double cpu0 = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  std::thread writer([&] {
    const auto period = std::chrono::microseconds(1000000 / kFps);
    for (int n = 0; n < seconds * kFps; ++n) {
      std::this_thread::sleep_until(start + n * period);
      const std::vector<uint8_t> frame =
          benchvideo::Stamped(frames[static_cast<size_t>(n) % frames.size()], static_cast<uint32_t>(WBASELIB::MonotonicTickMs()));
      for (uint32_t id : ids) renders.Write(id, frame.data(), static_cast<uint32_t>(frame.size()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    done = true;
  });
  // Qt's loop sleeps between events (a busy loop here would be counted
  // against both sides).
  QEventLoop running;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &running, [&] {
    if (done) running.quit();
  });
  check.start(100);
  running.exec();
  writer.join();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return (CpuSeconds() - cpu0) / wall;
}

// Renders of the engine's render proxies, decoding what is written to them.
class ProxyMedia : public WallMedia {
 public:
  wvideo::RenderProxyManager renders;
  std::vector<uint32_t> ids;
  RenderTicket addRender(bool, uint64_t, const std::shared_ptr<FrameSink>& sink, std::function<void()>) override {
    const uint32_t id = renders.AddDecoderRender(sink->handle(), &quiet_, static_cast<uint32_t>(100 + ids.size()));
    if (id == 0) return {};
    ids.push_back(id);
    return {id, id};
  }
  void removeRender(uint64_t key) override { renders.DestroyRender(static_cast<uint32_t>(key)); }
  bool getState(uint64_t, RenderStats*) override { return false; }
  void startRecvMedia(uint64_t, uint64_t, uint32_t) override {}
  void pauseRecvMedia(uint64_t, uint64_t, bool) override {}
  void stopRecvMedia(uint64_t, uint64_t) override {}

 private:
  WBASE_NOTIFY quiet_{};
};

void BM_SixteenStreamsOnTheWall(benchmark::State& state) {
  App();
  if (EncodedFrames().size() < static_cast<size_t>(kFrames)) {
    state.SkipWithError("no encoder");
    return;
  }
  const int seconds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    WBASE_NOTIFY quiet{};
    // The engine alone: decoding renders drawing into memory targets.
    double engine = 0;
    {
      wvideo::RenderProxyManager renders;
      std::vector<platform::ui::ParentViewRef> views;
      std::vector<uint32_t> ids;
      for (int i = 0; i < kStreams; ++i) {
        platform::ui::ParentView* view = platform::ui::ParentView::CreateMemory(kWidth / 2, kHeight / 2);
        views.emplace_back(view);
        view->Release();
        ids.push_back(renders.AddDecoderRender(view->AsHandle(), &quiet, static_cast<uint32_t>(100 + i)));
      }
      engine = RunStreams(renders, ids, seconds);
      for (uint32_t id : ids) renders.DestroyRender(id);
    }
    // The wall: the same renders, made through the tiles' own start, drawing
    // into their frame sinks; each new picture painted by its tile widget in
    // a 4 x 4 wall.
    double wallCores = 0;
    uint64_t drawn = 0;
    {
      platform::MainRunLoop loop;
      platform::ui::MainLoopBridge bridge(loop);
      QWidget window;
      window.resize(1280, 720);
      BenchDirectory directory;
      ProxyMedia media;
      VideoItemContext context{&directory, &media, nullptr, nullptr, loop.GetHandle()};
      std::vector<std::unique_ptr<ZVViewVideoItem>> items;
      for (int i = 0; i < kStreams; ++i) {
        auto item = std::make_unique<ZVViewVideoItem>(context);
        auto* w = new ZVViewVideoItemWidget(item.get(), &window);
        w->setGeometry((i % 4) * 320, (i / 4) * 180, 320, 180);
        item->setUserVideo(static_cast<uint64_t>(2 + i), 0);
        item->startVideo();
        item->completeLoadingVideo();  // the first picture's event, which the quiet renders do not send
        items.push_back(std::move(item));
      }
      window.show();
      wallCores = RunStreams(media.renders, media.ids, seconds);
      for (auto& item : items) drawn += item->frameSink() ? item->frameSink()->frameCount() : 0;
      // The widgets go before the tiles they show.
      qDeleteAll(window.findChildren<ZVViewVideoItemWidget*>());
      items.clear();
    }
    state.counters["engine_cores"] = engine;
    state.counters["wall_cores"] = wallCores;
    state.counters["ratio"] = engine > 0 ? wallCores / engine : 0;
    state.counters["wall_pictures_per_s"] = static_cast<double>(drawn) / seconds;
  }
}
BENCHMARK(BM_SixteenStreamsOnTheWall)->Arg(6)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
