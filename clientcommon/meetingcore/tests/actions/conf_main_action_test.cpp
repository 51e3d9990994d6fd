// The main-room action against the real meeting data (container, room user
// manager, configuration, call book, command writer over a recording
// session manager), with recording fakes for the engines behind it (media
// transport, audio reception, energy monitor, recorder) and the framework's
// fake audio device and cameras. Sent commands are read back with the real
// command reader.
#include <gtest/gtest.h>

#include <cwchar>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Client/public_zodivi/include/zodivi/ivideo_inputs.h"
#include "clientcommon/meetingcore/actions/conf_main_action.h"
#include "clientcommon/meetingcore/actions/live_action_helpers.h"
#include "clientcommon/meetingcore/config/video_param_util.h"
#include "clientcommon/meetingcore/protocol/conf_msg_parser.h"
#include "clientcommon/meetingcore/record/conf_recorder.h"
#include "clientcommon/meetingcore/state/conf_states.h"
#include "clientcommon/meetingcore/tests/container/container_fixture.h"
#include "clientcommon/xmlmsgcodec/tests/recording_sessions.h"
#include "clientcommon/meetingcore/users/user_manager.h"

namespace {

using meetingcore::LiveConfMainAction;

// The fixture registers this id as the local user. Expected lines spell it out as a literal, as in
// "audio 7 0 2" or "media 7 1 0 start", so a new value here means changing those strings too.
constexpr uint32_t kLocal = 7;
// Set both as the data's main session and as the command writer's session. The action compares
// incoming session events with it, and the literal 9 appears in "reconnecting 9" and "closed 9".
constexpr uint16_t kRoomSession = 9;

// The engines: every call recorded as one line.
class FakeMedia : public meetingcore::IConfMainMedia {
 public:
  // Tests compare the whole vector, so order counts and one unexpected engine call fails a case.
  // An expected empty list therefore proves that the action left the engines alone.
  std::vector<std::string> calls;
  // False stands for a meeting without a media transport, in which the action must not start
  // receiving anyone. The fixture's Reset does not restore it, so a test that changes it sets it
  // again for each case.
  bool transport = true;
  IAudioDevice* audio = nullptr;
  IVideoDevice* camera = nullptr;
  int cameras = 0;

  bool HasMediaTransport() override { return transport; }
  void StartRecvUserAudio(uint32_t user) override { calls.push_back("recv+ " + std::to_string(user)); }
  void StopRecvUserAudio(uint32_t user) override { calls.push_back("recv- " + std::to_string(user)); }
  void AddEnergyUser(const RoomUserInfo& user) override { calls.push_back("energy+ " + std::to_string(user.dwUserID)); }
  void RemoveEnergyUser(uint32_t user) override { calls.push_back("energy- " + std::to_string(user)); }
  void UpdateWBAccessMode() override { calls.push_back("wb"); }
  IAudioDevice* GetAudioDevice() override { return audio; }
  // Only media 0 has a camera component; each other index gets null. The reply test for the
  // capture card relies on this: its second item, media 1, must come back without a list of
  // inputs.
  IVideoDevice* GetVideoDevice(int media) override { return media == 0 ? camera : nullptr; }
  int GetVideoDevCount() override { return cameras; }
  // Records the encoder as it stands when applied, after the action has corrected it: an offered
  // encoder 9 shows up here as "apply-audio 6 from 30". It reports success each time, so a failing
  // engine is not simulated.
  bool ApplyAudioParam(AudioParam& param, uint32_t source) override {
    calls.push_back("apply-audio " + std::to_string(param.nEncoderID) + " from " + std::to_string(source));
    return true;
  }
  bool ApplyRemoteVideoParam(VideoParam& param, uint32_t source) override {
    calls.push_back("apply-video " + std::to_string(param.nWidth) + "x" + std::to_string(param.nHeigth) + " from " +
                    std::to_string(source));
    return true;
  }
  bool ApplyCameraParam(const CameraParam& param, int media) override {
    calls.push_back("apply-camera " + std::to_string(media) + " port " + std::to_string(param.nControlPort));
    return true;
  }
  bool ApplyNetParam(const NetworkParam& param) override {
    calls.push_back("apply-net qos " + std::to_string(param.bEnableQos));
    return true;
  }
};

// Only OnRecvMedia leaves a trace. The other methods return fixed values, so tests that need real
// recorder behaviour go through the container's recorder instead.
class FakeRecorder : public IConfRecorder {
 public:
  std::vector<std::string> calls;
  int StartRecord() override { return 1; }
  void StopRecord() override {}
  void PauseRecord() override {}
  void RestoreRecord() override {}
  int GetRecordState() override { return 0; }
  void OnWndStateChanged() override {}
  void OnChatMsg(uint32_t, uint32_t, uint32_t, const std::string&) override {}
  // The line holds user, type and channel in that order: "media 7 1 0 start" is user 7, type 1,
  // channel 0. The last argument is dropped, so no test using this fake can check it.
  void OnRecvMedia(uint32_t user, uint8_t type, uint8_t channel, bool start, uint32_t) override {
    calls.push_back("media " + std::to_string(user) + " " + std::to_string(type) + " " + std::to_string(channel) +
                    (start ? " start" : " stop"));
  }
  std::string GetRecordFilePath() override { return ""; }
  uint32_t GetRecordSeconds() override { return 0; }
  void SelectPlayDataSource(bool) override {}
};

// A capture card: one camera device with selectable inputs. Lives on the
// test's stack; references are counted only to see that they are returned.
class CaptureCard : public IVideoDevice, public IVideoInputs {
 public:
  std::vector<std::wstring> cameras{L"Card"};
  std::vector<std::wstring> inputs{L"Composite", L"S-Video"};
  // Starts at 0 although the object exists, because the test itself holds no counted reference.
  // After a request the count must be 0 again: above 0 means a reference was kept, below 0 that
  // one was released too often.
  int references = 0;

  // The static_cast matters because the class has two interface bases, which may lie at different
  // addresses inside the object; handing out a plain this pointer as void* would give the caller
  // the wrong one. An unknown id sets the output to null and returns the standard "no such
  // interface" code.
  HRESULT QueryInterface(const _GUID& iid, void** out) override {
    if (iid == IID_IVideoInputs) {
      *out = static_cast<IVideoInputs*>(this);
    } else if (iid == IID_IVideoDevice) {
      *out = static_cast<IVideoDevice*>(this);
    } else {
      *out = nullptr;
      return static_cast<HRESULT>(0x80004002u);
    }
    // Counted only on success, following the COM rule that a successful query owes one Release and
    // a failed one owes none.
    ++references;
    return 0;
  }
  uint32_t AddRef() override { return static_cast<uint32_t>(++references); }
  // Reaching 0 deletes nothing, since the card is a local variable of the test. The unsigned
  // result would wrap for a negative count, but the references field itself keeps the sign for the
  // final check.
  uint32_t Release() override { return static_cast<uint32_t>(--references); }
  uint32_t GetStmID() override { return 0; }
  int GetCapDevicesCount() override { return static_cast<int>(cameras.size()); }
  // Returns how many entries were written, which is the smaller of max and the number of cameras:
  // with two cameras and max 1 it fills one entry and returns 1. A max of 0 writes nothing.
  int GetCapDeviceInfo(VideoCapDeviceInfo* infos, int max) override {
    int n = 0;
    for (; n < max && n < static_cast<int>(cameras.size()); ++n) {
      // Each entry is cleared first, so fields that the fake does not fill read as their defaults
      // and not as whatever the caller's array held before.
      infos[n] = VideoCapDeviceInfo{};
      std::wcsncpy(infos[n].szDisplayName, cameras[static_cast<size_t>(n)].c_str(), 255);
    }
    return n;
  }
  HRESULT NotifyCapDeviceChange() override { return 0; }
  HRESULT SetParam(Video_Param*) override { return 0; }
  HRESULT GetParam(Video_Param*) override { return 0; }
  HRESULT StartCapture(Video_Param*) override { return 0; }
  HRESULT StopCapture() override { return 0; }
  HRESULT Enable(bool) override { return 0; }
  int GetVideoInputCount() override { return static_cast<int>(inputs.size()); }
  // Copies at most length - 1 characters and then terminates the buffer itself, because wcsncpy
  // adds no terminator when the name fills the space. The length must therefore be at least 1. An
  // index outside the list makes at() throw, and the type handed back is simply the index, 1 for
  // "S-Video".
  HRESULT GetVideoInputInfo(int index, wchar_t* name, int length, int* type) override {
    std::wcsncpy(name, inputs.at(static_cast<size_t>(index)).c_str(), static_cast<size_t>(length) - 1);
    name[length - 1] = L'\0';
    *type = index;
    return 0;
  }
};

// The user interface's sink: each notification as one line.
class Sink : public MainRoomConfStateCallback {
 public:
  // Holds the notifications of one case in the order they were told. Tests that start the action
  // first clear it, because the start replays room settings into it.
  std::vector<std::string> lines;
  // The answer to both parameter offers. The action may apply offered audio or video parameters
  // only when this is true; Reset leaves it as it is, so a table that varies it sets it for each
  // row.
  bool accept = true;
  AudioParam offered_audio;
  VideoParam offered_video;
  RoomUserInfo last_info;
  // Runs inside the notification, on the action's own call stack. Tests use it to call back into
  // the action or to delete it there. A hook must not assign on_line while it runs, as that would
  // destroy the function being executed.
  std::function<void(const std::string&)> on_line;

