// The road before the meeting as a person takes it, under a private X
// server with a window manager: the login window typed into with XTest,
// Return, the room list with the demo rooms, a double click on a room, the
// start-up window's progress and the meeting window (a stand-in) opening;
// a wrong password's alert; a room with a password and its sheet. The
// windows run in this process over a real core and the loopback service's
// roles on real sessions.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>

#include "app/adaptors/state/state_adaptors.h"
#include "app/adaptors/tests/recording_delegates.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/controls/zv_combo_box.h"
#include "app/ui/login/login_window.h"
#include "app/ui/login/login_windows.h"
#include "app/ui/login/select_room_window.h"
#include "app/ui/login/startup_room_window.h"
#include "app/ui/login/tests/login_test_env.h"
#include "platform/ui/tests/qt_wait.h"
#include "platform/ui/ui_application.h"
#include "tools/testing/x_session.h"

namespace {

using zvlogin::DVNZVWndLoginCtrl;
using zvlogin::DVNZVWndSelectRoomCtrl;
using zvlogin::DVNZVWndStartupRoomCtrl;

QString Text(const char* key) { return zvcontrols::ZVCommonString::getCommonStringByKey(QString::fromLatin1(key)); }

// One X session, main run loop and Qt application for the whole program.
struct Env {
  std::unique_ptr<testing_x::XSession> session;
  std::unique_ptr<platform::MainRunLoop> loop;
  std::unique_ptr<platform::ui::UiApplication> app;
  int argc = 1;
  char arg0[16] = "login_x11_tests";
  char* argv[2] = {arg0, nullptr};
};

Env& TheEnv() {
  static Env env;
  return env;
}

class EnvTearDown : public ::testing::Environment {
 public:
  void TearDown() override {
    TheEnv().app.reset();
    delete qApp;
    TheEnv().loop.reset();
    TheEnv().session.reset();
  }
};
[[maybe_unused]] const auto* const g_teardown = ::testing::AddGlobalTestEnvironment(new EnvTearDown);

bool Spin(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  return qt_test::SpinUntil(done, limit);
}

// Records the longest gap between the firings of a 16-ms timer: how long
// the main thread was kept from its events.
class StallProbe {
 public:
  StallProbe() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const auto now = std::chrono::steady_clock::now();
      longest_ = std::max(longest_, now - last_);
      last_ = now;
    });
    last_ = std::chrono::steady_clock::now();
    timer_.start(16);
  }
  double LongestMs() const { return std::chrono::duration<double, std::milli>(longest_).count(); }

 private:
  QTimer timer_;
  std::chrono::steady_clock::time_point last_;
  std::chrono::steady_clock::duration longest_{};
};

class LoginRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Env& env = TheEnv();
    if (!env.session) {
      env.session = std::make_unique<testing_x::XSession>();
      if (env.session->Ok()) {
        setenv("DISPLAY", env.session->display_name(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        env.loop = std::make_unique<platform::MainRunLoop>();
        ASSERT_TRUE(env.loop->MakeMain());
        new QApplication(env.argc, env.argv);
        env.app = std::make_unique<platform::ui::UiApplication>(env.argc, env.argv, *env.loop);
      }
    }
    if (!env.session->Ok()) GTEST_SKIP() << env.session->error();
    core_ = std::make_unique<logintest::LoginCore>(*env.loop);
    ASSERT_TRUE(core_->Start());
    front_ = core_->MakeFront(*env.loop);
    zvlogin::MeetingFrontManager::setInstance(front_.get());
    windows_ = std::make_unique<zvlogin::LoginWindows>(core_->Services(*env.loop, front_.get()));
  }
  void TearDown() override {
    windows_.reset();
    front_.reset();
    if (core_) core_->mainFrame.window.reset();
    core_.reset();
  }
  testing_x::XClient& X() { return TheEnv().session->client(); }
  uint64_t Find(const QString& title) {
    uint64_t id = 0;
    Spin([&] { return (id = X().FindWindow(title.toStdString(), 50)) != 0; });
    if (id == 0)
      ADD_FAILURE() << "no window \"" << title.toStdString() << "\" in time; the display:\n"
                    << TheEnv().session->Describe();
    return id;
  }
  DVNZVWndLoginCtrl* login() { return windows_->login(); }
  DVNZVWndSelectRoomCtrl* rooms() { return windows_->selectRoom(); }
  DVNZVWndStartupRoomCtrl* startup() { return windows_->startupRoom(); }

  // The centre of `widget` in its top-level window's coordinates.
  static QPoint Centre(QWidget* widget) { return widget->mapTo(widget->window(), widget->rect().center()); }
  bool ClickOn(uint64_t xwindow, QWidget* widget) {
    const QPoint at = Centre(widget);
    return X().Click(xwindow, at.x(), at.y());
  }
  // Shows the login window and types the account's name and password.
  uint64_t TypeAccount(const char* user, const char* password) {
    login()->initAction();
    login()->showZVWindow();
    const uint64_t w = Find(Text("MainTitle"));
    EXPECT_NE(w, 0u);
    EXPECT_TRUE(Spin([&] { return login()->cmbUser()->isVisible(); }));
    EXPECT_TRUE(X().WaitFocused(w));
    EXPECT_TRUE(Spin([&] { return login()->window()->isActiveWindow(); }));
    EXPECT_TRUE(ClickOn(w, login()->cmbUser()->lineEdit()));
    EXPECT_TRUE(Spin([&] { return login()->cmbUser()->lineEdit()->hasFocus(); }));
    login()->cmbUser()->lineEdit()->clear();
    EXPECT_TRUE(X().Type(user));
    EXPECT_TRUE(ClickOn(w, login()->editPsd()));
    EXPECT_TRUE(Spin([&] { return login()->editPsd()->hasFocus(); }));
    login()->editPsd()->clear();
    EXPECT_TRUE(X().Type(password));
    EXPECT_TRUE(Spin([&] { return login()->editPsd()->text() == QString::fromUtf8(password); }));
    return w;
  }
  // Waits for the room list with its rows, and returns its X window.
  uint64_t WaitForRoomList() {
    EXPECT_TRUE(Spin([&] { return rooms()->window()->isVisible() && rooms()->model()->rowCount() == 2; }));
    EXPECT_FALSE(rooms()->isMessageShown());
    return Find(Text("selectRoomWnd_Title"));
  }
  void DoubleClickRoom(uint64_t w, uint64_t roomId) {
    int row = -1;
    for (size_t i = 0; i < rooms()->model()->rooms().size(); ++i)
      if (rooms()->model()->rooms()[i].dwRoomID == roomId) row = static_cast<int>(i);
    ASSERT_GE(row, 0);
    QTableView* table = rooms()->tableView();
    const QRect cell = table->visualRect(rooms()->model()->index(row, 0));
    const QPoint at = table->viewport()->mapTo(table->window(), cell.center());
    ASSERT_TRUE(X().Click(w, at.x(), at.y()));
    ASSERT_TRUE(X().Click(w, at.x(), at.y()));
  }

  std::unique_ptr<logintest::LoginCore> core_;
  std::unique_ptr<zvlogin::MeetingFrontManager> front_;
  std::unique_ptr<zvlogin::LoginWindows> windows_;
};

