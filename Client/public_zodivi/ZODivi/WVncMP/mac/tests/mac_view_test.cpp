// The viewer's window on Qt: the letterbox table, StopView while the viewer
// thread waits for the main thread (repeated), and under a private Xvfb the
// image view showing the frame aspect-fit with the view's input reaching
// the connection.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVncMP/mac/gl_view.h"
#include "Client/public_zodivi/ZODivi/WVncMP/mac/image_view.h"
#include "Client/public_zodivi/ZODivi/WVncMP/mac/picture_scaler.h"
#include "Client/public_zodivi/ZODivi/WVncMP/mac/render_bridge.h"
#include "Client/public_zodivi/ZODivi/WVncMP/mac/view_window_mac.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/event_filter.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/tests/vncmp_test_support.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/tests/host_stream.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/view_connection.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/vnc_view_mp.h"
#include "platform/main_run_loop.h"
#include "platform/ui/tests/ui_test_env.h"
#include "tools/testing/process_harness.h"

// The X headers define macros (Bool, Status, None) that Qt's and gtest's
// headers use as names, so they come last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// The tests below name Qt's key events.
#undef KeyPress
#undef KeyRelease

namespace {

using vncviewtest::Bytes;
using vncviewtest::HostStream;

TEST(ViewerLetterbox, Table) {
  struct Case {
    int W, H, w, h;
    vncview::ViewRect want;
  } cases[] = {
      {800, 600, 1600, 900, {0, 75, 800, 525}},
      {1600, 900, 800, 600, {200, 0, 1400, 900}},
      {800, 600, 400, 300, {0, 0, 800, 600}},
      {1000, 500, 333, 101, {0, 98, 1000, 402}},  // 303.3 -> 303, margin -98.5 -> 98
  };
  for (const auto& c : cases) {
    vncview::ViewRect r = vncview::mac::LetterboxRect(c.W, c.H, c.w, c.h);
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
              (std::vector<int>{c.want.left, c.want.top, c.want.right, c.want.bottom}))
        << c.w << "x" << c.h << " in " << c.W << "x" << c.H;
  }
}

struct NullSink : ICommonDataSink {
  HRESULT OnCommonData(uint64_t, const uint8_t*, uint32_t) override { return 0; }
};

// The viewer thread creates its window at ServerInit and waits for the
// main thread to make the view; this thread, the loop's, never runs it and
// stops the viewer instead. Every stop must come back at once.
TEST(ViewerStop, StopViewDuringAMainThreadWaitReturnsPromptly) {
  toolstest::ClientFramework framework("/tmp/zorvex_vncview_stopXXXXXX");
  ASSERT_NE(framework.factory(), nullptr);
  platform::MainRunLoop loop;
  vncview::mac::RegisterViewWindow();
  vncmptest::CountingAllocator alloc;
  vncmptest::ScriptWriter out;
  vncmptest::Reader reader;
  vncmp::CVncMPMsgProcessor host;
  host.Init(&alloc, &reader, &out, 1u << 20, false);
  Bytes stream = HostStream().handshake().serverInit(64, 48, vncviewtest::k888).bytes;
  out.sent.clear();
  host.WriteData(stream.data(), static_cast<uint32_t>(stream.size()));
  ASSERT_FALSE(out.sent.empty());
  NullSink sink;
  for (int i = 0; i < 100; i++) {
    int32_t result = 0;
    auto* unknown = vncview::CVncViewMP::CreateInstance(nullptr, framework.factory(), &result);
    ASSERT_NE(unknown, nullptr);
    IVncViewMP* viewer = nullptr;
    ASSERT_EQ(unknown->NonDelegatingQueryInterface(IID_IVncViewMP, reinterpret_cast<void**>(&viewer)), 0);
    auto* impl = static_cast<vncview::CVncViewMP*>(viewer);
    impl->stopSignal()->SetLoop(loop.GetHandle());
    ASSERT_EQ(viewer->Initialize(nullptr, nullptr), 0);
    VNCViewConfig_S cfg;
    ASSERT_EQ(viewer->StartNoNetView(&cfg), 0);
    ASSERT_EQ(viewer->SetCommonDataSink(&sink), 0);
    for (const Bytes& m : out.sent) viewer->WriteVncData(m.data(), static_cast<uint32_t>(m.size()));
    // The viewer thread is waiting once its task sits in the loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (loop.PendingCount() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_GT(loop.PendingCount(), 0u) << "iteration " << i;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(viewer->StopView(), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(2)) << "iteration " << i;
    viewer->Release();
    // Whatever the stop left queued (the view's removal) is dropped unrun.
    while (loop.PendingCount() > 0) loop.RunOnce();
  }
  vncview::CVNCViewConnection::SetPlatformWindowFactory(nullptr);
}

class ViewerWindowOnQt : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ui_test::StartUi()) GTEST_SKIP() << "no X server";
    vncview::mac::RegisterViewWindow();
    proc.Init(&alloc, &reader, &out, 1u << 20, false);
  }
  void TearDown() override { vncview::CVNCViewConnection::SetPlatformWindowFactory(nullptr); }

  // Client messages after the handshake, as (type, bytes).
  std::vector<Bytes> Messages() {
    Bytes all;
    for (const auto& m : out.sent) all.insert(all.end(), m.begin() + vncmp::kVncDataHeadSize, m.end());
    std::vector<Bytes> msgs;
    size_t i = 14;
    while (i < all.size()) {
      size_t n = all[i] == 3 ? 10 : all[i] == 4 ? 8 : all[i] == 5 ? 6 : 0;
      if (n == 0 || i + n > all.size()) break;
      msgs.emplace_back(all.begin() + static_cast<long>(i), all.begin() + static_cast<long>(i + n));
      i += n;
    }
    return msgs;
  }

  vncmptest::CountingAllocator alloc;
  vncmptest::ScriptWriter out;
  vncmptest::Reader reader;
  vncmp::CVncMPMsgProcessor proc;
};

// Feeds a 320 x 120 desktop, left half red and right half blue, on a
// viewer thread of its own while this thread turns Qt's loop.
void ShowRedBlue(vncview::CVNCViewConnection& conn) {
  const int w = 320, h = 120;
  Bytes red = vncviewtest::SolidRaw32(w / 2, h, 0x00FF0000), blue = vncviewtest::SolidRaw32(w / 2, h, 0x000000FF);
  HostStream s;
  s.handshake().serverInit(w, h, vncviewtest::k888);
  s.update(2).rect(0, 0, w / 2, h, rfb::encodingRaw, red).rect(w / 2, 0, w / 2, h, rfb::encodingRaw, blue);
  std::atomic<bool> fed{false};
  std::thread viewer_thread([&] {
    conn.OnData(s.bytes.data(), static_cast<uint32_t>(s.bytes.size()));
    fed = true;
  });
  // The viewer thread waits for this one to make the view: the wait is
  // generous, since the first OpenGL view on a loaded machine is slow.
  const bool done = ui_test::SpinUntil([&] { return fed.load(); }, std::chrono::seconds(60));
  if (!done) viewer_thread.detach();  // still waiting for this thread: joining would hang
  ASSERT_TRUE(done);
  viewer_thread.join();
}

