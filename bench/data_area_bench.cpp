// The meeting data area's paint cost with a desktop-share tab at 1080p, on
// Qt's offscreen platform, against the viewer's own present of a 1920 x
// 1080 frame (one image drawn into a surface of the same size).
//
// The tab holds the viewer's image view in its document view, as the
// viewer places it, and its visible area is the frame's size. Two costs:
//  - a changed frame (BM_DataAreaDesktopTabChangedFrame): the frame handed
//    to the view, and the repaint Qt does for it into the window's backing
//    store, at 100 %, 50 %, 25 %, 75 %, 150 % and the automatic zoom, for
//    a frame changed everywhere and for a band of 120 rows (a half and a
//    quarter are kept scaled by the two-by-two mean, 75 % by the picture
//    scaler; 150 % is scaled by it as painted, only what is in sight).
//    Its "x_own" counter is the figure: the cost over the viewer showing
//    the same whole changed frame in its own window, so what the tab adds
//    (goal: at most 1.3). "x_present" is the cost over a bare draw of the
//    frame into a surface of its size, for reference (both measured in
//    the same run);
//  - the same at the automatic fit in a tab two thirds of the frame's
//    size (BM_DataAreaDesktopTabChangedFrameTwoThirds);
//  - the frame copy alone (BM_ViewerFrameCopy), plain and with the kept
//    half made in the same pass or after it;
//  - the whole area rendered at once (BM_DataAreaDesktopTabPaint, what an
//    expose costs), and that plus the present.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <QPointer>

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <optional>

#include "Client/public_zodivi/ZODivi/WVncMP/mac/image_view.h"
#include "Client/public_zodivi/ZODivi/WVncMP/mac/picture_scaler.h"
#include "app/ui/meeting/assembly/data_area_panel.h"
#include "app/ui/meeting/dataarea/data_area_widgets.h"
#include "app/ui/meeting/share/share_widgets.h"
#include "app/ui/meeting/share/vnc_view_ctrl.h"
#include "platform/ui/qt_timers.h"

namespace {

std::unique_ptr<QApplication>& AppHolder() {
  static std::unique_ptr<QApplication> app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char arg0[] = "bench_data_area";
    static char* argv[] = {arg0, nullptr};
    auto a = std::make_unique<QApplication>(argc, argv);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    return a;
  }();
  return app;
}

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kTabBar = 32;
// The share tab's zoom menu above its picture.
constexpr int kZoomBar = zvmeeting::VncViewWidget::kTopHeight;

class Users : public zvmeeting::DataAreaUsers {
 public:
  std::optional<zvmodels::RoomUserInfoObj> getLocalUser() override { return getUser(1); }
  std::optional<zvmodels::RoomUserInfoObj> getUser(uint64_t id) override {
    zvmodels::RoomUserInfoObj user;
    user.dwUserID = id;
    user.bDataState = id == 1 ? 2 : 0;
    return user;
  }
  uint64_t getLocalUserID() override { return 1; }
};

// A viewer that starts at once: it makes the image view in the tab's
// document view and reports a 1080p desktop, as the room's viewer does
// once the first picture arrives.
class InstantViewer : public zvmeeting::VncViewerPort {
 public:
  bool Start(uint64_t, const zvadaptors::VNCViewConfigObj& config,
             std::weak_ptr<zvadaptors::VNCViewDelegate> delegate) override {
    view = vncview::mac::NSImageVncView::Create(config.hWndParent);
    view->setVideoWidth(kWidth, kHeight, 32);
    QMetaObject::invokeMethod(qApp, [delegate] {
      if (auto d = delegate.lock()) d->onVNCCallBack({kWidth, kHeight});
    }, Qt::QueuedConnection);
    return true;
  }
  void Stop() override {}
  bool SetConfig(const zvadaptors::VNCViewConfigObj&) override { return true; }
  bool GetConfig(zvadaptors::VNCViewConfigObj*) override { return true; }
  QPointer<vncview::mac::NSImageVncView> view;
};

