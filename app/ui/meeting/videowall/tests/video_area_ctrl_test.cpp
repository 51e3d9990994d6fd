// The video area's rules: layouts and visibility from window states, placing
// videos (first free tile, insertion), the receive limit's budgets, searches
// that never answer a position past the wall, the synchronised position
// list (computed, applied by swaps, moved first), video polling on the
// clock seam, drag-swapping, the tile menu, and hostile server values.
#include "app/ui/meeting/videowall/video_area_ctrl.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/ui/meeting/videowall/tests/wall_fixture.h"

namespace videowall_test {
namespace {

using zvmodels::DataBlockObj;
using zvmodels::RoomWndStateObj;

// The tests run the real video area against a fake meeting and a recording host, and look at which
// user each tile shows, what was received and what was sent out. Load builds a fresh area for a
// given maximum and split, Show announces videos in an order that decides their tiles, and Wall
// reads the result. The meeting and the host outlive a second Load within one test, so users,
// their rights and recorded states carry over. Window states go through the host's current state,
// where the area also writes its tile positions back.
class VideoAreaTest : public ::testing::Test {
 protected:
  void Load(int64_t broadcastCount, int32_t split) {
    // The maximum is set before the area is created and loaded, so it is already in place whenever
    // the area reads it.
    m.directory.room.dwVideoBrdCount = broadcastCount;
    area = std::make_unique<DVNZVViewVideoAreaCtrl>(m.Context(), &host);
    area->setCloseMenusCallback([this] { ++menusClosed; });
    area->viewDidLoad();
    area->setWidgetAreaRect({0, 0, 800, 600});
    ApplySplit(split);
  }
  // Changes the host's own state object and passes that same object on, so other fields set
  // earlier, such as a full data block, remain in force.
  void ApplySplit(int32_t split) {
    host.current.layoutMode = 3;
    host.current.splitArea.userData = split;
    area->setWndState(host.current);
  }
  // The users shown by the tiles in array order (0 for an empty tile).
  std::vector<uint64_t> Wall(size_t n = 0) {
    // A count of 0 means the whole wall. A larger count than there are tiles would read past the
    // array, so callers pass at most the size of the layout.
    std::vector<uint64_t> out;
    const auto& items = area->videoItems();
    for (size_t i = 0; i < (n ? n : items.size()); ++i) out.push_back(items[i]->userID);
    return out;
  }
  // Tiles change places by swaps and insertions, and each must then carry its new array position
  // as its index.
  void CheckIndexes() {
    const auto& items = area->videoItems();
    for (size_t i = 0; i < items.size(); ++i) ASSERT_EQ(items[i]->index, static_cast<int64_t>(i));
  }
  // Type 6 names a video by user and media number; type 7 names a polling slot, and the id is then
  // the slot's, not a user's.
  DataBlockObj Entry(uint8_t pos, uint64_t user, uint32_t media = 0, int32_t type = 6) {
    DataBlockObj e;
    e.pos = pos;
    e.dataID = user;
    e.userData = media;
    e.dataType = type;
    return e;
  }
  void Show(std::initializer_list<uint64_t> users) {
    for (uint64_t u : users) {
      // Users already known are left alone, so rights or devices a test gave them survive a second
      // Show.
      if (!m.directory.users.count(u)) m.directory.Add(u, "user" + std::to_string(u));
      ASSERT_TRUE(area->onUserVideoState(u, 2, 0));
    }
  }

