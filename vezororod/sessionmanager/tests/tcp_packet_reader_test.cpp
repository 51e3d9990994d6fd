// CTcpPacketReader: reassembly of every split of a stream, head checks that
// stay failed until cleared, socket changes, callbacks that keep or clear.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vezororod/framework/com_ptr.h"
#include "vezororod/sessionmanager/packet/session_packet.h"
#include "vezororod/sessionmanager/packet/tcp_packet_reader.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"

using FRAMEWORKSDK::ComPtr;
using sessiontest::BufferBytes;
using sessiontest::Hex;
using sessiontest::ToHex;

namespace {

const uint16_t kOwnId = 1;
const uint32_t kSock = 300;

// One offer of a packet to the callback. The bytes are copied during the call, so they stay
// comparable whatever the reader does with its buffer later.
struct Delivered {
  uint16_t dst;
  std::vector<uint8_t> bytes;
  uint64_t user;
};

// Notes an offer before asking on_packet for the answer, so refused and held packets are listed
// too, and a held packet that is offered again appears once more. Without on_packet it answers
// kTaken.
class Recorder : public ITcpPacketCallback {
 public:
  std::vector<Delivered> packets;
  std::function<TcpPacketAnswer(IWBuffer*)> on_packet;  // optional extra behaviour

  TcpPacketAnswer OnTcpPacket(uint16_t dst, WNET_EVENT* event, IWBuffer* packet, uint64_t user) override {
    packets.push_back({dst, BufferBytes(packet), user});
    return on_packet ? on_packet(packet) : TcpPacketAnswer::kTaken;
  }
};

class TcpPacketReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(reader_.Init(&pool_.allocator, &recorder_));
    reader_.SetVersion(SESSION_VERSION);
    reader_.SetSessionType(SESSIONTYPE_RELIABLE);
  }

  // Plays one network event. The copy is gone when Feed returns, so the reader has to store
  // whatever part of a packet it still needs. Empty input becomes a null pointer with length 0,
  // and a different `sock` stands for a new connection.
  BOOL Feed(const std::vector<uint8_t>& bytes, uint32_t sock = kSock) {
    // A block of exactly the event's size, so any over-read is caught.
    std::vector<uint8_t> copy = bytes;
    WNET_EVENT event{};
    event.nEventType = WNET_EVENT_TCP_DATA;
    event.nSockID = sock;
    event.pData = copy.empty() ? nullptr : copy.data();
    event.nDataLen = static_cast<uint32_t>(copy.size());
    return reader_.Process(&event, kOwnId);
  }

  // Members are destroyed in reverse order: the reader goes first, while the callback and the pool
  // it was given still exist.
  sessiontest::TestPool pool_;
  Recorder recorder_;
  CTcpPacketReader reader_;
};

// Three packets from the server to session 1: heartbeat, data (seq 5,
// "abc"), data ack; one of only a head among them.
const std::vector<std::vector<uint8_t>> kThree = {
    Hex("00 05 00 01 63"),
    Hex("00 0A 00 01 03 00 05 61 62 63"),
    Hex("00 08 00 01 53 01 00 05"),
};

