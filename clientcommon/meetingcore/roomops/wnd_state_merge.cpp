#include "clientcommon/meetingcore/roomops/wnd_state_merge.h"

#include <algorithm>
#include <list>

bool FormatOldWndState(const std::vector<MeetingWndState>& states, MeetingWndState* merged) {
  if (states.empty() || !merged) return false;
  const MeetingWndState* primary = nullptr;
  if (states.size() == 1) {
    primary = &states.front();
  } else {
    for (const MeetingWndState& state : states) {
      if (state.bScreenID == 0) {
        primary = &state;
        break;
      }
    }
  }
  if (!primary) {
    // Several screens, none of them the primary one: the older form shows the
    // default layout.
    *merged = MeetingWndState();
    return true;
  }
  *merged = *primary;
  merged->bScreenID = 0;
  // The older form names the active data block by its type, not its position.
  int32_t active_type = 1;
  for (const MeetingWndState::DataBlock& block : primary->dataArea.lsBlock) {
    if (block.bPos == primary->dataArea.nUserData) {
      active_type = block.nType;
      break;
    }
  }
  merged->dataArea.nUserData = active_type;
  // A single screen goes out as it is.
  if (states.size() == 1) return true;
  if (merged->nLayoutMode == 2) {
    merged->nLayoutMode = 1;
    merged->videoArea.nUserData = 0;
    std::list<MeetingWndState::DataBlock>& blocks = merged->videoArea.lsBlock;
    blocks.sort(MeetingWndState::CompareBlockPos);  // std::list::sort is stable
    uint8_t pos = 0;
    for (MeetingWndState::DataBlock& block : blocks) block.bPos = pos++;
    for (const MeetingWndState& state : states) {
      if (state.bScreenID == 0) continue;
      for (MeetingWndState::DataBlock block : state.videoArea.lsBlock) {
        block.bPos = pos++;
        blocks.push_back(block);
      }
    }
  }
  return true;
}