  // The line is stored before the hook runs, so the notification that triggers the hook is already
  // in the list even if the hook deletes the action. Nothing after the hook touches the action;
  // the sink belongs to the fixture and survives it.
  void Add(const std::string& line) {
    lines.push_back(line);
    if (on_line) on_line(line);
  }
  // Takes an unsigned value, so a negative int8_t would print as a large number: -1 becomes
  // 4294967295. The int8_t settings below are printed with std::to_string directly and keep their
  // sign.
  static std::string N(uint32_t v) { return std::to_string(v); }
  void OnUserOnline(const RoomUserInfo& u) override { Add("online " + N(u.dwUserID)); }
  void OnUserEnter(const RoomUserInfo& u) override { Add("enter " + N(u.dwUserID)); }
  void OnUserLeave(uint32_t u) override { Add("leave " + N(u)); }
  void OnUserAVInfoState(uint32_t u) override { Add("avinfo " + N(u)); }
  void OnUserAudioState(uint32_t u, uint8_t id, uint8_t s) override {
    Add("audio " + N(u) + " " + N(id) + " " + N(s));
  }
  void OnUserDataState(uint32_t u, uint8_t s) override { Add("data " + N(u) + " " + N(s)); }
  // State comes before channel id here, the reverse of the audio line: "video 12 2 0" is state 2
  // on channel 0, while "audio 12 0 2" is state 2 on channel 0 of the microphone. Swapping them in
  // an expected string is an easy mistake.
  void OnUserVideoState(uint32_t u, uint8_t s, uint8_t id) override {
    Add("video " + N(u) + " " + N(s) + " " + N(id));
  }
  void OnUserVNCState(uint32_t u, uint8_t s) override { Add("vnc " + N(u) + " " + N(s)); }
  // Two of the arguments are left out of the line, so a check on "share 12 12 2" covers the
  // source, the user and the state and says nothing about the other two.
  void OnUserMediaShare(uint32_t src, uint32_t u, uint8_t, uint8_t, uint8_t s) override {
    Add("share " + N(src) + " " + N(u) + " " + N(s));
  }
  void OnUserAudioOutMute(uint32_t u, uint8_t m) override { Add("outmute " + N(u) + " " + N(m)); }
  // The previous state is part of the line, which lets a test tell two queued changes apart: "was
  // 0" belongs to the first change and "was 1" to the one that followed it. The first argument is
  // not recorded.
  void OnUserPrivateTalkState(uint32_t, uint32_t u, uint32_t p, uint8_t s, uint8_t old) override {
    Add("talk " + N(u) + " " + N(p) + " " + N(s) + " was " + N(old));
  }
  void OnProprcessUserPrivateTalkState(PrivateTalkEvent e) override {
    Add("pre-talk " + N(e.dwUser) + " " + N(e.dwPartner) + " " + N(e.bState));
  }
  // Keeps the complete record beside the short line, because the handler must pass the merged
  // stored record and not only the fields that came with the update.
  void OnUserUpdateInfo(const RoomUserInfo& u) override {
    last_info = u;
    Add("info " + N(u.dwUserID) + " " + u.strNickName + " terminal " + std::to_string(u.TerminalType));
  }
  void OnUserRight(uint32_t u, uint8_t r) override { Add("right " + N(u) + " " + N(r)); }
  void OnUserGroupStateMsg(uint32_t u, uint8_t s) override { Add("group " + N(u) + " " + N(s)); }
  void OnUserKicked(uint32_t k) override { Add("kicked " + N(k)); }
  void OnSetRoomMode(uint8_t v) override { Add("mode " + N(v)); }
  void OnSetRoomLock(uint8_t v) override { Add("lock " + N(v)); }
  void OnSetRoomRecord(uint8_t v) override { Add("record " + N(v)); }
  void OnRoomEnableChatCheck(int8_t v) override { Add("chatcheck " + std::to_string(v)); }
  void OnRoomEnableChat(int8_t v) override { Add("chat " + std::to_string(v)); }
  void OnRoomEnableP2PChat(int8_t v) override { Add("p2p " + std::to_string(v)); }
  void OnRoomEnablePubChat(int8_t v) override { Add("pub " + std::to_string(v)); }
  void OnRoomEnableSendFile(int8_t v) override { Add("sendfile " + std::to_string(v)); }
  void OnRoomEnableSaveWB(int8_t v) override { Add("savewb " + std::to_string(v)); }
  void OnRoomReservePresenterVideo(int8_t v) override { Add("reserve " + std::to_string(v)); }
  void OnRoomEnableVoiceMotivation(int8_t v) override { Add("voice " + std::to_string(v)); }
  // Copies the parameter as it was offered, before the answer is given. The line thus shows what
  // the user would be asked to accept, including any correction the action made beforehand.
  bool OnSetAudioParam(AudioParam& p) override {
    offered_audio = p;
    Add("set-audio " + std::to_string(p.nEncoderID));
    return accept;
  }
  bool OnSetVideoParam(VideoParam& p) override {
    offered_video = p;
    Add("set-video " + std::to_string(p.nWidth) + "x" + std::to_string(p.nHeigth));
    return accept;
  }
  void OnSessionReconnecting(uint16_t s) override { Add("reconnecting " + N(s)); }
  void OnSessionClosed(uint16_t s) override { Add("closed " + N(s)); }
  void OnCreateGroupRoomMsg(const std::list<GroupRoomInfo>& r) override { Add("groups " + N(r.size())); }
  void OnCloseGroupRoomMsg(std::list<uint32_t>& r) override { Add("groups-closed " + N(r.size())); }
  // Writes one line per callee, so an invitation for three numbers yields three lines, and an
  // empty list yields none although the callback was called.
  void OnCallInvitationReq(std::list<CallUserInfo>& c) override {
    for (const CallUserInfo& u : c) Add("invited " + u.strNumber + " " + std::to_string(u.nStatus));
  }
  void OnCallStateNotify(CallUserInfo& c) override { Add("callstate " + c.strNumber + " " + std::to_string(c.nStatus)); }
  void OnCallListReq(CallUserInfo& c) override { Add("calllist " + c.strNumber); }
  void OnHangupReq(CallUserInfo& c) override { Add("hangup " + c.strNumber + " " + std::to_string(c.nStatus)); }
};

// What the reader makes of the commands the action sent.
class ReadBack : public IConfEventCallback {
 public:
  // The three vectors count replies, not devices. For cameras each element is the whole list of
  // one reply, so two cameras in one reply give camera_reps.size() 1 and camera_reps[0].size() 2.
  std::vector<RemoteVideoParam> video_reps;
  std::vector<RemoteAudioParam> audio_reps;
  std::vector<std::list<RemoteCameraParam>> camera_reps;
  void OnVideoParamRep(uint32_t, uint32_t, RemoteVideoParam& p) override { video_reps.push_back(p); }
  void OnAudioParamRep(uint32_t, uint32_t, RemoteAudioParam& p) override { audio_reps.push_back(p); }
  void OnCameraParamRep(uint32_t, uint32_t, std::list<RemoteCameraParam>& c) override { camera_reps.push_back(c); }
};

// The record has a microphone that is closed by default. Audio state 2 means it is open and
// sending; type 1 is a registered user, type 0 a guest. User(12, 2, 1) is thus a registered user
// with an open microphone, who stays listed as offline after leaving.
RoomUserInfo User(uint32_t id, uint8_t audio_state = 0, uint8_t type = 0) {
  RoomUserInfo user;
  user.dwUserID = id;
  user.strNickName = "user" + std::to_string(id);
  user.bUserType = type;
  user.audioChannel.bHasAudio = 1;
  user.audioChannel.bState = audio_state;
  return user;
}

// The action holds raw pointers to the fixture's data, user lists, media, recorder and sink, so
// all of them have to outlive it. Tests feed events straight into action_ and then compare the
// recorded lines and calls, the stored users, and the frames kept by sessions_.
class ConfMainActionTest : public containertest::ContainerTest {
 public:
  void SetUp() override {
    Start();
    // The recording session manager has to be in place before any command is sent, because it is
    // what collects the frames that Sent, Text and SentIds read.
    data_.UseSessionManager(&sessions_);
    data_.SetMainSessionID(kRoomSession);
    data_.GetMsgWriter().SetSessionID(kRoomSession);
    users_.SetLocalUserID(kLocal);
    RoomUserInfo local = User(kLocal);
    users_.AddUser(local);
    MakeAction();
    // The codec is needed only for reading sent frames back in Text. A failing ASSERT in SetUp
    // makes the framework skip the test body, so no test runs with a reader that cannot decode.
    ASSERT_TRUE(reader_codec_.InitReceiveOnly());
  }
  // A new action on the fixture's room, users, media, recorder and sink.
  void MakeAction() {
    // The new action is built before the assignment deletes the previous one. It gets no event
    // processor and no call book; tests that need them call SetEventProcessor or SetCallUsers
    // after this, and must do so again for each newly made action.
    meetingcore::LiveActionContext context;
    context.data = &data_;
    context.users = &users_;
    context.main_room_users = &main_users_;
    action_ = std::make_unique<LiveConfMainAction>(context);
    action_->SetMedia(&media_);
    action_->SetRecorder(&recorder_);
    action_->SetNotify(&sink_);
  }
  // The order matters: the action goes first because it can still reach the devices through
  // media_, then the references taken by UseFrameworkDevices are returned, and the container is
  // torn down last. The pointers stay null in tests that created no devices.
  void TearDown() override {
    action_.reset();
    if (audio_) audio_->Release();
    if (camera_) camera_->Release();
    ContainerTest::TearDown();
  }
  // Back to the start of a case: only the local user, nothing recorded.
  void Reset() {
    // Clear is followed by setting the local id again and adding a fresh local record, so a
    // previous case's rights or talk state cannot leak in. Client mode goes back to 1, undoing
    // MixedAudio. The action, the media transport flag, the sink's answer and its hook are left as
    // they are.
    users_.Clear();
    users_.SetLocalUserID(kLocal);
    Add(User(kLocal));
    Client([](ClientConfig& c) { c.ClientCapa.nClientMode = 1; });
    // The recordings are emptied last, so whatever the steps above may cause is not counted as
    // part of the case.
    sink_.lines.clear();
    media_.calls.clear();
    recorder_.calls.clear();
    sessions_.sent.clear();
  }
  // Adds the user, or replaces the record of a known one.
  void Add(RoomUserInfo user) {
    // A known user's record is replaced as a whole, not merged: adding User(12) after User(12, 2)
    // closes the microphone again. ModifyUser fails for an id that is not listed, and only then is
    // the user added, which keeps one record per id.
    if (!users_.ModifyUser(user.dwUserID, user)) users_.AddUser(user);
  }
  // Returns a copy, so changing it has no effect on the list until it is passed to Add. For a
  // missing id the check fails with that id in the message, and the caller goes on with a default
  // record.
  RoomUserInfo Get(uint32_t id) {
    RoomUserInfo user;
    EXPECT_TRUE(users_.GetUser(id, user)) << id;
    return user;
  }
  void MixedAudio() {
    // Client mode 2 is mixed audio, where no user is received individually. It must come after
    // Reset in a case, since Reset puts the mode back to 1.
    Client([](ClientConfig& c) { c.ClientCapa.nClientMode = 2; });
  }
  // The two created references belong to the fixture until TearDown, so call it once per test; a
  // second call would overwrite the pointers and lose the first pair. The ASSERTs return from this
  // helper only, not from the calling test.
  void UseFrameworkDevices(int cameras) {
    ASSERT_EQ(data_.GetComponentFactory()->CreateComponent(CLSID_AudioDevice, IID_IAudioDevice, nullptr,
                                                            reinterpret_cast<void**>(&audio_)),
              0);
    ASSERT_EQ(data_.GetComponentFactory()->CreateComponent(CLSID_VideoDevice, IID_IVideoDevice, nullptr,
                                                            reinterpret_cast<void**>(&camera_)),
              0);
    // The fake's settings are refilled completely so that the device list matches the count: for 2
    // cameras the ids are 0 and 1 and the names "Cam 0" and "Cam 1". The replies are expected to
    // carry these names.
    fakes::settings().camera_ids.clear();
    fakes::settings().camera_names.clear();
    for (int i = 0; i < cameras; ++i) {
      fakes::settings().camera_ids.push_back(static_cast<uint32_t>(i));
      fakes::settings().camera_names.push_back(L"Cam " + std::to_wstring(i));
    }
    media_.audio = audio_;
    media_.camera = camera_;
    media_.cameras = cameras;
  }
  // Reads every sent frame back through the command reader, as user `as`.
  ReadBack Sent(uint32_t as) {
    // Each call parses all recorded frames with a new parser, so reading twice gives the same
    // result. The id given should be the requester's, 30 in these tests, because the replies are
    // addressed to that user. ReadBack keeps the parameter replies and ignores the rest.
    ReadBack back;
    ConfMsgParser parser;
    parser.RoomReader().SetLocalUserID(as);
    for (const auto& sent : sessions_.sent)
      parser.ProcessMsg(sent.session, sent.frame.data(), static_cast<uint32_t>(sent.frame.size()), &back);
    return back;
  }
  // An index past the last frame throws, while a frame that does not decode gives a fixed text
  // that matches no expected command, so the comparison shows the problem instead of crashing.
  std::string Text(size_t index) {
    const auto& frame = sessions_.sent.at(index).frame;
    const char* text = nullptr;
    uint32_t length = 0;
    if (!reader_codec_.UnpackFrame(frame.data(), static_cast<uint32_t>(frame.size()), &text, &length))
      return "<unreadable>";
    return std::string(text, length);
  }
  // Takes the four characters after the first id=" in each command: from <cmd id="6517"> the
  // search stops at id, skips 4 characters and yields "6517". A command without an id is returned
  // whole, so it stands out in the comparison.
  std::vector<std::string> SentIds() {
    std::vector<std::string> ids;
    for (size_t i = 0; i < sessions_.sent.size(); ++i) {
      const std::string text = Text(i);
      const size_t at = text.find("id=\"");
      ids.push_back(at == std::string::npos ? text : text.substr(at + 4, 4));
    }
    return ids;
  }

