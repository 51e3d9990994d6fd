/*
 * Answers conference XML commands that take a session from user login to room entry and out again.
 * OnCommand picks a handler by command number, and the handler checks the fields, consults the
 * demo data and builds a reply numbered one above the request. The handlers share sessions_:
 * UserLogin puts the user id there, RoomList and RoomLogin refuse a session without one, and
 * RoomLogout needs the room RoomLogin recorded. Tokens drawn in RoomLogin go into a store shared
 * with the room role.
 */
#include "tools/meeting_server/front_role.h"

#include <tinyxml.h>

#include "baselib/wxml_parser.h"
#include "tools/meeting_server/command_check.h"
#include "tools/meeting_server/meeting_log.h"

namespace {

// Starts each reply with its Result field, 0 for success or a kResult code. Callers pass the
// reply's number, not the request's, and append further fields only on success.
std::unique_ptr<TiXmlElement> Result(uint16_t command, int result) {
  auto reply = MakeReply(command);
  WXmlParser_AddFieldValue(reply.get(), "Result", result);
  return reply;
}

}  // namespace

// Zero is refused because redirect_from_ uses it for "off". Both rooms are looked up before either
// field changes, so a failed call leaves the earlier setting, and RoomLogin can use the target
// without a null test.
bool FrontRole::RedirectRoom(uint32_t from, uint32_t to) {
  if (from == 0 || to == 0 || !data_.FindRoom(from) || !data_.FindRoom(to)) return false;
  redirect_from_ = from;
  redirect_to_ = to;
  return true;
}

// Without this, a later connection given the same session number would start out as the old user.
// Erasing a session that never logged in does nothing.
void FrontRole::OnClosed(uint16_t session) { sessions_.erase(session); }

void FrontRole::OnCommand(uint16_t session, const TiXmlElement& cmd,
                          std::vector<std::unique_ptr<TiXmlElement>>& replies) {
  // No case matches 0, so a command number that stays unset ends in the default branch, which logs
  // it and sends nothing back.
  uint16_t command = 0;
  WXmlParser_GetCommand(&cmd, command);
  std::unique_ptr<TiXmlElement> reply;
  switch (command) {
    case 30000:
      reply = UserLogin(session, cmd);
      break;
    case 30002:
      reply = RoomList(session, cmd);
      break;
    case 30004:
      reply = RoomLogin(session, cmd);
      break;
    case 30008:
      reply = RoomLogout(session, cmd);
      break;
    case 30010:
      reply = UserLogout(session, cmd);
      break;
    default:
      MeetingLog("front: session %u cmd %u is not a front command, no reply", session, command);
      return;
  }
  if (reply) replies.push_back(std::move(reply));
}

std::unique_ptr<TiXmlElement> FrontRole::UserLogin(uint16_t session, const TiXmlElement& cmd) {
  CommandCheck check(Name(), session, cmd,
                     {"ClientType", "TerminalType", "UserType", "AppType", "UserLoginType", "UserName", "ProductName",
                      "UserPassword", "LoginServerAddr"});
  check.Version("1.3");
  int32_t client_type = 0, terminal = 0, user_type = 0, app = 0, login_type = 0;
  std::string name, product, password, server;
  check.Int("ClientType", &client_type, true);
  check.Int("TerminalType", &terminal, true);
  check.Int("UserType", &user_type, true, 0, 1);
  check.Int("AppType", &app, true, 0, 65535);
  check.Int("UserLoginType", &login_type, true);
  check.Text("UserName", &name, true);
  check.Text("ProductName", &product, true);
  check.Secret("UserPassword", &password, true);
  check.Text("LoginServerAddr", &server, false);
  // A foreign AppType is only logged and the login goes on. The check's verdict comes first
  // because the value means little in a malformed request.
  if (check.Ok() && app != app_id_) MeetingLog("front: session %u AppType %d is not this service's %u", session, app, app_id_);
  if (!check.Ok() || name.empty()) {
    MeetingLog("front: session %u user login refused: malformed request", session);
    return Result(30001, kResultBadRequest);
  }
  // The entry is made before the user is known, so a refused first login leaves one with user_id
  // 0. That is why the other handlers test the id as well as the entry's presence.
  SessionState& state = sessions_[session];
  if (user_type == 0) {
    // A login without registration: any nick name gets a guest id.
    state.user_id = next_guest_id_++;
  } else {
    // The range check above leaves only 1 here: a registered user, whose id comes from the demo
    // data. Guests instead count up from 50001, then 50002, whatever name they give.
    const DemoUser* user = data_.FindUser(name);
    if (!user) {
      MeetingLog("front: session %u user login refused: unknown user \"%s\"", session, Quoted(name).c_str());
      return Result(30001, kResultUnknownUser);
    }
    if (user->password != password) {
      MeetingLog("front: session %u user login refused: wrong password for \"%s\"", session, Quoted(name).c_str());
      return Result(30001, kResultBadPassword);
    }
    state.user_id = user->id;
  }
  state.user_name = name;
  auto reply = Result(30001, 0);
  WXmlParser_AddFieldValue(reply.get(), "LocalUserID", static_cast<int32_t>(state.user_id));
  WXmlParser_AddFieldValue(reply.get(), "LocalNodeID", data_.front_node.c_str());
  MeetingLog("front: session %u user \"%s\" logged in as %u", session, Quoted(name).c_str(), state.user_id);
  return reply;
}

