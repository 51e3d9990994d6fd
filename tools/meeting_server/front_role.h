// The front role: user login (30000 → 30001), room list (30002 → 30003),
// room login (30004 → 30005), room logout (30008 → 30009) and user logout
// (30010 → 30011), answered from the demo data. Each request is checked
// field by field; a malformed one is answered with kResultBadRequest.
//
// Per session it remembers the logged-in user and the room entered. A room
// login hands out a fresh token for that user and room (RoomTokens), which
// the room role asks for at the room's own login.
#pragma once

#include <map>
#include <string>

#include "tools/meeting_server/demo_data.h"
#include "tools/meeting_server/meeting_role.h"
#include "tools/meeting_server/room_tokens.h"

class FrontRole : public MeetingRole {
 public:
  // Failure results of this service.
  static constexpr int kResultBadPassword = 8193;
  static constexpr int kResultUnknownUser = 8194;
  static constexpr int kResultBadRequest = 8195;
  static constexpr int kResultUnknownRoom = 8450;
  static constexpr int kResultNotLoggedIn = 8451;
  // No token could be drawn for the room login (the random source failed).
  static constexpr int kResultNoToken = 8471;

  // `tokens` is shared with the room role that lets the admitted users in.
  FrontRole(const DemoData& data, uint16_t app_id, RoomTokens& tokens)
      : data_(data), app_id_(app_id), tokens_(tokens) {}
  // A test switch: a room login that asks for room `from` is admitted to
  // room `to` instead, as a service that lands a reconnection elsewhere
  // would answer. Both must be rooms of the demo data (false, nothing set,
  // otherwise). Called before the role runs.
  bool RedirectRoom(uint32_t from, uint32_t to);
  const char* Name() const override { return "front"; }
  uint16_t AppId() const override { return app_id_; }
  void OnClosed(uint16_t session) override;
  void OnCommand(uint16_t session, const TiXmlElement& cmd,
                 std::vector<std::unique_ptr<TiXmlElement>>& replies) override;

 private:
  struct SessionState {
    uint32_t user_id = 0;  // 0: not logged in
    std::string user_name;
    uint32_t room_id = 0;  // 0: no room entered
  };

  std::unique_ptr<TiXmlElement> UserLogin(uint16_t session, const TiXmlElement& cmd);
  std::unique_ptr<TiXmlElement> RoomList(uint16_t session, const TiXmlElement& cmd);
  std::unique_ptr<TiXmlElement> RoomLogin(uint16_t session, const TiXmlElement& cmd);
  std::unique_ptr<TiXmlElement> RoomLogout(uint16_t session, const TiXmlElement& cmd);
  std::unique_ptr<TiXmlElement> UserLogout(uint16_t session, const TiXmlElement& cmd);

  const DemoData& data_;
  uint16_t app_id_;
  RoomTokens& tokens_;
  uint32_t next_guest_id_ = 50001;
  uint32_t redirect_from_ = 0;  // 0: no redirection
  uint32_t redirect_to_ = 0;
  std::map<uint16_t, SessionState> sessions_;
};
