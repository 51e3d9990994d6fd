// The participant panel as widgets on Qt's offscreen platform, over the
// core's real user list: rows in order with their role icons, row buttons
// and the menu sending their commands, the request list, the information
// window bound to its participant, and the texts of every key the panel
// uses in all three languages.
#include "app/ui/meeting/people/meeting_user_view.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/controls/tests/controls_test_env.h"
#include "app/ui/controls/tests/hostile_texts.h"
#include "app/ui/meeting/people/participant_list_model.h"
#include "app/ui/meeting/people/participant_row_delegate.h"
#include "app/ui/meeting/people/people_images.h"
#include "app/ui/meeting/people/tests/ms_clock.h"
#include "app/ui/meeting/people/tests/people_fixture.h"
#include "app/ui/meeting/people/user_info_editor.h"

namespace {

using people_test::MsClock;
using people_test::RecordingRoom;
using people_test::Room;
using zvpeople::DVNZVViewMeetingUserCtrl;
using zvpeople::MenuTag;
using zvpeople::ParticipantTab;
using zvpeople::RowButtonKind;

class PanelTest : public ::testing::Test {
 protected:
  PanelTest() {
    controls_test::StartOffscreenQt();
    room.Add({.id = 1, .nick = "alice", .right = 3});
    room.Add({.id = 2, .nick = "bob"});
    room.Add({.id = 3, .nick = "carol", .right = 1});
    room.Add({.id = 4, .nick = "dave", .data = 2});
    zvpeople::ParticipantHooks hooks;
    hooks.chatWithUser = [this](const zvmodels::RoomUserInfoObj& u) { chats.push_back(u.strNickName); };
    panel = std::make_unique<DVNZVViewMeetingUserCtrl>(room.source(), sent, clock, hooks);
    panel->resize(260, 400);
    panel->show();
    for (uint64_t id : {1, 2, 3, 4}) panel->OnUserEnter(room.Obj(id));
    clock.Advance(1000);
  }
  ~PanelTest() override {
    panel.reset();
    controls_test::SpinPending();
  }
  std::vector<std::string> Names(ParticipantTab tab) {
    std::vector<std::string> names;
    auto* model = panel->model(tab);
    for (int r = 0; r < model->rowCount(); ++r) names.push_back(model->index(r, 0).data().toString().toStdString());
    return names;
  }
  QRect RowRect(ParticipantTab tab, int row) {
    auto* table = panel->table(tab);
    return table->visualRect(table->model()->index(row, 0));
  }
  void Click(ParticipantTab tab, int row, RowButtonKind button) {
    auto* table = panel->table(tab);
    const QRect rect = panel->rowDelegate(tab)->buttonRect(button, RowRect(tab, row));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
  }

  Room room{1};
  RecordingRoom sent;
  MsClock clock;
  std::vector<std::string> chats;
  std::unique_ptr<DVNZVViewMeetingUserCtrl> panel;
};

TEST_F(PanelTest, ListsEveryoneInOrderWithRoleIcons) {
  EXPECT_EQ(Names(ParticipantTab::kAll), (std::vector<std::string>{"alice", "dave", "bob", "carol"}));
  EXPECT_EQ(panel->participantsCount(), 4);
  EXPECT_EQ(panel->switch_User()->item(0)->text(), "(4)");
  const QImage shot = controls_test::Grab(*panel->table(ParticipantTab::kAll)->viewport());
  const char* icons[] = {"tarno-img-userlist-userico-chair", "tarno-img-userlist-userico-main",
                         "tarno-img-userlist-userico-attender", "img-userlist-userico-listener"};
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(icons[row]);
    const QRect icon = zvpeople::ParticipantRowDelegate::IconRect(RowRect(ParticipantTab::kAll, row));
    const QColor want = zvpeople::PeopleImageColour(icons[row]);
    const qreal ratio = shot.devicePixelRatio();
    const QPoint body = (icon.topLeft() + QPoint(12, 18)) * ratio;
    EXPECT_TRUE(controls_test::Near(shot.pixel(body), want.red(), want.green(), want.blue(), 24))
        << std::hex << shot.pixel(body);
  }
}

