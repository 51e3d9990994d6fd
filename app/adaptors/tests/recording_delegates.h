// Delegates that write down every call they get, one line each ("OnUserLeave
// 1002"), and whether it came on the main thread: the windows' stand-ins in
// the adaptors' tests. A line holds the values the window would show.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/adaptors/meeting/meeting_room_state_delegate.h"
#include "app/adaptors/state/state_delegates.h"
#include "platform/main_run_loop.h"

namespace adaptorstest {

// Turns delegate calls into text lines that tests compare as strings. An override in either
// recorder formats its arguments with N or S and hands the line to a private Add, which passes it
// to the Journal the test supplied; the Journal counts the thread, stores the line and then runs
// the test's hook, all before the delegate call returns. Two recorders on one Journal give a
// single sequence in order of arrival. Tests match exact text, so changing a line's format changes
// what they must expect. N widens first, so a bool prints as 0 or 1 and a uint8_t as a number, not
// a character.
inline std::string N(uint64_t value) { return std::to_string(value); }
// Keeps the sign of results and codes: -1 prints as "-1" here, where N would print
// 18446744073709551615.
inline std::string S(int64_t value) { return std::to_string(value); }

// The lines, and the calls that came off the main thread. Shared by the
// recorders so that a test can read them after a recorder is gone.
struct Journal {
  std::vector<std::string> lines;
  // Counts calls, not threads: three calls from one worker thread add 3.
  int offMainThread = 0;
  // Called after each line (tests hook steps of a road on it).
  std::function<void(const std::string&)> onLine;

  // No lock is taken, so adding and reading must not overlap between threads.
  void Add(std::string line) {
    // Without a main loop (plain unit tests) every thread counts as main.
    if (platform::MainRunLoop::Main().IsAlive() && !platform::MainRunLoop::IsMainThread()) ++offMainThread;
    // Copied, not moved, because the hook below still needs the text.
    lines.push_back(line);
    // The line is already stored, so the hook can find it with Has. A hook may cause another
    // delegate call, which nests here and appends its line after this one; passing the local
    // string and not lines.back() keeps the hook's reference valid if that append reallocates the
    // vector.
    if (onLine) onLine(line);
  }
  // Compares whole lines: "OnUserLeave 100" does not match a stored "OnUserLeave 1002".
  bool Has(const std::string& line) const {
    for (const std::string& l : lines)
      if (l == line) return true;
    return false;
  }
  // With position 0, rfind tests only the start of the line. The prefix need not end at a word:
  // "OnUserEnter" also finds "OnUserEnterMainRoomRep 1002", so add the trailing space to mean one
  // method.
  bool HasPrefix(const std::string& prefix) const {
    for (const std::string& l : lines)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
  // Returns copies in order of arrival, which stay usable when more lines are added; empty when
  // nothing matches.
  std::vector<std::string> WithPrefix(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : lines)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
};

// One object can stand in for all four delegates, and methods that the bases declare alike share
// one override and so one line. The line does not tell through which base the call came.
class RecordingStateDelegate : public zvadaptors::LoginStateDelegate,
                               public zvadaptors::SelectRoomStateDelegate,
                               public zvadaptors::StartupRoomStateDelegate,
                               public zvadaptors::NoneStateDelegate {
 public:
  // The journal is borrowed and used without a null check, so it must exist and outlive the
  // recorder's last call.
  explicit RecordingStateDelegate(Journal* journal) : m_pJournal(journal) {}
  // Read after the line is added, so an onLine hook can still set the reply to the very question
  // it has just seen.
  bool answer = true;  // what the questions answer

  void enterIntoLoginView() override { Add("enterIntoLoginView"); }
  // Shared by the login, room-list and start-up windows' protocols.
  void OnSessionClosed() override { Add("OnSessionClosed"); }
  void OnActionResult(int64_t result) override { Add("OnActionResult " + S(result)); }
  void OnSessionCreateFailed() override { Add("OnSessionCreateFailed"); }
  bool OnNotNeedUpdate() override {
    Add("OnNotNeedUpdate");
    return answer;
  }
  // The URLs follow in the order given: forced, "2.0" and the URLs a and b make "OnNeedUpdate 1
  // 2.0 a b". Without URLs the line ends after the version.
  bool OnNeedUpdate(bool forced, const std::string& version, const std::vector<std::string>& urls) override {
    std::string line = "OnNeedUpdate " + N(forced) + " " + version;
    for (const std::string& url : urls) line += " " + url;
    Add(line);
    return answer;
  }
  // The count comes first, then the room ids in list order: rooms 7 and 9 make "LoadRoomList 2 7
  // 9". An empty list still leaves "LoadRoomList 0".
  void LoadRoomList(const std::vector<zvmodels::RoomInfoObj>& rooms) override {
    std::string line = "LoadRoomList " + N(rooms.size());
    for (const auto& room : rooms) line += " " + N(room.dwRoomID);
    Add(line);
  }
  void ResetRoomList() override { Add("ResetRoomList"); }
  void OnUserCancel() override { Add("OnUserCancel"); }
  void OnState(int64_t step) override { Add("OnState " + S(step)); }
  bool InputRoomPassword() override {
    Add("InputRoomPassword");
    return answer;
  }

 private:
  void Add(std::string line) { m_pJournal->Add(std::move(line)); }
  Journal* m_pJournal;
};

// Objects are cut down to a few fields, so a test sees no difference in the fields left out. The
// journal is borrowed here too.
class RecordingMeetingDelegate : public zvadaptors::MeetingRoomStateDelegate {
 public:
  explicit RecordingMeetingDelegate(Journal* journal) : m_pJournal(journal) {}

