#include "app/ui/controls/zv_loading.h"

#include <QPaintEvent>
#include <QPaintEngine>
#include <QPainter>

#include <map>

#include "app/ui/controls/named_image.h"

namespace zvcontrols {

bool LoadingTurn::Start() {
  if (turning_) return false;
  turning_ = true;
  return true;
}

bool LoadingTurn::Stop() {
  if (!turning_) return false;
  turning_ = false;
  return true;
}

bool LoadingTurn::Step() {
  if (!turning_) return false;
  angle_ = angle_ - kStep > 0 ? angle_ - kStep : kFullTurn;
  return true;
}

ZVLoading::ZVLoading(QWidget* parent) : QWidget(parent) {
  timer_.setInterval(LoadingTurn::kIntervalMs);
  connect(&timer_, &QTimer::timeout, this, &ZVLoading::changeAngle);
}

void ZVLoading::startLoading() {
  if (!turn_.Start()) return;
  UpdateTimer();
}

void ZVLoading::stopLoading() {
  if (!turn_.Stop()) return;
  UpdateTimer();
}

void ZVLoading::changeAngle() {
  if (!turn_.Step()) return;
  update();
}

void ZVLoading::setLoadingImage(const QImage& image) {
  custom_image_ = image;
  frames_ = {};
  frames_pixel_size_ = QSize();
}

void ZVLoading::UpdateTimer() {
  const bool run = turn_.turning() && isVisible();
  if (run && !timer_.isActive())
    timer_.start();
  else if (!run)
    timer_.stop();
}

void ZVLoading::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  UpdateTimer();
}

void ZVLoading::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  UpdateTimer();
}

QImage ZVLoading::RotateImage(const QImage& image, int angle) {
  if (image.isNull() || image.width() == 0 || image.height() == 0) return {};
  const float w = static_cast<float>(image.width());
  const float h = static_cast<float>(image.height());
  QImage turned(image.size(), QImage::Format_ARGB32_Premultiplied);
  turned.fill(Qt::transparent);
  QPainter p(&turned);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.translate(w / 2, h / 2);
  // Qt's y axis points down, so a positive rotation turns clockwise; the
  // angle decreases as the indicator runs, and turning by its negative
  // makes the picture move clockwise on screen.
  p.rotate(-(angle % LoadingTurn::kFullTurn));
  p.translate(-w / 2, -h / 2);
  // Width and height exchanged about the same centre: for a square
  // picture, its own rectangle.
  p.drawImage(QRectF((w - h) / 2, (h - w) / 2, h, w), image);
  p.end();
  return turned;
}

QImage ZVLoading::rotateImage() const {
  const QSize pixels = custom_image_.isNull() ? size() * devicePixelRatioF() : custom_image_.size();
  return RotateImage(SourceAt(pixels), turn_.angle());
}

QImage ZVLoading::SourceAt(QSize pixel_size) const {
  if (!custom_image_.isNull()) return custom_image_;
  return NamedImage("img-loading", pixel_size);
}

void ZVLoading::paintEvent(QPaintEvent*) {
  if (width() <= 0 || height() <= 0) return;
  QPainter p(this);
  // The device's scale, not the screen's: a 2x render of a widget on a 1x
  // screen draws 2x frames too.
  const qreal dpr = p.paintEngine()->paintDevice()->devicePixelRatioF();
  const QSize pixels = (QSizeF(size()) * dpr).toSize();
  if (pixels != frames_pixel_size_) {
    frames_ = {};
    frames_pixel_size_ = pixels;
  }
  const int position = turn_.angle() / LoadingTurn::kStep - 1;
  QImage& frame = frames_[static_cast<size_t>(position)];
  if (frame.isNull() && custom_image_.isNull()) frame = SharedNamedFrame(pixels, dpr, position);
  if (frame.isNull()) {
    QImage source = SourceAt(pixels);
    if (source.isNull()) return;
    if (source.size() != pixels) source = source.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    frame = RotateImage(source, turn_.angle());
    frame.setDevicePixelRatio(dpr);
    if (custom_image_.isNull()) KeepSharedNamedFrame(pixels, dpr, position, frame);
  }
  p.drawImage(QPointF(0, 0), frame);
}

namespace {
// The named picture's frames, for every indicator of the program: a window
// made anew (each login shows a fresh one) draws its first frame from here
// instead of drawing and turning the picture again. The program's
// indicators have a few fixed sizes; frames of more sizes than that (an
// indicator in a layout that a person resizes) start the store afresh, so
// it never grows past a few hundred kilobytes.
constexpr size_t kSharedSizes = 8;
struct SharedFrameKey {
  QSize pixels;
  qreal dpr;
  int position;
  bool operator<(const SharedFrameKey& other) const {
    if (pixels.width() != other.pixels.width()) return pixels.width() < other.pixels.width();
    if (pixels.height() != other.pixels.height()) return pixels.height() < other.pixels.height();
    if (dpr != other.dpr) return dpr < other.dpr;
    return position < other.position;
  }
};
std::map<SharedFrameKey, QImage>& SharedFrames() {
  static auto* frames = new std::map<SharedFrameKey, QImage>();  // for the process
  return *frames;
}
}  // namespace

QImage ZVLoading::SharedNamedFrame(QSize pixels, qreal dpr, int position) {
  const auto found = SharedFrames().find({pixels, dpr, position});
  return found == SharedFrames().end() ? QImage() : found->second;
}

size_t ZVLoading::SharedFrameSizes() {
  size_t sizes = 0;
  const SharedFrameKey* last = nullptr;
  for (const auto& [key, kept] : SharedFrames()) {
    if (last == nullptr || key.pixels != last->pixels || key.dpr != last->dpr) ++sizes;
    last = &key;
  }
  return sizes;
}

void ZVLoading::KeepSharedNamedFrame(QSize pixels, qreal dpr, int position, const QImage& frame) {
  std::map<SharedFrameKey, QImage>& frames = SharedFrames();
  // Keys are ordered by size and scale first: one size's frames are
  // neighbours, and a size is new when no frame of it is kept.
  const auto sameSize = [&](const SharedFrameKey& key) { return key.pixels == pixels && key.dpr == dpr; };
  const auto at = frames.lower_bound({pixels, dpr, 0});
  if ((at == frames.end() || !sameSize(at->first)) && SharedFrameSizes() >= kSharedSizes) frames.clear();
  frames[{pixels, dpr, position}] = frame;
}

}  // namespace zvcontrols
