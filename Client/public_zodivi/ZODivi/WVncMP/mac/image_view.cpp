#include "Client/public_zodivi/ZODivi/WVncMP/mac/image_view.h"

#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cstring>

#include "Client/public_zodivi/ZODivi/WVncMP/mac/render_bridge.h"
#include "platform/ui/parent_view.h"

namespace vncview::mac {

uint32_t KeysymOf(int key, const QString& text) {
  switch (key) {
    case Qt::Key_Return: case Qt::Key_Enter: return 0xff0d;
    case Qt::Key_Backspace: return 0xff08;
    case Qt::Key_Tab: return 0xff09;
    case Qt::Key_Escape: return 0xff1b;
    case Qt::Key_Delete: return 0xffff;
    case Qt::Key_Insert: return 0xff63;
    case Qt::Key_Home: return 0xff50;
    case Qt::Key_End: return 0xff57;
    case Qt::Key_PageUp: return 0xff55;
    case Qt::Key_PageDown: return 0xff56;
    case Qt::Key_Left: return 0xff51;
    case Qt::Key_Up: return 0xff52;
    case Qt::Key_Right: return 0xff53;
    case Qt::Key_Down: return 0xff54;
    case Qt::Key_Shift: return 0xffe1;
    case Qt::Key_Control: return 0xffe3;
    case Qt::Key_Alt: return 0xffe9;
    case Qt::Key_Meta: return 0xffeb;
    case Qt::Key_CapsLock: return 0xffe5;
    case Qt::Key_Print: return 0xff61;
    case Qt::Key_Pause: return 0xff13;
    default: break;
  }
  if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return 0xffbe + static_cast<uint32_t>(key - Qt::Key_F1);
  if (text.size() == 1) {
    const uint32_t c = text.at(0).unicode();
    if (c >= 0x20 && c < 0x7f) return c;
    if (c >= 0xa0 && c <= 0xff) return c;
    if (c >= 0x100) return 0x01000000 | c;
  }
  if (key >= 0x20 && key < 0x7f) return static_cast<uint32_t>(key >= 'A' && key <= 'Z' ? key + 32 : key);
  return 0;
}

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

NSImageVncView::NSImageVncView(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

NSImageVncView::~NSImageVncView() = default;

void NSImageVncView::setCallback(KeyCallback key, PointerCallback pointer) {
  key_ = std::move(key);
  pointer_ = std::move(pointer);
  if (!key_) pressed_.clear();
}

void NSImageVncView::setVideoWidth(int width, int height, int) {
  WBASELIB::WAutoLock lock(&lock_);
  if (frame_.width() != width || frame_.height() != height) {
    frame_ = QImage(width, height, QImage::Format_RGB32);
    frame_.fill(Qt::black);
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

void NSImageVncView::render(const uint8_t* data, uint32_t length) {
  {
    WBASELIB::WAutoLock lock(&lock_);
    if (frame_.isNull()) return;
    const size_t need = static_cast<size_t>(frame_.width()) * frame_.height() * 4;
    if (length < need) return;
    // QImage rows are 4-byte aligned: 32-bit rows have no padding.
    std::memcpy(frame_.bits(), data, need);
    rendered_++;
  }
  QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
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

void NSImageVncView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  WBASELIB::WAutoLock lock(&lock_);
  if (frame_.isNull()) return;
  ViewRect r = LetterboxRect(width(), height(), frame_.width(), frame_.height());
  QRect target = has_dst_ ? QRect(dst_.x, dst_.y, dst_.width, dst_.height)
                          : QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, frame_);
  painted_++;
}

void NSImageVncView::resizeEvent(QResizeEvent*) { has_dst_ = false; }

bool NSImageVncView::MapToDesktop(int x, int y, int* dx, int* dy) {
  int fw, fh;
  {
    WBASELIB::WAutoLock lock(&lock_);
    fw = frame_.width();
    fh = frame_.height();
  }
  ViewRect r = LetterboxRect(width(), height(), fw, fh);
  const int rw = r.right - r.left, rh = r.bottom - r.top;
  // Without a frame or an area to map from there is no desktop position.
  if (fw <= 0 || fh <= 0 || rw <= 0 || rh <= 0) return false;
  const int px = static_cast<int>((static_cast<int64_t>(x - r.left) * fw) / rw);
  const int py = static_cast<int>((static_cast<int64_t>(y - r.top) * fh) / rh);
  *dx = std::clamp(px, 0, fw - 1);
  *dy = std::clamp(py, 0, fh - 1);
  return true;
}

int NSImageVncView::ButtonMask(Qt::MouseButtons b) const {
  return ((b & Qt::LeftButton) ? 1 : 0) | ((b & Qt::MiddleButton) ? 2 : 0) | ((b & Qt::RightButton) ? 4 : 0);
}

void NSImageVncView::SendPointer(int x, int y, int mask) {
  int dx, dy;
  if (pointer_ && MapToDesktop(x, y, &dx, &dy)) pointer_(dx, dy, mask);
}

void NSImageVncView::keyPressEvent(QKeyEvent* e) {
  if (!key_) return;
  uint32_t sym = KeysymOf(e->key(), e->text());
  if (sym == 0) return;
  pressed_[e->nativeScanCode()] = sym;
  key_(sym, true);
}

void NSImageVncView::keyReleaseEvent(QKeyEvent* e) {
  if (!key_ || e->isAutoRepeat()) return;
  // The key goes up as the symbol it went down with, whatever the
  // modifiers say now.
  auto it = pressed_.find(e->nativeScanCode());
  uint32_t sym = it != pressed_.end() ? it->second : KeysymOf(e->key(), e->text());
  if (it != pressed_.end()) pressed_.erase(it);
  if (sym != 0) key_(sym, false);
}

void NSImageVncView::mousePressEvent(QMouseEvent* e) {
  setFocus();
  SendPointer(e->position().toPoint().x(), e->position().toPoint().y(), ButtonMask(e->buttons()));
}

void NSImageVncView::mouseReleaseEvent(QMouseEvent* e) {
  SendPointer(e->position().toPoint().x(), e->position().toPoint().y(), ButtonMask(e->buttons()));
}

void NSImageVncView::mouseMoveEvent(QMouseEvent* e) {
  SendPointer(e->position().toPoint().x(), e->position().toPoint().y(), ButtonMask(e->buttons()));
}

void NSImageVncView::wheelEvent(QWheelEvent* e) {
  // One click per event: a press of the wheel button, then its release.
  const int bit = e->angleDelta().y() > 0 ? 8 : (e->angleDelta().y() < 0 ? 16 : 0);
  if (bit == 0) return;
  const QPoint p = e->position().toPoint();
  const int held = ButtonMask(e->buttons());
  SendPointer(p.x(), p.y(), held | bit);
  SendPointer(p.x(), p.y(), held);
}

}  // namespace vncview::mac
