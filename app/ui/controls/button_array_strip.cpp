/*
 * Decides which items of the strip are hidden, where the visible ones sit and which id is
 * selected. A change of the strip's whole-point width, the paddings, an item's width or the
 * selection through Change goes through Reload, while Add places its own item and OnItemClicked
 * leaves the layout alone. Reload takes the selected item as its anchor, settles the hidden flags
 * around it, then lets Place give frames to what is visible. When the selected id is not in the
 * list there is no anchor, so the flags stay and only frames are renewed.
 */
#include "app/ui/controls/button_array_strip.h"

#include <algorithm>

namespace zvcontrols {

namespace {

int64_t Trunc(double v) { return static_cast<int64_t>(v); }

}  // namespace

std::optional<size_t> ButtonArrayStrip::IndexOf(int id) const {
  // 0 means "no item"; Add hands out ids from 1, so 0 can never match.
  if (id == 0) return std::nullopt;
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].itemID == id) return i;
  return std::nullopt;
}

const TabSlot* ButtonArrayStrip::Find(int id) const {
  if (auto i = IndexOf(id)) return &items_[*i];
  // The kept copy is reached only after the list, so index-based methods treat a removed selection
  // as absent while id-based ones still answer for it.
  if (removed_selection_ && removed_selection_->itemID == id && id != 0) return &*removed_selection_;
  return nullptr;
}

TabSlot* ButtonArrayStrip::Mutable(int id) { return const_cast<TabSlot*>(Find(id)); }

void ButtonArrayStrip::SetSize(double width, double height) {
  // Widths are compared as whole points: going from 100.2 to 100.9 is no change and lays nothing
  // out.
  const int64_t old_width = StripWidth();
  width_ = std::max(0.0, width);
  height_ = std::max(0.0, height);
  const int64_t new_width = StripWidth();
  if (new_width < old_width)
    Reload(2);
  else if (new_width > old_width)
    Reload(1);
}

int ButtonArrayStrip::Add(double width, int64_t user_data, int64_t data_type, bool allways_show) {
  TabSlot slot;
  slot.width = std::max(0.0, width);
  slot.userData = user_data;
  slot.dataType = data_type;
  slot.isAllwaysShow = allways_show;
  bool any_visible = false;
  double right_edge = 0;
  for (const TabSlot& s : items_) {
    if (s.hidden) continue;
    right_edge = any_visible ? std::max(right_edge, s.x + s.width) : s.x + s.width;
    any_visible = true;
  }
  // With left 0, spacing 5 and a strip of 100, items of width 40 get x 0, 45 and 90. The third
  // would end at 130 and starts hidden.
  slot.x = any_visible ? right_edge + static_cast<double>(space_) : static_cast<double>(left_);
  slot.y = static_cast<double>(bottom_);
  slot.height = std::max(0.0, height_ - static_cast<double>(bottom_) - static_cast<double>(top_));
  slot.itemID = ++last_id_;
  // Touching the edge already hides here, whereas ResetVisibility allows an exact fit. In a strip
  // of width 0 every added item starts hidden.
  slot.hidden = slot.x + slot.width >= static_cast<double>(StripWidth());
  items_.push_back(slot);
  return slot.itemID;
}

bool ButtonArrayStrip::SetUserData(int id, int64_t user_data) {
  TabSlot* s = Mutable(id);
  if (!s) return false;
  s->userData = user_data;
  return true;
}

bool ButtonArrayStrip::SetDataType(int id, int64_t data_type) {
  TabSlot* s = Mutable(id);
  if (!s) return false;
  s->dataType = data_type;
  return true;
}

bool ButtonArrayStrip::SetAllwaysShow(int id, bool allways_show) {
  TabSlot* s = Mutable(id);
  if (!s) return false;
  s->isAllwaysShow = allways_show;
  return true;
}

bool ButtonArrayStrip::SetItemWidth(int id, double width) {
  TabSlot* s = Mutable(id);
  if (!s) return false;
  s->width = std::max(0.0, width);
  Reload(0);
  return true;
}

size_t ButtonArrayStrip::SelectIndex() const {
  auto i = IndexOf(selected_);
  return i ? *i : kNoSelection;
}

int64_t ButtonArrayStrip::SelectedType() const {
  const TabSlot* s = Find(selected_);
  return s ? s->dataType : 0;
}

int ButtonArrayStrip::FindByUserData(int64_t user_data) const {
  // With duplicate user data the earliest item wins. A removed selection is not searched.
  for (const TabSlot& s : items_)
    if (s.userData == user_data) return s.itemID;
  return 0;
}

int ButtonArrayStrip::CanChangeLeft() const {
  auto i = IndexOf(selected_);
  if (!i || *i == 0) return 0;
  return items_[*i - 1].itemID;
}

int ButtonArrayStrip::CanChangeRight() const {
  auto i = IndexOf(selected_);
  if (!i || *i + 1 >= items_.size()) return 0;
  return items_[*i + 1].itemID;
}