TEST_F(ViewerWindowOnQt, ShowsTheFrameAspectFitAndSendsItsInput) {
  VNCViewConfig_S cfg;
  cfg.bSendKeyboardEvent = 1;
  cfg.bSendPointerEvent = 1;
  vncview::CVNCViewConnection conn;
  conn.SetConfig(cfg, vncview::kRenderModeWindow, nullptr);
  conn.Init(&proc);
  ASSERT_NO_FATAL_FAILURE(ShowRedBlue(conn));
  auto* view = dynamic_cast<vncview::mac::NSImageVncView*>(
      static_cast<vncview::mac::NSVncRender*>(conn.window()->GetHandle()));
  ASSERT_NE(view, nullptr);
  view->resize(800, 600);
  ASSERT_TRUE(ui_test::SpinUntil([&] { return view->renderedCount() >= 1 && view->paintedCount() >= 1; }));
  QImage shot = view->grab().toImage();
  ASSERT_EQ(shot.width(), 800);
  // 320 x 120 in 800 x 600: 800 x 300 at y 150, black above and below.
  EXPECT_EQ(shot.pixelColor(400, 50), QColor(Qt::black));
  EXPECT_EQ(shot.pixelColor(200, 300), QColor(255, 0, 0));
  EXPECT_EQ(shot.pixelColor(600, 300), QColor(0, 0, 255));
  EXPECT_EQ(shot.pixelColor(400, 560), QColor(Qt::black));

  // Input on the view reaches the host as key and pointer messages in
  // desktop pixels; a click on the black bar maps to the nearest edge.
  out.sent.clear();
  QKeyEvent down(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a");
  QApplication::sendEvent(view, &down);
  QApplication::sendEvent(view, &up);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(400, 300), QPointF(400, 300), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(view, &press);
  Bytes all;
  for (const auto& m : out.sent) all.insert(all.end(), m.begin() + vncmp::kVncDataHeadSize, m.end());
  ASSERT_EQ(all.size(), 8u + 8u + 6u);
  EXPECT_EQ(Bytes(all.begin(), all.begin() + 8), (Bytes{4, 1, 0, 0, 0, 0, 0, 0x61}));
  EXPECT_EQ(Bytes(all.begin() + 8, all.begin() + 16), (Bytes{4, 0, 0, 0, 0, 0, 0, 0x61}));
  EXPECT_EQ(Bytes(all.begin() + 16, all.end()), (Bytes{5, 1, 0, 160, 0, 60}));
  conn.Close("test");
  ui_test::SpinUntil([] { return false; }, std::chrono::milliseconds(50));
}

// The owner of the view sizes it from the viewer's size report: a zoom of
// the remote desktop's size, or the desktop fitted into its visible area.
// Each new view size makes the next report, so the report must stay the
// desktop's size at every view size; a report of the picture fitted into
// the view would shrink the view at every zoom below 100 % and grow it
// above.
std::string Text(const QSize& size) { return std::to_string(size.width()) + "x" + std::to_string(size.height()); }

TEST_F(ViewerWindowOnQt, SizeReportsStayTheDesktopsSizeWhileTheOwnerZoomsFromThem) {
  vncview::CVNCViewConnection conn;
  conn.SetConfig(VNCViewConfig_S{}, vncview::kRenderModeWindow, nullptr);
  conn.Init(&proc);
  ASSERT_NO_FATAL_FAILURE(ShowRedBlue(conn));  // a 320 x 120 desktop
  auto* view = dynamic_cast<vncview::mac::NSImageVncView*>(
      static_cast<vncview::mac::NSVncRender*>(conn.window()->GetHandle()));
  ASSERT_NE(view, nullptr);
  vncview::CViewWindow* window = conn.window();
  const QSize visible(800, 600);
  view->resize(visible);
  window->SetWindowRect({0, 0, visible.width(), visible.height()});
  uint64_t window_size = 0;
  int64_t report = 0;
  ASSERT_TRUE(window->CheckViewSize(&window_size, &report));
  EXPECT_EQ(window_size, (800u << 16) | 600u);
  QSize desktop(static_cast<int>(report >> 16), static_cast<int>(report & 0xFFFF));
  EXPECT_EQ(Text(desktop), "320x120");

  struct Case {
    const char* name;
    int percent;  // 0: fitted into the visible area
    QSize view;   // the view's size once the owner has settled
  };
  const Case cases[] = {
      {"100 %", 100, {320, 120}}, {"50 %", 50, {160, 60}}, {"fit", 0, {800, 600}}, {"200 %", 200, {640, 240}},
      {"50 % again", 50, {160, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rounds of the owner's loop: size the view from the last report, let
    // the viewer fit its picture, take the report that follows.
    for (int round = 0; round < 4; ++round) {
      const QSize size = c.percent == 0 ? visible : desktop * c.percent / 100;
      view->resize(size);
      window->SetWindowRect({0, 0, size.width(), size.height()});
      if (window->CheckViewSize(&window_size, &report)) {
        EXPECT_EQ(window_size, (static_cast<uint64_t>(size.width()) << 16) | static_cast<uint64_t>(size.height()));
        desktop = QSize(static_cast<int>(report >> 16), static_cast<int>(report & 0xFFFF));
      }
    }
    EXPECT_EQ(Text(desktop), "320x120");
    EXPECT_EQ(Text(view->size()), Text(c.view));
    // The picture fills the view at a zoom, and keeps the desktop's aspect
    // when fitted.
    vncview::ViewRect picture;
    conn.window()->GetWindowRect(&picture);
    const vncview::ViewRect want =
        c.percent == 0 ? vncview::ViewRect{0, 150, 800, 450} : vncview::ViewRect{0, 0, c.view.width(), c.view.height()};
    EXPECT_TRUE(vncview::SameViewRect(picture, want))
        << picture.left << "," << picture.top << "," << picture.right << "," << picture.bottom;
  }
  conn.Close("test");
  ui_test::SpinUntil([] { return false; }, std::chrono::milliseconds(50));
}

}  // namespace

namespace {

// The OpenGL view in place of the image view: the same frame drawn by the
// GL child on the letterbox, read back from its framebuffer.
TEST_F(ViewerWindowOnQt, OpenGLViewDrawsTheFrameOnTheLetterbox) {
  vncview::mac::SetViewCreator([](void* parent) -> vncview::mac::NSVncRender* {
    return vncview::mac::NSOpenGLVncView::Create(parent);
  });
  vncview::CVNCViewConnection conn;
  conn.SetConfig(VNCViewConfig_S{}, vncview::kRenderModeWindow, nullptr);
  conn.Init(&proc);
  ASSERT_NO_FATAL_FAILURE(ShowRedBlue(conn));
  auto* view = dynamic_cast<vncview::mac::NSOpenGLVncView*>(
      static_cast<vncview::mac::NSVncRender*>(conn.window()->GetHandle()));
  ASSERT_NE(view, nullptr);
  view->resize(800, 600);
  // Draw again at the new size, as the next update would.
  std::atomic<bool> drawn{false};
  std::thread redraw([&] {
    conn.window()->OnDraw();  // waits for this thread's loop
    drawn = true;
  });
  const bool ok = ui_test::SpinUntil([&] { return drawn.load() && view->glView()->PaintedCount() >= 1; });
  ui_test::SpinUntil([&] { return drawn.load(); });
  redraw.join();
  ASSERT_TRUE(ok);
  EXPECT_EQ(view->glView()->geometry(), QRect(0, 150, 800, 300));
  ASSERT_TRUE(ui_test::SpinUntil([&] {
    QImage fb = view->glView()->grabFramebuffer();
    return fb.width() == 800 && fb.pixelColor(200, 150) == QColor(255, 0, 0) &&
           fb.pixelColor(600, 150) == QColor(0, 0, 255);
  }));
  conn.Close("test");
  vncview::mac::SetViewCreator(nullptr);
  ui_test::SpinUntil([] { return false; }, std::chrono::milliseconds(50));
}

}  // namespace

namespace {

// The view's input on its own, through its filter and connection
// controller: a key goes up as the symbol it went down with; pointers
// without a frame are dropped and outside the letterbox clamped to the
// desktop's edge; the wheel clicks once per event.
TEST_F(ViewerWindowOnQt, ViewInputKeepsKeysPairedAndPointersInside) {
  vncview::mac::NSImageVncView view(nullptr);
  view.resize(400, 300);
  std::vector<std::pair<uint32_t, bool>> keys;
  std::vector<std::array<int, 3>> pointers;
  view.setCallback([&](uint32_t k, bool d) { keys.emplace_back(k, d); },
                   [&](int x, int y, int m) { pointers.push_back({x, y, m}); });
  vncinput::EventFilter::ResetMoveThrottleForTesting();
  QMouseEvent early(QEvent::MouseMove, QPointF(10, 10), QPointF(10, 10), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&view, &early);
  EXPECT_TRUE(pointers.empty());  // no frame yet: nothing to map to

  QKeyEvent down(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 30, 0, 0, "a");
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, 30, 0, 0, "A");  // Caps came on meanwhile
  QApplication::sendEvent(&view, &down);
  QApplication::sendEvent(&view, &up);
  EXPECT_EQ(keys, (std::vector<std::pair<uint32_t, bool>>{{0x61, true}, {0x61, false}}));

  view.setVideoWidth(200, 100, 32);  // letterbox (0, 50, 400, 250) in 400 x 300
  struct Case {
    int x, y, dx, dy;
  } cases[] = {{200, 150, 100, 50}, {0, 50, 0, 0}, {399, 10, 199, 0}, {5, 299, 2, 99}};
  for (const auto& c : cases) {
    pointers.clear();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(c.x, c.y), QPointF(c.x, c.y), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(c.x, c.y), QPointF(c.x, c.y), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    QApplication::sendEvent(&view, &release);
    EXPECT_EQ(pointers, (std::vector<std::array<int, 3>>{{c.dx, c.dy, 1}, {c.dx, c.dy, 0}})) << c.x << "," << c.y;
  }
  // One wheel click per event however far it turned: the wheel-up bit
  // down, then up again.
  pointers.clear();
  QWheelEvent wheel(QPointF(200, 150), QPointF(200, 150), QPoint(), QPoint(0, 360), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&view, &wheel);
  EXPECT_EQ(pointers, (std::vector<std::array<int, 3>>{{100, 50, 8}, {100, 50, 0}}));

  // A button still down when the callbacks go is released through them.
  QMouseEvent hold(QEvent::MouseButtonPress, QPointF(200, 150), QPointF(200, 150), Qt::RightButton, Qt::RightButton,
                   Qt::NoModifier);
  QApplication::sendEvent(&view, &hold);
  pointers.clear();
  view.setCallback(nullptr, nullptr);
  EXPECT_EQ(pointers, (std::vector<std::array<int, 3>>{{100, 50, 0}}));
}

}  // namespace

namespace {

// A private config folder for the run: the view takes its input profile
// from the user's settings, which would otherwise be written to the home
// folder.
class PrivateConfigFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zorvex_vncviewmac_configXXXXXX";
    if (mkdtemp(tmpl.data())) {
      folder_ = tmpl;
      setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    }
  }
  void TearDown() override {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

 private:
  std::string folder_;
};
[[maybe_unused]] const auto* const g_config = ::testing::AddGlobalTestEnvironment(new PrivateConfigFolder);

// RFB client messages as "K ffe1 d" (key events) and "P x,y mask" (pointer
// events); update requests are left out.
std::vector<std::string> InputMessages(const std::vector<Bytes>& sent) {
  Bytes all;
  for (const auto& m : sent) all.insert(all.end(), m.begin() + vncmp::kVncDataHeadSize, m.end());
  std::vector<std::string> out;
  size_t i = 0;
  char buf[48];
  while (i < all.size()) {
    const uint8_t type = all[i];
    const size_t n = type == 3 ? 10 : type == 4 ? 8 : type == 5 ? 6 : 0;
    if (n == 0 || i + n > all.size()) break;
    const uint8_t* m = &all[i];
    if (type == 4) {
      const uint32_t sym = (uint32_t{m[4]} << 24) | (uint32_t{m[5]} << 16) | (uint32_t{m[6]} << 8) | m[7];
      std::snprintf(buf, sizeof(buf), "K %x %s", sym, m[1] ? "d" : "u");
      out.emplace_back(buf);
    } else if (type == 5) {
      std::snprintf(buf, sizeof(buf), "P %d,%d %d", (m[2] << 8) | m[3], (m[4] << 8) | m[5], m[1]);
      out.emplace_back(buf);
    }
    i += n;
  }
  return out;
}

std::vector<std::string> Only(char kind, const std::vector<std::string>& log) {
  std::vector<std::string> out;
  for (const auto& s : log)
    if (s[0] == kind) out.push_back(s);
  return out;
}

// Keys typed and buttons pressed on the viewer's display (XTest on the
// private Xvfb) reach the host as RFB key and pointer events: through Qt,
// the input adapter, the view's filter and connection controller, the
// window's input context and the connection's writer.
class ViewerWindowTyping : public ViewerWindowOnQt {
 protected:
  void SetUp() override {
    ViewerWindowOnQt::SetUp();
    if (IsSkipped()) return;
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    int ev, err, major, minor;
    if (!XTestQueryExtension(display_, &ev, &err, &major, &minor)) GTEST_SKIP() << "no XTest";
    VNCViewConfig_S cfg;
    cfg.bSendKeyboardEvent = 1;
    cfg.bSendPointerEvent = 1;
    conn_.SetConfig(cfg, vncview::kRenderModeWindow, nullptr);
    conn_.Init(&proc);
    ASSERT_NO_FATAL_FAILURE(ShowRedBlue(conn_));
    view_ = dynamic_cast<vncview::mac::NSImageVncView*>(
        static_cast<vncview::mac::NSVncRender*>(conn_.window()->GetHandle()));
    ASSERT_NE(view_, nullptr);
    // 320 x 120 in 600 x 400: drawn at (0, 87)-(600, 313), all on the
    // 640 x 480 screen.
    view_->move(0, 0);
    view_->resize(600, 400);
    view_->activateWindow();
    ASSERT_TRUE(ui_test::SpinUntil([&] { return view_->isActiveWindow() && view_->hasFocus(); }));
    // The display and Qt outlive a case, and Qt drops a move to the point
    // where it last saw the pointer: a case moving to where the case before
    // left the pointer would see nothing arrive. Each case starts with the
    // pointer parked on the black bar, on one of two spots that no case
    // moves to: the one the pointer is not on.
    struct Spot {
      QPoint at;
      const char* arrives_as;
    };
    const Spot spots[] = {{view_->mapToGlobal(QPoint(10, 10)), "P 5,0 0"},
                          {view_->mapToGlobal(QPoint(20, 10)), "P 10,0 0"}};
    Window root, child;
    int x = 0, y = 0, wx, wy;
    unsigned mask;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x, &y, &wx, &wy, &mask);
    const Spot& park = spots[QPoint(x, y) == spots[0].at ? 1 : 0];
    out.sent.clear();  // the handshake: what follows is input
    XTestFakeMotionEvent(display_, -1, park.at.x(), park.at.y(), CurrentTime);
    XFlush(display_);
    ASSERT_TRUE(ui_test::SpinUntil([&] {
      auto log = InputMessages(out.sent);
      return !log.empty() && log.back() == park.arrives_as;
    })) << "the pointer parked on the view was never reported as " << park.arrives_as;
    out.sent.clear();
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
    conn_.Close("test");
    ui_test::SpinUntil([] { return false; }, std::chrono::milliseconds(50));
    ViewerWindowOnQt::TearDown();
  }

  KeyCode Code(KeySym sym) {
    KeyCode code = XKeysymToKeycode(display_, sym);
    EXPECT_NE(code, 0) << "no key for keysym " << std::hex << sym;
    return code;
  }
  void Press(KeySym sym, bool down) {
    XTestFakeKeyEvent(display_, Code(sym), down ? True : False, CurrentTime);
    XFlush(display_);
  }
  void Tap(KeySym sym) {
    Press(sym, true);
    Press(sym, false);
  }
  void Button(unsigned button, bool down) {
    XTestFakeButtonEvent(display_, button, down ? True : False, CurrentTime);
    XFlush(display_);
  }
  // Moves the pointer over the view and waits until the move itself went
  // out (moves may wait for a pause), so that what follows is alone.
  void MoveTo(int x, int y, const std::string& arrives_as) {
    const QPoint at = view_->mapToGlobal(QPoint(x, y));
    XTestFakeMotionEvent(display_, -1, at.x(), at.y(), CurrentTime);
    XFlush(display_);
    ASSERT_TRUE(ui_test::SpinUntil([&] {
      auto log = InputMessages(out.sent);
      return !log.empty() && log.back() == arrives_as;
    })) << "pointer never reported at " << arrives_as;
    out.sent.clear();
  }
  std::vector<std::string> WaitFor(char kind, size_t n) {
    ui_test::SpinUntil([&] { return Only(kind, InputMessages(out.sent)).size() >= n; });
    // Anything more would arrive at once; give it a moment to show up.
    ui_test::SpinUntil([] { return false; }, std::chrono::milliseconds(100));
    return Only(kind, InputMessages(out.sent));
  }

  Display* display_ = nullptr;
  vncview::CVNCViewConnection conn_;
  vncview::mac::NSImageVncView* view_ = nullptr;
};

