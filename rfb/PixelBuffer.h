// Frame-buffer pixels in one pixel format. PixelBuffer is the read side;
// FullFramePixelBuffer keeps all pixels in one array (rows getStride()
// pixels apart) and draws into it; ManagedPixelBuffer owns that array;
// CustomFramePixelBuffer fetches its pixels from a grab callback. Callers
// pass rectangles inside the buffer except where an operation says it
// clips. Not thread-safe: a buffer belongs to the connection that draws it.
#pragma once

#include "rfb/ColourMap.h"
#include "rfb/ImageGetter.h"
#include "rfb/PixelFormat.h"
#include "rfb/Rect.h"
#include "rfb/rdr/types.h"

namespace rfb {

class Region;

class PixelBuffer : public ImageGetter {
 public:
  PixelBuffer(const PixelFormat& pf, int width, int height, ColourMap* cm = nullptr);
  ~PixelBuffer() override;

  void getImage(void* imageBuf, const Rect& r, int stride = 0) override;

  virtual void setPF(const PixelFormat& pf);
  virtual const PixelFormat& getPF() const;
  virtual ColourMap* getColourMap() const;

  int width() const { return width_; }
  int height() const { return height_; }
  Rect getRect() const { return Rect(0, 0, width_, height_); }
  Rect getRect(const Point& pos) const { return Rect(pos, pos.translate(Point(width_, height_))); }
  int area() const { return width_ * height_; }

  // The pixels of r and the row stride in pixels; null without data.
  virtual const rdr::U8* getPixelsR(const Rect& r, int* stride) = 0;
  // Fetches the pixels of a region from their source; nothing here.
  virtual void grabRegion(const Region& region);

 protected:
  PixelBuffer();
  PixelFormat format;
  int width_, height_;
  ColourMap* colourmap;
};

class FullFramePixelBuffer : public PixelBuffer {
 public:
  FullFramePixelBuffer(const PixelFormat& pf, int width, int height, rdr::U8* data,
                       ColourMap* cm = nullptr);
  ~FullFramePixelBuffer() override;

  const rdr::U8* getPixelsR(const Rect& r, int* stride) override { return getPixelsRW(r, stride); }

  virtual int getStride() const;
  virtual int getWdith() const { return width_; }  // the width; spelled as callers know it
  virtual int getHeight() const { return height_; }
  virtual rdr::U8* getPixelsRW(const Rect& r, int* stride);

  virtual void fillRect(const Rect& dest, rdr::U32 pix);
  virtual void imageRect(const Rect& dest, const void* pixels, int stride = 0, int unused = 0);
  // Copies dest moved back by delta into dest; the two may overlap. Only
  // the part where both lie inside the buffer is copied.
  virtual void copyRect(const Rect& dest, const Point& delta);
  // Copies the pixels whose mask bit is set; clips r to the buffer.
  virtual void maskRect(const Rect& r, const void* pixels, const void* mask);
  virtual void maskRect(const Rect& r, rdr::U32 pixel, const void* mask);

  // An explicit row stride in pixels (0: none).
  void setExplicitStride(int stride) { stride_ = stride; }

 protected:
  FullFramePixelBuffer();
  rdr::U8* data;
  int ownsData = 0;
  int stride_ = 0;
};

class ManagedPixelBuffer : public FullFramePixelBuffer {
 public:
  explicit ManagedPixelBuffer(const PixelFormat& pf, int width = 0, int height = 0);
  ManagedPixelBuffer();
  ~ManagedPixelBuffer() override;

  void setPF(const PixelFormat& pf) override;
  virtual void setSize(int w, int h);
  virtual void setColourMap(ColourMap* cm, bool own_cm);

  int dataLen() const { return width_ * height_ * (format.bpp / 8); }

 protected:
  // Grows (never shrinks) the array to fit the present size and format.
  void checkDataSize();
  unsigned long datasize = 0;
  bool own_colourmap = false;
};

class CustomFramePixelBuffer : public ManagedPixelBuffer {
 public:
  // Returns the pixels of (x, y, w, h) of the screen, or null.
  typedef const void* (*GrabFn)(int x, int y, int w, int h);
  CustomFramePixelBuffer(GrabFn grab, const PixelFormat& pf, int x, int y, int w, int h);
  void grabRegion(const Region& region) override;

 protected:
  GrabFn grab_;
  Rect source_;
};

}  // namespace rfb
