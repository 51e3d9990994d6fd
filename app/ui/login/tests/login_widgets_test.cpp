// The login windows on Qt's offscreen platform: what typing and pasting do
// to the fields, the histories across a restart, the server sheet, the room
// list's message area and automatic entry, the start-up window's progress
// texts, widening and password sheet, and every text key in the tables.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QDialog>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "app/adaptors/users/user_mgr_adaptor.h"
#include "app/ui/controls/alert.h"
#include "app/ui/controls/focus_frame_style.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/controls/tests/hostile_texts.h"
#include "app/ui/controls/tests/fake_clock.h"
#include "app/ui/controls/zv_combo_box.h"
#include "app/ui/controls/zv_loading.h"
#include "app/ui/login/login_window.h"
#include "app/ui/login/login_windows.h"
#include "app/ui/login/select_room_window.h"
#include "app/ui/login/startup_room_window.h"
#include "app/ui/login/startup_rules.h"
#include "app/ui/login/tests/login_test_env.h"
#include "clientcommon/meetingcore/config/config_writer.h"
#include "platform/ui/tests/offscreen_qt.h"
#include "platform/ui/tests/qt_wait.h"
#include "platform/ui/ui_application.h"

namespace {

QString Text(const char* key) { return zvcontrols::ZVCommonString::getCommonStringByKey(QString::fromLatin1(key)); }

// A room of the list with one of its ten places taken.
zvmodels::RoomInfoObj Room(uint32_t id) {
  zvmodels::RoomInfoObj room;
  room.dwRoomID = id;
  room.strRoomName = "Room 101";
  room.dwCurUserCount = 1;
  room.dwMaxUserCount = 10;
  return room;
}

struct Loop {
  std::unique_ptr<platform::MainRunLoop> loop;
  std::unique_ptr<platform::ui::UiApplication> bridge;
};
Loop& TheLoop() {
  static Loop loop;
  return loop;
}
class LoopTearDown : public ::testing::Environment {
 public:
  void TearDown() override {
    TheLoop().bridge.reset();
    TheLoop().loop.reset();
  }
};
[[maybe_unused]] const auto* const g_loop_teardown = ::testing::AddGlobalTestEnvironment(new LoopTearDown);

bool Spin(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  return qt_test::SpinUntil(done, limit);
}

class LoginWidgetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_test::StartOffscreenQt("login_tests");
    Loop& loop = TheLoop();
    if (!loop.loop) {
      loop.loop = std::make_unique<platform::MainRunLoop>();
      ASSERT_TRUE(loop.loop->MakeMain());
      static int argc = 1;
      static char arg0[] = "login_tests";
      static char* argv[] = {arg0, nullptr};
      loop.bridge = std::make_unique<platform::ui::UiApplication>(argc, argv, *loop.loop);
      zvcontrols::InstallFocusFrameStyle();  // as the program does
    }
    core_ = std::make_unique<logintest::LoginCore>(*loop.loop);
  }
  void TearDown() override {
    windows_.reset();
    front_.reset();
    core_.reset();
  }
  // The windows over the core; `start`: a running core with the service
  // (else the windows run with no core behind them).
  void Make(bool start, bool withServer = true) {
    if (start) {
      ASSERT_TRUE(core_->Start(withServer));
    }
    front_ = core_->MakeFront(*TheLoop().loop);
    windows_ = std::make_unique<zvlogin::LoginWindows>(core_->Services(*TheLoop().loop, front_.get()));
  }
  // The windows with no core behind them, their timers on `fakeClock_`.
  void MakeOnFakeClock() {
    front_ = core_->MakeFront(*TheLoop().loop);
    zvlogin::LoginServices services = core_->Services(*TheLoop().loop, front_.get());
    services.clock = &fakeClock_;
    windows_ = std::make_unique<zvlogin::LoginWindows>(std::move(services));
  }
  zvlogin::DVNZVWndLoginCtrl* login() { return windows_->login(); }
  zvlogin::DVNZVWndSelectRoomCtrl* rooms() { return windows_->selectRoom(); }
  zvlogin::DVNZVWndStartupRoomCtrl* startup() { return windows_->startupRoom(); }
  void ShowLogin() {
    login()->initAction();
    login()->showZVWindow();
  }
  QString AlertText(QMessageBox* box) { return box ? box->informativeText() : QStringLiteral("(no alert)"); }
  void CloseAlert(QMessageBox* box) {
    if (box) box->done(zvcontrols::kAlertFirstButtonReturn);
    Spin([&] { return !box || !box->isVisible(); });
  }

  controls_test::FakeClock fakeClock_;
  std::unique_ptr<logintest::LoginCore> core_;
  std::unique_ptr<zvlogin::MeetingFrontManager> front_;
  std::unique_ptr<zvlogin::LoginWindows> windows_;
};

TEST_F(LoginWidgetsTest, PastesOfTenThousandCharactersAreCutOrRefusedAndTheFormStaysUsable) {
  Make(false);
  ShowLogin();
  const QString huge = QString(10000, u'7');
  login()->cmbSrvAddress()->lineEdit()->insert(QString(10000, u'a'));
  EXPECT_EQ(login()->cmbSrvAddress()->currentText().size(), 128);
  login()->editPort()->clear();
  login()->editPort()->insert(huge);
  EXPECT_EQ(login()->editPort()->text(), "77777");
  login()->switchBtn()->setActive(1);
  login()->cmbNickName()->lineEdit()->insert(QString::fromUtf8("Gu\xF0\x9F\x98\x80" "est") +
                                             QString::fromUtf8("\xF0\x9F\x8E\x89").repeated(5000));
  EXPECT_EQ(login()->cmbNickName()->currentText(), "Guest");
  // A default server stands in for the history so the form checks run.
  login()->loginParam().lsServerAddr = {"127.0.0.1"};
  const struct {
    int segment;
    QLineEdit* field;
    const char* key;
  } cases[] = {
      {1, login()->editRoomID(), "loginWnd_errorMsg_RoomIDLimit"},
      {0, login()->cmbUser()->lineEdit(), "loginWnd_errorMsg_UserNameLimit"},
      {0, login()->editPsd(), "loginWnd_errorMsg_UserPsdLimit"},
  };
  login()->cmbUser()->setEditText("alice");
  login()->editRoomID()->setText("101");
  login()->editPsd()->setText("alice-pw");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const QString kept = c.field->text();
    login()->switchBtn()->setActive(c.segment);
    c.field->setText(huge);
    login()->onLogin();
    ASSERT_TRUE(Spin([&] { return login()->lastAlert() && login()->lastAlert()->isVisible(); }));
    EXPECT_EQ(AlertText(login()->lastAlert()), Text(c.key));
    EXPECT_FALSE(login()->isLoading());
    CloseAlert(login()->lastAlert());
    c.field->setText(kept);
  }
}

TEST_F(LoginWidgetsTest, WithoutAnyServerTheSheetOpensAtShowAndAgainOnLogin) {
  Make(true, /*withServer=*/false);
  ShowLogin();
  ASSERT_TRUE(Spin([&] { return login()->settingsSheet()->isVisible(); }));
  EXPECT_TRUE(login()->btnCustomServer()->isChecked()) << "no default server: custom only";
  EXPECT_FALSE(login()->btnCustomServer()->isEnabled());
  login()->settingsSheet()->reject();
  ASSERT_TRUE(Spin([&] { return !login()->settingsSheet()->isVisible(); }));
  login()->cmbUser()->setEditText("alice");
  login()->editPsd()->setText("alice-pw");
  login()->onLogin();
  EXPECT_TRUE(Spin([&] { return login()->settingsSheet()->isVisible(); }));
  EXPECT_FALSE(login()->lastAlert()) << "no message, only the sheet";
  EXPECT_FALSE(login()->isLoading());
  // Ports 0 and 65536 are refused on the sheet; 1..65535 pass.
  login()->cmbSrvAddress()->setEditText("127.0.0.1");
  for (const char* port : {"0", "65536", "99999"}) {
    login()->editPort()->setText(QString::fromLatin1(port));
    login()->onSetLoginOk();
    ASSERT_TRUE(Spin([&] { return login()->lastAlert() && login()->lastAlert()->isVisible(); })) << port;
    EXPECT_EQ(AlertText(login()->lastAlert()), Text("loginWnd_errorMsg_SrvPortNotFormat")) << port;
    EXPECT_TRUE(login()->settingsSheet()->isVisible());
    CloseAlert(login()->lastAlert());
  }
  login()->editPort()->setText(QString::number(core_->port()));
  login()->onSetLoginOk();
  EXPECT_TRUE(Spin([&] { return !login()->settingsSheet()->isVisible(); }));
  EXPECT_EQ(login()->loginParam().lsServerAddr, std::vector<std::string>{"127.0.0.1"});
}

// The server sheet's address box: its editor is a band inside the box's
// rounded border (at the style's own combo height the band covered the
// border and the box's left edge looked cut off), and the box and the port
// field lie whole inside the sheet.
TEST_F(LoginWidgetsTest, TheServerSheetShowsTheAddressBoxWholeInsideItsBorder) {
  Make(true, /*withServer=*/false);
  ShowLogin();
  ASSERT_TRUE(Spin([&] { return login()->settingsSheet()->isVisible(); }));
  QApplication::processEvents();
  QDialog* sheet = login()->settingsSheet();
  QComboBox* address = login()->cmbSrvAddress();
  QLineEdit* editor = address->lineEdit();
  ASSERT_NE(editor, nullptr);
  const QRect insideBorder = address->rect().adjusted(1, 1, -1, -1);
  EXPECT_TRUE(insideBorder.contains(editor->geometry()))
      << "editor " << editor->geometry().x() << "," << editor->geometry().y() << " " << editor->width() << "x"
      << editor->height() << " in a box of " << address->width() << "x" << address->height();
  for (QWidget* field : {static_cast<QWidget*>(address), static_cast<QWidget*>(login()->editPort())}) {
    const QRect at(field->mapTo(sheet, QPoint(0, 0)), field->size());
    EXPECT_TRUE(sheet->rect().contains(at)) << field->metaObject()->className();
    EXPECT_GE(at.left(), 1) << field->metaObject()->className();
  }
  EXPECT_EQ(address->height(), login()->editPort()->height()) << "the two fields alike";
  sheet->reject();
}