  Meeting m;
  RecordingHost host;
  // Declared after the meeting and the host because members are destroyed in reverse order: the
  // area goes first, while what it points to still exists.
  std::unique_ptr<DVNZVViewVideoAreaCtrl> area;
  int menusClosed = 0;
};

TEST_F(VideoAreaTest, BroadcastCountIsBoundedAndTilesOnlyGrow) {
  struct Case {
    int64_t count;
    size_t tiles;
  };
  const Case cases[] = {{int64_t{1} << 31, 64}, {-5, 0}, {0, 0}, {4, 4}, {64, 64}};
  for (const Case& c : cases) {
    Load(c.count, 4);
    EXPECT_EQ(area->maxVideoSplitCount, std::min<int64_t>(std::max<int64_t>(c.count, 0), 64));
    // Only a lower bound, since the split of 4 creates its tiles even for a maximum of 0 or less.
    EXPECT_GE(area->videoItems().size(), std::min<size_t>(c.tiles, 64));
    EXPECT_LE(area->videoItems().size(), 64u);
  }
  // A maximum of 0: the layout still makes its tiles, all hidden.
  Load(0, 9);
  ASSERT_EQ(area->videoItems().size(), 9u);
  for (const auto& t : area->videoItems()) EXPECT_TRUE(t->hidden);
  // A maximum of 4 under split 9: tiles 4 to 8 exist but stay hidden.
  Load(4, 9);
  ASSERT_EQ(area->videoItems().size(), 9u);
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(area->videoItems()[i]->hidden, i >= 4) << i;
}

TEST_F(VideoAreaTest, SplitTwoKeepsTwoToOneAndGridFrames) {
  Load(9, 2);
  area->setWidgetAreaRect({0, 0, 800, 300});
  area->viewDidResize();
  // The pair of tiles keeps the ratio 2:1 and is centred: a height of 300 allows 600 of the 800
  // points, leaving 100 on each side. At a height of 600 the width limits instead, giving 400 high
  // with 100 below.
  EXPECT_EQ(area->multiVideoFrame(), (ControlRect{100, 0, 600, 300}));
  area->setWidgetAreaRect({0, 0, 800, 600});
  area->viewDidResize();
  EXPECT_EQ(area->multiVideoFrame(), (ControlRect{0, 100, 800, 400}));
  ApplySplit(4);
  EXPECT_EQ(area->multiVideoFrame(), (ControlRect{0, 0, 800, 600}));
  // With a border of 1 two columns share 797 points, 398 and 399, and two rows share 597, 298 at
  // the bottom and 299 at the top; the top row therefore starts at 1 + 298 + 1 = 300.
  EXPECT_EQ(area->videoItems()[0]->frame, (ControlRect{1, 300, 398, 299}));
  EXPECT_EQ(area->videoItems()[3]->frame, (ControlRect{400, 1, 399, 298}));
}

TEST_F(VideoAreaTest, VisibilityRules) {
  Load(9, 4);
  struct Case {
    int32_t mode, split;
    std::vector<int32_t> full;
    int32_t blockType;
    uint64_t blockUser;
    bool visible;
  };
  // Mode 2 shows the area for split 3 but not for split 4, and full area 1 hides it. The last two
  // rows show that a single-video block overrides this only with a real user: user 7 makes the
  // area visible, user 0 does not.
  const Case cases[] = {
      {3, 4, {}, 0, 0, true},      {1, 0, {}, 0, 0, true},     {1, 0, {1}, 0, 0, false},
      {2, 3, {}, 0, 0, true},      {2, 3, {1}, 0, 0, false},   {2, 4, {}, 0, 0, false},
      {1, 0, {1}, 6, 7, true},     {2, 4, {}, 6, 0, false},
  };
  for (const Case& c : cases) {
    RoomWndStateObj s;
    s.layoutMode = c.mode;
    s.splitArea.userData = c.split;
    s.fullArea.idSet = c.full;
    s.fullDataBlock.dataType = c.blockType;
    s.fullDataBlock.dataID = c.blockUser;
    area->setWndState(s);
    EXPECT_EQ(area->areaVisible(), c.visible) << c.mode << " " << c.split << " " << c.full.size();
  }
}

TEST_F(VideoAreaTest, PlacingTakesFirstFreeTileAndInsertsAtAPosition) {
  Load(9, 4);
  Show({2, 3, 4});
  EXPECT_EQ(Wall(4), (std::vector<uint64_t>{2, 3, 4, 0}));
  EXPECT_EQ(area->videoItems()[0]->state, kItemLoading);
  // Placing a video also turns on the user's receive flag for that channel.
  EXPECT_EQ(m.directory.Recv(2, 0), 1);
  // The same video announced again restarts its tile, takes no second one.
  ASSERT_TRUE(area->onUserVideoState(3, 2, 0));
  EXPECT_EQ(Wall(4), (std::vector<uint64_t>{2, 3, 4, 0}));
  // Inserted at position 1: the tiles behind it move one place back.
  m.directory.Add(5, "eve");
  area->addUserVideoInfoAtIndex(*m.directory.getUser(5), 0, 1, 0);
  EXPECT_EQ(Wall(4), (std::vector<uint64_t>{2, 5, 3, 4}));
  CheckIndexes();
  // The split area's block list records the new positions.
  ASSERT_EQ(host.current.splitArea.dataBlockList.size(), 4u);
  EXPECT_EQ(host.current.splitArea.dataBlockList[1]->dataID, 5u);
  EXPECT_EQ(host.current.splitArea.dataBlockList[1]->pos, 1);
  // From position 1 the search starts at 2.
  EXPECT_EQ(area->searchFirstFreeVideoItemFromIndex(1), 4);
  // A start of -1 searches from the first tile; with the four tiles of the layout taken, the
  // answer is the position behind them.
  EXPECT_EQ(area->searchFirstFreeVideoItemFromIndex(-1), 4);
}

TEST_F(VideoAreaTest, NoTileAtOrBeyondTheMaximumAndRoomModeOne) {
  Load(2, 4);
  Show({2, 3, 4});
  // The split offers four tiles but the maximum is 2, so the third user finds no place although
  // his state was accepted.
  EXPECT_EQ(Wall(4), (std::vector<uint64_t>{2, 3, 0, 0}));
  EXPECT_EQ(m.directory.Recv(4, 0), 1) << "kept YES though it got no tile";
  Load(4, 4);
  // Set after Load and before the videos arrive: in this mode user 2 is accepted without a tile,
  // and user 1 gets the first one.
  m.directory.room.bRoomMode = 1;
  Show({2, 1});
  EXPECT_EQ(Wall(4), (std::vector<uint64_t>{1, 0, 0, 0})) << "only the own camera";
}

TEST_F(VideoAreaTest, ReceiveLimitBudgets) {
  m.directory.client.dwVideoRcvCountAttender = 2;
  Load(9, 9);
  Show({2, 3, 4});
  ASSERT_EQ(Wall(), (std::vector<uint64_t>{2, 3, 4, 0, 0, 0, 0, 0, 0}));
  m.directory.Add(5, "eve");
  ASSERT_TRUE(area->onUserVideoState(5, 2, 0));
  const auto& t = area->videoItems();
  // The limit is 2 and a fourth video arrives, so the older videos in tiles 0 and 1 stop and tile
  // 2 runs on.
  EXPECT_EQ(t[0]->state, kItemStopped);
  EXPECT_EQ(t[1]->state, kItemStopped);
  EXPECT_EQ(t[0]->userID, 2u) << "a stopped tile keeps its user";
  EXPECT_EQ(t[2]->state, kItemLoading) << "stop budget 2";
  // Stopped tiles keep their users and so do not count as free; the first tile without a user is
  // number 3.
  EXPECT_EQ(t[3]->userID, 5u) << "the new video took the first emptied tile";

  // A chair's tile is spared in the first pass.
  Load(9, 9);
  Show({2, 3, 4});
  // The right is raised after the tiles were filled and still spares the tile, so it is looked up
  // when the next video arrives. Tiles 1 and 2 are stopped in its place.
  m.directory.users[2].bUserRight = 3;
  ASSERT_TRUE(area->onUserVideoState(5, 2, 0));
  EXPECT_EQ(area->videoItems()[0]->state, kItemLoading);
  EXPECT_EQ(area->videoItems()[1]->state, kItemStopped);
  EXPECT_EQ(area->videoItems()[2]->state, kItemStopped);
  // The own video is never trimmed.
  Load(9, 9);
  Show({1, 2, 3, 4});
  ASSERT_TRUE(area->onUserVideoState(5, 2, 0));
  EXPECT_EQ(area->videoItems()[0]->userID, 1u);
  EXPECT_EQ(area->videoItems()[0]->state, kItemLoading);
}

TEST_F(VideoAreaTest, BadVideoStatesAnswerNoAndChangeNothing) {
  Load(4, 4);
  EXPECT_FALSE(area->onUserVideoState(99, 2, 0)) << "unknown user";
  // Added to the directory without Show, because Show would also put the video on the wall.
  m.directory.Add(2, "bob");
  EXPECT_FALSE(area->onUserVideoState(2, 2, 9)) << "unknown channel";
  m.directory.users[2].hasChannelMap = false;
  EXPECT_FALSE(area->onUserVideoState(2, 2, 0));
  m.directory.users[2].hasChannelMap = true;
  // An unknown state is still answered with yes, since user and channel are valid; the answer does
  // not tell whether a tile changed.
  EXPECT_TRUE(area->onUserVideoState(2, 7, 0)) << "another state changes no tile";
  EXPECT_EQ(Wall(4), (std::vector<uint64_t>{0, 0, 0, 0}));
}

TEST_F(VideoAreaTest, ChannelClosedRemovesTileAndSingleView) {
  Load(4, 4);
  Show({2, 3});
  host.current.fullDataBlock.dataType = 6;
  host.current.fullDataBlock.dataID = 2;
  area->setWndState(host.current);
  ASSERT_EQ(area->singleVideoView()->userID, 2u);
  ASSERT_TRUE(area->onUserVideoState(2, 0, 0));
  EXPECT_EQ(area->singleVideoView()->userID, 0u);
  // The closed video leaves a gap: user 3 stays in tile 1 and does not move up.
  EXPECT_EQ(Wall(2), (std::vector<uint64_t>{0, 3}));
  EXPECT_EQ(m.directory.Recv(2, 0), 0);
}

// A video shown only in the single-video view: the search says so
// explicitly, and removing it never reads past the wall.
TEST_F(VideoAreaTest, SingleViewOnlyIsAnExplicitAnswer) {
  Load(4, 4);
  Show({2});
  host.current.fullDataBlock.dataType = 6;
  host.current.fullDataBlock.dataID = 2;
  area->setWndState(host.current);
  // Empties the tile behind the area's back while the single view still shows the user, which is
  // the one way here to reach the "single view only" answer.
  area->videoItems()[0]->removeVideoWithOutStopRecvMedia();
  // Both special answers are not tile positions, so a caller has to test for them before using the
  // result as an index.
  EXPECT_EQ(area->searchItem(2, 0), kInSingleViewOnly);
  EXPECT_EQ(area->searchItem(3, 0), kNotFound);
  area->addUserVideo(2, 0);  // shown already: nothing placed
  EXPECT_EQ(Wall(4), (std::vector<uint64_t>{0, 0, 0, 0}));
  area->removeUserVideo(2, 0);
  EXPECT_EQ(area->singleVideoView()->userID, 0u);
  EXPECT_EQ(area->searchItem(2, 0), kNotFound);
}

TEST_F(VideoAreaTest, PositionListExamples) {
  Load(9, 4);
  Show({2, 1});  // wall B(2), A(1)
  area->setVideoPositionList({Entry(0, 1), Entry(1, 2)});
  EXPECT_EQ(Wall(2), (std::vector<uint64_t>{1, 2}));
  CheckIndexes();

  Load(9, 4);
  Show({2, 3, 1});  // B, C, A
  area->setVideoPositionList({Entry(0, 1)});
  // The list moves by swapping: user 1 changes places with user 2, and user 3 in the middle stays
  // where he was.
  EXPECT_EQ(Wall(3), (std::vector<uint64_t>{1, 3, 2}));
  CheckIndexes();
  // Frames follow the positions.
  EXPECT_EQ(area->videoItems()[0]->frame, area->splitModel().getVideoItemRect(0));

  // A list matching the wall changes nothing, and closes no menu.
  const int closed = menusClosed;
  area->setVideoPositionList({Entry(0, 1), Entry(1, 3), Entry(2, 2)});
  EXPECT_EQ(menusClosed, closed);
  EXPECT_EQ(Wall(3), (std::vector<uint64_t>{1, 3, 2}));
}

TEST_F(VideoAreaTest, HostilePositionListsStayInsideTheWall) {
  Load(64, 64);
  Show({2, 3, 4, 5});
  std::vector<DataBlockObj> list;
  // Positions repeat in a cycle of five and users in a cycle of four, so the entries contradict
  // each other. The two added below name a position past the wall and a polling slot that does not
  // exist.
  for (int i = 0; i < 64; ++i) list.push_back(Entry(static_cast<uint8_t>((i * 7) % 5), 2 + (i % 4)));
  list.push_back(Entry(255, 2));
  list.push_back(Entry(3, 77, 0, 7));
  area->setVideoPositionList(list);
  CheckIndexes();
  std::vector<uint64_t> users = Wall(4);
  std::sort(users.begin(), users.end());
  EXPECT_EQ(users, (std::vector<uint64_t>{2, 3, 4, 5})) << "no video lost or doubled";
  // Entries past the wall end the list.
  Load(4, 4);
  Show({2, 3});
  // Had the list gone on after position 200, the second entry would have moved user 3 to the front
  // and the wall would read 3, 2.
  area->setVideoPositionList({Entry(200, 3), Entry(0, 3)});
  EXPECT_EQ(Wall(2), (std::vector<uint64_t>{2, 3}));
}

TEST_F(VideoAreaTest, PollingSlotMovesByItsId) {
  Load(9, 4);
  Show({2, 3});
  m.directory.Add(4, "poll");
  zvmodels::VideoPollingStateObj p;
  p.id = 5;
  p.operate = 1;
  p.position = 2;
  p.interval = 5000;
  p.current_user = 4;
  area->OnVideoPollingStateNotify(p);
  ASSERT_EQ(area->videoItems()[2]->pollStateID, 5u);
  // The entry carries slot id 5, not user 4; the slot moves to tile 0 together with the user it is
  // showing.
  area->setVideoPositionList({Entry(0, 5, 0, 7)});
  EXPECT_EQ(area->videoItems()[0]->pollStateID, 5u);
  EXPECT_EQ(area->videoItems()[0]->userID, 4u);
  CheckIndexes();
}

TEST_F(VideoAreaTest, ComputedListCoversOneTilePastTheLayout) {
  Load(9, 9);
  Show({2, 3, 4, 5, 6});
  ApplySplit(4);
  const auto list = area->resetVideoListByList(nullptr);
  // Five videos are on the wall and the layout shows four, yet the tile at position 4 is still
  // listed, so the video just outside the layout keeps its place.
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[4].pos, 4);
  EXPECT_EQ(list[4].dataID, 6u);
}

// The last answer passed back in: the old positions are read before the new
// list is built.
TEST_F(VideoAreaTest, RecomputingFromItsOwnLastListKeepsOldPositions) {
  Load(9, 4);
  Show({2, 3});
  // Stores the positions 2, 3 as the last list, which the swap below then makes outdated.
  area->resetVideoListByList(nullptr);
  area->swapVideoItemOnDrag(0, 1);
  area->updateVideoItemOrder();
  ASSERT_EQ(Wall(2), (std::vector<uint64_t>{3, 2}));
  // The argument is the area's own stored list. Clearing that list before reading it would lose
  // the old positions, and the answer would follow the swapped wall, 3 before 2.
  const auto list = area->resetVideoListByList(&area->videoPosList());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].dataID, 2u);
  EXPECT_EQ(list[0].pos, 0);
  EXPECT_EQ(list[1].dataID, 3u);
  EXPECT_EQ(list[1].pos, 1);
  EXPECT_EQ(area->videoPosList().size(), 2u);
}

