// The chat tests' meeting: the core's real user list behind its adaptor,
// a room record with its chat switches, and the messages sent out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/adaptors/users/user_mgr_adaptor.h"
#include "app/ui/meeting/chat/chat_controller.h"
#include "clientcommon/meetingcore/users/user_manager.h"

namespace chat_test {

// Add and Remove only change the user list; a test passes the change on to the panel itself, as
// with OnUserEnter(room.Obj(2)) after Add(2, "bob").
class TestRoom : public zvchat::ChatRoom {
 public:
  // Sets only the local id. The local user's record comes from a later Add with the same id, as
  // Add(1, "alice") does for the default.
  explicit TestRoom(uint32_t local_id = 1) : adaptor_(&users_) {
    users_.SetLocalUserID(local_id);
    info.bEnableChat = 1;
    info.bEnableP2PChat = 1;
    info.bEnablePubChat = 1;
  }
  void Add(uint32_t id, const std::string& nick, int terminal = 1, uint8_t state = 0) {
    RoomUserInfo user;
    user.dwUserID = id;
    user.strNickName = nick;
    user.TerminalType = terminal;
    user.bUserState = state;
    users_.AddUser(user);
  }
  void Remove(uint32_t id) { users_.RemoveUser(id); }
  // The result of getUser is dropped, so an id that is not in the list is not reported here; add
  // the user first.
  zvmodels::RoomUserInfoObj Obj(uint64_t id) const {
    zvmodels::RoomUserInfoObj obj;
    adaptor_.getUser(id, &obj);
    return obj;
  }

  uint64_t localUserID() const override { return adaptor_.getLocalUserID(); }
  bool getLocalUser(zvmodels::RoomUserInfoObj* user) const override { return adaptor_.getLocalUser(user); }
  bool getUser(uint64_t id, zvmodels::RoomUserInfoObj* user) const override { return adaptor_.getUser(id, user); }
  // Copies info at each call, so a switch a test changes in info shows from the next call on.
  bool getCurrentRoomInfo(zvmodels::RoomInfoObj* room) const override {
    *room = info;
    return true;
  }
  bool ChatMsg(const zvmodels::ChatMsgInfoObj& message) override {
    // Recorded before the answer, so a refused message counts too: with accept false, one call
    // returns false and leaves sent.size() at 1.
    sent.push_back(message);
    return accept;
  }
  bool isMainframeFullScreen() const override { return full_screen; }

  zvmodels::RoomInfoObj info;
  std::vector<zvmodels::ChatMsgInfoObj> sent;
  bool accept = true;
  bool full_screen = false;

 private:
  // Must stay declared before adaptor_, which is built from its address and has to be destroyed
  // first.
  CUserManager users_;
  zvadaptors::UserMgrAdaptor adaptor_;
};

// Texts as "{key}", so a test sees exactly which keys a line is made of.
inline std::string KeyText(std::string_view key) { return "{" + std::string(key) + "}"; }

// Counters add up over the view's life, while rightsApplied keeps only its latest values; a call
// with false, false looks the same as no call.
class RecordingView : public zvchat::ChatViewSink {
 public:
  void receiversChanged() override { ++receivers_changed; }
  void rightsApplied(bool input, bool popup) override {
    input_enabled = input;
    popup_enabled = popup;
  }
  void closeReceiverMenu() override { ++menu_closed; }
  void focusInput() override { ++focused; }
  void clearInput() override { ++cleared; }
  int receivers_changed = 0;
  bool input_enabled = false;
  bool popup_enabled = false;
  int menu_closed = 0;
  int focused = 0;
  int cleared = 0;
};

}  // namespace chat_test
