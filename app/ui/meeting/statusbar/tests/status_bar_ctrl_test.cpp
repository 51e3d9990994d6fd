/*
 * Drives DVNZVViewStatusBarCtrl through in-memory fakes of its ports and checks what it shows in
 * look(), what it stores as audio parameters and which calls it makes. A test changes a fake,
 * calls the controller and, where a timer is involved, moves the fake clock by hand. Calls to the
 * meeting's audio device and to the system mixer go to separate lists, so order is checked within
 * each list but not between the two. The lists keep growing until a test clears them.
 */
#include "app/ui/meeting/statusbar/status_bar_ctrl.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "app/ui/controls/tests/fake_clock.h"
#include "app/ui/meeting/share/tests/table_keys.h"

namespace zvmeeting {
namespace {

using Calls = std::vector<std::string>;

// Levels are fractions from 0 to 1, and an empty optional stands for a mixer that can't be read.
// The level setters write back into the fields, so a later read returns what the controller set.
// The mute calls are only logged: volume_muted and micro_muted change only when a test assigns
// them.
class FakeSystemSound : public StatusBarSystemSound {
 public:
  std::optional<float> systemVolume() override { return volume; }
  std::optional<float> systemMicphone() override { return micro; }
  void setSystemVolume(float v) override {
    volume = v;
    // Adding 0.5 before the cast rounds to the nearest percent, so a float product just below 35
    // is logged as 35 and not cut to 34.
    calls.push_back("sysVolume:" + std::to_string(static_cast<int>(v * 100 + 0.5f)));
  }
  void setSystemMicphone(float v) override {
    micro = v;
    calls.push_back("sysMicro:" + std::to_string(static_cast<int>(v * 100 + 0.5f)));
  }
  int32_t isDefautVolumeMute() override { return volume_muted; }
  int32_t isDefautMicphoneMute() override { return micro_muted; }
  void applyMuteForVolume(bool m) override { calls.push_back(std::string("muteVolume:") + (m ? "1" : "0")); }
  void applyMuteForMicphone(bool m) override { calls.push_back(std::string("muteMicro:") + (m ? "1" : "0")); }
  std::optional<float> volume = 0.6f, micro = 0.4f;
  int32_t volume_muted = 0, micro_muted = 0;
  Calls calls;
};

// The controller receives this device in a unique_ptr, so the test can't rely on the object
// staying alive. The calls therefore go to a list owned by the fixture, which must outlive the
// device.
class RecordingDevice : public StatusBarAudioDevice {
 public:
  explicit RecordingDevice(Calls* calls) : calls_(calls) {}
  void setCapVolume(int32_t v) override { calls_->push_back("capVolume:" + std::to_string(v)); }
  void setPlayVolume(int32_t v) override { calls_->push_back("playVolume:" + std::to_string(v)); }
  void setCapMute(bool m) override { calls_->push_back(std::string("capMute:") + (m ? "1" : "0")); }
  void setPlayMute(bool m) override { calls_->push_back(std::string("playMute:") + (m ? "1" : "0")); }

 private:
  Calls* calls_;
};

class FakeMeeting : public StatusBarMeeting {
 public:
  zvmodels::RoomInfoObj getCurrentRoomInfo() override { return room; }
  std::optional<zvmodels::RoomUserInfoObj> getLocalUser() override { return local; }
  bool hasVideoCaptureDevice() override { return camera; }
  zvmodels::AudioParamObj ReadAudioParam() override { return param; }
  // Counts a save even when the values are unchanged, so a test can tell "nothing saved" from "the
  // same levels saved again".
  void WriteAudioParam(const zvmodels::AudioParamObj& p) override { param = p; ++writes; }
  void enableVideoDevices(bool e) override { calls.push_back(std::string("video:") + (e ? "1" : "0")); }
  int64_t checkNetState() override { return net; }
  bool audioAuthorizationCheck() override { return authorized; }
  int32_t participantsCount() override { return participants; }
  void OnSysMsg(const std::string& text) override { calls.push_back("sys:" + text); }
  zvmodels::RoomWndStateObj MainframeWndState() override { return state; }
  void meetingRoomWndStateChanged(const zvmodels::RoomWndStateObj& s) override {
    // Logged and also kept, so the next MainframeWndState() returns the state the controller has
    // just published.
    calls.push_back("wndState");
    state.copy(s);
  }
  void resetVncSession() override { ++resets; }
  // An unknown key yields an empty string, and operator[] adds it to the map.
  std::string readOemInfo(const std::string& key) override { return oem[key]; }
  void openURL(const std::string& url) override { calls.push_back("open:" + url); }

