/*
 * Answers the chat's user and room queries and passes on its messages by fetching the adaptor anew
 * on each call, so with no meeting running a lookup gives false, or id 0, and a send gives false.
 */
#include "app/ui/meeting/chat/chat_room_adaptor.h"

#include "app/adaptors/container/conf_data_container_adaptor.h"
#include "app/adaptors/meeting/meeting_room_state_adaptor.h"
#include "app/adaptors/users/user_mgr_adaptor.h"

namespace zvchat {

uint64_t AdaptorChatRoom::localUserID() const {
  auto* data = Data();
  return data && data->userMgr() ? data->userMgr()->getLocalUserID() : 0;
}

bool AdaptorChatRoom::getLocalUser(RoomUserInfoObj* user) const {
  auto* data = Data();
  return data && data->userMgr() && data->userMgr()->getLocalUser(user);
}

bool AdaptorChatRoom::getUser(uint64_t id, RoomUserInfoObj* user) const {
  auto* data = Data();
  return data && data->userMgr() && data->userMgr()->getUser(id, user);
}

bool AdaptorChatRoom::getCurrentRoomInfo(zvmodels::RoomInfoObj* room) const {
  auto* data = Data();
  return data && data->getCurrentRoomInfo(room);
}

// An empty room_ would throw if called, so it is tested first.
bool AdaptorChatRoom::ChatMsg(const ChatMsgInfoObj& message) {
  auto* room = room_ ? room_() : nullptr;
  return room && room->ChatMsg(&message);
}

}  // namespace zvchat
