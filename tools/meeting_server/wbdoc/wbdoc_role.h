// The whiteboard document server of the loopback meeting service: one XML
// document per room holding all of the room's whiteboards, edited by the
// clients' node messages (insert, modify, delete by path) and relayed to the
// room's other clients; a client that asks gets the whole document in
// fragments.
//
// The role is pure logic: OnMessage takes one unframed body and returns the
// bodies to send and to whom, so it is tested without I/O. It reads and
// writes XML with libxml2, not with the client's parser, so a fault in one
// reading shows as a difference instead of being repeated on both ends.
//
// Login (0x1500): the check code must be the room's WBDoc check code (1003)
// and the document GUID's second field the document application (33); its
// first field is the room id. Until then a session's messages are ignored.
//
// Threads: one thread (the host's); no locks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace meetingserver {

class WBDocRole {
 public:
  static constexpr uint32_t kCheckCode = 1003;
  static constexpr uint16_t kAppId = 33;
  // Bytes of document per reply fragment.
  static constexpr uint32_t kFragment = 60000;

  struct Outgoing {
    uint16_t session;
    std::vector<uint8_t> body;
  };

  WBDocRole();
  ~WBDocRole();
  WBDocRole(const WBDocRole&) = delete;
  WBDocRole& operator=(const WBDocRole&) = delete;

  std::vector<Outgoing> OnMessage(uint16_t session, const uint8_t* body, uint32_t length);
  void OnClosed(uint16_t session);
  // The room's document as compact XML ("" when the room has none).
  std::string DocumentText(uint32_t room) const;
  // Node messages applied, and refused (bad path, bad XML, not logged in).
  uint64_t Applied() const { return applied_; }
  uint64_t Refused() const { return refused_; }

 private:
  struct Room;
  class FragmentParser;
  struct Client {
    uint32_t room = 0;
    uint32_t user = 0;
  };
  bool Apply(Room& room, uint16_t id, const uint8_t* body, uint32_t length);
  Room& RoomOf(uint32_t id);

  std::map<uint16_t, Client> clients_;
  std::map<uint32_t, std::unique_ptr<Room>> rooms_;
  std::unique_ptr<FragmentParser> parser_;
  uint64_t applied_ = 0;
  uint64_t refused_ = 0;
};

}  // namespace meetingserver