TEST_F(VideoAreaTest, MakeUserVideoFirst) {
  Load(9, 4);
  Show({2, 3, 7});  // A, B, U, free
  EXPECT_TRUE(area->makeUserVideoToFirst(7, 0));
  // Moving to the front shifts the others back by one and keeps their order, unlike the position
  // list, which swaps.
  EXPECT_EQ(Wall(4), (std::vector<uint64_t>{7, 2, 3, 0}));
  CheckIndexes();
  EXPECT_FALSE(area->makeUserVideoToFirst(7, 0)) << "already first";
  EXPECT_FALSE(area->makeUserVideoToFirst(99, 0));
  std::vector<DataBlockObj> shifted;
  // A start far past the wall still yields the three shown videos, with the first at position 1,
  // leaving 0 free for the video moved to the front. The output list may also be null, as the last
  // call shows.
  area->offsetPositionListFromIndex(1000, &shifted);
  ASSERT_EQ(shifted.size(), 3u);
  EXPECT_EQ(shifted[0].pos, 1);
  area->offsetPositionListFromIndex(3, nullptr);
}

TEST_F(VideoAreaTest, PollingShowsRestoresAndEnds) {
  Load(9, 4);
  Show({2, 3});
  zvmodels::VideoPollingStateObj p;
  p.id = 9;
  p.operate = 1;
  p.position = 2;
  p.interval = 2500;
  p.current_user = 3;  // also on the wall in tile 1
  // The answer is no although the slot takes tile 2, so a caller cannot read it as a refusal.
  EXPECT_FALSE(area->OnVideoPollingStateNotify(p));
  const auto& t = area->videoItems();
  EXPECT_EQ(t[2]->pollStateID, 9u);
  EXPECT_EQ(t[2]->userID, 3u);
  EXPECT_EQ(t[1]->state, kItemStopped) << "the slot takes the reception over";
  EXPECT_EQ(area->searchItemPollStateID(9), 2);
  m.clock.Advance(2.1);  // 2500 ms counts as 2 s
  // A stream is received once, and the slot still receives user 3: his own
  // tile waits (started now, it would get no pictures and lose the stream
  // when the slot moves on).
  EXPECT_EQ(t[1]->state, kItemStopped) << "restarted while the slot holds the stream";

  // The next user in the same slot: the slot lets user 3's stream go, then
  // his own tile takes it back.
  m.directory.Add(4, "next");
  p.current_user = 4;
  // Cleared so that the searches below find the stop and start caused by this change of user, not
  // earlier ones.
  m.media.calls.clear();
  area->OnVideoPollingStateNotify(p);
  EXPECT_EQ(t[2]->userID, 4u);
  EXPECT_EQ(area->searchItemPollStateID(9), 2);
  EXPECT_EQ(t[1]->state, kItemLoading) << "restored once the slot moved on";
  const auto& calls = m.media.calls;
  const auto stop = std::find(calls.begin(), calls.end(), "stop 3/0");
  // Matches by prefix: rfind limited to position 0 succeeds only when the call begins with this
  // text, whatever follows it.
  const auto start = std::find_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("start 3/0", 0) == 0; });
  ASSERT_NE(stop, calls.end());
  ASSERT_NE(start, calls.end());
  EXPECT_LT(stop - calls.begin(), start - calls.begin()) << "the slot's stop came after the tile's start";

  // A slot at a position that holds another video is inserted there.
  zvmodels::VideoPollingStateObj q = p;
  q.id = 10;
  q.position = 0;
  q.interval = 500;
  q.current_user = 3;
  area->OnVideoPollingStateNotify(q);
  // The wall was 2, 3, 4 before, so the slot at position 0 pushes those three back by one and user
  // 3 appears twice, once in the slot and once in his own tile.
  EXPECT_EQ(Wall(4), (std::vector<uint64_t>{3, 2, 3, 4}));
  EXPECT_EQ(area->videoItems()[0]->pollStateID, 10u);
  CheckIndexes();

  p.operate = 2;
  area->OnVideoPollingStateNotify(p);
  EXPECT_EQ(area->searchItemPollStateID(9), kNotFound);
  // Ending slot 9 empties its tile without closing the gap, and the inserted slot 10 stays in
  // front.
  EXPECT_EQ(Wall(4), (std::vector<uint64_t>{3, 2, 3, 0}));

  // Slot 10, inserted, shows user 3 beside his own tile (now at 2); ending
  // the slot stops the stream it received, and his own tile starts it again
  // after that stop.
  ZVViewVideoItem* own = area->videoItems()[2].get();
  EXPECT_EQ(own->userID, 3u);
  m.media.calls.clear();
  q.operate = 2;
  area->OnVideoPollingStateNotify(q);
  EXPECT_EQ(own->state, kItemLoading);
  const auto& ended = m.media.calls;
  // Searches from the end to find the latest stop and start. Distances are counted backwards, so
  // the smaller one is the later call and the start must have the smaller.
  const auto lastStop = std::find(ended.rbegin(), ended.rend(), "stop 3/0");
  const auto lastStart = std::find_if(ended.rbegin(), ended.rend(),
                                      [](const std::string& c) { return c.rfind("start 3/0", 0) == 0; });
  ASSERT_NE(lastStop, ended.rend());
  ASSERT_NE(lastStart, ended.rend());
  EXPECT_LT(lastStart - ended.rbegin(), lastStop - ended.rbegin()) << "the last start of 3/0 came before the stop";
}

