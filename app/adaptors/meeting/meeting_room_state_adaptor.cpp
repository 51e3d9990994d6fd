/*
 * Carries the meeting window's commands to the conference core. A command cuts its 64-bit values
 * to 32 bits, converts its data objects into the core's records and then goes through Send, which
 * fetches the core's main action afresh and calls one operation on it. False covers several
 * outcomes alike: a value that does not fit, a failed conversion, no running meeting, a non-zero
 * answer from the core, or a command this client does not send. The rest manages the sink's place
 * in the room's file list: setUICallback puts it in, while exit, reconnect and destruction take it
 * out, with m_bInFileList keeping the two sides paired.
 */
#include "app/adaptors/meeting/meeting_room_state_adaptor.h"

#include <limits>
#include <list>
#include <utility>

#include "app/adaptors/meeting/net_level.h"
#include "app/models/chat/chat_conversions.h"
#include "app/models/models_log.h"
#include "app/models/params/av_param_conversions.h"
#include "app/models/params/file_vote_conversions.h"
#include "app/models/room/room_conversions.h"
#include "app/models/wndstate/wnd_state_conversions.h"
#include "vezororod/sessionmanager/core/session_event.h"

namespace zvadaptors {

using zvmodels::ModelsLog;

namespace {

// Cuts the windows' 64-bit values to the core's 32 bits, refusing (once per
// command, logged) any value that does not fit rather than aliasing it.
class Cut {
 public:
  // Keeps the pointer, not a copy of the text, so the name must outlive the object; the callers
  // here pass string literals.
  explicit Cut(const char* operation) : m_pOperation(operation) {}
  // The 0 returned on refusal is only a filler and must not reach the core, so callers cut all
  // their values first and then test ok(). For example 4294967295 passes, while 4294967301 is
  // refused; a plain cast would turn it into 5, which may be another user's id.
  uint32_t operator()(uint64_t value) {
    if (value <= std::numeric_limits<uint32_t>::max()) return static_cast<uint32_t>(value);
    // The log takes a signed number, so a value above the signed 64-bit range shows up as
    // negative: 18446744073709551615 is logged as -1.
    Refuse(static_cast<long long>(value));
    return 0;
  }
  // For values that may be negative: -1 passes unchanged, and 2147483648 is refused because it is
  // one above the largest signed 32-bit value.
  int32_t Signed(int64_t value) {
    if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
      return static_cast<int32_t>(value);
    Refuse(value);
    return 0;
  }
  // Stays false once any value has been refused, so one test after the last cut covers them all. A
  // Cut therefore serves one command and is not reused.
  bool ok() const { return m_bOk; }

