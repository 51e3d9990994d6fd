// The user list adaptor over the core's user list: the order the
// participant list shows, who is listed, the department tree, and ids that
// do not fit the core's 32 bits.
#include "app/adaptors/users/user_mgr_adaptor.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "app/models/tests/log_capture.h"
#include "clientcommon/meetingcore/users/user_manager.h"

namespace {

using zvadaptors::UserListEntry;
using zvadaptors::UserMgrAdaptor;
using zvmodels::RoomUserInfoObj;

// These tests fill a real CUserManager with hand-made records and read it back through
// UserMgrAdaptor, which sorts, filters and converts them for display. The local user id is set on
// the manager, since the ordering treats that user specially. Some cases change a record through
// the adaptor and then read the manager directly, to see whether the change was stored or refused.
// Adaptors built over a null manager cover the empty answers.
RoomUserInfo User(uint32_t id, const std::string& nick, int seat = 0, uint8_t level = 0, uint8_t right = 0,
                  uint8_t state = 0, uint8_t group = 0) {
  RoomUserInfo user;
  user.dwUserID = id;
  user.strNickName = nick;
  user.nSeatList = seat;
  user.bUserLevel = level;
  user.bUserRight = right;
  user.bUserState = state;
  user.bGroupState = group;
  return user;
}

// Copies just the fields the comparison rows set, so a row can be written once as a core record
// and compared as the object the adaptor takes.
RoomUserInfoObj Obj(const RoomUserInfo& user) {
  RoomUserInfoObj obj;
  obj.dwUserID = user.dwUserID;
  obj.strNickName = user.strNickName;
  obj.nSeatList = user.nSeatList;
  obj.bUserLevel = user.bUserLevel;
  obj.bUserRight = user.bUserRight;
  obj.bUserState = user.bUserState;
  obj.bGroupState = user.bGroupState;
  return obj;
}

// Reduces a comparison result to -1, 0 or 1, because only its sign matters: 5 becomes 1 and -32
// becomes -1.
int Sign(int value) { return (value > 0) - (value < 0); }

TEST(UserMgrAdaptorOrder, FirstDifferenceDecides) {
  struct Row {
    const char* name;
    RoomUserInfo first;
    RoomUserInfo second;
    int order;  // -1: first shown first
  };
  const uint32_t local = 7;
  // In most rows the later keys favour the other user, so a row passes only if the earlier key is
  // looked at first. Seat 0 means unseated and sorts after every seat, although it is the lowest
  // number. In the UTF-8 row the first byte 0xC3 is 195 and comes after 'z' at 122; as a signed
  // char it would be -61 and come first.
  const std::vector<Row> rows = {
      {"local user before everybody", User(local, "zed", 0, 0, 0), User(2, "amy", 1, 9, 9), -1},
      {"everybody after the local user", User(2, "amy", 1, 9, 9), User(local, "zed"), 1},
      {"online before offline", User(2, "zed", 0, 0, 0, 0), User(3, "amy", 1, 9, 9, 1), -1},
      {"seated before unseated", User(2, "zed", 3), User(3, "amy", 0, 9, 9), -1},
      {"lower seat first", User(2, "zed", 1), User(3, "amy", 3, 9, 9), -1},
      {"seat 3 after seat 1", User(2, "amy", 3), User(3, "zed", 1), 1},
      {"higher level first", User(2, "zed", 0, 5), User(3, "amy", 0, 4, 9), -1},
      {"higher right first", User(2, "zed", 0, 1, 3), User(3, "amy", 0, 1, 2), -1},
      {"upper case before lower case", User(2, "Zed"), User(3, "amy"), -1},
      {"nick bytes unsigned: UTF-8 after ASCII", User(2, "\xC3\xA9mile"), User(3, "zed"), 1},
      {"shorter prefix first", User(2, "ann"), User(3, "anna"), -1},
      {"equal", User(2, "ann"), User(3, "ann"), 0},
  };
  CUserManager users;
  users.SetLocalUserID(local);
  UserMgrAdaptor adaptor(&users);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const RoomUserInfoObj a = Obj(row.first);
    const RoomUserInfoObj b = Obj(row.second);
    EXPECT_EQ(Sign(adaptor.compareUser(&a, &b)), row.order);
    // The swapped call must give the opposite sign. A sort needs this: if both directions claimed
    // to be first, the order would be undefined.
    EXPECT_EQ(Sign(adaptor.compareUser(&b, &a)), -row.order);
  }
  EXPECT_EQ(adaptor.compareUser(nullptr, nullptr), 0);
}

