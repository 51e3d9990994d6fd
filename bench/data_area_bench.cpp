// The meeting data area's paint cost with a desktop-share tab at 1080p, on
// Qt's offscreen platform: the whole area (tab bar, the share tab's view
// and bottom bar) rendered once per changed frame, against the viewer's own
// present of a 1920 x 1080 frame (one image drawn into a surface of the
// same size), and the two together. The figure is the ratio of "together"
// to "present": what the tab adds to each changed frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>

#include "app/ui/meeting/assembly/data_area_panel.h"
#include "app/ui/meeting/dataarea/data_area_widgets.h"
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

class InstantViewer : public zvmeeting::VncViewerPort {
 public:
  bool Start(uint64_t, const zvadaptors::VNCViewConfigObj&, std::weak_ptr<zvadaptors::VNCViewDelegate>) override {
    return true;
  }
  void Stop() override {}
  bool SetConfig(const zvadaptors::VNCViewConfigObj&) override { return true; }
  bool GetConfig(zvadaptors::VNCViewConfigObj*) override { return true; }
};

// A data area showing another participant's desktop at 1080p.
struct Area {
  Area() {
    AppHolder();
    zvframe::DataAreaPanelEnv env;
    env.users = &users;
    env.timers = &timers;
    env.boards = [](IMultiWhiteBoardNotify*) -> IWMultiWhiteBoard* { return nullptr; };
    env.viewer = std::make_shared<InstantViewer>();
    env.postMain = [](std::function<void()> work) {
      QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
    };
    panel = std::make_unique<zvframe::DataAreaPanel>(std::move(env));
    panel->view()->resize(kWidth, kHeight + kTabBar);
    panel->OnUserVNCState(2, 2);
    QApplication::processEvents();
  }
  ~Area() {
    panel->destroy();
    panel.reset();
    QApplication::processEvents();
  }
  Users users;
  platform::ui::QtTimers timers;
  std::unique_ptr<zvframe::DataAreaPanel> panel;
};

QImage Frame() {
  QImage frame(kWidth, kHeight, QImage::Format_RGB32);
  for (int y = 0; y < kHeight; ++y) {
    auto* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
    for (int x = 0; x < kWidth; ++x) line[x] = qRgb(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF);
  }
  return frame;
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
BENCHMARK(BM_ViewerPresent1080p)->Unit(benchmark::kMicrosecond);

void BM_DataAreaDesktopTabPaint(benchmark::State& state) {
  Area area;
  QImage surface(kWidth, kHeight + kTabBar, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    area.panel->view()->render(&surface);
    benchmark::DoNotOptimize(surface.constBits());
  }
  state.counters["tabs"] = static_cast<double>(area.panel->area()->dic_MeetingDataCtrls().size());
}
BENCHMARK(BM_DataAreaDesktopTabPaint)->Unit(benchmark::kMicrosecond);

void BM_DataAreaDesktopTabPaintWithPresent(benchmark::State& state) {
  Area area;
  const QImage frame = Frame();
  QImage surface(kWidth, kHeight + kTabBar, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    area.panel->view()->render(&surface);
    QPainter painter(&surface);
    painter.drawImage(0, kTabBar, frame);
    painter.end();
    benchmark::DoNotOptimize(surface.constBits());
  }
}
BENCHMARK(BM_DataAreaDesktopTabPaintWithPresent)->Unit(benchmark::kMicrosecond);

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
