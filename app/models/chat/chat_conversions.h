// Chat messages and private-talk changes between the core's records and
// the data objects. Same conventions as room_conversions.h: ToObj copies a
// record into an object, FromObj the reverse; a missing record or object is
// refused with false and a log line; a number the record's field cannot hold
// is refused, never cut.
//
// The core's message record keeps a name for the live user behind the
// sender only; the receiver's live user crosses with its type and id.
//
// Threads: any thread; no state.
#pragma once

#include <cstdint>
#include <string>

#include "app/models/chat/chat_msg_info_obj.h"
#include "app/models/chat/privatetalk_info_obj.h"
#include "clientcommon/meetingcore/roomops/room_ops_records.h"
#include "clientcommon/meetingcore/state/conf_main_interfaces.h"

namespace zvmodels {

// The live-user part of a message record: its type, id and (when the record
// has one for that side) name. `name` may be null.
bool chatProxyUserToObj(int32_t user_type, uint32_t user_id, const std::string* name, ChatProxyUserObj* obj);
bool chatProxyUserFromObj(const ChatProxyUserObj* obj, int32_t* user_type, uint32_t* user_id, std::string* name);

bool chatMsgToObj(const ChatMsgInfo* record, ChatMsgInfoObj* obj);
// The record's font is left alone; the sender sets it.
bool chatMsgFromObj(const ChatMsgInfoObj* obj, ChatMsgInfo* record);

bool privateTalkToObj(const IConfMainNotify::PrivateTalkEvent* record, PrivatetalkInfoObj* obj);

}  // namespace zvmodels
