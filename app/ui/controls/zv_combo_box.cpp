/*
 * Paints the whole combo box itself, from background and arrow to border and text, using the areas
 * of ComboCellLayout. Opening or closing the list sets a flag that picks the arrow image at the
 * next paint. An editable combo leaves its text to the line edit, which is placed on resize and
 * before each paint.
 */
#include "app/ui/controls/zv_combo_box.h"

#include <QLineEdit>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include "app/ui/controls/hex_color.h"
#include "app/ui/controls/named_image.h"

namespace zvcontrols {

ZVComboBox::ZVComboBox(QWidget* parent) : QComboBox(parent) { setFocusPolicy(Qt::StrongFocus); }

void ZVComboBox::setBorderColor(const QColor& color) {
  border_color_ = color;
  update();
}

void ZVComboBox::setB_IsPopup(bool open) {
  is_popup_ = open;
  update();
}

void ZVComboBox::showPopup() {
  setB_IsPopup(true);
  QComboBox::showPopup();
}

void ZVComboBox::hidePopup() {
  QComboBox::hidePopup();
  setB_IsPopup(false);
}

void ZVComboBox::PlaceEditor() {
  // lineEdit() is null unless the combo is editable.
  if (QLineEdit* editor = lineEdit()) editor->setGeometry(layout_.EditArea(QSizeF(size())).toRect());
}

void ZVComboBox::resizeEvent(QResizeEvent* event) {
  QComboBox::resizeEvent(event);
  PlaceEditor();
}

void ZVComboBox::paintEvent(QPaintEvent*) {
  PlaceEditor();  // the base class places its editor again on style changes
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QSizeF cell(size());
  QPainterPath outline;
  outline.addRoundedRect(QRectF(0.5, 0.5, cell.width() - 1, cell.height() - 1), 5, 5);
  p.fillPath(outline, isEnabled() ? QColor(Qt::white) : HexColor("f3f6fb"));
  p.save();
  // The button area is a full-height rectangle; unclipped, its right corners would stick out of
  // the rounded outline.
  p.setClipPath(outline);
  const qreal dpr = p.paintEngine()->paintDevice()->devicePixelRatioF();
  const QRectF button = layout_.ButtonArea(cell);
  const QImage arrow =
      NamedImage(is_popup_ ? "img-cmb-press" : "img-cmb-normal", (button.size() * dpr).toSize());
  p.drawImage(button, arrow);
  // Ends the clip before the border is drawn, or the outer half of its stroke would be cut off.
  p.restore();
  QPen pen(hasFocus() ? HexColor("2391e5") : border_color_);
  pen.setWidthF(hasFocus() ? 2 : 0);  // 0: the thinnest line
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawPath(outline);
  if (!isEditable()) {
    p.setPen(isEnabled() ? HexColor("3a4554") : HexColor("d2d5dc"));
    // In a cell 100 wide the text runs from 5 to 78, just short of the button at 79.
    const QRectF text = layout_.TextArea(cell);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
               fontMetrics().elidedText(currentText(), Qt::ElideRight, static_cast<int>(text.width())));
  }
}

}  // namespace zvcontrols