// A data area showing another participant's desktop at 1080p, on the
// screen (offscreen), its tab at `zoom`, its picture's visible area
// `visible` (the frame's size unless given).
struct Area {
  explicit Area(int64_t zoom = 100, QSize visible = QSize(kWidth, kHeight)) {
    AppHolder();
    zvframe::DataAreaPanelEnv env;
    env.users = &users;
    env.timers = &timers;
    env.boards = [](IMultiWhiteBoardNotify*) -> IWMultiWhiteBoard* { return nullptr; };
    env.viewer = viewer;
    env.postMain = [](std::function<void()> work) {
      QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
    };
    panel = std::make_unique<zvframe::DataAreaPanel>(std::move(env));
    panel->view()->resize(visible.width(), visible.height() + kTabBar + kZoomBar);
    panel->view()->show();
    panel->OnUserVNCState(2, 2);
    QApplication::processEvents();
    tab = panel->view()->findChild<zvmeeting::VncViewWidget*>();
    for (const auto& [id, item] : panel->area()->dic_MeetingDataCtrls())
      if (auto vnc = std::dynamic_pointer_cast<zvmeeting::DVNZVViewVNCCtrl>(item)) vnc->whenMenuChange(zoom);
    QApplication::processEvents();
    QApplication::processEvents();
  }
  ~Area() {
    if (viewer->view) viewer->view->destroy();
    panel->destroy();
    panel.reset();
    QApplication::processEvents();
  }
  // Hands rows [top, bottom) of `frame` to the view and lets Qt repaint
  // what it asks for.
  void Present(const QImage& frame, int top, int bottom) {
    viewer->view->render(frame.constBits(), static_cast<uint32_t>(frame.sizeInBytes()), top, bottom);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
  }
  Users users;
  platform::ui::QtTimers timers;
  std::shared_ptr<InstantViewer> viewer = std::make_shared<InstantViewer>();
  std::unique_ptr<zvframe::DataAreaPanel> panel;
  zvmeeting::VncViewWidget* tab = nullptr;
};

QImage Frame() {
  QImage frame(kWidth, kHeight, QImage::Format_RGB32);
  for (int y = 0; y < kHeight; ++y) {
    auto* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
    for (int x = 0; x < kWidth; ++x) line[x] = qRgb(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF);
  }
  return frame;
}

// The present of a whole 1080p frame, measured once per run (the
// process's CPU time per frame: Qt spreads large image work over its
// thread pool) for the ratio counters.
double PresentMicros(const QImage& frame) {
  static double micros = [&frame] {
    QImage surface(kWidth, kHeight + kTabBar, QImage::Format_ARGB32_Premultiplied);
    constexpr int kRounds = 1000;
    // Warmed first: the surface's pages are new.
    std::clock_t start = 0;
    for (int i = -100; i < kRounds; ++i) {
      if (i == 0) start = std::clock();
      QPainter painter(&surface);
      painter.drawImage(0, kTabBar, frame);
    }
    return 1e6 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC / kRounds;
  }();
  return micros;
}

void BM_ViewerPresent1080p(benchmark::State& state) {
  AppHolder();
  const QImage frame = Frame();
  QImage surface(kWidth, kHeight + kTabBar, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&surface);
    painter.drawImage(0, kTabBar, frame);
    painter.end();
    benchmark::DoNotOptimize(surface.constBits());
  }
}
BENCHMARK(BM_ViewerPresent1080p)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// The viewer's image view as a window of its own, 1920 x 1080: what the
// viewer costs for a changed frame without any tab around it.
struct OwnWindow {
  OwnWindow() {
    AppHolder();
    view = vncview::mac::NSImageVncView::Create(nullptr);
    view->resize(kWidth, kHeight);
    view->setVideoWidth(kWidth, kHeight, 32);
    QApplication::processEvents();
    QApplication::processEvents();
  }
  ~OwnWindow() {
    view->destroy();
    QApplication::processEvents();
  }
  void Present(const QImage& frame, int top, int bottom) {
    view->render(frame.constBits(), static_cast<uint32_t>(frame.sizeInBytes()), top, bottom);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
  }
  QPointer<vncview::mac::NSImageVncView> view;
};

