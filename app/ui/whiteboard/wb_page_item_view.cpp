#include "app/ui/whiteboard/wb_page_item_view.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>
#include <QImageReader>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPointer>
#include <QPainter>
#include <QPaintEngine>
#include <QThread>
#include <QTransform>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>
#include <type_traits>
#include <utility>
#include <cmath>
#include <mutex>

#include "app/ui/whiteboard/wb_drawing_pool.h"
#include "app/ui/whiteboard/wb_ui_log.h"
#include "platform/media_times.h"
#include "platform/ui/canvas.h"

namespace wbui {

namespace {

// For measuring a stroke from the mouse to another program's screen: when
// this program's GUI thread takes a button release from the display
// connection, before Qt turns it into a mouse event. A core release (type
// 5), or an X input extension's generic event (35) of its release type (5).
class ReleaseNoter final : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (message == nullptr || type != "xcb_generic_event_t") return false;
    const auto* bytes = static_cast<const uint8_t*>(message);
    const uint8_t kind = bytes[0] & 0x7f;
    uint16_t generic = 0;
    if (kind == 35) std::memcpy(&generic, bytes + 8, sizeof generic);
    if (kind == 5 || (kind == 35 && generic == 5))
      platform::NoteMediaTime("stroke-x-release", 0, platform::SteadyNowNs());
    return false;
  }
};

void NoteReleasesFromTheDisplay() {
  static bool installed = false;
  if (installed || !platform::MediaTimesOn() || QCoreApplication::instance() == nullptr) return;
  installed = true;
  static ReleaseNoter noter;  // lives as long as the program
  QCoreApplication::instance()->installNativeEventFilter(&noter);
}

constexpr double kIndicatorSize = 12.0;
constexpr double kEraserTolerance = 15.0;

// The meeting's pointer: a translucent red dot.
class IndicatorDot : public QWidget {
 public:
  explicit IndicatorDot(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 0, 0, 128));
    painter.drawEllipse(rect());
  }
};

// The process's one lock of the indicator's visibility, taken by the
// rights notification only.
std::mutex& IndicatorLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

std::function<void()>& MakeKeyWindowBlock() {
  static std::function<void()>* block = new std::function<void()>;
  return *block;
}

// The pixel the canvas paints for an opaque page colour over a cleared
// image (painted on one pixel), or nothing for a translucent colour.
std::optional<QRgb> OpaquePagePixel(const WBColor& color) {
  QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
  probe.fill(0u);
  {
    QPainter painter(&probe);
    platform::ui::Canvas canvas(&painter);
    canvas.SetRGBFillColor(color.red, color.green, color.blue, color.alpha);
    canvas.FillRect({0, 0, 1, 1});
  }
  const QRgb pixel = reinterpret_cast<const QRgb*>(probe.constScanLine(0))[0];
  if (qAlpha(pixel) != 255) return std::nullopt;
  return pixel;
}

std::atomic<int>& RedrawBandsSetting() {
  static std::atomic<int> bands{0};
  return bands;
}

std::atomic<size_t>& SharpRedrawFromSetting() {
  static std::atomic<size_t> points{20000};
  return points;
}

// A whole redraw known to take no longer than this is drawn in the frame:
// drawn aside, the sharp page comes after the first frame, the draw's start
// and its hand-over back, later than the page drawn at once would have.
// Well within a frame, so that such a frame stays one.
std::atomic<double>& SharpRedrawAboveSetting() {
  static std::atomic<double> ms{8.0};
  return ms;
}

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::atomic<uint64_t>& SharpRedrawsShown() {
  static std::atomic<uint64_t> count{0};
  return count;
}

// The points of the shapes before `live`: about the work of drawing them.
size_t PointsIn(const std::vector<std::shared_ptr<WBGraphicsObj>>& shapes, size_t live) {
  size_t points = 0;
  for (size_t i = 0; i < live && i < shapes.size(); ++i)
    if (const auto* p = dynamic_cast<const WBPointGraphics*>(shapes[i].get())) points += p->m_point.size();
  return points;
}

// As PointsIn; none when a shape is selected: its handles are drawn from
// the application's pictures, on the GUI thread only.
std::optional<size_t> PointsBefore(const std::vector<std::shared_ptr<WBGraphicsObj>>& shapes, size_t live) {
  for (size_t i = 0; i < live && i < shapes.size(); ++i)
    if (shapes[i]->selected) return std::nullopt;
  return PointsIn(shapes, live);
}

std::atomic<uint64_t>& BandedRedraws() {
  static std::atomic<uint64_t> count{0};
  return count;
}

std::atomic<uint64_t>& ScaledOnPool() {
  static std::atomic<uint64_t> count{0};
  return count;
}

// Whether the shape comes out the same drawn under a clip as drawn whole:
// pictures (sampled at each pixel of the device) and text (glyphs placed
// whole, then copied). Strokes and fills need not: Qt cuts some of their
// outlines at the clip's edge before stepping along them (narrow lines,
// solid strokes, arrow heads), and a line crossing that edge then starts
// its steps elsewhere and differs in the last bit.
bool SameUnderAClip(const WBGraphicsObj& shape) {
  return dynamic_cast<const WBTextGraphics*>(&shape) != nullptr ||
         dynamic_cast<const WBPictureGraphics*>(&shape) != nullptr;
}

// Rows of a 32-bit image, copied between images of the same format at
// other offsets: `from` of `source` lands at `to` in `target`.
void CopyRows(const QImage& source, const QRect& from, QImage& target, QPoint to) {
  const size_t bytes = static_cast<size_t>(from.width()) * 4u;
  for (int y = 0; y < from.height(); ++y)
    std::memcpy(target.scanLine(to.y() + y) + static_cast<ptrdiff_t>(to.x()) * 4,
                source.constScanLine(from.y() + y) + static_cast<ptrdiff_t>(from.x()) * 4, bytes);
}

// Draws a shape whole on an image of `part` of `target` (the device
// transform moved by whole pixels: the same steps as on the target), over
// a copy of the target's pixels in `keep`, and copies only those back: a
// shape crossing a band's edge drawn with nothing cut but what the image's
// own edges cut. `draw` paints through the painter and canvas it is given.
// False when no image of that size could be made.
template <class Draw>
bool DrawWholeOver(QImage& target, const QRect& part, const QRect& keep, const QTransform& device, Draw&& draw) {
  QImage alone_image(part.size(), target.format());
  if (alone_image.isNull()) return false;
  CopyRows(target, keep, alone_image, keep.topLeft() - part.topLeft());
  {
    QPainter alone(&alone_image);
    alone.translate(-part.x(), -part.y());
    alone.setTransform(device, true);
    platform::ui::Canvas fresh(&alone);
    draw(alone, fresh);
  }
  CopyRows(alone_image, QRect(keep.topLeft() - part.topLeft(), keep.size()), target, keep.topLeft());
  return true;
}

// Every pixel of `image` (32-bit) that holds exactly `from` takes `to`:
// the page around and between the shapes of an image drawn on an opaque
// page colour, given another one in one pass.
// In bands of rows on the drawing pool: at 200 % on a screen of pixel
// ratio 2 the image is 33 MB.
// `most`: threads at most, as WBDrawingPool::run (1: the calling thread
// alone, the pool untouched).
void RecolourPixels(QImage& image, QRgb from, QRgb to, int most = 0) {
  const int width = image.width(), height = image.height();
  uchar* const bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  const int bands = most == 1 ? 1 : std::max(1, std::min(WBDrawingPool::shared().threads(), height / 64));
  const auto band = [=](int n) {
    for (int y = height * n / bands; y < height * (n + 1) / bands; ++y) {
      auto* line = reinterpret_cast<QRgb*>(bits + stride * y);
      for (int x = 0; x < width; ++x)
        if (line[x] == from) line[x] = to;
    }
  };
  WBDrawingPool::shared().run(bands, band, most);
}

// Copies the opaque 32-bit `image`, drawn at `at` (the view's coordinates)
// at its own pixel ratio, onto what `painter` paints on, its pixels that
// hold exactly `from` given `to` on the way: what recolouring the image in
// place and then drawing it would show, in one pass and only over the
// pixels being painted, the image itself untouched. Written straight to the
// painter's image (a window's backing store, a render() target), as the
// raster engine itself writes it, and only where that is exact: a 32-bit
// image the painter alone holds, mapped by whole pixels at the image's
// ratio, under no clip, opacity or blending but the paint's own region.
// False, drawing nothing, otherwise. In runs of rows on the drawing pool,
// `most` threads at most as WBDrawingPool::run (1: the calling thread alone,
// the pool untouched); short runs, so that a thread the system holds back
// keeps the others waiting for little.
// The painter's own image, when the pixels of the paint can be written
// straight into it from the drawing pool: an image device in a 32-bit
// format the painter holds alone, painted without clip, opacity or other
// composition, and a system clip telling which of its pixels are the
// paint's; else null. `runs` gets those pixels within `onto` (device
// pixels), in pieces of `rows` rows at most for the pool's threads to share.
QImage* PaintRunsOnPool(QPainter& painter, const QRect& onto, int rows, std::vector<QRect>* runs) {
  runs->clear();
  QPaintEngine* const engine = painter.paintEngine();
  if (engine == nullptr) return nullptr;
  QPaintDevice* const device = engine->paintDevice();
  if (device == nullptr || device->devType() != QInternal::Image) return nullptr;
  auto* const target = static_cast<QImage*>(device);
  if (target->format() != QImage::Format_ARGB32_Premultiplied && target->format() != QImage::Format_RGB32)
    return nullptr;
  // Begun on it, the painter made the image its own: bits() then neither
  // copies nor moves it, which it would if anything else held it.
  if (!target->isDetached()) return nullptr;
  if (painter.hasClipping() || painter.opacity() != 1.0 ||
      painter.compositionMode() != QPainter::CompositionMode_SourceOver)
    return nullptr;
  // Only the pixels of the paint: the system clip is its region on the
  // device (children that cover the view cut out). Without one, nothing
  // tells which pixels may be written.
  const QRegion clip = engine->systemClip();
  if (clip.isEmpty()) return nullptr;
  rows = std::max(1, rows);
  const QRect within = onto.intersected(target->rect());
  for (const QRect& part : clip) {
    const QRect rect = part.intersected(within);
    for (int top = rect.top(); top <= rect.bottom(); top += rows)
      runs->emplace_back(rect.left(), top, rect.width(), std::min(rows, rect.bottom() + 1 - top));
  }
  return target;
}