TEST_F(LoginRoadTest, AccountLoginListsTheRoomsAndADoubleClickEntersTheMeeting) {
  const uint64_t w = TypeAccount("alice", "alice-pw");
  const auto typed = std::chrono::steady_clock::now();
  ASSERT_TRUE(X().Type("\n"));
  const uint64_t list = WaitForRoomList();
  ASSERT_NE(list, 0u);
  ASSERT_TRUE(Spin([&] { return rooms()->tableView()->viewport()->isVisible(); }));
  const double toListMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - typed).count();
  EXPECT_FALSE(login()->window()->isVisible()) << "the login window steps aside";
  EXPECT_GE(core_->lookup_->asked.load(), 1) << "the configuration center was asked for addresses";
  EXPECT_FALSE(front_->isPublicLoginType()) << "the demo's platform type is not \"public\"";

  // The rows as drawn: the demo rooms with their counts, the first row in
  // the selection colour.
  const auto& listed = rooms()->model()->rooms();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(rooms()->model()->data(rooms()->model()->index(0, 1), Qt::DisplayRole).toString(),
            QStringLiteral("%1/%2").arg(listed[0].dwCurUserCount).arg(listed[0].dwMaxUserCount));
  QTableView* table = rooms()->tableView();
  const QRect row0 = table->visualRect(rooms()->model()->index(0, 0));
  const QRect row1 = table->visualRect(rooms()->model()->index(1, 0));
  ASSERT_TRUE(Spin([&] {
    const QPoint probe = table->viewport()->mapTo(table->window(), QPoint(row0.left() + 3, row0.center().y()));
    auto pixel = X().Pixel(list, probe.x(), probe.y());
    return pixel && qt_test::Near(*pixel | 0xFF000000u, 9, 81, 208, 24);
  })) << "the first row is selected in the selection blue";
  const QPoint probe1 = table->viewport()->mapTo(table->window(), QPoint(row1.left() + 3, row1.center().y()));
  auto other = X().Pixel(list, probe1.x(), probe1.y());
  ASSERT_TRUE(other);
  EXPECT_FALSE(qt_test::Near(*other | 0xFF000000u, 9, 81, 208, 40)) << "the second row is not";

  // Room 101: the start-up window steps through its states and the meeting
  // window opens.
  StallProbe startupStalls;
  DoubleClickRoom(list, 101);
  ASSERT_TRUE(Spin([&] { return core_->mainFrame.starts == 1; }, std::chrono::seconds(30)));
  const double startupStallMs = startupStalls.LongestMs();
  EXPECT_NE(Find(QString::fromLatin1(logintest::PlaceholderMainFrame::kTitle)), 0u);
  EXPECT_FALSE(startup()->window()->isVisible());
  EXPECT_FALSE(startup()->isStartingUpRoom());
  EXPECT_EQ(startup()->stateLabel()->text(), Text("startupMeetingRoomWnd_StartupState_8"))
      << "the last progress state before the meeting";
  zvmodels::RoomInfoObj room;
  ASSERT_TRUE(core_->adaptor().getCurrentRoomInfo(&room));
  EXPECT_EQ(room.dwRoomID, 101u);
  EXPECT_EQ(core_->defaults().IntegerForKey("configLastUserID"), 1001);
  EXPECT_EQ(core_->defaults().StringForKey("configLastUserName"), "alice");
  std::printf("[ figure ] Return to room list shown: %.1f ms; longest main-thread stall during the start-up %.1f ms\n",
              toListMs, startupStallMs);
  (void)w;
  core_->adaptor().exitRoom();
}

TEST_F(LoginRoadTest, AWrongPasswordShowsTheAlertAndTheFormStaysUsable) {
  const uint64_t w = TypeAccount("alice", "wrong-pw");
  const std::optional<testing_x::RgbImage> before = X().Grab(0);
  ASSERT_TRUE(X().Type("\n"));
  ASSERT_TRUE(Spin([&] { return login()->lastAlert() && login()->lastAlert()->isVisible(); }));
  QMessageBox* alert = login()->lastAlert();
  EXPECT_EQ(alert->informativeText(), zvcontrols::ZVCommonString::getErrorMsgStringByErrorCode(false, 8193));
  EXPECT_EQ(alert->informativeText(), Text("Protocol_Error_8193"));
  EXPECT_NE(alert->informativeText(), QStringLiteral("Protocol_Error_8193")) << "the table has the text";
  // On the screen: the alert's place changed from what was there before.
  ASSERT_TRUE(before);
  bool changed = false;
  ASSERT_TRUE(Spin([&] {
    auto after = X().Grab(0);
    if (!after) return false;
    const QRect box = alert->frameGeometry();
    int differing = 0;
    for (int y = box.top() + 4; y < box.bottom() - 4; y += 6)
      for (int x = box.left() + 4; x < box.right() - 4; x += 6)
        if (x >= 0 && y >= 0 && x < after->width && y < after->height && after->at(x, y) != before->at(x, y))
          ++differing;
    changed = differing > 20;
    return changed;
  }));
  EXPECT_TRUE(login()->window()->isVisible());
  EXPECT_FALSE(rooms()->window()->isVisible());
  EXPECT_FALSE(login()->isLoading()) << "the form is back";
  // Return closes the alert; the right password then logs in.
  ASSERT_TRUE(Spin([&] { return alert->isActiveWindow(); }));
  ASSERT_TRUE(X().Type("\n"));
  ASSERT_TRUE(Spin([&] { return !login()->lastAlert(); }));
  ASSERT_TRUE(ClickOn(w, login()->editPsd()));
  ASSERT_TRUE(Spin([&] { return login()->editPsd()->hasFocus(); }));
  // Return only once the whole password is in the field: a loaded machine
  // has been seen to lose a key here (the service then refused the login a
  // second time), so the field is typed again, a few times at most.
  bool typed = false;
  for (int attempt = 0; attempt < 3 && !typed; ++attempt) {
    login()->editPsd()->clear();
    ASSERT_TRUE(X().Type("alice-pw"));
    typed = Spin([&] { return login()->editPsd()->text() == QStringLiteral("alice-pw"); }, std::chrono::seconds(5));
  }
  ASSERT_TRUE(typed) << login()->editPsd()->text().toStdString();
  ASSERT_TRUE(X().Type("\n"));
  EXPECT_NE(WaitForRoomList(), 0u);
}

