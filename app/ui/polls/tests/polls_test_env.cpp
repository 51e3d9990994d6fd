/*
 * Gives the poll tests fixed surroundings: a scratch folder, a recorder of room commands,
 * ready-made polls and a text measure with predictable numbers. A model under test calls the
 * recorder where it would call the room, and each call becomes one text line in order, so a test
 * compares strings. The polls and answers built here feed the same model, and their texts are
 * short enough for the measure to give heights that can be worked out by hand.
 */
#include "app/ui/polls/tests/polls_test_env.h"

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/ui/tests/offscreen_qt.h"

namespace pollstest {

void StartOffscreenQt() { qt_test::StartOffscreenQt("polls"); }

// mkdtemp writes the chosen name over the X characters, so it needs a writable string. If it
// fails, path_ stays empty and the destructor does nothing.
TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zorvex_pollsXXXXXX").string();
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempFolder::~TempFolder() {
  // The error_code overloads keep failures from throwing out of the destructor. The walk enters a
  // folder only on increment, after the loop body has opened its permissions.
  std::error_code ignored;
  if (path_.empty()) return;
  // Folders a test made read-only must be writable again to be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {
std::string N(uint64_t v) { return std::to_string(v); }
}  // namespace

bool RecordedCommands::StartVote(uint64_t src, const std::vector<uint64_t>& voters, const zvmodels::VoteInfoObj& info) {
  std::string line = "StartVote " + N(src) + " " + N(info.voteID) + " to";
  for (uint64_t v : voters) line += " " + N(v);
  lines.push_back(line);
  return true;
}

// Bob's vote reads "VoteResult 1002->1001 7 vote 0:1 2:0,2": sender, receiver, poll, then each
// sub-topic with its options. Tests match this text exactly.
bool RecordedCommands::VoteResult(uint64_t src, uint64_t dst, uint64_t voteId, bool giveUp,
                                  const std::vector<zvmodels::VoteResultItemObj>& result) {
  std::string line = "VoteResult " + N(src) + "->" + N(dst) + " " + N(voteId) + (giveUp ? " giveup" : " vote");
  for (const auto& answer : result) {
    line += " " + std::to_string(answer.itemIndex) + ":";
    for (size_t i = 0; i < answer.itemSelectList.size(); ++i)
      line += (i ? "," : "") + std::to_string(answer.itemSelectList[i]);
  }
  lines.push_back(line);
  return true;
}

bool RecordedCommands::StopVote(uint64_t creator, uint64_t voteId) {
  lines.push_back("StopVote " + N(creator) + " " + N(voteId));
  return true;
}

bool RecordedCommands::CloseVote(uint64_t src, uint64_t voteId) {
  lines.push_back("CloseVote " + N(src) + " " + N(voteId));
  return true;
}

zvmodels::VoteInfoObj MakePoll(uint64_t id, uint64_t creator, const std::vector<int>& options,
                               const std::vector<int>& types) {
  zvmodels::VoteInfoObj poll;
  poll.voteID = id;
  poll.creatorID = creator;
  poll.name = "Lunch";
  poll.desc = "Where do we eat";
  poll.dura = 2;
  for (size_t k = 0; k < options.size(); ++k) {
    zvmodels::VoteItemObj item;
    // A sub-topic beyond the end of types becomes single choice, so types may be shorter than
    // options or left out.
    item.type = k < types.size() ? types[k] : 1;
    item.content = "q" + std::to_string(k);
    for (int i = 0; i < options[k]; ++i) item.optionList.push_back(zvmodels::VoteOptionObj{"o" + std::to_string(i)});
    poll.itemList.push_back(std::move(item));
  }
  return poll;
}

zvpolls::TextMeasure FixedMeasure() {
  return [](const std::string& text, bool, double width, double limit) {
    // Width 340 gives 42 characters per line, so 120 characters take 3 lines, 48 points. The floor
    // of one character avoids dividing by zero on widths below 8.
    const double perLine = std::max(1.0, std::floor(width / 8));
    const double lines = std::ceil(static_cast<double>(text.size()) / perLine);
    return std::min(limit, lines * 16);
  };
}

zvmodels::VoteResultItemObj Answer(int64_t item, std::vector<int32_t> options) {
  zvmodels::VoteResultItemObj answer;
  answer.itemIndex = item;
  answer.itemSelectList = std::move(options);
  return answer;
}

}  // namespace pollstest
