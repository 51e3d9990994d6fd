// A tile's video life cycle: the state table under start, pause, stop and
// remove for the local user's and another user's video, the reception calls
// each makes, the loading phase (first render event for remote video, the
// 2-second timer for the local camera), the statistics line and its named
// timer, the receive flag, and moving a running video to another tile by
// handing over its frame sink.
#include "app/ui/meeting/videowall/video_item.h"

#include <gtest/gtest.h>

#include "app/ui/meeting/videowall/tests/wall_fixture.h"

namespace videowall_test {
namespace {

// Each test gets its own Meeting, with user 1 as the local user and user 2 as the other one.
// Calls, renders and timers recorded in `m` are shared by all tiles of one test, so the counts
// checked below cover them together.
class VideoItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m.directory.local = 1;
    m.directory.Add(1, "me");
    m.directory.Add(2, "bob");
  }
  // Binds a new tile but does not start it. The check is an EXPECT because gtest's ASSERT macros
  // cannot be used in a function that returns a value; a failed binding is recorded and the tile
  // is still handed back.
  std::unique_ptr<ZVViewVideoItem> Tile(uint64_t user, uint64_t media = 0) {
    auto t = std::make_unique<ZVViewVideoItem>(m.Context());
    EXPECT_TRUE(t->setUserVideo(user, media));
    return t;
  }
  Meeting m;
};

TEST_F(VideoItemTest, RemoteTileStateTableAndReceptionCalls) {
  auto t = Tile(2);
  ASSERT_TRUE(t->startVideo());
  EXPECT_EQ(t->state, kItemLoading);
  // Comparing the whole list, not just its last entry, also rules out a second or an unexpected
  // call.
  EXPECT_EQ(m.media.calls, (std::vector<std::string>{"start 2/0 r101"}));
  EXPECT_EQ(m.directory.Recv(2, 0), 1) << "starting sets the receive flag";
  EXPECT_TRUE(t->display().loading);
  EXPECT_FALSE(t->display().video);

  m.media.Draw(t->userRenderID(), 200, 0, 0);
  EXPECT_EQ(t->state, kItemPlaying) << "the first render event ends the loading";
  EXPECT_TRUE(t->display().video);
  EXPECT_FALSE(t->display().loading);
  ASSERT_TRUE(t->frameSink());
  EXPECT_EQ(t->frameSink()->image().pixel(3, 3), qRgb(200, 0, 0));

  EXPECT_TRUE(t->startVideo()) << "starting a playing tile changes nothing";
  EXPECT_EQ(m.media.calls.size(), 1u);

  struct Step {
    int32_t from;
    int32_t to;
    const char* call;
  };
  // The order of the rows matters: pauseVideo is a toggle, and the second row starts from the
  // state the first one left. After both, the tile is playing again for the stop below.
  const Step pauses[] = {{kItemPlaying, kItemPaused, "pause 2/0"}, {kItemPaused, kItemPlaying, "resume 2/0"}};
  for (const Step& s : pauses) {
    ASSERT_EQ(t->state, s.from);
    t->pauseVideo();
    EXPECT_EQ(t->state, s.to);
    EXPECT_EQ(m.media.calls.back(), s.call);
  }
  t->stopVideo();
  EXPECT_EQ(t->state, kItemStopped);
  EXPECT_EQ(m.media.calls.back(), "stop 2/0");
  EXPECT_EQ(m.directory.Recv(2, 0), 0);
  EXPECT_TRUE(m.media.renders.empty()) << "the render is removed";
  EXPECT_FALSE(t->frameSink());
  EXPECT_FALSE(t->display().videoInfo) << "a stopped tile hides its statistics";

  t->pauseVideo();  // from 4: start again
  EXPECT_EQ(t->state, kItemLoading);
  // Stopping kept the binding, which is why pauseVideo could start the video again; removing also
  // clears the user. Here it happens while the tile is still loading.
  t->removeVideo();
  EXPECT_EQ(t->state, kItemNoUser);
  EXPECT_EQ(t->userID, 0u);
  EXPECT_EQ(t->display(), VideoItemDisplay{}) << "an empty tile shows only its background and logo";
}