  void OnUserOnline(const RoomUserInfoObj& u) override { Add("OnUserOnline " + N(u.dwUserID) + " " + u.strNickName); }
  void OnUserEnter(const RoomUserInfoObj& u) override { Add("OnUserEnter " + N(u.dwUserID) + " " + u.strNickName); }
  void OnUserLeave(uint64_t u) override { Add("OnUserLeave " + N(u)); }
  void OnSyncOver(bool v) override { Add("OnSyncOver " + N(v)); }
  void OnUserAVInfoState(uint64_t u) override { Add("OnUserAVInfoState " + N(u)); }
  void OnUserAudioState(uint64_t u, uint8_t id, uint8_t s) override {
    Add("OnUserAudioState " + N(u) + " " + N(id) + " " + N(s));
  }
  void OnUserDataState(uint64_t u, uint8_t s) override { Add("OnUserDataState " + N(u) + " " + N(s)); }
  // Keeps the argument order, s before id, the reverse of OnUserAudioState: u 1002, s 1, id 0 make
  // "OnUserVideoState 1002 1 0".
  void OnUserVideoState(uint64_t u, uint8_t s, uint8_t id) override {
    Add("OnUserVideoState " + N(u) + " " + N(s) + " " + N(id));
  }
  void OnUserVNCState(uint64_t u, uint8_t s) override { Add("OnUserVNCState " + N(u) + " " + N(s)); }
  void OnUserVNCAudioState(uint64_t u, uint8_t id) override { Add("OnUserVNCAudioState " + N(u) + " " + N(id)); }
  void OnUserMediaShare(uint64_t u, uint8_t a, uint8_t v, uint8_t s) override {
    Add("OnUserMediaShare " + N(u) + " " + N(a) + " " + N(v) + " " + N(s));
  }
  void OnUserAudioOutMute(uint64_t u, uint8_t m) override { Add("OnUserAudioOutMute " + N(u) + " " + N(m)); }
  void OnUserPrivateTalkState(uint64_t o, uint64_t u, uint64_t d, uint8_t s, uint8_t old) override {
    Add("OnUserPrivateTalkState " + N(o) + " " + N(u) + " " + N(d) + " " + N(s) + " " + N(old));
  }
  // Four numbers against the five of OnUserPrivateTalkState, as no old state is written.
  void OnProprcessUserPrivateTalkState(const zvmodels::PrivatetalkInfoObj& p) override {
    Add("OnProprcessUserPrivateTalkState " + N(p.dwOptUserID) + " " + N(p.dwStateUserID) + " " + N(p.dwDstUserID) +
        " " + N(p.bPrivateTalkState));
  }
  void OnUserUpdateInfo(const RoomUserInfoObj& u) override {
    Add("OnUserUpdateInfo " + N(u.dwUserID) + " " + u.strNickName);
  }
  void OnUserWBMarkState(uint64_t u, uint8_t s) override { Add("OnUserWBMarkState " + N(u) + " " + N(s)); }
  void OnUserRight(uint64_t u, uint8_t r) override { Add("OnUserRight " + N(u) + " " + N(r)); }
  void OnUserEnableChat(uint64_t u, bool e) override { Add("OnUserEnableChat " + N(u) + " " + N(e)); }
  void OnUserKicked(uint64_t u) override { Add("OnUserKicked " + N(u)); }
  void OnUserGroupStateMsg(uint64_t u, uint8_t s) override { Add("OnUserGroupStateMsg " + N(u) + " " + N(s)); }
  void OnUserEnterMainRoomRep(uint64_t u) override { Add("OnUserEnterMainRoomRep " + N(u)); }
  void OnSetRoomMode(uint8_t v) override { Add("OnSetRoomMode " + N(v)); }
  void OnSetRoomLock(uint8_t v) override { Add("OnSetRoomLock " + N(v)); }
  void OnSetRoomRecord(uint8_t v) override { Add("OnSetRoomRecord " + N(v)); }
  void OnRoomEnableChat(bool v) override { Add("OnRoomEnableChat " + N(v)); }
  void OnRoomEnableP2PChat(bool v) override { Add("OnRoomEnableP2PChat " + N(v)); }
  void OnRoomEnablePubChat(bool v) override { Add("OnRoomEnablePubChat " + N(v)); }
  void OnRoomEnableSendFile(bool v) override { Add("OnRoomEnableSendFile " + N(v)); }
  void OnRoomEnableSaveWB(bool v) override { Add("OnRoomEnableSaveWB " + N(v)); }
  void OnRoomReservePresenterVideo(bool v) override { Add("OnRoomReservePresenterVideo " + N(v)); }
  void OnRoomEnableVoiceMotivation(bool v) override { Add("OnRoomEnableVoiceMotivation " + N(v)); }
  void OnReqChairRightRet(uint8_t r, int64_t result) override { Add("OnReqChairRightRet " + N(r) + " " + S(result)); }
  void OnSilentNotify() override { Add("OnSilentNotify"); }
  void OnCloseRoom(int64_t r) override { Add("OnCloseRoom " + S(r)); }
  void OnSetWaterMark(bool on, int64_t t) override { Add("OnSetWaterMark " + N(on) + " " + S(t)); }
  // The message goes last, so spaces in it cannot be taken for another field.
  void OnChatMsg(const zvmodels::ChatMsgInfoObj& m) override {
    Add("OnChatMsg " + S(m.src_user_id) + " " + S(m.dst_user_id) + " " + m.msg);
  }
  void OnWndState(const zvmodels::RoomWndStateObj& s, bool valid, bool perScreen) override {
    Add("OnWndState " + S(s.layoutMode) + " " + N(valid) + " " + N(perScreen));
  }
  // The name stands before the final flag and may hold spaces, so compare the whole line and do
  // not split it.
  void OnKnockUserNotify(uint64_t u, const std::string& name, bool inLine) override {
    Add("OnKnockUserNotify " + N(u) + " " + name + " " + N(inLine));
  }
  void OnSysMsg(int64_t code, const std::string& text) override { Add("OnSysMsg " + S(code) + " " + text); }
  void OnVideoPollPreNotify(uint64_t s, uint64_t u, uint8_t id, uint64_t t) override {
    Add("OnVideoPollPreNotify " + N(s) + " " + N(u) + " " + N(id) + " " + N(t));
  }
  void OnVideoPollingStateNotify(const zvmodels::VideoPollingStateObj& p) override {
    Add("OnVideoPollingStateNotify " + N(p.id) + " " + S(p.operate) + " " + N(p.screen) + " " + N(p.position));
  }
  void OnVNCControlState(uint64_t s, uint64_t d, uint8_t v) override {
    Add("OnVNCControlState " + N(s) + " " + N(d) + " " + N(v));
  }
  // Of the device list only the length is written, not the devices.
  void OnAudioParamRep(uint64_t s, uint64_t d, const zvmodels::RemoteAudioParamObj& p) override {
    Add("OnAudioParamRep " + N(s) + " " + N(d) + " " + S(p.param.nCapVolume) + " " + N(p.lsCapDevice.size()));
  }
  void OnVideoParamRep(uint64_t s, uint64_t d, const zvmodels::RemoteVideoParamObj& p) override {
    Add("OnVideoParamRep " + N(s) + " " + N(d) + " " + S(p.nMaxVideoWidth) + " " + N(p.lsVideoParam.size()));
  }
  void OnSetAudioParamByRemote(const zvmodels::AudioParamObj& p) override {
    Add("OnSetAudioParamByRemote " + S(p.nCapVolume));
  }
  void OnSetVideoParamByRemote(const zvmodels::VideoParamObj& p) override {
    Add("OnSetVideoParamByRemote " + S(p.nFrameRate));
  }
  void OnStartVote(uint64_t s, const zvmodels::VoteInfoObj& v) override {
    Add("OnStartVote " + N(s) + " " + N(v.voteID) + " " + v.name);
  }
  void OnStopVote(uint64_t s, uint64_t v) override { Add("OnStopVote " + N(s) + " " + N(v)); }
  void OnCloseVote(uint64_t s, uint64_t v) override { Add("OnCloseVote " + N(s) + " " + N(v)); }
  void OnBrdVoteResult(uint64_t s, const zvmodels::VoteInfoObj& v) override {
    Add("OnBrdVoteResult " + N(s) + " " + N(v.voteID) + " " + v.name);
  }
  // Each item adds its index and the size of its select list: item 1 with two entries and item 2
  // with none end the line in "1:2 2:0".
  void OnVoteResult(uint64_t s, uint64_t v, bool giveUp, const std::vector<zvmodels::VoteResultItemObj>& r) override {
    std::string line = "OnVoteResult " + N(s) + " " + N(v) + " " + N(giveUp);
    for (const auto& item : r) line += " " + S(item.itemIndex) + ":" + N(item.itemSelectList.size());
    Add(line);
  }
  void OnAddFile(const zvmodels::FileListItemObj& f) override { Add("OnAddFile " + f.guidFile + " " + f.strFileName); }
  void OnDelFile(const std::string& g) override { Add("OnDelFile " + g); }
  void OnAddDir(const zvmodels::FileListItemObj& f) override { Add("OnAddDir " + f.guidFile + " " + f.strFileName); }
  void OnDelDir(const std::string& g) override { Add("OnDelDir " + g); }
  // The brackets keep an empty name visible as "[]" and set a name with spaces apart from the
  // number after it.
  void OnRenameRep(const std::string& g, const std::string& name, uint64_t r) override {
    Add("OnRenameRep " + g + " [" + name + "] " + N(r));
  }
  void OnMoveFileRep(const std::string& g, const std::string& p, uint64_t r) override {
    Add("OnMoveFileRep " + g + " " + p + " " + N(r));
  }
  void OnSessionReconnecting(uint64_t s) override { Add("OnSessionReconnecting " + N(s)); }
  void OnSessionReconnected(uint64_t s) override { Add("OnSessionReconnected " + N(s)); }
  // Carries a number, unlike the state recorder's bare "OnSessionClosed". On a shared journal
  // Has("OnSessionClosed") finds only the bare line, while HasPrefix finds both.
  void OnSessionClosed(uint64_t s) override { Add("OnSessionClosed " + N(s)); }
  void OnAVMPLoginResult(int32_t r) override { Add("OnAVMPLoginResult " + S(r)); }
  // Only the user id is written here, without the nickname that OnUserOnline adds.
  void OnMainRoomUserOnline(const RoomUserInfoObj& u) override { Add("OnMainRoomUserOnline " + N(u.dwUserID)); }
  void OnMainRoomUserEnter(const RoomUserInfoObj& u) override { Add("OnMainRoomUserEnter " + N(u.dwUserID)); }
  void OnMainRoomUserLeave(uint64_t u) override { Add("OnMainRoomUserLeave " + N(u)); }
  void OnMainRoomUserAVInfoState(uint64_t u) override { Add("OnMainRoomUserAVInfoState " + N(u)); }

 private:
  void Add(std::string line) { m_pJournal->Add(std::move(line)); }
  Journal* m_pJournal;
};

}  // namespace adaptorstest