// Draws `image` (at `at` in the painter's coordinates) with the page
// pixels `from` given the colour `to`, straight into the painter's image
// on the drawing pool (`most` threads at most); false, nothing drawn, when
// that cannot be done (see PaintRunsOnPool; the image must also land on
// whole device pixels at its own pixel ratio).
bool DrawRecoloured(QPainter& painter, const QImage& image, QPoint at, QRgb from, QRgb to, int most) {
  if (image.isNull() || image.depth() != 32) return false;
  const QTransform device_transform = painter.deviceTransform();
  const double ratio = image.devicePixelRatio();
  if (device_transform.type() > QTransform::TxScale || device_transform.m11() != ratio ||
      device_transform.m22() != ratio)
    return false;
  const double x0 = device_transform.dx() + at.x() * ratio, y0 = device_transform.dy() + at.y() * ratio;
  if (std::abs(x0 - std::round(x0)) > 1e-9 || std::abs(y0 - std::round(y0)) > 1e-9 || std::abs(x0) > 1e9 ||
      std::abs(y0) > 1e9)
    return false;
  const QPoint offset(static_cast<int>(std::lround(x0)), static_cast<int>(std::lround(y0)));
  std::vector<QRect> runs;
  QImage* const target = PaintRunsOnPool(painter, QRect(offset, image.size()), 32, &runs);
  if (target == nullptr) return false;
  uchar* const bits = target->bits();
  const qsizetype stride = target->bytesPerLine();
  const uchar* const source_bits = image.constBits();
  const qsizetype source_stride = image.bytesPerLine();
  const auto run = [&](int n) {
    const QRect& rect = runs[static_cast<size_t>(n)];
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
      // Two images: no pixel of one is a pixel of the other, which lets
      // the compiler take several pixels a step.
      const QRgb* __restrict source = reinterpret_cast<const QRgb*>(source_bits + source_stride * (y - offset.y())) +
                                      (rect.left() - offset.x());
      QRgb* __restrict line = reinterpret_cast<QRgb*>(bits + stride * y) + rect.left();
      const int width = rect.width();
      for (int x = 0; x < width; ++x) {
        const QRgb pixel = source[x];
        line[x] = pixel == from ? to : pixel;
      }
    }
  };
  WBDrawingPool::shared().run(static_cast<int>(runs.size()), run, most);
  return true;
}

// Draws `image` scaled into `rect` (the painter's coordinates), nearest
// pixel, as the painter itself would, on the drawing pool (`most` threads
// at most): each thread paints its rows through a painter of its own on
// the same pixels, under a clip to them. A scaled copy under a clip starts
// each row and column at the sample the whole copy reaches there, so the
// pixels are those of the copy made at once. False, nothing drawn, where
// it cannot be done so (see PaintRunsOnPool; a scale without rotation) or
// gains nothing (one thread: the painter's own copy is as fast).
bool DrawScaledOnPool(QPainter& painter, const QRectF& rect, const QImage& image, int most) {
  const int threads = most > 0 ? std::min(most, WBDrawingPool::shared().threads()) : WBDrawingPool::shared().threads();
  if (image.isNull() || threads < 2 || RedrawBandsSetting().load() == 1) return false;
  const QTransform device_transform = painter.deviceTransform();
  if (device_transform.type() > QTransform::TxScale) return false;
  const QRect onto = device_transform.mapRect(rect).toAlignedRect();
  // A painter per piece: a few pieces a thread, enough to even them out.
  const int rows = std::max(32, (onto.height() + 4 * threads - 1) / (4 * threads));
  std::vector<QRect> runs;
  QImage* const target = PaintRunsOnPool(painter, onto, rows, &runs);
  if (target == nullptr) return false;
  uchar* const bits = target->bits();
  const int width = target->width(), height = target->height();
  const qsizetype stride = target->bytesPerLine();
  const QImage::Format format = target->format();
  const QRectF source(image.rect());
  const auto run = [&](int n) {
    QImage view(bits, width, height, stride, format);
    QPainter band(&view);
    band.setClipRect(runs[static_cast<size_t>(n)]);
    band.setTransform(device_transform);
    band.setRenderHint(QPainter::SmoothPixmapTransform, false);
    band.drawImage(rect, image, source);
  };
  WBDrawingPool::shared().run(static_cast<int>(runs.size()), run, most);
  ScaledOnPool().fetch_add(1);
  return true;
}

uint32_t FileSize(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  // The record holds 32 bits; a larger file is reported at the limit.
  return info.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(info.st_size);
}

// The lengths of the runs two fingerprint lists share at their start and at
// their end (not overlapping): what lies between differs.
std::pair<size_t, size_t> SharedEnds(const std::vector<uint64_t>& was, const std::vector<uint64_t>& now) {
  size_t head = 0;
  while (head < was.size() && head < now.size() && was[head] == now[head]) ++head;
  size_t tail = 0;
  while (tail < was.size() - head && tail < now.size() - head &&
         was[was.size() - 1 - tail] == now[now.size() - 1 - tail])
    ++tail;
  return {head, tail};
}

// A repainted area of the view in page units, a view pixel wider on each
// side so antialiased edges reaching into it are drawn whole.
QRectF ToPageArea(const QRect& view_area, double scale) {
  const QRectF padded = QRectF(view_area).adjusted(-1, -1, 1, 1);
  return QRectF(padded.x() / scale, padded.y() / scale, padded.width() / scale, padded.height() / scale);
}

}  // namespace

// The text tool's field. Its text lies exactly where the page will draw it
// (the field's one-pixel frame lies just outside the shape's rectangle, the
// document has no margin) and wraps word by word at the rectangle's width
// as the page's drawing does, so what is typed stays inside the box and
// is what everybody sees. The entry ends on Return or when the focus
// leaves; Shift+Return starts a new line.
class WBPageItemView::TextField : public QPlainTextEdit {
 public:
  static constexpr int kFrame = 1;

  explicit TextField(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("WBTextField"));
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(kFrame);
    document()->setDocumentMargin(0);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WordWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
  }
  // Called once the entry ends (cleared when the field is dropped).
  std::function<void()> finished;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !(event->modifiers() & Qt::ShiftModifier)) {
      if (finished) finished();
      return;
    }
    QPlainTextEdit::keyPressEvent(event);
  }
  void focusOutEvent(QFocusEvent* event) override {
    QPlainTextEdit::focusOutEvent(event);
    // The field's own context menu takes the focus for a moment only.
    if (event->reason() != Qt::PopupFocusReason && finished) finished();
  }
};

// A sharp image being drawn off the GUI thread: what it draws from (copies,
// its own tiles), written only by the GUI thread before the draw starts;
// what it drew, read by the GUI thread only after `done` was posted.
struct WBPageItemView::Sharp {
  uint64_t generation = 0;
  Shapes shapes;
  std::vector<uint64_t> prints;
  std::vector<std::optional<QRectF>> bounds;
  WholeDraw what;
  double ratio = 1;
  QRect area;
  double scale = 1;
  WBColor color;
  QSize device;  // the image's size
  size_t points = 0;    // of the shapes drawn
  double drawnMs = 0;   // how long the draw took, once done
  // Its copies made and its draw handed over (after the frame that asked
  // for it was painted, from the event loop).
  bool launched = false;
  QImage image;
  WBShapeTiles tiles;
  std::atomic<bool> cancel{false};
  std::atomic<bool> ended{false};
};

WBPageItemView::WBPageItemView(const WBSize& page_size, uint32_t wbID, QWidget* parent)
    : QWidget(parent), int_WBID_(wbID), page_size_(page_size) {
  setObjectName(QStringLiteral("WBPageItemView"));  // found by name from outside (no meta-object of its own)
  NoteReleasesFromTheDisplay();
  resize(static_cast<int>(std::lround(std::max(0.0, page_size.width))),
         static_cast<int>(std::lround(std::max(0.0, page_size.height))));
  setMouseTracking(true);
  updateOpaquePaint();
  imgIndicator_ = new IndicatorDot(this);
  imgIndicator_->setGeometry(-100, -100, static_cast<int>(kIndicatorSize), static_cast<int>(kIndicatorSize));
  imgIndicator_->hide();
  QPointer<WBPageItemView> self(this);
  rightsToken_ = platform::NotificationHub::Default().AddObserver(
      "userRightChangeNotification", [self](const platform::Notice& notice) {
        const bool* hide = notice.Get<bool>("object");
        if (self && hide != nullptr) self->onUserRightChange(*hide);
      });
}

WBPageItemView::~WBPageItemView() {
  // The sharp draws read only their own copies; stopped and waited for,
  // so that none posts to a view that is gone.
  for (const std::shared_ptr<Sharp>& sharp : sharpsRunning_) sharp->cancel.store(true);
  reapSharp(true);
  if (markTool_ != nullptr && markTool_->blocksOwner == this) markTool_->blocksOwner = nullptr;
  WBUILog("WBPageItemView delloc");
}

void WBPageItemView::onGuiThread(std::function<void()> apply) {
  if (QThread::currentThread() == thread()) {
    apply();
    return;
  }
  QMetaObject::invokeMethod(this, std::move(apply), Qt::QueuedConnection);
}

bool WBPageItemView::setPageData(Shapes shapes) {
  // Stored on the GUI thread, where drawing reads the list.
  onGuiThread([this, shapes = std::move(shapes)]() mutable {
    const size_t beforeLive = firstLiveShape();
    Shapes before = std::exchange(pageObjs_, std::move(shapes));
    // A gesture or a text under way keeps its shape on top of the new list.
    for (const std::shared_ptr<WBGraphicsObj>& held :
         {drawing_, std::static_pointer_cast<WBGraphicsObj>(writing_)}) {
      if (held && std::find(pageObjs_.begin(), pageObjs_.end(), held) == pageObjs_.end()) pageObjs_.push_back(held);
    }
    // Only where the ink changed: a remote stroke on a large page would
    // otherwise repaint, and send to the display, the whole view.
    const QRect changed = changedArea(before, beforeLive);
    if (!changed.isEmpty()) update(changed);
  });
  return true;
}

bool WBPageItemView::setBKColor(const WBColor& color) {
  onGuiThread([this, color] {
    pageColor_ = color;
    updateOpaquePaint();
    update();
  });
  return true;
}

void WBPageItemView::updateOpaquePaint() {
  setAttribute(Qt::WA_OpaquePaintEvent, OpaquePagePixel(pageColor_).has_value());
}

bool WBPageItemView::setPageScale(double scale) {
  onGuiThread([this, scale] { applyScale(scale); });
  return true;
}

bool WBPageItemView::setIndicator(const WBPoint& point) {
  onGuiThread([this, point] {
    pIndicator_ = point;
    placeIndicator();
    imgIndicator_->show();
  });
  return true;
}

void WBPageItemView::applyScale(double s) {
  // A zero (or unusable) factor keeps the last good scale: dividing by it
  // later would break every coordinate.
  if (std::isfinite(s) && s > 0.0) scale_ = s;
  lastScale_ = scale_;
  resize(static_cast<int>(std::lround(page_size_.width * lastScale_)),
         static_cast<int>(std::lround(page_size_.height * lastScale_)));
  placeIndicator();
  update();
}

void WBPageItemView::placeIndicator() {
  const double s = lastScale_;
  imgIndicator_->setGeometry(static_cast<int>(std::lround((pIndicator_.x - kIndicatorSize / 2) * s)),
                             static_cast<int>(std::lround((pIndicator_.y - kIndicatorSize / 2) * s)),
                             std::max(1, static_cast<int>(std::lround(kIndicatorSize * s))),
                             std::max(1, static_cast<int>(std::lround(kIndicatorSize * s))));
}

void WBPageItemView::shouldHideIndicator(bool hide) { imgIndicator_->setVisible(!hide); }

