/*
 * Drives a call user manager through its public calls and checks the results seen from outside.
 * Entries are stored by call id and can also be found by phone number, and the checks pin down how
 * both lookups behave when an entry is added twice, renumbered or deleted. Three id sets, two
 * pending lists and a restore list sit beside the entries, and different calls empty them. Each
 * row of the operations table gets a new manager filled with the same three callees, so a row may
 * change its book freely.
 */
#include "clientcommon/meetingcore/calls/call_user_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// The nickname and user id are derived from the call id, so callee 1 is "callee-1" with user id
// 5001. The rename, operate status and merge rows compare against these derived values, so
// changing the formula here breaks them.
CallUserInfo Callee(uint32_t id, const std::string& number, uint32_t status = 0, uint32_t virtual_id = 0) {
  CallUserInfo info;
  info.dwCallID = id;
  info.strNumber = number;
  info.strNickName = "callee-" + std::to_string(id);
  info.nStatus = status;
  info.dwVirtualUserID = virtual_id;
  info.dwUserID = 5000 + id;
  return info;
}

// Keeps the list order, so comparing the result checks both which entries are left and the order
// they are in.
std::vector<uint32_t> Ids(const std::list<CallUserInfo>& list) {
  std::vector<uint32_t> ids;
  for (const auto& info : list) ids.push_back(info.dwCallID);
  return ids;
}

// States 801, 802 and 804 count as a call in progress, while 803 between them does not, so a plain
// range test would fail here. The rows 800 and 805 pin the values just outside.
TEST(CallUserManagerTest, CallInProgressStates) {
  struct Case {
    uint32_t status;
    bool calling;
  } cases[] = {{801, true}, {802, true}, {803, false}, {804, true}, {800, false}, {805, false}, {0, false}};
  for (const Case& c : cases) {
    CCallUserManager book;
    book.AddCallUser(Callee(7, "555", c.status));
    // The free function and the lookup by number have to agree on the same status.
    EXPECT_EQ(IsCallInProgress(c.status), c.calling) << c.status;
    EXPECT_EQ(book.CheckIsCalling("555"), c.calling) << c.status;
    EXPECT_FALSE(book.CheckIsCalling("556")) << c.status;
  }
}

