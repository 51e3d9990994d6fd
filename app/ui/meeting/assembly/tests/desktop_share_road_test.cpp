// A shared desktop reaches the share tab: the loopback meeting service,
// alice as a headless driver sharing a private X screen painted with a
// known pattern of colour bars, and bob in this process with his conference
// core, the room's viewer behind the share tab's controller and the tab's
// widget (offscreen). Bob's tab shows alice's bars where they are on her
// screen, at 100 % and scaled to 50 %; the tab sends no input, so a click
// in it never reaches alice's screen.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVncMP/appshare/appshare_module.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/multiavmp_impl.h"
#include "app/adaptors/share/vnc_share_room.h"
#include "platform/main_run_loop.h"
#include "tools/core_client/core_client.h"
#include "tools/testing/process_harness.h"
#include "vezororod/frameworkobject/framework_object.h"

// Qt last: its keyword macros would clash with the names above.
#include <QApplication>
#include <QTest>

#include "app/ui/meeting/assembly/room_share_ports.h"
#include "app/ui/meeting/share/share_widgets.h"
#include "platform/ui/tests/qt_wait.h"
#include "platform/ui/ui_application.h"

// X last: its macros (Bool, Status) would clash with Qt's names.
#include "platform/screen/tests/xvfb_server.h"

namespace {

constexpr uint32_t kAlice = 1001;
constexpr uint32_t kRoom = 101;
constexpr int kScreenW = 640;
constexpr int kScreenH = 480;

using testing_x::PatternPainter;

class DesktopShareRoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    signal(SIGPIPE, SIG_IGN);
    FWAddComponentEntry(ZVDll_WMultiAVMP);
    FWAddComponentEntry(ZVDll_AppShare);
  }
  static void TearDownTestSuite() {
    FWRemoveComponentEntry(ZVDll_AppShare);
    FWRemoveComponentEntry(ZVDll_WMultiAVMP);
  }
  void SetUp() override {
    const char* data = std::getenv("ZORVEX_DATA_DIR");
    folder_ = std::string(data != nullptr && *data != '\0' ? data : ".") + "/assembly_share_road";
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::string Front() const { return "TCP:127.0.0.1:" + std::to_string(front_) + ";"; }
  std::string Product() {
    const std::string path = folder_ + "/config.xml";
    std::ofstream out(path);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><Version>1.0.0.0</Version><ProductID>ZC</ProductID>"
           "<ProductName>zorvex</ProductName><TerminalType>31</TerminalType><FrontSrvAppID>20</FrontSrvAppID>"
           "<RoomAppID>11</RoomAppID><EntranceSrvAppID>22</EntranceSrvAppID><EnableAudio>0</EnableAudio>"
           "<EnableVideo>0</EnableVideo><EnableWB>0</EnableWB></root>";
    return path;
  }

  toolstest::ChildProcess server_;
  uint16_t front_ = 0;
  std::string folder_;
};

// The pixel of bob's tab at a point of the document view.
QRgb TabPixel(zvmeeting::VncViewWidget& tab, QPoint inView) {
  const QImage shot = tab.grab().toImage();
  const QPoint at = tab.vncView()->mapTo(&tab, inView);
  return shot.pixel(at);
}

bool ShowsPattern(zvmeeting::VncViewWidget& tab, double scale) {
  const QImage shot = tab.grab().toImage();
  // The middle of a few bars, away from their edges (scaling blends them).
  const int probes[][2] = {{16, 16}, {80, 16}, {304, 208}, {592, 432}, {48, 240}};
  for (const auto& p : probes) {
    const QPoint at = tab.vncView()->mapTo(&tab, QPoint(static_cast<int>(p[0] * scale), static_cast<int>(p[1] * scale)));
    const uint32_t want = PatternPainter::ExpectedPixel(p[0], p[1], 0);
    if (!qt_test::Near(shot.pixel(at), (want >> 16) & 0xFF, (want >> 8) & 0xFF, want & 0xFF, 24)) return false;
  }
  return true;
}