 private:
  void Refuse(long long value) {
    // The flag must be tested before it is cleared below; that order is what limits the log to the
    // first bad value of a command.
    if (m_bOk) ModelsLog("%s: value %lld does not fit the core's 32 bits, nothing sent", m_pOperation, value);
    m_bOk = false;
  }
  const char* m_pOperation;
  bool m_bOk = true;
};

// One check shared by all adaptors in the process, returned by reference so that the setter can
// replace it. It is allocated once and not deleted, which keeps it usable while other static
// objects are being destroyed at exit. Until a check is set the function is empty and tests false.
std::function<void()>& AudioAuthorizationCheck() {
  static auto* check = new std::function<void()>;
  return *check;
}

}  // namespace

// The sink has to leave the file list before the members are destroyed, or the dispatcher would
// keep a pointer to a deleted object.
MeetingRoomStateAdaptor::~MeetingRoomStateAdaptor() { RemoveFromFileList(); }

// Safe to call repeatedly: the flag stops the sink from being added twice, which would deliver
// each file report twice. Registration depends on the state and the data being present, not on the
// delegate, so a call made before they exist adds nothing and a later call has to do it.
void MeetingRoomStateAdaptor::setUICallback(MeetingRoomStateDelegate* delegate) {
  BaseStateAdaptor::setUICallback(delegate);
  if (m_pAction && m_pData && !m_bInFileList) {
    m_pData->GetFileNotifyDispatcher()->AddNotify(m_pNotify.get());
    m_bInFileList = true;
  }
}

// Does nothing when the sink is not registered, so the exit, reconnect and destructor paths may
// follow one another in any order. The flag is set only after m_pData was found non-null, which is
// why it is used here without a test; m_pData must still be the object the sink was registered
// with.
void MeetingRoomStateAdaptor::RemoveFromFileList() {
  if (!m_bInFileList) return;
  m_pData->GetFileNotifyDispatcher()->RmvNotify(m_pNotify.get());
  m_bInFileList = false;
}

// Without a state from Action nothing is started, and the window gets no result to tell it so.
void MeetingRoomStateAdaptor::startMeetingRoom() {
  if (MainRoomConfState* state = Action("MeetingRoomStateAdaptor::startMeetingRoom")) state->StartMainMeetingRoom();
}

void MeetingRoomStateAdaptor::exitMeetingRoom() {
  // Done before the core is told to leave, and also when there is no state to tell, so file
  // reports raised during the exit no longer reach the sink.
  RemoveFromFileList();
  if (MainRoomConfState* state = Action("MeetingRoomStateAdaptor::exitMeetingRoom")) state->ExitMainMeetingRoom();
}

// Asks nothing of the core; it only takes the sink out of the file list. The next setUICallback
// registers it again, provided the state and data are there.
void MeetingRoomStateAdaptor::reconnectMeetingRoom() {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  RemoveFromFileList();
}

void MeetingRoomStateAdaptor::resetMeetingRoom() {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  // From here on MainAction finds no action, so commands that go through Send return false.
  // m_pData and the file-list flag are left alone, which lets RemoveFromFileList still work
  // afterwards.
  m_pAction = nullptr;
}

// Replaces the check for all adaptors at once, and an empty function switches it off.
// UserAudioState is what runs it.
void MeetingRoomStateAdaptor::setAudioAuthorizationCheck(std::function<void()> check) {
  AudioAuthorizationCheck() = std::move(check);
}

int64_t MeetingRoomStateAdaptor::checkNetState() {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  NetFigures figures;
  // With no data, the figures as constructed are graded, so the window still gets a level.
  if (!m_pData) return NetLevel(figures);
  ISessionManager2* sessions = m_pData->GetSessionManager();
  const uint16_t main_session = m_pData->GetMainSessionID();
  SESSIONINFO info{};
  // The order of the tests matters: the manager is checked before it is used, and a main session
  // id of 0 counts as not established without asking it. GetSessionInfo must answer 0 before
  // info.dwState is believed.
  figures.sessionEstablished = sessions != nullptr && main_session != 0 &&
                               sessions->GetSessionInfo(main_session, &info) == 0 &&
                               info.dwState == SESSION_STATE_CONNECTED;
  if (IMultiAVMP* transport = m_pData->GetMultiAVMP()) {
    MULTIAV_QOSSTATE qos{};
    // A transport that cannot say its losses counts as connected without
    // figures (level 1), not as loss-free.
    if (transport->GetQosState(&qos) == 0) {
      figures.hasTransport = true;
      figures.upMaxLoss = qos.dwUpMaxLoss;
      figures.downMinLoss = qos.dwDownMinLoss;
    }
  }
  return NetLevel(figures);
}

// The id comes from a newly constructed CVoteInfo, not from a vote in progress. The core is not
// asked, so this works with no meeting running.
uint64_t MeetingRoomStateAdaptor::voteID() {
  CVoteInfo vote;
  return vote.m_dwVoteID;
}

const LOGFONTA& MeetingRoomStateAdaptor::DefaultChatFont() {
  // Built once, on the first call, and shared by reference afterwards; ChatMsg copies it into each
  // record.
  static const LOGFONTA font = [] {
    LOGFONTA f;
    f.lfHeight = 14;
    f.lfWeight = 400;
    f.lfCharSet = 1;
    f.lfQuality = 2;
    f.lfPitchAndFamily = 1;
    // The face name in a LOGFONTA is a fixed char array, which cannot be assigned from a string
    // literal, so a helper fills it in.
    SetChatFontFaceName(f, "微软雅黑");
    return f;
  }();
  return font;
}

IConfMainAction* MeetingRoomStateAdaptor::MainAction(const char* operation) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  // Two cases end in null here: there is no state at all, or the state has no action at the
  // moment. The action is looked up for each command and not stored, so no pointer from an earlier
  // meeting is reused.
  IConfMainAction* action = m_pAction ? m_pAction->GetAction() : nullptr;
  if (!action) ModelsLog("%s: no meeting runs, nothing sent", operation);
  return action;
}

