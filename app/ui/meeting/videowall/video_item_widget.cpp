#include "app/ui/meeting/videowall/video_item_widget.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include <cmath>

#include "app/ui/controls/peer_text.h"
#include "app/ui/meeting/videowall/frame_sink.h"
#include "platform/media_times.h"

namespace zvvideowall {
namespace {

const QColor kNoVideoTop(0x2b, 0x30, 0x38);
const QColor kNoVideoBottom(0x1c, 0x20, 0x26);
const QColor kLabelBg(0, 0, 0, 140);
// The function bar spans the whole tile, also where a picture of another
// shape leaves black bands: a tinted grey, not black, so that it reads as
// one bar under both buttons over the picture and over the bands alike.
const QColor kBar(0x3a, 0x40, 0x4a, 200);

// The statistics text ("412K 15F 640 * 360") cut to `room` at whole
// fields: the size goes first, then the frame rate; a field is never cut
// in the middle. Empty when not even the bit rate fits.
QString FitStatistics(const QString& text, const QFontMetrics& fm, int room) {
  if (fm.horizontalAdvance(text) <= room) return text;
  // Fields are separated by single blanks, except the size's " * ".
  QStringList fields;
  for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    if (!fields.isEmpty() && (word == QLatin1String("*") || fields.back().endsWith(QLatin1String(" *"))))
      fields.back() += QLatin1Char(' ') + word;
    else
      fields.push_back(word);
  }
  while (!fields.isEmpty()) {
    fields.removeLast();
    const QString shorter = fields.join(QLatin1Char(' '));
    if (!shorter.isEmpty() && fm.horizontalAdvance(shorter) <= room) return shorter;
  }
  return {};
}

// A camera glyph ("img-video-item-novedio-logo"), drawn at any size.
void PaintCameraLogo(QPainter& p, const QRectF& r, const QColor& color) {
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  const QRectF body(r.x(), r.y() + r.height() * 0.25, r.width() * 0.68, r.height() * 0.5);
  p.drawRoundedRect(body, r.width() * 0.08, r.width() * 0.08);
  QPainterPath lens;
  lens.moveTo(r.x() + r.width() * 0.72, r.center().y());
  lens.lineTo(r.right(), r.y() + r.height() * 0.25);
  lens.lineTo(r.right(), r.y() + r.height() * 0.75);
  lens.closeSubpath();
  p.drawPath(lens);
  p.restore();
}

// The loading ring ("img-video-item-novedio-loading").
void PaintLoading(QPainter& p, const QRectF& r) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < 8; ++i) {
    p.setBrush(QColor(255, 255, 255, 60 + i * 24));
    p.setPen(Qt::NoPen);
    const double a = i * 3.14159265 / 4;
    const QPointF c = r.center() + QPointF(std::cos(a), std::sin(a)) * r.width() * 0.38;
    p.drawEllipse(c, r.width() * 0.07, r.width() * 0.07);
  }
  p.restore();
}

}  // namespace

ZVViewVideoItemWidget::ZVViewVideoItemWidget(ZVViewVideoItem* item, QWidget* parent) : QWidget(parent), item_(item) {
  // Named for the programs that find the tiles among the window's widgets.
  setObjectName(QStringLiteral("videoItem"));
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  QPointer<ZVViewVideoItemWidget> self(this);
  item_->setChangedCallback([self] {
    if (self) self->refresh();
  });
  item_->setSinkChangedCallback([self] {
    if (self) self->AttachSink();
  });
  AttachSink();
  UpdateAccessibleName();
}

ZVViewVideoItemWidget::~ZVViewVideoItemWidget() {
  item_->setChangedCallback(nullptr);
  item_->setSinkChangedCallback(nullptr);
}

void ZVViewVideoItemWidget::AttachSink() {
  attached_ = item_->frameSink();
  if (attached_) {
    QPointer<ZVViewVideoItemWidget> self(this);
    attached_->setViewer([self] {
      if (self) self->update();
    });
    attached_->setWindowSize(width(), height());
  }
  update();
}