TEST_F(VideoAreaTest, PollingWithBadValuesIsIgnored) {
  Load(4, 4);
  Show({2});
  m.directory.users[2].nDefVideoDevID = 3;  // beyond its one channel
  struct Case {
    int64_t user;
    uint8_t position;
  };
  // User 99 is unknown, user 2 has a default device beyond his channels, and 0 and -4 name nobody.
  const Case cases[] = {{99, 1}, {2, 1}, {0, 1}, {-4, 1}};
  for (const Case& c : cases) {
    zvmodels::VideoPollingStateObj p;
    p.id = 3;
    p.operate = 1;
    p.position = c.position;
    p.current_user = c.user;
    EXPECT_FALSE(area->OnVideoPollingStateNotify(p));
  }
  // Made valid again so that the position is the only bad value in the next state.
  m.directory.users[2].nDefVideoDevID = 0;
  zvmodels::VideoPollingStateObj far;
  far.id = 3;
  far.operate = 1;
  far.position = 200;  // no such tile
  far.current_user = 2;
  area->OnVideoPollingStateNotify(far);
  EXPECT_EQ(Wall(4), (std::vector<uint64_t>{2, 0, 0, 0}));
  EXPECT_EQ(area->searchItemPollStateID(3), kNotFound);
  // Removing a slot that was never created must be harmless, and moving the clock on runs whatever
  // timer might have been left behind.
  area->removeUserVideoWithPollStateID(3);
  m.clock.Advance(10);
}

