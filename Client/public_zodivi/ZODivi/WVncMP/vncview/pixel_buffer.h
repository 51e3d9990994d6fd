// The viewer's frame buffer: the remote desktop as one pixel array in the
// display (output) format. Rectangles arrive in the server's (input)
// format and are translated on the way in through lookup tables built once
// per format pair: one look-up per pixel for 8- and 16-bit input (a table
// of every input value), three look-ups and two additions for 32-bit input
// (one table per channel).
//
// Formats are checked before anything is built from them: 8, 16 or 32 bits
// per pixel, true colour with non-zero channel maxima (or a colour map of
// 8 bits), an output of more than 8 bits, a size whose byte count fits. A
// refused format, or a table that cannot be built (a big-endian input wider
// than 8 bits throws), leaves the buffer exactly as it was.
//
// A colour-map input is translated through the palette: its table holds the
// output colour of each of the 256 entries and follows every palette write.
// Palette writes outside the 256 entries are ignored.
//
// Not thread-safe: the buffer belongs to the viewer thread.
#pragma once

#include <cstdint>
#include <memory>

#include "rfb/ColourMap.h"
#include "rfb/LogWriter.h"
#include "rfb/PixelBuffer.h"
#include "rfb/PixelFormat.h"

namespace vncview {

// The format the viewer draws in: 32 bits, depth 24, little-endian, BGRx
// in memory.
const rfb::PixelFormat& DisplayFormat();

// (table, input format, source, source stride, output format, destination,
// destination stride, width, height); strides and sizes in pixels.
using TranslateFn = void (*)(const uint8_t* table, const rfb::PixelFormat& in, const void* src, int src_stride,
                             const rfb::PixelFormat& out, void* dst, int dst_stride, int width, int height);

// The table and translator for one format pair, or false when the pair is
// not supported (see the file comment). Throws rdr::Exception "Internal
// error: inPF is not native endian" for a big-endian input wider than 8
// bits.
bool BuildTranslation(const rfb::PixelFormat& in, const rfb::PixelFormat& out, std::unique_ptr<uint8_t[]>* table,
                      TranslateFn* fn);

// True when pf is one the buffer accepts as an input format.
bool AcceptableInputFormat(const rfb::PixelFormat& pf);

namespace mac {

class PixelBufferMac : public rfb::FullFramePixelBuffer, private rfb::ColourMap {
 public:
  PixelBufferMac();
  ~PixelBufferMac() override;
  PixelBufferMac(const PixelBufferMac&) = delete;
  PixelBufferMac& operator=(const PixelBufferMac&) = delete;

  rfb::ColourMap* getColourMap() const override;
  int getStride() const override { return stride_px_; }
  void fillRect(const rfb::Rect& r, rdr::U32 pix) override;
  void imageRect(const rfb::Rect& r, const void* pixels, int stride = 0, int unused = 0) override;
  void maskRect(const rfb::Rect& r, const void* pixels, const void* mask) override;
  void maskRect(const rfb::Rect& r, rdr::U32 pixel, const void* mask) override;

  // False when the format is refused (nothing changes).
  virtual bool setPFIn(const rfb::PixelFormat& pf);
  virtual bool setPF(const rfb::PixelFormat& in, const rfb::PixelFormat& out);
  using rfb::FullFramePixelBuffer::setPF;
  virtual const rfb::PixelFormat& getPFIn() const { return pf_in_; }
  // False when w x h does not fit (nothing changes).
  virtual bool setSize(int width, int height);
  virtual void getPaletteEntry(int index, int* r, int* g, int* b) const;
  // Ignored outside 0..255; values are 16-bit.
  void setPaletteEntry(int index, int r, int g, int b);

  bool RecreateBuffer(int width, int height);
  // Whether a width x height frame at bpp bits per pixel is one this buffer
  // would hold.
  static bool FrameFits(int width, int height, int bpp);
  void RefreshPalette();

  // r's pixels for writing in the input format, rows *stride pixels apart;
  // null when input is translated or r is not inside the buffer. *intact
  // (when given) tells whether they still hold what the previous direct
  // write of the same rectangle left: nothing else was written since.
  rdr::U8* directTarget(const rfb::Rect& r, int* stride, bool* intact = nullptr);
  void copyRect(const rfb::Rect& dest, const rfb::Point& delta) override;
  // Rows written since clearDirtyRows(), as [*top, *bottom) (empty when
  // none); direct writes count once markWritten() names them.
  void dirtyRows(int* top, int* bottom) const;
  void clearDirtyRows() { dirty_top_ = dirty_bottom_ = 0; }
  void markWritten(const rfb::Rect& r);

  bool needsTranslation() const { return translate_; }
  bool hasTable() const { return table_ != nullptr; }
  const rdr::U8* pixels() const { return data; }
  size_t byteSize() const;

 protected:
  explicit PixelBufferMac(rfb::LogWriter* log);
  // Hands an input-format image on (translated when needed).
  void drawImage(const rfb::Rect& r, const void* pixels, int stride);
  rfb::LogWriter& log() { return *log_; }

 private:
  void lookup(int index, int* r, int* g, int* b) override { getPaletteEntry(index, r, g, b); }
  void buildPalette(const rfb::PixelFormat& pf);
  // Builds first, installs only on success.
  bool installTranslation(const rfb::PixelFormat& in, const rfb::PixelFormat& out);
  // Entry `index` of a colour-map table: the palette colour in `out`.
  void writePaletteColour(uint8_t* table, const rfb::PixelFormat& out, int index) const;
  rdr::U32 translatePixel(rdr::U32 pix) const;

  rfb::LogWriter* log_;  // one of the process-wide writers
  int palette_[256][3] = {};
  int stride_px_ = 0;
  rfb::PixelFormat pf_in_;
  bool translate_ = false;
  std::unique_ptr<uint8_t[]> table_;
  TranslateFn translator_ = nullptr;
  // The last rectangle handed out for direct writing, and whether nothing
  // has been written anywhere else since.
  rfb::Rect direct_rect_;
  bool direct_intact_ = false;
  int dirty_top_ = 0, dirty_bottom_ = 0;
};

}  // namespace mac
}  // namespace vncview
