#include "Client/public_zodivi/ZODivi/WVncMP/mac/image_view.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Client/public_zodivi/ZODivi/WVncMP/mac/picture_scaler.h"
#include "Client/public_zodivi/ZODivi/WVncMP/mac/render_bridge.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/event_filter.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/profile.h"
#include "platform/ui/input_event_adapter.h"
#include "platform/ui/parent_view.h"
#include "platform/ui/qt_timers.h"

namespace vncview::mac {

NSImageVncView* NSImageVncView::Create(void* parent) {
  platform::ui::ParentView* pv = platform::ui::ParentView::FromHandle(parent);
  QWidget* host = pv && !pv->IsMemory() ? pv->widget() : nullptr;
  auto* view = new NSImageVncView(host);
  if (host) {
    view->setGeometry(host->rect());
  } else {
    view->resize(800, 600);
    view->setWindowTitle("Desktop");
  }
  view->show();
  return view;
}

// The view as its input filter sees it.
class NSImageVncView::Input : public vncinput::InputView {
 public:
  explicit Input(NSImageVncView* view) : view_(view) {}

  platform::NSPoint currentMouseLocation() override {
    if (view_->has_mouse_) return view_->mouse_;
    const QPointF p = view_->mapFromGlobal(QCursor::pos());
    return {p.x(), view_->height() - p.y()};
  }
  uint32_t currentModifierFlags() override { return view_->key_flags_; }
  void setCursorTo(const std::string& name) override { view_->SetCursorTo(name); }
  vncinput::ViewGeometry geometry() override {
    int fw = 0, fh = 0;
    view_->frameSize(&fw, &fh);
    const QRect d = view_->DrawnRect(fw, fh);
    vncinput::ViewGeometry g;
    g.imageOrigin = {static_cast<double>(d.left()), static_cast<double>(d.top())};
    g.imageW = fw;
    g.imageH = fh;
    g.boundsW = view_->width();
    g.boundsH = view_->height();
    return g;
  }
  vncinput::KeyEventCallback getKeyEventCB() override { return view_->key_; }
  vncinput::PointerEventCallback getPointerEventCB() override { return view_->pointer_; }