void ZVViewVideoItemWidget::refresh() {
  barShown_ = item_->display().functionArea && (hover_ || item_->isSingleVideoView);
  if (item_->frameSink() != attached_) AttachSink();
  UpdateAccessibleName();
  update();  // coalesced by Qt: one paint per turn of the loop
}

void ZVViewVideoItemWidget::UpdateAccessibleName() {
  // What the tile's labels say, a line each: who it shows and, when shown,
  // the statistics line. The labels are painted, so a screen reader (or
  // anything else that reads the widgets) learns them from here.
  const VideoItemDisplay& d = item_->display();
  QString text;
  if (d.userName) text = zvcontrols::PeerText(item_->userNameText());
  if (d.videoInfo) {
    if (!text.isEmpty()) text += QLatin1Char('\n');
    text += QString::fromStdString(item_->getVideoInfo());
  }
  if (text != accessibleName()) setAccessibleName(text);
}

void ZVViewVideoItemWidget::resizeFunctionWidth(double w) {
  if (functionWidth_ == w) return;
  functionWidth_ = w;
  update();
}

QRect ZVViewVideoItemWidget::FunctionAreaRect() const {
  const int w = functionWidth_ < 0 ? width() : static_cast<int>(functionWidth_);
  return QRect(0, height() - kFunctionAreaHeight, std::max(0, w), kFunctionAreaHeight);
}

QRect ZVViewVideoItemWidget::openVideoButtonRect() const {
  const QRect bar = FunctionAreaRect();
  return QRect(bar.x(), bar.y(), bar.width() / 2, bar.height());
}

QRect ZVViewVideoItemWidget::moreButtonRect() const {
  const QRect bar = FunctionAreaRect();
  return QRect(bar.x() + bar.width() / 2, bar.y(), bar.width() / 2, bar.height());
}

ZVViewVideoItemWidget::LabelPlaces ZVViewVideoItemWidget::PlaceLabels() const {
  LabelPlaces out;
  const VideoItemDisplay& d = item_->display();
  if (!d.userName && !d.videoInfo) return out;
  QFont font = this->font();
  font.setPixelSize(11);
  const QFontMetrics fm(font);
  const int line = std::max(12, fm.height());
  // Both texts are cut to the tile rather than run past its right edge.
  const int room = std::max(40, width() - 12);
  int y = 6;
  int nameW = 0;
  int infoW = 0;
  if (d.userName) {
    // The participant's own text: without directional controls (an
    // override would turn the channel number round).
    out.nameText = fm.elidedText(zvcontrols::PeerText(item_->userNameText()), Qt::ElideRight, room);
    nameW = std::max(40, fm.horizontalAdvance(out.nameText));
    out.name = QRect(6, y, nameW, line);
    y += line;
  }
  // The statistics line goes under the name, and only where the tile has
  // room for it: not past the tile's foot, nor into the function bar while
  // that shows (a small tile's line comes back when the mouse leaves).
  const int foot = barShown_ ? FunctionAreaRect().top() : height();
  // In a narrow tile it keeps the fields that fit whole, and is left out
  // when not even the first one does.
  const QString info = d.videoInfo ? QString::fromStdString(item_->getVideoInfo()) : QString();
  const QString fitted = d.videoInfo ? FitStatistics(info, fm, room) : QString();
  if (d.videoInfo && y + line + 2 <= foot && (info.isEmpty() || !fitted.isEmpty())) {
    out.infoText = fitted;
    infoW = std::min(room, std::max(120, fm.horizontalAdvance(out.infoText)));
    out.info = QRect(6, y, infoW, line);
    y += line;
  }
  if (out.name.isEmpty() && out.info.isEmpty()) return out;
  out.background = QRect(4, 4, std::max(nameW, infoW) + 4, y - 6 + 4);
  return out;
}

int ZVViewVideoItemWidget::CentreIconSize() const {
  const VideoItemDisplay& d = item_->display();
  if (d.video && attached_ && !attached_->image().isNull()) return 0;  // the picture instead
  if (d.paused) return 46;  // the pause disc covers the logo or ring under it
  if (d.loading || d.spinner) return 40;
  if (d.logo) return 36;
  return 0;
}

