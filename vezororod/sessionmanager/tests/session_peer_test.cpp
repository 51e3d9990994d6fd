// Golden round trips over real loopback sockets between our packet writer
// and reader and the scripted session peer (tools/session_peer.py), whose
// packet tables are written independently of ours.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "vezororod/framework/com_ptr.h"
#include "vezororod/sessionmanager/packet/msg_writer.h"
#include "vezororod/sessionmanager/packet/session_packet.h"
#include "vezororod/sessionmanager/security/session_security.h"
#include "vezororod/sessionmanager/packet/tcp_packet_reader.h"
#include "vezororod/sessionmanager/tests/session_peer_driver.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"

using FRAMEWORKSDK::ComPtr;
using sessiontest::BufferBytes;
using sessiontest::Hex;
using sessiontest::JsonInt;
using sessiontest::JsonString;
using sessiontest::SessionPeer;
using sessiontest::ToHex;

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Golden bytes are written as "00 0A" and the peer reports "000a"; both come to the same text
// here. The cast is needed because tolower is undefined for negative char values.
std::string Compact(const std::string& hex) {
  std::string out;
  for (char c : hex) {
    if (c != ' ') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

std::string HexOf(const std::vector<uint8_t>& bytes) { return Compact(ToHex(bytes)); }

// Receives exactly `n` bytes (fewer on time-out or close).
std::vector<uint8_t> RecvExactly(int fd, size_t n, int timeout_ms = 5000) {
  std::vector<uint8_t> out;
  // One deadline covers all the turns, so bytes that trickle in do not restart the time-out.
  const int64_t deadline = NowMs() + timeout_ms;
  while (out.size() < n) {
    const int64_t left = deadline - NowMs();
    if (left <= 0) break;
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(left)) <= 0) break;
    uint8_t chunk[4096];
    // Asking for no more than is still missing leaves the bytes of a following packet in the
    // socket for the next call.
    ssize_t got = recv(fd, chunk, std::min(sizeof chunk, n - out.size()), 0);
    if (got <= 0) break;
    out.insert(out.end(), chunk, chunk + got);
  }
  return out;
}

// Copies each packet's bytes out of the buffer during the callback, so tests can compare them
// after the reader has moved on. Tests count the packets right after Process returns, so they rely
// on the callback running inside it.
class Collector : public ITcpPacketCallback {
 public:
  std::vector<std::vector<uint8_t>> packets;
  TcpPacketAnswer OnTcpPacket(uint16_t, WNET_EVENT*, IWBuffer* packet, uint64_t) override {
    packets.push_back(BufferBytes(packet));
    return TcpPacketAnswer::kTaken;
  }
};

// One TCP connection to the peer, seen through our reader.
struct Link {
  int fd = -1;
  // The number the network object gave this connection, not the descriptor; the writer and the
  // events use this one.
  uint32_t sock = 0;
  // The reader is given this object's address. Declared before the reader, it is destroyed after
  // it, and a Link has to stay where it was made.
  Collector collector;
  CTcpPacketReader reader;
  // The session ID this side answers to; the reader refuses packets for another destination.
  uint16_t own_id = 0;

  ~Link() {
    if (fd >= 0) close(fd);
  }

  // Feeds received bytes until `count` packets have arrived in all; false
  // on time-out or when the reader refuses the stream.
  bool ReadPackets(size_t count, int timeout_ms = 5000) {
    const int64_t deadline = NowMs() + timeout_ms;
    // The count includes packets collected earlier, so callers pass the old size plus what they
    // expect. One recv can bring several packets or part of one, so the collector may end up with
    // more than asked for.
    while (collector.packets.size() < count) {
      const int64_t left = deadline - NowMs();
      if (left <= 0) return false;
      pollfd pfd{fd, POLLIN, 0};
      if (poll(&pfd, 1, static_cast<int>(left)) <= 0) return false;
      uint8_t chunk[70000];
      ssize_t got = recv(fd, chunk, sizeof chunk, 0);
      if (got <= 0) return false;
      if (!Feed(std::vector<uint8_t>(chunk, chunk + got))) return false;
    }
    return true;
  }

  BOOL Feed(std::vector<uint8_t> bytes) {
    WNET_EVENT event{};
    event.nEventType = WNET_EVENT_TCP_DATA;
    event.nSockID = sock;
    // The event points into this call's own copy of the bytes, so the reader has to be done with
    // them, or have copied them, when Process returns.
    event.pData = bytes.data();
    event.nDataLen = static_cast<uint32_t>(bytes.size());
    return reader.Process(&event, own_id);
  }
};