 private:
  NSImageVncView* view_;
};

NSImageVncView::NSImageVncView(QWidget* parent)
    : QWidget(parent), input_(std::make_unique<Input>(this)), timers_(std::make_unique<platform::ui::QtTimers>()) {
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  filter_ = std::make_unique<vncinput::EventFilter>(input_.get(), timers_.get(), nullptr,
                                                    vncinput::ProfileManager::sharedManager().defaultProfile());
  SetCursorTo("rfbCursor");
}

NSImageVncView::~NSImageVncView() = default;

void NSImageVncView::setCallback(KeyCallback key, PointerCallback pointer) {
  if (!key && !pointer && (key_ || pointer_)) ReleaseAll();
  key_ = std::move(key);
  pointer_ = std::move(pointer);
}

void NSImageVncView::ReleaseAll() {
  filter_->clearAllEmulationStates();
  filter_->synthesizeRemainingEvents();
  filter_->sendAllPendingQueueEntriesNow();
  pressed_.clear();
}

void NSImageVncView::SetCursorTo(const std::string& name) {
  cursor_name_ = name;
  // While a button is emulated the cursor says so.
  setCursor(name == "rfbCursor2" || name == "rfbCursor3" ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void NSImageVncView::setVideoWidth(int width, int height, int) {
  WBASELIB::WAutoLock lock(&lock_);
  if (frame_.width() != width || frame_.height() != height) {
    frame_ = QImage(width, height, QImage::Format_RGB32);
    frame_.fill(Qt::black);
    complete_ = false;
    scaled_ = QImage();
  }
}

void NSImageVncView::setDstRect(const ViewRectF& rect) {
  dst_ = rect;
  has_dst_ = true;
  update();
}

void NSImageVncView::setDstBoudsRect(const ViewRectF&) {}

bool NSImageVncView::getWindowSize(int* width, int* height) {
  *width = this->width();
  *height = this->height();
  return true;
}

void NSImageVncView::render(const uint8_t* data, uint32_t length, int top, int bottom) {
  {
    WBASELIB::WAutoLock lock(&lock_);
    if (frame_.isNull()) return;
    const size_t row = static_cast<size_t>(frame_.width()) * 4;
    if (length < row * frame_.height()) return;
    // Only the rows that changed, once the copy holds a whole frame. QImage
    // rows are 4-byte aligned: 32-bit rows have no padding.
    if (!complete_) top = 0, bottom = frame_.height();
    top = std::max(top, 0);
    bottom = std::min(bottom, frame_.height());
    // A picture kept at a half or a quarter is brought up to date in the
    // same pass; any other is rescaled when painted.
    const bool scaled_now = CopyRows(data, &frame_, scaled_.isNull() ? nullptr : &scaled_, top, bottom);
    complete_ = true;
    rendered_++;
    if (top >= bottom) return;
    if (!scaled_now && scaled_top_ < scaled_bottom_) {
      scaled_top_ = std::min(scaled_top_, top);
      scaled_bottom_ = std::max(scaled_bottom_, bottom);
    } else if (!scaled_now) {
      scaled_top_ = top;
      scaled_bottom_ = bottom;
    }
    if (dirty_top_ < dirty_bottom_) {
      dirty_top_ = std::min(dirty_top_, top);
      dirty_bottom_ = std::max(dirty_bottom_, bottom);
    } else {
      dirty_top_ = top;
      dirty_bottom_ = bottom;
    }
    // Frames that come faster than the main thread paints share one
    // repaint; the rows are merged until it runs.
    if (repaint_posted_) return;
    repaint_posted_ = true;
  }
  // Dropped with the view when it goes first.
  QMetaObject::invokeMethod(this, [this] { RepaintChangedRows(); }, Qt::QueuedConnection);
}

void NSImageVncView::RepaintChangedRows() {
  int top = 0, bottom = 0, fw = 0, fh = 0;
  {
    WBASELIB::WAutoLock lock(&lock_);
    top = dirty_top_;
    bottom = dirty_bottom_;
    dirty_top_ = dirty_bottom_ = 0;
    repaint_posted_ = false;
    fw = frame_.width();
    fh = frame_.height();
  }
  const QRect area = ChangedArea(DrawnRect(fw, fh), fw, fh, top, bottom);
  if (!area.isEmpty()) update(area);
}

QRect NSImageVncView::ChangedArea(const QRect& drawn, int frame_w, int frame_h, int top, int bottom) {
  if (drawn.isEmpty() || frame_w <= 0 || frame_h <= 0) return QRect();
  // Exactly the view rows whose filter reads a changed row: one more on
  // either side would be redrawn for nothing, one fewer left stale.
  const Lines lines = LinesReached(frame_h, drawn.height(), top, bottom);
  if (lines.first >= lines.last) return QRect();
  return QRect(drawn.left(), drawn.top() + lines.first, drawn.width(), lines.last - lines.first);
}

namespace {

// The mean of two pixels, channel by channel, rounded down (as the smooth
// filter's two-pixel step rounds).
inline uint32_t Mean(uint32_t a, uint32_t b) { return (a & b) + (((a ^ b) & 0xFEFEFEFEu) >> 1); }

// The two-by-two means run on whole registers. The byte average rounds
// up, and the complement of the average of the complements rounds down:
// Mean(a, b) = ~avg(~a, ~b), so Mean(Mean(a, b), Mean(c, d)) =
// ~avg(avg(~a, ~b), avg(~c, ~d)), the pixels complemented once on the way
// in and once on the way out.
#if defined(__x86_64__) && defined(__GNUC__)
// Eight view pixels per step from sixteen pixels of each frame row: the
// even and odd pixels of each row apart (within each half of the
// register), then the halves' order put back. Answers how many it made.
__attribute__((target("avx2"))) inline __m256 LoadComplement8(const uint32_t* at) {
  return _mm256_castsi256_ps(
      _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), _mm256_set1_epi8(-1)));
}

__attribute__((target("avx2"))) inline __m256i PairAverage8(__m256 lo, __m256 hi) {
  return _mm256_avg_epu8(_mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0))),
                         _mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))));
}

