/*
 * Keeps a child GL widget fed and placed. Calls to render convert the changed rows into argb_, a
 * whole-frame copy, and submit all of it through shared_. The frame size comes from the base's
 * setVideoWidth, so render drops its input until that is set. Resizing and setDstRect both place
 * the child again.
 */
#include "Client/public_zodivi/ZODivi/WVncMP/mac/gl_view.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

#include "Client/public_zodivi/ZODivi/WVncMP/mac/render_bridge.h"
#include "platform/ui/parent_view.h"

namespace vncview::mac {

NSOpenGLVncView* NSOpenGLVncView::Create(void* parent) {
  platform::ui::ParentView* pv = platform::ui::ParentView::FromHandle(parent);
  QWidget* host = pv && !pv->IsMemory() ? pv->widget() : nullptr;
  auto* view = new NSOpenGLVncView(host);
  if (host)
    view->setGeometry(host->rect());
  else
    view->resize(800, 600);
  view->show();
  return view;
}

NSOpenGLVncView::NSOpenGLVncView(QWidget* parent)
    : NSImageVncView(parent), gl_(new platform::ui::GlVideoView(this)), shared_(gl_->shared()) {
  // Input belongs to this view, which maps it through the letterbox.
  gl_->setAttribute(Qt::WA_TransparentForMouseEvents);
  gl_->setFocusPolicy(Qt::NoFocus);
}

void NSOpenGLVncView::PlaceChild() {
  int fw = 0, fh = 0;
  frameSize(&fw, &fh);
  ViewRect r = LetterboxRect(width(), height(), fw, fh);
  gl_->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// The rectangle is ignored and not stored, so the base's DrawnRect, which maps the mouse, falls
// back to the same letterbox as the child.
void NSOpenGLVncView::setDstRect(const ViewRectF&) { PlaceChild(); }

void NSOpenGLVncView::resizeEvent(QResizeEvent* event) {
  NSImageVncView::resizeEvent(event);
  PlaceChild();
}

void NSOpenGLVncView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);  // the bars around the child
}

void NSOpenGLVncView::render(const uint8_t* data, uint32_t length, int top, int bottom) {
  int w = 0, h = 0;
  frameSize(&w, &h);
  const size_t n = static_cast<size_t>(w) * h;
  if (n == 0 || length < n * 4) return;
  // Not the base's lock, which frameSize has already released; held through the submit so that no
  // other render changes argb_ meanwhile.
  WBASELIB::WAutoLock lock(&lock_);
  // Only the rows that changed, once the copy holds a whole frame of this size.
  if (argb_.size() != n * 4) {
    argb_.resize(n * 4);
    top = 0, bottom = h;
  }
  top = std::max(top, 0);
  bottom = std::min(bottom, h);
  // With top 10 and bottom 4 the end equals the start: nothing is converted, but the kept frame is
  // still submitted.
  const size_t end = static_cast<size_t>(std::max(bottom, top)) * w;
  for (size_t i = static_cast<size_t>(top) * w; i < end; i++) {
    uint32_t p;
    std::memcpy(&p, data + i * 4, 4);  // 0x..RRGGBB
    // 0x00112233 becomes 0xFF112233, then is stored as bytes FF 11 22 33.
    const uint32_t q = __builtin_bswap32(p | 0xFF000000u);  // A,R,G,B in memory
    std::memcpy(&argb_[i * 4], &q, 4);
  }
  platform::ui::GlVideoView::SubmitFrame(shared_, argb_.data(), argb_.size(), w, h);
}

}  // namespace vncview::mac