TEST_F(ViewerWindowTyping, KeysArriveAsTheirSymbolsEachPressWithItsRelease) {
  using Log = std::vector<std::string>;
  // Caps Lock from the keyboard state; a shifted key; a key released after
  // Shift went down goes up as it went down; keys without a character.
  Tap(XK_Caps_Lock);
  Tap(XK_a);
  Tap(XK_Caps_Lock);
  Press(XK_Shift_L, true);
  Tap(XK_1);
  Press(XK_Shift_L, false);
  Press(XK_b, true);
  Press(XK_Shift_L, true);
  Press(XK_b, false);
  Press(XK_Shift_L, false);
  Tap(XK_Pause);
  Tap(XK_Insert);
  Tap(XK_Delete);
  const Log want = {"K ffe5 d", "K 41 d",   "K 41 u",   "K ffe5 u", "K ffe1 d", "K 21 d",   "K 21 u",
                    "K ffe1 u", "K 62 d",   "K ffe1 d", "K 62 u",   "K ffe1 u", "K ff13 d", "K ff13 u",
                    "K ff63 d", "K ff63 u", "K ffff d", "K ffff u"};
  EXPECT_EQ(WaitFor('K', want.size()), want);
}

// Keys and buttons held while the keyboard moves to another window would
// never see their releases: the view releases them as it loses focus.
TEST_F(ViewerWindowTyping, LosingTheKeyboardReleasesWhatIsHeld) {
  using Log = std::vector<std::string>;
  ASSERT_NO_FATAL_FAILURE(MoveTo(300, 200, "P 160,60 0"));
  Press(XK_Control_L, true);
  Press(XK_c, true);
  Button(1, true);
  ASSERT_EQ(WaitFor('K', 2), Log({"K ffe3 d", "K 63 d"}));
  out.sent.clear();
  QWidget other;
  other.setFocusPolicy(Qt::StrongFocus);
  other.setGeometry(610, 410, 20, 20);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(ui_test::SpinUntil([&] { return other.isActiveWindow() && !view_->hasFocus(); }));
  EXPECT_EQ(InputMessages(out.sent), Log({"P 160,60 0", "K 63 u", "K ffe3 u"}));
  Button(1, false);
  Press(XK_c, false);
  Press(XK_Control_L, false);
}