__attribute__((target("avx2"))) int MeanRow2Avx2(const uint32_t* above, const uint32_t* below, uint32_t* out,
                                                   int sw) {
  int x = 0;
  for (; x + 8 <= sw; x += 8) {
    const __m256i a = PairAverage8(LoadComplement8(above + 2 * x), LoadComplement8(above + 2 * x + 8));
    const __m256i b = PairAverage8(LoadComplement8(below + 2 * x), LoadComplement8(below + 2 * x + 8));
    const __m256i mean = _mm256_xor_si256(_mm256_avg_epu8(a, b), _mm256_set1_epi8(-1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permute4x64_epi64(mean, _MM_SHUFFLE(3, 1, 2, 0)));
  }
  return x;
}

bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
#endif

// One view row of the two-by-two mean at a divisor of n: view pixel x is
// the mean of frame pixels x * n + first and the next, in the two frame
// rows around its centre (the horizontal pairs first, as the smooth draw
// takes them).
void MeanRow(const uint32_t* above, const uint32_t* below, uint32_t* out, int sw, int n) {
  const int first = n / 2 - 1;
  int x = 0;
  if (n == 2) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (HaveAvx2()) x = MeanRow2Avx2(above, below, out, sw);
#endif
#if defined(__SSE2__)
    // Four view pixels per step.
    const __m128i ones = _mm_set1_epi8(-1);
    const auto load = [&ones](const uint32_t* at) {
      return _mm_castsi128_ps(_mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), ones));
    };
    const auto pairs = [](__m128 lo, __m128 hi) {
      return _mm_avg_epu8(_mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0))),
                          _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))));
    };
    for (; x + 4 <= sw; x += 4) {
      const __m128i a = pairs(load(above + 2 * x), load(above + 2 * x + 4));
      const __m128i b = pairs(load(below + 2 * x), load(below + 2 * x + 4));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_xor_si128(_mm_avg_epu8(a, b), ones));
    }
#endif
    for (; x < sw; ++x) out[x] = Mean(Mean(above[2 * x], above[2 * x + 1]), Mean(below[2 * x], below[2 * x + 1]));
    return;
  }
  for (; x < sw; ++x) {
    const int sx = x * n + first;
    out[x] = Mean(Mean(above[sx], above[sx + 1]), Mean(below[sx], below[sx + 1]));
  }
}

// The largest band of rows copied through the cache when no kept picture
// is made with it: 120 rows of a 1080p frame (0.9 MB) are painted faster
// from the cache after such a copy, a whole frame (8 MB) is not.
constexpr size_t kCachedCopyBytes = size_t{4} << 20;

// Copies `bytes` from `from` to `to` around the cache (a frame's copy
// does not stay in cache until it is painted; the rows' source, just
// loaded, is read again at once where a kept picture is made with it).
// The source is fetched about a wide frame's row ahead: the copy goes a
// row or two at a time between the scaled rows' work, and a source left
// to wait on memory at each step costs more than the scaling.
// The caller fences once after its last copy.
void StreamCopy(uint8_t* to, const uint8_t* from, size_t bytes) {
#if defined(__SSE2__)
  if ((reinterpret_cast<uintptr_t>(to) & 15) == 0 && bytes % 16 == 0) {
    for (size_t i = 0; i < bytes; i += 64) {
      const size_t left = bytes - i;
      _mm_prefetch(reinterpret_cast<const char*>(from + i + 8192), _MM_HINT_T0);
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
      if (left <= 16) break;
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 16),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 16)));
      if (left <= 32) break;
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 32),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 32)));
      if (left <= 48) break;
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 48),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 48)));
    }
    return;
  }
