// Recording stand-ins for what the meeting window owns and uses: every call
// on a panel, window, the menu, the commands, the recorder or the view is
// written to one shared list as "who.what(arguments)", so a test states the
// calls it expects in order. The meeting data is a small table of users the
// test fills. Main thread only.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/meeting/frame/main_frame_ctrl.h"

namespace frame_test {

using Calls = std::vector<std::string>;
using zvframe::BlockList;
using zvmodels::RoomUserInfoObj;
using zvmodels::RoomWndStateObj;

// Everything numeric goes through uint64_t, so a bool prints as 0 or 1 and a uint8_t as a number,
// not as a character. A negative int32_t wraps: S(-1) gives 18446744073709551615, which is what an
// expectation would have to spell out.
inline std::string S(uint64_t v) { return std::to_string(v); }

// "layout/split/ids/fullid" of a state, for compact expectations.
inline std::string StateText(const RoomWndStateObj& s) {
  // The ids are joined in the order `idSet` yields them. A state with layout 1, split 4, ids 2 and
  // 7 and full block type 3, id 9 gives "1/4/{2,7}/3:9". Fields of the state outside these do not
  // show, so two different states can have the same text.
  std::string ids;
  for (int32_t id : s.fullArea.idSet) ids += (ids.empty() ? "" : ",") + std::to_string(id);
  return std::to_string(s.layoutMode) + "/" + std::to_string(s.splitArea.userData) + "/{" + ids + "}/" +
         std::to_string(s.fullDataBlock.dataType) + ":" + std::to_string(s.fullDataBlock.dataID);
}

// One Log is shared by pointer among all the parts of a Rig, which is what makes the order of
// calls between different parts testable. The parts do not own it, so it has to outlive them.
struct Log {
  Calls calls;
  void Add(std::string call) { calls.push_back(std::move(call)); }
  // The calls whose text starts with `prefix`.
  Calls Starting(const std::string& prefix) const {
    // The result is a copy and the log itself keeps its calls, unlike `Rig::Take`, which empties
    // it. They stay in the order in which they were made.
    Calls out;
    for (const auto& c : calls) {
      // Searching backwards from position 0 can match only at the very start, so this is a "starts
      // with" test: "chat." finds "chat.destroy()" but not a call that has "chat." among its
      // arguments.
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    }
    return out;
  }
};

// This part has no place of its own in the window's panels: it lives inside `Users` and is reached
// through `documentsVC()`. Its calls carry the prefix "docs." all the same, so they can be told
// from the user panel's.
class Docs : public zvframe::DVNZVDocumentsViewCtrl {
 public:
  explicit Docs(Log* log) : log_(log) {}
  void addDocument(const zvmodels::FileListItemObj& item, bool dir) override {
    log_->Add("docs.addDocument(" + item.guidFile + "," + S(dir) + ")");
  }
  void deleteDocument(const std::string& guid, bool dir) override {
    log_->Add("docs.deleteDocument(" + guid + "," + S(dir) + ")");
  }
  void renameRep(const std::string& guid, const std::string& name) override {
    log_->Add("docs.renameRep(" + guid + "," + name + ")");
  }
  void closeDocumentsMenu() override { log_->Add("docs.closeDocumentsMenu()"); }

 private:
  Log* log_;
};

class Users : public zvframe::DVNZVViewMeetingUserCtrl {
 public:
  // The inner documents part gets the same log, so its calls fall in order among those of the user
  // panel.
  explicit Users(Log* log) : log_(log), docs_(log) {}
  void OnUserEnter(const RoomUserInfoObj& u) override { log_->Add("user.OnUserEnter(" + S(u.dwUserID) + ")"); }
  void OnUserLeave(uint64_t id) override { log_->Add("user.OnUserLeave(" + S(id) + ")"); }
  void UpdateUserInfo(const RoomUserInfoObj& u) override { log_->Add("user.UpdateUserInfo(" + S(u.dwUserID) + ")"); }
  void OnUserUpdateByUserID(uint64_t id) override { log_->Add("user.OnUserUpdateByUserID(" + S(id) + ")"); }
  void updateUserState(const RoomUserInfoObj& u) override { log_->Add("user.updateUserState(" + S(u.dwUserID) + ")"); }
  void hideMenu(uint64_t id) override { log_->Add("user.hideMenu(" + S(id) + ")"); }
  void setWndState(const RoomWndStateObj& s) override { log_->Add("user.setWndState(" + StateText(s) + ")"); }
  // Only the call is recorded; nothing is released here. The object, and the documents part within
  // it, live until their owner deletes them, so calls made after destroy() would still be logged.
  // The same holds for `destroy` in the other panels.
  void destroy() override { log_->Add("user.destroy()"); }
  // The address of a member is handed out, so the pointer is good only as long as this Users
  // object and must not be deleted by whoever gets it. Asking for it is not logged.
  zvframe::DVNZVDocumentsViewCtrl* documentsVC() override { return &docs_; }

