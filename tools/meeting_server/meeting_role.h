// One role of the loopback meeting service (entrance, front; later room and
// media): the answers of one kind of server.
//
// A role is given to a RoleHost, which registers its application id with the
// session manager, takes the events of its sessions on a thread of its own
// and hands every received command to OnCommand on that thread; the replies
// the role appends are sent back on the same session in order. Roles keep
// per-session state keyed by session id and drop it in OnClosed.
//
// A role that speaks to other sessions than the one a command came on (the
// room role's notices to the other participants) queues them as Outgoing;
// the host collects them with TakeOutgoing after every OnCommand and
// OnClosed and sends them after the replies, in queue order.
//
// Threads: every operation runs on the role's host thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <memory>
#include <vector>

class TiXmlElement;

class MeetingRole {
 public:
  struct Outgoing {
    uint16_t session = 0;
    std::unique_ptr<TiXmlElement> cmd;
  };

  virtual ~MeetingRole() = default;
  virtual const char* Name() const = 0;
  virtual uint16_t AppId() const = 0;
  virtual void OnOpened(uint16_t session) {}
  virtual void OnClosed(uint16_t session) {}
  // One received "cmd" element; replies go to `replies` in sending order.
  virtual void OnCommand(uint16_t session, const TiXmlElement& cmd,
                         std::vector<std::unique_ptr<TiXmlElement>>& replies) = 0;
  // Moves the queued commands for other sessions into `out`.
  virtual void TakeOutgoing(std::vector<Outgoing>& out) {}
  // Work that is due by time, on the host's thread: called whenever the
  // host wakes without a session's event (after work posted to it, and at
  // the time the role last asked for); answers when the role next wants to
  // be woken, nothing when it has no such work.
  virtual std::optional<std::chrono::steady_clock::time_point> OnWake(std::chrono::steady_clock::time_point now) {
    return std::nullopt;
  }
};

// A reply element with its command number.
std::unique_ptr<TiXmlElement> MakeReply(uint16_t command);
