// Set-up shared by the suites that talk to the loopback meeting service over
// real sessions: this process's framework over a fresh folder, the stop of
// the service a suite started, and a user's admission at its front.
#pragma once

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <chrono>
#include <string>

#include "baselib/wxml_parser.h"
#include "clientcommon/xmlmsgcodec/xml_msg_codec.h"
#include "tools/meeting_server/server_process.h"
#include "vezororod/sessionmanager/isession_manager.h"

namespace meetingtest {

// Starts this process's framework for a suite over a new folder made from
// `pattern` (mkdtemp's form); `sessions` is its session manager. Call under
// ASSERT_NO_FATAL_FAILURE; StopClientFramework gives everything back (the
// folder too), also after a start that failed half way.
inline void StartClientFramework(const char* pattern, toolstest::ClientFramework*& client,
                                 ISessionManager2*& sessions) {
  client = new toolstest::ClientFramework(pattern);
  sessions = client->sessions();
  ASSERT_NE(sessions, nullptr);
}

inline void StopClientFramework(toolstest::ClientFramework*& client, ISessionManager2*& sessions) {
  sessions = nullptr;
  delete client;
  client = nullptr;
}

// Stops the service a suite started and expects it to have exited cleanly.
inline void StopServer(meetingserver::ServerProcess*& server) {
  if (server) {
    const std::string output = server->output();
    EXPECT_EQ(server->Stop(), 0) << output;
  }
  delete server;
  server = nullptr;
}

// Logs `user` in at the front server on `front_port` (application 20) and
// has it admitted to `room` at node "room-node-1", as the client does before
// its room login; the token the front hands out (empty on any failure).
// Waits on the session's own events, at most ten seconds a reply.
inline std::string AdmitAtFront(ISessionManager2* sessions, uint16_t front_port, const std::string& user,
                                const std::string& password, uint32_t room) {
  // For the whole run: the session layer may still be announcing the closed
  // session's last events when this returns.
  static toolstest::SessionWaiter waiter;
  XmlMsgCodec codec;
  codec.Init(sessions, 1);
  const std::string link = "TCP:127.0.0.1:" + std::to_string(front_port) + ";";
  const uint16_t id = toolstest::OpenSession(sessions, waiter, link, 20);
  if (id == 0) return {};
  auto exchange = [&](const std::string& request, TiXmlElement* reply) {
    return meetingserver::ExchangeXml(sessions, waiter, codec, id, request, reply);
  };
  std::string token;
  TiXmlElement login("cmd");
  TiXmlElement admission("cmd");
  if (exchange(R"(<cmd id="30000" ver="1.3"><ClientType val="1"/><TerminalType val="31"/><UserType val="1"/>)"
               R"(<AppType val="20"/><UserLoginType val="1"/><UserName val=")" + user +
                   R"("/><ProductName val="p"/><UserPassword val=")" + password + R"("/></cmd>)",
               &login) &&
      exchange(R"(<cmd id="30004" ver="1.3"><RoomID val=")" + std::to_string(room) +
                   R"("/><RoomNodeID val="room-node-1"/><RoomAppID val="11"/></cmd>)",
               &admission)) {
    const char* given = WXmlParser_GetFieldValue(&admission, "Token", static_cast<char*>(nullptr), 0);
    if (given) token = given;
  }
  sessions->CloseSession(id);
  while (SESSION_EVENT* event = sessions->GetEvent(id)) sessions->FreeEvent(id, event);
  return token;
}

}  // namespace meetingtest