// For kThree this gives 5 + 10 + 8 = 23 bytes. The first two bytes of a packet are its whole size,
// head included, high byte first; then come two bytes of destination and one byte with the type in
// the high half and the version in the low half.
std::vector<uint8_t> Joined(const std::vector<std::vector<uint8_t>>& packets) {
  std::vector<uint8_t> all;
  for (const auto& p : packets) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The 23 bytes have 22 inner cut points, so this runs the uncut stream, 22 single cuts, 22 * 21 /
// 2 = 231 pairs of cuts, and one run a byte at a time.
TEST_F(TcpPacketReaderTest, ReassemblesEverySplitOfAThreePacketStream) {
  const std::vector<uint8_t> stream = Joined(kThree);
  const size_t n = stream.size();
  // Restarts the reader and the record, feeds the pieces between the cuts and compares the
  // outcome. A failed ASSERT leaves just this lambda, so the loops below go on to their next cut;
  // the trace text tells which one failed.
  auto check = [&](const std::vector<size_t>& cuts) {
    recorder_.packets.clear();
    reader_.Clear();
    size_t from = 0;
    // There is one piece more than there are cuts, hence <=. With cuts {5} the pieces are bytes 0
    // to 4 and 5 to 22.
    for (size_t i = 0; i <= cuts.size(); ++i) {
      size_t to = i < cuts.size() ? cuts[i] : n;
      ASSERT_EQ(Feed(std::vector<uint8_t>(stream.begin() + from, stream.begin() + to)), TRUE);
      from = to;
    }
    ASSERT_EQ(recorder_.packets.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(recorder_.packets[k].bytes, kThree[k]);
      EXPECT_EQ(recorder_.packets[k].dst, kOwnId);
      // The user value is the second argument of Process, which Feed sets to kOwnId.
      EXPECT_EQ(recorder_.packets[k].user, kOwnId);
    }
    // A leftover here would mean that the reader had begun on a fourth head after the stream's
    // end.
    EXPECT_EQ(reader_.GetHeadLen(), 0u);
  };
  check({});  // one event holding all three
  for (size_t i = 1; i < n; ++i) {
    SCOPED_TRACE(::testing::Message() << "cut at " << i);
    check({i});
  }
  for (size_t i = 1; i < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      SCOPED_TRACE(::testing::Message() << "cuts at " << i << ", " << j);
      check({i, j});
    }
  }
  std::vector<size_t> every_byte;
  for (size_t i = 1; i < n; ++i) every_byte.push_back(i);
  check(every_byte);
}

// Size 5 means that the last byte of the head is also the last of the packet. A reader that waited
// for a body would leave such a packet lying until the next event.
TEST_F(TcpPacketReaderTest, DeliversAHeadOnlyPacketAsSoonAsItsHeadIsComplete) {
  EXPECT_EQ(Feed(Hex("00 05 00")), TRUE);
  EXPECT_TRUE(recorder_.packets.empty());
  EXPECT_EQ(Feed(Hex("01 63")), TRUE);
  ASSERT_EQ(recorder_.packets.size(), 1u);
  EXPECT_EQ(recorder_.packets[0].bytes, Hex("00 05 00 01 63"));
}

TEST_F(TcpPacketReaderTest, CarriesTheLargestPacketsInManyEvents) {
  // The head below announces 0xFFFF = 65535 bytes, the most a 16-bit size can hold. The vector has
  // to be just as long, or the second copy's head would not be found where the first packet ends.
  std::vector<uint8_t> big(SESSION_MAX_PACKET_LEN);
  WriteSessionHead(big.data(), 0xFFFF, kOwnId, SESSION_PACKET_DATA, SESSION_VERSION);
  // The running values make a lost, repeated or shifted piece show up in the comparison, which a
  // constant fill would hide.
  for (size_t i = 5; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> stream = big;
  stream.insert(stream.end(), big.begin(), big.end());
  // Two packets make 131070 bytes, so 90 events. The first packet ends inside the 45th: 44 * 1460
  // = 64240, leaving 1295 of its bytes, and the other 165 already belong to the second.
  for (size_t at = 0; at < stream.size(); at += 1460) {
    size_t to = std::min(stream.size(), at + 1460);
    ASSERT_EQ(Feed(std::vector<uint8_t>(stream.begin() + at, stream.begin() + to)), TRUE);
  }
  ASSERT_EQ(recorder_.packets.size(), 2u);
  EXPECT_EQ(recorder_.packets[0].bytes, big);
  EXPECT_EQ(recorder_.packets[1].bytes, big);
}

// Puts a bad head between two good packets in a single event. The first must come out, the bad
// head must stop the reader, and the good packet behind it must stay undelivered because the
// packet borders can no longer be relied on.
TEST_F(TcpPacketReaderTest, BadHeadFailsAndStaysFailedUntilCleared) {
  sessiontest::LogCapture log;
  // `log` is matched as a part of a line. For a session with sequence numbers a data packet needs
  // 5 + 2 = 7 bytes, which is why sizes 6 and 5 fail. The size 0 head is a data head as well, yet
  // the general size message is expected for it, not the one for data packets.
  struct Case {
    const char* name;
    const char* head;
    const char* log;
  } cases[] = {
      {"another destination", "00 05 00 02 63", "CheckPacketHead error,wUserSessionID = 1, wDstSessionID = 2."},
      {"size below 5", "00 04 00 01 63", "CheckPacketHead error,wPacketSize too small. wPacketSize = 4"},
      {"size 0", "00 00 00 01 03", "wPacketSize too small. wPacketSize = 0"},
      {"another version", "00 05 00 01 62", "CheckPacketHead error,bVersion = 2."},
      {"type 10", "00 05 00 01 A3", "CheckPacketHead error,bPacketType = 10."},
      {"type 15", "00 05 00 01 F3", "CheckPacketHead error,bPacketType = 15."},
      {"data packet shorter than the sequenced head", "00 06 00 01 03",
       "CheckPacketHead error,data packet too small. wPacketSize = 6"},
      {"data packet of only a head", "00 05 00 01 03", "data packet too small. wPacketSize = 5"},
  };
  const std::vector<uint8_t> good = Hex("00 05 00 01 63");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one reader, record and log. Without these resets a failure, a count or a log
    // line from the case before could decide this one.
    reader_.Clear();
    recorder_.packets.clear();
    log.Reset();
    std::vector<uint8_t> stream = good;
    std::vector<uint8_t> bad = Hex(c.head);
    stream.insert(stream.end(), bad.begin(), bad.end());
    stream.insert(stream.end(), good.begin(), good.end());
    EXPECT_EQ(Feed(stream), FALSE);
    EXPECT_EQ(recorder_.packets.size(), 1u) << "packets before the bad head are delivered, none after";
    EXPECT_TRUE(log.Contains(c.log));
    // Whatever follows on the same socket fails too, an empty event included.
    EXPECT_EQ(Feed(good), FALSE);
    EXPECT_EQ(Feed({}), FALSE);
    EXPECT_EQ(recorder_.packets.size(), 1u);
    EXPECT_TRUE(reader_.IsFailed());
    // Clear lifts the failure without a new Init. The count then reaches 2: the packet ahead of
    // the bad head and this one.
    reader_.Clear();
    EXPECT_EQ(Feed(good), TRUE);
    EXPECT_EQ(recorder_.packets.size(), 2u);
  }
}