TEST_F(LoginWidgetsTest, HistoriesKeepTenAndListFiveNewestFirstAcrossARestart) {
  Make(true);
  ShowLogin();
  for (int i = 1; i <= 11; ++i) {
    login()->cmbUser()->setEditText(QStringLiteral("user%1").arg(i));
    login()->editPsd()->setText("pw");  // refused after the name was kept
    login()->onLogin();
    ASSERT_TRUE(Spin([&] { return login()->lastAlert() && login()->lastAlert()->isVisible(); }));
    CloseAlert(login()->lastAlert());
  }
  ASSERT_EQ(login()->loginParam().lsUserName.size(), 10u);
  // The sheet's OK stores the form's caches in the user's configuration.
  login()->btnCustomServer()->setChecked(true);
  login()->cmbSrvAddress()->setEditText("127.0.0.1");
  login()->editPort()->setText(QString::number(core_->port()));
  login()->onSetLoginOk();
  windows_.reset();
  // A new set of windows reads them back.
  windows_ = std::make_unique<zvlogin::LoginWindows>(core_->Services(*TheLoop().loop, front_.get()));
  ShowLogin();
  QStringList listed;
  for (int i = 0; i < login()->cmbUser()->count(); ++i) listed << login()->cmbUser()->itemText(i);
  EXPECT_EQ(listed, (QStringList{"user11", "user10", "user9", "user8", "user7"}));
  EXPECT_EQ(login()->loginParam().lsUserName.front(), "user2");
}

// The program makes its windows before the launch starts the core: the
// login window then shows what the core read from the user's file, not the
// empty parameters it had when it was made; with nothing known about the
// port, the field is empty rather than "0".
TEST_F(LoginWidgetsTest, AWindowMadeBeforeTheCoreStartsShowsTheStoredServerPortAndName) {
  Make(false);
  ShowLogin();
  EXPECT_EQ(login()->editPort()->text(), "") << "no core, no port known";
  login()->settingsSheet()->reject();
  login()->window()->hide();

  ASSERT_TRUE(core_->Start(/*withServer=*/true));
  zvmodels::LoginParamObj stored;
  core_->adaptor().config()->ReadLoginParam(&stored);
  stored.strLastUserName = "alice";
  stored.lsUserName = {"alice"};
  core_->adaptor().config()->WriteLoginParam(&stored);
  ShowLogin();
  EXPECT_EQ(login()->cmbUser()->currentText(), "alice");
  EXPECT_EQ(login()->cmbSrvAddress()->currentText(), "127.0.0.1");
  EXPECT_EQ(login()->editPort()->text(), QString::number(core_->port()));
  EXPECT_TRUE(login()->btnCustomServer()->isChecked());
  EXPECT_FALSE(login()->settingsSheet()->isVisible()) << "a stored server is not asked for again";
}

// While the windows live, the user file's saves go to a writer thread (so a
// login's saves do not wait for the disk); when they end, what is pending is
// written at once and later saves are written at once again. Whether the
// core opened the file before the windows were made or only afterwards (the
// login's next showing takes it then).
TEST_F(LoginWidgetsTest, TheUserFileIsWrittenOnAWriterThreadWhileTheWindowsLiveAndFlushedAtTheirEnd) {
  for (const bool coreFirst : {true, false}) {
    SCOPED_TRACE(coreFirst ? "core started before the windows" : "core started after the windows");
    core_ = std::make_unique<logintest::LoginCore>(*TheLoop().loop);
    if (coreFirst) {
      Make(true);
    } else {
      Make(false);
      ASSERT_TRUE(core_->Start(/*withServer=*/true));
      ShowLogin();
      login()->settingsSheet()->reject();
    }
    const std::string path = core_->adaptor().config()->userFilePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.rfind(core_->folder(), 0), 0u) << path << " is not in the core's data folder";
    EXPECT_TRUE(meetingcore::WritesInBackground(path));

    zvmodels::LoginParamObj stored;
    core_->adaptor().config()->ReadLoginParam(&stored);
    stored.strLastUserName = "pending-at-the-end";
    core_->adaptor().config()->WriteLoginParam(&stored);
    windows_.reset();
    EXPECT_FALSE(meetingcore::WritesInBackground(path));
    std::ifstream file(path);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("pending-at-the-end"), std::string::npos) << "the last save was not on the disk";
    front_.reset();
    core_.reset();
  }
}

// A link of the client's own scheme (not the launcher's) into a product
// without default servers: the server it names, or else the saved one, is
// the only server there is, and the link logs in to it and enters the room.
// Without an entrance the update check runs beside the start-up; that it
// finds no update service there does not undo the meeting, and its answer
// that no newer version exists, however late, does not start the meeting a
// second time.
TEST_F(LoginWidgetsTest, ALinkWithoutTheLauncherFlagReachesTheNamedOrTheSavedServer) {
  const struct {
    const char* name;
    bool savedServer;
    bool linkNamesServer;
    bool entrance;
  } cases[] = {
      {"the link names the server", false, true, true},
      {"the saved server", true, false, true},
      {"no entrance, no update service", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    core_ = std::make_unique<logintest::LoginCore>(*TheLoop().loop);
    core_->withEntrance = c.entrance;
    Make(true, c.savedServer);
    // As the application hands a link over: the login window shown, then
    // the link's values.
    core_->defaults().SetBool("openByLink", true);
    ShowLogin();
    if (!c.savedServer) login()->settingsSheet()->reject();
    zvlogin::UrlLoginParam link;
    link.loginKind = 0;
    link.userName = "alice";
    link.userPwd = "alice-pw";
    link.roomID = "101";
    if (c.linkNamesServer) {
      link.svrAddress = "127.0.0.1";
      link.svrPort = core_->port();
    }
    link.sType = 0;
    login()->onLoginWithParam(link);
    EXPECT_EQ(login()->loginParam().bSetServerAddr, 1);
    zvmodels::NetworkParamObj network;
    core_->adaptor().getNetworkParamFromCache(&network);
    EXPECT_EQ(network.bSetServerPort, 1);
    EXPECT_EQ(network.dwServerPort, core_->port());
    ASSERT_TRUE(Spin([&] { return core_->mainFrame.starts == 1; }, std::chrono::seconds(20)))
        << "the link's login did not reach the meeting";
    EXPECT_FALSE(login()->lastAlert()) << AlertText(login()->lastAlert()).toStdString();
    // The update check (when one runs) ends within moments on loopback.
    EXPECT_FALSE(Spin([&] { return core_->mainFrame.quits != 0 || startup()->lastAlert(); }, std::chrono::seconds(3)))
        << "the meeting was left: " << AlertText(startup()->lastAlert()).toStdString();
    if (!c.entrance) {
      // The check's answer, as it comes when the meeting was entered first.
      startup()->updateDelegate()->OnNotNeedUpdate();
      EXPECT_FALSE(Spin([&] { return core_->mainFrame.starts != 1; }, std::chrono::seconds(3)))
          << "the update check's answer logged in to the meeting again";
    }
    EXPECT_EQ(core_->mainFrame.starts, 1);
    core_->adaptor().exitRoom();
  }
}

// Every visit to the room list opens on the message that the rooms are
// asked for, without the list's page being shown and hidden again on the
// way (its table is shown only for an answer with rooms), and the message
// keeps saying what it said when the language changes.
TEST_F(LoginWidgetsTest, EachVisitOpensOnTheRequestMessageWhichALanguageChangeKeeps) {
  Make(false);
  struct Shows : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Show) ++count;
      return false;
    }
  } tableShows;
  rooms()->tableView()->installEventFilter(&tableShows);
  rooms()->initAction();
  const zvmodels::RoomInfoObj room = Room(101), other = Room(102);
  struct Visit {
    std::vector<zvmodels::RoomInfoObj> answer;
    int tableShowsAfter;
  };
  for (const Visit& visit : {Visit{{}, 0}, Visit{{room, other}, 1}, Visit{{}, 1}}) {
    SCOPED_TRACE(visit.answer.size());
    const int before = tableShows.count;
    rooms()->showZVWindow();
    EXPECT_TRUE(rooms()->isMessageShown());
    EXPECT_EQ(rooms()->messageText().toStdString(), Text("selectRoomWnd_msg_requestRoomList").toStdString());
    EXPECT_EQ(tableShows.count, before) << "the list's page was shown before the answer";
    windows_->languageChanged();
    EXPECT_EQ(rooms()->messageText().toStdString(), Text("selectRoomWnd_msg_requestRoomList").toStdString());
    rooms()->LoadRoomList(visit.answer);
    EXPECT_EQ(rooms()->isMessageShown(), visit.answer.empty());
    if (visit.answer.empty()) {
      windows_->languageChanged();
      EXPECT_EQ(rooms()->messageText().toStdString(), Text("selectRoomWnd_msg_notHaveRoom").toStdString());
    }
    EXPECT_EQ(tableShows.count, visit.tableShowsAfter);
    rooms()->quitSelectRoom();
    EXPECT_FALSE(rooms()->window()->isVisible());
  }
  rooms()->tableView()->removeEventFilter(&tableShows);
}

