// What the poll tests share: the offscreen Qt application (made once per
// program), a temporary folder removed with everything in it, a recorder of
// the room commands, and small poll builders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/models/params/vote_objs.h"
#include "app/ui/polls/vote_cell_height.h"
#include "app/ui/polls/vote_commands.h"

namespace pollstest {

void StartOffscreenQt();

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadWhole(const std::string& path);

struct RecordedCommands : zvpolls::VoteCommands {
  std::vector<std::string> lines;
  bool StartVote(uint64_t src, const std::vector<uint64_t>& voters, const zvmodels::VoteInfoObj& info) override;
  bool VoteResult(uint64_t src, uint64_t dst, uint64_t voteId, bool giveUp,
                  const std::vector<zvmodels::VoteResultItemObj>& result) override;
  bool StopVote(uint64_t creator, uint64_t voteId) override;
  bool CloseVote(uint64_t src, uint64_t voteId) override;
};

// A poll with one sub-topic per entry of `options` (entry k: that many
// options "o0", "o1", ...); sub-topic k is single choice when `types` says 1.
zvmodels::VoteInfoObj MakePoll(uint64_t id, uint64_t creator, const std::vector<int>& options,
                               const std::vector<int>& types = {});

// A measure without fonts: 16 points per line of 8-point-wide characters.
zvpolls::TextMeasure FixedMeasure();

zvmodels::VoteResultItemObj Answer(int64_t item, std::vector<int32_t> options);

}  // namespace pollstest