// Without sequence numbers the 5-byte head alone makes a valid data packet, so both sizes refused
// in the test above pass here: 5 with no content and 6 with the one byte 0x61.
TEST_F(TcpPacketReaderTest, ShortDataPacketsAreFineForSessionsWithoutSequenceNumbers) {
  reader_.SetSessionType(SESSIONTYPE_ANY_TRANSPORT);
  EXPECT_EQ(Feed(Hex("00 05 00 01 03  00 06 00 01 03 61")), TRUE);
  ASSERT_EQ(recorder_.packets.size(), 2u);
  EXPECT_EQ(recorder_.packets[1].bytes, Hex("00 06 00 01 03 61"));
}

// The first event ends in the middle of the destination, so nothing can be judged yet and it
// succeeds. The second completes it as 00 09, which is not session 1.
TEST_F(TcpPacketReaderTest, HeadSplitOverEventsIsCheckedOnceComplete) {
  EXPECT_EQ(Feed(Hex("00 05 00")), TRUE);
  EXPECT_EQ(Feed(Hex("09 63")), FALSE);  // destination 9
  EXPECT_TRUE(recorder_.packets.empty());
}

// The version is the low half of the fifth byte. After SetVersion(2) the head ending in 62 passes,
// and the one ending in 63, accepted in the other tests, is now the wrong one.
TEST_F(TcpPacketReaderTest, VersionFollowsTheSession) {
  reader_.SetVersion(2);
  EXPECT_EQ(Feed(Hex("00 05 00 01 62")), TRUE);
  EXPECT_EQ(Feed(Hex("00 05 00 01 63")), FALSE);
  EXPECT_EQ(recorder_.packets.size(), 1u);
}

// No Clear is called here: the changed socket number alone has to reset the reader.
TEST_F(TcpPacketReaderTest, AnotherSocketDiscardsThePartialPacketAndTheFailure) {
  const std::vector<uint8_t> data = kThree[1];
  // Seven of ten bytes leave a packet with three missing. If they survived the change of socket,
  // the start of the heartbeat would be swallowed as its end.
  EXPECT_EQ(Feed(std::vector<uint8_t>(data.begin(), data.begin() + 7), kSock), TRUE);
  EXPECT_EQ(Feed(kThree[0], kSock + 1), TRUE);
  ASSERT_EQ(recorder_.packets.size(), 1u);
  EXPECT_EQ(recorder_.packets[0].bytes, kThree[0]);
  EXPECT_EQ(reader_.GetSock(), kSock + 1);

  // Destination 7 puts the reader into the failed state on this socket, so the success on the next
  // one shows that the state was dropped too.
  EXPECT_EQ(Feed(Hex("00 05 00 07 63"), kSock + 1), FALSE);
  EXPECT_EQ(Feed(kThree[2], kSock + 2), TRUE) << "a new connection starts afresh";
  EXPECT_EQ(recorder_.packets.size(), 2u);
}