TEST_F(LoginWidgetsTest, TheRoomListShowsWhyItIsEmptyAndEntersASingleTopRoomOnce) {
  Make(false);
  rooms()->initAction();
  rooms()->showZVWindow();
  EXPECT_TRUE(rooms()->isMessageShown());
  EXPECT_EQ(rooms()->messageText(), Text("selectRoomWnd_msg_requestRoomList"));
  rooms()->LoadRoomList({});
  EXPECT_TRUE(rooms()->isMessageShown());
  EXPECT_EQ(rooms()->messageText(), Text("selectRoomWnd_msg_notHaveRoom"));
  // Right-to-left and long names are listed like any other.
  zvmodels::RoomInfoObj hebrew;
  hebrew.dwRoomID = 7;
  hebrew.strRoomName = "\xD7\x97\xD7\x93\xD7\xA8 \xD7\x99\xD7\xA9\xD7\x99\xD7\x91\xD7\x95\xD7\xAA";
  hebrew.dwCurUserCount = 3;
  hebrew.dwMaxUserCount = 50;
  zvmodels::RoomInfoObj longName = hebrew;
  longName.dwRoomID = 8;
  longName.strRoomName = std::string(10000, 'L');
  longName.dwCurUserCount = 4;
  rooms()->LoadRoomList({hebrew, longName});
  EXPECT_FALSE(rooms()->isMessageShown());
  EXPECT_EQ(rooms()->model()->rooms().front().dwRoomID, 8u);
  EXPECT_EQ(rooms()->model()->data(rooms()->model()->index(1, 1), Qt::DisplayRole).toString(), "3/50");
  EXPECT_TRUE(rooms()->window()->isVisible()) << "two rooms: no automatic entry";
  // A double click outside any row asks for a room and changes nothing.
  rooms()->onEnterRoom(-1, false);
  ASSERT_TRUE(Spin([&] { return rooms()->lastAlert() && rooms()->lastAlert()->isVisible(); }));
  EXPECT_EQ(AlertText(rooms()->lastAlert()), Text("selectRoomWnd_msg_SelectOneRoom"));
  CloseAlert(rooms()->lastAlert());
  // One top-node room on a fresh visit: entered at once, the start-up
  // window takes over.
  rooms()->showZVWindow();
  rooms()->window()->hide();
  rooms()->showZVWindow();
  zvmodels::RoomInfoObj top = hebrew;
  top.bIsTopNode = 1;
  rooms()->LoadRoomList({top});
  EXPECT_FALSE(rooms()->window()->isVisible());
  EXPECT_TRUE(startup()->window()->isVisible());
  EXPECT_FALSE(startup()->isReconnectModel());
}

// Enter is there to enter a listed room: it is off while the window asks
// for the list or says there is none. The message stays on one line in
// the window's width in every language.
TEST_F(LoginWidgetsTest, EnterIsOnlyOfferedWithRoomsAndTheMessageKeepsToOneLine) {
  Make(false);
  rooms()->initAction();
  QPushButton* enter = nullptr;
  // Enter is the window's default button.
  for (QPushButton* b : rooms()->window()->findChildren<QPushButton*>())
    if (b->isDefault()) enter = b;
  ASSERT_NE(enter, nullptr);
  // The lines the label breaks its text into at its width.
  auto Lines = [](const QLabel* label) {
    const QFontMetrics fm = label->fontMetrics();
    const QRect wrapped =
        fm.boundingRect(QRect(0, 0, label->contentsRect().width(), 10000), Qt::TextWordWrap, label->text());
    return (wrapped.height() + fm.lineSpacing() / 2) / fm.lineSpacing();
  };
  auto messageLabel = [&]() -> QLabel* {
    for (QLabel* l : rooms()->window()->findChildren<QLabel*>())
      if (l->isVisible() && l->text() == rooms()->messageText()) return l;
    return nullptr;
  };
  for (const char* code : {"en", "zh-Hans", "zh-Hant"}) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(zvcontrols::ZVCommonString::instance().onLanguage(code));
    windows_->languageChanged();
    rooms()->showZVWindow();
    EXPECT_FALSE(enter->isEnabled()) << "asking for the list";
    QApplication::processEvents();
    QLabel* label = messageLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(Lines(label), 1) << label->text().toStdString();
    rooms()->LoadRoomList({Room(101)});
    EXPECT_TRUE(enter->isEnabled());
    rooms()->quitSelectRoom();
    rooms()->showZVWindow();
    rooms()->LoadRoomList({});
    EXPECT_FALSE(enter->isEnabled()) << "no room";
    QApplication::processEvents();
    label = messageLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(Lines(label), 1) << label->text().toStdString();
    rooms()->quitSelectRoom();
  }
  zvcontrols::ZVCommonString::instance().onLanguage("en");
  windows_->languageChanged();
}

// The selected room: the selection blue behind white text, whether the
// list's window is the active one or not.
TEST_F(LoginWidgetsTest, TheSelectedRoomIsPaintedInTheSelectionBlueWithWhiteTextFocusedOrNot) {
  Make(false);
  rooms()->initAction();
  rooms()->showZVWindow();
  zvmodels::RoomInfoObj second = Room(102);
  second.strRoomName = "Room 102";
  rooms()->LoadRoomList({Room(101), second});
  QTableView* table = rooms()->tableView();
  ASSERT_EQ(table->selectionModel()->selectedRows().size(), 1);
  const int selected = table->selectionModel()->selectedRows().front().row();
  // The keyboard's current cell in the count column of the chosen row.
  table->setCurrentIndex(rooms()->model()->index(selected, 1));
  table->setFocus();
  QWidget other;
  other.resize(40, 40);
  other.show();
  for (bool active : {true, false}) {
    SCOPED_TRACE(active ? "the list's window active" : "another window active");
    QApplication::setActiveWindow(active ? rooms()->window() : &other);
    ASSERT_EQ(rooms()->window()->isActiveWindow(), active);
    const QImage image = table->viewport()->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    for (int row : {0, 1}) {
      SCOPED_TRACE(row);
      const QRect cell = table->visualRect(rooms()->model()->index(row, 0));
      // Past the name, the row's background; along the name, its text.
      const QRgb background = image.pixel(QPoint(cell.right() - 4, cell.center().y()) * ratio);
      bool whiteText = false;
      for (int x = cell.left(); x < cell.left() + cell.width() / 2; ++x) {
        const QColor c = image.pixelColor(QPoint(x, cell.center().y()) * ratio);
        whiteText = whiteText || (c.red() > 225 && c.green() > 225 && c.blue() > 225);
      }
      if (row == selected) {
        EXPECT_TRUE(qt_test::Near(background | 0xFF000000u, 9, 81, 208, 24)) << std::hex << background;
        EXPECT_TRUE(whiteText) << "the selected room's name is not white";
        // One tone along the whole row, with no seam where the current
        // cell begins.
        const QRect count = table->visualRect(rooms()->model()->index(row, 1));
        for (int y : {cell.top() + 1, cell.center().y()}) {
          for (int x = cell.right() - 8; x < count.left() + 8; ++x) {
            const QRgb p = image.pixel(QPoint(x, y) * ratio);
            EXPECT_TRUE(qt_test::Near(p | 0xFF000000u, qRed(background), qGreen(background), qBlue(background), 6))
                << std::hex << p << " at " << std::dec << x << "," << y;
          }
        }
      } else {
        EXPECT_FALSE(qt_test::Near(background | 0xFF000000u, 9, 81, 208, 40)) << std::hex << background;
      }
    }
  }
}

// Room names are the server's texts. Each shows as typed in its row, with
// no directional control left to turn it or the row around, and whole in
// its tooltip, escaped, loading nothing. Drawn, a name with a right-to-left
// override is the same pixels as the name typed without it.
TEST_F(LoginWidgetsTest, RoomNamesShowAsTheirOwnPlainTextAndCannotTurnTheRowAround) {
  Make(false);
  rooms()->initAction();
  rooms()->showZVWindow();
  const zvtests::ResourceGuard guard;
  const int requests = zvtests::ResourceRequests();
  const std::vector<zvtests::HostileText> hostile = zvtests::HostileTexts();
  std::vector<zvmodels::RoomInfoObj> list;
  for (const zvtests::HostileText& h : hostile) {
    zvmodels::RoomInfoObj room = Room(static_cast<uint32_t>(200 + list.size()));
    room.strRoomName = h.utf8;
    list.push_back(room);
  }
  rooms()->LoadRoomList(list);
  zvlogin::RoomListModel* model = rooms()->model();
  ASSERT_EQ(model->rowCount(), static_cast<int>(list.size()));
  for (size_t i = 0; i < list.size(); ++i) {
    const zvtests::HostileText& h = hostile[i];
    SCOPED_TRACE(h.label);
    const QModelIndex name = model->index(static_cast<int>(i), zvlogin::RoomListModel::kColumnRoomName);
    ASSERT_EQ(model->rooms()[i].strRoomName, h.utf8);
    const QString shown = name.data(Qt::DisplayRole).toString();
    EXPECT_EQ(shown, h.plain);
    EXPECT_FALSE(zvtests::HasDirectionalControl(shown));
    const zvtests::Shown tip = zvtests::ShownFor(name.data(Qt::ToolTipRole).toString());
    EXPECT_EQ(tip.text, h.plain);
    EXPECT_EQ(tip.resource_loads, 0);
  }
  EXPECT_EQ(zvtests::ResourceRequests(), requests) << "a room's name asked for a file";

  // Drawn: the overridden name and the same name typed plainly, side by
  // side below a selected room, paint their cells alike.
  zvmodels::RoomInfoObj top = Room(300);
  top.dwCurUserCount = 5;
  zvmodels::RoomInfoObj turned = Room(301);
  turned.strRoomName = "\xE2\x80\xAERTL gnp.exe\xE2\x80\xAC tail";
  zvmodels::RoomInfoObj plain = Room(302);
  plain.strRoomName = "RTL gnp.exe tail";
  model->Clear();
  rooms()->LoadRoomList({top, turned, plain});
  QTableView* table = rooms()->tableView();
  table->selectRow(0);
  QApplication::processEvents();
  const QImage image = table->viewport()->grab().toImage();
  const qreal ratio = image.devicePixelRatio();
  const auto cell = [&](int row) {
    const QRect rect = table->visualRect(model->index(row, zvlogin::RoomListModel::kColumnRoomName));
    return image.copy(QRect(rect.topLeft() * ratio, rect.size() * ratio));
  };
  ASSERT_EQ(model->rooms()[1].dwRoomID, 301u);
  QImage blank = cell(2);
  blank.fill(cell(2).pixel(0, 0));
  ASSERT_NE(cell(2), blank) << "the name is not drawn at all";
  EXPECT_EQ(cell(1), cell(2)) << "the override turned the room's name around";
}

