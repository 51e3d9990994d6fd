/*
 * Turns input on a tool bar item into state changes and clicks, and places the items along the
 * bar. An item passes mouse, key and enable changes to its rules object and repaints; paintEvent()
 * picks the image from the resulting state, and Released() calls the delegate when the rules
 * report a click. The bar's relayout() drops deleted items, measures the rest, works out the
 * flexible width and applies the frames. Setting padding, gap or a flexible flag moves no item
 * until that runs.
 */
#include "app/ui/controls/tool_bar.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "app/ui/controls/control_fonts.h"
#include "app/ui/controls/focus_ring.h"
#include "app/ui/controls/control_rect_qt.h"
#include "app/ui/controls/named_image.h"

namespace zvcontrols {

// ---- ZVWidgetToolBarItem -----------------------------------------------

ZVWidgetToolBarItem::ZVWidgetToolBarItem(const QSize& size, QWidget* parent)
    : ZVWidgetToolBarSpaceItem(parent),
      geometry_(zvcontrols::ToolBarItemGeometryFor(size.width(), size.height())),
      img_notice_(zvcontrols::NamedIcon("img-toolbaritem-notice")) {
  resize(size);
  setFocusPolicy(Qt::StrongFocus);
}

// Besides the constructor, only this method recomputes geometry_; a resize by the bar's layout
// leaves the title and badge places as they are. A negative width counts as 0.
void ZVWidgetToolBarItem::setItemWidth(int width) {
  width = std::max(0, width);
  if (width == this->width()) return;
  resize(width, height());
  geometry_ = zvcontrols::ToolBarItemGeometryFor(width, height());
  update();
}

int32_t ZVWidgetToolBarItem::setState(int32_t state) {
  const int32_t previous = rules_.SetState(state);
  update();
  return previous;
}

int32_t ZVWidgetToolBarItem::resetState() {
  const int32_t previous = rules_.state();
  if (previous != static_cast<int32_t>(zvcontrols::ToolBarItemState::kNormal)) {
    rules_.ResetState();
    update();
  }
  return previous;
}

// Qt's own enabled flag is not changed, so events still arrive and the rules have to turn them
// down. A hot or pressed state is replaced.
void ZVWidgetToolBarItem::setEnable(bool enable) {
  ZVWidgetToolBarSpaceItem::setEnable(enable);
  rules_.SetEnable(enable);
  update();
}

void ZVWidgetToolBarItem::setItemImages(const QIcon& normal, const QIcon& hot, const QIcon& press,
                                        const QIcon& disable) {
  const std::pair<const QIcon*, zvcontrols::ToolBarItemState> given[] = {
      {&normal, zvcontrols::ToolBarItemState::kNormal},
      {&hot, zvcontrols::ToolBarItemState::kHot},
      {&press, zvcontrols::ToolBarItemState::kPressed},
      {&disable, zvcontrols::ToolBarItemState::kDisabled},
  };
  for (const auto& [image, state] : given) {
    if (!image->isNull()) images_[static_cast<int>(state)] = *image;
  }
  update();
}

void ZVWidgetToolBarItem::setText(const QString& text) {
  text_ = text;
  update();
}

double ZVWidgetToolBarItem::titleFontSize() const {
  const QFontMetricsF metrics(zvcontrols::SystemFontOfSize(12));
  return zvcontrols::ToolBarItemTitleFontSize(metrics.horizontalAdvance(text_), width());
}

void ZVWidgetToolBarItem::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int32_t state = rules_.state();
  // setState() takes any number, so a value outside 1 to 3 falls back to the disabled image
  // instead of indexing past images_.
  const int index = state >= 1 && state <= 3 ? state : static_cast<int>(zvcontrols::ToolBarItemState::kDisabled);
  if (!images_[index].isNull()) images_[index].paint(&painter, rect());

  const double h = height();
  if (!text_.isEmpty()) {
    const QFont font = zvcontrols::SystemFontOfSize(titleFontSize());
    const QRectF title = zvcontrols::ToTopLeft(geometry_.title, h);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // A title still too wide at the smaller size ends in an ellipsis rather
    // than being cut at both edges of the item.
    painter.drawText(title, Qt::AlignCenter, QFontMetricsF(font).elidedText(text_, Qt::ElideRight, title.width()));
  }
  const zvcontrols::BadgeLook badge = zvcontrols::BadgeLookFor(notice_, geometry_.notice);
  if (badge.visible) {
    if (!img_notice_.isNull()) img_notice_.paint(&painter, zvcontrols::ToTopLeft(geometry_.notice, h).toRect());
    painter.setFont(zvcontrols::SystemFontOfSize(badge.font_size));
    painter.setPen(Qt::white);
    painter.drawText(zvcontrols::ToTopLeft(badge.text_rect, h), Qt::AlignHCenter | Qt::AlignTop,
                     QString::fromStdString(badge.text));
  }
  if (zvcontrols::ShowsFocusRing(*this)) zvcontrols::DrawFocusRing(painter, rect());
}

void ZVWidgetToolBarItem::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  click_count_ = 1;
  rules_.MouseDown();
  update();
  event->accept();
}

// Qt sends press, release, double click, release. The first release carries count 1 and is
// reported, the second carries 2 and is not, so a double click notifies once.
void ZVWidgetToolBarItem::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
  // The second press of a double click: its release is not a new click.
  click_count_ = 2;
  rules_.MouseDown();
  update();
  event->accept();
}

void ZVWidgetToolBarItem::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  Released(click_count_);
  event->accept();
}

