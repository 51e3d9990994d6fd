#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/host_msg_writer.h"

#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/host_streams.h"
#include "rfb/ConnParams.h"
#include "rfb/encodings.h"
#include "rfb/msgTypes.h"
#include "rfb/rdr/Exception.h"

namespace vnchost {

CVNCHostMsgWriter::CVNCHostMsgWriter(rfb::ConnParams* params, CVNCHostOutStream* os)
    : rfb::SMsgWriter(params, os), host_os_(os) {}

CVNCHostMsgWriter::~CVNCHostMsgWriter() = default;

bool CVNCHostMsgWriter::writeSetDesktopSize() {
  if (!cp->supportsDesktopResize) return false;
  need_desktop_size_ = true;
  return true;
}

void CVNCHostMsgWriter::WritePendingDesktopSize() {
  if (!need_desktop_size_) return;
  if (!cp->supportsDesktopResize)
    throw rdr::Exception("CVNCHostMsgWriter::writeFramebufferUpdateEnd Client does not support desktop resize");
  if (++rects_in_update_ > rects_in_header_ && rects_in_header_ != 0 &&
      rects_in_header_ != rfb::unknownRectCount)
    throw rdr::Exception("SMsgWriterV3 setDesktopSize: nRects out of sync");
  os->writeU16(0);
  os->writeU16(0);
  os->writeU16(static_cast<rdr::U16>(cp->width));
  os->writeU16(static_cast<rdr::U16>(cp->height));
  os->writeU32(static_cast<rdr::U32>(rfb::pseudoEncodingDesktopSize));
  need_desktop_size_ = false;
}

void CVNCHostMsgWriter::writeFramebufferUpdateStart(int nRects) {
  // The announced count takes in a pending desktop size before that
  // pseudo-rectangle is written and counted, or the caller's own
  // rectangles would run past it.
  BeginUpdate(nRects != rfb::unknownRectCount && need_desktop_size_ ? nRects + 1 : nRects);
}

void CVNCHostMsgWriter::writeFramebufferUpdateStart() { BeginUpdate(0); }

void CVNCHostMsgWriter::BeginUpdate(int announced) {
  rects_in_update_ = 0;
  rects_in_header_ = announced;
  update_head_at_ = static_cast<long>(host_os_->length());
  os->writeU32(0);  // type, padding and count, written at the end
  WritePendingDesktopSize();
}

void CVNCHostMsgWriter::writeFramebufferUpdateEnd() {
  WritePendingDesktopSize();
  if (rects_in_header_ == rfb::unknownRectCount) {
    writeLastRect();
  } else if (rects_in_header_ != 0 && rects_in_update_ != rects_in_header_) {
    throw rdr::Exception("SMsgWriterV3::writeFramebufferUpdateEnd: nRects out of sync");
  }
  if (update_head_at_ >= 0) {
    const uint16_t count =
        static_cast<uint16_t>(rects_in_header_ == rfb::unknownRectCount ? rfb::unknownRectCount : rects_in_update_);
    host_os_->PatchU32(static_cast<size_t>(update_head_at_),
                       (static_cast<uint32_t>(rfb::msgTypeFramebufferUpdate) << 24) | count);
    update_head_at_ = -1;
  }
  updatesSent_++;
  endMsg();
}

void CVNCHostMsgWriter::startRect(const rfb::Rect& r, unsigned int encoding) {
  ++rects_in_update_;
  if (rects_in_header_ != 0 && rects_in_header_ != rfb::unknownRectCount && rects_in_update_ > rects_in_header_)
    throw rdr::Exception("SMsgWriterV3::startRect: nRects out of sync");
  rfb::SMsgWriter::startRect(r, encoding);
  rect_length_at_ = host_os_->length();
  os->writeU32(0);
  in_rect_ = true;
}

void CVNCHostMsgWriter::endRect() {
  if (in_rect_) {
    host_os_->PatchU32(rect_length_at_, static_cast<uint32_t>(host_os_->length() - rect_length_at_ - 4));
    in_rect_ = false;
  }
  rfb::SMsgWriter::endRect();
}

void CVNCHostMsgWriter::writeSetPixelFormat(const rfb::PixelFormat& pf) {
  startMsg(kMsgTypeSetPixelFormat);
  os->pad(3);
  pf.write(os);
  endMsg();
}

}  // namespace vnchost
