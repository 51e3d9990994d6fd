// What the local participant's rights make of the tool bar, the recording
// rule, the chair password's limits and the run information.
#include <gtest/gtest.h>

#include "app/ui/meeting/frame/rights_rules.h"

namespace zvframe {
namespace {

// Each row runs ApplyRightsToToolBar on a fresh bar. Right 1 switches Main, Speak and Share off
// and leaves their images alone, yet still sets the texts. Rights 2 and 3 pick images and texts
// together: 2 with states 1 and 1 gives the "applying" look, 3 with 2 and 2 the "give up" texts.
// Right 0 with states 7 and 9 shows that unlisted values end in the plain apply look, enabled.
TEST(RightsRules, ToolBarByRightDataAndAudioState) {
  struct Row {
    uint8_t right, data, audio;
    bool enabled;  // Main, Speak, Share
    ToolImages speak, main;
    const char* speakText;
    const char* mainText;
    // Vote doesn't follow the enabled flag: it is on in the two rows whose data and audio states
    // are both 2, including right 1, whose other buttons are off.
    bool vote;
  };
  const Row rows[] = {
      {1, 2, 2, false, ToolImages::kShare, ToolImages::kShare, "mainframeWnd_toolbarItem_ApplySpeak",
       "mainframeWnd_toolbarItem_ApplyMain", true},
      {2, 0, 0, true, ToolImages::kApplySpeak, ToolImages::kApplyMain, "mainframeWnd_toolbarItem_ApplySpeak",
       "mainframeWnd_toolbarItem_ApplyMain", false},
      {2, 1, 1, true, ToolImages::kApplySpeaking, ToolImages::kApplyMaining,
       "mainframeWnd_toolbarItem_ApplySpeaking", "mainframeWnd_toolbarItem_ApplyMaining", false},
      {3, 2, 2, true, ToolImages::kSpeaking, ToolImages::kMaining, "mainframeWnd_toolbarItem_GiveupSpeak",
       "mainframeWnd_toolbarItem_GiveupMain", true},
      {0, 7, 9, true, ToolImages::kApplySpeak, ToolImages::kApplyMain, "mainframeWnd_toolbarItem_ApplySpeak",
       "mainframeWnd_toolbarItem_ApplyMain", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("right " + std::to_string(r.right) + " data " + std::to_string(r.data) + " audio " +
                 std::to_string(r.audio));
    zvmodels::RoomUserInfoObj user;
    user.bUserRight = r.right;
    user.bDataState = r.data;
    user.audioChannel.bState = r.audio;
    ToolBarModel bar;
    // A listener's images stay what they were: mark them to see that.
    bar[ToolItem::kSpeak].images = ToolImages::kShare;
    bar[ToolItem::kMain].images = ToolImages::kShare;
    // The room is default-built here; how its recording flag reaches the bar is checked in the
    // next test.
    ApplyRightsToToolBar(user, {}, &bar);
    EXPECT_EQ(bar[ToolItem::kMain].enabled, r.enabled);
    EXPECT_EQ(bar[ToolItem::kSpeak].enabled, r.enabled);
    EXPECT_EQ(bar[ToolItem::kShare].enabled, r.enabled);
    EXPECT_EQ(bar[ToolItem::kSpeak].images, r.speak);
    EXPECT_EQ(bar[ToolItem::kMain].images, r.main);
    EXPECT_EQ(bar[ToolItem::kSpeak].textKey, r.speakText);
    EXPECT_EQ(bar[ToolItem::kMain].textKey, r.mainText);
    EXPECT_EQ(bar[ToolItem::kVote].enabled, r.vote);
    if (!r.enabled) {
      EXPECT_EQ(bar[ToolItem::kShare].textKey, "mainmenu_MenuItem_DesktopShare");
    }
  }
}

// Three ways lead to recording. Data state 2 is enough even for right 1, right 3 is enough with
// data state 0, and the room's flag is enough for rights 0 and 2 but not for right 1. Data state 1
// doesn't count: {2, 1, false} is refused.
TEST(RightsRules, RecordingIsForPresenterChairOrNonListenersOfARecordingRoom) {
  struct Row {
    uint8_t right, data;
    bool room, may;
  };
  const Row rows[] = {
      {1, 0, true, false}, {1, 2, false, true}, {3, 0, false, true}, {2, 0, false, false},
      {2, 0, true, true},  {2, 1, false, false}, {0, 0, true, true},
  };
  for (const Row& r : rows) {
    zvmodels::RoomUserInfoObj user;
    user.bUserRight = r.right;
    user.bDataState = r.data;
    // The casts matter for the message: a uint8_t would be streamed as a character, not as a
    // number.
    EXPECT_EQ(MayRecord(user, r.room), r.may) << int(r.right) << " " << int(r.data) << " " << r.room;
    zvmodels::RoomInfoObj room;
    // The same answer has to come out through the bar, so the rule and the button can't drift
    // apart unnoticed.
    room.bEnableRecord = r.room ? 1 : 0;
    ToolBarModel bar;
    ApplyRightsToToolBar(user, room, &bar);
    EXPECT_EQ(bar[ToolItem::kRecording].enabled, r.may);
  }
}

// The limit is 32 UTF-16 units, not characters. Sixteen emoji take 16 * 2 = 32 units and pass; one
// more letter makes 33 and fails, though that is only 17 characters.
TEST(RightsRules, ChairPasswordCountsUtf16Units) {
  const std::u16string emoji = u"\U0001F600";  // two units
  std::u16string sixteen_emoji;
  for (int i = 0; i < 16; ++i) sixteen_emoji += emoji;
  ASSERT_EQ(sixteen_emoji.size(), 32u);
  EXPECT_EQ(CheckChairPassword(u""), ChairPassword::kEmpty);
  EXPECT_EQ(CheckChairPassword(u"a"), ChairPassword::kOk);
  EXPECT_EQ(CheckChairPassword(sixteen_emoji), ChairPassword::kOk);
  EXPECT_EQ(CheckChairPassword(sixteen_emoji + u"a"), ChairPassword::kTooLong);
  EXPECT_EQ(CheckChairPassword(std::u16string(32, u'x')), ChairPassword::kOk);
  EXPECT_EQ(CheckChairPassword(std::u16string(33, u'x')), ChairPassword::kTooLong);
}

// The results are vectors of pairs, so the order of the keys is compared too, and the reset list
// has an order of its own.
TEST(RightsRules, RunInformationWhileInAMeetingAndAfter) {
  zvmodels::LoginParamObj login;
  login.strLoginAddrLink = "10.0.0.1:1089";
  zvmodels::RoomUserInfoObj user;
  user.bDataState = 2;
  user.bUserRight = 3;
  zvmodels::RoomInfoObj room;
  // The largest 32-bit unsigned value: going through a signed int on the way to text would print
  // -1.
  room.dwRoomID = 4294967295u;
  room.strRoomName = "Room 101";
  room.lsService = {{"10.0.0.2:1089", ""}, {"10.0.0.3:1089", ""}};
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"configLastloginSrvAddr", "10.0.0.1:1089"}, {"configDataState", "2"},
      {"configUserRight", "3"},                    {"configRoomID", "4294967295"},
      {"configRoomName", "Room 101"},              {"configRoomSrvAddr", "10.0.0.2:1089;10.0.0.3:1089"},
  };
  EXPECT_EQ(RunInfoValues(login, user, room), expected);
  // Text keys are reset to ";" and numeric ones to "0". SplitRoomSrvAddr reads ";" back as no
  // addresses.
  const std::vector<std::pair<std::string, std::string>> reset = {
      {"configRoomSrvAddr", ";"}, {"configLastloginSrvAddr", ";"}, {"configUserRight", "0"},
      {"configRoomID", "0"},      {"configRoomName", ";"},         {"configDataState", "0"},
  };
  EXPECT_EQ(RunInfoResetValues(), reset);
  room.lsService.clear();
  // back() relies on configRoomSrvAddr being the last pair. An empty service list gives "", not
  // the ";" of the reset.
  EXPECT_EQ(RunInfoValues(login, user, room).back().second, "");
}

// Empty pieces between separators are dropped, so ";;a;;" gives one address. Text without a
// separator stays one entry and is not cut by guesswork.
TEST(RightsRules, RoomServerAddressesReadBackInBothForms) {
  struct Row {
    const char* stored;
    std::vector<std::string> addresses;
  };
  const Row rows[] = {
      {"10.0.0.2:1089;10.0.0.3:1089", {"10.0.0.2:1089", "10.0.0.3:1089"}},
      {"10.0.0.2:1089", {"10.0.0.2:1089"}},
      // What older versions wrote: the addresses run together, one entry.
      {"10.0.0.2:108910.0.0.3:1089", {"10.0.0.2:108910.0.0.3:1089"}},
      {";", {}},
      {"", {}},
      {";;a;;", {"a"}},
  };
  for (const Row& r : rows) EXPECT_EQ(SplitRoomSrvAddr(r.stored), r.addresses) << r.stored;
  // Round trip.
  const std::vector<zvmodels::RoomServiceInfoObj> services = {{"a:1", ""}, {"b:2", ""}, {"c:3", ""}};
  // The outer parentheses keep the commas inside the braces from being taken as separators of
  // macro arguments.
  EXPECT_EQ(SplitRoomSrvAddr(JoinRoomSrvAddr(services)), (std::vector<std::string>{"a:1", "b:2", "c:3"}));
}

// With 3 offered, 300x200 is raised to 352x288, 500x400 drops to 352x288 because it falls short of
// 640x480, and 1920x1080 is held to 1280x720. Offers 1 and 2 bring 800x600 to 352x288 and 640x480.
// Offers 0 and 9 leave the size as it came.
TEST(RightsRules, RemoteCaptureSizeFitsTheOfferedSizes) {
  struct Row {
    int32_t offered, width, height, expectW, expectH;
  };
  const Row rows[] = {
      {3, 300, 200, 352, 288},  {1, 800, 600, 352, 288},  {2, 800, 600, 640, 480}, {3, 1920, 1080, 1280, 720},
      {3, 640, 480, 640, 480},  {0, 300, 200, 300, 200},  {3, 500, 400, 352, 288}, {9, 1280, 720, 1280, 720},
  };
  for (const Row& r : rows) {
    // The sizes are passed in and out through the pointers, so the constant row needs copies.
    int32_t w = r.width, h = r.height;
    FitRemoteCaptureSize(r.offered, &w, &h);
    EXPECT_EQ(w, r.expectW) << r.offered << " " << r.width;
    EXPECT_EQ(h, r.expectH) << r.offered << " " << r.width;
  }
}

}  // namespace
}  // namespace zvframe
