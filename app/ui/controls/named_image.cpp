#include "app/ui/controls/named_image.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zvui {

namespace {

using PaintFn = std::function<void(QPainter&, const QRectF&)>;

// Paints the image into whatever rectangle it is asked for: no bitmap is
// ever scaled, so the shapes stay crisp at 2x.
class PaintedIconEngine : public QIconEngine {
 public:
  explicit PaintedIconEngine(PaintFn paint) : paint_(std::move(paint)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    paint_(*painter, QRectF(rect));
    painter->restore();
  }
  QIconEngine* clone() const override { return new PaintedIconEngine(paint_); }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(&p, QRect(QPoint(0, 0), size), mode, state);
    return pm;
  }

 private:
  PaintFn paint_;
};

enum class Glyph { kClose, kMinimise, kFullScreen };
enum class Look { kNormal, kHot, kPress, kDisable };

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
  return [glyph, look](QPainter& p, const QRectF& r) {
    const double side = qMin(r.width(), r.height());
    const QRectF disc(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
    p.setPen(Qt::NoPen);
    p.setBrush(DiscColour(glyph, look));
    p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
    if (look != Look::kHot && look != Look::kPress) return;
    QPen pen(QColor(0x40, 0x20, 0x20, 200), qMax(1.0, side / 10));
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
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
        p.drawLine(g.bottomLeft(), g.topRight());
        p.drawLine(g.topRight(), QPointF(g.center().x(), g.top()));
        p.drawLine(g.topRight(), QPointF(g.right(), g.center().y()));
        break;
    }
  };
}

PaintFn LoginTitlebar() {
  return [](QPainter& p, const QRectF& r) {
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

struct Entry {
  std::string name;
  PaintFn paint;
};

const std::vector<Entry>& Table() {
  static const std::vector<Entry> table = [] {
    std::vector<Entry> t;
    const std::pair<const char*, Glyph> buttons[] = {
        {"img-titlebar-close", Glyph::kClose},
        {"img-titlebar-min", Glyph::kMinimise},
        {"img-fullscreen-close", Glyph::kFullScreen},
    };
    const std::pair<const char*, Look> looks[] = {
        {"-normal", Look::kNormal}, {"-hot", Look::kHot}, {"-press", Look::kPress}, {"-disable", Look::kDisable}};
    for (const auto& [prefix, glyph] : buttons) {
      for (const auto& [suffix, look] : looks) {
        t.push_back({std::string(prefix) + suffix, TitleButton(glyph, look)});
      }
    }
    t.push_back({"img-login-titlebar", LoginTitlebar()});
    t.push_back({"img-toolbaritem-notice", NoticeBadge()});
    return t;
  }();
  return table;
}

}  // namespace

QIcon ZVNamedImage(std::string_view name) {
  for (const Entry& e : Table()) {
    if (name == e.name) return QIcon(new PaintedIconEngine(e.paint));
  }
  return QIcon();
}

}  // namespace zvui