TEST_F(PanelTest, ASelectedRowIsFilledAndItsNameWhite) {
  auto* table = panel->table(ParticipantTab::kAll);
  table->selectRow(2);
  controls_test::SpinPending();
  const QImage shot = controls_test::Grab(*table->viewport());
  const qreal ratio = shot.devicePixelRatio();
  const QRect row = RowRect(ParticipantTab::kAll, 2);
  const QRect other = RowRect(ParticipantTab::kAll, 3);
  // Between the name and the first button: only the row's background.
  const QPoint gap = QPoint(row.left() + 131, row.top() + 2) * ratio;
  const QPoint gap_other = QPoint(other.left() + 131, other.top() + 2) * ratio;
  EXPECT_TRUE(controls_test::Near(shot.pixel(gap), 0x3a, 0x7b, 0xd5)) << std::hex << shot.pixel(gap);
  EXPECT_FALSE(controls_test::Near(shot.pixel(gap_other), 0x3a, 0x7b, 0xd5));
  // Some pixel of the selected row's name is white, none of the others'.
  auto has_white = [&](const QRect& r) {
    for (int y = r.top() + 6; y < r.top() + 24; ++y)
      for (int x = r.left() + 32; x < r.left() + 127; ++x)
        if (controls_test::Near(shot.pixel(QPoint(x, y) * ratio), 255, 255, 255, 10)) return true;
    return false;
  };
  EXPECT_TRUE(has_white(row));
}

// A name is its owner's text. The row draws it as written (no directional
// override turns it round) and its tooltip, which Qt would read as HTML,
// is Qt's own tooltip showing the whole name as text with nothing loaded:
// a name asking for /dev/zero froze the window when its row was hovered.
TEST_F(PanelTest, ANameShowsAsItsOwnTextInTheRowAndInTheRowsTooltip) {
  const zvtests::ResourceGuard guard;
  const int requests = zvtests::ResourceRequests();
  auto* table = panel->table(ParticipantTab::kAll);
  auto* model = panel->model(ParticipantTab::kAll);
  uint32_t id = 10;
  for (const auto& h : zvtests::HostileTexts()) {
    SCOPED_TRACE(h.label);
    // A name that is not UTF-8 never leaves the user list's conversion
    // (the window's record keeps no name), so it reaches no widget here.
    if (h.plain.contains(QChar::ReplacementCharacter)) continue;
    // The room's list writes a name's last '/' as a space ("Family/Given").
    std::string listed = h.utf8;
    CUserManager::FormatName(listed);
    const QString plain = listed == h.utf8 ? h.plain : QString::fromStdString(listed);
    room.Add({.id = ++id, .nick = h.utf8});
    clock.Advance(1000);
    panel->OnUserEnter(room.Obj(id));
    const int row = model->rowOf(id);
    ASSERT_GE(row, 0);
    EXPECT_EQ(model->index(row, 0).data(Qt::DisplayRole).toString(), plain);

    // Read safely first: were it still HTML asking for /dev/zero, Qt's own
    // tooltip below would read that file without end.
    const auto safe = zvtests::ShownFor(model->index(row, 0).data(Qt::ToolTipRole).toString());
    ASSERT_EQ(safe.resource_loads, 0);
    ASSERT_EQ(safe.text, plain);

    table->scrollTo(model->index(row, 0));
    const QRect rect = RowRect(ParticipantTab::kAll, row);
    QHelpEvent help(QEvent::ToolTip, rect.center(), table->viewport()->mapToGlobal(rect.center()));
    QApplication::sendEvent(table->viewport(), &help);
    QLabel* tip = nullptr;
    ASSERT_TRUE(controls_test::SpinUntil([&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->inherits("QTipLabel") && w->isVisible()) tip = qobject_cast<QLabel*>(w);
      }
      return tip != nullptr;
    }));
    const auto shown = zvtests::ShownByLabel(tip);
    EXPECT_EQ(shown.text, plain);
    EXPECT_EQ(shown.resource_loads, 0);
    QToolTip::hideText();
    controls_test::SpinUntil([&] { return !tip->isVisible(); });
  }
  EXPECT_EQ(zvtests::ResourceRequests(), requests) << "a row or its tooltip asked for a file";
}

