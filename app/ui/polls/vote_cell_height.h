// The row heights of a poll's answering table, computed once per poll and
// width rather than on every paint: one VoteCellHeight per sub-topic, the
// question's wrapped height plus 28 points and each option's wrapped height
// plus 14 points. The text measurement is a seam (TextMeasure) so the rules
// are tested without fonts; the views pass QtTextMeasure().
//
//   ReceiveVoteCellHeight heights(QtTextMeasure());
//   heights.setVoteInfo(&poll);
//   heights.setViewWidth(table->width());
//   heights.updateCellHeight();
//   float row0 = (*heights.voteCellSize())[0].cellHeight;
//
// Threads: whoever owns it (the main thread in the views). The poll given
// to setVoteInfo must outlive the next updateCellHeight.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/models/params/vote_objs.h"

namespace zvpolls {

// Height of `text` wrapped at `width` points, in the bold 14-point system
// font for a question (`question` true) or the 12-point one for an option,
// capped at `limit`.
using TextMeasure = std::function<double(const std::string& text, bool question, double width, double limit)>;

struct VoteCellHeight {
  float cellHeight = 30;
  std::vector<float> itemHeights;
};

class ReceiveVoteCellHeight {
 public:
  static constexpr double kHeightLimit = 1000;
  static constexpr double kQuestionInset = 60;   // the question wraps at width - 60
  static constexpr double kOptionInset = 108;    // an option wraps at width - 108
  static constexpr double kQuestionExtra = 28;
  static constexpr double kOptionExtra = 14;

  explicit ReceiveVoteCellHeight(TextMeasure measure) : measure_(std::move(measure)) {}

  void setVoteInfo(const zvmodels::VoteInfoObj* info) { voteInfo_ = info; }
  void setViewWidth(double width) { viewWidth_ = width; }
  double viewWidth() const { return viewWidth_; }
  // Recomputes every sub-topic's heights; nothing without a poll.
  void updateCellHeight();
  // One option text's row height.
  double itemHeight(const std::string& text) const;
  // Null until the first computation.
  const std::vector<VoteCellHeight>* voteCellSize() const { return voteCellSize_ ? &*voteCellSize_ : nullptr; }

 private:
  double Measure(const std::string& text, bool question, double inset) const;

  TextMeasure measure_;
  const zvmodels::VoteInfoObj* voteInfo_ = nullptr;
  double viewWidth_ = 0;
  std::optional<std::vector<VoteCellHeight>> voteCellSize_;
};

}  // namespace zvpolls
