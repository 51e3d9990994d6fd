// The loopback meeting service's sharing server, as pure logic: what it
// sends, and to which session, for each message a sharing host or viewer
// sends it. The I/O around it (a session-layer listener) hands messages in
// and sends the answers out.
//
// A host logs in with HostReq and is answered HostRep (result 0 and the
// configured version, or a refusal); a viewer logs in with ViewReq for a
// room (the GUID) whose host is present and is answered ViewRep. A viewer
// that asks before any host of the room is logged in waits unanswered: a
// participant starts watching when the room says the desktop is shared,
// which the sharer says as its host starts, so a viewer's login can
// overtake the host's. The host's login answers the waiting viewers (result
// 0 for those that asked for its user, 3 for the others). VncData
// goes from the host to every viewer of its room, and from a viewer to the
// host (input). HostBye goes to the viewers, ViewBye to the host. Whenever
// a room's viewer count changes the host gets a FeedBack with the new
// total; a viewer's FeedBack (flow command) is passed to the host with the
// server's total filled in.
//
// The host runs one RFB connection for all its viewers and starts its
// handshake as soon as it is logged in, before any viewer is there. So the
// relay keeps the host's first four messages (version, security types,
// security result, ServerInit) and replays them to every viewer that joins;
// only the first viewer that joins before the handshake ended answers the
// host, the handshake answers (first three messages) of every other viewer
// are dropped. A new host login starts a new handshake.
//
// A configured flow command goes with the FeedBacks the service sends on
// its own.
//
// Test switches: refuse the next host login with a given result, and drop
// the next VncData piece with a given index on its way to the viewers.
//
// Thread safety: none; the I/O layer calls it from one thread.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "baselib/wguid.h"

namespace meetingserver {

struct SharingRelayOptions {
  uint32_t check_code = 1002;  // what the room advertises for "VNCServer"
  uint8_t version = 1;         // HostRep version: 1 paces itself on FeedBack
  bool replay_handshake = true;  // false: VncData passes untouched
  // The flow command the service's own FeedBacks carry (on a viewer count
  // change): 0 none, 1 raise, 2 lower the host's quality, as a server that
  // judged its viewers' network would. A viewer's own command wins.
  uint16_t flow_command = 0;
};

class SharingRelay {
 public:
  struct Send {
    uint16_t session = 0;
    std::vector<uint8_t> bytes;
  };

  explicit SharingRelay(SharingRelayOptions options = {}) : options_(options) {}

  std::vector<Send> OnMessage(uint16_t session, const uint8_t* data, uint32_t length);
  // The session went away: a host's viewers get HostBye, a viewer's host a
  // FeedBack with the new total.
  std::vector<Send> OnClosed(uint16_t session);

  void RefuseNextHost(uint16_t result) { refuse_next_host_ = result; }
  void DropNextPiece(uint8_t index) {
    drop_piece_ = true;
    drop_index_ = index;
  }
  void SetVersion(uint8_t version) { options_.version = version; }
  // The server's good-bye to the host of `room` (the host is dropped).
  std::vector<Send> ByeToHost(const _GUID& room);

  uint32_t ViewerCount(const _GUID& room) const;
  // A session logged in as a viewer (of a room whose host may be gone).
  bool IsViewer(uint16_t session) const;
  uint64_t relayed() const { return relayed_; }
  uint64_t dropped() const { return dropped_; }
  // HostBye messages received from any session, also after the first.
  uint64_t host_byes() const { return host_byes_; }

 private:
  static constexpr int kHostHandshakeMessages = 4;
  static constexpr int kViewerHandshakeMessages = 3;
  struct Room {
    uint16_t host_session = 0;
    uint32_t host_user = 0;
    std::set<uint16_t> viewers;
    // The host's handshake messages, each as the pieces it came in.
    std::vector<std::vector<std::vector<uint8_t>>> handshake;
    bool storing = false;
    uint16_t driver = 0;  // the viewer whose answers reach the host
    std::map<uint16_t, int> viewer_messages;
    // Viewers that asked before a host was there: session, (local user, the
    // host user asked for).
    std::map<uint16_t, std::pair<uint32_t, uint32_t>> waiting;
  };
  struct GuidLess {
    bool operator()(const _GUID& a, const _GUID& b) const;
  };

  Room* RoomOf(uint16_t session, bool* is_host);
  // Answers a viewer's login to the room's host and adds it as a viewer.
  void Admit(Room& room, const _GUID& guid, uint16_t session, uint32_t local, std::vector<Send>& out);
  void FeedBackTo(const Room& room, uint16_t flow_command, std::vector<Send>& out) const;

  SharingRelayOptions options_;
  std::map<_GUID, Room, GuidLess> rooms_;
  std::map<uint16_t, _GUID> session_room_;
  std::map<uint16_t, _GUID> waiting_room_;  // the waiting viewers' rooms
  uint16_t refuse_next_host_ = 0;
  bool drop_piece_ = false;
  uint8_t drop_index_ = 0;
  uint64_t relayed_ = 0;
  uint64_t dropped_ = 0;
  uint64_t host_byes_ = 0;
};

}  // namespace meetingserver
