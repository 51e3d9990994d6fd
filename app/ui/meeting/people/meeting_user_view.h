// The participant panel of the meeting window: a switch between the
// participant lists and the room's documents panel, the tab switch over the
// three lists (everybody, speaking, asking) with their counts, the tables
// drawn by ParticipantRowDelegate over ParticipantListModel, the
// participant menu and the participant-information window.
//
// The main window makes it once, forwards the meeting's participant
// notifications and window states, and calls destroy() when a meeting
// ends; the status bar reads participantsCount(). What the panel needs of
// the windows around it (video area, chat, remote settings, permission
// checks) comes in ParticipantHooks; the room's commands through
// RoomCommands; the configuration and the room's chat switches through
// setMenuSettings.
//
// Ownership: borrows the source, the commands and the timers (all outlive
// it); hosts the documents view given to it. Threads: main thread only.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "app/models/wndstate/room_wnd_state_obj.h"
#include "app/ui/controls/view_controller.h"
#include "app/ui/controls/zv_switch_ctrl.h"
#include "app/ui/controls/zv_table_view.h"
#include "app/ui/meeting/people/participant_commands.h"
#include "app/ui/meeting/people/participant_lists.h"
#include "app/ui/meeting/people/user_info_editor.h"

class QAction;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpacerItem;

