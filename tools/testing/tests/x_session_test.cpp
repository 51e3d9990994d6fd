// The real-window helper: a Qt window under the session's Xvfb and openbox
// is found by its title, receives XTest clicks and keys as a person's, and
// reads back (live and as a PNG file) with the colour it painted; the
// session leaves no process, socket, lock or folder behind.
#include "tools/testing/x_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QWindow>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/ui/tests/qt_wait.h"

// After Qt's headers: Xlib's macros (None, Bool) would clash with their names.
#include <X11/Xlib.h>
#include <sys/wait.h>

namespace {

using testing_x::XClient;
using testing_x::XSession;

bool Exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

// One session and one QApplication on it for the whole program; the
// application goes before the server does.
class XSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session_ = new XSession();
    if (!session_->Ok()) return;
    setenv("DISPLAY", session_->display_name(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("QT_SCALE_FACTOR");
    app_ = new QApplication(argc_, argv_);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
    delete session_;
    session_ = nullptr;
  }
  void SetUp() override {
    if (!session_->Ok()) GTEST_SKIP() << "no X session: " << session_->error();
  }

  // Shows `window` and waits until the window manager manages it and Qt
  // was told it is on screen; its X id.
  uint64_t Show(QWidget& window, const char* title) {
    window.setWindowTitle(title);
    window.show();
    EXPECT_TRUE(qt_test::SpinUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); },
                                   std::chrono::seconds(10)));
    return session_->client().FindWindow(title, 10000);
  }

  static XSession* session_;
  static QApplication* app_;
  static int argc_;
  static char arg0_[16];
  static char* argv_[2];
};
XSession* XSessionTest::session_ = nullptr;
QApplication* XSessionTest::app_ = nullptr;
int XSessionTest::argc_ = 1;
char XSessionTest::arg0_[16] = "testing_tests";
char* XSessionTest::argv_[2] = {XSessionTest::arg0_, nullptr};

TEST_F(XSessionTest, FindsTheWindowByTitleAndItsClicksAndKeysArrive) {
  QWidget window;
  window.resize(320, 120);
  QPushButton button("press", &window);
  button.setGeometry(10, 10, 100, 30);
  QLineEdit edit(&window);
  edit.setGeometry(10, 60, 300, 30);
  int pressed = 0;
  QObject::connect(&button, &QPushButton::clicked, [&] { ++pressed; });
  button.setFocus();

  XClient& x = session_->client();
  // A title that is only a prefix of the real one, or a window not there,
  // finds nothing, and the wait ends at its limit.
  EXPECT_EQ(x.FindWindow("x-session probe", 200), 0u);
  const uint64_t id = Show(window, "x-session probe window");
  ASSERT_NE(id, 0u);
  EXPECT_EQ(x.FindWindow("x-session probe", 200), 0u);
  const std::optional<testing_x::WindowRect> rect = x.Rect(id);
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->width, 320);
  EXPECT_EQ(rect->height, 120);
  // The window manager placed it inside its frame: the client is not at
  // the root's corner.
  EXPECT_TRUE(rect->x > 0 || rect->y > 0);

  ASSERT_TRUE(x.Click(id, 60, 25));
  ASSERT_TRUE(qt_test::SpinUntil([&] { return pressed == 1; }, std::chrono::seconds(5)));
  ASSERT_TRUE(x.Click(id, 160, 75));
  ASSERT_TRUE(qt_test::SpinUntil([&] { return edit.hasFocus(); }, std::chrono::seconds(5)));
  ASSERT_TRUE(x.WaitFocused(id));
  // Shifted and unshifted keys, and characters the keyboard map lacks.
  const std::string text = "Hi, X! a_b=42 (ok) \xC3\xA9\xE4\xB8\xAD";
  ASSERT_TRUE(x.Type(text));
  EXPECT_TRUE(qt_test::SpinUntil([&] { return edit.text().toStdString() == text; }, std::chrono::seconds(5)))
      << "typed: " << edit.text().toStdString();
  EXPECT_EQ(pressed, 1);

  // Outside the window: no click.
  EXPECT_FALSE(x.Click(id, 320, 10));
  EXPECT_FALSE(x.Click(id, -1, 10));
  EXPECT_FALSE(x.Click(0x7ffffff, 1, 1));
}

// A hover moves the pointer onto the widget (Qt sees it enter and move
// there) and presses nothing; a point outside the window moves nothing.
class HoverProbe : public QWidget {
 public:
  int presses = 0;
  QPoint last_move{-1, -1};