#endif
  std::memcpy(to, from, bytes);
}

// The divisor at which `scaled` is the two-by-two mean picture of
// `frame`: an even whole n with the frame exactly n times the picture both
// ways, both 32-bit RGB; 0 when it is not such a picture.
int MeanDivisor(const QImage& frame, const QImage& scaled) {
  const int sw = scaled.width();
  if (sw <= 0 || scaled.height() <= 0 || frame.format() != QImage::Format_RGB32 ||
      scaled.format() != QImage::Format_RGB32)
    return 0;
  const int n = frame.width() / sw;
  return n >= 2 && n % 2 == 0 && sw * n == frame.width() && scaled.height() * n == frame.height() ? n : 0;
}

// The image a painter draws on when a picture scaled straight into it
// gives what drawing that picture would: a raster painter on a 32-bit
// image of its own (a shared one would be copied away from under the
// painter), moved by whole pixels only, copying. `shift` takes the
// painter's coordinates to the image's, `clip` is where it may write,
// in the image's; `alpha`: the image's alpha bytes are read, so the
// opaque picture is written with full ones.
struct Surface {
  QImage* image = nullptr;
  QPoint shift;
  QRegion clip;
  bool alpha = false;
};

std::optional<Surface> SurfaceOf(QPainter& painter) {
  QPaintEngine* engine = painter.paintEngine();
  if (engine == nullptr || engine->type() != QPaintEngine::Raster || painter.hasClipping() ||
      painter.opacity() != 1.0 || painter.compositionMode() != QPainter::CompositionMode_SourceOver)
    return std::nullopt;
  QPaintDevice* device = engine->paintDevice();
  if (device == nullptr || device->devType() != QInternal::Image) return std::nullopt;
  auto* image = static_cast<QImage*>(device);
  // Pixels of another format would be converted by a draw.
  const bool alpha = image->format() == QImage::Format_ARGB32_Premultiplied;
  if ((image->format() != QImage::Format_RGB32 && !alpha) || image->devicePixelRatio() != 1.0 || !image->isDetached())
    return std::nullopt;
  const QTransform& to = painter.deviceTransform();
  if (to.type() > QTransform::TxTranslate) return std::nullopt;
  const QPoint shift(static_cast<int>(std::lround(to.dx())), static_cast<int>(std::lround(to.dy())));
  if (shift.x() != to.dx() || shift.y() != to.dy()) return std::nullopt;
  // The system clip is what the window system lets this paint touch (the
  // parts asked for, less what covers the widget); none at all is the
  // whole image.
  const QRegion system = engine->systemClip();
  const QRegion whole(image->rect());
  return Surface{image, shift, system.isEmpty() ? whole : system & whole, alpha};
}

}  // namespace

void NSImageVncView::ScaleRows(const QImage& frame, QImage* scaled, int top, int bottom) {
  const int fw = frame.width(), fh = frame.height(), sw = scaled->width(), sh = scaled->height();
  const QRect band = ChangedArea(QRect(0, 0, sw, sh), fw, fh, top, bottom);
  if (band.isEmpty() || frame.format() != QImage::Format_RGB32 || scaled->format() != QImage::Format_RGB32) return;
  if (const int n = MeanDivisor(frame, *scaled)) {
    // The centre of view pixel x lies at frame x * n + n / 2, halfway
    // between frame pixels x * n + n / 2 - 1 and the next.
    const int first = n / 2 - 1;
    uint8_t* bits = scaled->bits();
    const qsizetype stride = scaled->bytesPerLine();
    for (int y = band.top(); y <= band.bottom(); ++y)
      MeanRow(reinterpret_cast<const uint32_t*>(frame.constScanLine(y * n + first)),
              reinterpret_cast<const uint32_t*>(frame.constScanLine(y * n + first + 1)),
              reinterpret_cast<uint32_t*>(bits + stride * y), sw, n);
    return;
  }
  ScaleArea(frame, scaled->size(), band, scaled, band.topLeft());
}