TEST_F(VideoAreaTest, PollingRestoreAfterAreaIsGoneDoesNothing) {
  Load(4, 4);
  Show({2});
  zvmodels::VideoPollingStateObj p;
  p.id = 1;
  p.operate = 1;
  p.position = 1;
  p.interval = 3000;
  p.current_user = 2;
  area->OnVideoPollingStateNotify(p);
  // The area is destroyed before its 3 s interval has passed. The clock then runs to 5 s, so a
  // restore still waiting must notice that the area is gone instead of touching freed memory.
  area.reset();
  m.clock.Advance(5);
}

TEST_F(VideoAreaTest, DragSwapsAndDistributes) {
  Load(9, 4);
  Show({2, 3});
  ZVViewVideoItem* first = area->videoItems()[0].get();
  // A copy, not a reference, because it also serves as the drop point later, after the tiles have
  // changed places.
  const ControlRect target = area->videoItems()[3]->frame;
  area->onVideoItemBeginDrag(first);
  EXPECT_TRUE(area->bDragging);
  area->onVideoItemEndDrag(first, target.x + 5, target.y + 5);
  EXPECT_EQ(Wall(4), (std::vector<uint64_t>{0, 3, 0, 2})) << "dropped on an empty tile";
  CheckIndexes();
  ASSERT_EQ(host.distributed.size(), 1u);
  // Empty tiles are left out of the distributed list: two entries for four tiles, with user 2
  // recorded at his new position 3.
  ASSERT_EQ(host.distributed[0].splitArea.dataBlockList.size(), 2u);
  EXPECT_EQ(host.distributed[0].splitArea.dataBlockList[1]->dataID, 2u);
  EXPECT_EQ(host.distributed[0].splitArea.dataBlockList[1]->pos, 3);
  EXPECT_FALSE(area->bDragging);

  // Outside every tile, on itself, or from an empty tile: nothing.
  ZVViewVideoItem* second = area->videoItems()[1].get();
  area->onVideoItemBeginDrag(second);
  area->onVideoItemEndDrag(second, -50, -50);
  area->onVideoItemBeginDrag(second);
  area->onVideoItemEndDrag(second, second->frame.x + 1, second->frame.y + 1);
  area->onVideoItemBeginDrag(area->videoItems()[0].get());
  // A drag cannot begin on an empty tile, so the drop that follows has nothing to move and nothing
  // is distributed.
  EXPECT_FALSE(area->bDragging);
  area->onVideoItemEndDrag(area->videoItems()[0].get(), target.x + 5, target.y + 5);
  EXPECT_EQ(Wall(4), (std::vector<uint64_t>{0, 3, 0, 2}));
  EXPECT_EQ(host.distributed.size(), 1u);
}

