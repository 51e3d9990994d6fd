/*
 * Paints the tool-bar and recording icons as vector shapes through two QIconEngine subclasses.
 * ToolIcon and RecordIcon hand a new engine to a QIcon, and Qt then calls paint or pixmap with the
 * size it needs. Each paint maps a fixed grid, 32 units for tools and 16 for recording buttons,
 * onto the target, so the shape coordinates never depend on size. The look is fixed at
 * construction and Qt's mode and state are ignored, so callers need one icon per look. The image
 * names are a separate lookup that the painting does not use.
 */
#include "app/ui/meeting/frame/frame_images.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstring>

namespace zvframe {

// The four names stand in the order normal, hot, press, disable, so a look number from 0 to 3
// indexes them directly. Prefixes and separators differ between sets, so the names are spelled out
// and cannot be built from one pattern.
std::array<const char*, 4> ToolImageNames(ToolImages set) {
  switch (set) {
    case ToolImages::kApplySpeak:
      return {"img-toolbar-applyspeak-normal", "img-toolbar-applyspeak-hot", "tarno-img-toolbar-applyspeak-press",
              "img-toolbar-applyspeak-disable"};
    case ToolImages::kApplySpeaking:
      return {"img-toolbar-applyspeaking-normal", "img-toolbar-applyspeaking-hot",
              "tarno-img-toolbar-applyspeaking-press", "img-toolbar-applyspeaking-disable"};
    case ToolImages::kSpeaking:
      return {"img-toolbar-speaking-normal", "img-toolbar-speaking-hot", "tarno-img-toolbar-speaking-press",
              "img-toolbar-speaking-disable"};
    case ToolImages::kApplyMain:
      return {"img-toolbar-applymain-normal", "img-toolbar-applymain-hot", "tarno-img-toolbar-applymain-press",
              "img-toolbar-applymain-disable"};
    case ToolImages::kApplyMaining:
      return {"img-toolbar-applymaining-normal", "img-toolbar-applymaining-hot",
              "tarno-img-toolbar-applymaining-press", "img-toolbar-applymaining-disable"};
    case ToolImages::kMaining:
      return {"img-toolbar-maining-normal", "img-toolbar-maining-hot", "tarno-img-toolbar-maining-press",
              "img-toolbar-maining-disable"};
    case ToolImages::kShare:
      return {"img-toolbar-share-normal", "img-toolbar-share-hot", "tarno-img-toolbar-share-press",
              "img-toolbar-share-disable"};
    case ToolImages::kRecord:
      return {"img_toolbar_record_normal", "img-toolbar_record_hot", "tarno-img-toolbar_record_pressed",
              "img-toolbar_record_disable"};
    case ToolImages::kVote:
      return {"toolbar_vote_normal", "toolbar_vote_hot", "toolbar_vote_pressed", "toolbar_vote_disable"};
    case ToolImages::kChat:
      return {"img-toolbar-chat-normal", "img-toolbar-chat-hot", "tarno-img-toolbar-chat-press",
              "img-toolbar-chat-disable"};
    case ToolImages::kWndLayout:
      return {"img-toolbar-wndlayout-normal", "img-toolbar-wndlayout-hot", "tarno-img-toolbar-wndlayout-press",
              "img-toolbar-wndlayout-disable"};
  }
  // Reached only for a value outside the listed sets. Empty strings keep all four entries
  // non-null.
  return {"", "", "", ""};
}

namespace {

// A glyph in a 32x32 box, drawn in `ink`.
void DrawGlyph(QPainter& p, ToolImages set, const QColor& ink) {
  // The width is in glyph units and grows with the painter's scale: 2.4 becomes 4.8 pixels when
  // the glyph is 64 pixels wide. The round caps reach 1.2 units past each end point.
  p.setPen(QPen(ink, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  switch (set) {
    case ToolImages::kApplySpeak:
    case ToolImages::kApplySpeaking:
    case ToolImages::kSpeaking: {
      // A microphone; filled while speaking, with a dot while waiting.
      if (set == ToolImages::kSpeaking) p.setBrush(ink);
      p.drawRoundedRect(QRectF(12, 4, 8, 15), 4, 4);
      p.setBrush(Qt::NoBrush);
      // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock. Starting
      // at 180 and spanning 180 gives the lower half, a cup whose lowest point is y = 9 + 14 = 23,
      // where the stem begins.
      p.drawArc(QRectF(8, 9, 16, 14), 180 * 16, 180 * 16);
      p.drawLine(QPointF(16, 23), QPointF(16, 28));
      if (set == ToolImages::kApplySpeaking) p.drawEllipse(QPointF(26, 6), 2, 2);
      break;
    }
    case ToolImages::kApplyMain:
    case ToolImages::kApplyMaining:
    case ToolImages::kMaining: {
      // A presenter at a board.
      if (set == ToolImages::kMaining) p.setBrush(ink);
      p.drawEllipse(QPointF(16, 9), 4, 4);
      p.setBrush(Qt::NoBrush);
      // Starting at 0 gives the upper half instead. Its ends lie at y = 15 + 8 = 23, where the
      // next line closes the shape.
      p.drawArc(QRectF(8, 15, 16, 16), 0, 180 * 16);
      p.drawLine(QPointF(8, 23), QPointF(24, 23));
      if (set == ToolImages::kApplyMaining) p.drawEllipse(QPointF(26, 6), 2, 2);
      break;
    }
    case ToolImages::kShare:
      p.drawRect(QRectF(5, 7, 22, 15));
      p.drawLine(QPointF(16, 22), QPointF(16, 27));
      p.drawLine(QPointF(11, 27), QPointF(21, 27));
      p.drawLine(QPointF(16, 18), QPointF(16, 11));
      p.drawLine(QPointF(12.5, 14), QPointF(16, 10.5));
      p.drawLine(QPointF(19.5, 14), QPointF(16, 10.5));
      break;
    case ToolImages::kRecord:
      p.drawEllipse(QPointF(16, 16), 11, 11);
      // Set only after the outer ring is drawn; earlier, it would fill the ring and hide the inner
      // disc.
      p.setBrush(ink);
      p.drawEllipse(QPointF(16, 16), 5.5, 5.5);
      break;
    case ToolImages::kVote:
      p.drawRoundedRect(QRectF(6, 6, 20, 20), 3, 3);
      p.drawLine(QPointF(10.5, 16), QPointF(14.5, 20.5));
      p.drawLine(QPointF(14.5, 20.5), QPointF(22, 11));
      break;
    // The braces are required: without them, the jump to the next case would skip the
    // initialisation of bubble, which does not compile.
    case ToolImages::kChat: {
      QPainterPath bubble;
      bubble.addRoundedRect(QRectF(4, 6, 24, 16), 5, 5);
      p.drawPath(bubble);
      p.drawLine(QPointF(10, 22), QPointF(8, 28));
      p.drawLine(QPointF(8, 28), QPointF(16, 22));
      break;
    }
    case ToolImages::kWndLayout:
      p.drawRect(QRectF(5, 6, 22, 20));
      p.drawLine(QPointF(16, 6), QPointF(16, 26));
      p.drawLine(QPointF(5, 16), QPointF(27, 16));
      break;
  }
}

class ToolIconEngine : public QIconEngine {
 public:
  ToolIconEngine(ToolImages set, int look) : set_(set), look_(look) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    // Indexed by look: normal, hot, press, disable.
    static const QColor kInk[4] = {QColor(255, 255, 255), QColor(255, 236, 140), QColor(190, 222, 250),
                                   QColor(120, 160, 200)};
    // The painter belongs to the caller, so the translation, scale, pen and brush set below must
    // be undone before returning.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The item's picture covers the whole item: a hot or pressed look
    // tints it, and the glyph sits above the title line at the bottom.
    if (look_ == 1 || look_ == 2) {
      painter->setPen(Qt::NoPen);
      painter->setBrush(look_ == 1 ? QColor(255, 255, 255, 38) : QColor(0, 0, 0, 46));
      painter->drawRoundedRect(QRectF(rect).adjusted(2, 2, -2, -2), 4, 4);
    }
    // Items over 40 high give up 20 at the bottom for the title. For 60x60, room is 40, side is 40
    // * 0.8 = 32, the offset is (14, 5) and the scale is 1. For 24x24, the glyph fills the whole
    // item at scale 0.75.
    const bool tall = rect.height() > 40;
    const qreal room = tall ? rect.height() - 20.0 : rect.height();
    const qreal side = std::min<qreal>(rect.width(), room) * (tall ? 0.8 : 1.0);
    painter->translate(rect.left() + (rect.width() - side) / 2.0, rect.top() + (room - side) / 2.0 + (tall ? 1 : 0));
    painter->scale(side / 32.0, side / 32.0);
    // The mask keeps the index inside the four colours whatever look was passed in.
    QColor ink = kInk[look_ & 3];
    // The record glyph is red in each look except disable, which keeps the dimmed colour from the
    // table.
    if (set_ == ToolImages::kRecord && look_ != 3) ink = look_ == 1 ? QColor(255, 120, 120) : QColor(255, 90, 90);
    DrawGlyph(*painter, set_, ink);
    painter->restore();
  }
  // Qt calls this when it needs a separate copy of the icon's engine; the new object belongs to
  // the caller.
  QIconEngine* clone() const override { return new ToolIconEngine(set_, look_); }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pixmap(size);
    // A new pixmap has undefined content, so it must be cleared before a glyph that leaves much of
    // it uncovered is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pixmap;
  }

 private:
  ToolImages set_;
  int look_;
};

// Keeps the pointer to the name, not a copy, and passes it on to clones. The text must outlive
// them all, as a string literal does.
class RecordIconEngine : public QIconEngine {
 public:
  RecordIconEngine(const char* which, bool hot) : which_(which), hot_(hot) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(rect.topLeft());
    // Width and height scale separately, so the picture fills the rectangle and stretches if it is
    // not square: 32x16 doubles only the x axis.
    painter->scale(rect.width() / 16.0, rect.height() / 16.0);
    const QColor ink = hot_ ? QColor(255, 236, 140) : QColor(255, 255, 255);
    painter->setPen(Qt::NoPen);
    painter->setBrush(ink);
    // Compares the text, not the pointer. Any name other than pause and continue falls through to
    // the stop square.
    if (std::strcmp(which_, "pause") == 0) {
      painter->drawRect(QRectF(4, 3, 3, 10));
      painter->drawRect(QRectF(9, 3, 3, 10));
    } else if (std::strcmp(which_, "continue") == 0) {
      QPainterPath play;
      play.moveTo(5, 3);
      play.lineTo(13, 8);
      play.lineTo(5, 13);
      play.closeSubpath();
      painter->drawPath(play);
    } else {
      painter->drawRect(QRectF(4, 4, 8, 8));
    }
    painter->restore();
  }
  QIconEngine* clone() const override { return new RecordIconEngine(which_, hot_); }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pixmap;
  }

 private:
  const char* which_;
  bool hot_;
};

}  // namespace

// The QIcon takes ownership of the engine, so nothing here deletes it.
QIcon ToolIcon(ToolImages set, int look) { return QIcon(new ToolIconEngine(set, look)); }

QIcon RecordIcon(const char* which, bool hot) { return QIcon(new RecordIconEngine(which, hot)); }

}  // namespace zvframe
