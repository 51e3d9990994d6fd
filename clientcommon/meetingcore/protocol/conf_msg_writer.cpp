/*
 * Builds the client's requests to the entrance and front servers and sends them on the current
 * session. Each request method makes a "cmd" element, adds its fields, logs it under its own name
 * and passes it to Write, which logs it once more and hands it to the codec. Both log lines go
 * through PrintForLog, which hides passwords. Init must have set up the codec and SetSessionID the
 * session before a request can go out. The user login, room list and room login also start a step,
 * which the parser completes when the reply arrives.
 */
#include "clientcommon/meetingcore/protocol/conf_msg_writer.h"

#include <tinyxml.h>

#include "baselib/wnet_helpers.h"
#include "baselib/wxml_parser.h"
#include "clientcommon/meetingcore/bus/desktop_log.h"
#include "clientcommon/meetingcore/protocol/conf_msg_parser.h"
#include "vezororod/sessionmanager/isession_manager.h"

namespace {

// A "cmd" element with its number and, when given, its version.
TiXmlElement ConfCommand(uint16_t id, const char* version) {
  TiXmlElement cmd("cmd");
  WXmlParser_SetCommand(&cmd, id);
  if (version) WXmlParser_SetVersion(&cmd, version);
  return cmd;
}

// A null text is written as an empty value rather than dropping the field.
void AddConfText(TiXmlElement* cmd, const char* name, const char* text) {
  WXmlParser_AddFieldValue(cmd, name, text ? text : "");
}

// The element as text for the log: the user's password never reaches a
// log file (the bytes sent are not changed).
std::string PrintForLog(const TiXmlElement* element) {
  // Stream printing leaves out line breaks and indentation, so an element takes one log line.
  TiXmlPrinter printer;
  printer.SetStreamPrinting();
  // Only direct children of the element are looked at, and only these two names. A further secret
  // field has to be added both to this test and to the loop below. Elements without a password
  // skip the deep copy.
  if (element->FirstChildElement("UserPassword") || element->FirstChildElement("RoomPassword")) {
    TiXmlElement masked(*element);
    for (const char* secret : {"UserPassword", "RoomPassword"}) {
      // Covers repeated fields of the same name. An empty password is shown as "***" as well, so
      // the log does not tell whether one was given.
      for (TiXmlElement* field = masked.FirstChildElement(secret); field; field = field->NextSiblingElement(secret)) {
        field->SetAttribute("val", "***");
      }
    }
    masked.Accept(&printer);
  } else {
    element->Accept(&printer);
  }
  return printer.Str();
}

}  // namespace

// The manager is kept besides being given to the codec, because the user login asks it for the
// session's remote address and the room writer reaches it through RoomSessionManager.
bool CConfMsgProcessor::Init(ISessionManager2* manager) {
  m_pSessionManager = manager;
  // The commands the core cannot send belong in the core's log.
  m_Codec.SetLogSource([]() -> IWLog* { return g_pDesktopLog; });
  return m_Codec.Init(manager, 1);
}

void CConfMsgProcessor::Release() { m_Codec.Release(); }

void CConfMsgProcessor::LogNamed(const char* format, TiXmlElement* element) {
  // Checked before printing, so no text is built when there is no log.
  if (!g_pDesktopLog) return;
  g_pDesktopLog->RealPrintA(format, PrintForLog(element).c_str());
}

void CConfMsgProcessor::StartStep(meetingcore::StepType step) {
  if (m_pSteps) m_pSteps->StepStart(step);
}

int CConfMsgProcessor::Write(TiXmlElement* element, uint16_t sessionId) {
  // Every request of both writers goes out here.
  MEETINGCORE_DCHECK_THREAD(thread_);
  uint16_t command = 0;
  // The 0 returned here equals a successful send, so a caller cannot tell from the result that an
  // element without a command number was not sent.
  if (!element || !WXmlParser_GetCommand(element, command)) return 0;
  if (g_pDesktopLog) g_pDesktopLog->RealPrintA("Write:%s.\n", PrintForLog(element).c_str());
  const HRESULT hr = m_Codec.SendXml(element, sessionId);
  if (hr != 0) DESKTOP_LOG("Write: command %u not sent (0x%08x).\n", command, static_cast<unsigned>(hr));
  return hr;
}

int CConfMsgProcessor::WriteEntranceConfigReq(const FrontClientInfo& client) {
  TiXmlElement cmd = ConfCommand(confcmd::kEntranceConfigReq, "1.0");
  WXmlParser_AddFieldValue(&cmd, "TerminalType", client.nTerminalType);
  AddConfText(&cmd, "ClientVersion", client.strClientVersion.c_str());
  AddConfText(&cmd, "DeviceID", client.strDeviceID.c_str());
  LogNamed("WriteEntranceConfigReq:%s\n", &cmd);
  return Write(&cmd, m_wSessionID);
}

