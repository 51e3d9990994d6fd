/*
 * Turns a poll's texts into row heights: updateCellHeight walks the sub-topics and adds up what
 * Measure returns for the question and, through itemHeight, for each option. The poll and the view
 * width must be set first.
 */
#include "app/ui/polls/vote_cell_height.h"

#include <algorithm>

namespace zvpolls {

double ReceiveVoteCellHeight::Measure(const std::string& text, bool question, double inset) const {
  // Empty text takes no height of its own, so such an option row is just the 14 extra points.
  if (text.empty() || !measure_) return 0;
  // A narrow view still wraps somewhere: never at a negative width.
  const double width = std::max(1.0, viewWidth_ - inset);
  return std::clamp(measure_(text, question, width, kHeightLimit), 0.0, kHeightLimit);
}

double ReceiveVoteCellHeight::itemHeight(const std::string& text) const {
  return Measure(text, false, kOptionInset) + kOptionExtra;
}

void ReceiveVoteCellHeight::updateCellHeight() {
  if (!voteInfo_) return;
  if (!voteCellSize_) voteCellSize_.emplace();
  // Clearing keeps the vector itself, but the old entries are gone, so callers must not hold
  // references to them across this call.
  voteCellSize_->clear();
  voteCellSize_->reserve(voteInfo_->itemList.size());
  for (const zvmodels::VoteItemObj& item : voteInfo_->itemList) {
    VoteCellHeight cell;
    double h = Measure(item.content, true, kQuestionInset) + kQuestionExtra;
    cell.itemHeights.reserve(item.optionList.size());
    for (const zvmodels::VoteOptionObj& option : item.optionList) {
      // At a view width of 600 the option wraps at 492. The same value goes into the sum and the
      // list, so the rows always fit the cell.
      const double one = itemHeight(option.text);
      h += one;
      cell.itemHeights.push_back(static_cast<float>(one));
    }
    cell.cellHeight = static_cast<float>(h);
    voteCellSize_->push_back(std::move(cell));
  }
}

}  // namespace zvpolls