TEST_F(VideoAreaTest, PictureInPictureSmallTileWinsTheDropAndHidesWhenEmpty) {
  Load(9, 3);
  Show({2});
  EXPECT_TRUE(area->videoItems()[1]->hidden) << "empty small tile";
  Show({3});
  EXPECT_FALSE(area->videoItems()[1]->hidden);
  const ControlRect small = area->videoItems()[1]->frame;
  area->onVideoItemBeginDrag(area->videoItems()[0].get());
  // The point lies in both tiles because the small one overlaps the large one, and the small one
  // must win. No tile is passed here, so the one being dragged is remembered from the start of the
  // drag.
  area->onVideoItemEndDrag(nullptr, small.x + 2, small.y + 2);
  EXPECT_EQ(Wall(2), (std::vector<uint64_t>{3, 2}));
}

TEST_F(VideoAreaTest, TileMenuByRole) {
  Load(9, 9);
  Show({2});
  ZVViewVideoItem* tile = area->videoItems()[0].get();
  struct Case {
    uint8_t myRight, myData;
    bool presenter;
    bool recvEnabled, commandsEnabled, splitEnabled;
  };
  // The checks read three entries: receiving (1), the video command (3) and the split choice (7).
  // A listener gets the first two only while presenting, and never the split.
  const Case cases[] = {
      {1, 0, true, false, false, false},  // listener, someone presents
      {1, 2, true, true, true, false},    // listener presenting
      {2, 0, false, true, false, true},   // attender
      {3, 0, true, true, true, true},     // chair
  };
  for (const Case& c : cases) {
    m.directory.users[1].bUserRight = c.myRight;
    m.directory.users[1].bDataState = c.myData;
    m.directory.dataUser = c.presenter;
    auto menu = area->onMenuPopup(tile);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->items[1].enabled, c.recvEnabled) << int(c.myRight);
    EXPECT_EQ(menu->items[3].enabled, c.commandsEnabled) << int(c.myRight);
    EXPECT_EQ(menu->items[7].enabled, c.splitEnabled) << int(c.myRight);
    EXPECT_EQ(menu->checkedSplit, 9);
  }
  EXPECT_FALSE(area->onMenuPopup(area->videoItems()[5].get())) << "no user: no menu";
  // Splits above the room's maximum of 9 are hidden, and 9 itself stays.
  for (int32_t tag : kSplitMenuTags) EXPECT_EQ(area->isSplitMenuTagHidden(tag), tag > 9) << tag;

  // Commands go to the meeting window; video on, so it stops.
  m.directory.users[1].bUserRight = 3;
  // The menu is opened again on this tile because the loop ended with popups on others' terms, and
  // a command acts on the tile whose menu was opened last.
  area->onMenuPopup(tile);
  area->onMenuChange(3);
  EXPECT_EQ(host.commands.back(), "video 2/0=0");
  area->onMenuChange(1);  // receiving: remove
  EXPECT_EQ(tile->userID, 0u);
}

