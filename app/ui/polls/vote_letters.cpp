/*
 * Maps a zero-based position to its label: 19 gives "T", 20 gives "21", -1 gives "?".
 */
#include "app/ui/polls/vote_letters.h"

namespace zvpolls {

std::string VoteOptionLetter(int64_t index) {
  if (index >= 0 && index < kVoteLetterCount) return std::string(1, static_cast<char>('A' + index));
  if (index < 0) return "?";
  return std::to_string(index + 1);
}

}  // namespace zvpolls