bool NSImageVncView::CopyRows(const uint8_t* data, QImage* frame, QImage* scaled, int top, int bottom) {
  const size_t row = static_cast<size_t>(frame->width()) * 4;
  top = std::max(top, 0);
  bottom = std::min(bottom, frame->height());
  if (top >= bottom) return true;
  // One detach check for the whole copy, not one per row.
  uint8_t* to = frame->bits();
  if (scaled == nullptr || scaled->isNull() || frame->format() != QImage::Format_RGB32 ||
      scaled->format() != QImage::Format_RGB32) {
    // A band the caches keep until the paint reads it goes through them.
    // A larger one (most of a 1080p frame) goes around them: the paint
    // after it reads the rows from memory either way (measured: a copy
    // through the cache, or one that kept only the part in sight there,
    // left the paint no faster), and the copy itself is cheaper without
    // first loading every line it overwrites.
    const size_t bytes = row * (bottom - top);
    if (bytes < kCachedCopyBytes) {
      std::memcpy(to + row * top, data + row * top, bytes);
      return false;
    }
    StreamCopy(to + row * top, data + row * top, bytes);
    // Streamed stores are not ordered with later ones: fenced before the
    // lock's release lets the main thread read the rows.
#if defined(__SSE2__)
    _mm_sfence();
#endif
    return false;
  }
  const int n = MeanDivisor(*frame, *scaled);
  if (n == 0) return CopyAndScaleRows(data, frame, scaled, top, bottom);
  // View row y reads frame rows y * n + first and the next: those that
  // read a changed row are made right after their second row is copied,
  // from the handed rows while they are still in cache.
  const int first = n / 2 - 1;
  const int from = top - first - 1;
  const int y0 = from <= 0 ? 0 : (from + n - 1) / n;
  const int y1 = std::min(scaled->height(), bottom - 1 - first < 0 ? 0 : (bottom - 1 - first) / n + 1);
  uint8_t* out = scaled->bits();
  const qsizetype stride = scaled->bytesPerLine();
  int copied = top;
  for (int y = y0; y < y1; ++y) {
    const int upper = y * n + first;
    const int end = std::min(upper + 2, bottom);
    if (copied < end) {
      StreamCopy(to + row * copied, data + row * copied, row * (end - copied));
      copied = end;
    }
    // A changed row is read where it came from, just loaded; the others
    // from the copy (the handed frame need not hold them any more).
    const auto source = [&](int r) {
      return reinterpret_cast<const uint32_t*>((r >= top && r < bottom ? data : to) + row * r);
    };
    MeanRow(source(upper), source(upper + 1), reinterpret_cast<uint32_t*>(out + stride * y), scaled->width(), n);
  }
  if (copied < bottom) StreamCopy(to + row * copied, data + row * copied, row * (bottom - copied));
#if defined(__SSE2__)
  _mm_sfence();
#endif
  return true;
}

bool NSImageVncView::CopyAndScaleRows(const uint8_t* data, QImage* frame, QImage* scaled, int top, int bottom) {
  const int fw = frame->width(), fh = frame->height(), sw = scaled->width(), sh = scaled->height();
  const size_t row = static_cast<size_t>(fw) * 4;
  uint8_t* to = frame->bits();
  uint8_t* out = scaled->bits();
  const qsizetype stride = scaled->bytesPerLine();
  // Each view row reaching a changed row is made right after the frame
  // rows it reads are copied, from the handed rows while they are still
  // in cache; rows before the band from the copy, which holds them.
  const Lines lines = LinesReached(fh, sh, top, bottom);
  LineScaler& line = LineScaler::For(fw, sw, 0, sw);
  const auto source = [&](int r) {
    return reinterpret_cast<const uint32_t*>((r >= top && r < bottom ? data : to) + row * r);
  };
  int copied = top;
  for (int y = lines.first; y < lines.last; ++y) {
    const Tap t = TapOf(y, fh, sh);
    const int below = t.weight != 0 ? t.at + 1 : t.at;
    const int end = std::min(below + 1, bottom);
    if (copied < end) {
      StreamCopy(to + row * copied, data + row * copied, row * (end - copied));
      copied = end;
    }
    line.Scale(source(t.at), source(below), t.weight, reinterpret_cast<uint32_t*>(out + stride * y));
  }
  if (copied < bottom) StreamCopy(to + row * copied, data + row * copied, row * (bottom - copied));
#if defined(__SSE2__)
  _mm_sfence();
#endif
  return true;
}