// Two frames that differ everywhere, handed in turn.
struct Frames {
  Frames() { images[1].invertPixels(); }
  const QImage& next() { return images[turn ^= 1]; }
  QImage images[2] = {Frame(), Frame()};
  int turn = 0;
};

// A whole changed frame in the view's own window, measured once per run
// as PresentMicros is.
double OwnWindowMicros() {
  static double micros = [] {
    OwnWindow own;
    Frames frames;
    constexpr int kRounds = 300;
    std::clock_t start = 0;
    for (int i = -50; i < kRounds; ++i) {
      if (i == 0) start = std::clock();
      own.Present(frames.next(), 0, kHeight);
    }
    return 1e6 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC / kRounds;
  }();
  return micros;
}

void BM_ViewerOwnWindowChangedFrame(benchmark::State& state) {
  OwnWindow own;
  Frames frames;
  const int rows = static_cast<int>(state.range(0));
  const int top = (kHeight - rows) / 2;
  own.Present(frames.next(), 0, kHeight);
  for (auto _ : state) own.Present(frames.next(), top, top + rows);
}
BENCHMARK(BM_ViewerOwnWindowChangedFrame)
    ->ArgName("rows")
    ->Arg(kHeight)
    ->Arg(120)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

// Shows a whole first frame, then a changed frame an iteration (the middle
// `rows` rows); fails the run when a frame went unpainted. The paints seen.
int PresentChangedFrames(benchmark::State& state, Area& area, int rows) {
  Frames frames;
  const int top = (kHeight - rows) / 2;
  area.Present(frames.next(), 0, kHeight);
  const int painted = area.viewer->view->paintedCount();
  for (auto _ : state) area.Present(frames.next(), top, top + rows);
  const int paints = area.viewer->view->paintedCount() - painted;
  if (paints < static_cast<int>(state.iterations())) state.SkipWithError("a frame was not painted");
  return paints;
}

