// Builds the sharing host's side of the RFB stream for the viewer's tests:
// the handshake, ServerInit, the pixel-format message and updates whose
// rectangles carry a body length, as the host writes them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "rfb/PixelFormat.h"
#include "rfb/encodings.h"
#include "rfb/rdr/MemOutStream.h"

namespace vncviewtest {

using Bytes = std::vector<uint8_t>;

inline const rfb::PixelFormat k888(32, 24, false, true, 255, 255, 255, 16, 8, 0);
inline const rfb::PixelFormat k565(16, 16, false, true, 31, 63, 31, 11, 5, 0);

class HostStream {
 public:
  Bytes bytes;

  HostStream& u8(uint8_t v) { return put({v}); }
  HostStream& u16(uint16_t v) { return put({static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}); }
  HostStream& u32(uint32_t v) {
    return put({static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                static_cast<uint8_t>(v)});
  }
  HostStream& put(std::initializer_list<uint8_t> b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  HostStream& raw(const Bytes& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  HostStream& pf(const rfb::PixelFormat& f) {
    rdr::MemOutStream os;
    f.write(&os);
    auto p = static_cast<const uint8_t*>(os.data());
    bytes.insert(bytes.end(), p, p + os.length());
    return *this;
  }
  // Version 3.8, security None, result OK.
  HostStream& handshake() {
    std::string v = "RFB 003.008\n";
    bytes.insert(bytes.end(), v.begin(), v.end());
    return u8(1).u8(1).u32(0);
  }
  HostStream& serverInit(int w, int h, const rfb::PixelFormat& f, const std::string& name = "host") {
    u16(static_cast<uint16_t>(w)).u16(static_cast<uint16_t>(h)).pf(f).u32(static_cast<uint32_t>(name.size()));
    bytes.insert(bytes.end(), name.begin(), name.end());
    return *this;
  }
  HostStream& pixelFormatMsg(const rfb::PixelFormat& f) { return u8(10).u8(0).u8(0).u8(0).pf(f); }
  HostStream& update(int rects) { return u8(0).u8(0).u16(static_cast<uint16_t>(rects)); }
  HostStream& head(int x, int y, int w, int h, int32_t enc) {
    return u16(static_cast<uint16_t>(x))
        .u16(static_cast<uint16_t>(y))
        .u16(static_cast<uint16_t>(w))
        .u16(static_cast<uint16_t>(h))
        .u32(static_cast<uint32_t>(enc));
  }
  // A rectangle with its body length and body.
  HostStream& rect(int x, int y, int w, int h, int32_t enc, const Bytes& body) {
    head(x, y, w, h, enc).u32(static_cast<uint32_t>(body.size()));
    return raw(body);
  }
  // A rectangle the standard writer produced (head, then body): the host's
  // form puts the body length between them.
  HostStream& standardRect(const Bytes& written) {
    if (written.size() < 12) return *this;
    const uint8_t* p = written.data();
    const size_t n = written.size();
    bytes.insert(bytes.end(), p, p + 12);
    u32(static_cast<uint32_t>(n - 12));
    bytes.insert(bytes.end(), p + 12, p + n);
    return *this;
  }
  HostStream& lastRect() { return head(0, 0, 0, 0, rfb::pseudoEncodingLastRect); }
  HostStream& desktopSize(int w, int h) { return head(0, 0, w, h, rfb::pseudoEncodingDesktopSize); }
};

// A raw body of w x h pixels of one 32-bit value.
inline Bytes SolidRaw32(int w, int h, uint32_t pixel) {
  Bytes b;
  for (int i = 0; i < w * h; i++)
    for (int k = 0; k < 4; k++) b.push_back(static_cast<uint8_t>(pixel >> (8 * k)));
  return b;
}

}  // namespace vncviewtest
