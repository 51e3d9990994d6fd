// The OpenGL render view: the image view's input and letterbox, with the
// frame drawn by an OpenGL child placed on the letterbox. The frame
// buffer's BGRx pixels are reordered to the child's A,R,G,B on the way in.
//
// Threads: as the image view (render from any thread).
#pragma once

#include <vector>

#include "Client/public_zodivi/ZODivi/WVncMP/mac/image_view.h"
#include "baselib/wlock.h"
#include "platform/ui/gl_video_view.h"

namespace vncview::mac {

class NSOpenGLVncView : public NSImageVncView {
 public:
  static NSOpenGLVncView* Create(void* parent);
  explicit NSOpenGLVncView(QWidget* parent);

  void setDstRect(const ViewRectF& rect) override;
  void render(const uint8_t* data, uint32_t length, int top, int bottom) override;
  platform::ui::GlVideoView* glView() const { return gl_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PlaceChild();

  platform::ui::GlVideoView* gl_;  // owned by the widget tree
  std::shared_ptr<platform::ui::GlVideoView::Shared> shared_;
  WBASELIB::WPlainLock lock_;
  std::vector<uint8_t> argb_ GUARDED_BY(lock_);
};

}  // namespace vncview::mac