// State and repaint are settled before the delegate runs, and both callers touch just the event
// after this returns, so the item may be gone by then.
void ZVWidgetToolBarItem::Released(int click_count) {
  const bool notify = rules_.MouseUp(click_count);
  update();
  if (!notify) return;
  // The delegate may remove or delete this item; nothing here touches it
  // afterwards.
  if (ZVWidgetToolBarItemDelegate* delegate = delegate_.get()) delegate->onToolBarItemChange(this);
}

void ZVWidgetToolBarItem::enterEvent(QEnterEvent* event) {
  rules_.MouseEntered();
  update();
  QWidget::enterEvent(event);
}

void ZVWidgetToolBarItem::leaveEvent(QEvent* event) {
  rules_.MouseExited();
  update();
  QWidget::leaveEvent(event);
}

// Press and release happen within one key press, and auto-repeat is skipped, so a held key clicks
// once. When MouseDown() is refused on a disabled item, MouseUp() finds no pressed state and
// nothing is reported.
void ZVWidgetToolBarItem::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && !event->isAutoRepeat()) {
    rules_.MouseDown();
    Released(1);
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void ZVWidgetToolBarItem::focusInEvent(QFocusEvent* event) {
  update();
  QWidget::focusInEvent(event);
}

void ZVWidgetToolBarItem::focusOutEvent(QFocusEvent* event) {
  update();
  QWidget::focusOutEvent(event);
}

// ---- ZVWidgetToolBar ---------------------------------------------------

ZVWidgetToolBar::ZVWidgetToolBar(QWidget* parent) : QWidget(parent) {}

void ZVWidgetToolBar::setPadding(int64_t left, int64_t top, int64_t right, int64_t bottom) {
  padding_ = {left, top, right, bottom};
}

// Goes by the last item still alive and by where it now stands: at x 10 and 40 wide with a gap of
// 5, the new one starts at 55. An empty bar starts at the left padding.
QRect ZVWidgetToolBar::getNewItemRect(int64_t width, int64_t height) const {
  double x = static_cast<double>(padding_.left);
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    if (!*it) continue;
    x = (*it)->x() + (*it)->width() + static_cast<double>(gap_);
    break;
  }
  const zvcontrols::ControlRect frame{x, static_cast<double>(padding_.bottom), static_cast<double>(width),
                                static_cast<double>(height)};
  return zvcontrols::ToTopLeftPixels(frame, this->height());
}

// The bar becomes the item's Qt parent and so its owner. setParent() hides a widget, hence the
// show() after it.
ZVWidgetToolBarSpaceItem* ZVWidgetToolBar::addItem(ZVWidgetToolBarSpaceItem* item) {
  if (!item) return nullptr;
  items_.emplace_back(item);
  item->setParent(this);
  item->show();
  return item;
}

ZVWidgetToolBarItem* ZVWidgetToolBar::addToolBarItem(int64_t width, int64_t height) {
  auto* item = new ZVWidgetToolBarItem(QSize(static_cast<int>(std::max<int64_t>(0, width)),
                                             static_cast<int>(std::max<int64_t>(0, height))));
  addItem(item);
  return item;
}

ZVWidgetToolBarSpaceItem* ZVWidgetToolBar::addToolBarItemOfSpace(int64_t width, int64_t height) {
  auto* item = new ZVWidgetToolBarSpaceItem;
  // Worked out before addItem(), since afterwards the new item would itself be the last one on the
  // bar.
  item->setGeometry(getNewItemRect(width, height));
  addItem(item);
  return item;
}

ZVWidgetToolBarSpaceItem* ZVWidgetToolBar::addToolBarItemOfFliexSpace(int64_t width, int64_t height) {
  ZVWidgetToolBarSpaceItem* item = addToolBarItemOfSpace(width, height);
  item->setBFliex(true);
  return item;
}

// Deferred deletion lets an item be removed from its own click callback, while its event handler
// is still on the stack.
int64_t ZVWidgetToolBar::removeToolBarItem(ZVWidgetToolBarSpaceItem* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  // A null `item` could match an entry whose widget was deleted, so it is refused even when find()
  // succeeds.
  if (!item || it == items_.end()) return -1;
  items_.erase(it);
  item->hide();
  item->setParent(nullptr);
  // The bar owned it; a removed item has no other owner.
  item->deleteLater();
  return static_cast<int64_t>(items_.size());
}

void ZVWidgetToolBar::relayout() {
  // Items deleted by their owner drop out of the layout.
  items_.erase(std::remove_if(items_.begin(), items_.end(), [](const auto& p) { return p.isNull(); }), items_.end());
  std::vector<zvcontrols::ToolBarLayoutItem> layout;
  layout.reserve(items_.size());
  for (const auto& item : items_)
    layout.push_back({static_cast<double>(item->width()), static_cast<double>(item->height()), item->bFliex()});
  // Both rule functions take the same list, so frames[i] belongs to items_[i]; null entries had to
  // go first because the loops dereference what is left.
  flexible_width_ = zvcontrols::ToolBarFlexibleWidth(width(), layout, padding_, gap_);
  const std::vector<zvcontrols::ControlRect> frames = zvcontrols::ToolBarItemFrames(layout, padding_, gap_, flexible_width_);
  for (size_t i = 0; i < items_.size(); ++i) items_[i]->setGeometry(zvcontrols::ToTopLeftPixels(frames[i], height()));
}

void ZVWidgetToolBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void ZVWidgetToolBar::paintEvent(QPaintEvent* event) {
  // Without a valid colour the bar paints no background of its own.
  if (!background_.isValid()) return;
  QPainter painter(this);
  painter.fillRect(event->rect(), background_);
}

}  // namespace zvcontrols
