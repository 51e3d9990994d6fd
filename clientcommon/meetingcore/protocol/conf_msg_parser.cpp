/*
 * Turns a received frame into a call on the callback that came with it. ProcessMsg decodes the
 * frame into a local "cmd" element, takes the command number and hands the element to a Parse
 * method, or to the room readers for other commands. The Parse methods share m_pReadCallback,
 * which ProcessMsg must set first, and read their fields through conffield, whose helpers decide
 * what a missing or unreadable value becomes. The login and room-list replies also complete the
 * step that the writer started with their request, before the callback runs.
 */
#include "clientcommon/meetingcore/protocol/conf_msg_parser.h"

#include <tinyxml.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "baselib/wxml_parser.h"
#include "clientcommon/meetingcore/bus/desktop_log.h"
#include "clientcommon/meetingcore/roomops/room_ops_ids.h"
#include "clientcommon/meetingcore/roomops/room_ops_reader.h"

using meetingcore::StepType;

namespace conffield {

namespace {
// The "val" of the first field named `name`, or null.
const char* Val(const TiXmlElement* element, const char* name) {
  // A null element reads like a missing field, so the helpers built on this need no check of their
  // own.
  return element ? WXmlParser_GetFieldValue(element, name, static_cast<char*>(nullptr), 0) : nullptr;
}

// Decimal from the start: optional blanks and sign, then digits; false when
// there are no digits. Values beyond 32 bits wrap as the servers' do.
bool ParseDecimal(const char* text, int32_t* value) {
  // A value above the signed range survives the wrap: "3000000000" becomes -1294967296 here, and a
  // caller that casts it to uint32_t has 3000000000 again. The user and room ids below rely on
  // this.
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(text, &end, 10);
  // strtoll leaves `end` at the start when it finds no digits, as for "", "-" or "x"; *value is
  // then left untouched.
  if (end == text) return false;
  *value = static_cast<int32_t>(static_cast<uint32_t>(parsed));
  return true;
}
}  // namespace

// Missing and unreadable differ: without the field the caller's `missing` comes back, while a text
// with no leading number gives 0. RoomVerifyMode, read with 1 as its default, is thus 1 when
// absent but 0 for "x".
int32_t Int(const TiXmlElement* element, const char* name, int32_t missing) {
  const char* text = Val(element, name);
  if (!text) return missing;
  int32_t value = 0;
  return ParseDecimal(text, &value) ? value : 0;
}

// Absent and unreadable both give -1 here, because the 0 that Int returns for unreadable text
// would pass for success in the result == 0 tests below.
int32_t Result(const TiXmlElement* element, const char* name) {
  constexpr int32_t kNoResult = -1;
  const char* text = Val(element, name);
  int32_t value = 0;
  if (!text || !ParseDecimal(text, &value)) return kNoResult;
  return value;
}

const char* Text(const TiXmlElement* element, const char* name) { return Val(element, name); }

}  // namespace conffield

using conffield::Int;
using conffield::Text;

// The log source is a function, so g_pDesktopLog is looked up when the codec asks for it, not
// fixed at construction.
ConfMsgParser::ConfMsgParser() {
  // The frames the core refuses belong in the core's log.
  m_Codec.SetLogSource([]() -> IWLog* { return g_pDesktopLog; });
  m_Codec.InitReceiveOnly();
}

// The step collector is optional: with none set, replies are still parsed and delivered, only no
// step is reported.
void ConfMsgParser::CompleteStep(StepType step, int result) {
  if (m_pSteps) m_pSteps->StepComplete(step, result);
}

