/*
 * Turns the slots of ButtonArrayStrip into child widgets, and clicks, closes and arrow keys into
 * calls on the strip. The strip keeps order, selection and layout by integer id; items_ maps those
 * ids to widgets. The bar's own operations that change the strip run in three steps: Measure gives
 * it the current size, the strip applies its rule, and Sync copies the resulting slots to the
 * widgets. During the middle step the strip can call back through the Listener methods, which ask
 * or tell the owner's delegate.
 */
#include "app/ui/controls/zv_button_array_bar.h"

#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>

#include <limits>

#include "app/ui/controls/flipped_frame.h"
#include "app/ui/controls/hex_color.h"

namespace zvcontrols {

ZVWidgetButtonArrayItem::ZVWidgetButtonArrayItem(QWidget* parent) : QWidget(parent) {}

// Null before addButtonItem and once the bar is destroyed. A removed item still gets its former
// bar, since removal leaves bar_ set.
ZVWidghtButtonArrayItemDelegate* ZVWidgetButtonArrayItem::delegate_Item() const { return bar_.data(); }

// The value is kept on the item as well, because addButtonItem hands the stored values to the
// strip for an item set up beforehand.
void ZVWidgetButtonArrayItem::setIsAllwaysShow(bool value) {
  allways_show_ = value;
  if (bar_) bar_->strip_.SetAllwaysShow(static_cast<int>(item_id_), value);
}

void ZVWidgetButtonArrayItem::setUserData(int64_t value) {
  user_data_ = value;
  if (bar_) bar_->strip_.SetUserData(static_cast<int>(item_id_), value);
}

void ZVWidgetButtonArrayItem::setDataType(int64_t value) {
  data_type_ = value;
  if (bar_) bar_->strip_.SetDataType(static_cast<int>(item_id_), value);
}

// Drawn above the items: a ring around the selected one while the strip
// has the keyboard focus.
class ZVWidgetButtonArrayBar::FocusRing : public QWidget {
 public:
  explicit FocusRing(QWidget* parent) : QWidget(parent) {
    // The ring covers the selected item, so without this it would take the clicks meant for that
    // item.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QPen pen(HexColor("2391e5"));
    pen.setWidth(2);
    p.setPen(pen);
    // The 2-wide pen is centred on the path, so an inset of 1 keeps the stroke inside: at 100 wide
    // the path runs from 1 to 99 and the stroke from 0 to 100.
    p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
  }
};

ZVWidgetButtonArrayBar::ZVWidgetButtonArrayBar(QWidget* parent)
    : QWidget(parent), focus_ring_(new FocusRing(this)) {
  strip_.SetListener(this);
  setFocusPolicy(Qt::StrongFocus);
  focus_ring_->hide();
}

// The strip is a member and outlives this body; without a listener it cannot call into a bar that
// is partly destroyed.
ZVWidgetButtonArrayBar::~ZVWidgetButtonArrayBar() { strip_.SetListener(nullptr); }

// Null for an unknown id and also for an item deleted since, as the map holds QPointers. Removal
// does not erase the entry, so a removed item's id still finds its widget.
ZVWidgetButtonArrayItem* ZVWidgetButtonArrayBar::ItemById(int64_t id) const {
  auto it = items_.find(static_cast<int>(id));
  return it == items_.end() ? nullptr : it->second.data();
}

bool ZVWidgetButtonArrayBar::addButtonItem(ZVWidgetButtonArrayItem* item) {
  Measure();
  if (!item) return false;
  if (item->bar_ == this && item->item_id_ != 0) {
    // In the list still (a removed item is not).
    for (const TabSlot& s : strip_.items())
      if (s.itemID == item->item_id_) return false;
  }
  // Changing the parent also makes the widget invisible; the Sync below shows it again if its slot
  // is not hidden.
  item->setParent(this);
  const int id = strip_.Add(item->width(), item->user_data_, item->data_type_, item->allways_show_);
  item->bar_ = this;
  item->item_id_ = id;
  // Must come before Sync, which finds widgets through this map.
  items_[id] = item;
  Sync();
  // A newly parented child is stacked on top, which would cover the ring.
  focus_ring_->raise();
  return true;
}

void ZVWidgetButtonArrayBar::removeButtonItemByID(int64_t item_id) {
  Measure();
  strip_.RemoveById(static_cast<int>(item_id));
  Sync();
}

void ZVWidgetButtonArrayBar::removeButtonItemByUserData(int64_t user_data) {
  Measure();
  strip_.RemoveByUserData(user_data);
  Sync();
}

bool ZVWidgetButtonArrayBar::changeButtonItem(ZVWidgetButtonArrayItem* item) {
  Measure();
  // Ids belong to one strip, so an item of another bar could carry an id that names a different
  // item here.
  if (!item || item->bar_ != this) return false;
  const bool changed = strip_.Change(static_cast<int>(item->item_id_));
  Sync();
  return changed;
}

bool ZVWidgetButtonArrayBar::changeButtonItemByID(int64_t item_id) { return changeButtonItem(ItemById(item_id)); }

bool ZVWidgetButtonArrayBar::changeButtonItemByUserData(int64_t user_data) {
  return changeButtonItem(findItemByUserData(user_data));
}

ZVWidgetButtonArrayItem* ZVWidgetButtonArrayBar::canChangeLeft() const { return ItemById(strip_.CanChangeLeft()); }
ZVWidgetButtonArrayItem* ZVWidgetButtonArrayBar::canChangeRight() const { return ItemById(strip_.CanChangeRight()); }
// When canChangeLeft finds no widget, changeButtonItem receives null and returns false.
bool ZVWidgetButtonArrayBar::changeLeftItem() { return changeButtonItem(canChangeLeft()); }
bool ZVWidgetButtonArrayBar::changeRightItem() { return changeButtonItem(canChangeRight()); }
ZVWidgetButtonArrayItem* ZVWidgetButtonArrayBar::getSelectItem() const { return ItemById(strip_.SelectedId()); }
ZVWidgetButtonArrayItem* ZVWidgetButtonArrayBar::getLastItem() const { return ItemById(strip_.LastId()); }

int64_t ZVWidgetButtonArrayBar::selectIndex() const {
  const size_t index = strip_.SelectIndex();
  return index == ButtonArrayStrip::kNoSelection ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(index);
}

ZVWidgetButtonArrayItem* ZVWidgetButtonArrayBar::findItemByUserData(int64_t user_data) const {
  return ItemById(strip_.FindByUserData(user_data));
}

// Goes by the strip's list rather than items_, so removed items, which the map still holds, are
// left alone.
void ZVWidgetButtonArrayBar::setEnable(bool enable) {
  for (const TabSlot& s : strip_.items())
    if (auto* item = ItemById(s.itemID)) item->setEnable(enable);
}

void ZVWidgetButtonArrayBar::loopOperateItems(int64_t code) {
  for (const TabSlot& s : strip_.items())
    if (auto* item = ItemById(s.itemID)) item->customOperate(code);
}

void ZVWidgetButtonArrayBar::reloadLayout(int64_t left, int64_t top, int64_t right, int64_t bottom, int64_t space) {
  Measure();
  strip_.ReloadLayout(left, top, right, bottom, space);
  Sync();
}

void ZVWidgetButtonArrayBar::setItemWidth(ZVWidgetButtonArrayItem* item, int width) {
  Measure();
  if (!item || item->bar_ != this) return;
  strip_.SetItemWidth(static_cast<int>(item->item_id_), width);
  Sync();
}

bool ZVWidgetButtonArrayBar::onItemClicked(ZVWidgetButtonArrayItem* item) {
  Measure();
  if (!item || item->bar_ != this) return false;
  const bool result = strip_.OnItemClicked(static_cast<int>(item->item_id_));
  Sync();
  return result;
}

bool ZVWidgetButtonArrayBar::onItemClosed(ZVWidgetButtonArrayItem* item) {
  Measure();
  if (!item || item->bar_ != this) return false;
  const bool result = strip_.OnItemClosed(static_cast<int>(item->item_id_));
  Sync();
  return result;
}

// Without a delegate the answer is a refusal, as it is for an id with no live item. The delegate
// is a plain pointer: its owner must clear it before the delegate goes.
bool ZVWidgetButtonArrayBar::WillChange(int item_id) {
  ZVWidgetButtonArrayItem* item = ItemById(item_id);
  return delegate_ && item && delegate_->onTabItemWillChanged(item);
}

// Syncs first, so that the delegate finds the widgets matching the strip. The strip is still in
// its own call here, so the delegate must not delete the bar.
void ZVWidgetButtonArrayBar::DidChange(int new_id, int old_id) {
  Sync();
  if (delegate_) delegate_->onTabItemDidChanged(new_id, old_id);
}

bool ZVWidgetButtonArrayBar::WillClose(int item_id) {
  ZVWidgetButtonArrayItem* item = ItemById(item_id);
  return delegate_ && item && delegate_->onTabItemWillClosed(item);
}

void ZVWidgetButtonArrayBar::DidClose(int item_id) {
  Sync();
  if (delegate_) delegate_->onTabItemDidClosed(item_id);
}

void ZVWidgetButtonArrayBar::SelectionLook(int lost_id, int gained_id) {
  if (auto* lost = ItemById(lost_id)) lost->onNormalState();
  if (auto* gained = ItemById(gained_id)) gained->onChangedState();
}

// Reads the strip without changing it, so it can run nested: DidChange syncs inside onItemClicked,
// which syncs again afterwards.
void ZVWidgetButtonArrayBar::Sync() {
  const int strip_height = height();
  auto apply = [&](const TabSlot& s) {
    ZVWidgetButtonArrayItem* item = ItemById(s.itemID);
    if (!item) return;
    const QRect frame(static_cast<int>(s.x), static_cast<int>(s.y), static_cast<int>(s.width),
                      static_cast<int>(s.height));
    item->setGeometry(FlipFrame(frame, strip_height));
    item->setVisible(!s.hidden);
  };
  for (const TabSlot& s : strip_.items()) apply(s);
  // Removed items stay hidden children.
  for (const auto& [id, item] : items_) {
    bool listed = false;
    for (const TabSlot& s : strip_.items()) listed = listed || s.itemID == id;
    if (!listed && item) item->hide();
  }
  ZVWidgetButtonArrayItem* selected = getSelectItem();
  // The selected item may have a hidden slot; its old geometry must not get a ring.
  const bool ring = hasFocus() && selected && selected->isVisible();
  if (ring) {
    focus_ring_->setGeometry(selected->geometry());
    focus_ring_->raise();
  }
  focus_ring_->setVisible(ring);
}

void ZVWidgetButtonArrayBar::Measure() {
  // A hidden widget hears of its size only when shown; the strip's rules
  // need it before that.
  if (strip_.width() != width() || strip_.height() != height()) strip_.SetSize(width(), height());
}

void ZVWidgetButtonArrayBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Measure();
  Sync();
}

void ZVWidgetButtonArrayBar::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
    Measure();
    strip_.Step(event->key() == Qt::Key_Left ? -1 : 1);
    Sync();
    // Accepted even when the selection did not move, so that the arrow key does not go on to the
    // parent widget.
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Qt has already moved the focus when this runs, so hasFocus() in Sync gives the new state; the
// same holds in focusOutEvent.
void ZVWidgetButtonArrayBar::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  Sync();
}

void ZVWidgetButtonArrayBar::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  Sync();
}

}  // namespace zvcontrols