 private:
  Log* log_;
  Docs docs_;
};

// All notices are written down with their plain arguments, but a user record is reduced to its id
// and a chat message to its text. A test that cares about other fields of those records cannot see
// them in the log.
class Chat : public zvframe::DVNZVViewChatCtrl {
 public:
  explicit Chat(Log* log) : log_(log) {}
  void OnUserOnline(const RoomUserInfoObj& u) override { log_->Add("chat.OnUserOnline(" + S(u.dwUserID) + ")"); }
  void OnUserEnter(const RoomUserInfoObj& u) override { log_->Add("chat.OnUserEnter(" + S(u.dwUserID) + ")"); }
  void OnUserLeave(uint64_t id) override { log_->Add("chat.OnUserLeave(" + S(id) + ")"); }
  void OnUserUpdateInfo(const RoomUserInfoObj& u) override {
    log_->Add("chat.OnUserUpdateInfo(" + S(u.dwUserID) + ")");
  }
  void OnUserAudioState(uint64_t id, uint8_t st) override {
    log_->Add("chat.OnUserAudioState(" + S(id) + "," + S(st) + ")");
  }
  void OnUserDataState(uint64_t id, uint8_t st) override {
    log_->Add("chat.OnUserDataState(" + S(id) + "," + S(st) + ")");
  }
  void OnRoomEnableChat(bool b) override { log_->Add("chat.OnRoomEnableChat(" + S(b) + ")"); }
  void OnRoomEnableP2PChat(bool b) override { log_->Add("chat.OnRoomEnableP2PChat(" + S(b) + ")"); }
  void OnRoomEnablePubChat(bool b) override { log_->Add("chat.OnRoomEnablePubChat(" + S(b) + ")"); }
  void OnUserEnableChat(uint64_t id, bool b) override {
    log_->Add("chat.OnUserEnableChat(" + S(id) + "," + S(b) + ")");
  }
  void OnUserGroupStateMsg(uint64_t id, uint8_t st) override {
    log_->Add("chat.OnUserGroupStateMsg(" + S(id) + "," + S(st) + ")");
  }
  void OnChatMsg(const zvmodels::ChatMsgInfoObj& m) override { log_->Add("chat.OnChatMsg(" + m.msg + ")"); }
  void OnSysMsg(const std::string& t) override { log_->Add("chat.OnSysMsg(" + t + ")"); }
  void setWndState(const RoomWndStateObj& s) override { log_->Add("chat.setWndState(" + StateText(s) + ")"); }
  // A question is answered from the field and leaves no trace in the log, so how often the window
  // asks does not matter to an expected list of calls.
  bool haveUnreadMessages() override { return unread; }
  void setHaveUnreadMessages(bool b) override {
    // The flag is really kept, so a later `haveUnreadMessages()` gives what was last set. A test
    // can also write `unread` directly, which sets the scene without adding a call to the log.
    unread = b;
    log_->Add("chat.setHaveUnreadMessages(" + S(b) + ")");
  }
  void restoreFromPopWindow() override { log_->Add("chat.restoreFromPopWindow()"); }
  void scrollToEnd() override { log_->Add("chat.scrollToEnd()"); }
  void destroy() override { log_->Add("chat.destroy()"); }
  bool unread = false;

 private:
  Log* log_;
};

// The video area records commands and answers questions from public fields that the test fills
// beforehand. The commands mostly leave those fields alone, so an answer changes only when the
// test changes it; the list given to `resetVideoListByList` is the exception.
class Video : public zvframe::DVNZVViewVideoAreaCtrl {
 public:
  explicit Video(Log* log) : log_(log) {}
  void addUserVideo(uint64_t id, uint8_t m) override { log_->Add("video.addUserVideo(" + S(id) + "," + S(m) + ")"); }
  void OnUserLeave(uint64_t id) override { log_->Add("video.OnUserLeave(" + S(id) + ")"); }
  void OnUserUpdateInfo(const RoomUserInfoObj& u) override {
    log_->Add("video.OnUserUpdateInfo(" + S(u.dwUserID) + ")");
  }
  bool onUserVideoState(uint64_t id, uint8_t st, uint8_t m) override {
    log_->Add("video.onUserVideoState(" + S(id) + "," + S(st) + "," + S(m) + ")");
    // The answer is fixed by the test and does not depend on the user, state or media given.
    // Setting `videoStateAnswer` to false takes the caller down its other branch.
    return videoStateAnswer;
  }
  void removeRecvVideoWhenHaveMain() override { log_->Add("video.removeRecvVideoWhenHaveMain()"); }
  void makeUserVideoToFirst(uint64_t id, uint8_t m) override {
    log_->Add("video.makeUserVideoToFirst(" + S(id) + "," + S(m) + ")");
  }
  BlockList resetVideoListByList(const BlockList* list) override {
    // One method serves two uses. With a list it stores the list, returns an empty one and logs
    // nothing; with null it logs the call and returns the stored positions. A test that expects a
    // reset by list must therefore look at `positions`, not at the log.
    if (list) {
      positions = *list;
      return {};
    }
    log_->Add("video.resetVideoListByList(null)");
    return positions;
  }
  // Only the length is logged and `positions` is not replaced, so a later
  // `resetVideoListByList(nullptr)` still returns the earlier list.
  void setVideoPositionList(const BlockList& l) override { log_->Add("video.setVideoPositionList(" + S(l.size()) + ")"); }
  void OnVideoPollingStateNotify(const zvmodels::VideoPollingStateObj& s) override {
    log_->Add("video.OnVideoPollingStateNotify(" + S(s.id) + ")");
  }
  void resetLocalVideoItem(int32_t i) override { log_->Add("video.resetLocalVideoItem(" + S(i) + ")"); }
  int32_t maxVideoSplitCount() override { return maxSplit; }
  std::optional<zvframe::VideoTileRef> searchItemPollStateID(uint64_t id) override {
    // The test registers tiles by poll id. An id that is not in the map gives nullopt, which
    // stands for "no tile shows this poll".
    auto it = pollTiles.find(id);
    if (it == pollTiles.end()) return std::nullopt;
    return it->second;
  }
  // Only the presence of the key counts. An entry {user, media} stored with the value false is
  // still found, so a tile is taken away by erasing its key.
  bool searchItem(uint64_t user, uint32_t media) override { return tiles.count({user, media}) != 0; }
  void setWndState(const RoomWndStateObj& s) override { log_->Add("video.setWndState(" + StateText(s) + ")"); }
  void viewDidResize() override { log_->Add("video.viewDidResize()"); }
  int32_t splitType() override { return split; }
  bool isSingleVideoFullScreen() override { return singleFull; }
  void setTitleControlsShown(bool b) override { log_->Add("video.setTitleControlsShown(" + S(b) + ")"); }
  // The number is logged but `split` stays as it was, so `splitType()` goes on answering 4 until
  // the test sets the field.
  void setSplit(int32_t n) override { log_->Add("video.setSplit(" + S(n) + ")"); }
  void destroy() override { log_->Add("video.destroy()"); }