// The room list without the mouse: the list has the focus once its rows
// show, the arrows choose a room, Return enters it; Tab goes from the list
// to Enter, then to Cancel, and Return or Space presses the focused one.
// While the list is still asked for, Return enters nothing.
TEST_F(LoginWidgetsTest, TheRoomListIsUsedWithTheKeyboardAlone) {
  struct Case {
    const char* name;
    std::vector<Qt::Key> keys;
    int enteredRow;  // -1: no room entered
    bool backToLogin;
  };
  const std::vector<Case> cases = {
      {"Return", {Qt::Key_Return}, 0, false},
      {"Down, Return", {Qt::Key_Down, Qt::Key_Return}, 1, false},
      {"Down, keypad Enter", {Qt::Key_Down, Qt::Key_Enter}, 1, false},
      {"Down, Tab, Return", {Qt::Key_Down, Qt::Key_Tab, Qt::Key_Return}, 1, false},
      {"Tab, Space", {Qt::Key_Tab, Qt::Key_Space}, 0, false},
      {"Tab, Tab, Return", {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return}, -1, true},
      {"Tab, Tab, Space", {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Space}, -1, true},
  };
  zvmodels::RoomInfoObj second = Room(102);
  second.strRoomName = "Room 102";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(false);
    rooms()->initAction();
    rooms()->showZVWindow();
    QApplication::setActiveWindow(rooms()->window());
    // Asked for, not answered yet: a Return no control takes enters nothing.
    QTest::keyClick(rooms()->window(), Qt::Key_Return);
    EXPECT_TRUE(rooms()->window()->isVisible());
    EXPECT_FALSE(startup()->window()->isVisible());
    EXPECT_TRUE(rooms()->lastAlert() == nullptr) << "a message for a list that is not there yet";
    rooms()->LoadRoomList({Room(101), second});
    QTableView* table = rooms()->tableView();
    ASSERT_TRUE(Spin([&] { return table->hasFocus(); })) << "the list has no keyboard focus";
    for (Qt::Key key : c.keys) {
      QWidget* focus = QApplication::focusWidget();
      ASSERT_NE(focus, nullptr);
      QTest::keyClick(focus, key);
    }
    if (c.enteredRow >= 0) {
      EXPECT_FALSE(rooms()->window()->isVisible()) << "no room entered";
      EXPECT_TRUE(startup()->window()->isVisible());
      EXPECT_EQ(table->selectionModel()->selectedRows().value(0).row(), c.enteredRow);
    } else {
      EXPECT_FALSE(startup()->window()->isVisible()) << "a room was entered";
    }
    EXPECT_EQ(login()->window()->isVisible(), c.backToLogin);
    EXPECT_TRUE(rooms()->lastAlert() == nullptr || !rooms()->lastAlert()->isVisible());
    windows_.reset();
    front_.reset();
  }
}

// Both tabs start their form in one place: the other tab's first field
// stands where this one's did, each field under a caption naming it (a
// filled field shows no placeholder).
TEST_F(LoginWidgetsTest, BothTabsShowTheirFirstFieldInOnePlaceUnderItsCaption) {
  Make(false);
  ShowLogin();
  QWidget* window = login()->window();
  const auto settle = [] {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      QCoreApplication::processEvents();
    }
  };
  const auto captionOf = [&](QWidget* field) -> QLabel* {
    for (QLabel* label : window->findChildren<QLabel*>())
      if (label->buddy() == field && label->isVisibleTo(window)) return label;
    return nullptr;
  };
  struct Tab {
    int index;
    QWidget* first;
    QWidget* second;
  } tabs[] = {{0, login()->cmbUser(), login()->editPsd()}, {1, login()->cmbNickName(), login()->editRoomID()}};
  std::vector<int> firstTops, captionTops;
  for (const Tab& tab : tabs) {
    SCOPED_TRACE(tab.index);
    login()->switchBtn()->setActive(tab.index);
    settle();
    for (QWidget* field : {tab.first, tab.second}) {
      ASSERT_TRUE(field->isVisibleTo(window));
      QLabel* caption = captionOf(field);
      ASSERT_NE(caption, nullptr) << "a field without a caption";
      const QLineEdit* edit = qobject_cast<QLineEdit*>(field);
      if (edit == nullptr) edit = static_cast<QComboBox*>(field)->lineEdit();
      EXPECT_EQ(caption->text(), edit->placeholderText());
      const QRect c(caption->mapTo(window, QPoint()), caption->size());
      const QRect f(field->mapTo(window, QPoint()), field->size());
      EXPECT_LE(c.bottom(), f.top());
      EXPECT_LE(f.top() - c.bottom(), 12) << "the caption stands apart from its field";
      EXPECT_EQ(c.left(), f.left());
    }
    firstTops.push_back(tab.first->mapTo(window, QPoint()).y());
    captionTops.push_back(captionOf(tab.first)->mapTo(window, QPoint()).y());
  }
  EXPECT_EQ(firstTops[0], firstTops[1]) << "the fields moved with the tab";
  EXPECT_EQ(captionTops[0], captionTops[1]);

  // One column: the remember box starts at the fields' left edge, and the
  // text of every field (name boxes and plain fields) at one place in it.
  login()->switchBtn()->setActive(0);
  settle();
  const int column = login()->cmbUser()->mapTo(window, QPoint()).x();
  QCheckBox* remember = nullptr;
  for (QCheckBox* box : window->findChildren<QCheckBox*>())
    if (box->isVisibleTo(window) && remember == nullptr) remember = box;
  ASSERT_NE(remember, nullptr);
  EXPECT_EQ(remember->mapTo(window, QPoint()).x(), column) << "the remember box is off the fields' column";
  const auto textStart = [&](QLineEdit* edit) { return edit->mapTo(window, edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().topLeft()).x(); };
  const int name_text = textStart(login()->cmbUser()->lineEdit());
  for (const Tab& tab : tabs) {
    login()->switchBtn()->setActive(tab.index);
    settle();
    EXPECT_NEAR(textStart(static_cast<QLineEdit*>(tab.second)), name_text, 1) << "tab " << tab.index;
  }
}