void WBPageItemView::onUserRightChange(bool hide) {
  std::lock_guard<std::mutex> hold(IndicatorLock());
  shouldHideIndicator(hide);
}

void WBPageItemView::setMakeKeyWindowBlock(std::function<void()> block) { MakeKeyWindowBlock() = std::move(block); }

QWidget* WBPageItemView::textField() const {
  return textFiled_ != nullptr && textFiled_->isVisible() ? textFiled_ : nullptr;
}

QImage WBPageItemView::getImage() {
  const int w = static_cast<int>(std::max(0.0, std::min(page_size_.width, 32767.0)));
  const int h = static_cast<int>(std::max(0.0, std::min(page_size_.height, 32767.0)));
  QImage image(std::max(w, 1), std::max(h, 1), QImage::Format_RGBA8888);
  image.fill(Qt::transparent);
  if (w == 0 || h == 0) return QImage();
  // Drawn at 100 % whatever the zoom: the page's own colour and shapes.
  QPainter painter(&image);
  platform::ui::Canvas canvas(&painter);
  canvas.SetRGBFillColor(pageColor_.red, pageColor_.green, pageColor_.blue, pageColor_.alpha);
  canvas.FillRect({0, 0, static_cast<double>(w), static_cast<double>(h)});
  drawShapes(&canvas, 0, pageObjs_.size());
  if (imgIndicator_->isVisible()) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 0, 0, 128));
    painter.drawEllipse(QRectF(pIndicator_.x - kIndicatorSize / 2, pIndicator_.y - kIndicatorSize / 2, kIndicatorSize,
                               kIndicatorSize));
  }
  return image;
}

void WBPageItemView::resetGraphics() {
  for (const auto& shape : pageObjs_) shape->selected = false;
  invalidateLayer();
  removeTextField(false);
  update();
  if (MakeKeyWindowBlock()) MakeKeyWindowBlock()();
}

DVNZVMarkToolWhiteBoardCtrl* WBPageItemView::markTool() {
  if (markTool_ == nullptr) markTool_ = DVNZVMarkToolWhiteBoardCtrl::shareInstance();
  // The view used last receives the tool's picture and reset requests. A
  // view that already holds them does not install them again: a block may
  // be running right now (a picture placed from it looks the tool up), and
  // replacing it would free the block under its own feet.
  if (markTool_->blocksOwner != this) {
    markTool_->blocksOwner = this;
    QPointer<WBPageItemView> self(this);
    markTool_->addPictureObjectBlock = [self](const std::string& path, const std::string& guid) {
      QPointer<WBPageItemView> view = self;
      if (!view) return;
      auto picture = view->pictureGraphicsWithFilePath(path, guid);
      if (view && view->addObjectBlock) view->addObjectBlock(view->int_WBID_, view->int_Page_, picture);
    };
    markTool_->resetWBGraphicsBlock = [self] {
      QPointer<WBPageItemView> view = self;
      if (view) view->resetGraphics();
    };
  }
  return markTool_;
}

std::optional<QRectF> WBPageItemView::drawnBounds(const WBGraphicsObj& shape) {
  const auto* points = dynamic_cast<const WBPointGraphics*>(&shape);
  if (points == nullptr || points->m_point.empty()) return std::nullopt;
  double left = points->m_point.front().x, right = left;
  double top = points->m_point.front().y, bottom = top;
  for (const WBPoint& p : points->m_point) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;  // drawn as ever, unculled
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  // Mitred joins reach twice the line width past a point, an arrow's head
  // the width; the selection handles half their size; antialiasing a pixel.
  const double pad = 3.0 * points->m_point_width + 8.0;
  return QRectF(QPointF(left - pad, top - pad), QPointF(right + pad, bottom + pad));
}

void WBPageItemView::setRedrawBands(int bands) { RedrawBandsSetting().store(std::max(0, bands)); }

int WBPageItemView::redrawBands() { return RedrawBandsSetting().load(); }

uint64_t WBPageItemView::bandedRedraws() { return BandedRedraws().load(); }

WBShapeTiles& WBPageItemView::shapeTiles() {
  static WBShapeTiles* tiles = new WBShapeTiles;
  return *tiles;
}

void WBPageItemView::drawShapes(platform::ui::Canvas* canvas, size_t from, size_t to, const QRectF* within,
                                bool tiled, const std::vector<std::optional<QRectF>>* known,
                                const std::vector<uint64_t>* prints) const {
  drawShapesOn(canvas, pageObjs_, from, to, within, tiled ? &shapeTiles() : nullptr, known, prints, pageColor_);
}

void WBPageItemView::drawShapesOn(platform::ui::Canvas* canvas, const Shapes& shapes, size_t from, size_t to,
                                  const QRectF* within, WBShapeTiles* tiles,
                                  const std::vector<std::optional<QRectF>>* known,
                                  const std::vector<uint64_t>* prints, const WBColor& page,
                                  const std::atomic<bool>* cancel) {
  for (size_t i = from; i < to && i < shapes.size(); ++i) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return;
    if (within != nullptr) {
      // A shape wholly outside what is drawn costs nothing.
      const std::optional<QRectF> bounds =
          known != nullptr && i < known->size() ? (*known)[i] : drawnBounds(*shapes[i]);
      if (bounds && !bounds->intersects(*within)) continue;
    }
    if (tiles != nullptr) {
      const uint64_t print = prints != nullptr && i < prints->size() ? (*prints)[i] : fingerprint(*shapes[i]);
      if (tiles->draw(canvas->painter(), *shapes[i], print, page)) continue;
    }
    canvas->SaveState();
    shapes[i]->onDraw(canvas);
    canvas->RestoreState();
  }
}

size_t WBPageItemView::firstLiveShape() const {
  for (size_t i = 0; i < pageObjs_.size(); ++i) {
    const auto& shape = pageObjs_[i];
    if (shape == drawing_ || shape == writing_ || (dragging_ && shape->selected)) return i;
  }
  return pageObjs_.size();
}

