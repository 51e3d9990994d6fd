// The chat panel's rules without widgets: whom a message goes to (the
// receiver list, keyed by user id), what the room and the local user's
// rights allow, how sent, received and system lines read, and when system
// lines reach the history (a burst of them within 500 ms is gathered into
// one update 0.3 s after the first). The widget shows the history, the
// receiver list and the input field, and forwards keys and clicks.
//
//   ChatController chat(room, texts, timers);
//   chat.setView(&panel);
//   chat.OnUserEnter(bob);                    // a receiver entry and "... joined"
//   chat.onSendMsg("hello");                  // to the selected receiver
//
// Ownership: borrows the room and the timers (both outlive it); the view is
// not owned and may be cleared. Threads: main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/models/chat/chat_msg_info_obj.h"
#include "app/models/room/room_info_obj.h"
#include "app/models/room/room_user_info_obj.h"
#include "app/ui/meeting/chat/chat_history.h"
#include "platform/one_shot_timers.h"

namespace zvchat {

using zvmodels::ChatMsgInfoObj;
using zvmodels::RoomUserInfoObj;

inline constexpr uint64_t kNoParticipantID = 2147483647;
inline constexpr int32_t kTerminalPhone = 4;
inline constexpr int64_t kProxyUserType = 7;
// The longest text the room's chat codec takes, in bytes of UTF-8.
inline constexpr size_t kMaxMessageBytes = 65535;
inline constexpr const char* kLinkScheme = "zvChat://";

// What the chat asks of the running meeting: its users, its chat switches,
// the way out for messages and the window's full-screen state.
class ChatRoom {
 public:
  virtual ~ChatRoom() = default;
  virtual uint64_t localUserID() const = 0;
  virtual bool getLocalUser(RoomUserInfoObj* user) const = 0;
  virtual bool getUser(uint64_t id, RoomUserInfoObj* user) const = 0;
  virtual bool getCurrentRoomInfo(zvmodels::RoomInfoObj* room) const = 0;
  // Whether the meeting took the message.
  virtual bool ChatMsg(const ChatMsgInfoObj& message) = 0;
  virtual bool isMainframeFullScreen() const = 0;
};

// What the controller tells the widget.
class ChatViewSink {
 public:
  virtual ~ChatViewSink() = default;
  virtual void receiversChanged() = 0;
  virtual void rightsApplied(bool input_enabled, bool receivers_enabled) = 0;
  virtual void closeReceiverMenu() = 0;
  virtual void focusInput() = 0;
  virtual void clearInput() = 0;
};

struct Receiver {
  std::string title;
  uint64_t tag = 0;  // the user id; 0 is everybody
  bool operator==(const Receiver&) const = default;
};

class ChatController {
 public:
  using Texts = std::function<std::string(std::string_view key)>;
  enum class SendResult { kNothing, kSent, kNotSent, kTooLong };

  static constexpr double kCoalesceMs = 500;
  static constexpr double kDeferredSeconds = 0.3;
  // At most this many gathered system lines reach the history in one turn
  // of the main loop; the rest follow in the next turns. A crowd joining
  // gathers thousands of "joined" lines, and drawing them in one go held
  // the main thread for seconds.
  static constexpr size_t kSystemLinesPerTurn = 50;

  ChatController(ChatRoom& room, Texts texts, platform::OneShotTimers& timers,
                 size_t max_lines = ChatHistory::kMaxLines);
  ~ChatController();
  ChatController(const ChatController&) = delete;
  ChatController& operator=(const ChatController&) = delete;

  void setView(ChatViewSink* view) { view_ = view; }
  ChatHistory& history() { return history_; }
  const ChatHistory& history() const { return history_; }

