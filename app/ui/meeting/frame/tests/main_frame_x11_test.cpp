// The meeting window as a real window: a private Xvfb with openbox managing
// it. Full screen goes through the window manager (in, and out with
// Escape; in and out with F11, the chat in its pop-out meanwhile); with the window manager stopped the transition fails after the
// time-out, the window is left usable and the state received meanwhile is
// shown. Also measured: how long a warm window takes from being shown to
// its tool bar reaching the X server.
#include <gtest/gtest.h>

#include <signal.h>

#include <QApplication>
#include <QTest>
#include <QWindow>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/ui/meeting/frame/main_frame_window.h"
#include "app/ui/meeting/frame/tests/recording_parts.h"
#include "app/ui/meeting/frame/wnd_state_rules.h"
#include "platform/main_run_loop.h"
#include "platform/notification_hub.h"
#include "platform/ui/main_loop_bridge.h"
#include "platform/ui/tests/qt_wait.h"
#include "app/ui/controls/tests/real_windows.h"
#include "tools/testing/x_session.h"
#include "app/ui/meeting/frame/tests/x_task_bar.h"

namespace zvframe {
namespace {

using controls_test::Spin;

class MeetingWindowX11 : public controls_test::RealWindowTest {
 protected:

  // A meeting window over placeholder panels and recording commands.
  struct Window {
    frame_test::Log log;
    std::unique_ptr<DVNZVWndMainFrameCtrl> frame;
    std::unique_ptr<MainFrameWindow> widget;
    frame_test::MeetingTable* table = nullptr;      // the frame's
    frame_test::Commands* commands = nullptr;       // the frame's
    explicit Window(std::chrono::milliseconds timeout) {
      MainFrameParts parts;
      auto sent = std::make_unique<frame_test::Commands>(&log);
      commands = sent.get();
      parts.commands = std::move(sent);
      auto table = std::make_unique<frame_test::MeetingTable>();
      this->table = table.get();
      table->User(1).bUserRight = 2;
      table->config.config.bEnableVideo = 1;
      table->config.nInitWndMode = 1;
      parts.data = std::move(table);
      parts.services.post = [](std::function<void()> work) {
        QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
      };
      frame = std::make_unique<DVNZVWndMainFrameCtrl>(std::move(parts));
      widget = std::make_unique<MainFrameWindow>(frame.get());
      widget->setFullScreenTimeout(timeout);
      frame->windowDidLoad();
    }
    ~Window() {
      widget.reset();
      frame.reset();
    }
  };
};

std::string Text(const std::vector<QRect>& places) {
  std::string out;
  for (const QRect& r : places) {
    out += "(" + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height()) + ")";
  }
  return out;
}

bool IsToolBarBlue(testing_x::XClient& x, uint64_t id) {
  const auto pixel = x.Pixel(id, 700, 4);
  return pixel && qt_test::Near(static_cast<QRgb>(*pixel), 16, 126, 211, 3);
}

TEST_F(MeetingWindowX11, FullScreenThroughTheWindowManagerInAndOutWithEscape) {
  Window w(std::chrono::seconds(10));
  w.widget->showMeetingWindow();
  const uint64_t id = Find(w.widget->windowTitle().toStdString());
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(Spin([&] { return IsToolBarBlue(X(), id); }));
  const auto before = X().Rect(id);
  ASSERT_TRUE(before.has_value());
  EXPECT_LT(before->height, 1024);

  w.frame->willEnterOrExitFullScreen();
  EXPECT_TRUE(w.frame->isWorkingToFullScreen());
  ASSERT_TRUE(Spin([&] { return w.frame->isMainframeFullScreen(); }));
  EXPECT_FALSE(w.frame->isWorkingToFullScreen());
  ASSERT_TRUE(Spin([&] {
    const auto r = X().Rect(id);
    return r && r->x == 0 && r->y == 0 && r->width == 1280 && r->height == 1024;
  })) << "the window manager made the window fill the screen";

  QTest::keyClick(w.widget.get(), Qt::Key_Escape);
  ASSERT_TRUE(Spin([&] { return !w.frame->isMainframeFullScreen() && !w.frame->isWorkingToFullScreen(); }));
  ASSERT_TRUE(Spin([&] {
    const auto r = X().Rect(id);
    return r && r->height < 1024;
  }));
  EXPECT_TRUE(Spin([&] { return IsToolBarBlue(X(), id); }));
}

// F11, the desktop's full-screen key, toggles full screen through the window
// manager. In full screen with the data area over the whole window the chat
// moves into its pop-out window, which the Chat item shows; F11 again
// leaves, the chat back in its column and the pop-out gone. The mark-tool
// palette (a listener of the application's notification hub) is told to
// place itself again at each toggle and once each transition is over.
TEST_F(MeetingWindowX11, F11TogglesFullScreenWithTheChatPopOutAndThePaletteIsToldEachTime) {
  platform::MainRunLoop loop;
  platform::ui::MainLoopBridge bridge(loop);
  platform::NotificationHub hub(loop.GetHandle());
  ASSERT_TRUE(hub.MakeDefault());
  int told = 0;
  platform::NotificationHub::Token token =
      hub.AddObserver(DVNZVWndMainFrameCtrl::kMainFrameFullScreenChange, [&](const platform::Notice&) { ++told; });

  Window w(std::chrono::seconds(10));
  w.widget->showMeetingWindow();
  const uint64_t id = Find(w.widget->windowTitle().toStdString());
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(Spin([&] { return IsToolBarBlue(X(), id); }));
  QWidget* chat = w.frame->panels().viewCtrl_Chat->view();
  ASSERT_NE(chat, nullptr);
  QWidget* column = chat->parentWidget();
  ASSERT_NE(column, nullptr);

  QTest::keyClick(w.widget.get(), Qt::Key_F11);
  ASSERT_TRUE(Spin([&] { return w.frame->isMainframeFullScreen() && !w.frame->isWorkingToFullScreen(); }));
  EXPECT_TRUE(w.frame->isMaxSizeOnFullScreen()) << "a toggle that started outside full screen";
  ASSERT_TRUE(Spin([&] {
    const auto r = X().Rect(id);
    return r && r->x == 0 && r->y == 0 && r->width == 1280 && r->height == 1024;
  })) << "the window manager made the window fill the screen";
  EXPECT_TRUE(Spin([&] { return told >= 2; })) << told << " notices: the toggle and the entry";

  zvmodels::RoomWndStateObj full;
  full.fullArea.idSet = {kAreaData};
  w.frame->OnWndState(full, true, true);
  ASSERT_TRUE(Spin([&] { return w.widget->fullView() == FullView::kData; }));
  EXPECT_TRUE(w.widget->isChatInPopup());
  ASSERT_FALSE(w.widget->toolItem(ToolItem::kChat)->isHidden()) << "the Chat item shows in full screen";
  QTest::mouseClick(w.widget->toolItem(ToolItem::kChat), Qt::LeftButton);
  ASSERT_TRUE(Spin([&] { return w.widget->chatPopWindow()->isVisible(); }));
  EXPECT_TRUE(w.widget->chatPopWindow()->isAncestorOf(chat));
  EXPECT_NE(Find(w.widget->chatPopWindow()->windowTitle().toStdString()), 0u) << "the pop-out on the X server";

  const int before = told;
  QTest::keyClick(w.widget.get(), Qt::Key_F11);
  ASSERT_TRUE(Spin([&] { return !w.frame->isMainframeFullScreen() && !w.frame->isWorkingToFullScreen(); }));
  ASSERT_TRUE(Spin([&] { return !w.widget->isChatInPopup() && !w.widget->chatPopWindow()->isVisible(); }));
  EXPECT_EQ(chat->parentWidget(), column) << "the chat back in its column";
  EXPECT_EQ(w.widget->fullView(), FullView::kNone);
  EXPECT_TRUE(w.widget->toolItem(ToolItem::kChat)->isHidden());
  EXPECT_TRUE(Spin([&] {
    const auto r = X().Rect(id);
    return r && r->height < 1024;
  }));
  EXPECT_TRUE(Spin([&] { return told >= before + 2; })) << told - before << " notices: the toggle and the exit";
}

TEST_F(MeetingWindowX11, WithoutAWindowManagerAnswerTheTransitionFailsAndTheWindowStaysUsable) {
  Window w(std::chrono::milliseconds(800));
  w.widget->showMeetingWindow();
  const uint64_t id = Find(w.widget->windowTitle().toStdString());
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(Spin([&] { return IsToolBarBlue(X(), id); }));

  const int wm = Session().window_manager_pid();
  ASSERT_GT(wm, 0);
  ASSERT_EQ(kill(wm, SIGSTOP), 0);
  w.frame->willEnterOrExitFullScreen();
  ASSERT_TRUE(w.frame->isWorkingToFullScreen());
  zvmodels::RoomWndStateObj received;
  received.layoutMode = 3;
  received.splitArea.userData = 9;
  w.frame->OnWndState(received, true, true);
  EXPECT_EQ(w.frame->queuedWndStates(), 1u);
  const auto started = std::chrono::steady_clock::now();
  const bool ended = Spin([&] { return !w.frame->isWorkingToFullScreen(); }, std::chrono::seconds(10));
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(kill(wm, SIGCONT), 0);
  ASSERT_TRUE(ended);
  EXPECT_GE(waited, std::chrono::milliseconds(700)) << "the time-out, not an early give-up";
  EXPECT_FALSE(w.frame->isMainframeFullScreen());
  EXPECT_EQ(w.frame->queuedWndStates(), 0u);
  EXPECT_EQ(w.frame->MainframeWndState().splitArea.userData, 9) << "the state received meanwhile is shown";

  // The window manager back: the window still works and enters full screen.
  // It may now take its time (a window manager just resumed on a loaded
  // machine can answer later than the short time-out above, and a
  // transition given up would be undone).
  w.widget->setFullScreenTimeout(std::chrono::seconds(15));
  // The requests sent while it was stopped (the full screen asked for, then
  // taken back) are handled first, and the window settles, on the server
  // and in Qt, before the next transition: an answer to a stale request
  // must not be taken for the next one's.
  ASSERT_TRUE(X().WaitWindowManager(20000));
  ASSERT_TRUE(Spin([&] {
    const auto r = X().Rect(id);
    return r && r->height < 1024 && w.widget->height() < 1024 &&
           !w.widget->windowState().testFlag(Qt::WindowFullScreen);
  }));
  w.frame->willEnterOrExitFullScreen();
  ASSERT_TRUE(Spin([&] { return w.frame->isMainframeFullScreen(); }));
  QTest::keyClick(w.widget.get(), Qt::Key_Escape);
  ASSERT_TRUE(Spin([&] { return !w.frame->isMainframeFullScreen() && !w.frame->isWorkingToFullScreen(); }));
}

TEST_F(MeetingWindowX11, AWarmWindowReachesTheScreenQuickly) {
  {
    Window cold(std::chrono::seconds(3));
    cold.widget->showMeetingWindow();
    const uint64_t id = Find(cold.widget->windowTitle().toStdString());
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(Spin([&] { return IsToolBarBlue(X(), id); }));
  }
  Spin([] { return false; }, std::chrono::milliseconds(200));  // the old window gone from the server
  const auto start = std::chrono::steady_clock::now();
  Window warm(std::chrono::seconds(3));
  warm.widget->showMeetingWindow();
  const uint64_t id = Find(warm.widget->windowTitle().toStdString());
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(Spin([&] { return IsToolBarBlue(X(), id); }));
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  RecordProperty("warm_show_to_painted_ms", static_cast<int>(ms));
  std::printf("warm meeting window: shown to painted on the X server in %lld ms\n", static_cast<long long>(ms));
  // Generous: a loaded machine with sanitizers; the figure is in the log.
  EXPECT_LT(ms, 5000);
}

// Sharing the desktop puts the window away (iconic at the window manager)
// while the room is shown the data area over the whole window; coming back
// from the task bar shows the panels where they were before the share, not
// the data area over them, whether the share still runs or already ended.
TEST_F(MeetingWindowX11, ReturningFromADesktopShareShowsThePanelsAsBeforeIt) {
  enum class Order { kReturnThenStop, kStopThenReturn };
  for (Order order : {Order::kReturnThenStop, Order::kStopThenReturn}) {
    SCOPED_TRACE(order == Order::kReturnThenStop ? "back while sharing" : "back after the share ended");
    Window w(std::chrono::seconds(10));
    w.table->User(1).bDataState = 2;
    w.widget->showMeetingWindow();
    const uint64_t id = Find(w.widget->windowTitle().toStdString());
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(Spin([&] { return IsToolBarBlue(X(), id); }));
    auto& p = w.frame->panels();
    QWidget* window = w.widget.get();
    auto places = [&] {
      std::vector<QRect> out;
      for (QWidget* view : {p.viewCtrl_MeetingUser->view(), p.viewCtrl_Chat->view(),
                            p.viewCtrl_MeetingDataArea->view(), p.viewCtrl_VideoArea->view()}) {
        out.push_back(view && view->isVisibleTo(window) ? QRect(view->mapTo(window, QPoint(0, 0)), view->size())
                                                        : QRect());
      }
      return out;
    };
    const std::vector<QRect> before = places();
    for (const QRect& r : before) ASSERT_FALSE(r.isEmpty()) << "every panel shows before the share";
    ASSERT_FALSE(before[2].contains(before[0]) || before[2].contains(before[3])) << "side by side";
    const auto frame = X().Rect(id);
    ASSERT_TRUE(frame.has_value());
    const char* display = Session().display_name();

    w.frame->onDesktopShare();
    ASSERT_TRUE(w.frame->didVncHost());
    ASSERT_TRUE(Spin([&] { return w.widget->isMinimized() && frame_x11::IsIconic(display, id) == true; }))
        << "put away at the window manager";
    EXPECT_EQ(w.frame->MainframeWndState().fullArea.idSet, std::vector<int32_t>{kAreaData});
    ASSERT_FALSE(w.commands->sent.empty());
    EXPECT_EQ(w.commands->sent.back().fullArea.idSet, std::vector<int32_t>{kAreaData})
        << "the room watches the share over the whole data area";

    if (order == Order::kStopThenReturn) {
      w.frame->onDesktopShare();  // the item reads "Stop Sharing" now
      ASSERT_FALSE(w.frame->didVncHost());
      EXPECT_TRUE(w.commands->sent.back().fullArea.idSet.empty()) << "the room gets the arrangement back";
    }
    ASSERT_TRUE(frame_x11::ActivateAsTaskBar(display, id));
    ASSERT_TRUE(Spin([&] {
      return !w.widget->isMinimized() && frame_x11::IsIconic(display, id) == false &&
             w.widget->fullView() == FullView::kNone && places() == before;
    })) << "minimised " << w.widget->isMinimized() << " (window state " << int(w.widget->windowState()) << " handle " << int(w.widget->windowHandle()->windowState())
        << "), iconic " << (frame_x11::IsIconic(display, id) ? int(*frame_x11::IsIconic(display, id)) : -1)
        << ", viewable " << (X().FindWindow(w.widget->windowTitle().toStdString(), 10) != 0) << ", data area over the window "
        << (w.widget->fullView() == FullView::kData) << ", panels " << Text(places()) << " against " << Text(before);
    EXPECT_TRUE(w.frame->MainframeWndState().fullArea.idSet.empty());
    EXPECT_TRUE(Spin([&] {
      const auto now = X().Rect(id);
      return now && now->x == frame->x && now->y == frame->y && now->width == frame->width &&
             now->height == frame->height;
    })) << "the window's place and size as before";
    EXPECT_TRUE(Spin([&] { return IsToolBarBlue(X(), id); }));

    if (order == Order::kReturnThenStop) {
      w.frame->onDesktopShare();
      ASSERT_FALSE(w.frame->didVncHost());
      Spin([] { return false; }, std::chrono::milliseconds(200));  // what the stop posted runs
      EXPECT_EQ(places(), before);
      EXPECT_EQ(w.widget->fullView(), FullView::kNone);
      EXPECT_TRUE(w.commands->sent.back().fullArea.idSet.empty());
    }
  }
}

// The window shown with two participants and nothing moving: the share of
// one core it takes over three seconds, and the process's resident memory.
TEST_F(MeetingWindowX11, AnIdleWindowTakesLittleOfACore) {
  Window w(std::chrono::seconds(3));
  w.widget->showMeetingWindow();
  const uint64_t id = Find(w.widget->windowTitle().toStdString());
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(Spin([&] { return IsToolBarBlue(X(), id); }));
  w.frame->OnUserEnter([] {
    zvmodels::RoomUserInfoObj bob;
    bob.dwUserID = 2;
    return bob;
  }());
  Spin([] { return false; }, std::chrono::milliseconds(300));  // settle
  timespec cpu0{}, cpu1{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
  const auto wall0 = std::chrono::steady_clock::now();
  Spin([] { return false; }, std::chrono::seconds(3));  // Qt's loop runs, idle
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  const double cpu = (cpu1.tv_sec - cpu0.tv_sec) + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e9;
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  const double rss_mb = resident * (sysconf(_SC_PAGESIZE) / 1048576.0);
  const double percent = 100.0 * cpu / wall;
  std::printf("idle meeting window: %.2f %% of a core over %.1f s, %.0f MB resident\n", percent, wall, rss_mb);
  RecordProperty("idle_cpu_percent_x100", static_cast<int>(percent * 100));
  RecordProperty("rss_mb", static_cast<int>(rss_mb));
  // The waiting loop itself wakes every 10 ms; a redraw loop would show
  // as tens of percent.
  EXPECT_LT(percent, 10.0);
}

}  // namespace
}  // namespace zvframe
