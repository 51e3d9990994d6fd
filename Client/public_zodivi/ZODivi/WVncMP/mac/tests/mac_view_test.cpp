// The viewer's window on Qt: the letterbox table, StopView while the viewer
// thread waits for the main thread (repeated), and under a private Xvfb the
// image view showing the frame aspect-fit with the view's input reaching
// the connection.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "Client/public_zodivi/ZODivi/WVncMP/mac/gl_view.h"
#include "Client/public_zodivi/ZODivi/WVncMP/mac/image_view.h"
#include "Client/public_zodivi/ZODivi/WVncMP/mac/render_bridge.h"
#include "Client/public_zodivi/ZODivi/WVncMP/mac/view_window_mac.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/tests/vncmp_test_support.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/tests/host_stream.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/view_connection.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/vnc_view_mp.h"
#include "platform/main_run_loop.h"
#include "platform/ui/tests/ui_test_env.h"
#include "tools/testing/process_harness.h"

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
  ASSERT_TRUE(ui_test::SpinUntil([&] { return fed.load(); }));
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

// The view's input on its own: a key goes up as the symbol it went down
// with; pointers without a frame are dropped and outside the letterbox
// clamped to the desktop's edge.
TEST_F(ViewerWindowOnQt, ViewInputKeepsKeysPairedAndPointersInside) {
  vncview::mac::NSImageVncView view(nullptr);
  view.resize(400, 300);
  std::vector<std::pair<uint32_t, bool>> keys;
  std::vector<std::array<int, 3>> pointers;
  view.setCallback([&](uint32_t k, bool d) { keys.emplace_back(k, d); },
                   [&](int x, int y, int m) { pointers.push_back({x, y, m}); });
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
    QMouseEvent move(QEvent::MouseMove, QPointF(c.x, c.y), QPointF(c.x, c.y), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    ASSERT_EQ(pointers.size(), 1u);
    EXPECT_EQ(pointers[0][0], c.dx) << c.x << "," << c.y;
    EXPECT_EQ(pointers[0][1], c.dy) << c.x << "," << c.y;
  }
  // One wheel click: the wheel-up bit down, then up again.
  pointers.clear();
  QWheelEvent wheel(QPointF(200, 150), QPointF(200, 150), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&view, &wheel);
  ASSERT_EQ(pointers.size(), 2u);
  EXPECT_EQ(pointers[0][2], 8);
  EXPECT_EQ(pointers[1][2], 0);
  view.setCallback(nullptr, nullptr);
}

}  // namespace