  bool videoStateAnswer = true;
  int32_t maxSplit = 16;
  int32_t split = 4;
  bool singleFull = false;
  BlockList positions;
  std::map<uint64_t, zvframe::VideoTileRef> pollTiles;
  std::map<std::pair<uint64_t, uint32_t>, bool> tiles;

 private:
  Log* log_;
};

// Poll calls are logged with the sender and poll ids; the poll's contents and the result items are
// left out. The object is a member of `Data`, reached by the window through `voteManager()` and by
// a test through `votes()`.
class Votes : public zvframe::MultipleVoteManage {
 public:
  explicit Votes(Log* log) : log_(log) {}
  std::optional<std::string> createNewVote(uint64_t id) override {
    log_->Add("votes.createNewVote(" + S(id) + ")");
    // The count goes up before it is compared, so calls one to five return nullopt and the sixth
    // is the first to return the text (6 > 5). Refused calls are logged and counted too, and the
    // limit is never reset unless the test sets `created` back.
    if (++created > 5) return std::string("too many polls");
    return std::nullopt;
  }
  void OnStartVote(uint64_t s, const zvmodels::VoteInfoObj&) override { log_->Add("votes.OnStartVote(" + S(s) + ")"); }
  void OnStopVote(uint64_t s, uint64_t v) override { log_->Add("votes.OnStopVote(" + S(s) + "," + S(v) + ")"); }
  void OnCloseVote(uint64_t s, uint64_t v) override { log_->Add("votes.OnCloseVote(" + S(s) + "," + S(v) + ")"); }
  void OnBrdVoteResult(uint64_t s, const zvmodels::VoteInfoObj&) override {
    log_->Add("votes.OnBrdVoteResult(" + S(s) + ")");
  }
  void OnVoteResult(uint64_t s, uint64_t v, bool g, const std::vector<zvmodels::VoteResultItemObj>&) override {
    log_->Add("votes.OnVoteResult(" + S(s) + "," + S(v) + "," + S(g) + ")");
  }
  int created = 0;

 private:
  Log* log_;
};

// Shared documents, whiteboards and desktop sharing end up here as log lines. Creating things
// always succeeds in this part: the three methods that can return an error text return nullopt, so
// the failure path needs another part in its place.
class Data : public zvframe::DVNZVViewMeetingDataAreaCtrl {
 public:
  explicit Data(Log* log) : log_(log), votes_(log) {}
  void OnUserVNCState(uint64_t id, uint8_t s) override { log_->Add("data.OnUserVNCState(" + S(id) + "," + S(s) + ")"); }
  void OnUserVNCAudioState(uint64_t id, uint8_t s) override {
    log_->Add("data.OnUserVNCAudioState(" + S(id) + "," + S(s) + ")");
  }
  void OnUserMediaShare(uint64_t id, uint8_t a, uint8_t v, uint8_t s) override {
    log_->Add("data.OnUserMediaShare(" + S(id) + "," + S(a) + "," + S(v) + "," + S(s) + ")");
  }
  void OnUserWBMarkState(uint64_t id, uint8_t s) override {
    log_->Add("data.OnUserWBMarkState(" + S(id) + "," + S(s) + ")");
  }
  void OnUserDataState(uint64_t id, uint8_t s) override {
    log_->Add("data.OnUserDataState(" + S(id) + "," + S(s) + ")");
  }
  void closeUserVNC(uint64_t id) override { log_->Add("data.closeUserVNC(" + S(id) + ")"); }
  void closeUserMediaShare(uint64_t id) override { log_->Add("data.closeUserMediaShare(" + S(id) + ")"); }
  void resetVncSession() override { log_->Add("data.resetVncSession()"); }
  void UpdateWBBtnPage(bool b) override { log_->Add("data.UpdateWBBtnPage(" + S(b) + ")"); }
  void activeWB(uint64_t id) override { log_->Add("data.activeWB(" + S(id) + ")"); }
  std::optional<std::string> newWB() override {
    log_->Add("data.newWB()");
    return std::nullopt;
  }
  std::optional<std::string> newPictureWithFilePath(const std::string& p) override {
    log_->Add("data.newPictureWithFilePath(" + p + ")");
    return std::nullopt;
  }
  std::optional<std::string> convertWithFilePath(const std::string& p) override {
    log_->Add("data.convertWithFilePath(" + p + ")");
    return std::nullopt;
  }
  // The name differs from `OnUserVNCState` above only by the missing "On", and `Commands` has a
  // `UserVNCState` as well. The log tells the three apart as "data.UserVNCState",
  // "data.OnUserVNCState" and "cmd.UserVNCState".
  void UserVNCState(uint64_t id, uint8_t s) override { log_->Add("data.UserVNCState(" + S(id) + "," + S(s) + ")"); }
  void setWndState(const RoomWndStateObj& s, bool n) override {
    log_->Add("data.setWndState(" + StateText(s) + "," + S(n) + ")");
  }
  void viewDidResize() override { log_->Add("data.viewDidResize()"); }
  int32_t getActiveDataType() override { return 0; }
  int32_t selectedItemType() override { return 0; }
  int32_t getTabAreaDataBlockListAndSelectItemPos(BlockList* list) override {
    *list = tabs;
    return selected;
  }
  zvframe::MultipleVoteManage* voteManager() override { return &votes_; }
  void destroy() override { log_->Add("data.destroy()"); }
  BlockList tabs;
  int32_t selected = 0;
  // This gives the recording type itself, so a test can read or preset `created`, while
  // `voteManager()` gives the same object through its interface.
  Votes& votes() { return votes_; }