// The command runs before Send returns, which is why the callers' lambdas may capture their locals
// by reference. True means only that the core's call returned 0; any other answer becomes false
// and is not logged here. Null actions are handled in this one place, so the lambdas can take a
// reference.
template <class Command>
bool MeetingRoomStateAdaptor::Send(const char* operation, Command command) {
  IConfMainAction* action = MainAction(operation);
  return action != nullptr && command(*action) == 0;
}

// ---- Commands ---------------------------------------------------------------

bool MeetingRoomStateAdaptor::CmdMeetingChar(uint64_t user, const std::string& content, int64_t rollTime,
                                             const std::string&, int32_t) {
  Cut cut("CmdMeetingChar");
  const uint32_t id = cut(user);
  const int32_t roll = cut.Signed(rollTime);
  // The caption's colour and size are the room's own: the core gets 0.
  return cut.ok() &&
         Send("CmdMeetingChar", [&](IConfMainAction& a) { return a.CmdMeetingChar(id, content.c_str(), roll, 0, 0); });
}

bool MeetingRoomStateAdaptor::CmdSilent() {
  return Send("CmdSilent", [](IConfMainAction& a) { return a.CmdSilent(); });
}

// Both ids are cut before ok() is read, so either one being too large stops the command. The other
// commands with several ids follow the same pattern.
bool MeetingRoomStateAdaptor::VNCControlState(uint64_t src, uint64_t dst, uint8_t state) {
  Cut cut("VNCControlState");
  const uint32_t s = cut(src), d = cut(dst);
  return cut.ok() && Send("VNCControlState", [&](IConfMainAction& a) { return a.VNCControlState(s, d, state); });
}

bool MeetingRoomStateAdaptor::ControlCamera(uint64_t src, uint64_t dst, uint8_t control, uint8_t mediaId) {
  Cut cut("ControlCamera");
  const uint32_t s = cut(src), d = cut(dst);
  return cut.ok() &&
         Send("ControlCamera", [&](IConfMainAction& a) { return a.ControlCamera(s, d, control, mediaId); });
}

bool MeetingRoomStateAdaptor::AudioParamReq(uint64_t src, uint64_t dst) {
  Cut cut("AudioParamReq");
  const uint32_t s = cut(src), d = cut(dst);
  return cut.ok() && Send("AudioParamReq", [&](IConfMainAction& a) { return a.AudioParamReq(s, d); });
}

bool MeetingRoomStateAdaptor::SetAudioParam(uint64_t src, uint64_t dst, const zvmodels::AudioParamObj* param) {
  Cut cut("SetAudioParam");
  const uint32_t s = cut(src), d = cut(dst);
  AudioParam record;
  // The ids are tested before the conversion, so a refused id skips the conversion altogether. A
  // failed conversion ends the command, because the record might then be only partly filled.
  if (!cut.ok() || !zvmodels::audioParamFromObj(param, &record)) return false;
  return Send("SetAudioParam", [&](IConfMainAction& a) { return a.SetAudioParam(s, d, record); });
}

bool MeetingRoomStateAdaptor::VideoParamReq(uint64_t src, uint64_t dst) {
  Cut cut("VideoParamReq");
  const uint32_t s = cut(src), d = cut(dst);
  return cut.ok() && Send("VideoParamReq", [&](IConfMainAction& a) { return a.VideoParamReq(s, d); });
}

