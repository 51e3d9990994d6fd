/*
 * Stores chat lines in a bounded queue and tells the observer of each change in a before and after
 * pair. Single lines go through the batch path too, so room is made at the front before lines join
 * the end.
 */
#include "app/ui/meeting/chat/chat_history.h"

#include <algorithm>
#include <iterator>

namespace zvchat {

std::string ChatLine::plainText() const {
  std::string text;
  for (const ChatRun& run : runs) text += run.text;
  return text;
}

void ChatHistory::append(ChatLine line) {
  std::vector<ChatLine> batch;
  batch.push_back(std::move(line));
  append(std::move(batch));
}

void ChatHistory::append(std::vector<ChatLine> lines) {
  if (lines.empty()) return;
  appended_total_ += lines.size();
  // A batch longer than the history loses its own oldest lines unseen: of 6000 lines with room for
  // 5000, the first 1000 are skipped, yet they count in the appended total.
  if (lines.size() > max_lines_) {
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(max_lines_));
  }
  const size_t overflow = lines_.size() + lines.size() > max_lines_ ? lines_.size() + lines.size() - max_lines_ : 0;
  if (overflow > 0) {
    if (observer_) observer_->linesAboutToBeDropped(overflow);
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(overflow));
    if (observer_) observer_->linesDropped(overflow);
  }
  const size_t first = lines_.size();
  if (observer_) observer_->linesAboutToBeAppended(first, lines.size());
  std::move(lines.begin(), lines.end(), std::back_inserter(lines_));
  if (observer_) observer_->linesAppended(first, lines_.size() - first);
}

}  // namespace zvchat