TEST_F(LoginRoadTest, ARoomWithAPasswordAsksForItCountsAWrongOneAndTheRightOneEnters) {
  TypeAccount("alice", "alice-pw");
  ASSERT_TRUE(X().Type("\n"));
  uint64_t list = WaitForRoomList();
  DoubleClickRoom(list, 102);
  ASSERT_TRUE(Spin([&] { return startup()->passwordSheet()->isVisible(); }));
  EXPECT_FALSE(startup()->wrongPasswordHint()->isVisibleTo(startup()->passwordSheet())) << "first prompt: no hint";
  ASSERT_TRUE(Spin([&] { return startup()->passwordEdit()->hasFocus(); }));
  ASSERT_TRUE(X().Type("not-it\n"));
  ASSERT_TRUE(Spin([&] { return startup()->inputPsdCount() == 1; }));
  // The service refuses the wrong password with its error; confirming it
  // goes back through a new login to the room list.
  ASSERT_TRUE(Spin([&] { return startup()->lastAlert() && startup()->lastAlert()->isVisible(); }));
  EXPECT_EQ(startup()->lastAlert()->informativeText(), Text("Protocol_Error_8453"));
  ASSERT_TRUE(Spin([&] { return startup()->lastAlert()->isActiveWindow(); }));
  ASSERT_TRUE(X().Type("\n"));
  list = WaitForRoomList();
  DoubleClickRoom(list, 102);
  ASSERT_TRUE(Spin([&] { return startup()->passwordSheet()->isVisible(); }));
  ASSERT_TRUE(Spin([&] { return startup()->passwordEdit()->hasFocus(); }));
  ASSERT_TRUE(X().Type("board-pw\n"));
  ASSERT_TRUE(Spin([&] { return core_->mainFrame.starts == 1; }));
  zvmodels::RoomInfoObj room;
  ASSERT_TRUE(core_->adaptor().getCurrentRoomInfo(&room));
  EXPECT_EQ(room.dwRoomID, 102u);
  core_->adaptor().exitRoom();
}

TEST_F(LoginRoadTest, ARoomLoginWithANumberGoesStraightToTheRoom) {
  login()->initAction();
  login()->showZVWindow();
  const uint64_t w = Find(Text("MainTitle"));
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(Spin([&] { return login()->switchBtn()->isVisible(); }));
  // The room segment of the mode switch.
  QWidget* segment = login()->switchBtn()->item(1);
  ASSERT_TRUE(ClickOn(w, segment));
  ASSERT_TRUE(Spin([&] { return login()->editRoomID()->isVisible(); }));
  ASSERT_TRUE(ClickOn(w, login()->cmbNickName()->lineEdit()));
  ASSERT_TRUE(Spin([&] { return login()->cmbNickName()->lineEdit()->hasFocus(); }));
  ASSERT_TRUE(X().Type("Guest"));
  ASSERT_TRUE(ClickOn(w, login()->editRoomID()));
  ASSERT_TRUE(Spin([&] { return login()->editRoomID()->hasFocus(); }));
  ASSERT_TRUE(X().Type("101\n"));
  ASSERT_TRUE(Spin([&] { return core_->mainFrame.starts == 1; }));
  EXPECT_FALSE(rooms()->window()->isVisible()) << "a room login skips the room list";
  EXPECT_EQ(login()->loginParam().lsNickName, std::vector<std::string>{"Guest"});
  core_->adaptor().exitRoom();
}

