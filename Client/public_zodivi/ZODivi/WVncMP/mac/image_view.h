// The image view: shows the remote desktop as a QImage of
// Format_RGB32 (the frame buffer's BGRx bytes) fitted into the widget with
// its aspect kept, on black, and turns the widget's keyboard and mouse
// events into the viewer's input callbacks (key symbols, desktop pixels
// and RFB button masks).
//
// Threads: made, shown, configured and destroyed on the main thread;
// render() may come from any thread (it copies the frame under a lock and
// asks for a repaint).
#pragma once

#include <QImage>
#include <QWidget>
#include <map>

#include "Client/public_zodivi/ZODivi/WVncMP/mac/vnc_render.h"
#include "baselib/wlock.h"

namespace vncview::mac {

// The X key symbol of a Qt key event (0 when there is none).
uint32_t KeysymOf(int qt_key, const QString& text);

class NSImageVncView : public QWidget, public NSVncRender {
 public:
  // parent: a platform::ui::ParentView handle whose widget hosts the view,
  // or null (or a memory parent) for a window of its own.
  static NSImageVncView* Create(void* parent);
  explicit NSImageVncView(QWidget* parent);
  ~NSImageVncView() override;

  void setCallback(KeyCallback key, PointerCallback pointer) override;
  void setVideoWidth(int width, int height, int bits_per_pixel) override;
  void setDstRect(const ViewRectF& rect) override;
  void setDstBoudsRect(const ViewRectF& rect) override;
  bool getWindowSize(int* width, int* height) override;
  void render(const uint8_t* data, uint32_t length) override;
  void destroy() override;
  void frameSize(int* width, int* height);

  // Frames handed over and frames painted (tests).
  int renderedCount();
  int paintedCount() const { return painted_; }
  // Widget point -> desktop pixel through the letterbox; false outside it
  // or without a frame.
  bool MapToDesktop(int x, int y, int* dx, int* dy);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void SendPointer(int x, int y, int mask);
  int ButtonMask(Qt::MouseButtons buttons) const;

  WBASELIB::WPlainLock lock_;
  QImage frame_ GUARDED_BY(lock_);
  int rendered_ GUARDED_BY(lock_) = 0;
  int painted_ = 0;
  ViewRectF dst_;
  bool has_dst_ = false;
  KeyCallback key_;
  PointerCallback pointer_;
  std::map<quint32, uint32_t> pressed_;  // native scan code -> key symbol sent down
};

}  // namespace vncview::mac
