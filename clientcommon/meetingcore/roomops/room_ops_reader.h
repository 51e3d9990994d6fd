// The reader of the room's running commands: turns one received "cmd"
// element (or the "msg" of a transparent-data message) into the records of
// room_ops_records.h and calls the matching IRoomOpsCallback operation.
//
// ConfMsgParser hands every command that neither it nor the room reader
// reads to ReadRoomCommand, and transparent data to ReadTransData first.
// A missing field keeps that field's own default; a message without a
// required field calls nothing (logged); texts are bounded as the records
// require, cut only at character boundaries.
//
// Threads: main thread only (whatever thread the parser runs on).
#pragma once

#include <cstdint>
#include <vector>

#include "clientcommon/meetingcore/roomops/room_ops_callback.h"

class TiXmlElement;

namespace roomops {

// True when `command` is one of the room's running commands (read, whether
// or not it called an operation); false leaves it to the caller.
bool ReadRoomCommand(uint16_t command, const TiXmlElement& cmd, IRoomOpsCallback& callback);

// The inner message `msgId` of a transparent-data message from `src` to
// `dst`; true when the id is one of these commands'.
bool ReadTransDataMsg(uint16_t msgId, uint32_t src, uint32_t dst, const TiXmlElement& msg,
                      IRoomOpsCallback& callback);

// True when the transparent-data inner message `msgId` is one of these
// commands' (the room reader reads the others).
bool IsRoomOpsTransMsg(int msgId);

// A whole transparent-data command (6700) whose inner message is one of
// these commands': the envelope's "SrcUserID" and "DstUserID" (both
// required, -1 counts as missing; a source equal to `localUser`, when that
// is known, is forged and dropped), then ReadTransDataMsg. False, with
// nothing done, when the inner message is not one of these commands'.
bool ReadTransData(const TiXmlElement& cmd, uint32_t localUser, IRoomOpsCallback& callback);

// The layout in either form (per-screen "V3" elements, or the older
// single-screen fields). Empty when neither gives a state.
struct WndStateRead {
  std::vector<MeetingWndState> states;
  int8_t validFullMode = 0;
  bool perScreenForm = false;
};
WndStateRead ReadMeetingWndState(const TiXmlElement& element);

}  // namespace roomops
