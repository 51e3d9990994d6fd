/*
 * Holds the state of the layout buttons and translates between them and the meeting's window
 * state. Setup fills the buttons from a fixed table, derives the largest split the room allows and
 * places the frames. A choice runs from itemChange to updateItemChangeArea, which sends an altered
 * copy of the current state to the callback, moves the mark and closes the window. setWndState
 * goes the other way and only moves the mark. changed_ is the index of the marked button, or -1.
 */
#include "app/ui/meeting/videowall/layout_set_model.h"

#include <algorithm>

namespace zvvideowall {
namespace {

// These are positions in kSpecs and so in items_; reordering the table means changing them as
// well.
constexpr int kStandard = 0;
constexpr int kTrain = 1;
constexpr int kItem25 = 9;
constexpr int kItem36 = 10;
constexpr int kItem49 = 11;
constexpr int kItem64 = 12;
constexpr int kPInP = 13;
constexpr int64_t kPrivateMaximum = 64;

struct ItemSpec {
  int32_t mode;
  uint64_t split;
  std::string_view image;
  std::string_view key;
};

// Train and picture in picture both have split 3 and differ only in their mode.
constexpr ItemSpec kSpecs[DVNZVWndLayoutSetCtrl::kItemCount] = {
    {1, 0, "tarno-img-layout-itembtn-standard", "mainmenu_MenuItem_Layout_Standard"},
    {2, 3, "tarno-img-layout-itembtn-train", "mainmenu_MenuItem_Layout_Train"},
    {3, 1, "tarno-img-layout-itembtn-1", "mainmenu_MenuItem_Layout_Split1"},
    {3, 2, "tarno-img-layout-itembtn-2", "mainmenu_MenuItem_Layout_Split2"},
    {3, 4, "tarno-img-layout-itembtn-4", "mainmenu_MenuItem_Layout_Split4"},
    {3, 6, "tarno-img-layout-itembtn-6", "mainmenu_MenuItem_Layout_Split6"},
    {3, 9, "tarno-img-layout-itembtn-9", "mainmenu_MenuItem_Layout_Split9"},
    {3, 12, "tarno-img-layout-itembtn-12", "mainmenu_MenuItem_Layout_Split12"},
    {3, 16, "tarno-img-layout-itembtn-16", "mainmenu_MenuItem_Layout_Split16"},
    {3, 25, "tarno-img-layout-itembtn-25", "mainmenu_MenuItem_Layout_Split25"},
    {3, 36, "tarno-img-layout-itembtn-36", "mainmenu_MenuItem_Layout_Split36"},
    {3, 49, "tarno-img-layout-itembtn-49", "mainmenu_MenuItem_Layout_Split49"},
    {3, 64, "tarno-img-layout-itembtn-64", "mainmenu_MenuItem_Layout_Split64"},
    {3, 3, "tarno-img-layout-itembtn-pinp", "mainmenu_MenuItem_Layout_SplitPInP"},
};

}  // namespace

// Gives every button its content and frame before a room is known. setUp_ stays false, so the
// room's limit is still applied by the first windowDidLoad or onBeforShowWindow.
DVNZVWndLayoutSetCtrl::DVNZVWndLayoutSetCtrl(Callbacks callbacks) : cb_(std::move(callbacks)) {
  for (size_t i = 0; i < kItemCount; ++i) {
    items_[i].image = kSpecs[i].image;
    items_[i].textKey = kSpecs[i].key;
    items_[i].layoutMode = kSpecs[i].mode;
    items_[i].split = kSpecs[i].split;
  }
  BaseLayout();
}

void DVNZVWndLayoutSetCtrl::BaseLayout() {
  // Rounds up: 14 buttons in 4 columns need 4 rows, 352 points in all.
  const int rows = (static_cast<int>(kItemCount) + kColumns - 1) / kColumns;
  windowHeight_ = rows * kItemHeight;
  for (size_t i = 0; i < kItemCount; ++i) {
    const int row = static_cast<int>(i) / kColumns;
    const int col = static_cast<int>(i) % kColumns;
    // Row 0 is the top row, but y counts from the bottom: it gets 352 - 88 = 264, and row 3 gets
    // 0.
    items_[i].frame = {col * kItemWidth, windowHeight_ - (row + 1) * kItemHeight, kItemWidth, kItemHeight};
    items_[i].hidden = false;
  }
}

void DVNZVWndLayoutSetCtrl::windowDidLoad(bool publicLogin, int64_t broadcastCount) {
  maxSplit_ = 0;
  changed_ = -1;
  setUp_ = false;
  initItems(publicLogin, broadcastCount);
}

void DVNZVWndLayoutSetCtrl::onBeforShowWindow(bool publicLogin, int64_t broadcastCount) {
  if (!setUp_) initItems(publicLogin, broadcastCount);
}

void DVNZVWndLayoutSetCtrl::initItems(bool publicLogin, int64_t broadcastCount) {
  for (size_t i = 0; i < kItemCount; ++i) {
    items_[i].layoutMode = kSpecs[i].mode;
    items_[i].split = kSpecs[i].split;
  }
  // A public login limits the splits to the broadcast count, held within 0 to 64: -5 gives 0 and
  // 100 gives 64. Otherwise the count is ignored.
  maxSplit_ = publicLogin ? std::clamp<int64_t>(broadcastCount, 0, kPrivateMaximum) : kPrivateMaximum;
  rebuildUI();
  setUp_ = true;
}

void DVNZVWndLayoutSetCtrl::rebuildUI() {
  // Always from the full arrangement, so that running it again never takes
  // a second row away.
  BaseLayout();
  if (maxSplit_ > 25) return;
  // From 17 to 25 the 25 split stays and picture in picture moves to the place of 36; up to 16 the
  // 25 split goes as well and picture in picture takes its place. Either way the last row is left
  // without a visible button.
  if (maxSplit_ > 16) {
    items_[kPInP].frame = items_[kItem36].frame;
  } else {
    items_[kItem25].hidden = true;
    items_[kPInP].frame = items_[kItem25].frame;
  }
  items_[kItem36].hidden = items_[kItem49].hidden = items_[kItem64].hidden = true;
  // One row of buttons fewer: the window loses a button's height, and the
  // frames, counted from the bottom, move down with it.
  windowHeight_ -= kItemHeight;
  for (auto& item : items_) item.frame.y -= kItemHeight;
}

int DVNZVWndLayoutSetCtrl::itemForSplit(uint64_t split) const {
  // Starts after standard and train, so split 3 finds picture in picture at 13 and not train at 1.
  for (int i = 2; i < static_cast<int>(kItemCount); ++i)
    if (items_[static_cast<size_t>(i)].split == split) return i;
  return -1;
}

void DVNZVWndLayoutSetCtrl::Mark(int item) {
  if (changed_ >= 0) items_[static_cast<size_t>(changed_)].b_IsChanged = false;
  changed_ = item;
  if (changed_ >= 0) items_[static_cast<size_t>(changed_)].b_IsChanged = true;
}

// With a marked button this ends at the "already chosen" test and does nothing. Without one, the
// null pointer makes updateItemChangeArea take the mark from the current state.
void DVNZVWndLayoutSetCtrl::onAfterShowWindow() { updateItemChangeArea(changed_ >= 0 ? &items_[static_cast<size_t>(changed_)] : nullptr); }

void DVNZVWndLayoutSetCtrl::itemChange(size_t item) {
  if (item >= kItemCount || items_[item].b_IsChanged) return;  // the mark's button does not report
  updateItemChangeArea(&items_[item]);
}

void DVNZVWndLayoutSetCtrl::updateItemChangeArea(const ZVViewLayoutItemArea* item) {
  if (!item) {
    if (cb_.currentState) setWndState(cb_.currentState());
    return;
  }
  // The index comes from pointer distance, so `item` must point into items_, not to a copy of a
  // button.
  const int chosen = static_cast<int>(item - items_.data());
  if (chosen == changed_) return;
  if (cb_.currentState && cb_.meetingRoomWndStateChanged) {
    const zvmodels::RoomWndStateObj& current = cb_.currentState();
    zvmodels::RoomWndStateObj state;
    // The change is made on a copy, because currentState returns a reference to the owner's own
    // state.
    state.copy(current);
    state.layoutMode = item->layoutMode;
    // A new layout mode drops the full area selection. Going from split 4 to split 9 stays in mode
    // 3 and keeps it.
    if (state.layoutMode != current.layoutMode) {
      state.fullArea.style = 0;
      state.fullArea.idSet.clear();
    }
    state.splitArea.userData = static_cast<int32_t>(item->split);
    cb_.meetingRoomWndStateChanged(state);
  }
  Mark(chosen);
  if (cb_.close) cb_.close();
}

void DVNZVWndLayoutSetCtrl::setWndState(const zvmodels::RoomWndStateObj& state) {
  int item = -1;
  // Mode 1 marks standard whatever the split says. A split without a button, such as 5, or a
  // negative one gives -1 and clears the mark.
  if (state.layoutMode == 1) {
    item = kStandard;
  } else if (state.layoutMode == 2 && state.splitArea.userData == 3) {
    item = kTrain;
  } else if (state.splitArea.userData >= 0) {
    item = itemForSplit(static_cast<uint64_t>(state.splitArea.userData));
  }
  Mark(item);
}

}  // namespace zvvideowall