 private:
  Log* log_;
  Votes votes_;
};

// The status bar keeps no state; the log is all there is to check. Of the audio parameters only
// the capture volume is written, so a change in another one gives the same line.
class Status : public zvframe::DVNZVViewStatusBarCtrl {
 public:
  explicit Status(Log* log) : log_(log) {}
  void OnUserUpdateInfo(const RoomUserInfoObj& u) override {
    log_->Add("status.OnUserUpdateInfo(" + S(u.dwUserID) + ")");
  }
  void updateInlineCount() override { log_->Add("status.updateInlineCount()"); }
  void setWndState(const RoomWndStateObj& s) override { log_->Add("status.setWndState(" + StateText(s) + ")"); }
  void OnSetAudioParam(const zvmodels::AudioParamObj& p) override {
    log_->Add("status.OnSetAudioParam(" + S(p.nCapVolume) + ")");
  }
  void initStatusBar() override { log_->Add("status.initStatusBar()"); }
  void destroy() override { log_->Add("status.destroy()"); }

 private:
  Log* log_;
};

// One class plays both layout panels. The name given at construction becomes the prefix of the log
// line, so a state sent to both appears as "lr.setWndState(...)" and "lcr.setWndState(...)" and
// each can be looked for alone.
class Layout : public zvframe::DVNZVViewMeetingLayoutCtrl {
 public:
  Layout(Log* log, const char* name) : log_(log), name_(name) {}
  void setWndState(const RoomWndStateObj& s) override { log_->Add(name_ + ".setWndState(" + StateText(s) + ")"); }

 private:
  Log* log_;
  std::string name_;
};

// Showing and closing really change `visible`, so the window can be seen to treat an open settings
// window differently from a closed one. It starts closed, and asking `isVisible()` is not logged.
class LayoutSet : public zvframe::DVNZVWndLayoutSetCtrl {
 public:
  explicit LayoutSet(Log* log) : log_(log) {}
  void showZVWindow() override {
    visible = true;
    log_->Add("layoutset.showZVWindow()");
  }
  bool isVisible() override { return visible; }
  void close() override {
    visible = false;
    log_->Add("layoutset.close()");
  }
  void setWndState(const RoomWndStateObj& s) override { log_->Add("layoutset.setWndState(" + StateText(s) + ")"); }
  void itemChangeStandard() override { log_->Add("layoutset.itemChangeStandard()"); }
  void itemChangeTrain() override { log_->Add("layoutset.itemChangeTrain()"); }
  void itemChangeSplit(int32_t n) override { log_->Add("layoutset.itemChangeSplit(" + S(n) + ")"); }
  bool visible = false;

 private:
  Log* log_;
};

// Showing this window is logged but no visibility is kept. `videoResolution()` answers from
// `resolutions`, and a set of remote video parameters is logged by its size alone, such as
// "640x480".
class SystemSet : public zvframe::DVNZVWndSystemSetCtrl {
 public:
  explicit SystemSet(Log* log) : log_(log) {}
  void showZVWindow() override { log_->Add("systemset.showZVWindow()"); }
  void initDefaultCarema() override { log_->Add("systemset.initDefaultCarema()"); }
  void initVideoDeviceParam() override { log_->Add("systemset.initVideoDeviceParam()"); }
  void initVideo() override { log_->Add("systemset.initVideo()"); }
  int32_t videoResolution() override { return resolutions; }
  void remoteSystemSet(const zvmodels::VideoParamObj& p) override {
    log_->Add("systemset.remoteSystemSet(" + S(p.nWidth) + "x" + S(p.nHeigth) + ")");
  }
  int32_t resolutions = 3;

 private:
  Log* log_;
};

// Rig keeps no pointer to this part, so a test sees it only through the lines starting with
// "remoteset.". The parameters themselves are not logged, only the two ids that come with them.
class RemoteSet : public zvframe::DVNZVRemoteSystemSetCtrl {
 public:
  explicit RemoteSet(Log* log) : log_(log) {}
  void OnAudioParamRep(uint64_t s, uint64_t d, const zvmodels::RemoteAudioParamObj&) override {
    log_->Add("remoteset.OnAudioParamRep(" + S(s) + "," + S(d) + ")");
  }
  void OnVideoParamRep(uint64_t s, uint64_t d, const zvmodels::RemoteVideoParamObj&) override {
    log_->Add("remoteset.OnVideoParamRep(" + S(s) + "," + S(d) + ")");
  }

