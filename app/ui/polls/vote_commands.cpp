/*
 * Forwards the poll commands to the room adaptor and returns its answer. The pointer is tested
 * first, so without a room the call is never made and the answer is false. Poll and result
 * references go on as addresses of the caller's own objects, not as copies.
 */
#include "app/ui/polls/vote_commands.h"

#include "app/adaptors/meeting/meeting_room_state_adaptor.h"

namespace zvpolls {

bool MeetingVoteCommands::StartVote(uint64_t src, const std::vector<uint64_t>& voters,
                                    const zvmodels::VoteInfoObj& info) {
  return room_ && room_->StartVote(src, voters, &info);
}

bool MeetingVoteCommands::VoteResult(uint64_t src, uint64_t dst, uint64_t voteId, bool giveUp,
                                     const std::vector<zvmodels::VoteResultItemObj>& result) {
  return room_ && room_->VoteResult(src, dst, voteId, giveUp, &result);
}

bool MeetingVoteCommands::StopVote(uint64_t creator, uint64_t voteId) {
  return room_ && room_->StopVote(creator, voteId);
}

bool MeetingVoteCommands::CloseVote(uint64_t src, uint64_t voteId) {
  return room_ && room_->CloseVote(src, voteId);
}

}  // namespace zvpolls
