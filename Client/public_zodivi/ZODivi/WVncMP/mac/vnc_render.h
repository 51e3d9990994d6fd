// What every render view of the viewer answers (the image view, the OpenGL
// view): the frame format, where to draw, the view's size, whole frames, and
// the input callbacks. All but render run on the main thread.
#pragma once

#include <cstdint>
#include <functional>

namespace vncview::mac {

// (key symbol, down)
using KeyCallback = std::function<void(uint32_t, bool)>;
// (x, y in desktop pixels, RFB button mask: bits 0-2 buttons 1-3, 3 and 4
// wheel up and down)
using PointerCallback = std::function<void(int, int, int)>;

struct ViewRectF {
  int x = 0, y = 0, width = 0, height = 0;
};

class NSVncRender {
 public:
  virtual ~NSVncRender() = default;
  virtual void setCallback(KeyCallback key, PointerCallback pointer) = 0;
  virtual void setVideoWidth(int width, int height, int bits_per_pixel) = 0;
  virtual void setDstRect(const ViewRectF& rect) = 0;
  virtual void setDstBoudsRect(const ViewRectF& rect) = 0;
  virtual bool getWindowSize(int* width, int* height) = 0;
  // Any thread: copies the frame; it is drawn on the main thread. Rows
  // outside [top, bottom) are those of the previous frame handed over; a
  // view that has no whole frame yet takes them all.
  virtual void render(const uint8_t* data, uint32_t length, int top, int bottom) = 0;
  // Main thread: takes the view out of its parent and drops it.
  virtual void destroy() = 0;
};

}  // namespace vncview::mac
