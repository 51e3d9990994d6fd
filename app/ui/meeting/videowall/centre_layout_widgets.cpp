/*
 * Moves the meeting window's panels between the panes of two centre layouts and sets their frames.
 * The arithmetic comes from layout functions that count from the bottom left; the code here turns
 * their frames into Qt geometry, reparents the panels and applies visibility. In both layouts
 * `setWndState` does the arranging. On a resize the left-right layout replays its last state,
 * while the three-column one recomputes its columns. A pane must have its size before panels are
 * put into it, since they take their frames from it.
 */
#include "app/ui/meeting/videowall/centre_layout_widgets.h"

#include <QResizeEvent>

namespace zvvideowall {
namespace {

// A bottom-left frame inside a parent `height` high, as Qt's geometry.
QRect CentreFlip(const ControlRect& r, int height) {
  // In a parent 600 high, a frame at y = 0 with height 100 gets its top at 500, and one at y = 400
  // with height 200 gets 0.
  return QRect(static_cast<int>(r.x), height - static_cast<int>(r.y + r.height), static_cast<int>(r.width),
               static_cast<int>(r.height));
}

// Qt hides a widget when its parent changes, hence the `show` at the end. Callers that want a
// panel hidden must do so after this call. A panel that is null or already destroyed is skipped.
void MoveInto(QWidget* panel, QWidget* pane, const QRect& frame) {
  if (!panel || !pane) return;
  if (panel->parentWidget() != pane) panel->setParent(pane);
  panel->setGeometry(frame);
  panel->show();
}

void SplitInto(const CentrePanels& p, QWidget* column) {
  const LeftColumnFrames f = SplitLeftColumn(column->width(), column->height());
  MoveInto(p.people, column, CentreFlip(f.people, column->height()));
  MoveInto(p.chat, column, CentreFlip(f.chat, column->height()));
}

}  // namespace

DVNZVViewMeetingLayoutForLRCtrl::DVNZVViewMeetingLayoutForLRCtrl(CentrePanels panels, QWidget* parent)
    : ZVViewController(parent), panels_(std::move(panels)) {
  leftTop_ = new QWidget(this);
  left_ = new QWidget(this);
  right_ = new QWidget(this);
  leftTop_->hide();
}

void DVNZVViewMeetingLayoutForLRCtrl::resizeEvent(QResizeEvent*) {
  // The right pane follows the view; the left column keeps its width.
  right_->setGeometry(kLeftWidth, 0, std::max(0, width() - kLeftWidth), height());
  left_->resize(kLeftWidth, left_->height());
  // Heights depend on the view, so the last state is arranged again. Before the first state there
  // is nothing to replay.
  if (haveState_) setWndState(last_);
}

void DVNZVViewMeetingLayoutForLRCtrl::Put(QWidget* panel, QWidget* pane, const QRect& frame) {
  MoveInto(panel, pane, frame);
}

void DVNZVViewMeetingLayoutForLRCtrl::setWndState(const zvmodels::RoomWndStateObj& state) {
  last_.copy(state);
  haveState_ = true;
  const int32_t product = panels_.productType ? panels_.productType() : 0;
  // Product type 0 is used when no lookup was given.
  const LrArrangement a = ArrangeLeftRight(state, product, height(), kLeftWidth);
  const int H = height();
  if (a.train) {
    leftTop_->setGeometry(CentreFlip(a.leftTop, H));
    leftTop_->setVisible(a.leftTopVisible);
    Put(panels_.videoWidgetArea, leftTop_, leftTop_->rect());
    // Called once the tiles have their new frame, so the receiver can measure it.
    if (panels_.videoAreaDidResize) panels_.videoAreaDidResize();
    left_->setGeometry(CentreFlip(a.left, H));
    SplitInto(panels_, left_);
    Put(panels_.dataArea, right_, right_->rect());
    left_->setVisible(a.leftVisible);
    // Must follow `Put`, which shows whatever it places.
    if (panels_.videoWidgetArea) panels_.videoWidgetArea->setVisible(a.videoTilesVisible);
    if (panels_.dataArea) panels_.dataArea->show();
    return;
  }
  leftTop_->hide();
  left_->setGeometry(CentreFlip(a.left, H));
  left_->show();
  SplitInto(panels_, left_);
  // With neither panel chosen, the right pane keeps its content.
  if (a.right == RightPanel::kVideoArea) {
    Put(panels_.videoArea, right_, right_->rect());
    if (panels_.videoAreaDidResize) panels_.videoAreaDidResize();
  } else if (a.right == RightPanel::kDataArea) {
    Put(panels_.dataArea, right_, right_->rect());
  }
}

DVNZVViewMeetingLayoutForLCRCtrl::DVNZVViewMeetingLayoutForLCRCtrl(CentrePanels panels, QWidget* parent)
    : ZVViewController(parent), panels_(std::move(panels)) {
  left_ = new QWidget(this);
  centre_ = new QWidget(this);
  right_ = new QWidget(this);
  // The column functions read this width back from the pane, so it is set before any layout.
  left_->resize(kLeftWidth, 0);
}

void DVNZVViewMeetingLayoutForLCRCtrl::resizeEvent(QResizeEvent* event) { viewDidResize(event->size()); }

void DVNZVViewMeetingLayoutForLCRCtrl::viewDidResize(QSize size) {
  if (isHidden()) return;
  const LcrColumns c = ResizeLeftCentreRight(size.width(), size.height(), left_->width(), vidoAreaTitleHeight);
  // The pane takes its frame first; the people and chat split is then worked out from that size.
  left_->setGeometry(CentreFlip(c.left, size.height()));
  resetLeftFrame();
  centre_->setGeometry(CentreFlip(c.centre, size.height()));
  right_->setGeometry(CentreFlip(c.right, size.height()));
  for (QWidget* pane : {centre_, right_}) {
    for (QObject* child : pane->children()) {
      // No Qt layout manages these panes, so their children are stretched by hand. The cast skips
      // children that aren't widgets.
      if (auto* w = qobject_cast<QWidget*>(child)) w->setGeometry(pane->rect());
    }
  }
  if (panels_.videoAreaDidResize) panels_.videoAreaDidResize();
}

void DVNZVViewMeetingLayoutForLCRCtrl::resetLeftFrame() {
  left_->resize(left_->width(), height());
  SplitInto(panels_, left_);
}

void DVNZVViewMeetingLayoutForLCRCtrl::setWndState(const zvmodels::RoomWndStateObj& state) {
  // Other layout modes leave this view as it is.
  if (state.layoutMode != 1) return;
  // Kept in the member because later resizes use it too.
  vidoAreaTitleHeight = panels_.videoTitleHeight ? panels_.videoTitleHeight() : 32;
  SplitInto(panels_, left_);
  left_->show();
  MoveInto(panels_.dataArea, centre_, centre_->rect());
  MoveInto(panels_.videoArea, right_, right_->rect());
  if (panels_.videoAreaDidResize) panels_.videoAreaDidResize();
  const LcrArrangement a = ArrangeLeftCentreRight(state, width(), height(), left_->width(), right_->width());
  left_->setVisible(a.leftVisible);
  if (a.centreChanged) {
    centre_->setGeometry(CentreFlip(a.centre, height()));
    // The data area was fitted to the old centre frame above, so it has to follow the change.
    if (panels_.dataArea) panels_.dataArea->setGeometry(centre_->rect());
  }
  // Comes last because moving the panel in has shown it.
  if (panels_.dataArea) panels_.dataArea->setVisible(a.dataVisible);
}

}  // namespace zvvideowall
