// Update tracking and the server core on a test clock: copy merging,
// block comparison, the blacklist's time-line, idle time-outs, sharing and
// the input rules, with clients fed whole messages as the host feeds them.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rfb/Blacklist.h"
#include "rfb/CMsgHandler.h"
#include "rfb/CMsgReaderV3.h"
#include "rfb/rdr/MemInStream.h"
#include "rfb/SSecurityNone.h"
#include "rfb/UpdateTracker.h"
#include "rfb/VNCServerST.h"
#include "rfb/rdr/FdInStream.h"
#include "rfb/rdr/MemOutStream.h"
#include "rfb/tests/rfb_test_support.h"
#include "rfb/encodings.h"
#include "rfb/util.h"

using namespace rfb;

namespace {

Region R(int x1, int y1, int x2, int y2) { return Region(Rect(x1, y1, x2, y2)); }

TEST(RfbUpdateTracker, CopyMergingRules) {
  struct Case {
    const char* name;
    bool copyEnabled;
    std::function<void(SimpleUpdateTracker&)> run;
    Region changed, copied;
    Point delta;
  };
  std::vector<Case> cases = {
      {"two copies by 10 combine", true,
       [](SimpleUpdateTracker& t) {
         t.add_copied(R(10, 0, 30, 10), Point(10, 0));
         t.add_copied(R(20, 0, 40, 10), Point(10, 0));
       },
       R(10, 0, 20, 10), R(20, 0, 40, 10), Point(20, 0)},
      {"smaller unrelated copy becomes changed", true,
       [](SimpleUpdateTracker& t) {
         t.add_copied(R(0, 0, 50, 50), Point(5, 5));
         t.add_copied(R(100, 100, 110, 110), Point(200, 0));
       },
       R(100, 100, 110, 110), R(0, 0, 50, 50), Point(5, 5)},
      {"larger unrelated copy replaces the pending one", true,
       [](SimpleUpdateTracker& t) {
         t.add_copied(R(0, 0, 10, 10), Point(5, 5));
         t.add_copied(R(100, 100, 200, 200), Point(0, 300));
       },
       R(0, 0, 10, 10), R(100, 100, 200, 200), Point(0, 300)},
      {"copying disabled reports changed pixels", false,
       [](SimpleUpdateTracker& t) { t.add_copied(R(0, 0, 10, 10), Point(5, 5)); }, R(0, 0, 10, 10), Region(),
       Point()},
      {"disabling moves the pending copy", true,
       [](SimpleUpdateTracker& t) {
         t.add_copied(R(0, 0, 10, 10), Point(5, 5));
         t.enable_copyrect(false);
       },
       R(0, 0, 10, 10), Region(), Point(5, 5)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimpleUpdateTracker t(c.copyEnabled);
    c.run(t);
    UpdateInfo ui;
    t.getUpdateInfo(&ui, R(0, 0, 1000, 1000));
    EXPECT_TRUE(ui.changed.equals(c.changed));
    EXPECT_TRUE(ui.copied.equals(c.copied));
    if (!c.copied.is_empty()) {
      EXPECT_TRUE(ui.copy_delta.equals(c.delta));
    }
  }
}

TEST(RfbUpdateTracker, ChangeInsideCopyIsReportedAsChangedOnly) {
  SimpleUpdateTracker t(true);
  t.add_copied(R(0, 0, 40, 40), Point(10, 0));
  t.add_changed(R(5, 5, 15, 15));
  UpdateInfo ui;
  t.getUpdateInfo(&ui, R(0, 0, 100, 100));
  EXPECT_TRUE(ui.changed.equals(R(5, 5, 15, 15)));
  EXPECT_TRUE(ui.copied.equals(R(0, 0, 40, 40).subtract(R(5, 5, 15, 15))));
  UpdateInfo clipped;
  t.getUpdateInfo(&clipped, R(0, 0, 10, 10));
  EXPECT_TRUE(clipped.changed.equals(R(5, 5, 10, 10)));
}

TEST(RfbUpdateTracker, ComparerFindsTheChangedBlock) {
  PixelFormat pf = rfbtest::peerFormats()[3].pf;
  ManagedPixelBuffer fb(pf, 100, 70);
  fb.fillRect(fb.getRect(), 0x123456);
  ComparingUpdateTracker t(&fb);
  t.compare();  // the first comparison reports everything
  EXPECT_TRUE(t.get_changed().equals(R(0, 0, 100, 70)));
  t.clear();

  // Unchanged pixels marked changed are dropped.
  t.add_changed(R(0, 0, 100, 70));
  t.compare();
  EXPECT_TRUE(t.get_changed().is_empty());

  // One pixel: the one 16 x 16 block holding it, measured from the
  // changed rectangle's corner.
  fb.fillRect(Rect(40, 30, 41, 31), 0xffffff);
  t.add_changed(R(3, 2, 100, 70));
  t.compare();
  EXPECT_TRUE(t.get_changed().equals(R(35, 18, 51, 34)));
  t.clear();

  // A copy is applied to the previous frame before comparing: copying
  // pixels that are equal to their destination's neighbours stays a copy.
  fb.copyRect(Rect(60, 30, 61, 31), Point(20, 0));
  t.add_copied(R(60, 30, 61, 31), Point(20, 0));
  t.compare();
  EXPECT_TRUE(t.get_changed().is_empty());
  EXPECT_TRUE(t.get_copied().equals(R(60, 30, 61, 31)));
}

TEST(RfbBlacklist, TimelineOnTestClock) {
  time_t now = 1000;
  Blacklist bl([&] { return now; });
  std::vector<bool> refused;
  for (int i = 0; i < 6; i++) refused.push_back(bl.isBlackmarked("10.0.0.1"));
  EXPECT_EQ(refused, (std::vector<bool>{false, false, false, false, false, true}));
  EXPECT_FALSE(bl.isBlackmarked("10.0.0.2"));  // per address
  now += 9;
  EXPECT_TRUE(bl.isBlackmarked("10.0.0.1"));
  now += 1;  // the 10 s block is over: one attempt, then 20 s
  EXPECT_FALSE(bl.isBlackmarked("10.0.0.1"));
  EXPECT_TRUE(bl.isBlackmarked("10.0.0.1"));
  now += 19;
  EXPECT_TRUE(bl.isBlackmarked("10.0.0.1"));
  now += 1;
  EXPECT_FALSE(bl.isBlackmarked("10.0.0.1"));
  now += 39;
  EXPECT_TRUE(bl.isBlackmarked("10.0.0.1"));
  bl.clearBlackmark("10.0.0.1");
  EXPECT_FALSE(bl.isBlackmarked("10.0.0.1"));
}

// ---- the server core with clients fed whole messages ----

class FedSocket : public network::Socket {
 public:
  explicit FedSocket(const char* addr) : addr_(addr), is_(-1) {}
  rdr::InStream& inStream() override { return is_; }
  rdr::OutStream& outStream() override { return os_; }
  void shutdown() override { shut = true; }
  char* getPeerAddress() override { return strDup(addr_.c_str()); }
  char* getPeerEndpoint() override { return strDup((addr_ + "::1").c_str()); }
  // The stream reads a fed block in place, so the blocks are kept.
  void feed(const std::vector<uint8_t>& b) {
    blocks_.push_back(b);
    is_.feed(blocks_.back().data(), b.size());
  }
  std::string out() { return std::string(static_cast<const char*>(os_.data()), os_.length()); }
  void clearOut() { os_.clear(); }
  bool shut = false;

 private:
  std::string addr_;
  std::deque<std::vector<uint8_t>> blocks_;
  rdr::FdInStream is_;
  rdr::MemOutStream os_;
};

class NoneFactory : public SSecurityFactory {
 public:
  SSecurity* getSSecurity(int, bool) override { return new SSecurityNone; }
  void getSecTypes(std::list<unsigned char>* t, bool) override { t->push_back(secTypeNone); }
  bool isSecTypeSupported(int t) override { return t == secTypeNone; }
};

class Desktop : public SDesktop {
 public:
  Desktop() : pb(rfbtest::peerFormats()[3].pf, 64, 32) { pb.fillRect(pb.getRect(), 0); }
  void start(VNCServerST* s) override { s->setPixelBuffer(&pb); }
  void keyEvent(rdr::U32 key, bool down) override {
    events += (down ? "+" : "-") + std::to_string(key) + " ";
  }
  void pointerEvent(const Point& p, int mask) override {
    events += "p" + std::to_string(p.x) + "," + std::to_string(mask) + " ";
  }
  ManagedPixelBuffer pb;
  std::string events;
};

struct RfbServer : ::testing::Test {
  RfbServer() : server("test", &desktop, &factory) {
    server.setClock([this] { return now; });
  }
  // Version 3.8, type None, ClientInit with the shared flag.
  void connect(FedSocket& s, bool shared = true) {
    server.addSocket(&s);
    s.feed({'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '8', '\n'});
    server.processSocketEvent(&s);
    s.feed({1});
    server.processSocketEvent(&s);
    s.feed({static_cast<uint8_t>(shared)});
    server.processSocketEvent(&s);
  }
  static std::vector<uint8_t> key(rdr::U32 k, bool down) {
    return {4, static_cast<uint8_t>(down), 0, 0, uint8_t(k >> 24), uint8_t(k >> 16), uint8_t(k >> 8), uint8_t(k)};
  }
  static std::vector<uint8_t> pointer(int x, int mask) {
    return {5, static_cast<uint8_t>(mask), uint8_t(x >> 8), uint8_t(x), 0, 1};
  }
  time_t now = 5000;
  Desktop desktop;
  NoneFactory factory;
  VNCServerST server;
};

TEST_F(RfbServer, LeftTabAndKeyReleaseRules) {
  FedSocket a("10.0.0.1");
  connect(a);
  ASSERT_EQ(server.connectionOf(&a)->state(), SConnection::RFBSTATE_NORMAL);
  a.feed(key(0xfe20, true));
  server.processSocketEvent(&a);
  a.feed(key(0xfe20, false));
  server.processSocketEvent(&a);
  a.feed(key('q', false));  // never pressed
  server.processSocketEvent(&a);
  a.feed(key('w', true));
  server.processSocketEvent(&a);
  EXPECT_EQ(desktop.events, "+65505 +65289 -65505 +65505 -65289 -65505 +119 ");
  desktop.events.clear();
  server.removeSocket(&a);  // a departing client releases what it holds
  EXPECT_EQ(desktop.events, "-119 ");
}

TEST_F(RfbServer, PointerBelongsToTheClientHoldingAButton) {
  FedSocket a("10.0.0.1"), b("10.0.0.2");
  connect(a);
  connect(b);
  a.feed(pointer(10, 1));
  server.processSocketEvent(&a);
  b.feed(pointer(20, 0));
  server.processSocketEvent(&b);
  a.feed(pointer(11, 0));
  server.processSocketEvent(&a);
  b.feed(pointer(21, 0));
  server.processSocketEvent(&b);
  EXPECT_EQ(desktop.events, "p10,1 p11,0 p21,0 ");
  server.removeSocket(&a);
  server.removeSocket(&b);
}

TEST_F(RfbServer, NonSharedClientClosesTheOthers) {
  FedSocket a("10.0.0.1"), b("10.0.0.2");
  connect(a);
  connect(b, false);
  EXPECT_TRUE(a.shut);
  EXPECT_STREQ(server.connectionOf(&a)->closeReason(), "Non-shared connection requested");
  EXPECT_FALSE(b.shut);
  server.removeSocket(&a);
  server.removeSocket(&b);
}

TEST_F(RfbServer, IdleTimeoutOnTestClock) {
  FedSocket a("10.0.0.1");
  connect(a);
  EXPECT_EQ(server.checkTimeouts(), 3600 * 1000);
  now += 3000;
  EXPECT_EQ(server.checkTimeouts(), 600 * 1000);
  a.feed(pointer(1, 0));  // input moves the idle clock
  server.processSocketEvent(&a);
  EXPECT_EQ(server.checkTimeouts(), 3600 * 1000);
  now += 3600;
  EXPECT_EQ(server.checkTimeouts(), 0);
  EXPECT_STREQ(server.connectionOf(&a)->closeReason(), "Idle timeout");
  server.removeSocket(&a);
}

TEST_F(RfbServer, BlacklistedPeerGetsTheRefusal) {
  std::vector<std::unique_ptr<FedSocket>> socks;
  for (int i = 0; i < 6; i++) {
    socks.push_back(std::make_unique<FedSocket>("10.9.9.9"));
    server.addSocket(socks.back().get());
  }
  std::string refusal = socks.back()->out();
  EXPECT_EQ(refusal.substr(0, 12), "RFB 003.003\n");
  EXPECT_NE(refusal.find("Too many security failures"), std::string::npos);
  EXPECT_TRUE(socks.back()->shut);
  for (auto& s : socks) server.removeSocket(s.get());
}

TEST_F(RfbServer, UpdateRequestsAreClippedToTheFrameBuffer) {
  FedSocket a("10.0.0.1");
  connect(a);
  a.clearOut();
  // A request far larger than the 64 x 32 frame buffer.
  a.feed({3, 0, 0, 0, 0, 0, 0x10, 0, 0x10, 0});
  server.processSocketEvent(&a);
  std::string out = a.out();
  ASSERT_GE(out.size(), 16u);
  EXPECT_EQ(out[0], 0);
  // One Raw rectangle of the whole (and only the) frame buffer.
  EXPECT_EQ(out.size(), 4u + 12 + 64 * 32 * 4);
  EXPECT_EQ(static_cast<uint8_t>(out[8]), 0);
  EXPECT_EQ(static_cast<uint8_t>(out[9]), 64);
  server.removeSocket(&a);
}

// Collects what a client's reader decodes from the server's output.
class UpdateCollector : public rfb::CMsgHandler {
 public:
  UpdateCollector(const PixelFormat& pf, int w, int h) : fb(pf, w, h) {
    cp.setPF(pf);
    cp.width = w;
    cp.height = h;
  }
  void fillRect(const Rect& r, rdr::U32 pix) override {
    fb.fillRect(r, pix);
    drawn.assign_union(Region(r));
  }
  void imageRect(const Rect& r, void* p, const RectInfo&) override {
    fb.imageRect(r, p);
    drawn.assign_union(Region(r));
  }
  void framebufferUpdateEnd() override { updates++; }
  void setCursor(int w, int h, const Point& hot, void* data, void* mask) override {
    cursorSize = Point(w, h);
    cursorHotspot = hot;
    auto d = static_cast<const uint8_t*>(data);
    auto m = static_cast<const uint8_t*>(mask);
    cursorData.assign(d, d + w * h * (cp.pf().bpp / 8));
    cursorMask.assign(m, m + (w + 7) / 8 * h);
    cursors++;
  }
  void read(FedSocket& s) {
    std::string out = s.out();
    s.clearOut();
    rdr::MemInStream is(out.data(), out.size());
    rfb::CMsgReaderV3 reader(this, &is);
    while (is.checkNoWait(1)) reader.readMsg();
  }
  std::vector<uint8_t> bytes() {
    int stride;
    auto p = fb.getPixelsRW(fb.getRect(), &stride);
    return std::vector<uint8_t>(p, p + fb.dataLen());
  }
  rdr::U32 pixel(int x, int y) {
    int stride;
    const uint8_t* p = fb.getPixelsRW(fb.getRect(), &stride) + (y * stride + x) * (fb.getPF().bpp / 8);
    rdr::U32 v = 0;
    std::memcpy(&v, p, fb.getPF().bpp / 8);
    return v;
  }
  ManagedPixelBuffer fb;
  Region drawn;
  int updates = 0;
  int cursors = 0;
  Point cursorSize, cursorHotspot;
  std::vector<uint8_t> cursorData, cursorMask;
};

std::vector<uint8_t> setEncodings(const std::vector<int>& encodings) {
  rdr::MemOutStream os;
  os.writeU8(2);
  os.pad(1);
  os.writeU16(static_cast<rdr::U16>(encodings.size()));
  for (int e : encodings) os.writeS32(e);
  auto p = static_cast<const uint8_t*>(os.data());
  return std::vector<uint8_t>(p, p + os.length());
}

std::vector<uint8_t> setPixelFormat(const PixelFormat& pf) {
  rdr::MemOutStream os;
  os.writeU8(0);
  os.pad(3);
  pf.write(&os);
  auto p = static_cast<const uint8_t*>(os.data());
  return std::vector<uint8_t>(p, p + os.length());
}

std::vector<uint8_t> updateRequest(bool incremental) { return {3, static_cast<uint8_t>(incremental), 0, 0, 0, 0, 0, 64, 0, 32}; }

// Two clients in different pixel formats get the same picture, each in its
// own format (one translated, one not); with comparison on, a later change of one pixel reaches each
// as the one 16 x 16 block holding it.
TEST_F(RfbServer, ClientsInDifferentFormatsAndBlockComparison) {
  // The server's picture holds colours that 565 carries exactly; the
  // second client takes the server's own format.
  const PixelFormat f565 = rfbtest::peerFormats()[1].pf, f888 = rfbtest::peerFormats()[3].pf;
  auto picture = rfbtest::testPicture(f565, 64, 32, 3, &f888);
  desktop.pb.imageRect(desktop.pb.getRect(), picture.data());
  server.setComparison(true);
  FedSocket a("10.0.0.1"), b("10.0.0.2");
  connect(a);
  connect(b);
  a.clearOut();
  b.clearOut();
  UpdateCollector ca(f565, 64, 32), cb(f888, 64, 32);
  a.feed(setPixelFormat(f565));
  a.feed(updateRequest(false));
  server.processSocketEvent(&a);
  b.feed(setPixelFormat(f888));
  b.feed(updateRequest(false));
  server.processSocketEvent(&b);
  ca.read(a);
  cb.read(b);
  EXPECT_EQ(ca.updates, 1);
  EXPECT_EQ(cb.updates, 1);
  EXPECT_EQ(ca.bytes(), rfbtest::testPicture(f565, 64, 32, 3));
  EXPECT_EQ(cb.bytes(), picture);

  // Nothing changed: an incremental request waits.
  a.feed(updateRequest(true));
  server.processSocketEvent(&a);
  ca.read(a);
  EXPECT_EQ(ca.updates, 1);

  // One pixel changes though the desktop reports a whole row of blocks.
  desktop.pb.fillRect(Rect(20, 5, 21, 6), 0x00ff00);
  server.add_changed(Region(Rect(0, 0, 64, 16)));
  ca.drawn.clear();
  server.tryUpdate();
  ca.read(a);
  EXPECT_EQ(ca.updates, 2);
  EXPECT_TRUE(ca.drawn.equals(Region(Rect(16, 0, 32, 16))));
  server.removeSocket(&a);
  server.removeSocket(&b);
}

// A 3 x 3 cross with its hot spot in the middle: five pixels masked in,
// the corners left to the desktop.
struct CrossCursor {
  static constexpr rdr::U32 colour = 0x00ff0000;
  std::vector<rdr::U32> pixels = std::vector<rdr::U32>(9, colour);
  std::vector<uint8_t> mask = {0x40, 0xe0, 0x40};
  Point hotspot = Point(1, 1);
};

// A client that cannot draw a cursor gets it drawn into its frame, under
// the mask only; moving the cursor restores what it covered.
TEST_F(RfbServer, CursorIsDrawnIntoTheFrameForClientsWithoutOne) {
  const PixelFormat f888 = rfbtest::peerFormats()[3].pf;
  desktop.pb.fillRect(desktop.pb.getRect(), 0x000000ff);
  CrossCursor cross;
  // Before the desktop has a buffer there is no format for the cursor's
  // pixels: it is refused rather than kept as bytes of unknown meaning.
  server.setCursor(3, 3, cross.hotspot, cross.pixels.data(), cross.mask.data());
  server.setCursorPos(Point(10, 10));
  FedSocket a("10.0.0.1");
  connect(a);
  a.clearOut();
  UpdateCollector ca(f888, 64, 32);
  a.feed(setPixelFormat(f888));
  a.feed(updateRequest(false));
  server.processSocketEvent(&a);
  ca.read(a);
  ASSERT_EQ(ca.updates, 1);
  EXPECT_EQ(ca.pixel(10, 10), 0x000000ffu);

  server.setCursor(3, 3, cross.hotspot, cross.pixels.data(), cross.mask.data());
  a.feed(updateRequest(true));
  server.processSocketEvent(&a);
  ca.read(a);
  ASSERT_EQ(ca.updates, 2);
  EXPECT_EQ(ca.pixel(10, 10), CrossCursor::colour);
  EXPECT_EQ(ca.pixel(9, 10), CrossCursor::colour);
  EXPECT_EQ(ca.pixel(10, 9), CrossCursor::colour);
  EXPECT_EQ(ca.pixel(9, 9), 0x000000ffu);  // a corner outside the mask
  EXPECT_EQ(ca.pixel(20, 20), 0x000000ffu);

  // The pointer moves: the old place shows the desktop again.
  server.setCursorPos(Point(30, 20));
  a.feed(updateRequest(true));
  server.processSocketEvent(&a);
  ca.read(a);
  ASSERT_EQ(ca.updates, 3);
  EXPECT_EQ(ca.pixel(10, 10), 0x000000ffu);
  EXPECT_EQ(ca.pixel(9, 10), 0x000000ffu);
  EXPECT_EQ(ca.pixel(30, 20), CrossCursor::colour);
  EXPECT_EQ(ca.pixel(31, 20), CrossCursor::colour);
  EXPECT_EQ(ca.pixel(31, 21), 0x000000ffu);

  // Half off the buffer's corner: only the part on the buffer is drawn.
  server.setCursorPos(Point(63, 31));
  a.feed(updateRequest(true));
  server.processSocketEvent(&a);
  ca.read(a);
  ASSERT_EQ(ca.updates, 4);
  EXPECT_EQ(ca.pixel(63, 31), CrossCursor::colour);
  EXPECT_EQ(ca.pixel(62, 31), CrossCursor::colour);
  EXPECT_EQ(ca.pixel(30, 20), 0x000000ffu);
  EXPECT_EQ(ca.cursors, 0);
  server.removeSocket(&a);
}

// A client announcing the cursor pseudo-encoding gets the cursor as a
// shape in its own pixel format, and an update whose announced count holds
// it, and its frame carries no drawn cursor.
// A client announcing the cursor pseudo-encoding gets the cursor as a
// shape in its own pixel format, in an update whose announced count holds
// it; where the pointer is its own, its frame carries no drawn cursor.
TEST_F(RfbServer, ClientsWithALocalCursorGetTheShapeInTheirFormat) {
  const PixelFormat f565 = rfbtest::peerFormats()[1].pf;
  desktop.pb.fillRect(desktop.pb.getRect(), 0x00000000);
  FedSocket a("10.0.0.1");
  connect(a);
  CrossCursor cross;
  server.setCursor(3, 3, cross.hotspot, cross.pixels.data(), cross.mask.data());
  a.clearOut();
  UpdateCollector ca(f565, 64, 32);
  a.feed(setPixelFormat(f565));
  a.feed(setEncodings({0, pseudoEncodingCursor}));
  // This client moves the pointer, and the desktop's pointer follows.
  a.feed(pointer(10, 0));
  server.processSocketEvent(&a);
  server.setCursorPos(Point(10, 1));
  a.feed(updateRequest(false));
  server.processSocketEvent(&a);
  ASSERT_NO_THROW(ca.read(a));
  ASSERT_FALSE(a.shut) << server.connectionOf(&a)->closeReason();
  ASSERT_GE(ca.cursors, 1);
  EXPECT_TRUE(ca.cursorSize.equals(Point(3, 3)));
  EXPECT_TRUE(ca.cursorHotspot.equals(Point(1, 1)));
  EXPECT_EQ(ca.cursorMask, cross.mask);
  ASSERT_EQ(ca.cursorData.size(), 9u * 2);
  const uint16_t red565 = static_cast<uint16_t>(ca.cursorData[0] | ca.cursorData[1] << 8);
  EXPECT_EQ(red565, 0xf800);  // pure red, translated to 565
  EXPECT_EQ(ca.pixel(10, 1), 0u);
  EXPECT_EQ(ca.pixel(9, 1), 0u);
  server.removeSocket(&a);
}

struct Asker : VNCServerST::QueryConnectionHandler {
  VNCServerST::QueryResult answer = VNCServerST::ACCEPT;
  int asked = 0;
  VNCServerST::QueryResult queryConnection(network::Socket*, const char*, std::string* reason) override {
    asked++;
    if (answer == VNCServerST::REJECT) *reason = "Not now";
    return answer;
  }
};

// Who is asked before a client gets in, and what an answer does.
TEST_F(RfbServer, ConnectionQueryHook) {
  struct Case {
    const char* name;
    bool queryConnect, socketRequiresQuery;
    VNCServerST::QueryResult answer;
    int asked;
    SConnection::stateEnum after;
  };
  const std::vector<Case> cases = {
      {"no query configured: accepted without asking", false, false, VNCServerST::REJECT, 0,
       SConnection::RFBSTATE_NORMAL},
      {"QueryConnect on, accepted", true, false, VNCServerST::ACCEPT, 1, SConnection::RFBSTATE_NORMAL},
      {"the socket asks for a query, refused", false, true, VNCServerST::REJECT, 1,
       SConnection::RFBSTATE_CLOSING},
      {"pending waits for the answer", true, false, VNCServerST::PENDING, 1, SConnection::RFBSTATE_QUERYING},
  };
  Asker asker;
  server.setQueryConnectionHandler(&asker);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VNCServerST::queryConnect.setParam(c.queryConnect);
    asker.answer = c.answer;
    asker.asked = 0;
    FedSocket s("10.0.0.3");
    s.setRequiresQuery(c.socketRequiresQuery);
    server.addSocket(&s);
    s.feed({'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '8', '\n'});
    server.processSocketEvent(&s);
    s.feed({1});
    server.processSocketEvent(&s);
    if (c.after == SConnection::RFBSTATE_NORMAL) {
      s.feed({1});  // ClientInit follows the security result
      server.processSocketEvent(&s);
    }
    EXPECT_EQ(asker.asked, c.asked);
    EXPECT_EQ(server.connectionOf(&s)->state(), c.after);
    if (c.answer == VNCServerST::REJECT && c.asked) {
      EXPECT_NE(s.out().find("Not now"), std::string::npos);
      EXPECT_STREQ(server.connectionOf(&s)->closeReason(), "Not now");
    }
    if (c.after == SConnection::RFBSTATE_QUERYING) {
      server.approveConnection(&s, true);
      EXPECT_EQ(server.connectionOf(&s)->state(), SConnection::RFBSTATE_INITIALISATION);
      s.feed({1});
      server.processSocketEvent(&s);
      EXPECT_EQ(server.connectionOf(&s)->state(), SConnection::RFBSTATE_NORMAL);
    }
    server.removeSocket(&s);
  }
  VNCServerST::queryConnect.setParam(false);
}

}  // namespace