TEST_F(LoginRoadTest, ALaunchLinkLogsStraightIn) {
  core_->defaults().SetBool("openByLink", true);
  login()->initAction();
  zvlogin::UrlLoginParam link;
  link.loginKind = 0;
  link.userName = "bob";
  link.userPwd = "bob-pw";
  link.roomID = "101";
  link.svrAddress = "127.0.0.1";
  link.svrPort = core_->port();
  link.sType = 1;
  login()->onLoginWithParam(link);
  ASSERT_TRUE(Spin([&] { return core_->mainFrame.starts == 1; }));
  EXPECT_TRUE(login()->isLoginWithParam());
  EXPECT_FALSE(rooms()->window()->isVisible());
  EXPECT_FALSE(login()->window()->isVisible());
  core_->adaptor().exitRoom();
  // A malformed link is refused with a message and fills nothing.
  login()->showZVWindow();
  zvlogin::UrlLoginParam bad;
  bad.roomID = "10x1";
  bad.svrPort = 70000;
  login()->onLoginWithParam(bad);
  ASSERT_TRUE(Spin([&] { return login()->lastAlert() && login()->lastAlert()->isVisible(); }));
  EXPECT_EQ(login()->lastAlert()->informativeText(), Text("loginWnd_errorMsg_RoomIDLimit"));
}

// The same road driven by the adaptors alone (the entrance and address
// query, the login, the room list), against the windows from Return to the
// room list's rows drawn: what the windows add.
TEST_F(LoginRoadTest, TheWindowsAddLittleToTheHeadlessRoadToTheRoomList) {
  adaptorstest::Journal journal;
  adaptorstest::RecordingStateDelegate recorder(&journal);
  zvmodels::LoginParamObj param;
  core_->adaptor().config()->ReadLoginParam(&param);
  param.strLastUserName = "alice";
  param.strUserPassword = "alice-pw";
  param.nUserLoginType = 1;
  core_->adaptor().setLoginParamToCache(&param);
  zvmodels::NetworkParamObj network;
  core_->adaptor().config()->ReadNetParam(&network);
  core_->adaptor().setLoginNetworkParamToCache(&network);
  auto loginAdaptor = zvadaptors::LoginStateAdaptor::initWithUICallback(&recorder, &core_->data());
  auto roomAdaptor = zvadaptors::SelectRoomStateAdaptor::initWithUICallback(&recorder, &core_->data());
  ASSERT_TRUE(loginAdaptor && roomAdaptor);
  const auto headlessStart = std::chrono::steady_clock::now();
  front_->queryConfigServerAddressesInfo(true, false, [&](int, bool success, int) {
    if (success) loginAdaptor->loginServer();
  });
  ASSERT_TRUE(Spin([&] { return journal.Has("OnActionResult 0"); }));
  roomAdaptor->StartSelectRoom();
  ASSERT_TRUE(Spin([&] { return journal.HasPrefix("LoadRoomList"); }));
  const double headlessMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - headlessStart).count();
  roomAdaptor->CancelSelectRoom();
  roomAdaptor.reset();
  loginAdaptor.reset();

  TypeAccount("alice", "alice-pw");
  // Measured on Qt's side only: the X client's own calls run on this thread
  // and would count as stalls.
  const auto typed = std::chrono::steady_clock::now();
  ASSERT_TRUE(X().Type("\n"));
  StallProbe stalls;
  ASSERT_TRUE(Spin([&] {
    return rooms()->window()->isVisible() && rooms()->model()->rowCount() == 2 &&
           rooms()->tableView()->viewport()->isVisible();
  }));
  QCoreApplication::processEvents();  // the rows' first paint
  const double windowedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - typed).count();
  const double stallMs = stalls.LongestMs();
  const uint64_t list = WaitForRoomList();
  ASSERT_NE(list, 0u);
  QTableView* table = rooms()->tableView();
  ASSERT_TRUE(Spin([&] {
    const QRect row0 = table->visualRect(rooms()->model()->index(0, 0));
    const QPoint probe = table->viewport()->mapTo(table->window(), QPoint(row0.left() + 3, row0.center().y()));
    auto pixel = X().Pixel(list, probe.x(), probe.y());
    return pixel && qt_test::Near(*pixel | 0xFF000000u, 9, 81, 208, 24);
  }));
  std::printf("[ figure ] to the room list: headless %.1f ms, windows (Return to rows drawn) %.1f ms, ratio %.2f; "
              "longest main-thread stall %.1f ms\n",
              headlessMs, windowedMs, windowedMs / headlessMs, stallMs);
}

}  // namespace
