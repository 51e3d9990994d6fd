// The participant lists over the core's user list: who is listed and in
// which order, who is speaking or asking, the count, and the throttle that
// folds a crowd entering into a few rebuilds.
#include "app/ui/meeting/people/participant_lists.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/ui/meeting/people/tests/ms_clock.h"
#include "app/ui/meeting/people/tests/people_fixture.h"

namespace {

using people_test::MsClock;
using people_test::Room;
using people_test::UserDef;
using zvpeople::kNoParticipantID;
using zvpeople::ParticipantLists;
using zvpeople::ParticipantTab;

// Takes down what the lists report so a test can check it afterwards. Rows and menu closings are
// kept in the order they came, while counts keep just the latest value per tab. The lists are
// given its address, so each test declares it before them and it outlives them.
class Recorder : public zvpeople::ParticipantListsObserver {
 public:
  void listChanged(ParticipantTab tab) override { ++reloads[tab]; }
  void rowChanged(ParticipantTab tab, uint64_t id) override { rows.push_back({tab, id}); }
  // A later report overwrites the earlier one. Reading a tab that was never reported yields 0 from
  // the map, so an expected non-zero count also proves that a report came.
  void countChanged(ParticipantTab tab, int64_t count) override { counts[tab] = count; }
  void hideMenu(uint64_t id) override { hidden.push_back(id); }
  std::map<ParticipantTab, int> reloads;
  std::vector<std::pair<ParticipantTab, uint64_t>> rows;
  std::map<ParticipantTab, int64_t> counts;
  std::vector<uint64_t> hidden;
};

// Gives the expected ids a type that EXPECT_EQ can compare. A bare braced list would be split at
// its commas by the macro.
std::vector<uint64_t> Ids(std::initializer_list<uint64_t> ids) { return ids; }

// One entry notification is enough to list the whole room, because the rebuild reads the full user
// list and not just the participant passed in.
TEST(ParticipantOrder, LocalFirstPresenterSecondSkipsNeverListedAndOffline) {
  Room room(5);
  // The user list sorts by seat, level, right, then nickname; the panel
  // then pulls the local participant to the top and the presenter under it.
  room.Add({.id = 1, .nick = "ann", .right = 3});
  // Terminal 16, offline state 1 and group 2 each keep one participant out, which leaves 1, 2, 3
  // and 5.
  room.Add({.id = 2, .nick = "bob"});
  room.Add({.id = 3, .nick = "cat", .data = 2});
  room.Add({.id = 4, .nick = "gateway", .terminal = 16});
  room.Add({.id = 5, .nick = "me"});
  room.Add({.id = 6, .nick = "dan", .state = 1});
  room.Add({.id = 7, .nick = "eve", .group = 2});
  MsClock clock;
  ParticipantLists lists(room.source(), clock);
  lists.OnUserEnter(room.Obj(5));
  // Local 5 comes first and 3, holding data state 2, second. Then 1 precedes 2 as in the user
  // list, giving 5, 3, 1, 2.
  EXPECT_EQ(lists.tableData_AllUser(), Ids({5, 3, 1, 2}));
  EXPECT_EQ(lists.participantsCount(), 4);
}

TEST(ParticipantOrder, PureOrderCases) {
  // The defaults describe an ordinary online participant who gets listed, so each case spells out
  // just what makes its user special: user(9, 2) is a presenter, user(3, 0, 1, 1) is offline.
  auto user = [](uint64_t id, uint8_t data = 0, int terminal = 1, uint8_t state = 0) {
    zvmodels::RoomUserInfoObj u;
    u.dwUserID = id;
    u.bDataState = data;
    u.TerminalType = terminal;
    u.bUserState = state;
    return u;
  };
  struct Case {
    const char* name;
    std::vector<zvmodels::RoomUserInfoObj> users;
    uint64_t local;
    std::vector<uint64_t> expected;
  };
  const Case cases[] = {
      {"empty", {}, 1, {}},
      {"presenter before anyone else is appended", {user(9, 2), user(1), user(2)}, 1, {1, 9, 2}},
      {"presenter in the middle moves up", {user(1), user(2), user(3), user(4, 2)}, 1, {1, 4, 2, 3}},
      {"local participant not first in the user list", {user(2), user(3), user(1)}, 1, {1, 2, 3}},
      {"local presenter stays first", {user(1, 2), user(2)}, 1, {1, 2}},
      {"terminal 16 and offline skipped", {user(1), user(2, 0, 16), user(3, 0, 1, 1), user(4)}, 1, {1, 4}},
      {"duplicate id listed once", {user(1), user(2), user(2), user(3)}, 1, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The order is a function of the users and the local id alone, so no room, clock or observer
    // is needed here. In the second case 9 comes first in the input, yet the local 1 must still
    // end up above it: 1, 9, 2.
    EXPECT_EQ(ParticipantLists::OrderForAll(c.users, c.local), c.expected);
  }
}

TEST(ParticipantCount, IgnoresTheNoParticipantId) {
  Room room(1);
  room.Add({.id = 1, .nick = "me"});
  room.Add({.id = static_cast<uint32_t>(kNoParticipantID), .nick = "nobody"});
  room.Add({.id = 3, .nick = "zed"});
  MsClock clock;
  Recorder seen;
  ParticipantLists lists(room.source(), clock);
  lists.setObserver(&seen);
  lists.OnUserEnter(room.Obj(1));
  // The reserved id still takes a row, so the list holds three entries while both the count and
  // the reported count are 2. The count is therefore not simply the list's size.
  EXPECT_EQ(lists.tableData_AllUser().size(), 3u);
  EXPECT_EQ(lists.participantsCount(), 2);
  EXPECT_EQ(seen.counts[ParticipantTab::kAll], 2);
}

// Each step changes one participant's record in the user list and passes
// the notification on; the active and request lists must follow.
TEST(ParticipantMembership, ActiveAndRequestFollowAudioAndDataStates) {
  // The steps share one room and one set of lists, so each expectation builds on the steps before
  // it and their order matters.
  struct Step {
    const char* what;
    UserDef user;
    bool state_change;  // updateUserState, else UpdateUserInfo
    std::vector<uint64_t> active;
    std::vector<uint64_t> request;
  };
  // Audio 2 puts a participant in the active list; audio 1 or data 1 puts them in the request
  // list. Cat holds both requests for a while, so being granted the data right (data 2) does not
  // remove her until her audio request goes back to 0 as well.
  const Step steps[] = {
      {"bob applies to speak", {.id = 2, .nick = "bob", .audio = 1}, true, {}, {2}},
      {"cat applies for the data right", {.id = 3, .nick = "cat", .data = 1}, true, {}, {2, 3}},
      {"bob is given the floor", {.id = 2, .nick = "bob", .audio = 2}, true, {2}, {3}},
      {"cat also applies to speak", {.id = 3, .nick = "cat", .data = 1, .audio = 1}, false, {2}, {3}},
      {"cat gets the data right, still asks to speak", {.id = 3, .nick = "cat", .data = 2, .audio = 1}, true, {2}, {3}},
      {"cat's floor request withdrawn", {.id = 3, .nick = "cat", .data = 2, .audio = 0}, true, {2}, {}},
      {"grouped speaker is still active", {.id = 4, .nick = "grp", .audio = 2, .group = 2}, false, {2, 4}, {}},
      {"bob's floor closed", {.id = 2, .nick = "bob", .audio = 0}, true, {4}, {}},
  };
  Room room(1);
  room.Add({.id = 1, .nick = "me"});
  room.Add({.id = 2, .nick = "bob"});
  room.Add({.id = 3, .nick = "cat"});
  room.Add({.id = 4, .nick = "grp", .group = 2});
  MsClock clock;
  ParticipantLists lists(room.source(), clock);
  for (uint64_t id : {1, 2, 3, 4}) lists.OnUserEnter(room.Obj(id));
  // The clock stands still throughout the loop, so these checks also show that the active and
  // request lists follow at once and do not wait for the throttled rebuild.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    room.Modify(step.user);
    if (step.state_change) {
      lists.updateUserState(room.Obj(step.user.id));
    } else {
      lists.UpdateUserInfo(room.Obj(step.user.id));
    }
    EXPECT_EQ(lists.tableData_ActiveUser(), step.active);
    EXPECT_EQ(lists.tableData_ReqUser(), step.request);
  }
  // The four entries came at the same instant, so the full list needs its delayed rebuild to run.
  // Cat now holds data state 2 and therefore stands above bob.
  clock.Advance(1000);
  EXPECT_EQ(lists.tableData_AllUser(), Ids({1, 3, 2})) << "the grouped participant is never in all";
}

TEST(ParticipantMembership, LeavingTakesTheIdOutOfEveryListEvenWhenTheRecordIsGone) {
  Room room(1);
  room.Add({.id = 1, .nick = "me"});
  room.Add({.id = 2, .nick = "bob", .audio = 2});
  room.Add({.id = 3, .nick = "cat", .audio = 1});
  MsClock clock;
  Recorder seen;
  ParticipantLists lists(room.source(), clock);
  lists.setObserver(&seen);
  for (uint64_t id : {1, 2, 3}) {
    lists.OnUserEnter(room.Obj(id));
    // The pause lets each entry's rebuild finish before the next one, so no throttled work is left
    // when the leaving starts.
    clock.Advance(600);
  }
  ASSERT_EQ(lists.tableData_ActiveUser(), Ids({2}));
  ASSERT_EQ(lists.tableData_ReqUser(), Ids({3}));

  // Bob goes offline (the record stays): out of every list.
  room.Edit(2, [](RoomUserInfo& u) {
    u.bUserState = 1;
    u.audioChannel.bState = 0;
  });
  // The clock is not moved after this call, so the full list must drop the id immediately, without
  // the delay that entries can meet.
  lists.OnUserLeave(2);
  EXPECT_EQ(lists.tableData_AllUser(), Ids({1, 3}));
  EXPECT_TRUE(lists.tableData_ActiveUser().empty());
  EXPECT_EQ(seen.hidden, Ids({2})) << "the menu of a leaving participant is closed first";

  // Cat's record is removed before the notification arrives.
  room.Remove(3);
  // Leaving is announced by id alone, so the lists must find and remove it without looking up a
  // record.
  lists.OnUserLeave(3);
  EXPECT_EQ(lists.tableData_AllUser(), Ids({1}));
  EXPECT_TRUE(lists.tableData_ReqUser().empty());
  EXPECT_EQ(lists.participantsCount(), 1);
}

// Twenty participants entering 100 ms apart: the first at once, then one
// delayed rebuild pending at a time, the list complete 0.3 s after the
// last. With entries at 0, 100, ... 1900 ms: immediate at 0, delayed at
// 400, 700, 1000, 1300, 1600, 1900 and 2200 ms.
TEST(ParticipantThrottle, TwentyEntries100MsApart) {
  Room room(1);
  room.Add({.id = 1, .nick = "me"});
  MsClock clock;
  Recorder seen;
  ParticipantLists lists(room.source(), clock);
  lists.setObserver(&seen);
  std::vector<int64_t> rebuild_times;
  uint64_t rebuilds = 0;
  // Called right after the clock moves and again after each entry, so it catches both delayed and
  // immediate rebuilds. Delayed ones fall due on multiples of 100 ms, the same step the loop uses,
  // so the elapsed time noted is the exact time of the rebuild.
  auto note = [&] {
    if (lists.rebuildCount() != rebuilds) {
      rebuilds = lists.rebuildCount();
      rebuild_times.push_back(clock.ElapsedMs());
    }
  };
  for (int i = 0; i < 20; ++i) {
    // Timers due at this instant fire before the new participant is added. The entry at 100 ms
    // starts a rebuild due at 400, which also serves those at 200 and 300; the entry at 400 just
    // misses it and starts the next, due at 700.
    clock.AdvanceTo(i * 100);
    note();
    const uint32_t id = 100 + i;
    room.Add({.id = id, .nick = "user" + std::to_string(i)});
    lists.OnUserEnter(room.Obj(id));
    note();
    EXPECT_LE(clock.PendingCount(), 1u);
    if (i == 0) {
      // The two are the new entry and the local participant, who is in the room without having
      // been announced.
      EXPECT_EQ(lists.tableData_AllUser().size(), 2u) << "the first entry is listed at once";
    }
  }
  EXPECT_FALSE(lists.canReloadData());
  // The rebuild at 1900 ms ran before the last participant was added, so the list holds 20 of the
  // 21 until the one at 2200.
  EXPECT_LT(lists.tableData_AllUser().size(), 21u);
  clock.AdvanceTo(1900 + 300);
  note();
  EXPECT_EQ(lists.tableData_AllUser().size(), 21u);
  EXPECT_TRUE(lists.canReloadData());
  EXPECT_EQ(rebuild_times, (std::vector<int64_t>{0, 400, 700, 1000, 1300, 1600, 1900, 2200}));
  EXPECT_EQ(seen.counts[ParticipantTab::kAll], 21);
  EXPECT_EQ(clock.PendingCount(), 0u);
}

TEST(ParticipantThrottle, DestroyDropsThePendingRebuildAndEmptiesTheLists) {
  Room room(1);
  room.Add({.id = 1, .nick = "me", .audio = 2});
  room.Add({.id = 2, .nick = "bob", .audio = 1});
  MsClock clock;
  Recorder seen;
  auto lists = std::make_unique<ParticipantLists>(room.source(), clock);
  lists->setObserver(&seen);
  lists->OnUserEnter(room.Obj(1));
  lists->OnUserEnter(room.Obj(2));
  // The first entry rebuilds at once and the second, at the same instant, has to wait, which
  // leaves exactly one timer for destroy to cancel.
  ASSERT_EQ(clock.PendingCount(), 1u);
  lists->destroy();
  EXPECT_EQ(clock.PendingCount(), 0u);
  EXPECT_TRUE(lists->tableData_AllUser().empty());
  EXPECT_TRUE(lists->tableData_ActiveUser().empty());
  EXPECT_TRUE(lists->tableData_ReqUser().empty());
  EXPECT_EQ(lists->participantsCount(), 0);
  // A controller destroyed with a rebuild pending must not be called back.
  lists->OnUserEnter(room.Obj(1));
  clock.Advance(100);
  lists->OnUserEnter(room.Obj(2));
  lists.reset();
  // Moves well past the 300 ms delay. A timer that survived the reset would fire here into a
  // deleted object.
  clock.Advance(1000);
}

TEST(ParticipantRows, UpdatesRedrawTheRowOfTheListsThatHoldIt) {
  Room room(1);
  room.Add({.id = 1, .nick = "me"});
  room.Add({.id = 2, .nick = "bob", .audio = 2});
  MsClock clock;
  Recorder seen;
  ParticipantLists lists(room.source(), clock);
  lists.setObserver(&seen);
  lists.OnUserEnter(room.Obj(1));
  // Leaves the throttle time to open again, so bob's entry is listed at once. The clock does not
  // move after it, yet his row in the full list is expected below.
  clock.Advance(600);
  lists.OnUserEnter(room.Obj(2));
  // Drops whatever the entries reported, so that the comparison sees the update's rows alone.
  seen.rows.clear();
  room.Modify({.id = 2, .nick = "bobby", .audio = 2});
  // Just the id is passed, so the lists look the record up themselves. Bob is speaking and is held
  // by two lists, hence one row report for each, the full list first.
  lists.OnUserUpdateByUserID(2);
  EXPECT_EQ(seen.rows, (std::vector<std::pair<ParticipantTab, uint64_t>>{{ParticipantTab::kAll, 2},
                                                                        {ParticipantTab::kActive, 2}}));
  EXPECT_EQ(seen.hidden.back(), 2u);
  seen.rows.clear();
  lists.OnUserUpdateByUserID(99);  // unknown: nothing
  EXPECT_TRUE(seen.rows.empty());
}

}  // namespace
