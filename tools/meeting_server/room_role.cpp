/*
 * Keeps who is in which room and turns each command of a session into queued outgoing commands.
 * OnCommand picks a handler by command number; handlers change the shared state and queue with
 * SendTo, and nothing leaves until TakeOutgoing drains the queue. Login and Leave are where
 * members_, order_ and the token store's head count change, and the three must stay in step.
 * Session handlers run without a login, while the others require a member. The lookups return
 * pointers that end when the member leaves or the group room is erased.
 */
#include "tools/meeting_server/room_role.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <set>

#include "baselib/wxml_parser.h"
#include "tools/meeting_server/command_check.h"
#include "tools/meeting_server/meeting_log.h"

namespace {

// Tolerates a null element and returns null for a missing child or attribute alike. The text stays
// owned by the element.
const char* Val(const TiXmlElement* element, const char* name) {
  const TiXmlElement* field = element ? element->FirstChildElement(name) : nullptr;
  return field ? field->Attribute("val") : nullptr;
}

// A decimal field, or nothing when missing or not a whole number.
std::optional<int64_t> Number(const TiXmlElement* element, const char* name) {
  const char* text = Val(element, name);
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  // Trailing characters void the whole value: "15" is 15, "15 users" is nothing. Callers check
  // sign and range themselves.
  if (*end != '\0') return std::nullopt;
  return value;
}

// Appends one service entry to the login reply; InsertEndChild stores a copy, so the local element
// may go out of scope.
void AddServer(TiXmlElement* reply, const char* element, int app, uint32_t check, const std::string& link,
               uint32_t seed) {
  TiXmlElement server(element);
  WXmlParser_AddFieldValue(&server, "AppID", app);
  WXmlParser_AddFieldValue(&server, "CheckCode", static_cast<int32_t>(check));
  WXmlParser_AddFieldValue(&server, "Addr", link.c_str());
  // Built from the seed and the application id so that it is the same at each login yet differs
  // between rooms and services: room 5 with application 31 has Data1 5 and Data2 31, the rest
  // zero.
  _GUID guid{};
  guid.Data1 = seed;
  guid.Data2 = static_cast<uint16_t>(app);
  WXmlParser_AddFieldValue(&server, "Guid", guid);
  reply->InsertEndChild(server);
}

}  // namespace

RoomRole::RoomRole(const DemoData& data, uint16_t app_id, std::string link, RoomTokens& tokens)
    : data_(data), app_id_(app_id), link_(std::move(link)), tokens_(tokens) {
  RegisterHandlers();
}

RoomRole::~RoomRole() = default;

// Every file of room handlers adds its registration here.
void RoomRole::RegisterHandlers() {
  // Must precede RegisterRoomOpsHandlers, which replaces 6501 with the knocking login. Registered
  // afterwards, this plain login would win and locked rooms would let users in without a knock.
  RegisterSession(6501, [](RoomRole& room, uint16_t session, const TiXmlElement& cmd) { room.Login(session, cmd); });
  RegisterRoomUserHandlers(*this);
  RegisterGroupRoomHandlers(*this);
  RegisterRoomOpsHandlers(*this);
}

// For commands that need a room login; OnCommand passes the handler the member. A number lives in
// one of the two maps only, so registering it here removes it from the other.
void RoomRole::Register(uint16_t command, Handler handler) {
  if (handlers_.count(command) || session_handlers_.count(command))
    MeetingLog("room: handler of cmd %u registered twice, the later one kept", command);
  session_handlers_.erase(command);
  handlers_[command] = std::move(handler);
}

// For commands that must work before the room login, such as the login itself. OnCommand looks in
// this map first.
void RoomRole::RegisterSession(uint16_t command, SessionHandler handler) {
  if (handlers_.count(command) || session_handlers_.count(command))
    MeetingLog("room: handler of cmd %u registered twice, the later one kept", command);
  handlers_.erase(command);
  session_handlers_[command] = std::move(handler);
}

// Differs from RegisterSession only in that it logs nothing: the replacement is intended, not a
// clash of two handler files.
void RoomRole::ReplaceSession(uint16_t command, SessionHandler handler) {
  handlers_.erase(command);
  session_handlers_[command] = std::move(handler);
}

