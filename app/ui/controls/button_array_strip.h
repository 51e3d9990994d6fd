// The rules of a tab strip: a row of items of their own widths in a bar of
// fixed size. When they do not fit, the strip hides items so that the
// selected one and as many of its neighbours as fit stay visible, those to
// its right first. It keeps the selection, steps it left and right, and
// asks a listener before a click changes the selection or a close removes
// an item (the listener may refuse), and tells it afterwards.
//
// Items are known by their id: 1, 2, 3 ... in order of adding, never
// reused. A removed item leaves the list; when it was the selection it is
// kept (hidden) as the selection until another item is selected, so the
// owner can still ask about it.
//
// Frames are in the strip's bottom-left coordinates (the widget converts
// them). Widths are whole points: running sums are truncated toward zero
// before the spacing is added, and the strip's own width too.
//
// Plain C++; main thread (no locks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zvcontrols {

struct TabSlot {
  int itemID = 0;
  int64_t userData = 0;
  int64_t dataType = 0;
  bool isAllwaysShow = false;
  bool hidden = false;
  // Bottom-left frame in the strip.
  double x = 0, y = 0, width = 0, height = 0;
};

// One block of the window state sent to the room: the item's place, kind
// and key.
struct TabDataBlock {
  uint8_t pos = 0;
  int64_t dataType = 0;
  int64_t dataID = 0;
};

class ButtonArrayStrip {
 public:
  // What the owner hears; ids are 0 for "none".
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual bool WillChange(int item_id) = 0;
    virtual void DidChange(int new_id, int old_id) = 0;
    virtual bool WillClose(int item_id) = 0;
    virtual void DidClose(int item_id) = 0;
    // The looks: `lost_id` stops looking selected, `gained_id` starts.
    virtual void SelectionLook(int lost_id, int gained_id) = 0;
  };
  static constexpr size_t kNoSelection = static_cast<size_t>(-1);

  ButtonArrayStrip() = default;
  // Without a listener every click and close is refused.
  void SetListener(Listener* listener) { listener_ = listener; }

  // The strip's size; a narrower or wider strip lays out again.
  void SetSize(double width, double height);
  double width() const { return width_; }
  double height() const { return height_; }

  // Appends an item of `width` (negative counts as 0) and returns its id.
  // Neither selects it nor moves the others; it is hidden when it would
  // reach the strip's right edge.
  int Add(double width, int64_t user_data = 0, int64_t data_type = 0, bool allways_show = false);
  // Changes what the owner keeps with an item (in the list or the kept
  // selection); false for an unknown id.
  bool SetUserData(int id, int64_t user_data);
  bool SetDataType(int id, int64_t data_type);
  bool SetAllwaysShow(int id, bool allways_show);
  // A new width for an item; the strip lays out again.
  bool SetItemWidth(int id, double width);

  void RemoveById(int id);
  void RemoveByUserData(int64_t user_data);

  // Selects by program (reported also when already selected). False for an
  // id not in the list.
  bool Change(int id);
  bool ChangeByUserData(int64_t user_data);
  // Neighbours of the selection in the list, hidden or not; 0 for none.
  int CanChangeLeft() const;
  int CanChangeRight() const;
  bool ChangeLeft();
  bool ChangeRight();
  // Keyboard step: the neighbour is asked for like a click, then selected
  // and brought into view. `direction` < 0 goes left.
  bool Step(int direction);

  // A click on an item; false when it is the selection already.
  bool OnItemClicked(int id);
  // The item's close control; false when the listener refused.
  bool OnItemClosed(int id);

  int SelectedId() const { return selected_; }
  int LastId() const { return items_.empty() ? 0 : items_.back().itemID; }
  size_t Count() const { return items_.size(); }
  size_t SelectIndex() const;
  int64_t SelectedType() const;
  int FindByUserData(int64_t user_data) const;
  // The item (in the list, or the kept selection); null for none.
  const TabSlot* Find(int id) const;
  const std::vector<TabSlot>& items() const { return items_; }

  uint64_t AllItemWidth() const;
  int64_t AllShowingItemWidth() const;
  // New paddings and spacing, each -1 (or any negative) to keep.
  void ReloadLayout(int64_t left, int64_t top, int64_t right, int64_t bottom, int64_t space);
  int64_t paddingLeft() const { return left_; }
  int64_t paddingTop() const { return top_; }
  int64_t paddingRight() const { return right_; }
  int64_t paddingBottom() const { return bottom_; }
  int64_t spaceWidth() const { return space_; }

  // One block per item in list order; the result is the selection's pos.
  uint8_t DataBlocks(std::vector<TabDataBlock>& blocks) const;

 private:
  std::optional<size_t> IndexOf(int id) const;
  TabSlot* Mutable(int id);
  template <typename Match>
  void Remove(Match match);
  void Reload(int mode);
  bool ResetVisibility(size_t anchor);
  void Place();
  int64_t StripWidth() const { return static_cast<int64_t>(width_); }

  Listener* listener_ = nullptr;
  double width_ = 0, height_ = 0;
  int64_t left_ = 0, top_ = 0, right_ = 0, bottom_ = 0, space_ = 0;
  int last_id_ = 0;
  std::vector<TabSlot> items_;
  int selected_ = 0;
  // The selected item after its removal, until something else is selected.
  std::optional<TabSlot> removed_selection_;
};

}  // namespace zvcontrols
