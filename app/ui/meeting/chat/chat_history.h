// The chat panel's history: an append-only list of lines, each a few runs
// of text of which some are links to a participant. Lines are only ever
// appended at the end or dropped from the front when the history is full
// (the newest kMaxLines are kept), so a view appends what is new instead of
// rebuilding everything it shows.
//
//   ChatHistory history;
//   history.setObserver(&model);
//   history.append(line);           // observer: linesAppended(first, count)
//
// Threads: main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace zvchat {

struct ChatRun {
  std::string text;
  bool link = false;
  // The link's participant: 0 is everybody. Links carry the id, never the
  // name, so two participants of one nickname stay apart and a name that
  // looks like a link changes nothing.
  uint64_t user_id = 0;
  bool operator==(const ChatRun&) const = default;
};

struct ChatLine {
  enum class Kind { kChat, kSystem, kNotSent };
  Kind kind = Kind::kChat;
  std::vector<ChatRun> runs;
  // The whole line as plain text (runs joined).
  std::string plainText() const;
  bool operator==(const ChatLine&) const = default;
};

class ChatHistoryObserver {
 public:
  virtual ~ChatHistoryObserver() = default;
  // Called before the lines go: the first `count` lines are dropped.
  virtual void linesAboutToBeDropped(size_t count) = 0;
  virtual void linesDropped(size_t count) = 0;
  virtual void linesAboutToBeAppended(size_t first, size_t count) = 0;
  virtual void linesAppended(size_t first, size_t count) = 0;
};

class ChatHistory {
 public:
  static constexpr size_t kMaxLines = 5000;

  explicit ChatHistory(size_t max_lines = kMaxLines) : max_lines_(max_lines == 0 ? 1 : max_lines) {}
  void setObserver(ChatHistoryObserver* observer) { observer_ = observer; }

  // Appends `lines` as one batch (one notification), dropping the oldest
  // lines first when the batch would overfill the history.
  void append(std::vector<ChatLine> lines);
  void append(ChatLine line);

  size_t size() const { return lines_.size(); }
  const ChatLine& at(size_t index) const { return lines_[index]; }
  size_t maxLines() const { return max_lines_; }
  // Every line ever appended, dropped ones included.
  uint64_t appendedTotal() const { return appended_total_; }

 private:
  const size_t max_lines_;
  std::deque<ChatLine> lines_;
  ChatHistoryObserver* observer_ = nullptr;
  uint64_t appended_total_ = 0;
};

}  // namespace zvchat