  zvmodels::RoomInfoObj room;
  std::optional<zvmodels::RoomUserInfoObj> local = zvmodels::RoomUserInfoObj{};
  bool camera = true;
  zvmodels::AudioParamObj param;
  int writes = 0;
  int64_t net = 5;
  bool authorized = true;
  int32_t participants = 0;
  zvmodels::RoomWndStateObj state;
  int resets = 0;
  std::map<std::string, std::string> oem;
  Calls calls;
};

class StatusBarTest : public ::testing::Test {
 protected:
  StatusBarTest() {
    meeting_.room.strRoomName = "Weekly";
    meeting_.room.dwRoomID = 4711;
    meeting_.room.dwCurUserCount = 3;
    meeting_.local->audioChannel.bHasAudio = 1;
  }
  // The pointers refer to fixture members, so a controller built from them must not outlive the
  // fixture.
  DVNZVViewStatusBarCtrl::Deps Deps() {
    DVNZVViewStatusBarCtrl::Deps d;
    d.meeting = &meeting_;
    d.sound = &sound_;
    d.makeAudioDevice = [this]() -> std::unique_ptr<StatusBarAudioDevice> {
      // Read when the factory runs, not when Deps is built, so a test can take the device away
      // after the controller exists.
      if (!has_device_) return nullptr;
      return std::make_unique<RecordingDevice>(&device_calls_);
    };
    d.clock = &clock_;
    // The brackets show in an expectation which key was looked up, and that the text passed
    // through this hook.
    d.text = [](const std::string& key) { return "<" + key + ">"; };
    return d;
  }
  FakeMeeting meeting_;
  FakeSystemSound sound_;
  Calls device_calls_;
  bool has_device_ = true;
  controls_test::FakeClock clock_;
  // Declared last because its initializer hands out the addresses of the members above; it is also
  // destroyed first, while they still exist.
  DVNZVViewStatusBarCtrl bar_{Deps()};
};

TEST_F(StatusBarTest, SetUpShowsTheRoomAndTheSystemLevels) {
  bar_.initStatusBar();
  const StatusBarLook& l = bar_.look();
  EXPECT_EQ(l.roomButtonTitle, "Weekly");
  EXPECT_EQ(l.roomID, "4711");
  EXPECT_EQ(l.onlineCount, "4") << "the room's count plus one";
  EXPECT_EQ(l.micro, kButtonOn);
  EXPECT_EQ(l.camera, kButtonDisabled) << "no video channels";
  EXPECT_TRUE(l.hotLineHidden);
  EXPECT_EQ(l.microSlider, 40);
  EXPECT_EQ(l.volumeSlider, 60);
  EXPECT_EQ(meeting_.param.nCapVolume, 40);
  EXPECT_EQ(meeting_.param.nPlayVolume, 60);
  // The participant count is shown as it is, 9, without the extra one that turned the room's count
  // of 3 into "4" at set-up.
  meeting_.participants = 9;
  bar_.updateInlineCount();
  EXPECT_EQ(bar_.look().onlineCount, "9");
}

TEST_F(StatusBarTest, SetUpWithMutedOrBrokenLevels) {
  constexpr std::optional<float> kUnread;
  struct Case {
    int32_t micro_muted;
    std::optional<float> micro;
    std::optional<float> volume;
    int stored_cap, stored_play;
    int microSlider, volumeSlider, microState, volumeState;
    bool microUnknown, volumeUnknown;
    int writes;  // of the stored levels, known ones only
  } cases[] = {
      {1, 0.4f, 0.6f, 80, 80, 0, 60, kButtonOff, kButtonOn, false, false, 1},
      {0, 0.15f, 1.0f, 80, 80, 15, 100, kButtonOn, kButtonOn, false, false, 1},
      {-1, 0.149994f, 0.5f, 80, 80, 15, 50, kButtonOn, kButtonOn, false, false, 1},  // a mixer's step below 15 %
      // No mixer to read: the stored levels stand, nothing is saved, and no
      // mute is shown for a sound that plays.
      {-1, kUnread, kUnread, 80, 70, 80, 70, kButtonOn, kButtonOn, true, true, 0},
      {0, 1.5f, -0.2f, 80, 70, 80, 70, kButtonOn, kButtonOn, true, true, 0},  // outside 0..1: not a level
      // A stored 0 mutes the engine: that mute is shown.
      {-1, kUnread, kUnread, 0, 55, 0, 55, kButtonOff, kButtonOn, true, true, 0},
      // One side read, the other not: only the read one is saved.
      {-1, 0.3f, kUnread, 80, 65, 30, 65, kButtonOn, kButtonOn, false, true, 1},
  };
  for (const Case& c : cases) {
    sound_.micro_muted = c.micro_muted;
    // A mute answer of -1 must not count as muted: the speaker is expected to be on in all the
    // rows.
    sound_.volume_muted = -1;
    sound_.micro = c.micro;
    sound_.volume = c.volume;
    meeting_.param.nCapVolume = c.stored_cap;
    meeting_.param.nPlayVolume = c.stored_play;
    meeting_.writes = 0;
    // A fresh controller for each row, built after the fakes are set, so no level remembered from
    // an earlier row can influence the result.
    DVNZVViewStatusBarCtrl bar(Deps());
    bar.initStatusBar();
    const std::string where = "case with stored " + std::to_string(c.stored_cap) + "/" + std::to_string(c.stored_play) +
                              " micro " + (c.micro ? std::to_string(*c.micro) : "unread");
    EXPECT_EQ(bar.look().microSlider, c.microSlider) << where;
    EXPECT_EQ(bar.look().volumeSlider, c.volumeSlider) << where;
    EXPECT_EQ(bar.look().micro, c.microState) << where;
    EXPECT_EQ(bar.look().volume, c.volumeState) << where;
    EXPECT_EQ(bar.look().microLevelUnknown, c.microUnknown) << where;
    EXPECT_EQ(bar.look().volumeLevelUnknown, c.volumeUnknown) << where;
    EXPECT_EQ(meeting_.writes, c.writes) << where;
    // In the first row the stored 80 is replaced by the slider's 0, because the mute is known; an
    // unknown side keeps its stored number.
    EXPECT_EQ(meeting_.param.nCapVolume, c.microUnknown ? c.stored_cap : c.microSlider) << where;
    EXPECT_EQ(meeting_.param.nPlayVolume, c.volumeUnknown ? c.stored_play : c.volumeSlider) << where;
  }
}

TEST_F(StatusBarTest, ALevelThatCannotBeReadAgainKeepsTheLastGoodOne) {
  bar_.initStatusBar();
  ASSERT_EQ(bar_.look().microSlider, 40);
  ASSERT_EQ(bar_.look().volumeSlider, 60);
  // Drops the calls made so far, so the emptiness check below speaks only for the reread.
  device_calls_.clear();
  meeting_.writes = 0;
  // The mixer goes away, then the system's volume notice comes.
  sound_.volume.reset();
  sound_.micro.reset();
  bar_.resetVolumeSlider();
  // Long enough for the delayed reread to run; resetVolumeSlider() itself doesn't read the levels
  // yet.
  clock_.Advance(0.2);
  EXPECT_EQ(bar_.look().microSlider, 40);
  EXPECT_EQ(bar_.look().volumeSlider, 60);
  EXPECT_EQ(bar_.look().micro, kButtonOn);
  EXPECT_EQ(bar_.look().volume, kButtonOn);
  EXPECT_TRUE(bar_.look().microLevelUnknown);
  EXPECT_TRUE(bar_.look().volumeLevelUnknown);
  EXPECT_TRUE(device_calls_.empty()) << "nothing unknown reaches the meeting's device";
  EXPECT_EQ(meeting_.writes, 0);
  EXPECT_EQ(meeting_.param.nPlayVolume, 60);
  // Only the side that comes back is taken.
  sound_.volume = 0.25f;
  bar_.resetVolumeSlider();
  clock_.Advance(0.2);
  EXPECT_EQ(bar_.look().volumeSlider, 25);
  EXPECT_FALSE(bar_.look().volumeLevelUnknown);
  EXPECT_EQ(bar_.look().microSlider, 40);
  // The exact list also proves that no capVolume or capMute was sent for the microphone, which is
  // still unreadable.
  EXPECT_EQ(device_calls_, (Calls{"playVolume:25", "playMute:0"}));
  EXPECT_EQ(meeting_.param.nPlayVolume, 25);
  EXPECT_EQ(meeting_.param.nCapVolume, 40);
  // Unmuted with the level unknown, the slider returns to the stored level.
  bar_.onMicroBtn();
  EXPECT_EQ(bar_.look().microSlider, 0);
  bar_.onMicroBtn();
  EXPECT_EQ(bar_.look().micro, kButtonOn);
  EXPECT_EQ(bar_.look().microSlider, 40);
}

TEST_F(StatusBarTest, WithoutAnAudioDeviceSetUpAndSlidersLeaveTheLevels) {
  // bar_ already exists here, but its factory looks at the flag only when it is called, so set-up
  // finds no device.
  has_device_ = false;
  bar_.initStatusBar();
  EXPECT_EQ(bar_.look().microSlider, 0);
  EXPECT_EQ(meeting_.writes, 0);
  // The change is dropped as a whole: the slider stays at 0 and the system microphone isn't
  // touched either.
  bar_.onMicroSliderChange(70);
  EXPECT_EQ(bar_.look().microSlider, 0);
  EXPECT_TRUE(sound_.calls.empty());
  // The mute button still moves the control and the system device.
  bar_.onVolumeBtn();
  EXPECT_EQ(bar_.look().volume, kButtonOff);
  EXPECT_EQ(sound_.calls, (Calls{"muteVolume:1"}));
}

// Only 3 and 2 have roles of their own. Any other value tried, and a missing local user, falls
// back to the listener, so an unexpected right such as 200 never shows a higher role.
TEST_F(StatusBarTest, RoleOfTheLocalParticipant) {
  struct Case {
    uint8_t right;
    const char* key;
  } cases[] = {{3, "<statusbarView_role_Chair>"},
               {2, "<statusbarView_role_Attender>"},
               {1, "<statusbarView_role_Listener>"},
               {0, "<statusbarView_role_Listener>"},
               {200, "<statusbarView_role_Listener>"}};
  for (const Case& c : cases) {
    meeting_.local->bUserRight = c.right;
    bar_.OnUserUpdateInfo();
    EXPECT_EQ(bar_.look().role, c.key) << int(c.right);
  }
  meeting_.local.reset();
  bar_.OnUserUpdateInfo();
  EXPECT_EQ(bar_.look().role, "<statusbarView_role_Listener>");
}

TEST_F(StatusBarTest, MicrophoneSliderMutesAtZeroAndUnmutesAbove) {
  bar_.initStatusBar();
  device_calls_.clear();
  // Zero is both a level and a mute: the device gets volume 0 and then the mute, the system
  // microphone is muted, and 0 is stored.
  bar_.onMicroSliderChange(0);
  EXPECT_EQ(bar_.look().micro, kButtonOff);
  EXPECT_EQ(device_calls_, (Calls{"capVolume:0", "capMute:1"}));
  EXPECT_EQ(sound_.calls.back(), "muteMicro:1");
  EXPECT_EQ(meeting_.param.nCapVolume, 0);
  device_calls_.clear();
  sound_.calls.clear();
  bar_.onMicroSliderChange(35);
  EXPECT_EQ(bar_.look().micro, kButtonOn);
  EXPECT_EQ(device_calls_, (Calls{"capVolume:35", "capMute:0"}));
  // The system microphone is unmuted before its level is set, and the exact list fixes that order.
  EXPECT_EQ(sound_.calls, (Calls{"muteMicro:0", "sysMicro:35"}));
  EXPECT_EQ(meeting_.param.nCapVolume, 35);
}

TEST_F(StatusBarTest, SpeakerSliderChangesTheMeetingVolume) {
  bar_.initStatusBar();
  bar_.onVolumeSliderChange(80);
  EXPECT_EQ(meeting_.param.nPlayVolume, 80);
  EXPECT_EQ(device_calls_.back(), "playMute:0");
  EXPECT_EQ(sound_.calls.back(), "sysVolume:80");
  // The stored value ends at 100, the top of the range.
  bar_.onVolumeSliderChange(500);  // a slider never goes there; clamped
  EXPECT_EQ(meeting_.param.nPlayVolume, 100);
}

TEST_F(StatusBarTest, MuteButtonsToggle) {
  bar_.initStatusBar();
  bar_.onMicroBtn();
  EXPECT_EQ(bar_.look().micro, kButtonOff);
  EXPECT_EQ(bar_.look().microSlider, 0);
  EXPECT_EQ(device_calls_.back(), "capMute:1");
  // The system's level changes while muted. Unmuting rereads it, so the slider comes back at 25
  // and not at the 40 it had before.
  sound_.micro = 0.25f;
  bar_.onMicroBtn();
  EXPECT_EQ(bar_.look().micro, kButtonOn);
  EXPECT_EQ(bar_.look().microSlider, 25);
  // Access refused: nothing.
  meeting_.authorized = false;
  bar_.onMicroBtn();
  EXPECT_EQ(bar_.look().micro, kButtonOn);
  // A disabled button does nothing.
  DVNZVViewStatusBarCtrl idle(Deps());
  // initStatusBar() was not called on this controller, so its buttons are still in the disabled
  // state.
  idle.onVolumeBtn();
  EXPECT_EQ(idle.look().volume, kButtonDisabled);
}

// The stored levels are what the settings window applies to the engine
// when it is confirmed (0 mutes): they follow the buttons, so confirming
// unrelated settings leaves a muted side muted and an unmuted one unmuted.
TEST_F(StatusBarTest, WhatTheMeetingStoresFollowsTheMuteButtons) {
  constexpr std::optional<float> kUnread;
  // After muting, the stored level is 0 in the rows with a device, yet an unreadable system level
  // still brings back 40 or 60. The controller must therefore keep the level from before the mute
  // somewhere other than in the stored parameters.
  struct Case {
    const char* what;
    bool micro;                 // else the speaker
    std::optional<float> back;  // the system's level when unmuted
    bool device;
    int stored_muted, stored_unmuted, shown_unmuted;
  } cases[] = {
      {"microphone", true, 0.25f, true, 0, 25, 25},
      {"speaker", false, 0.35f, true, 0, 35, 35},
      {"microphone, level unreadable after the mute", true, kUnread, true, 0, 40, 40},
      {"speaker, level unreadable after the mute", false, kUnread, true, 0, 60, 60},
      // Without an audio device the sliders store nothing; nor do the buttons.
      {"microphone without a device", true, 0.25f, false, 40, 40, 25},
  };
  for (const Case& c : cases) {
    sound_.micro = 0.4f;
    sound_.volume = 0.6f;
    // Clears what the previous row stored, so that set-up alone puts 40 and 60 there.
    meeting_.param = {};
    has_device_ = true;
    DVNZVViewStatusBarCtrl bar(Deps());
    bar.initStatusBar();
    // Set-up always has a device and saves its levels; only afterwards may the device go away. The
    // last row depends on the controller asking the factory again when the button is pressed.
    has_device_ = c.device;
    // Reads the parameters anew at each call, so the same lambda serves before and after a toggle.
    const auto stored = [&] { return c.micro ? meeting_.param.nCapVolume : meeting_.param.nPlayVolume; };
    const auto toggle = [&] { c.micro ? bar.onMicroBtn() : bar.onVolumeBtn(); };
    toggle();
    EXPECT_EQ(stored(), c.stored_muted) << c.what;
    // Without a device the mute stored nothing, so the parameters still hold 40 and applying them
    // would unmute the microphone.
    if (c.device) {
      // The settings window confirmed now applies the stored levels.
      bar.OnSetAudioParam(meeting_.param);
      EXPECT_EQ(c.micro ? bar.look().micro : bar.look().volume, kButtonOff) << c.what << ": unmuted by the settings";
    }
    (c.micro ? sound_.micro : sound_.volume) = c.back;
    // The system level is assigned only just before this, since applying the parameters above also
    // sets the system's level and would have overwritten it in the fake.
    toggle();
    EXPECT_EQ(c.micro ? bar.look().micro : bar.look().volume, kButtonOn) << c.what;
    // Shown and stored levels may differ: without a device the slider shows the reread 25 while
    // the stored level stays at 40.
    EXPECT_EQ(c.micro ? bar.look().microSlider : bar.look().volumeSlider, c.shown_unmuted) << c.what;
    EXPECT_EQ(stored(), c.stored_unmuted) << c.what;
  }
}

TEST_F(StatusBarTest, AVolumeChangeIsReadAgainLater) {
  bar_.initStatusBar();
  sound_.volume = 0.3f;
  sound_.micro = 0.0f;
  bar_.resetVolumeSlider();
  // The two steps enclose the 0.15 s delay: after 0.14 s the old level still shows, and after 0.16
  // s in total the new one does.
  clock_.Advance(0.14);
  EXPECT_EQ(bar_.look().volumeSlider, 60);
  clock_.Advance(0.02);
  EXPECT_EQ(bar_.look().volumeSlider, 30);
  EXPECT_EQ(bar_.look().microSlider, 0);
  EXPECT_EQ(bar_.look().micro, kButtonOff);
  EXPECT_EQ(meeting_.param.nPlayVolume, 30);
  // The list was not cleared after set-up, so it also shows that initStatusBar() sent nothing to
  // the device here. Both volumes go out before both mutes, and a microphone level of 0 is sent as
  // a mute although the system reports none.
  EXPECT_EQ(device_calls_, (Calls{"capVolume:0", "playVolume:30", "capMute:1", "playMute:0"}));
}

TEST_F(StatusBarTest, ParametersFromElsewhere) {
  zvmodels::AudioParamObj p;
  p.nCapVolume = 0;
  p.nPlayVolume = 55;
  // Applied without set-up. The system gets both levels, and the exact list shows that a level of
  // 0 is not accompanied by a system mute call.
  bar_.OnSetAudioParam(p);
  EXPECT_EQ(bar_.look().micro, kButtonOff);
  EXPECT_EQ(bar_.look().volumeSlider, 55);
  EXPECT_EQ(sound_.calls, (Calls{"sysMicro:0", "sysVolume:55"}));
}

TEST_F(StatusBarTest, TheFirstNetworkCheckRunsAtOnceThenEveryFiveSeconds) {
  meeting_.net = 3;
  bar_.languageChanged();
  EXPECT_EQ(bar_.look().netImage, "img-statusbar-netstate-3");
  EXPECT_EQ(bar_.look().netTooltip, "<statusbarView_netState_Head><statusbarView_netState_Tip3>");
  // A check resets the VNC session once, so this counter tells how many checks have run.
  EXPECT_EQ(meeting_.resets, 1);
  bar_.languageChanged();  // the timer runs already: no second one
  EXPECT_EQ(meeting_.resets, 1);
  meeting_.net = 5;
  clock_.Advance(4.9);
  EXPECT_EQ(bar_.look().netImage, "img-statusbar-netstate-3");
  clock_.Advance(0.2);
  EXPECT_EQ(bar_.look().netImage, "img-statusbar-netstate-5");
  clock_.Advance(10);
  // One check at the start, one at 5 s, then those at 10 s and 15 s within the 15.1 s that have
  // passed make 4.
  EXPECT_EQ(meeting_.resets, 4);
  bar_.destroy();
  clock_.Advance(20);
  EXPECT_EQ(meeting_.resets, 4);
  EXPECT_FALSE(bar_.netTimerRunning());
  // Out-of-range answers are shown as the nearest level.
  meeting_.net = 9;
  // Called directly, the check works although destroy() has stopped the timer; 9 is brought down
  // to 5, the highest level.
  bar_.updateNetState();
  EXPECT_EQ(bar_.look().netImage, "img-statusbar-netstate-5");
}

TEST_F(StatusBarTest, TheTipShowsOncePerLossOfNetwork) {
  // A non-empty set puts the window into its full-area view, which the loss of network must end so
  // that the status bar and its tip can be seen.
  meeting_.state.fullArea.idSet = {1};
  meeting_.net = 0;
  bar_.languageChanged();
  EXPECT_TRUE(bar_.look().tipVisible);
  EXPECT_EQ(bar_.look().tipText, "<systembarView_netState_Error>");
  EXPECT_EQ(meeting_.calls, (Calls{"wndState"})) << "the window leaves its full-area view";
  EXPECT_TRUE(meeting_.state.fullArea.idSet.empty());
  // ensure() closes the tip. Three more checks with no network follow in the 15 s, and none of
  // them may reopen it.
  bar_.ensure();
  clock_.Advance(15);
  EXPECT_FALSE(bar_.look().tipVisible) << "closed, and not shown again during the same loss";
  meeting_.net = 2;
  // One check sees the network back, which ends the loss; without it the next 0 would belong to
  // the same loss and show no tip.
  clock_.Advance(5);
  meeting_.net = 0;
  clock_.Advance(5);
  EXPECT_TRUE(bar_.look().tipVisible) << "a new loss";
  meeting_.net = 4;
  clock_.Advance(5);
  EXPECT_FALSE(bar_.look().tipVisible) << "closed when the network returns";
}

TEST_F(StatusBarTest, HiddenWhileSomethingIsFullScreen) {
  zvmodels::RoomWndStateObj st;
  bar_.setWndState(st);
  EXPECT_FALSE(bar_.look().hidden);
  st.fullDataBlock.dataID = 8;
  bar_.setWndState(st);
  EXPECT_TRUE(bar_.look().hidden);
  // Cleared so that the area set alone has to hide the bar; either condition is enough.
  st.fullDataBlock.dataID = 0;
  st.fullArea.idSet = {2};
  bar_.setWndState(st);
  EXPECT_TRUE(bar_.look().hidden);
}

TEST_F(StatusBarTest, CameraHelpAndRoomInformation) {
  meeting_.local->vclMgr.emplace();
  bar_.initStatusBar();
  meeting_.oem["ServiceLink"] = "https://help.example/";
  bar_.onOnlineHelp();
  bar_.onShowRoomInfo();
  EXPECT_TRUE(bar_.look().roomInfoVisible);
  bar_.destroy();
  EXPECT_FALSE(bar_.look().roomInfoVisible);
  // The single entry also shows that set-up with a video manager present did not switch the video
  // devices on or off.
  EXPECT_EQ(meeting_.calls, (Calls{"open:https://help.example/"}));
}

TEST_F(StatusBarTest, EveryTextItAsksForIsInEveryTable) {
  // Declared before the controller because the text hook holds a reference to it and must not
  // outlive it.
  std::set<std::string> used;
  DVNZVViewStatusBarCtrl::Deps d = Deps();
  d.text = [&used](const std::string& key) {
    used.insert(key);
    return key;
  };
  meeting_.local->vclMgr.emplace();
  DVNZVViewStatusBarCtrl bar(std::move(d));
  bar.initStatusBar();
  // Runs through all six network levels, since each asks for texts of its own; the loop below does
  // the same for the three roles.
  for (int64_t net : {0, 1, 2, 3, 4, 5}) {
    meeting_.net = net;
    bar.updateNetState();
    bar.languageChanged();
  }
  for (uint8_t right : {1, 2, 3}) {
    meeting_.local->bUserRight = right;
    bar.OnUserUpdateInfo();
  }
  EXPECT_EQ(share_test::MissingKeys(used), std::set<std::string>{});
  // Guards the check above, which would also pass if the hook had recorded nothing.
  EXPECT_TRUE(used.count("statusbarView_netState_Tip0") && used.count("statusbarView_role_Chair"));
}

}  // namespace
}  // namespace zvmeeting
