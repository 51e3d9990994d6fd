// The meeting room's notify sink: every slot of the core's main-room
// callback, raised with known values, against what the window hears (one
// table); reports that do not convert, layouts of other screens, a window
// gone, and reports from another thread.
#include "app/adaptors/meeting/meeting_room_notify.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/adaptors/tests/recording_delegates.h"
#include "platform/main_run_loop.h"

namespace {

using adaptorstest::Journal;
using adaptorstest::RecordingMeetingDelegate;
using zvadaptors::CMeetingRoomNotify;
using Lines = std::vector<std::string>;

// The two ids differ in every field, so a row that mixed up file and parent would fail. The
// expected texts below are lower-case hex padded to the width of each field: 0xa in the first
// field becomes 0000000a, and the final byte 0xff shows that the eight bytes keep their order.
constexpr _GUID kFile = {0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr _GUID kParent = {0xa, 0xb, 0xc, {0, 0, 0, 0, 0, 0, 0, 0xff}};
const char* const kFileText = "12345678,9abc,def0,01,02,03,04,05,06,07,08";
const char* const kParentText = "0000000a,000b,000c,00,00,00,00,00,00,00,ff";

RoomUserInfo User(uint32_t id, const char* nick) {
  RoomUserInfo user;
  user.dwUserID = id;
  user.strNickName = nick;
  return user;
}

// The item starts zeroed and the copy stops one character short of the array, so szFileName keeps
// a terminating zero even for a name that is too long. The conversion test depends on this: its
// item is well formed until the test spoils another field.
WFILELISTITEM FileItem(const wchar_t* name) {
  WFILELISTITEM item{};
  item.guidItem = kFile;
  item.guidParent = kParent;
  std::wcsncpy(item.szFileName, name, WFILE_NAME_CHARS - 1);
  return item;
}

MeetingWndState WndOnScreen(uint8_t screen, int32_t layout) {
  MeetingWndState state;
  state.bScreenID = screen;
  state.nLayoutMode = layout;
  return state;
}

CVoteInfo Vote(uint32_t id, const char* name) {
  CVoteInfo vote;
  vote.m_dwVoteID = id;
  vote.m_strName = name;
  return vote;
}

// One call on the sink and the exact journal lines it must produce. A slot can have several rows
// when its empty or null input needs its own expectation.
struct Row {
  const char* slot;  // the slot's number and the core's name for it
  // Returns nothing, so a slot that answers a value has to be checked inside the function itself,
  // as rows 29 and 30 do.
  std::function<void(CMeetingRoomNotify&)> raise;
  Lines expected;  // empty: the report is dropped
};

// Builds the table afresh for each caller. The two remote parameter records are locals, so their
// rows capture them by value; a reference would dangle once the table is returned.
std::vector<Row> SlotTable() {
  RemoteAudioParam remote_audio;
  // 63 and the two devices are what row 27 expects as the last two numbers of its line, "63 2".
  // The width 1280 and the two video parameters serve row 28 in the same way.
  remote_audio.param.nCapVolume = 63;
  remote_audio.lsCapDevice = {L"Mic A", L"Mic B"};
  RemoteVideoParam remote_video;
  remote_video.nMaxWidth = 1280;
  remote_video.lsVideoParam.resize(2);
  // Several values are picked to expose a wrong conversion. 0x100 has a zero low byte, so slot 5
  // must report 0; 0xFFFFFFFF must print as 4294967295 and not as -1; -1 passed to slot 45 must
  // arrive as 1, while slots 36, 41, 55, 75 and 94 must keep their minus sign. An empty
  // expectation means the window hears nothing, even though the call itself is valid.
  return {
      {"0 OnActionResult", [](auto& s) { s.OnActionResult(5); }, {}},
      {"1 OnUserOnline", [](auto& s) { s.OnUserOnline(User(1002, "Bob")); }, {"OnUserOnline 1002 Bob"}},
      {"2 OnUserEnter", [](auto& s) { s.OnUserEnter(User(1003, "Carol")); }, {"OnUserEnter 1003 Carol"}},
      {"3 OnUserListEnter",
       [](auto& s) { s.OnUserListEnter({User(7, "B"), User(5, "A")}); },
       {"OnUserEnter 7 B", "OnUserEnter 5 A"}},
      {"3 OnUserListEnter, empty", [](auto& s) { s.OnUserListEnter({}); }, {}},
      {"4 OnUserLeave", [](auto& s) { s.OnUserLeave(0xFFFFFFFFu); }, {"OnUserLeave 4294967295"}},
      {"5 OnSyncOver (low byte)", [](auto& s) { s.OnSyncOver(0x100); }, {"OnSyncOver 0"}},
      {"6 OnUserAVInfoState", [](auto& s) { s.OnUserAVInfoState(9); }, {"OnUserAVInfoState 9"}},
      {"7 OnUserAudioState", [](auto& s) { s.OnUserAudioState(9, 1, 2); }, {"OnUserAudioState 9 1 2"}},
      {"8 OnUserDataState", [](auto& s) { s.OnUserDataState(9, 2); }, {"OnUserDataState 9 2"}},
      {"9 OnUserVideoState", [](auto& s) { s.OnUserVideoState(9, 2, 3); }, {"OnUserVideoState 9 2 3"}},
      {"10 OnUserVNCState", [](auto& s) { s.OnUserVNCState(9, 1); }, {"OnUserVNCState 9 1"}},
      {"11 OnUserVNCAudioState", [](auto& s) { s.OnUserVNCAudioState(9, 253); }, {"OnUserVNCAudioState 9 253"}},
      {"12 OnUserMediaShare (the shared user, not the actor)",
       [](auto& s) { s.OnUserMediaShare(1, 2, 3, 4, 5); },
       {"OnUserMediaShare 2 3 4 5"}},
      {"13 OnUserAudioOutMute", [](auto& s) { s.OnUserAudioOutMute(9, 1); }, {"OnUserAudioOutMute 9 1"}},
      {"14 OnUserPrivateTalkState",
       [](auto& s) { s.OnUserPrivateTalkState(1, 2, 3, 4, 5); },
       {"OnUserPrivateTalkState 1 2 3 4 5"}},
      {"15 OnProprcessUserPrivateTalkState",
       [](auto& s) { s.OnProprcessUserPrivateTalkState({1, 2, 3, 1}); },
       {"OnProprcessUserPrivateTalkState 1 2 3 1"}},
      {"16 OnUserUpdateInfo", [](auto& s) { s.OnUserUpdateInfo(User(4, "Dan")); }, {"OnUserUpdateInfo 4 Dan"}},
      {"17 OnUserWBMarkState", [](auto& s) { s.OnUserWBMarkState(4, 1); }, {"OnUserWBMarkState 4 1"}},
      {"18 OnSetRoomMode", [](auto& s) { s.OnSetRoomMode(2); }, {"OnSetRoomMode 2"}},
      {"19 OnSetRoomLock", [](auto& s) { s.OnSetRoomLock(1); }, {"OnSetRoomLock 1"}},
      {"20 OnSetRoomRecord", [](auto& s) { s.OnSetRoomRecord(1); }, {"OnSetRoomRecord 1"}},
      {"21 OnChatCheckeResult", [](auto& s) { s.OnChatCheckeResult(1, 2, 1); }, {}},
      {"22 OnMeetingCharNotify", [](auto& s) { s.OnMeetingCharNotify("x", 1, 2, 3); }, {}},
      {"23 OnMeetingCharClose", [](auto& s) { s.OnMeetingCharClose(); }, {}},
      {"24 OnWndState (first record of screen 0)",
       [](auto& s) { s.OnWndState({WndOnScreen(1, 7), WndOnScreen(0, 3), WndOnScreen(0, 4)}, 1, false); },
       {"OnWndState 3 1 0"}},
      {"25 OnChatMsg",
       [](auto& s) {
         // Source and destination differ, so swapping them would fail the row, and the text is not
         // ASCII, so damage to its encoding would show as well.
         ChatMsgInfo m;
         m.strText = "你好";
         m.dwSrcUserID = 1002;
         m.dwDstUserID = 1001;
         s.OnChatMsg(m);
       },
       {"OnChatMsg 1002 1001 你好"}},
      {"26 OnVNCControlState", [](auto& s) { s.OnVNCControlState(1, 2, 3); }, {"OnVNCControlState 1 2 3"}},
      {"27 OnAudioParamRep",
       [remote_audio](auto& s) {
         // A capture is const inside a lambda that is not mutable, so the sink is given a local
         // copy that it may modify. The table's own record stays the same for the next run.
         RemoteAudioParam p = remote_audio;
         s.OnAudioParamRep(1, 2, p);
       },
       {"OnAudioParamRep 1 2 63 2"}},
      {"28 OnVideoParamRep",
       [remote_video](auto& s) {
         RemoteVideoParam p = remote_video;
         s.OnVideoParamRep(1, 2, p);
       },
       {"OnVideoParamRep 1 2 1280 2"}},
      {"29 OnSetAudioParam",
       [](auto& s) {
         AudioParam p;
         p.nCapVolume = 80;
         // Checked here because the row returns nothing. The check therefore also runs in the test
         // whose window is gone, where the answer must still be true.
         EXPECT_TRUE(s.OnSetAudioParam(p));
       },
       {"OnSetAudioParamByRemote 80"}},
      {"30 OnSetVideoParam",
       [](auto& s) {
         VideoParam p;
         p.nFrameRate = 15;
         // Same rule as for audio: the answer is true whether or not a window is there to hear the
         // new frame rate.
         EXPECT_TRUE(s.OnSetVideoParam(p));
       },
       {"OnSetVideoParamByRemote 15"}},
      {"31 OnCameraParamRep",
       [](auto& s) {
         // The list holds one camera, so the empty expectation shows that the slot drops a filled
         // report and not merely an empty one.
         std::list<RemoteCameraParam> cameras(1);
         s.OnCameraParamRep(1, 2, cameras);
       },
       {}},
      {"32 OnKnockUserNotify (the first name only)",
       [](auto& s) { s.OnKnockUserNotify(8, "Erin", "erin-account", 1); },
       {"OnKnockUserNotify 8 Erin 1"}},
      {"32 OnKnockUserNotify, no name", [](auto& s) { s.OnKnockUserNotify(8, nullptr, nullptr, 0); },
       {"OnKnockUserNotify 8  0"}},
      {"33 OnSendFileNotify",
       [](auto& s) {
         // Named locals rather than temporaries, since a temporary cannot bind to a non-const
         // reference parameter.
         _GUID id = kFile;
         std::string name = "a", link = "b";
         s.OnSendFileNotify(1, id, name, 2, 3, 4, link);
       },
       {}},
      {"34 OnTransDataFileStatus",
       [](auto& s) {
         _GUID id = kFile;
         s.OnTransDataFileStatus(1, 2, id, 1);
       },
       {}},
      {"35 OnAVMixParamRep", [](auto& s) { s.OnAVMixParamRep({}, {}); }, {}},
      {"36 OnSysMsg (signed)", [](auto& s) { s.OnSysMsg(-3, "down"); }, {"OnSysMsg -3 down"}},
      {"37 OnStartQuickRollCall", [](auto& s) { s.OnStartQuickRollCall(1, kFile, 3); }, {}},
      {"38 OnStopQuickRollCall", [](auto& s) { s.OnStopQuickRollCall(1, kFile); }, {}},
      {"39 OnAckQuickRollCall", [](auto& s) { s.OnAckQuickRollCall(1, 2, kFile); }, {}},
      {"40 OnUserRight", [](auto& s) { s.OnUserRight(1001, 3); }, {"OnUserRight 1001 3"}},
      {"41 OnReqChairRightRet", [](auto& s) { s.OnReqChairRightRet(1, -2); }, {"OnReqChairRightRet 1 -2"}},
      {"42 OnRoomEnableChatCheck", [](auto& s) { s.OnRoomEnableChatCheck(1); }, {}},
      {"43 OnRoomEnableChat", [](auto& s) { s.OnRoomEnableChat(1); }, {"OnRoomEnableChat 1"}},
      {"44 OnRoomEnableP2PChat", [](auto& s) { s.OnRoomEnableP2PChat(0); }, {"OnRoomEnableP2PChat 0"}},
      {"45 OnRoomEnablePubChat", [](auto& s) { s.OnRoomEnablePubChat(-1); }, {"OnRoomEnablePubChat 1"}},
      {"46 OnRoomEnableSendFile", [](auto& s) { s.OnRoomEnableSendFile(1); }, {"OnRoomEnableSendFile 1"}},
      {"47 OnRoomEnableSaveWB", [](auto& s) { s.OnRoomEnableSaveWB(1); }, {"OnRoomEnableSaveWB 1"}},
      {"48 OnRoomReservePresenterVideo", [](auto& s) { s.OnRoomReservePresenterVideo(1); },
       {"OnRoomReservePresenterVideo 1"}},
      {"49 OnRoomEnableVoiceMotivation", [](auto& s) { s.OnRoomEnableVoiceMotivation(0); },
       {"OnRoomEnableVoiceMotivation 0"}},
      {"50 OnUserEnableChat", [](auto& s) { s.OnUserEnableChat(5, 1); }, {"OnUserEnableChat 5 1"}},
      {"51 OnVideoPollPreNotify", [](auto& s) { s.OnVideoPollPreNotify(1, 2, 3, 4); },
       {"OnVideoPollPreNotify 1 2 3 4"}},
      {"52 OnOSDParamNoitfy", [](auto& s) { s.OnOSDParamNoitfy({}); }, {}},
      {"53 OnSilentNotify", [](auto& s) { s.OnSilentNotify(); }, {"OnSilentNotify"}},
      {"54 OnUserKicked", [](auto& s) { s.OnUserKicked(1001); }, {"OnUserKicked 1001"}},
      {"55 OnCloseRoom (signed)", [](auto& s) { s.OnCloseRoom(-7); }, {"OnCloseRoom -7"}},
      {"56 OnStartVote", [](auto& s) { s.OnStartVote(1, Vote(77, "Lunch")); }, {"OnStartVote 1 77 Lunch"}},
      {"57 OnStopVote", [](auto& s) { s.OnStopVote(1, 77); }, {"OnStopVote 1 77"}},
      {"58 OnCloseVote", [](auto& s) { s.OnCloseVote(1, 77); }, {"OnCloseVote 1 77"}},
      {"59 OnBrdVoteResult", [](auto& s) { s.OnBrdVoteResult(1, Vote(78, "Tea")); }, {"OnBrdVoteResult 1 78 Tea"}},
      {"60 OnVoteResult (one object per result, in order)",
       [](auto& s) { s.OnVoteResult(1, 77, 0, {{2, {0, 1}}, {0, {}}}); },
       {"OnVoteResult 1 77 0 2:2 0:0"}},
      {"61 OnAddFile",
       [](auto& s) {
         // The item lives only for the duration of this call, so the sink has to convert it before
         // returning and may not keep the pointer.
         WFILELISTITEM item = FileItem(L"report");
         s.OnAddFile(&item);
       },
       {std::string("OnAddFile ") + kFileText + " report"}},
      {"61 OnAddFile, no item", [](auto& s) { s.OnAddFile(nullptr); }, {}},
      {"62 OnDelFile", [](auto& s) { s.OnDelFile(&kFile); }, {std::string("OnDelFile ") + kFileText}},
      {"62 OnDelFile, no id", [](auto& s) { s.OnDelFile(nullptr); }, {}},
      {"63 OnAddDir",
       [](auto& s) {
         // Carries the same id as the file row, so what sets the two expected lines apart is the
         // operation and the name.
         WFILELISTITEM item = FileItem(L"docs");
         s.OnAddDir(&item);
       },
       {std::string("OnAddDir ") + kFileText + " docs"}},
      {"64 OnDelDir", [](auto& s) { s.OnDelDir(&kParent); }, {std::string("OnDelDir ") + kParentText}},
      {"65 OnRenameRep (UTF-32 name)", [](auto& s) { s.OnRenameRep(kFile, L"Zürich 報告", 0); },
       {std::string("OnRenameRep ") + kFileText + " [Zürich 報告] 0"}},
      {"65 OnRenameRep, empty name", [](auto& s) { s.OnRenameRep(kFile, L"", 7); },
       {std::string("OnRenameRep ") + kFileText + " [] 7"}},
      {"65 OnRenameRep, no name", [](auto& s) { s.OnRenameRep(kFile, nullptr, 65535); },
       {std::string("OnRenameRep ") + kFileText + " [] 65535"}},
      {"66 OnMoveFileRep", [](auto& s) { s.OnMoveFileRep(kFile, kParent, 1); },
       {std::string("OnMoveFileRep ") + kFileText + " " + kParentText + " 1"}},
      {"67 OnCreateGroupRoomMsg", [](auto& s) { s.OnCreateGroupRoomMsg({GroupRoomInfo{}}); }, {}},
      {"68 OnUserGroupStateMsg", [](auto& s) { s.OnUserGroupStateMsg(5, 2); }, {"OnUserGroupStateMsg 5 2"}},
      {"69 OnUserEnterGroupRoomRep", [](auto& s) { s.OnUserEnterGroupRoomRep(5, GroupRoomInfo{}, 2); }, {}},
      {"70 OnUserEnterMainRoomRep", [](auto& s) { s.OnUserEnterMainRoomRep(5); }, {"OnUserEnterMainRoomRep 5"}},
      {"71 OnCloseGroupRoomMsg",
       [](auto& s) {
         // Holds one id, so it is the slot that drops the report and not an empty list.
         std::list<uint32_t> ids{1};
         s.OnCloseGroupRoomMsg(ids);
       },
       {}},
      {"72 OnSessionReconnecting", [](auto& s) { s.OnSessionReconnecting(3); }, {"OnSessionReconnecting 3"}},
      {"73 OnSessionReconnected", [](auto& s) { s.OnSessionReconnected(3); }, {"OnSessionReconnected 3"}},
      {"74 OnSessionClosed", [](auto& s) { s.OnSessionClosed(65535); }, {"OnSessionClosed 65535"}},
      {"75 OnAVMPLoginResult", [](auto& s) { s.OnAVMPLoginResult(-1); }, {"OnAVMPLoginResult -1"}},
      {"76 OnMainRoomUserOnline", [](auto& s) { s.OnMainRoomUserOnline(User(6, "F")); }, {"OnMainRoomUserOnline 6"}},
      {"77 OnMainRoomUserEnter", [](auto& s) { s.OnMainRoomUserEnter(User(6, "F")); }, {"OnMainRoomUserEnter 6"}},
      {"78 OnMainRoomUserLeave", [](auto& s) { s.OnMainRoomUserLeave(6); }, {"OnMainRoomUserLeave 6"}},
      {"79 OnMainRoomUserAVInfoState", [](auto& s) { s.OnMainRoomUserAVInfoState(6); },
       {"OnMainRoomUserAVInfoState 6"}},
      // 80 to 93: the core's interface declares no operation there.
      {"94 OnSetWaterMark", [](auto& s) { s.OnSetWaterMark(1, -5); }, {"OnSetWaterMark 1 -5"}},
      {"95 OnGetWndStateReq", [](auto& s) { s.OnGetWndStateReq(1, 2); }, {}},
      {"96 OnSetWndStateRep", [](auto& s) { s.OnSetWndStateRep({WndOnScreen(0, 2)}); }, {}},
      {"97 OnCallInvitationReq",
       [](auto& s) {
         // One default callee, for the same reason as the camera list above: a filled report that
         // must still go unheard.
         std::list<CallUserInfo> callees(1);
         s.OnCallInvitationReq(callees);
       },
       {}},
      {"98 OnHangupReq",
       [](auto& s) {
         CallUserInfo callee;
         s.OnHangupReq(callee);
       },
       {}},
      {"99 OnCallStateNotify",
       [](auto& s) {
         CallUserInfo callee;
         s.OnCallStateNotify(callee);
       },
       {}},
      {"100 OnCallListReq",
       [](auto& s) {
         CallUserInfo callee;
         s.OnCallListReq(callee);
       },
       {}},
      {"101 OnH323CallReq",
       [](auto& s) {
         std::list<CallUserInfo> callees;
         s.OnH323CallReq(0, callees);
       },
       {}},
      {"102 OnH323HangupReq",
       [](auto& s) {
         CallUserInfo callee;
         s.OnH323HangupReq(0, callee);
       },
       {}},
      {"103 OnH323ModeNotify", [](auto& s) { s.OnH323ModeNotify(1, 2); }, {}},
      {"104 OnH323CallStateNotify", [](auto& s) { s.OnH323CallStateNotify(1, 2, "3"); }, {}},
      {"105 OnControlCamera", [](auto& s) { s.OnControlCamera(1, 2, 3, 4); }, {}},
      {"106 OnVideoPollingStateNotify",
       [](auto& s) {
         // The four values all differ, so a field passed in the wrong place changes the expected
         // "1 2 0 4".
         VideoPollingState p;
         p.bID = 1;
         p.bOperation = 2;
         p.bScreen = 0;
         p.bWndPos = 4;
         s.OnVideoPollingStateNotify(p);
       },
       {"OnVideoPollingStateNotify 1 2 0 4"}},
      {"107 OnGetVideoPollingReq", [](auto& s) { s.OnGetVideoPollingReq(1, 2); }, {}},
      {"108 OnSetVideoPollingRep", [](auto& s) { s.OnSetVideoPollingRep({}); }, {}},
      {"109 OnInvitationCodeReq", [](auto& s) { s.OnInvitationCodeReq("code"); }, {}},
      {"110 OnMainRoomStarted (event 13)", [](auto& s) { s.OnMainRoomStarted(); }, {}},
      {"111 OnMainRoomEvent14", [](auto& s) { s.OnMainRoomEvent14(); }, {}},
      {"112 OnMainRoomEvent15", [](auto& s) { s.OnMainRoomEvent15(); }, {}},
      {"113 OnMainRoomExited (event 22)", [](auto& s) { s.OnMainRoomExited(); }, {}},
  };
}

// Raised through the core's own interface, as the core raises them.
TEST(MeetingRoomNotifyTest, EverySlotReachesItsDelegateOperationOrNothing) {
  for (const Row& row : SlotTable()) {
    SCOPED_TRACE(row.slot);
    // A new journal, window and sink for each row, so no row can inherit lines or a delegate from
    // the one before it.
    Journal journal;
    RecordingMeetingDelegate window(&journal);
    CMeetingRoomNotify sink;
    sink.SetDelegate(&window);
    // Binding to the base shows that the sink can stand in for the core's callback. Rows take the
    // concrete type, so the reference is cast back; that is valid because the object really is a
    // CMeetingRoomNotify.
    MainRoomConfStateCallback& core_side = sink;
    row.raise(static_cast<CMeetingRoomNotify&>(core_side));
    // Compared straight after the call with no run loop turned, so a report raised on this thread
    // must be delivered before the slot returns. Comparing whole lists also catches an extra or
    // repeated line.
    EXPECT_EQ(journal.lines, row.expected);
  }
}

TEST(MeetingRoomNotifyTest, WithTheWindowGoneEverySlotIsANoOpAndParametersAreStillApplied) {
  Journal journal;
  CMeetingRoomNotify sink;
  {
    // The inner scope destroys the window while the sink is still set to it. SetDelegate(nullptr)
    // is deliberately not called, so the sink has to cope with a delegate that simply disappears.
    // The journal sits outside the scope and can still be read afterwards.
    RecordingMeetingDelegate window(&journal);
    sink.SetDelegate(&window);
  }
  for (const Row& row : SlotTable()) {
    SCOPED_TRACE(row.slot);
    row.raise(sink);  // 29 and 30 check their own answer (still 1)
  }
  EXPECT_TRUE(journal.lines.empty());
}

TEST(MeetingRoomNotifyTest, LayoutsOfOtherScreensAndUnconvertibleReportsAreDropped) {
  Journal journal;
  RecordingMeetingDelegate window(&journal);
  CMeetingRoomNotify sink;
  sink.SetDelegate(&window);
  // Neither record is for screen 0, so there is no layout to report; compare row 24, where the
  // first record of screen 0 supplies the 3. The next call covers an empty list.
  sink.OnWndState({WndOnScreen(1, 2), WndOnScreen(2, 3)}, 1, true);
  sink.OnWndState({}, 1, true);
  // A file name without its terminating zero does not convert: the report
  // is dropped rather than read past the record's array.
  WFILELISTITEM unterminated = FileItem(L"x");
  // Fills the array to its last element and leaves no zero in it. The file name is still
  // terminated, so the display name alone must cause the drop.
  std::wmemset(unterminated.szDisplayName, L'a', WFILE_NAME_CHARS);
  sink.OnAddFile(&unterminated);
  // The streamed front() is evaluated only when the check fails, and then the list has at least
  // one line.
  EXPECT_TRUE(journal.lines.empty()) << journal.lines.front();
}

TEST(MeetingRoomNotifyTest, ANewDelegateTakesOverAndTheOldOneHearsNothingMore) {
  Journal first_journal, second_journal;
  RecordingMeetingDelegate first(&first_journal), second(&second_journal);
  CMeetingRoomNotify sink;
  sink.SetDelegate(&first);
  sink.OnUserLeave(1);
  // Replaces the first delegate instead of adding a second: report 2 must reach the new window
  // alone.
  sink.SetDelegate(&second);
  sink.OnUserLeave(2);
  EXPECT_EQ(first_journal.lines, Lines{"OnUserLeave 1"});
  EXPECT_EQ(second_journal.lines, Lines{"OnUserLeave 2"});
}

// Reports from another thread reach the window on the main thread, in
// their order, and a main-thread report made while they wait queues behind
// them; a window closed before they run hears none of them.
TEST(MeetingRoomNotifyTest, ReportsFromAnotherThreadArriveOnTheMainThreadInOrder) {
  platform::MainRunLoop loop;
  // Makes the test's own thread the main one, so the worker below counts as another thread and its
  // reports have to wait in this loop.
  ASSERT_TRUE(loop.MakeMain());
  Journal journal;
  RecordingMeetingDelegate window(&journal);
  CMeetingRoomNotify sink;
  sink.SetDelegate(&window);
  std::thread worker([&] {
    for (uint32_t user = 1; user <= 50; ++user) sink.OnUserLeave(user);
  });
  // After the join all 50 reports are queued and none can have run, because the loop has not been
  // turned yet. This also fixes the order for report 51, which is made afterwards.
  worker.join();
  EXPECT_TRUE(journal.lines.empty());  // nothing ran on the worker
  sink.OnUserLeave(51);                // main thread, behind the worker's reports
  // Stops at 51 lines or as soon as a turn of up to one second handles nothing, so a lost report
  // ends in the failed count below and not in an endless wait.
  while (journal.lines.size() < 51 && loop.RunOnce(std::chrono::milliseconds(1000)) > 0) {
  }
  // Fatal, because the loop below indexes up to lines[50]. Users count from 1, so user 1 is
  // expected in lines[0] and user 51 in lines[50].
  ASSERT_EQ(journal.lines.size(), 51u);
  for (uint32_t user = 1; user <= 51; ++user) EXPECT_EQ(journal.lines[user - 1], "OnUserLeave " + std::to_string(user));
  EXPECT_EQ(journal.offMainThread, 0);
  // Nothing queued any more: a main-thread report runs at once again.
  sink.OnUserLeave(52);
  EXPECT_EQ(journal.lines.back(), "OnUserLeave 52");

  Journal gone_journal;
  // Held by pointer so that it can be destroyed at a chosen moment, after the report is queued and
  // before the loop runs it. Its journal outlives it and shows whether anything was delivered.
  auto gone = std::make_unique<RecordingMeetingDelegate>(&gone_journal);
  sink.SetDelegate(gone.get());
  std::thread late([&] { sink.OnUserLeave(99); });
  // The join must come before the reset; otherwise the window could be gone before report 99 is
  // raised, and the case of a report already waiting would not be tested.
  late.join();
  gone.reset();
  // With a zero timeout this handles what is already queued without waiting for more.
  loop.RunOnce(std::chrono::milliseconds(0));
  EXPECT_TRUE(gone_journal.lines.empty());
}

TEST(MeetingRoomNotifyTest, QuestionsAskedOffTheMainThreadAnswerWithoutWaiting) {
  platform::MainRunLoop loop;
  ASSERT_TRUE(loop.MakeMain());
  Journal journal;
  RecordingMeetingDelegate window(&journal);
  CMeetingRoomNotify sink;
  sink.SetDelegate(&window);
  bool answer = false;
  // The loop is not turned until the worker has been joined. A sink that waited for the main
  // thread to answer would therefore block the worker, and the join with it, for good.
  std::thread worker([&] {
    AudioParam p;
    p.nCapVolume = 5;
    answer = sink.OnSetAudioParam(p);  // the core applies them either way
  });
  worker.join();
  // Written by the worker and read after join(), which orders the two accesses, so the plain bool
  // needs no lock.
  EXPECT_TRUE(answer);
  // The answer came back at once, but the report itself was queued; this turn delivers it to the
  // window with the value 5 that the worker set.
  loop.RunOnce(std::chrono::milliseconds(1000));
  EXPECT_EQ(journal.lines, Lines{"OnSetAudioParamByRemote 5"});
}

}  // namespace