 protected:
  void mousePressEvent(QMouseEvent*) override { ++presses; }
  void mouseMoveEvent(QMouseEvent* event) override { last_move = event->position().toPoint(); }
};

TEST_F(XSessionTest, HoverMovesThePointerThereWithoutAPress) {
  QWidget window;
  window.resize(240, 100);
  HoverProbe probe;
  probe.setParent(&window);
  probe.setGeometry(100, 20, 120, 60);
  probe.setMouseTracking(true);
  const uint64_t id = Show(window, "x-session hover");
  ASSERT_NE(id, 0u);
  XClient& x = session_->client();
  ASSERT_TRUE(x.MoveTo(id, 10, 10));
  ASSERT_TRUE(qt_test::SpinUntil([&] { return !probe.underMouse(); }, std::chrono::seconds(5)));
  ASSERT_TRUE(x.MoveTo(id, 150, 50));
  ASSERT_TRUE(qt_test::SpinUntil([&] { return probe.underMouse() && probe.last_move == QPoint(50, 30); },
                                 std::chrono::seconds(5)))
      << "last move at " << probe.last_move.x() << "," << probe.last_move.y();
  EXPECT_FALSE(x.MoveTo(id, 240, 50));
  EXPECT_FALSE(x.MoveTo(0x7ffffff, 1, 1));
  qt_test::SpinUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_TRUE(probe.underMouse()) << "a refused move left the pointer where it was";
  EXPECT_EQ(probe.last_move, QPoint(50, 30));
  EXPECT_EQ(probe.presses, 0);
}

TEST_F(XSessionTest, MalformedTextTypesNothing) {
  XClient& x = session_->client();
  for (const std::string& bad : {std::string("ok\xC3"), std::string("\xC0\xAF"), std::string("a\xED\xA0\x80"),
                                std::string("\xF8\x88\x80\x80\x80"), std::string("bell\x07")})
    EXPECT_FALSE(x.Type(bad)) << "refused text";
}

TEST_F(XSessionTest, GrabsTheWindowsPaintedColourLiveAndAsPng) {
  QWidget window;
  window.resize(200, 100);
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, QColor(0x33, 0x66, 0xCC));
  window.setPalette(palette);
  window.setAutoFillBackground(true);
  QWidget patch(&window);
  patch.setGeometry(150, 60, 40, 30);
  QPalette patch_palette = patch.palette();
  patch_palette.setColor(QPalette::Window, QColor(0xE0, 0x40, 0x10));
  patch.setPalette(patch_palette);
  patch.setAutoFillBackground(true);

  const uint64_t id = Show(window, "x-session colour");
  ASSERT_NE(id, 0u);
  XClient& x = session_->client();
  // Qt paints after the expose: wait until its picture reached the server.
  ASSERT_TRUE(qt_test::SpinUntil([&] { return x.Pixel(id, 160, 70) == 0xE04010u; }, std::chrono::seconds(5)));
  EXPECT_EQ(x.Pixel(id, 5, 5), 0x3366CCu);
  EXPECT_FALSE(x.Pixel(id, 200, 5));  // outside

  const std::string png = std::filesystem::temp_directory_path() / "x_session_grab.png";
  ASSERT_TRUE(x.GrabPng(id, png));
  QImage image(QString::fromStdString(png));
  std::filesystem::remove(png);
  ASSERT_EQ(image.size(), QSize(200, 100));
  EXPECT_EQ(image.pixel(5, 5) & 0xFFFFFF, 0x3366CCu);
  EXPECT_EQ(image.pixel(199, 0) & 0xFFFFFF, 0x3366CCu);
  EXPECT_EQ(image.pixel(150, 60) & 0xFFFFFF, 0xE04010u);
  EXPECT_EQ(image.pixel(189, 89) & 0xFFFFFF, 0xE04010u);
  EXPECT_EQ(image.pixel(149, 60) & 0xFFFFFF, 0x3366CCu);

  // The whole screen holds the window at its place.
  const std::optional<testing_x::RgbImage> screen = x.Grab(0);
  const std::optional<testing_x::WindowRect> rect = x.Rect(id);
  ASSERT_TRUE(screen && rect);
  EXPECT_EQ(screen->width, 1280);
  EXPECT_EQ(screen->at(rect->x + 160, rect->y + 70), 0xE04010u);
  // A window that is not there grabs nothing and writes no file.
  EXPECT_FALSE(x.GrabPng(0x7ffffff, png));
  EXPECT_FALSE(Exists(png));
}

