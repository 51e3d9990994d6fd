// The chat panel of the meeting window: title, history, receiver list,
// input field and send button, over a ChatController that holds the rules.
// The main window forwards the room's chat and participant notifications to
// it, moves view_ChatArea() into its pop-out window in full screen and back
// with restoreFromPopWindow(), and reads haveUnreadMessages().
//
//   DVNZVViewChatCtrl chat(room, timers);
//   chat.OnUserEnter(bob);
//   chat.chatWithUser(bob);                  // from the participant menu
//
// Return sends, Shift+Return starts a new line, neither while an input
// method composes. The input takes at most kMaxMessageBytes of UTF-8.
//
// Ownership: borrows the room and the timers (both outlive it).
// Threads: main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

#include "app/models/wndstate/room_wnd_state_obj.h"
#include "app/ui/controls/text_fields.h"
#include "app/ui/controls/view_controller.h"
#include "app/ui/meeting/chat/chat_controller.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace zvchat {

class ChatHistoryModel;
class ChatHistoryView;

// The input field: a paste takes only what still fits the room's limit, so
// a megabyte on the clipboard is never laid out just to be cut.
class ChatInputField : public zvcontrols::ZVTextView {
 public:
  using ZVTextView::ZVTextView;

 protected:
  void insertFromMimeData(const QMimeData* source) override;
};

class DVNZVViewChatCtrl : public zvcontrols::ZVViewController,
                          public ChatViewSink,
                          public zvcontrols::ZVTextViewDelegate {
  Q_OBJECT

 public:
  DVNZVViewChatCtrl(ChatRoom& room, platform::OneShotTimers& timers, QWidget* parent = nullptr,
                    size_t max_lines = ChatHistory::kMaxLines);
  ~DVNZVViewChatCtrl() override;

  // Notifications of the meeting window.
  void OnChatMsg(const ChatMsgInfoObj& message) { controller_->OnChatMsg(message); }
  void OnSysMsg(const std::string& text) { controller_->OnSysMsg(text); }
  void OnRoomEnableChat(bool on) { controller_->OnRoomEnableChat(on); }
  void OnRoomEnableP2PChat(bool on) { controller_->OnRoomEnableP2PChat(on); }
  void OnRoomEnablePubChat(bool on) { controller_->OnRoomEnablePubChat(on); }
  void OnUserEnableChat(uint64_t id, bool on) { controller_->OnUserEnableChat(id, on); }
  void OnUserOnline(const RoomUserInfoObj& user) { controller_->OnUserOnline(user); }
  void OnUserEnter(const RoomUserInfoObj& user) { controller_->OnUserEnter(user); }
  void OnUserLeave(uint64_t id) { controller_->OnUserLeave(id); }
  void OnUserAudioState(uint64_t id, uint8_t state) { controller_->OnUserAudioState(id, state); }
  void OnUserDataState(uint64_t id, uint8_t state) { controller_->OnUserDataState(id, state); }
  void OnUserGroupStateMsg(uint64_t id, uint8_t state) { controller_->OnUserGroupStateMsg(id, state); }
  void OnUserUpdateInfo(const RoomUserInfoObj& user) { controller_->OnUserUpdateInfo(user); }
  void chatWithUser(const RoomUserInfoObj& user) { controller_->chatWithUser(user); }
  void setWndState(const zvmodels::RoomWndStateObj& state);
  void restoreFromPopWindow();
  void destroy() { controller_->destroy(); }
  void languageChanged() override;

  // What the main window reaches.
  QWidget* view_ChatArea() const { return chat_area_; }
  ChatHistoryView* textView_Chat() const { return history_view_; }
  ChatHistoryView* scrollView_Msg() const { return history_view_; }
  bool haveUnreadMessages() const { return have_unread_; }
  void setHaveUnreadMessages(bool unread) { have_unread_ = unread; }

  // Parts, for tests and screenshots.
  ChatController& controller() { return *controller_; }
  ChatInputField* textView_Msg() const { return input_; }
  QComboBox* popBtn_ChatUser() const { return receivers_; }
  QPushButton* btn_SendMsg() const { return send_; }
  QLabel* lab_Title() const { return title_; }
  ChatHistoryModel* historyModel() const { return model_.get(); }
  // The last send's result.
  ChatController::SendResult lastSendResult() const { return last_send_; }

  void onSendMsg();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // ChatViewSink
  void receiversChanged() override;
  void rightsApplied(bool input_enabled, bool receivers_enabled) override;
  void closeReceiverMenu() override;
  void focusInput() override;
  void clearInput() override;
  // ZVTextViewDelegate
  void onEnterKeyPress() override { onSendMsg(); }
  void onShiftAndEnterKeyPress() override;

  void capInput();
  void layoutArea();

  std::unique_ptr<ChatController> controller_;
  std::unique_ptr<ChatHistoryModel> model_;
  QWidget* chat_area_ = nullptr;
  QLabel* title_ = nullptr;
  ChatHistoryView* history_view_ = nullptr;
  QComboBox* receivers_ = nullptr;
  // The receivers the menu holds, as the controller listed them: a change
  // rewrites the menu from the first entry that differs, so a crowd joining
  // one by one appends instead of refilling the whole menu each time.
  std::vector<Receiver> shown_receivers_;
  ChatInputField* input_ = nullptr;
  QPushButton* send_ = nullptr;
  bool have_unread_ = true;
  bool capping_ = false;
  ChatController::SendResult last_send_ = ChatController::SendResult::kNothing;
};

}  // namespace zvchat
