#include "tools/meeting_server/files/file_list_role.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "baselib/wxml_parser.h"
#include "clientcommon/meetingcore/container/text_bounds.h"
#include "tools/meeting_server/files/conversion_desk.h"
#include "tools/meeting_server/meeting_log.h"

namespace meetingserver {

namespace {

constexpr int32_t kResultUnknown = 8449;
// An entry's FileType: 0 a folder, 2 a file, 4 the room's document folder.
constexpr int32_t kListedFile = 2;
constexpr int32_t kListedRoomFolder = 4;

// The fields of a list entry, in the order the client writes them.
const char* const kEntryFields[] = {"Guid",       "GuidParent", "FileDisplayName", "FileName",     "FileExName",
                                    "FileSize",   "CreatorID",  "FileType",        "FileWidth",    "FileHeight",
                                    "SubFileCount", "CheckCode", "FileUrl",        "ServerAppID", "ServerAddrLink"};

std::string Field(const TiXmlElement& cmd, const char* name) {
  const TiXmlElement* field = cmd.FirstChildElement(name);
  const char* value = field != nullptr ? field->Attribute("val") : nullptr;
  return value != nullptr ? value : "";
}

std::unique_ptr<TiXmlElement> EntryElement(const TiXmlElement& cmd, const char* tag) {
  auto element = std::make_unique<TiXmlElement>(tag);
  for (const char* name : kEntryFields) {
    if (const TiXmlElement* field = cmd.FirstChildElement(name)) element->InsertEndChild(*field);
  }
  return element;
}

// Sets the field `name` of `element` to `value`, adding it when missing.
void SetField(TiXmlElement* element, const char* name, const std::string& value) {
  if (TiXmlElement* field = element->FirstChildElement(name)) {
    field->SetAttribute("val", value.c_str());
  } else {
    WXmlParser_AddFieldValue(element, name, value.c_str());
  }
}

// The room's document folder: the folder converted documents go to when no
// folder is named.
const _GUID kRoomFolder = {0x36fc4d85, 0x5ee6, 0x4b86, {0x8e, 0x44, 0x31, 0xa8, 0x96, 0xfd, 0x4c, 0xde}};

std::unique_ptr<TiXmlElement> GuidReply(uint16_t command, const std::string& guid, int32_t result) {
  auto reply = MakeReply(command);
  WXmlParser_AddFieldValue(reply.get(), "Guid", guid.c_str());
  WXmlParser_AddFieldValue(reply.get(), "Result", result);
  return reply;
}

}  // namespace

FileListRole::FileListRole(uint16_t app_id, std::string transfer_link, uint16_t transfer_app,
                           ConversionDesk* desk, bool room_folder)
    : app_id_(app_id),
      transfer_link_(std::move(transfer_link)),
      transfer_app_(transfer_app),
      desk_(desk),
      room_folder_(room_folder) {}

FileListRole::Room& FileListRole::RoomOf(uint32_t id) {
  auto found = rooms_.find(id);
  if (found != rooms_.end()) return found->second;
  Room& room = rooms_[id];
  if (room_folder_) {
    // The document folder under which the room's documents are listed.
    const _GUID none{};
    auto element = std::make_unique<TiXmlElement>("FileDir");
    WXmlParser_AddFieldValue(element.get(), "Guid", kRoomFolder);
    WXmlParser_AddFieldValue(element.get(), "GuidParent", none);
    WXmlParser_AddFieldValue(element.get(), "FileDisplayName", "Documents");
    WXmlParser_AddFieldValue(element.get(), "FileType", kListedRoomFolder);
    const std::string text = Field(*element, "Guid");
    room.entries.push_back(Entry{text, true, std::move(element)});
  }
  return room;
}

FileListRole::~FileListRole() = default;

size_t FileListRole::EntryCount(uint32_t room) const {
  auto found = rooms_.find(room);
  return found == rooms_.end() ? 0 : found->second.entries.size();
}

void FileListRole::OnClosed(uint16_t session) { session_room_.erase(session); }

void FileListRole::TakeOutgoing(std::vector<Outgoing>& out) {
  if (desk_ != nullptr) {
    for (const ConversionResult& result : desk_->TakeDone()) {
      auto asker = converting_.find(result.guid);
      if (asker == converting_.end()) continue;
      auto report = MakeReply(8815);
      WXmlParser_AddFieldValue(report.get(), "Guid", result.guid.c_str());
      WXmlParser_AddFieldValue(report.get(), "ConvertStatus", result.ok ? 2 : 4);
      WXmlParser_AddFieldValue(report.get(), "RemainTime", 0);
      if (result.ok) {
        WXmlParser_AddFieldValue(report.get(), "FileSize", static_cast<int32_t>(result.size));
        WXmlParser_AddFieldValue(report.get(), "SubFileCount", static_cast<int32_t>(result.pages));
        WXmlParser_AddFieldValue(report.get(), "FileWidth", static_cast<int32_t>(result.width));
        WXmlParser_AddFieldValue(report.get(), "FileHeight", static_cast<int32_t>(result.height));
        WXmlParser_AddFieldValue(report.get(), "ServerAppID", static_cast<int32_t>(transfer_app_));
        WXmlParser_AddFieldValue(report.get(), "ServerAddrLink", transfer_link_.c_str());
        // The converted document is fetched like any stored file: the
        // report's address is the transfer server's, with the upload's code.
        WXmlParser_AddFieldValue(report.get(), "CheckCode", check_codes_[result.guid]);
        WXmlParser_AddFieldValue(report.get(), "FileUrl", transfer_link_.c_str());
        WXmlParser_AddFieldValue(report.get(), "FileExName", "PNG");
        converted_pages_[result.guid] = static_cast<int32_t>(result.pages);
      }
      if (session_room_.count(asker->second)) outgoing_.push_back({asker->second, std::move(report)});
      converting_.erase(asker);
      check_codes_.erase(result.guid);
    }
  }
  for (Outgoing& item : outgoing_) out.push_back(std::move(item));
  outgoing_.clear();
}

FileListRole::Entry* FileListRole::FindEntry(Room& room, const std::string& guid) {
  for (Entry& entry : room.entries) {
    if (entry.guid == guid) return &entry;
  }
  return nullptr;
}

void FileListRole::Broadcast(uint32_t room, const TiXmlElement& cmd) {
  for (const auto& [session, in_room] : session_room_) {
    if (in_room != room) continue;
    outgoing_.push_back({session, std::make_unique<TiXmlElement>(cmd)});
  }
}

void FileListRole::PushList(uint16_t session, const Room& room,
                            std::vector<std::unique_ptr<TiXmlElement>>& replies) {
  for (int pass = 0; pass < 2; ++pass) {
    const bool folders = pass == 0;
    std::unique_ptr<TiXmlElement> push;
    size_t in_push = 0;
    for (const Entry& entry : room.entries) {
      if (entry.folder != folders) continue;
      if (!push) push = MakeReply(folders ? 8808 : 8804);
      push->InsertEndChild(*entry.element);
      if (++in_push == kEntriesPerPush) {
        replies.push_back(std::move(push));
        in_push = 0;
      }
    }
    if (push) replies.push_back(std::move(push));
  }
  MeetingLog("files: session %u given %zu entries", session, room.entries.size());
}

void FileListRole::OnCommand(uint16_t session, const TiXmlElement& cmd,
                             std::vector<std::unique_ptr<TiXmlElement>>& replies) {
  uint16_t command = 0;
  WXmlParser_GetCommand(&cmd, command);
  if (command == 8700) {
    const std::string room_text = Field(cmd, "RoomID");
    if (room_text.empty() || Field(cmd, "UserName").empty() || Field(cmd, "RoomNodeID").empty()) {
      MeetingLog("files: session %u login without room, user or node refused", session);
      auto reply = MakeReply(8800);
      WXmlParser_AddFieldValue(reply.get(), "Result", 4101);
      replies.push_back(std::move(reply));
      return;
    }
    const uint32_t room = static_cast<uint32_t>(std::strtoul(room_text.c_str(), nullptr, 10));
    session_room_[session] = room;
    auto reply = MakeReply(8800);
    WXmlParser_AddFieldValue(reply.get(), "Result", 0);
    WXmlParser_AddFieldValue(reply.get(), "UserID", static_cast<int32_t>(next_user_++));
    WXmlParser_AddFieldValue(reply.get(), "Right", 1);
    WXmlParser_AddFieldValue(reply.get(), "EnableSaveFile", 1);
    replies.push_back(std::move(reply));
    MeetingLog("files: session %u logged in to room %u (from %s)", session, room, Field(cmd, "LoginServerAddr").c_str());
    PushList(session, RoomOf(room), replies);
    return;
  }
  auto in_room = session_room_.find(session);
  if (in_room == session_room_.end()) {
    MeetingLog("files: session %u command %u before login, no reply", session, command);
    return;
  }
  const uint32_t room_id = in_room->second;
  Room& room = RoomOf(room_id);
  const std::string guid = Field(cmd, "Guid");
  switch (command) {
    case 8701:
      session_room_.erase(session);
      return;
    case 8702: {
      auto reply = GuidReply(8802, guid, guid.empty() ? 8197 : 0);
      const int32_t check = static_cast<int32_t>(std::random_device{}() & 0x7FFFFFFF);
      WXmlParser_AddFieldValue(reply.get(), "CheckCode", check);
      WXmlParser_AddFieldValue(reply.get(), "SrvAppID", static_cast<int32_t>(transfer_app_));
      WXmlParser_AddFieldValue(reply.get(), "SrvAddrLink", transfer_link_.c_str());
      replies.push_back(std::move(reply));
      if (Field(cmd, "NeedConvert") == "1") {
        auto report = MakeReply(8815);
        WXmlParser_AddFieldValue(report.get(), "Guid", guid.c_str());
        WXmlParser_AddFieldValue(report.get(), "ConvertStatus", desk_ != nullptr ? 1 : 4);
        WXmlParser_AddFieldValue(report.get(), "RemainTime", 1);
        replies.push_back(std::move(report));
        if (desk_ != nullptr) {
          converting_[guid] = session;
          check_codes_[guid] = check;
          desk_->Expect(guid);
        }
      }
      return;
    }
    case 8703:
    case 8707: {
      const bool folder = command == 8707;
      if (guid.empty() || FindEntry(room, guid) != nullptr) {
        replies.push_back(GuidReply(folder ? 8807 : 8803, guid, kResultUnknown));
        return;
      }
      room.entries.push_back(Entry{guid, folder, EntryElement(cmd, folder ? "FileDir" : "File")});
      TiXmlElement* added = room.entries.back().element.get();
      // The file manager adds a converted document, like any file it
      // uploads without a list entry of its own, with the type of a folder
      // (0) and no folder of its own (the null GUID). The list is what the
      // documents views build their trees from: an entry added as a file is
      // listed as a file, and in a room with a document folder an entry
      // added at the top goes into that folder, where the views show it.
      int32_t type = 0;
      WXmlParser_GetFieldValue(added, "FileType", type);
      if (!folder && type == 0) SetField(added, "FileType", std::to_string(kListedFile));
      _GUID parent{};
      WXmlParser_GetFieldValue(added, "GuidParent", parent);
      if (room_folder_ && parent == _GUID{} && type != kListedRoomFolder) {
        if (TiXmlElement* field = added->FirstChildElement("GuidParent")) added->RemoveChild(field);
        WXmlParser_AddFieldValue(added, "GuidParent", kRoomFolder);
      }
      if (auto pages = converted_pages_.find(guid); pages != converted_pages_.end()) {
        if (Field(*added, "SubFileCount").empty() || Field(*added, "SubFileCount") == "0")
          SetField(added, "SubFileCount", std::to_string(pages->second));
        converted_pages_.erase(pages);
      }
      replies.push_back(GuidReply(folder ? 8807 : 8803, guid, 0));
      auto push = MakeReply(folder ? 8808 : 8804);
      push->InsertEndChild(*room.entries.back().element);
      Broadcast(room_id, *push);
      return;
    }
    case 8704:
      PushList(session, room, replies);
      return;
    case 8705:
    case 8709: {
      const bool folder = command == 8709;
      auto found = std::find_if(room.entries.begin(), room.entries.end(),
                                [&](const Entry& entry) { return entry.guid == guid && entry.folder == folder; });
      replies.push_back(GuidReply(folder ? 8809 : 8805, guid, found == room.entries.end() ? kResultUnknown : 0));
      if (found == room.entries.end()) return;
      room.entries.erase(found);
      auto push = MakeReply(folder ? 8810 : 8806);
      WXmlParser_AddFieldValue(push.get(), "Guid", guid.c_str());
      Broadcast(room_id, *push);
      return;
    }
    case 8711: {
      Entry* entry = FindEntry(room, guid);
      const std::string name = Field(cmd, "FileDisplayName");
      // The names a client refuses to send are refused here too: a path
      // ("../../x", "a/b"), control characters, or more than a file record
      // holds would be stored and pushed to everybody as the file's name.
      const bool listable = meetingcore::IsListableFileName(name);
      if (entry != nullptr && !listable)
        MeetingLog("files: session %u rename to a name of %zu bytes the list cannot hold, refused", session,
                   name.size());
      auto push = GuidReply(8811, guid, entry == nullptr || !listable ? kResultUnknown : 0);
      if (entry != nullptr && listable) {
        WXmlParser_AddFieldValue(push.get(), "FileDisplayName", name.c_str());
        if (TiXmlElement* field = entry->element->FirstChildElement("FileDisplayName")) {
          field->SetAttribute("val", name.c_str());
        } else {
          WXmlParser_AddFieldValue(entry->element.get(), "FileDisplayName", name.c_str());
        }
        Broadcast(room_id, *push);
      } else {
        replies.push_back(std::move(push));
      }
      return;
    }
    case 8712: {
      Entry* entry = FindEntry(room, guid);
      const std::string parent = Field(cmd, "ParentGuid");
      auto push = GuidReply(8812, guid, entry == nullptr || parent.empty() ? kResultUnknown : 0);
      WXmlParser_AddFieldValue(push.get(), "ParentGuid", parent.empty() ? guid.c_str() : parent.c_str());
      if (entry != nullptr && !parent.empty()) {
        if (TiXmlElement* field = entry->element->FirstChildElement("GuidParent")) {
          field->SetAttribute("val", parent.c_str());
        } else {
          WXmlParser_AddFieldValue(entry->element.get(), "GuidParent", parent.c_str());
        }
        Broadcast(room_id, *push);
      } else {
        replies.push_back(std::move(push));
      }
      return;
    }
    case 8713: {
      auto reply = GuidReply(8813, guid, guid.empty() ? 8197 : 0);
      WXmlParser_AddFieldValue(reply.get(), "CheckCode", std::atoi(Field(cmd, "CheckCode").c_str()));
      WXmlParser_AddFieldValue(reply.get(), "SrvAppID", static_cast<int32_t>(transfer_app_));
      WXmlParser_AddFieldValue(reply.get(), "SrvAddrLink", transfer_link_.c_str());
      replies.push_back(std::move(reply));
      return;
    }
    case 8716: {
      auto report = MakeReply(8815);
      WXmlParser_AddFieldValue(report.get(), "Guid", guid.c_str());
      WXmlParser_AddFieldValue(report.get(), "ConvertStatus", 4);
      replies.push_back(std::move(report));
      return;
    }
    default:
      MeetingLog("files: session %u command %u is not a file-list command, no reply", session, command);
      return;
  }
}

}  // namespace meetingserver
