// CMsgWriter: byte-exact packets of every type, the channel each goes out
// on, data packets with each security type, and result translation.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vezororod/framework/com_ptr.h"
#include "vezororod/sessionmanager/packet/msg_writer.h"
#include "vezororod/sessionmanager/packet/session_packet.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"

using FRAMEWORKSDK::ComPtr;
using sessiontest::BufferBytes;
using sessiontest::Hex;
using sessiontest::RecordingNetwork;
using sessiontest::ToHex;

namespace {

class MsgWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(writer_.Init(&network_, &pool_.allocator)); }

  RecordingNetwork network_;
  sessiontest::TestPool pool_;
  // Declared last, so it is destroyed before the network and the pool it was given.
  CMsgWriter writer_;
};

// The two socket numbers differ, so a packet sent on the wrong socket shows up in the checks.
// Calls pass TRUE with the TCP one and FALSE with the UDP one.
const uint32_t kTcpSock = 300;
const uint32_t kUdpSock = 4;

// The worked examples of the wire format: a type-0 session from client id 1
// to application 20, accepted by server session 7; the rest follow the
// packet tables.
TEST_F(MsgWriterTest, WritesEveryPacketTypeByteExact) {
  const uint32_t peer_ip = inet_addr("127.0.0.1");
  struct Case {
    const char* name;
    // A callable rather than a result, so each packet is written inside the loop, after the record
    // has been cleared.
    std::function<HRESULT()> write;
    const char* bytes;
    RecordingNetwork::Channel channel;
  };
  // Each packet begins with its length and session id, both big-endian, then a byte with the
  // packet type in the high digit and the version in the low one. The heartbeat "00 05 00 01 63"
  // is 5 bytes long, for session 1, type 6, version 3; with version 2 the last byte is 62. Over
  // TCP the bye, the heartbeat and its ack go out of band, while the session ack and the data ack
  // go in the normal stream.
  const Case cases[] = {
      {"ack", [&] { return writer_.WriteSessionAck(1, 7, SESSION_ACK_ACCEPTED, 0, 0, kTcpSock, TRUE, 0, 0); },
       "00 0A 00 01 23 00 00 07 00 00", RecordingNetwork::kTcp},
      {"refusal of a re-request, aes, last seq 0x1234",
       [&] { return writer_.WriteSessionAck(9, 0x0102, SESSION_ACK_REFUSED, 2, 0x1234, kTcpSock, TRUE, 0, 0); },
       "00 0A 00 09 23 2F 01 02 12 34", RecordingNetwork::kTcp},
      {"bye", [&] { return writer_.WriteSessionBye(7, 3, kTcpSock, TRUE, 0, 0); }, "00 05 00 07 33",
       RecordingNetwork::kTcpOob},
      {"heartbeat", [&] { return writer_.WriteSessionHeartbeat(1, 3, kTcpSock, TRUE, 0, 0); }, "00 05 00 01 63",
       RecordingNetwork::kTcpOob},
      {"heartbeat ack", [&] { return writer_.WriteSessionHeartbeatAck(7, 3, kTcpSock, TRUE, 0, 0); },
       "00 05 00 07 93", RecordingNetwork::kTcpOob},
      {"data ack", [&] { return writer_.WriteSessionDataAck(1, 3, 5, kTcpSock, TRUE, 0, 0); },
       "00 08 00 01 53 01 00 05", RecordingNetwork::kTcp},
      {"version 2 session", [&] { return writer_.WriteSessionHeartbeat(0xABCD, 2, kTcpSock, TRUE, 0, 0); },
       "00 05 AB CD 62", RecordingNetwork::kTcpOob},
      {"heartbeat over udp", [&] { return writer_.WriteSessionHeartbeat(1, 3, kUdpSock, FALSE, peer_ip, 5000); },
       "00 05 00 01 63", RecordingNetwork::kUdp},
      {"ping reply", [&] { return writer_.WriteSessionPingRep(kUdpSock, 0x0302010A, 0x12345, peer_ip, 5000); },
       "00 0D 00 00 83 03 02 01 0A 00 01 23 45", RecordingNetwork::kUdp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so the count of 1 below proves that one call sends exactly one
    // packet.
    network_.sent.clear();
    ASSERT_EQ(c.write(), S_OK);
    ASSERT_EQ(network_.sent.size(), 1u);
    // Both sides go through ToHex, so the letter case and spacing of the table do not matter.
    EXPECT_EQ(ToHex(network_.sent[0].bytes), ToHex(Hex(c.bytes)));
    EXPECT_EQ(network_.sent[0].channel, c.channel);
    // Address and port are compared for UDP alone; the TCP calls pass 0 for both.
    if (c.channel == RecordingNetwork::kUdp) {
      EXPECT_EQ(network_.sent[0].sock, kUdpSock);
      EXPECT_EQ(network_.sent[0].ip, peer_ip);
      EXPECT_EQ(network_.sent[0].port, 5000);
    } else {
      EXPECT_EQ(network_.sent[0].sock, kTcpSock);
    }
  }
}

TEST_F(MsgWriterTest, PingCarriesTheAddressAsHeldInMemoryAndTheTick) {
  // 10.1.2.3 appears on the wire as 03 02 01 0A.
  uint8_t ping[SESSION_PING_LEN];
  // A fixed tick makes all 13 bytes predictable. inet_addr gives the address in network order, and
  // on a little-endian machine its value is written with the last part first.
  BuildSessionPing(ping, SESSION_PACKET_PING, inet_addr("10.1.2.3"), 0x12345);
  EXPECT_EQ(ToHex(ping, sizeof ping), ToHex(Hex("00 0D 00 00 73 03 02 01 0A 00 01 23 45")));

  ASSERT_EQ(writer_.WriteSessionPing(kUdpSock, inet_addr("10.1.2.3"), 6000), S_OK);
  ASSERT_EQ(network_.sent.size(), 1u);
  const auto& sent = network_.sent[0];
  EXPECT_EQ(sent.channel, RecordingNetwork::kUdp);
  EXPECT_EQ(sent.port, 6000);
  ASSERT_EQ(sent.bytes.size(), SESSION_PING_LEN);
  // The writer puts in a tick of its own, so the comparison stops after the 9 bytes before it.
  EXPECT_EQ(ToHex(sent.bytes.data(), 9), "00 0d 00 00 73 03 02 01 0a");
  SessionPingBody body;
  ASSERT_TRUE(ParseSessionPing(sent.bytes.data(), SESSION_PING_LEN, &body));
  EXPECT_EQ(body.dwAddressValue, inet_addr("10.1.2.3"));
  // A reply built from what was read repeats bytes 5 to 12 exactly.
  uint8_t reply[SESSION_PING_LEN];
  BuildSessionPing(reply, SESSION_PACKET_PINGREP, body.dwAddressValue, body.dwTimeStamp);
  EXPECT_EQ(ToHex(reply + 5, 8), ToHex(sent.bytes.data() + 5, 8));
  EXPECT_EQ(reply[4], 0x83);
}

TEST_F(MsgWriterTest, MakesRequestReRequestAndDataPackets) {
  ComPtr<IWBuffer> req = ComPtr<IWBuffer>::Adopt(writer_.MakeSessionReq(20, 1, SESSIONTYPE_RELIABLE));
  ASSERT_TRUE(req);
  // Application 20 is 00 14 and client id 1 is the 00 01 after it. The next request uses 0xBEEF
  // and 0x1234, so swapping the two fields would be caught there.
  EXPECT_EQ(ToHex(BufferBytes(req.Get())), ToHex(Hex("00 0D 00 00 13 30 00 14 00 01 00 01 02")));
  uint32_t capacity = 0;
  req->GetBufferSize(&capacity);
  // The capacity is checked apart from the 13 bytes in use, because the buffer must offer at least
  // SESSION_REQ_ALLOC_LEN.
  EXPECT_GE(capacity, SESSION_REQ_ALLOC_LEN);

  ComPtr<IWBuffer> req2 = ComPtr<IWBuffer>::Adopt(writer_.MakeSessionReq(0xBEEF, 0x1234, SESSIONTYPE_TCP_KCP));
  EXPECT_EQ(ToHex(BufferBytes(req2.Get())), ToHex(Hex("00 0D 00 00 13 32 BE EF 12 34 00 01 02")));

  ComPtr<IWBuffer> rereq = ComPtr<IWBuffer>::Adopt(writer_.MakeSessionRereq(7, 3, 20, 1, 0, 2, 9));
  // The packet is addressed to session 7, so 00 07 stands where a first request has 00 00. The
  // last argument, 9, ends the packet as 00 09.
  EXPECT_EQ(ToHex(BufferBytes(rereq.Get())), ToHex(Hex("00 0C 00 07 43 20 00 14 00 01 00 09")));

  const uint8_t abc[3] = {'a', 'b', 'c'};
  ComPtr<IWBuffer> data = ComPtr<IWBuffer>::Adopt(writer_.MakeSessionData(7, 3, 5, nullptr, 0, abc, 3));
  ASSERT_TRUE(data);
  EXPECT_EQ(ToHex(BufferBytes(data.Get())), ToHex(Hex("00 0A 00 07 03 00 05 61 62 63")));
  void* user = nullptr;
  data->GetUserData(&user);
  // The buffer carries the sequence number as its user data too, so it can be read without parsing
  // the packet.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(user), 5u);

  // Sessions of type 1 and 2 never carry a sequence number.
  ComPtr<IWBuffer> plain = ComPtr<IWBuffer>::Adopt(writer_.MakeSessionData(7, 3, 5, nullptr, 1, abc, 3));
  // Without the two sequence bytes the head is 5 bytes long, so the total is 5 + 3 = 8 where the
  // packet above has 7 + 3 = 10.
  EXPECT_EQ(ToHex(BufferBytes(plain.Get())), ToHex(Hex("00 08 00 07 03 61 62 63")));

  // Sent as made: requests with the buffer form, data first with bytes.
  ASSERT_EQ(writer_.WriteData(req.Get(), kTcpSock, TRUE, 0, 0), S_OK);
  ASSERT_EQ(network_.sent.size(), 1u);
  EXPECT_EQ(network_.sent[0].channel, RecordingNetwork::kTcp) << "the buffer form is never out of band";
  EXPECT_EQ(network_.sent[0].bytes, BufferBytes(req.Get()));
}

TEST_F(MsgWriterTest, DataPacketLengthFollowsTheSecurityType) {
  // The head is 7 bytes with a sequence number and 5 without. None and XOR keep the payload
  // length. AES rounds it up to a multiple of 16 and adds one byte: 15 and 16 both give 17, 17
  // gives 33, and an empty payload gives 1.
  struct Case {
    uint8_t security;
    uint8_t no_seq;
    uint32_t payload;
    uint32_t total;
  } cases[] = {
      {SESSION_SECURITY_NONE, 0, 16, 7 + 16},  {SESSION_SECURITY_XOR, 0, 17, 7 + 17},
      {SESSION_SECURITY_AES, 0, 0, 7 + 1},     {SESSION_SECURITY_AES, 0, 15, 7 + 16 + 1},
      {SESSION_SECURITY_AES, 0, 16, 7 + 16 + 1}, {SESSION_SECURITY_AES, 0, 17, 7 + 32 + 1},
      {SESSION_SECURITY_AES, 1, 17, 5 + 32 + 1}, {SESSION_SECURITY_XOR, 1, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "security " << int(c.security) << " payload " << c.payload << " no_seq "
                                      << int(c.no_seq));
    std::vector<uint8_t> payload(c.payload);
    // Neighbouring bytes differ, so a shifted or swapped byte would fail the comparison after
    // decryption.
    for (uint32_t i = 0; i < c.payload; ++i) payload[i] = static_cast<uint8_t>(i * 13 + 1);
    ISessionSecurity* security = CSessionSecurityFacroty::CreateSecurity(c.security);
    // Uses the largest 16-bit sequence number, and a null pointer for the empty payload, which
    // must be accepted with length 0.
    ComPtr<IWBuffer> packet = ComPtr<IWBuffer>::Adopt(
        writer_.MakeSessionData(0x0102, 3, 0xFFFF, security, c.no_seq, payload.empty() ? nullptr : payload.data(),
                                c.payload));
    ASSERT_TRUE(packet);
    std::vector<uint8_t> bytes = BufferBytes(packet.Get());
    ASSERT_EQ(bytes.size(), c.total);
    // The size field must count the ciphered length, since a receiver finds the end of the packet
    // by it.
    EXPECT_EQ(SessionReadU16(bytes.data()), c.total) << "size field equals the length";
    EXPECT_EQ(bytes[4], 0x03);
    // The payload comes back through the same object.
    const uint32_t head = c.no_seq ? SESSION_HEAD_LEN : SESSION_SEQ_HEAD_LEN;
    if (!c.no_seq) {
      EXPECT_EQ(SessionReadU16(bytes.data() + 5), 0xFFFF);
    }
    // The whole packet's size is more than the plain text needs; used then tells how much of it
    // was written.
    std::vector<uint8_t> back(bytes.size());
    uint32_t consumed = 0, used = 0;
    ASSERT_TRUE(security->Decrypt(bytes.data() + head, bytes.size() - head, consumed, back.data(), back.size(), used));
    back.resize(used);
    EXPECT_EQ(back, payload);
  }
}

TEST_F(MsgWriterTest, DataPacketFailuresReturnNullWithALogLine) {
  sessiontest::LogCapture log;
  const uint8_t byte = 1;
  // Larger than the pool's largest class: no buffer.
  std::vector<uint8_t> huge(9 * 1024 * 1024);
  EXPECT_EQ(writer_.MakeSessionData(7, 3, 0, nullptr, 0, huge.data(), huge.size()), nullptr);
  EXPECT_TRUE(log.Contains("MakeSessionData alloc memory failed,dst sessionid = 7"));
  // A length whose ciphered size does not fit 32 bits must not wrap into a
  // small buffer.
  log.Reset();
  // Rounding 0xFFFFFFF8 up to a multiple of 16 gives 0x100000000, which is 0 in 32 bits, so a
  // wrapped size would ask for a few bytes. There is one real byte behind the pointer, so the
  // refusal must come before the payload is read.
  EXPECT_EQ(writer_.MakeSessionData(7, 3, 0, CSessionSecurityFacroty::CreateSecurity(2), 0, &byte, 0xFFFFFFF8u),
            nullptr);
  EXPECT_TRUE(log.Contains("MakeSessionData alloc memory failed"));
  // A security object that refuses.
  struct Refusing : ISessionSecurity {
    // This value is what the log line below shows as the security type.
    uint8_t GetType() override { return 1; }
    bool Encrypt(const uint8_t*, uint32_t, uint32_t&, uint8_t*, uint32_t, uint32_t&) override { return false; }
    bool Decrypt(const uint8_t*, uint32_t, uint32_t&, uint8_t*, uint32_t, uint32_t&) override { return false; }
  } refusing;
  // Cleared so that a line from an earlier failure cannot satisfy the next check.
  log.Reset();
  EXPECT_EQ(writer_.MakeSessionData(7, 3, 0, &refusing, 0, &byte, 1), nullptr);
  EXPECT_TRUE(log.Contains("MakeSessionData encrypt data failed,dst sessionid = 7,size = 1,security type = 1."));
}

TEST_F(MsgWriterTest, TranslatesSocketLayerResults) {
  struct Case {
    uint32_t net;
    HRESULT expected;
  } cases[] = {{WNET_OK, S_OK},
               {WNET_INVALID_ARG, E_INVALIDARG},
               {WNET_BUFFER_FULL, SESSION_E_PENDING},
               {WNET_FAILED, E_FAIL},
               {WNET_NOT_CONNECTED, E_FAIL},
               {WNET_NOT_INITIALIZED, E_FAIL}};
  const uint8_t bytes[5] = {0, 5, 0, 1, 0x63};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.net);
    // The recorder answers with this code from here on, so both the TCP and the UDP call must
    // translate it alike.
    network_.result = c.net;
    EXPECT_EQ(writer_.WriteData(bytes, 5, kTcpSock, TRUE, 0, 0), c.expected);
    EXPECT_EQ(writer_.WriteData(bytes, 5, kUdpSock, FALSE, 1, 1), c.expected);
  }
}