bool MeetingRoomStateAdaptor::SetVideoParam(uint64_t src, uint64_t dst, const zvmodels::VideoParamObj* param,
                                            bool enableQos) {
  Cut cut("SetVideoParam");
  const uint32_t s = cut(src), d = cut(dst);
  VideoParam record;
  if (!cut.ok() || !zvmodels::videoParamFromObj(param, &record)) return false;
  // The core takes the switch as a small integer, so true goes out as 1 and false as 0.
  return Send("SetVideoParam",
              [&](IConfMainAction& a) { return a.SetVideoParam(s, d, record, static_cast<int8_t>(enableQos)); });
}

bool MeetingRoomStateAdaptor::SetVVDev(uint64_t src, uint64_t dst, int64_t deviceIndex) {
  Cut cut("SetVVDev");
  const uint32_t s = cut(src), d = cut(dst);
  // The index is signed, so a negative one such as -1 is passed on rather than refused.
  const int32_t device = cut.Signed(deviceIndex);
  return cut.ok() && Send("SetVVDev", [&](IConfMainAction& a) { return a.SetVVDev(s, d, device); });
}

// The result tells only whether the request was made. The sink drops OnCameraParamRep, so the
// window receives no camera parameters through it.
bool MeetingRoomStateAdaptor::CameraParamReq(uint64_t src, uint64_t dst) {
  Cut cut("CameraParamReq");
  const uint32_t s = cut(src), d = cut(dst);
  return cut.ok() && Send("CameraParamReq", [&](IConfMainAction& a) { return a.CameraParamReq(s, d); });
}

// Sends a layout to the core, although the sink has a method of the same name that reports layouts
// the other way. The last parameter is ignored and the core is given 1 in its place.
bool MeetingRoomStateAdaptor::OnWndState(const zvmodels::RoomWndStateObj* state, bool validFullMode, bool) {
  MeetingWndState record;
  if (!zvmodels::wndStateFromObj(state, &record)) return false;
  return Send("OnWndState", [&](IConfMainAction& a) {
    return a.WndState(record, static_cast<int8_t>(validFullMode), static_cast<int8_t>(1));
  });
}

bool MeetingRoomStateAdaptor::ChatMsg(const zvmodels::ChatMsgInfoObj* message) {
  ChatMsgInfo record;
  if (!message) {
    ModelsLog("MeetingRoomStateAdaptor::ChatMsg: no message, nothing sent");
    return false;
  }
  // A message whose ids or colour do not fit the record is refused whole:
  // sending the record anyway would put a zeroed message in the room.
  if (!zvmodels::chatMsgFromObj(message, &record)) {
    ModelsLog("MeetingRoomStateAdaptor::ChatMsg: the message does not convert, nothing sent");
    return false;
  }
  // Set after the conversion so that it replaces whatever font the record held; messages sent from
  // here all carry the same font.
  record.font = DefaultChatFont();
  return Send("ChatMsg", [&](IConfMainAction& a) { return a.ChatMsg(record); });
}

// The value already fits in 8 bits and needs no Cut. It is passed on unchecked, as in the two
// commands below.
bool MeetingRoomStateAdaptor::RoomLock(uint8_t lock) {
  return Send("RoomLock", [&](IConfMainAction& a) { return a.RoomLock(lock); });
}
bool MeetingRoomStateAdaptor::RoomMode(uint8_t mode) {
  return Send("RoomMode", [&](IConfMainAction& a) { return a.RoomMode(mode); });
}
bool MeetingRoomStateAdaptor::RoomRecord(uint8_t record) {
  return Send("RoomRecord", [&](IConfMainAction& a) { return a.RoomRecord(record); });
}

bool MeetingRoomStateAdaptor::UserDataState(uint64_t user, uint8_t state) {
  Cut cut("UserDataState");
  const uint32_t u = cut(user);
  return cut.ok() && Send("UserDataState", [&](IConfMainAction& a) { return a.UserDataState(u, state); });
}