// A changed frame in the tab: range(0) the zoom (100, 50, 25, 75, 150 or 1 for
// the automatic fit), range(1) the rows changed (1080: all of them; else a
// band of that many rows in the middle). Counters: the cost over the
// plain present of a whole frame (x_present) and over the view's own
// window showing a whole changed frame (x_own: what the tab adds).
void BM_DataAreaDesktopTabChangedFrame(benchmark::State& state) {
  const int64_t zoom = state.range(0);
  const int rows = static_cast<int>(state.range(1));
  const double present = PresentMicros(Frame());
  const double own = OwnWindowMicros();
  Area area(zoom);
  const int paints = PresentChangedFrames(state, area, rows);
  state.counters["paints"] = static_cast<double>(paints) / static_cast<double>(state.iterations());
  const auto ratio = [&state](double micros) {
    return benchmark::Counter(static_cast<double>(state.iterations()) * micros * 1e-6,
                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  };
  state.counters["x_present"] = ratio(present);
  state.counters["x_own"] = ratio(own);
  // The picture's size in the tab (a half or a quarter take the fast mean).
  state.counters["view_w"] = area.viewer->view->width();
  state.counters["view_h"] = area.viewer->view->height();
}
BENCHMARK(BM_DataAreaDesktopTabChangedFrame)
    ->ArgNames({"zoom", "rows"})
    ->Args({100, kHeight})
    ->Args({50, kHeight})
    ->Args({25, kHeight})
    ->Args({75, kHeight})
    ->Args({150, kHeight})
    ->Args({1, kHeight})
    ->Args({100, 120})
    ->Args({50, 120})
    ->Args({75, 120})
    ->Args({150, 120})
    ->Args({1, 120})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

// The automatic fit in a tab whose visible area is two thirds of the
// frame both ways (1280 x 720): a changed frame, whole (rows 1080) or a
// band of 120 rows, over the view's own window showing a whole changed
// frame (x_own).
void BM_DataAreaDesktopTabChangedFrameTwoThirds(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const double own = OwnWindowMicros();
  Area area(1, QSize(kWidth * 2 / 3, kHeight * 2 / 3));
  PresentChangedFrames(state, area, rows);
  state.counters["x_own"] = benchmark::Counter(static_cast<double>(state.iterations()) * own * 1e-6,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["view_w"] = area.viewer->view->width();
  state.counters["view_h"] = area.viewer->view->height();
}
BENCHMARK(BM_DataAreaDesktopTabChangedFrameTwoThirds)
    ->ArgName("rows")
    ->Arg(kHeight)
    ->Arg(120)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

void BM_DataAreaDesktopTabPaint(benchmark::State& state) {
  Area area;
  QImage surface(area.panel->view()->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    area.panel->view()->render(&surface);
    benchmark::DoNotOptimize(surface.constBits());
  }
  state.counters["tabs"] = static_cast<double>(area.panel->area()->dic_MeetingDataCtrls().size());
}
BENCHMARK(BM_DataAreaDesktopTabPaint)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void BM_DataAreaDesktopTabPaintWithPresent(benchmark::State& state) {
  Area area;
  const QImage frame = Frame();
  QImage surface(area.panel->view()->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    area.panel->view()->render(&surface);
    QPainter painter(&surface);
    painter.drawImage(0, kTabBar, frame);
    painter.end();
    benchmark::DoNotOptimize(surface.constBits());
  }
}
BENCHMARK(BM_DataAreaDesktopTabPaintWithPresent)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// The frame copy a changed 1080p frame costs the view, by itself:
// range(0) 0 the plain copy (a picture drawn pixel for pixel), 1 the copy
// with the kept half-size picture made in the same pass, 2 the copy and
// then the half made from the copied frame (two passes).
void BM_ViewerFrameCopy(benchmark::State& state) {
  const Frames source;
  QImage frame(kWidth, kHeight, QImage::Format_RGB32);
  frame.fill(0);
  QImage half(kWidth / 2, kHeight / 2, QImage::Format_RGB32);
  half.fill(0);
  const int mode = static_cast<int>(state.range(0));
  int turn = 0;
  for (auto _ : state) {
    const uint8_t* data = source.images[turn ^= 1].constBits();
    using vncview::mac::NSImageVncView;
    NSImageVncView::CopyRows(data, &frame, mode == 1 ? &half : nullptr, 0, kHeight);
    if (mode == 2) NSImageVncView::ScaleRows(frame, &half, 0, kHeight);
    benchmark::DoNotOptimize(half.constBits());
  }
}
BENCHMARK(BM_ViewerFrameCopy)->ArgName("half")->Arg(0)->Arg(1)->Arg(2)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// The picture scaler by itself on a changed 1080p frame, range(0) the zoom:
// 75, the frame copied with the kept picture made in the same pass; 150,
// the part a 1920 x 1080 area shows of the picture at that size, scaled
// into a surface of the window's format (opaque) and around the cache, as
// the view paints so large an area, the frame copied first as the view
// does.
void BM_ViewerScaledFrame(benchmark::State& state) {
  const Frames source;
  QImage frame(kWidth, kHeight, QImage::Format_RGB32);
  frame.fill(0);
  const int zoom = static_cast<int>(state.range(0));
  const QSize size(kWidth * zoom / 100, kHeight * zoom / 100);
  QImage scaled(size, QImage::Format_RGB32);
  scaled.fill(0);
  QImage surface(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  surface.fill(0);
  int turn = 0;
  for (auto _ : state) {
    const uint8_t* data = source.images[turn ^= 1].constBits();
    using vncview::mac::NSImageVncView;
    if (zoom < 100) {
      NSImageVncView::CopyRows(data, &frame, &scaled, 0, kHeight);
    } else {
      NSImageVncView::CopyRows(data, &frame, nullptr, 0, kHeight);
      vncview::mac::ScaleArea(frame, size, QRect(0, 0, kWidth, kHeight), &surface, QPoint(0, 0), true, true);
    }
    benchmark::DoNotOptimize(surface.constBits());
    benchmark::DoNotOptimize(scaled.constBits());
  }
}
BENCHMARK(BM_ViewerScaledFrame)->ArgName("zoom")->Arg(75)->Arg(150)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

}  // namespace

// The application goes before the program's static destructors, which
// would otherwise run after Qt's own globals are gone.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  AppHolder().reset();
  return 0;
}
