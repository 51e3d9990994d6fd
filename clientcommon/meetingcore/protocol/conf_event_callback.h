// The callbacks of the conference XML protocol: what the command reader
// calls for each server command (IConfMsgReadCallback), and what the
// current state's action hears besides (IConfEventCallback: session events,
// internal bus messages).
//
// Every operation has an empty default (queries answer 1), so an action
// overrides only what its stage needs. The commands of the room (user list,
// settings, chat, ...) add their operations here as they are built.
//
// Threads: called on the main thread only. Callbacks are borrowed: whoever
// installs one (SessionEventProcessor, CommonMsgHandler) is told before it
// goes away.
#pragma once

#include <cstdint>
#include <list>

#include "clientcommon/meetingcore/protocol/front_records.h"
#include "clientcommon/meetingcore/room/room_event_callback.h"
#include "clientcommon/meetingcore/roomops/room_ops_callback.h"

class IConfMsgReadCallback : public IRoomMsgReadCallback, public IRoomOpsCallback {
 public:
  // 30001: result 0 and who we are, or the failure with an empty record.
  virtual void OnFrontUserLoginRep(int result, LocalDoMainInfo& info) {}
  // 30003
  virtual void OnFrontRoomListRep(int result, std::list<RoomInfo>& rooms, bool topNode) {}
  // 30005
  virtual void OnFrontRoomLoginRep(int result, RoomInfo& room) {}
  // 30009, 30011
  virtual void OnFrontRoomLogoutRep() {}
  virtual void OnFrontUserLogoutRep() {}
  // 1100: the platform type may be null; the record lives during the call.
  virtual void OnEntranceConfigRep(const char* platformType, const char* configCenterAddr,
                                   const HostResolve& resolve) {}

 public:
  virtual ~IConfMsgReadCallback() = default;
};

class IPicutreAttrib {
 public:
  virtual int IsPictureAttribOn() { return 1; }

  virtual ~IPicutreAttrib() = default;
};

class IConfEventCallback : public IConfMsgReadCallback, public IPicutreAttrib {
 public:
  // Session events.
  virtual void OnSessionReconnecting(uint16_t sessionId) {}
  virtual void OnSessionReconnected(uint16_t sessionId) {}
  virtual void OnSessionCreateFailed(uint16_t sessionId) {}
  virtual void OnSessionClosed(uint16_t sessionId) {}
  virtual void OnSessionCreated(uint16_t sessionId) {}
  // Internal bus messages.
  virtual void OnTimer(uint32_t timerId) {}
  virtual void OnAVMPLoginResult(int result) {}
  virtual void OnInternalMsg210(uint64_t p1, int64_t p2) {}
  virtual void OnFileServerLoginResult(int result) {}
  virtual void OnUpdateResult(int result) {}
  virtual void OnInternalMsg217(int p1, int p2) {}
  virtual void OnInternalMsg218(int p1, int p2) {}
  virtual void OnInternalMsg219(int p1) {}
  virtual void OnVNCViewChangeNotify(uint32_t, uint32_t, uint16_t) {}
  virtual void Reserved116() {}
  virtual void Reserved117() {}
  virtual void Reserved118() {}
  virtual void Reserved119() {}
  virtual void Reserved120() {}
};