TEST_F(ViewerWindowTyping, ClicksAndTheWheelArriveAtTheDesktopPixelClamped) {
  using Log = std::vector<std::string>;
  // Inside the picture: widget (300, 200) is desktop (160, 60).
  ASSERT_NO_FATAL_FAILURE(MoveTo(300, 200, "P 160,60 0"));
  Button(1, true);
  Button(1, false);
  Button(4, true);  // one wheel notch away from the user
  Button(4, false);
  Button(5, true);
  Button(5, false);
  EXPECT_EQ(WaitFor('P', 6), Log({"P 160,60 1", "P 160,60 0", "P 160,60 8", "P 160,60 0", "P 160,60 16",
                                  "P 160,60 0"}));
  // On the black bar above the picture and in the far corner: the
  // desktop's nearest edge.
  ASSERT_NO_FATAL_FAILURE(MoveTo(300, 40, "P 160,0 0"));
  Button(3, true);
  Button(3, false);
  EXPECT_EQ(WaitFor('P', 2), Log({"P 160,0 4", "P 160,0 0"}));
  ASSERT_NO_FATAL_FAILURE(MoveTo(599, 399, "P 319,119 0"));
  Button(2, true);
  Button(2, false);
  EXPECT_EQ(WaitFor('P', 2), Log({"P 319,119 2", "P 319,119 0"}));
}

}  // namespace

namespace {

// The view rows a band of changed frame rows reaches: the band itself pixel
// for pixel, and scaled exactly the rows whose filter reads a changed row
// (each view row reads the two frame rows around its centre), never
// outside the picture.
TEST(ViewerChangedArea, Table) {
  using vncview::mac::NSImageVncView;
  struct Case {
    const char* what;
    QRect drawn;
    int fw, fh, top, bottom;
    QRect want;
  } cases[] = {
      {"1:1", {0, 0, 320, 120}, 320, 120, 40, 56, {0, 40, 320, 16}},
      {"1:1 in a letterbox", {0, 90, 320, 120}, 320, 120, 0, 10, {0, 90, 320, 10}},
      {"rows past the frame are cut", {0, 0, 320, 120}, 320, 120, 100, 500, {0, 100, 320, 20}},
      {"half: rows 2y and 2y + 1", {0, 0, 160, 60}, 320, 120, 40, 56, {0, 20, 160, 8}},
      {"half, band edges inside view rows", {0, 0, 160, 60}, 320, 120, 41, 55, {0, 20, 160, 8}},
      // View row y's centre is at frame row (8y + 1) / 6: 29 reads 38 and
      // 39, 30 reads 40 and 41, 41 reads 54 and 55, 42 reads 56 and 57.
      {"three quarters", {0, 0, 240, 90}, 320, 120, 40, 55, {0, 30, 240, 12}},
      // Only row 30 reads row 40 (31 reads 41 and 42).
      {"three quarters, one row", {0, 0, 240, 90}, 320, 120, 40, 41, {0, 30, 240, 1}},
      // View row 2k reads k - 1 and k, 2k + 1 reads k and k + 1; row 0
      // reads only frame row 0 (the edge is held).
      {"double", {0, 0, 640, 240}, 320, 120, 40, 56, {0, 79, 640, 34}},
      {"double, the first row", {0, 0, 640, 240}, 320, 120, 0, 1, {0, 0, 640, 3}},
      {"scaled, kept inside the picture", {10, 75, 400, 150}, 320, 120, 0, 120, {10, 75, 400, 150}},
      {"no rows", {0, 0, 320, 120}, 320, 120, 56, 56, {}},
      {"no picture", {}, 320, 120, 0, 120, {}},
      {"no frame", {0, 0, 320, 120}, 0, 0, 0, 120, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NSImageVncView::ChangedArea(c.drawn, c.fw, c.fh, c.top, c.bottom), c.want) << c.what;
}

// Frame rows made of a pattern with fine detail (every pixel differs from
// its neighbours), so a row repainted from stale pixels shows.
QImage PatternFrame(int w, int h, int seed) {
  QImage frame(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      frame.setPixel(x, y, qRgb((x * 7 + y * 13 + seed) & 0xFF, (x * 29 + seed * 3) & 0xFF, (y * 31 + x) & 0xFF));
  return frame;
}

// What the view must show: black, the frame smoothly fitted into its
// letterbox on top.
QImage Expected(QSize view, const QImage& frame) {
  QImage out(view, QImage::Format_RGB32);
  out.fill(Qt::black);
  QPainter p(&out);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const vncview::ViewRect r = vncview::mac::LetterboxRect(view.width(), view.height(), frame.width(), frame.height());
  p.drawImage(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), frame);
  return out;
}

// Where two pictures first differ by more than `tolerance` in a channel,
// or "" when they agree.
std::string FirstDifference(const QImage& got, const QImage& want, int tolerance = 0) {
  if (got.size() != want.size()) return "size differs";
  for (int y = 0; y < want.height(); ++y)
    for (int x = 0; x < want.width(); ++x) {
      const QRgb g = got.pixel(x, y), w = want.pixel(x, y);
      if (std::abs(qRed(g) - qRed(w)) > tolerance || std::abs(qGreen(g) - qGreen(w)) > tolerance ||
          std::abs(qBlue(g) - qBlue(w)) > tolerance) {
        char text[96];
        std::snprintf(text, sizeof text, "(%d, %d): %06x, want %06x", x, y, g & 0xFFFFFF, w & 0xFFFFFF);
        return text;
      }
    }
  return "";
}

// The frame with rows [top, bottom) taken from another pattern.
QImage WithBand(const QImage& before, int top, int bottom) {
  QImage after = before;
  const QImage band = PatternFrame(before.width(), before.height(), 101);
  for (int y = top; y < bottom; ++y)
    std::memcpy(after.scanLine(y), band.constScanLine(y), static_cast<size_t>(before.width()) * 4);
  return after;
}

// The frame smoothly drawn at `size`.
QImage SmoothlyAt(const QImage& frame, QSize size) {
  QImage out(size, QImage::Format_RGB32);
  out.fill(Qt::black);
  QPainter p(&out);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRect(QPoint(0, 0), size), frame);
  return out;
}

// The largest difference in any channel of any pixel of two pictures of
// the same size.
int MaxDifference(const QImage& a, const QImage& b) {
  int most = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                       std::abs(qBlue(p) - qBlue(q))});
    }
  return most;
}

