#include "clientcommon/meetingcore/users/user_manager.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "clientcommon/meetingcore/bus/desktop_log.h"

namespace {

// Less-than of the list order, bound to one manager: no shared sort state.
class UserListOrder {
 public:
  explicit UserListOrder(IUserManager* manager) : manager_(manager) {}
  bool operator()(const RoomUserInfo& a, const RoomUserInfo& b) const { return manager_->CompareUser(a, b) < 0; }

 private:
  IUserManager* manager_;
};

}  // namespace

int CUserManager::CompareRecords(const RoomUserInfo& a, const RoomUserInfo& b, uint32_t local) {
  if (a.dwUserID == local) return b.dwUserID == local ? 0 : -1;
  if (b.dwUserID == local) return 1;
  if (a.bUserState != b.bUserState) return a.bUserState < b.bUserState ? -1 : 1;
  if (a.nSeatList != b.nSeatList) {
    if (a.nSeatList == 0) return 1;
    if (b.nSeatList == 0) return -1;
    return a.nSeatList < b.nSeatList ? -1 : 1;
  }
  if (a.bUserLevel != b.bUserLevel) return a.bUserLevel > b.bUserLevel ? -1 : 1;
  if (a.bUserRight != b.bUserRight) return a.bUserRight > b.bUserRight ? -1 : 1;
  const int names = std::strcmp(a.strNickName.c_str(), b.strNickName.c_str());
  return names < 0 ? -1 : (names > 0 ? 1 : 0);
}

int CUserManager::CompareUser(const RoomUserInfo& first, const RoomUserInfo& second) {
  return CompareRecords(first, second, m_dwLocalUserID);
}

int CUserManager::CompareUser(uint32_t first, uint32_t second) {
  auto a = m_mapUser.find(first);
  if (a == m_mapUser.end()) return -1;
  auto b = m_mapUser.find(second);
  if (b == m_mapUser.end()) return 1;
  return CompareUser(a->second, b->second);
}

void CUserManager::SortUserList(std::vector<RoomUserInfo>& users) {
  std::sort(users.begin(), users.end(), UserListOrder(this));
}

// A node's parent is the first node before it with the parent's id: one
// pass, remembering the level of each id's first node, gives the same
// levels as searching from the front, in linear time (the server decides
// how many departments there are).
void CUserManager::ComputeLevels(std::list<DeptNodeInfo>& nodes) {
  std::unordered_map<std::string, int> first_level;
  first_level.reserve(nodes.size());
  for (DeptNodeInfo& node : nodes) {
    const auto parent = first_level.find(node.strParentID);
    node.nLevel = parent == first_level.end() ? 1 : parent->second + 1;
    first_level.emplace(node.strNodeID, node.nLevel);
  }
}

void CUserManager::SetNodeList(const std::list<DeptNodeInfo>& nodes) {
  MEETINGCORE_DCHECK_THREAD(thread_);
  m_lsNode = nodes;
  ComputeLevels(m_lsNode);
}

void CUserManager::SetDeptList(const std::list<DeptNodeInfo>& part, int8_t last) {
  MEETINGCORE_DCHECK_THREAD(thread_);
  // Parts are collected until the server says the tree is complete; a tree
  // that never ends must not take the memory with it.
  for (auto it = part.begin(); it != part.end(); ++it) {
    if (m_lsPendingDept.size() >= kMaxDepartments) {
      DESKTOP_LOG("SetDeptList: more than %zu departments, the rest ignored.\n", kMaxDepartments);
      break;
    }
    m_lsPendingDept.push_back(*it);
  }
  if (last == 0) return;
  m_lsDept.swap(m_lsPendingDept);
  m_lsPendingDept.clear();
  ComputeLevels(m_lsDept);
}

bool CUserManager::GetUserByUserName(const char* name, RoomUserInfo& out) {
  if (!name) return false;
  for (const auto& [id, user] : m_mapUser) {
    if (user.strUserName == name) {
      out = user;
      return true;
    }
  }
  return false;
}

bool CUserManager::GetUser(uint32_t id, RoomUserInfo& out) {
  auto found = m_mapUser.find(id);
  if (found == m_mapUser.end()) return false;
  out = found->second;
  return true;
}

void CUserManager::FormatName(std::string& nick) {
  const size_t slash = nick.rfind('/');
  if (slash == std::string::npos || slash + 1 == nick.size()) return;
  nick = nick.substr(0, slash) + " " + nick.substr(slash + 1);
}