// A session of its own, apart from the suite's: while it runs, its server's
// socket, its window manager and that one's folder are there; after it,
// none of them, nor a lock file. Tests beside this one start servers of
// their own, and one may take the display number as soon as it is free:
// its socket then has that path but is not this session's.
TEST(XSessionLifetime, LeavesNoProcessSocketLockOrFolderBehind) {
  std::string socket, lock, home;
  pid_t wm = -1;
  struct stat ours {};
  {
    XSession session;
    if (!session.Ok()) GTEST_SKIP() << "no X session: " << session.error();
    const std::string n = std::to_string(session.display_number());
    socket = "/tmp/.X11-unix/X" + n;
    lock = "/tmp/.X" + n + "-lock";
    home = session.window_manager_home();
    wm = session.window_manager_pid();
    EXPECT_EQ(stat(socket.c_str(), &ours), 0) << socket;
    // (A server that picks its own number, as this one does, makes no lock
    // file; none may be there afterwards either way.)
    EXPECT_TRUE(Exists(home));
    ASSERT_GT(wm, 0);
    EXPECT_EQ(kill(wm, 0), 0);
    XClient other(session.display_name());
    EXPECT_TRUE(other.Ok());
  }
  struct stat now {};
  const bool socket_there = stat(socket.c_str(), &now) == 0;
  EXPECT_FALSE(socket_there && now.st_ino == ours.st_ino && now.st_ctim.tv_sec == ours.st_ctim.tv_sec &&
               now.st_ctim.tv_nsec == ours.st_ctim.tv_nsec)
      << "the session's own socket is still there: " << socket;
  // A lock beside another server's socket is that server's.
  if (!socket_there) {
    EXPECT_FALSE(Exists(lock));
  }
  EXPECT_FALSE(Exists(home));
  EXPECT_NE(kill(wm, 0), 0);  // reaped: the id names no process of ours
}

// A window mapped the moment the session is there is shown: openbox, once
// it owns the screen, still drops what clients ask until its start-up is
// over, and a first window mapped in between would never appear.
TEST(XSessionLifetime, AWindowMappedAtOnceIsManaged) {
  XSession session;
  if (!session.Ok()) GTEST_SKIP() << "no X session: " << session.error();
  Display* d = XOpenDisplay(session.display_name());
  ASSERT_NE(d, nullptr);
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 60, 40, 0, 0, 0);
  XStoreName(d, w, "mapped at once");
  XMapWindow(d, w);
  XSync(d, False);
  EXPECT_NE(session.client().FindWindow("mapped at once", 10000), 0u) << session.Describe();
  XCloseDisplay(d);
}

// What a failing test prints about the display: a window the window manager
// framed, one it may not touch (override-redirect), and, once it was
// killed, how the window manager ended; the session still stops cleanly.
TEST(XSessionLifetime, DescribeTellsManagedFromUnmanagedWindowsAndAnEndedWindowManager) {
  XSession session;
  if (!session.Ok()) GTEST_SKIP() << "no X session: " << session.error();
  Display* d = XOpenDisplay(session.display_name());
  ASSERT_NE(d, nullptr);
  const auto titled = [&](const char* title, bool override_redirect) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = override_redirect;
    const Window w = XCreateWindow(d, DefaultRootWindow(d), 10, 10, 80, 40, 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWOverrideRedirect, &attributes);
    XStoreName(d, w, title);
    XMapWindow(d, w);
    return w;
  };
  titled("described framed", false);
  titled("described floating", true);
  XSync(d, False);
  ASSERT_NE(session.client().FindWindow("described framed", 10000), 0u);
  const std::string running = session.Describe();
  EXPECT_NE(running.find("openbox runs"), std::string::npos) << running;
  EXPECT_NE(running.find("viewable, managed: described framed\n"), std::string::npos) << running;
  EXPECT_NE(running.find("viewable, not managed: described floating\n"), std::string::npos) << running;

  ASSERT_EQ(kill(session.window_manager_pid(), SIGKILL), 0);
  // Waited for without reaping it: the session's destructor does that.
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(session.window_manager_pid()), &info, WEXITED | WNOWAIT), 0);
  const std::string ended = session.Describe();
  EXPECT_NE(ended.find("openbox ended (signal 9)"), std::string::npos) << ended;
  XCloseDisplay(d);
}

TEST(XSessionLifetime, AClientOfANonexistentDisplayIsNotOk) {
  XClient nobody(":65000");
  EXPECT_FALSE(nobody.Ok());
  EXPECT_EQ(nobody.FindWindow("anything", 100), 0u);
  EXPECT_FALSE(nobody.Type("a"));
  EXPECT_FALSE(nobody.Grab(0));
  EXPECT_FALSE(nobody.Click(1, 0, 0));
}

}  // namespace
