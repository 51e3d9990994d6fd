/*
 * Drives the local video panel over in-memory fakes and checks what it shows, stores and sends. A
 * case seeds the fake store, the camera list or the remembered camera index, usually calls
 * `open()` to load a working copy, then makes edits. Results are read back from that copy, from
 * the store and media fakes, or from the shared `journal_`, where the fakes log the calls they
 * receive. An edit reaches the store only through `apply()`, so cases that change stored data open
 * the panel again.
 */
#include "app/ui/settings/local_video_settings.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/ui/settings/tests/settings_fixture.h"
#include "app/ui/settings/video_tables.h"

namespace zvsettings {
namespace {

using settings_test::SettingsFixture;

class LocalVideo : public SettingsFixture {
 protected:
  // `video_` is constructed before this body runs, so the values seeded here reach the panel only
  // when it reads the store later, in `open()`.
  LocalVideo() {
    // 127999 is one below the bit rate at which the encoder mode locks, so a case can cross the
    // limit by adding one.
    store_.video[0] = Stored(0, 640, 480, kModeBalanced, 127999);
    store_.video[1] = Stored(1, 352, 288, kModeCustom, 300000);
    store_.video[1].nEncoderMode = kEncoderModeFree;
  }
  bool Has(const std::string& line) const {
    return std::find(journal_.begin(), journal_.end(), line) != journal_.end();
  }
  LocalVideoSettings video_{store_, media_, host_, preview_, *defaults_};
};

// A stored preset mode is turned into custom on opening, and the bit rate then picks the encoder
// mode: 127999 gives free, 128000 gives locked.
TEST_F(LocalVideo, OpeningForcesTheCustomModeWithTheLockRule) {
  video_.open();
  EXPECT_EQ(video_.videoParam().videoModal, kModeCustom);
  EXPECT_EQ(video_.selectedMode(), kModeCustom);
  EXPECT_EQ(video_.videoParam().nEncoderMode, kEncoderModeFree);
  EXPECT_FALSE(video_.lockOn());

  store_.video[0].nBitrate = 128000;
  video_.open();
  EXPECT_EQ(video_.videoParam().nEncoderMode, kEncoderModeLocked);
  EXPECT_TRUE(video_.lockOn());

  // A stored custom mode keeps its encoder mode, even above the lock.
  defaults_->SetInteger(kLastCameraIndexKey, 1);
  // Camera 1 was stored as custom and free at 300000, so the limit is not applied to it.
  video_.open();
  EXPECT_EQ(video_.videoParam().nEncoderMode, kEncoderModeFree);
  EXPECT_EQ(video_.cameras().selected, 1);
}

TEST_F(LocalVideo, AnOutOfRangeLastCameraIndexReadsAsZeroAndIsStoredBack) {
  for (int64_t bad : {int64_t{2}, int64_t{-1}, int64_t{50}}) {
    defaults_->SetInteger(kLastCameraIndexKey, bad);
    EXPECT_EQ(video_.lastSelectCameraID(), 0) << bad;
    // The fallback of 99 shows that the zero was really written back by the read above, not just
    // returned.
    EXPECT_EQ(defaults_->IntegerForKey(kLastCameraIndexKey, 99), 0);
  }
  media_.cams.clear();
  defaults_->SetInteger(kLastCameraIndexKey, 0);
  EXPECT_EQ(video_.lastSelectCameraID(), 0);
}

TEST_F(LocalVideo, TheResolutionListFollowsTheRoomsWidth) {
  struct Case {
    uint64_t width;
    // The widths sit on both sides of a step: 1279 still gets two entries, 1280 gets the third.
    size_t entries;
  } cases[] = {{351, 0}, {640, 2}, {1279, 2}, {1280, 3}, {70000, 3}};
  for (const Case& c : cases) {
    store_.room.dwVideoWidth = c.width;
    video_.open();
    EXPECT_EQ(video_.resolutions().entries.size(), c.entries) << c.width;
  }
}

TEST_F(LocalVideo, FluencyAt640SetsThePresetPlusATenth) {
  video_.open();
  ASSERT_EQ(video_.resolutions().selected, 1);
  video_.onVideoModeBtn(kModeFluency);
  EXPECT_EQ(video_.videoParam().nFrameRate, 25);
  // 599000 plus its tenth, 59900; clarity below is 239000 plus 23900.
  EXPECT_EQ(video_.videoParam().nBitrate, 658900);
  EXPECT_FALSE(video_.customVisible());
  video_.onVideoModeBtn(kModeClarity);
  EXPECT_EQ(video_.videoParam().nFrameRate, 10);
  EXPECT_EQ(video_.videoParam().nBitrate, 262900);
}

TEST_F(LocalVideo, TheFrameSliderRecomputesTheBitRateAndLocksAbove128000) {
  store_.video[0] = Stored(0, 352, 288, kModeCustom, 100000);
  video_.open();
  video_.onFrameRateChange(25);
  EXPECT_EQ(video_.videoParam().nBitrate, 327647);
  // The slider counts in thousands and drops the remainder: 327647 shows as 327, and moving it to
  // 100 sets 100000.
  EXPECT_EQ(video_.bitRateSliderValue(), 327);
  EXPECT_TRUE(video_.lockOn());
  EXPECT_EQ(video_.videoParam().nEncoderMode, kEncoderModeLocked);
  video_.onVideoBitRateChange(100);
  EXPECT_EQ(video_.videoParam().nBitrate, 100000);
  EXPECT_FALSE(video_.lockOn());
}

TEST_F(LocalVideo, AnUncheckedStoredSizeKeepsTheOldBitRate) {
  // Zero, negative and oversized sides; 70000 squared is 4.9 billion, more than 32 bits hold.
  for (int32_t width : {0, -1, 70000}) {
    store_.video[0] = Stored(0, width, width, kModeCustom, 222000);
    video_.open();
    video_.onFrameRateChange(25);
    EXPECT_EQ(video_.videoParam().nBitrate, 222000) << width;
  }
}

TEST_F(LocalVideo, ChoosingTheShownCameraAgainDoesNothing) {
  video_.open();
  journal_.clear();
  video_.onCapVideoDeviceChange(0);
  EXPECT_TRUE(journal_.empty());
  video_.onCapVideoDeviceChange(1);
  EXPECT_TRUE(Has("preview bound 1"));
  EXPECT_TRUE(Has("wall bound 1"));
  // Switching cameras loads the parameters stored for the new one, here 352 wide.
  EXPECT_EQ(video_.videoParam().nWidth, 352);
}

TEST_F(LocalVideo, ResetWithoutServerSettingsGivesTheDefaultsInCustomMode) {
  store_.defaultVideo = Stored(0, 640, 480, kModeBalanced, 395000);
  // Opens on camera 1, so index 0 after the reset must come from the defaults.
  defaults_->SetInteger(kLastCameraIndexKey, 1);
  video_.open();
  video_.onVideoResetBtn();
  EXPECT_EQ(video_.videoParam().videoModal, kModeCustom);
  EXPECT_EQ(video_.videoParam().nEncoderMode, kEncoderModeLocked);
  EXPECT_EQ(video_.videoParam().nCapDevIndex, 0);
  EXPECT_EQ(video_.videoParam().nBitrate, 395000);
}

TEST_F(LocalVideo, ApplyMakesTheCameraTheOnlyDefaultAndRemembersIt) {
  store_.video[0].bDefCamera = 1;
  video_.open();
  video_.onCapVideoDeviceChange(1);
  video_.onResolutionChange(2);
  // Drops the calls logged while opening and switching, so the entries checked below come from
  // `apply()`.
  journal_.clear();
  video_.apply();
  EXPECT_EQ(store_.video[0].bDefCamera, 0);
  ASSERT_EQ(media_.appliedVideo.size(), 1u);
  EXPECT_EQ(media_.appliedVideo[0].bDefCamera, 1);
  EXPECT_EQ(media_.appliedVideo[0].nWidth, 1280);
  EXPECT_EQ(defaults_->IntegerForKey(kLastCameraIndexKey, -5), 1);
  EXPECT_TRUE(Has("device map 101"));
  EXPECT_TRUE(Has("default device 101"));
  // The size changed, so the preview restarts.
  EXPECT_TRUE(Has("preview stop"));
  EXPECT_TRUE(preview_.running);
}

TEST_F(LocalVideo, NoCameraDisablesTheControlsAndApplyDoesNothing) {
  video_.open();
  ASSERT_TRUE(video_.resolutionEnabled());
  ASSERT_TRUE(video_.previewVisible());
  // The camera is gone by the next opening: the empty resolution menu is
  // disabled and the preview hidden, not left as they were.
  media_.cams.clear();
  video_.open();
  EXPECT_FALSE(video_.controlsEnabled());
  EXPECT_FALSE(video_.resolutionEnabled());
  EXPECT_FALSE(video_.previewVisible());
  video_.apply();
  EXPECT_TRUE(media_.appliedVideo.empty());
}

TEST_F(LocalVideo, WithoutALocalVideoChannelTheResolutionIsDisabledAndThePreviewHidden) {
  // The cameras stay listed; withholding the resolutions alone disables the menu and hides the
  // preview.
  media_.offerResolutions = false;
  video_.open();
  EXPECT_FALSE(video_.resolutionEnabled());
  EXPECT_FALSE(video_.previewVisible());
  // No size selected: a preset mode leaves the values as they were.
  const int32_t before = video_.videoParam().nBitrate;
  video_.onVideoModeBtn(kModeFluency);
  EXPECT_EQ(video_.videoParam().nBitrate, before);
}

TEST_F(LocalVideo, ClosingPutsTheLocalTileBackOnTheRememberedCamera) {
  video_.open();
  video_.onCapVideoDeviceChange(1);  // tried, not applied
  ASSERT_EQ(host_.wallTile.media, 1);
  video_.updateMainFrameCtrlLocalVideo();
  // No index was remembered, so the tile returns to camera 0, and the preview ends up bound to
  // none (-1).
  EXPECT_EQ(host_.wallTile.media, 0);
  EXPECT_TRUE(host_.wallTile.running);
  EXPECT_EQ(preview_.media, -1);
}

}  // namespace
}  // namespace zvsettings
