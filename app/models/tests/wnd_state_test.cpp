/*
 * Checks how the window-state objects compare and copy, then how they convert to and from
 * MeetingWndState records. Block makes single items for the hand-written cases, and RandomState
 * fills whole states for the round trip. Areas compare their items by pointer, so converted areas
 * never equal their source once they hold items; ExpectSameValues compares them by value instead.
 * The conversion tests also fix what happens to empty lists, to numbers too large for the record
 * and to null arguments.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/models/tests/log_capture.h"
#include "app/models/tests/random_values.h"
#include "app/models/wndstate/room_wnd_state_obj1.h"
#include "app/models/wndstate/wnd_state_conversions.h"

namespace {

using zvmodels::AreaDataObj;
using zvmodels::DataBlockObj;
using zvmodels::RoomWndStateObj;
using zvmodels::testing::LogCapture;
using zvmodels::testing::RandomValues;

// Every call makes a new object, so two calls with the same arguments give items that are equal by
// value but not the same item.
std::shared_ptr<DataBlockObj> Block(uint8_t pos, uint64_t id) {
  auto block = std::make_shared<DataBlockObj>();
  block->pos = pos;
  block->dataType = 6;
  block->dataID = id;
  return block;
}

TEST(WndStateObjectsTest, AreasCompareTheirItemsByIdentity) {
  AreaDataObj a;
  a.id = 1;
  a.dataBlockList = {Block(0, 5), Block(1, 6)};
  AreaDataObj b;
  b.id = 1;
  b.dataBlockList = {Block(0, 5), Block(1, 6)};
  // Shows first that the items are equal by value, so that the inequality of the areas below can
  // only come from identity.
  ASSERT_TRUE(a.dataBlockList[0]->isEqualTo(*b.dataBlockList[0]));
  EXPECT_FALSE(a.isEqualTo(b));  // equal values, different items

  AreaDataObj c;
  c.copy(a);
  EXPECT_TRUE(c.isEqualTo(a));
  EXPECT_EQ(c.dataBlockList[1], a.dataBlockList[1]);  // shared, not duplicated
  c.dataBlockList.pop_back();  // the list itself is c's own
  EXPECT_EQ(a.dataBlockList.size(), 2u);

  const AreaDataObj d = AreaDataObj::newCopy(a);
  EXPECT_TRUE(d.isEqualTo(a));
  AreaDataObj reordered = AreaDataObj::newCopy(a);
  // The same two items in another order make a different area: the position in the list counts.
  std::swap(reordered.dataBlockList[0], reordered.dataBlockList[1]);
  EXPECT_FALSE(reordered.isEqualTo(a));
}

TEST(WndStateObjectsTest, ItemsIgnoreThePollingStateInComparisonAndCopy) {
  DataBlockObj a;
  a.pos = 3;
  a.dataID = 9;
  a.pollStateID = 1;
  DataBlockObj b = a;
  // pollStateID is the one field in which a and b now differ.
  b.pollStateID = 2;
  EXPECT_TRUE(a.isEqualTo(b));
  DataBlockObj c;
  c.pollStateID = 77;
  c.copy(a);
  // copy() leaves the receiver's own 77 in place instead of taking the 1 of a, and the two still
  // compare equal.
  EXPECT_EQ(c.pollStateID, 77u);
  EXPECT_TRUE(c.isEqualTo(a));
  // The counter-check: a field that does count makes the comparison fail.
  b.userData = 1;
  EXPECT_FALSE(a.isEqualTo(b));
}

TEST(WndStateObjectsTest, StateCopyFillsTheReceiversOwnAreas) {
  const RoomWndStateObj fresh;
  EXPECT_FALSE(fresh.IsHaveFullArea());
  EXPECT_EQ(fresh.layoutMode, 1);
  EXPECT_EQ(fresh.tabArea.id, 1);
  EXPECT_EQ(fresh.splitArea.style, 2);
  EXPECT_EQ(fresh.fullDataBlock.dataType, 6);
  RoomWndStateObj other;
  // The default style of splitArea is 2, so this one nested value is enough to make the whole
  // states unequal.
  other.splitArea.style = 1;
  EXPECT_FALSE(fresh.isEqualTo(other));

  RoomWndStateObj source;
  source.layoutMode = 4;
  source.fullArea.idSet = {1, 2};
  source.tabArea.dataBlockList = {Block(0, 5)};
  source.fullDataBlock.dataID = 8;
  // The receiver is expected to keep its 0 and still equal the source, as the polling state is
  // neither copied nor compared.
  source.fullDataBlock.pollStateID = 3;
  RoomWndStateObj receiver;
  receiver.copy(source);
  EXPECT_TRUE(receiver.isEqualTo(source));
  EXPECT_TRUE(receiver.IsHaveFullArea());
  EXPECT_EQ(receiver.fullDataBlock.pollStateID, 0u);
  // The areas are the receiver's own: changing the source's leaves them.
  source.tabArea.style = 9;
  // The source now has three ids; the receiver must still have the two it copied.
  source.fullArea.idSet.push_back(3);
  EXPECT_EQ(receiver.tabArea.style, 1);
  EXPECT_EQ(receiver.fullArea.idSet.size(), 2u);
  EXPECT_FALSE(receiver.isEqualTo(source));
}

TEST(WndStateObjectsTest, OlderStateCopiesIntoItsArgument) {
  const zvmodels::RoomWndStateObj1 fresh;
  zvmodels::RoomWndStateObj1 other;
  // Each value set here differs from the default checked below, so copyTo has to write every one
  // of them. The call goes from fresh into its argument, the opposite direction to copy().
  other.bMode = 7;
  other.bDataActive = 0;
  other.bVideoRelayID = 0;
  other.fullVideoMedia = {42, 3};
  EXPECT_FALSE(fresh.isEqualTo(other));
  fresh.copyTo(other);
  EXPECT_EQ(other.bMode, 2);
  EXPECT_EQ(other.bDataActive, 1);
  EXPECT_EQ(other.bVideoRelayID, 1);
  EXPECT_EQ(other.fullVideoMedia.dwUserID, 0u);
  EXPECT_TRUE(fresh.isEqualTo(other));
}

// Draws only values that a record can hold: full-screen ids come from uint8_t and dataID from U32,
// because wndStateFromObj refuses larger ones. pollStateID is left at its default.
RoomWndStateObj RandomState(RandomValues& r) {
  RoomWndStateObj o;
  o.screenID = r.Num<uint8_t>();
  o.layoutMode = r.Num<int32_t>();
  o.fullArea.style = r.Num<int32_t>();
  o.fullArea.userData = r.Num<int32_t>();
  // The count is drawn once, when the loop starts, so the draws in the body do not change the
  // length of the list.
  for (size_t i = r.Count(4); i > 0; --i) o.fullArea.idSet.push_back(r.Num<uint8_t>());
  for (AreaDataObj* area : {&o.tabArea, &o.splitArea}) {
    area->id = r.Num<uint8_t>();
    area->screenID = r.Num<uint8_t>();
    area->style = r.Num<int32_t>();
    area->userData = r.Num<int32_t>();
    for (size_t i = r.Count(4); i > 0; --i) {
      auto block = std::make_shared<DataBlockObj>();
      block->pos = r.Num<uint8_t>();
      block->dataType = r.Num<int32_t>();
      block->dataID = r.U32();
      block->userData = r.Num<uint32_t>();
      area->dataBlockList.push_back(block);
    }
  }
  o.fullDataBlock.pos = r.Num<uint8_t>();
  o.fullDataBlock.dataType = r.Num<int32_t>();
  o.fullDataBlock.dataID = r.U32();
  o.fullDataBlock.userData = r.Num<uint32_t>();
  return o;
}

// Items come back as new objects: compared by value here, item by item.
void ExpectSameValues(const AreaDataObj& a, const AreaDataObj& b) {
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.screenID, b.screenID);
  EXPECT_EQ(a.style, b.style);
  EXPECT_EQ(a.userData, b.userData);
  // ASSERT leaves only this function, before the loop could index a shorter list. The calling test
  // goes on and has to look for the failure itself.
  ASSERT_EQ(a.dataBlockList.size(), b.dataBlockList.size());
  for (size_t i = 0; i < a.dataBlockList.size(); ++i) {
    EXPECT_TRUE(a.dataBlockList[i]->isEqualTo(*b.dataBlockList[i])) << i;
    // Compares the pointers: a conversion there and back must make new items, not hand over the
    // old ones.
    EXPECT_NE(a.dataBlockList[i], b.dataBlockList[i]);
  }
}

TEST(WndStateConversionsTest, RandomStatesRoundTripThroughTheirRecords) {
  RandomValues r(6633);
  for (int round = 0; round < 300; ++round) {
    const RoomWndStateObj state = RandomState(r);
    // The record and the object are new in every round. An empty list leaves the target's list
    // alone, so reused ones would bring back items from an earlier round.
    MeetingWndState record;
    ASSERT_TRUE(zvmodels::wndStateFromObj(&state, &record));
    RoomWndStateObj back;
    ASSERT_TRUE(zvmodels::wndStateToObj(&record, &back));
    EXPECT_EQ(back.screenID, state.screenID);
    EXPECT_EQ(back.layoutMode, state.layoutMode);
    EXPECT_TRUE(back.fullArea.isEqualTo(state.fullArea));
    ExpectSameValues(back.tabArea, state.tabArea);
    ExpectSameValues(back.splitArea, state.splitArea);
    EXPECT_TRUE(back.fullDataBlock.isEqualTo(state.fullDataBlock));
    // Neither EXPECT nor an ASSERT inside ExpectSameValues ends this test, so it stops here at the
    // first bad round and names it.
    if (HasFailure()) FAIL() << "round " << round;
  }
}

TEST(WndStateConversionsTest, EmptyListsLeaveTheTargetsListsInPlace) {
  MeetingWndState record;
  record.dataArea.nStyle = 5;  // no blocks
  record.videoArea.lsBlock = {{1, 6, 44, 0}};
  RoomWndStateObj state;
  const auto kept = Block(0, 5);
  state.tabArea.dataBlockList = {kept};
  state.fullArea.idSet = {4};
  // dataArea goes to tabArea and videoArea to splitArea, so one call shows both outcomes: an area
  // without blocks keeps its old items but takes the new style, and an area with blocks gets them.
  ASSERT_TRUE(zvmodels::wndStateToObj(&record, &state));
  EXPECT_EQ(state.tabArea.style, 5);
  ASSERT_EQ(state.tabArea.dataBlockList.size(), 1u);
  EXPECT_EQ(state.tabArea.dataBlockList[0], kept);
  EXPECT_EQ(state.fullArea.idSet, std::vector<int32_t>{4});
  ASSERT_EQ(state.splitArea.dataBlockList.size(), 1u);
  EXPECT_EQ(state.splitArea.dataBlockList[0]->dataID, 44u);

  MeetingWndState target;
  target.vFullIDs = {9, 8};
  target.dataArea.lsBlock = {{2, 1, 3, 4}};
  RoomWndStateObj empty;
  ASSERT_TRUE(zvmodels::wndStateFromObj(&empty, &target));
  // The same rule in the other direction: an object with empty lists does not clear the record's
  // ids or blocks.
  EXPECT_EQ(target.vFullIDs, (std::vector<uint8_t>{9, 8}));
  EXPECT_EQ(target.dataArea.lsBlock.size(), 1u);
}

TEST(WndStateConversionsTest, ValuesTheRecordCannotHoldLeaveTheRecordWhole) {
  struct Case {
    const char* log;
    void (*set)(RoomWndStateObj&);
  };
  // Cut to fit, these values would look valid: 256 becomes 0 and -1 becomes 255 in 8 bits, while
  // 4294967301, which is 2^32 + 5, becomes 5 in 32 bits. In the first case a good id comes before
  // the bad one, so the refusal must also cover what was already accepted.
  const Case cases[] = {
      {"full-screen id 256", [](RoomWndStateObj& o) { o.fullArea.idSet = {1, 256}; }},
      {"full-screen id -1", [](RoomWndStateObj& o) { o.fullArea.idSet = {-1}; }},
      {"dataID 4294967301", [](RoomWndStateObj& o) { o.splitArea.dataBlockList = {Block(0, (uint64_t{1} << 32) + 5)}; }},
      {"dataID", [](RoomWndStateObj& o) { o.fullDataBlock.dataID = uint64_t{1} << 40; }},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so a line logged by another case cannot satisfy the check.
    LogCapture log;
    RoomWndStateObj state;
    // A valid value beside the bad one: a conversion that wrote fields as it went could leave it
    // in the record, and the comparison with before would show that.
    state.layoutMode = 3;
    c.set(state);
    MeetingWndState record;
    const MeetingWndState before = record;
    EXPECT_FALSE(zvmodels::wndStateFromObj(&state, &record)) << c.log;
    EXPECT_EQ(record, before) << c.log;
    EXPECT_TRUE(log.Contains(c.log)) << c.log;
  }
}

TEST(WndStateConversionsTest, MissingItemsAndObjectsAreSkippedOrRefused) {
  LogCapture log;
  AreaDataObj area;
  area.dataBlockList = {Block(1, 2), nullptr, Block(3, 4)};
  MeetingWndState::AreaData record;
  ASSERT_TRUE(zvmodels::areaDataFromObj(&area, &record));
  // The null item leaves no gap: two blocks remain, and the last one is the item that followed it.
  ASSERT_EQ(record.lsBlock.size(), 2u);
  EXPECT_EQ(record.lsBlock.back().nDataID, 4);
  EXPECT_TRUE(log.Contains("skipped a missing item"));

  // The line about the skipped item must go, because the lines are counted at the end.
  log.Clear();
  MeetingWndState state_record;
  RoomWndStateObj state;
  VideoPollingState polling;
  const bool results[] = {
      zvmodels::wndStateToObj(nullptr, &state),
      zvmodels::wndStateFromObj(nullptr, &state_record),
      zvmodels::wndStateFromObj(&state, nullptr),
      zvmodels::areaDataToObj(&record, nullptr),
      zvmodels::fullAreaFromObj(nullptr, &state_record),
      zvmodels::dataBlockFromObj(nullptr, nullptr),
      zvmodels::videoPollingStateToObj(&polling, nullptr),
  };
  for (size_t i = 0; i < std::size(results); ++i) EXPECT_FALSE(results[i]) << i;
  // Exactly one line for each refusal, also for the dataBlockFromObj call where both arguments are
  // missing.
  EXPECT_EQ(log.Count(), std::size(results));
}

TEST(WndStateConversionsTest, PollingStateWidensItsNumbersAndKeepsTheMediaId) {
  // The two large values have their top bit set. Widened through a signed 32-bit type they would
  // turn into -1 and -2147483648.
  const VideoPollingState record{3, 1, 2, 4, 0xFFFFFFFF, 0x80000000, 11};
  zvmodels::VideoPollingStateObj obj;
  // The record has no media id, so the 5 set here has to come through as the eighth value of the
  // expected object.
  obj.mediaID = 5;
  ASSERT_TRUE(zvmodels::videoPollingStateToObj(&record, &obj));
  EXPECT_EQ(obj, (zvmodels::VideoPollingStateObj{3, 1, 2, 4, 0xFFFFFFFF, 0x80000000, 11, 5}));
}

}  // namespace
