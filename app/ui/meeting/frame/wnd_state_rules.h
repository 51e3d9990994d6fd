// The rules by which the meeting window turns a window state received from
// the room into the one it shows, and the small helpers around window
// states. Pure functions over values: what they need of the window and its
// panels comes in a ReceiveContext.
//
// Threads: any (they touch nothing shared).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/models/wndstate/room_wnd_state_obj.h"

namespace zvframe {

// Layout modes, area ids and block types of a window state.
enum LayoutMode : int32_t { kLayoutStandard = 1, kLayoutTrain = 2, kLayoutSplit = 3 };
enum AreaId : int32_t { kAreaData = 1, kAreaVideo = 2 };
enum BlockType : int32_t {
  kBlockWhiteboard = 1,
  kBlockVideo = 6,
  kBlockPollingSlot = 7,
};
// A split value some senders use for their six-tile layout.
constexpr int32_t kLegacySixSplit = 1001;
// Product types: window layouts selectable, the fixed train layout, no video.
enum ProductType : int32_t { kProductLayouts = 0, kProductTrain = 1, kProductNoVideo = 2 };

// A new state with the same values and new lists of the same blocks, and a
// full block of its own (so that changing the copy's full block leaves the
// original alone).
zvmodels::RoomWndStateObj CopyState(const zvmodels::RoomWndStateObj& state);

// Something fills the window: an area, or a video shown alone.
bool IsFullState(const zvmodels::RoomWndStateObj& state);
// The video wall alone fills the window.
bool IsVideoAloneState(const zvmodels::RoomWndStateObj& state);
bool IdSetHas(const zvmodels::RoomWndStateObj& state, int32_t id);
void ClearFullDataBlock(zvmodels::RoomWndStateObj* state);

struct ReceiveContext {
  const zvmodels::RoomWndStateObj* current = nullptr;  // MainframeWndState
  int32_t maxVideoSplitCount = 64;
  int32_t productType = kProductLayouts;
  // Whether the user manager knows the user.
  std::function<bool(uint64_t)> userKnown;
  // A remembered terminal whose share counts as virtual, and whether
  // somebody holds the data right.
  bool remoteVncHostRemembered = false;
  std::function<bool()> hasDataUser;
  // The tile showing a polled position: user, media, poll state.
  struct Tile {
    uint64_t userID = 0;
    uint32_t mediaID = 0;
    uint64_t pollStateID = 0;
  };
  std::function<std::optional<Tile>(uint64_t pollStateId)> searchItemPollStateID;
  // Where skipped or corrected input is logged; may be empty.
  std::function<void(const std::string&)> log;
};

// Applies the corrections to a received state `s`, in order. Answers false
// when the state is to be dropped (a polled position that no tile shows).
bool CorrectReceivedState(zvmodels::RoomWndStateObj* s, bool validFullMode, const ReceiveContext& context);

// The split value kept when a state is recorded: 0 becomes 4 in the split
// layout; the standard layout without a full area has split 0.
void NormaliseRecordedSplit(zvmodels::RoomWndStateObj* state);

// What the window starts with, by the client configuration.
struct InitialLayout {
  int32_t productType = kProductLayouts;
  int32_t layoutMode = kLayoutStandard;
  int32_t tabUserData = 0;
  int32_t splitUserData = 0;
  bool enableWndLayout = false;
};
InitialLayout InitialLayoutFor(bool videoEnabled, int32_t initWndMode, int32_t initWndDataActive);

}  // namespace zvframe
