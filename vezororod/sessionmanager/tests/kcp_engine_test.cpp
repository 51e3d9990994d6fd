// The KCP engine: segment bytes on the wire, delivery over a lossy,
// duplicating and reordering in-memory link with a test clock, resends,
// window probes, wrap of sequence numbers and time, send limits, and hostile
// datagrams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "vezororod/sessionmanager/kcp/kcp_engine.h"
#include "vezororod/sessionmanager/tests/kcp_link.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"

using kcptest::EncodeSegment;
using kcptest::KcpPair;
using kcptest::kSessionConv;
using kcptest::LinkOptions;
using kcptest::SegHead;
using sessiontest::Hex;
using sessiontest::ToHex;

namespace {

// A control block whose datagrams are collected instead of sent.
struct Capture {
  // Owned by this object: the constructor creates it and the destructor releases it.
  IKCPCB* kcp = nullptr;
  // One entry per output call, oldest first. They pile up until a test clears them, which is how a
  // test keeps only the output of the flush it is about to check.
  std::vector<std::vector<uint8_t>> datagrams;
  std::vector<std::string> log;

  // Registers `this` as the user pointer of the control block. The callbacks are captureless
  // lambdas, as plain function pointers are needed, so they find their way back to the object
  // through `user`. The object must therefore stay at its address while the block lives.
  explicit Capture(uint32_t conv = kSessionConv) {
    kcp = ikcp_create(conv, this);
    ikcp_setoutput(kcp, [](const uint8_t* data, int len, IKCPCB*, void* user) {
      static_cast<Capture*>(user)->datagrams.emplace_back(data, data + len);
      return 0;
    });
    // Lines arrive here only for the kinds of event enabled in `logmask`, which a test sets itself
    // when it wants to look at `log`.
    kcp->writelog = [](const char* text, IKCPCB*, void* user) { static_cast<Capture*>(user)->log.emplace_back(text); };
  }
  ~Capture() { ikcp_release(kcp); }
  // A copy would release the same control block twice, and the block's user pointer would still
  // name the first object.
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  int Input(const std::vector<uint8_t>& datagram) {
    // An exact-size copy, so a read past the end is caught.
    std::vector<uint8_t> exact(datagram);
    return ikcp_input(kcp, exact.data(), static_cast<long>(exact.size()));
  }
  // Every segment head this block has sent so far.
  std::vector<SegHead> Sent() const {
    // `heads` is reused for each datagram and then appended whole to `all`, so ParseDatagram has
    // to refill it from empty; otherwise earlier heads would be counted again.
    std::vector<SegHead> all, heads;
    for (const auto& d : datagrams) {
      EXPECT_TRUE(kcptest::ParseDatagram(d.data(), d.size(), &heads));
      all.insert(all.end(), heads.begin(), heads.end());
    }
    return all;
  }
};

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Builds a head for this session's conversation with a peer window of 128. `len` goes onto the
// wire as given, whatever payload is encoded with it, so a caller passes the payload's true size
// unless it wants a lying head.
SegHead Head(uint32_t cmd, uint32_t sn = 0, uint32_t len = 0) {
  SegHead h;
  h.conv = kSessionConv;
  h.cmd = cmd;
  h.wnd = 128;
  h.sn = sn;
  h.len = len;
  return h;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// ---- wire format ---------------------------------------------------------

// Each command, built by a real flush and compared byte for byte with the
// layout: conv, cmd, frg, wnd (16), ts, sn, una, len, all little-endian.
TEST(KcpWireTest, SegmentBytesOfEveryCommand) {
  // `produce` runs a scenario on a control block of its own and returns the datagrams it caused;
  // `expected` holds one hex string per datagram, so the number of datagrams is checked as well as
  // their bytes.
  struct Case {
    const char* name;
    std::function<std::vector<std::vector<uint8_t>>()> produce;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"data: two fragments of one message, split by a 50-byte mtu",
       [] {
         Capture c;
         // The last argument turns the congestion window off. With it on, the window would hold
         // back fragments in the first flush, and the two would not both leave at once.
         ikcp_nodelay(c.kcp, 0, 100, 0, 1);
         // An mtu of 50 less the 24-byte head leaves 26 bytes of data, so 30 bytes split into 26
         // (0x1A) and 4. The frg fields are 1 and 0, and the sn fields follow each other.
         EXPECT_EQ(0, ikcp_setmtu(c.kcp, 50));
         // Both must move together: snd_una is the oldest unacknowledged number and snd_nxt the
         // next to assign, and a gap between them would mean segments in flight. The four distinct
         // bytes make a wrong byte order visible.
         c.kcp->snd_una = c.kcp->snd_nxt = 0x01020304;
         c.kcp->rcv_nxt = 0x0A0B0C0D;
         EXPECT_EQ(0, ikcp_send(c.kcp, Bytes("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123").data(), 30));
         ikcp_update(c.kcp, 0x00C0FFEE);
         return c.datagrams;
       },
       {"44332211 51 01 2000 EEFFC000 04030201 0D0C0B0A 1A000000 4142434445464748494A4B4C4D4E4F505152535455565758595A",
        "44332211 51 00 2000 EEFFC000 05030201 0D0C0B0A 04000000 30313233"}},
      {"acknowledgement of a data segment, with the window it left",
       [] {
         Capture c;
         c.kcp->rcv_nxt = 0x01020304;
         ikcp_update(c.kcp, 0x00C0FFF5);
         SegHead d = Head(IKCP_CMD_PUSH, 0x01020304, 3);
         // A fragment number of 1 says that one more segment follows, so the message stays
         // incomplete and occupies the receive queue. That is why the acknowledgement reports a
         // window of 31 (0x1F) instead of 32.
         d.frg = 1;
         // The acknowledgement echoes this value, not the receiver's own clock of 0x00C0FFF5,
         // since the sender measures the round trip from it.
         d.ts = 0x00C0FFEE;
         EXPECT_EQ(0, c.Input(EncodeSegment(d, Bytes("abc"))));
         ikcp_flush(c.kcp);
         return c.datagrams;
       },
       {"44332211 52 00 1F00 EEFFC000 04030201 05030201 00000000"}},
      {"window probe after 7 s of a closed peer window, behind an ack in the same datagram",
       [] {
         Capture c;
         c.kcp->rcv_nxt = 0x0A0B0C0D;
         ikcp_update(c.kcp, 5000);
         SegHead closed = Head(IKCP_CMD_WINS);
         closed.wnd = 0;
         EXPECT_EQ(0, c.Input(EncodeSegment(closed)));
         ikcp_update(c.kcp, 5100);  // sees the closed window: probe in 7 s
         SegHead d = Head(IKCP_CMD_PUSH, 0x0A0B0C0D, 1);
         // Keeps the peer window closed. Each head that arrives updates that window, and the 128
         // set by Head would cancel the probe.
         d.wnd = 0;
         d.ts = 0x55667788;
         EXPECT_EQ(0, c.Input(EncodeSegment(d, Bytes("x"))));
         c.datagrams.clear();
         // 5100 + 7000 = 12100, the first moment the probe is due. The acknowledgement and the
         // probe share one datagram, so the two adjacent literals below form a single expected
         // string. The probe's ts and sn are zero and do not repeat those of the acknowledgement
         // in front of it.
         ikcp_update(c.kcp, 12100);
         return c.datagrams;
       },
       {"44332211 52 00 1F00 88776655 0D0C0B0A 0E0C0B0A 00000000"
        "44332211 53 00 1F00 00000000 00000000 0E0C0B0A 00000000"}},
      {"window report in answer to a probe",
       [] {
         Capture c;
         c.kcp->rcv_nxt = 0x0A0B0C0D;
         ikcp_update(c.kcp, 5000);
         c.datagrams.clear();
         // The probe is only noted on input; the report itself leaves with the next flush.
         EXPECT_EQ(0, c.Input(EncodeSegment(Head(IKCP_CMD_WASK))));
         ikcp_flush(c.kcp);
         return c.datagrams;
       },
       {"44332211 54 00 2000 00000000 00000000 0D0C0B0A 00000000"}},
      {"window report of a receive window above what 16 bits carry",
       [] {
         Capture c;
         // The -1 leaves the send window as it is. 70000 does not fit the 16-bit field and has to
         // be reported as 65535; cutting off the high bits would give 4464.
         ikcp_wndsize(c.kcp, -1, 70000);
         ikcp_update(c.kcp, 5000);
         c.datagrams.clear();
         EXPECT_EQ(0, c.Input(EncodeSegment(Head(IKCP_CMD_WASK))));
         ikcp_flush(c.kcp);
         return c.datagrams;
       },
       {"44332211 54 00 FFFF 00000000 00000000 00000000 00000000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = c.produce();
    ASSERT_EQ(c.expected.size(), got.size());
    // Both sides pass through ToHex, so the spaces and letter case of the expected text do not
    // matter.
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(ToHex(Hex(c.expected[i])), ToHex(got[i])) << "datagram " << i;
  }
}

TEST(KcpWireTest, NothingLeavesBeforeTheFirstUpdate) {
  Capture c;
  // With the congestion window off, the first update sends the data at once, so the empty result
  // before it can only come from the missing update.
  ikcp_nodelay(c.kcp, 1, 10, 1, 1);
  ASSERT_EQ(0, ikcp_send(c.kcp, Bytes("hello").data(), 5));
  ikcp_flush(c.kcp);
  EXPECT_TRUE(c.datagrams.empty());
  ikcp_update(c.kcp, 77);
  ASSERT_EQ(1u, c.datagrams.size());
}

// ---- sending: fragments and limits ------------------------------------------

TEST(KcpSendTest, FragmentsAndRefusals) {
  // The default mtu of 1400 leaves 1376 bytes per segment. An empty message still takes one
  // segment. 255 fragments are the most a message may have, so one byte more than 255 * 1376 gives
  // -2 and queues nothing; a negative length gives -1.
  struct Case {
    int len;
    int result;
    uint32_t segments;  // queued by this send
  };
  const Case cases[] = {
      {0, 0, 1},          {1, 0, 1},        {1376, 0, 1}, {1377, 0, 2}, {255 * 1376, 0, 255},
      {255 * 1376 + 1, -2, 0}, {-1, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    Capture s;
    // Holds at least one byte, so the pointer handed over is valid for the lengths 0 and -1 too.
    std::vector<uint8_t> data(c.len > 0 ? c.len : 1, 0x5A);
    EXPECT_EQ(c.result, ikcp_send(s.kcp, data.data(), c.len));
    EXPECT_EQ(c.segments, s.kcp->nsnd_que);
    EXPECT_EQ(c.result == 0 ? static_cast<uint32_t>(c.len) : 0u, s.kcp->nsnd_bytes);
    // Fragments count down to 0 in the last one.
    uint32_t expect_frg = c.segments;
    for (IKCPLINK* p = s.kcp->snd_queue.next; p != &s.kcp->snd_queue; p = p->next) {
      // For 1377 bytes `expect_frg` starts at 2, and the queue must read 1, then 0.
      EXPECT_EQ(--expect_frg, static_cast<IKCPSEG*>(p)->frg);
    }
  }
}

TEST(KcpSendTest, QueueOf2048SegmentsRefusesEvenASmallMessage) {
  Capture s;
  kcptest::ApplySessionParams(s.kcp);
  // Enables the log line checked below. The log must end up with a single entry, so the 2048
  // accepted sends may not write any.
  s.kcp->logmask = IKCP_LOG_SEND;
  const uint8_t byte = 1;
  for (int i = 0; i < 2048; ++i) ASSERT_EQ(0, ikcp_send(s.kcp, &byte, 1)) << i;
  EXPECT_EQ(-1, ikcp_send(s.kcp, &byte, 1));
  EXPECT_EQ(2048u, s.kcp->nsnd_que);
  EXPECT_EQ(2048u, s.kcp->nsnd_bytes);
  ASSERT_EQ(1u, s.log.size());
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. The pointer value after "kcp = " differs from run to run and is not compared.
  EXPECT_EQ(0u, s.log[0].rfind("send data: nsnd_que=2048,snd_wnd=128,kcp = ", 0)) << s.log[0];

  // The first flush moves the peer's initial window (32) into flight, which
  // makes room again.
  ikcp_update(s.kcp, 1000);
  EXPECT_EQ(32u, s.kcp->nsnd_buf);
  EXPECT_EQ(2016u, s.kcp->nsnd_que);
  EXPECT_EQ(0, ikcp_send(s.kcp, &byte, 1));
  // Counts what is in flight as well as what is queued: 32 + 2017.
  EXPECT_EQ(2049, ikcp_waitsnd(s.kcp));
}

TEST(KcpSendTest, AtMost32InFlightBeforeThePeerSpeaks) {
  Capture s;
  kcptest::ApplySessionParams(s.kcp);
  const uint8_t byte = 7;
  for (int i = 0; i < 100; ++i) ASSERT_EQ(0, ikcp_send(s.kcp, &byte, 1));
  // The ten updates span 90 ms, less than the first time-out, and no acknowledgement arrives.
  // Later flushes must not move more segments than the first did: 32 stay in flight and 68 wait.
  for (uint32_t t = 1000; t < 1100; t += 10) ikcp_update(s.kcp, t);
  EXPECT_EQ(32u, s.kcp->nsnd_buf);
  EXPECT_EQ(68u, s.kcp->nsnd_que);
}

TEST(KcpSendTest, MessageWithoutDataTravelsAsZeros) {
  KcpPair pair(LinkOptions{});
  // Dirty the heap first, so that uninitialised data would not be zero.
  { std::vector<uint8_t> junk(4096, 0xCC); }
  // A null buffer with a positive length is accepted, and the receiver must see zeros. 3000 bytes
  // take three segments (1376, 1376 and 248), so each of them has to be cleared.
  ASSERT_EQ(0, ikcp_send(pair.kcp(0), nullptr, 3000));
  pair.Step(200);
  const auto got = pair.Receive(1);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(std::vector<uint8_t>(3000, 0), got[0]);
}

TEST(KcpSendTest, StreamModeFillsTheLastSegmentAndKeepsTheCount) {
  Capture s;
  // In stream mode message boundaries vanish: a send first fills the free room of the last queued
  // segment, and the fragment number is 0 throughout.
  s.kcp->stream = 1;
  std::vector<uint8_t> data(2000, 0x11);
  ASSERT_EQ(0, ikcp_send(s.kcp, data.data(), 100));
  ASSERT_EQ(0, ikcp_send(s.kcp, data.data(), 2000));  // 1276 top up the first, 724 more
  EXPECT_EQ(2u, s.kcp->nsnd_que);
  EXPECT_EQ(2100u, s.kcp->nsnd_bytes);
  EXPECT_EQ(1376u, static_cast<IKCPSEG*>(s.kcp->snd_queue.next)->len);
  EXPECT_EQ(0u, static_cast<IKCPSEG*>(s.kcp->snd_queue.prev)->frg);
  // `nsnd_bytes` is a running total. Recounting the queued segments catches a top-up that was not
  // added, or was added twice.
  EXPECT_EQ(kcptest::QueuedBytes(s.kcp), s.kcp->nsnd_bytes);
}

// ---- receiving -----------------------------------------------------------

TEST(KcpRecvTest, WholeMessagesOnlyAndPeeking) {
  Capture r;
  ikcp_update(r.kcp, 100);
  // Makes one data segment whose `len` is taken from its text.
  auto frag = [](uint32_t sn, uint32_t frg, const std::string& text) {
    SegHead h = Head(IKCP_CMD_PUSH, sn, static_cast<uint32_t>(text.size()));
    h.frg = frg;
    return EncodeSegment(h, Bytes(text));
  };
  uint8_t out[32] = {};
  EXPECT_EQ(-1, ikcp_recv(r.kcp, out, sizeof(out)));
  ASSERT_EQ(0, r.Input(Concat({frag(0, 2, "abc"), frag(1, 1, "defg")})));
  // The first segment has frg 2, so three segments are needed and two are there. The size query
  // reports this as -1, while a receive tells an incomplete message (-2) from an empty queue (-1).
  EXPECT_EQ(-1, ikcp_peeksize(r.kcp));
  EXPECT_EQ(-2, ikcp_recv(r.kcp, out, sizeof(out)));
  ASSERT_EQ(0, r.Input(frag(2, 0, "hijkl")));
  EXPECT_EQ(12, ikcp_peeksize(r.kcp));
  // The message has 3 + 4 + 5 = 12 bytes. A buffer one byte short gives -3 and must leave the
  // message queued for the calls that follow.
  EXPECT_EQ(-3, ikcp_recv(r.kcp, out, 11));
  EXPECT_EQ(12, ikcp_recv(r.kcp, out, -12));  // peek: stays queued
  EXPECT_EQ(3u, r.kcp->nrcv_que);
  // Wipes what the peek left behind, so that the text compared below can only come from the real
  // receive.
  std::memset(out, 0, sizeof(out));
  EXPECT_EQ(12, ikcp_recv(r.kcp, out, sizeof(out)));
  EXPECT_EQ("abcdefghijkl", std::string(reinterpret_cast<char*>(out), 12));
  EXPECT_EQ(0u, r.kcp->nrcv_que);
  EXPECT_EQ(-1, ikcp_recv(r.kcp, out, sizeof(out)));
}

TEST(KcpRecvTest, WindowEdgesOfReceivedData) {
  struct Case {
    const char* name;
    uint32_t sn;       // relative to rcv_nxt
    bool acked;
    bool stored;
  };
  // Data that was already delivered is acknowledged again, since the peer repeats it when the
  // first acknowledgement was lost. Data beyond the window gets no acknowledgement, as that would
  // make the peer drop a segment that was not stored.
  const Case cases[] = {
      {"next expected", 0, true, true},
      {"last in window", 127, true, true},
      {"first beyond the window", 128, false, false},
      {"far beyond", 0x40000000, false, false},
      {"already delivered", static_cast<uint32_t>(-1), true, false},
      {"long ago", static_cast<uint32_t>(-100000), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Capture r;
    kcptest::ApplySessionParams(r.kcp);
    // The sums below are modulo 2^32: the last number in the window is 0xFFFFFFC0 + 127 = 0x3F,
    // and the first beyond it is 0x40. Comparing numbers by plain size would reject the part after
    // the wrap.
    r.kcp->rcv_nxt = 0xFFFFFFC0;  // the window spans the wrap
    ikcp_update(r.kcp, 100);
    r.datagrams.clear();
    ASSERT_EQ(0, r.Input(EncodeSegment(Head(IKCP_CMD_PUSH, 0xFFFFFFC0 + c.sn, 1), {9})));
    // The next expected segment moves on to the queue while one ahead of a gap waits in the
    // buffer, so only the sum of the two tells whether it was kept.
    EXPECT_EQ(c.stored ? 1u : 0u, r.kcp->nrcv_buf + r.kcp->nrcv_que);
    ikcp_flush(r.kcp);
    const auto sent = r.Sent();
    EXPECT_EQ(c.acked ? 1u : 0u, sent.size());
    if (c.acked && !sent.empty()) {
      EXPECT_EQ(0xFFFFFFC0 + c.sn, sent[0].sn);
    }
  }
}

// ---- the link ------------------------------------------------------------

// Sends `count` numbered messages of 1 .. max_size bytes from each side that
// `sides` names, and checks that the other side gets each once, in order,
// intact. Gives up after `limit_ms` of test time.
void Transfer(KcpPair& pair, int count, int max_size, uint32_t seed, int sides, uint32_t limit_ms) {
  struct Stream {
    std::vector<std::vector<uint8_t>> messages;
    size_t next_send = 0;
    size_t next_recv = 0;
  };
  std::mt19937 rng(seed);
  Stream streams[2];
  for (int side = 0; side < 2; ++side) {
    if ((sides & (1 << side)) == 0) continue;
    for (int i = 0; i < count; ++i) {
      std::vector<uint8_t> m(1 + rng() % max_size);
      for (auto& b : m) b = static_cast<uint8_t>(rng());
      // Stamps the index into the message, so that two messages of at least 4 bytes cannot be
      // equal and a swap or repeat shows up.
      if (m.size() >= 4) std::memcpy(m.data(), &i, 4);
      streams[side].messages.push_back(std::move(m));
    }
  }
  const uint32_t start = pair.now();
  // A side that was not asked to send has 0 of 0 messages and counts as finished from the start.
  auto done = [&] {
    return streams[0].next_recv == streams[0].messages.size() && streams[1].next_recv == streams[1].messages.size();
  };
  uint32_t steps = 0;
  // The unsigned difference gives the elapsed time even when the clock wraps between the two
  // readings.
  while (!done() && pair.now() - start < limit_ms) {
    for (int side = 0; side < 2; ++side) {
      Stream& s = streams[side];
      IKCPCB* k = pair.kcp(side);
      // Feeds the sender only while fewer than 256 segments are waiting. This stays well below the
      // 2048 at which a send is refused, so each send here must succeed.
      while (s.next_send < s.messages.size() && ikcp_waitsnd(k) < 256) {
        const auto& m = s.messages[s.next_send];
        ASSERT_EQ(0, ikcp_send(k, m.data(), static_cast<int>(m.size())));
        ++s.next_send;
      }
    }
    pair.Step(1);
    for (int side = 0; side < 2; ++side) {
      Stream& s = streams[side];
      // Messages that `side` sent come out at the other end, 1 - side.
      for (auto& got : pair.Receive(1 - side)) {
        ASSERT_LT(s.next_recv, s.messages.size()) << "more messages than were sent";
        ASSERT_EQ(s.messages[s.next_recv], got) << "message " << s.next_recv << " from side " << side;
        ++s.next_recv;
      }
    }
    if (++steps % 16 == 0) {
      for (int side = 0; side < 2; ++side) {
        const IKCPCB* k = pair.kcp(side);
        ASSERT_EQ(kcptest::QueuedBytes(k), k->nsnd_bytes);
        ASSERT_LE(k->nrcv_buf, k->rcv_wnd);
        // An unfinished message may hold up to 256 segments in the queue even when the window is
        // smaller, hence the larger of the two bounds.
        ASSERT_LE(k->nrcv_que, std::max(k->rcv_wnd, 256u));
      }
    }
  }
  ASSERT_TRUE(done()) << "delivered " << streams[0].next_recv << "/" << streams[0].messages.size() << " and "
                      << streams[1].next_recv << "/" << streams[1].messages.size() << " in " << limit_ms << " ms";
  // Everything acknowledged in the end.
  pair.Step(2000, 10);
  for (int side = 0; side < 2; ++side) {
    EXPECT_EQ(0, ikcp_waitsnd(pair.kcp(side)));
    EXPECT_EQ(0u, pair.kcp(side)->nsnd_bytes);
  }
}

// Messages of 1 byte up to 255 fragments, in order, with the sessions'
// windows (128) and with the defaults (32): a message may have more
// fragments than the receiver's window.
TEST(KcpLinkTest, DeliversEverySizeInOrder) {
  // The sizes lie around the edges: one segment (1375 to 1377 bytes), the session window of 128
  // segments and one byte more, and the limit of 255 fragments. All ten together make 569
  // segments, so they can be queued at once without a refusal.
  const int sizes[] = {1, 2, 1375, 1376, 1377, 3 * 1376, 65536, 128 * 1376, 128 * 1376 + 1, 255 * 1376};
  for (bool session_params : {true, false}) {
    SCOPED_TRACE(session_params ? "session windows" : "default windows");
    KcpPair pair(LinkOptions{}, 1000, session_params);
    std::mt19937 rng(5);
    std::vector<std::vector<uint8_t>> sent;
    for (int size : sizes) {
      std::vector<uint8_t> m(static_cast<size_t>(size));
      for (auto& b : m) b = static_cast<uint8_t>(rng());
      ASSERT_EQ(0, ikcp_send(pair.kcp(0), m.data(), size)) << size;
      sent.push_back(std::move(m));
    }
    std::vector<std::vector<uint8_t>> got;
    // `i` counts milliseconds of test time, so an engine that stalls ends the loop after 60 s
    // instead of hanging the test.
    for (int i = 0; i < 60000 && got.size() < sent.size(); i += 10) {
      pair.Step(10);
      for (auto& m : pair.Receive(1)) got.push_back(std::move(m));
    }
    ASSERT_EQ(sent.size(), got.size());
    for (size_t i = 0; i < sent.size(); ++i) EXPECT_TRUE(sent[i] == got[i]) << "message of " << sizes[i] << " bytes";
    EXPECT_LE(pair.largest_datagram, 1400u);
  }
}

TEST(KcpLinkTest, LossDuplicationAndReorderingDeliverExactlyOnceInOrder) {
  struct Case {
    double loss;
    double duplicate;
    double reorder;
    uint32_t seed;
  };
  const Case cases[] = {{0.10, 0.05, 0.10, 1}, {0.20, 0.10, 0.20, 2}, {0.30, 0.10, 0.30, 3}, {0.25, 0.30, 0.50, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "loss " << c.loss << " seed " << c.seed);
    LinkOptions options;
    options.loss = c.loss;
    options.duplicate = c.duplicate;
    options.reorder = c.reorder;
    options.seed = c.seed;
    KcpPair pair(options);
    Transfer(pair, 300, 5000, c.seed, 3, 120000);
  }
}

// Sequence numbers of both directions and the clock all pass 0xFFFFFFFF
// during the transfer.
TEST(KcpLinkTest, SequenceAndTimeWrap) {
  LinkOptions options;
  options.loss = 0.1;
  options.reorder = 0.1;
  options.seed = 9;
  KcpPair pair(options, 0xFFFFFFFFu - 1500);
  IKCPCB* a = pair.kcp(0);
  IKCPCB* b = pair.kcp(1);
  // Each sender's numbers must equal what the other side expects next, or the receiver would take
  // the data for old or out of window. Side a starts at 0xFFFFFFC3 and reaches 0 after 61
  // segments, side b after 16. With 200 messages each, both are certain to wrap.
  a->snd_una = a->snd_nxt = b->rcv_nxt = 0xFFFFFFFFu - 60;
  b->snd_una = b->snd_nxt = a->rcv_nxt = 0xFFFFFFF0u;
  Transfer(pair, 200, 3000, 9, 3, 60000);
  // The numbers started close to 2^32, so a small value now shows that they passed it.
  EXPECT_LT(a->snd_nxt, 0x10000u);
  EXPECT_LT(b->snd_nxt, 0x10000u);
  EXPECT_LT(pair.now(), 0x1000000u);
}

// After one acknowledgement datagram for later segments, the skipped ones
// are resent at the next flush, long before their time-out.
TEST(KcpResendTest, FastResendAfterSkippingAcknowledgements) {
  struct Case {
    int fastresend;
    std::vector<std::vector<uint32_t>> acks;  // sn acknowledged, per datagram
    std::vector<uint32_t> resent;
  };
  // Segments 0, 1 and 2 are in flight. An acknowledgement of 2 skips 0 and 1 once. With a
  // threshold of 2 that is not enough, but a second datagram acknowledging 2 again makes it two
  // skips. A threshold of 0 switches fast resends off.
  const Case cases[] = {
      {1, {{2}}, {0, 1}},
      {1, {{1, 2}}, {0}},  // one datagram counts once
      {2, {{2}}, {}},
      {2, {{2}, {2}}, {0, 1}},
      {0, {{2}, {2}, {2}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "fastresend " << c.fastresend << ", " << c.acks.size() << " datagrams");
    Capture s;
    kcptest::ApplySessionParams(s.kcp);
    s.kcp->fastresend = c.fastresend;
    ikcp_update(s.kcp, 1000);
    std::vector<uint8_t> m(1376, 1);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(0, ikcp_send(s.kcp, m.data(), 1376));
    ikcp_update(s.kcp, 1010);
    ASSERT_EQ(3u, s.Sent().size());
    // Forgets the first transmissions, so that the data segments seen later are resends.
    s.datagrams.clear();
    for (const auto& sns : c.acks) {
      std::vector<uint8_t> datagram;
      for (uint32_t sn : sns) {
        SegHead ack = Head(IKCP_CMD_ACK, sn);
        ack.ts = 1010;
        const auto bytes = EncodeSegment(ack);
        datagram.insert(datagram.end(), bytes.begin(), bytes.end());
      }
      ASSERT_EQ(0, s.Input(datagram));
    }
    // 10 ms after the segments left, far short of their time-out, so what is resent now is due to
    // the skip count alone.
    ikcp_update(s.kcp, 1020);
    std::vector<uint32_t> resent;
    for (const SegHead& h : s.Sent()) {
      if (h.cmd == IKCP_CMD_PUSH) resent.push_back(h.sn);
    }
    EXPECT_EQ(c.resent, resent);
  }
}

TEST(KcpResendTest, TimeOutResendsAndRoundTripEstimate) {
  KcpPair pair(LinkOptions{});
  bool drop = true;
  int data_from_a = 0;
  // A true result lets a datagram through. Data from side 0 is counted before the decision, so
  // dropped transmissions count too.
  pair.filter = [&](int from, const std::vector<uint8_t>& d, uint32_t) {
    std::vector<SegHead> heads;
    kcptest::ParseDatagram(d.data(), d.size(), &heads);
    if (from == 0 && !heads.empty() && heads[0].cmd == IKCP_CMD_PUSH) ++data_from_a;
    return !(drop && from == 0);
  };
  const uint8_t byte = 3;
  ASSERT_EQ(0, ikcp_send(pair.kcp(0), &byte, 1));
  pair.Step(150);
  EXPECT_EQ(1, data_from_a);  // first time-out is 200 ms before any round trip
  pair.Step(100);
  EXPECT_EQ(2, data_from_a);
  drop = false;
  pair.Step(400);
  ASSERT_EQ(1u, pair.Receive(1).size());
  EXPECT_EQ(0, ikcp_waitsnd(pair.kcp(0)));
  // One round trip of 10 ms on the wire, plus up to a flush interval.
  EXPECT_GE(pair.kcp(0)->rx_srtt, 10);
  EXPECT_LE(pair.kcp(0)->rx_srtt, 25);
  EXPECT_GE(pair.kcp(0)->rx_rto, 30);
}

// A receiver that does not read closes its window; the sender probes after
// 7 s, then 10.5 s and 15.75 s later, and resumes once the window opens.
TEST(KcpProbeTest, ClosedWindowIsProbedLessAndLessOften) {
  KcpPair pair(LinkOptions{});
  std::vector<uint32_t> probes, reports;
  uint32_t closed_at = 0;
  pair.filter = [&](int from, const std::vector<uint8_t>& d, uint32_t now) {
    std::vector<SegHead> heads;
    EXPECT_TRUE(kcptest::ParseDatagram(d.data(), d.size(), &heads));
    for (const SegHead& h : heads) {
      if (from == 0 && h.cmd == IKCP_CMD_WASK) probes.push_back(now);
      if (from == 1 && h.cmd == IKCP_CMD_WINS) reports.push_back(now);
      // The filter sees a datagram when it is sent. Adding the 5 ms on the wire gives the moment
      // side 0 learns of the closed window, from which its 7 s run.
      if (from == 1 && h.wnd == 0 && closed_at == 0) closed_at = now + 5;  // arrival
    }
    return true;
  };
  const uint8_t byte = 1;
  // 140 messages against a window of 128: the receiver fills up and 12 stay behind at the sender.
  for (int i = 0; i < 140; ++i) ASSERT_EQ(0, ikcp_send(pair.kcp(0), &byte, 1));
  pair.Step(100);
  EXPECT_EQ(128u, pair.kcp(1)->nrcv_que);
  EXPECT_EQ(0u, pair.kcp(0)->rmt_wnd);
  ASSERT_NE(0u, closed_at);
  // Each wait is one and a half times the last: 7000 + 10500 + 15750 = 33250 ms. 34000 ms
  // therefore covers three probes, and the fourth is still more than 20 s away.
  pair.Step(34000);
  ASSERT_EQ(3u, probes.size());
  EXPECT_NEAR(static_cast<double>(probes[0] - closed_at), 7000.0, 10.0);
  EXPECT_NEAR(static_cast<double>(probes[1] - probes[0]), 10500.0, 10.0);
  EXPECT_NEAR(static_cast<double>(probes[2] - probes[1]), 15750.0, 10.0);
  EXPECT_EQ(3u, reports.size());  // each probe answered, window still 0
  EXPECT_EQ(12, ikcp_waitsnd(pair.kcp(0)));

  // Reading reopens the window; the receiver says so unasked.
  EXPECT_EQ(128u, pair.Receive(1).size());
  pair.Step(100);
  EXPECT_EQ(4u, reports.size());
  EXPECT_EQ(12u, pair.Receive(1).size());
  EXPECT_EQ(0, ikcp_waitsnd(pair.kcp(0)));
  // Back to 0, so the next closed window starts again with a wait of 7 s.
  EXPECT_EQ(0u, pair.kcp(0)->probe_wait);
}

TEST(KcpDeadLinkTest, StateTurnsAllOnesAtTheTwentiethTransmission) {
  KcpPair pair(LinkOptions{});
  // Nothing from side 0 arrives, so its single segment can only time out again and again.
  pair.filter = [](int from, const std::vector<uint8_t>&, uint32_t) { return from != 0; };
  const uint8_t byte = 1;
  ASSERT_EQ(0, ikcp_send(pair.kcp(0), &byte, 1));
  IKCPCB* a = pair.kcp(0);
  for (int i = 0; i < 10000 && a->state == 0; ++i) {
    pair.Step(10, 10);
    // Until the first flush the segment is not in `snd_buf`, and `next` would then be the list
    // head itself, which is not an IKCPSEG.
    if (a->nsnd_buf != 0) {
      const uint32_t xmit = static_cast<IKCPSEG*>(a->snd_buf.next)->xmit;
      ASSERT_EQ(xmit >= 20 ? 0xFFFFFFFFu : 0u, a->state) << "after " << xmit << " transmissions";
    }
  }
  EXPECT_EQ(0xFFFFFFFFu, a->state);
  EXPECT_EQ(20u, static_cast<IKCPSEG*>(a->snd_buf.next)->xmit);
}

// ---- update and check --------------------------------------------------------

TEST(KcpClockTest, CheckSaysWhenTheNextUpdateIsDue) {
  Capture c;
  kcptest::ApplySessionParams(c.kcp);
  EXPECT_EQ(123u, ikcp_check(c.kcp, 123));  // before the first update: now
  struct Case {
    uint32_t start;
    uint32_t ask;
    uint32_t due;
  };
  // The flush interval is 10 ms, so a block started at 1000 flushes next at 1010. A clock that is
  // 20000 ms off in either direction makes an update due at once. Across the wrap, 0xFFFFFFFA + 10
  // is 4.
  const Case cases[] = {
      {1000, 1001, 1010},                    // idle: the next flush
      {1000, 1010, 1010},                    // flush time reached
      {1000, 1000u + 20000u, 1000u + 20000u},    // clock jumped ahead
      {1000, 1000u - 20000u, 1000u - 20000u},    // clock jumped back
      {0xFFFFFFFA, 0xFFFFFFFB, 0x00000004},  // next flush lies past the wrap
      {0xFFFFFFFA, 0x00000004, 0x00000004},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.start << " " << k.ask);
    Capture c2;
    kcptest::ApplySessionParams(c2.kcp);
    ikcp_update(c2.kcp, k.start);
    EXPECT_EQ(k.due, ikcp_check(c2.kcp, k.ask));
  }
}

TEST(KcpClockTest, CheckFollowsTheEarliestResend) {
  Capture c;
  kcptest::ApplySessionParams(c.kcp);
  c.kcp->interval = 5000;  // so that the resend time, not the flush, decides
  // This update flushes and sets the next flush 5000 ms ahead, at 4744 after the wrap, which is
  // later than the resend that must win.
  ikcp_update(c.kcp, 0xFFFFFF00);
  const uint8_t byte = 1;
  ASSERT_EQ(0, ikcp_send(c.kcp, &byte, 1));
  ikcp_flush(c.kcp);
  const uint32_t resend = static_cast<IKCPSEG*>(c.kcp->snd_buf.next)->resendts;  // 200 ms on, past the wrap
  EXPECT_EQ(resend, ikcp_check(c.kcp, 0xFFFFFF00 + 1));
  EXPECT_EQ(resend, ikcp_check(c.kcp, resend));
}

// ---- hostile datagrams ---------------------------------------------------------

TEST(KcpInputTest, MalformedDatagramsAreRefusedWithTheirCode) {
  const auto good = EncodeSegment(Head(IKCP_CMD_PUSH, 0, 3), Bytes("abc"));
  // Writes a head that claims `len` bytes in front of `actual` real ones.
  auto with_len = [](uint32_t len, size_t actual) {
    return EncodeSegment(Head(IKCP_CMD_PUSH, 0, len), std::vector<uint8_t>(actual, 0x77));
  };
  auto with_cmd = [](uint32_t cmd) { return EncodeSegment(Head(cmd)); };
  SegHead foreign = Head(IKCP_CMD_PUSH, 1, 1);
  foreign.conv = 0x11223345;
  struct Case {
    const char* name;
    std::vector<uint8_t> datagram;
    int result;
    size_t delivered;
  };
  // The codes are -1 for a datagram shorter than a head or a foreign conversation, -2 for a length
  // beyond the data, and -3 for a command outside 81 to 84. 0xFFFFFFE8 + 24 is 0 in 32 bits, so a
  // check by a 32-bit sum would pass it. Segments in front of a fault still count, and a tail
  // shorter than a head is ignored.
  const std::vector<Case> cases = {
      {"empty", {}, -1, 0},
      {"23 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 23), -1, 0},
      {"foreign conv", EncodeSegment(foreign, {1}), -1, 0},
      {"len one past the end", with_len(4, 3), -2, 0},
      {"len 2^31", with_len(0x80000000u, 8), -2, 0},
      {"len that wraps the offset", with_len(0xFFFFFFE8u, 8), -2, 0},
      {"len all ones", with_len(0xFFFFFFFFu, 0), -2, 0},
      {"command 0", with_cmd(0), -3, 0},
      {"command 80", with_cmd(80), -3, 0},
      {"command 85", with_cmd(85), -3, 0},
      {"command 255", with_cmd(255), -3, 0},
      {"stray bytes after a segment", Concat({good, std::vector<uint8_t>(10, 0xEE)}), 0, 1},
      {"good, then len past the end", Concat({good, with_len(100, 10)}), -2, 1},
      {"good, then foreign conv", Concat({good, EncodeSegment(foreign, {1})}), -1, 1},
      {"good, then command 99", Concat({good, with_cmd(99)}), -3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Capture r;
    kcptest::ApplySessionParams(r.kcp);
    ikcp_update(r.kcp, 100);
    const uint32_t rmt_wnd = r.kcp->rmt_wnd;
    EXPECT_EQ(c.result, r.Input(c.datagram));
    uint8_t out[16];
    size_t delivered = 0;
    while (ikcp_recv(r.kcp, out, sizeof(out)) >= 0) ++delivered;
    EXPECT_EQ(c.delivered, delivered);
    if (c.delivered == 0) {
      // The heads announce a window of 128, which differs from the initial 32, so a head that was
      // applied before being checked would show here.
      EXPECT_EQ(rmt_wnd, r.kcp->rmt_wnd);  // the faulty head had no effect
    }
  }
  // A null buffer and a negative length are refused with -1 before anything is read.
  Capture r;
  EXPECT_EQ(-1, ikcp_input(r.kcp, nullptr, 100));
  EXPECT_EQ(-1, ikcp_input(r.kcp, good.data(), -5));
}

// A flood of segments that all ask for an acknowledgement, between two
// flushes, cannot grow the pending list without bound.
TEST(KcpInputTest, PendingAcknowledgementsAreBounded) {
  Capture r;
  kcptest::ApplySessionParams(r.kcp);
  r.kcp->rcv_nxt = 1000;
  ikcp_update(r.kcp, 100);
  std::vector<uint8_t> datagram;
  // Each segment carries number 5 while 1000 is expected next, so it is an old duplicate that is
  // not stored but still asks for an acknowledgement. Ten such datagrams ask for 20000.
  for (int i = 0; i < 2000; ++i) {
    const auto seg = EncodeSegment(Head(IKCP_CMD_PUSH, 5));  // delivered long ago
    datagram.insert(datagram.end(), seg.begin(), seg.end());
  }
  for (int i = 0; i < 10; ++i) ASSERT_EQ(0, r.Input(datagram));
  EXPECT_EQ(IKCP_ACK_LIMIT, r.kcp->ackcount);
  EXPECT_LE(r.kcp->ackblock, IKCP_ACK_LIMIT);
  r.datagrams.clear();
  ikcp_flush(r.kcp);
  // Each pending acknowledgement becomes one head of 24 bytes, so a datagram of 1400 bytes holds
  // up to 58 and the flush has to spread them over several.
  EXPECT_EQ(IKCP_ACK_LIMIT, r.Sent().size());
  EXPECT_EQ(0u, r.kcp->ackcount);
  for (const auto& d : r.datagrams) EXPECT_LE(d.size(), 1400u);
}

// A forged `ts` in an acknowledgement claims a round trip of almost 2^31 ms;
// the estimate stays at the time-out ceiling instead of overflowing.
TEST(KcpInputTest, ForgedRoundTripCannotOverflowTheEstimate) {
  Capture s;
  kcptest::ApplySessionParams(s.kcp);
  ikcp_update(s.kcp, 0x70000000);
  for (int i = 0; i < 5; ++i) {
    SegHead ack = Head(IKCP_CMD_ACK, 0);
    // The subtraction gives 0xF0000010 as an unsigned value. The engine's clock minus that is
    // 0x7FFFFFF0 modulo 2^32, the largest kind of round trip that still looks positive.
    ack.ts = 0x70000000 - 0x7FFFFFF0;
    ASSERT_EQ(0, s.Input(EncodeSegment(ack)));
  }
  EXPECT_EQ(60000, s.kcp->rx_srtt);
  EXPECT_EQ(60000, s.kcp->rx_rto);
  EXPECT_GE(s.kcp->rx_rttval, 0);
}

// A peer that claims 255 more fragments in every segment holds at most 256
// segments in the queue; whatever it sends, the receiver's lists stay
// within their windows.
TEST(KcpInputTest, FragmentCountsCannotGrowTheQueue) {
  Capture r;  // default windows: 32
  ikcp_update(r.kcp, 100);
  // Each segment says that 255 more follow, so no message ends. The queue may go past the window
  // of 32 for an unfinished message, but it stops at 256. Later segments wait in the buffer up to
  // the window, and the rest are turned away.
  for (uint32_t sn = 0; sn < 600; ++sn) {
    SegHead h = Head(IKCP_CMD_PUSH, sn, 2);
    h.frg = 255;
    r.Input(EncodeSegment(h, {1, 2}));
    ASSERT_LE(r.kcp->nrcv_que, 256u);
    ASSERT_LE(r.kcp->nrcv_buf, 32u);
    ikcp_flush(r.kcp);
  }
  EXPECT_EQ(256u, r.kcp->nrcv_que);
  // The claimed message is now "complete" by count: it is taken as one,
  // and the queue drains.
  std::vector<uint8_t> out(4096);
  // 256 segments of 2 bytes each.
  EXPECT_EQ(512, ikcp_recv(r.kcp, out.data(), static_cast<int>(out.size())));
  // Taking the message makes room, into which buffered segments may move at once, so the queue
  // need not be empty.
  EXPECT_LT(r.kcp->nrcv_que, 256u);
}

// Shrinking the mtu below segments already queued does not overrun the
// assembly area; those segments go out whole once.
TEST(KcpInputTest, SmallerMtuAfterQueueingStaysInsideTheBuffer) {
  KcpPair pair(LinkOptions{});
  // Three full segments, cut for the mtu of 1400 in force at this moment. A later change does not
  // cut them again, so each still needs 1400 bytes with its head when the mtu is 100.
  std::vector<uint8_t> m(1376 * 3, 0x42);
  ASSERT_EQ(0, ikcp_send(pair.kcp(0), m.data(), static_cast<int>(m.size())));
  // The accepted range starts at 50 and ends below 65536; both calls lie just outside it and are
  // refused with -1.
  EXPECT_EQ(-1, ikcp_setmtu(pair.kcp(0), 49));
  EXPECT_EQ(-1, ikcp_setmtu(pair.kcp(0), 65536));
  ASSERT_EQ(0, ikcp_setmtu(pair.kcp(0), 100));
  pair.Step(100);
  const auto got = pair.Receive(1);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(m, got[0]);
}

}  // namespace
