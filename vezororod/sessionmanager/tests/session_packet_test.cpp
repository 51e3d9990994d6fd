// Reading packet heads and bodies from bytes that came off the network:
// every length is checked against the bytes actually held.
#include <gtest/gtest.h>

#include <vector>

#include "vezororod/sessionmanager/packet/session_packet.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"

using sessiontest::Hex;

namespace {

// Byte 4 holds two nibbles: 0x13 is type 1 in the high half and version 3 in the low half. The
// size field says 13 while six bytes are passed, and the parse must still succeed, so a parsed
// head does not mean that the whole packet is held.
TEST(SessionPacketTest, HeadSplitsByteFourIntoTypeAndVersion) {
  SessionPacketHead head;
  std::vector<uint8_t> p = Hex("00 0D 00 00 13 30");
  ASSERT_TRUE(ParseSessionHead(p.data(), p.size(), &head));
  EXPECT_EQ(head.wPacketSize, 13);
  EXPECT_EQ(head.wDstSessionID, 0);
  EXPECT_EQ(head.bPacketType, SESSION_PACKET_REQ);
  EXPECT_EQ(head.bVersion, 3);
  EXPECT_FALSE(ParseSessionHead(p.data(), 4, &head)) << "a datagram shorter than a head";
  EXPECT_EQ(SessionTypeVersion(9, 0x13), 0x93) << "nibbles are cut to four bits";
}

// The sequence number makes the head 7 bytes long instead of 5, and nothing in the packet tells
// which one applies. The bytes 00 05 00 07 03 are refused with a sequence number and accepted
// without, so the caller has to pass the right flag for its session.
TEST(SessionPacketTest, DataPacketsShorterThanTheSessionsHeadAreRefused) {
  struct Case {
    const char* bytes;
    bool with_seq;
    bool ok;
    uint16_t seq;
    uint32_t payload;
  } cases[] = {
      {"00 0A 00 07 03 00 05 61 62 63", true, true, 5, 3},
      {"00 07 00 07 03 FF FE", true, true, 0xFFFE, 0},
      {"00 06 00 07 03 00", true, false, 0, 0},  // would be 6 - 7 bytes of payload
      {"00 05 00 07 03", true, false, 0, 0},
      {"00 05 00 07 03", false, true, 0, 0},
      {"00 08 00 07 03 61 62 63", false, true, 0, 3},
      {"00 05 00 07 63", false, false, 0, 0},  // a heartbeat is no data packet
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::vector<uint8_t> p = Hex(c.bytes);
    SessionDataView view;
    ASSERT_EQ(ParseSessionData(p.data(), p.size(), c.with_seq, &view), c.ok);
    // The seq and payload columns mean nothing for a refused packet, so the view is not looked at.
    if (!c.ok) continue;
    EXPECT_EQ(view.wSeqNum, c.seq);
    EXPECT_EQ(view.dwPayloadLen, c.payload);
    // The payload pointer points into the caller's bytes and is no copy, so p has to outlive the
    // view.
    EXPECT_EQ(view.pPayload, p.data() + (c.with_seq ? 7 : 5));
  }
}

TEST(SessionPacketTest, RequestOffersOnlyTypesThatArrived) {
  SessionReqBody req;
  // Byte 5 is 0x30, a count of 3 above session type 0. The fixed part is 10 bytes and each offered
  // type takes one more, which gives the size of 13.
  std::vector<uint8_t> p = Hex("00 0D 00 00 13 30 00 14 00 01 00 01 02");
  ASSERT_TRUE(ParseSessionReq(p.data(), p.size(), &req));
  EXPECT_EQ(req.bSessionType, 0);
  EXPECT_EQ(req.bSecurityCount, 3);
  EXPECT_EQ(req.wAppID, 20);
  EXPECT_EQ(req.wSrcSessionID, 1);
  EXPECT_EQ(req.pSecurityTypes[2], 2);
  // A count of 15 in a 13-byte packet would read past it.
  p[5] = 0xF0;
  // 0xF0 changes the count alone and leaves session type 0; the packet would need 10 + 15 = 25
  // bytes.
  EXPECT_FALSE(ParseSessionReq(p.data(), p.size(), &req));
  EXPECT_FALSE(ParseSessionReq(p.data(), 9, &req));
}

TEST(SessionPacketTest, AckDataAckReRequestAndPingRules) {
  SessionAckBody ack;
  // Byte 5 is 0x2F: security type 2 in the high nibble, the result in the low one.
  std::vector<uint8_t> a = Hex("00 0A 00 01 23 2F 00 07 12 34");
  ASSERT_TRUE(ParseSessionAck(a.data(), a.size(), &ack));
  EXPECT_EQ(ack.bResult, SESSION_ACK_REFUSED);
  EXPECT_EQ(ack.bSecurityType, 2);
  EXPECT_EQ(ack.wSrcSessionID, 7);
  EXPECT_EQ(ack.wLastRecvSeq, 0x1234);
  std::vector<uint8_t> a11 = a;
  a11.push_back(0);
  EXPECT_FALSE(ParseSessionAck(a11.data(), a11.size(), &ack)) << "exactly 10 bytes";
  a[1] = 0x0B;
  EXPECT_FALSE(ParseSessionAck(a.data(), 10, &ack)) << "size field must say 10";

  uint16_t seq = 0;
  struct Case {
    const char* bytes;
    bool ok;
  } acks[] = {
      {"00 08 00 01 53 01 00 05", true},
      {"00 08 00 01 53 F1 00 05", true},  // reserved nibble ignored
      {"00 08 00 01 53 02 00 05", false},
      {"00 09 00 01 53 01 00 05", false},
      {"00 08 00 01 53 01 00", false},
  };
  for (const auto& c : acks) {
    SCOPED_TRACE(c.bytes);
    std::vector<uint8_t> p = Hex(c.bytes);
    // The refused rows fail on a low nibble other than 1 in byte 5, a size field of 9 over 8
    // bytes, and a missing last byte.
    EXPECT_EQ(ParseSessionDataAck(p.data(), p.size(), &seq), c.ok);
  }

  SessionRereqBody rereq;
  std::vector<uint8_t> r = Hex("00 0C 00 07 43 20 00 14 00 01 00 09");
  ASSERT_TRUE(ParseSessionRereq(r.data(), r.size(), &rereq));
  EXPECT_EQ(rereq.bSecurityType, 2);
  EXPECT_EQ(rereq.wLastRecvSeq, 9);
  // Eleven bytes cut the last sequence number in half.
  EXPECT_FALSE(ParseSessionRereq(r.data(), 11, &rereq));

  SessionPingBody ping;
  std::vector<uint8_t> g = Hex("00 0D 00 00 83 03 02 01 0A 00 01 23 45");
  ASSERT_TRUE(ParseSessionPing(g.data(), g.size(), &ping));
  EXPECT_EQ(ping.dwTimeStamp, 0x12345u);
  EXPECT_FALSE(ParseSessionPing(g.data(), 12, &ping));
}

// This check looks at lengths and not at the body: 00 06 00 07 03 00 passes here, though as data
// with a sequence number it is one byte too short. The body parser is still needed after it.
TEST(SessionPacketTest, WholePacketNeedsSizeFieldEqualToBytesHeld) {
  struct Case {
    const char* bytes;
    bool ok;
  } cases[] = {
      {"00 05 00 07 63", true},
      {"00 06 00 07 03 00", true},
      {"00 06 00 07 03", false},     // promises a byte that is not there
      {"00 05 00 07 03 00", false},  // a byte past its end
      {"00 05 00 07", false},        // no whole head
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::vector<uint8_t> p = Hex(c.bytes);
    SessionPacketHead head{};
    EXPECT_EQ(ParseWholeSessionPacket(p.data(), p.size(), &head), c.ok);
  }
}

TEST(SessionPacketTest, BuiltRequestReadsBackThroughItsParser) {
  const uint8_t offered[] = {0, 1, 2};
  uint8_t out[SESSION_REQ_ALLOC_LEN] = {};
  const uint32_t len = BuildSessionReq(out, 20, 0x0102, SESSIONTYPE_TCP_KCP, offered, 3);
  // The source ID 0x0102 has two different bytes, so a swapped byte order would show. Byte 5 is
  // 0x32, three offered types above session type 2.
  EXPECT_EQ(std::vector<uint8_t>(out, out + len), Hex("00 0D 00 00 13 32 00 14 01 02 00 01 02"));
  SessionPacketHead head{};
  SessionReqBody req{};
  ASSERT_TRUE(ParseWholeSessionPacket(out, len, &head));
  ASSERT_TRUE(ParseSessionReq(out, len, &req));
  EXPECT_EQ(req.bSessionType, SESSIONTYPE_TCP_KCP);
  EXPECT_EQ(req.bSecurityCount, 3);
  EXPECT_EQ(req.wSrcSessionID, 0x0102);
}

}  // namespace