TEST_F(VideoAreaTest, StatesBuiltForSplitFullScreenAndDoubleClick) {
  Load(9, 0);
  host.current.layoutMode = 1;
  area->onVideoAreaFullScreen();
  ASSERT_EQ(host.applied.size(), 1u);
  // Full screen needs tiles to show, so a split of 0 is replaced by 4.
  EXPECT_EQ(host.applied[0].splitArea.userData, 4);
  EXPECT_EQ(host.applied[0].fullArea.idSet, (std::vector<int32_t>{2}));

  area->onSplitScreenMenu(16);
  ASSERT_EQ(host.applied.size(), 2u);
  EXPECT_EQ(host.applied[1].layoutMode, 3);
  EXPECT_EQ(host.applied[1].splitArea.userData, 16);
  EXPECT_EQ(host.layoutWindow.size(), 1u);

  ApplySplit(4);
  Show({2});
  // In full screen a double click only leaves it; the same click outside full screen builds a
  // single-video state for the tile's user.
  host.fullScreen = true;
  area->onDoubleClicked(area->videoItems()[0].get());
  EXPECT_EQ(host.exits, 1);
  EXPECT_EQ(host.applied.size(), 2u) << "only leaves full screen";
  host.fullScreen = false;
  area->onDoubleClicked(area->videoItems()[0].get());
  ASSERT_EQ(host.applied.size(), 3u);
  EXPECT_EQ(host.applied[2].fullDataBlock.dataType, 6);
  EXPECT_EQ(host.applied[2].fullDataBlock.dataID, 2u);
}

