#include "app/ui/controls/named_image.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "app/ui/controls/hex_color.h"

namespace zvcontrols {

namespace {

// Twelve dots on a circle, fading clockwise from the top, so a turn by a
// step reads as motion.
void PaintLoading(QPainter& p, QSizeF size) {
  const double side = std::min(size.width(), size.height());
  const QPointF centre(size.width() / 2, size.height() / 2);
  const double dot = side * 0.09;
  const double radius = side / 2 - dot - side * 0.02;
  const QColor base = HexColor("2391e5");
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 12; ++i) {
    const double angle = (90.0 - i * 30.0) * M_PI / 180.0;
    QColor c = base;
    c.setAlphaF(1.0f - 0.07f * static_cast<float>(i));
    p.setBrush(c);
    p.drawEllipse(QPointF(centre.x() + radius * std::cos(angle), centre.y() - radius * std::sin(angle)), dot, dot);
  }
}

// A rounded button face with a downward chevron; pressed is filled blue
// with a white chevron.
void PaintComboButton(QPainter& p, QSizeF size, bool pressed) {
  const QRectF face(0, 0, size.width(), size.height());
  if (pressed) {
    p.setPen(Qt::NoPen);
    p.setBrush(HexColor("2391e5"));
    p.drawRoundedRect(face.adjusted(0.5, 0.5, -0.5, -0.5), size.width() * 0.2, size.width() * 0.2);
  }
  const double w = size.width(), h = size.height();
  const double half = std::min(w, h) * 0.22;
  const QPointF mid(w / 2, h / 2 + half * 0.25);
  QPainterPath chevron;
  chevron.moveTo(mid.x() - half, mid.y() - half / 2);
  chevron.lineTo(mid.x(), mid.y() + half / 2);
  chevron.lineTo(mid.x() + half, mid.y() - half / 2);
  QPen pen(pressed ? QColor(Qt::white) : HexColor("3a4554"));
  pen.setWidthF(std::max(1.0, std::min(w, h) * 0.08));
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawPath(chevron);
}

}  // namespace

QImage NamedImage(std::string_view name, QSize pixel_size) {
  if (pixel_size.isEmpty()) return {};
  enum class Kind { kLoading, kComboNormal, kComboPress } kind;
  if (name == "img-loading")
    kind = Kind::kLoading;
  else if (name == "img-cmb-normal")
    kind = Kind::kComboNormal;
  else if (name == "img-cmb-press")
    kind = Kind::kComboPress;
  else
    return {};
  QImage image(pixel_size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QSizeF size(pixel_size);
  switch (kind) {
    case Kind::kLoading: PaintLoading(p, size); break;
    case Kind::kComboNormal: PaintComboButton(p, size, false); break;
    case Kind::kComboPress: PaintComboButton(p, size, true); break;
  }
  return image;
}

}  // namespace zvcontrols
