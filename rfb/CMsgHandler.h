// Receives what the client-side reader decodes. The drawing operations
// (fillRect, imageRect, copyRect) get pixels in the client's pixel format
// (cp.pf()); the others are the server's messages. The defaults store
// what the connection parameters keep and ignore the rest.
#pragma once

#include "rfb/ConnParams.h"
#include "rfb/PixelFormat.h"
#include "rfb/Rect.h"
#include "rfb/RectInfo.h"
#include "rfb/rdr/types.h"

namespace rfb {

class CMsgHandler {
 public:
  CMsgHandler() = default;
  virtual ~CMsgHandler() = default;
  CMsgHandler(const CMsgHandler&) = delete;
  CMsgHandler& operator=(const CMsgHandler&) = delete;

  virtual void setDesktopSize(int w, int h);
  // data: w x h pixels in the client's format; mask: one bit per pixel,
  // rows padded to whole bytes, most significant bit first.
  virtual void setCursor(int width, int height, const Point& hotspot, void* data, void* mask) {}
  virtual void setPixelFormat(const PixelFormat& pf);
  virtual void setName(const char* name);
  virtual void serverInit();

  virtual void framebufferUpdateStart() {}
  // Also called for an update that announced no rectangles, so that a
  // viewer waiting for the end of an update never stalls.
  virtual void framebufferUpdateEnd() {}
  // False when the handler has read the rectangle's body itself.
  virtual bool beginRect(const Rect& r, unsigned int encoding) { return true; }
  virtual void endRect(const Rect& r, unsigned int encoding) {}

  // rgbs: count triples of red, green and blue.
  virtual void setColourMapEntries(int firstColour, int nColours, rdr::U16* rgbs);
  virtual void bell() {}
  virtual void serverCutText(const char* str, int len) {}

  // pix holds the pixel's bytes as they lie in memory, in the low bytes.
  virtual void fillRect(const Rect& r, rdr::U32 pix) {}
  // pixels: rows of r.width() pixels.
  virtual void imageRect(const Rect& r, void* pixels, const RectInfo& info) {}
  // Where a decoder may write r's pixels in the client's format straight
  // into the frame buffer (rows *stride pixels apart), sparing the copy
  // through imageRect; null when they must come through imageRect. *intact
  // says whether the pixels there are still those the decoder's previous
  // direct write of r left, so that it may skip what did not change. A
  // decoder that wrote there says so with imageRectWritten, naming the part
  // of r it rewrote (possibly empty).
  virtual rdr::U8* imageTarget(const Rect& r, int* stride, bool* intact) { return nullptr; }
  virtual void imageRectWritten(const Rect& r, const Rect& changed, const RectInfo& info) {}
  // Copies the pixels at (srcX, srcY) of r's size to r.
  virtual void copyRect(const Rect& r, int srcX, int srcY) {}

  ConnParams cp;
};

}  // namespace rfb
