/*
 * Draws the panel's small pictures in code, afresh on each call. An ordinary name is looked up in
 * a table for its shape and colour, and the shape is painted mostly in fractions of the requested
 * size, so it scales. A name containing "-switch-" is taken apart by its substrings and suffix
 * instead, and PeopleImage() calls itself for the sign on top. An unknown name gives a null image
 * or an invalid colour rather than an error.
 */
#include "app/ui/meeting/people/people_images.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <string>

namespace zvpeople {
namespace {

enum class Shape { kPerson, kMic, kCamera, kDots, kHand, kHot, kPhone, kMobile };

struct Look {
  const char* name;
  Shape shape;
  QRgb colour;
  bool group = false;  // a small badge: in a group room
};

// Names are matched whole, and the first match wins. The row rules and button tables use these
// same strings, so a name renamed on one side only leaves an empty place in the row. States of one
// button share a shape and differ in colour.
constexpr Look kLooks[] = {
    {"tarno-img-userlist-hot", Shape::kHot, qRgb(0xe6, 0xee, 0xf8)},
    {"tarno-img-userlist-userico-chair", Shape::kPerson, qRgb(0xe0, 0x8e, 0x0b)},
    {"tarno-img-userlist-userico-attender", Shape::kPerson, qRgb(0x2e, 0x86, 0xde)},
    {"img-userlist-userico-listener", Shape::kPerson, qRgb(0x8a, 0x96, 0xa3)},
    {"img-userlist-userico-chair-group", Shape::kPerson, qRgb(0xe0, 0x8e, 0x0b), true},
    {"img-userlist-userico-attender-group", Shape::kPerson, qRgb(0x2e, 0x86, 0xde), true},
    {"img-userlist-userico-listener-group", Shape::kPerson, qRgb(0x8a, 0x96, 0xa3), true},
    {"tarno-img-userlist-userico-main", Shape::kPerson, qRgb(0x27, 0xae, 0x60)},
    {"img-userlist-userico-phone", Shape::kPhone, qRgb(0x6c, 0x5c, 0xe7)},
    {"tarno-img-userlist-usericon-mobile_device", Shape::kMobile, qRgb(0x00, 0x9e, 0xa8)},
    {"img-userlist-audio-disable", Shape::kMic, qRgb(0xc8, 0xcd, 0xd3)},
    {"img-userlist-audio-none", Shape::kMic, qRgb(0x8a, 0x96, 0xa3)},
    {"img-userlist-audio-request", Shape::kMic, qRgb(0xf3, 0x9c, 0x12)},
    {"img-userlist-audio-active", Shape::kMic, qRgb(0x27, 0xae, 0x60)},
    {"tarno-img-userlist-audio-done", Shape::kMic, qRgb(0x27, 0xae, 0x60)},
    {"img-userlist-video-disable", Shape::kCamera, qRgb(0xc8, 0xcd, 0xd3)},
    {"tarno-img-userlist-video-none", Shape::kCamera, qRgb(0x8a, 0x96, 0xa3)},
    {"img-userlist-video-done", Shape::kCamera, qRgb(0x2e, 0x86, 0xde)},
    {"img-userlist-more", Shape::kDots, qRgb(0x5d, 0x6d, 0x7e)},
    {"img-requestlist-speak", Shape::kHand, qRgb(0xf3, 0x9c, 0x12)},
    {"img-requestlist-main", Shape::kHand, qRgb(0x8e, 0x44, 0xad)},
};

// The result points into the static table, so it stays valid for the whole run; null means the
// name is not listed.
const Look* Find(std::string_view name) {
  for (const Look& look : kLooks) {
    if (name == look.name) return &look;
  }
  return nullptr;
}

}  // namespace

QColor PeopleImageColour(std::string_view name) {
  const Look* look = Find(name);
  return look ? QColor(look->colour) : QColor();
}

QImage PeopleImage(std::string_view name, QSize pixel_size) {
  // A zero or negative side has to stop here, because a painter cannot open on a null image. The
  // sign's recursive call relies on this for very low segments.
  if (pixel_size.isEmpty()) return {};
  // The panel's switch segments: a flat fill by state.
  if (name.find("-switch-") != std::string_view::npos) {
    QColor fill;
    if (name.ends_with("-normal")) fill = QColor(0xee, 0xf1, 0xf5);
    if (name.ends_with("-hot")) fill = QColor(0xdd, 0xe4, 0xee);
    if (name.ends_with("-active")) fill = QColor(0x3a, 0x45, 0x54);
    // None of the three state suffixes matched, so there is no fill to paint.
    if (!fill.isValid()) return {};
    QImage image(pixel_size, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    // The participants/documents switch marks its active side with a bar
    // under a light face, its title keeping the dark text colour.
    if (name.find("login-switch") != std::string_view::npos && name.ends_with("-active")) {
      // White replaces the dark fill, which returns as a bar on the bottom 3 pixels: rows 37 to 39
      // of a 40 pixel high image. The painter is confined to this block because an image takes one
      // active painter at a time, and the sign opens another.
      image.fill(Qt::white);
      QPainter p(&image);
      p.fillRect(QRect(0, pixel_size.height() - 3, pixel_size.width(), 3), fill);
    }
    // The tab's sign sits in the 35 points left of its count.
    const char* sign = name.find("-all-") != std::string_view::npos       ? "tarno-img-userlist-userico-attender"
                       : name.find("-speak-") != std::string_view::npos   ? "img-userlist-audio-active"
                       : name.find("-request-") != std::string_view::npos ? "img-requestlist-speak"
                                                                          : nullptr;
    // Sign names do not contain "-switch-", so the recursion goes one level deep.
    if (sign) {
      // A 105 by 30 segment gives min(26, 35) = 26, drawn at x 8 and y 2, so the sign ends at 34.
      // At a height of 4 the side is 0 and nothing is drawn.
      const int side = std::min(pixel_size.height() - 4, pixel_size.width() / 3);
      QPainter p(&image);
      p.drawImage(QPoint(pixel_size.width() / 12, (pixel_size.height() - side) / 2),
                  PeopleImage(sign, QSize(side, side)));
    }
    return image;
  }
  const Look* look = Find(name);
  if (!look) return {};
  QImage image(pixel_size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels; without this fill they would show around the shape.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const double w = pixel_size.width();
  const double h = pixel_size.height();
  const QColor colour(look->colour);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  switch (look->shape) {
    case Shape::kHot:
      p.fillRect(image.rect(), colour);
      break;
    case Shape::kPerson:
      p.drawEllipse(QRectF(w * 0.3, h * 0.08, w * 0.4, h * 0.4));
      p.drawRoundedRect(QRectF(w * 0.15, h * 0.52, w * 0.7, h * 0.42), w * 0.2, h * 0.2);
      break;
    case Shape::kPhone: {
      // As wide as the person: the name begins right of the icon's place,
      // and a wider phone touched it.
      QPainterPath path;
      // This rectangle starts at 0.35 of the height and the next ends at 0.37. A painter path
      // fills odd-even by default, so the shared strip stays clear; drawn separately, the two
      // would merge.
      path.addRoundedRect(QRectF(w * 0.17, h * 0.35, w * 0.66, h * 0.45), w * 0.12, h * 0.12);
      path.addRoundedRect(QRectF(w * 0.12, h * 0.15, w * 0.76, h * 0.22), w * 0.1, h * 0.1);
      p.drawPath(path);
      break;
    }
    case Shape::kMobile:
      p.drawRoundedRect(QRectF(w * 0.28, h * 0.06, w * 0.44, h * 0.88), w * 0.08, h * 0.08);
      // The white area has to follow the body it lies on. The brush stays white afterwards, so
      // anything drawn later must set its own.
      p.setBrush(Qt::white);
      p.drawRect(QRectF(w * 0.34, h * 0.16, w * 0.32, h * 0.6));
      break;
    case Shape::kMic:
      // Both radii come from the width: 0.14 is half of 0.28, which makes the ends full half
      // circles.
      p.drawRoundedRect(QRectF(w * 0.36, h * 0.08, w * 0.28, h * 0.5), w * 0.14, w * 0.14);
      p.drawRect(QRectF(w * 0.46, h * 0.62, w * 0.08, h * 0.2));
      p.drawRect(QRectF(w * 0.3, h * 0.82, w * 0.4, h * 0.08));
      break;
    case Shape::kCamera: {
      p.drawRoundedRect(QRectF(w * 0.08, h * 0.28, w * 0.58, h * 0.44), w * 0.08, h * 0.08);
      QPolygonF lens;
      // The triangle's tip points at the body, which ends at 0.66 of the width, leaving a gap of
      // 0.02.
      lens << QPointF(w * 0.68, h * 0.5) << QPointF(w * 0.92, h * 0.3) << QPointF(w * 0.92, h * 0.7);
      p.drawPolygon(lens);
      break;
    }
    case Shape::kDots:
      // The dots start at 0.14, 0.41 and 0.68 of the width, and the last ends at 0.84, which
      // leaves nearly equal margins.
      for (int i = 0; i < 3; ++i) p.drawEllipse(QRectF(w * (0.14 + 0.27 * i), h * 0.42, w * 0.16, h * 0.16));
      break;
    case Shape::kHand:
      p.drawRoundedRect(QRectF(w * 0.22, h * 0.36, w * 0.56, h * 0.56), w * 0.14, h * 0.14);
      // The fingers reach down to 0.48 of the height and the palm starts at 0.36, so they join.
      // The last one ends at 0.75 of the width, within the palm's 0.78. Their corner radius is a
      // fixed 2 pixels and does not scale.
      for (int i = 0; i < 4; ++i) p.drawRoundedRect(QRectF(w * (0.22 + 0.14 * i), h * 0.08, w * 0.11, h * 0.4), 2, 2);
      break;
  }
  // Painted last so that it lies over the shape's lower right; in a 24 pixel icon it is just under
  // 8 pixels wide.
  if (look->group) {
    p.setBrush(QColor(0xc0, 0x39, 0x2b));
    p.drawEllipse(QRectF(w * 0.56, h * 0.6, w * 0.32, h * 0.32));
  }
  return image;
}

}  // namespace zvpeople
