// The meeting window's widgets on Qt's offscreen platform, over its real
// controller with placeholder panels and recording commands: the tool bar
// drawn from the rights, the chair-password sheet typed into, the close
// button, sheets under the tool bar, full screen and Escape, the recording
// control, and the alert after a kick.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLayout>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/ui/controls/control_fonts.h"
#include "app/ui/controls/recording_tool_item.h"
#include "app/ui/controls/tests/hostile_texts.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/meeting/frame/main_frame_window.h"
#include "app/ui/meeting/frame/tests/recording_parts.h"
#include "platform/ui/tests/qt_wait.h"

namespace zvframe {
namespace {

using frame_test::Calls;

QString MainFrameWindowT(const char* key) { return zvcontrols::ZVCommonString::getCommonStringByKey(QString::fromLatin1(key)); }

bool Spin(const std::function<bool()>& done) { return qt_test::SpinUntil(done, std::chrono::seconds(10)); }

// A meeting window with placeholder panels, recording commands and a table
// of users; the main queue is Qt's.
struct WindowRig {
  frame_test::Log log;
  frame_test::Commands* commands = nullptr;
  frame_test::MeetingTable* table = nullptr;
  frame_test::Recorder* recorder = nullptr;
  std::vector<std::string> exits;
  std::unique_ptr<DVNZVWndMainFrameCtrl> frame;
  std::unique_ptr<MainFrameWindow> window;