std::unique_ptr<TiXmlElement> FrontRole::RoomList(uint16_t session, const TiXmlElement& cmd) {
  CommandCheck check(Name(), session, cmd, {"IsGetAllList", "IsGetRoomDesc"});
  check.Version("1.3");
  int32_t all = 0, desc = 0;
  check.Int("IsGetAllList", &all, true, 0, 1);
  check.Int("IsGetRoomDesc", &desc, true, 0, 1);
  if (!check.Ok()) return Result(30003, kResultBadRequest);
  auto found = sessions_.find(session);
  if (found == sessions_.end() || found->second.user_id == 0) {
    MeetingLog("front: session %u room list refused: not logged in", session);
    return Result(30003, kResultNotLoggedIn);
  }
  auto reply = Result(30003, 0);
  // With no rooms there is no first room to take the node from, so the front's own node stands in.
  const std::string node = data_.rooms.empty() ? data_.front_node : data_.rooms.front().node;
  WXmlParser_AddFieldValue(reply.get(), "RoomNodeID", node.c_str());
  WXmlParser_AddFieldValue(reply.get(), "IsTopNode", 1);
  for (const DemoRoom& room : data_.rooms) {
    // A stack element is enough, since TinyXML's InsertEndChild stores a copy of it.
    TiXmlElement item("RoomInfo");
    WXmlParser_AddFieldValue(&item, "Name", room.name.c_str());
    WXmlParser_AddFieldValue(&item, "RoomAppID", static_cast<int32_t>(room.app));
    WXmlParser_AddFieldValue(&item, "MaxUserCount", static_cast<int32_t>(room.max_users));
    // The count comes from the shared token store, not from the rooms recorded in sessions_.
    WXmlParser_AddFieldValue(&item, "CurUserCount", static_cast<int32_t>(tokens_.Present(room.id)));
    WXmlParser_AddFieldValue(&item, "RoomID", static_cast<int32_t>(room.id));
    reply->InsertEndChild(item);
  }
  MeetingLog("front: session %u gets %zu rooms", session, data_.rooms.size());
  return reply;
}