// The login window opens with the keyboard in the name field (not on the
// tabs above it), and the field or button the keyboard is on shows it: its
// picture with the focus differs from the one without, along its edge.
TEST_F(LoginWidgetsTest, TheNameFieldHasTheFirstFocusAndTheFocusedControlIsFramed) {
  Make(false);
  ShowLogin();
  QWidget* first = login()->window()->focusWidget();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first == login()->cmbUser() || first == login()->cmbUser()->lineEdit())
      << "first focus on " << first->metaObject()->className() << " " << first->objectName().toStdString();
  QApplication::setActiveWindow(login()->window());
  // Edge pixels: the left edge's middle and the top edge's middle.
  auto edge = [](QWidget* w) {
    const QImage image = w->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    std::vector<QRgb> pixels;
    for (int inset = 0; inset < 4; ++inset) {
      pixels.push_back(image.pixel(QPoint(inset, w->height() / 2) * ratio));
      pixels.push_back(image.pixel(QPoint(w->width() / 2, inset) * ratio));
    }
    return pixels;
  };
  QPushButton* flat = nullptr;
  for (QPushButton* button : login()->window()->findChildren<QPushButton*>()) {
    if (button->isFlat() && button->isVisible() && flat == nullptr) flat = button;
  }
  ASSERT_NE(flat, nullptr);
  struct Case {
    const char* name;
    QWidget* widget;
  };
  const Case cases[] = {
      {"password field", login()->editPsd()},
      {"login button (the default one)", login()->btnLogin()},
      {"server settings button (a flat one)", flat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    login()->switchBtn()->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(Spin([&] { return !c.widget->hasFocus(); }));
    const std::vector<QRgb> without = edge(c.widget);
    // Tabbed to, as a person does.
    for (int tabs = 0; tabs < 12 && !c.widget->hasFocus(); ++tabs) {
      ASSERT_NE(QApplication::focusWidget(), nullptr);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    ASSERT_TRUE(c.widget->hasFocus()) << "Tab does not reach it";
    EXPECT_NE(edge(c.widget), without) << "no focus frame";
  }
}

// The count column is sized to its contents, the hidden header's text for
// it included: the table's header keeps that text's measure, and the column
// must still be as wide as a table with Qt's own header makes it, also after
// the font changes (a measure kept past it would be stale).
TEST_F(LoginWidgetsTest, TheCountColumnIsAsWideAsWithQtsOwnHeaderAlsoAfterAFontChange) {
  Make(false);
  rooms()->initAction();
  rooms()->showZVWindow();
  zvmodels::RoomInfoObj second = Room(102);
  second.dwCurUserCount = 3;
  second.dwMaxUserCount = 50;
  rooms()->LoadRoomList({Room(101), second});
  QTableView* table = rooms()->tableView();
  zvlogin::RoomListModel referenceModel;
  referenceModel.LoadRoomList({Room(101), second});
  struct ReferenceTable : QTableView {
    using QTableView::sizeHintForColumn;
  } reference;
  reference.setModel(&referenceModel);
  reference.setShowGrid(false);
  reference.horizontalHeader()->hide();
  reference.verticalHeader()->hide();
  reference.horizontalHeader()->setSectionResizeMode(zvlogin::RoomListModel::kColumnRoomName, QHeaderView::Stretch);
  reference.horizontalHeader()->setSectionResizeMode(zvlogin::RoomListModel::kColumnUserCountInfo,
                                                     QHeaderView::ResizeToContents);
  reference.resize(table->size());
  reference.show();
  const int count = zvlogin::RoomListModel::kColumnUserCountInfo;
  for (int points : {0, 13, 22}) {
    SCOPED_TRACE(points);
    if (points > 0) {
      QFont font = table->font();
      font.setPointSize(points);
      table->setFont(font);
      reference.setFont(font);
      rooms()->LoadRoomList({Room(103)});  // a new answer lays the table out again
      referenceModel.LoadRoomList({Room(103)});
    }
    reference.resize(table->size());
    ASSERT_TRUE(Spin([&] { return table->columnWidth(count) == reference.columnWidth(count); },
                     std::chrono::milliseconds(500)))
        << table->columnWidth(count) << " against " << reference.columnWidth(count);
    // The header's text, wider than "3/50", sets the width.
    EXPECT_GT(reference.columnWidth(count), reference.sizeHintForColumn(count));
  }
}

// The room list's page is laid out and drawn while the login is typed: the
// window must still open on the request message, and the answer's rows must
// still be painted, selected, without the table's first resize then.
TEST_F(LoginWidgetsTest, APreparedListStillOpensOnTheRequestMessageAndPaintsTheAnswer) {
  Make(false);
  struct Resizes : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Resize) ++count;
      return false;
    }
  } resizes;
  QTableView* table = rooms()->tableView();
  table->installEventFilter(&resizes);
  rooms()->initAction();
  rooms()->prepareWithList();
  EXPECT_TRUE(rooms()->isMessageShown()) << "preparing left the list's page current";
  EXPECT_GT(resizes.count, 0) << "the table was not laid out ahead";
  rooms()->showZVWindow();
  EXPECT_TRUE(rooms()->isMessageShown());
  EXPECT_EQ(rooms()->messageText(), Text("selectRoomWnd_msg_requestRoomList"));
  EXPECT_FALSE(table->isVisible());
  const int resizesBeforeAnswer = resizes.count;
  zvmodels::RoomInfoObj second = Room(102);
  second.strRoomName = "Room 102";
  rooms()->LoadRoomList({Room(101), second});
  EXPECT_FALSE(rooms()->isMessageShown());
  EXPECT_TRUE(table->isVisible());
  EXPECT_EQ(resizes.count, resizesBeforeAnswer) << "the table had its first resize only with the answer";
  ASSERT_EQ(table->selectionModel()->selectedRows().size(), 1);
  const QImage image = table->viewport()->grab().toImage();
  const QRect cell = table->visualRect(rooms()->model()->index(0, 0));
  const QRgb background = image.pixel(QPoint(cell.right() - 4, cell.center().y()) * image.devicePixelRatio());
  EXPECT_TRUE(qt_test::Near(background | 0xFF000000u, 9, 81, 208, 24)) << std::hex << background;
  // A shown window is left as it is.
  rooms()->prepareWithList();
  EXPECT_FALSE(rooms()->isMessageShown());
  table->removeEventFilter(&resizes);
}

