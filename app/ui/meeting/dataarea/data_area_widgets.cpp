/*
 * Draws the data area and forwards presses, keeping no tab values of its own. A press goes from a
 * tab or tool button to the tab bar controller, whose on_changed then runs
 * DataTabBarWidget::sync() and after it DataAreaWidget::sync(), which bring buttons and views in
 * line with what the controllers hold. Both share that single callback, so the tab bar has to be
 * built before the area wraps it. Controllers are held by plain pointer and must outlive the
 * widgets' use of them; tab buttons and item views are held by QPointer, which turns null when one
 * is deleted.
 */
#include "app/ui/meeting/dataarea/data_area_widgets.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include "app/ui/controls/peer_text.h"

namespace zvmeeting {

namespace {

// A bottom-left frame of a tab button in Qt's top-left coordinates.
QRect TopLeft(const TabRect& r, int height) {
  // The y axis is flipped about the height: a frame at y 4 and 16 high in a height of 32 ends 20
  // above the bottom, so it starts 32 - 20 = 12 below the top.
  return QRect(static_cast<int>(r.x), height - static_cast<int>(r.y + r.height), static_cast<int>(r.width),
               static_cast<int>(r.height));
}

}  // namespace

ZVTabBarItemButton::ZVTabBarItemButton(DataTabBarWidget* bar, uint64_t id) : QWidget(bar), bar_(bar), id_(id) {
  setFixedSize(static_cast<int>(kTabWidth), static_cast<int>(kTabHeight));
  // Its paint covers every pixel: nothing under it needs painting first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QRect ZVTabBarItemButton::closeRect() const { return TopLeft(TabButtonLayout(width(), height()).closeButton, height()); }

QRect ZVTabBarItemButton::titleRect() const { return TopLeft(TabButtonLayout(width(), height()).title, height()); }

// The tab is looked up by id on each paint, so a new selection or close state needs only update().
// The fill comes before the null check because an opaque widget must cover its pixels even when
// its tab is gone.
void ZVTabBarItemButton::paintEvent(QPaintEvent*) {
  const DataTab* tab = bar_->ctrl()->tab(id_);
  const bool selected = tab != nullptr && bar_->ctrl()->getSelectedItemID() == id_;
  QPainter p(this);
  p.fillRect(rect(), QColor::fromRgba(selected ? DataTabBarWidget::kSelectedColor : DataTabBarWidget::kNormalColor));
  if (tab == nullptr) return;
  p.setPen(QColor(0xB8, 0xC2, 0xCE));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  if (!tab->closeHidden) {
    // In a 140 × 32 button the 16 × 16 frame at (10, 8) shrinks by 4 on each side to an 8 × 8
    // cross at (14, 12).
    const QRect c = closeRect().adjusted(4, 4, -4, -4);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(tab->enableClosed ? QColor(0x3A, 0x45, 0x55) : QColor(0xB0, 0xB0, 0xB0), 1.6));
    p.drawLine(c.topLeft(), c.bottomRight());
    p.drawLine(c.topRight(), c.bottomLeft());
  }
  QFont f = font();
  f.setPixelSize(12);
  p.setFont(f);
  p.setPen(Qt::black);
  const QRect t = titleRect();
  // Tabs are named after the room's documents: their uploaders' text.
  p.drawText(t, Qt::AlignCenter, p.fontMetrics().elidedText(zvcontrols::PeerText(tab->title), Qt::ElideRight, t.width()));
}

// A press on a tab that cannot be closed is forwarded too; onClosedAction() turns it down. Closing
// can run sync() before the call returns and queue this button for deletion, so no member is used
// after it.
void ZVTabBarItemButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  DVNZVViewMeetingDataTabBarCtrl* ctrl = bar_->ctrl();
  const uint64_t id = id_;
  if (closeRect().contains(event->position().toPoint())) {
    ctrl->onClosedAction(id);
  } else {
    ctrl->onTabClicked(id);
  }
}

DataTabBarWidget::DataTabBarWidget(DVNZVViewMeetingDataTabBarCtrl* ctrl, QWidget* parent)
    : QWidget(parent), ctrl_(ctrl) {
  // Named for the meeting window, which keeps its chat pop-out off the bar.
  setObjectName(QStringLiteral("dataTabBar"));
  setFixedHeight(static_cast<int>(kTabHeight));
  setAttribute(Qt::WA_OpaquePaintEvent);
  strip_ = new QWidget(this);
  auto make = [this](const QString& text, const QString& name) {
    auto* b = new QToolButton(this);
    b->setText(text);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setFixedSize(kButtonWidth, static_cast<int>(kTabHeight));
    return b;
  };
  go_left_ = make(QStringLiteral("\u25C0"), QStringLiteral("goLeft"));
  go_right_ = make(QStringLiteral("\u25B6"), QStringLiteral("goRight"));
  full_ = make(QStringLiteral("\u2922"), QStringLiteral("fullScreen"));
  exit_full_ = make(QStringLiteral("\u2921"), QStringLiteral("exitFullScreen"));
  connect(go_left_, &QToolButton::clicked, this, [this] { ctrl_->onGoLeft(); });
  connect(go_right_, &QToolButton::clicked, this, [this] { ctrl_->onGoRight(); });
  connect(full_, &QToolButton::clicked, this, [this] { ctrl_->onEnterFullScreen(); });
  connect(exit_full_, &QToolButton::clicked, this, [this] { ctrl_->onExitFullScreen(); });
  // The callback lives in the controller and may be called after this bar is deleted; the guarded
  // pointer makes it do nothing then.
  QPointer<DataTabBarWidget> self(this);
  ctrl_->on_changed = [self] {
    if (self) self->sync();
  };
  sync();
}

