#include "Client/public_zodivi/ZODivi/WVncMP/vncview/client_msg_reader.h"

#include <cstring>

#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vncmp_log.h"
#include "baselib/wbase_time.h"
#include "rfb/CMsgHandler.h"
#include "rfb/Decoder.h"
#include "rfb/encodings.h"
#include "rfb/msgTypes.h"
#include "rfb/rdr/MemInStream.h"

namespace vncview {

namespace {

void checkDesktopSize(int w, int h) {
  if (w > rfb::maxFramebufferSide || h > rfb::maxFramebufferSide)
    throw rdr::BadDataException("Desktop size too big");
}

}  // namespace

CVNCClientMsgReader::CVNCClientMsgReader(rfb::CMsgHandler* handler, CVNCViewInStream* is, CMsgHandlerEx* ex,
                                         Clock clock)
    : rfb::CMsgReaderV3(handler, is),
      vis_(is),
      ex_(ex),
      clock_(clock ? std::move(clock) : Clock([] { return WBASELIB::GetTickCount(); })),
      last_tick_(clock_()) {}

void CVNCClientMsgReader::readMsg() {
  if (rects_left_ == 0) {
    int type = is->readU8();
    switch (type) {
      case rfb::msgTypeFramebufferUpdate: {
        is->skip(1);
        int n = is->readU16();
        rects_left_ = n;
        readFramebufferUpdateStart();
        if (n == 0) readFramebufferUpdateEnd();
        break;
      }
      case rfb::msgTypeSetColourMapEntries:
        readSetColourMapEntries();
        break;
      case rfb::msgTypeBell:
        readBell();
        break;
      case rfb::msgTypeServerCutText:
        readServerCutText();
        break;
      case kMsgTypeServerPixelFormat:
        readServerPixelFormat();
        break;
      default:
        throw rdr::BadDataException("unknown message type");
    }
    return;
  }

  int x = is->readU16();
  int y = is->readU16();
  int w = is->readU16();
  int h = is->readU16();
  int encoding = is->readS32();
  switch (encoding) {
    case rfb::pseudoEncodingCursor:
      readSetCursor(w, h, rfb::Point(x, y));
      break;
    case rfb::pseudoEncodingDesktopSize:
      checkDesktopSize(w, h);
      handler->setDesktopSize(w, h);
      break;
    default:
      readRect(rfb::Rect(x, y, x + w, y + h), static_cast<unsigned int>(encoding));
      break;
  }
  rects_left_ = encoding == rfb::pseudoEncodingLastRect ? 0 : rects_left_ - 1;
  if (rects_left_ == 0) readFramebufferUpdateEnd();
}

void CVNCClientMsgReader::readRect(const rfb::Rect& r, unsigned int encoding) {
  if (static_cast<int>(encoding) == rfb::pseudoEncodingLastRect) return;
  if (encoding > rfb::encodingMax) {
    VNCMP_LOG("readRect,invalid encoding,x = %d,y = %d,width = %d,height = %d,enc = %d.\n", r.tl.x, r.tl.y,
              r.width(), r.height(), static_cast<int>(encoding));
    throw rdr::BadDataException("Invalid encoding");
  }
  const rfb::ConnParams& cp = handler->cp;
  if (r.br.x > cp.width || r.br.y > cp.height) {
    VNCMP_LOG("Rect too big: %dx%d at %d,%d exceeds %dx%d\n", r.width(), r.height(), r.tl.x, r.tl.y, cp.width,
              cp.height);
    throw rdr::BadDataException("Rect too big");
  }
  rdr::U32 n = is->readU32();
  if (n > CVNCViewInStream::kMaxPendingBytes) throw rdr::BadDataException("Rect body too long");
  // The whole body must be here before anyone sees the rectangle.
  vis_->Limit(n);
  bytes_ += n;
  if (r.is_empty()) {
    VNCMP_LOG("Warning: zero size rect\n");
    vis_->Unlimit();
    return;
  }
  try {
    if (handler->beginRect(r, encoding)) {
      if (encoding == rfb::encodingCopyRect) {
        readCopyRect(r);
      } else {
        if (!rfb::Decoder::supported(encoding)) throw rdr::BadDataException("Unknown rect encoding");
        if (!decoders[encoding]) decoders[encoding] = rfb::Decoder::createDecoder(encoding, this);
        if (!decoders[encoding]) throw rdr::BadDataException("Unknown rect encoding");
        decoders[encoding]->readRect(r, handler);
      }
    }
    handler->endRect(r, encoding);
  } catch (...) {
    vis_->Unlimit();
    throw;
  }
  vis_->Unlimit();
}

void CVNCClientMsgReader::readServerPixelFormat() {
  is->skip(3);
  rdr::U8 raw[16];
  is->readBytes(raw, sizeof raw);
  auto max16 = [&](int at) { return (raw[at] << 8) | raw[at + 1]; };
  // A format without a channel cannot describe a pixel: keep the current one.
  if (max16(4) == 0 || max16(6) == 0 || max16(8) == 0) return;
  rdr::MemInStream ms(raw, sizeof raw);
  rfb::PixelFormat pf;
  pf.read(&ms);
  ex_->ServerSetPixelFormat(pf);
  // These decoders keep state in the old format; they start afresh.
  for (unsigned e : {rfb::encodingZRLE, rfb::encodingTight}) {
    delete decoders[e];
    decoders[e] = nullptr;
  }
}

uint32_t CVNCClientMsgReader::GetBitrate() {
  uint32_t now = clock_();
  int32_t elapsed = static_cast<int32_t>(now - last_tick_);
  if (elapsed <= 0) return 0;
  uint64_t rate = bytes_ * 8000u / static_cast<uint64_t>(elapsed);
  bytes_ = 0;
  last_tick_ = now;
  return rate > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(rate);
}

}  // namespace vncview