  explicit WindowRig(uint8_t right = 2) {
    MainFrameParts parts;
    parts.commands = std::make_unique<frame_test::Commands>(&log);
    commands = static_cast<frame_test::Commands*>(parts.commands.get());
    parts.data = std::make_unique<frame_test::MeetingTable>();
    table = static_cast<frame_test::MeetingTable*>(parts.data.get());
    parts.recorder = std::make_unique<frame_test::Recorder>(&log);
    recorder = static_cast<frame_test::Recorder*>(parts.recorder.get());
    parts.services.post = [](std::function<void()> work) {
      QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
    };
    parts.services.showNextWindow = [this](bool relogin) { exits.push_back(relogin ? "roomlist" : "login"); };
    parts.services.closeAndDrop = [this] { exits.push_back("close"); };
    table->User(1).bUserRight = right;
    table->User(1).strNickName = "me";
    table->config.config.bEnableVideo = 1;
    table->config.nInitWndMode = 1;
    frame = std::make_unique<DVNZVWndMainFrameCtrl>(std::move(parts));
    window = std::make_unique<MainFrameWindow>(frame.get());
    window->setFullScreenTimeout(std::chrono::milliseconds(2000));
    frame->windowDidLoad();
    frame->onBeforShowWindow();
    window->showMeetingWindow();
  }
  ~WindowRig() {
    window.reset();
    frame.reset();
  }
};

TEST(MainFrameWindow, AListenersToolBarIsDisabledAndHasNoLayoutItem) {
  WindowRig rig(1);
  ASSERT_TRUE(Spin([&] { return rig.window->isVisible(); }));
  MainFrameWindow& w = *rig.window;
  for (ToolItem item : {ToolItem::kMain, ToolItem::kSpeak, ToolItem::kShare}) {
    EXPECT_FALSE(w.toolItem(item)->enable()) << int(item);
  }
  EXPECT_EQ(w.toolItem(ToolItem::kMain)->text(), MainFrameWindowT("mainframeWnd_toolbarItem_ApplyMain"));
  EXPECT_EQ(w.toolItem(ToolItem::kSpeak)->text(), MainFrameWindowT("mainframeWnd_toolbarItem_ApplySpeak"));
  EXPECT_TRUE(w.toolItem(ToolItem::kWndLayout)->isHidden());
  EXPECT_TRUE(w.toolItem(ToolItem::kChat)->isHidden()) << "the Chat item is for full screen";

  // Becoming an attender enables them again.
  rig.table->User(1).bUserRight = 2;
  rig.frame->OnUserRight(1, 2);
  EXPECT_TRUE(w.toolItem(ToolItem::kMain)->enable());
  EXPECT_TRUE(w.messageSheet()->isVisible());
  EXPECT_EQ(w.messageSheetLabel()->text(), MainFrameWindowT("mainframeWnd_lab_ApplyMsg_BecomeAttender"));

  // The tool bar's blue, between the items.
  const QImage shot = w.grab().toImage();
  const QRgb bar = shot.pixel(w.width() / 2 + 5, 3);
  EXPECT_TRUE(qt_test::Near(bar, 16, 126, 211, 2)) << std::hex << bar;
}

// Every title the rights can put on the tool bar, in each language, is
// whole at the window's default size: no item draws its title smaller or
// shortened, and the items stand in a row inside the bar without touching.
// At the narrowest window they still stand in the bar.
TEST(MainFrameWindow, ToolBarTitlesAreWholeInEveryLanguage) {
  struct RestoreEnglish {
    ~RestoreEnglish() { zvcontrols::ZVCommonString::instance().onLanguage("en"); }
  } restore;
  const struct {
    uint8_t right, data, audio;
  } states[] = {{1, 0, 0}, {2, 0, 0}, {2, 1, 1}, {3, 2, 2}};
  WindowRig rig;
  MainFrameWindow& w = *rig.window;
  ASSERT_TRUE(Spin([&] { return w.isVisible() && w.width() == 1280; }));
  const QFontMetricsF metrics(zvcontrols::SystemFontOfSize(12));
  for (const char* code : {"en", "zh-Hans", "zh-Hant"}) {
    ASSERT_TRUE(zvcontrols::ZVCommonString::instance().onLanguage(code)) << code;
    for (const QSize size : {QSize(1280, 800), QSize(960, 600), MainFrameWindow::kMinimumSize}) {
      w.resize(size);
      ASSERT_TRUE(Spin([&] { return w.size() == size; })) << code;
      for (const auto& s : states) {
        SCOPED_TRACE(std::string(code) + " " + std::to_string(size.width()) + " right " + std::to_string(s.right) +
                     " data " + std::to_string(s.data));
        rig.table->User(1).bUserRight = s.right;
        rig.table->User(1).bDataState = s.data;
        rig.table->User(1).audioChannel.bState = s.audio;
        rig.frame->languageChanged();  // texts, then the rights' texts
        zvcontrols::ZVWidgetToolBar* bar = w.toolBar();
        int right_edge = 0;
        for (const auto& item : bar->items()) {
          auto* titled = dynamic_cast<zvcontrols::ZVWidgetToolBarItem*>(item.data());
          if (titled == nullptr || titled->isHidden()) continue;
          EXPECT_GE(titled->x(), right_edge) << titled->objectName().toStdString() << " overlaps the one before";
          right_edge = titled->geometry().right() + 1;
          EXPECT_LE(right_edge, bar->width() - bar->padding().right) << titled->objectName().toStdString();
          EXPECT_GE(titled->width(), MainFrameWindow::kToolItemWidth);
          if (size.width() < 1280) continue;  // narrower, a title may be shortened
          EXPECT_LE(metrics.horizontalAdvance(titled->text()), titled->width())
              << titled->objectName().toStdString() << " \"" << titled->text().toStdString() << "\"";
          EXPECT_DOUBLE_EQ(titled->titleFontSize(), 12) << titled->objectName().toStdString();
        }
        // The recording control sits over the Record item, centred.
        const QRect record = w.toolItem(ToolItem::kRecording)->rect();
        EXPECT_EQ(w.recordingControl()->geometry().center().x(), record.center().x());
      }
    }
  }
  // "Stop Speaking" is wider than the item's images: the item grew for it.
  zvcontrols::ZVCommonString::instance().onLanguage("en");
  w.resize(1280, 800);
  ASSERT_TRUE(Spin([&] { return w.width() == 1280; }));
  rig.table->User(1).bUserRight = 2;
  rig.table->User(1).audioChannel.bState = 2;
  rig.frame->languageChanged();
  EXPECT_EQ(w.toolItem(ToolItem::kSpeak)->text(), MainFrameWindowT("mainframeWnd_toolbarItem_GiveupSpeak"));
  EXPECT_GT(w.toolItem(ToolItem::kSpeak)->width(), MainFrameWindow::kToolItemWidth);
}

// The application may put its menu bar at the top of the window, through
// the window's layout. The tool bar then stands right under it with every
// item whole in a row at each window size down to the smallest, the
// meeting area keeps its room above the status bar, and sheets open under
// the tool bar, not over it.
TEST(MainFrameWindow, AMenuBarAboveTheToolBarLeavesTheToolBarItsFitAndTheSheetsTheirPlace) {
  WindowRig rig;
  MainFrameWindow& w = *rig.window;
  auto* bar = new QMenuBar(&w);
  for (const char* title : {"Zorvex", "Meeting", "Share", "Layout", "Window", "Help"}) {
    bar->addMenu(QString::fromLatin1(title))->addAction(QStringLiteral("item"));
  }
  w.layout()->setMenuBar(bar);
  ASSERT_TRUE(Spin([&] { return w.isVisible() && bar->isVisible() && bar->height() > 0; }));
  rig.table->User(1).bUserRight = 2;
  rig.frame->languageChanged();
  const QFontMetricsF metrics(zvcontrols::SystemFontOfSize(12));
  for (const QSize size : {QSize(1280, 800), QSize(960, 600), MainFrameWindow::kMinimumSize}) {
    SCOPED_TRACE(std::to_string(size.width()));
    w.resize(size);
    ASSERT_TRUE(Spin([&] { return w.size() == size && bar->width() == size.width(); }));
    zvcontrols::ZVWidgetToolBar* tools = w.toolBar();
    EXPECT_EQ(bar->y(), 0);
    EXPECT_EQ(tools->y(), bar->height()) << "the tool bar is not right under the menu bar";
    EXPECT_EQ(tools->height(), MainFrameWindow::kToolBarHeight);
    EXPECT_GT(w.meetingArea()->height(), 0);
    const QRect area(w.meetingArea()->mapTo(&w, QPoint(0, 0)), w.meetingArea()->size());
    EXPECT_GE(area.top(), tools->geometry().bottom() + 1);
    EXPECT_EQ(area.bottom() + 1 + MainFrameWindow::kStatusBarHeight, w.height());
    int right_edge = 0;
    for (const auto& item : tools->items()) {
      auto* titled = dynamic_cast<zvcontrols::ZVWidgetToolBarItem*>(item.data());
      if (titled == nullptr || titled->isHidden()) continue;
      EXPECT_GE(titled->x(), right_edge) << titled->objectName().toStdString();
      right_edge = titled->geometry().right() + 1;
      EXPECT_LE(right_edge, tools->width() - tools->padding().right) << titled->objectName().toStdString();
      EXPECT_EQ(titled->height(), MainFrameWindow::kToolBarHeight) << titled->objectName().toStdString();
      if (size.width() < 1280) continue;
      EXPECT_LE(metrics.horizontalAdvance(titled->text()), titled->width()) << titled->objectName().toStdString();
    }
  }
  w.close();
  ASSERT_TRUE(Spin([&] { return w.quitSheet()->isVisible(); }));
  EXPECT_EQ(w.quitSheet()->frameGeometry().top() - w.geometry().top(), bar->height() + MainFrameWindow::kToolBarHeight);
  w.quitSheet()->reject();
}

// The window's minimum fits its screen: on a screen with room, the usual
// minimum; on a small or strongly scaled one (a 2x 1920 x 1080 screen has a
// 960 x 540 area), no larger than the screen less the window manager's
// title bar, so no part of the window lies beyond the screen's edge.
TEST(MainFrameWindow, TheMinimumSizeFitsTheScreen) {
  const int frame = MainFrameWindow::kFrameAllowance;
  const struct {
    QSize available, minimum;
  } cases[] = {
      {QSize(1920, 1050), MainFrameWindow::kMinimumSize},
      {QSize(), MainFrameWindow::kMinimumSize},
      {QSize(960, 510), QSize(800, 510 - frame)},
      {QSize(720, 1000), QSize(720, 520)},
      {QSize(300, 200), MainFrameWindow::kSmallestUsableSize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.available.width()) + "x" + std::to_string(c.available.height()));
    EXPECT_EQ(MainFrameWindow::MinimumSizeOn(c.available), c.minimum);
  }
}

TEST(MainFrameWindow, TheChairPasswordSheetRefusesTooLongAndSendsWhatFits) {
  WindowRig rig;
  MainFrameWindow& w = *rig.window;
  rig.frame->onApplyChair();
  ASSERT_TRUE(Spin([&] { return w.chairPsdSheet()->isVisible(); }));
  EXPECT_FALSE(w.chairPsdErrorLabel()->isVisibleTo(w.chairPsdSheet()));
  QTest::keyClicks(w.chairPsdEdit(), QString(33, QLatin1Char('p')));
  QTest::keyClick(w.chairPsdEdit(), Qt::Key_Return);
  EXPECT_TRUE(w.chairPsdSheet()->isVisible());
  EXPECT_TRUE(w.chairPsdErrorLabel()->isVisibleTo(w.chairPsdSheet()));
  EXPECT_EQ(w.chairPsdErrorLabel()->text(), MainFrameWindowT("mainframeWnd_Msg_ChairPsdIsTooLong"));
  EXPECT_TRUE(rig.log.Starting("cmd.ReqChairRight").empty());
  QTest::keyClick(w.chairPsdEdit(), Qt::Key_Backspace);
  QTest::keyClick(w.chairPsdEdit(), Qt::Key_Return);
  EXPECT_TRUE(Spin([&] { return !w.chairPsdSheet()->isVisible(); }));
  EXPECT_EQ(rig.log.Starting("cmd.ReqChairRight"), Calls{"cmd.ReqChairRight(1," + std::string(32, 'p') + ")"});
}

TEST(MainFrameWindow, TheCloseButtonShowsTheQuitSheetUnderTheToolBar) {
  WindowRig rig;
  MainFrameWindow& w = *rig.window;
  ASSERT_TRUE(Spin([&] { return w.isVisible(); }));
  w.close();
  ASSERT_TRUE(Spin([&] { return w.quitSheet()->isVisible(); }));
  EXPECT_TRUE(w.isVisible()) << "the window stays open";
  EXPECT_EQ(w.quitSheet()->frameGeometry().top() - w.geometry().top(), MainFrameWindow::kToolBarHeight);
  // Quit: back to the room list, the window closed by its owner.
  QPushButton* quit = nullptr;
  for (QPushButton* b : w.quitSheet()->findChildren<QPushButton*>()) {
    if (b->text() == MainFrameWindowT("mainframeWnd_btn_Quit")) quit = b;
  }
  ASSERT_NE(quit, nullptr);
  QTest::mouseClick(quit, Qt::LeftButton);
  EXPECT_EQ(rig.exits, (std::vector<std::string>{"roomlist", "close"}));
  EXPECT_EQ(rig.log.Starting("cmd.exitMeetingRoom").size(), 1u);
}

TEST(MainFrameWindow, FullScreenInAndOutWithEscape) {
  WindowRig rig;
  MainFrameWindow& w = *rig.window;
  ASSERT_TRUE(Spin([&] { return w.isVisible(); }));
  rig.frame->willEnterOrExitFullScreen();
  EXPECT_TRUE(rig.frame->isWorkingToFullScreen());
  ASSERT_TRUE(Spin([&] { return rig.frame->isMainframeFullScreen(); }));
  EXPECT_FALSE(rig.frame->isWorkingToFullScreen());
  QTest::keyClick(&w, Qt::Key_Escape);
  ASSERT_TRUE(Spin([&] { return !rig.frame->isMainframeFullScreen() && !rig.frame->isWorkingToFullScreen(); }));
  EXPECT_NE(w.geometry(), w.screen()->geometry());
}

TEST(MainFrameWindow, ARecordingShowsItsControlAndItsStopOpensTheCompleteWindow) {
  WindowRig rig;
  MainFrameWindow& w = *rig.window;
  rig.table->room.bEnableRecord = 1;
  rig.frame->updateUserRightData();
  ASSERT_TRUE(w.toolItem(ToolItem::kRecording)->enable());
  rig.frame->onToolBarItemChange(ToolItem::kRecording);
  EXPECT_TRUE(w.recordingControl()->isVisible());
  EXPECT_EQ(w.recordingControl()->geometry(), w.toolItem(ToolItem::kRecording)->rect());
  QTest::mouseClick(w.recordingControl()->stopBtn(), Qt::LeftButton);
  EXPECT_FALSE(rig.recorder->recording);
  EXPECT_FALSE(w.recordingControl()->isVisible());
  ASSERT_TRUE(w.recordCompleteWindow()->isVisible());
  EXPECT_EQ(w.recordCompleteLabel()->text(), MainFrameWindowT("recore_Over") + "/home/u/Documents/Record");
  EXPECT_EQ(rig.log.Starting("rec."), (Calls{"rec.startRecord()", "rec.stopRecord()"}));
}

// The saved recording's notice names the file: its path stays whole on
// one line (a wrapped label broke it at the blanks of the file's name),
// and the notice is as tall as that line and its buttons.
TEST(MainFrameWindow, TheRecordingSavedNoticeKeepsThePathOnOneLine) {
  WindowRig rig;
  MainFrameWindow& w = *rig.window;
  w.resize(1280, 800);
  rig.recorder->path = "/home/alice/Videos/zorvex/Room 101 2026-12-16 09-30.mp4";
  rig.frame->showRecordFilePath();
  ASSERT_TRUE(w.recordCompleteWindow()->isVisible());
  QApplication::processEvents();
  QLabel* label = w.recordCompleteLabel();
  EXPECT_EQ(label->text(), MainFrameWindowT("recore_Over") + QString::fromStdString(rig.recorder->path));
  const QFontMetrics fm(label->font());
  EXPECT_GE(label->width(), fm.horizontalAdvance(label->text())) << "the text wraps";
  EXPECT_LT(label->height(), 2 * fm.lineSpacing()) << "the text takes more than one line";
}

TEST(MainFrameWindow, AKickAlertBlocksTheApplicationUntilItsButtonLeaves) {
  WindowRig rig;
  MainFrameWindow& w = *rig.window;
  rig.table->User(2).strNickName = "alice";
  rig.frame->OnUserKicked(2);
  ASSERT_TRUE(w.alertWindow()->isVisible());
  EXPECT_EQ(w.alertWindow()->windowModality(), Qt::ApplicationModal);
  EXPECT_TRUE(w.alertLabel()->text().contains(QStringLiteral("alice")));
  QTest::mouseClick(w.alertButton(), Qt::LeftButton);
  EXPECT_FALSE(w.alertWindow()->isVisible());
  EXPECT_EQ(rig.exits, (std::vector<std::string>{"roomlist", "close"}));
}

// The kicker's name is another person's text: the alert shows it plain
// (no bold, no picture, no link for the rest of the sentence) and isolated
// in its sentence.
TEST(MainFrameWindow, AKickAlertShowsTheKickersNameAsPlainIsolatedText) {
  const zvtests::ResourceGuard guard;
  const int requests = zvtests::ResourceRequests();
  WindowRig rig;
  MainFrameWindow& w = *rig.window;
  for (const auto& h : zvtests::HostileTexts()) {
    SCOPED_TRACE(h.label);
    rig.table->User(2).strNickName = h.utf8;
    rig.frame->OnUserKicked(2);
    ASSERT_TRUE(w.alertWindow()->isVisible());
    const auto shown = zvtests::ShownByLabel(w.alertLabel());
    EXPECT_FALSE(shown.rich);
    EXPECT_TRUE(zvtests::IsolatedIn(shown.text, h.plain));
  }
  EXPECT_EQ(zvtests::ResourceRequests(), requests) << "the alert asked for a file";
}

// Closed for good (the leave steps, on their way to the room list, the
// login window or a reconnect), the window is not the application's last
// window closing, even when the next window is not shown yet: that would
// end the application before the login again showed the room list.
TEST(MainFrameWindow, ClosingForGoodIsNotTheLastWindowClosing) {
  WindowRig rig;
  MainFrameWindow& w = *rig.window;
  ASSERT_TRUE(Spin([&] { return w.isVisible(); }));
  int last = 0;
  QObject::connect(qApp, &QGuiApplication::lastWindowClosed, &w, [&] { ++last; });
  // Inside the application's loop, as in the program: a last window closing
  // would end the loop at once; else the guard ends it with its own code.
  QTimer::singleShot(0, &w, [&] { w.closeForGood(); });
  QTimer::singleShot(1500, qApp, [] { QCoreApplication::exit(7); });
  EXPECT_EQ(QApplication::exec(), 7) << "the application ended when the window closed";
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(last, 0);
}

TEST(MainFrameWindow, TheDataAreaFillsTheWindowAndComesBack) {
  WindowRig rig;
  MainFrameWindow& w = *rig.window;
  QWidget* data = rig.frame->panels().viewCtrl_MeetingDataArea->view();
  ASSERT_NE(data, nullptr);
  zvmodels::RoomWndStateObj full;
  full.fullArea.idSet = {1};
  rig.frame->OnWndState(full, true, true);
  ASSERT_TRUE(Spin([&] { return w.fullView() == FullView::kData && rig.frame->isMainframeFullScreen(); }));
  EXPECT_EQ(data->width(), w.width());
  EXPECT_FALSE(w.meetingArea()->isVisible());
  rig.frame->OnWndState(zvmodels::RoomWndStateObj(), true, true);
  ASSERT_TRUE(Spin([&] { return w.fullView() == FullView::kNone && !rig.frame->isMainframeFullScreen(); }));
  EXPECT_TRUE(w.meetingArea()->isVisible());
  EXPECT_TRUE(w.meetingArea()->isAncestorOf(data));
}

// A chat panel whose area moves into the pop-out window, as the real one's
// does, and back home on request.
class PoppingChat : public DVNZVViewChatCtrl {
 public:
  PoppingChat() : view_(std::make_unique<QWidget>()), area_(new QWidget(view_.get())) {}
  QWidget* view() override { return view_.get(); }
  QWidget* view_ChatArea() override { return area_; }
  void restoreFromPopWindow() override {
    if (area_) area_->setParent(view_.get());
  }
  QPointer<QWidget> area() const { return area_; }

