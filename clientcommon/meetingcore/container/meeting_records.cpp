/*
 * Keeps the in-memory lists of rooms and room files, the details of a kept main room, and lookups
 * in the group room map. Room files are identified by guidItem: adding refuses a guid already
 * present, which lets delete, rename and move stop at the first match. An unknown guid changes
 * nothing and is not reported to the caller.
 */
#include "clientcommon/meetingcore/container/meeting_records.h"

#include "clientcommon/meetingcore/bus/desktop_log.h"
#include "clientcommon/meetingcore/container/text_bounds.h"

// Appends without checking for duplicates, so adding the same list twice stores its rooms twice.
void MeetingRecords::AddRoomList(const std::list<RoomInfo>& rooms) {
  m_lsRoomList.insert(m_lsRoomList.end(), rooms.begin(), rooms.end());
}

void MeetingRecords::AddRoomFile(const WFILELISTITEM* item) {
  DESKTOP_LOG("CConfDataContainer::AddRoomFile.\n");
  if (item == nullptr) return;
  for (const WFILELISTITEM& f : m_vecRoomFiles)
    if (f.guidItem == item->guidItem) return;
  WFILELISTITEM copy = *item;
  // Forces a terminator, since the incoming name may fill the whole array.
  copy.szDisplayName[WFILE_NAME_CHARS - 1] = L'\0';
  m_vecRoomFiles.push_back(copy);
}

void MeetingRecords::DelRoomFile(const _GUID* id) {
  DESKTOP_LOG("CConfDataContainer::DelRoomFile.\n");
  if (id == nullptr) return;
  for (auto it = m_vecRoomFiles.begin(); it != m_vecRoomFiles.end(); ++it) {
    if (it->guidItem == *id) {
      m_vecRoomFiles.erase(it);
      // Returning at once also avoids using the iterator that erase has invalidated.
      return;
    }
  }
}

void MeetingRecords::RenameRoomFile(const _GUID& id, const wchar_t* name) {
  DESKTOP_LOG("CConfDataContainer::RenameRoomFile.\n");
  if (name == nullptr) return;
  for (WFILELISTITEM& f : m_vecRoomFiles) {
    if (!(f.guidItem == id)) continue;
    if (!meetingcore::CopyWideBounded(f.szDisplayName, WFILE_NAME_CHARS, name))
      DESKTOP_LOG("file name cut to %d characters.\n", WFILE_NAME_CHARS - 1);
    return;
  }
}

void MeetingRecords::MoveFile(const _GUID& id, const _GUID& parent) {
  DESKTOP_LOG("CConfDataContainer::MoveFile.\n");
  for (WFILELISTITEM& f : m_vecRoomFiles) {
    if (f.guidItem == id) {
      f.guidParent = parent;
      return;
    }
  }
}

void MeetingRecords::SetKeptMainRoom(uint16_t session, uint32_t room_user, uint32_t room,
                                     const std::string& server_node) {
  m_wKeptMainSessionID = session;
  m_dwKeptRoomUserID = room_user;
  m_dwKeptRoomID = room;
  m_strKeptRoomSrvNodeID = server_node;
  // Session 0 means no main room is kept, which also clears the group room flag.
  m_bInGroupRoom = session != 0;
}

bool MeetingRecords::GetGroupRoomInfo(uint32_t id, GroupRoomInfo* room) const {
  auto found = m_mapGroupRooms.find(id);
  if (found == m_mapGroupRooms.end()) return false;
  // A null room turns the call into a plain existence test; on a miss *room stays untouched.
  if (room != nullptr) *room = found->second;
  return true;
}
