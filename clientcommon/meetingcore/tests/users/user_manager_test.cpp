#include "clientcommon/meetingcore/users/user_manager.h"

#include <gtest/gtest.h>

#include <iterator>
#include <thread>

namespace {

RoomUserInfo UserManagerUser(uint32_t id, const char* nick = "", uint8_t state = 0, int seat = 0, uint8_t level = 0,
                  uint8_t right = 2) {
  RoomUserInfo user;
  user.dwUserID = id;
  user.strNickName = nick;
  user.strUserName = std::string("u") + std::to_string(id);
  user.bUserState = state;
  user.nSeatList = seat;
  user.bUserLevel = level;
  user.bUserRight = right;
  return user;
}

// Each rule of the list order on a pair that differs from that rule on.
TEST(UserManagerTest, ListOrderRules) {
  struct Case {
    const char* rule;
    RoomUserInfo first, second;
  };
  const uint32_t kLocal = 7;
  const Case cases[] = {
      {"local user first even when offline", UserManagerUser(kLocal, "z", 1), UserManagerUser(2, "a")},
      {"online before offline", UserManagerUser(3, "z", 0), UserManagerUser(2, "a", 1)},
      {"a seat before no seat", UserManagerUser(3, "z", 0, 5), UserManagerUser(2, "a", 0, 0)},
      {"seats ascending", UserManagerUser(3, "z", 0, 3), UserManagerUser(2, "a", 0, 5)},
      {"higher level first", UserManagerUser(3, "z", 0, 0, 9), UserManagerUser(2, "a", 0, 0, 1)},
      {"chair before attendee", UserManagerUser(3, "z", 0, 0, 0, 3), UserManagerUser(2, "a", 0, 0, 0, 2)},
      {"nick names byte-wise", UserManagerUser(3, "Anna"), UserManagerUser(2, "anna")},
  };
  CUserManager users;
  users.SetLocalUserID(kLocal);
  for (const Case& c : cases) {
    EXPECT_LT(users.CompareUser(c.first, c.second), 0) << c.rule;
    EXPECT_GT(users.CompareUser(c.second, c.first), 0) << c.rule;
  }
  EXPECT_EQ(users.CompareUser(UserManagerUser(3, "same"), UserManagerUser(2, "same")), 0);
}

TEST(UserManagerTest, CompareByIdWithUnknownUsers) {
  CUserManager users;
  RoomUserInfo a = UserManagerUser(1, "a");
  users.AddUser(a);
  EXPECT_EQ(users.CompareUser(8, 9), -1);
  EXPECT_EQ(users.CompareUser(1, 9), 1);
  EXPECT_EQ(users.CompareUser(9, 1), -1);
}

TEST(UserManagerTest, GetUserListFlagsSelectAndSort) {
  CUserManager users;
  users.SetLocalUserID(1);
  std::vector<RoomUserInfo> all = {UserManagerUser(1, "me"), UserManagerUser(2, "bob"), UserManagerUser(3, "al"), UserManagerUser(4, "off", 1),
                                   UserManagerUser(5, "grp")};
  all[4].bGroupState = 1;
  for (RoomUserInfo& u : all) users.AddUser(u);
  struct Case {
    uint32_t flags;
    std::vector<uint32_t> ids;
  };
  const Case cases[] = {
      {0, {3, 2}},
      {IUserManager::kWithLocal, {1, 3, 2}},
      {IUserManager::kWithOffline, {3, 2, 4}},
      {IUserManager::kWithGroupRoom, {3, 2, 5}},
      {7, {1, 3, 2, 5, 4}},
  };
  for (const Case& c : cases) {
    std::vector<RoomUserInfo> list;
    users.GetUserList(list, c.flags);
    std::vector<uint32_t> ids;
    for (const auto& u : list) ids.push_back(u.dwUserID);
    EXPECT_EQ(ids, c.ids) << "flags " << c.flags;
  }
  std::vector<RoomUserInfo> chairs;
  RoomUserInfo chair = UserManagerUser(6, "chair", 0, 0, 0, 3);
  users.AddUser(chair);
  users.GetUserRightList(chairs, 3, 0);
  ASSERT_EQ(chairs.size(), 1u);
  EXPECT_EQ(users.GetChairUserID(), 6u);
}

// Two managers with different local users sort at the same time on two
// threads; each list must come out in its own order.
TEST(UserManagerTest, ConcurrentSortsKeepTheirOwnLocalUser) {
  CUserManager first, second;
  first.SetLocalUserID(500);
  second.SetLocalUserID(1500);
  for (uint32_t id = 1; id <= 2000; ++id) {
    RoomUserInfo u = UserManagerUser(id, ("n" + std::to_string(id % 97)).c_str());
    first.AddUser(u);
    second.AddUser(u);
  }
  std::vector<RoomUserInfo> a, b;
  auto run = [](CUserManager* m, std::vector<RoomUserInfo>* out) {
    for (int i = 0; i < 20; ++i) {
      out->clear();
      m->GetUserList(*out, IUserManager::kWithLocal);
      if (out->front().dwUserID != m->GetLocalUserID()) return;
    }
  };
  std::thread t1(run, &first, &a), t2(run, &second, &b);
  t1.join();
  t2.join();
  EXPECT_EQ(a.front().dwUserID, 500u);
  EXPECT_EQ(b.front().dwUserID, 1500u);
  for (size_t i = 2; i < a.size(); ++i) EXPECT_LE(first.CompareUser(a[i - 1], a[i]), 0);
}

TEST(UserManagerTest, AddModifyOfflineAndDataUser) {
  CUserManager users;
  RoomUserInfo a = UserManagerUser(1, "a");
  users.AddUser(a);
  // A second add keeps the stored record but still names the presenter.
  RoomUserInfo again = UserManagerUser(1, "changed");
  again.bDataState = 2;
  users.AddUser(again);
  RoomUserInfo out;
  ASSERT_TRUE(users.GetUser(1, out));
  EXPECT_EQ(out.strNickName, "a");
  EXPECT_TRUE(users.HasDataUser());

  // The audio source survives an update that does not carry it.
  out.audioChannel.dwSourceID = 77;
  ASSERT_TRUE(users.ModifyUser(1, out));
  RoomUserInfo update = UserManagerUser(1, "b");
  update.bDataState = 2;
  ASSERT_TRUE(users.ModifyUser(1, update));
  ASSERT_TRUE(users.GetUser(1, out));
  EXPECT_EQ(out.audioChannel.dwSourceID, 77u);
  EXPECT_EQ(out.strNickName, "b");
  EXPECT_FALSE(users.ModifyUser(99, update));

  // Offline: counts drop, presenter cleared, the record stays.
  RoomUserInfo b = UserManagerUser(2, "b");
  users.AddUser(b);
  EXPECT_EQ(users.GetOnlineUserCount(), 2u);
  users.UserOffline(1);
  EXPECT_EQ(users.GetOnlineUserCount(), 1u);
  EXPECT_EQ(users.GetUserCount(), 2u);
  EXPECT_FALSE(users.HasDataUser());
  ASSERT_TRUE(users.GetUser(1, out));
  EXPECT_EQ(out.bDataState, 0);
  EXPECT_EQ(out.audioChannel.bHasAudio, 0);
}

TEST(UserManagerTest, SearchSkipsListenersAndOfflineUsers) {
  CUserManager users;
  std::vector<RoomUserInfo> all = {UserManagerUser(1, "Anna"), UserManagerUser(2, "Hannah", 0, 0, 0, 1), UserManagerUser(3, "Annette", 1),
                                   UserManagerUser(4, "Joanna")};
  for (RoomUserInfo& u : all) users.AddUser(u);
  std::vector<RoomUserInfo> found;
  users.SearchUser("nn", found);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].dwUserID, 1u);
  EXPECT_EQ(found[1].dwUserID, 4u);
  found.clear();
  users.SearchUser("", found);
  EXPECT_EQ(found.size(), 2u);
  RoomUserInfo out;
  EXPECT_TRUE(users.GetUserByUserName("u4", out));
  EXPECT_EQ(out.dwUserID, 4u);
  EXPECT_FALSE(users.GetUserByUserName(nullptr, out));
}