std::unique_ptr<TiXmlElement> FrontRole::RoomLogin(uint16_t session, const TiXmlElement& cmd) {
  CommandCheck check(Name(), session, cmd, {"RoomID", "RoomNodeID", "RoomAppID", "PreferServer"});
  check.Version("1.3");
  int32_t room_id = 0, app = 0;
  std::string node, prefer;
  check.Int("RoomID", &room_id, true);
  check.Text("RoomNodeID", &node, true);
  check.Int("RoomAppID", &app, true, 0, 65535);
  check.Text("PreferServer", &prefer, false);
  if (!check.Ok()) return Result(30005, kResultBadRequest);
  auto found = sessions_.find(session);
  if (found == sessions_.end() || found->second.user_id == 0) {
    MeetingLog("front: session %u room login refused: not logged in", session);
    return Result(30005, kResultNotLoggedIn);
  }
  // A negative RoomID wraps around in the cast, -1 becoming 4294967295, and is answered as an
  // unknown room unless the demo data has that id.
  const DemoRoom* room = data_.FindRoom(static_cast<uint32_t>(room_id));
  // The front's own node is the top of its tree and holds every room
  // beneath it: a client that enters by room number (a launch link, a
  // room login) knows no other node to ask at.
  if (!room || (room->node != node && node != data_.front_node)) {
    MeetingLog("front: session %u room login refused: no room %d at node \"%s\"", session, room_id, Quoted(node).c_str());
    return Result(30005, kResultUnknownRoom);
  }
  // The swap comes after the node check, which applies to the room asked for, and before the token
  // is drawn. With 101 redirected to 102, a request for 101 gets a token and reply for 102, and
  // the later logout must name 102.
  if (redirect_from_ != 0 && room->id == redirect_from_) {
    MeetingLog("front: session %u asked for room %u, admitted to room %u (test switch)", session, room->id,
               redirect_to_);
    room = data_.FindRoom(redirect_to_);
  }
  SessionState& state = found->second;
  // An empty token means failure, so it is tested before the session or the reply is touched. A
  // refused login therefore leaves the previously recorded room in place.
  const std::string token = tokens_.Issue(state.user_id, room->id);
  if (token.empty()) {
    MeetingLog("front: session %u room login refused: no token could be drawn", session);
    return Result(30005, kResultNoToken);
  }
  state.room_id = room->id;
  auto reply = Result(30005, 0);
  WXmlParser_AddFieldValue(reply.get(), "RoomNodeID", room->node.c_str());
  WXmlParser_AddFieldValue(reply.get(), "RoomID", static_cast<int32_t>(room->id));
  WXmlParser_AddFieldValue(reply.get(), "RealRoomID", static_cast<int32_t>(room->id));
  // The room's chair enters with 3, everybody else with 2.
  WXmlParser_AddFieldValue(reply.get(), "UserRight", room->chair == state.user_id ? 3 : 2);
  // A room with a password asks for it at the room login.
  WXmlParser_AddFieldValue(reply.get(), "RoomVerifyMode", room->password.empty() ? 1 : 2);
  WXmlParser_AddFieldValue(reply.get(), "RoomUserID", static_cast<int32_t>(state.user_id));
  WXmlParser_AddFieldValue(reply.get(), "RoomSrvNodeID", room->server_node.c_str());
  WXmlParser_AddFieldValue(reply.get(), "Token", token.c_str());
  // The whole server list goes out whichever room was entered.
  for (const DemoServer& server : data_.servers) {
    TiXmlElement item("Server");
    WXmlParser_AddFieldValue(&item, "SrvAddr", server.addr.c_str());
    WXmlParser_AddFieldValue(&item, "SrvName", server.name.c_str());
    reply->InsertEndChild(item);
  }
  MeetingLog("front: session %u user %u admitted to room %u", session, state.user_id, room->id);
  return reply;
}

std::unique_ptr<TiXmlElement> FrontRole::RoomLogout(uint16_t session, const TiXmlElement& cmd) {
  CommandCheck check(Name(), session, cmd, {"RoomID", "RoomNodeID"});
  check.Version("1.3");
  int32_t room_id = 0;
  std::string node;
  check.Int("RoomID", &room_id, true);
  check.Text("RoomNodeID", &node, true);
  if (!check.Ok()) return Result(30009, kResultBadRequest);
  auto found = sessions_.find(session);
  // A session without an entry and one recorded in another room get the same refusal. After
  // entering 102, a logout naming 101 fails and 102 stays recorded.
  if (found == sessions_.end() || found->second.room_id != static_cast<uint32_t>(room_id)) {
    MeetingLog("front: session %u room logout of a room not entered (%d)", session, room_id);
    return Result(30009, kResultUnknownRoom);
  }
  // Only the room is cleared. The user stays logged in and can list rooms or enter another without
  // a new login.
  found->second.room_id = 0;
  MeetingLog("front: session %u left room %d", session, room_id);
  return Result(30009, 0);
}

std::unique_ptr<TiXmlElement> FrontRole::UserLogout(uint16_t session, const TiXmlElement& cmd) {
  CommandCheck check(Name(), session, cmd, {});
  check.Version(nullptr);
  if (!check.Ok()) return Result(30011, kResultBadRequest);
  // User and room go together, so a following room list is refused as not logged in. A session
  // that never logged in also gets result 0.
  sessions_.erase(session);
  MeetingLog("front: session %u logged out", session);
  return Result(30011, 0);
}