 private:
  Log* log_;
};

// No method here changes `visible`, which starts false; a test sets it through `Rig::localSet` to
// have the window find the local settings open.
class LocalSet : public zvframe::DVNZVLocalSystemSetCtrl {
 public:
  explicit LocalSet(Log* log) : log_(log) {}
  bool isVisible() override { return visible; }
  void removeSystemAudioListen() override { log_->Add("localset.removeSystemAudioListen()"); }
  void remoteAudioSetWithParameter(const zvmodels::AudioParamObj&) override {
    log_->Add("localset.remoteAudioSetWithParameter()");
  }
  void remoteVideoSetWithParameter(const zvmodels::VideoParamObj& p) override {
    log_->Add("localset.remoteVideoSetWithParameter(" + S(p.nWidth) + ")");
  }
  bool visible = false;

 private:
  Log* log_;
};

// The menu logs enabled flags and states as 0/1 and numbers. Unlike the panels it is not given
// over to the window: Rig holds it as a member and passes its address, so it is still there when
// the window has gone.
class Menu : public zvframe::ZVMainMenuController {
 public:
  explicit Menu(Log* log) : log_(log) {}
  void setEnabledMeetingMenu(bool b) override { log_->Add("menu.setEnabledMeetingMenu(" + S(b) + ")"); }
  void setEnabledLayoutMenu(bool b) override { log_->Add("menu.setEnabledLayoutMenu(" + S(b) + ")"); }
  void updateChairMenuItem(bool e, bool c) override {
    log_->Add("menu.updateChairMenuItem(" + S(e) + "," + S(c) + ")");
  }
  void updateMainMenuItem(bool e, uint8_t s) override {
    log_->Add("menu.updateMainMenuItem(" + S(e) + "," + S(s) + ")");
  }
  void updateSpeakerMenuItem(bool e, uint8_t s) override {
    log_->Add("menu.updateSpeakerMenuItem(" + S(e) + "," + S(s) + ")");
  }
  void updateDesktopShareMenuItem(bool e, uint8_t s) override {
    log_->Add("menu.updateDesktopShareMenuItem(" + S(e) + "," + S(s) + ")");
  }
  void setWhiteBoardEnabled(bool b) override { log_->Add("menu.setWhiteBoardEnabled(" + S(b) + ")"); }
  void setMeetingTarget(zvframe::MainMenuTarget* t) override {
    // The target is kept so that a test can choose menu items by calling it as the real menu
    // would. An address would differ from run to run, so the log says only "frame" or "null".
    target = t;
    log_->Add(std::string("menu.setMeetingTarget(") + (t ? "frame" : "null") + ")");
  }
  void initSplitScreenMenu() override { log_->Add("menu.initSplitScreenMenu()"); }
  void setWndState(const RoomWndStateObj& s) override { log_->Add("menu.setWndState(" + StateText(s) + ")"); }
  zvframe::MainMenuTarget* target = nullptr;

 private:
  Log* log_;
};

// Requests to the room end here: nothing answers them, so a test that needs the room's reply has
// to deliver the notice to the window itself.
class Commands : public zvframe::MeetingRoomCommands {
 public:
  explicit Commands(Log* log) : log_(log) {}
  void ReqChairRight(bool a, const std::string& p) override {
    log_->Add("cmd.ReqChairRight(" + S(a) + "," + p + ")");
  }
  void UserDataState(uint64_t u, uint8_t s) override { log_->Add("cmd.UserDataState(" + S(u) + "," + S(s) + ")"); }
  void UserAudioState(uint64_t u, uint8_t id, uint8_t s) override {
    log_->Add("cmd.UserAudioState(" + S(u) + "," + S(id) + "," + S(s) + ")");
  }
  void UserVideoState(uint64_t u, uint8_t id, uint8_t s) override {
    log_->Add("cmd.UserVideoState(" + S(u) + "," + S(id) + "," + S(s) + ")");
  }
  void UserVNCState(uint64_t u, uint8_t s) override { log_->Add("cmd.UserVNCState(" + S(u) + "," + S(s) + ")"); }
  void OnWndState(const RoomWndStateObj& s, bool v, bool n) override {
    // The whole state is kept besides its log line, because StateText shows only part of it.
    // `sent.back()` is the last state that went out, and `Rig::Take` does not empty this list.
    sent.push_back(s);
    log_->Add("cmd.OnWndState(" + StateText(s) + "," + S(v) + "," + S(n) + ")");
  }
  void exitMeetingRoom() override { log_->Add("cmd.exitMeetingRoom()"); }
  void resetMeetingRoom() override { log_->Add("cmd.resetMeetingRoom()"); }
  // The number is raised before it is returned, so the first id is 101, then 102 and so on, which
  // lets a test write the ids out beforehand. Taking one is not logged.
  uint64_t voteID() override { return ++vote; }
  std::vector<RoomWndStateObj> sent;
  uint64_t vote = 100;

