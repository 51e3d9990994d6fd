// The image view: shows the remote desktop as a QImage of
// Format_RGB32 (the frame buffer's BGRx bytes) fitted into the widget with
// its aspect kept, on black. Its keyboard and mouse events become input
// records (platform/ui's adapter) and go through the viewer's input filter
// and connection controller (vncinput), which queue, throttle and
// translate them into the key symbols, desktop pixels and RFB button masks
// of the two input callbacks.
//
// Each frame repaints only the view's pixels that the changed rows reach
// (scaled, those the filter reads them for); the black goes only where the
// picture does not cover, since the picture itself is opaque. A picture
// drawn smaller than the frame is kept scaled: a changed frame rescales
// only the rows it reaches into that copy, which is then copied to the
// screen unscaled. A larger one is scaled part by part as it is painted.
// Scaling is the picture scaler's (bilinear in fixed point, wide steps):
// a smooth QPainter draw of a whole 1080p frame at every paint costs
// several times the frame's own copy.
//
// Threads: made, shown, configured and destroyed on the main thread;
// render() may come from any thread (it copies the frame under a lock and
// asks the main thread for one repaint of the rows changed meanwhile).
#pragma once

#include <QImage>
#include <QWidget>
#include <map>
#include <memory>
#include <string>

#include "Client/public_zodivi/ZODivi/WVncMP/mac/vnc_render.h"
#include "baselib/wlock.h"
#include "platform/input_event.h"

namespace platform::ui {
class QtTimers;
}
namespace vncinput {
class EventFilter;
}

namespace vncview::mac {

class NSImageVncView : public QWidget, public NSVncRender {
 public:
  // parent: a platform::ui::ParentView handle whose widget hosts the view,
  // or null (or a memory parent) for a window of its own.
  static NSImageVncView* Create(void* parent);
  explicit NSImageVncView(QWidget* parent);
  ~NSImageVncView() override;

  // Installing empty callbacks first releases, through the old ones,
  // whatever the remote side still holds down.
  void setCallback(KeyCallback key, PointerCallback pointer) override;
  void setVideoWidth(int width, int height, int bits_per_pixel) override;
  void setDstRect(const ViewRectF& rect) override;
  void setDstBoudsRect(const ViewRectF& rect) override;
  bool getWindowSize(int* width, int* height) override;
  void render(const uint8_t* data, uint32_t length, int top, int bottom) override;
  void destroy() override;
  void frameSize(int* width, int* height);

  vncinput::EventFilter* inputFilter() const { return filter_.get(); }
  // The cursor the filter asked for last ("rfbCursor" by default).
  const std::string& cursorName() const { return cursor_name_; }

  // Frames handed over and frames painted (tests).
  int renderedCount();
  int paintedCount() const { return painted_; }

  // The part of a view whose picture of a frame_w x frame_h frame fills
  // `drawn` that frame rows [top, bottom) reach: exactly the view rows
  // whose smoothing filter reads one of those rows, across the picture.
  // Empty for no rows or no picture.
  static QRect ChangedArea(const QRect& drawn, int frame_w, int frame_h, int top, int bottom);

  // Brings the rows of `scaled`, the picture of `frame` at scaled's size,
  // that frame rows [top, bottom) reach up to date: the rows ChangedArea
  // names, and no others. At exactly a half or a quarter (any even whole
  // divisor) a view pixel is the mean of the two-by-two frame pixels
  // around its centre, which is what a smooth draw samples there; other
  // sizes are scaled smoothly by the picture scaler (bilinear, as a
  // smooth draw), those rows alone.
  static void ScaleRows(const QImage& frame, QImage* scaled, int top, int bottom);

  // Copies rows [top, bottom) of `data` (a whole frame of frame's size,
  // 32-bit rows) into `frame`. Where `scaled` is a picture of it (both
  // RGB32), the picture's rows that read a copied row are made in the
  // same pass, each right after the rows it reads, which are still in
  // cache then: answers true, and the picture needs nothing more for
  // these rows. False: only copied.
  static bool CopyRows(const uint8_t* data, QImage* frame, QImage* scaled, int top, int bottom);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  class Input;

  // Where the frame is drawn in the widget: the letterbox, or the rectangle
  // the render bridge placed it in.
  QRect DrawnRect(int frame_w, int frame_h) const;
  void SetCursorTo(const std::string& name);
  // Main thread: repaints what the rows changed since the last call reach.
  void RepaintChangedRows();
  // CopyRows for a picture at any size but an even whole divisor.
  static bool CopyAndScaleRows(const uint8_t* data, QImage* frame, QImage* scaled, int top, int bottom);
  // The picture at `size`, brought up to date with the frame.
  const QImage& ScaledPicture(const QSize& size) REQUIRES(lock_);
  // Sends releases for every key, modifier and button the remote side
  // believes is down, and drops any half-made button emulation.
  void ReleaseAll();

  WBASELIB::WPlainLock lock_;
  QImage frame_ GUARDED_BY(lock_);
  int rendered_ GUARDED_BY(lock_) = 0;
  // frame_ holds a whole frame handed over (not just the black it started with).
  bool complete_ GUARDED_BY(lock_) = false;
  // Rows [dirty_top_, dirty_bottom_) changed since the main thread last
  // repainted; a repaint is on its way while repaint_posted_.
  int dirty_top_ GUARDED_BY(lock_) = 0;
  int dirty_bottom_ GUARDED_BY(lock_) = 0;
  bool repaint_posted_ GUARDED_BY(lock_) = false;
  // The picture at the size it is drawn, while that is smaller than the
  // frame (null otherwise, or when the frame changed size), and the frame
  // rows [scaled_top_, scaled_bottom_) changed since it was brought up to
  // date.
  QImage scaled_ GUARDED_BY(lock_);
  int scaled_top_ GUARDED_BY(lock_) = 0;
  int scaled_bottom_ GUARDED_BY(lock_) = 0;
  // Main thread: the part of a picture larger than the frame being
  // painted (reused from paint to paint).
  QImage part_;
  int painted_ = 0;
  ViewRectF dst_;
  bool has_dst_ = false;
  KeyCallback key_;
  PointerCallback pointer_;
  std::string cursor_name_ = "rfbCursor";
  // Where the mouse was last seen over the view (bottom-left origin).
  platform::NSPoint mouse_;
  bool has_mouse_ = false;
  // The keyboard state the current key event came with.
  uint32_t key_flags_ = 0;
  // Native scan code -> the characters its press was delivered with, so
  // the release names the same key whatever Shift or Caps Lock did since.
  std::map<uint32_t, std::pair<std::u16string, std::u16string>> pressed_;
  // Declared last: the filter goes first, while its view, clock and the
  // callbacks it reaches are still there.
  std::unique_ptr<Input> input_;
  std::unique_ptr<platform::ui::QtTimers> timers_;
  std::unique_ptr<vncinput::EventFilter> filter_;
};

}  // namespace vncview::mac
