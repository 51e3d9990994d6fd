/*
 * Passes user queries and changes to the core's user list and converts records between the core's
 * form and the windows' objects. Calls first fetch the list through Users, which logs when there
 * is none, and those that take a user id then narrow it with CoreUserId. Reads fill a core record
 * and convert it outwards; modifyUser and compareUser convert inwards. The two list reads share
 * one scratch vector, so neither may run while the other is using it.
 */
#include "app/adaptors/users/user_mgr_adaptor.h"

#include <cinttypes>
#include <list>

#include "app/models/models_log.h"
#include "app/models/room/room_conversions.h"
#include "app/models/text_conversions.h"
#include "clientcommon/meetingcore/users/user_manager.h"

namespace zvadaptors {

using zvmodels::ModelsLog;

namespace {

// The core's user id for `id`; false (logged) when it has none.
bool CoreUserId(uint64_t id, const char* operation, uint32_t* out) {
  // The ids outside are 64 bits wide. Without this test 4294967297 would be cut to 1 and the call
  // would act on that user; 4294967295 is the largest id let through.
  if (id > UINT32_MAX) {
    ModelsLog("UserMgrAdaptor::%s: user id %" PRIu64 " is above the room's 32-bit ids, refused", operation, id);
    return false;
  }
  *out = static_cast<uint32_t>(id);
  return true;
}

}  // namespace

CUserManager* UserMgrAdaptor::Users(const char* operation) const {
  if (m_pUsers == nullptr) ModelsLog("UserMgrAdaptor::%s: no user list", operation);
  return m_pUsers;
}

uint64_t UserMgrAdaptor::getLocalUserID() const {
  CUserManager* users = Users("getLocalUserID");
  return users ? users->GetLocalUserID() : 0;
}

bool UserMgrAdaptor::getLocalUser(zvmodels::RoomUserInfoObj* user) const {
  CUserManager* users = Users("getLocalUser");
  if (users == nullptr) return false;
  RoomUserInfo record;
  const bool found = users->GetLocalUser(record);
  // Discards whatever the failed lookup may have left in the record, so the object is overwritten
  // with default values and not with half a user. Without a user list the object isn't touched at
  // all.
  if (!found) record = RoomUserInfo();
  zvmodels::roomUserInfoToObj(&record, user);
  return found;
}

bool UserMgrAdaptor::getUser(uint64_t userId, zvmodels::RoomUserInfoObj* user) const {
  CUserManager* users = Users("getUser");
  uint32_t id = 0;
  // The list is tested first, so a missing list logs one line and the id isn't examined. Both
  // refusals leave the object as it was.
  if (users == nullptr || !CoreUserId(userId, "getUser", &id)) return false;
  RoomUserInfo record;
  const bool found = users->GetUser(id, record);
  if (!found) record = RoomUserInfo();
  zvmodels::roomUserInfoToObj(&record, user);
  return found;
}

bool UserMgrAdaptor::getDataUser(zvmodels::RoomUserInfoObj* user) const {
  CUserManager* users = Users("getDataUser");
  if (users == nullptr) return false;
  RoomUserInfo record;
  // Unlike getLocalUser and getUser, a miss returns before the conversion and the caller's object
  // keeps its old contents.
  if (!users->GetDataUser(record)) return false;
  zvmodels::roomUserInfoToObj(&record, user);
  return true;
}

bool UserMgrAdaptor::hasDataUser() const {
  CUserManager* users = Users("hasDataUser");
  return users != nullptr && users->HasDataUser();
}

bool UserMgrAdaptor::modifyUser(uint64_t userId, const zvmodels::RoomUserInfoObj* user) {
  CUserManager* users = Users("modifyUser");
  uint32_t id = 0;
  if (users == nullptr || !CoreUserId(userId, "modifyUser", &id)) return false;
  // Over the stored record, so that what the object does not carry (its
  // channel table when it has none) is kept rather than cleared.
  RoomUserInfo record;
  // A user the list doesn't hold starts from an empty record; whether such a change is accepted is
  // left to ModifyUser, whose answer is returned.
  if (!users->GetUser(id, record)) record = RoomUserInfo();
  if (!zvmodels::roomUserInfoFromObj(user, &record)) return false;
  return users->ModifyUser(id, record);
}

bool UserMgrAdaptor::removeUser(uint64_t userId) {
  CUserManager* users = Users("removeUser");
  uint32_t id = 0;
  if (users == nullptr || !CoreUserId(userId, "removeUser", &id)) return false;
  users->RemoveUser(id);
  return true;
}

bool UserMgrAdaptor::modifyUserOffline(uint64_t userId) {
  CUserManager* users = Users("modifyUserOffline");
  uint32_t id = 0;
  if (users == nullptr || !CoreUserId(userId, "modifyUserOffline", &id)) return false;
  users->UserOffline(id);
  return true;
}

uint64_t UserMgrAdaptor::getOnlineCount() const {
  CUserManager* users = Users("getOnlineCount");
  return users ? users->GetOnlineUserCount() : 0;
}

void UserMgrAdaptor::getUserList(std::vector<zvmodels::RoomUserInfoObj>* out) const {
  CUserManager* users = Users("getUserList");
  if (users == nullptr || out == nullptr) return;
  // The core appends to the vector it is given: with room for every user
  // made beforehand (and kept between calls) no record is copied twice
  // while the list grows.
  m_Records.clear();
  m_Records.reserve(users->GetUserCount());
  users->GetUserList(m_Records, kListSelection);
  zvmodels::roomUserListToArray(&m_Records, out);
  // Clearing destroys the records but keeps the vector's capacity, so the next call can fill it
  // without a new allocation unless the list has grown.
  m_Records.clear();
}

void UserMgrAdaptor::getUserOrder(std::vector<UserListEntry>* out) const {
  CUserManager* users = Users("getUserOrder");
  if (out == nullptr) return;
  // Emptied before the list is tested, so a caller without a user list gets an empty order and not
  // the entries of its last call.
  out->clear();
  if (users == nullptr) return;
  m_Records.clear();
  m_Records.reserve(users->GetUserCount());
  users->GetUserList(m_Records, kListSelection);
  out->reserve(m_Records.size());
  for (const RoomUserInfo& record : m_Records) {
    out->push_back({record.dwUserID, record.TerminalType, record.bUserState, record.bDataState});
  }
  m_Records.clear();
}

int32_t UserMgrAdaptor::compareUser(const zvmodels::RoomUserInfoObj* first,
                                    const zvmodels::RoomUserInfoObj* second) const {
  CUserManager* users = Users("compareUser");
  if (users == nullptr) return 0;
  RoomUserInfo a;
  RoomUserInfo b;
  // A failed conversion also answers 0, so 0 alone doesn't prove that the two users sort equally.
  if (!zvmodels::roomUserInfoFromObj(first, &a) || !zvmodels::roomUserInfoFromObj(second, &b)) return 0;
  return users->CompareUser(a, b);
}

void UserMgrAdaptor::setShowUserTree(bool show) {
  if (CUserManager* users = Users("setShowUserTree")) users->SetShowUserTree(show ? 1 : 0);
}

bool UserMgrAdaptor::getShowUserTree() const {
  CUserManager* users = Users("getShowUserTree");
  return users != nullptr && users->GetShowUserTree() != 0;
}

bool UserMgrAdaptor::getUserTreeNodeList(std::vector<zvmodels::DeptNodeInfoObj>* nodes) const {
  CUserManager* users = Users("getUserTreeNodeList");
  if (users == nullptr || nodes == nullptr) return false;
  std::list<DeptNodeInfo> records;
  users->GetUserTreeNodeList(records);
  // Counts the nodes already there, because this call appends: 3 present and 5 records reserve 8,
  // and the loop then runs without reallocating. A caller that reuses its array must clear it
  // first or the tree appears twice.
  nodes->reserve(nodes->size() + records.size());
  for (const DeptNodeInfo& record : records) {
    zvmodels::DeptNodeInfoObj node;
    node.nNodeType = record.nNodeType;
    node.nLevel = record.nLevel;
    node.strNodeID = record.strNodeID;
    node.strNodeName = record.strNodeName;
    node.strParentID = record.strParentID;
    nodes->push_back(std::move(node));
  }
  return true;
}

}  // namespace zvadaptors
