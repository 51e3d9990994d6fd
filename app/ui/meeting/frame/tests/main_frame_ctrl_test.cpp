// The meeting window's controller over recording panels: what each meeting
// notification hands to which panel, the rights and the tool bar, window
// states (corrections, deferral, the queue of a full-screen transition,
// publishing), recording, leaving, and what happens after teardown.
#include <gtest/gtest.h>

#include <functional>

#include "app/ui/controls/peer_text.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/meeting/frame/tests/recording_parts.h"

namespace zvframe {
namespace {

using frame_test::Calls;
using frame_test::Rig;
using frame_test::StateText;
using zvadaptors::MeetingRoomStateDelegate;
using zvmodels::RoomUserInfoObj;
using zvmodels::RoomWndStateObj;

std::string T(const char* key) {
  return zvcontrols::ZVCommonString::getCommonStringByKey(QString::fromLatin1(key)).toStdString();
}

// The remote participant the tests start from: id 2, while the local participant is id 1. He has
// no camera table until WithChannels gives him one, and a test that needs a third person copies
// him and changes dwUserID.
RoomUserInfoObj Bob() {
  RoomUserInfoObj u;
  u.dwUserID = 2;
  u.strNickName = "bob";
  return u;
}

// A user with video channels 0 and 2 open and 1 closed.
RoomUserInfoObj WithChannels(RoomUserInfoObj u) {
  // The camera table is optional, so it has to be created before a channel can go in. The
  // parameter is a copy: a caller who wants the change in the rig's table assigns the result back,
  // as in me = WithChannels(me), and the other fields of the user survive.
  u.vclMgr.emplace();
  for (uint8_t id : {0, 1, 2}) {
    VideoChannel ch;
    ch.bID = id;
    // Camera 1 gets 0 and cameras 0 and 2 get 2, the value of kVideoOpen. The closed one in the
    // middle shows up code that takes each listed channel as sent.
    ch.bState = id == 1 ? 0 : 2;
    u.vclMgr->AddChannel(ch);
  }
  return u;
}

// What the rights refresh calls for the local attender with nothing held.
const Calls kRightsOfAttender = {
    "status.OnUserUpdateInfo(1)",           "menu.updateChairMenuItem(1,0)", "menu.updateMainMenuItem(1,0)",
    "menu.updateSpeakerMenuItem(1,0)",      "menu.updateDesktopShareMenuItem(1,0)",
    "menu.setWhiteBoardEnabled(1)",         "data.UpdateWBBtnPage(0)",
};

// Takes the first list by value and appends to that copy, so kRightsOfAttender stays unchanged for
// the other rows that start with it.
Calls Join(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each row sends one notification to a fresh rig and compares the whole call log with the expected
// list. The comparison is exact and ordered: a missing call, an extra one or two calls in
// exchanged places all fail, and a row with an empty list asserts that the notification reaches no
// panel.
TEST(MainFrameCtrl, EachNotificationReachesThePanelsThatShowIt) {
  struct Row {
    const char* name;
    std::function<void(MeetingRoomStateDelegate&)> call;
    Calls expected;
  };
  zvmodels::FileListItemObj file;
  file.guidFile = "{F}";
  file.guidParent = "{P}";
  zvmodels::ChatMsgInfoObj chat;
  chat.msg = "hi";
  zvmodels::VideoPollingStateObj polling;
  polling.id = 7;
  zvmodels::AudioParamObj audio;
  audio.nCapVolume = 60;
  // Enters with a share already running, so one notification has to carry the rest: screen share
  // 2, share sound 253 and media share 3 go to the data area, then cameras 0 and 2 to the video
  // panel. Closed camera 1 must not appear.
  RoomUserInfoObj entering = WithChannels(Bob());
  entering.bVNCState = 2;
  entering.bVNCAudioID = 253;
  entering.bAudioShareID = 3;
  const Row rows[] = {
      {"OnUserOnline", [](auto& d) { d.OnUserOnline(Bob()); },
       {"user.OnUserEnter(2)", "chat.OnUserOnline(2)", "status.updateInlineCount()"}},
      {"OnUserEnter", [&](auto& d) { d.OnUserEnter(entering); },
       {"user.OnUserEnter(2)", "chat.OnUserEnter(2)", "status.updateInlineCount()", "data.OnUserVNCState(2,2)",
        "data.OnUserVNCAudioState(2,253)", "data.OnUserMediaShare(2,3,0,0)", "video.addUserVideo(2,0)",
        "video.addUserVideo(2,2)"}},
      {"OnUserLeave", [](auto& d) { d.OnUserLeave(2); },
       {"video.OnUserLeave(2)", "user.OnUserLeave(2)", "chat.OnUserLeave(2)", "status.updateInlineCount()",
        "data.closeUserVNC(2)", "data.closeUserMediaShare(2)"}},
      {"OnUserAVInfoState", [](auto& d) { d.OnUserAVInfoState(2); }, {"user.OnUserUpdateByUserID(2)"}},
      {"OnUserAudioState other", [](auto& d) { d.OnUserAudioState(2, 0, 2); }, {"user.OnUserUpdateByUserID(2)"}},
      {"OnUserAudioState local applied", [](auto& d) { d.OnUserAudioState(1, 0, 1); },
       Join(kRightsOfAttender, {"user.OnUserUpdateByUserID(1)"})},
      {"OnUserAudioState local speaking", [](auto& d) { d.OnUserAudioState(1, 0, 2); },
       Join(kRightsOfAttender, {"chat.OnUserAudioState(1,2)", "user.OnUserUpdateByUserID(1)"})},
      {"OnUserVideoState", [](auto& d) { d.OnUserVideoState(2, 2, 0); },
       {"video.onUserVideoState(2,2,0)", "user.OnUserUpdateByUserID(2)"}},
      {"OnUserDataState other holds", [](auto& d) { d.OnUserDataState(2, 2); },
       {"video.removeRecvVideoWhenHaveMain()", "user.OnUserUpdateByUserID(2)"}},
      {"OnUserDataState other applies", [](auto& d) { d.OnUserDataState(2, 1); },
       {"user.OnUserUpdateByUserID(2)"}},
      {"OnUserDataState local withdraws", [](auto& d) { d.OnUserDataState(1, 0); },
       Join(kRightsOfAttender, {"data.OnUserDataState(1,0)", "chat.OnUserDataState(1,0)",
                                "user.OnUserUpdateByUserID(1)"})},
      {"OnUserVNCState", [](auto& d) { d.OnUserVNCState(2, 2); }, {"data.OnUserVNCState(2,2)"}},
      {"OnUserVNCAudioState", [](auto& d) { d.OnUserVNCAudioState(2, 253); }, {"data.OnUserVNCAudioState(2,253)"}},
      {"OnUserMediaShare", [](auto& d) { d.OnUserMediaShare(2, 1, 2, 3); }, {"data.OnUserMediaShare(2,1,2,3)"}},
      {"OnUserUpdateInfo", [](auto& d) { d.OnUserUpdateInfo(Bob()); },
       {"user.UpdateUserInfo(2)", "chat.OnUserUpdateInfo(2)", "video.OnUserUpdateInfo(2)",
        "status.OnUserUpdateInfo(2)", "status.updateInlineCount()"}},
      {"OnUserWBMarkState", [](auto& d) { d.OnUserWBMarkState(2, 1); }, {"data.OnUserWBMarkState(2,1)"}},
      {"OnUserRight other", [](auto& d) { d.OnUserRight(2, 3); }, {"user.updateUserState(2)"}},
      {"OnUserRight unknown", [](auto& d) { d.OnUserRight(99, 3); }, {}},
      {"OnUserEnableChat", [](auto& d) { d.OnUserEnableChat(2, false); }, {"chat.OnUserEnableChat(2,0)"}},
      {"OnUserGroupStateMsg", [](auto& d) { d.OnUserGroupStateMsg(2, 2); }, {"chat.OnUserGroupStateMsg(2,2)"}},
      {"OnRoomEnableChat", [](auto& d) { d.OnRoomEnableChat(false); }, {"chat.OnRoomEnableChat(0)"}},
      {"OnRoomEnablePubChat", [](auto& d) { d.OnRoomEnablePubChat(true); }, {"chat.OnRoomEnablePubChat(1)"}},
      {"OnRoomEnableP2PChat", [](auto& d) { d.OnRoomEnableP2PChat(false); },
       {"user.hideMenu(1)", "chat.OnRoomEnableP2PChat(0)"}},
      {"OnReqChairRightRet give-up", [](auto& d) { d.OnReqChairRightRet(0, 5); }, {}},
      {"OnReqChairRightRet success", [](auto& d) { d.OnReqChairRightRet(1, 0); }, {}},
      {"OnChatMsg", [&](auto& d) { d.OnChatMsg(chat); }, {"chat.OnChatMsg(hi)"}},
      {"OnSysMsg type 1", [](auto& d) { d.OnSysMsg(1, "note"); }, {"chat.OnSysMsg(note)"}},
      {"OnSysMsg type 2", [](auto& d) { d.OnSysMsg(2, "note"); }, {}},
      {"OnVideoPollingStateNotify", [&](auto& d) { d.OnVideoPollingStateNotify(polling); },
       {"video.OnVideoPollingStateNotify(7)"}},
      {"OnAudioParamRep", [](auto& d) { d.OnAudioParamRep(2, 1, {}); }, {"remoteset.OnAudioParamRep(2,1)"}},
      {"OnVideoParamRep", [](auto& d) { d.OnVideoParamRep(2, 1, {}); }, {"remoteset.OnVideoParamRep(2,1)"}},
      {"OnSetAudioParamByRemote", [&](auto& d) { d.OnSetAudioParamByRemote(audio); },
       {"status.OnSetAudioParam(60)", "localset.remoteAudioSetWithParameter()"}},
      {"OnStartVote", [](auto& d) { d.OnStartVote(2, {}); }, {"votes.OnStartVote(2)"}},
      {"OnStopVote", [](auto& d) { d.OnStopVote(2, 9); }, {"votes.OnStopVote(2,9)"}},
      {"OnCloseVote", [](auto& d) { d.OnCloseVote(2, 9); }, {"votes.OnCloseVote(2,9)"}},
      {"OnBrdVoteResult", [](auto& d) { d.OnBrdVoteResult(2, {}); }, {"votes.OnBrdVoteResult(2)"}},
      {"OnVoteResult", [](auto& d) { d.OnVoteResult(2, 9, true, {}); }, {"votes.OnVoteResult(2,9,1)"}},
      {"OnAddFile", [&](auto& d) { d.OnAddFile(file); }, {"docs.addDocument({F},0)"}},
      {"OnDelFile", [](auto& d) { d.OnDelFile("{F}"); }, {"docs.deleteDocument({F},0)"}},
      {"OnAddDir", [&](auto& d) { d.OnAddDir(file); }, {"docs.addDocument({F},1)"}},
      {"OnDelDir", [](auto& d) { d.OnDelDir("{D}"); }, {"docs.deleteDocument({D},1)"}},
      {"OnRenameRep", [](auto& d) { d.OnRenameRep("{F}", "new", 3); }, {"docs.renameRep({F},new)"}},
      {"OnSessionReconnecting", [](auto& d) { d.OnSessionReconnecting(1); }, {}},
      {"OnSessionReconnected", [](auto& d) { d.OnSessionReconnected(1); }, {"data.resetVncSession()"}},
      // Operations the window takes no action on.
      {"OnSyncOver", [](auto& d) { d.OnSyncOver(true); }, {}},
      {"OnUserAudioOutMute", [](auto& d) { d.OnUserAudioOutMute(2, 1); }, {}},
      {"OnUserPrivateTalkState", [](auto& d) { d.OnUserPrivateTalkState(1, 2, 3, 1, 0); }, {}},
      {"OnProprcessUserPrivateTalkState", [](auto& d) { d.OnProprcessUserPrivateTalkState({}); }, {}},
      {"OnSetRoomMode", [](auto& d) { d.OnSetRoomMode(1); }, {}},
      {"OnSetRoomLock", [](auto& d) { d.OnSetRoomLock(1); }, {}},
      {"OnVNCControlState", [](auto& d) { d.OnVNCControlState(1, 2, 1); }, {}},
      {"OnKnockUserNotify", [](auto& d) { d.OnKnockUserNotify(5, "x", true); }, {}},
      {"OnRoomEnableSendFile", [](auto& d) { d.OnRoomEnableSendFile(true); }, {}},
      {"OnRoomEnableSaveWB", [](auto& d) { d.OnRoomEnableSaveWB(true); }, {}},
      {"OnRoomReservePresenterVideo", [](auto& d) { d.OnRoomReservePresenterVideo(true); }, {}},
      {"OnRoomEnableVoiceMotivation", [](auto& d) { d.OnRoomEnableVoiceMotivation(true); }, {}},
      {"OnVideoPollPreNotify", [](auto& d) { d.OnVideoPollPreNotify(1, 2, 0, 5); }, {}},
      {"OnSilentNotify", [](auto& d) { d.OnSilentNotify(); }, {}},
      {"OnMoveFileRep", [](auto& d) { d.OnMoveFileRep("{F}", "{P}", 0); }, {}},
      {"OnUserEnterMainRoomRep", [](auto& d) { d.OnUserEnterMainRoomRep(2); }, {}},
      {"OnSetWaterMark", [](auto& d) { d.OnSetWaterMark(true, 5); }, {}},
      {"OnAVMPLoginResult", [](auto& d) { d.OnAVMPLoginResult(0); }, {}},
      {"OnMainRoomUserOnline", [](auto& d) { d.OnMainRoomUserOnline(Bob()); }, {}},
      {"OnMainRoomUserEnter", [](auto& d) { d.OnMainRoomUserEnter(Bob()); }, {}},
      {"OnMainRoomUserLeave", [](auto& d) { d.OnMainRoomUserLeave(2); }, {}},
      {"OnMainRoomUserAVInfoState", [](auto& d) { d.OnMainRoomUserAVInfoState(2); }, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig;
    // Puts user 2 into the user table, so that notices about id 2 concern a known person. User 99
    // is left out, which is why the unknown right change expects no calls at all.
    rig.table->User(2).strNickName = "bob";
    MeetingRoomStateDelegate& delegate = *rig.frame;
    row.call(delegate);
    // Runs the work the window put off to a later turn before the log is read; without it a
    // deferred call would be missed, both where one is expected and where none may come.
    rig.Drain();
    EXPECT_EQ(rig.Take(), row.expected);
  }
}

// Gaining the data right has several effects checked here: it posts the notice, moves the
// presenter's own camera to the front, activates the selected board and sends the window state to
// the room.
TEST(MainFrameCtrl, OnlyTheLocalDataRightPostsYesAndPublishesTheState) {
  Rig rig;
  auto tab = [](int32_t type, uint64_t id) {
    auto b = std::make_shared<zvmodels::DataBlockObj>();
    b->dataType = type;
    b->dataID = id;
    return b;
  };
  rig.data->tabs = {tab(5, 70), tab(1, 71)};
  // Positions count from 0, so 1 picks the second tab, type 1 with id 71, and data.activeWB(71) is
  // expected below.
  rig.data->selected = 1;
  rig.table->users[1] = WithChannels(rig.table->users[1]);
  rig.table->User(1).bDataState = 2;  // the core has the record before the notice
  rig.frame->OnUserDataState(1, 2);
  const Calls calls = rig.Take();
  EXPECT_EQ(rig.rightNotices, std::vector<bool>{true});
  EXPECT_NE(std::find(calls.begin(), calls.end(), "video.makeUserVideoToFirst(1,0)"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "data.activeWB(71)"), calls.end());
  EXPECT_EQ(rig.commands->sent.size(), 1u) << "the presenter's state goes to the room";
  EXPECT_EQ(calls.back(), "user.OnUserUpdateByUserID(1)");

  // A selected position beyond the tabs activates nothing.
  Rig other;
  other.data->tabs = {tab(1, 71), tab(1, 72)};
  // Two tabs give the positions 0 and 1. With 3 the window has to check the range before it reads
  // the list, and the log must hold no activation.
  other.data->selected = 3;
  other.table->User(1).bDataState = 2;
  other.frame->OnUserDataState(1, 2);
  EXPECT_TRUE(other.log.Starting("data.activeWB").empty());
}

TEST(MainFrameCtrl, LocalRightChangeShowsTheMessageSheetAndUpdatesTheChairItem) {
  Rig rig;
  rig.frame->OnUserRight(1, 3);
  EXPECT_EQ(rig.log.Starting("view.beginSheetMsg"),
            Calls{"view.beginSheetMsg(" + T("mainframeWnd_lab_ApplyMsg_BecomeChair") + "," +
                  T("mainframeWnd_btn_IKnow") + ")"});
  EXPECT_EQ(rig.log.Starting("menu.updateChairMenuItem").back(), "menu.updateChairMenuItem(1,1)");
  // The sheet's button ends it.
  rig.view.sheetAction();
  EXPECT_FALSE(rig.view.sheet);
  // A second message ends the first before it shows.
  rig.Take();
  rig.frame->OnReqChairRightRet(1, 4100);
  rig.frame->OnReqChairRightRet(1, 4101);
  const Calls sheets = rig.log.Starting("view.");
  // Three view calls: the first message's sheet begins, it is ended, the second message's sheet
  // begins. Beginning the second without ending the first would give two calls and stop the test
  // here, before sheets[1] is read.
  ASSERT_EQ(sheets.size(), 3u);
  EXPECT_EQ(sheets[1], "view.endSheetMsg()");
}

TEST(MainFrameCtrl, AKickShowsWhyAndLeavesEvenWhenTheKickerIsUnknown) {
  // User 2 is in the table and is shown by nickname; 77 is not, so its number stands in for the
  // name. In both cases the alert must come and the exit must follow, since the kick does not
  // depend on knowing who did it.
  for (uint64_t kicker : {2u, 77u}) {
    SCOPED_TRACE(kicker);
    Rig rig;
    rig.table->User(2).strNickName = "alice";
    rig.frame->OnUserKicked(kicker);
    const std::string name = kicker == 2 ? "alice" : "77";
    QString text = zvcontrols::ZVCommonString::getCommonStringByKey(QStringLiteral("mainframeWnd_roomMsg_beKicked"));
    text.replace(QStringLiteral("%@"), zvcontrols::IsolatedPeerText(name));
    EXPECT_EQ(rig.log.Starting("view.beginAlertMsg"),
              Calls{"view.beginAlertMsg(" + text.toStdString() + "," + T("Common_String_Ok") + ")"});
    ASSERT_TRUE(rig.view.alertAction);
    rig.view.alertAction();  // the alert's button: back to the room list
    EXPECT_EQ(rig.exits, (std::vector<std::string>{"roomlist+relogin", "close"}));
    EXPECT_FALSE(rig.view.alert) << "the teardown ends the alert";
    EXPECT_EQ(rig.log.Starting("cmd.exitMeetingRoom").size(), 1u);
  }
}

TEST(MainFrameCtrl, AClosedRoomIgnoresTheLostSessionThatFollows) {
  Rig rig;
  rig.frame->OnCloseRoom(0);
  EXPECT_EQ(rig.log.Starting("video.destroy").size(), 1u);
  EXPECT_TRUE(rig.view.alert);
  // The lost session comes while the alert is still up. Acting on it would start a reconnect to a
  // room that has been closed, so no exit may be recorded until the person answers.
  rig.frame->OnSessionClosed(0);
  EXPECT_TRUE(rig.exits.empty());
  // Without a closed room the lost session leaves and enters again.
  Rig lost;
  lost.frame->OnSessionClosed(0);
  EXPECT_EQ(lost.exits, (std::vector<std::string>{"startup-reconnect", "close"}));
  EXPECT_EQ(lost.runInfo.front(), (std::pair<std::string, std::string>{"configRoomSrvAddr", ";"}));
}

TEST(MainFrameCtrl, ALostSessionKeepsWhatThePersonHadAndTheRoom) {
  Rig rig;
  rig.table->room.dwRoomID = 101;
  // A reference into the rig's user table: the later assignment to me changes the entry the window
  // reads, with the audio values set before it carried along in the copy.
  RoomUserInfoObj& me = rig.table->User(1);
  me.audioChannel.bHasAudio = 1;
  me.audioChannel.bState = 2;
  me = WithChannels(me);  // cameras 0 and 2 sent, 1 not
  EXPECT_FALSE(rig.frame->ownMediaAtLoss());
  rig.frame->OnSessionClosed(0);
  ASSERT_TRUE(rig.frame->ownMediaAtLoss());
  // Audio state 2 is speaking, so speak is true; camera 1 has state 0 and is left out, as
  // OwnMediaOf keeps just the channels that are sent.
  EXPECT_EQ(*rig.frame->ownMediaAtLoss(), (OwnMedia{true, {0, 2}}));
  EXPECT_EQ(rig.frame->roomAtLoss(), 101u);
  EXPECT_EQ(rig.exits, (std::vector<std::string>{"startup-reconnect", "close"}));
  // Leaving on purpose keeps nothing.
  Rig left;
  left.frame->onQuit();
  left.frame->onQuitOk();
  EXPECT_FALSE(left.frame->ownMediaAtLoss());
}

// A service that goes again before the entry after a loss gave the person
// back all they had: what still waited for its device (the microphone and
// camera 3 not reported yet) is kept with what is sent now, for the next
// entry to ask for.
TEST(MainFrameCtrl, ALossBeforeTheKeptMediaCameBackKeepsWhatStillWaited) {
  Rig rig;
  rig.table->User(1) = WithChannels(rig.table->User(1));  // cameras 0 and 2 sent, no microphone yet
  // There is no microphone and no channel 3 in the table, so RestoreOwnMedia asks for nothing here
  // and puts both into waiting. The loss that follows must join this with the cameras 0 and 2 now
  // sent.
  rig.frame->restoreOwnMedia(OwnMedia{true, {3}});
  rig.frame->OnSessionClosed(0);
  ASSERT_TRUE(rig.frame->ownMediaAtLoss());
  EXPECT_EQ(*rig.frame->ownMediaAtLoss(), (OwnMedia{true, {0, 2, 3}}));
}

// The entry after a loss asked the room again for the floor and camera 1,
// then the service went too. Before the room answered, the entry after
// must ask for them again; after the room refused them, not (its no is an
// answer); once it gave them, they are in its user table like the rest.
TEST(MainFrameCtrl, WhatAnEntryAskedForAndTheRoomHadNotAnsweredIsKeptThroughTheNextLoss) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> answer;
    OwnMedia kept;
  };
  const std::vector<Case> cases = {
      {"no answer yet", [](Rig&) {}, OwnMedia{true, {0, 1, 2}}},
      {"both refused",
       [](Rig& rig) {
         // A closed state for the channel just asked for counts as a refusal, so neither request
         // is repeated. Cameras 0 and 2 were sent all along and are kept from the user table.
         rig.frame->OnUserAudioState(1, 3, kAudioClosed);
         rig.frame->OnUserVideoState(1, 0, 1);
       },
       OwnMedia{false, {0, 2}}},
      {"the floor applied for, the camera sent",
       [](Rig& rig) {
         // The table is changed before the notice, the order in which the window finds things when
         // the room grants a request. After the notice the kept values come from the table and no
         // longer from the open requests.
         rig.table->User(1).audioChannel.bState = kAudioApplied;
         rig.frame->OnUserAudioState(1, 3, kAudioApplied);
         VideoChannel camera;
         camera.bID = 1;
         camera.bState = 2;
         rig.table->User(1).vclMgr->AddChannel(camera);
         rig.frame->OnUserVideoState(1, kVideoOpen, 1);
       },
       OwnMedia{true, {0, 1, 2}}},
      {"another participant's answer",
       [](Rig& rig) {
         // The same two refusals, but for user 2. They must not clear what the local participant
         // is still waiting for, so the result equals that of the case without an answer.
         rig.frame->OnUserAudioState(2, 3, kAudioClosed);
         rig.frame->OnUserVideoState(2, 0, 1);
       },
       OwnMedia{true, {0, 1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    RoomUserInfoObj& me = rig.table->User(1);
    me = WithChannels(me);  // cameras 0 and 2 sent, 1 not
    me.audioChannel.bHasAudio = 1;
    me.audioChannel.bID = 3;
    rig.Take();
    rig.frame->restoreOwnMedia(OwnMedia{true, {1}});
    // Checks the starting point: the floor is applied for on channel 3 and camera 1 is asked to be
    // sent. A case means something only if both requests are open when the answer runs.
    ASSERT_EQ(rig.log.Starting("cmd."), (Calls{"cmd.UserAudioState(1,3,1)", "cmd.UserVideoState(1,1,2)"}));
    c.answer(rig);
    rig.frame->OnSessionClosed(0);
    ASSERT_TRUE(rig.frame->ownMediaAtLoss());
    OwnMedia kept = *rig.frame->ownMediaAtLoss();
    // OwnMedia compares its camera list in order, and the kept list may join sent cameras and open
    // requests in another order, so it is sorted before it is compared with {0, 1, 2}.
    std::sort(kept.cameras.begin(), kept.cameras.end());
    EXPECT_EQ(kept, c.kept);
  }
}

// Who was in the room before the entry is in the room's user list, not an
// arrival: the cameras the room sends of them go on the wall all the same,
// the local participant's own and the closed ones not.
TEST(MainFrameCtrl, CamerasAlreadySentWhenTheRoomIsEnteredGoOnTheWall) {
  Rig rig;
  RoomUserInfoObj me = WithChannels(rig.table->User(1));
  RoomUserInfoObj carol = WithChannels(Bob());
  carol.dwUserID = 3;
  RoomUserInfoObj dan = Bob();
  dan.dwUserID = 4;  // no camera table
  rig.Take();
  rig.frame->showVideosAlreadySent({me, WithChannels(Bob()), carol, dan});
  EXPECT_EQ(rig.Take(), (Calls{"video.addUserVideo(2,0)", "video.addUserVideo(2,2)", "video.addUserVideo(3,0)",
                               "video.addUserVideo(3,2)"}));
  rig.frame->quitMeetingRoom();
  rig.Take();
  rig.frame->showVideosAlreadySent({WithChannels(Bob())});
  EXPECT_TRUE(rig.Take().empty());
}

TEST(MainFrameCtrl, TheRoomEnteredAgainIsAskedOnceForTheFloorAndEachCamera) {
  bool videoAllowed = true;
  Rig rig([&](MainFrameParts& parts) { parts.services.videoAuthorizationCheck = [&] { return videoAllowed; }; });
  RoomUserInfoObj& me = rig.table->User(1);
  me.audioChannel.bHasAudio = 1;
  me.audioChannel.bID = 3;
  me.vclMgr.emplace();
  VideoChannel camera;
  camera.bID = 0;
  me.vclMgr->AddChannel(camera);  // camera 1 not reported yet
  rig.Take();
  rig.frame->restoreOwnMedia(OwnMedia{true, {0, 1}});
  // The microphone is there and closed, camera 0 is there and not sent: both are asked for at
  // once. Camera 1 has no channel, so it stays in waiting and no command mentions it.
  EXPECT_EQ(rig.Take(), (Calls{"cmd.UserAudioState(1,3,1)", "cmd.UserVideoState(1,0,2)"}));
  // Another user's devices change nothing; the local participant's bring
  // camera 1, asked for once.
  rig.frame->OnUserAVInfoState(2);
  EXPECT_TRUE(rig.log.Starting("cmd.").empty());
  camera.bID = 1;
  rig.table->User(1).vclMgr->AddChannel(camera);
  // The local participant's device notice is what makes the window look at waiting again. Camera 1
  // now has a channel, so it is asked for, while the floor and camera 0, asked for before, are
  // not.
  rig.frame->OnUserAVInfoState(1);
  EXPECT_EQ(rig.log.Starting("cmd."), Calls{"cmd.UserVideoState(1,1,2)"});
  rig.Take();
  rig.frame->OnUserAVInfoState(1);
  EXPECT_TRUE(rig.log.Starting("cmd.").empty()) << "each is asked once";

  // A camera the system refuses is not asked for; a torn-down window asks
  // for nothing.
  videoAllowed = false;
  // Camera 0 is still not sent in the table, so RestoreOwnMedia does ask for it; the refused check
  // alone keeps the command from going out.
  rig.frame->restoreOwnMedia(OwnMedia{false, {0}});
  EXPECT_TRUE(rig.log.Starting("cmd.").empty());
  videoAllowed = true;
  rig.frame->quitMeetingRoom();
  rig.Take();
  rig.frame->restoreOwnMedia(OwnMedia{true, {0}});
  rig.frame->OnUserAVInfoState(1);
  EXPECT_TRUE(rig.log.Starting("cmd.").empty());
}

TEST(MainFrameCtrl, NotificationsAfterTeardownAreSkipped) {
  Rig rig;
  rig.frame->quitMeetingRoom();
  // Clears the calls of the teardown itself, so whatever is in the log later was caused by a
  // notification that came too late.
  rig.Take();
  MeetingRoomStateDelegate& d = *rig.frame;
  d.OnUserEnter(WithChannels(Bob()));
  d.OnUserLeave(2);
  d.OnWndState(RoomWndStateObj(), true, true);
  d.OnUserKicked(2);
  d.OnSessionClosed(0);
  rig.frame->onApplyMain();
  rig.frame->onToolBarItemChange(ToolItem::kVote);
  rig.Drain();
  EXPECT_TRUE(rig.Take().empty());
  EXPECT_TRUE(rig.exits.empty());
  EXPECT_FALSE(rig.lines.empty()) << "each skip is logged";
  // Leaving twice does not leave the room twice.
  rig.frame->quitMeetingRoom();
  EXPECT_TRUE(rig.Take().empty());
}

TEST(MainFrameCtrl, AVirtualShareTerminalIsRememberedOnlyWithLayoutsAndNoPresenter) {
  for (bool presenter : {false, true}) {
    SCOPED_TRACE(presenter);
    Rig rig;
    rig.table->config.config.bEnableVideo = 1;
    rig.table->config.nInitWndMode = 3;
    rig.frame->onAfterShowWindow();
    rig.Drain();
    rig.Take();
    if (presenter) rig.table->User(5).bDataState = 2;
    RoomUserInfoObj terminal = Bob();
    // 16 is kTerminalVirtualShare. Without a presenter the window remembers this user and goes
    // from layout 3 to layout 1; with user 5 holding the data right it does neither.
    terminal.TerminalType = 16;
    rig.frame->OnUserEnter(terminal);
    EXPECT_EQ(rig.frame->remoteVncHostUserInfo().has_value(), !presenter);
    EXPECT_EQ(rig.log.Starting("layoutset.setWndState").size(), presenter ? 0u : 1u);
    if (!presenter) {
      EXPECT_EQ(rig.frame->MainframeWndState().layoutMode, 1);
    }
    rig.frame->OnUserLeave(2);
    EXPECT_FALSE(rig.frame->remoteVncHostUserInfo().has_value());
  }
}

// ---------------------------------------------------------------- window states

RoomWndStateObj Split(int32_t split) {
  // A wall state: layoutMode 3 with the wall's split in splitArea.userData, so Split(9) reads
  // 3/9/{}/6:0 in the log. Different splits let a test tell which of several states was applied.
  RoomWndStateObj s;
  s.layoutMode = 3;
  s.splitArea.userData = split;
  return s;
}

TEST(MainFrameCtrl, AStateIsRecordedAtOnceAndAppliedOnALaterTurnInOrder) {
  Rig rig;
  // The last argument, false here, arrives at the data panel as the trailing 0 of
  // data.setWndState; the tests that pass true see a 1 there.
  rig.frame->OnWndState(Split(9), true, false);
  // Recording and applying are separate steps: the recorded state is readable as soon as the
  // notice returns, while panels hear of it when the queue runs. Code that reads MainframeWndState
  // between the two sees the new state and the old screen.
  EXPECT_EQ(rig.frame->MainframeWndState().splitArea.userData, 9);
  EXPECT_TRUE(rig.log.Starting("video.setWndState").empty()) << "applying waits for the main queue";
  rig.Take();
  rig.Drain();
  const Calls expected = {"video.setVideoPositionList(0)",  "menu.setWndState(3/9/{}/6:0)",
                          "user.setWndState(3/9/{}/6:0)",   "chat.setWndState(3/9/{}/6:0)",
                          "data.setWndState(3/9/{}/6:0,0)", "video.setWndState(3/9/{}/6:0)",
                          "status.setWndState(3/9/{}/6:0)", "lr.setWndState(3/9/{}/6:0)",
                          "video.setTitleControlsShown(1)", "data.viewDidResize()"};
  EXPECT_EQ(rig.Take(), expected);
  EXPECT_EQ(rig.view.centre, CentreLayout::kLeftRight);
}

TEST(MainFrameCtrl, StatesDuringATransitionQueueAndOnlyTheLastIsApplied) {
  Rig rig;
  // From here until the matching did or didFail notice a state is queued instead of applied.
  // Running the main queue in between must therefore change nothing.
  rig.frame->windowWillEnterFullScreen();
  rig.frame->OnWndState(Split(4), true, true);
  rig.frame->OnWndState(Split(9), true, true);
  rig.frame->OnWndState(Split(16), true, true);
  rig.Drain();
  EXPECT_TRUE(rig.log.Starting("data.setWndState").empty());
  EXPECT_EQ(rig.frame->queuedWndStates(), 3u);
  rig.view.full = true;
  rig.frame->windowDidEnterFullScreen();
  rig.Drain();
  // One call in all, with split 16. Applying 4 and 9 first would lay the window out twice for
  // states that are already out of date.
  EXPECT_EQ(rig.log.Starting("data.setWndState"), Calls{"data.setWndState(3/16/{}/6:0,1)"});
  EXPECT_EQ(rig.frame->queuedWndStates(), 0u);
  EXPECT_FALSE(rig.frame->isWorkingToFullScreen());
}

TEST(MainFrameCtrl, AFailedTransitionReplaysTheNewestStateAndNothingStaleLater) {
  Rig rig;
  rig.frame->windowWillEnterFullScreen();
  rig.frame->OnWndState(Split(4), true, true);
  rig.frame->OnWndState(Split(9), true, true);
  // A failed transition ends like a finished one: the flag is cleared and the newest waiting
  // state, split 9, is applied. If the flag stayed set, later states would queue with nothing to
  // release them.
  rig.frame->windowDidFailToEnterFullScreen();
  rig.Drain();
  EXPECT_EQ(rig.log.Starting("data.setWndState"), Calls{"data.setWndState(3/9/{}/6:0,1)"});
  EXPECT_FALSE(rig.frame->isWorkingToFullScreen());
  // A newer state, then a successful transition: nothing older comes back.
  rig.frame->OnWndState(Split(16), true, true);
  rig.frame->windowWillExitFullScreen();
  rig.frame->windowDidExitFullScreen();
  rig.Drain();
  EXPECT_EQ(rig.frame->MainframeWndState().splitArea.userData, 16);
  // Looks through the calls since the start of the test, as the log was not cleared: split 4 was
  // overtaken by 9 in the first queue and must not turn up after the second transition either.
  for (const auto& c : rig.log.Starting("data.setWndState")) EXPECT_EQ(c.find("3/4/"), std::string::npos) << c;
}

TEST(MainFrameCtrl, ALocalChangeDuringATransitionDropsTheQueuedStates) {
  Rig rig;
  rig.frame->windowWillEnterFullScreen();
  rig.frame->OnWndState(Split(4), true, true);
  // A change made here is newer than anything in the queue, so split 4 is dropped and split 25 is
  // what the end of the transition applies.
  rig.frame->meetingRoomWndStateChanged(Split(25));
  rig.view.full = true;
  rig.frame->windowDidEnterFullScreen();
  rig.Drain();
  EXPECT_EQ(rig.log.Starting("data.setWndState"), Calls{"data.setWndState(3/25/{}/6:0,1)"});
}

TEST(MainFrameCtrl, OnlyThePresenterPublishesItsState) {
  Rig rig;
  rig.frame->meetingRoomWndStateChanged(Split(9));
  // The first change is recorded for this window but not sent, since user 1 has no data right yet.
  // Once bDataState is 2, the value of kDataHeld, the same call sends the state as well.
  EXPECT_TRUE(rig.commands->sent.empty());
  rig.table->User(1).bDataState = 2;
  rig.frame->meetingRoomWndStateChanged(Split(16));
  ASSERT_EQ(rig.commands->sent.size(), 1u);
  EXPECT_EQ(rig.log.Starting("cmd.OnWndState"), Calls{"cmd.OnWndState(3/16/{}/6:0,1,1)"});
}

TEST(MainFrameCtrl, AVideoOnlyThisClientReceivesIsNotSentFull) {
  Rig rig;
  rig.table->User(1).bDataState = 2;
  RoomUserInfoObj& bob = rig.table->User(2);
  bob.vclMgr.emplace();
  VideoChannel channel;
  channel.bID = 1;
  // Closed for the room, but received by this client through bRecvVideo, so the other participants
  // cannot be expected to have the picture. The entry in tiles marks it as shown on this window's
  // wall.
  channel.bState = 0;
  channel.bRecvVideo = 1;
  bob.vclMgr->AddChannel(channel);
  rig.video->tiles[{2, 1}] = true;
  RoomWndStateObj s;
  // The block names the video by two numbers, dataID for the user and userData for the camera, so
  // this is camera 1 of user 2.
  s.fullDataBlock.dataType = 6;
  s.fullDataBlock.dataID = 2;
  s.fullDataBlock.userData = 1;
  rig.frame->meetingRoomWndStateChanged(s);
  ASSERT_EQ(rig.commands->sent.size(), 1u);
  // The window sends a changed copy with the full block emptied and keeps its own record as it
  // was; changing the record itself would take the picture off the presenter's screen.
  EXPECT_EQ(rig.commands->sent[0].fullDataBlock.dataID, 0u);
  EXPECT_EQ(rig.frame->MainframeWndState().fullDataBlock.dataID, 2u) << "the presenter still sees it full";
  // Broadcast for the room: sent as it is.
  channel.bState = 2;
  bob.vclMgr->AddChannel(channel);
  rig.frame->meetingRoomWndStateChanged(s);
  EXPECT_EQ(rig.commands->sent.back().fullDataBlock.dataID, 2u);
}

TEST(MainFrameCtrl, AFullStateEntersFullScreenAndANonFullOneLeavesUnlessTheUserChoseIt) {
  Rig rig;
  RoomWndStateObj full;
  // A set with 2 in it asks for video over everything. The window answers with two separate
  // changes, the view's full-screen toggle and the choice of what fills it.
  full.fullArea.idSet = {2};
  rig.frame->OnWndState(full, true, true);
  rig.Drain();
  EXPECT_EQ(rig.view.toggles, 1);
  EXPECT_EQ(rig.view.fullView, FullView::kVideo);
  rig.view.full = true;
  rig.frame->OnWndState(RoomWndStateObj(), true, true);
  rig.Drain();
  EXPECT_EQ(rig.view.toggles, 2) << "left again";
  EXPECT_EQ(rig.view.fullView, FullView::kNone);
  // The zoom button put the window in full screen: a non-full state keeps it.
  rig.view.full = false;
  // Entering by the button is remembered in isMaxSizeOnFullScreen. That makes the third toggle,
  // and the non-full state after it must not add a fourth.
  rig.frame->willEnterOrExitFullScreen();
  EXPECT_TRUE(rig.frame->isMaxSizeOnFullScreen());
  rig.view.full = true;
  rig.frame->OnWndState(RoomWndStateObj(), true, true);
  rig.Drain();
  EXPECT_EQ(rig.view.toggles, 3);
}

TEST(MainFrameCtrl, ThousandsOfBlocksAtOnceAreAppliedWhole) {
  Rig rig;
  RoomWndStateObj s = Split(64);
  for (int i = 0; i < 1000; ++i) {
    auto b = std::make_shared<zvmodels::DataBlockObj>();
    b->dataType = 6;
    b->dataID = static_cast<uint64_t>(i);
    // The cast wraps at 256, so block 300 gets pos 44 and many blocks share a position. The window
    // must still hand on the full 1000 and not merge them by pos.
    b->pos = static_cast<uint8_t>(i);
    s.splitArea.dataBlockList.push_back(b);
  }
  rig.video->maxSplit = 64;
  rig.frame->OnWndState(s, true, true);
  rig.Drain();
  EXPECT_EQ(rig.log.Starting("video.setVideoPositionList"), Calls{"video.setVideoPositionList(1000)"});
  EXPECT_EQ(rig.video->positions.size(), 1000u);
}

// ---------------------------------------------------------------- after show, rights, commands

TEST(MainFrameCtrl, TheStartingLayoutAndTheLayoutItemFollowTheConfiguration) {
  // Configuration in, window out. Modes 3, 2 and 1 start with split 4, 3 and 0, and with video off
  // the fourth row falls back to layout 1 although mode 3 is set. The layout item is shown in the
  // first two rows; product types 1 and 2 and a listener, right 1, hide it.
  struct Row {
    bool video;
    int32_t mode, tab;
    uint8_t right;
    int32_t product;
    const char* state;
    bool layoutItemHidden;
  };
  const Row rows[] = {
      {true, 3, 0, 2, 0, "3/4/{}/6:0", false}, {true, 1, 2, 2, 0, "1/0/{}/6:0", false},
      {true, 2, 0, 2, 1, "2/3/{}/6:0", true},  {false, 3, 2, 2, 2, "1/0/{}/6:0", true},
      {true, 3, 0, 1, 0, "3/4/{}/6:0", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.state) + " right " + std::to_string(r.right));
    Rig rig;
    rig.table->config.config.bEnableVideo = r.video;
    rig.table->config.nInitWndMode = r.mode;
    rig.table->config.nInitWndDataActive = r.tab;
    rig.table->User(1).bUserRight = r.right;
    rig.frame->onAfterShowWindow();
    rig.Drain();
    EXPECT_EQ(rig.frame->productType(), r.product);
    EXPECT_EQ(StateText(rig.frame->MainframeWndState()), r.state);
    EXPECT_EQ(rig.frame->toolBar()[ToolItem::kWndLayout].hidden, r.layoutItemHidden);
    EXPECT_EQ(rig.log.Starting("menu.setEnabledLayoutMenu"),
              Calls{std::string("menu.setEnabledLayoutMenu(") + (r.layoutItemHidden ? "0" : "1") + ")"});
    EXPECT_EQ(rig.log.Starting("status.initStatusBar").size(), 1u);
  }
  // Unreadable configuration: the wall's split 4, nothing else changes.
  Rig rig;
  rig.table->configReadable = false;
  rig.frame->onAfterShowWindow();
  rig.Drain();
  EXPECT_EQ(rig.log.Starting("video.setSplit"), Calls{"video.setSplit(4)"});
  EXPECT_EQ(StateText(rig.frame->MainframeWndState()), "1/0/{}/6:0");
  EXPECT_FALSE(rig.frame->toolBar()[ToolItem::kWndLayout].hidden);
}

TEST(MainFrameCtrl, ChairPasswordLimitsAndTheChairGivingUp) {
  const std::u16string emoji = u"\U0001F600";
  std::u16string thirty_two;
  // Each of these emoji takes two UTF-16 units, so 16 of them make 32, just the limit in
  // kChairPasswordMax, and one x more makes 33. Counting characters would give 17 and let the last
  // row through.
  for (int i = 0; i < 16; ++i) thirty_two += emoji;
  struct Row {
    std::u16string password;
    const char* error;  // key, or nullptr when sent
  };
  const Row rows[] = {
      {u"", "mainframeWnd_Msg_ChairPsdIsEmpty"},
      {thirty_two, nullptr},
      {thirty_two + u"x", "mainframeWnd_Msg_ChairPsdIsTooLong"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.password.size());
    Rig rig;
    rig.frame->onApplyChair();
    EXPECT_TRUE(rig.view.chairSheet);
    EXPECT_EQ(rig.view.chairError, "") << "a new sheet shows no error";
    rig.view.password = r.password;
    rig.frame->onChairPsdOk();
    if (r.error) {
      EXPECT_EQ(rig.view.chairError, T(r.error));
      EXPECT_TRUE(rig.view.chairSheet) << "the sheet stays for correction";
      EXPECT_TRUE(rig.log.Starting("cmd.").empty());
    } else {
      EXPECT_FALSE(rig.view.chairSheet);
      EXPECT_EQ(rig.log.Starting("cmd."),
                Calls{"cmd.ReqChairRight(1," + QString::fromStdU16String(r.password).toStdString() + ")"});
    }
  }
  Rig chair;
  // The chair gets no password sheet: the same command gives the chair up at once, sent as 0 with
  // an empty password, where an application is sent as 1.
  chair.table->User(1).bUserRight = 3;
  chair.frame->onApplyChair();
  EXPECT_FALSE(chair.view.chairSheet);
  EXPECT_EQ(chair.log.Starting("cmd."), Calls{"cmd.ReqChairRight(0,)"});
}

TEST(MainFrameCtrl, MainAndSpeakToggleBetweenApplyingAndWithdrawing) {
  struct Row {
    uint8_t data, audio;
    const char* main;
    const char* speak;
  };
  // State 0 leads to an application, sent as 1; state 1, applied, and state 2, held or speaking,
  // both lead to 0. One handler thus withdraws a request and gives up a right. The 4 in the audio
  // command is the channel's id.
  const Row rows[] = {
      {0, 0, "cmd.UserDataState(1,1)", "cmd.UserAudioState(1,4,1)"},
      {1, 1, "cmd.UserDataState(1,0)", "cmd.UserAudioState(1,4,0)"},
      {2, 2, "cmd.UserDataState(1,0)", "cmd.UserAudioState(1,4,0)"},
  };
  for (const Row& r : rows) {
    Rig rig;
    rig.table->User(1).bDataState = r.data;
    rig.table->User(1).audioChannel.bState = r.audio;
    rig.table->User(1).audioChannel.bID = 4;
    rig.frame->onToolBarItemChange(ToolItem::kMain);
    rig.frame->onToolBarItemChange(ToolItem::kSpeak);
    EXPECT_EQ(rig.log.Starting("cmd."), (Calls{r.main, r.speak}));
  }
}

TEST(MainFrameCtrl, ASixthPollIsRefusedInAnAlertSheet) {
  Rig rig;
  // The six clicks all reach the votes panel, so a refused poll has still been asked for there;
  // the window's part is to show the refusal, once.
  for (int i = 0; i < 6; ++i) rig.frame->onToolBarItemChange(ToolItem::kVote);
  EXPECT_EQ(rig.log.Starting("votes.createNewVote").size(), 6u);
  EXPECT_EQ(rig.log.Starting("votes.createNewVote").front(), "votes.createNewVote(101)") << "a new id each";
  EXPECT_EQ(rig.log.Starting("view.alertSheet"), Calls{"view.alertSheet(too many polls)"});
}

TEST(MainFrameCtrl, ShareWithoutTheDataRightShowsTheTipAndTheMenuHasNoDocumentForPrivateLogins) {
  Rig rig;
  rig.frame->onToolBarItemChange(ToolItem::kShare);
  EXPECT_TRUE(rig.view.tip);
  EXPECT_FALSE(rig.view.shareMenu);
  rig.table->User(1).bDataState = 2;
  rig.frame->onToolBarItemChange(ToolItem::kShare);
  ASSERT_TRUE(rig.view.shareMenu);
  ASSERT_EQ(rig.view.menuEntries.size(), 3u);
  EXPECT_EQ(rig.view.menuEntries[1].titleKey, "mainmenu_MenuItem_document");
}

// The Share menu's Whiteboard entry without the data right says why, as the
// tool bar's Share does, and opens no board; with the right it opens one.
TEST(MainFrameCtrl, WhiteboardWithoutTheDataRightShowsTheTipInsteadOfNothing) {
  Rig rig;
  rig.frame->createWB();
  EXPECT_TRUE(rig.view.tip);
  EXPECT_TRUE(rig.log.Starting("data.newWB").empty());
  rig.view.tip = false;
  rig.table->User(1).bDataState = 2;
  rig.frame->createWB();
  EXPECT_FALSE(rig.view.tip);
  EXPECT_EQ(rig.log.Starting("data.newWB"), Calls{"data.newWB()"});
}

// Asking for the data right with no chair in the room: the request goes out
// and the person is told at once that it waits (it said "Requesting Data..."
// for ever); withdrawing it says nothing; with a chair there, no word.
TEST(MainFrameCtrl, RequestingTheDataRightWithNoChairSaysItWaits) {
  // The log is not cleared during this test, so the alert counts add up: 1 after the first
  // request, still 1 after the withdrawal and the request made to a chair, 2 after the chair has
  // left, 3 after he has lost the right.
  Rig rig;
  const std::string told = "view.alertSheet(" + T("mainframeWnd_msg_NoChairToAnswer") + ")";
  rig.frame->onApplyMain();
  EXPECT_EQ(rig.log.Starting("cmd.UserDataState"), Calls{"cmd.UserDataState(1,1)"});
  EXPECT_EQ(rig.log.Starting("view.alertSheet"), Calls{told});
  rig.table->User(1).bDataState = 1;
  rig.frame->onApplyMain();
  EXPECT_EQ(rig.log.Starting("cmd.UserDataState").back(), "cmd.UserDataState(1,0)");
  EXPECT_EQ(rig.log.Starting("view.alertSheet").size(), 1u) << "a withdrawal told as a wait";
  // Bob enters as the chair: the request goes to him without a word; he
  // leaves and the word comes again, as it does when he gives up the chair.
  rig.table->User(1).bDataState = 0;
  RoomUserInfoObj chair = Bob();
  chair.bUserRight = 3;
  rig.frame->OnUserEnter(chair);
  rig.frame->onApplyMain();
  EXPECT_EQ(rig.log.Starting("view.alertSheet").size(), 1u);
  rig.frame->OnUserLeave(2);
  rig.frame->onApplyMain();
  EXPECT_EQ(rig.log.Starting("view.alertSheet").size(), 2u);
  rig.frame->OnUserEnter(chair);
  // Right 2 is an attender: Bob stays in the room but is no longer its chair, so the window must
  // go by the current right and not by who once entered as chair.
  rig.frame->OnUserRight(2, 2);
  rig.frame->onApplyMain();
  EXPECT_EQ(rig.log.Starting("view.alertSheet").size(), 3u);
}

TEST(MainFrameCtrl, DesktopShareFromFullScreenLeavesFirstAndLosingTheRightStopsIt) {
  Rig rig;
  rig.table->User(1).bDataState = 2;
  // In full screen the share cannot miniaturise the window yet. It starts at once, notes the
  // outstanding step in vncAllWindowExitFullScreen, and windowDidExitFullScreen finishes it.
  rig.view.full = true;
  rig.frame->onDesktopShare();
  EXPECT_TRUE(rig.frame->didVncHost());
  EXPECT_TRUE(rig.frame->vncAllWindowExitFullScreen());
  EXPECT_FALSE(rig.view.mini) << "miniaturised only when the exit completes";
  EXPECT_EQ(rig.log.Starting("cmd.UserVNCState"), Calls{"cmd.UserVNCState(1,2)"});
  rig.view.full = false;
  rig.frame->windowDidExitFullScreen();
  EXPECT_TRUE(rig.view.mini);
  EXPECT_TRUE(rig.log.Starting("chat.setHaveUnreadMessages").empty()) << "the share's exit skips the reset";
  // Losing the data right stops the share.
  rig.table->User(1).bDataState = 0;
  rig.frame->updateUserRightData();
  EXPECT_FALSE(rig.frame->didVncHost());
  EXPECT_EQ(rig.log.Starting("data.UserVNCState").back(), "data.UserVNCState(1,0)");
  // A virtual stop tells only the room.
  rig.Take();
  rig.frame->stopVncHost(1, true);
  EXPECT_EQ(rig.log.Starting("cmd.UserVNCState"), Calls{"cmd.UserVNCState(1,0)"});
  EXPECT_TRUE(rig.log.Starting("data.UserVNCState").empty());
}

// The desktop-share item reads "Stop Sharing" while the local participant
// shares: taking it ends the share and the next one starts a new share; a
// share the room reports for this participant without a host of this
// window starts nothing.
TEST(MainFrameCtrl, TheShareItemStopsTheRunningShareAndTheNextStartsAgain) {
  Rig rig;
  rig.table->User(1).bDataState = 2;
  rig.frame->onDesktopShare();
  ASSERT_TRUE(rig.frame->didVncHost());
  EXPECT_TRUE(rig.view.mini);
  rig.table->User(1).bVNCState = 2;  // the room's answer
  rig.Take();
  // The window hosts a share, so the same command now ends it: the data panel, the room and the
  // menu item each get state 0 once.
  rig.frame->onDesktopShare();
  EXPECT_FALSE(rig.frame->didVncHost());
  EXPECT_EQ(rig.log.Starting("data.UserVNCState"), Calls{"data.UserVNCState(1,0)"});
  EXPECT_EQ(rig.log.Starting("cmd.UserVNCState"), Calls{"cmd.UserVNCState(1,0)"});
  EXPECT_EQ(rig.log.Starting("menu.updateDesktopShareMenuItem"), Calls{"menu.updateDesktopShareMenuItem(1,0)"});
  rig.table->User(1).bVNCState = 0;
  rig.Take();
  rig.frame->onDesktopShare();
  EXPECT_TRUE(rig.frame->didVncHost());
  EXPECT_EQ(rig.log.Starting("cmd.UserVNCState"), Calls{"cmd.UserVNCState(1,2)"});

  Rig other;
  other.table->User(1).bDataState = 2;
  // The table says that user 1 shares, but this window has not started a host. Neither a start nor
  // a stop may be sent, so both commands are checked.
  other.table->User(1).bVNCState = 2;
  other.Take();
  other.frame->onDesktopShare();
  EXPECT_FALSE(other.frame->didVncHost());
  EXPECT_TRUE(other.log.Starting("cmd.UserVNCState").empty());
  EXPECT_TRUE(other.log.Starting("data.UserVNCState").empty());
}

// While the local participant shares, the recorded (and sent) state is the
// data area over everything; the window comes back in the arrangement it had
// before the share, in whichever order the return and the end come, with the
// layout window set to that arrangement's layout. A virtual stop (another
// program's share) leaves the window's own return alone.
TEST(MainFrameCtrl, TheWindowReturnsFromAShareInTheArrangementFromBeforeIt) {
  enum Step { kReturn, kStop, kVirtualStop };
  struct Case {
    const char* name;
    int32_t layout;
    std::vector<Step> steps;
    const char* layoutSet;  // what the return re-selects
  };
  const Case cases[] = {
      {"return, then stop", 2, {kReturn, kStop}, "layoutset.itemChangeTrain()"},
      {"stop, then return", 1, {kStop, kReturn}, "layoutset.itemChangeStandard()"},
      {"virtual stop, return, stop", 3, {kVirtualStop, kReturn, kStop}, nullptr},
  };
  // The layout window builds its change from the recorded state, as the
  // real one does.
  struct FollowingLayoutSet : frame_test::LayoutSet {
    using frame_test::LayoutSet::LayoutSet;
    // Called after the base class has logged the change. In the test it sends a new state back
    // into the window, so a return that re-selects the layout also has to survive the change this
    // causes.
    std::function<void(int32_t)> chosen;
    void itemChangeStandard() override {
      frame_test::LayoutSet::itemChangeStandard();
      if (chosen) chosen(1);
    }
    void itemChangeTrain() override {
      frame_test::LayoutSet::itemChangeTrain();
      if (chosen) chosen(2);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The panel is built while the rig is still being constructed, so it writes to a log of its
    // own that exists before the rig.
    frame_test::Log layoutLog;
    FollowingLayoutSet* following = nullptr;
    Rig rig([&](zvframe::MainFrameParts& parts) {
      auto set = std::make_unique<FollowingLayoutSet>(&layoutLog);
      // Kept as a plain pointer because the rig's parts take ownership on the next line; it is
      // valid as long as the rig keeps the panel.
      following = set.get();
      parts.panels.wndCtrl_LayoutSet = std::move(set);
    });
    // Set once the rig exists, since it uses it. It copies the recorded state and changes just the
    // layout, so a recorded state that still has the share's full area would be sent out again
    // with it.
    following->chosen = [&rig](int32_t mode) {
      RoomWndStateObj state = rig.frame->MainframeWndState();
      state.layoutMode = mode;
      rig.frame->meetingRoomWndStateChanged(state);
    };
    rig.table->User(1).bDataState = 2;
    RoomWndStateObj before;
    before.layoutMode = c.layout;
    before.splitArea.userData = c.layout == 3 ? 9 : c.layout == 2 ? 3 : 0;
    rig.frame->meetingRoomWndStateChanged(before);
    rig.Drain();
    const std::string arrangement = StateText(rig.frame->MainframeWndState());
    rig.frame->onDesktopShare();
    rig.Drain();
    ASSERT_TRUE(rig.view.mini);
    EXPECT_EQ(rig.frame->MainframeWndState().fullArea.idSet, std::vector<int32_t>{1});
    EXPECT_EQ(rig.commands->sent.back().fullArea.idSet, std::vector<int32_t>{1}) << "the room watches the share";
    rig.Take();
    for (Step step : c.steps) {
      if (step == kReturn) {
        rig.view.mini = false;
        rig.frame->vncHostWindowDeminiaturize();
      } else {
        rig.frame->stopVncHost(1, step == kVirtualStop);
      }
      rig.Drain();
      if (step == kVirtualStop) {
        EXPECT_EQ(rig.frame->MainframeWndState().fullArea.idSet, std::vector<int32_t>{1})
            << "a virtual stop keeps the share's state";
        continue;
      }
      // Checked after each of these steps, so the arrangement has to be back after the first and
      // must not be disturbed by the second, whichever of the two came first.
      EXPECT_EQ(StateText(rig.frame->MainframeWndState()), arrangement);
      EXPECT_EQ(StateText(rig.commands->sent.back()), arrangement) << "sent to the room";
      EXPECT_EQ(rig.view.fullView, zvframe::FullView::kNone);
      EXPECT_EQ(rig.log.Starting("view.toggleFullScreen"), Calls{}) << "no full screen for the data area";
    }
    // Two steps end the share, but the layout is re-selected once. Layout 3 expects no call with
    // this prefix.
    const Calls layouts = layoutLog.Starting("layoutset.itemChange");
    EXPECT_EQ(layouts, c.layoutSet ? Calls{c.layoutSet} : Calls{});
    EXPECT_FALSE(rig.frame->isVncHostMiniaturize());
  }
}

TEST(MainFrameCtrl, RecordingStopsWhenNoLongerAllowedExceptForPresenterOrChair) {
  struct Row {
    uint8_t right, data;
    bool stops;
  };
  // An attender with nothing held depends on the room's permission and is stopped; the presenter,
  // data state 2, and the chair, right 3, go on, as MayRecord has it.
  for (const Row& r : {Row{2, 0, true}, Row{2, 2, false}, Row{3, 0, false}}) {
    Rig rig;
    rig.table->User(1).bUserRight = r.right;
    rig.table->User(1).bDataState = r.data;
    rig.table->room.bEnableRecord = 1;
    rig.frame->onToolBarItemChange(ToolItem::kRecording);
    ASSERT_TRUE(rig.recorder->recording);
    rig.frame->OnSetRoomRecord(0);
    EXPECT_EQ(!rig.recorder->recording, r.stops);
    EXPECT_EQ(rig.frame->toolBar()[ToolItem::kRecording].enabled, !r.stops);
    EXPECT_EQ(rig.view.recordComplete, r.stops);
    if (r.stops) {
      EXPECT_EQ(rig.log.Starting("view.showRecordComplete"),
                Calls{"view.showRecordComplete(" + T("recore_Over") + "/home/u/Documents/Record)"});
    }
  }
}

TEST(MainFrameCtrl, LeavingWhileRecordingClosesTheCompleteWindowAndResetsRunInformation) {
  Rig rig;
  rig.frame->onToolBarItemChange(ToolItem::kRecording);
  // Two addresses become a:1;b:2 through JoinRoomSrvAddr, and back() finds them because
  // configRoomSrvAddr is the last pair RunInfoValues gives.
  rig.table->room.lsService = {{"a:1", ""}, {"b:2", ""}};
  rig.frame->saveRunInfo();
  EXPECT_EQ(rig.runInfo.back(), (std::pair<std::string, std::string>{"configRoomSrvAddr", "a:1;b:2"}));
  // Drops the saved pairs, so the six counted below are those of the reset alone: three texts
  // reset to ";" and three numbers to "0".
  rig.runInfo.clear();
  rig.frame->onQuit();
  rig.frame->onQuit();
  EXPECT_EQ(rig.log.Starting("view.beginQuitSheet").size(), 1u) << "no second sheet";
  rig.frame->onQuitOk();
  EXPECT_FALSE(rig.recorder->recording);
  EXPECT_FALSE(rig.view.recordComplete);
  EXPECT_EQ(rig.runInfo.size(), 6u);
  for (const auto& [key, value] : rig.runInfo) EXPECT_TRUE(value == ";" || value == "0") << key;
  EXPECT_EQ(rig.log.Starting("menu.setMeetingTarget"), Calls{}) << "never wired, never unwired";
}

TEST(MainFrameCtrl, BackToTheRoomListOrTheLoginWindow) {
  struct Row {
    uint8_t unregistered, cmdline;
    uint64_t room;
    const char* next;
  };
  // An unregistered login goes back to the login window. A command-line start does so too, but
  // only with a room id: with room 0 it ends at the room list, like an ordinary login with room
  // 101.
  const Row rows[] = {{1, 0, 0, "login"}, {0, 1, 101, "login"}, {0, 1, 0, "roomlist+relogin"},
                      {0, 0, 101, "roomlist+relogin"}};
  for (const Row& r : rows) {
    Rig rig;
    rig.loginForExit.bLoginWithUnRegister = r.unregistered;
    rig.loginForExit.bRunFromCmdLine = r.cmdline;
    rig.loginForExit.dwLoginRoomID = r.room;
    rig.frame->backToRoomList();
    EXPECT_EQ(rig.exits, (std::vector<std::string>{r.next, "close"}));
  }
}

TEST(MainFrameCtrl, TheMenuIsWiredOnLoadAndUnwiredOnTeardown) {
  Rig rig;
  rig.frame->windowDidLoad();
  EXPECT_EQ(rig.menu.target, rig.frame.get());
  rig.menu.target->onSplitScreenMenu(9);
  EXPECT_EQ(rig.frame->MainframeWndState().splitArea.userData, 9);
  EXPECT_EQ(rig.log.Starting("layoutset.itemChangeSplit"), Calls{"layoutset.itemChangeSplit(9)"});
  rig.frame->destroy();
  EXPECT_EQ(rig.menu.target, nullptr);
}

TEST(MainFrameCtrl, RemoteVideoParametersFitTheOfferedSizes) {
  struct Row {
    int32_t camera, width, resolutions;
    const char* expected;  // nullptr: ignored
  };
  // FitRemoteCaptureSize in use: width 300 is below 352 and becomes 352x288; 800 with two sizes on
  // offer gives 640x480, with one size 352x288. Requests for camera 1 and -1 must be ignored.
  const Row rows[] = {{0, 300, 3, "systemset.remoteSystemSet(352x288)"},
                      {0, 800, 2, "systemset.remoteSystemSet(640x480)"},
                      {0, 800, 1, "systemset.remoteSystemSet(352x288)"},
                      {1, 800, 3, nullptr},
                      {-1, 800, 3, nullptr}};
  for (const Row& r : rows) {
    Rig rig;
    rig.systemSet->resolutions = r.resolutions;
    zvmodels::VideoParamObj p;
    p.nCapDevIndex = r.camera;
    p.nWidth = r.width;
    p.nHeigth = 600;
    rig.frame->OnSetVideoParamByRemote(p);
    const Calls got = rig.log.Starting("systemset.remoteSystemSet");
    if (r.expected) {
      EXPECT_EQ(got, Calls{r.expected});
      EXPECT_EQ(rig.log.Starting("video.resetLocalVideoItem"), Calls{"video.resetLocalVideoItem(0)"});
    } else {
      EXPECT_TRUE(got.empty());
    }
  }
  // Equal to what is stored: ignored.
  Rig rig;
  zvmodels::VideoParamObj p;
  p.nWidth = 640;
  rig.table->storedVideo[0] = p;
  rig.frame->OnSetVideoParamByRemote(p);
  EXPECT_TRUE(rig.log.Starting("systemset.").empty());
}

TEST(MainFrameCtrl, ChatNoticesCountOnlyInFullScreenWithThePopOutHidden) {
  Rig rig;
  zvmodels::ChatMsgInfoObj m;
  rig.frame->OnChatMsg(m);
  EXPECT_EQ(rig.frame->toolBar()[ToolItem::kChat].notice, 0);
  rig.view.full = true;
  rig.frame->OnChatMsg(m);
  rig.frame->OnChatMsg(m);
  EXPECT_EQ(rig.frame->toolBar()[ToolItem::kChat].notice, 2);
  // With the chat window open the message is seen as it comes: the count goes back to 0 and not on
  // to 3.
  rig.view.chatWindow = true;
  rig.frame->OnChatMsg(m);
  EXPECT_EQ(rig.frame->toolBar()[ToolItem::kChat].notice, 0);
  // The Chat item does nothing outside full screen.
  rig.view.full = false;
  rig.view.chatWindow = false;
  rig.frame->onToolBarItemChange(ToolItem::kChat);
  EXPECT_TRUE(rig.log.Starting("view.showChatWindow").empty());
}

TEST(MainFrameCtrl, TheCloseButtonAsksAndEscapeOnlyActsInFullScreen) {
  Rig rig;
  // False tells the caller not to close the window; closing is left to the sheet's answer.
  EXPECT_FALSE(rig.frame->windowShouldClose());
  EXPECT_TRUE(rig.view.quitSheet);
  rig.frame->keyEscape();
  EXPECT_EQ(rig.view.toggles, 0);
  rig.view.full = true;
  rig.frame->keyEscape();
  EXPECT_EQ(rig.view.toggles, 1);
  EXPECT_FALSE(rig.frame->isMaxSizeOnFullScreen());
  EXPECT_EQ(rig.log.Starting("video.setTitleControlsShown"), Calls{"video.setTitleControlsShown(1)"});
}

}  // namespace
}  // namespace zvframe