namespace {

// FNV-1a over the bytes of each value.
class Fingerprint {
 public:
  // A value's bytes, eight at a time: each step is a bijection of the word
  // for a given state and of the state for a given word, so two shapes
  // that differ in one word never come out alike. (A page's fingerprints
  // are taken every frame: byte by byte they cost about a millisecond for
  // 60,000 points.)
  template <class T>
  void add(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    addBytes(reinterpret_cast<const unsigned char*>(&value), sizeof(T));
  }
  void add(const std::string& text) {
    add(text.size());
    addBytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  void add(const WBColor& c) {
    add(c.red);
    add(c.green);
    add(c.blue);
    add(c.alpha);
  }
  uint64_t value() const { return hash_; }

 private:
  void addBytes(const unsigned char* bytes, size_t size) {
    for (size_t at = 0; at < size; at += 8) {
      uint64_t word = 0;
      std::memcpy(&word, bytes + at, std::min<size_t>(8, size - at));
      hash_ = (hash_ ^ word) * 0x9e3779b97f4a7c15ull;
      hash_ ^= hash_ >> 29;
    }
  }

  uint64_t hash_ = 0xcbf29ce484222325ull;
};

}  // namespace

uint64_t WBPageItemView::fingerprint(const WBGraphicsObj& shape) {
  Fingerprint f;
  f.add(shape.m_obj_type);
  f.add(shape.m_id);
  f.add(shape.m_zIndex);
  f.add(shape.selected);
  if (const auto* points = dynamic_cast<const WBPointGraphics*>(&shape)) {
    f.add(points->m_point.size());
    for (const WBPoint& p : points->m_point) {
      f.add(p.x);
      f.add(p.y);
    }
    f.add(points->m_point_width);
    f.add(points->m_point_color);
  }
  if (const auto* line = dynamic_cast<const WBLineGraphics*>(&shape)) f.add(line->m_line_style);
  if (const auto* plane = dynamic_cast<const WBPlaneGraphics*>(&shape)) {
    f.add(plane->m_fill_mode);
    f.add(plane->m_brush_color);
  }
  if (const auto* text = dynamic_cast<const WBTextGraphics*>(&shape)) {
    f.add(text->m_text);
    f.add(text->m_text_color);
    f.add(text->m_fontSize);
    f.add(text->m_text_font.has_value());
    if (text->m_text_font) {
      f.add(text->m_text_font->family);
      f.add(text->m_text_font->pointSize);
    }
  }
  if (const auto* picture = dynamic_cast<const WBPictureGraphics*>(&shape)) {
    f.add(picture->m_file_guid);
    f.add(picture->m_file_name);
  }
  return f.value();
}

void WBPageItemView::invalidateLayer() {
  layerStale_ = true;
  // A draw under way may have copied the shape before it changed.
  if (sharp_) dropSharp();
}

void WBPageItemView::prepareSharp(const WholeDraw& what, double ratio, const QRect& area, const QSize& device) {
  dropSharp();
  reapSharp(false);
  auto sharp = std::make_shared<Sharp>();
  sharp->generation = ++sharpGeneration_;
  sharp->ratio = ratio;
  sharp->area = area;
  sharp->device = device;
  sharp->scale = lastScale_;
  sharp->color = pageColor_;
  sharp->points = PointsIn(pageObjs_, what.live);
  // The shapes themselves until the launch copies them.
  sharp->shapes.assign(pageObjs_.begin(), pageObjs_.begin() + static_cast<std::ptrdiff_t>(what.live));
  sharp->prints = *what.prints;
  sharp->bounds = *what.bounds;
  sharp->what = what;
  sharp->what.shapes = &sharp->shapes;
  sharp->what.prints = &sharp->prints;
  sharp->what.bounds = &sharp->bounds;
  sharp->what.tiles = &sharp->tiles;
  sharp->what.cancel = &sharp->cancel;
  // Every drawing thread, as a page drawn in the frame has: the sharp page
  // must come no later than that. This thread, idle between frames once
  // the first one is painted, still gets a core at once when it wakes (a
  // thread that slept is run before those that kept busy).
  sharp->what.most = 0;
  sharp_ = sharp;
}

void WBPageItemView::launchSharp() {
  if (!sharp_ || sharp_->launched) return;
  const std::shared_ptr<Sharp> sharp = sharp_;
  sharp->launched = true;
  // Copies: the GUI thread may change a shape in place (select, move)
  // while the draw reads it. (Until now none was: a change in place
  // drops the draw.)
  for (std::shared_ptr<WBGraphicsObj>& shape : sharp->shapes) {
    std::shared_ptr<WBGraphicsObj> copy = shape->copyWithZone();
    if (!copy) copy = std::make_shared<WBGraphicsObj>();
    copy->selected = shape->selected;
    shape = std::move(copy);
  }
  sharp->tiles.setBudget(shapeTiles().budget());
  sharp->tiles.copyFrom(shapeTiles());
  // Drawn on memory already in use where it can be: the image the last
  // sharp one replaced, when of this size; else made here, where the memory
  // comes back from what this thread freed (as for a page drawn in the
  // frame). Memory the process never touched, as a new thread's is, costs
  // more to touch first than drawing the page does (a 200 % page on a 1080p
  // screen: some 33 MB).
  if (!spareImage_.isNull() && spareImage_.size() == sharp->device &&
      spareImage_.format() == QImage::Format_ARGB32_Premultiplied && spareImage_.isDetached()) {
    sharp->image = std::move(spareImage_);
    sharp->image.setDevicePixelRatio(1.0);
  } else {
    spareImage_ = QImage();  // its memory free for the new one
    sharp->image = QImage(sharp->device, QImage::Format_ARGB32_Premultiplied);
  }
  spareImage_ = QImage();
  WBPageItemView* const view = this;
  // On the drawing pool's kept thread, at the GUI thread's own priority: a
  // lower one put the sharp page behind every other program on a busy
  // machine, where the page drawn in the frame never was.
  const bool started = WBDrawingPool::shared().runAside([sharp, view] {
    if (!sharp->cancel.load() && !sharp->image.isNull()) {
      const auto start = std::chrono::steady_clock::now();
      drawWhole(sharp->image, sharp->what);
      sharp->drawnMs = MsSince(start);
    }
    // The view waits for `ended` before it goes (its destructor), so the
    // call is posted while it is there; one still queued then is dropped
    // with it.
    if (!sharp->cancel.load())
      QMetaObject::invokeMethod(view, [view, sharp] { view->sharpReady(sharp); }, Qt::QueuedConnection);
    sharp->ended.store(true);
    sharp->ended.notify_all();
  });
  if (!started) {
    // No thread to be had: the next frame draws the page itself.
    sharp_.reset();
    noSharpThread_ = true;
    update();
    return;
  }
  sharpsRunning_.push_back(sharp);
}

void WBPageItemView::sharpReady(const std::shared_ptr<Sharp>& done) {
  reapSharp(false);
  // Superseded (another zoom, colour, area, a shape changed in place):
  // never shown.
  if (done != sharp_ || done->generation != sharpGeneration_ || done->cancel.load()) return;
  sharp_.reset();
  previewing_ = false;
  if (done->image.isNull()) {
    update();
    return;
  }
  // The image replaced is the next sharp draw's to draw on.
  spareImage_ = std::exchange(layer_, std::move(done->image));
  if (!spareImage_.isDetached()) spareImage_ = QImage();
  layer_.setDevicePixelRatio(done->ratio);
  layerShapes_ = std::move(done->prints);
  layerBounds_ = std::move(done->bounds);
  layerRect_ = done->area;
  layerScale_ = done->scale;
  layerColor_ = done->color;
  layerStale_ = false;
  layerFill_ = done->what.fill;
  layerRecoloured_ = false;
  shapeTiles().adopt(done->tiles);
  noteDrawCost({done->scale, done->ratio, done->device, done->points, done->drawnMs});
  SharpRedrawsShown().fetch_add(1);
  // The next frame shows it, repaired for what changed since it began.
  update();
}

void WBPageItemView::dropSharp() {
  if (sharp_) sharp_->cancel.store(true);
  sharp_.reset();
}

void WBPageItemView::reapSharp(bool all) {
  for (auto it = sharpsRunning_.begin(); it != sharpsRunning_.end();) {
    if (all) (*it)->ended.wait(false);
    if ((*it)->ended.load()) {
      it = sharpsRunning_.erase(it);
    } else {
      ++it;
    }
  }
}

void WBPageItemView::setSharpRedrawFrom(size_t points) { SharpRedrawFromSetting().store(points); }

size_t WBPageItemView::sharpRedrawFrom() { return SharpRedrawFromSetting().load(); }

uint64_t WBPageItemView::sharpRedrawsShown() { return SharpRedrawsShown().load(); }

uint64_t WBPageItemView::scaledOnPool() { return ScaledOnPool().load(); }

void WBPageItemView::setSharpRedrawAbove(double ms) { SharpRedrawAboveSetting().store(ms); }

double WBPageItemView::sharpRedrawAbove() { return SharpRedrawAboveSetting().load(); }

void WBPageItemView::noteDrawCost(const DrawCost& cost) {
  // The latest few zooms: going back and forth between two is common.
  constexpr size_t kKept = 8;
  const auto same = std::find_if(drawCosts_.begin(), drawCosts_.end(), [&](const DrawCost& kept) {
    return kept.scale == cost.scale && kept.ratio == cost.ratio && kept.device == cost.device;
  });
  if (same != drawCosts_.end()) drawCosts_.erase(same);
  if (drawCosts_.size() >= kKept) drawCosts_.erase(drawCosts_.begin());
  drawCosts_.push_back(cost);
}

std::optional<double> WBPageItemView::drawCostEstimate(double scale, double ratio, const QSize& device,
                                                       size_t points) const {
  for (const DrawCost& kept : drawCosts_) {
    if (kept.scale != scale || kept.ratio != ratio || kept.device != device) continue;
    // More points since then cost about that much more; fewer are not
    // counted on (what went may have been cheap).
    const double grown = kept.points == 0 ? (points == 0 ? 1.0 : std::numeric_limits<double>::infinity())
                                          : std::max(1.0, double(points) / double(kept.points));
    return kept.ms * grown;
  }
  return std::nullopt;
}

QRect WBPageItemView::viewArea(const QRectF& area) const {
  return QRectF(area.x() * lastScale_, area.y() * lastScale_, area.width() * lastScale_, area.height() * lastScale_)
      .toAlignedRect()
      .adjusted(-1, -1, 1, 1)
      .intersected(rect());
}

QRect WBPageItemView::changedArea(const Shapes& before, size_t beforeLive) const {
  // The image holds the settled shapes as the screen last showed them,
  // with where each put ink (a shape changed in place since keeps its old
  // place there). Without it, or drawn for another scale or colour, the
  // screen's state is not known.
  if (layer_.isNull() || layerStale_ || layerRecoloured_ || layerScale_ != lastScale_ || layerColor_ != pageColor_ ||
      layerBounds_.size() != layerShapes_.size())
    return rect();
  const size_t live = firstLiveShape();
  std::vector<uint64_t> wanted;
  wanted.reserve(live);
  for (size_t i = 0; i < live; ++i) wanted.push_back(fingerprint(*pageObjs_[i]));
  // The unchanged runs at either end keep their ink; the middles differ.
  const auto [head, tail] = SharedEnds(layerShapes_, wanted);
  QRectF changed;
  for (size_t i = head; i < layerShapes_.size() - tail; ++i) {
    if (!layerBounds_[i]) return rect();
    changed = changed.united(*layerBounds_[i]);
  }
  for (size_t i = head; i < wanted.size() - tail; ++i) {
    const std::optional<QRectF> b = drawnBounds(*pageObjs_[i]);
    if (!b) return rect();
    changed = changed.united(*b);
  }
  // The shapes drawn straight to the screen, before and now (a gesture
  // under way, the shapes after a dragged one): the image knows nothing of
  // them.
  for (const auto* list : {&before, &pageObjs_}) {
    for (size_t i = list == &before ? beforeLive : live; i < list->size(); ++i) {
      const std::optional<QRectF> b = drawnBounds(*(*list)[i]);
      if (!b) return rect();
      changed = changed.united(*b);
    }
  }
  return changed.isEmpty() ? QRect() : viewArea(changed);
}

bool WBPageItemView::refreshLayer(double ratio, size_t live, const QRect& needed) {
  // The image covers what is on screen and a margin for small scrolls, not
  // the whole page: a page at 200 % on a screen of pixel ratio 2 would need
  // 130 MB. Beyond this the page is drawn straight to the screen.
  constexpr double kMaxLayerPixels = 16.0 * 1024 * 1024;
  constexpr int kLayerMargin = 128;
  // The kept area is in the view's coordinates at the image's zoom: at
  // another zoom it is no guide (after zooming out it would still contain
  // what is needed, and the image would be drawn over an area several
  // times what is on screen).
  const bool covers = !layer_.isNull() && layerScale_ == lastScale_ && layerRect_.contains(needed);
  const QRect area = covers ? layerRect_
                            : needed.adjusted(-kLayerMargin, -kLayerMargin, kLayerMargin, kLayerMargin)
                                  .intersected(rect());
  const QSize device(static_cast<int>(std::ceil(area.width() * ratio)),
                     static_cast<int>(std::ceil(area.height() * ratio)));
  if (device.isEmpty() || double(device.width()) * device.height() > kMaxLayerPixels) {
    layer_ = QImage();
    spareImage_ = QImage();
    layerFill_.reset();
    layerRecoloured_ = false;
    layerShapes_.clear();
    layerBounds_.clear();
    return false;
  }
  std::vector<uint64_t> wanted;
  wanted.reserve(live);
  for (size_t i = 0; i < live; ++i) wanted.push_back(fingerprint(*pageObjs_[i]));
  const bool same_frame = covers && !layerStale_ && !layerRecoloured_ && layer_.size() == device &&
                          layer_.devicePixelRatio() == ratio && layerScale_ == lastScale_ && layerColor_ == pageColor_;
  // Each frame decides afresh whether it shows the kept image scaled.
  previewing_ = false;
  previewFill_.reset();
  // The image fits this frame as it is: a sharp draw for another is moot.
  if (same_frame && sharp_) dropSharp();
  // The page's drawing rectangle in page coordinates, and what a shape
  // must reach to be drawn.
  const QRectF within(area.x() / lastScale_, area.y() / lastScale_, area.width() / lastScale_,
                      area.height() / lastScale_);
  QRectF reach = within;
  // Where the image is drawn afresh, in its own pixels (empty: everywhere).
  QRect damaged;
  size_t from = 0;
  std::vector<std::optional<QRectF>> bounds;
  if (same_frame && layerShapes_.size() <= wanted.size() &&
      std::equal(layerShapes_.begin(), layerShapes_.end(), wanted.begin())) {
    // Shapes only appended since the last time: draw just those on top.
    from = layerShapes_.size();
    if (from == wanted.size()) return true;
    bounds = std::move(layerBounds_);
    for (size_t i = from; i < wanted.size(); ++i) bounds.push_back(drawnBounds(*pageObjs_[i]));
  } else if (same_frame) {
    // Shapes changed, removed or put in between: only where the shapes
    // that went and those that came put ink changes. The unchanged runs at
    // either end keep their place, so what differs is the middle of each
    // list; everything that reaches it is drawn again there, in order.
    const auto [head, tail] = SharedEnds(layerShapes_, wanted);
    bounds.reserve(wanted.size());
    bounds.assign(layerBounds_.begin(), layerBounds_.begin() + static_cast<std::ptrdiff_t>(head));
    for (size_t i = head; i < wanted.size() - tail; ++i) bounds.push_back(drawnBounds(*pageObjs_[i]));
    bounds.insert(bounds.end(), layerBounds_.end() - static_cast<std::ptrdiff_t>(tail), layerBounds_.end());
    bool known = true;
    QRectF changed;
    auto add = [&](const std::optional<QRectF>& b) {
      if (b) changed = changed.united(*b);
      else known = false;
    };
    for (size_t i = head; i < layerShapes_.size() - tail; ++i) add(layerBounds_[i]);
    for (size_t i = head; i < wanted.size() - tail; ++i) add(bounds[i]);
    if (known) {
      // In the image's pixels, whole ones, and never beyond the image.
      const QRectF pixels((changed.x() * lastScale_ - area.x()) * ratio, (changed.y() * lastScale_ - area.y()) * ratio,
                          changed.width() * lastScale_ * ratio, changed.height() * lastScale_ * ratio);
      damaged = pixels.toAlignedRect().intersected(layer_.rect());
      if (damaged.isEmpty()) {
        // Nothing that changed shows here.
        layerShapes_ = std::move(wanted);
        layerBounds_ = std::move(bounds);
        return true;
      }
      // The shapes reaching those pixels (one more pixel for antialiasing).
      const double unit = 1.0 / (ratio * lastScale_);
      reach = QRectF((damaged.x() / ratio + area.x()) / lastScale_ - unit,
                     (damaged.y() / ratio + area.y()) / lastScale_ - unit,
                     damaged.width() * unit + 2 * unit, damaged.height() * unit + 2 * unit);
    } else {
      bounds.clear();
    }
  }
  const bool whole = from == 0 && damaged.isEmpty();
  if (whole) {
    // Drawn on the image's own pixels, the pixel ratio being the first
    // scale: the painter's transform then reaches the device directly, so
    // the kept stroke tiles are copied pixel for pixel.
    QTransform toDevice;
    toDevice.scale(ratio, ratio);
    toDevice.translate(-area.x(), -area.y());
    toDevice.scale(lastScale_, lastScale_);
    // The page colour painted over the cleared image covers every pixel of
    // it wholly when the image is exactly the area at the ratio: an opaque
    // colour then gives every pixel the same value, so the image is filled
    // with it in one pass instead of cleared and painted over (two passes
    // over 33 MB at 200 % on a screen of pixel ratio 2).
    const QRectF covered = toDevice.mapRect(within);
    constexpr double kExact = 1.0 / 1024;  // far below the rasteriser's precision
    const bool exact = std::abs(covered.left()) < kExact && std::abs(covered.top()) < kExact &&
                       std::abs(covered.right() - device.width()) < kExact &&
                       std::abs(covered.bottom() - device.height()) < kExact;
    const std::optional<QRgb> solid = exact ? OpaquePagePixel(pageColor_) : std::nullopt;
    bounds.clear();
    bounds.reserve(live);
    for (size_t i = 0; i < live; ++i) bounds.push_back(drawnBounds(*pageObjs_[i]));
    int bands = RedrawBandsSetting().load();
    // Automatic: a band per thread, of 16 rows at least.
    if (bands == 0) bands = std::min(WBDrawingPool::shared().threads(), device.height() / 16);
    bands = std::max(1, std::min(bands, device.height()));
    WholeDraw what;
    what.shapes = &pageObjs_;
    what.live = live;
    what.bounds = &bounds;
    what.prints = &wanted;
    what.device = toDevice;
    what.within = within;
    what.fill = solid;
    what.page = pageColor_;
    what.bands = bands;
    what.tiles = &shapeTiles();
    // Another opaque page colour over a kept image whose page pixels are
    // known: those pixels can take the new colour at once.
    const std::optional<QRgb> new_fill = OpaquePagePixel(pageColor_);
    const bool recolour = !layer_.isNull() && layerScale_ > 0 && layerFill_ && new_fill &&
                          (layerColor_ != pageColor_ || layerRecoloured_);
    const bool rescaled =
        !layer_.isNull() && layerScale_ > 0 && (layerScale_ != lastScale_ || sharp_ != nullptr || recolour);
    const std::optional<size_t> work = rescaled ? PointsBefore(pageObjs_, live) : std::nullopt;
    // Known to fit a frame (this image was drawn whole at this zoom before,
    // in about that time): drawn in it, the sharp page at once.
    const std::optional<double> cost = work ? drawCostEstimate(lastScale_, ratio, device, *work) : std::nullopt;
    const bool fits = cost && *cost <= SharpRedrawAboveSetting().load();
    if (work && *work >= SharpRedrawFromSetting().load() && !noSharpThread_ && !fits) {
      // Every stroke at a new scale: drawn off this thread, the image of
      // the last zoom shown scaled meanwhile.
      const bool drawing = sharp_ && sharp_->scale == lastScale_ && sharp_->ratio == ratio &&
                           sharp_->color == pageColor_ && sharp_->area.contains(needed);
      {
        // Where the kept image lands at the new zoom. It is drawn there at
        // paint time, scaled by the painter over the exposed part only: no
        // image of the whole zoomed area is made, so the frame costs about
        // one pass over what it shows.
        const double k = lastScale_ / layerScale_;
        const QRect target(static_cast<int>(std::lround(layerRect_.x() * k)),
                           static_cast<int>(std::lround(layerRect_.y() * k)),
                           static_cast<int>(std::lround(layerRect_.width() * k)),
                           static_cast<int>(std::lround(layerRect_.height() * k)));
        previewRect_ = target;
        previewing_ = true;
        previewAsIs_ = layerScale_ == lastScale_ && layer_.devicePixelRatio() == ratio && target == layerRect_;
        // The shapes appended since that image was drawn go over it. Where
        // shapes changed or went since, the image is stale: there the frame
        // draws the page itself at the new zoom (the ink of the shapes that
        // went and of those that came; the whole view when not known).
        const bool prefix = layerShapes_.size() <= live &&
                            std::equal(layerShapes_.begin(), layerShapes_.end(), wanted.begin());
        previewFrom_ = prefix ? layerShapes_.size() : live;
        previewDamage_ = QRect();
        if (!prefix) {
          previewDamage_ = rect();
          if (layerBounds_.size() == layerShapes_.size()) {
            const auto [head, tail] = SharedEnds(layerShapes_, wanted);
            QRectF changed;
            bool known = true;
            for (size_t i = head; known && i < layerShapes_.size() - tail; ++i) {
              if (layerBounds_[i]) changed = changed.united(*layerBounds_[i]);
              else known = false;
            }
            for (size_t i = head; known && i < wanted.size() - tail; ++i) {
              if (bounds[i]) changed = changed.united(*bounds[i]);
              else known = false;
            }
            if (known) previewDamage_ = changed.isEmpty() ? QRect() : viewArea(changed);
          }
        }
        previewFill_.reset();
        if (layerFill_ && new_fill && *layerFill_ != *new_fill) {
          if (previewAsIs_) {
            // Given on the way to the screen, only where a frame paints
            // (see paintEvent): the image itself keeps its colour.
            previewFill_ = new_fill;
          } else if (!drawing) {
            // Scaled as it is shown: recoloured first, in place, before
            // the sharp draw starts, the pool freed of the one superseded.
            dropSharp();
            RecolourPixels(layer_, *layerFill_, *new_fill);
            layerFill_ = new_fill;
            layerRecoloured_ = true;
          }
        }
        // Its thread is started once this frame is painted: the frame
        // meanwhile has the drawing pool and the cores to itself.
        if (!drawing) prepareSharp(what, ratio, area, device);
        return true;
      }
    }
    if (sharp_) dropSharp();
    if (layer_.size() != device) layer_ = QImage(device, QImage::Format_ARGB32_Premultiplied);
    layer_.setDevicePixelRatio(1.0);
    const auto start = std::chrono::steady_clock::now();
    drawWhole(layer_, what);
    noteDrawCost({lastScale_, ratio, device, PointsIn(pageObjs_, live), MsSince(start)});
    noSharpThread_ = false;
    layerFill_ = solid;
    layerRecoloured_ = false;
  } else {
    // A repair draws on a scratch image of the same size, then copies the
    // damaged pixels into place: the shapes that reach them are drawn
    // whole, at the same place on a device of the same size, so the
    // raster engine gives exactly the pixels a whole redraw gives (drawn
    // under a clip, or on a smaller image, a line crossing its edge is
    // rasterised another way and differs in the last bit). What lies
    // outside the damaged pixels on the scratch image is never read.
    layer_.setDevicePixelRatio(1.0);
    QImage scratch;
    if (!damaged.isEmpty()) scratch = QImage(layer_.size(), layer_.format());
    {
      QPainter painter(damaged.isEmpty() ? &layer_ : &scratch);
      if (!damaged.isEmpty()) {
        painter.setClipRect(damaged);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(damaged, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
      }
      painter.scale(ratio, ratio);
      painter.translate(-area.topLeft());
      painter.scale(lastScale_, lastScale_);
      platform::ui::Canvas canvas(&painter);
      canvas.SetRGBFillColor(pageColor_.red, pageColor_.green, pageColor_.blue, pageColor_.alpha);
      if (from == 0) canvas.FillRect({within.x(), within.y(), within.width(), within.height()});
      painter.setClipping(false);
      shapeTiles().beginFrame();
      drawShapes(&canvas, from, live, &reach, true, &bounds, &wanted);
    }
    if (!damaged.isEmpty()) {
      QPainter copy(&layer_);
      copy.setCompositionMode(QPainter::CompositionMode_Source);
      copy.drawImage(damaged.topLeft(), scratch, damaged);
    }
  }
  layer_.setDevicePixelRatio(ratio);
  layerShapes_ = std::move(wanted);
  layerBounds_ = std::move(bounds);
  layerRect_ = area;
  layerScale_ = lastScale_;
  layerColor_ = pageColor_;
  layerStale_ = false;
  return true;
}

void WBPageItemView::drawWhole(QImage& image, const WholeDraw& what) {
  if (what.bands > 1 && drawBanded(image, what)) return;
  image.fill(what.fill ? *what.fill : 0u);
  QPainter painter(&image);
  painter.setTransform(what.device);
  platform::ui::Canvas canvas(&painter);
  canvas.SetRGBFillColor(what.page.red, what.page.green, what.page.blue, what.page.alpha);
  if (!what.fill) canvas.FillRect({what.within.x(), what.within.y(), what.within.width(), what.within.height()});
  if (what.tiles != nullptr) what.tiles->beginFrame();
  drawShapesOn(&canvas, *what.shapes, 0, what.live, &what.within, what.tiles, what.bounds, what.prints, what.page,
               what.cancel);
}

bool WBPageItemView::drawBanded(QImage& image, const WholeDraw& what) {
  const Shapes& shapes = *what.shapes;
  const size_t live = what.live;
  const std::vector<std::optional<QRectF>>& bounds = *what.bounds;
  const std::vector<uint64_t>& prints = *what.prints;
  const QTransform& device = what.device;
  const QRectF& within = what.within;
  const std::optional<QRgb> fill = what.fill;
  const int bands = what.bands;
  const std::atomic<bool>* const cancel = what.cancel;
  const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(std::memory_order_relaxed); };
  const QRect image_rect = image.rect();
  // Per shape: drawn at all, where in the image's pixels (none: unknown,
  // drawn in every band), whether it must be drawn whole where it crosses
  // a band's edge.
  std::vector<char> drawn(live, 0), whole(live, 0);
  std::vector<std::optional<QRect>> pixels(live);
  // Strokes drawn as segments (a plain, narrow pen): each segment is
  // rasterised on its own, so a band draws only the segments that reach
  // its rows (see below).
  std::vector<char> split(live, 0);
  const double device_scale = std::sqrt(std::abs(device.determinant()));
  std::vector<const WBGraphicsObj*> tiled(live, nullptr);
  for (size_t i = 0; i < live; ++i) {
    const std::optional<QRectF>& b = i < bounds.size() ? bounds[i] : std::nullopt;
    if (b && !b->intersects(within)) continue;
    const WBGraphicsObj& shape = *shapes[i];
    // The selection handles are a picture or a one-pixel frame over any
    // shape: a picture drawn off the image would be sampled elsewhere, a
    // frame cut by the clip stepped elsewhere. Rare and brief: one thread
    // draws that page.
    if (shape.selected) return false;
    whole[i] = !SameUnderAClip(shape);
    if (whole[i] && !b) return false;
    drawn[i] = 1;
    tiled[i] = &shape;
    if (!b) continue;
    pixels[i] = device.mapRect(*b).toAlignedRect().adjusted(-2, -2, 2, 2);
    if (dynamic_cast<const WBTextGraphics*>(&shape) != nullptr) {
      // A text that does not fit its rectangle runs on below it: drawn in
      // every band from its top down, the clip keeping it to each.
      pixels[i]->setBottom(std::max(pixels[i]->bottom(), image_rect.bottom()));
    } else if (const auto* pen = dynamic_cast<const WBPencilGraphics*>(&shape);
               pen != nullptr && pen->drawsAsSegments(device_scale) && device.m22() > 0 &&
               pen->m_point.size() <= 0xFFFFFFFFu) {
      split[i] = 1;
    }
  }
  WBDrawingPool& pool = WBDrawingPool::shared();
  WBShapeTiles& tiles = *what.tiles;
  tiles.beginFrame();
  const std::vector<std::optional<WBShapeTiles::Placed>> placed = tiles.place(
      device, tiled, prints, what.page, [&pool, &what, cancel](int count, const std::function<void(int)>& job) {
        if (cancel == nullptr) {
          pool.run(count, job);
          return;
        }
        // Off the GUI thread: the GUI thread's own redraws wait for the
        // pool only until the strokes under way are drawn, and a cancelled
        // draw begins no other.
        pool.runYielding(count, job, what.most, cancel);
      });
  if (cancelled()) return true;

  // Where the bands part: at even shares of the work, not of the rows (a
  // page's ink is seldom spread evenly). Any rows would give the same
  // pixels; these are guessed from what each shape costs, spread over the
  // rows it reaches, in the time of one narrow segment: a copied tile or a
  // fill a little per pixel, a text or a picture more. The band's own
  // fill is paid on every row.
  std::vector<int> edges(static_cast<size_t>(bands) + 1, 0);
  {
    const int rows_count = image.height();
    std::vector<double> spread(static_cast<size_t>(rows_count) + 1, 0.0);  // per row, as differences
    const auto add = [&](const QRect& where, double cost) {
      const QRect in = where.intersected(image_rect);
      if (in.isEmpty() || !(cost > 0)) return;
      const double per_row = cost / in.height();
      spread[static_cast<size_t>(in.top())] += per_row;
      spread[static_cast<size_t>(in.bottom()) + 1] -= per_row;
    };
    constexpr double kPerPixel = 1.0 / 1500, kPerShape = 20;
    for (size_t i = 0; i < live; ++i) {
      if (!drawn[i] || !pixels[i]) continue;
      if (placed[i] && placed[i]->image != nullptr) {
        add(QRect(placed[i]->at, placed[i]->image->size()), kPerPixel * placed[i]->image->width() *
                                                                  double(placed[i]->image->height()));
      } else if (split[i]) {
        add(*pixels[i], static_cast<double>(static_cast<const WBPencilGraphics&>(*shapes[i]).m_point.size()));
      } else {
        const QRect in = pixels[i]->intersected(image_rect);
        add(*pixels[i], kPerShape + kPerPixel * in.width() * double(in.height()));
      }
    }
    std::vector<double> cumulative(static_cast<size_t>(rows_count) + 1, 0.0);  // work above each row
    double density = 0;
    for (int y = 0; y < rows_count; ++y) {
      density += spread[static_cast<size_t>(y)];
      cumulative[static_cast<size_t>(y) + 1] = cumulative[static_cast<size_t>(y)] + std::max(0.0, density) + kPerPixel / 4 * image.width();
    }
    const double total = cumulative.back();
    int y = 0;
    for (int n = 1; n < bands; ++n) {
      const double share = total * n / bands;
      while (y < rows_count && cumulative[static_cast<size_t>(y)] < share) ++y;
      edges[static_cast<size_t>(n)] = y;
    }
    edges[static_cast<size_t>(bands)] = rows_count;
  }

  // Every band paints on the same pixels through an image of its own over
  // them, of the whole size: the device, its transform and so every
  // sample and edge are those of one image drawn whole, and the clip keeps
  // each band to its rows.
  uchar* const bits = image.bits();
  const int width = image.width(), height = image.height();
  const qsizetype stride = image.bytesPerLine();
  const QImage::Format format = image.format();
  const WBColor page = what.page;
  const auto band = [&](int n) {
    const int top = edges[static_cast<size_t>(n)];
    const int bottom = edges[static_cast<size_t>(n) + 1];
    if (top >= bottom) return;
    const QRect rows(0, top, width, bottom - top);
    // The band's rows filled through an image over them alone: Qt's own
    // fill, several pixels a store.
    QImage(bits + stride * top, width, bottom - top, stride, format).fill(fill ? *fill : 0u);
    QImage target(bits, width, height, stride, format);
    QPainter painter(&target);
    painter.setClipRect(rows);
    painter.setTransform(device);
    platform::ui::Canvas canvas(&painter);
    canvas.SetRGBFillColor(page.red, page.green, page.blue, page.alpha);
    if (!fill) canvas.FillRect({within.x(), within.y(), within.width(), within.height()});
    std::vector<uint32_t> segments;  // of one stroke, those reaching the band
    // Where strokes crossing the band's edge are drawn whole: the band's
    // rows and kMargin more either side (within the image), the image's
    // whole width, made on the first such stroke. A stroke whose part lies
    // within it is drawn there as on the image itself (the same columns,
    // rows moved by whole pixels, and where it reaches the image's edge the
    // same edge); one that reaches further gets an image of its own.
    constexpr int kMargin = 64;
    const int scratch_top = std::max(0, top - kMargin), scratch_bottom = std::min(height, bottom + kMargin);
    QImage scratch;
    std::optional<QPainter> scratch_painter;
    std::optional<platform::ui::Canvas> scratch_canvas;
    for (size_t i = 0; i < live; ++i) {
      if (cancelled()) return;
      if (!drawn[i]) continue;
      if (pixels[i] && !pixels[i]->intersects(rows)) continue;
      if (placed[i]) {
        WBShapeTiles::blit(&painter, *placed[i]);
        continue;
      }
      if (split[i]) {
        // The rows a segment may touch are its ends' rows widened by the
        // pen, its square caps and the antialiasing. One that misses the
        // band's rows changes none of its pixels; one that lies within
        // them is not cut by the band's clip (a segment is cut only where
        // an end, a cap past its point, lies beyond the clip), so it is
        // drawn under the clip as when drawn whole.
        const auto& pen = static_cast<const WBPencilGraphics&>(*shapes[i]);
        const std::vector<WBPoint>& points = pen.m_point;
        const double m22 = device.m22(), dy = device.dy();
        const double reach_y = pen.m_point_width * m22 + 3;
        constexpr double kFar = 1e9;  // beyond any image, within an int
        segments.clear();
        bool crossing = false, finite = true;
        double was = points.front().y * m22 + dy;
        for (size_t k = 0; k + 1 < points.size(); ++k) {
          const double next = points[k + 1].y * m22 + dy;
          const double low = std::min(was, next) - reach_y, high = std::max(was, next) + reach_y;
          was = next;
          if (!(low > -kFar && high < kFar)) {  // NaN too
            finite = false;
            break;
          }
          const int first = static_cast<int>(std::floor(low)), last = static_cast<int>(std::ceil(high));
          if (last < top || first >= bottom) continue;
          segments.push_back(static_cast<uint32_t>(k));
          crossing = crossing || std::max(first, 0) < top || std::min(last, height - 1) >= bottom;
        }
        if (finite && segments.empty()) continue;
        if (finite && !crossing) {
          pen.drawSegments(&painter, segments);
          continue;
        }
        // Some cross the band's edge: those reaching the band, in their
        // order, drawn whole as below on an image of the part they reach
        // (those left out touch none of the band's pixels, so every pixel
        // there sees the same segments in the same order).
        const double reach_x = pen.m_point_width * std::abs(device.m11()) + 3;
        double x0 = std::numeric_limits<double>::infinity(), x1 = -x0, y0 = x0, y1 = -x0;
        for (const uint32_t k : segments) {
          for (const WBPoint& p : {pen.m_point[k], pen.m_point[k + 1]}) {
            const QPointF d = device.map(QPointF(p.x, p.y));
            x0 = std::min(x0, d.x());
            x1 = std::max(x1, d.x());
            y0 = std::min(y0, d.y());
            y1 = std::max(y1, d.y());
          }
        }
        const QRectF ink(x0 - reach_x, y0 - reach_y, x1 - x0 + 2 * reach_x, y1 - y0 + 2 * reach_y);
        if (finite && ink.isValid() && std::abs(ink.left()) < kFar && std::abs(ink.right()) < kFar &&
            std::abs(ink.top()) < kFar && std::abs(ink.bottom()) < kFar) {
          const QRect part = ink.toAlignedRect().adjusted(-2, -2, 2, 2).intersected(image_rect);
          const QRect keep = part.intersected(rows);
          if (keep.isEmpty()) continue;
          if (part.top() >= scratch_top && part.bottom() < scratch_bottom) {
            if (!scratch_painter) {
              scratch = QImage(width, scratch_bottom - scratch_top, format);
              if (scratch.isNull()) continue;
              scratch_painter.emplace(&scratch);
              scratch_painter->translate(0, -scratch_top);
              scratch_painter->setTransform(device, true);
              scratch_canvas.emplace(&*scratch_painter);
            }
            const QPoint at(0, scratch_top);
            CopyRows(target, keep, scratch, keep.topLeft() - at);
            pen.drawSegments(&*scratch_painter, segments);
            CopyRows(scratch, QRect(keep.topLeft() - at, keep.size()), target, keep.topLeft());
            continue;
          }
          DrawWholeOver(target, part, keep, device,
                        [&](QPainter& alone, platform::ui::Canvas&) { pen.drawSegments(&alone, segments); });
          continue;
        }
        // Beyond any reasonable image: drawn as the whole stroke below.
      }
      const QRect reach = pixels[i] ? pixels[i]->intersected(image_rect) : image_rect;
      if (whole[i] && (reach.top() < top || reach.bottom() >= bottom)) {
        // Across the band's edge: drawn whole, with nothing cut but what
        // the image's own edges cut, on an image of the part it reaches
        // (moved by whole pixels: the same steps), over a copy of the
        // band's pixels there; only those go back. (Other bands' pixels
        // there are left as they are: blending reads each pixel alone.)
        const QRect keep = reach.intersected(rows);
        if (keep.isEmpty()) continue;
        DrawWholeOver(target, reach, keep, device, [&](QPainter&, platform::ui::Canvas& fresh) {
          fresh.SetRGBFillColor(page.red, page.green, page.blue, page.alpha);
          fresh.SaveState();
          shapes[i]->onDraw(&fresh);
          fresh.RestoreState();
        });
        continue;
      }
      canvas.SaveState();
      shapes[i]->onDraw(&canvas);
      canvas.RestoreState();
    }
  };
  pool.run(bands, band, what.most);
  BandedRedraws().fetch_add(1);
  return true;
}

void WBPageItemView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const size_t live = firstLiveShape();
  // The pixel ratio of what is painted on: the screen's backing store, or
  // the image a render() draws into.
  const QPaintDevice* target = painter.paintEngine() != nullptr ? painter.paintEngine()->paintDevice() : nullptr;
  // What the image must cover: what is being painted and what the scroll
  // area shows of the page (a render() of a hidden view: what it asks).
  const QRect dirty = event->rect().intersected(rect());
  const QRect needed = dirty.united(visibleRegion().boundingRect()).intersected(rect());
  const bool layered =
      refreshLayer(target != nullptr ? target->devicePixelRatioF() : devicePixelRatioF(), live, needed);
  const bool preview = layered && previewing_;
  if (preview) {
    // The image of the last zoom, scaled, over the page colour where it
    // does not reach, until the sharp one is drawn.
    if (previewRect_.isEmpty() || !previewRect_.contains(dirty)) {
      painter.save();
      painter.scale(lastScale_, lastScale_);
      platform::ui::Canvas under(&painter);
      under.SetRGBFillColor(pageColor_.red, pageColor_.green, pageColor_.blue, pageColor_.alpha);
      const QRectF page_dirty(dirty.x() / lastScale_, dirty.y() / lastScale_, dirty.width() / lastScale_,
                              dirty.height() / lastScale_);
      under.FillRect({page_dirty.x(), page_dirty.y(), page_dirty.width(), page_dirty.height()});
      painter.restore();
    }
    // Nearest pixel, not filtered: a smooth scale of a whole zoomed page
    // costs hundreds of milliseconds, and this picture only stands in until
    // the sharp page replaces it.
    if (!previewRect_.isEmpty() && !layer_.isNull()) {
      if (previewAsIs_) {
        // Only the colour changed: the image is at this zoom, copied as is,
        // its page pixels given the new colour on the way where that can be
        // done in the copy (on the drawing pool in the frame that asks for
        // the sharp page, which starts after it; later frames on this
        // thread, the pool being the sharp draw's). Else they are
        // recoloured in place first, on this thread.
        const int most = sharp_ && !sharp_->launched ? 0 : 1;
        if (!previewFill_ || !layerFill_ ||
            !DrawRecoloured(painter, layer_, layerRect_.topLeft(), *layerFill_, *previewFill_, most)) {
          if (previewFill_ && layerFill_) {
            RecolourPixels(layer_, *layerFill_, *previewFill_, 1);
            layerFill_ = previewFill_;
            layerRecoloured_ = true;
            previewFill_.reset();
          }
          painter.drawImage(QPointF(layerRect_.topLeft()), layer_);
        }
      } else {
        // On the drawing pool too in the frame that asks for the sharp
        // page (its draw starts after this frame): a pass over every pixel
        // the view shows, on one thread 7 ms for a 200 % page on a 4K
        // screen.
        const int most = sharp_ && !sharp_->launched ? 0 : 1;
        if (!DrawScaledOnPool(painter, QRectF(previewRect_), layer_, most)) {
          painter.save();
          painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
          painter.drawImage(QRectF(previewRect_), layer_, QRectF(layer_.rect()));
          painter.restore();
        }
      }
    }
    if (previewDamage_.intersects(dirty)) {
      // Where the image no longer holds the page: the page colour and the
      // settled shapes reaching there, drawn at this zoom under a clip that
      // does not depend on what is being repainted.
      painter.save();
      painter.setClipRect(previewDamage_, Qt::IntersectClip);
      painter.scale(lastScale_, lastScale_);
      {
        platform::ui::Canvas fix(&painter);
        fix.SetRGBFillColor(pageColor_.red, pageColor_.green, pageColor_.blue, pageColor_.alpha);
        const QRectF page_area = ToPageArea(previewDamage_, lastScale_);
        fix.FillRect({page_area.x(), page_area.y(), page_area.width(), page_area.height()});
        drawShapes(&fix, 0, previewFrom_, &page_area);
      }
      painter.restore();
    }
  } else if (layered) {
    painter.drawImage(QPointF(layerRect_.topLeft()), layer_);
  }
  painter.scale(lastScale_, lastScale_);
  platform::ui::Canvas canvas(&painter);
  canvas.SetRGBFillColor(pageColor_.red, pageColor_.green, pageColor_.blue, pageColor_.alpha);
  const QRectF within = ToPageArea(dirty, lastScale_);
  if (!layered) canvas.FillRect({within.x(), within.y(), within.width(), within.height()});
  drawShapes(&canvas, preview ? previewFrom_ : layered ? live : 0, pageObjs_.size(), &within);
  if (savingWB_) {
    savingWB_ = false;
    const QImage image = getImage();
    if (saveWhiteBoardBlock) {
      // Outside the paint: the save dialog must not open inside it.
      QPointer<WBPageItemView> self(this);
      QMetaObject::invokeMethod(
          this, [self, image] { if (self && self->saveWhiteBoardBlock) self->saveWhiteBoardBlock(image); },
          Qt::QueuedConnection);
    }
  }
  if (platform::MediaTimesOn()) platform::NoteMediaTime("board-painted", 0, platform::SteadyNowNs());
  // The sharp draw this frame asked for begins once the frame is on the
  // screen: copying the shapes for it (milliseconds on a large page the
  // first time) and its threads do not hold the frame up.
  if (sharp_ && !sharp_->launched)
    QMetaObject::invokeMethod(this, [this] { launchSharp(); }, Qt::QueuedConnection);
}