 private:
  std::unique_ptr<QWidget> view_;
  QPointer<QWidget> area_;
};

TEST(MainFrameWindow, ClosingWhileTheChatIsPoppedOutLeavesTheChatAreaToItsPanel) {
  MainFrameParts parts;
  frame_test::Log log;
  parts.commands = std::make_unique<frame_test::Commands>(&log);
  parts.data = std::make_unique<frame_test::MeetingTable>();
  parts.recorder = std::make_unique<frame_test::Recorder>(&log);
  parts.services.post = [](std::function<void()> work) {
    QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
  };
  auto chat = std::make_unique<PoppingChat>();
  PoppingChat* chat_ptr = chat.get();
  parts.panels.viewCtrl_Chat = std::move(chat);
  static_cast<frame_test::MeetingTable*>(parts.data.get())->User(1).bUserRight = 2;
  auto frame = std::make_unique<DVNZVWndMainFrameCtrl>(std::move(parts));
  auto window = std::make_unique<MainFrameWindow>(frame.get());
  window->setFullScreenTimeout(std::chrono::milliseconds(2000));
  frame->windowDidLoad();
  frame->onBeforShowWindow();
  window->showMeetingWindow();
  zvmodels::RoomWndStateObj full;
  full.fullArea.idSet = {1};
  frame->OnWndState(full, true, true);
  ASSERT_TRUE(Spin([&] { return window->isChatInPopup(); }));
  ASSERT_NE(chat_ptr->area()->parentWidget(), chat_ptr->view()) << "the area is in the pop-out window";
  // The window goes first (the meeting is being taken down); the panel,
  // with its area, after it.
  window.reset();
  ASSERT_FALSE(chat_ptr->area().isNull()) << "the chat area went with the window";
  EXPECT_EQ(chat_ptr->area()->parentWidget(), chat_ptr->view());
  frame.reset();
}

}  // namespace
}  // namespace zvframe
