// The room role's handlers of the running room:
//   settings 6510 → 6610 to the whole room (the chair's own client learns
//   the applied value too); chair right 6511 → 6611 (and the new right as a
//   6609 notice); silence 6514 → 6614; captions 6515 → 6615, 6550 → 6650;
//   mixing 6520 → 6620, 6521 → 6620 to the room; overlay 6522 → 6622;
//   chat 6512 → 6612 to the named user or everyone else, held for the chair
//   when the room's chat check is on (verdict 6529 → 6629 to the sender);
//   knocking: a login to a locked room waits (6617) and the chair hears of
//   it (6604); the chair's answer 6504 goes to the knocker and the room,
//   and a welcome knocker is let in; file offers 6516 → 6616 to each named
//   user; the watermark statistics 6519 → 6619 to the others; layouts
//   6513 → 6613 to the others. Calls (6741, 6743, 6746) are noted: the
//   loopback service has no telephone or H.323 gateway.
//
// Commands that change the room for everybody are the chair's; anybody
// else's are logged and dropped.
//
// Threads: the room role's host thread, like every handler.
#include <tinyxml.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "baselib/wxml_parser.h"
#include "tools/meeting_server/meeting_log.h"
#include "tools/meeting_server/room_role.h"

namespace {

// The returned text lives inside the element's tree. A handler that needs it after the command is
// done must copy it, as LoginOrKnock does with its strings.
const char* OpsVal(const TiXmlElement* element, const char* name) {
  const TiXmlElement* field = element ? element->FirstChildElement(name) : nullptr;
  return field ? field->Attribute("val") : nullptr;
}

// Gives nothing for a missing field, an empty val or trailing characters, so "1" is 1 and "1a" is
// nothing. Negative numbers pass; ids go through UserId instead.
std::optional<int64_t> OpsNumber(const TiXmlElement* element, const char* name) {
  const char* text = OpsVal(element, name);
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (*end != '\0') return std::nullopt;
  return value;
}

// Lets through 1 to 4294967295 only. The bounds come before the cast because 4294967297 would
// otherwise wrap to user 1.
std::optional<uint32_t> UserId(const TiXmlElement* element, const char* name) {
  const auto value = OpsNumber(element, name);
  if (!value || *value <= 0 || *value > 0xFFFFFFFFll) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

// TinyXML's Clone returns a new deep copy that the caller must delete and types it as a node. The
// copy of an element is an element, so the static cast holds.
std::unique_ptr<TiXmlElement> Clone(const TiXmlElement& element) {
  return std::unique_ptr<TiXmlElement>(static_cast<TiXmlElement*>(element.Clone()));
}

// What the handlers remember between commands, per room and per session.
struct RoomOpsState {
  // The handlers reach these entries with rooms[id], which creates a missing one. The defaults
  // here are therefore what a room has before its first 6510 or 6521: open, chat unchecked, no
  // mixing stored.
  struct Room {
    bool locked = false;
    bool chat_check = false;
    std::unique_ptr<TiXmlElement> mix;  // the last 6620 sent
  };
  // A login held back because the room is locked.
  struct Knocker {
    uint32_t room = 0;
    uint32_t user = 0;
    // A copy of the whole 6501, because the command itself is not kept once the handler returns
    // and AllowKnock must replay it later.
    std::unique_ptr<TiXmlElement> login;
  };
  // A chat message waiting for the chair's verdict.
  struct HeldChat {
    uint32_t room = 0;
    uint32_t sender = 0;
    std::unique_ptr<TiXmlElement> message;  // the 6612 to deliver
  };

  std::map<uint32_t, Room> rooms;
  std::map<uint16_t, Knocker> knockers;  // by session
  std::map<uint32_t, HeldChat> held;     // by serial number
  // Chat takes a number for each message it accepts, held or not, so the serials in held can have
  // gaps.
  uint32_t next_serial = 1;
};

// The silent gate for commands that change the room: a refusal is logged and the sender gets no
// reply. ChairRight does not use it, since it must answer users who are not yet the chair.
bool OpsChairOnly(const RoomMember& from, uint16_t command) {
  if (from.IsChair()) return true;
  MeetingLog("room: session %u cmd %u refused: the chair's command", from.session, command);
  return false;
}

// The chairs present in a room.
std::vector<RoomMember*> Chairs(RoomRole& room, uint32_t room_id) {
  // The pointers belong to the room role and end when the member leaves, so the list is for use
  // within one handler.
  std::vector<RoomMember*> chairs;
  for (RoomMember* member : room.MembersOf(room_id))
    if (member->IsChair()) chairs.push_back(member);
  return chairs;
}

// 6512 as the recipients get it: the server's serial number, whether it is
// held, the sender's true id, then the rest of the message as written.
std::unique_ptr<TiXmlElement> ChatNotice(const RoomMember& from, const TiXmlElement& cmd, uint32_t serial,
                                         bool need_check) {
  auto notice = MakeReply(6612);
  WXmlParser_AddFieldValue(notice.get(), "SerialNumber", static_cast<int32_t>(serial));
  WXmlParser_AddFieldValue(notice.get(), "NeedCheck", need_check ? 1 : 0);
  // Children are copied in their original order, and anything but an element, such as an XML
  // comment, is left out.
  for (const TiXmlNode* child = cmd.FirstChild(); child; child = child->NextSibling()) {
    const TiXmlElement* element = child->ToElement();
    if (!element) continue;
    const std::string name = element->Value();
    // Drops the fields the server decides. Copying them too would put the client's values beside
    // the server's in the same message.
    if (name == "SerialNumber" || name == "NeedCheck" || name == "CheckResult") continue;
    if (name == "SrcUserID") {
      WXmlParser_AddFieldValue(notice.get(), "SrcUserID", static_cast<int32_t>(from.user_id));
      continue;
    }
    notice->InsertEndChild(*element);
  }
  return notice;
}

// Takes the destination from the finished notice, so held and direct messages share one path.
// DstUserID 0 means everybody in the room but the sender. For a held message that is whoever is
// present at the verdict, not when it was written.
void DeliverChat(RoomRole& room, uint32_t room_id, uint32_t sender, const TiXmlElement& notice) {
  const auto dst = OpsNumber(&notice, "DstUserID");
  if (dst && *dst == 0) {
    for (RoomMember* member : room.MembersOf(room_id))
      if (member->user_id != sender) room.SendTo(member->session, Clone(notice));
  } else if (dst && *dst > 0 && *dst <= 0xFFFFFFFFll) {
    room.SendToUser(room_id, static_cast<uint32_t>(*dst), notice);
  } else {
    MeetingLog("room: chat of user %u without a usable DstUserID, dropped", sender);
  }
}

// An unchecked message goes straight to DeliverChat. A checked one goes to the chairs and into
// state.held, where it stays until ChatCheck takes it out by its serial.
void Chat(RoomOpsState& state, RoomRole& room, RoomMember& from, const TiXmlElement& cmd) {
  const char* text = OpsVal(&cmd, "Text");
  if (!text || !*text || !OpsNumber(&cmd, "DstUserID")) {
    MeetingLog("room: session %u chat without text or destination, dropped", from.session);
    return;
  }
  const uint32_t serial = state.next_serial++;
  // A chair's own messages are never held, even while the check is on.
  const bool check = state.rooms[from.room_id].chat_check && !from.IsChair();
  if (!check) {
    DeliverChat(room, from.room_id, from.user_id, *ChatNotice(from, cmd, serial, false));
    return;
  }
  const std::vector<RoomMember*> chairs = Chairs(room, from.room_id);
  if (chairs.empty()) {
    MeetingLog("room: chat %u of user %u held, but no chair to check it", serial, from.user_id);
  }
  // The chairs' copy says NeedCheck 1, while the copy put in held says 0. An approved message thus
  // reaches its recipients looking like one that was never checked.
  for (RoomMember* chair : chairs) room.SendTo(chair->session, ChatNotice(from, cmd, serial, true));
  state.held[serial] = RoomOpsState::HeldChat{from.room_id, from.user_id, ChatNotice(from, cmd, serial, false)};
}

// 6529: the chair's verdict on a held message; 1 lets it through.
void ChatCheck(RoomOpsState& state, RoomRole& room, RoomMember& from, const TiXmlElement& cmd) {
  if (!OpsChairOnly(from, 6529)) return;
  const auto serial = OpsNumber(&cmd, "SerialNumber");
  const auto result = OpsNumber(&cmd, "CheckResult");
  // A missing or malformed serial is mapped to end(), so the test below handles it together with
  // an unknown one.
  auto held = serial ? state.held.find(static_cast<uint32_t>(*serial)) : state.held.end();
  // The comparison with end() must come first, as the last condition reads the entry. That
  // condition keeps a chair from settling messages of another room.
  if (held == state.held.end() || !result || held->second.room != from.room_id) {
    MeetingLog("room: session %u chat verdict for no held message, dropped", from.session);
    return;
  }
  // Moved out before the erase, which destroys the entry; the message and the sender's id are
  // still needed below.
  RoomOpsState::HeldChat chat = std::move(held->second);
  state.held.erase(held);
  // Results other than 1 discard the message, but the verdict still goes to its sender in both
  // cases.
  if (*result == 1) DeliverChat(room, chat.room, chat.sender, *chat.message);
  auto verdict = MakeReply(6629);
  WXmlParser_AddFieldValue(verdict.get(), "SerialNumber", static_cast<int32_t>(*serial));
  WXmlParser_AddFieldValue(verdict.get(), "CheckUserID", static_cast<int32_t>(from.user_id));
  WXmlParser_AddFieldValue(verdict.get(), "CheckResult", static_cast<int32_t>(*result));
  room.SendToUser(chat.room, chat.sender, *verdict);
}

// Only the two settings this server acts on are stored; the whole command is passed on under the
// new number. A field that is absent or malformed leaves the stored value as it was.
void Settings(RoomOpsState& state, RoomRole& room, RoomMember& from, const TiXmlElement& cmd) {
  if (!OpsChairOnly(from, 6510)) return;
  RoomOpsState::Room& settings = state.rooms[from.room_id];
  // Only the low byte decides: 1 locks the room, while 256 (0x100) has a zero low byte and unlocks
  // it.
  if (auto lock = OpsNumber(&cmd, "Lock")) settings.locked = (*lock & 0xFF) != 0;
  if (auto check = OpsNumber(&cmd, "EnableChatMsgCheck")) settings.chat_check = *check != 0;
  room.Broadcast(from.room_id, *RoomRole::Renumbered(cmd, 6610));
}

// Always answers the sender with 6611, with a result other than 0 on refusal. Only a success
// changes the member's right and tells the room with 6609.
void ChairRight(RoomRole& room, RoomMember& from, const TiXmlElement& cmd) {
  const auto want = OpsNumber(&cmd, "ChairRight");
  const DemoRoom* demo = room.FindDemoRoom(from.room_id);
  const GroupRoom* group = room.FindGroupRoom(from.room_id);
  // The designated chair is the configured one for a demo room and the creator for a group room.
  // It is 0 when neither is found, which matches no user logged in through Login, as ids start at
  // 1 there.
  const uint32_t chair = demo ? demo->chair : (group ? group->creator : 0);
  int result = 0;
  if (!want || (*want != 0 && *want != 1)) {
    result = RoomRole::kResultBadRequest;
  } else if (*want == 1 && chair != from.user_id) {
    result = RoomRole::kResultBadPassword;  // only the room's designated chair may take the chair
  }
  auto answer = MakeReply(6611);
  // A request without a readable ChairRight is echoed as -1, so the answer still carries the
  // field.
  WXmlParser_AddFieldValue(answer.get(), "ChairRight", static_cast<int32_t>(want.value_or(-1)));
  WXmlParser_AddFieldValue(answer.get(), "Result", result);
  room.SendTo(from.session, std::move(answer));
  if (result != 0) return;
  // 3 is the right Login gives a room's chair; 2 is its fallback for other users.
  from.right = *want == 1 ? 3 : 2;
  auto right = MakeReply(6609);
  WXmlParser_AddFieldValue(right.get(), "UserID", static_cast<int32_t>(from.user_id));
  WXmlParser_AddFieldValue(right.get(), "Right", from.right);
  room.Broadcast(from.room_id, *right);
}

// 6501 into a locked room: everybody but the room's chair knocks.
void LoginOrKnock(RoomOpsState& state, RoomRole& room, uint16_t session, const TiXmlElement& cmd) {
  const auto room_id = UserId(&cmd, "RoomID");
  const auto user = UserId(&cmd, "UserID");
  const DemoRoom* demo = room_id ? room.FindDemoRoom(*room_id) : nullptr;
  const char* token = OpsVal(&cmd, "Token");
  // count comes first so that an arbitrary RoomID from a client does not create an entry in rooms.
  const bool locked = room_id && state.rooms.count(*room_id) && state.rooms[*room_id].locked;
  // Only a well-formed request for a known room, with the token that admits
  // this user, reaches the chair; everything else gets the login's answer.
  if (!locked || !demo || !user || demo->chair == *user || !token || !room.tokens().Admits(token, *user, *room_id)) {
    // Login judges the request in full and sends the refusal or the welcome itself. Group rooms
    // come this way too, since demo is null for them.
    room.Login(session, cmd);
    return;
  }
  std::string display = OpsVal(&cmd, "UserName") ? OpsVal(&cmd, "UserName") : "";
  std::string nick = display;
  // Names from the server's user list win over the name in the request; an unlisted user is shown
  // to the chair under the UserName sent.
  for (const DemoUser& known : room.data().users)
    if (known.id == *user) {
      display = known.name;
      nick = known.nick;
    }
  // Keyed by session, so a second knock on the same session replaces the first.
  state.knockers[session] = RoomOpsState::Knocker{*room_id, *user, Clone(cmd)};
  MeetingLog("room: session %u user %u knocks on locked room %u", session, *user, *room_id);
  room.SendTo(session, MakeReply(6617));
  auto knock = MakeReply(6604);
  WXmlParser_AddFieldValue(knock.get(), "UserID", static_cast<int32_t>(*user));
  WXmlParser_AddFieldValue(knock.get(), "DisplayName", display.c_str());
  WXmlParser_AddFieldValue(knock.get(), "NickName", nick.c_str());
  WXmlParser_AddFieldValue(knock.get(), "Online", 1);
  for (RoomMember* chair : Chairs(room, *room_id)) room.SendTo(chair->session, Clone(*knock));
}

// Finds the waiting login by user and room, removes it, announces the answer and, on a yes,
// completes the login.
void AllowKnock(RoomOpsState& state, RoomRole& room, RoomMember& from, const TiXmlElement& cmd) {
  if (!OpsChairOnly(from, 6504)) return;
  const auto user = UserId(&cmd, "UserID");
  auto knocker = state.knockers.end();
  // The scan runs to the end, so if a user knocks on two sessions, the one with the higher number
  // is answered.
  for (auto it = state.knockers.begin(); it != state.knockers.end(); ++it)
    if (user && it->second.user == *user && it->second.room == from.room_id) knocker = it;
  // This also catches a missing UserID, since nothing matches then; below this point user holds a
  // value.
  if (knocker == state.knockers.end()) {
    MeetingLog("room: session %u answers a knock nobody made, dropped", from.session);
    return;
  }
  // A missing or malformed Allow counts as a refusal.
  const bool allow = OpsNumber(&cmd, "Allow").value_or(0) != 0;
  auto answer = MakeReply(6504);
  WXmlParser_AddFieldValue(answer.get(), "UserID", static_cast<int32_t>(*user));
  WXmlParser_AddFieldValue(answer.get(), "Allow", allow ? 1 : 0);
  const uint16_t session = knocker->first;
  // The login and the session number must be taken out before the erase, which destroys the entry.
  const std::unique_ptr<TiXmlElement> login = std::move(knocker->second.login);
  state.knockers.erase(knocker);
  room.Broadcast(from.room_id, *answer);
  // Sent separately because the knocker is not yet a member of the room and the broadcast goes to
  // members only.
  room.SendTo(session, Clone(*answer));
  // Calls Login directly: through LoginOrKnock the still locked room would make the user knock
  // again. Login repeats its own checks, so it can still refuse, for example when the room has
  // filled up meanwhile.
  if (allow) room.Login(session, *login);
}

// The offer is built once, with the sender's id from the session rather than from the command, and
// SendToUser copies it for each recipient.
void SendFile(RoomRole& room, RoomMember& from, const TiXmlElement& cmd) {
  const TiXmlElement* info = cmd.FirstChildElement("FileInfo");
  const TiXmlElement* list = cmd.FirstChildElement("DstUser");
  if (!info || !list || !OpsVal(info, "Name")) {
    MeetingLog("room: session %u file offer without FileInfo, Name or DstUser, dropped", from.session);
    return;
  }
  auto offer = MakeReply(6616);
  WXmlParser_AddFieldValue(offer.get(), "SrcUserID", static_cast<int32_t>(from.user_id));
  offer->InsertEndChild(*info);
  size_t count = 0;
  for (const TiXmlElement* id = list->FirstChildElement("UserID"); id; id = id->NextSiblingElement("UserID")) {
    // Users up to the limit still get the offer, unlike RelayToDestinations, which refuses the
    // whole command. The count includes entries that are skipped as invalid.
    if (++count > RoomRole::kMaxDestinations) {
      MeetingLog("room: session %u file offer names too many users, the rest skipped", from.session);
      break;
    }
    const char* text = id->Attribute("val");
    char* end = nullptr;
    const long long user = text ? std::strtoll(text, &end, 10) : 0;
    // text is tested first because end stays null when there is no text to parse.
    if (!text || *end != '\0' || user <= 0 || user > 0xFFFFFFFFll) continue;
    room.SendToUser(from.room_id, static_cast<uint32_t>(user), *offer);
  }
}

// Only Audio and Video are taken over from the command; a part that is absent is absent from the
// 6620 too. The result replaces the stored one as a whole and is not merged with it.
void MixParam(RoomOpsState& state, RoomRole& room, RoomMember& from, const TiXmlElement& cmd) {
  if (!OpsChairOnly(from, 6521)) return;
  auto mix = MakeReply(6620);
  for (const char* part : {"Audio", "Video"})
    if (const TiXmlElement* element = cmd.FirstChildElement(part)) mix->InsertEndChild(*element);
  room.Broadcast(from.room_id, *mix);
  // Stored after the broadcast, since the move leaves mix empty. The 6520 handler answers from
  // this copy.
  state.rooms[from.room_id].mix = std::move(mix);
}

}  // namespace

// The state is shared by the lambdas below and lives as long as one of them is registered. Each
// RoomRole gets its own, so two roles share no locks, knocks or held chats.
void RegisterRoomOpsHandlers(RoomRole& room) {
  auto state = std::make_shared<RoomOpsState>();
  // A knocking session need not be a member, so leaving a room would not clean it up. Without this
  // the chair could admit a session that is gone.
  room.AddCloseListener([state](uint16_t session) {
    if (state->knockers.erase(session)) MeetingLog("room: knocking session %u closed", session);
  });
  // Knocking wraps the room login.
  room.ReplaceSession(
      6501, [state](RoomRole& r, uint16_t session, const TiXmlElement& cmd) { LoginOrKnock(*state, r, session, cmd); });
  room.Register(6504,
                [state](RoomRole& r, RoomMember& from, const TiXmlElement& cmd) { AllowKnock(*state, r, from, cmd); });
  room.Register(6510,
                [state](RoomRole& r, RoomMember& from, const TiXmlElement& cmd) { Settings(*state, r, from, cmd); });
  room.Register(6511, [](RoomRole& r, RoomMember& from, const TiXmlElement& cmd) { ChairRight(r, from, cmd); });
  room.Register(6512, [state](RoomRole& r, RoomMember& from, const TiXmlElement& cmd) { Chat(*state, r, from, cmd); });
  room.Register(6529,
                [state](RoomRole& r, RoomMember& from, const TiXmlElement& cmd) { ChatCheck(*state, r, from, cmd); });
  // Unlike 6510 and 6522, this leaves out the chair's own session, as do 6514, 6515 and 6550.
  room.Register(6513, [](RoomRole& r, RoomMember& from, const TiXmlElement& cmd) {
    if (OpsChairOnly(from, 6513)) r.Broadcast(from.room_id, *RoomRole::Renumbered(cmd, 6613), from.session);
  });
  room.Register(6514, [](RoomRole& r, RoomMember& from, const TiXmlElement&) {
    if (OpsChairOnly(from, 6514)) r.Broadcast(from.room_id, *MakeReply(6614), from.session);
  });
  room.Register(6515, [](RoomRole& r, RoomMember& from, const TiXmlElement& cmd) {
    if (OpsChairOnly(from, 6515)) r.Broadcast(from.room_id, *RoomRole::Renumbered(cmd, 6615), from.session);
  });
  room.Register(6550, [](RoomRole& r, RoomMember& from, const TiXmlElement&) {
    if (OpsChairOnly(from, 6550)) r.Broadcast(from.room_id, *MakeReply(6650), from.session);
  });
  room.Register(6516, [](RoomRole& r, RoomMember& from, const TiXmlElement& cmd) { SendFile(r, from, cmd); });
  // No chair check here: these figures come from any member and change nothing in the room.
  room.Register(6519, [](RoomRole& r, RoomMember& from, const TiXmlElement& cmd) {
    r.Broadcast(from.room_id, *RoomRole::Renumbered(cmd, 6619), from.session);
  });
  // Answers only the asking member, with the last stored mixing or an empty 6620 if none was set.
  // It sends a copy because the stored one must serve later requests.
  room.Register(6520, [state](RoomRole& r, RoomMember& from, const TiXmlElement&) {
    const auto& mix = state->rooms[from.room_id].mix;
    r.SendTo(from.session, mix ? Clone(*mix) : MakeReply(6620));
  });
  room.Register(6521,
                [state](RoomRole& r, RoomMember& from, const TiXmlElement& cmd) { MixParam(*state, r, from, cmd); });
  room.Register(6522, [](RoomRole& r, RoomMember& from, const TiXmlElement& cmd) {
    if (OpsChairOnly(from, 6522)) r.Broadcast(from.room_id, *RoomRole::Renumbered(cmd, 6622));
  });
  room.Register(6530, [](RoomRole&, RoomMember& from, const TiXmlElement&) {
    MeetingLog("room: session %u operation right request noted", from.session);
  });
  for (uint16_t call : {6741, 6743, 6746}) {
    // call is captured by value: the loop variable is gone by the time the handler runs.
    room.Register(call, [call](RoomRole&, RoomMember& from, const TiXmlElement&) {
      MeetingLog("room: session %u call command %u noted: no gateway on loopback", from.session, call);
    });
  }
}