WBPoint WBPageItemView::pagePoint(const QMouseEvent* event) const {
  const QPointF p = event->position();
  return {p.x() / lastScale_, p.y() / lastScale_};
}

std::shared_ptr<WBGraphicsObj> WBPageItemView::createGraphic(int64_t code) {
  std::shared_ptr<WBPointGraphics> shape;
  switch (code) {
    case kWBBeeLine: shape = std::make_shared<WBBeeLineGraphics>(); break;
    case kWBArrow: shape = std::make_shared<WBArrowGraphics>(); break;
    case kWBPencil: shape = std::make_shared<WBPencilGraphics>(); break;
    case kWBMaskPencil: shape = std::make_shared<WBMaskPencilGraphics>(); break;
    case kWBRect: shape = std::make_shared<WBRectGraphics>(); break;
    case kWBRoundRect: shape = std::make_shared<WBRoundRectGraphics>(); break;
    case kWBEllipse: shape = std::make_shared<WBEllipseGraphics>(); break;
    case kWBText: shape = std::make_shared<WBTextGraphics>(); break;
    case kWBPicture: shape = std::make_shared<WBPictureGraphics>(); break;
    default: return nullptr;
  }
  DVNZVMarkToolWhiteBoardCtrl* tool = markTool();
  shape->m_point_color = tool->strokeColor;
  shape->m_point_width = static_cast<uint8_t>(tool->lineWidth);  // kept to 8 bits
  if (auto* line = dynamic_cast<WBLineGraphics*>(shape.get()))
    line->m_line_style = static_cast<int32_t>(tool->lineStyle);
  if (code == kWBRect || code == kWBRoundRect || code == kWBEllipse) {
    auto* plane = static_cast<WBPlaneGraphics*>(shape.get());
    plane->m_fill_mode = static_cast<int32_t>(tool->fillMode);
    plane->m_brush_color = tool->fillColor;
  }
  if (auto* text = dynamic_cast<WBTextGraphics*>(shape.get())) {
    text->m_text_font = tool->font;
    text->m_text_color = tool->textColor;
  }
  shape->m_obj_type = code;
  return shape;
}

