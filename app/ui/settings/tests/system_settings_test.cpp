/*
 * Drives a SystemSettings window against the fixture's store, media, host and preview objects and
 * checks what a save, a cancel or a remote change leaves in them. Most tests call Show to run the
 * load, before-show and after-show steps in order, make choices through the handlers, and finish
 * with saveSystemSet or onCancel. Language and run-at-login effects go through callbacks that
 * touch fixture members, so a test can steer the outcome first and read the result afterwards.
 */
#include "app/ui/settings/system_settings.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/ui/settings/local_video_settings.h"
#include "app/ui/settings/tests/settings_fixture.h"
#include "app/ui/settings/video_tables.h"

namespace zvsettings {
namespace {

using settings_test::SettingsFixture;

class SystemSet : public SettingsFixture {
 protected:
  SystemSet() {
    // sys_ is built by its member initializer before this body runs, so these records count only
    // because the window reads store_ later than its construction. The cameras differ in encoder
    // id and size so that a test can tell whose record a save started from.
    store_.video[0] = Stored(0, 640, 480, kModeCustom, 395676);
    store_.video[0].nEncoderID = 3;
    store_.video[1] = Stored(1, 352, 288, kModeCustom, 200000);
    store_.video[1].nEncoderID = 9;
    store_.video[1].nFrameRate = 25;
  }
  LanguageChoice Languages() {
    LanguageChoice choice;
    choice.languages = [] {
      return std::map<int64_t, zvcontrols::LanguageEntry>{
          {1, {"Language_English", "en"}}, {2, {"Language_SimplifiedChinese", "zh-Hans"}}, {3, {"", "xx"}}};
    };
    // Both callbacks share code_, so the language set by one save is the current one when the next
    // save asks.
    choice.currentCode = [this] { return code_; };
    choice.setCurrentCode = [this](const std::string& c) { code_ = c; };
    choice.post = [this] { ++posts_; };
    choice.text = [](const std::string& key) { return "text of " + key; };
    return choice;
  }
  void Show() {
    sys_.windowDidLoad();
    sys_.onBeforShowWindow();
    sys_.onAfterShowWindow();
  }
  std::string code_ = "en";
  int posts_ = 0;
  bool bootWanted_ = false;
  bool bootWorks_ = true;
  // Keep this member last: the callbacks capture the fixture and use the members above, which are
  // initialised before sys_ and destroyed after it.
  SystemSettings sys_{store_,     media_, host_, preview_, *defaults_, Languages(),
                      [this](bool on, std::string* key) {
                        bootWanted_ = on;
                        if (!bootWorks_) *key = "systempSetWnd_msg_SetLaunchHelperFail";
                        return bootWorks_;
                      }};
};

TEST_F(SystemSet, LanguagesWithATextAreOfferedAndTheCurrentOneSelected) {
  Show();
  ASSERT_EQ(sys_.languages().entries.size(), 2u);
  EXPECT_EQ(sys_.languages().entries[1].title, "text of Language_SimplifiedChinese");
  // The selection is the map key of the current language, 1 for "en"; read as a list position, 1
  // would be the Chinese entry checked above.
  EXPECT_EQ(sys_.languages().selected, 1);
}

TEST_F(SystemSet, AnotherLanguagePostsOneChangeTheSameOneNone) {
  Show();
  EXPECT_TRUE(sys_.saveSystemSet());
  EXPECT_EQ(posts_, 0);
  // The system record is written even when the language has not changed, and its language field
  // then keeps 0 instead of taking the selected key 1.
  EXPECT_TRUE(std::find(journal_.begin(), journal_.end(), "store sys language=0") != journal_.end());
  sys_.onLanguageChoice(2);
  EXPECT_TRUE(sys_.saveSystemSet());
  EXPECT_EQ(posts_, 1);
  EXPECT_EQ(code_, "zh-Hans");
  EXPECT_EQ(store_.sys.wLanguage, 2);
  // The second save made zh-Hans the current code, so saving the same choice again finds no
  // difference and posts nothing.
  EXPECT_TRUE(sys_.saveSystemSet());
  EXPECT_EQ(posts_, 1);
}

TEST_F(SystemSet, ResolutionsFollowTheRoomsWidthAndAreCounted) {
  struct Case {
    uint64_t width;
    int32_t count;
  } cases[] = {{640, 2}, {1920, 3}, {320, 0}};
  for (const Case& c : cases) {
    // The width is set before a new window is built and loaded for each case. 640 admits the 352
    // and 640 rows, 1920 all three, and 320 none, yet the resolution control stays enabled even
    // with an empty list.
    store_.room.dwVideoWidth = c.width;
    SystemSettings sys(store_, media_, host_, preview_, *defaults_, Languages());
    sys.windowDidLoad();
    sys.onBeforShowWindow();
    EXPECT_EQ(sys.videoResolution(), c.count) << c.width;
    EXPECT_TRUE(sys.resolutionEnabled());
  }
}

TEST_F(SystemSet, SaveBuildsOnTheChosenCamerasOwnStoredParameters) {
  Show();
  sys_.onCameraChange(1);
  // Row 1 is 640 x 480, while camera 1 was stored at 352 x 288, so the width checked below comes
  // from this choice and the encoder id and frame rate from the stored record.
  sys_.onResolutionChange(1);
  ASSERT_TRUE(sys_.saveSystemSet());
  ASSERT_EQ(media_.appliedVideo.size(), 1u);
  const zvmodels::VideoParamObj& applied = media_.appliedVideo[0];
  EXPECT_EQ(applied.nCapDevIndex, 1);
  EXPECT_EQ(applied.nEncoderID, 9);  // camera 1's, not camera 0's 3
  EXPECT_EQ(applied.nFrameRate, 25);
  EXPECT_EQ(applied.nWidth, 640);
  EXPECT_EQ(applied.nBitrate, *BitrateFor(640, 480, 25));
  EXPECT_EQ(applied.bDefCamera, 1);
  EXPECT_EQ(defaults_->IntegerForKey(kLastCameraIndexKey, -5), 1);
  EXPECT_EQ(sys_.selectCameraID(), 1);
}

TEST_F(SystemSet, SavingAt640And15GivesTheFormulasBitRate) {
  Show();
  sys_.onResolutionChange(1);
  sys_.saveSystemSet();
  ASSERT_EQ(media_.appliedVideo.size(), 1u);
  EXPECT_EQ(media_.appliedVideo[0].nBitrate, 395676);
}

TEST_F(SystemSet, CancelBringsThePreviousDefaultCameraBack) {
  Show();
  ASSERT_EQ(host_.wallTile.media, 0);
  sys_.onCameraChange(1);
  // Choosing a camera moves the wall tile and the preview at once, before any save, which is why
  // cancelling has something to undo.
  EXPECT_EQ(host_.wallTile.media, 1);
  EXPECT_EQ(preview_.media, 1);
  sys_.onCancel();
  EXPECT_EQ(host_.wallTile.media, 0);
  EXPECT_TRUE(host_.wallTile.running);
  EXPECT_EQ(preview_.media, -1);
  EXPECT_EQ(defaults_->IntegerForKey(kLastCameraIndexKey, 0), 0);
}

TEST_F(SystemSet, AnAudioOnlyRoomHidesVideoAndSavesOnlyTheSystemParameters) {
  // The product has to be set before Show, since the visibility of the video section is checked
  // right after it.
  host_.product = kProductAudioOnly;
  Show();
  EXPECT_FALSE(sys_.videoSectionVisible());
  sys_.saveSystemSet();
  EXPECT_TRUE(media_.appliedVideo.empty());
}

TEST_F(SystemSet, ARemoteChangeBecomesCustomWithTheLockRule) {
  struct Case {
    int32_t mode, bitrate, encoderMode;
    int32_t expectMode;
  } cases[] = {{kModeBalanced, 100000, 0, kEncoderModeFree},
               {kModeBalanced, 128000, 0, kEncoderModeLocked},
               {kModeCustom, 500000, kEncoderModeFree, kEncoderModeFree}};
  for (const Case& c : cases) {
    zvmodels::VideoParamObj p = Stored(1, 640, 480, c.mode, c.bitrate);
    p.nEncoderMode = c.encoderMode;
    p.bDefCamera = 1;
    // No Show comes first: a remote change must apply to a window that was never loaded. Both
    // preset rows turn custom and get their encoder mode from the bit rate, 100000 free and 128000
    // locked, while the custom row stays free at 500000 because its own mode is kept.
    sys_.remoteSystemSet(p);
    ASSERT_FALSE(media_.appliedVideo.empty());
    EXPECT_EQ(media_.appliedVideo.back().videoModal, kModeCustom);
    EXPECT_EQ(media_.appliedVideo.back().nEncoderMode, c.expectMode) << c.bitrate;
    EXPECT_EQ(host_.wallTile.media, 1);
    EXPECT_EQ(defaults_->IntegerForKey(kLastCameraIndexKey, 0), 1);
  }
}

TEST_F(SystemSet, RunAtLoginFollowsTheBoxAndAFailureIsShownAndUndone) {
  std::vector<std::string> shown;
  sys_.showMsg = [&](const std::string& key) { shown.push_back(key); };
  Show();
  sys_.onRunWithSystem(true);
  sys_.saveSystemSet();
  EXPECT_TRUE(bootWanted_);
  EXPECT_EQ(store_.sys.bAutoRun, 1);
  // From here the callback refuses. The box is cleared and saved, but the stored flag stays 1, the
  // box returns to on, and the message key the callback filled in is shown once.
  bootWorks_ = false;
  sys_.onRunWithSystem(false);
  sys_.saveSystemSet();
  EXPECT_EQ(store_.sys.bAutoRun, 1);
  EXPECT_TRUE(sys_.runAtLogin());
  EXPECT_EQ(shown, std::vector<std::string>{"systempSetWnd_msg_SetLaunchHelperFail"});
}

TEST_F(SystemSet, NoCameraSavesCameraZeroWithTheFirstRow) {
  media_.cams.clear();
  Show();
  EXPECT_FALSE(preview_.running);
  sys_.saveSystemSet();
  ASSERT_EQ(media_.appliedVideo.size(), 1u);
  EXPECT_EQ(media_.appliedVideo[0].nCapDevIndex, 0);
  // The width is that of the first local row, not the 640 stored for camera 0.
  EXPECT_EQ(media_.appliedVideo[0].nWidth, 352);
}

}  // namespace
}  // namespace zvsettings
