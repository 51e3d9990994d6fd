#include "rfb/SMsgWriter.h"

#include <cstdio>
#include <vector>

#include "rfb/ColourMap.h"
#include "rfb/ConnParams.h"
#include "rfb/Encoder.h"
#include "rfb/LogWriter.h"
#include "rfb/UpdateTracker.h"
#include "rfb/encodings.h"
#include "rfb/msgTypes.h"
#include "rfb/rdr/Exception.h"
#include "rfb/rdr/MemOutStream.h"
#include "rfb/rdr/OutStream.h"

namespace rfb {

static EncoderInit encoderInitObj;
static LogWriter vlog("SMsgWriter");

SMsgWriter::SMsgWriter(ConnParams* cp_, rdr::OutStream* os_) : cp(cp_), os(os_) {}

SMsgWriter::~SMsgWriter() {
  vlog.logInfo("framebuffer updates %d", updatesSent_);
  long bytes = 0;
  for (unsigned i = 0; i <= encodingMax; i++) {
    if (rectsSent_[i]) {
      vlog.logInfo("  %s rects %d, bytes %ld", encodingName(i), rectsSent_[i], bytesSent_[i]);
      if (i != encodingCopyRect) bytes += bytesSent_[i];
    }
  }
  if (bytes)
    vlog.logInfo("  raw bytes equivalent %ld, compression ratio %f", rawBytesEquivalent_,
                 static_cast<double>(rawBytesEquivalent_) / static_cast<double>(bytes));
  for (Encoder* e : encoders) delete e;
}

void SMsgWriter::startMsg(int type) { os->writeU8(static_cast<rdr::U8>(type)); }

void SMsgWriter::endMsg() { os->flush(); }

void SMsgWriter::writeServerInit() {
  os->writeU16(static_cast<rdr::U16>(cp->width));
  os->writeU16(static_cast<rdr::U16>(cp->height));
  cp->pf().write(os);
  os->writeString(cp->name());
  endMsg();
}

void SMsgWriter::writeSetColourMapEntries(int firstColour, int nColours, ColourMap* cm) {
  startMsg(msgTypeSetColourMapEntries);
  os->pad(1);
  os->writeU16(static_cast<rdr::U16>(firstColour));
  os->writeU16(static_cast<rdr::U16>(nColours));
  for (int i = firstColour; i < firstColour + nColours; i++) {
    int r = 0, g = 0, b = 0;
    cm->lookup(i, &r, &g, &b);
    os->writeU16(static_cast<rdr::U16>(r));
    os->writeU16(static_cast<rdr::U16>(g));
    os->writeU16(static_cast<rdr::U16>(b));
  }
  endMsg();
}

void SMsgWriter::writeBell() {
  startMsg(msgTypeBell);
  endMsg();
}

void SMsgWriter::writeServerCutText(const char* str, int len) {
  startMsg(msgTypeServerCutText);
  os->pad(3);
  os->writeU32(static_cast<rdr::U32>(len));
  os->writeBytes(str, static_cast<size_t>(len));
  endMsg();
}

void SMsgWriter::writeFramebufferUpdate(const UpdateInfo& ui, ImageGetter* ig, Region* updatedRegion) {
  writeFramebufferUpdateStart(ui.numRects());
  writeRects(ui, ig, updatedRegion);
  writeFramebufferUpdateEnd();
}

void SMsgWriter::writeRects(const UpdateInfo& ui, ImageGetter* ig, Region* updatedRegion) {
  std::vector<Rect> rects;
  *updatedRegion = ui.changed.union_(ui.copied);

  ui.copied.get_rects(&rects, ui.copy_delta.x <= 0, ui.copy_delta.y <= 0);
  for (const Rect& r : rects)
    writeCopyRect(r, r.tl.x - ui.copy_delta.x, r.tl.y - ui.copy_delta.y);

  ui.changed.get_rects(&rects);
  for (const Rect& r : rects) {
    Rect actual;
    if (!writeRect(r, ig, &actual)) {
      updatedRegion->assign_subtract(Region(r));
      updatedRegion->assign_union(Region(actual));
    }
  }
}

bool SMsgWriter::writeRect(const Rect& r, ImageGetter* ig, Rect* actual) {
  return writeRect(r, cp->currentEncoding(), ig, actual);
}

bool SMsgWriter::writeRect(const Rect& r, unsigned int encoding, ImageGetter* ig, Rect* actual) {
  if (encoding > encodingMax) throw rdr::Exception("SMsgWriter::writeRect: encoding out of range");
  if (!encoders[encoding]) {
    encoders[encoding] = Encoder::createEncoder(encoding, this);
    if (!encoders[encoding]) {
      char msg[80];
      std::snprintf(msg, sizeof msg, "SMsgWriter::writeRect: unsupported encoding %u", encoding);
      throw rdr::Exception(msg);
    }
  }
  return encoders[encoding]->writeRect(r, ig, actual);
}

void SMsgWriter::writeCopyRect(const Rect& r, int srcX, int srcY) {
  startRect(r, encodingCopyRect);
  os->writeU16(static_cast<rdr::U16>(srcX));
  os->writeU16(static_cast<rdr::U16>(srcY));
  endRect();
}

void SMsgWriter::startRect(const Rect& r, unsigned int encoding) {
  currentEncoding = encoding;
  lenBeforeRect = os->length();
  if (encoding != encodingCopyRect)
    rawBytesEquivalent_ += 12 + static_cast<long>(r.width()) * r.height() * (bpp() / 8);
  os->writeU16(static_cast<rdr::U16>(r.tl.x));
  os->writeU16(static_cast<rdr::U16>(r.tl.y));
  os->writeU16(static_cast<rdr::U16>(r.width()));
  os->writeU16(static_cast<rdr::U16>(r.height()));
  os->writeU32(encoding);
}

void SMsgWriter::endRect() {
  if (currentEncoding <= encodingMax) {
    bytesSent_[currentEncoding] += static_cast<long>(os->length() - lenBeforeRect);
    rectsSent_[currentEncoding]++;
  }
}

void SMsgWriter::writeLastRect() {
  os->writeU16(0);
  os->writeU16(0);
  os->writeU16(0);
  os->writeU16(0);
  os->writeU32(static_cast<rdr::U32>(pseudoEncodingLastRect));
}

void SMsgWriter::writeH264Rect(const Rect& r, const void* frame, rdr::U32 len, bool keyFrame) {
  startRect(r, encodingVideo);
  os->writeU32(len + 1);
  os->writeU8(static_cast<rdr::U8>(0x30 | (keyFrame ? 1 : 0)));
  os->writeBytes(frame, len);
  endRect();
}

int SMsgWriter::bpp() { return cp->pf().bpp; }

rdr::U8* SMsgWriter::getImageBuf(int required, int requested, int* nPixels) {
  return imageBuf.get(bpp() / 8, required, requested, nPixels);
}

SMsgWriterV3::SMsgWriterV3(ConnParams* cp_, rdr::OutStream* os_) : SMsgWriter(cp_, os_), realOS(os_) {}

SMsgWriterV3::~SMsgWriterV3() { delete updateOS; }

bool SMsgWriterV3::writeSetDesktopSize() {
  if (!cp->supportsDesktopResize) return false;
  needSetDesktopSize = true;
  return true;
}

void SMsgWriterV3::startMsg(int type) {
  if (os != realOS) throw rdr::Exception("startMsg called while writing an update?");
  os->writeU8(static_cast<rdr::U8>(type));
}

void SMsgWriterV3::writeSetCursor(int width, int height, const Point& hotspot, void* data, void* mask) {
  startRect(Rect(hotspot.x, hotspot.y, hotspot.x + width, hotspot.y + height),
            static_cast<unsigned int>(pseudoEncodingCursor));
  if (width > 0 && height > 0) {
    os->writeBytes(data, width * height * (bpp() / 8));
    os->writeBytes(mask, (width + 7) / 8 * height);
  }
  endRect();
}

void SMsgWriterV3::writeFramebufferUpdateStart(int nRects) {
  startMsg(msgTypeFramebufferUpdate);
  os->pad(1);
  if (nRects != unknownRectCount) {
    if (needSetDesktopSize) nRects++;
    if (cursorCallback) nRects++;
  }
  os->writeU16(static_cast<rdr::U16>(nRects));
  nRectsInUpdate = 0;
  nRectsInHeader = nRects;
  if (cursorCallback) {
    WriteSetCursorCallback* cb = cursorCallback;
    cursorCallback = nullptr;
    cb->writeSetCursorCallback();
  }
}

void SMsgWriterV3::writeFramebufferUpdateStart() {
  nRectsInUpdate = nRectsInHeader = 0;
  if (!updateOS) updateOS = new rdr::MemOutStream(1024);
  os = updateOS;
}

void SMsgWriterV3::startRect(const Rect& r, unsigned int encoding) {
  if (++nRectsInUpdate > nRectsInHeader && nRectsInHeader)
    throw rdr::Exception("SMsgWriterV3::startRect: nRects out of sync");
  SMsgWriter::startRect(r, encoding);
}

void SMsgWriterV3::writeFramebufferUpdateEnd() {
  if (needSetDesktopSize) {
    if (!cp->supportsDesktopResize)
      throw rdr::Exception("SMsgWriterV3::writeFramebufferUpdateEnd Client does not support desktop resize");
    if (++nRectsInUpdate > nRectsInHeader && nRectsInHeader)
      throw rdr::Exception("SMsgWriterV3 setDesktopSize: nRects out of sync");
    os->writeU16(0);
    os->writeU16(0);
    os->writeU16(static_cast<rdr::U16>(cp->width));
    os->writeU16(static_cast<rdr::U16>(cp->height));
    os->writeU32(static_cast<rdr::U32>(pseudoEncodingDesktopSize));
    needSetDesktopSize = false;
  }
  if (nRectsInHeader == unknownRectCount) {
    writeLastRect();
  } else if (nRectsInHeader && nRectsInUpdate != nRectsInHeader) {
    throw rdr::Exception("SMsgWriterV3::writeFramebufferUpdateEnd: nRects out of sync");
  }
  if (os == updateOS) {
    os = realOS;
    startMsg(msgTypeFramebufferUpdate);
    os->pad(1);
    os->writeU16(static_cast<rdr::U16>(nRectsInUpdate));
    os->writeBytes(updateOS->data(), updateOS->length());
    updateOS->clear();
  }
  updatesSent_++;
  endMsg();
}

}  // namespace rfb
