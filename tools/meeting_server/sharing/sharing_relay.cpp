/*
 * Keeps the state of each shared room and decides who gets which message; it sends nothing itself
 * but returns a list in sending order. A room has at most one host session, with 0 meaning none,
 * and outlives its host, so viewers stay for the next one. session_room_ finds the room of a
 * logged-in session, waiting_room_ that of a viewer whose login awaits a host. OnMessage handles
 * logins, data and good-byes, Admit completes a viewer's login, and OnClosed cleans up after a
 * lost session. There is no locking here, so callers must serialise their calls.
 */
#include "tools/meeting_server/sharing/sharing_relay.h"

#include <cstring>

#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vnc_mp_msg_processor.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vncmp_wire.h"

namespace meetingserver {
namespace {

using Bytes = std::vector<uint8_t>;

using namespace vncmp::wire;

// The 16-byte GUID at offset 6 ends at 22, where the value starts; bytes not written stay zero.
Bytes HostRep(uint8_t version, uint16_t result, const _GUID& guid, uint32_t value) {
  Bytes m(vncmp::kHostRepSize, 0);
  Put16(m.data(), vncmp::kMsgHostRep);
  m[2] = version;
  Put16(m.data() + 4, result);
  PutGuid(m.data() + 6, guid);
  Put32(m.data() + 22, value);
  return m;
}

Bytes ViewRep(uint16_t result, const _GUID& guid, uint32_t value1, uint32_t value2) {
  Bytes m(vncmp::kViewRepSize, 0);
  Put16(m.data(), vncmp::kMsgViewRep);
  Put16(m.data() + 4, result);
  PutGuid(m.data() + 6, guid);
  Put32(m.data() + 22, value1);
  Put32(m.data() + 26, value2);
  return m;
}

// Has no result field, so the GUID sits at 4 and the user at 20, two bytes earlier than in the
// login replies.
Bytes HostBye(const _GUID& guid, uint32_t user) {
  Bytes m(vncmp::kHostByeSize, 0);
  Put16(m.data(), vncmp::kMsgHostBye);
  PutGuid(m.data() + 4, guid);
  Put32(m.data() + 20, user);
  return m;
}

// Login results the relay gives.
constexpr uint16_t kRefusedCheck = 1;
constexpr uint16_t kRefusedBusy = 2;
// Given when a host is present but is not the user the viewer asked for; with no host at all the
// viewer waits instead.
constexpr uint16_t kRefusedNoHost = 3;

}  // namespace

// Orders by raw bytes; the order has no meaning beyond giving the map a consistent key.
bool SharingRelay::GuidLess::operator()(const _GUID& a, const _GUID& b) const {
  return std::memcmp(&a, &b, sizeof(_GUID)) < 0;
}

uint32_t SharingRelay::ViewerCount(const _GUID& room) const {
  auto it = rooms_.find(room);
  return it == rooms_.end() ? 0 : static_cast<uint32_t>(it->second.viewers.size());
}

bool SharingRelay::IsViewer(uint16_t session) const {
  auto it = session_room_.find(session);
  if (it == session_room_.end()) return false;
  auto room = rooms_.find(it->second);
  return room != rooms_.end() && room->second.viewers.count(session) != 0;
}

// `is_host` is written only when a room is found, so the caller must initialise it.
SharingRelay::Room* SharingRelay::RoomOf(uint16_t session, bool* is_host) {
  auto it = session_room_.find(session);
  if (it == session_room_.end()) return nullptr;
  auto room = rooms_.find(it->second);
  if (room == rooms_.end()) return nullptr;
  *is_host = room->second.host_session == session;
  return &room->second;
}

// Call this after changing `viewers`, since the count is taken from the set as it stands. A flow
// command of 0 selects the configured one.
void SharingRelay::FeedBackTo(const Room& room, uint16_t flow_command, std::vector<Send>& out) const {
  if (room.host_session == 0) return;
  Bytes m(vncmp::kFeedBackSize, 0);
  Put16(m.data(), vncmp::kMsgFeedBack);
  Put16(m.data() + 4, static_cast<uint16_t>(room.viewers.size()));
  Put16(m.data() + 10, flow_command != 0 ? flow_command : options_.flow_command);
  out.push_back({room.host_session, std::move(m)});
}

std::vector<SharingRelay::Send> SharingRelay::OnMessage(uint16_t session, const uint8_t* data, uint32_t length) {
  std::vector<Send> out;
  if (data == nullptr || length < 3) return out;
  const uint16_t id = Get16(data);
  // Counted before any login check, so a good-bye from a session that is not a host counts too.
  if (id == vncmp::kMsgHostBye && length == vncmp::kHostByeSize) ++host_byes_;
  if (id == vncmp::kMsgHostReq && length == vncmp::kHostReqSize) {
    const _GUID guid = GetGuid(data + 4);
    const uint32_t user = Get32(data + 20);
    // This creates the entry even if the login is then refused, so finding a room does not prove
    // it has a host; lookups test host_session as well.
    Room& room = rooms_[guid];
    uint16_t result = 0;
    // The test refusal outranks the other checks and is spent on one login. A host logging in
    // again on its own session is not busy and starts afresh.
    if (refuse_next_host_ != 0) {
      result = refuse_next_host_;
      refuse_next_host_ = 0;
    } else if (Get32(data + 24) != options_.check_code) {
      result = kRefusedCheck;
    } else if (room.host_session != 0 && room.host_session != session) {
      result = kRefusedBusy;
    }
    if (result == 0) {
      room.host_session = session;
      room.host_user = user;
      // The recorded handshake belongs to the previous connection and must not be replayed for
      // this one.
      room.handshake.clear();
      room.storing = false;
      room.driver = 0;
      room.viewer_messages.clear();
      session_room_[session] = guid;
    }
    out.push_back({session, HostRep(options_.version, result, guid, user)});
    // Viewers left over from an earlier host are still in the room, so the new host learns their
    // number right after its reply.
    if (result == 0 && !room.viewers.empty()) FeedBackTo(room, 0, out);
    if (result == 0) {
      auto waiting = std::move(room.waiting);
      room.waiting.clear();
      for (const auto& [viewer, users] : waiting) {
        waiting_room_.erase(viewer);
        // The pair holds the viewer's own user and the one it wants to watch. If it waits for user
        // 7 and user 9 logs in as host, it is refused with 3 rather than kept waiting.
        if (users.second == user) {
          Admit(room, guid, viewer, users.first, out);
        } else {
          out.push_back({viewer, ViewRep(kRefusedNoHost, guid, users.first, users.second)});
        }
      }
    }
    return out;
  }
  if (id == vncmp::kMsgViewReq && length == vncmp::kViewReqSize) {
    const _GUID guid = GetGuid(data + 4);
    const uint32_t local = Get32(data + 20), remote = Get32(data + 24);
    auto it = rooms_.find(guid);
    uint16_t result = 0;
    if (Get32(data + 28) != options_.check_code) {
      result = kRefusedCheck;
    } else if (it == rooms_.end() || it->second.host_session == 0) {
      // Answered when a host logs in (or never, if the session goes first).
      rooms_[guid].waiting[session] = {local, remote};
      waiting_room_[session] = guid;
      return out;
    } else if (it->second.host_user != remote) {
      result = kRefusedNoHost;
    }
    if (result == 0) {
      // `it` is valid here: a missing room has either failed the check code or gone to the waiting
      // list.
      Admit(it->second, guid, session, local, out);
    } else {
      out.push_back({session, ViewRep(result, guid, local, remote)});
    }
    return out;
  }

  if (auto waiting = waiting_room_.find(session); waiting != waiting_room_.end()) {
    // A viewer still waiting for a host has nothing to relay; its good-bye
    // ends the wait.
    if (id == vncmp::kMsgViewBye && length == vncmp::kViewByeSize) {
      rooms_[waiting->second].waiting.erase(session);
      waiting_room_.erase(waiting);
    }
    return out;
  }
  bool is_host = false;
  Room* room = RoomOf(session, &is_host);
  if (room == nullptr) return out;  // not logged in: ignored
  const Bytes message(data, data + length);
  if (id == vncmp::kMsgVncData && length > vncmp::kVncDataHeadSize) {
    if (is_host) {
      if (options_.replay_handshake) {
        // Index 0 opens a new message. Once the handshake limit is reached, the next index 0
        // clears `storing`, so that message's later pieces are not appended to the last recorded
        // one.
        if (data[5] == 0) {
          room->storing = static_cast<int>(room->handshake.size()) < kHostHandshakeMessages;
          if (room->storing) room->handshake.emplace_back();
        }
        if (room->storing) room->handshake.back().push_back(message);
      }
      // Comes after the recording, so a dropped piece is lost to the present viewers but is still
      // replayed to later ones.
      if (drop_piece_ && data[5] == drop_index_) {
        drop_piece_ = false;
        ++dropped_;
        return out;
      }
      for (uint16_t viewer : room->viewers) out.push_back({viewer, message});
    } else {
      if (options_.replay_handshake) {
        int& sent = room->viewer_messages[session];
        // Only index 0 raises the count, so all pieces of a message see the same number and it is
        // held back or passed on whole.
        if (data[5] == 0) ++sent;
        // Handshake answers of any viewer but the one driving the host's
        // handshake would confuse the host's one connection.
        if (sent <= kViewerHandshakeMessages && session != room->driver) return out;
      }
      out.push_back({room->host_session, message});
    }
    // Counts deliveries, not pieces: one host piece for three viewers adds 3.
    relayed_ += out.size();
    return out;
  }
  if (id == vncmp::kMsgHostBye && length == vncmp::kHostByeSize && is_host) {
    for (uint16_t viewer : room->viewers) out.push_back({viewer, message});
    session_room_.erase(session);
    // The viewers keep their places, and a host logging in later finds them.
    room->host_session = 0;
    return out;
  }
  if (id == vncmp::kMsgViewBye && length == vncmp::kViewByeSize && !is_host) {
    room->viewers.erase(session);
    room->viewer_messages.erase(session);
    session_room_.erase(session);
    if (room->host_session != 0) out.push_back({room->host_session, message});
    // The viewer is already erased, so the host gets the good-bye first and then the reduced
    // count.
    FeedBackTo(*room, 0, out);
    return out;
  }
  // Not passed on as received: the host gets a new message with the room's own viewer count and
  // only the flow command taken from the viewer.
  if (id == vncmp::kMsgFeedBack && length == vncmp::kFeedBackSize && !is_host) {
    FeedBackTo(*room, Get16(data + 10), out);
  }
  return out;
}

// The order matters: the reply comes first, then the recorded handshake, and only then does the
// viewer join the set that receives live pieces. If two pieces of a handshake message are recorded
// so far, it gets those two here and the rest live.
void SharingRelay::Admit(Room& room, const _GUID& guid, uint16_t session, uint32_t local, std::vector<Send>& out) {
  out.push_back({session, ViewRep(0, guid, local, room.host_user)});
  if (options_.replay_handshake) {
    // The driver is the viewer whose handshake answers reach the host. One admitted after all
    // handshake messages have begun is not made driver, as it is served from the recording.
    if (room.driver == 0 && static_cast<int>(room.handshake.size()) < kHostHandshakeMessages) room.driver = session;
    room.viewer_messages[session] = 0;
    for (const auto& message : room.handshake)
      for (const auto& piece : message) out.push_back({session, piece});
  }
  room.viewers.insert(session);
  session_room_[session] = guid;
  FeedBackTo(room, 0, out);
}

std::vector<SharingRelay::Send> SharingRelay::ByeToHost(const _GUID& guid) {
  std::vector<Send> out;
  auto found = rooms_.find(guid);
  if (found == rooms_.end() || found->second.host_session == 0) return out;
  Room& room = found->second;
  out.push_back({room.host_session, HostBye(guid, room.host_user)});
  // The host's session stays open but counts as not logged in, so its further messages are ignored
  // until a new login, and its later close tells the viewers nothing.
  session_room_.erase(room.host_session);
  room.host_session = 0;
  return out;
}

std::vector<SharingRelay::Send> SharingRelay::OnClosed(uint16_t session) {
  std::vector<Send> out;
  if (auto waiting = waiting_room_.find(session); waiting != waiting_room_.end()) {
    rooms_[waiting->second].waiting.erase(session);
    waiting_room_.erase(waiting);
    return out;
  }
  auto it = session_room_.find(session);
  // A host or viewer that said good-bye has no entry any more, so the others are not told twice.
  if (it == session_room_.end()) return out;
  const _GUID guid = it->second;
  session_room_.erase(it);
  auto found = rooms_.find(guid);
  if (found == rooms_.end()) return out;
  Room& room = found->second;
  if (room.host_session == session) {
    // A lost host sent no good-bye of its own, so one is built for each viewer from the stored
    // user.
    for (uint16_t viewer : room.viewers) out.push_back({viewer, HostBye(guid, room.host_user)});
    room.host_session = 0;
  } else {
    room.viewers.erase(session);
    FeedBackTo(room, 0, out);
  }
  return out;
}

}  // namespace meetingserver
