// A poll as the poll views hold it: the poll (VoteInfoObj) with its items
// (VoteItemObj) and their options (VoteOptionObj), and one answered item
// (VoteResultItemObj). The meeting room adaptor turns them into the core's
// CVoteInfo and VoteItemResult records and its notify sink makes them from
// received ones (file_vote_conversions.h). Plain values; threads: whoever
// holds one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zvmodels {

struct VoteOptionObj {
  std::string text;
  int64_t selectUserCount = 0;
  double percentage = 0;    // the poll views' own
  uint8_t isSelected = 0;   // the poll views' own

  bool operator==(const VoteOptionObj&) const = default;
};

struct VoteItemObj {
  int32_t type = 0;
  std::string content;
  std::vector<VoteOptionObj> optionList;

  bool operator==(const VoteItemObj&) const = default;
};

struct VoteInfoObj {
  uint64_t voteID = 0;
  uint64_t creatorID = 0;
  std::string name;
  std::string desc;
  int64_t dura = 15;  // minutes
  uint8_t isRememberNameVote = 0;
  std::vector<VoteItemObj> itemList;
  int64_t allUserCount = 0;
  int64_t votedUserCount = 0;    // the poll views' own
  int64_t giveUpUserCount = 0;   // the poll views' own

  bool operator==(const VoteInfoObj&) const = default;
};

struct VoteResultItemObj {
  int64_t itemIndex = -1;
  std::vector<int32_t> itemSelectList;  // indexes of the chosen options

  bool operator==(const VoteResultItemObj&) const = default;
};

}  // namespace zvmodels
