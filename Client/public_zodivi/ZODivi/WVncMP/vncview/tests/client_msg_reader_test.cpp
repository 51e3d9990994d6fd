// The viewer's reader of the host's stream: faults as a table, bodies that
// the decoder does not consume fully, messages cut at every byte across
// chunks, the pixel-format message and the receive bit rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVncMP/vncview/client_msg_reader.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/tests/host_stream.h"
#include "rfb/CMsgHandler.h"

namespace {

using vncviewtest::Bytes;
using vncviewtest::HostStream;
using vncviewtest::k888;

// Plays the handler that the reader reports to: each callback below appends one line to log, so a
// test compares both the order of calls and their arguments. feed() stands for one data message
// arriving, and may be called with any part of a stream.
struct ReaderRig : rfb::CMsgHandler, vncview::CMsgHandlerEx {
  explicit ReaderRig(int w = 64, int h = 48) {
    cp.width = w;
    cp.height = h;
    cp.setPF(k888);
    // The clock reads `now`, so time moves only when a test changes it. The reader is given the
    // address of `in`, which is declared before it and therefore outlives it.
    reader = std::make_unique<vncview::CVNCClientMsgReader>(this, &in, this, [this] { return now; });
  }
  void feed(const Bytes& b) { feed(b.data(), b.size()); }
  void feed(const uint8_t* p, size_t n) {
    vncview::ProcessChunk(in, p, n, [this] { reader->readMsg(); });
  }

  void framebufferUpdateStart() override { log.push_back("start"); }
  void framebufferUpdateEnd() override { log.push_back("end"); }
  bool beginRect(const rfb::Rect& r, unsigned int enc) override {
    log.push_back("begin " + rs(r) + " " + std::to_string(enc));
    return true;
  }
  void imageRect(const rfb::Rect& r, void* pixels, const rfb::RectInfo&) override {
    // Logs only the first pixel, read as 32 bits, so a test that logs images must send at least
    // four bytes of pixels.
    uint32_t first;
    std::memcpy(&first, pixels, 4);
    log.push_back("image " + rs(r) + " " + std::to_string(first));
  }
  void fillRect(const rfb::Rect& r, rdr::U32 pix) override { log.push_back("fill " + rs(r) + " " + std::to_string(pix)); }
  void setDesktopSize(int w, int h) override {
    log.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
    // The base class keeps the new size in cp, against which later rectangles are checked.
    rfb::CMsgHandler::setDesktopSize(w, h);
  }
  void serverCutText(const char* s, int len) override { log.push_back("cut " + std::string(s, len)); }
  void bell() override { log.push_back("bell"); }
  void ServerSetPixelFormat(const rfb::PixelFormat& pf) override {
    log.push_back("pf " + std::to_string(pf.bpp) + " " + std::to_string(pf.redShift));
  }
  static std::string rs(const rfb::Rect& r) {
    return std::to_string(r.tl.x) + "," + std::to_string(r.tl.y) + "," + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
  }