TEST_F(DesktopShareRoad, BobsTabShowsAlicesScreenScaledAndSendsNoInput) {
  std::unique_ptr<testing_x::XvfbServer> alice_screen;
  std::unique_ptr<PatternPainter> painter;
  if (!testing_x::StartPatternedDisplay(kScreenW, kScreenH, alice_screen, painter)) GTEST_SKIP() << "no Xvfb";
  // Alice's own X client: an input-only window over her screen (the
  // pattern stays what is shared) recording the clicks that reach it.
  Display* alice_x = XOpenDisplay(alice_screen->Name());
  ASSERT_NE(alice_x, nullptr);
  XSetWindowAttributes attrs;
  attrs.override_redirect = True;
  const Window clicks = XCreateWindow(alice_x, DefaultRootWindow(alice_x), 0, 0, kScreenW, kScreenH, 0, 0, InputOnly,
                                      CopyFromParent, CWOverrideRedirect, &attrs);
  XSelectInput(alice_x, clicks, ButtonPressMask);
  XMapRaised(alice_x, clicks);
  XSync(alice_x, False);

  front_ = toolstest::FreeTcpPort();
  ASSERT_TRUE(server_.Start(ZORVEX_MEETING_SERVER_EXE, {"--front", std::to_string(front_), "--room",
                                                        std::to_string(toolstest::FreeTcpPort()), "--demo",
                                                        ZORVEX_MEETING_DEMO}))
      << server_.output();
  toolstest::ChildProcess alice;
  ASSERT_TRUE(alice.Start(ZORVEX_CORE_CLIENT_EXE,
                          {"--front", Front(), "--user", "alice", "--password", "alice-pw", "--room",
                           std::to_string(kRoom), "--share-script",
                           "share 0; expect logged 1 wTotalUserCount:1,; expect logged 1 wTotalUserCount:0,; unshare"}))
      << alice.output();
  ASSERT_TRUE(alice.WaitFor("share.share 0", 60000)) << alice.output();
  {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    platform::MainRunLoop loop;
    loop.MakeMain();
    int argc = 1;
    char arg0[] = "sharepix";
    char* argv[] = {arg0, nullptr};
    platform::ui::UiApplication app(argc, argv, loop);
    ASSERT_TRUE(app.Ok());
    MsgMgr bus(loop.GetHandle());
    CoreClient bob(&bus, [](std::chrono::milliseconds wait) {
      qt_test::SpinUntil([] { return false; }, std::min(wait, std::chrono::milliseconds(20)));
    });
    bob.SetStepLimit(std::chrono::seconds(30));
    ASSERT_TRUE(bob.Start(Product(), folder_));
    bob.SetLogin(Front(), "bob", "bob-pw");
    ASSERT_EQ(bob.Login(), 0);
    ASSERT_EQ(bob.ListRooms(), 0);
    const int entered = bob.Enter(kRoom);
    ASSERT_TRUE(entered == 0 || entered == 4098) << entered;

    zvadaptors::ContainerShareRoom room(&bob.Data());
    auto viewer = std::make_shared<zvframe::RoomVncViewer>(&room, loop.GetHandle());
    zvmeeting::SerialWorker stops("road-vnc-stop");
    zvmeeting::DVNZVViewVNCCtrl::Deps deps;
    deps.viewer = viewer;
    deps.post_main = [handle = loop.GetHandle()](std::function<void()> work) { handle.Post(std::move(work)); };
    deps.stop_queue = &stops;
    auto ctrl = zvmeeting::DVNZVViewVNCCtrl::Create(std::move(deps));
    {
      zvmeeting::VncViewWidget tab(ctrl);
      // The visible area is alice's screen's size: the viewer fits her
      // first picture into it and reports that fit as the remote size.
      tab.resize(kScreenW, kScreenH + zvmeeting::VncViewWidget::kTopHeight);
      tab.show();
      ctrl->OnUserVNCState(kAlice, 2);
      ASSERT_TRUE(ctrl->viewerRunning());
      // The size report enables the zoom menu; at 100 % the picture is
      // alice's screen pixel for pixel.
      ASSERT_TRUE(qt_test::SpinUntil([&] { return ctrl->look().scaleEnabled; }, std::chrono::seconds(30)))
          << alice.output();
      EXPECT_EQ(ctrl->realSize(), (zvmeeting::VncSize{kScreenW, kScreenH}));
      ctrl->whenMenuChange(100);
      ASSERT_EQ(tab.vncView()->size(), QSize(kScreenW, kScreenH));
      EXPECT_TRUE(qt_test::SpinUntil([&] { return ShowsPattern(tab, 1.0); }, std::chrono::seconds(30)))
          << "tab pixel " << std::hex << TabPixel(tab, {16, 16});

      // At 50 % the same bars, at half their places, centred on the
      // viewer's background.
      ctrl->whenMenuChange(50);
      ASSERT_EQ(tab.vncView()->size(), QSize(kScreenW / 2, kScreenH / 2));
      EXPECT_TRUE(qt_test::SpinUntil([&] { return ShowsPattern(tab, 0.5); }, std::chrono::seconds(10)))
          << "tab pixel " << std::hex << TabPixel(tab, {8, 8});
      const QImage shot = tab.grab().toImage();
      const QPoint outside = tab.vncView()->mapTo(&tab, QPoint(-5, -5));
      EXPECT_TRUE(qt_test::Near(shot.pixel(outside), 0x3A, 0x6E, 0xA5, 8)) << std::hex << shot.pixel(outside);

      // The person clicks into the picture: nothing reaches alice's
      // screen. The click is followed by a change of zoom the viewer
      // applies after it, and the picture redrawn at 100 % shows the bars
      // again, so anything the click sent has had its time on the wire.
      QWidget* picture = tab.vncView()->findChild<QWidget*>();
      ASSERT_NE(picture, nullptr);
      QTest::mouseClick(picture, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
      ctrl->whenMenuChange(100);
      EXPECT_TRUE(qt_test::SpinUntil([&] { return ShowsPattern(tab, 1.0); }, std::chrono::seconds(10)));
      qt_test::SpinUntil([] { return false; }, std::chrono::milliseconds(500));
      XSync(alice_x, False);
      XEvent event;
      EXPECT_FALSE(XCheckWindowEvent(alice_x, clicks, ButtonPressMask, &event)) << "a click reached alice's screen";

      ctrl->OnUserVNCState(kAlice, 0);
      EXPECT_FALSE(ctrl->viewerRunning());
      ASSERT_TRUE(qt_test::SpinUntil([&] { return ctrl->stopsInFlight() == 0; }, std::chrono::seconds(10)));
      EXPECT_EQ(room.CurrentVncView(), nullptr);
    }
    ctrl.reset();
    bob.Leave();
    bob.Stop();
  }
  XDestroyWindow(alice_x, clicks);
  XCloseDisplay(alice_x);
  EXPECT_EQ(alice.WaitExit(60000), 0) << alice.output();
  EXPECT_EQ(server_.Stop(), 0) << server_.output();
}

}  // namespace