// A login's success hides the login window and shows the room list a turn
// of the main loop after it asks for the rooms; an error or a cancel handled
// in between must keep the windows as it set them, not be undone by it.
TEST_F(LoginWidgetsTest, AnErrorOrCancelRightAfterTheLoginKeepsTheLoginWindow) {
  struct Case {
    const char* name;
    std::function<void(zvlogin::DVNZVWndLoginCtrl*)> between;  // null: nothing
    bool roomsShown;
    bool sessionAlert;  // the login window tells that the session closed
  };
  const std::vector<Case> cases = {
      {"nothing in between", nullptr, true, false},
      {"the session closed", [](zvlogin::DVNZVWndLoginCtrl* c) { c->OnSessionClosed(); }, false, true},
      {"the login cancelled", [](zvlogin::DVNZVWndLoginCtrl* c) { c->quitLogin(); }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(false);
    ShowLogin();
    login()->OnActionResult(0);
    if (c.between) c.between(login());
    // The deferred step has run once the rooms show, or after a turn that
    // shows nothing; the loop is turned until then.
    if (c.roomsShown) {
      ASSERT_TRUE(Spin([&] { return rooms()->window()->isVisible(); }));
    } else {
      bool turned = false;
      TheLoop().loop->Post([&] { turned = true; });
      ASSERT_TRUE(Spin([&] { return turned; }));
    }
    EXPECT_EQ(rooms()->window()->isVisible(), c.roomsShown);
    EXPECT_EQ(login()->window()->isVisible(), !c.roomsShown);
    if (c.sessionAlert) {
      ASSERT_TRUE(login()->lastAlert() != nullptr);
      EXPECT_TRUE(login()->lastAlert()->isVisible());
      EXPECT_EQ(AlertText(login()->lastAlert()), zvcontrols::ZVCommonString::getErrorMsgStringByErrorCode(true, 1));
      CloseAlert(login()->lastAlert());
    } else {
      EXPECT_TRUE(login()->lastAlert() == nullptr || !login()->lastAlert()->isVisible());
    }
    windows_.reset();
    front_.reset();
  }
}

// Saving the login (the user file made again) does not hold the room list
// back: it follows the list's answer on the screen. Whatever comes first,
// the login is saved: the rooms painted, the list left, an error of the
// list, the windows gone.
TEST_F(LoginWidgetsTest, TheLoginIsSavedOnceTheRoomsShowOrWhenTheListIsLeftBefore) {
  struct Case {
    const char* name;
    std::function<void()> then;
  };
  const zvmodels::RoomInfoObj room = Room(101), other = Room(102);
  const std::vector<Case> cases = {
      {"the rooms painted", [&] { rooms()->LoadRoomList({room, other}); }},
      {"no rooms", [&] { rooms()->LoadRoomList({}); }},
      {"the list cancelled", [&] { rooms()->onCancel(); }},
      {"an error of the list", [&] { rooms()->OnActionResult(5); }},
      {"the windows gone", [&] { windows_.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    core_ = std::make_unique<logintest::LoginCore>(*TheLoop().loop);
    Make(true);
    auto savedName = [&] {
      zvmodels::LoginParamObj saved;
      core_->adaptor().config()->ReadLoginParam(&saved);
      return saved.strLastUserName;
    };
    zvmodels::LoginParamObj form;
    core_->adaptor().config()->ReadLoginParam(&form);
    form.strLastUserName = "carol";
    core_->adaptor().setLoginParamToCache(&form);
    ASSERT_NE(savedName(), "carol");
    ShowLogin();
    login()->OnActionResult(0);
    ASSERT_TRUE(Spin([&] { return rooms()->window()->isVisible(); }));
    EXPECT_NE(savedName(), "carol") << "saved before the list's answer was on the screen";
    c.then();
    ASSERT_TRUE(Spin([&] { return savedName() == "carol"; }));
    if (windows_ && rooms()->lastAlert()) CloseAlert(rooms()->lastAlert());
    windows_.reset();
    front_.reset();
  }
}

TEST_F(LoginWidgetsTest, ProgressTextsWidenTheWindowAndTheNextShowingShrinksIt) {
  Make(false);
  int networkFeatureAsks = 0;
  windows_->services().obtainNetworkFeatureWithCompanyID = [&](uint64_t) { ++networkFeatureAsks; };
  startup()->initAction();
  startup()->showZVWindow();
  const QString before = startup()->stateLabel()->text();
  startup()->OnState(0);
  EXPECT_EQ(startup()->stateLabel()->text(), before) << "state 0 changes nothing";
  startup()->OnState(5);
  EXPECT_EQ(startup()->stateLabel()->text(), Text("startupMeetingRoomWnd_StartupState_5"));
  EXPECT_EQ(networkFeatureAsks, 1) << "state 5 asks for the room's company's network features";
  // A longer state text than the window holds widens it by the label's
  // growth.
  startup()->stateLabel()->setText(QStringLiteral("x"));
  startup()->stateLabel()->adjustSize();
  startup()->window()->resize(120, startup()->window()->height());
  const int narrow = startup()->window()->width();
  startup()->OnState(4);  // the longest of the English texts
  EXPECT_GT(startup()->window()->width(), narrow) << "the longer state text widened the window";
  startup()->window()->hide();
  startup()->window()->resize(static_cast<int>(startup()->defaultWindowWidth()) + 300, startup()->window()->height());
  startup()->showZVWindow();
  EXPECT_EQ(startup()->window()->width(), startup()->defaultWindowWidth()) << "back to the loaded width";
}

TEST_F(LoginWidgetsTest, ThePasswordSheetHintsFromTheSecondPromptAndCancelLeadsBack) {
  Make(false);
  ShowLogin();
  login()->loginParam().bLoginWithUnRegister = 1;  // a room login
  login()->window()->hide();
  startup()->initAction();
  startup()->showZVWindow();
  EXPECT_TRUE(startup()->isStartingUpRoom());
  startup()->InputRoomPassword();
  ASSERT_TRUE(Spin([&] { return startup()->passwordSheet()->isVisible(); }));
  EXPECT_FALSE(startup()->wrongPasswordHint()->isVisibleTo(startup()->passwordSheet()));
  startup()->passwordEdit()->setText("guess");
  startup()->onEnterPsdOK();
  EXPECT_EQ(startup()->inputPsdCount(), 1u);
  EXPECT_TRUE(startup()->passwordEdit()->text().isEmpty());
  startup()->InputRoomPassword();
  ASSERT_TRUE(Spin([&] { return startup()->passwordSheet()->isVisible(); }));
  EXPECT_TRUE(startup()->wrongPasswordHint()->isVisibleTo(startup()->passwordSheet()));
  startup()->onEnterPsdCancel();
  EXPECT_FALSE(startup()->window()->isVisible());
  EXPECT_FALSE(startup()->isStartingUpRoom());
  EXPECT_TRUE(login()->window()->isVisible()) << "a room login goes back to the login window";
  // Closing the window while a start-up runs goes back too; after it ended
  // it does not.
  login()->window()->hide();
  startup()->showZVWindow();
  startup()->window()->close();
  EXPECT_TRUE(login()->window()->isVisible());
  login()->window()->hide();
  startup()->window()->close();
  EXPECT_FALSE(login()->window()->isVisible());
}

// Links handed over one after another each begin a start-up: the alert of
// the one before goes away unanswered, so one alert is open at the end and
// none led back to the login window in the middle of the next start-up. A
// reconnection is titled so until its start-up ends.
TEST_F(LoginWidgetsTest, ANewStartupTakesTheOldAlertAwayUnansweredAndAReconnectionIsTitledUntilItEnds) {
  Make(false);
  ShowLogin();
  login()->loginParam().bLoginWithUnRegister = 1;  // a room login: an answered alert shows the login window
  login()->window()->hide();
  for (int link = 0; link < 3; ++link) {
    SCOPED_TRACE(link);
    startup()->quitStartup();  // what the shell does when the next link comes
    startup()->initAction();
    startup()->showZVWindow();
    startup()->OnSessionCreateFailed();
    ASSERT_TRUE(Spin([&] { return startup()->lastAlert() && startup()->lastAlert()->isVisible(); }));
  }
  auto openAlerts = [] {
    int open = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) open += qobject_cast<QMessageBox*>(w) && w->isVisible();
    return open;
  };
  Spin([&] { return openAlerts() <= 1; }, std::chrono::milliseconds(500));
  EXPECT_EQ(openAlerts(), 1);
  EXPECT_FALSE(login()->window()->isVisible()) << "an alert taken away was answered";
  EXPECT_TRUE(startup()->window()->isVisible());
  CloseAlert(startup()->lastAlert());
  EXPECT_TRUE(Spin([&] { return login()->window()->isVisible(); })) << "the last alert's answer goes back";

  startup()->reconnectMeetingRoom();
  EXPECT_TRUE(startup()->window()->isVisible());
  EXPECT_EQ(startup()->window()->windowTitle(), Text("startupMeetingRoomWnd_Title_Reconnect"));
  startup()->quitStartup();
  startup()->initAction();
  startup()->showZVWindow();
  EXPECT_EQ(startup()->window()->windowTitle(), Text("MainTitle")) << "the next start-up is no reconnection";
}

// The old fault: a service that came back and answered the reconnection
// with another room and another name was taken on silently. Now the person
// is told on the meeting window, the names as plain text between
// isolates, and the user list holds the new room's people only; a
// reconnection that lands where it was tells nothing.
TEST_F(LoginWidgetsTest, AReconnectionThatLandsElsewhereIsToldOnTheMeetingWindow) {
  Make(true);
  ShowLogin();
  login()->switchBtn()->setActive(1);
  login()->cmbNickName()->setEditText("Guest");
  login()->editRoomID()->setText("101");
  login()->onLogin();
  ASSERT_TRUE(Spin([&] { return core_->mainFrame.starts == 1; }, std::chrono::seconds(30)));
  ASSERT_EQ(startup()->landingAlert(), nullptr);
  // An entry of the person's own takes nothing a lost meeting kept (its
  // microphone and cameras would come back unasked).
  EXPECT_EQ(core_->mainFrame.forgets, 1);

  // The meeting is lost; the service comes back with a room 103 it admits
  // room 101's logins to, and a user of its own under the guest's number.
  const std::string room = "<b>Annex</b> \u202E%2 &amp;";
  const std::string nick = "Mallory <img src=\"file:///dev/zero\">";
  core_->adaptor().exitRoom();
  ASSERT_TRUE(core_->RestartRoles(
      [&](DemoData& demo) {
        DemoRoom annex = demo.rooms.front();
        annex.id = 103;
        annex.name = room;
        annex.password.clear();
        demo.rooms.push_back(annex);
        demo.users.push_back(DemoUser{"mallory", "mallory-pw", nick, 50001});
      },
      [](FrontRole& front) { return front.RedirectRoom(101, 103); }));
  startup()->reconnectMeetingRoom();
  ASSERT_TRUE(Spin([&] { return core_->mainFrame.starts == 2; }, std::chrono::seconds(30)));
  EXPECT_EQ(core_->mainFrame.forgets, 1) << "the reconnection's entry forgot what the lost meeting had";
  QMessageBox* told = startup()->landingAlert();
  ASSERT_NE(told, nullptr) << "the landing was not told";
  EXPECT_TRUE(Spin([&] { return told->isVisible(); }));
  EXPECT_EQ(told->parentWidget() ? told->parentWidget()->window() : nullptr, core_->mainFrame.window.get())
      << "told on the meeting window";
  EXPECT_EQ(told->text(), Text("startupMeetingRoomWnd_Landed_Title"));
  std::vector<zvmodels::RoomUserInfoObj> people;
  core_->adaptor().userMgr()->getUserList(&people);
  ASSERT_EQ(people.size(), 1u) << "nothing of the lost room's people";
  // The name as the core took it from the wire (it keeps no slashes).
  const QString mallory = QString::fromStdString(people[0].strNickName);
  EXPECT_TRUE(mallory.startsWith(QStringLiteral("Mallory <img"))) << mallory.toStdString();
  const QString isolated = QStringLiteral("\u2068%1\u2069");
  EXPECT_EQ(told->informativeText(),
            Text("startupMeetingRoomWnd_Landed_OtherRoom")
                    .arg(isolated.arg(QStringLiteral("<b>Annex</b> %2 &amp;")), isolated.arg(QStringLiteral("Lobby"))) +
                "\n" +
                Text("startupMeetingRoomWnd_Landed_OtherName").arg(isolated.arg(mallory), isolated.arg(QStringLiteral("Guest"))))
      << told->informativeText().toStdString();
  EXPECT_EQ(told->textFormat(), Qt::PlainText);
  CloseAlert(told);

  // Back where it was (the service now answers room 103 as asked): nothing
  // to tell.
  core_->adaptor().exitRoom();
  ASSERT_TRUE(core_->RestartRoles([](DemoData&) {}, [](FrontRole&) { return true; }));
  startup()->reconnectMeetingRoom();
  ASSERT_TRUE(Spin([&] { return core_->mainFrame.starts == 3; }, std::chrono::seconds(30)));
  QMessageBox* again = startup()->landingAlert();
  EXPECT_TRUE(again == nullptr || (again == told && !again->isVisible())) << "a landing where it was is told";
  core_->adaptor().exitRoom();
}

int OpenAlerts() {
  int open = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) open += qobject_cast<QMessageBox*>(w) && w->isVisible();
  return open;
}

QString OpenAlertTexts() {
  QStringList texts;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
      texts << box->informativeText() + QStringLiteral(" (over ") +
                   (box->parentWidget() ? box->parentWidget()->objectName() : QStringLiteral("nothing")) +
                   QStringLiteral(")");
  }
  return texts.join(QStringLiteral(" / "));
}

