// The room commands the poll views send, as a seam between the views and
// the meeting adaptor: MeetingVoteCommands sends them through the meeting
// room adaptor; tests record them. Every command answers whether the
// running meeting took it.
//
// Threads: main thread only, like the adaptor.
#pragma once

#include <cstdint>
#include <vector>

#include "app/models/params/vote_objs.h"

namespace zvadaptors {
class MeetingRoomStateAdaptor;
}

namespace zvpolls {

class VoteCommands {
 public:
  virtual ~VoteCommands() = default;
  virtual bool StartVote(uint64_t src, const std::vector<uint64_t>& voters, const zvmodels::VoteInfoObj& info) = 0;
  virtual bool VoteResult(uint64_t src, uint64_t dst, uint64_t voteId, bool giveUp,
                          const std::vector<zvmodels::VoteResultItemObj>& result) = 0;
  virtual bool StopVote(uint64_t creator, uint64_t voteId) = 0;
  virtual bool CloseVote(uint64_t src, uint64_t voteId) = 0;
};

// Sends through a meeting room adaptor the owner keeps alive; with none
// every command answers false.
class MeetingVoteCommands : public VoteCommands {
 public:
  explicit MeetingVoteCommands(zvadaptors::MeetingRoomStateAdaptor* room) : room_(room) {}
  bool StartVote(uint64_t src, const std::vector<uint64_t>& voters, const zvmodels::VoteInfoObj& info) override;
  bool VoteResult(uint64_t src, uint64_t dst, uint64_t voteId, bool giveUp,
                  const std::vector<zvmodels::VoteResultItemObj>& result) override;
  bool StopVote(uint64_t creator, uint64_t voteId) override;
  bool CloseVote(uint64_t src, uint64_t voteId) override;

 private:
  zvadaptors::MeetingRoomStateAdaptor* room_;
};

}  // namespace zvpolls