// The name takes the row up to its first button, measured in the font it
// is drawn with: ordinary names show whole, a longer one is cut with an
// ellipsis only where it meets a button.
TEST_F(PanelTest, ARowShowsANameWholeUpToItsFirstButton) {
  using zvpeople::ParticipantRowDelegate;
  auto* model = panel->model(ParticipantTab::kAll);
  auto* rows = panel->rowDelegate(ParticipantTab::kAll);
  const QFont font = ParticipantRowDelegate::NameFont(panel->table(ParticipantTab::kAll)->font());
  struct Case {
    uint32_t id;
    const char* nick;
    uint8_t right;
    RowButtonKind first_button;
  } cases[] = {
      {30, "participant 7", 2, RowButtonKind::kAudio},   // audio and video buttons
      {31, "front desk", 2, RowButtonKind::kAudio},
      {32, "reception hall", 1, RowButtonKind::kMore},   // a listener: no buttons but the more button
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nick);
    room.Add({.id = c.id, .nick = c.nick, .right = c.right});
    clock.Advance(1000);
    panel->OnUserEnter(room.Obj(c.id));
    const QModelIndex index = model->index(model->rowOf(c.id), 0);
    const QRect row = panel->table(ParticipantTab::kAll)->visualRect(index);
    const QRect name = rows->nameRect(row, index);
    EXPECT_EQ(name.right() + 1 + ParticipantRowDelegate::kNameGap, rows->buttonRect(c.first_button, row).left());
    EXPECT_EQ(ParticipantRowDelegate::ShownName(QString::fromUtf8(c.nick), font, name.width()),
              QString::fromUtf8(c.nick));
  }
  const QString long_name(60, QLatin1Char('W'));
  const QString cut = ParticipantRowDelegate::ShownName(long_name, font, 110);
  EXPECT_TRUE(cut.endsWith(QChar(0x2026)));
  EXPECT_LE(QFontMetrics(font).horizontalAdvance(cut), 110);
  EXPECT_GT(cut.size(), 4);
}

// Every role icon leaves its place's right edge clear: the name begins
// right after that place, and an icon drawn to the edge touched it.
TEST(RoleIcons, LeaveAGapBeforeTheName) {
  for (const char* name : {"tarno-img-userlist-userico-chair", "tarno-img-userlist-userico-attender",
                           "img-userlist-userico-listener", "img-userlist-userico-chair-group",
                           "img-userlist-userico-attender-group", "img-userlist-userico-listener-group",
                           "tarno-img-userlist-userico-main", "img-userlist-userico-phone",
                           "tarno-img-userlist-usericon-mobile_device"}) {
    SCOPED_TRACE(name);
    for (const int side : {24, 48}) {
      const QImage icon = zvpeople::PeopleImage(name, QSize(side, side));
      ASSERT_FALSE(icon.isNull());
      int ink = 0, at_edge = 0;
      for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
          const bool drawn = qAlpha(icon.pixel(x, y)) > 32;
          ink += drawn;
          at_edge += drawn && x >= side - side / 12;
        }
      }
      EXPECT_GT(ink, side * side / 8) << side;
      EXPECT_EQ(at_edge, 0) << side;
    }
  }
}

