#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/host_connection.h"

#include <cstring>

#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vncmp_log.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/h264_buffer_pool.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/host_msg_writer.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/host_streams.h"
#include "rfb/VideoEncoder.h"
#include "rfb/encodings.h"
#include "rfb/rdr/Exception.h"

namespace vnchost {

CVNCHostConnection::CVNCHostConnection(rfb::VNCServerST* server, CVNCHostSocket* socket, H264BufferPool* frames)
    : rfb::VNCSConnectionST(server, socket, true), socket_(socket), frames_(frames) {}

CVNCHostConnection::~CVNCHostConnection() = default;

rfb::SMsgWriter* CVNCHostConnection::createWriter(rfb::ConnParams* params, rdr::OutStream*) {
  return new CVNCHostMsgWriter(params, &socket_->hostOut());
}

CVNCHostMsgWriter* CVNCHostConnection::HostWriter() { return static_cast<CVNCHostMsgWriter*>(writer()); }

void CVNCHostConnection::queryConnection(const char*) {
  // The sharing server admitted the viewers already.
  approveConnection(true);
}

int CVNCHostConnection::SetConfig(VNCHostConfig* config) {
  if (config != nullptr) ApplyConfig(config);
  return 1;
}

void CVNCHostConnection::ProcessInput(const uint8_t* data, uint32_t length) {
  CVNCHostInStream& in = socket_->hostIn();
  in.SetData(data, length);
  if (state() == RFBSTATE_CLOSING) return;
  try {
    while (in.checkNoWait(1)) {
      const rdr::U8* start = in.getptr();
      try {
        processMsg();
      } catch (const CVNCHostInStream::NeedMore&) {
        // The rest of this message comes with the next chunk.
        in.setptr(start);
        break;
      }
      if (state() == RFBSTATE_CLOSING) break;
    }
  } catch (rdr::Exception& e) {
    close(e.str());
  }
  in.Compact();
}

rfb::Region CVNCHostConnection::GetShareRgn() const {
  rfb::Region share;
  switch (config_.nShareMode) {
    case 0:
    case 3:
    case 4:
      // The connection's buffer is the share rectangle already (the
      // desktop grabs exactly that), so the share is the whole frame.
      share = rfb::Region(rfb::Rect(0, 0, cp.width, cp.height));
      break;
    default:
      break;  // one process or one window: not shared on this system
  }
  return share.intersect(requested);
}

void CVNCHostConnection::framebufferUpdateRequest(const rfb::Rect& r, bool incremental) {
  if (!incremental) incremental_ = 0;
  rfb::Rect clipped = r;
  if (clipped.br.x > cp.width) clipped.br.x = cp.width;
  if (clipped.br.y > cp.height) clipped.br.y = cp.height;
  rfb::VNCSConnectionST::framebufferUpdateRequest(clipped, incremental);
}

void CVNCHostConnection::clientInit(bool shared) {
  rfb::VNCSConnectionST::clientInit(shared);
  ApplyConfig(&config_);
}

void CVNCHostConnection::setEncodings(int count, const rdr::U32* encodings) {
  rfb::VNCSConnectionST::setEncodings(count, encodings);
  // The host decides the encodings, whatever the viewer asked for.
  if (!applying_ && state() == RFBSTATE_NORMAL && config_applied_) ApplyConfig(&config_);
}

void CVNCHostConnection::setPixelFormat(const rfb::PixelFormat& pf) {
  rfb::VNCSConnectionST::setPixelFormat(pf);
  if (!applying_ && state() == RFBSTATE_NORMAL && config_applied_) ApplyConfig(&config_);
}

void CVNCHostConnection::ApplyConfig(VNCHostConfig* config) {
  rfb::VNCServerST::acceptKeyEvents.setParam(config->bAcceptKeyboardEvent != 0);
  rfb::VNCServerST::acceptPointerEvents.setParam(config->bAcceptPointerEvent != 0);
  rfb::VNCServerST::acceptCutText.setParam(config->bAcceptClipboard != 0);
  rfb::VNCServerST::sendCutText.setParam(config->bSendClipboard != 0);
  if (state() != RFBSTATE_NORMAL) {
    if (config != &config_) config_ = *config;
    return;
  }
  applying_ = true;
  if (config->nShareMode != 0) config->bUseCopyRect = 0;

  bool has_copy = false, has_cursor = false, has_resize = false;
  for (int i = 0; i < cp.nEncodings(); ++i) {
    const rdr::S32 e = static_cast<rdr::S32>(cp.encodings()[i]);
    has_copy |= e == static_cast<rdr::S32>(rfb::encodingCopyRect);
    has_cursor |= e == rfb::pseudoEncodingCursor;
    has_resize |= e == rfb::pseudoEncodingDesktopSize;
  }
  if (has_copy != (config->bUseCopyRect != 0) || has_cursor != (config->bSupportsLocalCursor != 0) ||
      has_resize != (config->bSupportsDesktopResize != 0) || cp.currentEncoding() != rfb::encodingVideo) {
    std::vector<rdr::U32> list;
    if (config->bUseCopyRect) list.push_back(rfb::encodingCopyRect);
    if (config->bSupportsLocalCursor) list.push_back(static_cast<rdr::U32>(rfb::pseudoEncodingCursor));
    if (config->bSupportsDesktopResize) list.push_back(static_cast<rdr::U32>(rfb::pseudoEncodingDesktopSize));
    list.push_back(rfb::encodingVideo);
    rfb::VNCSConnectionST::setEncodings(static_cast<int>(list.size()), list.data());
  }

  rfb::PixelBuffer* pb = serverPixelBuffer();
  if (pb != nullptr && !pb->getPF().equal(cp.pf())) {
    HostWriter()->writeSetPixelFormat(pb->getPF());
    cp.setPF(pb->getPF());
    image_getter.init(pb, cp.pf(), writer());
    updates.add_changed(rfb::Region(pb->getRect()));
  }

  bool share_changed = config->nShareMode != config_.nShareMode;
  if (!share_changed) {
    if (config->nShareMode == 1) share_changed = config->dwSharedProcessID != config_.dwSharedProcessID;
    if (config->nShareMode == 2) share_changed = config->hSharedWnd != config_.hSharedWnd;
    if (config->nShareMode == 3 || config->nShareMode == 4)
      share_changed = std::memcmp(config->rcShare, config_.rcShare, sizeof config_.rcShare) != 0;
  }
  if (share_changed && pb != nullptr) {
    const rfb::Region whole(pb->getRect());
    updates.add_changed(whole);
    server->add_changed(whole);
  }
  if (config != &config_) config_ = *config;
  config_applied_ = true;
  applying_ = false;
}

void CVNCHostConnection::writeFramebufferUpdate() {
  if (state() != RFBSTATE_NORMAL || requested.is_empty()) return;
  if (config_.nShareMode == 4) {
    WriteRawH264Buffer();
  } else {
    WriteDesktopFrameBuffer();
  }
}

void CVNCHostConnection::WriteDesktopFrameBuffer() {
  const rfb::Region share = GetShareRgn();
  if (share.is_empty()) return;
  checkServerUpdate();  // grabs and hands the server's changes to `updates`
  const bool forced = incremental_ == 0;
  if (updates.is_empty() && !forced && !writer()->needFakeUpdate()) return;

  rfb::UpdateInfo ui;
  updates.enable_copyrect(cp.useCopyRect);
  updates.getUpdateInfo(&ui, share);
  if (cp.currentEncoding() == rfb::encodingVideo) {
    // A coded frame always covers the whole share: any change re-codes it.
    ui.changed = share;
    ui.copied.clear();
    if (forced) rfb::VideoEncoder::forceKeyFrame.setParam(true);
  }
  if (ui.is_empty() && !writer()->needFakeUpdate()) return;
  writer()->writeFramebufferUpdateStart(ui.numRects());
  rfb::Region written;
  writer()->writeRects(ui, &image_getter, &written);
  updates.subtract(written);
  if (cp.currentEncoding() == rfb::encodingVideo) updates.clear();
  writer()->writeFramebufferUpdateEnd();
  requested.clear();
  incremental_ = 1;
  last_share_ = share;
  ++frames_written_;
}

void CVNCHostConnection::WriteRawH264Buffer() {
  if (frames_ == nullptr) return;
  bool key = false;
  const size_t n = frames_->readFrameDataToBuffer(&raw_frame_, &key);
  if (n == 0) return;  // the request waits for the next frame
  writer()->writeFramebufferUpdateStart(1);
  writer()->writeH264Rect(rfb::Rect(0, 0, cp.width, cp.height), raw_frame_.data(), static_cast<rdr::U32>(n), key);
  writer()->writeFramebufferUpdateEnd();
  requested.clear();
  incremental_ = 1;
  ++frames_written_;
}

}  // namespace vnchost
