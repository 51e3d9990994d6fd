// The polls of one meeting window, each a tab of its data area: poll
// editors the local user is writing and answering views of running polls.
// The manager opens an editor when the local user asks for a new poll (at
// most five poll tabs of any kind), puts the answering view in the editor's
// place when the local user starts the poll, opens an answering view for
// every poll another participant starts (always, whatever the count), and
// routes the core's poll notifications to the item of the poll concerned.
// It draws nothing: the data area adds, swaps and removes the tabs through
// the three callbacks it installs (defineVoteUICallbacks).
//
//   MultipleVoteManage polls(&factory, &host);
//   polls.defineVoteUICallbacks(create, start, close);
//   if (auto error = polls.createNewVote(room->voteID())) alert(*error);
//   polls.OnStartVote(sender, info);          // from the meeting window
//
// The manager owns its items; an item leaves (and is destroyed) when its
// poll closes, when the data area removes it (removeItem), or when the
// answering view takes an editor's place. Removing an item stops its
// count-down. Ids are looked up among the items of the right kind, and
// among equal ids the poll of the sender is preferred, so a poll whose id
// happens to equal an editor's reserved id or another creator's poll still
// gets its notifications.
//
// Threads: main thread only. The factory and the host must outlive it.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/models/params/vote_objs.h"
#include "app/models/wndstate/room_wnd_state_obj.h"
#include "app/ui/polls/vote_items.h"

namespace zvpolls {

class VoteItemFactory {
 public:
  virtual ~VoteItemFactory() = default;
  virtual std::unique_ptr<VoteEditorItem> makeEditor() = 0;
  virtual std::unique_ptr<VoteAnswerItem> makeAnswer() = 0;
};

// What the manager asks of the meeting window around it.
class VoteWindowHost {
 public:
  virtual ~VoteWindowHost() = default;
  virtual uint64_t getLocalUserID() = 0;
  // The meeting window's current layout state (MainframeWndState).
  virtual zvmodels::RoomWndStateObj MainframeWndState() = 0;
  virtual void meetingRoomWndStateChanged(const zvmodels::RoomWndStateObj& state) = 0;
  // Marks the state's layout as the current choice of the layout window.
  virtual void setWndState(const zvmodels::RoomWndStateObj& state) = 0;
};

// What the editor hands over when its voters are confirmed ("LocalStartVote").
struct LocalStartVoteInfo {
  zvmodels::VoteInfoObj voteInfo;
  bool LocalUserCanVote = false;
  std::vector<uint64_t> voters;
};

class MultipleVoteManage {
 public:
  static constexpr size_t kMaxLocalPolls = 5;
  static constexpr int32_t kStandardLayout = 1;
  static constexpr int32_t kTrainLayout = 2;

  using CreateVote = std::function<void(VoteDataItem* item, uint64_t voteId, const std::string& name)>;
  using StartVote = std::function<void(VoteDataItem* previous, VoteAnswerItem* item, uint64_t voteId, bool isLocal,
                                       const std::string& name)>;
  using CloseVote = std::function<void(VoteDataItem* item, uint64_t voteId)>;

  MultipleVoteManage(VoteItemFactory* factory, VoteWindowHost* host);
  ~MultipleVoteManage();
  MultipleVoteManage(const MultipleVoteManage&) = delete;
  MultipleVoteManage& operator=(const MultipleVoteManage&) = delete;

  void defineVoteUICallbacks(CreateVote create, StartVote start, CloseVote close);
  void setCreateVote(CreateVote f) { createVote_ = std::move(f); }
  void setStartVote(StartVote f) { startVote_ = std::move(f); }
  void setCloseVote(CloseVote f) { closeVote_ = std::move(f); }

  // Opens an editor for the reserved id; the error text when five poll
  // tabs are open already.
  std::optional<QString> createNewVote(uint64_t voteId);
  // "<ElectronicVoting> n", n counting up through the whole process.
  static std::string voteName();
  VoteDataItem* findItemCtrl(uint64_t voteId) const;
  VoteAnswerItem* startVote(VoteDataItem* previous, bool isLocalVote, const zvmodels::VoteInfoObj& info,
                            bool isCanVote, const std::vector<uint64_t>* voters = nullptr);
  // The editor confirmed its voters: its answering view takes its place.
  void localStartVote(const LocalStartVoteInfo& start);

  // The core's poll notifications, from the meeting window.
  void OnStartVote(uint64_t src, const zvmodels::VoteInfoObj& info);
  void OnStopVote(uint64_t src, uint64_t voteId);
  void OnCloseVote(uint64_t src, uint64_t voteId);
  void OnBrdVoteResult(uint64_t src, const zvmodels::VoteInfoObj& info);
  void OnVoteResult(uint64_t voter, uint64_t voteId, bool giveUp,
                    const std::vector<zvmodels::VoteResultItemObj>& result);
  void OnUserDataState(uint64_t user, uint8_t dataState);

  // Takes the item out of the list (stopping its count-down) and destroys
  // it. False when it is not in the list (already removed).
  bool removeItem(VoteDataItem* item);
  const std::vector<std::unique_ptr<VoteDataItem>>& voteItems() const { return voteItems_; }

 private:
  VoteEditorItem* findEditor(uint64_t voteId) const;
  // The answering item of `voteId`, preferring one whose poll `creator` made.
  VoteAnswerItem* findAnswer(uint64_t voteId, std::optional<uint64_t> creator) const;
  void showDataAreaLayout();

  VoteItemFactory* factory_;
  VoteWindowHost* host_;
  CreateVote createVote_;
  StartVote startVote_;
  CloseVote closeVote_;
  std::vector<std::unique_ptr<VoteDataItem>> voteItems_;
};

}  // namespace zvpolls