long ConfMsgParser::ProcessMsg(uint16_t sessionId, const uint8_t* data, uint32_t length,
                               IConfMsgReadCallback* callback) {
  if (!callback) {
    DESKTOP_LOG("ProcessMsg:pReadCallback is NULL.\n");
    return 0;
  }
  // Replaced with every message and used by all Parse methods. It is not cleared afterwards, so it
  // may be relied on only while ProcessMsg runs.
  m_pReadCallback = callback;
  TiXmlElement cmd("cmd");
  if (!m_Codec.ParseFrame(data, length, &cmd)) {
    DESKTOP_LOG("ProcessMsg: cann't En Data.\n");
    return 0;
  }
  uint16_t command = 0;
  // A document without a command number is dropped here without a log line.
  if (!WXmlParser_GetCommand(&cmd, command)) return 0;
  DESKTOP_LOG("ProcessMsg  [%d][%d]:Command:%u.\n", sessionId, m_wLogValue, command);
  switch (command) {
    case confcmd::kEntranceConfigRep:
      ParseEntranceConfigRep(&cmd);
      break;
    case confcmd::kFrontUserLoginRep:
      ParseFrontUserLoginRep(&cmd);
      break;
    case confcmd::kFrontRoomListRep:
      ParseFrontRoomListRep(&cmd);
      break;
    case confcmd::kFrontRoomLoginRep:
      ParseFrontRoomLoginRep(&cmd);
      break;
    case confcmd::kFrontRoomLogoutRep:
      // The two logout replies have no fields to read and complete no step; their arrival is the
      // whole message.
      m_pReadCallback->OnFrontRoomLogoutRep();
      break;
    case confcmd::kFrontUserLogoutRep:
      m_pReadCallback->OnFrontUserLogoutRep();
      break;
    case roomcmd::kTransData:
      // The running room's inner messages are read by its reader, devices
      // and desktop sharing by the room reader.
      if (roomops::ReadTransData(cmd, m_RoomReader.LocalUserID(), *m_pReadCallback)) break;
      m_RoomReader.Parse(command, &cmd, m_pReadCallback);
      break;
    default:
      // The room reader is asked first, and only a command it does not take goes on to
      // ReadRoomCommand. That second result is not checked, which is why an unknown number ends
      // here quietly.
      if (m_RoomReader.Parse(command, &cmd, m_pReadCallback)) break;
      roomops::ReadRoomCommand(command, cmd, *m_pReadCallback);
      break;
  }
  return 0;
}

