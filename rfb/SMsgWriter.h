// The server-side writer. SMsgWriter writes the simple messages, frames
// each rectangle (startRect/endRect) with statistics per encoding, owns
// one encoder per encoding (made on first use) and a growing image buffer
// the encoders share. SMsgWriterV3 frames whole frame-buffer updates: it
// checks the rectangle count, adds a pending desktop size, ends updates of
// unknown length with a last-rectangle marker, and can buffer an update
// whose count is only known at its end. Runs on its connection's thread.
#pragma once

#include "rfb/ImageBuffer.h"
#include "rfb/Rect.h"
#include "rfb/rdr/types.h"

namespace rdr {
class OutStream;
class MemOutStream;
}  // namespace rdr

namespace rfb {

class ColourMap;
class ConnParams;
class Encoder;
class ImageGetter;
class Region;
struct UpdateInfo;

// The cursor callback a connection registers to have its cursor written
// at the start of the next update.
class WriteSetCursorCallback {
 public:
  virtual ~WriteSetCursorCallback() = default;
  virtual void writeSetCursorCallback() = 0;
};

// An update announced with this count ends with a last-rectangle marker.
const int unknownRectCount = 65535;

class SMsgWriter {
 public:
  SMsgWriter(ConnParams* cp, rdr::OutStream* os);
  virtual ~SMsgWriter();
  SMsgWriter(const SMsgWriter&) = delete;
  SMsgWriter& operator=(const SMsgWriter&) = delete;

  virtual void writeServerInit();
  virtual void writeSetColourMapEntries(int firstColour, int nColours, ColourMap* cm);
  virtual void writeBell();
  virtual void writeServerCutText(const char* str, int len);
  // False when the client cannot take a new desktop size.
  virtual bool writeSetDesktopSize() { return false; }
  virtual void cursorChange(WriteSetCursorCallback* cb) {}
  virtual void writeSetCursor(int width, int height, const Point& hotspot, void* data, void* mask) {}
  virtual bool needFakeUpdate() { return false; }

  // A whole update: start, the rectangles, end. *updatedRegion gets what
  // was written.
  virtual void writeFramebufferUpdate(const UpdateInfo& ui, ImageGetter* ig, Region* updatedRegion);
  // The copied rectangles (as CopyRect, in the order the offset needs)
  // then the changed ones in the current encoding.
  virtual void writeRects(const UpdateInfo& ui, ImageGetter* ig, Region* updatedRegion);
  virtual void writeFramebufferUpdateStart(int nRects) {}
  virtual void writeFramebufferUpdateStart() {}
  virtual void writeFramebufferUpdateEnd() {}

  // Writes r in the client's current encoding, or in the given one; false
  // when the encoder wrote a smaller rectangle (stored in *actual). Throws
  // for an encoding without encoder.
  virtual bool writeRect(const Rect& r, ImageGetter* ig, Rect* actual);
  virtual bool writeRect(const Rect& r, unsigned int encoding, ImageGetter* ig, Rect* actual);
  virtual void writeCopyRect(const Rect& r, int srcX, int srcY);

  // The rectangle header: position, size and encoding.
  virtual void startRect(const Rect& r, unsigned int encoding);
  virtual void endRect();
  virtual void writeLastRect();
  virtual void startMsg(int type);
  virtual void endMsg();

  // An encoding-8 rectangle: the length of the frame plus one, a byte
  // telling whether it is a key frame, then the coded frame.
  void writeH264Rect(const Rect& r, const void* frame, rdr::U32 len, bool keyFrame);

  rdr::OutStream* getOutStream() { return os; }
  ConnParams* getConnParams() { return cp; }
  rdr::U8* getImageBuf(int required, int requested = 0, int* nPixels = nullptr);
  int bpp();

  int updatesSent() const { return updatesSent_; }
  long bytesSent(unsigned int encoding) const { return encoding <= 255 ? bytesSent_[encoding] : 0; }
  int rectsSent(unsigned int encoding) const { return encoding <= 255 ? rectsSent_[encoding] : 0; }
  long rawBytesEquivalent() const { return rawBytesEquivalent_; }

 protected:
  ConnParams* cp;
  rdr::OutStream* os;
  Encoder* encoders[256] = {};
  size_t lenBeforeRect = 0;
  unsigned int currentEncoding = 0;
  int updatesSent_ = 0;
  long bytesSent_[256] = {};
  int rectsSent_[256] = {};
  long rawBytesEquivalent_ = 0;
  ImageBuffer imageBuf;
};

class SMsgWriterV3 : public SMsgWriter {
 public:
  SMsgWriterV3(ConnParams* cp, rdr::OutStream* os);
  ~SMsgWriterV3() override;

  bool writeSetDesktopSize() override;
  void cursorChange(WriteSetCursorCallback* cb) override { cursorCallback = cb; }
  // The cursor pseudo-rectangle: the hot spot as position, then width x
  // height pixels in the client's format and the mask. The update's count
  // already holds it (writeFramebufferUpdateStart counts a pending cursor).
  void writeSetCursor(int width, int height, const Point& hotspot, void* data, void* mask) override;
  bool needFakeUpdate() override { return cursorCallback || needSetDesktopSize; }
  void writeFramebufferUpdateStart(int nRects) override;
  void writeFramebufferUpdateStart() override;
  void writeFramebufferUpdateEnd() override;
  void startRect(const Rect& r, unsigned int encoding) override;
  void startMsg(int type) override;

 private:
  rdr::MemOutStream* updateOS = nullptr;
  rdr::OutStream* realOS;
  int nRectsInUpdate = 0;
  int nRectsInHeader = 0;
  WriteSetCursorCallback* cursorCallback = nullptr;
  bool needSetDesktopSize = false;
};

}  // namespace rfb
