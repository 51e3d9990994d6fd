// The corrections a received window state goes through, one row each, and
// the layout a window starts with by its configuration.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "app/ui/meeting/frame/tests/recording_parts.h"
#include "app/ui/meeting/frame/wnd_state_rules.h"

namespace zvframe {
namespace {

using frame_test::StateText;
using zvmodels::DataBlockObj;
using zvmodels::RoomWndStateObj;

// The polling rows match userData against the position in fullDataBlock.userData, and dataID is
// then what searchItemPollStateID is asked for.
std::shared_ptr<DataBlockObj> Block(int32_t type, uint64_t id, uint32_t user) {
  auto b = std::make_shared<DataBlockObj>();
  b->dataType = type;
  b->dataID = id;
  b->userData = user;
  return b;
}

// One row: received edits a default state, context edits the surroundings, and either may be null
// to keep the defaults. The expected text reads layout mode, split, full area ids, then the
// full-screen block's type and id: "3/9/{}/6:0" is mode 3, split 9, no full area, type 6 with id
// 0.
struct Case {
  const char* name;
  std::function<void(RoomWndStateObj*)> received;
  bool validFull = true;
  std::function<void(ReceiveContext*, RoomWndStateObj* current)> context;
  const char* expected;  // StateText, or nullptr: dropped
};

// A state no row has touched reads "1/0/{}/6:0", so whatever differs from that in an expected text
// comes from the row's own edits or from a correction.
TEST(WndStateRules, EachCorrectionOfAReceivedState) {
  const Case cases[] = {
      {"not valid full: the receiver keeps its own full area",
       [](RoomWndStateObj* s) { s->fullArea.idSet = {2}; }, false,
       [](ReceiveContext*, RoomWndStateObj* cur) { cur->fullArea.idSet = {1}; }, "1/0/{1}/6:0"},
      {"valid full: the sender's full area holds",
       [](RoomWndStateObj* s) { s->fullArea.idSet = {2}; }, true,
       [](ReceiveContext*, RoomWndStateObj* cur) { cur->fullArea.idSet = {1}; }, "1/0/{2}/6:0"},
      {"split layout never has the data area full",
       [](RoomWndStateObj* s) {
         // Id 1, the data area, is taken out of the set while split 9 stays.
         s->layoutMode = 3;
         s->splitArea.userData = 9;
         s->fullArea.idSet = {1};
       },
       true, nullptr, "3/9/{}/6:0"},
      {"1001 above the wall's maximum is the six split",
       [](RoomWndStateObj* s) {
         // 1001 is not held to the maximum like other values: with a maximum of 16 it becomes 6,
         // whereas 25 in the next row becomes 16.
         s->layoutMode = 3;
         s->splitArea.userData = 1001;
       },
       true, [](ReceiveContext* c, RoomWndStateObj*) { c->maxVideoSplitCount = 16; }, "3/6/{}/6:0"},
      {"a split above the maximum is the maximum",
       [](RoomWndStateObj* s) {
         s->layoutMode = 3;
         s->splitArea.userData = 25;
       },
       true, [](ReceiveContext* c, RoomWndStateObj*) { c->maxVideoSplitCount = 16; }, "3/16/{}/6:0"},
      {"product type 1 is always the train layout",
       [](RoomWndStateObj* s) {
         // Both values are replaced, giving mode 2 with split 3, so the product type outranks what
         // the sender asked for.
         s->layoutMode = 3;
         s->splitArea.userData = 9;
       },
       true, [](ReceiveContext* c, RoomWndStateObj*) { c->productType = kProductTrain; }, "2/3/{}/6:0"},
      {"both areas full: the data area alone, style 0",
       [](RoomWndStateObj* s) {
         s->fullArea.idSet = {1, 2};
         s->fullArea.style = 7;
       },
       true, nullptr, "1/0/{1}/6:0"},
      {"a full-screen video of an unknown user is dropped",
       [](RoomWndStateObj* s) {
         // Only user 2 is known here, so id 99 goes back to 0. Just the video is dropped; the
         // state itself is still accepted.
         s->fullDataBlock.dataType = 6;
         s->fullDataBlock.dataID = 99;
       },
       true, nullptr, "1/0/{}/6:0"},
      {"a full-screen video of a known user stays",
       [](RoomWndStateObj* s) {
         s->fullDataBlock.dataType = 6;
         s->fullDataBlock.dataID = 2;
       },
       true, nullptr, "1/0/{}/6:2"},
      {"split layout without a split gets 4",
       [](RoomWndStateObj* s) { s->layoutMode = 3; }, true, nullptr, "3/4/{}/6:0"},
      {"standard layout without a full area has split 0",
       [](RoomWndStateObj* s) { s->splitArea.userData = 9; }, true, nullptr, "1/0/{}/6:0"},
      {"standard layout with a full area keeps its split",
       [](RoomWndStateObj* s) {
         // The same split 9 is cleared in the row before; here the non-empty full area is what
         // keeps it.
         s->splitArea.userData = 9;
         s->fullArea.idSet = {2};
       },
       true, nullptr, "1/9/{2}/6:0"},
      {"a remembered virtual-share terminal with nobody presenting: standard, split 0",
       [](RoomWndStateObj* s) {
         s->layoutMode = 3;
         s->splitArea.userData = 9;
       },
       true,
       [](ReceiveContext* c, RoomWndStateObj*) {
         // Both conditions are needed. The row after this one sets the same flag with somebody
         // presenting, and mode 3 with split 9 survives.
         c->remoteVncHostRemembered = true;
         c->hasDataUser = [] { return false; };
       },
       "1/0/{}/6:0"},
      {"a remembered terminal while somebody presents changes nothing",
       [](RoomWndStateObj* s) {
         s->layoutMode = 3;
         s->splitArea.userData = 9;
       },
       true,
       [](ReceiveContext* c, RoomWndStateObj*) {
         c->remoteVncHostRemembered = true;
         c->hasDataUser = [] { return true; };
       },
       "3/9/{}/6:0"},
      {"a polled position shown by a tile becomes that tile's video",
       [](RoomWndStateObj* s) {
         s->fullDataBlock.dataType = 7;
         s->fullDataBlock.userData = 3;
         // Position 3 matches the second block, so the search is asked for 41, not 40. The tile it
         // returns supplies id 2, and the block's type turns from 7 into 6.
         s->splitArea.dataBlockList = {Block(7, 40, 1), Block(7, 41, 3)};
       },
       true,
       [](ReceiveContext* c, RoomWndStateObj*) {
         c->searchItemPollStateID = [](uint64_t id) -> std::optional<ReceiveContext::Tile> {
           if (id == 41) return ReceiveContext::Tile{2, 5, 41};
           return std::nullopt;
         };
       },
       "1/0/{}/6:2"},
      {"a polled position no tile shows drops the state",
       [](RoomWndStateObj* s) {
         s->fullDataBlock.dataType = 7;
         s->fullDataBlock.userData = 3;
         // A block does match position 3, but this row sets no tile search, so no tile is found
         // and the whole state is refused.
         s->splitArea.dataBlockList = {Block(7, 41, 3)};
       },
       true, nullptr, nullptr},
      {"a polled position without split blocks passes unchanged",
       [](RoomWndStateObj* s) {
         // With no split blocks there is nothing to match the position against; the state is kept
         // with type 7 instead of being dropped as in the row above.
         s->fullDataBlock.dataType = 7;
         s->fullDataBlock.userData = 3;
       },
       true, nullptr, "1/0/{}/7:0"},
      // Hostile split values: negative, or 2^31 and above read as signed.
      {"split -1 in the split layout gets the layout's default",
       [](RoomWndStateObj* s) {
         s->layoutMode = 3;
         // A negative split counts as no split, giving the same 4 as an unset one.
         s->splitArea.userData = -1;
       },
       true, nullptr, "3/4/{}/6:0"},
      {"split 2^31 in the split layout gets the layout's default",
       [](RoomWndStateObj* s) {
         s->layoutMode = 3;
         // The lowest int32_t has the bit pattern of 2^31 unsigned, which is how such a value
         // arrives in a signed field.
         s->splitArea.userData = std::numeric_limits<int32_t>::min();
       },
       true, nullptr, "3/4/{}/6:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoomWndStateObj current;
    RoomWndStateObj s;
    if (c.received) c.received(&s);
    ReceiveContext context;
    // The context holds only the address, so the row's later edits to current are seen by the
    // correction.
    context.current = &current;
    context.userKnown = [](uint64_t id) { return id == 2; };
    // Runs after the defaults are in place, so that a row can override them.
    if (c.context) c.context(&context, &current);
    const bool kept = CorrectReceivedState(&s, c.validFull, context);
    if (c.expected == nullptr) {
      EXPECT_FALSE(kept);
    } else {
      // A failed ASSERT leaves the whole test, so the rows after it are not run; the trace names
      // the row that stopped it.
      ASSERT_TRUE(kept);
      EXPECT_EQ(StateText(s), c.expected);
    }
  }
}

// The text form used in the table shows only the type and id of the full-screen block, so the
// other two values taken from the tile are checked here.
TEST(WndStateRules, APolledVideoCarriesTheTilesMediaAndPollState) {
  RoomWndStateObj s;
  s.fullDataBlock.dataType = 7;
  s.fullDataBlock.userData = 3;
  s.splitArea.dataBlockList = {Block(7, 41, 3)};
  RoomWndStateObj current;
  ReceiveContext context;
  context.current = &current;
  context.userKnown = [](uint64_t) { return true; };
  // The three tile values differ so that a mix-up shows: 2 becomes the block's id, 5 its userData
  // and 41 its pollStateID.
  context.searchItemPollStateID = [](uint64_t) { return ReceiveContext::Tile{2, 5, 41}; };
  ASSERT_TRUE(CorrectReceivedState(&s, true, context));
  // The 5 replaces the polled position 3 that the same field held on arrival.
  EXPECT_EQ(s.fullDataBlock.userData, 5u);
  EXPECT_EQ(s.fullDataBlock.pollStateID, 41u);
}

// With video, modes 1 and 3 keep the layouts product, and the split is 4 only for mode 3 with tab
// 0. Modes 0 and 2 give the train product with split 3 and layout switching off, the mode itself
// passing through. Without video the mode and tab given are ignored: 3 and 2 come out as 1 and 0.
TEST(WndStateRules, TheStartingLayoutByProductConfiguration) {
  struct Row {
    bool video;
    int32_t mode;
    int32_t tab;
    // Filled by position: product type, layout mode, tab, split, then whether the layout may be
    // changed. Reordering InitialLayout's fields would silently shift the rows.
    InitialLayout expected;
  };
  const Row rows[] = {
      {true, 1, 2, {kProductLayouts, 1, 2, 0, true}},
      {true, 3, 2, {kProductLayouts, 3, 2, 0, true}},
      {true, 3, 0, {kProductLayouts, 3, 0, 4, true}},
      {true, 1, 0, {kProductLayouts, 1, 0, 0, true}},
      {true, 2, 1, {kProductTrain, 2, 1, 3, false}},
      {true, 0, 0, {kProductTrain, 0, 0, 3, false}},
      {false, 3, 2, {kProductNoVideo, 1, 0, 0, false}},
      {false, 1, 0, {kProductNoVideo, 1, 0, 0, false}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.video) + " mode " + std::to_string(r.mode) + " tab " + std::to_string(r.tab));
    const InitialLayout got = InitialLayoutFor(r.video, r.mode, r.tab);
    // Compared field by field, so a failure names the value that is off.
    EXPECT_EQ(got.productType, r.expected.productType);
    EXPECT_EQ(got.layoutMode, r.expected.layoutMode);
    EXPECT_EQ(got.tabUserData, r.expected.tabUserData);
    EXPECT_EQ(got.splitUserData, r.expected.splitUserData);
    EXPECT_EQ(got.enableWndLayout, r.expected.enableWndLayout);
  }
}

}  // namespace
}  // namespace zvframe
