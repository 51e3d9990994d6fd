/*
 * Holds one running poll: the local user's choices, the count-down, the tally of incoming votes
 * and the row heights for the view. setVoteInfo and setIsCanVote come first, then load(), which
 * arms the timer. Votes enter through updateVoteResult, both from the network and from the
 * creator's own buttons, and the poll stops when everyone has answered, when time runs out or on
 * request. type_ records the stage and decides which actions are still accepted, while Changed()
 * and timeChanged_ tell the view to refresh.
 */
#include "app/ui/polls/receive_vote_model.h"

#include <algorithm>
#include <cinttypes>
#include <utility>

#include "app/ui/controls/strings/zv_log_adaptor.h"

namespace zvpolls {

namespace {

// Durations beyond this (about four thousand years) are taken as this, so
// minutes × 60 never overflows.
constexpr int64_t kMaxDurationMinutes = int64_t{1} << 31;

// Negative durations count as 0; 5 minutes gives 300.
int64_t SecondsOf(int64_t minutes) { return std::clamp<int64_t>(minutes, 0, kMaxDurationMinutes) * 60; }

void ResetCounts(zvmodels::VoteInfoObj* info) {
  info->votedUserCount = 0;
  info->giveUpUserCount = 0;
  for (zvmodels::VoteItemObj& item : info->itemList)
    for (zvmodels::VoteOptionObj& option : item.optionList) {
      option.isSelected = 0;
      option.percentage = 0;
    }
}

}  // namespace

ReceiveVoteModel::ReceiveVoteModel(VoteCommands* commands, platform::OneShotTimers* clock, TextMeasure measure)
    : commands_(commands), clock_(clock), cellFrames_(std::move(measure)) {}

ReceiveVoteModel::~ReceiveVoteModel() {
  // Cancelled directly rather than through stopTimer(), which would call timeChanged_ during
  // destruction. The timer's callback captures this, so it must not outlive the model.
  if (timer_ != 0 && clock_) clock_->CancelTimer(timer_);
}

void ReceiveVoteModel::setVoteInfo(const zvmodels::VoteInfoObj& info) {
  voteInfo_ = info;
  ResetCounts(&voteInfo_);
  hasVoteInfo_ = true;
}

void ReceiveVoteModel::setVoterIDs(std::vector<uint64_t> voters) {
  // An empty list still switches the filter on, and then every vote is dropped. Until this is
  // called, nobody is refused.
  voters_.emplace(voters.begin(), voters.end());
}

void ReceiveVoteModel::load(uint64_t localUserID) {
  localUserID_ = localUserID;
  voteButtonsShown_ = isCanVote_;
  if (!hasVoteInfo_) return;
  seconds_ = SecondsOf(voteInfo_.dura);
  startTimer();
  recomputeHeights();
  isLocalUserCreate_ = localUserID == voteInfo_.creatorID;
  Changed();
}

void ReceiveVoteModel::setViewWidth(double width) {
  // The same width is skipped only once heights exist, so a first measurement is still made.
  if (width == cellFrames_.viewWidth() && cellFrames_.voteCellSize()) return;
  cellFrames_.setViewWidth(width);
  recomputeHeights();
}

void ReceiveVoteModel::recomputeHeights() {
  // Without a width (no view yet) there is nothing to measure for.
  if (!hasVoteInfo_ || cellFrames_.viewWidth() <= 0) return;
  cellFrames_.setVoteInfo(&voteInfo_);
  cellFrames_.updateCellHeight();
}

void ReceiveVoteModel::remoteUpdateVoteInfo(const zvmodels::VoteInfoObj& info) {
  // Must precede the new duration: stopTimer() sets seconds_ to 0 and would wipe it.
  stopTimer();
  setVoteInfo(info);
  // Forgets who has voted, so the same users can be counted again in the restarted poll.
  counted_.clear();
  type_ = kVoteOpen;
  resultButtonExport_ = false;
  seconds_ = SecondsOf(voteInfo_.dura);
  voteButtonsShown_ = isCanVote_;
  startTimer();
  recomputeHeights();
  Changed();
}

// Called without the timer after the local user's own vote, since others may still be voting and
// the count-down goes on. std::max keeps a later stage from being lowered.
void ReceiveVoteModel::stopVote(bool withTimer) {
  type_ = std::max<int64_t>(type_, kVoteLocalDone);
  if (withTimer) stopTimer();
  if (isCanVote_) voteButtonsShown_ = false;
  Changed();
}

bool ReceiveVoteModel::updateVoteResult(uint64_t voterID, uint64_t /*voteId*/, bool giveUp,
                                        const std::vector<zvmodels::VoteResultItemObj>& result) {
  if (!hasVoteInfo_) return false;
  // Checked before counted_ is touched, so a user who was not asked leaves no trace in it.
  if (voters_ && !voters_->count(voterID)) {
    zvcontrols::ZVLogAdaptor::LogWithFormat("poll %" PRIu64 ": vote of user %" PRIu64 " who was not asked dropped",
                                            voteInfo_.voteID, voterID);
    return false;
  }
  if (!counted_.insert(voterID).second) {
    zvcontrols::ZVLogAdaptor::LogWithFormat("poll %" PRIu64 ": repeated vote of user %" PRIu64 " dropped",
                                            voteInfo_.voteID, voterID);
    return false;
  }
  if (giveUp) {
    ++voteInfo_.giveUpUserCount;
  } else {
    type_ = kVoteCounted;
    ++voteInfo_.votedUserCount;
    // One vote adds at most one to each option, whatever repeats it carries.
    std::set<std::pair<int64_t, int64_t>> chosen;
    for (const zvmodels::VoteResultItemObj& answer : result) {
      if (answer.itemIndex < 0 || answer.itemIndex >= static_cast<int64_t>(voteInfo_.itemList.size())) continue;
      zvmodels::VoteItemObj& item = voteInfo_.itemList[static_cast<size_t>(answer.itemIndex)];
      for (int32_t option : answer.itemSelectList) {
        if (option < 0 || option >= static_cast<int64_t>(item.optionList.size())) continue;
        if (!chosen.emplace(answer.itemIndex, option).second) continue;
        ++item.optionList[static_cast<size_t>(option)].selectUserCount;
      }
    }
    // Each option is recomputed because the divisor has grown. The value is a fraction: 2 of 3
    // votes gives about 0.67. Users who gave up are not in the divisor, which is at least 1 here.
    for (zvmodels::VoteItemObj& item : voteInfo_.itemList)
      for (zvmodels::VoteOptionObj& option : item.optionList)
        option.percentage = option.selectUserCount == 0 ? 0.0
                                                        : static_cast<double>(option.selectUserCount) /
                                                              static_cast<double>(voteInfo_.votedUserCount);
  }
  // Giving up counts as an answer: with 4 users asked, 3 votes and 1 refusal end the poll.
  // stopVote() calls Changed() itself, so only the other branch has to.
  if (voteInfo_.votedUserCount + voteInfo_.giveUpUserCount == voteInfo_.allUserCount) {
    stopVote(true);
  } else {
    if (!isCanVote_ && type_ <= kVoteCounted) type_ = kVoteLocalDone;
    Changed();
  }
  return true;
}

void ReceiveVoteModel::onItemClosed() { stopTimer(); }

void ReceiveVoteModel::selectedCellView(int64_t row, int64_t option) {
  if (row < 0 || row >= static_cast<int64_t>(voteInfo_.itemList.size()) || optionsDisabled()) return;
  zvmodels::VoteItemObj& item = voteInfo_.itemList[static_cast<size_t>(row)];
  if (option < 0 || option >= static_cast<int64_t>(item.optionList.size())) return;
  // Type 1 is single choice: picking option 2 of three leaves only the last one set, and picking
  // it again keeps it. Other types toggle the option alone.
  if (item.type == 1) {
    for (size_t i = 0; i < item.optionList.size(); ++i)
      item.optionList[i].isSelected = static_cast<int64_t>(i) == option;
  } else {
    auto& selected = item.optionList[static_cast<size_t>(option)].isSelected;
    selected = !selected;
  }
  Changed();
}

// One choice anywhere is enough; questions may be left unanswered.
bool ReceiveVoteModel::isCanUploadVotingResults() const {
  for (const zvmodels::VoteItemObj& item : voteInfo_.itemList)
    for (const zvmodels::VoteOptionObj& option : item.optionList)
      if (option.isSelected) return true;
  return false;
}

std::vector<zvmodels::VoteResultItemObj> ReceiveVoteModel::BuildVote() const {
  std::vector<zvmodels::VoteResultItemObj> vote;
  for (size_t i = 0; i < voteInfo_.itemList.size(); ++i) {
    zvmodels::VoteResultItemObj answer;
    answer.itemIndex = static_cast<int64_t>(i);
    const auto& options = voteInfo_.itemList[i].optionList;
    for (size_t k = 0; k < options.size(); ++k)
      if (options[k].isSelected) answer.itemSelectList.push_back(static_cast<int32_t>(k));
    // Unanswered questions are left out, but itemIndex keeps the original position: answering the
    // first and third of three sends indexes 0 and 2.
    if (!answer.itemSelectList.empty()) vote.push_back(std::move(answer));
  }
  return vote;
}

void ReceiveVoteModel::onVoteButtonClicked() {
  if (!hasVoteInfo_ || !isCanVote_ || type_ >= kVoteLocalDone || !isCanUploadVotingResults()) return;
  const std::vector<zvmodels::VoteResultItemObj> vote = BuildVote();
  if (commands_) commands_->VoteResult(localUserID_, voteInfo_.creatorID, voteInfo_.voteID, false, vote);
  // The creator's own vote is tallied here because OnVoteResult skips it. It has to come before
  // stopVote(), as updateVoteResult sets type_ to kVoteCounted and stopVote() then raises it.
  if (isLocalUserCreate_) updateVoteResult(localUserID_, voteInfo_.voteID, false, vote);
  stopVote(false);
}

void ReceiveVoteModel::onDiscardButtonClicked() {
  if (!hasVoteInfo_ || !isCanVote_ || type_ >= kVoteLocalDone) return;
  const std::vector<zvmodels::VoteResultItemObj> none;
  if (commands_) commands_->VoteResult(localUserID_, voteInfo_.creatorID, voteInfo_.voteID, true, none);
  if (isLocalUserCreate_) updateVoteResult(localUserID_, voteInfo_.voteID, true, none);
  stopVote(false);
}

// Works in two steps. The first call ends the poll, and for the creator also sends the stop
// command; a call after that exports the results, for the creator only. tick() makes the first
// call itself when time runs out.
std::optional<VoteExportResult> ReceiveVoteModel::onResultButtonClicked(const std::string& documents) {
  if (!hasVoteInfo_) return std::nullopt;
  if (type_ == kVoteEnded) {
    if (!isLocalUserCreate_) return std::nullopt;
    const auto now = static_cast<std::time_t>(clock_ ? clock_->Now() : 0);
    VoteExportResult done = ExportVoteResults(voteInfo_, documents, now);
    directPath_ = done.folder;
    return done;
  }
  if (isLocalUserCreate_) {
    if (commands_) commands_->StopVote(voteInfo_.creatorID, voteInfo_.voteID);
    resultButtonExport_ = true;
  }
  // Past kVoteCounted the voting part is already closed, so only the timer is left to stop.
  if (type_ > kVoteCounted) {
    stopTimer();
  } else {
    stopVote(true);
  }
  type_ = kVoteEnded;
  Changed();
  return std::nullopt;
}

int64_t ReceiveVoteModel::numberOfRows() const {
  const auto* heights = cellFrames_.voteCellSize();
  // No rows are reported until heights have been measured, so the view never asks for unmeasured
  // ones.
  return heights ? static_cast<int64_t>(voteInfo_.itemList.size()) : 0;
}

double ReceiveVoteModel::rowHeight(int64_t row) const {
  const auto* heights = cellFrames_.voteCellSize();
  if (!heights || row < 0 || row >= static_cast<int64_t>(heights->size()) ||
      row >= static_cast<int64_t>(voteInfo_.itemList.size()))
    return kAbsentRowHeight;
  double h = (*heights)[static_cast<size_t>(row)].cellHeight;
  // The result part grows with the question: one fixed height per option plus one heading.
  if (showsResultCell())
    h += kResultRowPerOption * static_cast<double>(voteInfo_.itemList[static_cast<size_t>(row)].optionList.size()) +
         kResultHeading;
  return h;
}

void ReceiveVoteModel::startTimer() {
  if (!clock_) return;
  if (timer_ != 0) clock_->CancelTimer(timer_);
  // A zero delay makes the first tick show the full time without waiting a second.
  timer_ = clock_->StartTimer(0, [this] { tick(); });
}

void ReceiveVoteModel::stopTimer() {
  // With no timer running, seconds_ stays as it is and the view is not notified.
  if (timer_ == 0) return;
  if (clock_) clock_->CancelTimer(timer_);
  timer_ = 0;
  seconds_ = 0;
  if (timeChanged_) timeChanged_();
}

void ReceiveVoteModel::tick() {
  // The next tick is armed first, so a tick that ends the poll cancels it.
  timer_ = clock_->StartTimer(1.0, [this] { tick(); });
  // The time is shown before it is decremented. From 60, ticks show 60 down to 0, the last leaves
  // -1, and the tick one second later ends the poll.
  if (seconds_ < 0) {
    onResultButtonClicked({});
    return;  // ended: the count-down shows 0 and stays there
  }
  if (timeChanged_) timeChanged_();
  --seconds_;
}

}  // namespace zvpolls
