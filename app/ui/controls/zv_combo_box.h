// A combo box with a rounded border in a chosen colour and its own arrow
// button images: "img-cmb-normal" while its list is closed, "img-cmb-press"
// while it is open. The text sits in a band 24 high left of the 20-wide
// button; an editable combo's editor a little taller. While the combo has
// the keyboard focus its border is drawn in the focus colour.
//
// ComboCellLayout holds the geometry without a display; frames are in the
// control's own top-left coordinates. Main thread only.
#pragma once

#include <QColor>
#include <QComboBox>
#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <cstdint>

namespace zvcontrols {

struct ComboCellLayout {
  int64_t button_width = 20;
  int64_t left_margin = 5;
  int64_t edit_height = 24;

  QRectF TextArea(QSizeF cell) const {
    return QRectF(static_cast<double>(left_margin), (cell.height() - static_cast<double>(edit_height) - 2) * 0.5 + 1,
                  cell.width() - static_cast<double>(left_margin + button_width) - 2, static_cast<double>(edit_height));
  }
  QRectF ButtonArea(QSizeF cell) const {
    return QRectF(cell.width() - static_cast<double>(button_width) - 1, 0, static_cast<double>(button_width),
                  cell.height());
  }
  QRectF EditArea(QSizeF cell) const {
    return QRectF(static_cast<double>(left_margin), (cell.height() - static_cast<double>(edit_height) - 2) * 0.5 - 1,
                  cell.width() - static_cast<double>(left_margin + button_width) - 2,
                  static_cast<double>(edit_height) + 3);
  }
};

class ZVComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit ZVComboBox(QWidget* parent = nullptr);

  void setBorderColor(const QColor& color);
  QColor borderColor() const { return border_color_; }
  // Whether the list is open (the arrow shows pressed).
  bool b_IsPopup() const { return is_popup_; }
  void setB_IsPopup(bool open);
  const ComboCellLayout& layout() const { return layout_; }
  int64_t borderWidth() const { return border_width_; }

  void showPopup() override;
  void hidePopup() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PlaceEditor();

  ComboCellLayout layout_;
  QColor border_color_ = Qt::black;
  int64_t border_width_ = 1;  // kept; the border is always the thinnest line
  bool is_popup_ = false;
};

}  // namespace zvcontrols
