// One role of the loopback meeting service (entrance, front; later room and
// media): the answers of one kind of server.
//
// A role is given to a RoleHost, which registers its application id with the
// session manager, takes the events of its sessions on a thread of its own
// and hands every received command to OnCommand on that thread; the replies
// the role appends are sent back on the same session in order. Roles keep
// per-session state keyed by session id and drop it in OnClosed.
//
// Threads: every operation runs on the role's host thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class TiXmlElement;

class MeetingRole {
 public:
  virtual ~MeetingRole() = default;
  virtual const char* Name() const = 0;
  virtual uint16_t AppId() const = 0;
  virtual void OnOpened(uint16_t session) {}
  virtual void OnClosed(uint16_t session) {}
  // One received "cmd" element; replies go to `replies` in sending order.
  virtual void OnCommand(uint16_t session, const TiXmlElement& cmd,
                         std::vector<std::unique_ptr<TiXmlElement>>& replies) = 0;
};

// A reply element with its command number.
std::unique_ptr<TiXmlElement> MakeReply(uint16_t command);
