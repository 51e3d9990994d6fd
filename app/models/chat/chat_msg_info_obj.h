// One chat message as the chat view shows and sends it: the numbers, the
// text and, for sender and receiver, the live user behind the account (a
// user who speaks for another, e.g. through a gateway). Plain values;
// chatMsgToObj / chatMsgFromObj (chat_conversions.h) carry them to and from
// the core's ChatMsgInfo. The message's font does not cross: the meeting
// room adaptor sets the room's chat font when it sends.
//
// Threads: a value; whoever holds a copy owns it.
#pragma once

#include <cstdint>
#include <string>

namespace zvmodels {

struct ChatProxyUserObj {
  int64_t user_type = 0;
  int64_t user_id = 0;
  std::string display_name;
  bool operator==(const ChatProxyUserObj&) const = default;
};

struct ChatMsgInfoObj {
  int64_t msg_number = 0;  // serial number
  std::string msg;
  int64_t color = 0;  // 0xBBGGRR
  bool need_check = false;  // goes through the room's chat check
  int64_t src_user_id = 0;
  ChatProxyUserObj src_real_user;
  int64_t dst_user_id = 0;
  ChatProxyUserObj dst_real_user;
  bool operator==(const ChatMsgInfoObj&) const = default;
};

}  // namespace zvmodels