void WBPageItemView::updateCursor(int64_t code) {
  if (validObjectType(code)) {
    setCursor(Qt::CrossCursor);
  } else if (code == kToolHand) {
    setCursor(Qt::OpenHandCursor);
  } else if (code == kToolEraser) {
    setCursor(Qt::ForbiddenCursor);
  } else if (code == kToolSelect) {
    setCursor(Qt::SizeVerCursor);
  }
}

void WBPageItemView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int64_t code = markTool()->objectType;
  const WBPoint p = pagePoint(event);
  tracking_ = true;
  drawing_.reset();
  if (validObjectType(code)) {
    auto shape = createGraphic(code);
    static_cast<WBPointGraphics*>(shape.get())->m_point = {p};
    pageObjs_.push_back(shape);
    drawing_ = shape;
  } else if (code == kToolEraser || code == kToolSelect) {
    eraserArr_.push_back(p);
  }
}

void WBPageItemView::mouseMoveEvent(QMouseEvent* event) {
  const int64_t code = markTool()->objectType;
  updateCursor(code);
  if (!tracking_ || !(event->buttons() & Qt::LeftButton)) return;
  const WBPoint p = pagePoint(event);
  if (validObjectType(code)) {
    if (!drawing_) return;  // the tool changed mid-gesture: not this gesture's shape
    auto* shape = dynamic_cast<WBPointGraphics*>(drawing_.get());
    if (shape == nullptr) return;
    const WBPoint before = shape->m_point.empty() ? p : shape->m_point.back();
    shape->m_point.push_back(p);
    if (code == kWBPencil || code == kWBMaskPencil) {
      // A stroke only grows at its end: repaint around the new segment,
      // wide enough for the joint it makes with the previous one.
      const double pad = (4.0 * shape->m_point_width + 12.0) * lastScale_;
      const QRectF segment = QRectF(QPointF(before.x, before.y) * lastScale_, QPointF(p.x, p.y) * lastScale_);
      update(segment.normalized().adjusted(-pad, -pad, pad, pad).toAlignedRect());
    } else {
      update();
    }
  } else if (code == kToolEraser) {
    eraserArr_.push_back(p);
  } else if (code == kToolSelect) {
    eraserArr_.push_back(p);
    if (eraserArr_.size() < 2) return;
    const WBPoint last = eraserArr_.back();
    const WBPoint before = eraserArr_[eraserArr_.size() - 2];
    const double dx = last.x - before.x, dy = last.y - before.y;
    bool moved = false;
    for (const auto& shape : pageObjs_) {
      if (shape->m_id == 0 || !shape->selected) continue;
      auto* points = dynamic_cast<WBPointGraphics*>(shape.get());
      if (points == nullptr) continue;
      for (WBPoint& q : points->m_point) q = {q.x + dx, q.y + dy};
      moved = true;
      dragging_ = true;
    }
    if (moved) update();
  }
}