bool MeetingRoomStateAdaptor::UserVNCState(uint64_t user, uint8_t state) {
  Cut cut("UserVNCState");
  const uint32_t u = cut(user);
  return cut.ok() && Send("UserVNCState", [&](IConfMainAction& a) { return a.UserVNCState(u, state); });
}

bool MeetingRoomStateAdaptor::UserMediaShare(uint64_t user, uint8_t audioShareId, uint8_t videoShareId) {
  Cut cut("UserMediaShare");
  const uint32_t u = cut(user);
  return cut.ok() && Send("UserMediaShare", [&](IConfMainAction& a) {
           // The core's last argument is fixed at 0 here, and the window has no parameter to
           // choose it.
           return a.UserMediaShare(u, audioShareId, videoShareId, 0);
         });
}

bool MeetingRoomStateAdaptor::UserAudioOutMute(uint64_t user, uint8_t mute) {
  Cut cut("UserAudioOutMute");
  const uint32_t u = cut(user);
  return cut.ok() && Send("UserAudioOutMute", [&](IConfMainAction& a) { return a.UserAudioOutMute(u, mute); });
}

bool MeetingRoomStateAdaptor::UserPrivateTalkState(uint64_t user, uint64_t dst, uint8_t state) {
  Cut cut("UserPrivateTalkState");
  const uint32_t u = cut(user), d = cut(dst);
  return cut.ok() &&
         Send("UserPrivateTalkState", [&](IConfMainAction& a) { return a.UserPrivateTalkState(u, d, state); });
}

// The media id comes before the state, whereas the sink's OnUserVideoState gives the state before
// the channel id. Both are 8-bit values, so the compiler would not notice a swap.
bool MeetingRoomStateAdaptor::UserVideoState(uint64_t user, uint8_t mediaId, uint8_t state) {
  Cut cut("UserVideoState");
  const uint32_t u = cut(user);
  return cut.ok() && Send("UserVideoState", [&](IConfMainAction& a) { return a.UserVideoState(u, mediaId, state); });
}

// Opening the local user's audio first runs the authorization check. State 2 for the local id runs
// it, while another state or another user's id does not. The check returns nothing and so cannot
// stop the command, which is sent right after it returns.
bool MeetingRoomStateAdaptor::UserAudioState(uint64_t user, uint8_t mediaId, uint8_t state) {
  constexpr uint8_t kAudioOpen = 2;
  IMeetingUsers* users = m_pData ? m_pData->GetUserManager() : nullptr;
  // The id is compared before it is cut, so an oversized value whose low 32 bits equal the local
  // id does not trigger the check. Testing the function last avoids calling an empty one, which
  // would throw.
  if (state == kAudioOpen && users && user == users->GetLocalUserID() && AudioAuthorizationCheck())
    AudioAuthorizationCheck()();
  Cut cut("UserAudioState");
  const uint32_t u = cut(user);
  return cut.ok() && Send("UserAudioState", [&](IConfMainAction& a) { return a.UserAudioState(u, mediaId, state); });
}

bool MeetingRoomStateAdaptor::UserAvInfo(uint64_t user, const zvmodels::AudioChannelObj* audio,
                                         const zvmodels::VideoChannelDictionary* videos) {
  Cut cut("UserAvInfo");
  const uint32_t u = cut(user);
  AudioChannel audio_record;
  std::map<uint8_t, VideoChannel> video_records;
  // All or nothing: if the audio channel or the video map does not convert, neither is sent, so
  // the core does not get half of a user's channels.
  if (!cut.ok() || !zvmodels::audioChannelFromObj(audio, &audio_record) ||
      !zvmodels::videoChannelMapFromDictionary(videos, &video_records))
    return false;
  return Send("UserAvInfo", [&](IConfMainAction& a) { return a.UserAvInfo(u, audio_record, 0, video_records); });
}

