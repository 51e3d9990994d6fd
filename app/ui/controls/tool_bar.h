// A horizontal bar that lays out its items from left to right: fixed-size
// buttons with four state images, a title and a count badge
// (ZVWidgetToolBarItem), and fixed or flexible space items
// (ZVWidgetToolBarSpaceItem); the flexible ones share the width the others
// leave. A single click on an item is reported to the item's delegate.
// The bar lays its items out whenever it is resized (or relayout() is
// called); adding an item does not move the others. Items are reachable
// with Tab and clicked with Space or Return. Main thread only.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

#include "app/ui/controls/tool_bar_rules.h"
#include "app/ui/controls/weak_delegate.h"

namespace zvcontrols {

class ZVWidgetToolBarItem;

class ZVWidgetToolBarItemDelegate : public zvcontrols::WeakTarget {
 public:
  // A single click on `item` was released; the answer is not used.
  virtual bool onToolBarItemChange(ZVWidgetToolBarItem* item) = 0;
};

class ZVWidgetToolBarItemBase : public QWidget {
 public:
  explicit ZVWidgetToolBarItemBase(QWidget* parent = nullptr) : QWidget(parent) {}
  virtual void setEnable(bool enable) { enable_ = enable; }
  bool enable() const { return enable_; }

 private:
  bool enable_ = false;
};

class ZVWidgetToolBarSpaceItem : public ZVWidgetToolBarItemBase {
 public:
  explicit ZVWidgetToolBarSpaceItem(QWidget* parent = nullptr) : ZVWidgetToolBarItemBase(parent) {}
  // A flexible space takes its width from the bar's layout.
  void setBFliex(bool flexible) { flexible_ = flexible; }
  bool bFliex() const { return flexible_; }
  // Stored for the owner; the layout does not read it.
  void setRealSize(const QSizeF& size) { real_size_ = size; }
  QSizeF realSize() const { return real_size_; }

 private:
  bool flexible_ = false;
  QSizeF real_size_;
};

class ZVWidgetToolBarItem : public ZVWidgetToolBarSpaceItem {
 public:
  // The title and badge places come from the size the item is made with.
  explicit ZVWidgetToolBarItem(const QSize& size, QWidget* parent = nullptr);
  // Makes the item `width` wide, its title and badge places with it (an
  // owner that sizes its items by their titles); the bar places it at its
  // next layout.
  void setItemWidth(int width);

  int32_t state() const { return rules_.state(); }
  int32_t setState(int32_t state);
  int32_t resetState();
  void setEnable(bool enable) override;
  // Each image that is not null replaces its state's image.
  void setItemImages(const QIcon& normal, const QIcon& hot, const QIcon& press, const QIcon& disable);
  void setText(const QString& text);
  QString text() const { return text_; }
  // Stored without a redraw; the badge changes at the next one.
  void setInt_Notice(int64_t count) { notice_ = count; }
  int64_t int_Notice() const { return notice_; }
  void setImgNotice(const QIcon& image) { img_notice_ = image; }
  void setToolBarItemDelegate(ZVWidgetToolBarItemDelegate* delegate) { delegate_.reset(delegate); }
  ZVWidgetToolBarItemDelegate* toolBarItemDelegate() const { return delegate_.get(); }
  void setTextMarginType(int32_t type) { text_margin_type_ = type; }
  int32_t textMarginType() const { return text_margin_type_; }

  const zvcontrols::ToolBarItemGeometry& geometryRules() const { return geometry_; }
  // Font size the title is drawn at now.
  double titleFontSize() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void Released(int click_count);

  zvcontrols::ToolBarItemRules rules_;
  zvcontrols::ToolBarItemGeometry geometry_;
  QIcon images_[4];  // indexed by zvcontrols::ToolBarItemState
  QString text_;
  int64_t notice_ = 0;
  QIcon img_notice_;
  int32_t text_margin_type_ = 3;
  int click_count_ = 1;
  zvcontrols::WeakDelegate<ZVWidgetToolBarItemDelegate> delegate_;
};

class ZVWidgetToolBar : public QWidget {
 public:
  explicit ZVWidgetToolBar(QWidget* parent = nullptr);

  void setPadding(int64_t left, int64_t top, int64_t right, int64_t bottom);
  const zvcontrols::ToolBarPadding& padding() const { return padding_; }
  void setSpaceWidth(int64_t gap) { gap_ = gap; }
  int64_t spaceWidth() const { return gap_; }
  int64_t fliexSize() const { return flexible_width_; }
  void setBackgroundColor(const QColor& colour) { background_ = colour; }

  // Frame (top-left) for a new space item at the end of the bar.
  QRect getNewItemRect(int64_t width, int64_t height) const;
  // Null adds nothing and returns null.
  ZVWidgetToolBarSpaceItem* addItem(ZVWidgetToolBarSpaceItem* item);
  ZVWidgetToolBarItem* addToolBarItem(int64_t width, int64_t height);
  ZVWidgetToolBarSpaceItem* addToolBarItemOfSpace(int64_t width, int64_t height);
  ZVWidgetToolBarSpaceItem* addToolBarItemOfFliexSpace(int64_t width, int64_t height);
  // The number of items left, or -1 when the item is not on the bar. The
  // bar owned the item and deletes it once control returns to the event
  // loop: do not keep it.
  int64_t removeToolBarItem(ZVWidgetToolBarSpaceItem* item);
  const std::vector<QPointer<ZVWidgetToolBarSpaceItem>>& items() const { return items_; }

  void relayout();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  zvcontrols::ToolBarPadding padding_;
  int64_t gap_ = 5;
  int64_t flexible_width_ = 0;
  QColor background_;
  std::vector<QPointer<ZVWidgetToolBarSpaceItem>> items_;
};

}  // namespace zvcontrols
