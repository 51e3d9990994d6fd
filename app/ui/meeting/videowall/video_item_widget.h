// A tile on screen: paints the newest picture of its tile's frame sink
// (scaled to fit, centred), or the no-video background with its logo or
// loading ring, the paused veil, the name and statistics labels on their
// background at the top left, and the function bar (open/close video, more)
// along the bottom while the mouse is over an active tile. Mouse presses,
// drags, releases and double clicks go to the delegate as the tile reports
// them; the tile itself decides nothing about dragging. Its accessible
// name is what its labels say (the name, then the statistics line).
//
// The widget follows one ZVViewVideoItem (owned by the video area or by
// whoever made it) and must not outlive it.
//
// Threads: main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include "app/ui/meeting/videowall/video_item.h"

namespace zvvideowall {

class ZVViewVideoItemWidget;

// What a tile reports; points are in the tile's window's coordinates.
class ZVViewVideoItemDelegate {
 public:
  virtual ~ZVViewVideoItemDelegate() = default;
  virtual void onMenuPopup(ZVViewVideoItemWidget* tile, QPoint windowPoint) = 0;
  virtual void onVideoItemBeginDrag(ZVViewVideoItemWidget* tile, QPoint windowPoint) = 0;
  virtual void onVideoItemDragIng(QPoint windowPoint) = 0;
  virtual void onVideoItemEndDrag(ZVViewVideoItemWidget* tile, QPoint windowPoint) = 0;
  virtual void onDoubleClicked(ZVViewVideoItemWidget* tile) = 0;
};

class ZVViewVideoItemWidget : public QWidget {
 public:
  static constexpr int kFunctionAreaHeight = 24;

  ZVViewVideoItemWidget(ZVViewVideoItem* item, QWidget* parent = nullptr);
  ~ZVViewVideoItemWidget() override;

  ZVViewVideoItem* item() const { return item_; }
  void setViewDelegate(ZVViewVideoItemDelegate* delegate) { delegate_ = delegate; }
  ZVViewVideoItemDelegate* viewDelegate() const { return delegate_; }
  // The bar's width (picture in picture keeps the large tile's bar clear of
  // the small one); negative: the tile's width.
  void resizeFunctionWidth(double width);
  bool functionAreaShown() const { return barShown_; }
  // Where the open/close and more buttons are (tile coordinates).
  QRect openVideoButtonRect() const;
  QRect moreButtonRect() const;
  // Where the labels and the centre icon (the camera logo, the loading ring
  // or the pause disc) are painted, in tile coordinates; empty when not
  // painted. They never overlap one another at any tile size: in a tile too
  // short for both, the icon moves below the labels and shrinks, and a
  // statistics line with no room left in the tile is left out.
  QRect nameLabelRect() const;
  QRect infoLabelRect() const;
  // The statistics as painted: in a narrow tile only the leading fields
  // that fit whole (bit rate, frame rate, size), never a cut word.
  QString infoLabelText() const;
  QRect centreIconRect() const;
  // Re-reads the item: its sink, its texts, its display.
  void refresh();
  // Called for the open/close button; by default the item's own rule.
  void setOpenCloseHandler(std::function<void()> handler) { openClose_ = std::move(handler); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void AttachSink();
  void UpdateAccessibleName();
  QRect FunctionAreaRect() const;
  struct LabelPlaces {
    QRect background;
    QRect name;
    QRect info;
    QString nameText;
    QString infoText;
  };
  LabelPlaces PlaceLabels() const;
  // The centre icon's design size for the tile's display (0: none).
  int CentreIconSize() const;
  QPoint WindowPoint(const QPointF& local) const;

  ZVViewVideoItem* item_;
  ZVViewVideoItemDelegate* delegate_ = nullptr;
  std::shared_ptr<FrameSink> attached_;
  double functionWidth_ = -1;
  bool hover_ = false;
  bool barShown_ = false;
  bool secondClick_ = false;
  bool pressOnOpen_ = false;
  bool pressOnMore_ = false;
  std::function<void()> openClose_;
};

}  // namespace zvvideowall