QRect ZVViewVideoItemWidget::nameLabelRect() const { return PlaceLabels().name; }

QRect ZVViewVideoItemWidget::infoLabelRect() const { return PlaceLabels().info; }

QString ZVViewVideoItemWidget::infoLabelText() const { return PlaceLabels().infoText; }

QRect ZVViewVideoItemWidget::centreIconRect() const {
  const int design = CentreIconSize();
  if (design <= 0) return {};
  QRect icon(0, 0, design, design);
  icon.moveCenter(rect().center());
  const QRect labels = PlaceLabels().background;
  if (labels.isEmpty() || !icon.intersects(labels)) return icon;
  // A small tile (the strip's, a picture in picture): the icon goes into
  // the band under the labels, as large as that band allows.
  const int top = labels.bottom() + 3;
  const int side = std::min({design, height() - 2 - top, width() - 4});
  constexpr int kSmallestIcon = 12;
  if (side < kSmallestIcon) return {};
  icon = QRect(0, 0, side, side);
  icon.moveCenter(QPoint(rect().center().x(), top + (height() - 2 - top) / 2));
  if (icon.intersects(labels)) icon.moveTop(top);
  return icon;
}

void ZVViewVideoItemWidget::resizeEvent(QResizeEvent*) {
  item_->setViewSize(width(), height());
  if (attached_) attached_->setWindowSize(width(), height());
}

void ZVViewVideoItemWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const VideoItemDisplay& d = item_->display();
  const QRectF all = rect();
  QImage picture = d.video && attached_ ? attached_->image() : QImage();
  if (!picture.isNull()) {
    p.fillRect(all, Qt::black);
    QSizeF size = picture.size();
    size.scale(all.size(), Qt::KeepAspectRatio);
    const QRectF target(all.center().x() - size.width() / 2, all.center().y() - size.height() / 2, size.width(),
                        size.height());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, picture);
    if (platform::MediaTimesOn()) {
      // Which camera picture this paint put on the screen, and when.
      platform::NoteMediaTime("painted",
                              platform::ReadPictureStamp(picture.constBits(), picture.width(), picture.height(),
                                                         static_cast<int>(picture.bytesPerLine())),
                              platform::SteadyNowNs(), item_->userID);
    }
  } else {
    QLinearGradient g(all.topLeft(), all.bottomLeft());
    g.setColorAt(0, kNoVideoTop);
    g.setColorAt(1, kNoVideoBottom);
    p.fillRect(all, g);
    // The icon's place keeps it clear of the labels (see centreIconRect);
    // each icon is drawn to its design size scaled into that square.
    const QRectF icon = centreIconRect();
    if (!icon.isEmpty()) {
      const QPointF c = icon.center();
      const double k = icon.width() / CentreIconSize();
      if (d.loading || d.spinner) {
        PaintLoading(p, QRectF(c.x() - 20 * k, c.y() - 20 * k, 40 * k, 40 * k));
      } else if (d.logo) {
        p.setRenderHint(QPainter::Antialiasing);
        PaintCameraLogo(p, QRectF(c.x() - 18 * k, c.y() - 18 * k, 36 * k, 36 * k), QColor(0x6b, 0x74, 0x80));
      }
    }
    if (d.paused) {
      p.fillRect(all, QColor(0, 0, 0, 110));
      if (!icon.isEmpty()) {
        const QPointF c = icon.center();
        const double k = icon.width() / CentreIconSize();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 200));
        p.drawEllipse(QRectF(c.x() - 23 * k, c.y() - 23 * k, 46 * k, 46 * k));
        p.setBrush(QColor(0x2b, 0x30, 0x38));
        p.drawRect(QRectF(c.x() - 9 * k, c.y() - 11 * k, 6 * k, 22 * k));
        p.drawRect(QRectF(c.x() + 3 * k, c.y() - 11 * k, 6 * k, 22 * k));
      }
    }
  }
  // The name and statistics labels, 11-point, white, over their background.
  const LabelPlaces labels = PlaceLabels();
  if (!labels.background.isEmpty()) {
    QFont font = this->font();
    font.setPixelSize(11);
    p.setFont(font);
    p.fillRect(labels.background, kLabelBg);
    p.setPen(Qt::white);
    if (!labels.name.isEmpty()) p.drawText(labels.name, Qt::AlignLeft | Qt::AlignVCenter, labels.nameText);
    if (!labels.info.isEmpty()) p.drawText(labels.info, Qt::AlignLeft | Qt::AlignVCenter, labels.infoText);
  }
  if (barShown_) {
    const QRect bar = FunctionAreaRect();
    p.fillRect(bar, kBar);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect open = openVideoButtonRect();
    PaintCameraLogo(p, QRectF(open.center().x() - 8, open.center().y() - 8, 16, 16),
                    d.closedButtonImage ? QColor(0xd0, 0x4a, 0x3c) : QColor(Qt::white));
    const QRect more = moreButtonRect();
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    for (int i = -1; i <= 1; ++i) p.drawEllipse(QPointF(more.center().x() + i * 6, more.center().y()), 1.8, 1.8);
  }
}