// The bilinear filter on pixel centres, edges held, in exact arithmetic,
// rounded to the nearest: what a smooth picture of `frame` at `size` is
// meant to be.
QImage ExactlyAt(const QImage& frame, QSize size) {
  QImage out(size, QImage::Format_RGB32);
  const auto along = [](int i, int from, int to) {
    const double at = std::clamp((i + 0.5) * from / to - 0.5, 0.0, from - 1.0);
    const int left = std::min(static_cast<int>(at), from - 1);
    return std::pair<int, double>(left, at - left);
  };
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) {
      const auto [fx, wx_at] = along(x, frame.width(), size.width());
      const auto [fy, wy_at] = along(y, frame.height(), size.height());
      const double wx = wx_at, wy = wy_at;  // copies: clang 14 lets no lambda capture a structured binding
      const int fx1 = std::min(fx + 1, frame.width() - 1), fy1 = std::min(fy + 1, frame.height() - 1);
      const QRgb p[4] = {frame.pixel(fx, fy), frame.pixel(fx1, fy), frame.pixel(fx, fy1), frame.pixel(fx1, fy1)};
      const auto channel = [&](int (*of)(QRgb)) {
        const double top = of(p[0]) * (1 - wx) + of(p[1]) * wx, bottom = of(p[2]) * (1 - wx) + of(p[3]) * wx;
        return static_cast<int>(std::lround(top * (1 - wy) + bottom * wy));
      };
      out.setPixel(x, y, qRgb(channel(qRed), channel(qGreen), channel(qBlue)));
    }
  return out;
}

// `frame` made whole into a picture of `size` by the view's scaling.
QImage ScaledWhole(const QImage& frame, QSize size) {
  QImage scaled(size, QImage::Format_RGB32);
  scaled.fill(0x00ff00ff);
  vncview::mac::NSImageVncView::ScaleRows(frame, &scaled, 0, frame.height());
  return scaled;
}

// Sets the scaler's widest steps for a scope.
struct ScalerPathScope {
  explicit ScalerPathScope(vncview::mac::ScalerPath path) : taken(vncview::mac::SetWidestScalerPath(path)) {}
  ~ScalerPathScope() { vncview::mac::SetWidestScalerPath(vncview::mac::ScalerPath::kAvx512); }
  vncview::mac::ScalerPath taken;
};

// The kept scaled picture: made whole, it is the exact bilinear picture
// within the fixed point's rounding down (three steps), and what a smooth draw of
// the frame gives within one step where it takes the two-by-two mean
// itself, three where the scaler's fixed point rounds otherwise than Qt's
// (under a half Qt's own filter keeps only four bits of its weights and
// strays further from the exact picture: not compared there);
// rescaling a band of changed rows gives exactly the picture made whole
// from the new frame and writes exactly the rows whose pixels that
// changes, no row more. The bands' edges fall inside a view pixel's rows
// (odd frame rows), so an edge row left stale shows. The plain and the
// 256-bit steps give the same pixels as the widest.
TEST(ViewerScaleRows, MatchesTheSmoothDrawAndRescalesExactlyTheRowsReached) {
  using vncview::mac::NSImageVncView;
  using vncview::mac::ScalerPath;
  struct Case {
    const char* what;
    QSize frame, scaled;
    int top, bottom;
    int tolerance;  // against Qt's smooth draw; -1: not compared
  } cases[] = {
      {"half", {320, 120}, {160, 60}, 41, 55, 1},
      {"half of odd sizes", {322, 122}, {161, 61}, 40, 57, 1},
      {"quarter", {320, 120}, {80, 30}, 41, 55, 1},
      {"quarter, band at the bottom", {320, 120}, {80, 30}, 115, 120, 1},
      {"three quarters", {320, 120}, {240, 90}, 41, 55, 3},
      {"three quarters, one row", {320, 120}, {240, 90}, 60, 61, 3},
      {"three quarters, the frame's first rows", {320, 120}, {240, 90}, 0, 3, 3},
      {"three quarters, the frame's last rows", {320, 120}, {240, 90}, 117, 120, 3},
      {"three quarters, the whole frame", {320, 120}, {240, 90}, 0, 120, 3},
      {"two thirds of odd sizes", {301, 121}, {201, 81}, 40, 57, 3},
      {"not a whole divisor, under a half", {320, 120}, {150, 56}, 41, 55, -1},
      {"a third (odd divisor)", {321, 120}, {107, 40}, 41, 55, -1},
      {"under a half", {320, 120}, {100, 37}, 41, 55, -1},
      {"one and a half", {320, 120}, {480, 180}, 41, 55, 3},
      {"one and a half, one row", {320, 120}, {480, 180}, 60, 61, 3},
      {"double, the frame's last row", {160, 60}, {320, 120}, 59, 60, 3},
      {"narrower than a step of eight", {12, 40}, {9, 30}, 11, 17, 3},
  };
  constexpr QRgb kUntouched = 0x00ff00ff;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QImage before = PatternFrame(c.frame.width(), c.frame.height(), 0);
    const QImage after = WithBand(before, c.top, c.bottom);
    const QImage whole_before = ScaledWhole(before, c.scaled);
    const QImage whole_after = ScaledWhole(after, c.scaled);
    EXPECT_LE(MaxDifference(whole_after, ExactlyAt(after, c.scaled)), 3);
    if (c.tolerance >= 0) {
      EXPECT_LE(MaxDifference(whole_before, SmoothlyAt(before, c.scaled)), c.tolerance);
      EXPECT_LE(MaxDifference(whole_after, SmoothlyAt(after, c.scaled)), c.tolerance);
    }

    QImage kept = whole_before.copy();
    NSImageVncView::ScaleRows(after, &kept, c.top, c.bottom);
    EXPECT_EQ(FirstDifference(kept, whole_after), "");

    // Written: exactly the rows the new frame changes, which are the rows
    // ChangedArea names.
    const QRect reached =
        NSImageVncView::ChangedArea(QRect(QPoint(0, 0), c.scaled), c.frame.width(), c.frame.height(), c.top, c.bottom);
    QImage marked(c.scaled, QImage::Format_RGB32);
    marked.fill(kUntouched);
    NSImageVncView::ScaleRows(after, &marked, c.top, c.bottom);
    for (int y = 0; y < c.scaled.height(); ++y) {
      const bool written = (marked.pixel(0, y) & 0xFFFFFF) != kUntouched;
      const bool changes = whole_before.copy(0, y, c.scaled.width(), 1) != whole_after.copy(0, y, c.scaled.width(), 1);
      EXPECT_EQ(written, changes) << "row " << y;
      EXPECT_EQ(written, y >= reached.top() && y <= reached.bottom()) << "row " << y;
    }

    // The narrower steps give the same pixels as the widest.
    for (const ScalerPath path : {ScalerPath::kPlain, ScalerPath::kAvx2}) {
      const ScalerPathScope narrower(path);
      EXPECT_EQ(FirstDifference(ScaledWhole(after, c.scaled), whole_after), "") << "path " << static_cast<int>(path);
    }
  }
}