// One table of book operations: each row runs against a book holding
// callees 1 ("100", 801), 2 ("200", 803, virtual 42) and 3 ("100", 0).
TEST(CallUserManagerTest, BookOperations) {
  // A failed ASSERT inside a check returns from that lambda alone, so the rows after it still run.
  struct Case {
    const char* name;
    std::function<void(CCallUserManager&)> check;
  } cases[] = {
      {"lookups by id 0 and virtual id 0 find nothing",
       [](CCallUserManager& b) {
         CallUserInfo out;
         CallUserInfo zero = Callee(0, "000", 0, 0);
         b.AddCallUser(zero);  // even a stored id 0 is not found
         EXPECT_FALSE(b.GetCallUserByCallID(0, out));
         EXPECT_FALSE(b.GetCallUserByVirtualUserID(0, out));
         EXPECT_TRUE(b.GetCallUserByVirtualUserID(42, out));
         EXPECT_EQ(out.dwCallID, 2u);
       }},
      {"a number maps to the first call id still in the book",
       [](CCallUserManager& b) {
         CallUserInfo out;
         ASSERT_TRUE(b.GetCallUserByPhone("100", out));
         EXPECT_EQ(out.dwCallID, 1u);
         // The argument has status 0 while the stored entry has 801, so deleting cannot depend on
         // the two records being equal.
         b.DelCallUser(Callee(1, "100"));
         ASSERT_TRUE(b.GetCallUserByPhone("100", out));
         EXPECT_EQ(out.dwCallID, 3u);
         EXPECT_FALSE(b.CheckIsCalling("100"));  // 3 is not calling
       }},
      {"adding twice and deleting once leaves a dead index entry that lookups skip",
       [](CCallUserManager& b) {
         CallUserInfo out;
         b.AddCallUser(Callee(9, "900"));
         b.AddCallUser(Callee(9, "900", 801));
         b.DelCallUser(Callee(9, "900"));
         // The number was indexed twice and the delete took one index entry away. The other still
         // points at call id 9, so a lookup has to confirm that the entry exists before it
         // answers.
         EXPECT_FALSE(b.GetCallUserByPhone("900", out));
         EXPECT_FALSE(b.CheckIsCalling("900"));
         b.AddCallUser(Callee(9, "900", 802));  // revived: found again, once
         EXPECT_TRUE(b.CheckIsCalling("900"));
       }},
      {"an entry stored again under another number answers only for that number",
       [](CCallUserManager& b) {
         CallUserInfo out;
         // Call id 0 is refused by the lookup by id, yet an entry stored under it is found by its
         // number. The second call replaces the same entry, which leaves "111" without an owner.
         b.CoverCallUser(Callee(0, "111", 801));
         b.CoverCallUser(Callee(0, "222", 801));
         EXPECT_FALSE(b.GetCallUserByPhone("111", out));
         EXPECT_FALSE(b.CheckIsCalling("111"));
         ASSERT_TRUE(b.GetCallUserByPhone("222", out));
         EXPECT_EQ(out.strNumber, "222");
         // The same rule for AddCallUser: id 9 moves from "900" to "901", so the old number must
         // stop answering even though its call id is still stored.
         b.AddCallUser(Callee(9, "900"));
         b.AddCallUser(Callee(9, "901"));
         EXPECT_FALSE(b.GetCallUserByPhone("900", out));
         // Deleted under its old number, the entry and its index go.
         b.DelCallUser(Callee(9, "900"));
         EXPECT_FALSE(b.GetCallUserByPhone("901", out));
         b.AddCallUser(Callee(9, "900"));
         ASSERT_TRUE(b.GetCallUserByPhone("900", out));
       }},
      {"delete removes the calling and history marks",
       [](CCallUserManager& b) {
         b.AddCallingUser(2);
         b.AddCallHistoryUser(2);
         b.DelCallUser(Callee(2, "200"));
         // The filters work on a list the caller supplies, so callee 2 can be tested after it has
         // left the book. Both filters drop marked ids, so its survival shows that both marks are
         // gone.
         std::list<CallUserInfo> list{Callee(2, "200")};
         b.TestInCallingUserList(list);
         b.TestInHistoryUserList(list);
         EXPECT_EQ(Ids(list), std::vector<uint32_t>{2});
       }},
      {"rename only while a call is in progress, result always 0",
       [](CCallUserManager& b) {
         CallUserInfo out;
         // State 803 is not in progress, so the name stays. The result is 0 here, after a
         // successful rename and for the unknown id 77, so a caller cannot learn from it whether
         // anything changed.
         EXPECT_EQ(b.ModifyCallUserInfo(2, "renamed", 5), 0);  // 803
         b.GetCallUserByCallID(2, out);
         EXPECT_EQ(out.strNickName, "callee-2");
         EXPECT_EQ(b.ModifyCallUserInfo(1, "renamed", 5), 0);  // 801
         b.GetCallUserByCallID(1, out);
         EXPECT_EQ(out.strNickName, "renamed");
         EXPECT_EQ(out.bKind, 5);
         EXPECT_EQ(b.ModifyCallUserInfo(77, "x", 1), 0);
       }},
      {"status and operate status changes copy the stored entry back",
       [](CCallUserManager& b) {
         CallUserInfo probe;
         // Just the call id is filled in. The number checked below can come from nowhere but the
         // stored entry.
         probe.dwCallID = 2;
         ASSERT_TRUE(b.ModifyCallUserStatus(probe, 804));
         EXPECT_EQ(probe.strNumber, "200");
         EXPECT_EQ(probe.nStatus, 804u);
         // Callee 2 started at 803, which is not calling. The answer is now true, so the stored
         // entry changed too and not just the caller's copy.
         EXPECT_TRUE(b.CheckIsCalling("200"));
         CallUserInfo op;
         op.dwCallID = 3;
         ASSERT_TRUE(b.ModifyCallUserOperateStatus(op, 6));
         EXPECT_EQ(op.dwUserID, 5003u);
         EXPECT_EQ(op.bOperateStatus, 6);
         CallUserInfo missing;
         missing.dwCallID = 77;
         EXPECT_FALSE(b.ModifyCallUserStatus(missing, 801));
         EXPECT_FALSE(b.ModifyCallUserStatus(77, 801));
         // A failed change leaves the caller's record as it was.
         EXPECT_EQ(missing.strNumber, "");
       }},
      {"merge keeps the stored call id and user id, takes the rest",
       [](CCallUserManager& b) {
         // The argument works in both directions: its number and status go into the book, while
         // its user id 999 is overwritten with the stored 5001. Afterwards the stored entry and
         // the argument are equal.
         CallUserInfo incoming = Callee(1, "100-new", 802);
         incoming.dwUserID = 999;
         ASSERT_TRUE(b.MergeCallUser(incoming));
         EXPECT_EQ(incoming.dwUserID, 5001u);
         CallUserInfo out;
         b.GetCallUserByCallID(1, out);
         EXPECT_EQ(out, incoming);
         CallUserInfo unknown = Callee(50, "5");
         EXPECT_FALSE(b.MergeCallUser(unknown));
       }},
      {"filters by the three sets",
       [](CCallUserManager& b) {
         std::list<CallUserInfo> all{Callee(1, "a"), Callee(2, "b"), Callee(3, "c")};
         auto list = all;
         // This filter keeps the members of its set, while the history and calling filters drop
         // the members of theirs. That is why an empty set clears the list here and leaves it
         // whole below.
         b.TestInNotInMeetingUserList(list);  // empty set: nothing kept
         EXPECT_TRUE(list.empty());
         list = all;
         b.TestInHistoryUserList(list);  // empty set: everything kept
         EXPECT_EQ(Ids(list), (std::vector<uint32_t>{1, 2, 3}));
         // Marked in the order 3, 1, but the result is 1, 3: the filtered list keeps its own
         // order.
         b.AddNotInMeetingUser(3);
         b.AddNotInMeetingUser(1);
         b.AddCallHistoryUser(2);
         b.AddCallingUser(1);
         list = all;
         b.TestInNotInMeetingUserList(list);
         EXPECT_EQ(Ids(list), (std::vector<uint32_t>{1, 3}));
         list = all;
         b.TestInHistoryUserList(list);
         EXPECT_EQ(Ids(list), (std::vector<uint32_t>{1, 3}));
         list = all;
         b.TestInCallingUserList(list);
         EXPECT_EQ(Ids(list), (std::vector<uint32_t>{2, 3}));
       }},
      {"status filter keeps matches and says whether any are left",
       [](CCallUserManager& b) {
         std::list<CallUserInfo> list{Callee(1, "a", 801), Callee(2, "b", 803), Callee(3, "c", 801)};
         EXPECT_TRUE(b.TestCallUserSatus(list, 801));
         EXPECT_EQ(Ids(list), (std::vector<uint32_t>{1, 3}));
         // The filter works in place, so this call sees just the entries 1 and 3 left by the first
         // one. Neither has status 804, so the list ends empty and the answer is false.
         EXPECT_FALSE(b.TestCallUserSatus(list, 804));
         EXPECT_TRUE(list.empty());
       }},
      {"pending lists come out oldest first across writes; Clear keeps them, Init empties them",
       [](CCallUserManager& b) {
         b.WriteCallList({4, 5});
         b.WriteCallList({6});
         b.WriteHangupList({8});
         b.Clear();
         EXPECT_FALSE(b.IsHaveCallPhone());
         uint32_t id = 0;
         // Reading takes the id off the pending list, which is what ends the loop below.
         std::vector<uint32_t> read;
         while (b.ReadCallList(id)) read.push_back(id);
         EXPECT_EQ(read, (std::vector<uint32_t>{4, 5, 6}));
         b.WriteCallList({7});
         b.Init();
         EXPECT_FALSE(b.ReadCallList(id));
         // Id 8 was written before Clear and has not been read, so it is Init that removed it.
         EXPECT_FALSE(b.ReadHangupList(id));
       }},
      {"restore list survives Init and Clear, only ClearRestoreCallList empties it",
       [](CCallUserManager& b) {
         std::list<CallUserInfo> out;
         EXPECT_FALSE(b.GetRestoreCallList(out));
         EXPECT_TRUE(b.AddRestoreCallList({Callee(1, "a"), Callee(2, "b")}));
         b.Init();
         b.Clear();
         EXPECT_TRUE(b.GetRestoreCallList(out));
         EXPECT_EQ(Ids(out), (std::vector<uint32_t>{1, 2}));
         b.ClearRestoreCallList();
         EXPECT_FALSE(b.GetRestoreCallList(out));
         // The list still held callees 1 and 2 from the earlier call, so a get that finds nothing
         // must also empty the caller's list.
         EXPECT_TRUE(out.empty());
       }},
      {"cover replaces the entry and its number",
       [](CCallUserManager& b) {
         EXPECT_EQ(b.CoverCallUser(Callee(1, "111", 802)), 1);
         CallUserInfo out;
         ASSERT_TRUE(b.GetCallUserByPhone("111", out));
         EXPECT_EQ(out.dwCallID, 1u);
         // The map starts with a foreign entry 99. It must be gone afterwards, so the call
         // replaces the map's content and does not merge into it. The size 3 shows that covering
         // callee 1 added no fourth entry.
         std::map<uint32_t, CallUserInfo> all{{99, Callee(99, "x")}};
         EXPECT_TRUE(b.GetAllCallPhone(all));
         EXPECT_EQ(all.size(), 3u);
         EXPECT_EQ(all.count(99), 0u);
       }},
  };
  // Callee 1 has to be added before callee 3, because they share the number "100" and the first
  // one added answers for it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCallUserManager book;
    book.Init();
    book.AddCallUser(Callee(1, "100", 801));
    book.AddCallUser(Callee(2, "200", 803, 42));
    book.AddCallUser(Callee(3, "100", 0));
    c.check(book);
  }
}

}  // namespace