  meetingtest::RecordingSessions sessions_;
  CUserManager users_;
  CUserManager main_users_;
  FakeMedia media_;
  FakeRecorder recorder_;
  Sink sink_;
  XmlMsgCodec reader_codec_;
  IAudioDevice* audio_ = nullptr;
  IVideoDevice* camera_ = nullptr;
  // Declared last, so even without the reset in TearDown it would be destroyed before the sink,
  // media and user lists it points to.
  std::unique_ptr<LiveConfMainAction> action_;
};

// ---------------------------------------------------------------- start

TEST_F(ConfMainActionTest, StartTellsTheRoomItIsReadyAndReplaysTheRoomSettings) {
  // The settings are written before the start because the action reads them from the current room
  // when it runs. What the replay tells is what the room holds at that moment.
  RoomInfo& room = data_.CurrentRoom();
  room.bRoomLock = 1;
  room.bEnableChat = 0;
  room.bEnablePubChat = 0;
  room.bEnableSendFile = 1;
  SessionEventProcessor processor(nullptr, &data_);
  // The processor has to be handed over before Excute, which registers the action as its callback
  // and gives it the room's session id. Done takes the registration back.
  action_->SetEventProcessor(&processor);
  ASSERT_TRUE(action_->Excute());
  EXPECT_EQ(processor.GetConfEventCallback(), action_.get());
  EXPECT_EQ(processor.GetSessionID(), kRoomSession);
  // Ready, then the department list (none known), then the local channels.
  EXPECT_EQ(SentIds(), (std::vector<std::string>{"6517", "6528", "6508"}));
  // Values are replayed whether on or off: "savewb 0" and "reserve 0" come from fields this test
  // never set. The order is fixed too, and other settings such as the room mode are not part of
  // the replay.
  EXPECT_EQ(sink_.lines, (std::vector<std::string>{"lock 1", "chat 0", "pub 0", "sendfile 1", "savewb 0",
                                                   "reserve 0"}));
  action_->Done();
  EXPECT_EQ(processor.GetConfEventCallback(), nullptr);
}

// The user list comes in while the room is being entered, before the action
// listens: the microphones open by then are heard once it starts. Not the
// local user's, not one heard already, none in mixed audio or without a
// media transport, nobody offline or away in a group room.
TEST_F(ConfMainActionTest, StartHearsTheMicrophonesAlreadyOpen) {
  struct Case {
    const char* name;
    bool mixed;
    bool transport;
    std::vector<std::string> calls;
  };
  // All three rows use the same users and differ only in audio mode and transport. Of the seven
  // users just 20 and 24 qualify in the first row: 7 is local, 21 is closed, 22 has a source
  // already, 23 is offline and 25 is in a group room.
  const Case cases[] = {
      {"per-user audio", false, true, {"recv+ 20", "recv+ 24"}},
      {"mixed audio", true, true, {}},
      {"no media transport", false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Add(User(kLocal, 2));
    Add(User(20, 2));
    Add(User(21, 0));
    RoomUserInfo heard = User(22, 2);
    // A source id other than 0 marks audio that is already being received. Starting it again would
    // show up as an extra "recv+ 22".
    heard.audioChannel.dwSourceID = 5;
    Add(heard);
    RoomUserInfo offline = User(23, 2);
    offline.bUserState = 1;
    Add(offline);
    Add(User(24, 2));
    RoomUserInfo grouped = User(25, 2);
    grouped.bGroupState = 2;
    Add(grouped);
    if (c.mixed) MixedAudio();
    media_.transport = c.transport;
    // A new action per row, so each start runs from the initial state and not on an action that
    // was started by the row before.
    MakeAction();
    ASSERT_TRUE(action_->Excute());
    EXPECT_EQ(media_.calls, c.calls);
  }
}

// The notify is a precondition of the start: without it Excute must give up before the ready
// command goes out, or the room would count on a client whose interface hears nothing.
TEST_F(ConfMainActionTest, StartWithoutANotifyFailsAndSendsNothing) {
  action_->SetNotify(nullptr);
  EXPECT_FALSE(action_->Excute());
  EXPECT_TRUE(sessions_.sent.empty());
}

TEST_F(ConfMainActionTest, SessionEventsOfOtherSessionsAreIgnored) {
  SessionEventProcessor processor(nullptr, &data_);
  action_->SetEventProcessor(&processor);
  ASSERT_TRUE(action_->Excute());
  // Drops the settings replayed by the start, so the list below holds session notices only.
  sink_.lines.clear();
  action_->OnSessionClosed(kRoomSession + 1);
  action_->OnSessionReconnecting(kRoomSession + 1);
  EXPECT_TRUE(sink_.lines.empty());
  action_->OnSessionReconnecting(kRoomSession);
  action_->OnSessionClosed(kRoomSession);
  EXPECT_EQ(sink_.lines, (std::vector<std::string>{"reconnecting 9", "closed 9"}));
}

// ---------------------------------------------------------------- user events

struct UserCase {
  // A row runs as Reset, setup, event, then the comparisons. A null setup means that only the
  // local user is present. The notified and media lists must match exactly, so an empty list
  // states that nothing may happen there.
  const char* name;
  std::function<void(ConfMainActionTest&)> setup;
  std::function<void(LiveConfMainAction&)> event;
  std::vector<std::string> notified;
  std::vector<std::string> media;
  // The record check; empty: none.
  std::function<void(CUserManager&)> check;
};

using UserEvents = ConfMainActionTest;

TEST_F(UserEvents, Table) {
  const std::vector<std::string> none;
  const UserCase cases[] = {
      {"a new user whose audio is open is heard at once",
       nullptr,
       [](LiveConfMainAction& a) {
         // User 12 arrives with audio state 2, so one entry must cause both the notification and
         // the start of reception. No separate audio state event follows to trigger it.
         std::vector<RoomUserInfo> list{User(12, 2)};
         a.OnUserEnter(list);
       },
       {"enter 12"},
       {"recv+ 12"},
       [](CUserManager& u) {
         RoomUserInfo r;
         EXPECT_TRUE(u.GetUser(12, r));
       }},
      {"in mixed-audio mode nobody is received on their own",
       [](ConfMainActionTest& t) { t.MixedAudio(); },
       [](LiveConfMainAction& a) {
         std::vector<RoomUserInfo> list{User(12, 2)};
         a.OnUserEnter(list);
       },
       {"enter 12"},
       none,
       nullptr},
      {"the local user's own audio is never received, nor its record replaced by an entry under its id",
       [](ConfMainActionTest& t) {
         // The chair right makes a replaced record visible: the entry arriving under id 7 carries
         // another name and right 2, and either one showing up in the stored record would fail the
         // check.
         RoomUserInfo me = User(kLocal);
         me.bUserRight = RoomUserInfo::kRightChair;
         t.Add(me);
       },
       [](LiveConfMainAction& a) {
         RoomUserInfo impostor = User(kLocal, 2);
         impostor.strNickName = "mallory";
         impostor.bUserRight = 2;
         // The false entry stands before a genuine one on purpose: skipping it must not end the
         // loop, so user 12 is still announced. Neither "enter 7" nor "online 7" may appear.
         std::vector<RoomUserInfo> list{impostor, User(12)};
         a.OnUserEnter(list);
       },
       {"enter 12"},
       none,
       [](CUserManager& u) {
         RoomUserInfo r;
         ASSERT_TRUE(u.GetUser(kLocal, r));
         EXPECT_EQ(r.strNickName, "user7");
         EXPECT_EQ(r.bUserRight, RoomUserInfo::kRightChair);
       }},
      {"a known user entering again is online, and keeps its audio source",
       [](ConfMainActionTest& t) {
         // The record that arrives later carries no audio source. Storing it as it came would lose
         // 55, and the client would no longer know that it already receives this user.
         RoomUserInfo u = User(12);
         u.audioChannel.dwSourceID = 55;
         t.Add(u);
       },
       [](LiveConfMainAction& a) {
         std::vector<RoomUserInfo> list{User(12)};
         a.OnUserEnter(list);
       },
       {"online 12"},
       none,
       [](CUserManager& u) {
         RoomUserInfo r;
         ASSERT_TRUE(u.GetUser(12, r));
         EXPECT_EQ(r.audioChannel.dwSourceID, 55u);
       }},
      {"a registered user who leaves stays listed offline",
       [](ConfMainActionTest& t) { t.Add(User(12, 2, 1)); },
       [](LiveConfMainAction& a) { a.OnUserLeave(12); },
       {"leave 12"},
       {"recv- 12"},
       [](CUserManager& u) {
         // The record stays because the user type is 1; only its state changes. Reception is
         // stopped as well, since the microphone was open when the user left.
         RoomUserInfo r;
         ASSERT_TRUE(u.GetUser(12, r));
         EXPECT_EQ(r.bUserState, RoomUserInfo::kOffline);
       }},
      {"a guest who leaves disappears",
       [](ConfMainActionTest& t) { t.Add(User(12, 0, 0)); },
       [](LiveConfMainAction& a) { a.OnUserLeave(12); },
       {"leave 12"},
       none,
       [](CUserManager& u) {
         RoomUserInfo r;
         EXPECT_FALSE(u.GetUser(12, r));
       }},
      {"an unknown user's leave is not told",
       nullptr,
       [](LiveConfMainAction& a) { a.OnUserLeave(99); },
       none,
       none,
       nullptr},
      {"a second leave notice is not told again, for a registered user or a guest",
       [](ConfMainActionTest& t) {
         // The two users leave different situations for the second notice: 12 is still listed but
         // offline, 13 is gone from the list. Both must be recognised as already told, and
         // reception of 12 must be stopped only once.
         t.Add(User(12, 2, 1));
         t.Add(User(13, 0, 0));
       },
       [](LiveConfMainAction& a) {
         a.OnUserLeave(12);
         a.OnUserLeave(12);
         a.OnUserLeave(13);
         a.OnUserLeave(13);
       },
       {"leave 12", "leave 13"},
       {"recv- 12"},
       [](CUserManager& u) {
         RoomUserInfo r;
         ASSERT_TRUE(u.GetUser(12, r));
         EXPECT_EQ(r.bUserState, RoomUserInfo::kOffline);
       }},
      {"an unknown user's state changes nothing",
       nullptr,
       [](LiveConfMainAction& a) {
         // Four different handlers are tried with an id that is not listed. Each must return
         // before telling the interface or touching an engine. The group room notice is different:
         // it is told for unknown users as well.
         a.OnUserAudioState(99, 0, 2);
         a.OnUserVNCState(99, 1);
         a.OnUserDataState(99, 2);
         a.OnUserRight(99, 3);
       },
       none,
       none,
       nullptr},
      {"another user starts sending audio: it is received",
       [](ConfMainActionTest& t) { t.Add(User(12, 0)); },
       [](LiveConfMainAction& a) { a.OnUserAudioState(12, 0, 2); },
       {"audio 12 0 2"},
       {"recv+ 12"},
       [](CUserManager& u) {
         RoomUserInfo r;
         ASSERT_TRUE(u.GetUser(12, r));
         EXPECT_EQ(r.audioChannel.bState, 2);
       }},
      {"another user stops sending audio: reception stops",
       [](ConfMainActionTest& t) { t.Add(User(12, 2)); },
       [](LiveConfMainAction& a) { a.OnUserAudioState(12, 0, 1); },
       {"audio 12 0 1"},
       {"recv- 12"},
       nullptr},
      {"mixed-audio mode: another user's audio state starts nothing",
       [](ConfMainActionTest& t) {
         t.Add(User(12, 0));
         t.MixedAudio();
       },
       [](LiveConfMainAction& a) { a.OnUserAudioState(12, 0, 2); },
       {"audio 12 0 2"},
       none,
       nullptr},
      {"the local user sends audio: energy monitor and recorder follow",
       nullptr,
       [](LiveConfMainAction& a) {
         // The local user's audio goes to the energy monitor and never to reception: state 2 adds
         // the user, state 0 removes it, and no "recv+ 7" appears.
         a.OnUserAudioState(kLocal, 0, 2);
         a.OnUserAudioState(kLocal, 0, 0);
       },
       {"audio 7 0 2", "audio 7 0 0"},
       {"energy+ 7", "energy- 7"},
       nullptr},
      {"while the local user talks privately, others' audio follows the talk",
       [](ConfMainActionTest& t) {
         // Talk state 2 means the private talk is running. User 12 is not the partner, so the new
         // state is told and no reception starts; otherwise the local user would hear the room
         // during the talk.
         RoomUserInfo me = User(kLocal);
         me.bPrivateTalkState = 2;
         t.Add(me);
         t.Add(User(12, 0));
       },
       [](LiveConfMainAction& a) { a.OnUserAudioState(12, 0, 2); },
       {"audio 12 0 2"},
       none,
       nullptr},
      {"the local user's data state changes the whiteboard access",
       nullptr,
       [](LiveConfMainAction& a) { a.OnUserDataState(kLocal, 2); },
       {"data 7 2"},
       {"wb"},
       nullptr},
      // The room tells only the new holder of the data right.
      {"the data right given to another while a third holds it: the holder loses it first",
       [](ConfMainActionTest& t) {
         // Data state 2 marks the holder of the right. The grant to 13 has to clear 12 first,
         // giving "data 12 0" before "data 13 2", so the interface never sees two holders. The
         // whiteboard is not touched because the local user is not involved.
         RoomUserInfo holder = User(12);
         holder.bDataState = 2;
         t.Add(holder);
         t.Add(User(13));
       },
       [](LiveConfMainAction& a) { a.OnUserDataState(13, 2); },
       {"data 12 0", "data 13 2"},
       none,
       [](CUserManager& u) {
         RoomUserInfo r;
         ASSERT_TRUE(u.GetUser(12, r));
         EXPECT_EQ(r.bDataState, 0);
         ASSERT_TRUE(u.GetDataUser(r));
         EXPECT_EQ(r.dwUserID, 13u);
       }},
      {"the data right taken from the local user: its whiteboard access ends",
       [](ConfMainActionTest& t) {
         // The loss is not announced by the room itself, so the handler must work it out from the
         // stored records and update the whiteboard access for the local user, once.
         RoomUserInfo me = User(kLocal);
         me.bDataState = 2;
         t.Add(me);
         t.Add(User(12));
       },
       [](LiveConfMainAction& a) { a.OnUserDataState(12, 2); },
       {"data 7 0", "data 12 2"},
       {"wb"},
       [](CUserManager& u) {
         RoomUserInfo r;
         ASSERT_TRUE(u.GetLocalUser(r));
         EXPECT_EQ(r.bDataState, 0);
       }},
      {"the local user takes the data right from another",
       [](ConfMainActionTest& t) {
         // Here the local user gains the right, and the single "wb" belongs to that gain. Clearing
         // the previous holder, who is another user, adds no further update.
         RoomUserInfo holder = User(12);
         holder.bDataState = 2;
         t.Add(holder);
       },
       [](LiveConfMainAction& a) { a.OnUserDataState(kLocal, 2); },
       {"data 12 0", "data 7 2"},
       {"wb"},
       [](CUserManager& u) {
         RoomUserInfo r;
         ASSERT_TRUE(u.GetUser(12, r));
         EXPECT_EQ(r.bDataState, 0);
       }},
      {"the holder told again, an application, or an unknown user's grant: the holder keeps it",
       [](ConfMainActionTest& t) {
         RoomUserInfo holder = User(12);
         holder.bDataState = 2;
         t.Add(holder);
         t.Add(User(13));
       },
       [](LiveConfMainAction& a) {
         // State 2 for the holder itself must not clear it first, state 1 is only an application,
         // and 99 is not listed. Had the last one been treated as a real grant, 12 would lose the
         // right and nobody in the list would have it.
         a.OnUserDataState(12, 2);
         a.OnUserDataState(13, 1);
         a.OnUserDataState(99, 2);
       },
       {"data 12 2", "data 13 1"},
       none,
       [](CUserManager& u) {
         RoomUserInfo r;
         ASSERT_TRUE(u.GetUser(12, r));
         EXPECT_EQ(r.bDataState, 2);
         ASSERT_TRUE(u.GetDataUser(r));
         EXPECT_EQ(r.dwUserID, 12u);
       }},
      {"a share announced by the local user changes nothing",
       [](ConfMainActionTest& t) { t.Add(User(12)); },
       [](LiveConfMainAction& a) { a.OnUserMediaShare(kLocal, 12, 1, 1, 2); },
       none,
       none,
       [](CUserManager& u) {
         RoomUserInfo r;
         ASSERT_TRUE(u.GetUser(12, r));
         EXPECT_EQ(r.bMediaShareState, 0);
       }},
      {"another user's share is stored and told",
       [](ConfMainActionTest& t) { t.Add(User(12)); },
       [](LiveConfMainAction& a) { a.OnUserMediaShare(12, 12, 1, 1, 2); },
       {"share 12 12 2"},
       none,
       [](CUserManager& u) {
         RoomUserInfo r;
         ASSERT_TRUE(u.GetUser(12, r));
         EXPECT_EQ(r.bMediaShareState, 2);
       }},
      {"a user going into a group room is no longer heard; the notice also for unknown users",
       [](ConfMainActionTest& t) { t.Add(User(12, 2)); },
       [](LiveConfMainAction& a) {
         // Group state 2 takes user 12 out of the room's audio, hence "recv- 12". For 99 there is
         // no record and nothing to stop, yet the notice still reaches the interface.
         a.OnUserGroupStateMsg(12, 2);
         a.OnUserGroupStateMsg(99, 2);
       },
       {"group 12 2", "group 99 2"},
       {"recv- 12"},
       nullptr},
      {"video states: known channels stored, each entry told",
       [](ConfMainActionTest& t) {
         RoomUserInfo u = User(12);
         VideoChannel c;
         // Only channel 0 is in the record, while the event names channels 0 and 1. Both are told,
         // but channel 1 is not created, so the count stays 1.
         c.bID = 0;
         u.vclMgr.AddChannel(c);
         t.Add(u);
       },
       [](LiveConfMainAction& a) {
         std::map<uint32_t, VideoChannel> states;
         // Filled in reverse order on purpose: std::map iterates by key, so channel 0 is told
         // before channel 1 regardless of the order of insertion.
         states[1].bID = 1;
         states[1].bState = 2;
         states[0].bID = 0;
         states[0].bState = 2;
         a.OnUserVideoState(12, states);
       },
       {"video 12 2 0", "video 12 2 1"},
       none,
       [](CUserManager& u) {
         RoomUserInfo r;
         ASSERT_TRUE(u.GetUser(12, r));
         EXPECT_EQ(r.vclMgr.GetChannelState(0), 2);
         EXPECT_EQ(r.vclMgr.GetChannelCount(), 1u);
       }},
      {"the local user's rights change the whiteboard access",
       nullptr,
       [](LiveConfMainAction& a) { a.OnUserRight(kLocal, 3); },
       {"right 7 3"},
       {"wb"},
       nullptr},
  };
  for (const UserCase& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows share one action, so Reset clears the users and recordings between them; the row's
    // own setup must come after it.
    Reset();
    if (c.setup) c.setup(*this);
    c.event(*action_);
    EXPECT_EQ(sink_.lines, c.notified);
    EXPECT_EQ(media_.calls, c.media);
    if (c.check) c.check(users_);
  }
}

// A hostile room's replies, as frames through the command reader into the
// running meeting: each is refused or ignored, and the room's other news in
// the same command still arrives.
TEST_F(ConfMainActionTest, HostileRoomRepliesChangeNothingThatIsNotTheirs) {
  // The User element is left open, so a case can append video entries to it before adding the
  // closing tag.
  const std::string user12 =
      R"(<User><UserID val="12"/><Right val="2"/><UserLevel val="1"/><Name val="b"/><DisplayName val="Bob"/>)"
      R"(<DataState val="0"/><VNCState val="0"/>)";
  auto video = [](const char* id) {
    return std::string(R"(<Video><ID val=")") + id + R"("/><Name val="c"/><State val="0"/></Video>)";
  };
  struct Case {
    const char* name;
    std::vector<std::string> replies;
    std::vector<std::string> notified;
    std::function<void(ConfMainActionTest&)> check;
  };
  const Case cases[] = {
      {"a second leave notice for the same user",
       {R"(<cmd id="6602">)" + user12 + "</User></cmd>", R"(<cmd id="6605"><UserID val="12"/></cmd>)",
        R"(<cmd id="6605"><UserID val="12"/></cmd>)"},
       {"enter 12", "leave 12"},
       nullptr},
      {"a user entry under the local user's id",
       {R"(<cmd id="6602"><User><UserID val="7"/><Right val="2"/><UserLevel val="1"/><Name val="m"/>)"
        R"(<DisplayName val="mallory"/><DataState val="0"/><VNCState val="0"/></User>)" + user12 + "</User></cmd>"},
       {"enter 12"},
       [](ConfMainActionTest& t) {
         EXPECT_EQ(t.Get(kLocal).strNickName, "user7");
         EXPECT_EQ(t.Get(kLocal).bUserRight, RoomUserInfo::kRightChair);
       }},
      {"video ids that are no camera's",
       {R"(<cmd id="6602">)" + user12 + video("70000") + video("255") + video("3") + "</User></cmd>"},
       {"enter 12"},
       [](ConfMainActionTest& t) {
         // Three video ids arrive and one channel remains. Id 70000 does not fit into a byte and
         // would turn into 112 if it were cut down, creating a channel that the room never named;
         // 255 leaves no channel either, and 3 is kept with state 0.
         const RoomUserInfo bob = t.Get(12);
         EXPECT_EQ(bob.vclMgr.GetChannelCount(), 1u);
         EXPECT_EQ(bob.vclMgr.GetChannelState(3), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    // The local user is made chair before the frames arrive, so the right 2 in the false entry
    // would be noticed if it were stored.
    RoomUserInfo me = Get(kLocal);
    me.bUserRight = RoomUserInfo::kRightChair;
    Add(me);
    // One parser serves all replies of a case, as in a running session, so state it keeps between
    // commands is part of the test. It is told the local id before the first frame.
    ConfMsgParser parser;
    parser.RoomReader().SetLocalUserID(kLocal);
    for (const std::string& reply : c.replies) {
      const std::vector<uint8_t> frame = meetingtest::PlainFrame(reply);
      parser.ProcessMsg(kRoomSession, frame.data(), static_cast<uint32_t>(frame.size()),
                        static_cast<IConfEventCallback*>(action_.get()));
    }
    EXPECT_EQ(sink_.lines, c.notified);
    if (c.check) c.check(*this);
  }
}

TEST_F(ConfMainActionTest, LocalAudioDrivesTheRecorderOnlyOnRealChanges) {
  action_->OnUserAudioState(kLocal, 0, 1);  // was not sending: nothing to stop
  // What counts is the change into or out of state 2: from 0 to 1 does nothing, from 1 to 2
  // starts, from 2 to 0 stops. Acting on each event instead would send the recorder a stop without
  // a start.
  action_->OnUserAudioState(kLocal, 0, 2);
  action_->OnUserAudioState(kLocal, 0, 0);
  EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"media 7 1 0 start", "media 7 1 0 stop"}));
}

TEST_F(ConfMainActionTest, ReplacedAudioChannelIsAnnouncedStoppedFirst) {
  Add(User(12, 2));
  AudioChannel replacement;
  // Operation 1 adds a channel. User 12 already has one with state 2, so the old channel must be
  // ended before the new one takes its place.
  replacement.nOperation = 1;
  replacement.bID = 3;
  replacement.strName = "Headset";
  replacement.bHasAudio = 1;
  std::map<uint32_t, VideoChannel> videos;
  // The flags after the user id say what the event carries: audio yes, video no, default camera
  // no. The default device id and the empty video map are therefore not used.
  action_->OnUserAVInfoState(12, 1, 0, 0, replacement, 0, videos);
  EXPECT_EQ(media_.calls, (std::vector<std::string>{"recv- 12"}));
  ASSERT_EQ(sessions_.sent.size(), 1u);
  // The command names the old channel, id 0 with state 0, although the stored record afterwards
  // holds id 3. It has to be built before the record is overwritten, or it would report the wrong
  // channel as stopped.
  EXPECT_EQ(Text(0), R"(<cmd id="6509"><UserID val="12" /><Audio><ID val="0" /><State val="0" /></Audio></cmd>)");
  EXPECT_EQ(Get(12).audioChannel.strName, "Headset");
  EXPECT_EQ(Get(12).audioChannel.bID, 3);
  EXPECT_EQ(sink_.lines, (std::vector<std::string>{"avinfo 12"}));
}

TEST_F(ConfMainActionTest, CameraChannelsAreAddedChangedAndRemovedAsAnnounced) {
  struct Case {
    const char* name;
    int operation;
    int8_t has_default;
    // The stored channel 1 afterwards: "" when there is none.
    std::string name_after;
    uint8_t receiving_after;
    int default_after;
  };
  // Channel 1 is announced as "New" and as received in each row. Adding stores it but clears the
  // receive flag to 0; modifying keeps 1; with a default device the name stays "Old" and only the
  // default becomes 4; removing leaves no channel.
  const Case cases[] = {
      {"add: the new channel is not received yet", 1, 0, "New", 0, 0},
      {"modify: replaced", 2, 0, "New", 1, 0},
      {"modify with a default device: only the default changes", 2, 1, "Old", 1, 4},
      {"remove", 3, 0, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    RoomUserInfo user = User(12);
    VideoChannel old_channel;
    old_channel.bID = 1;
    old_channel.strName = "Old";
    old_channel.bRecvVideo = 1;
    // The add row starts without the channel. The other rows need an existing one to change or
    // remove.
    if (c.operation != 1) user.vclMgr.AddChannel(old_channel);
    Add(user);
    std::map<uint32_t, VideoChannel> announced;
    VideoChannel& channel = announced[1];
    channel.bID = 1;
    channel.nOperation = c.operation;
    channel.strName = "New";
    channel.bRecvVideo = 1;
    AudioChannel no_audio;
    // Default device 4 is passed in each row but may be stored only when has_default is 1. That is
    // why default_after is 0 in the other three rows.
    action_->OnUserAVInfoState(12, 0, 1, c.has_default, no_audio, 4, announced);
    VideoChannel stored;
    const bool present = Get(12).vclMgr.GetChannel(1, stored);
    EXPECT_EQ(present ? stored.strName : "", c.name_after);
    if (present) {
      EXPECT_EQ(stored.bRecvVideo, c.receiving_after);
    }
    EXPECT_EQ(Get(12).nDefVideoDevID, c.default_after);
    EXPECT_EQ(sink_.lines, std::vector<std::string>{"avinfo 12"});
  }
}

// A user who finishes entering while this client is still starting
// announces its microphone and camera before the meeting's action takes
// over: the start-up keeps them in the record (the participant list reads
// them from there), or that user would show as having neither for the
// whole meeting. It only stores them: nothing is heard or sent yet.
TEST_F(ConfMainActionTest, ChannelsAnnouncedDuringTheStartUpAreKept) {
  meetingcore::LiveActionContext context;
  context.data = &data_;
  context.users = &users_;
  context.main_room_users = &main_users_;
  meetingcore::LiveStartupRoomAction startup(*data_.GetStateController(), context);
  RoomUserInfo listed = User(12);
  // The helper gives each user a microphone, so the channel is put back to its default state here;
  // otherwise the test could not tell whether the announcement had stored one.
  listed.audioChannel = AudioChannel();  // listed before it had a microphone
  Add(listed);
  sessions_.sent.clear();

  AudioChannel microphone;
  microphone.nOperation = 1;
  microphone.bID = 2;
  microphone.strName = "Mic";
  microphone.bHasAudio = 1;
  std::map<uint32_t, VideoChannel> cameras;
  cameras[0].bID = 0;
  cameras[0].nOperation = 1;
  cameras[0].strName = "Cam";
  cameras[0].bRecvVideo = 1;
  // Audio, video and default camera are all flagged as present, so this one call has to fill both
  // the microphone and the camera of the stored record.
  startup.OnUserAVInfoState(12, 1, 1, 1, microphone, 0, cameras);
  startup.OnUserAVInfoState(99, 1, 1, 1, microphone, 0, cameras);  // not listed: nothing

  const RoomUserInfo got = Get(12);
  EXPECT_EQ(got.audioChannel.bHasAudio, 1);
  EXPECT_EQ(got.audioChannel.bID, 2);
  EXPECT_EQ(got.audioChannel.strName, "Mic");
  VideoChannel camera;
  ASSERT_TRUE(got.vclMgr.GetChannel(0, camera));
  EXPECT_EQ(camera.strName, "Cam");
  EXPECT_EQ(camera.bRecvVideo, 0);  // not received until somebody asks
  RoomUserInfo unknown;
  EXPECT_FALSE(users_.GetUser(99, unknown));
  EXPECT_TRUE(media_.calls.empty());
  EXPECT_TRUE(sessions_.sent.empty());

  // Removed before the take-over: gone from the record too.
  microphone.nOperation = 3;
  // The same channels are announced again with operation 3, which removes them. Keeping them would
  // leave devices in the participant list that no longer exist.
  cameras[0].nOperation = 3;
  startup.OnUserAVInfoState(12, 1, 1, 0, microphone, 0, cameras);
  EXPECT_EQ(Get(12).audioChannel.bHasAudio, 0);
  EXPECT_EQ(Get(12).vclMgr.GetChannelCount(), 0);
}

// A camera the chair broadcasts while this client is still starting: its
// state is kept, so the wall shows it once the meeting's action takes over
// (dropped, the camera would look closed here until broadcast again).
TEST_F(ConfMainActionTest, ACameraBroadcastDuringTheStartUpIsKeptBroadcast) {
  meetingcore::LiveActionContext context;
  context.data = &data_;
  context.users = &users_;
  context.main_room_users = &main_users_;
  meetingcore::LiveStartupRoomAction startup(*data_.GetStateController(), context);
  RoomUserInfo listed = User(12);
  VideoChannel camera;
  camera.bID = 0;
  camera.bHasVideo = 1;
  // The camera has to be in the record before its state arrives, because a state event updates
  // known channels and does not create them.
  listed.vclMgr.AddChannel(camera);
  Add(listed);

  std::map<uint32_t, VideoChannel> broadcast;
  broadcast[0].bID = 0;
  // State 2 is the broadcast state that must survive until the meeting's action reads the record.
  broadcast[0].bState = 2;
  startup.OnUserVideoState(12, broadcast);
  startup.OnUserVideoState(99, broadcast);  // not listed: nothing
  // The earlier local variable is overwritten with the stored channel, so the check below reads
  // what the start-up action kept and not what the test prepared.
  ASSERT_TRUE(Get(12).vclMgr.GetChannel(0, camera));
  EXPECT_EQ(camera.bState, 2);
  RoomUserInfo unknown;
  EXPECT_FALSE(users_.GetUser(99, unknown));
  EXPECT_TRUE(media_.calls.empty());
  EXPECT_TRUE(sink_.lines.empty());
}

TEST_F(ConfMainActionTest, KickByAKnownUserClosesTheSessionsAndTellsWho) {
  action_->OnUserKicked(42, kLocal);  // unknown kicker: ignored
  EXPECT_EQ(data_.GetMainSessionID(), kRoomSession);
  EXPECT_TRUE(sink_.lines.empty());
  Add(User(42));
  Add(User(43));
  action_->OnUserKicked(42, 43);  // somebody else removed: not this client
  EXPECT_EQ(data_.GetMainSessionID(), kRoomSession);
  EXPECT_TRUE(sink_.lines.empty());
  // The first argument is the user who kicks and the second the one removed, and the notice names
  // the kicker. This call meets both conditions, a known kicker and the local user as target, so
  // the main session id drops to 0.
  action_->OnUserKicked(42, kLocal);
  EXPECT_EQ(data_.GetMainSessionID(), 0);
  EXPECT_EQ(sink_.lines, (std::vector<std::string>{"kicked 42"}));
}

TEST_F(ConfMainActionTest, LocalPlaybackFollowsTheRoomsMute) {
  UseFrameworkDevices(1);
  // Creating the devices may already have written to the fake's log; clearing it leaves only what
  // the mute event causes.
  fakes::ClearLog();
  action_->OnUserAudioOutMute(kLocal, 1);
  EXPECT_EQ(fakes::LogOf("Audio.SetPlayMute"), (std::vector<std::string>{"Audio.SetPlayMute 1"}));
  EXPECT_EQ(Get(kLocal).bAudioOutMute, 1);
  EXPECT_EQ(sink_.lines, (std::vector<std::string>{"outmute 7 1"}));
}

TEST_F(ConfMainActionTest, UpdateInfoOfACallUserIsToldAsACallTerminal) {
  Add(User(12));
  CallUserInfo call;
  call.dwCallID = 5;
  call.strNumber = "555";
  // The virtual user id ties the call to room user 12. Through it the handler finds out that the
  // updated user is really a call.
  call.dwVirtualUserID = 12;
  call.nStatus = CallUserInfo::kTalking;
  data_.GetCallUserManager()->AddCallUser(call);
  // The fixture's action has no call book of its own, so it must be given one here before the
  // event arrives.
  action_->SetCallUsers(data_.GetCallUserManager());
  RoomUserInfo info = User(12);
  info.strNickName = "Ann";
  action_->OnUserUpdateInfo(info);
  EXPECT_EQ(Get(12).strNickName, "Ann");
  // The stored record keeps terminal type 1 while the notice carries 4. The change belongs on the
  // copy that is told, not on the record in the user list. The new nickname, in contrast, is
  // stored in the list and in the call's entry.
  EXPECT_EQ(Get(12).TerminalType, 1);
  EXPECT_EQ(sink_.lines, (std::vector<std::string>{"info 12 Ann terminal 4"}));
  CallUserInfo stored;
  ASSERT_TRUE(data_.GetCallUserManager()->GetCallUserByCallID(5, stored));
  EXPECT_EQ(stored.strNickName, "Ann");
}

// ---------------------------------------------------------------- private talk

TEST_F(ConfMainActionTest, PrivateTalkArrivingDuringANotificationWaitsItsTurn) {
  Add(User(12, 2));
  Add(User(13, 2));
  std::string seen_inside;
  bool fired = false;
  sink_.on_line = [&](const std::string& line) {
    // The hook fires on the first change's final notice and sends the second change from inside
    // it. The flag makes sure that this happens only once.
    if (line == "talk 7 12 1 was 0" && !fired) {
      fired = true;
      action_->OnUserPrivateTalkState(kLocal, kLocal, 12, 2);
      // Not processed inside this notification: the stored state is still
      // the first change's.
      seen_inside = std::to_string(Get(kLocal).bPrivateTalkState);
    }
  };
  action_->OnUserPrivateTalkState(kLocal, kLocal, 12, 1);
  EXPECT_EQ(seen_inside, "1");
  // All lines of the first change come before those of the second, and the second reports "was 1".
  // That proves it was held back until the first had finished and then compared with the state the
  // first one stored.
  EXPECT_EQ(sink_.lines, (std::vector<std::string>{"pre-talk 7 12 1", "talk 7 12 1 was 0", "pre-talk 7 12 2",
                                                   "talk 7 12 2 was 1"}));
  // The partner is marked as talking with us; then, in the talk, only the
  // partner is heard.
  EXPECT_EQ(Get(12).dwPrivateTalkDstUserID, kLocal);
  // State 1 touches no audio. With state 2 everyone who is heard is stopped first, 12 and 13, and
  // then the partner is started alone. Stopping everybody first means no case distinction is
  // needed for a partner who is already heard.
  EXPECT_EQ(media_.calls, (std::vector<std::string>{"recv- 12", "recv- 13", "recv+ 12"}));
  // Ending the talk restores everyone whose audio is open, except ourselves.
  media_.calls.clear();
  // Partner 0 and state 0 end the talk. The partner's reception is stopped and then all open
  // microphones are started again, so 12 appears twice and 13 once.
  action_->OnUserPrivateTalkState(kLocal, kLocal, 0, 0);
  EXPECT_EQ(media_.calls, (std::vector<std::string>{"recv- 12", "recv+ 12", "recv+ 13"}));
}

TEST_F(ConfMainActionTest, APrivateTalkWithOneselfNeverReceivesOnesOwnAudio) {
  RoomUserInfo me = User(kLocal, 2);
  Add(me);
  Add(User(12, 2));
  // The partner is the local user itself, whose microphone is open. The others are still silenced,
  // but the step that starts the partner must skip the local id, so no "recv+ 7" follows.
  action_->OnUserPrivateTalkState(kLocal, kLocal, kLocal, 2);
  EXPECT_EQ(media_.calls, (std::vector<std::string>{"recv- 12"}));
}

TEST_F(ConfMainActionTest, UpdateInfoTellsTheWholeStoredRecord) {
  RoomUserInfo stored = User(12, 2);
  // The right 3 and the open microphone are missing from the update below. They must still be in
  // the record that is told, which shows that only the contact fields are merged.
  stored.bUserRight = 3;
  Add(stored);
  // The update carries only the contact fields.
  RoomUserInfo update;
  update.dwUserID = 12;
  update.strNickName = "Li/Lei";
  update.strTel = "123";
  action_->OnUserUpdateInfo(update);
  // The slash in the nickname is replaced by a space before the name is stored and told: "Li/Lei"
  // becomes "Li Lei".
  EXPECT_EQ(sink_.last_info.strNickName, "Li Lei");
  EXPECT_EQ(sink_.last_info.strTel, "123");
  EXPECT_EQ(sink_.last_info.bUserRight, 3);
  EXPECT_EQ(sink_.last_info.audioChannel.bState, 2);
}

TEST_F(ConfMainActionTest, TheBoundUsersDataStateIsAppliedWithoutANotify) {
  RoomUserInfo me = User(kLocal);
  me.TerminalType = 6;
  Add(me);
  // The local user is bound to user 12, so the data state 2 that arrives with 12 is taken over
  // into the local record and the whiteboard access follows. Without a notify only the telling is
  // left out; the record must still be updated.
  users_.SetBindUserID(12);
  action_->SetNotify(nullptr);
  RoomUserInfo bound = User(12);
  bound.bDataState = 2;
  std::vector<RoomUserInfo> list{bound};
  action_->OnUserEnter(list);
  EXPECT_EQ(Get(kLocal).bDataState, 2);
  EXPECT_EQ(media_.calls, (std::vector<std::string>{"wb"}));
}

// ---------------------------------------------------------------- re-entry

// The user interface may leave the meeting from inside any notification;
// the main-room state then deletes the action before the notification
// returns. The handler must stop there (the sanitizer sees any later use).
TEST_F(ConfMainActionTest, ANotificationThatEndsTheMeetingStopsTheHandler) {
  struct Case {
    const char* name;
    // The line at which the hook ends the meeting. It must equal a notification exactly for the
    // shared hook to fire, and nothing may be told after it.
    std::string stop_at;
    bool delete_action;  // else the meeting is only left (ExitMeetingRoom)
    std::function<void(ConfMainActionTest&)> event;
    std::vector<std::string> notified;
    std::vector<std::string> media;
  };
  const Case cases[] = {
      {"two users enter", "enter 12", true,
       [](ConfMainActionTest& t) {
         // The second user is the probe: if the loop went on after the first notice, "enter 13"
         // would appear or the deleted action would be used.
         std::vector<RoomUserInfo> list{User(12), User(13)};
         t.action_->OnUserEnter(list);
       },
       {"enter 12"}, {}},
      {"two users enter, the meeting left", "enter 12", false,
       [](ConfMainActionTest& t) {
         std::vector<RoomUserInfo> list{User(12), User(13)};
         t.action_->OnUserEnter(list);
       },
       {"enter 12"}, {}},
      {"two video channels", "video 12 2 0", true,
       [](ConfMainActionTest& t) {
         RoomUserInfo u = User(12);
         VideoChannel c;
         c.bID = 0;
         u.vclMgr.AddChannel(c);
         // Both channels are known, so both would be told. Ending the meeting at channel 0 must
         // keep "video 12 2 1" from following.
         c.bID = 1;
         u.vclMgr.AddChannel(c);
         t.Add(u);
         std::map<uint32_t, VideoChannel> states;
         states[0].bID = 0;
         states[0].bState = 2;
         states[1].bID = 1;
         states[1].bState = 2;
         t.action_->OnUserVideoState(12, states);
       },
       {"video 12 2 0"}, {}},
      {"a private talk announced", "pre-talk 7 12 2", true,
       [](ConfMainActionTest& t) {
         t.Add(User(12, 2));
         // The meeting ends at the announcement that precedes the change, so no audio has been
         // switched yet and the media list stays empty.
         t.action_->OnUserPrivateTalkState(kLocal, kLocal, 12, 2);
       },
       {"pre-talk 7 12 2"}, {}},
      {"a private talk told", "talk 7 12 2 was 0", true,
       [](ConfMainActionTest& t) {
         t.Add(User(12, 2));
         // Here the meeting ends one step later, at the final notice. The audio has been switched
         // by then, which is why both media calls are expected: the handler switches reception
         // before it tells the new talk state.
         t.action_->OnUserPrivateTalkState(kLocal, kLocal, 12, 2);
       },
       {"pre-talk 7 12 2", "talk 7 12 2 was 0"}, {"recv- 12", "recv+ 12"}},
      {"audio parameters offered", "set-audio 3", true,
       [](ConfMainActionTest& t) {
         AudioParam audio;
         audio.nEncoderID = 3;
         // The sink accepts by default, yet nothing may be applied: the action is gone when the
         // answer comes back, so the handler has to check that before it uses its media pointer.
         t.action_->OnSetAudioParam(30, kLocal, audio);
       },
       {"set-audio 3"}, {}},
      {"video parameters offered", "set-video", true,
       [this](ConfMainActionTest& t) {
         // The offered size depends on the table of defaults, so this row compares only the start
         // of the line and replaces the shared hook with its own. It does so before the event
         // starts, not while a hook is running.
         t.sink_.on_line = [&t](const std::string& line) {
           if (line.rfind("set-video", 0) == 0) t.action_.reset();
         };
         NetworkParam network;
         data_.GetLoginNetworkParamFromCache(&network);
         // The quality-of-service switch is passed with its current value, so no network parameter
         // is applied. A changed one would add a media call that has nothing to do with the offer.
         VideoParam video;
         t.action_->OnSetVideoParam(30, kLocal, static_cast<int8_t>(network.bEnableQos), video);
       },
       {}, {}},
      {"a call list", "calllist 1", true,
       [](ConfMainActionTest& t) {
         t.Add(User(12));
         // Two callees for the same room user. The first notice ends the meeting, so "calllist 2"
         // must not appear.
         std::list<CallUserInfo> callees(2);
         callees.front().strNumber = "1";
         callees.front().dwVirtualUserID = 12;
         callees.back().strNumber = "2";
         callees.back().dwVirtualUserID = 12;
         t.action_->OnCallListReq(0, callees);
       },
       {"calllist 1"}, {}},
      {"the data right taken from its holder", "data 12 0", true,
       [](ConfMainActionTest& t) {
         RoomUserInfo holder = User(12);
         holder.bDataState = 2;
         t.Add(holder);
         t.Add(User(13));
         // The meeting ends while the old holder's loss is being told, so the second half, telling
         // that 13 has the right, must not run.
         t.action_->OnUserDataState(13, 2);
       },
       {"data 12 0"}, {}},
      {"the room settings replayed", "lock 1", true,
       [this](ConfMainActionTest& t) {
         data_.CurrentRoom().bRoomLock = 1;
         t.action_->Excute();
       },
       {"lock 1"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Most rows delete the action, so a new one is made where needed. The hook is installed only
    // after Reset and so reacts to the row's event alone.
    if (!action_) MakeAction();
    Reset();
    sink_.on_line = [&](const std::string& line) {
      if (line != c.stop_at) return;
      if (c.delete_action) {
        action_.reset();
      } else {
        action_->ExitMeetingRoom();
      }
    };
    c.event(*this);
    // Removed again so that it cannot fire outside its row; the next row installs its own with its
    // own stop line.
    sink_.on_line = nullptr;
    // The string "set-video" never equals a real line, because that carries the size. Only the
    // number of notices is checked for this row.
    if (c.stop_at != "set-video") {
      EXPECT_EQ(sink_.lines, c.notified);
    } else {
      ASSERT_EQ(sink_.lines.size(), 1u);
    }
    EXPECT_EQ(media_.calls, c.media);
  }
}

// ---------------------------------------------------------------- room settings

TEST_F(ConfMainActionTest, RoomSettingsAreStoredThenTold) {
  struct Case {
    std::function<void(LiveConfMainAction&)> event;
    std::function<int(const RoomInfo&)> stored;
    int expected;
    std::string line;
  };
  // Most settings are stored as they arrive. The chat check is the exception: it is stored as 1
  // for the value 0 and as 2 for the value 5, while the notice passes on the received value,
  // "chatcheck 0" and "chatcheck 5".
  const Case cases[] = {
      {[](auto& a) { a.OnSetRoomMode(2); }, [](const RoomInfo& r) { return r.bRoomMode; }, 2, "mode 2"},
      {[](auto& a) { a.OnSetRoomLock(1); }, [](const RoomInfo& r) { return r.bRoomLock; }, 1, "lock 1"},
      {[](auto& a) { a.OnSetRoomRecord(1); }, [](const RoomInfo& r) { return r.bEnableRecord; }, 1, "record 1"},
      {[](auto& a) { a.OnRoomEnableChatCheck(0); }, [](const RoomInfo& r) { return r.bChatCheck; }, 1, "chatcheck 0"},
      {[](auto& a) { a.OnRoomEnableChatCheck(5); }, [](const RoomInfo& r) { return r.bChatCheck; }, 2, "chatcheck 5"},
      {[](auto& a) { a.OnRoomEnableChat(0); }, [](const RoomInfo& r) { return r.bEnableChat; }, 0, "chat 0"},
      {[](auto& a) { a.OnRoomEnableP2PChat(0); }, [](const RoomInfo& r) { return r.bEnableP2PChat; }, 0, "p2p 0"},
      {[](auto& a) { a.OnRoomEnablePubChat(0); }, [](const RoomInfo& r) { return r.bEnablePubChat; }, 0, "pub 0"},
      {[](auto& a) { a.OnRoomEnableSendFile(0); }, [](const RoomInfo& r) { return r.bEnableSendFile; }, 0,
       "sendfile 0"},
      {[](auto& a) { a.OnRoomEnableSaveWB(1); }, [](const RoomInfo& r) { return r.bEnableSaveWB; }, 1, "savewb 1"},
      {[](auto& a) { a.OnRoomReservePresenterVideo(1); }, [](const RoomInfo& r) { return r.bReservePresenterVideo; },
       1, "reserve 1"},
      {[](auto& a) { a.OnRoomEnableVoiceMotivation(1); }, [](const RoomInfo& r) { return r.bVoiceMotivation; }, 1,
       "voice 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    sink_.lines.clear();
    c.event(*action_);
    EXPECT_EQ(c.stored(data_.CurrentRoom()), c.expected);
    EXPECT_EQ(sink_.lines, std::vector<std::string>{c.line});
  }
  // Saving whiteboards changes who may write on them.
  EXPECT_EQ(media_.calls, std::vector<std::string>{"wb"});
}

// ---------------------------------------------------------------- parameters

TEST_F(ConfMainActionTest, VideoParameterReplyDescribesAtMostSixCameras) {
  UseFrameworkDevices(8);
  // The requester comes first and the addressed user second. The reply goes back to 30, which is
  // why the frames are read as that user.
  action_->OnVideoParamReq(30, kLocal);
  ReadBack back = Sent(30);
  ASSERT_EQ(back.video_reps.size(), 1u);
  const RemoteVideoParam& reply = back.video_reps[0];
  // Of eight cameras the first six are described, with indexes 0 to 5. The limit cuts off the end
  // of the list, so "Cam 6" and "Cam 7" are missing.
  ASSERT_EQ(reply.lsVideoParam.size(), 6u);
  EXPECT_EQ(reply.lsVideoParam.front().strCapDevice, L"Cam 0");
  EXPECT_EQ(reply.lsVideoParam.back().strCapDevice, L"Cam 5");
  EXPECT_EQ(reply.lsVideoParam.back().param.nCapDevIndex, 5);
  EXPECT_EQ(reply.nMaxQuality, 100);
  EXPECT_EQ(sessions_.sent.at(0).session, kRoomSession);
}

TEST_F(ConfMainActionTest, VideoParameterReplyFollowsTheCameraOrientationAndModal) {
  UseFrameworkDevices(2);
  Client([](ClientConfig& c) {
    // A camera mounted upright swaps the sides: the configured 1280 x 720 is reported as a maximum
    // of 720 x 1280.
    c.bCameraVerticalMode = 1;
    c.config.dwVideoWidth = 1280;
    c.config.dwVideoHeight = 720;
  });
  VideoParam custom;
  custom.videoModal = 3;
  custom.nEncoderMode = 1;
  // Chosen below the limit of 128000 so that the encoder mode shows the difference: media 0, a
  // custom parameter with modal 3, keeps mode 1, while media 1, a preset with modal 1, is reported
  // as modal 3 with mode 2.
  custom.nBitrate = 100000;
  custom.nWidth = 640;
  custom.nHeigth = 480;
  data_.GetConfConfig()->WriteVideoParam(custom, 0);
  VideoParam preset = custom;
  preset.videoModal = 1;
  data_.GetConfConfig()->WriteVideoParam(preset, 1);
  action_->OnVideoParamReq(30, kLocal);
  ReadBack back = Sent(30);
  ASSERT_EQ(back.video_reps.size(), 1u);
  const RemoteVideoParam& reply = back.video_reps[0];
  EXPECT_EQ(reply.nMaxWidth, 720);
  EXPECT_EQ(reply.nMaxHeight, 1280);
  ASSERT_EQ(reply.lsVideoParam.size(), 2u);
  // A custom parameter keeps its encoder mode; a preset one is reported as
  // custom, with the low-rate encoder mode below 128000 bit/s.
  EXPECT_EQ(reply.lsVideoParam.front().param.videoModal, 3);
  EXPECT_EQ(reply.lsVideoParam.front().param.nEncoderMode, 1);
  EXPECT_EQ(reply.lsVideoParam.back().param.videoModal, 3);
  EXPECT_EQ(reply.lsVideoParam.back().param.nEncoderMode, 2);
}

TEST_F(ConfMainActionTest, VideoParameterReplyListsTheInputsOfTheCapturingCard) {
  CaptureCard card;
  card.cameras = {L"Card", L"Webcam"};
  // The card replaces the framework's camera for media 0. The reply has two items because the card
  // itself reports two cameras, although the fake's own camera count is still 0.
  media_.camera = &card;
  VideoParam first;
  first.nCapDevIndex = 0;
  data_.GetConfConfig()->WriteVideoParam(first, 0);
  VideoParam second;
  second.nCapDevIndex = 0;  // media 1 has no component of its own
  data_.GetConfConfig()->WriteVideoParam(second, 1);
  action_->OnVideoParamReq(30, kLocal);
  ReadBack back = Sent(30);
  ASSERT_EQ(back.video_reps.size(), 1u);
  const auto& items = back.video_reps[0].lsVideoParam;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items.front().lsVideoInput, (std::list<std::wstring>{L"Composite", L"S-Video"}));
  EXPECT_TRUE(items.back().lsVideoInput.empty());
  // Asking the card for its inputs takes a reference through QueryInterface. A handler that
  // returned early without releasing it would leave the count above 0.
  EXPECT_EQ(card.references, 0);  // every reference taken was given back
}

TEST_F(ConfMainActionTest, RequestsWithoutTheDeviceAreAnsweredAsTheRoomExpects) {
  // No camera: an empty reply; no audio device, no cameras: no reply.
  action_->OnVideoParamReq(30, kLocal);
  action_->OnAudioParamReq(30, kLocal);
  action_->OnCameraParamReq(30, kLocal);
  ReadBack back = Sent(30);
  // Exactly one frame for three requests: the video request is still answered, with an empty list,
  // while the audio and camera requests send nothing at all.
  ASSERT_EQ(sessions_.sent.size(), 1u);
  ASSERT_EQ(back.video_reps.size(), 1u);
  EXPECT_TRUE(back.video_reps[0].lsVideoParam.empty());
}

TEST_F(ConfMainActionTest, AudioAndCameraRequestsAreAnsweredWithTheDevices) {
  UseFrameworkDevices(2);
  CameraParam steering;
  // Stored for media 1 only, so finding port 4 in the last entry shows that each camera's settings
  // are read under its own index.
  steering.nControlPort = 4;
  data_.GetConfConfig()->WriteCameraParam(steering, 1);
  action_->OnAudioParamReq(30, kLocal);
  action_->OnCameraParamReq(30, kLocal);
  ReadBack back = Sent(30);
  ASSERT_EQ(back.audio_reps.size(), 1u);
  EXPECT_EQ(back.audio_reps[0].lsCapDevice, (std::list<std::wstring>{L"Mic A", L"Mic B"}));
  EXPECT_EQ(back.audio_reps[0].lsPlayDevice, (std::list<std::wstring>{L"Speaker A"}));
  ASSERT_EQ(back.camera_reps.size(), 1u);
  ASSERT_EQ(back.camera_reps[0].size(), 2u);
  EXPECT_EQ(back.camera_reps[0].back().nMediaID, 1);
  EXPECT_EQ(back.camera_reps[0].back().nPort, 4);
  EXPECT_EQ(back.camera_reps[0].front().strName, L"Cam 0");
}

TEST_F(ConfMainActionTest, ParametersSetByOthersNeedTheUsersConsent) {
  struct Case {
    bool accept;
    int encoder;
    int width;
    uint8_t vertical;
    std::string offered_audio, offered_video;
    std::vector<std::string> applied;
  };
  // The expected sizes are taken from the table and not written as numbers, so the test still
  // holds when the table changes. It uses the first and last entries because they are the limits
  // for widths outside the range.
  const VideoDefaultParam& first = VideoParamUtil::GetDefaultParams(0);
  const VideoDefaultParam& last = VideoParamUtil::GetDefaultParams(VideoParamUtil::GetDefaultParamsCount() - 1);
  const std::string first_size = std::to_string(first.nWidth) + "x" + std::to_string(first.nHeight);
  const std::string last_size = std::to_string(last.nWidth) + "x" + std::to_string(last.nHeight);
  const std::string last_turned = std::to_string(last.nHeight) + "x" + std::to_string(last.nWidth);
  // Encoder 3 passes unchanged, 8 and 9 become 6. A width 100 above the last entry is brought back
  // to it, and the upright camera gets the same entry with its sides swapped. In the refused row
  // both offers are made and nothing is applied.
  const Case cases[] = {
      // An encoder this client does not know becomes 6; a width below the
      // ladder gets its first rung.
      {true, 9, first.nWidth - 1, 0, "set-audio 6", "set-video " + first_size,
       {"apply-audio 6 from 30", "apply-video " + first_size + " from 30"}},
      {true, 3, last.nWidth + 100, 0, "set-audio 3", "set-video " + last_size,
       {"apply-audio 3 from 30", "apply-video " + last_size + " from 30"}},
      {true, 8, last.nWidth, 1, "set-audio 6", "set-video " + last_turned,
       {"apply-audio 6 from 30", "apply-video " + last_turned + " from 30"}},
      {false, 9, first.nWidth, 0, "set-audio 6", "set-video " + first_size, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offered_video);
    Client([&](ClientConfig& config) { config.bCameraVerticalMode = c.vertical; });
    sink_.lines.clear();
    media_.calls.clear();
    sink_.accept = c.accept;
    AudioParam audio;
    audio.nEncoderID = c.encoder;
    action_->OnSetAudioParam(30, kLocal, audio);
    VideoParam video;
    // Only the width is given. Both sides in the expected line come from the chosen table entry,
    // so the sender's height is not passed on.
    video.nWidth = c.width;
    NetworkParam network;
    data_.GetLoginNetworkParamFromCache(&network);
    // The switch is passed as it stands in the cached login parameters. Otherwise an "apply-net"
    // call would appear among the expected media calls.
    action_->OnSetVideoParam(30, kLocal, static_cast<int8_t>(network.bEnableQos), video);
    EXPECT_EQ(sink_.lines, (std::vector<std::string>{c.offered_audio, c.offered_video}));
    EXPECT_EQ(media_.calls, c.applied);
  }
}

TEST_F(ConfMainActionTest, AChangedQosSwitchIsStoredAndApplied) {
  NetworkParam network;
  data_.GetLoginNetworkParamFromCache(&network);
  const int8_t flipped = network.bEnableQos ? 0 : 1;
  VideoParam video;
  // The user refuses the video parameters, so no "apply-video" may appear. The network switch does
  // not depend on that answer and is applied all the same.
  sink_.accept = false;
  action_->OnSetVideoParam(30, kLocal, flipped, video);
  // The new value has to be in two places: in the cached login parameters, which later comparisons
  // use, and in the saved configuration. Updating only one would let them disagree.
  data_.GetLoginNetworkParamFromCache(&network);
  EXPECT_EQ(network.bEnableQos, flipped);
  NetworkParam saved;
  data_.GetConfConfig()->ReadNetParam(saved);
  EXPECT_EQ(saved.bEnableQos, flipped);
  EXPECT_EQ(media_.calls, (std::vector<std::string>{"apply-net qos " + std::to_string(flipped)}));
}

// ---------------------------------------------------------------- group rooms and calls

TEST_F(ConfMainActionTest, GroupRoomNoticesChangeTheListBeforeTheyAreTold) {
  std::list<GroupRoomInfo> rooms(2);
  rooms.front().dwRoomID = 5;
  rooms.back().dwRoomID = 6;
  action_->OnCreateGroupRoomMsg(rooms);
  EXPECT_EQ(data_.GroupRooms().size(), 2u);
  // The list is kept by room id, so closing 5 must remove that entry and leave 6 alone.
  std::list<uint32_t> closed{5};
  action_->OnCloseGroupRoomMsg(closed);
  EXPECT_EQ(data_.GroupRooms().count(5), 0u);
  EXPECT_EQ(data_.GroupRooms().count(6), 1u);
  EXPECT_EQ(sink_.lines, (std::vector<std::string>{"groups 2", "groups-closed 1"}));
}

TEST_F(ConfMainActionTest, CallNoticesUpdateTheCallBook) {
  ICallUserManager* book = data_.GetCallUserManager();
  action_->SetCallUsers(book);
  auto add = [&](uint32_t id, const std::string& number) {
    CallUserInfo call;
    call.dwCallID = id;
    call.strNumber = number;
    call.nStatus = CallUserInfo::kCalling;
    book->AddCallUser(call);
  };
  add(1, "111");
  add(2, "222");
  std::list<CallUserInfo> callees(3);
  callees.front().strNumber = "111";
  std::next(callees.begin())->strNumber = "222";
  callees.back().strNumber = "999";  // not in the book
  // A result other than 0 means the invitation failed. The numbers known to the book are told with
  // 810 and removed from it, while 999, which has no entry, is told with 803 and keeps call id 0.
  action_->OnCallInvitationReq(0x3003, callees);
  EXPECT_EQ(sink_.lines, (std::vector<std::string>{"invited 111 810", "invited 222 810", "invited 999 803"}));
  CallUserInfo found;
  EXPECT_FALSE(book->GetCallUserByPhone("111", found));
  EXPECT_EQ(callees.back().dwCallID, 0u);

  add(3, "333");
  std::list<CallUserInfo> accepted(1);
  accepted.front().strNumber = "333";
  sink_.lines.clear();
  // Result 0 keeps the entry and moves it to status 802 with operate status 2, ready for the state
  // notices that follow.
  action_->OnCallInvitationReq(0, accepted);
  ASSERT_TRUE(book->GetCallUserByPhone("333", found));
  EXPECT_EQ(found.nStatus, 802);
  EXPECT_EQ(found.bOperateStatus, 2);
  // Answered: talking; hung up: gone. The same state twice is not told.
  action_->OnCallStateNotify(5, "333");
  action_->OnCallStateNotify(5, "333");
  action_->OnCallStateNotify(6, "333");
  action_->OnCallStateNotify(6, "unknown");
  EXPECT_EQ(sink_.lines, (std::vector<std::string>{"invited 333 802", "callstate 333 801", "callstate 333 800"}));
  EXPECT_FALSE(book->GetCallUserByPhone("333", found));
}

// A call list stores every callee it names under one call id: a later
// hang-up of the first number must not find (and remove) another's entry.
TEST_F(ConfMainActionTest, AHangupAfterACallListFindsOnlyItsOwnNumber) {
  ICallUserManager* book = data_.GetCallUserManager();
  action_->SetCallUsers(book);
  Add(User(12));
  std::list<CallUserInfo> listed(2);
  // Both callees belong to room user 12 and neither sets a call id, so the number is the only
  // thing that tells their entries apart.
  listed.front().strNumber = "111";
  listed.front().dwVirtualUserID = 12;
  listed.front().nStatus = 801;
  listed.back().strNumber = "222";
  listed.back().dwVirtualUserID = 12;
  listed.back().nStatus = 801;
  action_->OnCallListReq(0, listed);
  sink_.lines.clear();
  CallUserInfo hung;
  // Only the number is set; the call id has the same default as in the list above. A lookup by id
  // alone would hit the entry of 222 and end the wrong call.
  hung.strNumber = "111";
  action_->OnHangupReq(0, hung);
  action_->OnCallStateNotify(6, "111");
  EXPECT_TRUE(sink_.lines.empty());
  CallUserInfo found;
  ASSERT_TRUE(book->GetCallUserByPhone("222", found));
  EXPECT_EQ(found.nStatus, 801);
}

// ---------------------------------------------------------------- commands

TEST_F(ConfMainActionTest, EveryCommandIsWrittenAndARefusedSendIsReported) {
  // The commands are called through the interface, as the rest of the program would do, and not
  // through the concrete class.
  IConfMainAction& a = *action_;
  // The variables from here to the table are the arguments of the commands. Their values end up in
  // the expected texts, so changing a value or a name here also means changing the rows that are
  // included below.
  const _GUID guid = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
  AudioParam audio;
  audio.nEncoderID = 4;
  VideoParam video;
  video.nWidth = 640;
  video.nHeigth = 480;
  RemoteAudioParam remote_audio;
  remote_audio.lsCapDevice = {L"Mic"};
  RemoteVideoParam remote_video;
  remote_video.nMaxWidth = 1280;
  RemoteCameraParam camera;
  camera.nMediaID = 1;
  camera.strName = L"PTZ";
  std::list<RemoteCameraParam> cameras{camera};
  MeetingWndState wnd;
  ChatMsgInfo chat;
  chat.strText = "hi";
  AudioChannel channel;
  channel.bHasAudio = 1;
  channel.strName = "Mic";
  std::map<uint8_t, VideoChannel> videos;
  videos[0].strName = "Cam";
  RoomUserInfo info = User(7);
  RoomLoginRequest login;
  login.dwRoomID = 101;
  login.dwUserID = 7;
  AudioMixParam amix;
  VideoMixParam vmix;
  VideoOSDParam osd;
  CVoteInfo vote;
  vote.m_dwVoteID = 3;
  std::list<VoteItemResult> answers;
  std::list<GroupRoomInfo> groups(1);
  std::map<uint32_t, GroupRoomUser> group_users;
  group_users[12].bUserRight = 2;
  CallUserInfo callee;
  callee.strNumber = "555";
  std::list<CallUserInfo> callees{callee};
  std::list<uint32_t> ids{12, 13};

  struct Case {
    const char* name;
    // Returns the command's own result, 0 when it was sent. The call runs twice per row, so it
    // must not use up or change its arguments in a way that alters the second run.
    std::function<int()> call;
    const char* golden;
  };
  const Case cases[] = {
#include "clientcommon/meetingcore/tests/actions/conf_main_commands_golden.inc"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sessions_.sent.clear();
    // Set back for each row, because the previous one ended with a session that refuses to send.
    sessions_.send_result = 0;
    EXPECT_EQ(c.call(), 0);
    ASSERT_EQ(sessions_.sent.size(), 1u);
    EXPECT_EQ(Text(0), c.golden);
    // The same command on a session that refuses it: the refusal comes back.
    sessions_.sent.clear();
    // A typical failure code with the top bit set. It has to come back unchanged as a negative
    // int; turning it into a general error or into 0 would hide from the caller why the command
    // was not sent.
    sessions_.send_result = static_cast<HRESULT>(0x80070057u);
    EXPECT_EQ(c.call(), static_cast<int>(0x80070057u));
    EXPECT_TRUE(sessions_.sent.empty());
  }
}

TEST_F(ConfMainActionTest, TheWindowLayoutsPerScreenFlagIsNotSent) {
  MeetingWndState wnd;
  ASSERT_EQ(action_->WndState(wnd, 1, 0), 0);
  // Differs from the call above only in the last argument. Since the two frames are equal byte for
  // byte, that argument cannot have reached the command.
  ASSERT_EQ(action_->WndState(wnd, 1, 1), 0);
  ASSERT_EQ(sessions_.sent.size(), 2u);
  EXPECT_EQ(sessions_.sent[0].frame, sessions_.sent[1].frame);
}

TEST_F(ConfMainActionTest, TheMainRoomStateHandsOutTheRunningMeetingsCommands) {
  meetingcore::LiveActionFactory factory(&data_, &users_, &main_users_);
  ConfStateController* controller = data_.GetStateController();
  // The state creates its action through this factory, so it has to be installed before the main
  // room is started. Until then GetAction gives null.
  controller->SetActionFactory(&factory);
  auto* state = static_cast<MainRoomConfState*>(controller->getStateObj(CONF_STATE_MAIN_ROOM));
  EXPECT_EQ(state->GetAction(), nullptr);
  state->SetCallBack(&sink_);
  state->StartMainMeetingRoom();
  IConfMainAction* action = state->GetAction();
  ASSERT_NE(action, nullptr);
  // Starting the room sends commands of its own. They are removed so that the lock command is the
  // only frame left.
  sessions_.sent.clear();
  EXPECT_EQ(action->RoomLock(1), 0);
  ASSERT_EQ(sessions_.sent.size(), 1u);
  EXPECT_EQ(Text(0), R"(<cmd id="6510"><Lock val="1" /></cmd>)");
  state->ExitMainMeetingRoom();
  EXPECT_EQ(state->GetAction(), nullptr);
  // The factory is a local variable, while the controller belongs to the fixture's data and lives
  // longer. Both pointers are taken back so that the controller does not keep one to an object
  // that is gone.
  state->SetCallBack(nullptr);
  controller->SetActionFactory(nullptr);
}

// The container's services: the recorder starts on the container's engines
// once the media login succeeded and stops with the room's components; the
// file component's changes reach the room's file list.
TEST_F(ConfMainActionTest, TheContainerDrivesTheRecorderAndTheFileListFanOut) {
  IConfRecorder* recorder = data_.GetConfRecorder();
  // Both attempts return the same failure code, so the code alone does not show how far the
  // recorder came. The log makes the difference: the message appears only once the audio source
  // exists and the host has been asked.
  EXPECT_EQ(recorder->StartRecord(), confrecord::kStartFailed);
  EXPECT_FALSE(log_.Has("Create Screen Recorder Failed."));  // no host yet: nothing tried
  ASSERT_TRUE(data_.InitAudioSource());
  EXPECT_EQ(recorder->StartRecord(), confrecord::kStartFailed);
  EXPECT_TRUE(log_.Has("Create Screen Recorder Failed."));  // the host was asked (no such module here)
  data_.DestroyComponent();

  WFILELISTITEM item{};
  item.guidItem = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // The dispatcher is called the way the file component would call it. The entry is added from the
  // item and later removed by its id alone, so the id must be stored with the file.
  data_.GetFileNotifyDispatcher()->OnAddFile(&item);
  ASSERT_EQ(data_.RoomFiles().size(), 1u);
  data_.GetFileNotifyDispatcher()->OnDelFile(&item.guidItem);
  EXPECT_TRUE(data_.RoomFiles().empty());
}

TEST(ConfMainActionShellTest, WithoutALiveMeetingNothingIsReportedSent) {
  // A bare base object has no meeting behind it. Its commands must return the special code and not
  // 0, since 0 would tell the caller that the command had been sent.
  CConfMainAction shell;
  EXPECT_EQ(shell.RoomLock(1), IConfMainAction::kNoMeetingAction);
  EXPECT_EQ(shell.SendInvitationCodeCmd(), IConfMainAction::kNoMeetingAction);
}

}  // namespace

// The room's list names the local user before it announced its devices:
// merging it must not take away the channels the start-up found, or they
// would never be announced. Other users' records and later microphone
// states are taken as the room tells them.
TEST(ArrivalsMerge, KeepsTheLocalUsersOwnChannels) {
  CUserManager users;
  users.SetLocalUserID(kLocal);
  RoomUserInfo local = User(kLocal);
  VideoChannel camera;
  camera.bID = 0;
  camera.bHasVideo = 1;
  local.vclMgr.AddChannel(camera);
  users.AddUser(local);

  // The room's entry for the local user has no microphone and no camera, only a new name and
  // right. The merge must therefore take the name and the right from the list but the channels
  // from the existing record.
  RoomUserInfo listed_local;
  listed_local.dwUserID = kLocal;
  listed_local.strNickName = "renamed";
  listed_local.bUserRight = 3;
  std::vector<RoomUserInfo> list = {listed_local, User(20, 2)};
  meetingcore::live::MergeArrivals(&users, list);

  RoomUserInfo got;
  ASSERT_TRUE(users.GetUser(kLocal, got));
  EXPECT_EQ(got.audioChannel.bHasAudio, 1);
  EXPECT_EQ(got.vclMgr.GetChannelCount(), 1);
  EXPECT_EQ(got.strNickName, "renamed");
  EXPECT_EQ(got.bUserRight, 3);
  // User 20 was not known before and is stored as listed, including the open microphone with state
  // 2. The protection of existing channels applies to the local user.
  ASSERT_TRUE(users.GetUser(20, got));
  EXPECT_EQ(got.audioChannel.bState, 2);

  // A later state from the room replaces the stored one, from 2 to 0. Without it the action would
  // find an open microphone at its start and begin to receive a user who has stopped sending.
  meetingcore::live::MergeAudioState(&users, 20, 0);
  meetingcore::live::MergeAudioState(&users, 99, 2);  // not listed: nothing
  ASSERT_TRUE(users.GetUser(20, got));
  EXPECT_EQ(got.audioChannel.bState, 0);
  EXPECT_FALSE(users.GetUser(99, got));
}