// The handlers' answers do not go into replies, which stays untouched, but through SendTo into
// outgoing_, since one command may address many sessions.
void RoomRole::OnCommand(uint16_t session, const TiXmlElement& cmd,
                         std::vector<std::unique_ptr<TiXmlElement>>& replies) {
  uint16_t command = 0;
  WXmlParser_GetCommand(&cmd, command);
  // Set for the time the handler runs and back to 0 afterwards.
  current_session_ = session;
  if (auto found = session_handlers_.find(command); found != session_handlers_.end()) {
    found->second(*this, session, cmd);
  } else if (auto handler = handlers_.find(command); handler != handlers_.end()) {
    RoomMember* member = MemberOf(session);
    // Handlers stored in handlers_ rely on this check and take the member by reference without
    // testing it.
    if (!member) {
      MeetingLog("room: session %u cmd %u before the room login, dropped", session, command);
    } else {
      handler->second(*this, *member, cmd);
    }
  } else {
    MeetingLog("room: session %u cmd %u is not a room command, no reply", session, command);
  }
  current_session_ = 0;
}

// Appends to out in the order queued. The clear is needed because the moved items remain in the
// list as empty shells.
void RoomRole::TakeOutgoing(std::vector<Outgoing>& out) {
  for (auto& item : outgoing_) out.push_back(std::move(item));
  outgoing_.clear();
}

// Hands the time to the polling and passes on the next wake time it reports.
std::optional<std::chrono::steady_clock::time_point> RoomRole::OnWake(std::chrono::steady_clock::time_point now) {
  return polling_.Run(now);
}

void RoomRole::StartVideoPolling(const meetingserver::PollingPlan& plan, std::chrono::steady_clock::time_point now) {
  polling_.Start(plan, now);
}

bool RoomRole::EndVideoPolling(uint32_t room, uint8_t id) { return polling_.End(room, id); }

// Leave runs first, so listeners see a session that is no longer a member. They are called even
// for a session that never logged in, which is how a waiting knocker gets removed.
void RoomRole::OnClosed(uint16_t session) {
  if (members_.count(session)) Leave(session, "session closed");
  for (const auto& listener : close_listeners_) listener(session);
}

RoomMember* RoomRole::MemberOf(uint16_t session) {
  auto found = members_.find(session);
  return found == members_.end() ? nullptr : found->second.get();
}

// At most one member matches, because Login removes an earlier presence of the same user in the
// same room.
RoomMember* RoomRole::FindUser(uint32_t room, uint32_t user) {
  for (auto& [session, member] : members_)
    if (member->room_id == room && member->user_id == user) return member.get();
  return nullptr;
}

// Follows order_, so members come in the order they logged in, not by session number. Lists sent
// to clients and broadcasts inherit that order.
std::vector<RoomMember*> RoomRole::MembersOf(uint32_t room) {
  std::vector<RoomMember*> list;
  for (uint16_t session : order_) {
    RoomMember* member = MemberOf(session);
    if (member && member->room_id == room) list.push_back(member);
  }
  return list;
}

GroupRoom* RoomRole::FindGroupRoom(uint32_t room) {
  auto found = group_rooms_.find(room);
  return found == group_rooms_.end() ? nullptr : &found->second;
}

// Takes ownership and only queues. Commands for one session go out in the order of these calls, so
// a handler fixes the sequence by its own order of sends.
void RoomRole::SendTo(uint16_t session, std::unique_ptr<TiXmlElement> cmd) {
  outgoing_.push_back(Outgoing{session, std::move(cmd)});
}

// Sends a copy, so the caller can reuse cmd for further users. Returns false, with a log line,
// when the user is not in that room.
bool RoomRole::SendToUser(uint32_t room, uint32_t user, const TiXmlElement& cmd) {
  RoomMember* member = FindUser(room, user);
  if (!member) {
    uint16_t command = 0;
    WXmlParser_GetCommand(&cmd, command);
    MeetingLog("room: cmd %u for user %u, who is not in room %u, dropped", command, user, room);
    return false;
  }
  SendTo(member->session, std::unique_ptr<TiXmlElement>(static_cast<TiXmlElement*>(cmd.Clone())));
  return true;
}

