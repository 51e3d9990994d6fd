// The meeting service's front and room roles inside a test process, on the
// session manager of the client core under test, on a free loopback port:
// the core logs in and enters rooms as it would against the service, with
// no second process.
//
//   meetingserver::InProcessRoles roles;
//   ASSERT_TRUE(roles.Start(&demo, core.data.GetSessionManager()));
//   login.strLoginAddrLink = roles.link();
//   ...
//   roles.Stop();   // before the core stops: the roles run on its sessions
//
// Start points the demo's servers at the room role's address.
// Threads: the core's.
#pragma once

#include <arpa/inet.h>

#include <memory>
#include <string>

#include "tools/meeting_server/demo_data.h"
#include "tools/meeting_server/front_role.h"
#include "tools/meeting_server/role_host.h"
#include "tools/meeting_server/room_role.h"
#include "tools/meeting_server/room_tokens.h"
#include "tools/meeting_server/server_process.h"

namespace meetingserver {

class InProcessRoles {
 public:
  InProcessRoles() = default;
  InProcessRoles(const InProcessRoles&) = delete;
  InProcessRoles& operator=(const InProcessRoles&) = delete;
  ~InProcessRoles() { Stop(); }

  bool Start(DemoData* demo, ISessionManager2* sessions) {
    sessions_ = sessions;
    port_ = FreeTcpPort();
    link_ = "TCP:127.0.0.1:" + std::to_string(port_) + ";";
    demo->servers = {DemoServer{link_, "room"}};
    front_ = std::make_unique<RoleHost>(std::make_unique<FrontRole>(*demo, 20, tokens_), sessions);
    room_ = std::make_unique<RoleHost>(std::make_unique<RoomRole>(*demo, 11, link_, tokens_), sessions);
    if (!front_->Start(0) || !room_->Start(0)) return false;
    listen_ = sessions->AddTcpListen2(inet_addr("127.0.0.1"), port_, TRUE);
    return listen_ != 0;
  }

  void Stop() {
    if (sessions_ && listen_) sessions_->RemoveTcpListen(listen_);
    listen_ = 0;
    if (front_) front_->Stop();
    if (room_) room_->Stop();
    front_.reset();
    room_.reset();
  }

  const std::string& link() const { return link_; }
  uint16_t port() const { return port_; }
  RoomTokens& tokens() { return tokens_; }

 private:
  ISessionManager2* sessions_ = nullptr;
  RoomTokens tokens_;
  std::unique_ptr<RoleHost> front_;
  std::unique_ptr<RoleHost> room_;
  uint16_t port_ = 0;
  uint32_t listen_ = 0;
  std::string link_;
};

}  // namespace meetingserver