// An unregistered login sends UserType 0 with the nick name in UserName; a registered one sends 1
// with the user name. The password field is written in both cases, empty if none is set.
int CConfMsgProcessor::WriteFrontUserLoginReq(const FrontClientInfo& client, const FrontLoginInfo& login) {
  TiXmlElement cmd = ConfCommand(confcmd::kFrontUserLoginReq, "1.3");
  WXmlParser_AddFieldValue(&cmd, "ClientType", client.nClientType);
  WXmlParser_AddFieldValue(&cmd, "TerminalType", client.nTerminalType);
  WXmlParser_AddFieldValue(&cmd, "UserType", login.bLoginWithUnRegister ? 0 : 1);
  WXmlParser_AddFieldValue(&cmd, "AppType", static_cast<int32_t>(client.wFrontSrvAppID));
  WXmlParser_AddFieldValue(&cmd, "UserLoginType", login.nUserLoginType);
  AddConfText(&cmd, "UserName", login.bLoginWithUnRegister ? login.strNickName.c_str() : login.strUserName.c_str());
  AddConfText(&cmd, "ProductName", client.strProductName.c_str());
  AddConfText(&cmd, "UserPassword", login.strUserPassword.c_str());
  SESSIONINFO info{};
  // LoginServerAddr is the remote end of the current session, written as "ip:port". It is
  // optional: if the session cannot be looked up or its IP gives no text, the field is left out
  // and the login still goes out.
  if (m_pSessionManager && m_pSessionManager->GetSessionInfo(m_wSessionID, &info) == 0) {
    char ip[WBASELIB::kIPStringSize] = "";
    WBASELIB::IPToString(info.dwRemoteIP, ip);
    if (ip[0] != '\0') {
      const std::string address = std::string(ip) + ":" + std::to_string(info.wRemotePort);
      AddConfText(&cmd, "LoginServerAddr", address.c_str());
    } else {
      DESKTOP_LOG("WriteFrontUserLoginReq:szIP not have memry.\n");
    }
  }
  LogNamed("WriteFrontUserLoginReq:%s\n", &cmd);
  // Started before the send, so the step is already open when ParseFrontUserLoginRep completes it.
  // A failed send shows only in the return value.
  StartStep(meetingcore::STEP_FRONT_USER);
  return Write(&cmd, m_wSessionID);
}

// Carries neither version nor fields and starts no step, as its reply completes none.
int CConfMsgProcessor::WriteFrontUserLogoutReq() {
  TiXmlElement cmd = ConfCommand(confcmd::kFrontUserLogoutReq, nullptr);
  LogNamed("WriteFrontUserLogoutReq:%s\n", &cmd);
  return Write(&cmd, m_wSessionID);
}

int CConfMsgProcessor::WriteFrontRoomListReq(MCUROOMLISTTYPE type) {
  TiXmlElement cmd = ConfCommand(confcmd::kFrontRoomListReq, "1.3");
  WXmlParser_AddFieldValue(&cmd, "IsGetAllList", static_cast<int32_t>(type));
  WXmlParser_AddFieldValue(&cmd, "IsGetRoomDesc", 0);
  LogNamed("WriteFrontRoomListReq:%s\n", &cmd);
  // This is the step ParseFrontRoomListRep completes, despite the name.
  StartStep(meetingcore::STEP_FRONT_ROOM);
  return Write(&cmd, m_wSessionID);
}

int CConfMsgProcessor::WriteFrontRoomLoginReq(const char* roomNodeId, uint32_t roomId, int roomAppId,
                                              const char* preferServer) {
  TiXmlElement cmd = ConfCommand(confcmd::kFrontRoomLoginReq, "1.3");
  // Ids are written as signed numbers: 3000000000 is passed on as -1294967296, which the reader's
  // Int and cast to uint32_t turn back into 3000000000.
  WXmlParser_AddFieldValue(&cmd, "RoomID", static_cast<int32_t>(roomId));
  AddConfText(&cmd, "RoomNodeID", roomNodeId);
  WXmlParser_AddFieldValue(&cmd, "RoomAppID", static_cast<int32_t>(roomAppId));
  // A null preference drops the field altogether, whereas a null roomNodeId above is sent as an
  // empty value.
  if (preferServer) AddConfText(&cmd, "PreferServer", preferServer);
  LogNamed("WriteFrontRoomLoginReq:%s\n", &cmd);
  // Pairs with ParseFrontRoomLoginRep, which completes this same step; the room list request uses
  // STEP_FRONT_ROOM.
  StartStep(meetingcore::STEP_FRONT_ROOM_LIST);
  return Write(&cmd, m_wSessionID);
}

// Names the room by the same id and node id pair as the room login. No step is started, since the
// logout reply only calls OnFrontRoomLogoutRep.
int CConfMsgProcessor::WriteFrontRoomLoginOutReq(const char* roomNodeId, uint32_t roomId) {
  TiXmlElement cmd = ConfCommand(confcmd::kFrontRoomLogoutReq, "1.3");
  WXmlParser_AddFieldValue(&cmd, "RoomID", static_cast<int32_t>(roomId));
  AddConfText(&cmd, "RoomNodeID", roomNodeId);
  LogNamed("WriteFrontRoomLoginOutReq:%s\n", &cmd);
  return Write(&cmd, m_wSessionID);
}
