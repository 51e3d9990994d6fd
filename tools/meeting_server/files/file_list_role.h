// The loopback service's file server for the room's file list: keeps each
// room's entries (folders and files), answers every client command
// (8700..8716) and pushes changes to every session of the room: added files
// as 8804, added folders as 8808, deletions as 8806/8810, renames and moves
// as 8811/8812. A new session gets the room's whole list after its login
// reply, in pushes of at most kEntriesPerPush entries. Send requests (8702)
// are granted with a fresh check code and the transfer server's address;
// a request that asks for conversion is answered with a report "queued"
// (8815) and, once the transfer server has stored and converted the upload
// into page pictures, one "done" (or "failed") report; the converted
// document is then listed with its page count.
//
// Threads: the role's host thread (see MeetingRole).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/meeting_server/meeting_role.h"

namespace meetingserver {

constexpr size_t kEntriesPerPush = 50;

class FileListRole : public MeetingRole {
 public:
  // `transfer_link` and `transfer_app`: where granted files are sent.
  // `desk` (may be null): where conversions are asked for and their
  // results collected. `room_folder`: each room's list begins with the
  // room's document folder (type 4, under the null GUID), as a room with
  // documents has one.
  FileListRole(uint16_t app_id, std::string transfer_link, uint16_t transfer_app,
               class ConversionDesk* desk = nullptr, bool room_folder = false);
  ~FileListRole() override;

  const char* Name() const override { return "files"; }
  uint16_t AppId() const override { return app_id_; }
  void OnClosed(uint16_t session) override;
  void OnCommand(uint16_t session, const TiXmlElement& cmd,
                 std::vector<std::unique_ptr<TiXmlElement>>& replies) override;
  void TakeOutgoing(std::vector<Outgoing>& out) override;

  // Entries of a room (tests).
  size_t EntryCount(uint32_t room) const;

 private:
  struct Entry {
    std::string guid;
    bool folder = false;
    std::unique_ptr<TiXmlElement> element;  // "File" or "FileDir"
  };
  struct Room {
    std::vector<Entry> entries;
  };

  void PushList(uint16_t session, const Room& room, std::vector<std::unique_ptr<TiXmlElement>>& replies);
  void Broadcast(uint32_t room, const TiXmlElement& cmd);
  Entry* FindEntry(Room& room, const std::string& guid);
  Room& RoomOf(uint32_t room);

  uint16_t app_id_;
  std::string transfer_link_;
  uint16_t transfer_app_;
  std::map<uint32_t, Room> rooms_;
  std::map<uint16_t, uint32_t> session_room_;
  uint32_t next_user_ = 1000;
  std::map<std::string, int32_t> converted_pages_;  // by GUID text, until listed
  class ConversionDesk* desk_ = nullptr;
  std::map<std::string, uint16_t> converting_;  // GUID text -> asking session
  std::map<std::string, int32_t> check_codes_;  // GUID text -> the upload's code
  std::vector<Outgoing> outgoing_;
  bool room_folder_ = false;
};

}  // namespace meetingserver
