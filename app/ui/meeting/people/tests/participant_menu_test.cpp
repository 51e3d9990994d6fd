// The participant menu's rules per role, the commands behind its items and
// the row buttons, and the information editor bound to the participant it
// was opened for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ui/meeting/people/participant_commands.h"
#include "app/ui/meeting/people/participant_menu_rules.h"
#include "app/ui/meeting/people/tests/people_fixture.h"
#include "app/ui/meeting/people/user_info_editor.h"

namespace {

using people_test::RecordingRoom;
using people_test::Room;
using people_test::UserDef;
using zvpeople::MenuContext;
using zvpeople::MenuItemState;
using zvpeople::MenuOpenedFrom;
using zvpeople::MenuRules;
using zvpeople::MenuTag;
using zvpeople::ParticipantCommands;
using zvpeople::UserInfoEditor;

// The Room ends with the call, yet the tests go on using the returned object's vclMgr, so the
// object must stand without the list.
zvmodels::RoomUserInfoObj Obj(const UserDef& user_def) {
  Room room(user_def.id);
  room.Add(user_def);
  return room.Obj(user_def.id);
}

// "E" enabled, "-" disabled, "C" enabled and checked, "H" hidden, "S"
// enabled with a channel sub-menu; one letter per tag 0..8.
std::string Row(const MenuContext& ctx, MenuOpenedFrom from = MenuOpenedFrom::kRightClick) {
  std::string out;
  for (const MenuItemState& item : MenuRules::All(ctx, from)) {
    // The order decides the letter: hidden wins over a sub-menu, and a sub-menu over enabled and
    // checked, so S says nothing about the check mark.
    out += item.hidden ? 'H' : item.channel_submenu ? 'S' : item.enabled ? (item.checked ? 'C' : 'E') : '-';
  }
  return out;
}

TEST(ParticipantMenuRules, TableByRoleAndTarget) {
  const UserDef chair{.id = 1, .nick = "alice", .right = 3};
  const UserDef attender{.id = 2, .nick = "bob"};
  const UserDef listener{.id = 3, .nick = "lis", .right = 1};
  const UserDef presenter{.id = 4, .nick = "pre", .data = 2};
  struct Case {
    const char* what;
    UserDef local;
    UserDef target;
    // Set per row, since local and target are built in separate rooms and neither shows whether a
    // third participant presents.
    bool anybody_has_data;
    const char* expected;
  };
  // Some rows isolate one rule. The two attender-on-chair rows differ only in anybody_has_data,
  // and only tag 0 changes, from E to -. On the chair's own entry tags 3 and 8 are hidden while
  // tag 6 is merely disabled. With three channels tags 0 and 1 become S, and audio = 2 checks tag
  // 4.
  const Case cases[] = {
      {"chair on an attender", chair, attender, false, "EEEEEEEEE"},
      {"chair on the own entry: remote settings and kick hidden",
       chair,
       {.id = 1, .nick = "alice", .right = 3},
       false,
       "EEEHEE-EH"},
      {"attender on the chair, nobody presents", attender, {.id = 1, .nick = "alice", .right = 3}, false, "E-----E--"},
      {"attender on the chair while someone presents",
       attender,
       {.id = 1, .nick = "alice", .right = 3},
       true,
       "------E--"},
      {"attender on the own entry", attender, {.id = 2, .nick = "bob"}, false, "E--H---EH"},
      {"listener on an attender", listener, attender, false, "------E--"},
      {"listener on the own entry", listener, {.id = 3, .nick = "lis", .right = 1}, false, "E--H---EH"},
      {"presenter (not chair) on an attender", presenter, attender, true, "EEEEEEEE-"},
      {"chair on a listener", chair, listener, false, "------EEE"},
      {"chair on a telephone", chair, {.id = 5, .nick = "tel", .terminal = 4, .video_channels = 0}, false, "----E--EE"},
      {"chair on a grouped attender", chair, {.id = 6, .nick = "grp", .group = 2}, false, "-------EE"},
      {"chair on a speaker with three channels",
       chair,
       {.id = 7, .nick = "three", .audio = 2, .video_channels = 3},
       false,
       "SSEECEEEE"},
      {"chair on an attender without audio or video",
       chair,
       {.id = 8, .nick = "mute", .has_audio = false, .video_channels = 0},
       false,
       "---E-EEEE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MenuContext ctx;
    ctx.local = Obj(c.local);
    ctx.target = Obj(c.target);
    ctx.anybody_has_data = c.anybody_has_data;
    EXPECT_EQ(Row(ctx), c.expected);
  }
}

TEST(ParticipantMenuRules, MoreButtonHidesVideoBroadcastAndFloorAndSettingsGate) {
  MenuContext ctx;
  ctx.local = Obj({.id = 1, .nick = "alice", .right = 3});
  ctx.target = Obj({.id = 2, .nick = "bob"});
  // Tags 1 and 4 turn to H; by right click the same pair gives nine E's, as in the table's first
  // row.
  EXPECT_EQ(Row(ctx, MenuOpenedFrom::kMoreButton), "EHEEHEEEE");
  ctx.settings.config_video = false;
  EXPECT_EQ(Row(ctx), "---EEEEEE");
  // Without the reset video would stay off in the audio step, where tag 1 has to remain enabled
  // while 0, 2 and 4 are disabled.
  ctx.settings = {};
  ctx.settings.config_audio = false;
  EXPECT_EQ(Row(ctx), "-E-E-EEEE");
  // Received, broadcast and speaking with one channel: check marks.
  ctx.settings = {};
  ctx.target.audioChannel.bState = 2;
  // This is a copy, so the new states count only once ModifyChannel writes them back under its
  // bID.
  VideoChannel channel = ctx.target.vclMgr->GetChannelMap().begin()->second;
  channel.bState = 2;
  channel.bRecvVideo = 1;
  ctx.target.vclMgr->ModifyChannel(channel.bID, channel);
  EXPECT_EQ(Row(ctx), "CCCECEEEE");
  // Private chat needs the configuration, the room's chat and private chat
  // and the local participant's own chat right.
  ctx.local = Obj({.id = 1, .nick = "alice", .right = 2});
  ctx.settings = {};
  // The baseline for a local participant with right 2: without it the refusals below could stem
  // from another rule.
  EXPECT_TRUE(MenuRules::Item(MenuTag::kSendChatMsg, ctx, MenuOpenedFrom::kRightClick).enabled);
  ctx.settings.room_p2p_chat = false;
  EXPECT_FALSE(MenuRules::Item(MenuTag::kSendChatMsg, ctx, MenuOpenedFrom::kRightClick).enabled);
  ctx.settings = {};
  // The settings are back at their defaults, so bEnableChat alone can refuse here.
  ctx.local.bEnableChat = 0;
  EXPECT_FALSE(MenuRules::Item(MenuTag::kSendChatMsg, ctx, MenuOpenedFrom::kRightClick).enabled);
}

// Room commands land in sent and hook calls in calls. A test sees the order within each list, not
// between the two.
struct ParticipantCommandsTest : ::testing::Test {
  ParticipantCommandsTest() : commands(room.source(), sent, Hooks()) {
    // Alice is the local participant and chair. Bob's audio = 1 and carol's data = 1 are pending
    // requests, dave is speaking (audio = 2), and his two channels lead to the channel-menu paths.
    room.Add({.id = 1, .nick = "alice", .right = 3});
    room.Add({.id = 2, .nick = "bob", .audio = 1});
    room.Add({.id = 3, .nick = "carol", .data = 1});
    room.Add({.id = 4, .nick = "dave", .audio = 2, .video_channels = 2});
  }
  zvpeople::ParticipantHooks Hooks() {
    zvpeople::ParticipantHooks hooks;
    hooks.addUserVideo = [this](uint64_t u, uint8_t m) {
      calls.push_back("add " + std::to_string(u) + "/" + std::to_string(m));
    };
    hooks.removeUserVideo = [this](uint64_t u, uint8_t m) {
      calls.push_back("remove " + std::to_string(u) + "/" + std::to_string(m));
    };
    hooks.chatWithUser = [this](const zvmodels::RoomUserInfoObj& u) { calls.push_back("chat " + u.strNickName); };
    hooks.showRemoteSettings = [this](uint64_t u) { calls.push_back("remote " + std::to_string(u)); };
    hooks.showUserInfo = [this](const zvmodels::RoomUserInfoObj& u) { calls.push_back("info " + u.strNickName); };
    hooks.popChannelMenu = [this](const zvmodels::RoomUserInfoObj& u, bool recv) {
      calls.push_back(std::string(recv ? "recv" : "broad") + " menu " + u.strNickName);
    };
    // Read through this at each call, so a test can withdraw the permission after commands is
    // built.
    hooks.audioAuthorizationCheck = [this] { return mic_ok; };
    hooks.videoAuthorizationCheck = [this] { return cam_ok; };
    return hooks;
  }
  Room room{1};
  RecordingRoom sent;
  std::vector<std::string> calls;
  bool mic_ok = true;
  bool cam_ok = true;
  // Declared last: members are built in declaration order, and its initialiser uses room and sent.
  ParticipantCommands commands;
};

TEST_F(ParticipantCommandsTest, MenuItemsSendTheirCommandsForTheMenusParticipant) {
  ASSERT_TRUE(commands.prepareMenu(2, MenuOpenedFrom::kRightClick, {}));
  EXPECT_EQ(commands.menuUserID(), 2u);
  // had_check is the item's mark before the click: false switches on and sends state 2, true
  // switches off, so kRecvVideo below calls removeUserVideo.
  commands.onMenuChange(MenuTag::kAwardSpeak, /*had_check=*/false);
  commands.onMenuChange(MenuTag::kAwardMain, false);
  commands.onMenuChange(MenuTag::kBroadVideo, false);
  commands.onMenuChange(MenuTag::kRecvVideo, true);
  commands.onMenuChange(MenuTag::kKickUser, false);
  commands.onMenuChange(MenuTag::kSendChatMsg, false);
  commands.onMenuChange(MenuTag::kRemoteSettings, false);
  // ch7 is the audio bID set by Record, ch0 bob's only camera, and the first number in "kick 1 2"
  // is the local chair.
  EXPECT_EQ(sent.sent, (std::vector<std::string>{"audio 2 ch7 2", "data 2 2", "video 2 ch0 2", "kick 1 2"}));
  EXPECT_EQ(calls, (std::vector<std::string>{"remove 2/0", "chat bob", "remote 2"}));

  // Dave presents nothing; taking the data right back from a holder sends 0.
  room.Edit(4, [](RoomUserInfo& u) { u.bDataState = 2; });
  ASSERT_TRUE(commands.prepareMenu(4, MenuOpenedFrom::kRightClick, {}));
  // Only sent is emptied; calls keeps bob's three entries, hence calls.back() at the end.
  sent.sent.clear();
  commands.onMenuChange(MenuTag::kAwardMain, true);
  commands.onMenuChange(MenuTag::kRecvVideo, false);  // two channels: only through the sub-menu
  // The first argument is the channel id: false adds reception of channel 1, true in the next call
  // withdraws its broadcast, "video 4 ch1 0".
  commands.onRecvMultiVideoMenuChange(1, false);
  commands.onBroadMultiVideoMenuChange(1, true);
  EXPECT_EQ(sent.sent, (std::vector<std::string>{"data 4 0", "video 4 ch1 0"}));
  EXPECT_EQ(calls.back(), "add 4/1");
}

TEST_F(ParticipantCommandsTest, ParticipantWhoLeftOrNobodyMakesNothingHappen) {
  EXPECT_FALSE(commands.prepareMenu(zvpeople::kNoParticipantID, MenuOpenedFrom::kMoreButton, {}));
  EXPECT_FALSE(commands.prepareMenu(77, MenuOpenedFrom::kMoreButton, {}));
  // Bob is present when the menu opens and gone at the click, so the command must look him up
  // again.
  ASSERT_TRUE(commands.prepareMenu(2, MenuOpenedFrom::kRightClick, {}));
  room.Remove(2);
  commands.onMenuChange(MenuTag::kKickUser, false);
  commands.onUserAudioBtnAction(2);
  commands.onUserAudioBtnAction(zvpeople::kNoParticipantID);
  EXPECT_TRUE(sent.sent.empty());
}

TEST_F(ParticipantCommandsTest, RowButtonsOnlyForManagersAndPermissionsForSelf) {
  // Row buttons carry the user id and need no prepareMenu. The state in the list picks the
  // direction: audio 1 becomes 2, audio 2 becomes 0.
  commands.onUserAudioBtnAction(2);    // bob asks to speak: floor given
  commands.onUserAudioBtnAction(4);    // dave speaks: floor taken
  commands.onUserRequestBtnAction(3);  // carol asks for the data right: granted
  // RecordingRoom does not change the list, so bob's audio is still 1 and "audio 2 ch7 2" is
  // expected a second time.
  commands.onUserRequestBtnAction(2);  // bob asks to speak: floor given
  commands.onUserVideoBtnAction(2);    // one channel: toggled
  commands.onUserVideoBtnAction(4);    // two channels: the channel menu
  EXPECT_EQ(sent.sent,
            (std::vector<std::string>{"audio 2 ch7 2", "audio 4 ch7 0", "data 3 2", "audio 2 ch7 2", "video 2 ch0 2"}));
  EXPECT_EQ(calls, (std::vector<std::string>{"broad menu dave"}));
  // The channel menu must be bound to dave, because onBroadMultiVideoMenuChange is given a channel
  // but no user.
  EXPECT_EQ(commands.menuUserID(), 4u);

  // The chair's own microphone needs the permission.
  sent.sent.clear();
  mic_ok = false;
  commands.onUserAudioBtnAction(1);
  cam_ok = false;
  commands.onUserVideoBtnAction(1);
  EXPECT_TRUE(sent.sent.empty());

  // An attender may not press other participants' buttons.
  room.users().SetLocalUserID(2);
  commands.onUserAudioBtnAction(4);
  commands.onUserRequestBtnAction(3);
  EXPECT_TRUE(sent.sent.empty());
}

TEST(UserInfoEditorRules, FieldChecksInOrder) {
  using R = UserInfoEditor::Result;
  const std::string nick64(64, 'n');
  struct Case {
    const char* what;
    zvpeople::UserInfoFields fields;
    R expected;
  };
  // The user name, the first field, is empty even in accepted rows because Check does not read it.
  // "ab\xC3" is short enough and fails on its cut-off two-byte sequence.
  const Case cases[] = {
      {"64-character nickname, empty mobile and e-mail", {"", nick64, "", ""}, R::kSaved},
      {"65-character nickname", {"", nick64 + "n", "", ""}, R::kNickNameLength},
      {"empty nickname", {"", "", "123", "a@b.c"}, R::kNickNameLength},
      {"64 Chinese characters count 64",
       {"",
        [] {
          // Three bytes each: 192 bytes, yet 64 units.
          std::string s;
          for (int i = 0; i < 64; ++i) s += "\xE5\xBC\xA0";
          return s;
        }(),
        "", ""},
       R::kSaved},
      {"32 emoji count 64 UTF-16 units",
       {"",
        [] {
          // Four bytes and two units each: 128 bytes, exactly 64 units.
          std::string s;
          for (int i = 0; i < 32; ++i) s += "\xF0\x9F\x98\x80";
          return s;
        }(),
        "", ""},
       R::kSaved},
      {"33 emoji are 66 units",
       {"",
        [] {
          std::string s;
          for (int i = 0; i < 33; ++i) s += "\xF0\x9F\x98\x80";
          return s;
        }(),
        "", ""},
       R::kNickNameLength},
      {"broken UTF-8 nickname", {"", "ab\xC3", "", ""}, R::kNickNameLength},
      {"mobile with a plus sign", {"", "n", "+4912", ""}, R::kMobileFormatError},
      {"mobile of 33 digits", {"", "n", std::string(33, '1'), ""}, R::kMobileLength},
      {"mobile of 32 digits", {"", "n", std::string(32, '1'), ""}, R::kSaved},
      {"e-mail with a hyphen", {"", "n", "", "a-b@c.d"}, R::kEmailFormatError},
      {"e-mail of 65 valid characters", {"", "n", "", std::string(65, 'a')}, R::kEmailLength},
      {"format checked before length", {"", "n", std::string(40, '+'), ""}, R::kMobileFormatError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(UserInfoEditor::Check(c.fields), c.expected);
  }
}

// The editor opened for bob must save into bob even after a menu was
// opened on carol meanwhile.
TEST_F(ParticipantCommandsTest, EditorSavesIntoTheParticipantItWasOpenedFor) {
  UserInfoEditor editor;
  ASSERT_TRUE(commands.prepareMenu(2, MenuOpenedFrom::kRightClick, {}));
  // open keeps only the user id; the returned fields are copies for the test to edit like typed
  // text.
  zvpeople::UserInfoFields fields = editor.open(room.Obj(commands.menuUserID()));
  EXPECT_EQ(fields.nick_name, "bob");
  EXPECT_EQ(fields.user_name, "bob_account");
  ASSERT_TRUE(commands.prepareMenu(3, MenuOpenedFrom::kRightClick, {}));
  fields.nick_name = "robert";
  fields.mobile = "5551234";
  fields.email = "bob@example.org";
  EXPECT_EQ(editor.save(fields, room.source(), sent), UserInfoEditor::Result::kSaved);
  ASSERT_EQ(sent.updated.size(), 1u);
  EXPECT_EQ(sent.updated[0].dwUserID, 2u);
  EXPECT_EQ(sent.updated[0].strNickName, "robert");
  EXPECT_EQ(sent.updated[0].strMobile, "5551234");
  EXPECT_EQ(sent.updated[0].strUserName, "bob_account") << "the account name is never changed";
  EXPECT_FALSE(editor.isOpen());

  // Refused fields keep it open; a participant who left is not written;
  // a command the meeting refused is reported, not taken as saved.
  editor.open(room.Obj(2));
  fields.mobile = "+1";
  EXPECT_EQ(editor.save(fields, room.source(), sent), UserInfoEditor::Result::kMobileFormatError);
  EXPECT_TRUE(editor.isOpen());
  fields.mobile = "";
  // RecordingRoom logs the update and then answers false.
  sent.accept = false;
  EXPECT_EQ(editor.save(fields, room.source(), sent), UserInfoEditor::Result::kSendFailed);
  EXPECT_TRUE(editor.isOpen());
  sent.accept = true;
  room.Remove(2);
  EXPECT_EQ(editor.save(fields, room.source(), sent), UserInfoEditor::Result::kUserGone);
  // One entry from the first save and one from the refused send; the other two attempts stop
  // before UserUpdateInfo.
  EXPECT_EQ(sent.updated.size(), 2u);
  EXPECT_FALSE(editor.isOpen());
}

}  // namespace