TEST_F(PanelTest, TheMoreButtonShowsOnTheHoveredRowOnly) {
  auto* table = panel->table(ParticipantTab::kAll);
  auto more_pixel = [&](int row) {
    const QImage shot = controls_test::Grab(*table->viewport());
    const QRect button =
        panel->rowDelegate(ParticipantTab::kAll)->buttonRect(RowButtonKind::kMore, RowRect(ParticipantTab::kAll, row));
    return shot.pixel(button.center() * shot.devicePixelRatio());
  };
  const QColor dots = zvpeople::PeopleImageColour("img-userlist-more");
  EXPECT_FALSE(controls_test::Near(more_pixel(2), dots.red(), dots.green(), dots.blue()));
  controls_test::MoveMouse(table->viewport(), RowRect(ParticipantTab::kAll, 2).center());
  ASSERT_TRUE(controls_test::SpinUntil([&] {
    return controls_test::Near(more_pixel(2), dots.red(), dots.green(), dots.blue());
  })) << std::hex
      << more_pixel(2);
  EXPECT_FALSE(controls_test::Near(more_pixel(1), dots.red(), dots.green(), dots.blue()));
  // Clicking it opens the menu without the row's own jobs.
  Click(ParticipantTab::kAll, 2, RowButtonKind::kMore);
  EXPECT_TRUE(panel->menu_More()->isVisible());
  EXPECT_EQ(panel->menuUserID(), 2u);
  EXPECT_FALSE(panel->menuItem(MenuTag::kAwardSpeak)->isVisible());
  panel->menu_More()->hide();
}

TEST_F(PanelTest, ChairMutesFromTheRowAndGivesTheDataRightFromTheMenu) {
  room.Edit(2, [](RoomUserInfo& u) { u.audioChannel.bState = 2; });
  panel->updateUserState(room.Obj(2));
  Click(ParticipantTab::kAll, 2, RowButtonKind::kAudio);
  ASSERT_EQ(sent.sent, (std::vector<std::string>{"audio 2 ch7 0"}));
  // Bob's microphone follows: the row's audio state is read afresh.
  room.Edit(2, [](RoomUserInfo& u) { u.audioChannel.bState = 0; });
  panel->updateUserState(room.Obj(2));
  EXPECT_EQ(panel->model(ParticipantTab::kAll)->index(2, 0).data(zvpeople::ParticipantListModel::kAudioRole), 1);
  EXPECT_TRUE(panel->lists().tableData_ActiveUser().empty());

  // Carol is a listener: the chair may not give her the data right, but
  // bob (an attender) may get it.
  panel->menuWhenRClickedInRow(panel->table(ParticipantTab::kAll), 3);
  ASSERT_TRUE(panel->menu_More()->isVisible());
  EXPECT_FALSE(panel->menuItem(MenuTag::kAwardMain)->isEnabled());
  EXPECT_TRUE(panel->menuItem(MenuTag::kKickUser)->isEnabled());
  panel->menu_More()->hide();
  panel->menuWhenRClickedInRow(panel->table(ParticipantTab::kAll), 2);
  EXPECT_EQ(panel->menuUserID(), 2u);
  ASSERT_TRUE(panel->menuItem(MenuTag::kAwardMain)->isEnabled());
  panel->menuItem(MenuTag::kAwardMain)->trigger();
  EXPECT_EQ(sent.sent.back(), "data 2 2");
  panel->menuItem(MenuTag::kSendChatMsg)->trigger();
  EXPECT_EQ(chats, (std::vector<std::string>{"bob"}));

  // The more button opens the menu without the row's own jobs.
  panel->openMoreMenu(2);
  EXPECT_FALSE(panel->menuItem(MenuTag::kBroadVideo)->isVisible());
  EXPECT_FALSE(panel->menuItem(MenuTag::kAwardSpeak)->isVisible());
  // Bob leaving closes his menu.
  room.Edit(2, [](RoomUserInfo& u) { u.bUserState = 1; });
  panel->OnUserLeave(2);
  EXPECT_FALSE(panel->menu_More()->isVisible());
  EXPECT_EQ(Names(ParticipantTab::kAll), (std::vector<std::string>{"alice", "dave", "carol"}));
}

