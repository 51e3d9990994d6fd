// CRoomMsgReader: reads the room server's login, user, transparent-data
// and group-room commands into their records and calls the callback.
//
// The conference command reader (ConfMsgParser) owns one and hands it every
// command it does not read itself; Parse answers whether the command was
// one of these. Every missing field keeps its own default (never the value
// of a field read before it); scans of repeated elements stop at the first
// incomplete element and never run past a bound; ids of -1 and transparent
// data that claims to come from the local user are dropped with a log line.
//
// The clocks are seams: the room's start time is moved onto `now_seconds`,
// and group-room announcements are stamped with `tick_ms`.
//
// Ownership: the callback and the step collector are borrowed.
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "clientcommon/meetingcore/room/room_event_callback.h"
#include "clientcommon/meetingcore/steps/step_result_collect.h"

class TiXmlElement;

class CRoomMsgReader {
 public:
  // Most users one user-list message may carry, and most channel or list
  // elements scanned in one element; the rest is ignored with a log line.
  static constexpr size_t kMaxUsers = 10000;
  static constexpr size_t kMaxChannels = 256;
  static constexpr size_t kMaxListItems = 1024;
  // Texts of the "Info" update and names of devices: longer ones are left out.
  static constexpr size_t kMaxInfoText = 255;
  static constexpr size_t kMaxDeviceName = 255;
  // Names and nick names are cut (at a character boundary) to this.
  static constexpr size_t kMaxName = 255;

  CRoomMsgReader();

  void SetStepResultCollect(meetingcore::StepResultCollect* steps) { m_pSteps = steps; }
  // The local user (0: not known yet); transparent data naming it as the
  // source is not from a peer and is dropped.
  void SetLocalUserID(uint32_t user) { m_dwLocalUserID = user; }
  uint32_t LocalUserID() const { return m_dwLocalUserID; }
  void SetClocks(std::function<int64_t()> nowSeconds, std::function<uint32_t()> tickMs);

  // True when `command` is one of the room commands read here (whether or
  // not it called anything).
  bool Parse(uint16_t command, const TiXmlElement* cmd, IRoomMsgReadCallback* callback);

 private:
  void ParseLoginRep(const TiXmlElement* cmd);
  void ParseQueryDeptList(const TiXmlElement* cmd);
  void ParseInvitationCode(const TiXmlElement* cmd);
  void ParseUserEnter(const TiXmlElement* cmd);
  void ParseUserOutLine(const TiXmlElement* cmd);
  void ParseUserLeave(const TiXmlElement* cmd);
  void ParseUserKicked(const TiXmlElement* cmd);
  void ParseCloseRoom(const TiXmlElement* cmd);
  void ParseUserAVInfo(const TiXmlElement* cmd);
  void ParseUserState(const TiXmlElement* cmd);
  void ParseTransData(const TiXmlElement* cmd);
  void ParseCreateGroupRoom(const TiXmlElement* cmd);
  void ParseEnterGroupRoom(const TiXmlElement* cmd);
  void ParseEnterMainRoom(const TiXmlElement* cmd);
  void ParseCloseGroupRoom(const TiXmlElement* cmd);

  IRoomMsgReadCallback* m_pCallback = nullptr;
  meetingcore::StepResultCollect* m_pSteps = nullptr;
  uint32_t m_dwLocalUserID = 0;
  std::function<int64_t()> m_NowSeconds;
  std::function<uint32_t()> m_TickMs;
};
