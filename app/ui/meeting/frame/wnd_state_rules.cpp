#include "app/ui/meeting/frame/wnd_state_rules.h"

#include <algorithm>

namespace zvframe {

using zvmodels::RoomWndStateObj;

namespace {

void Log(const ReceiveContext& context, const std::string& line) {
  if (context.log) context.log(line);
}

}  // namespace

RoomWndStateObj CopyState(const RoomWndStateObj& state) { return state; }

bool IdSetHas(const RoomWndStateObj& state, int32_t id) {
  const auto& ids = state.fullArea.idSet;
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool IsFullState(const RoomWndStateObj& state) {
  return state.IsHaveFullArea() || (state.fullDataBlock.dataType == kBlockVideo && state.fullDataBlock.dataID != 0);
}

bool IsVideoAloneState(const RoomWndStateObj& state) {
  if (state.fullDataBlock.dataType == kBlockVideo && state.fullDataBlock.dataID != 0) return true;
  const auto& ids = state.fullArea.idSet;
  return !ids.empty() && std::all_of(ids.begin(), ids.end(), [](int32_t id) { return id == kAreaVideo; });
}

void ClearFullDataBlock(RoomWndStateObj* state) {
  state->fullDataBlock.dataType = 0;
  state->fullDataBlock.dataID = 0;
  state->fullDataBlock.userData = 0;
  state->fullDataBlock.pollStateID = 0;
}

bool CorrectReceivedState(RoomWndStateObj* s, bool validFullMode, const ReceiveContext& context) {
  // The receiver keeps its own full-screen choice unless the sender's
  // applies to it.
  if (!validFullMode && context.current != nullptr) s->fullArea.copy(context.current->fullArea);

  // The data area is never full in the split-screen layout.
  if (s->layoutMode == kLayoutSplit) {
    auto& ids = s->fullArea.idSet;
    ids.erase(std::remove(ids.begin(), ids.end(), kAreaData), ids.end());
  }

  // A split the wall cannot show. A negative one (a sender's garbage, or
  // 2^31 and above read as signed) counts as no split at all; the layout
  // rules below then give it the layout's own default.
  int32_t& split = s->splitArea.userData;
  if (split < 0) {
    Log(context, "wndstate: split " + std::to_string(split) + " refused");
    split = 0;
  }
  if (split > context.maxVideoSplitCount) {
    split = split == kLegacySixSplit ? 6 : context.maxVideoSplitCount;
  }

  if (context.productType == kProductTrain) {
    s->layoutMode = kLayoutTrain;
    split = 3;
  }

  // Both areas full: the data area fills the window.
  if (s->fullArea.idSet.size() == 2) {
    s->fullArea.style = 0;
    s->fullArea.idSet = {kAreaData};
  }

  // A full-screen video of a participant who is not (or no longer) here.
  if (s->fullDataBlock.dataID != 0 && !(context.userKnown && context.userKnown(s->fullDataBlock.dataID))) {
    Log(context, "wndstate: full-screen user " + std::to_string(s->fullDataBlock.dataID) + " unknown");
    s->fullDataBlock.dataID = 0;
  }

  if (s->layoutMode == kLayoutSplit && split == 0) split = 4;
  if (s->layoutMode == kLayoutStandard && s->fullArea.idSet.empty()) split = 0;

  if (context.remoteVncHostRemembered && !(context.hasDataUser && context.hasDataUser())) {
    split = 0;
    s->layoutMode = kLayoutStandard;
  }

  // A polled position shown full: the tile that shows it now.
  auto& full = s->fullDataBlock;
  if (full.dataType == kBlockPollingSlot && full.userData != 0 && !s->splitArea.dataBlockList.empty()) {
    const zvmodels::DataBlockObj* slot = nullptr;
    for (const auto& block : s->splitArea.dataBlockList) {
      if (block && block->userData == full.userData) {
        slot = block.get();
        break;
      }
    }
    std::optional<ReceiveContext::Tile> tile;
    if (slot != nullptr && context.searchItemPollStateID) tile = context.searchItemPollStateID(slot->dataID);
    if (!tile) {
      Log(context, "wndstate: polled position " + std::to_string(full.userData) + " not shown; state dropped");
      return false;
    }
    full.userData = tile->mediaID;
    full.dataID = tile->userID;
    full.dataType = kBlockVideo;
    full.pollStateID = tile->pollStateID;
  }
  return true;
}

void NormaliseRecordedSplit(RoomWndStateObj* state) {
  int32_t& split = state->splitArea.userData;
  if (state->layoutMode == kLayoutSplit && split == 0) {
    split = 4;
  } else if (state->layoutMode == kLayoutStandard && !state->IsHaveFullArea()) {
    split = 0;
  }
}

InitialLayout InitialLayoutFor(bool videoEnabled, int32_t initWndMode, int32_t initWndDataActive) {
  InitialLayout out;
  if (!videoEnabled) {
    out.productType = kProductNoVideo;
    out.layoutMode = kLayoutStandard;
    return out;
  }
  if (initWndMode == kLayoutStandard || initWndMode == kLayoutSplit) {
    out.productType = kProductLayouts;
    out.layoutMode = initWndMode;
    out.enableWndLayout = true;
    out.tabUserData = initWndDataActive;
    out.splitUserData = (initWndDataActive == 0 && initWndMode == kLayoutSplit) ? 4 : 0;
    return out;
  }
  out.productType = kProductTrain;
  out.layoutMode = initWndMode;
  out.tabUserData = initWndDataActive;
  out.splitUserData = 3;
  return out;
}

}  // namespace zvframe