bool MeetingRoomStateAdaptor::UserUpdateInfo(const zvmodels::RoomUserInfoObj* user) {
  RoomUserInfo record;
  // No Cut is needed, since the method has no bare 64-bit value; the conversion decides whether
  // the whole object is accepted.
  if (!zvmodels::roomUserInfoFromObj(user, &record)) return false;
  return Send("UserUpdateInfo", [&](IConfMainAction& a) { return a.UserUpdateInfo(record); });
}

bool MeetingRoomStateAdaptor::UserWBMarkState(uint64_t user, uint8_t state) {
  Cut cut("UserWBMarkState");
  const uint32_t u = cut(user);
  return cut.ok() && Send("UserWBMarkState", [&](IConfMainAction& a) { return a.UserWBMarkState(u, state); });
}

bool MeetingRoomStateAdaptor::CloseRoom(int64_t reason, const std::string& description) {
  Cut cut("CloseRoom");
  // The reason is cut as a signed value, so negative reasons pass. The description goes out as a C
  // string and therefore ends at its first zero byte.
  const int32_t r = cut.Signed(reason);
  return cut.ok() && Send("CloseRoom", [&](IConfMainAction& a) { return a.CloseRoom(r, description.c_str()); });
}

bool MeetingRoomStateAdaptor::KickUser(uint64_t src, uint64_t kicked) {
  Cut cut("KickUser");
  const uint32_t s = cut(src), k = cut(kicked);
  return cut.ok() && Send("KickUser", [&](IConfMainAction& a) { return a.KickUser(s, k); });
}

bool MeetingRoomStateAdaptor::InitComplete() {
  return Send("InitComplete", [](IConfMainAction& a) { return a.InitComplete(); });
}
bool MeetingRoomStateAdaptor::ReqOfflines() {
  return Send("ReqOfflines", [](IConfMainAction& a) { return a.ReqOfflines(); });
}

bool MeetingRoomStateAdaptor::LogoutReq(uint64_t user, uint64_t room, const std::string& roomSrvNodeId) {
  Cut cut("LogoutReq");
  const uint32_t u = cut(user), r = cut(room);
  return cut.ok() && Send("LogoutReq", [&](IConfMainAction& a) { return a.LogoutReq(u, r, roomSrvNodeId.c_str()); });
}

bool MeetingRoomStateAdaptor::AVMixParamReq() {
  return Send("AVMixParamReq", [](IConfMainAction& a) { return a.AVMixParamReq(); });
}

// True says only that the request call returned 0. The right itself is reported by the sink's
// OnReqChairRightRet, together with a result.
bool MeetingRoomStateAdaptor::ReqChairRight(uint8_t chairRight, const std::string& password) {
  return Send("ReqChairRight", [&](IConfMainAction& a) { return a.ReqChairRight(chairRight, password.c_str()); });
}

bool MeetingRoomStateAdaptor::RoomEnableChat(uint8_t enable) {
  return Send("RoomEnableChat", [&](IConfMainAction& a) { return a.RoomEnableChat(enable); });
}
bool MeetingRoomStateAdaptor::RoomEnableP2PChat(uint8_t enable) {
  return Send("RoomEnableP2PChat", [&](IConfMainAction& a) { return a.RoomEnableP2PChat(enable); });
}
bool MeetingRoomStateAdaptor::RoomEnablePubChat(uint8_t enable) {
  return Send("RoomEnablePubChat", [&](IConfMainAction& a) { return a.RoomEnablePubChat(enable); });
}
bool MeetingRoomStateAdaptor::RoomEnableSendFile(uint8_t enable) {
  return Send("RoomEnableSendFile", [&](IConfMainAction& a) { return a.RoomEnableSendFile(enable); });
}
bool MeetingRoomStateAdaptor::RoomEnableSaveWB(uint8_t enable) {
  return Send("RoomEnableSaveWB", [&](IConfMainAction& a) { return a.RoomEnableSaveWB(enable); });
}
bool MeetingRoomStateAdaptor::RoomReservePresenterVideo(uint8_t enable) {
  return Send("RoomReservePresenterVideo", [&](IConfMainAction& a) { return a.RoomReservePresenterVideo(enable); });
}