namespace zvpeople {

class ParticipantListModel;
class ParticipantRowDelegate;
enum class RowButtonKind;

class DVNZVViewMeetingUserCtrl : public zvcontrols::ZVViewController,
                                 public ParticipantListsObserver,
                                 public zvcontrols::ZVSwitchCtrlDelegate,
                                 public zvcontrols::ZVTableViewDelegate {
  Q_OBJECT

 public:
  static constexpr int64_t kUserSwitchTag = 200;
  static constexpr int64_t kDocSwitchTag = 300;

  DVNZVViewMeetingUserCtrl(const ParticipantSource& source, RoomCommands& room, platform::OneShotTimers& timers,
                           ParticipantHooks hooks, QWidget* parent = nullptr);
  ~DVNZVViewMeetingUserCtrl() override;

  // The main window's calls.
  void OnUserEnter(const RoomUserInfoObj& user) { lists_.OnUserEnter(user); }
  void OnUserLeave(uint64_t id);
  void UpdateUserInfo(const RoomUserInfoObj& user) { lists_.UpdateUserInfo(user); }
  void updateUserState(const RoomUserInfoObj& user) { lists_.updateUserState(user); }
  void OnUserUpdateByUserID(uint64_t id) { lists_.OnUserUpdateByUserID(id); }
  void hideMenu(uint64_t id) override;
  void setWndState(const zvmodels::RoomWndStateObj& state);
  void languageChanged() override;
  void destroy();
  int32_t participantsCount() const { return lists_.participantsCount(); }
  // Told after participantsCount() changed (the lists rebuild later than
  // the notices that cause it); the status bar reads the count again.
  std::function<void()> onParticipantsCountChanged;
  // The documents panel shown by the second segment; `reload` is called
  // each time it is shown (its reloadFileList).
  void setDocumentsView(QWidget* documents, std::function<void()> reload);
  QWidget* documentsVC() const { return documents_; }
  void setMenuSettings(std::function<MenuSettings()> settings) { settings_ = std::move(settings); }

  // The panel's own operations.
  void openMoreMenu(uint64_t id);
  void showWndForUserInfo(const RoomUserInfoObj& user);
  void onUserInfoSave();
  void onUserInfoCancel();
  void onActive(int64_t index, int64_t sender_tag) override;
  void menuWhenRClickedInRow(zvcontrols::ZVTableView* table, int64_t row) override;

  // Parts, for the main window, tests and screenshots.
  const ParticipantLists& lists() const { return lists_; }
  ParticipantCommands& commands() { return commands_; }
  zvcontrols::ZVTableView* table(ParticipantTab tab) const { return tables_[static_cast<size_t>(tab)]; }
  ParticipantListModel* model(ParticipantTab tab) const { return models_[static_cast<size_t>(tab)].get(); }
  ParticipantRowDelegate* rowDelegate(ParticipantTab tab) const { return delegates_[static_cast<size_t>(tab)]; }
  zvcontrols::ZVSwitchCtrl* switch_User() const { return switch_user_; }
  zvcontrols::ZVSwitchCtrl* docOrUserSwitch() const { return doc_or_user_; }
  QMenu* menu_More() const { return menu_more_; }
  QMenu* menu_MultiVideo() const { return menu_multi_video_; }
  QAction* menuItem(MenuTag tag) const { return menu_items_[static_cast<size_t>(tag)]; }
  QDialog* wndCtrl_UserInfo() const { return info_window_; }
  QLineEdit* edit_NickName() const { return edit_nick_; }
  QLineEdit* edit_Mobile() const { return edit_mobile_; }
  QLineEdit* edit_Email() const { return edit_email_; }
  QLineEdit* edit_UserName() const { return edit_user_; }
  const UserInfoEditor& userInfoEditor() const { return editor_; }
  QLabel* lab_Title() const { return title_; }
  uint64_t menuUserID() const { return commands_.menuUserID(); }

 private:
  // ParticipantListsObserver
  void listChanged(ParticipantTab tab) override;
  void rowChanged(ParticipantTab tab, uint64_t id) override;
  void countChanged(ParticipantTab tab, int64_t count) override;

  void initSubviews();
  void initMenu();
  void initUserInfoWindow();
  void showPreparedMenu(uint64_t id, MenuOpenedFrom from);
  void fillChannelMenu(QMenu* menu, const RoomUserInfoObj& user, bool receive_menu);
  void onRowButton(RowButtonKind button, uint64_t id);
  void showMsg(const QString& text);
  MenuSettings Settings() const { return settings_ ? settings_() : MenuSettings{}; }

  const ParticipantSource& source_;
  RoomCommands& room_;
  ParticipantLists lists_;
  ParticipantCommands commands_;
  UserInfoEditor editor_;
  std::function<MenuSettings()> settings_;
  std::function<void()> reload_documents_;

  QLabel* title_ = nullptr;
  zvcontrols::ZVSwitchCtrl* doc_or_user_ = nullptr;
  QWidget* container_ = nullptr;
  QWidget* users_list_ = nullptr;
  QPointer<QWidget> documents_;
  zvcontrols::ZVSwitchCtrl* switch_user_ = nullptr;
  std::array<zvcontrols::ZVTableView*, 3> tables_{};
  std::array<std::unique_ptr<ParticipantListModel>, 3> models_;
  std::array<ParticipantRowDelegate*, 3> delegates_{};
  QMenu* menu_more_ = nullptr;
  // Where the next menu opens when not at the pointer (the menu key's row).
  std::optional<QPoint> menu_place_;
  QMenu* menu_multi_video_ = nullptr;
  std::array<QAction*, kMenuItemCount> menu_items_{};
  std::array<MenuItemState, kMenuItemCount> prepared_{};
  QDialog* info_window_ = nullptr;
  QLabel* lab_user_ = nullptr;
  QLabel* lab_nick_ = nullptr;
  QLabel* lab_mobile_ = nullptr;
  QLabel* lab_email_ = nullptr;
  QLineEdit* edit_user_ = nullptr;
  QLineEdit* edit_nick_ = nullptr;
  QLineEdit* edit_mobile_ = nullptr;
  QLineEdit* edit_email_ = nullptr;
  QPushButton* btn_cancel_ = nullptr;
  QPushButton* btn_save_ = nullptr;
  // Holds the information window as wide as its title needs (below).
  QSpacerItem* info_title_room_ = nullptr;
};

}  // namespace zvpeople