bool ButtonArrayStrip::ChangeLeft() {
  const int id = CanChangeLeft();
  return id != 0 && Change(id);
}

bool ButtonArrayStrip::ChangeRight() {
  const int id = CanChangeRight();
  return id != 0 && Change(id);
}

bool ButtonArrayStrip::Step(int direction) {
  // Unlike ChangeLeft and ChangeRight, this asks WillChange first. A direction of 0 goes right.
  const int id = direction < 0 ? CanChangeLeft() : CanChangeRight();
  if (id == 0 || !listener_ || !listener_->WillChange(id)) return false;
  return Change(id);
}

bool ButtonArrayStrip::Change(int id) {
  // Only items in the list: a removed item shown again would sit on top of
  // the laid-out ones without a place of its own.
  auto index = IndexOf(id);
  if (!index) return false;
  const int old_id = selected_;
  // Selecting the current item again skips the look change but still lays out and reports
  // DidChange with both ids equal.
  if (id != selected_) {
    // Called while selected_ and the kept copy are still the old ones, so the listener can look up
    // old_id. It must not remove items here, because index was taken before.
    if (listener_) listener_->SelectionLook(old_id, id);
    selected_ = id;
    removed_selection_.reset();
  }
  items_[*index].hidden = false;
  Reload(2);
  if (listener_) listener_->DidChange(id, old_id);
  return true;
}

bool ButtonArrayStrip::ChangeByUserData(int64_t user_data) {
  const int id = FindByUserData(user_data);
  return id != 0 && Change(id);
}

bool ButtonArrayStrip::OnItemClicked(int id) {
  if (id == selected_ || !IndexOf(id)) return false;
  if (listener_ && listener_->WillChange(id)) {
    const int old_id = selected_;
    listener_->SelectionLook(old_id, id);
    selected_ = id;
    removed_selection_.reset();
    listener_->DidChange(id, old_id);
  }
  // True means the id was a listed, unselected item, even when the listener refused the change.
  return true;
}

bool ButtonArrayStrip::OnItemClosed(int id) {
  if (!listener_ || !listener_->WillClose(id)) return false;
  // Removing the selection may select a neighbour, so DidChange for that one arrives before
  // DidClose.
  RemoveById(id);
  listener_->DidClose(id);
  return true;
}

template <typename Match>
void ButtonArrayStrip::Remove(Match match) {
  // Only the first match goes, which matters when several items share user data.
  size_t index = 0;
  while (index < items_.size() && !match(items_[index])) ++index;
  if (index == items_.size()) return;
  // With nothing selected a removal reselects too, so the strip never
  // keeps items without a selection after one went.
  const bool was_selected = selected_ == 0 || items_[index].itemID == selected_;
  TabSlot removed = items_[index];
  removed.hidden = true;
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  // Stored before Change runs below, so the old id still resolves during SelectionLook. If the
  // list is now empty, the copy and selected_ both stay.
  if (removed.itemID == selected_) removed_selection_ = removed;
  if (items_.empty()) return;
  // The left neighbour takes over, or the new first item when the first went: from ids 1, 2, 3,
  // removing a selected 2 selects 1, and removing a selected 1 selects 2.
  if (was_selected)
    Change(items_[index > 0 ? index - 1 : 0].itemID);
  else
    Reload(1);
}

void ButtonArrayStrip::RemoveById(int id) {
  Remove([id](const TabSlot& s) { return s.itemID == id; });
}

void ButtonArrayStrip::RemoveByUserData(int64_t user_data) {
  Remove([user_data](const TabSlot& s) { return s.userData == user_data; });
}

uint64_t ButtonArrayStrip::AllItemWidth() const {
  int64_t total = left_;
  // Spacing is added after the last item too: left 10, right 10, spacing 5 and two widths of 40
  // give 10, 55, 100, then 110.
  for (const TabSlot& s : items_) total = Trunc(static_cast<double>(total) + s.width) + space_;
  return static_cast<uint64_t>(std::max<int64_t>(0, total + right_));
}

int64_t ButtonArrayStrip::AllShowingItemWidth() const {
  int64_t total = left_;
  for (const TabSlot& s : items_)
    if (!s.hidden) total = Trunc(static_cast<double>(total) + s.width) + space_;
  total += right_;
  const TabSlot* selected = Find(selected_);
  // A selected item counts even while hidden, including one already removed from the list.
  if (selected && selected->hidden) total = Trunc(static_cast<double>(total) + selected->width) + space_;
  return total;
}

void ButtonArrayStrip::ReloadLayout(int64_t left, int64_t top, int64_t right, int64_t bottom, int64_t space) {
  auto changes = [](int64_t v, int64_t current) { return v >= 0 && v != current; };
  if (!changes(left, left_) && !changes(top, top_) && !changes(right, right_) && !changes(bottom, bottom_) &&
      !changes(space, space_))
    return;
  const int64_t old_space = space_;
  if (left >= 0) left_ = left;
  if (top >= 0) top_ = top;
  if (right >= 0) right_ = right;
  if (bottom >= 0) bottom_ = bottom;
  if (space >= 0) space_ = space;
  Reload(space >= 0 && space_ < old_space ? 2 : space >= 0 && space_ > old_space ? 1 : 0);
}