TEST(UserManagerTest, NameFormatting) {
  const std::pair<const char*, const char*> cases[] = {
      {"Smith/John", "Smith John"}, {"a/b/c", "a/b c"}, {"Smith/", "Smith/"}, {"plain", "plain"}, {"", ""}};
  for (const auto& [in, want] : cases) {
    CUserManager users;
    RoomUserInfo u = UserManagerUser(1, in);
    users.AddUser(u);
    EXPECT_EQ(u.strNickName, want) << in;  // the caller's record changes too
  }
}

TEST(UserManagerTest, StateUpdatesOfAStoredRecordKeepItsName) {
  CUserManager users;
  RoomUserInfo u = UserManagerUser(1, "file:///dev/zero/b");
  users.AddUser(u);
  // The stored record read back, a state changed, written again: each
  // round must leave the formatted name as it is.
  for (int round = 0; round < 3; ++round) {
    RoomUserInfo record;
    ASSERT_TRUE(users.GetUser(1, record));
    record.bAudioOutMute = record.bAudioOutMute != 0 ? 0 : 1;
    ASSERT_TRUE(users.ModifyUser(1, record));
    RoomUserInfo stored;
    ASSERT_TRUE(users.GetUser(1, stored));
    EXPECT_EQ(stored.strNickName, "file:///dev/zero b") << "round " << round;
  }
  // A new name from the server is formatted as a new one.
  RoomUserInfo renamed;
  ASSERT_TRUE(users.GetUser(1, renamed));
  renamed.strNickName = "Smith/John";
  ASSERT_TRUE(users.ModifyUser(1, renamed));
  RoomUserInfo stored;
  ASSERT_TRUE(users.GetUser(1, stored));
  EXPECT_EQ(stored.strNickName, "Smith John");
}