void WBPageItemView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !tracking_) return;
  // For measuring a stroke from the mouse to another program's screen.
  if (platform::MediaTimesOn()) platform::NoteMediaTime("stroke-release", 0, platform::SteadyNowNs());
  tracking_ = false;
  if (dragging_) {
    dragging_ = false;
    invalidateLayer();
    update();
  }
  const int64_t code = markTool()->objectType;
  if (validObjectType(code)) {
    const std::shared_ptr<WBGraphicsObj> shape = std::move(drawing_);
    drawing_.reset();
    if (!shape) return;
    auto* points = dynamic_cast<WBPointGraphics*>(shape.get());
    if (points == nullptr || points->m_point.empty()) return;
    // Where the gesture put ink before its points are settled below.
    const std::optional<QRectF> gestureArea = drawnBounds(*shape);
    switch (code) {
      case kWBPencil:
      case kWBMaskPencil:
        break;
      case kWBBeeLine:
      case kWBArrow:
        // A click gives two equal points.
        points->m_point = {points->m_point.front(), points->m_point.back()};
        break;
      case kWBRect:
      case kWBRoundRect:
      case kWBEllipse:
        points->m_point = pointsArrWithRect(WBGraphicsObj::rectWithPointsArr2(points->m_point));
        break;
      case kWBText:
        // A click leaves nothing; a drag opens the text field over its
        // rectangle, and the shape is reported once text is entered.
        if (points->m_point.size() == 1) {
          pageObjs_.erase(std::remove(pageObjs_.begin(), pageObjs_.end(), shape), pageObjs_.end());
          removeTextField(true);
        } else {
          const WBRect r = WBGraphicsObj::rectWithPointsArr2(points->m_point);
          points->m_point = pointsArrWithRect(r);
          beginTextEntry(std::static_pointer_cast<WBTextGraphics>(shape), r);
        }
        update();
        return;
      default:
        break;
    }
    // The stroke's ink is on the screen already: only its own area is
    // painted again (from the image it now settles into), not the view.
    const std::optional<QRectF> settled = drawnBounds(*shape);
    update(gestureArea && settled ? viewArea(gestureArea->united(*settled)) : rect());
    if (addObjectBlock) addObjectBlock(int_WBID_, int_Page_, shape);
  } else if (code == kToolEraser) {
    eraseAtMouseUp();
  } else if (code == kToolSelect) {
    selectAtMouseUp();
  }
}