// Each recipient needs a copy of its own, since the queue owns what it sends. An unknown or empty
// room simply yields no recipients.
void RoomRole::Broadcast(uint32_t room, const TiXmlElement& cmd, uint16_t except_session) {
  for (RoomMember* member : MembersOf(room)) {
    if (member->session == except_session) continue;
    SendTo(member->session, std::unique_ptr<TiXmlElement>(static_cast<TiXmlElement*>(cmd.Clone())));
  }
}

// Works on a copy because handlers receive commands as const. The other attributes and all
// children stay as the client wrote them.
std::unique_ptr<TiXmlElement> RoomRole::Renumbered(const TiXmlElement& cmd, uint16_t command) {
  std::unique_ptr<TiXmlElement> copy(static_cast<TiXmlElement*>(cmd.Clone()));
  WXmlParser_SetCommand(copy.get(), command);
  return copy;
}

// Sends a member's command on to the users it names, in three steps: settle the targets, split off
// the addressing fields, then build one copy per recipient. Nothing is queued until all targets
// are read, so a refusal never leaves a command half delivered.
void RoomRole::RelayToDestinations(const RoomMember& from, const TiXmlElement& cmd) {
  uint16_t command = 0;
  WXmlParser_GetCommand(&cmd, command);
  // The envelope as it goes out: the sender's true id, no destination yet.
  std::unique_ptr<TiXmlElement> envelope(new TiXmlElement("cmd"));
  for (const TiXmlAttribute* a = cmd.FirstAttribute(); a; a = a->Next()) envelope->SetAttribute(a->Name(), a->Value());
  const auto claimed = Number(&cmd, "SrcUserID");
  // A false source is logged but does not stop the command; the recipients see the id the session
  // logged in with.
  if (claimed && *claimed != from.user_id)
    MeetingLog("room: session %u cmd %u claims source %lld, sent as %u", from.session, command,
               static_cast<long long>(*claimed), from.user_id);
  WXmlParser_AddFieldValue(envelope.get(), "SrcUserID", static_cast<int32_t>(from.user_id));
  // A DstUserList takes precedence: when it is present, DstUserID is not read at all, even if the
  // list holds no usable id.
  const TiXmlElement* list = cmd.FirstChildElement("DstUserList");
  std::vector<uint32_t> targets;
  bool whole_room = false;
  if (list) {
    std::set<uint32_t> seen;
    size_t count = 0;
    for (const TiXmlElement* id = list->FirstChildElement("UserID"); id; id = id->NextSiblingElement("UserID")) {
      // Counts entries as they stand, before duplicates and invalid ones are sorted out, so the
      // limit also bounds the work done here.
      if (++count > kMaxDestinations) {
        MeetingLog("room: session %u cmd %u names more than %zu users, refused", from.session, command,
                   kMaxDestinations);
        return;
      }
      const char* text = id->Attribute("val");
      char* end = nullptr;
      const long long user = text ? std::strtoll(text, &end, 10) : -1;
      // text is tested first, as end is null without it. An empty val parses as 0 and is skipped
      // too; in a list, 0 does not stand for the whole room.
      if (!text || *end != '\0' || user <= 0 || user > 0xFFFFFFFFll) {
        MeetingLog("room: session %u cmd %u destination \"%s\" skipped", from.session, command, Quoted(text).c_str());
        continue;
      }
      // insert reports whether the id is new, so 7, 9, 7 yields the targets 7 and 9, in the order
      // first named.
      if (seen.insert(static_cast<uint32_t>(user)).second) targets.push_back(static_cast<uint32_t>(user));
    }
  } else {
    const auto dst = Number(&cmd, "DstUserID");
    if (!dst || *dst < 0 || *dst > 0xFFFFFFFFll) {
      MeetingLog("room: session %u cmd %u without a usable DstUserID, dropped", from.session, command);
      return;
    }
    if (*dst == 0) {
      whole_room = true;
    } else {
      targets.push_back(static_cast<uint32_t>(*dst));
    }
  }
  // Everything after the envelope's head travels unchanged.
  std::vector<const TiXmlNode*> body;
  for (const TiXmlNode* child = cmd.FirstChild(); child; child = child->NextSibling()) {
    const std::string name = child->Value();
    // These three are rewritten by the server. Left in the body they would appear twice in the
    // outgoing command.
    if (child->ToElement() && (name == "SrcUserID" || name == "DstUserID" || name == "DstUserList")) continue;
    body.push_back(child);
  }
  // Puts the parts together in a fixed order: the sender, then DstUserID, then the body. The body
  // pointers still refer to cmd, so this may only be used while cmd exists.
  auto make = [&](uint32_t dst) {
    std::unique_ptr<TiXmlElement> copy(static_cast<TiXmlElement*>(envelope->Clone()));
    WXmlParser_AddFieldValue(copy.get(), "DstUserID", static_cast<int32_t>(dst));
    for (const TiXmlNode* child : body) copy->InsertEndChild(*child);
    return copy;
  };
  if (whole_room) {
    for (RoomMember* member : MembersOf(from.room_id))
      if (member->session != from.session) SendTo(member->session, make(0));
    return;
  }
  for (uint32_t user : targets) {
    RoomMember* member = FindUser(from.room_id, user);
    // One absent user does not hold up the rest: the entry is logged and the loop goes on.
    if (!member) {
      MeetingLog("room: session %u cmd %u for user %u, who is not in room %u, skipped", from.session, command, user,
                 from.room_id);
      continue;
    }
    SendTo(member->session, make(user));
  }
}