TEST(UserMgrAdaptorList, OnlineUsersOutsideGroupRoomsInListOrder) {
  CUserManager users;
  users.SetLocalUserID(1);
  // User 6 is offline and user 7 is in group 2. Both have seat 1 and top level and right, so they
  // would be near the front if they were not filtered out.
  std::vector<RoomUserInfo> added = {
      User(1, "me", 0, 0, 0),           User(2, "bob", 0, 1, 0),          User(3, "carl", 2),
      User(4, "Dave", 0, 1, 0),         User(5, "eve", 1),                User(6, "off", 1, 9, 9, 1),
      User(7, "grouped", 1, 9, 9, 0, 2), User(8, "Ann", 0, 1, 3),
  };
  for (RoomUserInfo& user : added) users.AddUser(user);
  RoomUserInfo again = User(2, "bob the second");  // a duplicate id: the first record stays
  users.AddUser(again);
  UserMgrAdaptor adaptor(&users);
  std::vector<RoomUserInfoObj> list(3);  // replaced, not appended to
  adaptor.getUserList(&list);
  std::vector<std::string> names;
  for (const RoomUserInfoObj& user : list) names.push_back(user.strNickName);
  // The local user leads, then seats 1 and 2. The other three share level 1: Ann's right of 3 puts
  // her first, and Dave comes before bob because 'D' sorts before 'b'. Seeing "bob" also shows
  // that the duplicate add did not overwrite him.
  EXPECT_EQ(names, (std::vector<std::string>{"me", "eve", "carl", "Ann", "Dave", "bob"}));

  // The local user in a group room is not listed either.
  RoomUserInfo me;
  users.GetUser(1, me);
  me.bGroupState = 1;
  users.ModifyUser(1, me);
  adaptor.getUserList(&list);
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front().strNickName, "eve");
  // The count covers group rooms while the list does not: eight users less the offline one make 7,
  // with both grouped users included.
  EXPECT_EQ(adaptor.getOnlineCount(), 7u);
}

// The entries of getUserOrder are the users of getUserList, in its order,
// with the fields a list places and filters them by.
TEST(UserMgrAdaptorList, TheOrderHoldsTheListsUsersInItsOrder) {
  CUserManager users;
  users.SetLocalUserID(1);
  std::vector<RoomUserInfo> added = {User(1, "me"), User(2, "bob", 0, 1), User(3, "carl", 2), User(4, "Ann", 0, 1, 3)};
  // Nonzero values in two different records, so that a field left out or swapped in the order
  // entries would show in the comparison.
  added[2].TerminalType = 3;
  added[3].bDataState = 2;
  for (RoomUserInfo& user : added) users.AddUser(user);
  UserMgrAdaptor adaptor(&users);
  std::vector<RoomUserInfoObj> list;
  adaptor.getUserList(&list);
  std::vector<UserListEntry> order = {{99, 0, 0, 0}};  // replaced, not appended to
  adaptor.getUserOrder(&order);
  ASSERT_EQ(order.size(), list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    // Compared index by index against the full list, since the two calls must agree on position as
    // well as content.
    EXPECT_EQ(order[i], (UserListEntry{list[i].dwUserID, list[i].TerminalType, list[i].bUserState, list[i].bDataState}))
        << i;
  }
  UserMgrAdaptor none(nullptr);
  none.getUserOrder(&order);
  EXPECT_TRUE(order.empty());
}