TEST_F(VideoItemTest, LocalTileLoadsForTwoSecondsAndPauseRestartsWithCameraZero) {
  // Camera 1 rather than 0, so that the fall back to camera 0 at the end can be seen.
  auto t = Tile(1, 1);
  ASSERT_TRUE(t->startVideo());
  EXPECT_EQ(t->state, kItemLoading);
  EXPECT_TRUE(m.media.calls.empty()) << "no reception for the own camera";
  EXPECT_TRUE(m.media.renders.begin()->second.local);
  m.media.Draw(t->userRenderID(), 1, 2, 3);
  EXPECT_EQ(t->state, kItemLoading) << "a wall tile of the own camera waits for its timer";
  // The two steps bracket the timer: 1.9 s is just short of the 2 seconds, and 2.1 s in total is
  // just past them.
  m.clock.Advance(1.9);
  EXPECT_EQ(t->state, kItemLoading);
  m.clock.Advance(0.2);
  EXPECT_EQ(t->state, kItemPlaying);

  // Unlike a remote tile, the own camera's tile goes from playing to kItemStopped, not
  // kItemPaused, so the second call is a fresh start with a new loading phase.
  t->pauseVideo();
  EXPECT_EQ(t->state, kItemStopped);
  t->pauseVideo();
  EXPECT_EQ(t->state, kItemLoading);
  EXPECT_EQ(t->mediaID, 0u) << "restarted with camera 0";
}

TEST_F(VideoItemTest, LocalSingleViewEndsLoadingAtFirstEvent) {
  auto t = Tile(1);
  t->isSingleVideoView = true;
  ASSERT_TRUE(t->startVideo());
  // The clock is not advanced in this test, so only the event can have ended the loading, not the
  // 2-second timer.
  m.media.Event(t->userRenderID());
  EXPECT_EQ(t->state, kItemPlaying);
}

TEST_F(VideoItemTest, FailedRenderAnswersNoAndStartsNothing) {
  auto t = Tile(2);
  // Set after the tile is bound, so it is the start that fails. No reception may be asked for when
  // there is no render to receive into.
  m.media.failRenders = true;
  EXPECT_FALSE(t->startVideo());
  EXPECT_EQ(t->state, kItemNoUser);
  EXPECT_TRUE(m.media.calls.empty());
  // The tile was bound to user 2 before; a refused binding clears that user instead of keeping it.
  // With no user, the two integer queries answer -1 and isHaveVideoData answers false.
  EXPECT_FALSE(t->setUserVideo(77, 0)) << "unknown user";
  EXPECT_EQ(t->userID, 0u);
  EXPECT_EQ(t->isRecvVideo(), -1);
  EXPECT_FALSE(t->isHaveVideoData());
  EXPECT_EQ(t->isHaveAudioData(), -1);
}

TEST_F(VideoItemTest, StatisticsText) {
  struct Case {
    int32_t bitrate, fps;
    int64_t w, h;
    const char* text;
  };
  // The rate is divided by 1000 and cut off, not rounded: 999 gives 0K and 512345 gives 512K.
  const Case cases[] = {{999, 15, 640, 360, "0K 15F 640 * 360"},
                        {1000, 30, 1280, 720, "1K 30F 1280 * 720"},
                        {512345, 7, 320, 180, "512K 7F 320 * 180"}};
  for (const Case& c : cases) EXPECT_EQ(StatisticsText(c.bitrate, c.fps, c.w, c.h), c.text);

  // The own camera shows the stored capture size, capped at 1280 x 720.
  m.directory.capture = {1920, 1080};
  auto local = Tile(1);
  ASSERT_TRUE(local->startVideo());
  // Showing the line fills in its text at once; the clock does not move before the text is read.
  local->setHiddenVideoInfo(false);
  EXPECT_EQ(local->getVideoInfo(), "0K 15F 1280 * 720");
  // Another user's tile the render's own size.
  auto remote = Tile(2);
  ASSERT_TRUE(remote->startVideo());
  // The frame rate comes first here and the bit rate second, the reverse of StatisticsText's
  // arguments. The 1280 x 720 cap does not apply to a received video.
  m.media.renders[remote->userRenderID()].stats = {25, 2500000, 1920, 1080};
  remote->setHiddenVideoInfo(false);
  EXPECT_EQ(remote->getVideoInfo(), "2500K 25F 1920 * 1080");
  EXPECT_TRUE(remote->display().videoInfo);
  // A render without a picture size leaves the text and the loading.
  auto waiting = Tile(2);
  ASSERT_TRUE(waiting->startVideo());
  m.media.renders[waiting->userRenderID()].stats = {25, 9000, 0, 0};
  m.media.Event(waiting->userRenderID());
  EXPECT_EQ(waiting->state, kItemLoading);
  EXPECT_EQ(waiting->getVideoInfo(), "");
}

