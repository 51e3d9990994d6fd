// V0 packets and TLV messages: what the writer puts on the wire and what the
// readers accept and refuse.
#include "Client/public_zodivi/ZODivi/wmultiavmp/media_packets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/wmultiavmp/msg_writer.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/tests/recording_sessions.h"

namespace {

using namespace wmultiavmp;
using MediaPacketsBytes = std::vector<uint8_t>;

// Copies the serialised bytes out, so they can be compared as a value and do not depend on the
// packet afterwards.
MediaPacketsBytes Of(const CTlvPacket& p) { return MediaPacketsBytes(p.GetSerializedBuffer(), p.GetSerializedBuffer() + p.GetSerializedLength()); }

// Lengths are exact for control packets: 6 bytes for a login reply, 10 for a login, 2 for a bye.
// Data packets may vary but need at least one byte after the type.
TEST(V0PacketTest, ReaderTakesOnlyWellFormedPackets) {
  struct Case {
    const char* name;
    MediaPacketsBytes bytes;
    bool accepted;
    uint8_t result;
  } cases[] = {
      {"login reply, 6 bytes", {17, 0, 9, 9, 9, 9}, true, 0},
      {"login reply with a result", {18, 3, 0, 0, 0, 0}, true, 3},
      {"login reply of 5 bytes", {17, 0, 0, 0, 0}, false, 0},
      {"login reply of 7 bytes", {17, 0, 0, 0, 0, 0, 0}, false, 0},
      {"login of 10 bytes", {1, 0, 0, 0, 0, 5, 0, 0, 0, 6}, true, 0},
      {"login of 9 bytes", {1, 0, 0, 0, 0, 5, 0, 0, 0}, false, 0},
      {"bye", {4, 0}, true, 0},
      {"bye of 3 bytes", {4, 0, 0}, false, 0},
      {"data without payload", {5}, false, 0},
      {"data", {5, 1, 2}, true, 0},
      {"unknown type", {9, 1, 2}, false, 0},
      {"empty", {}, false, 0},
  };
  for (const Case& c : cases) {
    auto packet = ParseV0Packet(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    EXPECT_EQ(packet.has_value(), c.accepted) << c.name;
    // The optional is tested first because refused packets hold nothing to read. The result is
    // compared for login replies alone, where the second byte carries it.
    if (packet && (packet->type == kV0SendLoginRep || packet->type == kV0RecvLoginRep)) {
      EXPECT_EQ(packet->result, c.result) << c.name;
    }
  }
  const MediaPacketsBytes login = {2, 0, 0x01, 0x02, 0x03, 0x04, 0xA0, 0xB0, 0xC0, 0xD0};
  auto packet = ParseV0Packet(login.data(), static_cast<uint32_t>(login.size()));
  ASSERT_TRUE(packet);
  // Both numbers are big-endian: bytes 2 to 5 are the channel id, bytes 6 to 9 the check code.
  EXPECT_EQ(packet->channel_id, 0x01020304u);
  EXPECT_EQ(packet->check_code, 0xA0B0C0D0u);
  // Type 5 with payload is otherwise valid, so the one byte above kV0MaxPacket is what gets it
  // refused.
  MediaPacketsBytes big(kV0MaxPacket + 1, 5);
  EXPECT_FALSE(ParseV0Packet(big.data(), static_cast<uint32_t>(big.size())));
}

TEST(V0PacketTest, WriterSendsUpTo1429BytesOfPayload) {
  mttest::RecordingSessions sessions;
  CMsgWriter writer;
  writer.SetSessionManager(&sessions);
  const MediaPacketsBytes largest(1429, 0x5A);
  EXPECT_TRUE(writer.WriteAVData(largest.data(), 1429, 3));
  const MediaPacketsBytes too_long(1430, 0x5A);
  EXPECT_FALSE(writer.WriteAVData(too_long.data(), 1430, 3));
  EXPECT_FALSE(writer.WriteQosData(too_long.data(), 1430, 3));
  EXPECT_TRUE(writer.WriteQosData(largest.data(), 2, 3));
  auto sent = sessions.Sent();
  // Four writes were made but two were refused for length, and a refused write must not reach the
  // session at all.
  ASSERT_EQ(sent.size(), 2u);
  // The type byte goes in front of the payload: 1 + 1429 = 1430.
  EXPECT_EQ(sent[0].bytes.size(), 1430u);
  EXPECT_EQ(sent[0].bytes[0], kV0AvData);
  EXPECT_EQ(sent[0].session_id, 3);
  EXPECT_EQ(sent[1].bytes, (MediaPacketsBytes{kV0QosData, 0x5A, 0x5A}));
}

TEST(V0PacketTest, LoginsAndByes) {
  mttest::RecordingSessions sessions;
  CMsgWriter writer;
  writer.SetSessionManager(&sessions);
  writer.WriteSendLoginReq(0x11223344, 0x55667788, 1);
  writer.WriteRecvLoginReq(1, 2, 1);
  writer.WriteSendBye(1);
  writer.WriteRecvBye(1);
  auto sent = sessions.Sent();
  ASSERT_EQ(sent.size(), 4u);
  // After the type and a zero byte come the channel id and the check code, high byte first, which
  // is the layout ParseV0Packet reads.
  EXPECT_EQ(sent[0].bytes, (MediaPacketsBytes{1, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
  EXPECT_EQ(sent[1].bytes, (MediaPacketsBytes{2, 0, 0, 0, 0, 1, 0, 0, 0, 2}));
  EXPECT_EQ(sent[2].bytes, (MediaPacketsBytes{3, 0}));
  EXPECT_EQ(sent[3].bytes, (MediaPacketsBytes{4, 0}));
}

TEST(TlvPacketTest, SerialisesInTagOrderOnce) {
  CTlvPacket packet;
  packet.PutString(22, "k");
  packet.PutZoUint8(10, 12);
  packet.PutString(20, "s1");
  packet.PutString(22, "key");  // replaces the first value
  packet.Serialize();
  // An item is a tag byte, a four-byte length and the value, and a string's value includes its
  // final zero: 6 for the number, 8 for "s1", 9 for "key", 23 in all.
  EXPECT_EQ(packet.GetSerializedLength(), (5u + 1) + (5 + 3) + (5 + 4));
  // Items come out by rising tag, 10, 20, 22, although they were put in as 22, 10, 20.
  EXPECT_EQ(Of(packet), (MediaPacketsBytes{10, 0, 0, 0, 1, 12, 20, 0, 0, 0, 3, 's', '1', 0, 22, 0, 0, 0, 4, 'k', 'e', 'y', 0}));
}

TEST(TlvPacketTest, SenderLoginBeginsAsDocumented) {
  CTlvPacket packet;
  SSProtocol::SerializeLoginSSSendReq("s1", "tok", "room;7", packet);
  const MediaPacketsBytes head = {0x0A, 0, 0, 0, 1, 0x0A, 0x14, 0, 0, 0, 3, 0x73, 0x31, 0};
  const MediaPacketsBytes all = Of(packet);
  ASSERT_GE(all.size(), head.size());
  EXPECT_EQ(MediaPacketsBytes(all.begin(), all.begin() + head.size()), head);
  // Tag 21 must follow directly after the 14 bytes of the type item and the first string.
  EXPECT_EQ(all[head.size()], 21);
}

TEST(TlvPacketTest, UpdateKeepsOwnershipKind) {
  CTlvPacket packet;
  packet.PutString(20, "abc");
  const uint8_t bytes[] = {1, 2};
  // The last argument has to agree with how the item is held: an item from PutString refuses true
  // and accepts false. Tag 21 is refused because an update does not create an item.
  EXPECT_FALSE(packet.UpdateBytes(20, bytes, 2, true));
  EXPECT_FALSE(packet.UpdateBytes(21, bytes, 2, false));
  const uint8_t* value = nullptr;
  uint32_t length = 0;
  // The refused updates must leave the old value whole, its final zero counted in the length of 4.
  ASSERT_TRUE(packet.GetBytesPtr(20, &value, &length));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(value)), "abc");
  EXPECT_EQ(length, 4u);
  EXPECT_TRUE(packet.UpdateBytes(20, bytes, 2, false));
  packet.Serialize();
  // The new value replaces the old one completely: 5 bytes of head plus 2 of value.
  EXPECT_EQ(packet.GetSerializedLength(), 7u);
}

TEST(TlvPacketTest, ParseReadsEachMessageOnItsOwn) {
  CTlvPacket packet;
  // A data message with its data item, then a login reply without a result:
  // nothing of the first may show through the second.
  const MediaPacketsBytes data_msg = {10, 0, 0, 0, 1, 20, 30, 0, 0, 0, 2, 7, 8};
  ASSERT_TRUE(packet.Parse(data_msg.data(), static_cast<uint32_t>(data_msg.size())));
  EXPECT_TRUE(packet.Has(kTagAvData));
  const MediaPacketsBytes reply = {10, 0, 0, 0, 1, 11};
  ASSERT_TRUE(packet.Parse(reply.data(), static_cast<uint32_t>(reply.size())));
  EXPECT_FALSE(packet.Has(kTagAvData));
  uint8_t result = 0;
  // A message without a result must report that, so a caller cannot take a missing result for
  // success.
  EXPECT_FALSE(SSProtocol::GetResCode(packet, &result));
  uint8_t type = 0;
  ASSERT_TRUE(SSProtocol::GetMsgType(packet, &type));
  EXPECT_EQ(type, kTlvSendLoginRep);
  // A repeated tag yields its last value.
  const MediaPacketsBytes twice = {10, 0, 0, 0, 1, 20, 10, 0, 0, 0, 1, 21};
  ASSERT_TRUE(packet.Parse(twice.data(), static_cast<uint32_t>(twice.size())));
  ASSERT_TRUE(SSProtocol::GetMsgType(packet, &type));
  EXPECT_EQ(type, 21);
}

TEST(TlvPacketTest, ParseRefusesMalformedMessages) {
  struct Case {
    const char* name;
    MediaPacketsBytes bytes;
  } cases[] = {
      {"head cut", {10, 0, 0, 0, 1, 20, 30, 0}},
      {"value past the end", {10, 0, 0, 0, 1, 20, 30, 0, 0, 0, 9, 1, 2}},
      {"length near 2^32", {30, 0xFF, 0xFF, 0xFF, 0xFF, 1}},
      {"empty item", {10, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    CTlvPacket packet;
    // A good message is parsed first so that there is something to leak. After the failure even
    // the type item at the start of a malformed message must be gone.
    const MediaPacketsBytes good = {10, 0, 0, 0, 1, 20};
    ASSERT_TRUE(packet.Parse(good.data(), static_cast<uint32_t>(good.size())));
    // Lengths have to be checked without wrapping: 5 + 0xFFFFFFFF in 32 bits is 4, which would
    // seem to fit in the message. An item of length zero is refused as well.
    EXPECT_FALSE(packet.Parse(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()))) << c.name;
    EXPECT_FALSE(packet.Has(kTagMsgType)) << c.name << ": an earlier item shows through";
  }
  CTlvPacket packet;
  EXPECT_FALSE(packet.Parse(nullptr, 0));
}

TEST(TlvPacketTest, DataWritersBorrowAndLeaveNothingBehind) {
  mttest::RecordingSessions sessions;
  CMsgWriter writer;
  writer.SetSessionManager(&sessions);
  const MediaPacketsBytes unit = {1, 2, 3};
  ASSERT_TRUE(writer.WriteAVDataNC(unit.data(), 3, 9));
  ASSERT_TRUE(writer.WriteQosDataNC(unit.data(), 1, 9));
  EXPECT_EQ(writer.WriteVncDataNC(unit.data(), 2, 9), S_OK);
  auto sent = sessions.Sent();
  ASSERT_EQ(sent.size(), 3u);
  // Each message has a type item and one data item, under tag 30, 31 or 40 depending on the
  // writer. An item left over from the write before would show up as extra bytes in the next
  // message.
  EXPECT_EQ(sent[0].bytes, (MediaPacketsBytes{10, 0, 0, 0, 1, 20, 30, 0, 0, 0, 3, 1, 2, 3}));
  EXPECT_EQ(sent[1].bytes, (MediaPacketsBytes{10, 0, 0, 0, 1, 21, 31, 0, 0, 0, 1, 1}));
  EXPECT_EQ(sent[2].bytes, (MediaPacketsBytes{10, 0, 0, 0, 1, 24, 40, 0, 0, 0, 2, 1, 2}));
  sessions.send_result = kSendBufferFull;
  // This writer returns a status and passes the session's own code on, so a full buffer can be
  // told from a failure; the AV and QoS writers are checked as true or false.
  EXPECT_EQ(writer.WriteVncDataNC(unit.data(), 2, 9), kSendBufferFull);
  CMsgWriter unattached;
  // Without a session manager a write must fail cleanly: E_FAIL here, false from the AV writer.
  EXPECT_EQ(unattached.WriteVncDataNC(unit.data(), 2, 9), E_FAIL);
  EXPECT_FALSE(unattached.WriteAVDataNC(unit.data(), 2, 9));
}

}  // namespace
