// The chat's view of the running meeting in the program: users and the
// room record from the data container adaptor, messages out through the
// meeting-room adaptor, the full-screen state from the main window. Each
// part is reached through a function the main window gives, so the chat
// never holds an adaptor past the meeting that made it.
//
// Threads: main thread only.
#pragma once

#include <functional>

#include "app/ui/meeting/chat/chat_controller.h"

namespace zvadaptors {
class ConfDataContainerAdaptor;
class MeetingRoomStateAdaptor;
}  // namespace zvadaptors

namespace zvchat {

class AdaptorChatRoom : public ChatRoom {
 public:
  AdaptorChatRoom(std::function<zvadaptors::ConfDataContainerAdaptor*()> data,
                  std::function<zvadaptors::MeetingRoomStateAdaptor*()> room, std::function<bool()> full_screen)
      : data_(std::move(data)), room_(std::move(room)), full_screen_(std::move(full_screen)) {}

  uint64_t localUserID() const override;
  bool getLocalUser(RoomUserInfoObj* user) const override;
  bool getUser(uint64_t id, RoomUserInfoObj* user) const override;
  bool getCurrentRoomInfo(zvmodels::RoomInfoObj* room) const override;
  bool ChatMsg(const ChatMsgInfoObj& message) override;
  bool isMainframeFullScreen() const override { return full_screen_ && full_screen_(); }

 private:
  zvadaptors::ConfDataContainerAdaptor* Data() const { return data_ ? data_() : nullptr; }

  std::function<zvadaptors::ConfDataContainerAdaptor*()> data_;
  std::function<zvadaptors::MeetingRoomStateAdaptor*()> room_;
  std::function<bool()> full_screen_;
};

}  // namespace zvchat