TEST(UserMgrAdaptorUsers, UnknownAndOversizedIds) {
  CUserManager users;
  users.SetLocalUserID(1001);
  RoomUserInfo alice = User(1001, "alice", 4, 2, 1);
  users.AddUser(alice);
  UserMgrAdaptor adaptor(&users);

  RoomUserInfoObj obj;
  ASSERT_TRUE(adaptor.getLocalUser(&obj));
  EXPECT_EQ(obj.strNickName, "alice");
  EXPECT_EQ(adaptor.getLocalUserID(), 1001u);
  // Unknown: numbers from an empty record, texts kept; test the answer.
  EXPECT_FALSE(adaptor.getUser(99, &obj));
  EXPECT_EQ(obj.dwUserID, 0u);
  EXPECT_EQ(obj.nSeatList, 0);
  EXPECT_EQ(obj.strNickName, "alice");

  zvmodels::testing::LogCapture log;
  // The value is 4294968297, and cutting it to 32 bits gives 1001. An adaptor that cast without
  // checking would read, change or remove alice here.
  const uint64_t alias = 0x100000000ull + 1001;  // alice's id in its low 32 bits
  EXPECT_FALSE(adaptor.getUser(alias, &obj));
  EXPECT_FALSE(adaptor.removeUser(alias));
  EXPECT_FALSE(adaptor.modifyUserOffline(alias));
  RoomUserInfoObj renamed;
  EXPECT_TRUE(adaptor.getUser(1001, &renamed));
  renamed.strNickName = "ALICE";
  EXPECT_FALSE(adaptor.modifyUser(alias, &renamed));
  EXPECT_TRUE(log.Contains("above the room's 32-bit ids"));
  RoomUserInfo stored;
  ASSERT_TRUE(users.GetUser(1001, stored));
  // Read from the manager itself, to prove that the refused calls had no effect beyond returning
  // false.
  EXPECT_EQ(stored.strNickName, "alice");
  EXPECT_EQ(stored.bUserState, 0);

  // The same object is accepted under the real id, so the refusal above was due to the id and not
  // to the data.
  EXPECT_TRUE(adaptor.modifyUser(1001, &renamed));
  ASSERT_TRUE(users.GetUser(1001, stored));
  EXPECT_EQ(stored.strNickName, "ALICE");
  EXPECT_FALSE(adaptor.modifyUser(1001, nullptr));
  EXPECT_TRUE(adaptor.modifyUserOffline(1001));
  ASSERT_TRUE(users.GetUser(1001, stored));
  EXPECT_NE(stored.bUserState, 0);
  EXPECT_TRUE(adaptor.removeUser(1001));
  EXPECT_FALSE(adaptor.getUser(1001, &obj));

  UserMgrAdaptor none(nullptr);
  EXPECT_FALSE(none.getLocalUser(&obj));
  EXPECT_EQ(none.getOnlineCount(), 0u);
}

TEST(UserMgrAdaptorTree, DepartmentsInTheCoresOrderAppended) {
  CUserManager users;
  std::list<DeptNodeInfo> part = {
      {DeptNodeInfo::kDept, "d1", "Sales", "", 0},
      {DeptNodeInfo::kDept, "d2", "North \xE5\x8C\x97", "d1", 0},
      {DeptNodeInfo::kDept, "d3", "Field", "d2", 0},
  };
  users.SetDeptList(part, 1);
  UserMgrAdaptor adaptor(&users);
  std::vector<zvmodels::DeptNodeInfoObj> nodes;
  ASSERT_TRUE(adaptor.getUserTreeNodeList(&nodes));
  // Called twice on purpose: the tree is appended to the vector, unlike the user list, so a caller
  // that wants a fresh tree has to clear it first.
  ASSERT_TRUE(adaptor.getUserTreeNodeList(&nodes));
  ASSERT_EQ(nodes.size(), 6u);
  // The levels were given as 0 and come back computed from the parent ids: d1 has no parent and
  // gets 1, d2 under d1 gets 2, and d3 under d2 gets 3.
  const std::vector<zvmodels::DeptNodeInfoObj> expected = {
      {DeptNodeInfo::kDept, "d1", "Sales", "", 1},
      {DeptNodeInfo::kDept, "d2", "North \xE5\x8C\x97", "d1", 2},
      {DeptNodeInfo::kDept, "d3", "Field", "d2", 3},
  };
  EXPECT_EQ(std::vector<zvmodels::DeptNodeInfoObj>(nodes.begin(), nodes.begin() + 3), expected);
  EXPECT_EQ(std::vector<zvmodels::DeptNodeInfoObj>(nodes.begin() + 3, nodes.end()), expected);
  adaptor.setShowUserTree(true);
  EXPECT_TRUE(adaptor.getShowUserTree());
  EXPECT_FALSE(adaptor.getUserTreeNodeList(nullptr));
}

}  // namespace