// Writes one member the way 6602 carries it. Login uses it both for the list the newcomer gets and
// for the notice to the others, so both describe a user alike.
void RoomRole::WriteUser(const RoomMember& member, TiXmlElement* user) {
  WXmlParser_AddFieldValue(user, "UserID", static_cast<int32_t>(member.user_id));
  WXmlParser_AddFieldValue(user, "Name", member.name.c_str());
  WXmlParser_AddFieldValue(user, "DisplayName", member.nick.c_str());
  WXmlParser_AddFieldValue(user, "Right", member.right);
  WXmlParser_AddFieldValue(user, "UserLevel", member.level);
  WXmlParser_AddFieldValue(user, "UserType", member.user_type);
  WXmlParser_AddFieldValue(user, "TerminalType", member.terminal_type);
  // These two are written for each member, with "0" until a state is known; the loop after it
  // skips them so that they do not appear twice.
  for (const char* name : {"DataState", "VNCState"}) {
    auto found = member.states.find(name);
    WXmlParser_AddFieldValue(user, name, found == member.states.end() ? "0" : found->second.c_str());
  }
  for (const auto& [name, value] : member.states) {
    if (name == "DataState" || name == "VNCState") continue;
    WXmlParser_AddFieldValue(user, name.c_str(), value.c_str());
  }
  for (const auto& [name, value] : member.details) WXmlParser_AddFieldValue(user, name.c_str(), value.c_str());
  // PrivateTalk and Audio are written only when there is something to tell; their absence means no
  // private talk and no audio device recorded.
  if (member.private_talk_state != 0) {
    TiXmlElement talk("PrivateTalk");
    WXmlParser_AddFieldValue(&talk, "DstUserID", static_cast<int32_t>(member.private_talk_dst));
    WXmlParser_AddFieldValue(&talk, "State", member.private_talk_state);
    user->InsertEndChild(talk);
  }
  if (member.audio) {
    TiXmlElement audio("Audio");
    WXmlParser_AddFieldValue(&audio, "ID", member.audio->id);
    WXmlParser_AddFieldValue(&audio, "Name", member.audio->name.c_str());
    WXmlParser_AddFieldValue(&audio, "State", member.audio->state);
    user->InsertEndChild(audio);
  }
  for (const auto& [id, channel] : member.video) {
    TiXmlElement video("Video");
    WXmlParser_AddFieldValue(&video, "ID", channel.id);
    WXmlParser_AddFieldValue(&video, "Name", channel.name.c_str());
    WXmlParser_AddFieldValue(&video, "State", channel.state);
    user->InsertEndChild(video);
  }
  WXmlParser_AddFieldValue(user, "DefVideoDevID", member.def_video_dev);
}

