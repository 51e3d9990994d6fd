// RoleHost: runs one MeetingRole on the session layer.
//
// It registers the role's application id (with the given security type),
// takes the events of the role's sessions on a thread of its own, unwraps
// and parses every received frame with the conference core's frame codec,
// hands the command to the role and sends the role's replies back on the
// same session. Unreadable frames are logged and dropped.
//
// Threads: the session layer's notify only queues the session id; all role
// work runs on the host's thread. Stop() ends the thread and closes the
// sessions still open; it runs before the session manager goes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "clientcommon/xmlmsgcodec/xml_msg_codec.h"
#include "tools/meeting_server/meeting_role.h"
#include "tools/meeting_server/session_pump.h"

class ISessionManager2;

class RoleHost {
 public:
  RoleHost(std::unique_ptr<MeetingRole> role, ISessionManager2* sessions);
  ~RoleHost();
  RoleHost(const RoleHost&) = delete;
  RoleHost& operator=(const RoleHost&) = delete;

  // Registers the application and starts the thread; false (logged) when
  // the application cannot be registered.
  bool Start(uint8_t security);
  // Once only: a later call (the destructor's) does nothing, since the
  // owner may release the session manager after the first.
  void Stop();
  // Tests: sees every command the role is about to send (the session and
  // the command id); false drops it as if it had been sent. Set before
  // Start; called on the host's thread.
  using OutgoingFilter = std::function<bool(uint16_t session, uint16_t command)>;
  void SetOutgoingFilter(OutgoingFilter filter) { filter_ = std::move(filter); }
  MeetingRole& role() { return *role_; }
  // Any thread: the role's queued commands for other sessions are sent
  // soon, on the host's thread.
  void Poke() { pump_.Wake(); }
  // Any thread: runs `work` on the host's thread soon, in posting order,
  // then the role's OnWake and its queued commands (an operator's control,
  // for instance).
  void Post(std::function<void(MeetingRole&)> work) {
    {
      std::lock_guard<std::mutex> hold(posted_mutex_);
      posted_.push_back(std::move(work));
    }
    pump_.Wake();
  }

 private:
  void Serve(uint16_t session);
  void OnData(uint16_t session, const uint8_t* data, uint32_t length);
  void Send(uint16_t session, TiXmlElement* cmd);
  void SendOutgoing();
  void RunPostedAndDue();

  std::unique_ptr<MeetingRole> role_;
  ISessionManager2* sessions_;
  XmlMsgCodec codec_;
  SessionPump pump_;
  std::set<uint16_t> open_;  // host thread only (and Stop after it ended)
  bool stopped_ = false;     // owner's thread
  OutgoingFilter filter_;
  std::mutex posted_mutex_;
  std::vector<std::function<void(MeetingRole&)>> posted_;
};
