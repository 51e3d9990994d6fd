// The room role's group rooms: the chair creates them (6523 → 6623 to the
// room), sends users into one (6524 → 6624 to each user, with the address,
// node and token it logs in with), calls users back (6526 → 6626 to each)
// and closes them (6525 → 6625 to the room and to the group's members).
//
// A group room is a room of its own on this role: users log in to it with
// 6501 and the token given in 6624, like into a room of the demo.
#include <tinyxml.h>

#include <cstdlib>
#include <optional>

#include "baselib/wxml_parser.h"
#include "tools/meeting_server/meeting_log.h"
#include "tools/meeting_server/room_role.h"

namespace {

// Reads the val attribute of the child called name. A null element, a missing child and a missing
// attribute all come back as null, so one test covers them. The text belongs to the XML tree and
// must not outlive it.
const char* GroupVal(const TiXmlElement* element, const char* name) {
  const TiXmlElement* field = element ? element->FirstChildElement(name) : nullptr;
  return field ? field->Attribute("val") : nullptr;
}

// Accepts the text only if the number reaches its end: "12" gives 12, while "12x" and an empty val
// give nothing. Sign and range are left to the caller, since "-3" is a number here.
std::optional<int64_t> GroupNumber(const TiXmlElement* element, const char* name) {
  const char* text = GroupVal(element, name);
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (*end != '\0') return std::nullopt;
  return value;
}

// The bound applies to one 6523 command; Create counts from zero each time.
constexpr size_t kMaxGroupRooms = 100;

// The handlers below call this before they do anything else, so a refused command changes no state
// and sends no answer. Only the log shows it.
bool ChairOnly(const RoomMember& from, uint16_t command) {
  if (from.IsChair()) return true;
  MeetingLog("room: session %u cmd %u refused: not the chair", from.session, command);
  return false;
}

// One 6523 may carry several RoomInfo elements. Each becomes an entry in group_rooms() and an item
// of a single 6623, so the room hears of all the new rooms at once.
void Create(RoomRole& room, RoomMember& from, const TiXmlElement& cmd) {
  if (!ChairOnly(from, 6523)) return;
  auto notice = MakeReply(6623);
  size_t made = 0;
  for (const TiXmlElement* info = cmd.FirstChildElement("RoomInfo"); info; info = info->NextSiblingElement("RoomInfo")) {
    // Tested before a room is made: with 101 RoomInfo elements the first 100 are created and
    // announced, and the 101st ends the loop.
    if (made == kMaxGroupRooms) {
      MeetingLog("room: session %u cmd 6523 asks for more than %zu group rooms, the rest ignored", from.session,
                 kMaxGroupRooms);
      break;
    }
    GroupRoom group;
    group.id = room.NextGroupRoomId();
    // The parent ties the group to the chair's room, and the other handlers act only on groups
    // whose parent matches. The creator is the user RoomRole::Login later treats as the group's
    // chair.
    group.parent = from.room_id;
    group.creator = from.user_id;
    if (const char* theme = GroupVal(info, "Theme")) group.theme = theme;
    // A missing, malformed, zero or negative count leaves the default of GroupRoom in place.
    if (auto max = GroupNumber(info, "MaxUserCount"); max && *max > 0) group.max_users = static_cast<uint32_t>(*max);
    group.enable_join = static_cast<int>(GroupNumber(info, "EnableJoin").value_or(1));
    group.enable_leave = static_cast<int>(GroupNumber(info, "EnableLeave").value_or(1));
    room.group_rooms()[group.id] = group;
    ++made;
    TiXmlElement item("RoomInfo");
    WXmlParser_AddFieldValue(&item, "RoomID", static_cast<int32_t>(group.id));
    WXmlParser_AddFieldValue(&item, "Theme", group.theme.c_str());
    WXmlParser_AddFieldValue(&item, "Creator", static_cast<int32_t>(group.creator));
    WXmlParser_AddFieldValue(&item, "Duration", 0);
    WXmlParser_AddFieldValue(&item, "EnableJoin", group.enable_join);
    WXmlParser_AddFieldValue(&item, "EnableLeave", group.enable_leave);
    WXmlParser_AddFieldValue(&item, "MaxUserCount", static_cast<int32_t>(group.max_users));
    notice->InsertEndChild(item);
    MeetingLog("room: user %u created group room %u \"%s\" in room %u", from.user_id, group.id, Quoted(group.theme).c_str(),
               from.room_id);
  }
  if (made > 0) room.Broadcast(from.room_id, *notice);
}

void Enter(RoomRole& room, RoomMember& from, const TiXmlElement& cmd) {
  if (!ChairOnly(from, 6524)) return;
  const auto id = GroupNumber(&cmd, "RoomID");
  GroupRoom* group = id ? room.FindGroupRoom(static_cast<uint32_t>(*id)) : nullptr;
  // A group of another room is treated like an unknown one, so a chair reaches only the groups
  // created from the room they are in.
  if (!group || group->parent != from.room_id) {
    MeetingLog("room: session %u cmd 6524 names no group room of room %u", from.session, from.room_id);
    return;
  }
  for (const TiXmlElement* user = cmd.FirstChildElement("User"); user; user = user->NextSiblingElement("User")) {
    const auto uid = GroupNumber(user, "ID");
    if (!uid || *uid <= 0) continue;
    // Built anew for each user, because the token is issued for one user and one room and cannot
    // be shared.
    auto notice = MakeReply(6624);
    WXmlParser_AddFieldValue(notice.get(), "RoomID", static_cast<int32_t>(group->id));
    WXmlParser_AddFieldValue(notice.get(), "SrcUserID", static_cast<int32_t>(from.user_id));
    WXmlParser_AddFieldValue(notice.get(), "Theme", group->theme.c_str());
    WXmlParser_AddFieldValue(notice.get(), "Creator", static_cast<int32_t>(group->creator));
    WXmlParser_AddFieldValue(notice.get(), "RoomSrvNodeID", "room-srv-group");
    const std::string token = room.tokens().Issue(static_cast<uint32_t>(*uid), group->id);
    WXmlParser_AddFieldValue(notice.get(), "Token", token.c_str());
    WXmlParser_AddFieldValue(notice.get(), "SrvAddr", room.link().c_str());
    WXmlParser_AddFieldValue(notice.get(), "Right", static_cast<int32_t>(GroupNumber(user, "Right").value_or(2)));
    room.SendToUser(from.room_id, static_cast<uint32_t>(*uid), *notice);
  }
}

// One 6626 is prepared and copied to each user named. Entries that are missing, zero or negative
// are skipped without ending the loop.
void BackToMain(RoomRole& room, RoomMember& from, const TiXmlElement& cmd) {
  if (!ChairOnly(from, 6526)) return;
  auto notice = MakeReply(6626);
  WXmlParser_AddFieldValue(notice.get(), "SrcUserID", static_cast<int32_t>(from.user_id));
  for (const TiXmlElement* field = cmd.FirstChildElement("UserID"); field;
       field = field->NextSiblingElement("UserID")) {
    const char* text = field->Attribute("val");
    const long long user = text ? std::strtoll(text, nullptr, 10) : 0;
    if (user <= 0) continue;
    // The user may be in the main room still or already in one of its groups.
    bool sent = false;
    for (auto& [gid, group] : room.group_rooms()) {
      if (group.parent != from.room_id) continue;
      if (RoomMember* member = room.FindUser(gid, static_cast<uint32_t>(user))) {
        // The number is already 6626; Renumbered serves as a copy here, since SendTo takes
        // ownership and the notice is needed again for the next user.
        room.SendTo(member->session, RoomRole::Renumbered(*notice, 6626));
        sent = true;
      }
    }
    // Reached when no group of this room holds the user. SendToUser then tries the main room and
    // logs the drop if the user is not there either.
    if (!sent) room.SendToUser(from.room_id, static_cast<uint32_t>(user), *notice);
  }
}

// Works in two passes: first collect the valid ids and complete the notice, then send and erase.
// Each recipient therefore gets the full list of closed rooms, not just its own.
void Close(RoomRole& room, RoomMember& from, const TiXmlElement& cmd) {
  if (!ChairOnly(from, 6525)) return;
  auto notice = MakeReply(6625);
  std::vector<uint32_t> closed;
  for (const TiXmlElement* field = cmd.FirstChildElement("RoomID"); field;
       field = field->NextSiblingElement("RoomID")) {
    const char* text = field->Attribute("val");
    const long long id = text ? std::strtoll(text, nullptr, 10) : 0;
    GroupRoom* group = id > 0 ? room.FindGroupRoom(static_cast<uint32_t>(id)) : nullptr;
    if (!group || group->parent != from.room_id) continue;
    // Ids are kept rather than the GroupRoom pointers, which end with the erase below.
    closed.push_back(group->id);
    WXmlParser_AddFieldValue(notice.get(), "RoomID", static_cast<int32_t>(group->id));
  }
  if (closed.empty()) return;
  room.Broadcast(from.room_id, *notice);
  for (uint32_t id : closed) {
    room.Broadcast(id, *notice);
    // From here on FindGroupRoom no longer knows the id, so Login cannot admit anybody to it as a
    // group room.
    room.group_rooms().erase(id);
    MeetingLog("room: user %u closed group room %u", from.user_id, id);
  }
}

}  // namespace

void RegisterGroupRoomHandlers(RoomRole& room) {
  room.Register(6523, Create);
  room.Register(6524, Enter);
  room.Register(6525, Close);
  room.Register(6526, BackToMain);
}
