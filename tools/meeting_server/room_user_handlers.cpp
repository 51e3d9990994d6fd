// The room role's handlers of the participants' own commands: logout (6505),
// the offline members (6503 → 6603), removing a user (6506 → 6606), closing
// the room (6507 → 6607), channels (6508 → 6608), states (6509 → 6609),
// the entering-complete notice (6517), the department list (6528 → 6628),
// the invitation code (6534 → 6634) and transparent data (6700).
//
// State notices go to the whole room, the sender included: the server is
// the one record of who is in which state, and a chair changing another
// user's state must reach that user too.
#include <tinyxml.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "baselib/wxml_parser.h"
#include "tools/meeting_server/meeting_log.h"
#include "tools/meeting_server/room_role.h"

namespace {

// The speaking states of a microphone: applied for, speaking.
constexpr int kAudioApplied = 1;
constexpr int kAudioSpeaking = 2;

const char* UserVal(const TiXmlElement* element, const char* name) {
  const TiXmlElement* field = element ? element->FirstChildElement(name) : nullptr;
  return field ? field->Attribute("val") : nullptr;
}

std::optional<int64_t> UserNumber(const TiXmlElement* element, const char* name) {
  const char* text = UserVal(element, name);
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (*end != '\0') return std::nullopt;
  return value;
}

// The user a state or channel command is about: the sender itself, or
// anybody in the room when the sender is the chair. Null (logged) else.
RoomMember* Subject(RoomRole& room, RoomMember& from, const TiXmlElement& cmd, uint16_t command) {
  const auto user = UserNumber(&cmd, "UserID");
  if (!user || *user <= 0 || *user > 0xFFFFFFFFll) {
    MeetingLog("room: session %u cmd %u without a usable UserID, dropped", from.session, command);
    return nullptr;
  }
  if (static_cast<uint32_t>(*user) == from.user_id) return &from;
  if (!from.IsChair()) {
    MeetingLog("room: session %u cmd %u about user %lld refused: only the chair speaks for others", from.session,
               command, static_cast<long long>(*user));
    return nullptr;
  }
  RoomMember* subject = room.FindUser(from.room_id, static_cast<uint32_t>(*user));
  if (!subject)
    MeetingLog("room: session %u cmd %u about user %lld, who is not in the room", from.session, command,
               static_cast<long long>(*user));
  return subject;
}

RoomChannel ReadChannel(const TiXmlElement* element, RoomChannel channel) {
  if (auto op = UserNumber(element, "Operation")) channel.operation = static_cast<int>(*op);
  if (auto id = UserNumber(element, "ID")) channel.id = static_cast<int>(*id);
  if (const char* name = UserVal(element, "Name")) channel.name = name;
  if (auto state = UserNumber(element, "State")) channel.state = static_cast<int>(*state);
  return channel;
}

constexpr int kRemoveChannel = 3;

void Channels(RoomRole& room, RoomMember& from, const TiXmlElement& cmd) {
  RoomMember* subject = Subject(room, from, cmd, 6508);
  if (!subject) return;
  if (const TiXmlElement* audio = cmd.FirstChildElement("Audio")) {
    if (!UserNumber(audio, "ID") || !UserVal(audio, "Name")) {
      MeetingLog("room: session %u cmd 6508 audio without ID or Name, dropped", from.session);
      return;
    }
    RoomChannel channel = ReadChannel(audio, subject->audio.value_or(RoomChannel{}));
    if (channel.operation == kRemoveChannel) {
      subject->audio.reset();
    } else {
      subject->audio = channel;
    }
  }
  if (auto def = UserNumber(&cmd, "DefVideoDevID")) subject->def_video_dev = static_cast<int>(*def);
  for (const TiXmlElement* video = cmd.FirstChildElement("Video"); video; video = video->NextSiblingElement("Video")) {
    const auto id = UserNumber(video, "ID");
    if (!id || !UserVal(video, "Name")) {
      MeetingLog("room: session %u cmd 6508 video without ID or Name, the rest dropped", from.session);
      break;
    }
    const int key = static_cast<int>(*id);
    auto found = subject->video.find(key);
    RoomChannel channel = ReadChannel(video, found == subject->video.end() ? RoomChannel{} : found->second);
    if (channel.operation == kRemoveChannel) {
      subject->video.erase(key);
    } else {
      subject->video[key] = channel;
    }
  }
  room.Broadcast(from.room_id, *RoomRole::Renumbered(cmd, 6608));
}

// The scalar states a participant carries in the user list.
constexpr const char* kScalarStates[] = {"DataState",    "VNCState",         "VNCAudioID",   "WBMarkState",
                                         "AudioShareID", "VideoShareID",     "MediaShareState", "AudioOutMute",
                                         "Right",        "EnableChat",       "GroupState"};

void States(RoomRole& room, RoomMember& from, const TiXmlElement& cmd) {
  RoomMember* subject = Subject(room, from, cmd, 6509);
  if (!subject) return;
  for (const char* name : kScalarStates) {
    const auto value = UserNumber(&cmd, name);
    if (!value) continue;
    if (std::strcmp(name, "Right") == 0) {
      // Only the chair hands out rights.
      if (!from.IsChair()) {
        MeetingLog("room: session %u cmd 6509 Right refused: not the chair", from.session);
        return;
      }
      subject->right = static_cast<int>(*value);
      continue;
    }
    subject->states[name] = std::to_string(*value);
    // One member holds the data right: its record goes from whoever held
    // it, so a later entrant's user list names one presenter. The notice
    // names only the new holder; the clients end the old one's right.
    if (std::strcmp(name, "DataState") == 0 && *value == 2) {
      for (RoomMember* other : room.MembersOf(from.room_id)) {
        auto held = other->states.find("DataState");
        if (other == subject || held == other->states.end() || held->second != "2") continue;
        held->second = "0";
        MeetingLog("room: user %u takes the data right from user %u", subject->user_id, other->user_id);
      }
    }
  }
  std::optional<int> granted_audio;  // set when the notice says other than asked
  if (const TiXmlElement* audio = cmd.FirstChildElement("Audio")) {
    // A microphone state names its channel and the state, both one byte.
    const auto id = UserNumber(audio, "ID");
    const auto state = UserNumber(audio, "State");
    if (!id || !state || *id < 0 || *id > 255 || *state < 0 || *state > 255) {
      MeetingLog("room: session %u cmd 6509 audio without a usable ID or State, dropped", from.session);
      return;
    }
    int granted = static_cast<int>(*state);
    // In a room of free speech an application to speak is the floor itself:
    // the notice (and the record) carry "speaking", so the applicant's
    // microphone opens without anybody handing the floor out.
    const DemoRoom* demo_room = room.FindDemoRoom(from.room_id);
    if (granted == kAudioApplied && demo_room && demo_room->free_speech) granted = kAudioSpeaking;
    if (subject->audio) subject->audio->state = granted;
    MeetingLog("room: user %u audio %lld state %d, set by %u", subject->user_id, static_cast<long long>(*id), granted,
               from.user_id);
    if (granted != *state) {
      MeetingLog("room: user %u applied to speak and was granted it (the room speaks freely)", subject->user_id);
      granted_audio = granted;
    }
  }
  for (const TiXmlElement* video = cmd.FirstChildElement("Video"); video; video = video->NextSiblingElement("Video")) {
    const auto id = UserNumber(video, "ID");
    const auto state = UserNumber(video, "State");
    if (!id || !state) continue;
    auto found = subject->video.find(static_cast<int>(*id));
    if (found != subject->video.end()) found->second.state = static_cast<int>(*state);
  }
  if (const TiXmlElement* talk = cmd.FirstChildElement("PrivateTalk")) {
    const auto dst = UserNumber(talk, "DstUserID");
    const auto state = UserNumber(talk, "State");
    if (dst && state) {
      subject->private_talk_dst = static_cast<uint32_t>(*dst);
      subject->private_talk_state = static_cast<int>(*state);
    }
  }
  if (const TiXmlElement* info = cmd.FirstChildElement("Info")) {
    if (const char* nick = UserVal(info, "DisplayName")) subject->nick = nick;
    for (const char* name : {"Sex", "Tel", "Mobile", "EMail"})
      if (const char* value = UserVal(info, name)) subject->details[name] = value;
  }
  // The notice names who made the change; a private talk also its operator.
  auto notice = RoomRole::Renumbered(cmd, 6609);
  if (granted_audio) {
    if (TiXmlElement* audio = notice->FirstChildElement("Audio"))
      if (TiXmlElement* field = audio->FirstChildElement("State"))
        field->SetAttribute("val", std::to_string(*granted_audio).c_str());
  }
  TiXmlElement source("SrcUserID");
  source.SetAttribute("val", std::to_string(from.user_id).c_str());
  if (TiXmlNode* first = notice->FirstChild()) {
    notice->InsertBeforeChild(first, source);
  } else {
    notice->InsertEndChild(source);
  }
  if (TiXmlElement* talk = notice->FirstChildElement("PrivateTalk")) {
    TiXmlElement opt("OptUserID");
    opt.SetAttribute("val", std::to_string(from.user_id).c_str());
    if (TiXmlNode* first = talk->FirstChild()) {
      talk->InsertBeforeChild(first, opt);
    } else {
      talk->InsertEndChild(opt);
    }
  }
  room.Broadcast(from.room_id, *notice);
}

void Offlines(RoomRole& room, RoomMember& from, const TiXmlElement&) {
  auto reply = MakeReply(6603);
  for (const DemoUser& user : room.data().users) {
    if (room.FindUser(from.room_id, user.id)) continue;
    TiXmlElement item("User");
    WXmlParser_AddFieldValue(&item, "UserID", static_cast<int32_t>(user.id));
    WXmlParser_AddFieldValue(&item, "Right", 2);
    WXmlParser_AddFieldValue(&item, "UserLevel", 0);
    WXmlParser_AddFieldValue(&item, "Name", user.name.c_str());
    WXmlParser_AddFieldValue(&item, "DisplayName", user.nick.c_str());
    WXmlParser_AddFieldValue(&item, "DeptID", "dept-1");
    WXmlParser_AddFieldValue(&item, "UserNodeID", "node-1");
    reply->InsertEndChild(item);
  }
  room.SendTo(from.session, std::move(reply));
}

void Kick(RoomRole& room, RoomMember& from, const TiXmlElement& cmd) {
  const auto user = UserNumber(&cmd, "UserID");
  if (!from.IsChair() || !user) {
    MeetingLog("room: session %u kick refused (%s)", from.session, from.IsChair() ? "no UserID" : "not the chair");
    return;
  }
  RoomMember* kicked = room.FindUser(from.room_id, static_cast<uint32_t>(*user));
  if (!kicked || kicked == &from) {
    MeetingLog("room: session %u kick of user %lld refused: not another user of the room", from.session,
               static_cast<long long>(*user));
    return;
  }
  // Only the removed participant is told who removed it: a client takes
  // the notice as its own removal and closes its sessions. The others see
  // it leave.
  auto notice = MakeReply(6606);
  WXmlParser_AddFieldValue(notice.get(), "KickID", static_cast<int32_t>(from.user_id));
  WXmlParser_AddFieldValue(notice.get(), "UserID", static_cast<int32_t>(kicked->user_id));
  room.SendTo(kicked->session, std::move(notice));
  room.Leave(kicked->session, "removed by the chair");
}

void CloseRoom(RoomRole& room, RoomMember& from, const TiXmlElement& cmd) {
  if (!from.IsChair()) {
    MeetingLog("room: session %u close room refused: not the chair", from.session);
    return;
  }
  auto notice = MakeReply(6607);
  WXmlParser_AddFieldValue(notice.get(), "Reason", static_cast<int32_t>(UserNumber(&cmd, "Reason").value_or(0)));
  const uint32_t closed = from.room_id;
  room.Broadcast(closed, *notice, from.session);
  for (RoomMember* member : room.MembersOf(closed)) room.Leave(member->session, "room closed");
}

void DeptList(RoomRole& room, RoomMember& from, const TiXmlElement&) {
  auto reply = MakeReply(6628);
  TiXmlElement dept("Dept");
  WXmlParser_AddFieldValue(&dept, "NodeID", "dept-1");
  WXmlParser_AddFieldValue(&dept, "DeptName", "Everyone");
  WXmlParser_AddFieldValue(&dept, "ParentDeptID", "node-1");
  reply->InsertEndChild(dept);
  WXmlParser_AddFieldValue(reply.get(), "DeptEnd", 1);
  room.SendTo(from.session, std::move(reply));
}

void InvitationCode(RoomRole& room, RoomMember& from, const TiXmlElement&) {
  auto reply = MakeReply(6634);
  const std::string code = "INV-" + std::to_string(from.room_id);
  WXmlParser_AddFieldValue(reply.get(), "InviteCode", code.c_str());
  room.SendTo(from.session, std::move(reply));
}

}  // namespace

void RegisterRoomUserHandlers(RoomRole& room) {
  room.Register(6503, Offlines);
  room.Register(6505, [](RoomRole& r, RoomMember& from, const TiXmlElement&) { r.Leave(from.session, "logout"); });
  room.Register(6506, Kick);
  room.Register(6507, CloseRoom);
  room.Register(6508, Channels);
  room.Register(6509, States);
  room.Register(6517, [](RoomRole&, RoomMember& from, const TiXmlElement&) {
    MeetingLog("room: user %u finished entering room %u", from.user_id, from.room_id);
  });
  room.Register(6528, DeptList);
  room.Register(6534, InvitationCode);
  room.Register(6700, [](RoomRole& r, RoomMember& from, const TiXmlElement& cmd) { r.RelayToDestinations(from, cmd); });
}