bool MeetingRoomStateAdaptor::UserEnableChat(uint64_t user, uint8_t enable) {
  Cut cut("UserEnableChat");
  const uint32_t u = cut(user);
  return cut.ok() && Send("UserEnableChat", [&](IConfMainAction& a) { return a.UserEnableChat(u, enable); });
}

bool MeetingRoomStateAdaptor::VideoPollPreNotify(uint64_t src, uint64_t videoUser, uint8_t mediaId,
                                                 uint64_t remainTime) {
  Cut cut("VideoPollPreNotify");
  // The time is cut like the ids, so one that is too long refuses the notice instead of wrapping
  // round to a short one: 4294967301 would otherwise arrive as 5.
  const uint32_t s = cut(src), v = cut(videoUser), t = cut(remainTime);
  return cut.ok() &&
         Send("VideoPollPreNotify", [&](IConfMainAction& a) { return a.VideoPollPreNotify(s, v, mediaId, t); });
}

bool MeetingRoomStateAdaptor::StartVote(uint64_t src, const std::vector<uint64_t>& dstUsers,
                                        const zvmodels::VoteInfoObj* info) {
  Cut cut("StartVote");
  const uint32_t s = cut(src);
  std::list<uint32_t> users;
  // The loop runs on after a bad id and puts 0 in the list for it, but the test below then refuses
  // the whole vote, so no user is silently left out. An empty list of users is not refused here.
  for (uint64_t user : dstUsers) users.push_back(cut(user));
  CVoteInfo vote;
  if (!cut.ok() || !zvmodels::voteInfoFromObj(info, &vote)) return false;
  return Send("StartVote", [&](IConfMainAction& a) { return a.StartVote(s, users, vote); });
}

bool MeetingRoomStateAdaptor::StopVote(uint64_t src, uint64_t voteId) {
  Cut cut("StopVote");
  const uint32_t s = cut(src), v = cut(voteId);
  return cut.ok() && Send("StopVote", [&](IConfMainAction& a) { return a.StopVote(s, v); });
}

bool MeetingRoomStateAdaptor::CloseVote(uint64_t src, uint64_t voteId) {
  Cut cut("CloseVote");
  const uint32_t s = cut(src), v = cut(voteId);
  return cut.ok() && Send("CloseVote", [&](IConfMainAction& a) { return a.CloseVote(s, v); });
}

bool MeetingRoomStateAdaptor::VoteResult(uint64_t src, uint64_t dst, uint64_t voteId, bool giveUp,
                                         const std::vector<zvmodels::VoteResultItemObj>* result) {
  Cut cut("VoteResult");
  const uint32_t s = cut(src), d = cut(dst), v = cut(voteId);
  std::list<VoteItemResult> answers;
  // The answers must convert even when giveUp is true, so giving up does not excuse a result list
  // that the conversion rejects.
  if (!cut.ok() || !zvmodels::voteResultArrayToList(result, &answers)) return false;
  return Send("VoteResult",
              [&](IConfMainAction& a) { return a.VoteResult(s, d, v, static_cast<int8_t>(giveUp), answers); });
}

// ---- Commands this client does not send -----------------------------------