bool CUserManager::ModifyUser(uint32_t id, RoomUserInfo& user) {
  MEETINGCORE_DCHECK_THREAD(thread_);
  auto found = m_mapUser.find(id);
  if (found == m_mapUser.end()) return false;
  // Most updates are the stored record read back with a state changed: its
  // name is formatted already, and formatting it again would take one more
  // slash of the name with every change of a microphone or a hand.
  if (user.strNickName != found->second.strNickName) FormatName(user.strNickName);
  const uint32_t source = found->second.audioChannel.dwSourceID;
  found->second = user;
  if (source != 0 && user.audioChannel.dwSourceID == 0) {
    // The server-side audio source outlives updates that do not carry it.
    DESKTOP_LOG("ModifyUser,user:%d,dwSourceID:%d.\n", id, source);
    found->second.audioChannel.dwSourceID = source;
  }
  if (user.dwUserID == m_dwDataUserID && user.bDataState != RoomUserInfo::kDataPresenter) m_dwDataUserID = 0;
  if (user.bDataState == RoomUserInfo::kDataPresenter) m_dwDataUserID = user.dwUserID;
  return true;
}

void CUserManager::RemoveUser(uint32_t id) {
  MEETINGCORE_DCHECK_THREAD(thread_);
  m_mapUser.erase(id);
  if (m_dwDataUserID == id) m_dwDataUserID = 0;
}

void CUserManager::AddUser(RoomUserInfo& user) {
  MEETINGCORE_DCHECK_THREAD(thread_);
  FormatName(user.strNickName);
  m_mapUser.emplace(user.dwUserID, user);
  if (user.bDataState == RoomUserInfo::kDataPresenter) m_dwDataUserID = user.dwUserID;
  if (user.bUserRight == RoomUserInfo::kRightChair) m_dwChairUserID = user.dwUserID;
}

void CUserManager::UserOffline(uint32_t id) {
  MEETINGCORE_DCHECK_THREAD(thread_);
  auto found = m_mapUser.find(id);
  if (found == m_mapUser.end()) return;
  RoomUserInfo& user = found->second;
  user.bUserState = RoomUserInfo::kOffline;
  user.bDataState = 0;
  user.bVNCState = 0;
  user.bGroupState = 0;
  user.bWBMarkState = 0;
  user.audioChannel.bState = 0;
  user.audioChannel.bHasAudio = 0;
  if (m_dwDataUserID == id) m_dwDataUserID = 0;
}

uint32_t CUserManager::GetOnlineUserCount() {
  uint32_t count = 0;
  for (const auto& [id, user] : m_mapUser)
    if (user.bUserState == RoomUserInfo::kOnline) ++count;
  return count;
}

void CUserManager::Select(std::vector<RoomUserInfo>& out, int right, uint32_t flags) const {
  for (const auto& [id, user] : m_mapUser) {
    if (user.bUserState != 0 && !(flags & kWithOffline)) continue;
    if (user.bGroupState != 0 && !(flags & kWithGroupRoom)) continue;
    if (id == m_dwLocalUserID && !(flags & kWithLocal)) continue;
    if (right != 0 && user.bUserRight != right) continue;
    out.push_back(user);
  }
}

void CUserManager::GetUserList(std::vector<RoomUserInfo>& out, uint32_t flags) {
  Select(out, 0, flags);
  SortUserList(out);
}

void CUserManager::GetUserRightList(std::vector<RoomUserInfo>& out, int right, uint32_t flags) {
  Select(out, right, flags);
  SortUserList(out);
}

void CUserManager::SearchUser(const char* text, std::vector<RoomUserInfo>& out) {
  if (!text) return;
  for (const auto& [id, user] : m_mapUser) {
    if (user.bUserState != RoomUserInfo::kOnline || user.bUserRight == RoomUserInfo::kRightListener) continue;
    if (user.strNickName.find(text) != std::string::npos) out.push_back(user);
  }
}

bool CUserManager::GetDataUser(RoomUserInfo& out) {
  if (m_dwDataUserID == 0) return false;
  return GetUser(m_dwDataUserID, out);
}

void CUserManager::Clear() {
  MEETINGCORE_DCHECK_THREAD(thread_);
  m_mapUser.clear();
  m_lsNode.clear();
  m_lsDept.clear();
  m_lsPendingDept.clear();
  m_dwLocalUserID = 0;
  m_dwBindUserID = 0;
  m_dwDataUserID = 0;
}

void CUserManager::ResetVideoRecvState() {
  MEETINGCORE_DCHECK_THREAD(thread_);
  for (auto& [id, user] : m_mapUser) {
    CVideoChannelManager& channels = user.vclMgr;
    for (const auto& [cid, channel] : channels.GetChannelMap()) {
      if (channel.bRecvVideo == 0) continue;
      VideoChannel copy = channel;
      copy.bRecvVideo = 0;
      channels.ModifyChannel(cid, copy);
    }
  }
}