// A lost meeting's start-up whose attempts fail for the server's sake (the
// server restarted again and again: refused, closed under it, silent) is
// made again after each pause, the window saying it reconnects, its
// indicator turning and no message. Once the server stayed silent for the
// patience, the window gives up in one state: one message, the label
// saying the same and no indicator; the answer leads to the login window,
// with no new login behind it (an account login's form would log in again
// and say the same a second time, or here, with an empty form, ask for
// the name).
TEST_F(LoginWidgetsTest, AReconnectionTriesAgainWhileTheServerComesBackAndGivesUpOnceIntoTheLoginWindow) {
  using Retry = zvlogin::ReconnectRetry;
  MakeOnFakeClock();
  login()->loginParam().bLoginWithUnRegister = 0;
  login()->loginParam().bRunFromCmdLine = 0;
  ASSERT_EQ(zvlogin::BackToRoomListTarget(login()->loginParam()), zvlogin::BackTarget::kLoginAgain);
  // The window still up from the start-up that ended (a rebuilt meeting's
  // start-up window stays until the meeting window shows, and that
  // meeting may be lost again before): the new start-up begins in it.
  startup()->initAction();
  startup()->showZVWindow();
  startup()->quitStartup();
  ASSERT_TRUE(startup()->window()->isVisible());
  ASSERT_FALSE(startup()->isStartingUpRoom());
  startup()->reconnectMeetingRoom();
  ASSERT_TRUE(startup()->window()->isVisible());
  EXPECT_EQ(startup()->window()->windowTitle(), Text("startupMeetingRoomWnd_Title_Reconnect"));

  const std::function<void()> failures[] = {
      [&] { startup()->OnSessionCreateFailed(); },  // the service down at that moment
      [&] {
        startup()->OnState(3);  // the room's session taken: the server is there...
        startup()->OnSessionClosed();  // ...and killed under it
      },
      [&] { startup()->OnActionResult(4100); },  // killed before it replied
  };
  // Far longer than the patience, the server heard from between its kills.
  for (int attempt = 0; attempt < 30; ++attempt) {
    SCOPED_TRACE(attempt);
    failures[attempt % 3]();
    Spin([] { return false; }, std::chrono::milliseconds(5));
    ASSERT_EQ(OpenAlerts(), 0) << "gave up on a server that keeps coming back";
    EXPECT_EQ(startup()->stateLabel()->text(), Text("systembarView_netState_Error"));
    EXPECT_TRUE(startup()->loadingIndicator()->isTurning());
    EXPECT_TRUE(startup()->window()->isVisible());
    EXPECT_TRUE(startup()->isStartingUpRoom());
    fakeClock_.Advance(Retry::kPauseSeconds);  // the next attempt starts
  }
  EXPECT_TRUE(startup()->reconnectRetry().active());

  // Gone for good: refused and refused until the patience is over.
  int refused = 0;
  while (startup()->reconnectRetry().active() && refused < 100) {
    startup()->OnSessionCreateFailed();
    fakeClock_.Advance(Retry::kPauseSeconds);
    ++refused;
  }
  EXPECT_LE(refused, static_cast<int>(Retry::kPatienceSeconds / Retry::kPauseSeconds) + 1);
  ASSERT_TRUE(Spin([&] { return startup()->lastAlert() && startup()->lastAlert()->isVisible(); }));
  EXPECT_EQ(AlertText(startup()->lastAlert()), Text("Custom_Error_2"));
  EXPECT_EQ(startup()->stateLabel()->text(), Text("Custom_Error_2")) << "a step's text left behind the message";
  EXPECT_FALSE(startup()->loadingIndicator()->isTurning());
  EXPECT_FALSE(startup()->loadingIndicator()->isVisible()) << "an indicator behind the message";
  fakeClock_.Advance(10 * Retry::kPauseSeconds);
  EXPECT_EQ(OpenAlerts(), 1) << "no attempt after giving up";

  CloseAlert(startup()->lastAlert());
  ASSERT_TRUE(Spin([&] { return login()->window()->isVisible(); }));
  EXPECT_FALSE(startup()->window()->isVisible());
  EXPECT_FALSE(login()->isLoading()) << "logged in again behind the person's back";
  Spin([] { return OpenAlerts() > 0; }, std::chrono::milliseconds(300));
  EXPECT_EQ(OpenAlerts(), 0) << "a second message: " << OpenAlertTexts().toStdString();

  // The next start-up (a room chosen) shows its indicator again and is no
  // reconnection: a failure now is told at once.
  windows_->roomChosen();
  EXPECT_TRUE(startup()->loadingIndicator()->isVisible());
  EXPECT_TRUE(startup()->loadingIndicator()->isTurning());
  startup()->OnSessionCreateFailed();
  EXPECT_TRUE(Spin([&] { return startup()->lastAlert() && startup()->lastAlert()->isVisible(); }));
}

// The system's clock set while a reconnection waits for its server (NTP
// correcting it as the network comes back, or a person setting it): an
// hour on gave up at the next refusal, an hour back waited longer by the
// time already waited. The patience runs on the steady clock: the same
// refusals either way, the last one told.
class ReconnectWallClockTest : public LoginWidgetsTest, public ::testing::WithParamInterface<double> {};

TEST_P(ReconnectWallClockTest, TheSystemClockSetDuringAReconnectionDoesNotMoveWhenItGivesUp) {
  using Retry = zvlogin::ReconnectRetry;
  MakeOnFakeClock();
  startup()->reconnectMeetingRoom();
  ASSERT_TRUE(startup()->reconnectRetry().active());
  int refused = 0;
  while (startup()->reconnectRetry().active() && refused < 100) {
    if (refused == 4) fakeClock_.StepWallClock(GetParam());
    startup()->OnSessionCreateFailed();
    fakeClock_.Advance(Retry::kPauseSeconds);
    ++refused;
  }
  // Refusals at 0, 2, .. 18 s are tried again; the one at 20 s gives up.
  EXPECT_EQ(refused, static_cast<int>(Retry::kPatienceSeconds / Retry::kPauseSeconds) + 1);
  ASSERT_TRUE(Spin([&] { return startup()->lastAlert() && startup()->lastAlert()->isVisible(); }));
  EXPECT_EQ(AlertText(startup()->lastAlert()), Text("Custom_Error_2"));
}

INSTANTIATE_TEST_SUITE_P(WallClockSteps, ReconnectWallClockTest, ::testing::Values(0.0, 3600.0, -3600.0));

// What a lost meeting kept (the person's microphone and cameras, the
// chat, the window's place) goes to the reconnection's own entry only,
// whichever round of a service that comes and goes it is. An entry that
// is not the reconnection's (a room chosen after it gave up, a link
// followed meanwhile) is told to forget it first: the old fault put the
// lost meeting's microphone and cameras on in the next room unasked.
TEST_F(LoginWidgetsTest, OnlyTheReconnectionsOwnEntryTakesWhatTheLostMeetingKept) {
  using Retry = zvlogin::ReconnectRetry;
  MakeOnFakeClock();
  login()->loginParam().bLoginWithUnRegister = 0;
  login()->loginParam().bRunFromCmdLine = 0;
  const auto entered = [&](int starts) { return core_->mainFrame.starts == starts && !startup()->isStartingUpRoom(); };

  // Lost; the first attempt refused, the next one in.
  startup()->reconnectMeetingRoom();
  startup()->OnSessionCreateFailed();
  fakeClock_.Advance(Retry::kPauseSeconds);
  startup()->OnState(3);
  startup()->OnActionResult(0);
  ASSERT_TRUE(entered(1));
  EXPECT_EQ(core_->mainFrame.forgets, 0) << "round 1: the reconnection's entry forgot what was kept";

  // Lost again before its start-up window went (the service killed again):
  // an attempt closed under it and one not answered in time, then in.
  startup()->reconnectMeetingRoom();
  startup()->OnState(3);
  startup()->OnSessionClosed();
  fakeClock_.Advance(Retry::kPauseSeconds);
  startup()->OnActionResult(4100);
  fakeClock_.Advance(Retry::kPauseSeconds);
  startup()->OnActionResult(0);
  ASSERT_TRUE(entered(2));
  EXPECT_EQ(core_->mainFrame.forgets, 0) << "round 2: the reconnection's entry forgot what was kept";

  // Lost, and a link followed while the reconnection waits to try again:
  // the link's entry is the person's own.
  startup()->reconnectMeetingRoom();
  startup()->OnSessionCreateFailed();
  startup()->quitStartup();
  startup()->initAction();
  startup()->showZVWindow();
  fakeClock_.Advance(Retry::kPauseSeconds);
  startup()->OnActionResult(0);
  ASSERT_TRUE(entered(3));
  EXPECT_EQ(core_->mainFrame.forgets, 1) << "a link's entry took what the lost meeting kept";

  // Lost, and given up; the person then chooses a room.
  startup()->reconnectMeetingRoom();
  for (int refused = 0; startup()->reconnectRetry().active() && refused < 100; ++refused) {
    startup()->OnSessionCreateFailed();
    fakeClock_.Advance(Retry::kPauseSeconds);
  }
  ASSERT_TRUE(Spin([&] { return startup()->lastAlert() && startup()->lastAlert()->isVisible(); }));
  CloseAlert(startup()->lastAlert());
  ASSERT_TRUE(Spin([&] { return login()->window()->isVisible(); }));
  windows_->roomChosen();
  startup()->OnActionResult(0);
  ASSERT_TRUE(entered(4));
  EXPECT_EQ(core_->mainFrame.forgets, 2) << "the room chosen after giving up took what the lost meeting kept";
}