TEST_F(VideoItemTest, StatisticsTimerRefreshesEveryTwoSecondsAndDiesWithTheVideo) {
  auto t = Tile(2);
  ASSERT_TRUE(t->startVideo());
  t->setHiddenVideoInfo(false);
  // Kept in a variable because the name is built from the user and the render, and the tile is
  // bound to another user further down.
  const std::string name = t->statisticsTimerName();
  EXPECT_EQ(name, "VideoDataCallBack2" + std::to_string(t->userRenderID()));
  EXPECT_TRUE(m.named.IsRunning(name));
  // Set after the line was first shown, so the new numbers can reach the text only through the
  // timer's next run.
  m.media.renders[t->userRenderID()].stats = {12, 64000, 320, 240};
  m.clock.Advance(2.0);
  EXPECT_EQ(t->getVideoInfo(), "64K 12F 320 * 240");
  // Hiding the line does not end its timer either: the count stays at one.
  t->setHiddenVideoInfo(true);
  EXPECT_EQ(m.named.Count(), 1u) << "restarting under the same name keeps one timer";
  // Rebinding the tile before stopping it must not strand the timer.
  t->setUserVideo(1, 0);
  // The timer was started under user 2's name, while the tile now belongs to user 1. Stopping has
  // to cancel the name that was used at the start; one built from the current user would miss it.
  t->stopVideo();
  EXPECT_EQ(m.named.Count(), 0u);
  t.reset();
  m.clock.Advance(10);
}

TEST_F(VideoItemTest, DestroyedTileCancelsItsTimers) {
  auto t = Tile(1);
  ASSERT_TRUE(t->startVideo());
  t->setHiddenVideoInfo(false);
  // The named timers hold just the statistics timer. The loading timer, running at the same time,
  // is not counted here.
  EXPECT_EQ(m.named.Count(), 1u);
  t.reset();
  EXPECT_EQ(m.named.Count(), 0u);
  m.clock.Advance(5);  // the loading timer finds no tile
}

TEST_F(VideoItemTest, NameWithCameraNumberOnlyForSeveralCameras) {
  auto t = Tile(2, 2);
  // The number shown is the media index plus one, so media 2 reads as [3]. The second argument is
  // the count of cameras, and with one camera the suffix goes.
  t->setUserName("bob", 3);
  EXPECT_EQ(t->userNameText(), "bob [3]");
  t->setUserName("bob", 1);
  EXPECT_EQ(t->userNameText(), "bob");
  t->setUserName("alice", 0);
  EXPECT_EQ(t->userNameText(), "bob") << "a count of 0 changes nothing";
}

TEST_F(VideoItemTest, BorrowingAVideoMovesItsFrameSinkNotItsRender) {
  auto grid = Tile(2);
  ZVViewVideoItem single(m.Context());
  single.isSingleVideoView = true;
  ASSERT_TRUE(grid->startVideo());
  const uint32_t render = grid->userRenderID();
  m.media.Draw(render, 0, 255, 0);
  int singleRepaints = 0, gridRepaints = 0;
  // Installed after the start and the first picture, so the counters see the handover alone.
  single.setSinkChangedCallback([&] { ++singleRepaints; });
  grid->setSinkChangedCallback([&] { ++gridRepaints; });

  // The borrowing tile is never bound with setUserVideo: it takes its user from the other tile.
  // The handover takes three calls: the view, the statistics callback, then a start that asks for
  // no reception.
  single.setVideoViewWithOther(grid.get());
  single.setVideoInfoCallBackFromOther(grid.get());
  single.startVideoWithOutRecvMedia();
  EXPECT_EQ(single.userID, 2u);
  EXPECT_EQ(single.state, kItemPlaying);
  ASSERT_TRUE(single.frameSink());
  EXPECT_FALSE(grid->frameSink()) << "the sink moved";
  EXPECT_EQ(singleRepaints, 1);
  EXPECT_EQ(gridRepaints, 1);
  m.media.Draw(render, 0, 0, 255);
  EXPECT_EQ(single.frameSink()->image().pixel(1, 1), qRgb(0, 0, 255)) << "the same render, now shown here";
  EXPECT_EQ(m.media.renders.size(), 1u);

  // And back: the grid tile takes its video again, the single view lets go.
  grid->setVideoViewWithOther(&single);
  grid->setVideoInfoCallBackFromOther(&single);
  // The single view lets go only after the grid tile has taken the sink back, and this must end
  // neither the render nor the reception.
  single.removeVideoWithOutStopRecvMedia();
  ASSERT_TRUE(grid->frameSink());
  EXPECT_EQ(grid->frameSink()->image().pixel(1, 1), qRgb(0, 0, 255));
  EXPECT_EQ(m.media.renders.size(), 1u) << "still running";
  EXPECT_EQ(m.media.calls.back(), "start 2/0 r101") << "no reception stopped";
}