// A part of a larger picture made alone (as a paint makes only what it is
// asked for) is exactly that part of the whole picture, wherever it lies:
// at the edges, one pixel, a part narrower or wider than a step; by the
// plain and the widest steps alike. Made opaque, it is the same pixels with
// full alpha bytes, from a frame whose own alpha bytes are 0 (as the
// viewer's are). At sizes of no whole ratio, and at 3/2, 2 and 3/4, where
// the columns' filter repeats (parts starting anywhere in its period).
TEST(ViewerScaleArea, APartIsThatPartOfTheWholePicture) {
  using vncview::mac::ScalerPath;
  struct Case {
    QSize frame, size;
  } cases[] = {{{161, 91}, {241, 137}}, {{160, 91}, {240, 137}}, {{320, 91}, {240, 137}}, {{120, 69}, {240, 137}}};
  const QRect parts[] = {{0, 0, 241, 137}, {0, 0, 17, 5}, {224, 120, 17, 17}, {100, 60, 1, 1},
                         {3, 40, 230, 9},  {57, 0, 9, 137}, {200, 100, 100, 100}, {1, 7, 239, 3}, {5, 9, 200, 2}};
  for (const Case& c : cases) {
    QImage frame = PatternFrame(c.frame.width(), c.frame.height(), 5);
    for (int y = 0; y < frame.height(); ++y)
      for (int x = 0; x < frame.width(); ++x) reinterpret_cast<QRgb*>(frame.scanLine(y))[x] &= 0x00FFFFFF;
    const QSize size = c.size;
    QImage whole(size, QImage::Format_RGB32);
    vncview::mac::ScaleArea(frame, size, QRect(QPoint(0, 0), size), &whole, QPoint(0, 0));
    EXPECT_LE(MaxDifference(whole, SmoothlyAt(frame, size)), 3);
    EXPECT_LE(MaxDifference(whole, ExactlyAt(frame, size)), 3);
    for (const ScalerPath path : {ScalerPath::kPlain, ScalerPath::kAvx2, ScalerPath::kAvx512}) {
      const ScalerPathScope scope(path);
      for (const QRect& part : parts) {
        SCOPED_TRACE(testing::Message() << c.frame.width() << " to " << size.width() << ", path "
                                        << static_cast<int>(path) << ", part at " << part.x() << ", " << part.y()
                                        << ", " << part.width() << " wide");
        QImage out(part.size() + QSize(2, 2), QImage::Format_RGB32);
        out.fill(0x00ff00ff);
        vncview::mac::ScaleArea(frame, size, part, &out, QPoint(1, 1));
        const QRect inside = part & QRect(QPoint(0, 0), size);
        EXPECT_EQ(FirstDifference(out.copy(QRect(QPoint(1, 1), inside.size())), whole.copy(inside)), "");
        // Nothing around it is written.
        for (int x = 0; x < out.width(); ++x) EXPECT_EQ(out.pixel(x, 0) & 0xFFFFFF, 0xff00ffu);
        for (int y = 0; y < out.height(); ++y) EXPECT_EQ(out.pixel(0, y) & 0xFFFFFF, 0xff00ffu);

        QImage opaque(out.size(), QImage::Format_ARGB32_Premultiplied);
        opaque.fill(0x00ff00ff);
        vncview::mac::ScaleArea(frame, size, part, &opaque, QPoint(1, 1), true);
        int wrong = 0;
        for (int y = 0; y < inside.height(); ++y)
          for (int x = 0; x < inside.width(); ++x) {
            const QRgb made = reinterpret_cast<const QRgb*>(whole.constScanLine(inside.top() + y))[inside.left() + x];
            const QRgb got = reinterpret_cast<const QRgb*>(opaque.constScanLine(1 + y))[1 + x];
            if (got != (made | 0xFF000000u) && wrong++ == 0)
              ADD_FAILURE() << "opaque (" << x << ", " << y << "): " << std::hex << got << ", want "
                            << (made | 0xFF000000u);
          }
        EXPECT_EQ(reinterpret_cast<const QRgb*>(opaque.constScanLine(0))[0], 0x00ff00ffu);
      }
    }
  }
}

// Wherever in a cache line the rows of the written picture start (0 to
// 15 pixels past a 64-byte boundary, the widest steps starting on the
// next one), and with rows a pitch apart that moves that place from row
// to row, the picture written is the one the plain steps make, and not a
// pixel before or after it in its row is touched. At 3/2 and 2 (where
// the widest steps repeat their filter), for a whole line and for parts
// starting at another place in the filter's period; the same written
// around the cache (the widest steps' lines streamed to memory).
TEST(ViewerScaleArea, RowsStartingAnywhereInACacheLineAreTheSamePicture) {
  using vncview::mac::ScalerPath;
  struct Case {
    const char* what;
    QSize frame, size;
    QRect part;
  } cases[] = {
      {"one and a half, whole lines", {320, 24}, {480, 36}, {0, 0, 480, 36}},
      {"one and a half, from view pixel 7", {320, 24}, {480, 36}, {7, 3, 400, 5}},
      {"double, whole lines", {160, 24}, {320, 48}, {0, 0, 320, 48}},
      {"double, from view pixel 13", {160, 24}, {320, 48}, {13, 9, 290, 4}},
  };
  for (const Case& c : cases) {
    const QImage frame = PatternFrame(c.frame.width(), c.frame.height(), 3);
    QImage want(c.part.size(), QImage::Format_RGB32);
    {
      const ScalerPathScope plain(ScalerPath::kPlain);
      vncview::mac::ScaleArea(frame, c.size, c.part, &want, QPoint(0, 0));
    }
    // A line pitch on 64 bytes (every row starts at the same place in a
    // line) and one 20 bytes past it (five pixels further on each row).
    for (const int extra : {0, 20}) {
      const qsizetype pitch = (static_cast<qsizetype>(c.part.width() + 32) * 4 + 63) / 64 * 64 + extra;
      std::vector<uint32_t> memory(static_cast<size_t>(pitch / 4 * c.part.height() + 16));
      uint8_t* lined = reinterpret_cast<uint8_t*>(memory.data());
      lined += (64 - reinterpret_cast<uintptr_t>(lined) % 64) % 64;
      QImage out(lined, c.part.width() + 32, c.part.height(), pitch, QImage::Format_RGB32);
      for (int past = 0; past < 16; ++past) {
        for (const bool around : {false, true}) {
          SCOPED_TRACE(testing::Message() << c.what << ", pitch " << pitch << ", " << past << " pixels past a line"
                                          << (around ? ", around the cache" : ""));
          out.fill(0x00ff00ff);
          vncview::mac::ScaleArea(frame, c.size, c.part, &out, QPoint(past, 0), false, around);
          ASSERT_EQ(out.constBits(), lined);
          EXPECT_EQ(FirstDifference(out.copy(QRect(QPoint(past, 0), c.part.size())), want), "");
          for (int y = 0; y < out.height(); ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(out.constScanLine(y));
            for (int x = 0; x < past; ++x) EXPECT_EQ(row[x] & 0xFFFFFF, 0xff00ffu) << "(" << x << ", " << y << ")";
            for (int x = past + c.part.width(); x < out.width(); ++x)
              EXPECT_EQ(row[x] & 0xFFFFFF, 0xff00ffu) << "(" << x << ", " << y << ")";
          }
        }
      }
    }
  }
}