 private:
  Log* log_;
};

// The meeting's users and configuration, as a table.
class MeetingTable : public zvframe::MeetingData {
 public:
  uint64_t getLocalUserID() override { return local; }
  // The local user is an ordinary row under the id `local`. If the test changes `local` without
  // adding that row, this fails in the same way as for an unknown id.
  bool getLocalUser(RoomUserInfoObj* u) override { return getUser(local, u); }
  bool getUser(uint64_t id, RoomUserInfoObj* u) override {
    auto it = users.find(id);
    // For an unknown id the output is overwritten with an empty record before false is returned,
    // so nothing from an earlier call stays in it. The caller must pass a real pointer in both
    // cases.
    if (it == users.end()) {
      *u = RoomUserInfoObj();
      return false;
    }
    *u = it->second;
    return true;
  }
  bool hasDataUser() override {
    for (const auto& [id, u] : users) {
      // A data state of 2 in one row is enough; users in other data states do not count, and an
      // empty table gives false.
      if (u.bDataState == 2) return true;
    }
    return false;
  }
  bool modifyUser(uint64_t id, const RoomUserInfoObj& u) override {
    // The record is stored under `id` whether or not a row was there, so changing an unknown user
    // adds one. The id inside the record is not adjusted, so the two agree only if the caller sees
    // to it.
    users[id] = u;
    return true;
  }
  bool getCurrentRoomInfo(zvmodels::RoomInfoObj* r) override {
    *r = room;
    return true;
  }
  void getLoginParamFromCache(zvmodels::LoginParamObj* l) override { *l = login; }
  bool ReadClientConfig(zvmodels::ClientConfigObj* c) override {
    // With `configReadable` false the output is left untouched, unlike `getUser`, which empties
    // it. The caller then goes on with whatever the object held before.
    if (!configReadable) return false;
    *c = config;
    return true;
  }
  // Audio parameters are accepted and dropped: both calls report success, nothing is stored, and
  // there is no log line to check.
  bool WriteAudioParam(const zvmodels::AudioParamObj&) override { return true; }
  bool applyAudioParam(const zvmodels::AudioParamObj&) override { return true; }
  bool ReadVideoParam(zvmodels::VideoParamObj* p, uint8_t camera) override {
    auto it = storedVideo.find(camera);
    // A camera without stored parameters gives false and leaves the output as it was, so a test
    // gets the "never saved" case simply by adding no entry for that camera.
    if (it == storedVideo.end()) return false;
    *p = it->second;
    return true;
  }
  void initVideoParam() override {}
  int64_t captureDeviceCount() override { return cameras; }

  RoomUserInfoObj& User(uint64_t id) {
    // Naming a user creates the row if it is missing, and the id is written each time so that row
    // and record agree. The reference stays good while other users are added, since a std::map
    // does not move its elements; erasing this row ends it.
    auto& u = users[id];
    u.dwUserID = id;
    return u;
  }
  uint64_t local = 1;
  std::map<uint64_t, RoomUserInfoObj> users;
  zvmodels::RoomInfoObj room;
  zvmodels::LoginParamObj login;
  zvmodels::ClientConfigObj config;
  bool configReadable = true;
  std::map<uint8_t, zvmodels::VideoParamObj> storedVideo;
  int64_t cameras = 1;
};

// Starting always succeeds. Pausing and restoring are logged but leave `recording` alone, so
// `isRecording()` stays true while paused and turns false only on `stopRecord()`.
class Recorder : public zvframe::MeetingRecorder {
 public:
  explicit Recorder(Log* log) : log_(log) {}
  bool startRecord() override {
    log_->Add("rec.startRecord()");
    recording = true;
    return true;
  }
  void pauseRecord() override { log_->Add("rec.pauseRecord()"); }
  void restoreRecord() override { log_->Add("rec.restoreRecord()"); }
  void stopRecord() override {
    log_->Add("rec.stopRecord()");
    recording = false;
  }
  bool isRecording() override { return recording; }
  std::string recordFilePath() override { return path; }
  bool recording = false;
  std::string path = "/home/u/Documents/Record";