TEST_F(VideoItemTest, OpenCloseButtonFollowsRights) {
  struct Case {
    uint8_t myRight, myData;
    bool ownTile, presenterExists, removed;
  };
  // Read as a rule, right 1 can never remove a video, not even its own. Right 2 can on its own
  // tile, when nobody presents, or when its own data state is 2; right 3 can even while someone
  // else presents.
  const Case cases[] = {
      {1, 0, true, false, false},  // a listener does nothing
      {2, 0, true, true, true},    // own tile
      {2, 0, false, false, true},  // nobody presents
      {2, 0, false, true, false},  // someone else presents
      {2, 2, false, true, true},   // presenter
      {3, 0, false, true, true},   // chair
  };
  for (const Case& c : cases) {
    m.directory.users[1].bUserRight = c.myRight;
    m.directory.users[1].bDataState = c.myData;
    m.directory.dataUser = c.presenterExists;
    auto t = Tile(c.ownTile ? 1 : 2);
    ASSERT_TRUE(t->startVideo());
    t->onOpenOrClosedVideo();
    // A tile that was not removed is still loading. The uint8_t values are cast to int because a
    // stream would print them as characters.
    EXPECT_EQ(t->state == kItemNoUser, c.removed) << int(c.myRight) << int(c.myData) << c.ownTile;
  }
}

TEST_F(VideoItemTest, SharedMediaSpinnerHidesAfterTwelveSecondsStillLoading) {
  auto t = Tile(2);
  t->isMediaoShareVideo = true;
  ASSERT_TRUE(t->startVideo());
  EXPECT_TRUE(t->display().spinner);
  EXPECT_FALSE(t->display().logo);
  // The spinner has its own limit, which does not touch the state: no render event came, so the
  // remote tile keeps loading.
  m.clock.Advance(12.1);
  EXPECT_FALSE(t->display().spinner);
  EXPECT_EQ(t->state, kItemLoading);
}

// The sink's picture is the render's newest one, each pixel's colour where
// it was drawn (bytes alpha, red, green, blue; the alpha, here not opaque,
// made opaque), and it changes, size and all, with the next picture; an
// image taken before keeps showing its own picture.
TEST(FrameSinkTest, ImageIsTheNewestPictureWithEachPixelInPlace) {
  // Declared before the sink, so it outlives it. The loop is never run here: a picture must be
  // readable as soon as Draw returns.
  platform::MainRunLoop loop;
  auto sink = zvvideowall::FrameSink::Create(loop.GetHandle(), 320, 180);
  ASSERT_TRUE(sink->target());
  EXPECT_TRUE(sink->image().isNull()) << "nothing drawn yet";
  // Builds rows from the top without padding, four bytes a pixel. Each position gets its own
  // colour, so swapped axes or channels show: with seed 2, the pixel at x 4, y 2 is red 162, green
  // 122, blue 48.
  auto picture = [](int width, int height, int seed) {
    std::vector<uint8_t> p;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        p.insert(p.end(), {static_cast<uint8_t>(seed), static_cast<uint8_t>(x * 40 + seed),
                           static_cast<uint8_t>(y * 60 + seed), static_cast<uint8_t>(x * 3 + y * 17 + seed)});
    return p;
  };
  // The second picture keeps the size and changes the content, which would expose a reused buffer;
  // the third changes the size as well.
  const struct {
    int width, height, seed;
  } pictures[] = {{5, 3, 1}, {5, 3, 2}, {3, 4, 7}};
  QImage previous;
  QPoint corner;
  QRgb previous_corner = 0;
  for (const auto& c : pictures) {
    SCOPED_TRACE(c.seed);
    const std::vector<uint8_t> drawn = picture(c.width, c.height, c.seed);
    ASSERT_TRUE(sink->target()->Draw(drawn.data(), drawn.size(), c.width, c.height));
    const QImage held = sink->image();
    const QImage image = sink->image();  // no new picture: the same one again
    ASSERT_EQ(image.size(), QSize(c.width, c.height));
    EXPECT_EQ(image, held);
    // qRgb yields an opaque colour, so this comparison also checks that the seed written as alpha
    // was replaced by 255.
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        EXPECT_EQ(image.pixel(x, y), qRgb(x * 40 + c.seed, y * 60 + c.seed, (x * 3 + y * 17 + c.seed) & 0xFF))
            << x << "," << y;
    // Runs after the new picture was drawn. The first picture's corner has red 161 and the
    // second's 162, so an image sharing the sink's memory would fail here.
    if (!previous.isNull()) {
      EXPECT_EQ(previous.pixel(corner), previous_corner) << "an image taken before changed";
    }
    previous = image;
    corner = QPoint(c.width - 1, c.height - 1);
    previous_corner = image.pixel(corner);
  }
}

}  // namespace
}  // namespace videowall_test