// Does nothing for a session that is not a member. It only removes the room presence; the session
// itself stays open and may log in again.
void RoomRole::Leave(uint16_t session, const char* why) {
  auto found = members_.find(session);
  if (found == members_.end()) return;
  // Taken out of the map before the erase, because the room and user ids are still needed for the
  // count, the log and the notice.
  const std::unique_ptr<RoomMember> member = std::move(found->second);
  members_.erase(found);
  order_.erase(std::remove(order_.begin(), order_.end(), session), order_.end());
  // Counted after the removal: when one of three members leaves, the token store is told 2. The
  // broadcast below likewise no longer reaches the one who left.
  tokens_.SetPresent(member->room_id, static_cast<uint32_t>(MembersOf(member->room_id).size()));
  MeetingLog("room: user %u left room %u (%s)", member->user_id, member->room_id, why);
  auto left = MakeReply(6605);
  WXmlParser_AddFieldValue(left.get(), "UserID", static_cast<int32_t>(member->user_id));
  Broadcast(member->room_id, *left);
}

// All checks come before the first change, so a refused login leaves an existing presence as it
// was. After them an earlier presence is removed, the member is stored, and the replies are
// queued.
void RoomRole::Login(uint16_t session, const TiXmlElement& cmd) {
  auto refuse = [&](int result, const char* why) {
    MeetingLog("room: session %u room login refused: %s", session, why);
    auto reply = MakeReply(6601);
    WXmlParser_AddFieldValue(reply.get(), "Result", result);
    SendTo(session, std::move(reply));
  };
  // "Capability" is an element of its own: it is checked here, the plain
  // fields by the field check on a copy without it.
  const TiXmlElement* capability = cmd.FirstChildElement("Capability");
  if (!capability || !Number(capability, "Mode") || !Number(capability, "DownBitrate"))
    return refuse(kResultBadRequest, "no Capability with Mode and DownBitrate");
  TiXmlElement fields(cmd);
  // The child is looked up again in the copy, since capability points into cmd and is not a child
  // of fields.
  fields.RemoveChild(fields.FirstChildElement("Capability"));
  CommandCheck check(Name(), session, fields,
                     {"ClientType", "TerminalType", "RoomSrvNodeID", "RoomID", "UserID", "ShortNumber", "UserName",
                      "UserType", "Token", "VerifyMode", "RoomPassword", "LanCode", "LoginServerAddr"});
  check.Version("1.4");
  int32_t client_type = 0, terminal = 1, room_id = 0, user_id = 0, short_number = 0, user_type = 1, verify = 1,
          language = 0;
  std::string node, name, token, password, login_addr;
  check.Int("ClientType", &client_type, true);
  check.Int("TerminalType", &terminal, true);
  check.Text("RoomSrvNodeID", &node, true);
  // Ids start at 1 and fit an int32, so the casts to uint32_t below keep their value, and 0 stays
  // free to mean no user.
  check.Int("RoomID", &room_id, true, 1, INT32_MAX);
  check.Int("UserID", &user_id, true, 1, INT32_MAX);
  check.Int("ShortNumber", &short_number, false);
  check.Text("UserName", &name, true);
  check.Int("UserType", &user_type, true, 0, 255);
  check.Text("Token", &token, true);
  check.Int("VerifyMode", &verify, true);
  check.Secret("RoomPassword", &password, true);
  check.Int("LanCode", &language, true);
  check.Text("LoginServerAddr", &login_addr, false);
  if (!check.Ok()) return refuse(kResultBadRequest, "malformed request");
  const uint32_t room = static_cast<uint32_t>(room_id);
  const uint32_t user = static_cast<uint32_t>(user_id);
  const DemoRoom* demo_room = data_.FindRoom(room);
  const GroupRoom* group = FindGroupRoom(room);
  // A room number is either a configured demo room or a group room made with 6523. Past this line
  // at least one of the two pointers is set, which the reply below relies on.
  if (!demo_room && !group) return refuse(kResultUnknownRoom, "unknown room");
  // The token first: a stranger learns nothing of the room, not even
  // whether it has a password.
  if (!tokens_.Admits(token, user, room)) return refuse(kResultBadToken, "token does not admit this user to this room");
  // An empty password gets its own result, apart from a wrong one, so the client can tell being
  // asked from being mistaken. Group rooms have no password check; the token alone admits.
  if (demo_room && !demo_room->password.empty() && password.empty())
    return refuse(kResultPasswordWanted, "the room asks for its password");
  if (demo_room && !demo_room->password.empty() && password != demo_room->password)
    return refuse(kResultBadPassword, "wrong room password");
  // max_users 0 means no limit for a demo room.
  if (demo_room && demo_room->max_users != 0 && MembersOf(room).size() >= demo_room->max_users)
    return refuse(kResultRoomFull, "room full");
  if (group && MembersOf(room).size() >= group->max_users) return refuse(kResultRoomFull, "group room full");

  // A user who logs in again (a reconnect on a new session) replaces the
  // earlier presence.
  if (RoomMember* earlier = FindUser(room, user); earlier && earlier->session != session)
    Leave(earlier->session, "logged in again");
  // A session has one presence at a time. Without this step the assignment to members_ would drop
  // the old member without a notice to its room and put the session into order_ twice.
  if (members_.count(session)) Leave(session, "logged in to another room");

  auto member = std::make_unique<RoomMember>();
  member->session = session;
  member->user_id = user;
  member->room_id = room;
  member->user_type = user_type;
  member->terminal_type = terminal;
  member->name = name;
  member->nick = name;
  // A user on the server's list appears under the listed names; others keep the UserName they sent
  // as both name and nick.
  for (const DemoUser& known : data_.users)
    if (known.id == user) {
      member->name = known.name;
      member->nick = known.nick;
    }
  const uint32_t chair = demo_room ? demo_room->chair : (group ? group->creator : 0);
  member->right = 3;
  if (chair != user) {
    // Looks for a right set for this user, then for the entry under 0, which applies to everybody
    // else, and finally falls back to 2. With entries 0 → 1 and 7 → 2, user 7 gets 2 and user 8
    // gets 1.
    auto given = member_rights_.find(user);
    if (given == member_rights_.end()) given = member_rights_.find(0);
    member->right = given == member_rights_.end() ? 2 : given->second;
  }
  member->states["EnableChat"] = "1";
  member->states["VNCAudioID"] = "255";
  // The reference stays good after the move, which transfers ownership but leaves the object where
  // it is.
  RoomMember& joined = *member;
  members_[session] = std::move(member);
  order_.push_back(session);
  // Counted after both containers are updated, because MembersOf needs the session in order_ as
  // well as in members_.
  tokens_.SetPresent(room, static_cast<uint32_t>(MembersOf(room).size()));
  MeetingLog("room: session %u user %u entered room %u", session, user, room);

  // Queued before the user list, so the newcomer learns the result and the room's data first. A
  // group room has no name of its own here and shows its theme.
  SendTo(session, LoginReply(joined, demo_room ? demo_room->name : group->theme, demo_room && demo_room->record));
  // The newcomer gets everybody (itself included); the others get it.
  auto list = MakeReply(6602);
  for (RoomMember* present : MembersOf(room)) {
    TiXmlElement item("User");
    WriteUser(*present, &item);
    list->InsertEndChild(item);
  }
  SendTo(session, std::move(list));
  auto arrived = MakeReply(6602);
  TiXmlElement item("User");
  WriteUser(joined, &item);
  arrived->InsertEndChild(item);
  Broadcast(room, *arrived, session);
}

