// The meeting room adaptor over the real core's running meeting, whose room
// session is a recording session manager: the commands this client does
// not send from the meeting room answer false and put nothing on the wire,
// in a meeting and outside one, while a command it does send is written.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/adaptors/meeting/meeting_room_state_adaptor.h"
#include "app/adaptors/tests/recording_delegates.h"
#include "clientcommon/meetingcore/actions/live_actions.h"
#include "clientcommon/meetingcore/state/conf_states.h"
#include "clientcommon/meetingcore/tests/container/container_fixture.h"
#include "clientcommon/meetingcore/users/user_manager.h"
#include "clientcommon/xmlmsgcodec/tests/recording_sessions.h"

namespace {

using adaptorstest::Journal;
using adaptorstest::RecordingMeetingDelegate;
using zvadaptors::_guid_adaptor;
using zvadaptors::MeetingRoomStateAdaptor;

// SetUp gives this id to both the main session and the message writer, so a recorded message
// carrying it went out on the room's session.
constexpr uint16_t kRoomSession = 5;
constexpr uint32_t kLocal = 7;

// Members are destroyed in reverse order, so the declaration order matters: room_ goes before
// window_, and window_ before the journal_ whose address it holds. The fixture owns the session
// manager, user managers and action factory; the core is handed their addresses, which TearDown
// takes back where the core has a setter for them.
class MeetingRoomCommandsTest : public containertest::ContainerTest {
 protected:
  // The order follows the dependencies: sessions and ids first, then the local user, then the
  // factory, and last the adaptor, so that a started meeting finds everything in place. Start()
  // can fail an assertion that would return from Start() alone; the macro around it ends SetUp as
  // well.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Start());
    data_.UseSessionManager(&sessions_);
    data_.SetMainSessionID(kRoomSession);
    data_.GetMsgWriter().SetSessionID(kRoomSession);
    core_users_.SetLocalUserID(kLocal);
    RoomUserInfo local;
    local.dwUserID = kLocal;
    local.strNickName = "me";
    core_users_.AddUser(local);
    factory_ = std::make_unique<meetingcore::LiveActionFactory>(&data_, &core_users_, &core_main_users_);
    // The controller receives a raw pointer while factory_ keeps ownership, so this has to be set
    // back to null before factory_ is destroyed.
    data_.GetStateController()->SetActionFactory(factory_.get());
    room_ = MeetingRoomStateAdaptor::initWithUICallback(&window_, &data_);
    ASSERT_TRUE(room_);
  }
  // gtest runs TearDown even after a fatal failure in SetUp, hence the check for a room that was
  // never made. The room exits while its window and session manager still exist, the drain runs
  // what the exit left queued, and only then are the borrowed pointers cleared and the base
  // fixture taken down.
  void TearDown() override {
    if (room_) room_->exitMeetingRoom();
    room_.reset();
    loop_.Drain();
    data_.GetStateController()->SetActionFactory(nullptr);
    data_.UseSessionManager(nullptr);
    ContainerTest::TearDown();
  }
  // The cast is unchecked and relies on the controller keeping a MainRoomConfState under this key.
  // The tests take a non-null GetAction() on it as the sign that a meeting is running.
  MainRoomConfState* State() {
    return static_cast<MainRoomConfState*>(data_.GetStateController()->getStateObj(CONF_STATE_MAIN_ROOM));
  }

  meetingtest::RecordingSessions sessions_;
  CUserManager core_users_;
  CUserManager core_main_users_;
  std::unique_ptr<meetingcore::LiveActionFactory> factory_;
  Journal journal_;
  RecordingMeetingDelegate window_{&journal_};
  std::unique_ptr<MeetingRoomStateAdaptor> room_;
};

struct Case {
  const char* name;
  // Takes the adaptor as an argument instead of capturing it, so the table can be built without a
  // fixture and replayed on the same room in different states.
  std::function<bool(MeetingRoomStateAdaptor&)> call;
};