void ConfMsgParser::ParseEntranceConfigRep(TiXmlElement* cmd) {
  const char* platform = Text(cmd, "PlatformType");
  const char* address = Text(cmd, "ConfigCenterAddr");
  if (!address) {
    // Without the address there is no host to give: refuse the reply.
    DESKTOP_LOG("ParseEntranceConfigRep: no ConfigCenterAddr, reply dropped.\n");
    return;
  }
  HostResolve resolve;
  const char* slashes = std::strstr(address, "//");
  resolve.strHost = slashes ? slashes + 2 : address;
  // Each field holds "type:addr,addr": "2:a,b" becomes an entry of type 2 with the addresses "a"
  // and "b". A field without "val" ends the list and keeps the entries read so far; one without a
  // colon is only skipped.
  for (const TiXmlElement* field = cmd->FirstChildElement("ConfigCenterResolve"); field;
       field = field->NextSiblingElement("ConfigCenterResolve")) {
    const char* value = field->Attribute("val");
    if (!value) break;
    const char* colon = std::strchr(value, ':');
    if (!colon) continue;
    const std::string type_text(value, colon);
    const int type = std::atoi(type_text.c_str());
    const std::string rest(colon + 1);
    // atoi gives 0 for text that is not a number, so this drops unreadable types together with a
    // literal 0, and also types with nothing after the colon.
    if (type == 0 || rest.empty()) continue;
    HostResolveEntry entry;
    entry.nType = type;
    size_t start = 0;
    // Splits at each comma and keeps empty pieces: "a,,b" gives "a", "" and "b". The last piece
    // has no comma after it, so it is stored before the loop ends.
    for (;;) {
      const size_t comma = rest.find(',', start);
      entry.lsAddr.push_back(rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    resolve.lsResolve.push_back(std::move(entry));
  }
  m_pReadCallback->OnEntranceConfigRep(platform, address, resolve);
}

void ConfMsgParser::ParseFrontUserLoginRep(TiXmlElement* cmd) {
  int result = conffield::Result(cmd, "Result");
  LocalDoMainInfo info;
  if (result == 0) {
    const char* node = Text(cmd, "LocalNodeID");
    if (!node) {
      // An "ok" without who we are cannot be used: the waiting action hears
      // a failure instead of waiting for ever.
      DESKTOP_LOG("ParseFrontUserLoginRep: result 0 without LocalNodeID, taken as a failure.\n");
      result = -1;
    } else {
      info.strLocalNodeID = node;
      // A missing LocalUserID becomes 0xFFFFFFFF through the -1 default, and the login still
      // counts as successful; only LocalNodeID is required.
      info.dwLocalUserID = static_cast<uint32_t>(Int(cmd, "LocalUserID", -1));
    }
  }
  // Comes after the node check, so a login turned into a failure ends its step with -1 too.
  CompleteStep(meetingcore::STEP_FRONT_USER, result);
  m_pReadCallback->OnFrontUserLoginRep(result, info);
}

void ConfMsgParser::ParseFrontRoomListRep(TiXmlElement* cmd) {
  int result = conffield::Result(cmd, "Result");
  CompleteStep(meetingcore::STEP_FRONT_ROOM, result);
  std::list<RoomInfo> rooms;
  bool top = false;
  if (result == 0) {
    const char* node = Text(cmd, "RoomNodeID");
    if (!node) {
      DESKTOP_LOG("ParseFrontRoomListRep: result 0 without RoomNodeID, taken as a failure.\n");
      result = -1;
    } else {
      const int8_t top_node = static_cast<int8_t>(Int(cmd, "IsTopNode", 0));
      top = top_node != 0;
      for (const TiXmlElement* item = cmd->FirstChildElement("RoomInfo"); item;
           item = item->NextSiblingElement("RoomInfo")) {
        RoomInfo room;
        // The node id stands once in the reply, beside the rooms, and is copied into each record,
        // as is the top-node flag.
        room.strRoomNodeID = node;
        room.bIsTopNode = top_node;
        if (const char* name = Text(item, "Name")) room.strRoomName = name;
        room.wRoomAppID = static_cast<uint16_t>(Int(item, "RoomAppID", 0));
        room.dwMaxUserCount = static_cast<uint32_t>(Int(item, "MaxUserCount", 0));
        room.dwCurUserCount = static_cast<uint32_t>(Int(item, "CurUserCount", 0));
        room.dwRoomID = static_cast<uint32_t>(Int(item, "RoomID", 0));
        // The list has no separate real id, so both ids start equal; the room login reply can give
        // a different one.
        room.dwRealRoomID = room.dwRoomID;
        rooms.push_back(std::move(room));
      }
    }
  }
  m_pReadCallback->OnFrontRoomListRep(result, rooms, top);
}

void ConfMsgParser::ParseFrontRoomLoginRep(TiXmlElement* cmd) {
  const int result = conffield::Result(cmd, "Result");
  // The step names look crossed but match the writer: WriteFrontRoomLoginReq starts
  // STEP_FRONT_ROOM_LIST, and the room list request starts STEP_FRONT_ROOM. Change both sides
  // together.
  CompleteStep(meetingcore::STEP_FRONT_ROOM_LIST, result);
  RoomInfo room;
  room.bIsTopNode = 1;
  if (result == 0) {
    if (const char* node = Text(cmd, "RoomNodeID")) room.strRoomNodeID = node;
    room.dwRoomID = static_cast<uint32_t>(Int(cmd, "RoomID", 0));
    // Without RealRoomID the room's own id is used. The casts to int32_t and back keep ids above
    // 0x7FFFFFFF intact.
    room.dwRealRoomID = static_cast<uint32_t>(Int(cmd, "RealRoomID", static_cast<int32_t>(room.dwRoomID)));
    room.bUserRight = static_cast<uint8_t>(Int(cmd, "UserRight", 0));
    room.nVerifyMode = Int(cmd, "RoomVerifyMode", 1);
    room.dwRoomUserID = static_cast<uint32_t>(Int(cmd, "RoomUserID", 0));
    if (const char* srv = Text(cmd, "RoomSrvNodeID")) room.strRoomSrvNodeID = srv;
    if (const char* token = Text(cmd, "Token")) room.strToken = token;
    for (const TiXmlElement* server = cmd->FirstChildElement("Server"); server;
         server = server->NextSiblingElement("Server")) {
      const char* addr = Text(server, "SrvAddr");
      const char* name = Text(server, "SrvName");
      // A service needs both address and name; an incomplete one is left out without failing the
      // login.
      if (!addr || !name) continue;
      room.lsService.push_back(RoomService{addr, name});
    }
  }
  m_pReadCallback->OnFrontRoomLoginRep(result, room);
}