// Describes the demo environment with mostly fixed values; what varies is the room's name and
// recording flag, the member's data, the time and the service links.
std::unique_ptr<TiXmlElement> RoomRole::LoginReply(const RoomMember& member, const std::string& room_name, bool enable_record) {
  auto reply = MakeReply(6601);
  WXmlParser_SetVersion(reply.get(), "1.4");
  WXmlParser_AddFieldValue(reply.get(), "Result", 0);
  TiXmlElement nodes("NodeInfo");
  TiXmlElement node("Node");
  WXmlParser_AddFieldValue(&node, "NodeID", "node-1");
  WXmlParser_AddFieldValue(&node, "NodeName", "Zorvex demo");
  WXmlParser_AddFieldValue(&node, "ParentNodeID", "");
  nodes.InsertEndChild(node);
  reply->InsertEndChild(nodes);
  TiXmlElement depts("DeptInfo");
  TiXmlElement dept("Dept");
  WXmlParser_AddFieldValue(&dept, "NodeID", "dept-1");
  WXmlParser_AddFieldValue(&dept, "NodeName", "Everyone");
  WXmlParser_AddFieldValue(&dept, "ParentNodeID", "node-1");
  depts.InsertEndChild(dept);
  reply->InsertEndChild(depts);

  TiXmlElement info("RoomInfo");
  WXmlParser_AddFieldValue(&info, "Name", room_name.c_str());
  WXmlParser_AddFieldValue(&info, "Mode", 0);
  WXmlParser_AddFieldValue(&info, "Lock", 0);
  WXmlParser_AddFieldValue(&info, "EnableRecord", enable_record ? 1 : 0);
  WXmlParser_AddFieldValue(&info, "EnableChat", 1);
  WXmlParser_AddFieldValue(&info, "EnableP2PChat", 1);
  WXmlParser_AddFieldValue(&info, "EnablePubChat", 1);
  // The server keeps no start time for a room, so both fields carry the moment of this login.
  const int32_t now = static_cast<int32_t>(std::time(nullptr));
  WXmlParser_AddFieldValue(&info, "StartTime", now);
  WXmlParser_AddFieldValue(&info, "CurTime", now);
  TiXmlElement config("RoomConfig");
  WXmlParser_AddFieldValue(&config, "EnableMultiVideo", 1);
  WXmlParser_AddFieldValue(&config, "VideoWidth", 1280);
  WXmlParser_AddFieldValue(&config, "VideoHeight", 720);
  WXmlParser_AddFieldValue(&config, "VideoBitrate", 1024);
  WXmlParser_AddFieldValue(&config, "VideoFrameRate", 25);
  info.InsertEndChild(config);
  reply->InsertEndChild(info);

  TiXmlElement av("AVSetting");
  WXmlParser_AddFieldValue(&av, "UseSetting", 1);
  WXmlParser_AddFieldValue(&av, "VideoCodec", 1);
  WXmlParser_AddFieldValue(&av, "VideoSize", 7);
  WXmlParser_AddFieldValue(&av, "VideoEncoderMode", 0);
  WXmlParser_AddFieldValue(&av, "VideoQuality", 5);
  WXmlParser_AddFieldValue(&av, "VideoBitrate", 1024);
  reply->InsertEndChild(av);

  TiXmlElement user("UserInfo");
  // The right decided in Login, so the client starts with the same value the others see in 6602.
  WXmlParser_AddFieldValue(&user, "Right", member.right);
  WXmlParser_AddFieldValue(&user, "DisplayName", member.nick.c_str());
  WXmlParser_AddFieldValue(&user, "UserLevel", member.level);
  WXmlParser_AddFieldValue(&user, "UserNodeID", "node-1");
  WXmlParser_AddFieldValue(&user, "DeptID", "dept-1");
  WXmlParser_AddFieldValue(&user, "UserIP", "127.0.0.1");
  reply->InsertEndChild(user);

  // Without a separate media service, the room's own link stands in for it under a fixed
  // application id. The other three services use the room's link in either case.
  if (media_link_.empty()) {
    AddServer(reply.get(), "AVServer", 31, 1001, link_, member.room_id);
  } else {
    AddServer(reply.get(), "AVServer", media_app_, 1001, media_link_, member.room_id);
  }
  AddServer(reply.get(), "VNCServer", 32, 1002, link_, member.room_id);
  AddServer(reply.get(), "WBDoc", 33, 1003, link_, member.room_id);
  AddServer(reply.get(), "WebDoc", 34, 1004, link_, member.room_id);
  // Only a service that runs a file server names one: without it the
  // client's start-up skips its file step.
  if (!file_link_.empty()) {
    TiXmlElement files("FilesServer");
    WXmlParser_AddFieldValue(&files, "AppID", file_app_);
    WXmlParser_AddFieldValue(&files, "Addr", file_link_.c_str());
    reply->InsertEndChild(files);
  }
  return reply;
}