// The two-by-two mean of `frame` at 1/n, pixel by pixel: the horizontal
// pairs' channel means, then the two rows' mean, each rounded down.
QImage MeanOf(const QImage& frame, int n) {
  QImage out(frame.width() / n, frame.height() / n, QImage::Format_RGB32);
  const auto mean = [](QRgb a, QRgb b) {
    return qRgb((qRed(a) + qRed(b)) / 2, (qGreen(a) + qGreen(b)) / 2, (qBlue(a) + qBlue(b)) / 2);
  };
  const int first = n / 2 - 1;
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x) {
      const int fx = x * n + first, fy = y * n + first;
      out.setPixel(x, y, mean(mean(frame.pixel(fx, fy), frame.pixel(fx + 1, fy)),
                              mean(frame.pixel(fx, fy + 1), frame.pixel(fx + 1, fy + 1))));
    }
  return out;
}

// Copying a band of changed rows brings a kept picture up to date in the
// same pass: a half or a quarter to the pixel the mean of the new frame
// gives, at widths that leave every step of the wide loops a remainder;
// any other size to the pixel the new frame scaled whole gives. The
// handed frame's rows outside the band (here another picture) reach
// neither the copy nor the kept picture.
TEST(ViewerCopyRows, AKeptPictureIsMadeInTheSamePass) {
  using vncview::mac::NSImageVncView;
  struct Case {
    const char* what;
    QSize frame;
    int n;  // 0: not a two-by-two mean picture
    QSize scaled;
    int top, bottom;
  } cases[] = {
      {"half, band edges inside view rows", {320, 120}, 2, {160, 60}, 41, 55},
      {"half of odd sizes (161 = 8 * 20 + 1)", {322, 122}, 2, {161, 61}, 40, 57},
      {"half, 166 wide (8 * 20 + 4 + 2)", {332, 40}, 2, {166, 20}, 0, 40},
      {"half, one row at the top", {64, 40}, 2, {32, 20}, 0, 1},
      {"half, the last row", {64, 40}, 2, {32, 20}, 39, 40},
      {"half, a band past the frame's bottom", {64, 40}, 2, {32, 20}, 30, 90},
      {"quarter", {320, 120}, 4, {80, 30}, 41, 55},
      {"quarter, rows no view row reads", {320, 120}, 4, {80, 30}, 44, 45},
      {"quarter, band at the bottom", {320, 120}, 4, {80, 30}, 115, 120},
      {"three quarters", {320, 120}, 0, {240, 90}, 41, 55},
      {"three quarters, one row", {320, 120}, 0, {240, 90}, 60, 61},
      {"three quarters, the first rows", {320, 120}, 0, {240, 90}, 0, 2},
      {"three quarters, past the frame's bottom", {320, 120}, 0, {240, 90}, 110, 300},
      {"two thirds of odd sizes", {301, 121}, 0, {201, 81}, 40, 57},
      {"a third", {321, 120}, 0, {107, 40}, 41, 55},
      {"under a half", {320, 120}, 0, {100, 37}, 41, 55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QImage before = PatternFrame(c.frame.width(), c.frame.height(), 0);
    const int bottom = std::min(c.bottom, c.frame.height());
    const QImage after = WithBand(before, c.top, bottom);
    // What the viewer hands over: the band as changed, the rest of its
    // buffer something else again.
    QImage handed = PatternFrame(c.frame.width(), c.frame.height(), 57);
    for (int y = c.top; y < bottom; ++y)
      std::memcpy(handed.scanLine(y), after.constScanLine(y), static_cast<size_t>(c.frame.width()) * 4);
    QImage frame = before.copy();
    QImage scaled(c.scaled, QImage::Format_RGB32);
    NSImageVncView::ScaleRows(frame, &scaled, 0, c.frame.height());
    EXPECT_TRUE(NSImageVncView::CopyRows(handed.constBits(), &frame, &scaled, c.top, c.bottom));
    EXPECT_EQ(FirstDifference(frame, after), "");
    EXPECT_EQ(FirstDifference(scaled, c.n != 0 ? MeanOf(after, c.n) : ScaledWhole(after, c.scaled)), "");
  }
  // No kept picture: copied only.
  QImage frame = PatternFrame(64, 40, 0);
  const QImage handed = PatternFrame(64, 40, 9);
  EXPECT_FALSE(NSImageVncView::CopyRows(handed.constBits(), &frame, nullptr, 0, 40));
  EXPECT_EQ(FirstDifference(frame, handed), "");
}

// Without a kept picture a large band of rows is copied around the
// cache, in steps of sixteen bytes where the rows allow, a small one
// through it: either way exactly the band's rows arrive, whole, whether
// the band's bytes start and end on a step or not, and every other row
// keeps what it held.
TEST(ViewerCopyRows, WithoutAKeptPictureExactlyTheBandArrives) {
  using vncview::mac::NSImageVncView;
  struct Case {
    const char* what;
    int w, h, top, bottom;
  } cases[] = {
      {"the whole frame", 64, 40, 0, 40},
      {"a band", 64, 40, 13, 27},
      {"the last row", 64, 40, 39, 40},
      {"a band ending inside a 64-byte step (2 x 62 pixels)", 62, 40, 4, 6},
      {"rows off the 16-byte bounds (61 pixels)", 61, 40, 5, 9},
      {"a band of 1080p rows", 1920, 24, 7, 19},
      {"a band past the frame's bottom", 64, 40, 30, 90},
      // Past the size copied through the cache.
      {"most of 600 rows 1920 wide", 1920, 600, 3, 595},
      {"a large band ending inside a 64-byte step (210 rows of 4,998 pixels)", 4998, 300, 2, 212},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QImage before = PatternFrame(c.w, c.h, 0);
    const QImage handed = PatternFrame(c.w, c.h, 9);
    QImage want = before.copy();
    for (int y = c.top; y < std::min(c.bottom, c.h); ++y)
      std::memcpy(want.scanLine(y), handed.constScanLine(y), static_cast<size_t>(c.w) * 4);
    QImage frame = before.copy();
    EXPECT_FALSE(NSImageVncView::CopyRows(handed.constBits(), &frame, nullptr, c.top, c.bottom));
    EXPECT_EQ(FirstDifference(frame, want), "");
  }
}

// A frame of which only a band of rows changed repaints only what the band
// reaches, and the window then shows what a whole repaint of the new frame
// shows: pixel for pixel at 100 %, within one rounding step where the kept
// picture takes the two-by-two mean itself (a half, a quarter) and three
// where the picture scaler makes it (other sizes, larger or smaller). Scaled down, the band's edges fall inside a
// view pixel's rows, so a stale edge row in the kept picture shows. The
// picture is read from the X server, where only the repainted parts were
// sent. A new zoom afterwards shows the whole new frame at its size.
TEST_F(ViewerWindowOnQt, ChangedRowsRepaintTheirBandAndThePictureIsWhole) {
  constexpr int kW = 320, kH = 120;
  struct Case {
    const char* what;
    QSize view;
    int top, bottom, tolerance;
  } cases[] = {
      {"100 %", {kW, kH}, 40, 56, 0},
      {"50 %", {kW / 2, kH / 2}, 41, 55, 1},
      {"25 %", {kW / 4, kH / 4}, 41, 55, 1},
      {"75 %", {kW * 3 / 4, kH * 3 / 4}, 41, 55, 3},
      {"150 %", {kW * 3 / 2, kH * 3 / 2}, 41, 55, 3},
      {"fitted (auto), larger", {400, 300}, 40, 56, 3},
      {"fitted (auto), smaller, in a letterbox", {200, 150}, 41, 55, 3},
  };
  const QImage before = PatternFrame(kW, kH, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QImage after = WithBand(before, c.top, c.bottom);
    vncview::mac::NSImageVncView view(nullptr);
    view.setWindowFlag(Qt::FramelessWindowHint);
    view.resize(c.view);
    view.setVideoWidth(kW, kH, 32);
    view.show();
    view.render(before.constBits(), static_cast<uint32_t>(before.sizeInBytes()), 0, kH);
    const auto shows = [&view, &c](const QImage& want) {
      return ui_test::SpinUntil([&] {
        const QImage got = view.screen()->grabWindow(view.winId()).toImage();
        return FirstDifference(got, want, c.tolerance).empty();
      });
    };
    ASSERT_TRUE(shows(Expected(c.view, before)));

    // Which parts the next paint covers.
    struct Regions : QObject {
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
        return false;
      }
      QRegion painted;
    } regions;
    view.installEventFilter(&regions);
    // The whole new frame is handed over, but only the band is said to
    // have changed.
    view.render(after.constBits(), static_cast<uint32_t>(after.sizeInBytes()), c.top, c.bottom);
    const QImage want = Expected(c.view, after);
    EXPECT_TRUE(shows(want)) << FirstDifference(view.screen()->grabWindow(view.winId()).toImage(), want, c.tolerance);
    view.removeEventFilter(&regions);
    // Rows far from the band were not painted again.
    EXPECT_FALSE(regions.painted.isEmpty());
    EXPECT_FALSE(regions.painted.intersects(QRect(0, 0, c.view.width(), 1))) << regions.painted.boundingRect().y();
    EXPECT_FALSE(regions.painted.intersects(QRect(0, c.view.height() - 1, c.view.width(), 1)));

    // Another zoom: the kept picture is made again whole at the new size.
    const QSize other = c.view == QSize(kW / 2, kH / 2) ? QSize(kW / 4, kH / 4) : QSize(kW / 2, kH / 2);
    view.resize(other);
    const QImage resized = Expected(other, after);
    EXPECT_TRUE(ui_test::SpinUntil([&] {
      return FirstDifference(view.screen()->grabWindow(view.winId()).toImage(), resized, 1).empty();
    })) << FirstDifference(view.screen()->grabWindow(view.winId()).toImage(), resized, 1);
  }
}