 private:
  Log* log_;
};

// The widgets as a recorder: answers what the test set, logs what is asked.
class View : public zvframe::MainFrameView {
 public:
  explicit View(Log* log) : log_(log) {}
  // Some notices of the view are left empty on purpose of quiet: they neither log nor store, so
  // the window may repeat them without upsetting an expected list of calls. Others below only set
  // a field, and those a test checks through the field.
  void toolBarChanged() override {}
  void setRecordingControlShown(bool b) override { log_->Add("view.setRecordingControlShown(" + S(b) + ")"); }
  void retext() override {}
  bool isVisible() override { return visible; }
  bool isMiniaturized() override { return mini; }
  void miniaturize() override {
    // Miniaturizing leaves `visible` as it was, and `centreAndShow` does not touch `mini`; the two
    // flags are independent and a test may combine them freely.
    mini = true;
    log_->Add("view.miniaturize()");
  }
  void deminiaturize() override {
    mini = false;
    log_->Add("view.deminiaturize()");
  }
  void centreAndShow() override {
    visible = true;
    log_->Add("view.centreAndShow()");
  }
  bool isFullScreen() override { return full; }
  void toggleFullScreen() override {
    log_->Add("view.toggleFullScreen()");
    // The request is logged and counted, but `full` does not change. A test sets `full` itself
    // when it wants the window to find that full screen has been entered or left.
    toggles++;
  }
  void setCentreLayout(zvframe::CentreLayout l) override { centre = l; }
  void setFullView(zvframe::FullView v) override { fullView = v; }
  void beginChairPsdSheet() override {
    // The sheet counts as open at once and until it is ended, so code that first asks whether it
    // is visible behaves as it would with a real sheet. The quit sheet works in the same way.
    chairSheet = true;
    log_->Add("view.beginChairPsdSheet()");
  }
  void endChairPsdSheet() override {
    chairSheet = false;
    log_->Add("view.endChairPsdSheet()");
  }
  bool isChairPsdSheetVisible() override { return chairSheet; }
  // The typed password comes from the test, which fills `password` before it confirms the sheet.
  // Ending the sheet does not clear it, so it carries over to the next one.
  std::u16string chairPsdText() override { return password; }
  // The error is kept but not logged; a test reads `chairError`, which holds the last text given
  // even after the sheet is closed.
  void setChairPsdError(const std::string& t) override { chairError = t; }
  void beginQuitSheet() override {
    quitSheet = true;
    log_->Add("view.beginQuitSheet()");
  }
  void endQuitSheet() override {
    quitSheet = false;
    log_->Add("view.endQuitSheet()");
  }
  bool isQuitSheetVisible() override { return quitSheet; }
  void beginSheetMsg(const std::string& t, const std::string& b, std::function<void()> a) override {
    sheet = true;
    sheetText = t;
    // The action is stored and not run, so nothing happens until the test calls `sheetAction()`,
    // in the place of the person pressing the button. Ending the sheet keeps the text and the
    // action; the next sheet replaces them.
    sheetAction = std::move(a);
    log_->Add("view.beginSheetMsg(" + t + "," + b + ")");
  }
  void endSheetMsg() override {
    sheet = false;
    log_->Add("view.endSheetMsg()");
  }
  bool isSheetMsgVisible() override { return sheet; }
  void beginAlertMsg(const std::string& t, const std::string& b, std::function<void()> a) override {
    alert = true;
    // The alert has its own flag and action, apart from the sheet's, so both can be open together.
    // Its text is found only in the log line.
    alertAction = std::move(a);
    log_->Add("view.beginAlertMsg(" + t + "," + b + ")");
  }
  void endAlertMsg() override {
    alert = false;
    log_->Add("view.endAlertMsg()");
  }
  bool isAlertMsgVisible() override { return alert; }
  // This message leaves no open state behind and its second text is dropped; only the first one
  // can be checked.
  void alertSheet(const std::string& t, const std::string&) override { log_->Add("view.alertSheet(" + t + ")"); }
  void showRecordComplete(const std::string& t) override {
    recordComplete = true;
    log_->Add("view.showRecordComplete(" + t + ")");
  }
  void closeRecordComplete() override {
    recordComplete = false;
    log_->Add("view.closeRecordComplete()");
  }
  bool isRecordCompleteVisible() override { return recordComplete; }
  void showDesktopShareTip() override {
    tip = true;
    log_->Add("view.showDesktopShareTip()");
  }
  // Closing the tip is silent while showing it is logged, so a test checks the closing by the
  // flag.
  void closeDesktopShareTip() override { tip = false; }
  bool isDesktopShareTipVisible() override { return tip; }
  void showShareMenu(const std::vector<zvframe::ShareMenuEntry>& e) override {
    // The entries are kept whole for the test to look at, since the log has only their number.
    // They remain after `closeShareMenu()`, so `shareMenu` and not an empty list tells whether the
    // menu is open.
    menuEntries = e;
    shareMenu = true;
    log_->Add("view.showShareMenu(" + S(e.size()) + ")");
  }
  void closeShareMenu() override { shareMenu = false; }
  bool isShareMenuVisible() override { return shareMenu; }
  void openDocPanel(const std::vector<std::string>&, std::function<void(const std::string&)> chosen) override {
    docPanel = true;
    // Opening the panel is not logged and the list of strings is ignored. The test picks a file by
    // calling `docChosen` with a path; the panel's flag stays true until `endDocPanel()`.
    docChosen = std::move(chosen);
  }
  void endDocPanel() override {
    docPanel = false;
    log_->Add("view.endDocPanel()");
  }
  bool isDocPanelVisible() override { return docPanel; }
  // Whether the chat has been moved to its own window and whether that window is showing are two
  // flags. Closing the window clears only `chatWindow`; the chat counts as moved out until
  // `restoreChatArea()`.
  void makePopupChatWindow() override { chatInPopup = true; }
  bool isChatInPopup() override { return chatInPopup; }
  void showChatWindow() override {
    chatWindow = true;
    log_->Add("view.showChatWindow()");
  }
  bool isChatWindowVisible() override { return chatWindow; }
  void closeChatWindow() override { chatWindow = false; }
  void restoreChatArea() override { chatInPopup = false; }

  // The window starts on the screen with no sheet, panel or menu open, so a test of the first
  // showing has to set `visible` to false beforehand.
  bool visible = true, mini = false, full = false, chairSheet = false, quitSheet = false, sheet = false,
       alert = false, recordComplete = false, tip = false, shareMenu = false, docPanel = false,
       chatInPopup = false, chatWindow = false;
  int toggles = 0;
  std::u16string password;
  std::string chairError, sheetText;
  std::function<void()> sheetAction, alertAction;
  std::function<void(const std::string&)> docChosen;
  std::vector<zvframe::ShareMenuEntry> menuEntries;
  zvframe::CentreLayout centre = zvframe::CentreLayout::kLeftCentreRight;
  zvframe::FullView fullView = zvframe::FullView::kNone;

 private:
  Log* log_;
};

// A meeting window over recording parts, with a main queue the test runs.
struct Rig {
  // The log comes first among the members so that it is made before, and destroyed after, all the
  // parts that hold its address.
  Log log;
  // These pointers only borrow: the parts belong to `frame` once it is made, so none of them may
  // be used after a test resets `frame`. `menu` and `view` are members of Rig and do not have that
  // limit.
  Users* users;
  Chat* chat;
  Video* video;
  Data* data;
  Status* status;
  LayoutSet* layoutSet;
  SystemSet* systemSet;
  LocalSet* localSet;
  Menu menu{&log};
  Commands* commands;
  MeetingTable* table;
  Recorder* recorder;
  View view{&log};
  std::deque<std::function<void()>> queue;
  std::vector<std::pair<std::string, std::string>> runInfo;
  std::vector<bool> rightNotices;
  std::vector<std::string> lines;
  std::vector<std::string> exits;
  zvmodels::LoginParamObj loginForExit;
  // Declared last, the window is destroyed first, while the log, the menu, the view and the queue
  // it may still call are alive. A member that the window uses has to be declared above this line.
  std::unique_ptr<zvframe::DVNZVWndMainFrameCtrl> frame;