void ZVViewVideoItemWidget::enterEvent(QEnterEvent*) {
  hover_ = true;
  if (item_->state != kItemNoUser && item_->isShowFunctionArea) barShown_ = true;
  update();
}

void ZVViewVideoItemWidget::leaveEvent(QEvent*) {
  hover_ = false;
  if (item_->state != kItemNoUser && item_->isShowFunctionArea) barShown_ = false;
  update();
}

QPoint ZVViewVideoItemWidget::WindowPoint(const QPointF& local) const {
  return mapTo(window(), local.toPoint());
}

void ZVViewVideoItemWidget::mousePressEvent(QMouseEvent* event) {
  const QPoint local = event->position().toPoint();
  if (event->button() == Qt::LeftButton && barShown_) {
    // The bar's buttons take their own clicks: the more button opens the
    // menu as it goes down, the open/close button acts on release.
    if (moreButtonRect().contains(local)) {
      pressOnMore_ = true;
      if (delegate_) delegate_->onMenuPopup(this, WindowPoint(event->position()));
      return;
    }
    if (openVideoButtonRect().contains(local)) {
      pressOnOpen_ = true;
      return;
    }
  }
  // Control-click counts as a right click too (Qt reports Control as Meta
  // on no platform here; both are accepted).
  const bool control = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
  const bool right = event->button() == Qt::RightButton || (event->button() == Qt::LeftButton && control);
  if (right && item_->userID != 0 && item_->isShowFunctionArea && delegate_) {
    delegate_->onMenuPopup(this, WindowPoint(event->position()));
  }
  if (event->button() == Qt::LeftButton && delegate_) delegate_->onVideoItemBeginDrag(this, WindowPoint(event->position()));
}

void ZVViewVideoItemWidget::mouseMoveEvent(QMouseEvent* event) {
  if ((event->buttons() & Qt::LeftButton) && delegate_) delegate_->onVideoItemDragIng(WindowPoint(event->position()));
}

void ZVViewVideoItemWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double click is still a press.
  if (event->button() == Qt::LeftButton) secondClick_ = true;
  mousePressEvent(event);
}

void ZVViewVideoItemWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const bool twice = secondClick_;
  secondClick_ = false;
  const QPoint local = event->position().toPoint();
  if (pressOnMore_) {
    pressOnMore_ = false;
    return;
  }
  if (pressOnOpen_) {
    pressOnOpen_ = false;
    if (openVideoButtonRect().contains(local)) {
      if (openClose_) {
        openClose_();
      } else {
        item_->onOpenOrClosedVideo();
      }
    }
    return;
  }
  if (twice && (item_->state == kItemLoading || item_->state == kItemPlaying)) {
    if (!(barShown_ && FunctionAreaRect().contains(local)) && delegate_) delegate_->onDoubleClicked(this);
    return;
  }
  if (delegate_) delegate_->onVideoItemEndDrag(this, WindowPoint(event->position()));
}

}  // namespace zvvideowall