// `frame` shown in a view of `size`: black, the frame scaled by the view's
// own scaler into its letterbox on top.
QImage ExactView(QSize size, const QImage& frame) {
  QImage out(size, QImage::Format_RGB32);
  out.fill(Qt::black);
  const vncview::ViewRect r = vncview::mac::LetterboxRect(size.width(), size.height(), frame.width(), frame.height());
  const QSize drawn(r.right - r.left, r.bottom - r.top);
  vncview::mac::ScaleArea(frame, drawn, QRect(QPoint(0, 0), drawn), &out, QPoint(r.left, r.top));
  return out;
}

// Drawn larger than the frame, the picture is made straight where it is
// painted: in a window, at the view's place, and nowhere a sibling laid
// over the view shows (the window is read from the X server, first whole,
// then after a band of rows changed); drawn into an image at an offset, at
// that offset and nowhere else, for a surface of either 32-bit format.
TEST_F(ViewerWindowOnQt, ALargerPictureLandsWhereTheViewShowsAndNowhereElse) {
  constexpr int kW = 160, kH = 60;
  constexpr QRgb kBack = 0xff336699, kCover = 0xff00ff00, kAround = 0xffff00ff;
  struct Case {
    const char* what;
    QSize view;
    QPoint at;
  } cases[] = {
      {"one and a half", {240, 90}, {7, 5}},
      {"double, at an odd place", {320, 120}, {13, 3}},
      {"fitted larger, in a letterbox", {300, 200}, {0, 9}},
  };
  const QImage before = PatternFrame(kW, kH, 11);
  const QImage after = WithBand(before, 21, 34);
  // What the viewer hands over carries no alpha: the picture is opaque all
  // the same.
  const auto handed = [](const QImage& frame) {
    QImage out = frame.copy();
    for (int y = 0; y < out.height(); ++y)
      for (int x = 0; x < out.width(); ++x) reinterpret_cast<QRgb*>(out.scanLine(y))[x] &= 0x00FFFFFF;
    return out;
  };
  const QImage handed_before = handed(before), handed_after = handed(after);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    const QSize window_size(c.at.x() + c.view.width() + 20, c.at.y() + c.view.height() + 20);
    window.setFixedSize(window_size);
    QPalette back;
    back.setColor(QPalette::Window, QColor::fromRgb(kBack));
    window.setPalette(back);
    window.setAutoFillBackground(true);
    auto* view = new vncview::mac::NSImageVncView(&window);
    view->setGeometry(QRect(c.at, c.view));
    // Over the view's middle, reaching out past its right edge.
    const QRect cover(c.at.x() + c.view.width() / 2, c.at.y() + c.view.height() / 3, c.view.width() / 2 + 10, 25);
    auto* over = new QWidget(&window);
    QPalette green;
    green.setColor(QPalette::Window, QColor::fromRgb(kCover));
    over->setPalette(green);
    over->setAutoFillBackground(true);
    over->setGeometry(cover);
    over->raise();
    view->setVideoWidth(kW, kH, 32);
    window.show();

    const auto expected = [&](const QImage& frame) {
      QImage want(window_size, QImage::Format_RGB32);
      want.fill(kBack);
      QPainter p(&want);
      p.drawImage(c.at, ExactView(c.view, frame));
      p.fillRect(cover, QColor::fromRgb(kCover));
      return want;
    };
    const auto shows = [&](const QImage& want) {
      return ui_test::SpinUntil(
          [&] { return FirstDifference(window.screen()->grabWindow(window.winId()).toImage(), want).empty(); });
    };
    view->render(handed_before.constBits(), static_cast<uint32_t>(handed_before.sizeInBytes()), 0, kH);
    EXPECT_TRUE(shows(expected(before))) << FirstDifference(window.screen()->grabWindow(window.winId()).toImage(),
                                                            expected(before));
    view->render(handed_after.constBits(), static_cast<uint32_t>(handed_after.sizeInBytes()), 21, 34);
    EXPECT_TRUE(shows(expected(after))) << FirstDifference(window.screen()->grabWindow(window.winId()).toImage(),
                                                           expected(after));

    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
      SCOPED_TRACE(format);
      const QPoint offset(5, 4);
      QImage target(c.view + QSize(11, 9), format);
      target.fill(kAround);
      view->QWidget::render(&target, offset);
      QImage want(target.size(), QImage::Format_RGB32);
      want.fill(kAround);
      QPainter(&want).drawImage(offset, ExactView(c.view, after));
      EXPECT_EQ(FirstDifference(target, want), "");
      for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < target.width(); ++x)
          if (qAlpha(target.pixel(x, y)) != 255) {
            ADD_FAILURE() << "not opaque at (" << x << ", " << y << ")";
            y = target.height();
            break;
          }
    }
  }
}

// A frame too large to be copied through the cache (over 4 MB), handed
// over from a viewer thread of its own, whole and then as a band of most
// of its rows: what the view paints of it, one and a half times larger and
// at its own size, is the latest whole frame scaled by the view's scaler;
// and a zoom changed afterwards shows that frame at the new size.
TEST_F(ViewerWindowOnQt, AFrameCopiedAroundTheCacheIsPaintedWhole) {
  // 4.2 MB; the band's 512 rows are 4 MB.
  constexpr int kW = 2048, kH = 520, kTop = 4, kBottom = 516;
  const QImage before = PatternFrame(kW, kH, 3);
  const QImage after = WithBand(before, kTop, kBottom);
  const auto hand = [](vncview::mac::NSImageVncView& view, const QImage& frame, int top, int bottom) {
    std::thread viewer(
        [&] { view.render(frame.constBits(), static_cast<uint32_t>(frame.sizeInBytes()), top, bottom); });
    viewer.join();
  };
  const auto painted = [](vncview::mac::NSImageVncView& view) {
    QImage out(view.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    view.QWidget::render(&out);
    return out;
  };
  for (const QSize size : {QSize(kW * 3 / 2, kH * 3 / 2), QSize(kW, kH)}) {
    SCOPED_TRACE(size.width());
    vncview::mac::NSImageVncView view(nullptr);
    view.resize(size);
    view.setVideoWidth(kW, kH, 32);
    hand(view, before, 0, kH);
    EXPECT_EQ(FirstDifference(painted(view), ExactView(size, before)), "");
    hand(view, after, kTop, kBottom);
    EXPECT_EQ(FirstDifference(painted(view), ExactView(size, after)), "");
    const QSize other(kW * 3 / 4, kH * 3 / 4);
    view.resize(other);
    EXPECT_EQ(FirstDifference(painted(view), ExactView(other, after)), "");
  }
}

}  // namespace