namespace {

// The font the page draws a text shape of `font` in, for the field at the
// view's zoom: the same family, one pixel of the view per unit of the
// page's size at 100 % (the page's drawing counts a text's size in page
// units, not in points of the screen).
QFont FieldFont(const WBFont& font, double scale) {
  QFont qfont(QString::fromStdString(font.family));
  const double size = std::isfinite(font.pointSize) && font.pointSize > 0 ? std::min(font.pointSize, 4096.0) : 12.0;
  qfont.setPixelSize(std::max(1, static_cast<int>(std::lround(size * scale))));
  return qfont;
}

}  // namespace

void WBPageItemView::beginTextEntry(const std::shared_ptr<WBTextGraphics>& shape, const WBRect& r) {
  // A text still being written elsewhere on the page is ended first.
  if (writing_ && writing_ != shape) endTextEntry();
  writing_ = shape;
  if (textFiled_ == nullptr) {
    textFiled_ = new TextField(this);
    connect(textFiled_, &QPlainTextEdit::textChanged, this, [this] { textChanged(); });
    textFiled_->finished = [this] { endTextEntry(); };
  }
  textFiled_->setFont(FieldFont(markTool()->font, lastScale_));
  // The frame around the rectangle, the text inside it.
  const int k = TextField::kFrame;
  textFiled_->setGeometry(static_cast<int>(std::lround(r.x * lastScale_)) - k,
                          static_cast<int>(std::lround(r.y * lastScale_)) - k,
                          static_cast<int>(std::lround(r.width * lastScale_)) + 2 * k,
                          static_cast<int>(std::lround(r.height * lastScale_)) + 2 * k);
  textFiled_->show();
  textFiled_->raise();
  textFiled_->setFocus(Qt::OtherFocusReason);
}

void WBPageItemView::textChanged() {
  if (textFiled_ == nullptr || !writing_) return;
  // The size the text needs laid out as the page will draw it: wrapped
  // word by word at the field's width (at least one letter of the font),
  // a word longer than that line making it wider.
  const QFontMetrics metrics(textFiled_->font());
  const int k = TextField::kFrame;
  const QRect inner = textFiled_->geometry().adjusted(k, k, -k, -k);
  const int width = std::max({inner.width(), metrics.height(), 1});
  const QString text = textFiled_->toPlainText();
  const QRect needed = metrics.boundingRect(QRect(0, 0, width, INT_MAX / 2), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                                            text.isEmpty() ? QStringLiteral(" ") : text);
  const int neededHeight = std::max(needed.height(), metrics.height());
  const int neededWidth = std::max(needed.width(), inner.width());
  if (inner.height() >= neededHeight && inner.width() >= neededWidth) return;  // never made smaller
  const QRect grown(inner.topLeft(), QSize(neededWidth, std::max(neededHeight, inner.height())));
  textFiled_->setGeometry(grown.adjusted(-k, -k, k, k));
  // Laid out again at the new width, the text shows from its first line.
  textFiled_->verticalScrollBar()->setValue(0);
  textFiled_->horizontalScrollBar()->setValue(0);
  writing_->m_point = pointsArrWithRect({grown.x() / lastScale_, grown.y() / lastScale_, grown.width() / lastScale_,
                                         grown.height() / lastScale_});
}

void WBPageItemView::endTextEntry() {
  if (textFiled_ == nullptr || !textFiled_->isVisible()) return;
  const std::string text = textFiled_->toPlainText().toStdString();
  std::shared_ptr<WBTextGraphics> shape = std::move(writing_);
  writing_.reset();
  if (!text.empty() && shape) {
    // The shape this entry began with, whatever the list holds now.
    shape->m_text = text;
    invalidateLayer();
    update();
    if (addObjectBlock) addObjectBlock(int_WBID_, int_Page_, shape);
  }
  removeTextField(true);
}

void WBPageItemView::removeTextField(bool discard) {
  if (textFiled_ == nullptr) return;
  TextField* field = textFiled_;
  if (discard) {
    textFiled_ = nullptr;
    field->finished = nullptr;  // hiding it ends the edit once more
    field->disconnect(this);
    field->hide();
    field->deleteLater();
  } else {
    field->hide();
  }
}

void WBPageItemView::eraseAtMouseUp() {
  for (const auto& shape : pageObjs_) {
    if (shape->m_id == 0) continue;
    const auto* points = dynamic_cast<const WBPointGraphics*>(shape.get());
    if (points == nullptr) continue;
    const std::vector<WBPoint>& pts = points->m_point;
    bool hit = false;
    if (shape->m_obj_type >= kWBBeeLine && shape->m_obj_type <= kWBMaskPencil) {
      for (size_t i = 1; i < pts.size() && !hit; ++i)
        for (const WBPoint& e : eraserArr_)
          if (pointIsInLine(e, pts[i - 1], pts[i])) {
            hit = true;
            break;
          }
    } else {
      const WBRect bounds = shape->rectWithPointsArr(pts);
      for (const WBPoint& e : eraserArr_)
        if (rectContains(bounds, e)) {
          hit = true;
          break;
        }
    }
    if (!hit) continue;
    if (delObjectBlock) delObjectBlock(int_WBID_, int_Page_, shape->m_id);
    abandonedGraphicsArr_.push_back(shape);
  }
  for (const auto& gone : abandonedGraphicsArr_)
    pageObjs_.erase(std::remove(pageObjs_.begin(), pageObjs_.end(), gone), pageObjs_.end());
  abandonedGraphicsArr_.clear();
  eraserArr_.clear();
  update();
}

void WBPageItemView::selectAtMouseUp() {
  if (eraserArr_.empty()) return;
  const WBPoint q = eraserArr_.back();
  auto bounds_of = [](const WBGraphicsObj& shape) {
    const auto* points = dynamic_cast<const WBPointGraphics*>(&shape);
    return points ? shape.rectWithPointsArr(points->m_point) : WBRect{};
  };
  bool keep = false;
  for (const auto& shape : pageObjs_) {
    if (shape->m_id == 0 || !shape->selected) continue;
    if (modifyObjectBlock) modifyObjectBlock(int_WBID_, int_Page_, shape);
    if (rectContains(bounds_of(*shape), q)) {
      keep = true;
      break;
    }
  }
  if (!keep) {
    for (const auto& shape : pageObjs_) shape->selected = false;
    for (const auto& shape : pageObjs_) {
      if (shape->m_id != 0 && rectContains(bounds_of(*shape), q)) {
        shape->selected = true;
        break;
      }
    }
  }
  eraserArr_.clear();
  invalidateLayer();
  update();
}

std::shared_ptr<WBPictureGraphics> WBPageItemView::pictureGraphicsWithFilePath(const std::string& path,
                                                                              const std::string& guid) {
  auto picture = std::static_pointer_cast<WBPictureGraphics>(createGraphic(kWBPicture));
  // Only the size is read; a file that is no picture gives size zero.
  const QSize size = QImageReader(QString::fromStdString(path)).size();
  double w = size.isValid() ? size.width() : 0.0, h = size.isValid() ? size.height() : 0.0;
  const double W = page_size_.width, H = page_size_.height;
  if (w > W && w > h) {
    h = h * W / w;
    w = W;
  } else if (h > H && h > w) {
    w = w * H / h;
    h = H;
  }
  picture->m_point = pointsArrWithRect({0, 0, w, h});
  picture->m_file_name = path;
  picture->m_file_stream_length = FileSize(path);
  picture->m_file_guid = guid;
  pageObjs_.push_back(picture);
  update();
  return picture;
}

std::vector<WBPoint> WBPageItemView::pointsArrWithRect(const WBRect& r) {
  if (r.width == 0 || r.height == 0) return {};
  return {{r.x, r.y},
          {r.x + r.width / 2, r.y},
          {r.x + r.width, r.y},
          {r.x + r.width, r.y + r.height / 2},
          {r.x + r.width, r.y + r.height},
          {r.x + r.width / 2, r.y + r.height},
          {r.x, r.y + r.height},
          {r.x, r.y + r.height / 2}};
}

bool WBPageItemView::pointIsInLine(const WBPoint& p, const WBPoint& b, const WBPoint& e) {
  const double ex = e.x - b.x, ey = e.y - b.y;
  const double length = std::hypot(ex, ey);
  double d = std::abs(ex * (p.y - b.y) - ey * (p.x - b.x)) / length;  // NaN when b and e coincide
  if (std::isnan(d) || d > kEraserTolerance) return false;
  const double t = ((p.x - b.x) * ex + (p.y - b.y) * ey) / (length * length);
  if (t > 1) d = std::hypot(p.x - e.x, p.y - e.y);
  if (t < 0) d = std::hypot(p.x - b.x, p.y - b.y);
  return d <= kEraserTolerance;
}

bool WBPageItemView::rectContains(const WBRect& r, const WBPoint& p) {
  return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

}  // namespace wbui