TEST(UserManagerTest, DepartmentPartsAndLevels) {
  auto node = [](const char* id, const char* parent) {
    DeptNodeInfo n;
    n.strNodeID = id;
    n.strParentID = parent;
    return n;
  };
  CUserManager users;
  users.SetDeptList({node("A", "")}, 0);
  users.SetDeptList({node("B", "A")}, 0);
  EXPECT_FALSE(users.IsHaveDeptList());
  users.SetDeptList({node("C", "B")}, 1);
  ASSERT_TRUE(users.IsHaveDeptList());
  std::list<DeptNodeInfo> depts;
  users.GetDeptList(depts);
  std::vector<int> levels;
  for (const auto& d : depts) levels.push_back(d.nLevel);
  EXPECT_EQ(levels, (std::vector<int>{1, 2, 3}));

  users.SetNodeList({node("C", "B"), node("B", "A"), node("A", "")});
  std::list<DeptNodeInfo> nodes;
  users.GetNodeList(nodes);
  for (const auto& n : nodes) EXPECT_EQ(n.nLevel, 1) << n.strNodeID;

  users.Clear();
  EXPECT_FALSE(users.IsHaveDeptList());
  EXPECT_EQ(users.GetLocalUserID(), 0u);
}

// The server decides how many departments it sends: a deep tree gets its
// levels at once, and a tree that never ends stops growing at the limit.
TEST(UserManagerTest, AHugeDepartmentTreeIsBoundedAndLevelledInOnePass) {
  CUserManager users;
  const size_t limit = CUserManager::kMaxDepartments;
  std::list<DeptNodeInfo> part;
  for (size_t i = 0; i < limit / 2; ++i) {
    DeptNodeInfo n;
    n.strNodeID = "d" + std::to_string(i);
    n.strParentID = i == 0 ? "" : "d" + std::to_string(i - 1);
    part.push_back(n);
  }
  DeptNodeInfo repeated;  // a second node with an id already seen
  repeated.strNodeID = "d0";
  repeated.strParentID = "d1";
  users.SetDeptList(part, 0);
  users.SetDeptList({repeated}, 0);
  for (DeptNodeInfo& n : part) n.strNodeID += "x";
  users.SetDeptList(part, 0);
  users.SetDeptList(part, 1);
  std::list<DeptNodeInfo> depts;
  users.GetDeptList(depts);
  ASSERT_EQ(depts.size(), limit);
  auto at = [&](size_t index) { return *std::next(depts.begin(), static_cast<long>(index)); };
  EXPECT_EQ(at(limit / 2 - 1).nLevel, static_cast<int>(limit / 2));
  // The repeated id's parent is d1 (level 2); later children of "d0" find
  // the first d0 (level 1).
  EXPECT_EQ(at(limit / 2).nLevel, 3);
  EXPECT_EQ(at(limit / 2 + 2).nLevel, 2);  // "d1x", parent "d0"
}

TEST(UserManagerTest, ResetVideoRecvState) {
  CUserManager users;
  RoomUserInfo u = UserManagerUser(1);
  VideoChannel v;
  v.bID = 3;
  v.bRecvVideo = 1;
  u.vclMgr.AddChannel(v);
  users.AddUser(u);
  users.ResetVideoRecvState();
  RoomUserInfo out;
  ASSERT_TRUE(users.GetUser(1, out));
  EXPECT_FALSE(out.vclMgr.IsRecvVideo());
}

}  // namespace