TEST_F(TcpPacketReaderTest, CallbackMayKeepThePacketOrClearTheReader) {
  ComPtr<IWBuffer> kept;
  recorder_.on_packet = [&](IWBuffer* packet) {
    // Just the first packet is kept. The other two pass through the reader while it is held, so
    // reuse of its memory would show as changed bytes.
    if (!kept) kept = ComPtr<IWBuffer>(packet);
    return TcpPacketAnswer::kTaken;
  };
  EXPECT_EQ(Feed(Joined(kThree)), TRUE);
  ASSERT_TRUE(kept);
  EXPECT_EQ(BufferBytes(kept.Get()), kThree[0]) << "a kept packet is not reused by the reader";

  // The session closes its connection from inside the callback (a bye): the
  // reader must neither release that packet twice nor read on.
  recorder_.packets.clear();
  recorder_.on_packet = [&](IWBuffer*) {
    reader_.Clear();
    return TcpPacketAnswer::kTaken;
  };
  // All three packets are in this event, but the callback clears the reader during the first. The
  // other two are dropped, and the result is still TRUE because giving up the connection is not a
  // stream error.
  EXPECT_EQ(Feed(Joined(kThree)), TRUE);
  EXPECT_EQ(recorder_.packets.size(), 1u);
  EXPECT_FALSE(reader_.IsFailed());
  EXPECT_EQ(reader_.GetHeadLen(), 0u);
}

// FALSE from Process can mean two things: a broken stream, which IsFailed reports and which lasts,
// or a packet the callback refused. A refused packet is used up, so the next one is read from the
// right place without a Clear.
TEST_F(TcpPacketReaderTest, CallbackResultBecomesTheResult) {
  recorder_.on_packet = [](IWBuffer*) { return TcpPacketAnswer::kRefused; };
  EXPECT_EQ(Feed(kThree[0]), FALSE);
  EXPECT_FALSE(reader_.IsFailed()) << "a refused packet does not break the stream";
  recorder_.on_packet = nullptr;
  EXPECT_EQ(Feed(kThree[2]), TRUE);
}

// Hands out no memory, to reach the reader's out-of-memory path. The reference counts are fixed
// because the object lives on the test's stack.
class FailingAllocator : public IMemoryAllocator {
 public:
  HRESULT QueryInterface(const _GUID&, void**) override { return E_NOINTERFACE; }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT Alloc(uint32_t, IWBuffer** out) override {
    if (out != nullptr) *out = nullptr;
    return E_OUTOFMEMORY;
  }
};