uint8_t ButtonArrayStrip::DataBlocks(std::vector<TabDataBlock>& blocks) const {
  uint8_t selected_pos = 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    const TabDataBlock block{static_cast<uint8_t>(i), items_[i].dataType, items_[i].userData};
    // Blocks are appended; what the caller's vector already holds stays.
    blocks.push_back(block);
    if (selected_ != 0 && items_[i].itemID == selected_) selected_pos = block.pos;
  }
  return selected_pos;
}

// Mode 2 may hide one item, mode 1 may show one, and 0 does neither. If the anchor fits,
// ResetVisibility then decides every other item afresh, so that single step lasts only when the
// anchor is too wide.
void ButtonArrayStrip::Reload(int mode) {
  auto anchor = IndexOf(selected_);
  if (anchor && mode != 0) {
    const size_t a = *anchor;
    int64_t left_part = 0;
    // left_part stays 0 for an anchor at the front, which the hiding step below uses to turn to
    // the right side.
    if (a != 0) {
      left_part = left_;
      for (size_t i = 0; i < a; ++i)
        if (!items_[i].hidden) left_part = Trunc(static_cast<double>(left_part) + items_[i].width) + space_;
    }
    int64_t right_part = right_;
    for (size_t i = a + 1; i < items_.size(); ++i)
      if (!items_[i].hidden) right_part = Trunc(static_cast<double>(right_part) + items_[i].width) + space_;
    const int64_t need = Trunc(static_cast<double>(left_part + right_part) + items_[a].width) + space_;
    if (mode == 2 && need > StripWidth()) {
      // The outermost visible item on the fuller side goes; one that must
      // always show is passed over for the next one towards the anchor.
      bool hid = false;
      // The left side is used whenever left_part is not 0, however wide the right side is.
      if (left_part != 0) {
        for (size_t i = 0; i < a && !hid; ++i)
          if (!items_[i].hidden && !items_[i].isAllwaysShow) items_[i].hidden = hid = true;
      } else if (right_part != 0) {
        for (size_t i = items_.size(); i-- > a + 1 && !hid;)
          if (!items_[i].hidden && !items_[i].isAllwaysShow) items_[i].hidden = hid = true;
      }
    } else if (mode == 1 && need < StripWidth()) {
      bool shown = false;
      for (size_t i = items_.size(); i-- > a + 1 && !shown;)
        if (items_[i].hidden) items_[i].hidden = !(shown = true);
      for (size_t i = 0; i < a && !shown; ++i)
        if (items_[i].hidden) items_[i].hidden = !(shown = true);
    }
  }
  if (anchor) ResetVisibility(*anchor);
  Place();
}

bool ButtonArrayStrip::ResetVisibility(size_t anchor) {
  const int64_t available = StripWidth();
  // The anchor claims its room first, without spacing. In a strip of 100 with paddings and spacing
  // 5, three widths of 30 and the middle one selected, this gives 40; the right item makes 75 and
  // stays, the left makes 110 and is hidden.
  int64_t total = Trunc(static_cast<double>(left_) + items_[anchor].width) + right_;
  if (total > available) {
    // The other items keep their flags in this case.
    items_[anchor].hidden = true;
    return false;
  }
  // A selection that a narrow strip hid comes back once it fits again.
  items_[anchor].hidden = false;
  bool full = false;
  auto visit = [&](TabSlot& s) {
    // After the first item that does not fit, all later ones are hidden even if narrower, so the
    // visible items form one unbroken run around the anchor.
    if (full) {
      s.hidden = true;
      return;
    }
    total = Trunc(static_cast<double>(total) + s.width) + space_;
    s.hidden = total > available;
    full = s.hidden;
  };
  for (size_t i = anchor + 1; i < items_.size(); ++i) visit(items_[i]);
  // Walks outward from the anchor, so the nearest left neighbours are tried first.
  for (size_t i = anchor; i-- > 0;) visit(items_[i]);
  return true;
}

void ButtonArrayStrip::Place() {
  int64_t x = left_;
  const double item_height = std::max(0.0, height_ - static_cast<double>(top_) - static_cast<double>(bottom_));
  for (TabSlot& s : items_) {
    // Hidden items take no room and keep their old frame, so the flags must be settled before this
    // runs.
    if (s.hidden) continue;
    s.x = static_cast<double>(x);
    // Inside the margins: the bottom padding below, the top one above.
    s.y = static_cast<double>(bottom_);
    s.height = item_height;
    // From x 10, a width of 40.6 and spacing 5 put the next item at 55, since 50.6 is cut to 50
    // first.
    x = Trunc(static_cast<double>(x) + s.width) + space_;
  }
}

}  // namespace zvcontrols