QRect DataTabBarWidget::stripRect() const {
  // Four button widths are taken off: a bar 600 wide gives a strip of 504 starting at 24. Below 96
  // the strip is 0 wide, not negative.
  return QRect(kButtonWidth, 0, std::max(0, width() - 4 * kButtonWidth), height());
}

void DataTabBarWidget::resizeEvent(QResizeEvent*) {
  const QRect s = stripRect();
  // The strip gets its geometry before setBarWidth(), which runs sync(), and that reads the
  // strip's height to place the tabs.
  strip_->setGeometry(s);
  go_left_->move(0, 0);
  go_right_->move(s.right() + 1, 0);
  // Both full-screen buttons share one place, as sync() shows the one or the other. QRect::right()
  // is the last pixel inside, hence the + 1.
  full_->move(s.right() + 1 + kButtonWidth, 0);
  exit_full_->move(s.right() + 1 + kButtonWidth, 0);
  ctrl_->setBarWidth(s.width());
}

void DataTabBarWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0xE9, 0xED, 0xF2));
}

ZVTabBarItemButton* DataTabBarWidget::tabButton(uint64_t id) const {
  auto it = tabs_.find(id);
  return it == tabs_.end() ? nullptr : it->second.data();
}

void DataTabBarWidget::sync() {
  const zvcontrols::ButtonArrayStrip& strip = ctrl_->strip();
  std::map<uint64_t, bool> present;
  for (const zvcontrols::TabSlot& slot : strip.items()) {
    const auto id = static_cast<uint64_t>(slot.itemID);
    present[id] = true;
    QPointer<ZVTabBarItemButton>& button = tabs_[id];
    if (!button) {
      button = new ZVTabBarItemButton(this, id);
      // Changing the parent hides a widget, so the setVisible() below is needed for a new button
      // to appear. Its bar_ still points at the bar.
      button->setParent(strip_);
      if (const DataTab* tab = ctrl_->tab(id)) button->setToolTip(zvcontrols::PeerToolTip(tab->tooltip));
    }
    // Slots count from the bottom: one at y 0 and 32 high in a strip of 32 lands at 0. A strip
    // lower than its slots would give a negative y, which is held at 0.
    const int y = strip_->height() - static_cast<int>(slot.y + slot.height);
    button->move(static_cast<int>(slot.x), std::max(0, y));
    button->setVisible(!slot.hidden);
    button->update();
  }
  for (auto it = tabs_.begin(); it != tabs_.end();) {
    if (!present.count(it->first)) {
      // Deletion is put off because this can run inside the button's own mousePressEvent(); hiding
      // it takes the tab off the screen at once.
      if (it->second) it->second->deleteLater();
      if (it->second) it->second->hide();
      it = tabs_.erase(it);
    } else {
      ++it;
    }
  }
  const TabBarButtons& b = ctrl_->buttons();
  go_left_->setEnabled(b.goLeft != 0);
  go_right_->setEnabled(b.goRight != 0);
  full_->setVisible(!b.fullScreenHidden);
  exit_full_->setVisible(!b.exitFullScreenHidden);
}

DataAreaWidget::DataAreaWidget(DVNZVViewMeetingDataAreaCtrl* ctrl, QWidget* parent) : QWidget(parent), ctrl_(ctrl) {
  tab_bar_ = new DataTabBarWidget(&ctrl_->viewCtrl_TabBar(), this);
  bottom_ = new QWidget(this);
  bottom_->setAutoFillBackground(true);
  QPointer<DataAreaWidget> self(this);
  // The tab bar's callback is kept and called first, so the tabs are current before the views are
  // shown or hidden.
  auto inner = ctrl_->viewCtrl_TabBar().on_changed;
  ctrl_->viewCtrl_TabBar().on_changed = [self, inner] {
    if (inner) inner();
    if (self) self->sync();
  };
}

void DataAreaWidget::attachView(const DVNZVViewMeetingDataAreaCtrl::Item& item, QWidget* view) {
  if (!item || view == nullptr) return;
  view->setParent(bottom_);
  view->setGeometry(bottom_->rect());
  views_[item.get()] = view;
  sync();
}

void DataAreaWidget::sync() {
  // Only an embedded area follows viewHidden(); as a window of its own it is left as it is.
  if (!isWindow()) setVisible(!ctrl_->viewHidden());
  for (auto& [item, view] : views_) {
    if (!view) continue;
    bool visible = false;
    // The stored item pointer is only compared, not followed, so a view whose item the controller
    // no longer holds ends up hidden.
    for (const auto& [id, it] : ctrl_->dic_MeetingDataCtrls())
      if (it.get() == item) visible = it->viewVisible();
    view->setVisible(visible);
  }
}

void DataAreaWidget::resizeEvent(QResizeEvent*) {
  tab_bar_->setGeometry(0, 0, width(), static_cast<int>(kTabHeight));
  bottom_->setGeometry(0, static_cast<int>(kTabHeight), width(), std::max(0, height() - static_cast<int>(kTabHeight)));
  for (auto& [item, view] : views_)
    if (view) view->setGeometry(bottom_->rect());
  ctrl_->viewDidResize();
}

}  // namespace zvmeeting
