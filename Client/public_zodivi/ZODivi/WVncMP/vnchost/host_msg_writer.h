// The sharing host's variant of the RFB server messages, which its viewers
// read: every rectangle head is followed by a 32-bit length of the
// rectangle's data (so a reader can skip what it cannot decode), and the
// server may announce its pixel format (message type 10: three padding
// bytes and the 16-byte pixel format). The desktop-size pseudo-rectangle
// carries no length.
//
// An update is written straight into the output buffer: its head's
// rectangle count and each rectangle's length are reserved and patched in
// place, nothing is buffered twice.
//
// Thread safety: none; the host thread.
#pragma once

#include <cstddef>

#include "rfb/PixelFormat.h"
#include "rfb/SMsgWriter.h"

namespace vnchost {

class CVNCHostOutStream;

inline constexpr int kMsgTypeSetPixelFormat = 10;

class CVNCHostMsgWriter : public rfb::SMsgWriter {
 public:
  CVNCHostMsgWriter(rfb::ConnParams* cp, CVNCHostOutStream* os);
  ~CVNCHostMsgWriter() override;

  bool writeSetDesktopSize() override;
  bool needFakeUpdate() override { return need_desktop_size_; }
  void writeFramebufferUpdateStart(int nRects) override;
  void writeFramebufferUpdateStart() override;
  void writeFramebufferUpdateEnd() override;
  void startRect(const rfb::Rect& r, unsigned int encoding) override;
  void endRect() override;
  void writeSetPixelFormat(const rfb::PixelFormat& pf);

 private:
  // Opens an update that announces `announced` rectangles (0: not
  // counted), the pending desktop size first.
  void BeginUpdate(int announced);
  void WritePendingDesktopSize();

  CVNCHostOutStream* host_os_;
  bool need_desktop_size_ = false;
  bool in_rect_ = false;
  size_t rect_length_at_ = 0;
  long update_head_at_ = -1;  // -1: no update open
  int rects_in_update_ = 0;
  int rects_in_header_ = 0;
};

}  // namespace vnchost