const QImage& NSImageVncView::ScaledPicture(const QSize& size) {
  if (scaled_.size() != size) {
    scaled_ = QImage(size, QImage::Format_RGB32);
    scaled_top_ = 0;
    scaled_bottom_ = frame_.height();
  }
  ScaleRows(frame_, &scaled_, scaled_top_, scaled_bottom_);
  scaled_top_ = scaled_bottom_ = 0;
  return scaled_;
}

void NSImageVncView::destroy() {
  setCallback(nullptr, nullptr);
  hide();
  setParent(nullptr);
  deleteLater();
}

void NSImageVncView::frameSize(int* width, int* height) {
  WBASELIB::WAutoLock lock(&lock_);
  *width = frame_.width();
  *height = frame_.height();
}

int NSImageVncView::renderedCount() {
  WBASELIB::WAutoLock lock(&lock_);
  return rendered_;
}

QRect NSImageVncView::DrawnRect(int frame_w, int frame_h) const {
  if (has_dst_) return QRect(dst_.x, dst_.y, dst_.width, dst_.height);
  const ViewRect r = LetterboxRect(width(), height(), frame_w, frame_h);
  return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void NSImageVncView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  WBASELIB::WAutoLock lock(&lock_);
  const QRect drawn = frame_.isNull() ? QRect() : DrawnRect(frame_.width(), frame_.height());
  // The picture covers its rectangle: black only around it. The painter
  // is clipped to the region Qt asks for, so only those pixels are made.
  for (const QRect& r : event->region() - drawn) painter.fillRect(r, Qt::black);
  if (frame_.isNull()) return;
  if (drawn.size() == frame_.size()) {
    // Pixel for pixel: the asked parts are copied, unfiltered.
    scaled_ = QImage();
    for (const QRect& r : event->region() & drawn)
      painter.drawImage(r.topLeft(), frame_, r.translated(-drawn.topLeft()));
  } else if (!drawn.isEmpty() && drawn.width() <= frame_.width() && drawn.height() <= frame_.height()) {
    // Smaller: the kept scaled picture, brought up to date, copied.
    const QImage& picture = ScaledPicture(drawn.size());
    for (const QRect& r : event->region() & drawn)
      painter.drawImage(r.topLeft(), picture, r.translated(-drawn.topLeft()));
  } else if (!drawn.isEmpty()) {
    // Larger: a picture kept at that size would be mostly out of sight,
    // so each asked part is scaled as it is painted (only those pixels),
    // straight into the surface painted on where it can be.
    scaled_ = QImage();
    if (const std::optional<Surface> surface = SurfaceOf(painter)) {
      const QPoint origin = surface->shift + drawn.topLeft();
      const QRegion parts = (event->region() & drawn).translated(surface->shift) & surface->clip;
      // A part larger than the caches keep (a whole changed frame) is
      // written around them, as a large frame copy is: its lines need not
      // be loaded to be overwritten, and what reads the surface next (the
      // window system's copy) finds it in memory either way. A band stays
      // in cache.
      size_t bytes = 0;
      for (const QRect& r : parts) bytes += static_cast<size_t>(r.width()) * r.height() * 4;
      const bool around = bytes >= kCachedCopyBytes;
      for (const QRect& r : parts)
        ScaleArea(frame_, drawn.size(), r.translated(-origin), surface->image, r.topLeft(), surface->alpha, around);
      painted_++;
      return;
    }
    for (const QRect& r : event->region() & drawn) {
      if (part_.width() < r.width() || part_.height() < r.height())
        part_ = QImage(part_.size().expandedTo(r.size()), QImage::Format_RGB32);
      ScaleArea(frame_, drawn.size(), r.translated(-drawn.topLeft()), &part_, QPoint(0, 0));
      painter.drawImage(r.topLeft(), part_, QRect(QPoint(0, 0), r.size()));
    }
  }
  painted_++;
}