TEST_F(VideoAreaTest, SingleVideoModeBorrowsAndReturnsTheTileVideo) {
  Load(9, 4);
  Show({2, 3});
  // Drawn before the single view opens, so finding this colour there shows that the existing
  // picture was handed over.
  m.media.Draw(area->videoItems()[0]->userRenderID(), 9, 9, 9);
  host.current.fullDataBlock.dataType = 6;
  host.current.fullDataBlock.dataID = 2;
  area->setWndState(host.current);
  EXPECT_TRUE(area->isSingleVideoFullScreen);
  EXPECT_TRUE(area->multiVideoHidden());
  ZVViewVideoItem* single = area->singleVideoView();
  EXPECT_FALSE(single->hidden);
  ASSERT_TRUE(single->frameSink());
  EXPECT_EQ(single->frameSink()->image().pixel(0, 0), qRgb(9, 9, 9));
  EXPECT_EQ(area->theOriginVideoItem(), area->videoItems()[0].get());
  EXPECT_EQ(host.commands.back(), "hideMarkTool");

  // Another user: the first tile takes its video back, the second lends.
  host.current.fullDataBlock.dataID = 3;
  area->setWndState(host.current);
  EXPECT_EQ(single->userID, 3u);
  // The first tile has its sink back, although the single view went straight from one user to the
  // next without being closed.
  EXPECT_TRUE(area->videoItems()[0]->frameSink());

  host.current.fullDataBlock.dataType = 0;
  host.current.fullDataBlock.dataID = 0;
  area->setWndState(host.current);
  EXPECT_FALSE(area->isSingleVideoFullScreen);
  EXPECT_TRUE(single->hidden);
  EXPECT_EQ(single->userID, 0u);
  EXPECT_TRUE(area->videoItems()[1]->frameSink());
  // One render for each of the two users: the single view borrowed a tile's render and added none
  // of its own, and giving it back stopped none.
  EXPECT_EQ(m.media.renders.size(), 2u) << "both renders still run";
}

TEST_F(VideoAreaTest, UserLeavingFreesTheTile) {
  Load(9, 4);
  Show({2, 3});
  area->OnUserLeave(2);
  EXPECT_EQ(Wall(2), (std::vector<uint64_t>{0, 3}));
  EXPECT_EQ(m.media.calls.back(), "stop 2/0");
  // Empty tiles carry user 0, so a leave for user 0 must not disturb the wall.
  area->OnUserLeave(0);
  area->destroy();
  EXPECT_EQ(Wall(2), (std::vector<uint64_t>{0, 0}));
  // Destroying the area has to stop the renders as well as empty the tiles.
  EXPECT_TRUE(m.media.renders.empty());
}

}  // namespace
}  // namespace videowall_test