  // Notifications of the meeting window.
  void OnChatMsg(const ChatMsgInfoObj& message);
  void OnSysMsg(const std::string& text);
  void OnRoomEnableChat(bool on);
  void OnRoomEnableP2PChat(bool on);
  void OnRoomEnablePubChat(bool on);
  void OnUserEnableChat(uint64_t id, bool on);
  void OnUserOnline(const RoomUserInfoObj& user);
  void OnUserEnter(const RoomUserInfoObj& user);
  void OnUserLeave(uint64_t id);
  void OnUserAudioState(uint64_t id, uint8_t state);
  void OnUserDataState(uint64_t id, uint8_t state);
  void OnUserGroupStateMsg(uint64_t id, uint8_t state);
  void OnUserUpdateInfo(const RoomUserInfoObj& user);
  // A private chat with `user` (the participant menu, a name link).
  void chatWithUser(const RoomUserInfoObj& user);
  // End of a meeting: receivers back to everybody, the history kept.
  void destroy();
  // The history as it stands (after destroy, with every line), for the
  // chat of the window that replaces this one when the room is entered
  // again after a lost connection; and that chat's taking it, ahead of
  // anything new.
  std::vector<ChatLine> historyLines() const;
  void restoreHistory(std::vector<ChatLine> lines);
  void languageChanged();

  // The widget's actions.
  SendResult onSendMsg(const std::string& text);
  // A link of the history; false for links that are not the chat's.
  bool onLinkClicked(std::string_view link);
  void selectReceiver(int index);

  const std::vector<Receiver>& receivers() const { return receivers_; }
  int selectedReceiver() const { return selected_; }
  bool localUserMayChat() const { return local_may_chat_; }
  bool inputEnabled() const { return input_enabled_; }
  bool receiversEnabled() const { return receivers_enabled_; }
  // The real user behind a proxy sender, as first seen; 0 when unknown.
  int64_t getRealUserID(int64_t src_user_id) const;
  // How many times system lines reached the history (for tests).
  uint64_t systemFlushCount() const { return system_flushes_; }

  static std::string LinkFor(uint64_t user_id);
  static bool ParseLink(std::string_view link, uint64_t* user_id);
  // `text` cut to at most `bytes` bytes without splitting a UTF-8 sequence.
  static std::string CutUtf8(const std::string& text, size_t bytes);

 private:
  std::string Text(const char* key) const { return texts_ ? texts_(key) : key; }
  std::string Now() const;
  zvmodels::RoomInfoObj Room() const;
  void applyRights();
  void setEnableChat(bool on);
  void setEnableP2PChat(bool on);
  void setSystemMsg(const std::string& message);
  // The system line that `user` came or went ("chatView_systemMsg_Part2_..."
  // `key`); none for a terminal the participant list never shows, so the
  // chat never announces somebody the list leaves out.
  void announceUser(const RoomUserInfoObj& user, const char* key);
  // Moves up to `limit` waiting system lines into the history; with more
  // waiting, the next part follows at once on the timers.
  void flushSystemLines(size_t limit = kSystemLinesPerTurn);
  void appendChatLine(ChatLine line);
  ChatLine chatLine(const std::string& sender, bool sender_link, uint64_t sender_id, const std::string& receiver,
                    bool receiver_link, uint64_t receiver_id, const std::string& text) const;
  void initChatUser();
  int findTag(uint64_t tag) const;
  void addReceiver(const RoomUserInfoObj& user, bool forced);
  void removeReceiver(const RoomUserInfoObj& user);
  void updateReceiver(const RoomUserInfoObj& user);
  void insertAllUsers();
  void closeMenu();
  void changed();

  ChatRoom& room_;
  Texts texts_;
  platform::OneShotTimers& timers_;
  ChatViewSink* view_ = nullptr;
  ChatHistory history_;
  std::vector<Receiver> receivers_;
  int selected_ = -1;
  bool local_may_chat_ = true;
  bool input_enabled_ = false;
  bool receivers_enabled_ = false;
  std::map<int64_t, int64_t> real_user_ids_;
  std::vector<ChatLine> pending_system_;
  double last_system_ms_ = 0;
  platform::OneShotTimers::TimerId system_timer_ = 0;
  uint64_t system_flushes_ = 0;
};

}  // namespace zvchat
