/*
 * Shows the participants of a meeting as three lists behind a switch, next to an optional
 * documents view, with a menu for each participant and a dialog for a user's details. Changes come
 * from lists_ through the observer calls into one table model per tab. Clicks go from row buttons
 * and menus to commands_, which comes back through two hooks to open a channel menu or the dialog.
 * prepared_ keeps the item states of the menu last opened for its handlers to read. The widgets
 * must exist before lists_ gets its observer, because countChanged writes to them.
 */
#include "app/ui/meeting/people/meeting_user_view.h"

#include <QAction>
#include <QCursor>
#include <QDialog>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "app/ui/controls/alert.h"
#include "app/ui/controls/peer_text.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/meeting/people/participant_list_model.h"
#include "app/ui/meeting/people/participant_row_delegate.h"
#include "app/ui/meeting/people/people_images.h"

namespace zvpeople {
namespace {

QString Text(const char* key) { return zvcontrols::ZVCommonString::getCommonStringByKey(QString::fromUtf8(key)); }

// What a window manager's title bar takes beside the title: the window's
// icon, its three buttons and the bar's padding (openbox's default bar
// takes about 100 px at its 8 pt font).
constexpr int kTitleBarRoom = 120;

QImage SwitchImage(const char* name, int width, int height) {
  return PeopleImage(name, QSize(width, height));
}

}  // namespace

// The order follows need: the models read lists_, the tables take the models, and languageChanged
// comes last because it puts text on widgets that the three init calls create.
DVNZVViewMeetingUserCtrl::DVNZVViewMeetingUserCtrl(const ParticipantSource& source, RoomCommands& room,
                                                   platform::OneShotTimers& timers, ParticipantHooks hooks,
                                                   QWidget* parent)
    : ZVViewController(parent),
      source_(source),
      room_(room),
      lists_(source, timers),
      commands_(source, room, [&] {
        // These two hooks replace whatever the caller set for them, and the others pass through as
        // given. They use menu_multi_video_ and info_window_, which do not exist yet at this
        // point, so they must not run before the constructor is done.
        hooks.showUserInfo = [this](const RoomUserInfoObj& user) { showWndForUserInfo(user); };
        hooks.popChannelMenu = [this](const RoomUserInfoObj& user, bool receive_menu) {
          fillChannelMenu(menu_multi_video_, user, receive_menu);
          menu_multi_video_->popup(QCursor::pos());
        };
        return hooks;
      }()) {
  for (ParticipantTab tab : {ParticipantTab::kAll, ParticipantTab::kActive, ParticipantTab::kRequest}) {
    models_[static_cast<size_t>(tab)] = std::make_unique<ParticipantListModel>(lists_, tab, source_);
  }
  initSubviews();
  initMenu();
  initUserInfoWindow();
  lists_.setObserver(this);
  for (ParticipantTab tab : {ParticipantTab::kAll, ParticipantTab::kActive, ParticipantTab::kRequest}) {
    countChanged(tab, 0);
  }
  languageChanged();
}

DVNZVViewMeetingUserCtrl::~DVNZVViewMeetingUserCtrl() {
  // The tables are child widgets, deleted by the QWidget destructor after the members of this
  // class, models_ included, are gone. Taking the models away first keeps a table from holding a
  // destroyed one, and clearing the observer keeps lists_ from calling into a view being torn
  // down.
  lists_.setObserver(nullptr);
  for (auto* table : tables_) table->setModel(nullptr);
}

void DVNZVViewMeetingUserCtrl::initSubviews() {
  title_ = new QLabel(this);
  title_->setObjectName(QStringLiteral("lab_Title"));

  doc_or_user_ = new zvcontrols::ZVSwitchCtrl(this);
  doc_or_user_->setTagId(kDocSwitchTag);
  doc_or_user_->setFixedSize(240, 30);
  for (int i = 0; i < 2; ++i) {
    zvcontrols::ZVSwitchButtonItem* item = doc_or_user_->addItem(120);
    item->setTextSize(14);
    item->setTextMarginLeftTop(QPointF(35, 4));
    item->setTextColor(QColor(113, 133, 157), QColor(0x3a, 0x45, 0x54));
    item->setImage(SwitchImage("tarno-img-login-switch-left-normal", 120, 30),
                   SwitchImage("tarno-img-login-switch-left-hot", 120, 30),
                   SwitchImage("tarno-img-login-switch-left-active", 120, 30));
    item->setItemDelegate(doc_or_user_);
  }
  // Chosen before the delegate is set, so that this first choice cannot reach onActive, which
  // would use users_list_ before it exists.
  doc_or_user_->setActive(0);
  doc_or_user_->setCtrlDelegate(this);

  container_ = new QWidget(this);
  users_list_ = new QWidget(container_);
  switch_user_ = new zvcontrols::ZVSwitchCtrl(users_list_);
  switch_user_->setTagId(kUserSwitchTag);
  switch_user_->setFixedSize(3 * 71, 30);
  const char* kinds[] = {"all", "speak", "request"};
  // The order has to match the values of ParticipantTab: countChanged finds a tab's item by its
  // number, and onActive uses the item's index for the table and the model.
  for (const char* kind : kinds) {
    zvcontrols::ZVSwitchButtonItem* item = switch_user_->addItem(71);
    item->setBTextAbsolutePostion(true);
    item->setTextSize(11);
    item->setTextMarginLeftTop(QPointF(35, 4));
    item->setTextMarginRightBottom(QPointF(0, 3));
    item->setTextColor(QColor(113, 133, 157), Qt::white);
    const std::string base = std::string("img-meetinguser-switch-") + kind;
    item->setImage(SwitchImage((base + "-normal").c_str(), 71, 30), SwitchImage((base + "-hot").c_str(), 71, 30),
                   SwitchImage(("tarno-" + base + "-active").c_str(), 71, 30));
    item->setItemDelegate(switch_user_);
  }
  switch_user_->setActive(0);
  switch_user_->setCtrlDelegate(this);

  auto* list_layout = new QVBoxLayout(users_list_);
  list_layout->setContentsMargins(0, 0, 0, 0);
  list_layout->setSpacing(4);
  list_layout->addWidget(switch_user_, 0, Qt::AlignLeft);
  for (ParticipantTab tab : {ParticipantTab::kAll, ParticipantTab::kActive, ParticipantTab::kRequest}) {
    const size_t i = static_cast<size_t>(tab);
    auto* table = new zvcontrols::ZVTableView(users_list_);
    table->setObjectName(QString::fromLatin1(i == 0 ? "table_AllUser" : i == 1 ? "table_ActiveUser" : "table_ReqUser"));
    table->setModel(models_[i].get());
    // The table is the parent because setItemDelegate takes no ownership; without a parent nothing
    // here would delete the delegate.
    auto* rows = new ParticipantRowDelegate(
        tab == ParticipantTab::kRequest ? ParticipantRowDelegate::kRequestRow : ParticipantRowDelegate::kUserRow,
        table);
    rows->setButtonHandler([this](RowButtonKind button, uint64_t id) { onRowButton(button, id); });
    delegates_[i] = rows;
    table->setItemDelegate(rows);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(ParticipantRowDelegate::kRowHeight);
    table->setShowGrid(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setMouseTracking(true);
    table->setZvTableViewDelegate(this);
    table->setVisible(tab == ParticipantTab::kAll);
    tables_[i] = table;
    list_layout->addWidget(table, 1);
  }

  auto* container_layout = new QVBoxLayout(container_);
  container_layout->setContentsMargins(0, 0, 0, 0);
  container_layout->addWidget(users_list_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(6);
  layout->addWidget(title_);
  layout->addWidget(doc_or_user_, 0, Qt::AlignLeft);
  layout->addWidget(container_, 1);
}

// Puts a widget from outside into the second half of the upper switch. A view set earlier is
// hidden but not deleted, and stays a child of container_. With null there is no view to show, but
// reload is still kept and called when that half is chosen.
void DVNZVViewMeetingUserCtrl::setDocumentsView(QWidget* documents, std::function<void()> reload) {
  if (documents_) documents_->hide();
  documents_ = documents;
  reload_documents_ = std::move(reload);
  if (!documents_) return;
  // setParent hides the widget, so its visibility has to be set again below. From here on
  // container_ owns it and deletes it with itself.
  documents_->setParent(container_);
  container_->layout()->addWidget(documents_);
  // The lists are what a person sees first.
  documents_->setVisible(doc_or_user_->ActiveIndex() == 1);
}

// The body runs once: the constructor, languageChanged and showPreparedMenu all call this, and a
// second pass would add the items again.
void DVNZVViewMeetingUserCtrl::initMenu() {
  if (menu_more_) return;
  menu_more_ = new QMenu(QStringLiteral("menu"), this);
  for (int32_t tag = 0; tag < kMenuItemCount; ++tag) {
    if (tag == static_cast<int32_t>(MenuTag::kRemoteSettings)) menu_more_->addSeparator();
    QAction* action = menu_more_->addAction(QString::fromLatin1(MenuTitleKey(static_cast<MenuTag>(tag))));
    action->setData(tag);
    menu_items_[static_cast<size_t>(tag)] = action;
    // Qt flips a checkable action before it emits triggered, so the handler passes the tick as it
    // was when the menu was prepared: for an item shown ticked, the action is already unticked,
    // yet onMenuChange gets true.
    connect(action, &QAction::triggered, this, [this, tag] {
      commands_.onMenuChange(static_cast<MenuTag>(tag), prepared_[static_cast<size_t>(tag)].checked);
    });
  }
  menu_multi_video_ = new QMenu(QStringLiteral("menu_multiVideo"), this);
}

void DVNZVViewMeetingUserCtrl::initUserInfoWindow() {
  info_window_ = new QDialog(this);
  info_window_->setObjectName(QStringLiteral("wndCtrl_UserInfo"));
  lab_user_ = new QLabel(info_window_);
  lab_nick_ = new QLabel(info_window_);
  lab_mobile_ = new QLabel(info_window_);
  lab_email_ = new QLabel(info_window_);
  edit_user_ = new QLineEdit(info_window_);
  edit_user_->setReadOnly(true);
  edit_nick_ = new QLineEdit(info_window_);
  edit_mobile_ = new QLineEdit(info_window_);
  edit_email_ = new QLineEdit(info_window_);
  btn_cancel_ = new QPushButton(info_window_);
  btn_save_ = new QPushButton(info_window_);
  btn_save_->setDefault(true);
  btn_save_->setAutoDefault(true);
  btn_cancel_->setAutoDefault(false);
  auto* form = new QFormLayout();
  form->addRow(lab_user_, edit_user_);
  form->addRow(lab_nick_, edit_nick_);
  form->addRow(lab_mobile_, edit_mobile_);
  form->addRow(lab_email_, edit_email_);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(btn_cancel_);
  buttons->addWidget(btn_save_);
  auto* layout = new QVBoxLayout(info_window_);
  // Zero high and so unseen, it only forces a least width on the dialog, which languageChanged
  // works out from the title. The layout owns it once it is added.
  info_title_room_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
  layout->addItem(info_title_room_);
  layout->addLayout(form);
  layout->addLayout(buttons);
  connect(btn_cancel_, &QPushButton::clicked, this, [this] { onUserInfoCancel(); });
  connect(btn_save_, &QPushButton::clicked, this, [this] { onUserInfoSave(); });
  // Esc and the window's close button end in reject, which hides the dialog without passing
  // through onUserInfoCancel, so the editor is closed here. The hide in onUserInfoCancel does not
  // emit rejected.
  connect(info_window_, &QDialog::rejected, this, [this] { editor_.close(); });
}

void DVNZVViewMeetingUserCtrl::languageChanged() {
  title_->setText(Text("meetingUserView_lab_Title"));
  switch_user_->item(0)->setToolTip(Text("meetingUserView_tab_meetingUser"));
  switch_user_->item(1)->setToolTip(Text("meetingUserView_tab_activeUser"));
  switch_user_->item(2)->setToolTip(Text("meetingUserView_tab_requestUser"));
  info_window_->setWindowTitle(Text("meetingUserView_UserInfoWnd_Title"));
  // The window manager cuts a title in the middle when its bar is too
  // short, and a window only as wide as its fields read "Particip...
  // rmation": the window is at least as wide as its title, in bold, beside
  // the bar's buttons.
  QFont bold = info_window_->font();
  bold.setBold(true);
  // A title 210 px wide in bold makes the spacer 210 + 120 = 330 px wide, and the dialog's layout
  // does not go below that.
  info_title_room_->changeSize(QFontMetrics(bold).horizontalAdvance(info_window_->windowTitle()) + kTitleBarRoom, 0,
                               QSizePolicy::Minimum, QSizePolicy::Fixed);
  // A spacer changed after it was added takes effect only once the layout is invalidated.
  info_window_->layout()->invalidate();
  lab_user_->setText(Text("meetingUserView_lab_UserName"));
  lab_nick_->setText(Text("meetingUserView_lab_NickName"));
  lab_mobile_->setText(Text("meetingUserView_lab_Mobile"));
  lab_email_->setText(Text("meetingUserView_lab_Email"));
  btn_cancel_->setText(Text("meetingUserView_btn_Cancel"));
  btn_save_->setText(Text("meetingUserView_btn_Save"));
  initMenu();
  for (int32_t tag = 0; tag < kMenuItemCount; ++tag) {
    menu_items_[static_cast<size_t>(tag)]->setText(Text(MenuTitleKey(static_cast<MenuTag>(tag))));
  }
  doc_or_user_->setTitle(0, Text("meetingUserView_lab_Title"));
  doc_or_user_->setTitle(1, Text("meetingUserView_document"));
}

void DVNZVViewMeetingUserCtrl::listChanged(ParticipantTab tab) { models_[static_cast<size_t>(tab)]->reload(); }

void DVNZVViewMeetingUserCtrl::rowChanged(ParticipantTab tab, uint64_t id) {
  models_[static_cast<size_t>(tab)]->rowChanged(id);
}

// Writes the number into the tab's item, 12 as (12). Only the list of all participants tells the
// outside, so a change in one of the other two raises no callback.
void DVNZVViewMeetingUserCtrl::countChanged(ParticipantTab tab, int64_t count) {
  switch_user_->item(static_cast<int64_t>(tab))->setText(QStringLiteral("(%1)").arg(count));
  if (tab == ParticipantTab::kAll && onParticipantsCountChanged) onParticipantsCountChanged();
}

void DVNZVViewMeetingUserCtrl::OnUserLeave(uint64_t id) {
  lists_.OnUserLeave(id);
  // The information window of a participant who left has nothing to save.
  if (editor_.isOpen() && editor_.userID() == id) onUserInfoCancel();
}

// Acts only when id is the participant the menu was opened for or the local user. With the menu
// open for 7 and local user 3, a call with 9 leaves it open, while 7 or 3 closes it.
void DVNZVViewMeetingUserCtrl::hideMenu(uint64_t id) {
  if (id != commands_.menuUserID() && id != source_.localUserID()) return;
  menu_more_->hide();
  menu_multi_video_->hide();
}

void DVNZVViewMeetingUserCtrl::setWndState(const zvmodels::RoomWndStateObj& state) {
  setVisible(!state.IsHaveFullArea());
}

void DVNZVViewMeetingUserCtrl::destroy() {
  lists_.destroy();
  for (auto& model : models_) model->reload();
  commands_.destroy();
  menu_more_->hide();
  menu_multi_video_->hide();
  if (info_window_->isVisible()) onUserInfoCancel();
  for (ParticipantTab tab : {ParticipantTab::kAll, ParticipantTab::kActive, ParticipantTab::kRequest}) {
    countChanged(tab, 0);
  }
}

void DVNZVViewMeetingUserCtrl::onActive(int64_t index, int64_t sender_tag) {
  if (sender_tag == kUserSwitchTag) {
    if (index < 0 || index > 2) return;
    for (size_t i = 0; i < tables_.size(); ++i) tables_[i]->setVisible(static_cast<int64_t>(i) == index);
    models_[static_cast<size_t>(index)]->reload();
    return;
  }
  // A sender other than the list switch is taken for the upper one. Index 0 shows the lists, 1 the
  // documents, and another value changes nothing.
  if (index == 0) {
    if (documents_) documents_->hide();
    users_list_->show();
  } else if (index == 1) {
    users_list_->hide();
    if (documents_) documents_->show();
    if (reload_documents_) reload_documents_();
  }
}

void DVNZVViewMeetingUserCtrl::fillChannelMenu(QMenu* menu, const RoomUserInfoObj& user, bool receive_menu) {
  // The menu owns its actions, so this deletes those of the last filling together with their
  // connections.
  menu->clear();
  for (const ChannelMenuItem& item : ParticipantCommands::ChannelMenu(user, receive_menu)) {
    // The peer names its channels (after its cameras): shown as written.
    QAction* action = menu->addAction(zvcontrols::MnemonicSafe(zvcontrols::PeerText(item.title)));
    action->setCheckable(true);
    action->setChecked(item.checked);
    action->setData(item.id);
    // Copied out of item, which is gone when the action fires. had_check is the tick before the
    // click, as in the main menu.
    const uint8_t channel = item.id;
    const bool had_check = item.checked;
    connect(action, &QAction::triggered, this, [this, channel, had_check, receive_menu] {
      if (receive_menu) {
        commands_.onRecvMultiVideoMenuChange(channel, had_check);
      } else {
        commands_.onBroadMultiVideoMenuChange(channel, had_check);
      }
    });
  }
}

void DVNZVViewMeetingUserCtrl::showPreparedMenu(uint64_t id, MenuOpenedFrom from) {
  initMenu();
  const auto items = commands_.prepareMenu(id, from, Settings());
  // Without items no menu opens, and the actions and prepared_ stay as the last opening left them.
  if (!items) return;
  // Kept in a member because popup returns at once; the handlers read it later, when an item is
  // chosen.
  prepared_ = *items;
  RoomUserInfoObj target;
  source_.getUser(id, &target);
  for (int32_t tag = 0; tag < kMenuItemCount; ++tag) {
    const MenuItemState& state = prepared_[static_cast<size_t>(tag)];
    QAction* action = menu_items_[static_cast<size_t>(tag)];
    // Submenus are built for one opening. As children of menu_more_ they would pile up if only
    // detached. deleteLater puts the deletion off until control is back in the event loop, in case
    // the old menu is still in use up the call stack.
    if (QMenu* old = action->menu()) {
      action->setMenu(nullptr);
      old->deleteLater();
    }
    action->setVisible(!state.hidden);
    action->setEnabled(state.enabled);
    const bool shows_state = MenuRules::ShowsState(static_cast<MenuTag>(tag));
    // An item with a channel submenu gets no tick of its own; its channels carry the ticks.
    action->setCheckable(shows_state && !state.channel_submenu);
    action->setChecked(shows_state && state.checked);
    if (state.channel_submenu) {
      auto* sub = new QMenu(QStringLiteral("multVideo_SubMenu"), menu_more_);
      fillChannelMenu(sub, target, tag == static_cast<int32_t>(MenuTag::kRecvVideo));
      action->setMenu(sub);
    }
  }
  // The current tab's table takes the keyboard, so the menu's keys act on
  // the participant it was opened for.
  table(static_cast<ParticipantTab>(switch_user_->ActiveIndex()))->setFocus(Qt::PopupFocusReason);
  menu_more_->popup(menu_place_ ? *menu_place_ : QCursor::pos());
}

void DVNZVViewMeetingUserCtrl::openMoreMenu(uint64_t id) {
  if (id == kNoParticipantID) return;
  showPreparedMenu(id, MenuOpenedFrom::kMoreButton);
}

void DVNZVViewMeetingUserCtrl::menuWhenRClickedInRow(zvcontrols::ZVTableView* table, int64_t row) {
  if (window()) window()->activateWindow();
  auto* model = qobject_cast<ParticipantListModel*>(table ? table->model() : nullptr);
  if (!model || row < 0 || row >= model->rowCount()) return;
  const uint64_t id = model->userIdAt(static_cast<int>(row));
  if (id == kNoParticipantID) return;
  // Lent to showPreparedMenu for this one call. It can be reset right after, because popup has
  // taken the position by then, and the More button then opens its menu at the pointer.
  menu_place_ = table->menuPlace();
  showPreparedMenu(id, MenuOpenedFrom::kRightClick);
  menu_place_.reset();
}

void DVNZVViewMeetingUserCtrl::onRowButton(RowButtonKind button, uint64_t id) {
  switch (button) {
    case RowButtonKind::kRequest:
      commands_.onUserRequestBtnAction(id);
      break;
    case RowButtonKind::kAudio:
      commands_.onUserAudioBtnAction(id);
      break;
    case RowButtonKind::kVideo:
      commands_.onUserVideoBtnAction(id);
      break;
    case RowButtonKind::kMore:
      openMoreMenu(id);
      break;
  }
}

// If the dialog is already open, it changes over to this user and whatever was typed in it is
// overwritten.
void DVNZVViewMeetingUserCtrl::showWndForUserInfo(const RoomUserInfoObj& user) {
  const UserInfoFields fields = editor_.open(user);
  edit_user_->setText(QString::fromStdString(fields.user_name));
  edit_nick_->setText(QString::fromStdString(fields.nick_name));
  edit_mobile_->setText(QString::fromStdString(fields.mobile));
  edit_email_->setText(QString::fromStdString(fields.email));
  if (!info_window_->isVisible()) info_window_->show();
  info_window_->raise();
  info_window_->activateWindow();
}

// The editor decides whether the fields can be saved. A result with a message leaves the dialog
// open with the typed text still in it; one with an empty key closes it.
void DVNZVViewMeetingUserCtrl::onUserInfoSave() {
  const UserInfoFields fields{edit_user_->text().toStdString(), edit_nick_->text().toStdString(),
                              edit_mobile_->text().toStdString(), edit_email_->text().toStdString()};
  const UserInfoEditor::Result result = editor_.save(fields, source_, room_);
  const char* key = UserInfoEditor::MessageKey(result);
  if (*key != '\0') {
    showMsg(Text(key));
    return;
  }
  onUserInfoCancel();
}

// Shared by Cancel, a finished save, a user leaving and destroy. Editor and dialog close together,
// so that OnUserLeave, which asks the editor, does not act for a dialog already gone.
void DVNZVViewMeetingUserCtrl::onUserInfoCancel() {
  editor_.close();
  info_window_->hide();
}

void DVNZVViewMeetingUserCtrl::showMsg(const QString& text) {
  zvcontrols::AlertSpec spec;
  spec.style = zvcontrols::AlertSpec::Style::kWarning;
  spec.informative = text;
  spec.buttons = {Text("Common_String_Ok")};
  zvcontrols::ShowAlert(info_window_, spec, nullptr);
}

}  // namespace zvpeople
