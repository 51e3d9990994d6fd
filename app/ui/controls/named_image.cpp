/*
 * Draws the controls' images in code and finds them by name, so no image files are read.
 * NamedImage renders a name once at an exact pixel size, using either one of the dedicated
 * painters or an entry of a table built on first use. NamedIcon wraps a name in an icon engine
 * that calls NamedImage at each paint with the size then needed. An unknown name gives a null
 * image or a null icon.
 */
#include "app/ui/controls/named_image.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/ui/controls/hex_color.h"

namespace zvcontrols {

namespace {

// Twelve dots on a circle, fading clockwise from the top, so a turn by a
// step reads as motion.
void PaintLoading(QPainter& p, QSizeF size) {
  const double side = std::min(size.width(), size.height());
  const QPointF centre(size.width() / 2, size.height() / 2);
  const double dot = side * 0.09;
  // Leaves room for the dot itself plus a small margin: with a side of 100 the dots have radius 9
  // and sit on a circle of radius 39, so they reach 48 of the 50 available.
  const double radius = side / 2 - dot - side * 0.02;
  const QColor base = HexColor("2391e5");
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 12; ++i) {
    // Starts at the top and falls by 30 degrees a step; the sine is subtracted below because y
    // grows downwards, so i = 3 lands on the right. Opacity drops from 1.0 to 0.23 at the last
    // dot.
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
  // Only the pressed look has a face. Otherwise just the chevron is drawn and whatever lies behind
  // shows through.
  if (pressed) {
    p.setPen(Qt::NoPen);
    p.setBrush(HexColor("2391e5"));
    p.drawRoundedRect(face.adjusted(0.5, 0.5, -0.5, -0.5), size.width() * 0.2, size.width() * 0.2);
  }
  const double w = size.width(), h = size.height();
  const double half = std::min(w, h) * 0.22;
  // The chevron sits slightly below the middle. At 20 by 20, half is 4.4 and mid.y is 11.1, so the
  // stroke runs from y 8.9 down to 13.3 and spans x 5.6 to 14.4.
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

using PaintFn = std::function<void(QPainter&, const QRectF&)>;

enum class Glyph { kClose, kMinimise, kFullScreen };
enum class Look { kNormal, kHot, kPress, kDisable };

// Disabled is settled first, so every glyph shares one grey. Hot keeps the normal colour, and what
// sets it apart is the glyph TitleButton draws on top.
QColor DiscColour(Glyph glyph, Look look) {
  if (look == Look::kDisable) return QColor(0xb4, 0xb9, 0xc2);
  QColor base;
  switch (glyph) {
    case Glyph::kClose: base = QColor(0xf0, 0x5a, 0x4f); break;
    case Glyph::kMinimise: base = QColor(0xf5, 0xb8, 0x3d); break;
    case Glyph::kFullScreen: base = QColor(0x3c, 0xc0, 0x5a); break;
  }
  if (look == Look::kPress) return base.darker(135);
  return base;
}

// A title-bar button: a disc in the button's colour; the glyph shows on
// hover and press, as a user of the desktop expects from such buttons.
PaintFn TitleButton(Glyph glyph, Look look) {
  // Glyph and look are captured by value because the function is stored in the table and outlives
  // this call.
  return [glyph, look](QPainter& p, const QRectF& r) {
    const double side = qMin(r.width(), r.height());
    // A centred square keeps the disc round in an oblong area: 30 by 20 gives a side of 20
    // starting at x 5.
    const QRectF disc(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
    p.setPen(Qt::NoPen);
    p.setBrush(DiscColour(glyph, look));
    p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
    if (look != Look::kHot && look != Look::kPress) return;
    QPen pen(QColor(0x40, 0x20, 0x20, 200), qMax(1.0, side / 10));
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // The glyph gets the middle 40 percent of the disc; with a side of 20 that is a box 8 wide,
    // from 6 to 14.
    const QRectF g = disc.adjusted(side * 0.3, side * 0.3, -side * 0.3, -side * 0.3);
    switch (glyph) {
      case Glyph::kClose:
        p.drawLine(g.topLeft(), g.bottomRight());
        p.drawLine(g.topRight(), g.bottomLeft());
        break;
      case Glyph::kMinimise:
        p.drawLine(QPointF(g.left(), g.center().y()), QPointF(g.right(), g.center().y()));
        break;
      case Glyph::kFullScreen:
        // A diagonal with two short strokes back from its upper end, forming an arrow that points
        // to the top right.
        p.drawLine(g.bottomLeft(), g.topRight());
        p.drawLine(g.topRight(), QPointF(g.center().x(), g.top()));
        p.drawLine(g.topRight(), QPointF(g.right(), g.center().y()));
        break;
    }
  };
}

PaintFn LoginTitlebar() {
  return [](QPainter& p, const QRectF& r) {
    // The gradient is tied to the area's own top and bottom, so the full blend shows at any
    // height.
    QLinearGradient band(r.topLeft(), r.bottomLeft());
    band.setColorAt(0, QColor(0x2b, 0x9b, 0xeb));
    band.setColorAt(1, QColor(0x23, 0x91, 0xe5));
    p.fillRect(r, band);
  };
}

PaintFn NoticeBadge() {
  return [](QPainter& p, const QRectF& r) {
    const double side = qMin(r.width(), r.height());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe8, 0x3f, 0x3f));
    p.drawEllipse(QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side));
  };
}

}  // namespace

