// Raw, RRE and Hextile against libvncserver and libvncclient: our encoder's
// rectangles decoded by libvncclient, and libvncserver's rectangles decoded
// by our decoder, must both give back the source pixels, in every pixel
// size and byte order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "rfb/CMsgReader.h"
#include "rfb/ConnParams.h"
#include "rfb/PixelBuffer.h"
#include "rfb/SMsgWriter.h"
#include "rfb/encodings.h"
#include "rfb/rdr/Exception.h"
#include "rfb/rdr/MemOutStream.h"
#include "rfb/tests/rfb_test_support.h"

namespace {

using namespace rfbtest;
using rfb::PixelFormat;
using rfb::Rect;

constexpr int kEncodingsPeerW = 61, kEncodingsPeerH = 37;  // edge tiles on both axes

struct Encoding {
  unsigned num;
  const char* peerName;
};
const Encoding kEncodings[] = {{rfb::encodingRaw, "raw"},
                               {rfb::encodingRRE, "rre"},
                               {rfb::encodingHextile, "hextile"}};

std::vector<uint8_t> pixelFormatBytes(const PixelFormat& pf) {
  rdr::MemOutStream os;
  pf.write(&os);
  auto p = static_cast<const uint8_t*>(os.data());
  return std::vector<uint8_t>(p, p + os.length());
}

TEST(RfbEncodingsPeer, OurEncodersDecodedByLibvncclient) {
  for (const auto& f : peerFormats()) {
    for (const auto& enc : kEncodings) {
      SCOPED_TRACE(std::string(f.name) + " " + enc.peerName);
      auto pixels = testPicture(f.pf, kEncodingsPeerW, kEncodingsPeerH, 7);
      Listener listener;
      unsigned sentEncoding = 999;
      std::string serverError;
      std::thread server([&] {
        int fd = listener.accept();
        if (fd < 0) {
          serverError = "no connection";
          return;
        }
        try {
          serveHandshakeNone(fd);
          sentEncoding = serveInitAndOneUpdate(fd, f.pf, kEncodingsPeerW, kEncodingsPeerH, pixels, enc.num);
          // Wait for the client to hang up, so it reads everything first.
          uint8_t b;
          while (read(fd, &b, 1) > 0) {
          }
        } catch (std::exception& e) {
          serverError = e.what();
        }
        close(fd);
      });
      vnc_pf peer = toPeer(f.pf);
      std::vector<uint8_t> got(pixels.size());
      int rc = vnc_client_fetch(listener.port(), &peer, enc.peerName, nullptr, got.data(), kEncodingsPeerW, kEncodingsPeerH);
      server.join();
      ASSERT_EQ(serverError, "");
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(sentEncoding, enc.num);
      EXPECT_TRUE(got == pixels);
    }
  }
}

TEST(RfbEncodingsPeer, LibvncserverEncodersDecodedByOurs) {
  for (const auto& f : peerFormats()) {
    for (const auto& enc : kEncodings) {
      SCOPED_TRACE(std::string(f.name) + " " + enc.peerName);
      // libvncserver keeps its frame buffer in its native format and
      // translates for the client itself.
      const PixelFormat serverPF = peerFormats()[3].pf;
      auto pixels = testPicture(f.pf, kEncodingsPeerW, kEncodingsPeerH, 11);
      auto serverPixels = testPicture(f.pf, kEncodingsPeerW, kEncodingsPeerH, 11, &serverPF);
      SocketPair sp;
      ASSERT_GE(sp.b, 0);
      vnc_pf peer = toPeer(serverPF);
      vnc_server* server = vnc_server_start(sp.b, kEncodingsPeerW, kEncodingsPeerH, &peer, serverPixels.data(), nullptr);
      ASSERT_NE(server, nullptr);
      sp.b = -1;  // the server closes it
      struct Stop {
        vnc_server* s;
        ~Stop() { vnc_server_stop(s); }
      } stop{server};

      int fd = sp.a;
      char version[12];
      readExact(fd, version, 12);
      ASSERT_EQ(std::string(version, 12), "RFB 003.008\n");
      writeAll(fd, "RFB 003.008\n", 12);
      uint8_t n;
      readExact(fd, &n, 1);
      ASSERT_GT(n, 0);
      std::vector<uint8_t> types(n);
      readExact(fd, types.data(), n);
      uint8_t none = 1;
      writeAll(fd, &none, 1);
      uint8_t result[4];
      readExact(fd, result, 4);
      ASSERT_EQ(result[3], 0);
      uint8_t shared = 1;
      writeAll(fd, &shared, 1);
      uint8_t serverInit[24];
      readExact(fd, serverInit, 24);
      uint32_t nameLen = (serverInit[20] << 24) | (serverInit[21] << 16) | (serverInit[22] << 8) | serverInit[23];
      std::vector<uint8_t> name(nameLen);
      readExact(fd, name.data(), nameLen);

      std::vector<uint8_t> msg = {0, 0, 0, 0};
      auto pfb = pixelFormatBytes(f.pf);
      msg.insert(msg.end(), pfb.begin(), pfb.end());
      msg.insert(msg.end(), {2, 0, 0, 1, 0, 0, 0, static_cast<uint8_t>(enc.num)});
      msg.insert(msg.end(), {3, 0, 0, 0, 0, 0, 0, kEncodingsPeerW, 0, kEncodingsPeerH});
      writeAll(fd, msg.data(), msg.size());

      SocketInStream is(fd);
      DrawingHandler handler(f.pf, kEncodingsPeerW, kEncodingsPeerH);
      rfb::CMsgReader reader(&handler, &is);
      ASSERT_EQ(is.readU8(), 0);  // FramebufferUpdate
      is.skip(1);
      int nRects = is.readU16();
      ASSERT_GE(nRects, 1);
      for (int i = 0; i < nRects; i++) {
        int x = is.readU16(), y = is.readU16(), w = is.readU16(), h = is.readU16();
        unsigned e = is.readU32();
        ASSERT_EQ(e, enc.num);
        reader.readRect(Rect(x, y, x + w, y + h), e);
      }
      auto got = handler.bytes();
      size_t diff = 0;
      while (diff < got.size() && got[diff] == pixels[diff]) diff++;
      EXPECT_EQ(diff, got.size()) << "first difference at byte " << diff << ": got "
                                  << int(diff < got.size() ? got[diff] : 0) << " want "
                                  << int(diff < got.size() ? pixels[diff] : 0);
    }
  }
}

}  // namespace