// A callback that cannot take a packet holds it: nothing after it is cut
// until Resume, bytes arriving meanwhile queue behind it, and every packet
// comes out exactly once and in order, whatever the splits.
TEST_F(TcpPacketReaderTest, HeldPacketsComeBackInOrderOnResume) {
  const std::vector<uint8_t> stream = Joined(kThree);
  const size_t n = stream.size();
  struct Case {
    size_t hold_at;  // the offer that is held first (0-based)
    size_t cut;      // the stream arrives in two events split here
  };
  // Three places to hold times 22 cuts gives 66 runs, covering cuts before, inside and after the
  // held packet.
  std::vector<Case> cases;
  for (size_t hold = 0; hold < 3; ++hold) {
    for (size_t cut = 1; cut < n; ++cut) cases.push_back({hold, cut});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "hold at " << c.hold_at << ", cut at " << c.cut);
    reader_.Clear();
    recorder_.packets.clear();
    size_t offers = 0;
    bool room = false;
    // Holds the chosen offer and everything offered until there is room.
    recorder_.on_packet = [&](IWBuffer*) {
      // Counts offers, not packets. With hold_at = 1, offer 0 is taken, offers 1 and 2 are the
      // second packet held twice, and offers 3 and 4 are the second and third packets taken once
      // there is room.
      const size_t offer = offers++;
      return !room && offer >= c.hold_at ? TcpPacketAnswer::kHold : TcpPacketAnswer::kTaken;
    };
    ASSERT_EQ(Feed(std::vector<uint8_t>(stream.begin(), stream.begin() + c.cut)), TRUE);
    ASSERT_EQ(Feed(std::vector<uint8_t>(stream.begin() + c.cut, stream.end())), TRUE);
    // Once held, each event offers nothing more: at most one held offer.
    ASSERT_TRUE(reader_.IsHolding());
    // The packets taken before the hold plus the single held offer. A higher count would mean that
    // the second event had made the reader offer again without a Resume.
    ASSERT_EQ(recorder_.packets.size(), c.hold_at + 1);
    // A resume without room holds again, and keeps every byte.
    const size_t held_bytes = reader_.GetHeldBytes();
    ASSERT_EQ(reader_.Resume(kOwnId), TRUE);
    EXPECT_EQ(reader_.GetHeldBytes(), held_bytes);
    room = true;
    ASSERT_EQ(reader_.Resume(kOwnId), TRUE);
    EXPECT_FALSE(reader_.IsHolding());
    // Taken packets: those before the hold, then all from the held one on.
    std::vector<std::vector<uint8_t>> taken;
    for (size_t k = 0; k < recorder_.packets.size(); ++k) {
      // With hold_at = 1 the record is first, second, second, second, third. Leaving out entries 1
      // and 2 gives the three packets once each, in order.
      const bool refused = k >= c.hold_at && k < c.hold_at + 2;  // the first offer and the failed resume
      if (!refused) taken.push_back(recorder_.packets[k].bytes);
    }
    EXPECT_EQ(taken, kThree);
  }
  // The callback refers to variables of the loop body that no longer exist, so it must be replaced
  // before the reader is fed again.
  recorder_.on_packet = nullptr;
  // Clear drops what is held.
  recorder_.on_packet = [](IWBuffer*) { return TcpPacketAnswer::kHold; };
  ASSERT_EQ(Feed(stream), TRUE);
  ASSERT_TRUE(reader_.IsHolding());
  reader_.Clear();
  EXPECT_FALSE(reader_.IsHolding());
  recorder_.on_packet = nullptr;
}

// Goes through the reader's states in order: before Init, after a refused Init, and after a good
// Init with an allocator that fails. A refused Init must leave the reader able to accept a later
// one.
TEST(TcpPacketReaderFailureTest, AllocationFailureAndMisuseFailCleanly) {
  sessiontest::LogCapture log;
  FailingAllocator failing;
  Recorder recorder;
  CTcpPacketReader reader;
  std::vector<uint8_t> bytes = Hex("00 0A 00 01 03 00 05 61 62 63");
  WNET_EVENT event{};
  event.nSockID = kSock;
  event.pData = bytes.data();
  event.nDataLen = static_cast<uint32_t>(bytes.size());
  EXPECT_EQ(reader.Process(&event, kOwnId), FALSE) << "not initialised";
  EXPECT_FALSE(reader.Init(nullptr, &recorder));
  EXPECT_FALSE(reader.Init(&failing, nullptr));
  ASSERT_TRUE(reader.Init(&failing, &recorder));
  // The head is valid, so processing gets as far as asking for a 10-byte packet buffer. The failed
  // request then counts like a bad head: the same bytes fail again on the next call.
  EXPECT_EQ(reader.Process(&event, kOwnId), FALSE);
  EXPECT_TRUE(log.Contains("Process TcpPacket error,out of memory,wPacketSize = 10, DstSessionID = 1."));
  EXPECT_EQ(reader.Process(&event, kOwnId), FALSE) << "stays failed";
  EXPECT_EQ(reader.Process(nullptr, kOwnId), FALSE);

  // A working pool and a fresh reader, so that the FALSE below comes from the event's missing data
  // and not from memory or an earlier failure.
  sessiontest::TestPool pool;
  CTcpPacketReader other;
  ASSERT_TRUE(other.Init(&pool.allocator, &recorder));
  WNET_EVENT broken{};
  broken.nSockID = kSock;
  broken.nDataLen = 10;  // bytes promised, none given
  EXPECT_EQ(other.Process(&broken, kOwnId), FALSE);
  EXPECT_TRUE(recorder.packets.empty());
}

}  // namespace