// Check boxes only beside states: bob holding the data right and speaking
// shows ticked "Give Data Right" and "Let Speak"; the commands ("Send
// Message", "Remove from Meeting", his settings and information) carry no
// box at all, ticked or empty.
TEST_F(PanelTest, OnlyTheMenusStatesCarryCheckBoxes) {
  room.Edit(2, [](RoomUserInfo& u) {
    u.bDataState = 2;
    u.audioChannel.bState = 2;
  });
  panel->updateUserState(room.Obj(2));
  panel->menuWhenRClickedInRow(panel->table(ParticipantTab::kAll), 2);
  ASSERT_TRUE(panel->menu_More()->isVisible());
  for (MenuTag tag : {MenuTag::kAwardMain, MenuTag::kAwardSpeak}) {
    EXPECT_TRUE(panel->menuItem(tag)->isCheckable()) << static_cast<int>(tag);
    EXPECT_TRUE(panel->menuItem(tag)->isChecked()) << static_cast<int>(tag);
  }
  for (MenuTag tag : {MenuTag::kSendChatMsg, MenuTag::kKickUser, MenuTag::kRemoteSettings, MenuTag::kShowUserInfo}) {
    EXPECT_FALSE(panel->menuItem(tag)->isCheckable()) << static_cast<int>(tag);
  }
  panel->menu_More()->hide();
}

TEST_F(PanelTest, ARaisedRequestShowsInTheRequestListAndIsGrantedFromIt) {
  room.Edit(2, [](RoomUserInfo& u) { u.audioChannel.bState = 1; });
  panel->updateUserState(room.Obj(2));
  EXPECT_EQ(Names(ParticipantTab::kRequest), (std::vector<std::string>{"bob"}));
  EXPECT_EQ(panel->switch_User()->item(2)->text(), "(1)");
  panel->switch_User()->setActive(2);
  EXPECT_TRUE(panel->table(ParticipantTab::kRequest)->isVisible());
  EXPECT_FALSE(panel->table(ParticipantTab::kAll)->isVisible());
  controls_test::SpinPending();
  Click(ParticipantTab::kRequest, 0, RowButtonKind::kRequest);
  EXPECT_EQ(sent.sent, (std::vector<std::string>{"audio 2 ch7 2"}));
}

TEST_F(PanelTest, InformationWindowSavesIntoItsOwnParticipant) {
  panel->menuWhenRClickedInRow(panel->table(ParticipantTab::kAll), 2);  // bob
  panel->menuItem(MenuTag::kShowUserInfo)->trigger();
  ASSERT_TRUE(panel->wndCtrl_UserInfo()->isVisible());
  EXPECT_EQ(panel->edit_NickName()->text(), "bob");
  panel->menu_More()->hide();
  panel->menuWhenRClickedInRow(panel->table(ParticipantTab::kAll), 1);  // dave's menu meanwhile
  panel->menu_More()->hide();
  panel->edit_NickName()->setText("robert");
  panel->edit_Mobile()->setText("+49");
  panel->onUserInfoSave();
  EXPECT_TRUE(sent.updated.empty());
  EXPECT_TRUE(panel->wndCtrl_UserInfo()->isVisible()) << "a refused field keeps the window open";
  ASSERT_TRUE(controls_test::SpinUntil([] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (qobject_cast<QMessageBox*>(w) && w->isVisible()) return true;
    }
    return false;
  }));
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
      EXPECT_EQ(box->informativeText(),
                zvcontrols::ZVCommonString::getCommonStringByKey("meetingUserView_Msg_MobileFormatError"));
      box->done(0);
    }
  }
  panel->edit_Mobile()->setText("4930");
  panel->onUserInfoSave();
  ASSERT_EQ(sent.updated.size(), 1u);
  EXPECT_EQ(sent.updated[0].dwUserID, 2u);
  EXPECT_EQ(sent.updated[0].strNickName, "robert");
  EXPECT_FALSE(panel->wndCtrl_UserInfo()->isVisible());
}

