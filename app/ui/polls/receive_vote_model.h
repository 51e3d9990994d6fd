// The rules of one running poll's view, apart from its widgets: the state
// (open, counted, the local part over, ended), ticking options, building a
// vote or an abstention, the creator's counting with its automatic stop,
// the one-second count-down on a clock seam, the row heights and which
// cells show results, and the export of the results.
//
//   ReceiveVoteModel poll(&commands, &clock, QtTextMeasure());
//   poll.setVoteInfo(info);
//   poll.setIsCanVote(true);
//   poll.load(localUserId);                  // starts the count-down
//   poll.selectedCellView(0, 1);             // ticks option B of the first sub-topic
//   poll.onVoteButtonClicked();              // sends the vote to the creator
//
// Votes reach only the creator's view. Each voter is counted once: a repeat
// from the same voter, or (when the creator's voter list is known) a vote
// from someone who was not asked, is dropped and logged, so the counts stay
// true and the poll still stops itself when everyone has answered.
//
// The count-down belongs to the view: onItemClosed() and the destructor
// cancel it, so a closed tab neither ticks on nor later sends a stop.
//
// Threads: main thread only; the clock's timers fire there. The commands
// and the clock must outlive the model.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/models/params/vote_objs.h"
#include "app/ui/polls/vote_cell_height.h"
#include "app/ui/polls/vote_commands.h"
#include "app/ui/polls/vote_export.h"
#include "platform/one_shot_timers.h"

namespace zvpolls {

// The view's states, in the order they are normally reached.
enum VoteViewType : int64_t {
  kVoteOpen = 0,       // nothing counted in this view yet
  kVoteCounted = 1,    // the creator's view counted at least one vote
  kVoteLocalDone = 2,  // voted, abstained, stopped, or everyone answered
  kVoteEnded = 3,      // ended: the creator can export
};

class ReceiveVoteModel {
 public:
  static constexpr double kResultRowPerOption = 30;
  static constexpr double kResultHeading = 52;
  static constexpr double kButtonsMargin = 86;
  static constexpr double kNoButtonsMargin = 20;
  static constexpr double kAbsentRowHeight = 0.000001;

  ReceiveVoteModel(VoteCommands* commands, platform::OneShotTimers* clock, TextMeasure measure);
  ~ReceiveVoteModel();
  ReceiveVoteModel(const ReceiveVoteModel&) = delete;
  ReceiveVoteModel& operator=(const ReceiveVoteModel&) = delete;

  // Called when anything the view shows changed (texts, buttons, table).
  void setChanged(std::function<void()> changed) { changed_ = std::move(changed); }
  // Called on every count-down tick (the remaining seconds changed).
  void setTimeChanged(std::function<void()> changed) { timeChanged_ = std::move(changed); }

  // Before load.
  void setVoteInfo(const zvmodels::VoteInfoObj& info);
  void setIsCanVote(bool canVote) { isCanVote_ = canVote; }
  // The creator's list of voters; votes from others are then dropped.
  void setVoterIDs(std::vector<uint64_t> voters);

  // The view loaded: starts the count-down and computes the heights.
  void load(uint64_t localUserID);

  // From the poll manager.
  void remoteUpdateVoteInfo(const zvmodels::VoteInfoObj& info);
  void stopVote(bool stopTimer);
  // Counts one vote or abstention of `voterID`. False when it was dropped
  // (a repeat, a voter who was not asked, or not the creator's view).
  bool updateVoteResult(uint64_t voterID, uint64_t voteId, bool giveUp,
                        const std::vector<zvmodels::VoteResultItemObj>& result);
  // The tab was removed: the count-down stops without sending anything.
  void onItemClosed();

  // From the view.
  void selectedCellView(int64_t row, int64_t option);
  void onVoteButtonClicked();
  void onDiscardButtonClicked();
  // Stops the poll, or (once ended, creator) exports into `documents` and
  // answers what happened.
  std::optional<VoteExportResult> onResultButtonClicked(const std::string& documents);
  void setViewWidth(double width);

  // What the view shows.
  const zvmodels::VoteInfoObj& voteInfo() const { return voteInfo_; }
  bool hasVoteInfo() const { return hasVoteInfo_; }
  int64_t type() const { return type_; }
  bool isCanVote() const { return isCanVote_; }
  bool isLocalUserCreate() const { return isLocalUserCreate_; }
  int64_t seconds() const { return seconds_; }
  bool timerRunning() const { return timer_ != 0; }
  bool voteButtonsShown() const { return voteButtonsShown_; }
  double tableBottomMargin() const { return voteButtonsShown_ ? kButtonsMargin : kNoButtonsMargin; }
  bool isCanUploadVotingResults() const;
  bool resultButtonIsExport() const { return resultButtonExport_; }
  const std::string& directPath() const { return directPath_; }
  // Table rows.
  int64_t numberOfRows() const;
  bool showsResultCell() const { return type_ > kVoteOpen && isLocalUserCreate_; }
  bool optionsDisabled() const { return !isCanVote_ || type_ >= kVoteLocalDone; }
  double rowHeight(int64_t row) const;
  const ReceiveVoteCellHeight& cellFrames() const { return cellFrames_; }
  // The vote the ticks make now (sub-topics with no tick left out).
  std::vector<zvmodels::VoteResultItemObj> BuildVote() const;

 private:
  void startTimer();
  void stopTimer();
  void tick();
  void recomputeHeights();
  void Changed() const {
    if (changed_) changed_();
  }

  VoteCommands* commands_;
  platform::OneShotTimers* clock_;
  ReceiveVoteCellHeight cellFrames_;
  std::function<void()> changed_;
  std::function<void()> timeChanged_;

  zvmodels::VoteInfoObj voteInfo_;
  bool hasVoteInfo_ = false;
  int64_t type_ = kVoteOpen;
  bool isCanVote_ = false;
  bool isLocalUserCreate_ = false;
  bool voteButtonsShown_ = false;
  bool resultButtonExport_ = false;
  uint64_t localUserID_ = 0;
  int64_t seconds_ = 0;
  platform::OneShotTimers::TimerId timer_ = 0;
  std::string directPath_;
  std::optional<std::set<uint64_t>> voters_;
  std::set<uint64_t> counted_;
};

}  // namespace zvpolls
