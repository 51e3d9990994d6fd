// Runs the whiteboard document role on the session layer: registers the
// document application, takes the events of its sessions on a thread of its
// own, unwraps every frame with the conference core's frame codec, hands the
// body to the role and sends what the role returns.
//
// Threads: the session layer's notify only queues the session id; all role
// work runs on the host's thread. Stop() ends the thread and closes the
// sessions still open; it runs before the session manager goes.
#pragma once

#include <set>

#include "clientcommon/xmlmsgcodec/xml_msg_codec.h"
#include "tools/meeting_server/session_pump.h"
#include "tools/meeting_server/wbdoc/wbdoc_role.h"

class ISessionManager2;

namespace meetingserver {

class WBDocHost {
 public:
  explicit WBDocHost(ISessionManager2* sessions);
  ~WBDocHost();
  WBDocHost(const WBDocHost&) = delete;
  WBDocHost& operator=(const WBDocHost&) = delete;

  // False (logged) when the application cannot be registered.
  bool Start(uint16_t app_id, uint8_t security);
  void Stop();

 private:
  void Serve(uint16_t session);

  WBDocRole role_;
  ISessionManager2* sessions_;
  XmlMsgCodec codec_;
  SessionPump pump_;
  std::set<uint16_t> open_;  // host thread only (and Stop after it ended)
};

}  // namespace meetingserver