namespace {

// The buttons' and bars' images, by name.
const std::vector<std::pair<std::string, PaintFn>>& ControlPainters() {
  // Built once, on the first call, and deliberately not deleted, so it stays usable while other
  // statics are destroyed. It does not change afterwards, which keeps the pointers
  // FindControlPainter returns valid.
  static const auto* table = [] {
    auto* t = new std::vector<std::pair<std::string, PaintFn>>;
    const std::pair<const char*, Glyph> buttons[] = {
        {"img-titlebar-close", Glyph::kClose},
        {"img-titlebar-min", Glyph::kMinimise},
        {"img-fullscreen-close", Glyph::kFullScreen},
    };
    const std::pair<const char*, Look> looks[] = {
        {"-normal", Look::kNormal}, {"-hot", Look::kHot}, {"-press", Look::kPress}, {"-disable", Look::kDisable}};
    for (const auto& [prefix, glyph] : buttons) {
      // Three prefixes by four suffixes give twelve names, such as "img-titlebar-close-hot".
      for (const auto& [suffix, look] : looks) t->emplace_back(std::string(prefix) + suffix, TitleButton(glyph, look));
    }
    t->emplace_back("img-login-titlebar", LoginTitlebar());
    t->emplace_back("img-toolbaritem-notice", NoticeBadge());
    return t;
  }();
  return *table;
}

const PaintFn* FindControlPainter(std::string_view name) {
  // Bound by reference so that &paint points into the table; a copy would be gone after the loop.
  for (const auto& [known, paint] : ControlPainters()) {
    if (name == known) return &paint;
  }
  return nullptr;
}

// Paints the named image at the device pixels of whatever it is drawn
// into, so an icon stays sharp at 2x.
class NamedIconEngine : public QIconEngine {
 public:
  explicit NamedIconEngine(std::string name) : name_(std::move(name)) {}
  // Mode and state are ignored, since the different looks have names of their own.
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    const double scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // Renders in device pixels: a 16 by 16 area on a 2x device asks for 32 by 32, which is then
    // drawn back into the 16 by 16 area. An empty area yields a null image and paints nothing.
    QImage image = NamedImage(name_, (QSizeF(rect.size()) * scale).toSize());
    if (image.isNull()) return;
    image.setDevicePixelRatio(scale);
    painter->drawImage(QRectF(rect), image);
  }
  QIconEngine* clone() const override { return new NamedIconEngine(name_); }

 private:
  // An owned copy, because the view handed to NamedIcon may end before the icon does.
  std::string name_;
};

}  // namespace

QImage NamedImage(std::string_view name, QSize pixel_size) {
  if (pixel_size.isEmpty()) return {};
  enum class Kind { kLoading, kComboNormal, kComboPress, kControl } kind;
  if (name == "img-loading")
    kind = Kind::kLoading;
  else if (name == "img-cmb-normal")
    kind = Kind::kComboNormal;
  else if (name == "img-cmb-press")
    kind = Kind::kComboPress;
  else if (FindControlPainter(name))
    kind = Kind::kControl;
  else
    return {};
  QImage image(pixel_size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, and the painters cover only part of it.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QSizeF size(pixel_size);
  switch (kind) {
    case Kind::kLoading: PaintLoading(p, size); break;
    case Kind::kComboNormal: PaintComboButton(p, size, false); break;
    case Kind::kComboPress: PaintComboButton(p, size, true); break;
    // This second lookup cannot return null: kControl is chosen only after the same name was
    // found, and the table stays fixed.
    case Kind::kControl: (*FindControlPainter(name))(p, QRectF(QPointF(0, 0), size)); break;
  }
  return image;
}

QIcon NamedIcon(std::string_view name) {
  // An icon with an engine does not count as null even if it draws nothing, so unknown names are
  // turned away here. Names outside the table are tested by rendering a single pixel, which is
  // null only when the name is unknown.
  if (!FindControlPainter(name) && NamedImage(name, QSize(1, 1)).isNull()) return QIcon();
  // The QIcon takes ownership of the engine.
  return QIcon(new NamedIconEngine(std::string(name)));
}

}  // namespace zvcontrols
