// UserMgrAdaptor: the room's participants as the windows see them. The
// participant list, the meeting window, the chat, poll and settings views
// and the meeting-room adaptor ask it for the local user, a user by id, the
// sorted list to show, the department tree and counts, and change a user's
// record through it. Users cross as RoomUserInfoObj objects.
//
// The data container adaptor makes it over the core's user list when it
// starts the core (its userMgr()).
//
//   std::vector<zvmodels::RoomUserInfoObj> users;
//   data->userMgr()->getUserList(&users);   // local user first, then ...
//
// Nothing is cached: every call reads the core's current list. An id above
// the core's 32-bit user ids is refused with a log line (false, nothing
// changed) instead of being cut to some other user's id.
//
// Ownership: the user list is borrowed and lives as long as the core's
// room wiring (the data container adaptor). Threads: main thread only,
// like the core's user list.
#pragma once

#include <cstdint>
#include <vector>

#include "app/models/room/dept_node_info_obj.h"
#include "app/models/room/room_user_info_obj.h"
#include "clientcommon/meetingcore/room/room_records.h"

class CUserManager;

namespace zvadaptors {

// One user of getUserOrder: what a list needs to place and filter a user,
// without the record (converting thousands of whole records for a list
// that keeps only ids was most of a crowd's rebuild).
struct UserListEntry {
  uint64_t dwUserID = 0;
  int32_t TerminalType = 0;
  uint8_t bUserState = 0;
  uint8_t bDataState = 0;
  bool operator==(const UserListEntry&) const = default;
};

class UserMgrAdaptor {
 public:
  // Which users getUserList selects: online users outside group rooms, the
  // local user on the same terms.
  static constexpr uint32_t kListSelection = 4;

  explicit UserMgrAdaptor(CUserManager* users) : m_pUsers(users) {}
  UserMgrAdaptor(const UserMgrAdaptor&) = delete;
  UserMgrAdaptor& operator=(const UserMgrAdaptor&) = delete;

  CUserManager* userMgr() const { return m_pUsers; }
  void setUserMgr(CUserManager* users) { m_pUsers = users; }

  uint64_t getLocalUserID() const;
  // Whether the local user is in the list. The object is filled either way
  // (from an empty record when not found): test the answer first.
  bool getLocalUser(zvmodels::RoomUserInfoObj* user) const;
  bool getUser(uint64_t userId, zvmodels::RoomUserInfoObj* user) const;
  // Filled only when there is a user whose data screen is shown.
  bool getDataUser(zvmodels::RoomUserInfoObj* user) const;
  bool hasDataUser() const;
  // Replaces the user's record with the object's fields; the record's
  // fields that the object does not carry stay. False when the object does
  // not convert, the id does not fit or the core refused.
  bool modifyUser(uint64_t userId, const zvmodels::RoomUserInfoObj* user);
  // True unless the id does not fit (the core's answer is not known).
  bool removeUser(uint64_t userId);
  bool modifyUserOffline(uint64_t userId);
  uint64_t getOnlineCount() const;
  // Replaces the array's contents with the selected users in list order:
  // the local user, online before offline, seated (lowest seat first)
  // before unseated, higher level, higher right, nick names by bytes.
  void getUserList(std::vector<zvmodels::RoomUserInfoObj>* users) const;
  // The same users in the same order, as entries only.
  void getUserOrder(std::vector<UserListEntry>* entries) const;
  // Negative, zero or positive as `first` sorts before, with or after
  // `second`; 0 when either is missing.
  int32_t compareUser(const zvmodels::RoomUserInfoObj* first, const zvmodels::RoomUserInfoObj* second) const;
  void setShowUserTree(bool show);
  bool getShowUserTree() const;
  // Appends the department tree, in the core's order (not emptied first).
  bool getUserTreeNodeList(std::vector<zvmodels::DeptNodeInfoObj>* nodes) const;

 private:
  // The list, or null after logging that `operation` found none.
  CUserManager* Users(const char* operation) const;

  CUserManager* m_pUsers;
  // getUserList's scratch list of records (empty between calls).
  mutable std::vector<RoomUserInfo> m_Records;
};

}  // namespace zvadaptors