// Gives each test a fresh peer process, so connection numbers start at 1 again and settings sent
// with "config" do not leak into the next test.
class SessionPeerLoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(SessionPeer::Python().empty()) << "python3 (Debian package python3) is missing";
    ASSERT_TRUE(peer_.Start()) << peer_.Error();
    ASSERT_TRUE(writer_.Init(&network_, &pool_.allocator));
  }

  // Opens a connection the peer reports as connection `conn`.
  void Open(Link* link, uint16_t own_id, int conn) {
    link->fd = sessiontest::ConnectLoopback(peer_.Port());
    // An ASSERT_ macro returns from the function it stands in, which needs a void function.
    // Handshake returns a value and therefore uses EXPECT_ and checks the outcome itself.
    ASSERT_GE(link->fd, 0);
    link->sock = network_.AddTcp(link->fd);
    link->own_id = own_id;
    ASSERT_TRUE(link->reader.Init(&pool_.allocator, &link->collector));
    // Packets of a reliable session carry a sequence number, so the reader wants 7 bytes of head
    // on a data packet. This has to be set before the first bytes are fed.
    link->reader.SetSessionType(SESSIONTYPE_RELIABLE);
    auto connected = peer_.WaitEvent("connected");
    ASSERT_TRUE(connected);
    // The peer numbers connections in the order they are opened and does not reuse a number after
    // a close, so the caller passes the next one: 1, 2, 3 and so on.
    ASSERT_EQ(JsonInt(*connected, "conn"), conn);
  }

  // The client half of the handshake: a type-0 request from session 1; the
  // peer's ack comes back through the reader.
  SessionAckBody Handshake(Link* link) {
    // Zeroed, so a failed handshake hands back defined values.
    SessionAckBody ack{};
    ComPtr<IWBuffer> req = ComPtr<IWBuffer>::Adopt(writer_.MakeSessionReq(20, link->own_id, SESSIONTYPE_RELIABLE));
    EXPECT_EQ(writer_.WriteData(req.Get(), link->sock, TRUE, 0, 0), S_OK);
    // Taking the size after the write is no race: the collector grows only while ReadPackets feeds
    // the reader.
    size_t before = link->collector.packets.size();
    EXPECT_TRUE(link->ReadPackets(before + 1));
    // EXPECT_TRUE does not stop the function, so a failed read has to leave here before the index
    // below goes past the end.
    if (link->collector.packets.size() <= before) return ack;
    const auto& bytes = link->collector.packets[before];
    EXPECT_TRUE(ParseSessionAck(bytes.data(), bytes.size(), &ack)) << HexOf(bytes);
    return ack;
  }

  SessionPeer peer_;
  sessiontest::TestPool pool_;
  sessiontest::LoopbackNetwork network_;
  // Declared last and so destroyed first, while the network and the allocator it was given still
  // exist.
  CMsgWriter writer_;
};