// Every command with values a window would really pass: whole objects,
// filled lists, ids of users in the room.
std::vector<Case> CommandsThatSendNothing() {
  // The objects are static because the returned lambdas outlive this call and several pass their
  // addresses. Statics are used without being captured; the local list of users is not static, so
  // the rows that need it copy it with [=].
  static const _guid_adaptor guid = {0x1122334455667788ull, 0x99aa, 0xbbcc, {1, 2, 3, 4, 5, 6, 7, 8}};
  static zvmodels::RemoteAudioParamObj remote_audio;
  static zvmodels::RemoteVideoParamObj remote_video;
  static zvmodels::RemoteCameraParamObj camera;
  static std::vector<zvmodels::RemoteCameraParamObj> cameras(2);
  static zvmodels::AudioMixParamObj audio_mix;
  static zvmodels::VideoMixParamObj video_mix;
  static zvmodels::VideoOSDParamObj osd;
  static zvmodels::VoteInfoObj vote;
  static std::vector<zvmodels::GroupRoomInfoObj> groups(1);
  static std::map<uint64_t, zvmodels::GroupRoomUserObj> group_users = {{1002, {}}};
  const std::vector<uint64_t> users = {1002, 1003};
  return {
      {"SendFileInfo", [=](auto& r) { return r.SendFileInfo(users, guid, "a.txt", 12, 34, 5, "TCP:1.2.3.4:5;"); }},
      {"TransDataReceiveInfo", [](auto& r) { return r.TransDataReceiveInfo(kLocal, 1002, guid, 1); }},
      {"AllowKnockNotify", [](auto& r) { return r.AllowKnockNotify(1002, true); }},
      {"AudioParamRep", [](auto& r) { return r.AudioParamRep(kLocal, 1002, &remote_audio); }},
      {"VideoParamRep", [](auto& r) { return r.VideoParamRep(kLocal, 1002, &remote_video); }},
      {"CameraParamRep", [](auto& r) { return r.CameraParamRep(kLocal, 1002, &cameras); }},
      {"SetCameraParam", [](auto& r) { return r.SetCameraParam(kLocal, 1002, &camera); }},
      {"LoginReq", [](auto& r) { return r.LoginReq("node", 101, kLocal, "me", 1, "token", 1, "pw"); }},
      {"SetAVMixParam", [](auto& r) { return r.SetAVMixParam(true, &audio_mix, &video_mix); }},
      {"SetOSDParam", [](auto& r) { return r.SetOSDParam(&osd); }},
      {"StartQuickRollCall", [=](auto& r) { return r.StartQuickRollCall(kLocal, users, guid, 30); }},
      {"StopQuickRollCall", [=](auto& r) { return r.StopQuickRollCall(kLocal, users, guid); }},
      {"AckQuickRollCall", [](auto& r) { return r.AckQuickRollCall(1002, kLocal, guid); }},
      {"BrdVoteResult", [=](auto& r) { return r.BrdVoteResult(kLocal, users, &vote); }},
      {"CreateGroupRoom", [](auto& r) { return r.CreateGroupRoom(&groups); }},
      {"EnterGroupRoomReq", [](auto& r) { return r.EnterGroupRoomReq(1, &group_users); }},
      {"EnterMainRoomReq", [=](auto& r) { return r.EnterMainRoomReq(users); }},
      {"UserGroupState", [](auto& r) { return r.UserGroupState(1002, 1); }},
      {"CloseGroupRoom", [](auto& r) { return r.CloseGroupRoom({1, 2}, kRoomSession); }},
      {"ClientWaterMark", [](auto& r) { return r.ClientWaterMark(kLocal); }},
      {"ClientWaterMarkRet", [](auto& r) { return r.ClientWaterMarkRet(kLocal, 1002); }},
      {"WaterMarkStat", [](auto& r) { return r.WaterMarkStat(true, 60); }},
      {"CallInvitation", [](auto& r) { return r.CallInvitation("555"); }},
      {"CallInvitationByList", [](auto& r) { return r.CallInvitationByList({"555", "556"}); }},
      {"Hangup", [](auto& r) { return r.Hangup("555"); }},
      {"HangupByList", [](auto& r) { return r.HangupByList({"555", "556"}); }},
      {"GetInvitationList", [](auto& r) { return r.GetInvitationList(kLocal, 101); }},
  };
}