// A window manager writes the title in its own bar beside the window's icon
// and three buttons (openbox's takes about 100 px for them) and cuts a title
// that does not fit in its middle; the fields and buttons show their whole
// texts.
TEST_F(PanelTest, InformationWindowFitsItsTitleAndItsTextsInEachLanguage) {
  auto& strings = zvcontrols::ZVCommonString::instance();
  for (const char* code : {"en", "zh-Hans", "zh-Hant"}) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(strings.onLanguage(code));
    panel->languageChanged();
    panel->showWndForUserInfo(room.Obj(2));
    QDialog* info = panel->wndCtrl_UserInfo();
    controls_test::SpinPending();
    QFont bold = info->font();
    bold.setBold(true);
    const QString title = info->windowTitle();
    ASSERT_FALSE(title.isEmpty());
    EXPECT_GE(info->width(), QFontMetrics(bold).horizontalAdvance(title) + 100) << title.toStdString();
    for (QWidget* w : info->findChildren<QWidget*>()) {
      if (!w->isVisible()) continue;
      EXPECT_TRUE(info->rect().contains(QRect(w->mapTo(info, QPoint(0, 0)), w->size())))
          << w->metaObject()->className();
      if (qobject_cast<QLabel*>(w) || qobject_cast<QPushButton*>(w)) {
        EXPECT_GE(w->width(), w->sizeHint().width()) << w->metaObject()->className();
      }
    }
    info->hide();
  }
  ASSERT_TRUE(strings.onLanguage("en"));
  panel->languageChanged();
}

TEST_F(PanelTest, DestroyEmptiesTheListsAndClosesTheWindow) {
  panel->showWndForUserInfo(room.Obj(2));
  panel->destroy();
  EXPECT_EQ(panel->model(ParticipantTab::kAll)->rowCount(), 0);
  EXPECT_EQ(panel->participantsCount(), 0);
  EXPECT_EQ(panel->menuUserID(), 0u);
  EXPECT_FALSE(panel->wndCtrl_UserInfo()->isVisible());
  EXPECT_EQ(panel->switch_User()->item(0)->text(), "(0)");
}

TEST(PeopleTexts, EveryKeyThePanelUsesIsInEveryTable) {
  controls_test::StartOffscreenQt();
  std::vector<std::string> keys = {"meetingUserView_lab_Title",
                                   "meetingUserView_document",
                                   "meetingUserView_tab_meetingUser",
                                   "meetingUserView_tab_activeUser",
                                   "meetingUserView_tab_requestUser",
                                   "meetingUserView_UserInfoWnd_Title",
                                   "meetingUserView_lab_UserName",
                                   "meetingUserView_lab_NickName",
                                   "meetingUserView_lab_Mobile",
                                   "meetingUserView_lab_Email",
                                   "meetingUserView_btn_Cancel",
                                   "meetingUserView_btn_Save",
                                   "Common_String_Ok"};
  for (int32_t tag = 0; tag < zvpeople::kMenuItemCount; ++tag) {
    keys.push_back(zvpeople::MenuTitleKey(static_cast<MenuTag>(tag)));
  }
  using R = zvpeople::UserInfoEditor::Result;
  for (R r : {R::kNickNameLength, R::kMobileFormatError, R::kMobileLength, R::kEmailFormatError, R::kEmailLength,
              R::kSendFailed}) {
    keys.push_back(zvpeople::UserInfoEditor::MessageKey(r));
  }
  zvcontrols::ZVCommonString table(zvcontrols::ZVCommonString::defaultTableFolder());
  for (const char* code : {"en", "zh-Hans", "zh-Hant"}) {
    ASSERT_TRUE(table.onLanguage(code)) << code;
    for (const std::string& key : keys) {
      EXPECT_NE(table.ZVLocalizedString(QString::fromStdString(key)).toStdString(), key) << code << " " << key;
    }
  }
}

}  // namespace
