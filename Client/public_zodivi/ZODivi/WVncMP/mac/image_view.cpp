#include "Client/public_zodivi/ZODivi/WVncMP/mac/image_view.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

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
    if (top < bottom) std::memcpy(frame_.bits() + row * top, data + row * top, row * (bottom - top));
    complete_ = true;
    rendered_++;
    if (top >= bottom) return;
    if (scaled_top_ < scaled_bottom_) {
      scaled_top_ = std::min(scaled_top_, top);
      scaled_bottom_ = std::max(scaled_bottom_, bottom);
    } else {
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
  top = std::max(top, 0);
  bottom = std::min(bottom, frame_h);
  if (drawn.isEmpty() || frame_w <= 0 || frame_h <= 0 || top >= bottom) return QRect();
  if (drawn.height() == frame_h) return QRect(drawn.left(), drawn.top() + top, drawn.width(), bottom - top) & drawn;
  // A view row reads the two frame rows nearest its centre: at a scale k
  // the changed rows reach from (top - 1) * k to (bottom + 1) * k, and
  // rounding adds a row either way.
  const double k = static_cast<double>(drawn.height()) / frame_h;
  const int margin = static_cast<int>(std::ceil(k)) + 2;
  const int y0 = static_cast<int>(std::floor(top * k)) - margin;
  const int y1 = static_cast<int>(std::ceil(bottom * k)) + margin;
  return QRect(drawn.left(), drawn.top() + y0, drawn.width(), y1 - y0) & drawn;
}

namespace {

// The mean of two pixels, channel by channel, rounded down (as the smooth
// filter's two-pixel step rounds).
inline uint32_t Mean(uint32_t a, uint32_t b) { return (a & b) + (((a ^ b) & 0xFEFEFEFEu) >> 1); }

}  // namespace

void NSImageVncView::ScaleRows(const QImage& frame, QImage* scaled, int top, int bottom) {
  const int fw = frame.width(), fh = frame.height(), sw = scaled->width(), sh = scaled->height();
  const QRect band = ChangedArea(QRect(0, 0, sw, sh), fw, fh, top, bottom);
  if (band.isEmpty() || frame.format() != QImage::Format_RGB32 || scaled->format() != QImage::Format_RGB32) return;
  const int n = fw / sw;
  if (n >= 2 && n % 2 == 0 && sw * n == fw && sh * n == fh) {
    // The centre of view pixel x lies at frame x * n + n / 2, halfway
    // between frame pixels x * n + n / 2 - 1 and the next.
    const int first = n / 2 - 1;
    for (int y = band.top(); y <= band.bottom(); ++y) {
      const auto* above = reinterpret_cast<const uint32_t*>(frame.constScanLine(y * n + first));
      const auto* below = reinterpret_cast<const uint32_t*>(frame.constScanLine(y * n + first + 1));
      auto* out = reinterpret_cast<uint32_t*>(scaled->scanLine(y));
      if (n == 2) {
        for (int x = 0; x < sw; ++x)
          out[x] = Mean(Mean(above[2 * x], above[2 * x + 1]), Mean(below[2 * x], below[2 * x + 1]));
      } else {
        for (int x = 0; x < sw; ++x) {
          const int sx = x * n + first;
          out[x] = Mean(Mean(above[sx], above[sx + 1]), Mean(below[sx], below[sx + 1]));
        }
      }
    }
    return;
  }
  QPainter painter(scaled);
  painter.setClipRect(band);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRect(0, 0, sw, sh), frame);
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
    scaled_ = QImage();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(drawn, frame_);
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