// The secured round trips compare our ciphers with the peer's, so the peer's are checked on their
// own first. The script reports through its exit code; its standard output is thrown away and its
// error output stays visible.
TEST(SessionPeerSelfTest, PeerCipherMatchesPublishedVectors) {
  const std::string python = SessionPeer::Python();
  ASSERT_FALSE(python.empty());
  const std::string cmd = python + " " + SessionPeer::Script() + " --self-test >/dev/null";
  const int status = std::system(cmd.c_str());
  // Tells a normal exit from a death by signal, where the exit code would mean nothing.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Every packet type the peer builds from its own tables reaches our reader
// byte-exact, however the stream is cut into writes.
TEST_F(SessionPeerLoopbackTest, PeerPacketsReachTheReaderByteExact) {
  // Packets are grouped by destination because a reader accepts those for its own ID; each group
  // gets its own connection and reader.
  struct Group {
    uint16_t own_id;
    std::vector<std::pair<std::string, std::string>> packets;  // spec, golden bytes
  };
  const Group groups[] = {
      {1,
       {{R"({"type":"data","dst":1,"seq":5,"text":"abc"})", "00 0A 00 01 03 00 05 61 62 63"},
        {R"({"type":"ack","dst":1,"src":7})", "00 0A 00 01 23 00 00 07 00 00"},
        {R"({"type":"bye","dst":1})", "00 05 00 01 33"},
        {R"({"type":"rereq","dst":1,"src":7,"security":2,"app_id":20,"last_seq":9})",
         "00 0C 00 01 43 20 00 14 00 07 00 09"},
        {R"({"type":"data_ack","dst":1,"seq":5})", "00 08 00 01 53 01 00 05"},
        {R"({"type":"heartbeat","dst":1})", "00 05 00 01 63"},
        {R"({"type":"heartbeat_ack","dst":1})", "00 05 00 01 93"}}},
      // Requests and pings name no session: a reader for id 0 takes them.
      {0,
       {{R"({"type":"request","app_id":20,"src":1,"session_type":0})", "00 0D 00 00 13 30 00 14 00 01 00 01 02"},
        {R"({"type":"ping","addr":"10.1.2.3","tick":74565})", "00 0D 00 00 73 03 02 01 0A 00 01 23 45"},
        {R"({"type":"ping_reply","addr":"10.1.2.3","tick":74565})", "00 0D 00 00 83 03 02 01 0A 00 01 23 45"}}},
  };
  // Each mode is text put before the command's closing brace, hence the leading commas. Read as
  // piece lengths, 3, 2, 9 cut the stream at bytes 3, 5 and 14, while the first packet is 10 bytes
  // long: one cut falls inside a head and one piece spans two packets.
  const char* modes[] = {"", R"(,"coalesce":true)", R"(,"split":"bytes","gap_ms":0)", R"(,"split":[3,2,9,1,17])"};
  int conn = 0;
  for (const Group& group : groups) {
    Link link;
    Open(&link, group.own_id, ++conn);
    std::string specs;
    for (const auto& [spec, golden] : group.packets) specs += (specs.empty() ? "" : ",") + spec;
    for (const char* mode : modes) {
      SCOPED_TRACE(::testing::Message() << "own id " << group.own_id << " mode '" << mode << "'");
      // Emptied for each mode, so the count starts at zero and index i matches packet i of the
      // group.
      link.collector.packets.clear();
      ASSERT_TRUE(peer_.Ok(R"({"cmd":"send","conn":)" + std::to_string(conn) + R"(,"packets":[)" + specs + "]" +
                           mode + "}"))
          << peer_.Error();
      ASSERT_TRUE(link.ReadPackets(group.packets.size()));
      for (size_t i = 0; i < group.packets.size(); ++i) {
        EXPECT_EQ(HexOf(link.collector.packets[i]), Compact(group.packets[i].second)) << group.packets[i].first;
      }
      // The same reader goes on to the next mode, so no part of a head may be left over to shift
      // the packets that follow.
      EXPECT_EQ(link.reader.GetHeadLen(), 0u);
    }
  }
}

// Every packet our writer makes is read by the peer's own tables as the
// fields we meant.
TEST_F(SessionPeerLoopbackTest, WriterPacketsReachThePeerAsTheTablesSay) {
  Link link;
  Open(&link, 1, 1);
  // The peer's automatic answers are turned off because this test does not read from the
  // connection.
  ASSERT_TRUE(peer_.Ok(R"({"cmd":"config","on_request":"ignore","on_rereq":"ignore","heartbeat_ack":false})"));
  struct Case {
    const char* type;
    // Kept as a function so that each packet is written when its turn comes and is waited for
    // before the next one goes out.
    std::function<HRESULT()> write;
    const char* raw;
    std::vector<std::pair<const char*, int64_t>> fields;
  };
  const uint32_t sock = link.sock;
  // Values such as 0x0102 and 0xFFFE have two different bytes, so a swapped byte order would fail.
  // The raw bytes check the layout, and the fields check that the peer finds the same meaning in
  // it.
  const Case cases[] = {
      {"request",
       [&] {
         ComPtr<IWBuffer> req = ComPtr<IWBuffer>::Adopt(writer_.MakeSessionReq(20, 1, SESSIONTYPE_RELIABLE));
         return writer_.WriteData(req.Get(), sock, TRUE, 0, 0);
       },
       "00 0D 00 00 13 30 00 14 00 01 00 01 02",
       {{"app_id", 20}, {"src", 1}, {"session_type", 0}, {"dst", 0}, {"version", 3}}},
      {"ack", [&] { return writer_.WriteSessionAck(1, 7, SESSION_ACK_ACCEPTED, 2, 0x0102, sock, TRUE, 0, 0); },
       "00 0A 00 01 23 20 00 07 01 02",
       {{"dst", 1}, {"src", 7}, {"result", 0}, {"security", 2}, {"last_seq", 0x0102}}},
      {"rereq",
       [&] {
         // The arguments are destination 7, version 3, app ID 20, source 1, session type 0,
         // security 1 and last sequence number 9. Security and session type share byte 5, which
         // gives 0x10.
         ComPtr<IWBuffer> rereq = ComPtr<IWBuffer>::Adopt(writer_.MakeSessionRereq(7, 3, 20, 1, 0, 1, 9));
         return writer_.WriteData(rereq.Get(), sock, TRUE, 0, 0);
       },
       "00 0C 00 07 43 10 00 14 00 01 00 09",
       {{"dst", 7}, {"src", 1}, {"app_id", 20}, {"security", 1}, {"session_type", 0}, {"last_seq", 9}}},
      {"data_ack", [&] { return writer_.WriteSessionDataAck(7, 3, 0xFFFE, sock, TRUE, 0, 0); },
       "00 08 00 07 53 01 FF FE", {{"dst", 7}, {"seq", 0xFFFE}, {"count", 1}, {"reserved", 0}}},
      {"heartbeat", [&] { return writer_.WriteSessionHeartbeat(7, 3, sock, TRUE, 0, 0); }, "00 05 00 07 63",
       {{"dst", 7}, {"size", 5}}},
      {"heartbeat_ack", [&] { return writer_.WriteSessionHeartbeatAck(7, 3, sock, TRUE, 0, 0); }, "00 05 00 07 93",
       {{"dst", 7}}},
      {"bye", [&] { return writer_.WriteSessionBye(7, 3, sock, TRUE, 0, 0); }, "00 05 00 07 33", {{"dst", 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_EQ(c.write(), S_OK);
    auto packet = peer_.WaitPacket(c.type);
    ASSERT_TRUE(packet);
    EXPECT_EQ(JsonString(*packet, "raw"), Compact(c.raw));
    // JsonInt gives -1 for a missing member, which none of the expected values is, so a field the
    // peer did not report fails too.
    for (const auto& [key, value] : c.fields) EXPECT_EQ(JsonInt(*packet, key), value) << key;
  }
}

// The handshake, then data both ways under each security type, each side
// enciphering with its own implementation.
TEST_F(SessionPeerLoopbackTest, HandshakeAndSecuredDataBothWays) {
  for (uint8_t security : {SESSION_SECURITY_NONE, SESSION_SECURITY_XOR, SESSION_SECURITY_AES}) {
    SCOPED_TRACE(static_cast<int>(security));
    // Each turn opens one connection, so the security types 0, 1 and 2 go with connections 1, 2
    // and 3, and the refusal at the end is connection 4.
    const int conn = security + 1;
    const uint16_t server_id = static_cast<uint16_t>(40 + security);
    // Sent before the request, because the peer picks the security type and session ID of its ack
    // from these settings.
    ASSERT_TRUE(peer_.Ok(R"({"cmd":"config","security":)" + std::to_string(security) + R"(,"session_id":)" +
                         std::to_string(server_id) + "}"));
    Link link;
    Open(&link, 1, conn);
    SessionAckBody ack = Handshake(&link);
    EXPECT_EQ(ack.bResult, SESSION_ACK_ACCEPTED);
    EXPECT_EQ(ack.bSecurityType, security);
    EXPECT_EQ(ack.wSrcSessionID, server_id);
    // Made from the type in the ack, as a client would do it. The loop also calls it for
    // SESSION_SECURITY_NONE, so that type has to give an object as well.
    ISessionSecurity* cipher = CSessionSecurityFacroty::CreateSecurity(ack.bSecurityType);

    uint16_t seq = 0;
    // The lengths sit around the 16-byte AES block: empty, one below, exact, one above, and one of
    // many blocks.
    for (uint32_t len : {0u, 15u, 16u, 17u, 300u}) {
      SCOPED_TRACE(len);
      std::vector<uint8_t> payload(len);
      // The sum wraps at 256: for length 16, byte 8 is 16 + 248 = 264, stored as 8. As 31 is odd,
      // values repeat only after 256 bytes, so neighbouring blocks differ and a swapped or
      // repeated block would show.
      for (uint32_t i = 0; i < len; ++i) payload[i] = static_cast<uint8_t>(len + 31 * i);
      // Ours to the peer.
      ComPtr<IWBuffer> data = ComPtr<IWBuffer>::Adopt(
          writer_.MakeSessionData(ack.wSrcSessionID, 3, seq, cipher, 0, payload.data(), len));
      ASSERT_TRUE(data);
      std::vector<uint8_t> bytes = BufferBytes(data.Get());
      // Sends a copy of the bytes through the pointer-and-length form of WriteData; the handshake
      // uses the form that takes a buffer.
      ASSERT_EQ(writer_.WriteData(bytes.data(), bytes.size(), link.sock, TRUE, 0, 0), S_OK);
      auto got = peer_.WaitPacket("data");
      ASSERT_TRUE(got);
      EXPECT_EQ(JsonString(*got, "payload"), HexOf(payload)) << JsonString(*got, "payload_error");
      EXPECT_EQ(JsonInt(*got, "seq"), seq);
      EXPECT_EQ(JsonInt(*got, "dst"), server_id);
      ++seq;

      // The peer's to ours.
      size_t before = link.collector.packets.size();
      // The spec names no destination or sequence number. The reader still has to accept the
      // packet for ID 1, so this relies on the peer filling them in from its session.
      ASSERT_TRUE(peer_.Ok(R"({"cmd":"send","conn":)" + std::to_string(conn) +
                           R"(,"packets":[{"type":"data","payload":")" + HexOf(payload) + R"("}]})"));
      ASSERT_TRUE(link.ReadPackets(before + 1));
      // A reference into the collector, and the view's payload pointer leads there too; both hold
      // until the next packet is added.
      const auto& packet = link.collector.packets[before];
      SessionDataView view;
      ASSERT_TRUE(ParseSessionData(packet.data(), packet.size(), true, &view));
      // The extra byte keeps the buffer from being empty when the payload is, so data() points at
      // real storage.
      std::vector<uint8_t> plain(view.dwPayloadLen + 1);
      uint32_t consumed = 0, used = 0;
      ASSERT_TRUE(cipher->Decrypt(view.pPayload, view.dwPayloadLen, consumed, plain.data(), plain.size(), used));
      // The enciphered payload can be longer than the plain text, so the length Decrypt reports is
      // what counts.
      plain.resize(used);
      EXPECT_EQ(HexOf(plain), HexOf(payload));
    }
  }

  // A refusal names no session.
  ASSERT_TRUE(peer_.Ok(R"({"cmd":"config","on_request":"refuse","security":1})"));
  Link refused;
  Open(&refused, 1, 4);
  SessionAckBody ack = Handshake(&refused);
  EXPECT_EQ(ack.bResult, SESSION_ACK_REFUSED);
  EXPECT_EQ(ack.wSrcSessionID, 0);
}

// A session whose connection broke asks again on a new connection: the peer
// answers with the last sequence number it received, and refuses a session
// it does not know, naming the id the re-request gave.
TEST_F(SessionPeerLoopbackTest, ReRequestOnANewConnectionResumesTheSession) {
  ASSERT_TRUE(peer_.Ok(R"({"cmd":"config","session_id":21})"));
  Link first;
  Open(&first, 1, 1);
  SessionAckBody ack = Handshake(&first);
  ASSERT_EQ(ack.wSrcSessionID, 21);
  const uint8_t byte = 'q';
  for (uint16_t seq = 0; seq < 3; ++seq) {
    ComPtr<IWBuffer> data = ComPtr<IWBuffer>::Adopt(writer_.MakeSessionData(21, 3, seq, nullptr, 0, &byte, 1));
    ASSERT_EQ(writer_.WriteData(data.Get(), first.sock, TRUE, 0, 0), S_OK);
    // Waiting for each packet makes sure the peer has received all three before it is told to
    // reset the connection; otherwise the last sequence number could be lower than 2.
    ASSERT_TRUE(peer_.WaitPacket("data"));
  }
  // The peer drops the first connection abortively.
  ASSERT_TRUE(peer_.Ok(R"({"cmd":"close","conn":1,"reset":true})"));
  ASSERT_TRUE(peer_.WaitEvent("closed"));
  // After the reset there is nothing to read, so the result is empty; a single byte from the peer
  // would fail this.
  EXPECT_TRUE(RecvExactly(first.fd, 1).empty());

  Link second;
  Open(&second, 1, 2);
  // Names the peer's session 21 and our own ID 1. The last sequence number is 0 because this side
  // received no data.
  ComPtr<IWBuffer> rereq = ComPtr<IWBuffer>::Adopt(writer_.MakeSessionRereq(21, 3, 20, 1, 0, 0, 0));
  ASSERT_EQ(writer_.WriteData(rereq.Get(), second.sock, TRUE, 0, 0), S_OK);
  ASSERT_TRUE(second.ReadPackets(1));
  SessionAckBody resumed;
  ASSERT_TRUE(ParseSessionAck(second.collector.packets[0].data(), 10, &resumed));
  EXPECT_EQ(resumed.bResult, SESSION_ACK_ACCEPTED);
  EXPECT_EQ(resumed.wSrcSessionID, 21);
  // Sequence numbers 0, 1 and 2 were sent on the first connection, so the answer shows that the
  // peer kept the session after that connection was gone.
  EXPECT_EQ(resumed.wLastRecvSeq, 2);

  ComPtr<IWBuffer> unknown = ComPtr<IWBuffer>::Adopt(writer_.MakeSessionRereq(99, 3, 20, 1, 0, 0, 0));
  ASSERT_EQ(writer_.WriteData(unknown.Get(), second.sock, TRUE, 0, 0), S_OK);
  // Two in all: the first is the ack that resumed session 21.
  ASSERT_TRUE(second.ReadPackets(2));
  SessionAckBody refused;
  ASSERT_TRUE(ParseSessionAck(second.collector.packets[1].data(), 10, &refused));
  EXPECT_EQ(refused.bResult, SESSION_ACK_REFUSED);
  // Here the ack repeats the unknown ID, while a refused first request is answered with ID 0.
  EXPECT_EQ(refused.wSrcSessionID, 99);
  EXPECT_EQ(refused.wLastRecvSeq, 0);
}

TEST_F(SessionPeerLoopbackTest, HeartbeatAnswersCanBeWithheld) {
  Link link;
  Open(&link, 1, 1);
  SessionAckBody ack = Handshake(&link);
  ASSERT_EQ(ack.bResult, SESSION_ACK_ACCEPTED);
  const uint16_t peer_id = ack.wSrcSessionID;

  ASSERT_EQ(writer_.WriteSessionHeartbeat(peer_id, 3, link.sock, TRUE, 0, 0), S_OK);
  // The handshake ack is packet 0, so the heartbeat's answer is the second in all.
  ASSERT_TRUE(link.ReadPackets(2));
  // Size 5, destination 1, then 0x93: type 9, version 3.
  EXPECT_EQ(HexOf(link.collector.packets[1]), "0005000193");

  // Without heartbeat answers, the next thing back is the data ack that
  // follows the heartbeat: the heartbeat went unanswered.
  ASSERT_TRUE(peer_.Ok(R"({"cmd":"config","heartbeat_ack":false,"data_ack":1})"));
  ASSERT_EQ(writer_.WriteSessionHeartbeat(peer_id, 3, link.sock, TRUE, 0, 0), S_OK);
  const uint8_t x = 'x';
  ComPtr<IWBuffer> data = ComPtr<IWBuffer>::Adopt(writer_.MakeSessionData(peer_id, 3, 0, nullptr, 0, &x, 1));
  ASSERT_EQ(writer_.WriteData(data.Get(), link.sock, TRUE, 0, 0), S_OK);
  // TCP keeps the order, so an answer to the heartbeat would arrive before the data ack and take
  // index 2.
  ASSERT_TRUE(link.ReadPackets(3));
  // Size 8, destination 1, type 5 with version 3, a count of 1 and sequence number 0.
  EXPECT_EQ(HexOf(link.collector.packets[2]), "0008000153010000");
}

// Malformed packets from the peer (bad version, destination, size, type,
// a data packet without room for its sequence number) fail the reader, which
// stays failed until cleared.
TEST_F(SessionPeerLoopbackTest, MalformedPacketsFailTheReaderUntilCleared) {
  sessiontest::LogCapture log;
  Link link;
  Open(&link, 1, 1);
  const std::string good = R"({"type":"heartbeat","dst":1})";
  struct Case {
    const char* spec;
    // A part of the log line expected for this case. It shows that the packet failed for the
    // intended reason and not on some other check.
    const char* log;
  } cases[] = {
      {R"({"type":"heartbeat","dst":1,"version":2})", "CheckPacketHead error,bVersion = 2."},
      {R"({"type":"heartbeat","dst":2})", "wDstSessionID = 2"},
      {R"({"type":"heartbeat","dst":1,"size":4})", "wPacketSize too small. wPacketSize = 4"},
      {R"({"type":"heartbeat","dst":1,"ptype":12})", "CheckPacketHead error,bPacketType = 12."},
      {R"({"type":"data","dst":1,"no_seq":true,"text":"a"})", "data packet too small. wPacketSize = 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    link.reader.Clear();
    link.collector.packets.clear();
    // Emptied for each case, so a match cannot come from an earlier one.
    log.Reset();
    ASSERT_TRUE(peer_.Ok(R"({"cmd":"send","coalesce":true,"packets":[)" + good + "," + c.spec + "," + good + "]}"));
    // Counts the bytes on the wire, not the size field: the case with size 4 still sends 5 bytes.
    // A heartbeat case makes 5 + 5 + 5 = 15, the data case 5 + 6 + 5 = 16. Reading exactly that
    // many leaves the socket at a packet boundary for the reads below.
    std::vector<uint8_t> burst = RecvExactly(link.fd, 5 + (std::string(c.spec).find("data") != std::string::npos
                                                               ? 6
                                                               : 5) +
                                                          5);
    EXPECT_EQ(link.Feed(burst), FALSE);
    // The sound packet ahead of the bad one is delivered; the one behind it is not, though it came
    // in the same burst.
    EXPECT_EQ(link.collector.packets.size(), 1u);
    EXPECT_TRUE(log.Contains(c.log));
    // A sound packet on the same connection is refused until the reader is
    // cleared.
    ASSERT_TRUE(peer_.Ok(R"({"cmd":"send","packets":[)" + good + "]}"));
    // The packet is taken off the socket although the reader refuses it, so the next read gets the
    // following packet.
    EXPECT_EQ(link.Feed(RecvExactly(link.fd, 5)), FALSE);
    link.reader.Clear();
    ASSERT_TRUE(peer_.Ok(R"({"cmd":"send","packets":[)" + good + "]}"));
    EXPECT_EQ(link.Feed(RecvExactly(link.fd, 5)), TRUE);
    // One from before the failure and one from after the clearing; the refused one was not
    // collected.
    EXPECT_EQ(link.collector.packets.size(), 2u);
  }
}

TEST_F(SessionPeerLoopbackTest, PingIsAnsweredWithTheSameBytesOverUdp) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at 0, so the system picks a free one and tests running side by side do not
  // collide.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  const uint32_t sock = network_.AddUdp(fd);
  const uint32_t loopback = inet_addr("127.0.0.1");

  ASSERT_EQ(writer_.WriteSessionPing(sock, loopback, peer_.UdpPort()), S_OK);
  auto ping = peer_.WaitPacket("ping");
  ASSERT_TRUE(ping);
  EXPECT_EQ(JsonString(*ping, "transport"), "udp");
  // Both sides read the address value the same way: as the address is held
  // in memory, written big-endian.
  EXPECT_EQ(JsonInt(*ping, "addr_value"), loopback);
  std::vector<uint8_t> reply = RecvExactly(fd, SESSION_PING_LEN);
  ASSERT_EQ(reply.size(), SESSION_PING_LEN);
  // Type 8 is the reply, version 3; the ping itself carries 0x73.
  EXPECT_EQ(reply[4], 0x83);
  // The writer puts in the time stamp itself, so the peer's record of what arrived stands for what
  // was sent.
  std::vector<uint8_t> sent = Hex(JsonString(*ping, "raw"));
  ASSERT_EQ(sent.size(), SESSION_PING_LEN);
  // The first five bytes are left out because the type differs. The address and the time stamp,
  // bytes 5 to 12, have to come back unchanged.
  EXPECT_TRUE(std::equal(sent.begin() + 5, sent.end(), reply.begin() + 5));
  SessionPingBody body;
  ASSERT_TRUE(ParseSessionPing(reply.data(), reply.size(), &body));
  EXPECT_EQ(body.dwAddressValue, loopback);
  close(fd);
}

}  // namespace