bool MeetingRoomStateAdaptor::SendFileInfo(const std::vector<uint64_t>&, const _guid_adaptor&, const std::string&,
                                           uint64_t, uint64_t, uint16_t, const std::string&) {
  // The commands from here on ignore their arguments and return false without logging, so a caller
  // cannot tell them from a failed send. File transfer is silent in the other direction too: the
  // sink's OnSendFileNotify and OnTransDataFileStatus are empty.
  return false;
}
bool MeetingRoomStateAdaptor::TransDataReceiveInfo(uint64_t, uint64_t, const _guid_adaptor&, uint8_t) {
  return false;
}
bool MeetingRoomStateAdaptor::AllowKnockNotify(uint64_t, bool) { return false; }
// Only the asking side is supported: AudioParamReq and VideoParamReq are sent, but this client
// does not answer such requests through these commands.
bool MeetingRoomStateAdaptor::AudioParamRep(uint64_t, uint64_t, const zvmodels::RemoteAudioParamObj*) {
  return false;
}
bool MeetingRoomStateAdaptor::VideoParamRep(uint64_t, uint64_t, const zvmodels::RemoteVideoParamObj*) {
  return false;
}
bool MeetingRoomStateAdaptor::CameraParamRep(uint64_t, uint64_t, const std::vector<zvmodels::RemoteCameraParamObj>*) {
  return false;
}
bool MeetingRoomStateAdaptor::SetCameraParam(uint64_t, uint64_t, const zvmodels::RemoteCameraParamObj*) {
  return false;
}
bool MeetingRoomStateAdaptor::LoginReq(const std::string&, uint64_t, uint64_t, const std::string&, uint8_t,
                                       const std::string&, int64_t, const std::string&) {
  return false;
}
// AVMixParamReq can ask for the mix parameters, but they cannot be set from here.
bool MeetingRoomStateAdaptor::SetAVMixParam(bool, const zvmodels::AudioMixParamObj*,
                                            const zvmodels::VideoMixParamObj*) {
  return false;
}
bool MeetingRoomStateAdaptor::SetOSDParam(const zvmodels::VideoOSDParamObj*) { return false; }
bool MeetingRoomStateAdaptor::StartQuickRollCall(uint64_t, const std::vector<uint64_t>&, const _guid_adaptor&,
                                                 uint64_t) {
  return false;
}
// Roll calls are left out in both directions, as the sink's overrides for starting, stopping and
// acknowledging them are empty as well.
bool MeetingRoomStateAdaptor::StopQuickRollCall(uint64_t, const std::vector<uint64_t>&, const _guid_adaptor&) {
  return false;
}
bool MeetingRoomStateAdaptor::AckQuickRollCall(uint64_t, uint64_t, const _guid_adaptor&) { return false; }
// Starting, stopping and closing a vote are sent; broadcasting its result is not. The sink still
// takes such broadcasts from the core in OnBrdVoteResult.
bool MeetingRoomStateAdaptor::BrdVoteResult(uint64_t, const std::vector<uint64_t>&, const zvmodels::VoteInfoObj*) {
  return false;
}
// Group rooms cannot be created, entered or closed from here, though the sink does not drop
// OnUserGroupStateMsg and OnUserEnterMainRoomRep.
bool MeetingRoomStateAdaptor::CreateGroupRoom(const std::vector<zvmodels::GroupRoomInfoObj>*) { return false; }
bool MeetingRoomStateAdaptor::EnterGroupRoomReq(uint64_t, const std::map<uint64_t, zvmodels::GroupRoomUserObj>*) {
  return false;
}
bool MeetingRoomStateAdaptor::EnterMainRoomReq(const std::vector<uint64_t>&) { return false; }
bool MeetingRoomStateAdaptor::UserGroupState(uint64_t, uint8_t) { return false; }
bool MeetingRoomStateAdaptor::CloseGroupRoom(const std::vector<uint64_t>&, uint16_t) { return false; }
bool MeetingRoomStateAdaptor::ClientWaterMark(uint64_t) { return false; }
bool MeetingRoomStateAdaptor::ClientWaterMarkRet(uint64_t, uint64_t) { return false; }
bool MeetingRoomStateAdaptor::WaterMarkStat(bool, int64_t) { return false; }
// The call commands have no counterpart in the sink either: its overrides for invitations,
// hang-ups and call states are empty.
bool MeetingRoomStateAdaptor::CallInvitation(const std::string&) { return false; }
bool MeetingRoomStateAdaptor::CallInvitationByList(const std::vector<std::string>&) { return false; }
bool MeetingRoomStateAdaptor::Hangup(const std::string&) { return false; }
bool MeetingRoomStateAdaptor::HangupByList(const std::vector<std::string>&) { return false; }
bool MeetingRoomStateAdaptor::GetInvitationList(uint64_t, uint64_t) { return false; }

}  // namespace zvadaptors