TEST_F(MeetingRoomCommandsTest, CommandsThisClientDoesNotSendAnswerFalseAndWriteNothing) {
  room_->startMeetingRoom();
  // Without a running meeting the commands could answer false for that reason alone, so this must
  // hold before the loop below proves anything.
  ASSERT_NE(State()->GetAction(), nullptr);
  loop_.Drain();
  // The observation point is live: a command this client does send is
  // written once on the room session.
  sessions_.sent.clear();
  ASSERT_TRUE(room_->RoomLock(1));
  // Fatal on a mismatch, because the next line indexes the first element.
  ASSERT_EQ(sessions_.sent.size(), 1u);
  EXPECT_EQ(sessions_.sent[0].session, kRoomSession);

  for (const Case& c : CommandsThatSendNothing()) {
    SCOPED_TRACE(c.name);
    // Cleared for each command, so that a stray message or window report is charged to the command
    // that caused it.
    sessions_.sent.clear();
    journal_.lines.clear();
    EXPECT_FALSE(c.call(*room_));
    // Runs whatever the command may have queued before the checks; otherwise a late send would go
    // unseen or show up under the next command.
    loop_.Drain();
    EXPECT_TRUE(sessions_.sent.empty());
    EXPECT_TRUE(journal_.lines.empty());
  }
  // The meeting goes on as before.
  EXPECT_NE(State()->GetAction(), nullptr);
  sessions_.sent.clear();
  // One more command that is written, to show that the refusals left the room able to send.
  EXPECT_TRUE(room_->CmdSilent());
  EXPECT_EQ(sessions_.sent.size(), 1u);
}

// A chat message that does not convert into the core's record is refused
// whole: before, its zeroed record went to the room as a message from user
// 0 to everybody.
TEST_F(MeetingRoomCommandsTest, AChatMessageThatDoesNotConvertIsRefusedAndNothingIsSent) {
  room_->startMeetingRoom();
  ASSERT_NE(State()->GetAction(), nullptr);
  loop_.Drain();
  // 1<<40 is 1099511627776, beyond the 32-bit maximum of 4294967295, and its low 32 bits are all
  // zero. Plain truncation would therefore turn it into the valid-looking id 0. The int64_t
  // operand keeps the shift itself from overflowing an int.
  const int64_t too_wide = int64_t{1} << 40;
  struct ChatCase {
    const char* name;
    std::function<void(zvmodels::ChatMsgInfoObj&)> change;
    bool sent;
  };
  // The first row is the control: it shows that the unchanged message is sent, so each later
  // refusal comes from the one field its row widens.
  const ChatCase cases[] = {
      {"a sound message", nullptr, true},
      {"source id 1<<40", [=](auto& m) { m.src_user_id = too_wide; }, false},
      {"destination id 1<<40", [=](auto& m) { m.dst_user_id = too_wide; }, false},
      {"serial number 1<<40", [=](auto& m) { m.msg_number = too_wide; }, false},
      {"live user id 1<<40", [=](auto& m) { m.src_real_user.user_id = too_wide; }, false},
  };
  for (const ChatCase& c : cases) {
    SCOPED_TRACE(c.name);
    zvmodels::ChatMsgInfoObj message;
    message.msg = "hello";
    message.src_user_id = kLocal;
    message.dst_user_id = 0;
    // The control row holds an empty function, and calling an empty std::function throws.
    if (c.change) c.change(message);
    sessions_.sent.clear();
    EXPECT_EQ(room_->ChatMsg(&message), c.sent);
    loop_.Drain();
    EXPECT_EQ(sessions_.sent.size(), c.sent ? 1u : 0u);
  }
}

TEST_F(MeetingRoomCommandsTest, CommandsThisClientDoesNotSendAreHarmlessOutsideAMeeting) {
  // Built once and run twice, before any meeting has started and again after resetMeetingRoom();
  // this test never calls startMeetingRoom().
  const auto cases = CommandsThatSendNothing();
  // Before the meeting, and with the state forgotten.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.call(*room_));
  }
  room_->resetMeetingRoom();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.call(*room_));
  }
  // With no objects at all.
  EXPECT_FALSE(room_->AudioParamRep(kLocal, 1002, nullptr));
  EXPECT_FALSE(room_->CameraParamRep(kLocal, 1002, nullptr));
  EXPECT_FALSE(room_->SetAVMixParam(false, nullptr, nullptr));
  EXPECT_FALSE(room_->BrdVoteResult(kLocal, {}, nullptr));
  EXPECT_FALSE(room_->CreateGroupRoom(nullptr));
  EXPECT_FALSE(room_->EnterGroupRoomReq(1, nullptr));
  // Nothing is cleared along the way, so these two checks cover both passes and the null calls
  // together.
  EXPECT_TRUE(sessions_.sent.empty());
  EXPECT_TRUE(journal_.lines.empty());
}

}  // namespace