  // `adjust` may replace parts (the commands, the data) before the window
  // is made.
  explicit Rig(const std::function<void(zvframe::MainFrameParts&)>& adjust = {}) {
    zvframe::MainFrameParts parts;
    auto& p = parts.panels;
    p.viewCtrl_LayoutForLR = std::make_unique<Layout>(&log, "lr");
    p.viewCtrl_LayoutForLCR = std::make_unique<Layout>(&log, "lcr");
    p.viewCtrl_MeetingUser = std::make_unique<Users>(&log);
    // The cast back to the recording type is sound because the object was made as that type on the
    // line before. Taking the pointer now is needed: later the part is moved into the window,
    // which moves the ownership but not the object, so the address stays right.
    users = static_cast<Users*>(p.viewCtrl_MeetingUser.get());
    p.viewCtrl_Chat = std::make_unique<Chat>(&log);
    chat = static_cast<Chat*>(p.viewCtrl_Chat.get());
    p.viewCtrl_VideoArea = std::make_unique<Video>(&log);
    video = static_cast<Video*>(p.viewCtrl_VideoArea.get());
    p.viewCtrl_MeetingDataArea = std::make_unique<Data>(&log);
    data = static_cast<Data*>(p.viewCtrl_MeetingDataArea.get());
    p.viewCtrl_StatusBar = std::make_unique<Status>(&log);
    status = static_cast<Status*>(p.viewCtrl_StatusBar.get());
    p.wndCtrl_LayoutSet = std::make_unique<LayoutSet>(&log);
    layoutSet = static_cast<LayoutSet*>(p.wndCtrl_LayoutSet.get());
    p.wndCtrl_SystemSet = std::make_unique<SystemSet>(&log);
    systemSet = static_cast<SystemSet*>(p.wndCtrl_SystemSet.get());
    p.wndCtrl_RemoteSystemSet = std::make_unique<RemoteSet>(&log);
    p.wndCtrl_LocalSystemSet = std::make_unique<LocalSet>(&log);
    localSet = static_cast<LocalSet*>(p.wndCtrl_LocalSystemSet.get());
    parts.commands = std::make_unique<Commands>(&log);
    commands = static_cast<Commands*>(parts.commands.get());
    parts.data = std::make_unique<MeetingTable>();
    table = static_cast<MeetingTable*>(parts.data.get());
    parts.recorder = std::make_unique<Recorder>(&log);
    recorder = static_cast<Recorder*>(parts.recorder.get());
    parts.mainMenu = &menu;
    auto& s = parts.services;
    // Posted work is only queued, so a test can look at the state before and after it runs. This
    // and other services hold the address of the Rig, as the parts hold that of its log, so a Rig
    // must stay where it was built and not be moved.
    s.post = [this](std::function<void()> work) { queue.push_back(std::move(work)); };
    s.setRunInfo = [this](const std::string& k, const std::string& v) { runInfo.emplace_back(k, v); };
    s.userRightChanged = [this](bool b) { rightNotices.push_back(b); };
    s.log = [this](const std::string& line) { lines.push_back(line); };
    // The login is copied when the window asks for it, so a test may fill `loginForExit` at any
    // time before the exit.
    s.prepareLoginWindow = [this](zvmodels::LoginParamObj* l) { *l = loginForExit; };
    // The ways out of the meeting share one list: "login" or "roomlist+relogin" here,
    // "startup-reconnect" and "close" below. A test can thus check both which way was taken and
    // that it was taken once.
    s.showNextWindow = [this](bool relogin) { exits.push_back(relogin ? "roomlist+relogin" : "login"); };
    s.reconnectThroughStartup = [this] { exits.push_back("startup-reconnect"); };
    s.closeAndDrop = [this] { exits.push_back("close"); };
    s.isPublicLogin = [] { return true; };
    // The default argument is an empty function, and calling that would throw
    // std::bad_function_call, hence the test.
    if (adjust) {
      adjust(parts);
      // What was replaced is not to be reached through the pointers above.
      table = dynamic_cast<MeetingTable*>(parts.data.get());
      commands = dynamic_cast<Commands*>(parts.commands.get());
      recorder = dynamic_cast<Recorder*>(parts.recorder.get());
    }
    // From here `parts` is empty and the window owns everything in it. Calls made while the window
    // is being built, and by `setView`, are already in the log; a test that does not want them
    // calls `Take()` first.
    frame = std::make_unique<zvframe::DVNZVWndMainFrameCtrl>(std::move(parts));
    frame->setView(&view);
    if (table) {
      // The local user is filled in after the window is made, so during construction and `setView`
      // the table has no users and `getLocalUser` returns false. Id 1 matches the default of
      // `MeetingTable::local`.
      table->User(1).strNickName = "me";
      table->User(1).bUserRight = 2;
    }
  }
  // Runs the main queue until it is empty.
  void Drain() {
    while (!queue.empty()) {
      // The work is taken off the queue before it runs, because it may post more. What it adds
      // goes to the back and is run in this same loop, so work that posts itself again without end
      // would never let Drain return.
      auto work = std::move(queue.front());
      queue.pop_front();
      work();
    }
  }
  // The calls made since the last Take, and forget them.
  Calls Take() {
    Calls out = std::move(log.calls);
    // A moved-from vector is valid but its contents are not specified, so it is cleared to be sure
    // that the next Take starts from nothing.
    log.calls.clear();
    return out;
  }
};

}  // namespace frame_test