TEST_F(MsgWriterTest, RefusesMissingSocketNetworkAndBuffer) {
  const uint8_t bytes[5] = {0, 5, 0, 1, 0x63};
  EXPECT_EQ(writer_.WriteData(bytes, 5, 0, TRUE, 0, 0), E_HANDLE);
  // With no length argument this picks the overload that takes a buffer object, so both forms are
  // tested for bad input.
  EXPECT_EQ(writer_.WriteData(nullptr, kTcpSock, TRUE, 0, 0), E_POINTER);
  // 0x80000000 is the first length that does not fit a signed 32-bit integer.
  EXPECT_EQ(writer_.WriteData(bytes, 0x80000000u, kTcpSock, TRUE, 0, 0), E_INVALIDARG);
  // The refusals must come before the network is called, not from it.
  EXPECT_TRUE(network_.sent.empty());

  CMsgWriter unset;
  // Init refuses when either part is missing, and the writer then stays unusable: writes give
  // E_POINTER and the make calls give null.
  EXPECT_FALSE(unset.Init(nullptr, &pool_.allocator));
  EXPECT_FALSE(unset.Init(&network_, nullptr));
  EXPECT_EQ(unset.WriteSessionHeartbeat(1, 3, kTcpSock, TRUE, 0, 0), E_POINTER);
  EXPECT_EQ(unset.MakeSessionReq(1, 1, 0), nullptr);
  // Release brings a working writer back to that same state, so later calls fail cleanly instead
  // of using the old network or pool.
  writer_.Release();
  EXPECT_EQ(writer_.WriteSessionBye(1, 3, kTcpSock, TRUE, 0, 0), E_POINTER);
  EXPECT_EQ(writer_.MakeSessionData(1, 3, 0, nullptr, 0, bytes, 5), nullptr);
}

}  // namespace
