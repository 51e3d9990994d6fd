// The label of a poll option by its position: "A" for the first option,
// then "B" and so on to "T" for the twentieth. The editor offers no more
// than twenty options, but a poll received from another client may carry
// more: those are labelled by their number ("21", "22", ...) instead of
// reading past the letter table. Threads: any.
#pragma once

#include <cstdint>
#include <string>

namespace zvpolls {

inline constexpr int64_t kVoteLetterCount = 20;
inline constexpr int64_t kMaxVoteOptions = 20;
inline constexpr int64_t kMinVoteOptions = 2;

// "A".."T" for 0..19; the 1-based number for any other index.
std::string VoteOptionLetter(int64_t index);

}  // namespace zvpolls