// A start-up left for the next link stays on the screen until the next
// window shows: links in quick succession never leave no window at all. The
// link's own start-up in it runs as a start-up (closing it goes back, the
// hand-over's end does not hide it); a link that stops at the login window
// (refused there) takes the start-up window away once the login shows.
TEST_F(LoginWidgetsTest, AStartupLeftForALinkStaysUntilTheNextWindowShows) {
  Make(false);
  ShowLogin();
  login()->window()->hide();
  startup()->initAction();
  startup()->showZVWindow();
  ASSERT_TRUE(startup()->isStartingUpRoom());
  startup()->setIsReconnectModel(true);
  startup()->languageChanged();

  // The next link's start-up follows in the same turn (the shell's hand-over).
  startup()->quitStartup();
  EXPECT_TRUE(startup()->window()->isVisible()) << "hidden before any other window showed";
  EXPECT_FALSE(startup()->isStartingUpRoom());
  startup()->initAction();
  startup()->showZVWindow();
  EXPECT_TRUE(startup()->isStartingUpRoom()) << "the start-up in the window still shown did not begin";
  EXPECT_EQ(startup()->window()->windowTitle(), Text("MainTitle")) << "still titled as the reconnection left";
  // Another window on the screen ends the hand-over's wait: a running
  // start-up keeps its window all the same.
  {
    QWidget other;
    other.setWindowTitle(QStringLiteral("other"));
    other.show();
    Spin([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(startup()->window()->isVisible()) << "a running start-up's window went";
  }

  // Left again, and the login window shows instead: the start-up window goes
  // once the login window is up, not before.
  startup()->quitStartup();
  EXPECT_TRUE(startup()->window()->isVisible());
  ShowLogin();
  EXPECT_TRUE(Spin([&] { return !startup()->window()->isVisible(); })) << "left over the login window";
  EXPECT_TRUE(login()->window()->isVisible());
}

TEST_F(LoginWidgetsTest, ClosingTheLoginOrTheRoomListWindowReleasesTheCoreAndQuits) {
  for (bool roomList : {false, true}) {
    SCOPED_TRACE(roomList ? "room list" : "login");
    TearDown();
    core_ = std::make_unique<logintest::LoginCore>(*TheLoop().loop);
    Make(true);
    ASSERT_TRUE(core_->adaptor().isStarted());
    QWidget* window = roomList ? rooms()->window() : login()->window();
    if (roomList) {
      rooms()->initAction();
      rooms()->showZVWindow();
    } else {
      ShowLogin();
    }
    core_->StopRoles();
    window->close();
    EXPECT_EQ(core_->terminations, 1);
    EXPECT_FALSE(core_->adaptor().isStarted());
    // Hiding it from code (moving on to the next window) is not closing.
    window->show();
    window->hide();
    EXPECT_EQ(core_->terminations, 1);
  }
}

// The analytics update query as the test holds it: it blocks until released
// and then answers `reply`.
class HeldUpdateQuery : public zvlogin::UpdateInformationQuery {
 public:
  std::map<std::string, std::string> updateInformationWithServerUrl(const std::string& url, const std::string&,
                                                                    const std::string&, uint64_t,
                                                                    const std::string&, const std::string&,
                                                                    bool pureJson) override {
    std::unique_lock<std::mutex> lock(mu_);
    asked_url = url;
    asked_pure_json = pureJson;
    ++asked;
    cv_.wait(lock, [&] { return released_; });
    ++answered_;
    return reply;
  }
  // Answers given (each then on its way to the main loop).
  int Answered() {
    std::lock_guard<std::mutex> lock(mu_);
    return answered_;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  std::string AskedUrl() {
    std::lock_guard<std::mutex> lock(mu_);
    return asked_url;
  }
  bool AskedPureJson() {
    std::lock_guard<std::mutex> lock(mu_);
    return asked_pure_json;
  }
  // Set before the query is handed over.
  std::map<std::string, std::string> reply;

 private:
  std::string asked_url;
  bool asked_pure_json = true;
  int asked = 0;
  int answered_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
};

class LoginUpdateCheckTest : public LoginWidgetsTest {
 protected:
  // Windows whose entrance manager knows an update-check address, and a
  // start-up (a lost meeting's, when `reconnecting`) that has just succeeded;
  // `on_fake_clock`: the windows' timers on `fakeClock_`.
  void StartUp(std::shared_ptr<HeldUpdateQuery> query, double timeout, bool reconnecting = false,
               bool on_fake_clock = false) {
    core_->lookup_->withUpdateCheck = true;
    if (on_fake_clock) {
      MakeOnFakeClock();
    } else {
      Make(false);
    }
    windows_->services().updateQuery = query;
    windows_->services().updateQueryTimeoutSeconds = timeout;
    front_->setLoginType(0);
    bool found = false;
    front_->queryConfigServerAddressesInfo(true, false, [&](int, bool success, int) { found = success; });
    front_->OnEntranceConfigRep("public", "https://127.0.0.1/cc");
    ASSERT_TRUE(Spin([&] { return found; }));
    if (reconnecting) {
      startup()->reconnectMeetingRoom();
    } else {
      startup()->initAction();
      startup()->showZVWindow();
    }
    startup()->OnActionResult(0);
  }
};

// The service killed while a reconnection's attempt, logged into the room,
// waits for its update check: the check's answer (and its time-out) went
// on to enter a meeting over the session just lost and ended the
// reconnection, the person left in a meeting with nothing behind it. The
// attempt is made again instead, and the next one's check enters.
TEST_F(LoginUpdateCheckTest, AnAttemptLostDuringItsUpdateCheckEntersNoMeetingAndTheNextOneDoes) {
  auto query = std::make_shared<HeldUpdateQuery>();
  query->reply = {{"flag", "0"}, {"hasNewVersion", "0"}};
  StartUp(query, 0.2, true, true);
  ASSERT_EQ(core_->mainFrame.starts, 0) << "waiting for the answer";
  startup()->OnSessionClosed();
  ASSERT_TRUE(startup()->reconnectRetry().active());
  // The lost attempt's answer arrives and is handled...
  query->Release();
  ASSERT_TRUE(Spin([&] { return query->Answered() == 1 && TheLoop().loop->PendingCount() == 0; }));
  // ...and its time-out passes, short of the pause before the next attempt.
  fakeClock_.Advance(0.3);
  EXPECT_EQ(core_->mainFrame.starts, 0) << "a meeting entered over the session lost";
  EXPECT_TRUE(startup()->reconnectRetry().active()) << "the reconnection ended by the lost attempt's check";
  EXPECT_TRUE(startup()->isStartingUpRoom());

  startup()->OnActionResult(0);  // the next attempt is in
  ASSERT_TRUE(Spin([&] { return core_->mainFrame.starts == 1; }));
  EXPECT_EQ(core_->mainFrame.forgets, 0) << "the reconnection's entry forgot what the lost meeting kept";
  // The next attempt's answer and time-out too.
  ASSERT_TRUE(Spin([&] { return query->Answered() == 2 && TheLoop().loop->PendingCount() == 0; }));
  fakeClock_.Advance(0.3);
  EXPECT_EQ(core_->mainFrame.starts, 1) << "entered twice";
}

TEST_F(LoginUpdateCheckTest, AQueryThatNeverAnswersDoesNotHoldTheMeetingAndItsLateAnswerIsIgnored) {
  auto query = std::make_shared<HeldUpdateQuery>();
  query->reply = {{"flag", "0"}, {"hasNewVersion", "1"}, {"optionalUpdate", "1"}, {"updateUrl", "https://x"}};
  StartUp(query, 0.3);
  EXPECT_EQ(core_->mainFrame.starts, 0) << "waiting for the answer, off the main thread";
  ASSERT_TRUE(Spin([&] { return core_->mainFrame.starts == 1; }, std::chrono::seconds(10)));
  EXPECT_EQ(query->AskedUrl(), "https://127.0.0.1/update");
  EXPECT_FALSE(query->AskedPureJson()) << "public type";
  query->Release();
  Spin([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_FALSE(startup()->lastAlert()) << "the late answer offers nothing";
  EXPECT_EQ(core_->mainFrame.starts, 1);
}

TEST_F(LoginUpdateCheckTest, AnOfferedUpdateAsksAndADownloadOpensItAndQuits) {
  auto query = std::make_shared<HeldUpdateQuery>();
  query->reply = {{"flag", "0"}, {"hasNewVersion", "1"}, {"optionalUpdate", "0"}, {"title", "3.1"},
                  {"updateUrl", "https://dl.example/zorvex-3.1.tar.gz"}, {"newVersion", "3.1"}};
  query->Release();
  StartUp(query, 10);
  ASSERT_TRUE(Spin([&] { return startup()->lastAlert() && startup()->lastAlert()->isVisible(); }));
  EXPECT_EQ(core_->mainFrame.starts, 0);
  // The first button: the download.
  ASSERT_TRUE(startup()->lastAlert()->defaultButton());
  startup()->lastAlert()->defaultButton()->click();
  ASSERT_TRUE(Spin([&] { return core_->terminations == 1; }));
  EXPECT_EQ(core_->mainFrame.starts, 0);
  EXPECT_FALSE(core_->opened.empty());
}

// Every text key the login windows look up, in every table.
TEST_F(LoginWidgetsTest, EveryKeyTheWindowsUseHasATextInEveryTable) {
  static const QRegularExpression pattern(
      QStringLiteral(R"re((?:Text|QStringLiteral|getCommonStringByKey)\(\s*"((?:[A-Za-z]+_)+[A-Za-z0-9_]*[A-Za-z0-9])")re"));
  std::set<QString> keys;
  QDirIterator it(QStringLiteral(ZORVEX_LOGIN_SOURCE_DIR), {"*.cpp", "*.h"}, QDir::Files);
  while (it.hasNext()) {
    QFile file(it.next());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    for (auto match = pattern.globalMatch(text); match.hasNext();) {
      const QString key = match.next().captured(1);
      if (!key.startsWith(QStringLiteral("wnd_"))) keys.insert(key);  // object names of the sheets
    }
  }
  for (int state = 1; state <= 10; ++state) keys.insert(QStringLiteral("startupMeetingRoomWnd_StartupState_%1").arg(state));
  for (const char* error : {"Custom_Error_1", "Custom_Error_2", "Custom_Error_5", "Protocol_Error_8193"})
    keys.insert(QString::fromLatin1(error));
  // The scan itself works: it finds a key of each window.
  for (const char* seen : {"loginWnd_btn_Login", "selectRoomWnd_msg_notHaveRoom", "startupMeetingRoomWnd_lab_Msg",
                           "updateMsg_UpdateLater"})
    ASSERT_TRUE(keys.count(QString::fromLatin1(seen))) << seen;
  zvcontrols::ZVCommonString table(zvcontrols::ZVCommonString::defaultTableFolder());
  for (const char* code : {"en", "zh-Hans", "zh-Hant"}) {
    ASSERT_TRUE(table.onLanguage(code)) << code;
    for (const QString& key : keys) {
      if (key.startsWith(QStringLiteral("startupMeetingRoomWnd_StartupState_%"))) continue;
      EXPECT_NE(table.ZVLocalizedString(key), key) << key.toStdString() << " missing in " << code;
    }
  }
}

}  // namespace