  vncview::CVNCViewInStream in;
  std::unique_ptr<vncview::CVNCClientMsgReader> reader;
  std::vector<std::string> log;
  uint32_t now = 1000;
};

// An update with most kinds of content the host sends, then a few other
// messages.
Bytes MixedStream() {
  HostStream s;
  // The count of 4 takes in the empty rectangle and the size change, which travels as a rectangle
  // of its own.
  s.update(4)
      .rect(0, 0, 2, 2, rfb::encodingRaw, vncviewtest::SolidRaw32(2, 2, 0x00112233))
      .rect(4, 4, 0, 3, rfb::encodingRaw, Bytes{9, 9, 9})  // empty: skipped by its length
      .rect(8, 8, 1, 1, rfb::encodingRaw, [] {
        Bytes b = vncviewtest::SolidRaw32(1, 1, 7);
        b.insert(b.end(), 5, 0xEE);  // more than the decoder reads
        return b;
      }())
      .desktopSize(80, 60);
  s.u8(2);                                                  // bell
  s.u8(3).u8(0).u8(0).u8(0).u32(5).raw(Bytes{'h', 'e', 'l', 'l', 'o'});
  // 0xFFFF is not the real number of rectangles; the last-rectangle marker ends this update after
  // one.
  s.update(0xFFFF).rect(1, 1, 1, 1, rfb::encodingRaw, vncviewtest::SolidRaw32(1, 1, 42)).lastRect();
  return s.bytes;
}

// 0x00112233 is 1122867 in decimal. The empty rectangle at 4,4 leaves no entry, and the five
// surplus bytes after pixel 7 must not shift what follows.
const std::vector<std::string> kMixedLog = {
    "start",      "begin 0,0,2x2 0", "image 0,0,2x2 1122867", "begin 8,8,1x1 0", "image 8,8,1x1 7",
    "size 80x60", "end",             "bell",                  "cut hello",       "start",
    "begin 1,1,1x1 0", "image 1,1,1x1 42", "end"};

TEST(ViewerReader, ReadsTheHostsStreamAndResumesAfterEveryBody) {
  ReaderRig rig;
  rig.feed(MixedStream());
  EXPECT_EQ(rig.log, kMixedLog);
}

// Messages split anywhere across data messages read the same as whole ones.
TEST(ViewerReader, MessagesSplitAcrossChunksReadTheSame) {
  Bytes all = MixedStream();
  for (size_t step : {size_t{1}, size_t{3}, size_t{7}, size_t{13}}) {
    ReaderRig rig;
    for (size_t at = 0; at < all.size(); at += step) rig.feed(all.data() + at, std::min(step, all.size() - at));
    EXPECT_EQ(rig.log, kMixedLog) << "chunks of " << step;
  }
  // Two chunks meeting at each inner byte boundary, with a new rig each time so that no state
  // carries over from the cut before.
  for (size_t cut = 1; cut < all.size(); cut++) {
    ReaderRig rig;
    rig.feed(all.data(), cut);
    rig.feed(all.data() + cut, all.size() - cut);
    ASSERT_EQ(rig.log, kMixedLog) << "cut at " << cut;
  }
}

TEST(ViewerReader, FaultsAreBadData) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* text;
  };
  auto upd = [](int32_t enc, int x, int w, Bytes body) {
    HostStream s;
    s.update(1).rect(x, 0, w, 1, enc, body);
    return s.bytes;
  };
  // The rig's frame is 64 wide, so a width of 65 and a right edge of 60 + 5 = 65 are both one
  // pixel too far. The short body has 5 bytes where two 32-bit pixels need 8.
  std::vector<Case> cases = {
      {"encoding 300", upd(300, 0, 1, Bytes(4)), "Invalid encoding"},
      {"one pixel too wide", upd(rfb::encodingRaw, 0, 65, Bytes(65 * 4)), "Rect too big"},
      {"past the right edge", upd(rfb::encodingRaw, 60, 5, Bytes(20)), "Rect too big"},
      {"message type 4", Bytes{4, 0, 0, 0}, "unknown message type"},
      {"message type 11", Bytes{11, 0, 0, 0}, "unknown message type"},
      {"unsupported encoding", upd(3, 0, 1, Bytes(4)), "Unknown rect encoding"},
      {"body shorter than the pixels", upd(rfb::encodingRaw, 0, 2, Bytes(5)), "read past the end of a rectangle"},
  };
  {
    HostStream s;  // a length no message can have
    // No body follows, so the fault has to come from the length itself.
    s.update(1).head(0, 0, 1, 1, rfb::encodingRaw).u32(0xFFFFFFF0u);
    cases.push_back({"huge body length", s.bytes, "Rect body too long"});
  }
  for (const auto& c : cases) {
    ReaderRig rig;
    try {
      rig.feed(c.bytes);
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const rdr::BadDataException& e) {
      EXPECT_STREQ(e.str(), c.text) << c.name;
    }
  }
}

TEST(ViewerReader, PixelFormatMessage) {
  ReaderRig rig;
  rfb::PixelFormat no_red = k888;
  // A red maximum of 0 makes the format one the reader ignores: the log below has no entry for it.
  no_red.redMax = 0;
  HostStream s;
  s.pixelFormatMsg(no_red);
  s.u8(2);  // the stream goes on after an ignored format
  rfb::PixelFormat swapped(32, 24, false, true, 255, 255, 255, 0, 8, 16);
  s.pixelFormatMsg(swapped);
  rig.feed(s.bytes);
  EXPECT_EQ(rig.log, (std::vector<std::string>{"bell", "pf 32 0"}));

  // A format that no table could describe is bad data.
  HostStream bad;
  // Written by hand after the type and padding: 24 bits per pixel and depth 24, with maxima and
  // shifts like k888's.
  bad.u8(10).u8(0).u8(0).u8(0).u8(24).u8(24).u8(0).u8(1).u16(255).u16(255).u16(255).u8(16).u8(8).u8(0).u8(0).u8(0).u8(0);
  EXPECT_THROW(rig.feed(bad.bytes), rdr::BadDataException);
}

// Bytes x 8000 overflows 32 bits above about half a megabyte per second.
TEST(ViewerReader, BitrateCountsBodiesIn64Bits) {
  ReaderRig rig;
  const uint32_t body = 1000000;
  HostStream s;
  s.update(3);
  for (int i = 0; i < 3; i++) {
    Bytes b = vncviewtest::SolidRaw32(1, 1, 1);
    // The decoder needs four bytes of this body; the rest is skipped yet still counted.
    b.resize(body);
    s.rect(i, 0, 1, 1, rfb::encodingRaw, b);
  }
  rig.feed(s.bytes);
  EXPECT_EQ(rig.reader->GetBitrate(), 0u);  // the clock has not moved: nothing is reset
  rig.now += 1000;
  // 3 bodies x 1,000,000 bytes x 8 bits over one second. Message and rectangle headers are not in
  // the figure.
  EXPECT_EQ(rig.reader->GetBitrate(), 24000000u);
  rig.now += 500;
  // The call before started a new count, and no body has arrived since.
  EXPECT_EQ(rig.reader->GetBitrate(), 0u);
}

}  // namespace
