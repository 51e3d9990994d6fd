/*
 * Drives the media-share controller through share messages and tab closes, and compares the text
 * its sound and tile doubles record. Comparing whole call lists pins the order as well as the
 * calls. Sound and tile keep separate lists, so the order between the two is not checked.
 */
#include "app/ui/meeting/share/media_share_ctrl.h"

#include <gtest/gtest.h>

#include "app/ui/meeting/share/tests/recording_sound.h"

namespace zvmeeting {
namespace {

using share_test::RecordingSound;
using Calls = std::vector<std::string>;

class RecordingTile : public MediaVideoTilePort {
 public:
  void setUserVideo(uint64_t user, uint8_t media) override {
    calls.push_back("bind:" + std::to_string(user) + "/" + std::to_string(media));
  }
  void startVideo() override { calls.push_back("startVideo"); }
  void stopVideo() override { calls.push_back("stopVideo"); }
  Calls calls;
};

class MediaShareCtrlTest : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingSound> sound_ = std::make_shared<RecordingSound>();
  std::shared_ptr<RecordingTile> tile_ = std::make_shared<RecordingTile>();
  // Declared last because it is built from the two members above, and members initialise in
  // declaration order.
  DVNZVViewMediaShareCtrl view_{sound_, tile_};
};

TEST_F(MediaShareCtrlTest, AudioOnlyShowsTheAudioPictureAndAStopReleasesItsSource) {
  EXPECT_EQ(view_.itemType, 2);
  // Video id 0 means no video, so only the sound starts.
  view_.OnUserMediaShare(5, 9, 0, 2);
  EXPECT_EQ(view_.look().background, kMediaShareAudioImage);
  EXPECT_TRUE(view_.look().tileHidden);
  EXPECT_EQ(view_.audioSourceID(), 1u);
  view_.OnUserMediaShare(5, 9, 0, 0);
  // Reception stops before its source goes.
  EXPECT_EQ(sound_->calls, (Calls{"addSource:1", "start:5/1/9->1", "stop:5/1/9", "removeSource:1"}));
  EXPECT_EQ(view_.look().background, kMediaShareDefaultImage);
  EXPECT_TRUE(sound_->live_sources.empty());
  EXPECT_EQ(view_.getMediaShareUserID(), 0u);
  EXPECT_EQ(view_.shareState(), 2u) << "the last starting state is kept";
}

TEST_F(MediaShareCtrlTest, VideoCoversThePictureAndAStopShowsTheDefault) {
  view_.OnUserMediaShare(5, 9, 4, 2);
  EXPECT_EQ(tile_->calls, (Calls{"bind:5/4", "startVideo"}));
  EXPECT_FALSE(view_.look().tileHidden);
  EXPECT_TRUE(view_.look().backgroundHidden);
  // This stop carries zero media ids yet ends audio 9 and video 4: a stop need not repeat the ids
  // that were started.
  view_.OnUserMediaShare(5, 0, 0, 0);
  EXPECT_EQ(tile_->calls.back(), "stopVideo");
  EXPECT_TRUE(view_.look().tileHidden);
  EXPECT_FALSE(view_.look().backgroundHidden);
  EXPECT_EQ(view_.look().background, kMediaShareDefaultImage);
}

TEST_F(MediaShareCtrlTest, StatesThatChangeNothing) {
  struct Case {
    bool receiving;
    uint8_t state;
  } cases[] = {{false, 0}, {true, 1}, {true, 3}, {false, 7}};
  for (const Case& c : cases) {
    auto shared = std::make_shared<RecordingSound>();
    DVNZVViewMediaShareCtrl view(shared, nullptr);
    if (c.receiving) view.OnUserMediaShare(5, 9, 0, 2);
    // Taken after the setup start, so for {true, 1} it already holds addSource:1 and
    // start:5/1/9->1; the message for user 6 must add nothing to these.
    const Calls before = shared->calls;
    view.OnUserMediaShare(6, 8, 0, c.state);
    EXPECT_EQ(shared->calls, before) << "receiving " << c.receiving << " state " << int(c.state);
  }
}

TEST_F(MediaShareCtrlTest, StateOneStartsWhenIdle) {
  // State 1 is ignored while something is received, as the table above checks; here nothing is, so
  // it starts.
  view_.OnUserMediaShare(5, 9, 0, 1);
  EXPECT_TRUE(view_.receiving());
  EXPECT_EQ(view_.shareState(), 1u);
}

// The old fault: a second state 2 started reception again without stopping
// the first, leaking its source and its reception.
TEST_F(MediaShareCtrlTest, AStartWithOtherIdsStopsTheRunningShareFirst) {
  view_.OnUserMediaShare(5, 9, 0, 2);
  view_.OnUserMediaShare(6, 8, 0, 2);
  EXPECT_EQ(sound_->calls,
            (Calls{"addSource:1", "start:5/1/9->1", "stop:5/1/9", "removeSource:1", "addSource:2", "start:6/1/8->2"}));
  // If source 1 had not been removed, this would be {1, 2}.
  EXPECT_EQ(sound_->live_sources, (std::vector<uint32_t>{2}));
  // The very same share again keeps running as it is.
  view_.OnUserMediaShare(6, 8, 0, 2);
  // Six is the length of the list above; a restart would add a stop, a removal, a new source and a
  // start.
  EXPECT_EQ(sound_->calls.size(), 6u);
}

// The old fault: closing the tab left reception running.
TEST_F(MediaShareCtrlTest, ClosingTheTabStopsReception) {
  view_.OnUserMediaShare(5, 9, 4, 2);
  view_.onItemClosed();
  EXPECT_EQ(sound_->calls.back(), "removeSource:1");
  EXPECT_EQ(tile_->calls.back(), "stopVideo");
  EXPECT_FALSE(view_.receiving());
  view_.onItemClosed();  // nothing left to stop
  // The first close completes the four: addSource, start, stop, removeSource. The second adds
  // none.
  EXPECT_EQ(sound_->calls.size(), 4u);
}

TEST_F(MediaShareCtrlTest, AnItemThatGoesStopsItsReception) {
  auto sound = std::make_shared<RecordingSound>();
  {
    // The inner scope ends the controller while the outer pointer keeps the recorder, so calls
    // made during destruction can still be read.
    DVNZVViewMediaShareCtrl view(sound, nullptr);
    view.OnUserMediaShare(5, 9, 0, 2);
  }
  EXPECT_EQ(sound->calls.back(), "removeSource:1");
  EXPECT_TRUE(sound->live_sources.empty());
}

TEST_F(MediaShareCtrlTest, NoAudioDeviceReceivesNoSoundAndSkipsItsStop) {
  // addSource now returns 0, which counts as no source: no reception starts, the default picture
  // stays, and the later stop has no sound to end.
  sound_->has_device = false;
  view_.OnUserMediaShare(5, 9, 0, 2);
  EXPECT_EQ(view_.audioSourceID(), 0u);
  EXPECT_EQ(view_.look().background, kMediaShareDefaultImage);
  view_.OnUserMediaShare(5, 9, 0, 0);
  EXPECT_EQ(sound_->calls, (Calls{"addSource:0"}));
}

}  // namespace
}  // namespace zvmeeting