void NSImageVncView::resizeEvent(QResizeEvent*) { has_dst_ = false; }

namespace {

// One physical key: its scan code, or for events made without one (sent by
// the program itself) its Qt key.
uint32_t KeyIdentity(const QKeyEvent& e) {
  return e.nativeScanCode() != 0 ? e.nativeScanCode() : (0x80000000u | static_cast<uint32_t>(e.key()));
}

}  // namespace

void NSImageVncView::keyPressEvent(QKeyEvent* e) {
  std::optional<platform::InputEvent> r = platform::ui::FromKeyEvent(*e);
  if (!r) return;
  key_flags_ = r->modifierFlags;
  if (r->type == platform::InputEventType::kKeyDown)
    pressed_[KeyIdentity(*e)] = {r->characters, r->charactersIgnoringModifiers};
  filter_->handleEvent(*r);
}

void NSImageVncView::keyReleaseEvent(QKeyEvent* e) {
  std::optional<platform::InputEvent> r = platform::ui::FromKeyEvent(*e);
  if (!r) return;
  key_flags_ = r->modifierFlags;
  if (r->type == platform::InputEventType::kKeyUp) {
    // The key goes up as what it went down as: with Shift or Caps Lock
    // changed while it was held, Qt names it differently now, and the
    // remote side would keep the pressed one down.
    auto it = pressed_.find(KeyIdentity(*e));
    if (it != pressed_.end()) {
      r->characters = it->second.first;
      r->charactersIgnoringModifiers = it->second.second;
      pressed_.erase(it);
    }
  }
  filter_->handleEvent(*r);
}

void NSImageVncView::mousePressEvent(QMouseEvent* e) {
  setFocus();
  std::optional<platform::InputEvent> r = platform::ui::FromMouseEvent(*e, height());
  if (!r) return;
  mouse_ = r->location;
  has_mouse_ = true;
  filter_->handleEvent(*r);
}

void NSImageVncView::mouseReleaseEvent(QMouseEvent* e) {
  std::optional<platform::InputEvent> r = platform::ui::FromMouseEvent(*e, height());
  if (!r) return;
  mouse_ = r->location;
  has_mouse_ = true;
  filter_->handleEvent(*r);
}

void NSImageVncView::mouseMoveEvent(QMouseEvent* e) {
  std::optional<platform::InputEvent> r = platform::ui::FromMouseEvent(*e, height());
  if (!r) return;
  mouse_ = r->location;
  has_mouse_ = true;
  filter_->handleEvent(*r);
}

void NSImageVncView::wheelEvent(QWheelEvent* e) {
  platform::InputEvent r = platform::ui::FromWheelEvent(*e, height());
  // The filter clicks the wheel where the mouse is.
  mouse_ = r.location;
  has_mouse_ = true;
  filter_->handleEvent(r);
}

void NSImageVncView::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  // Caps Lock may have changed while the keyboard was elsewhere; the next
  // key brings the remote side in line.
  filter_->applicationDidBecomeActive();
}

void NSImageVncView::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  // The releases of keys held now go to whichever window has the keyboard
  // next, so the remote side would keep them down.
  ReleaseAll();
}

}  // namespace vncview::mac
