/*
 * Lays out session packets in caller-supplied memory and reads them back. A packet starts with a
 * 5-byte head, written by WriteSessionHead and read by ParseSessionHead, and most types add fields
 * at fixed offsets behind it. Nothing is allocated or kept between calls: the builders trust the
 * caller for room in `out` and return the packet length, while the parsers check pointers, length
 * and type before they read the fields and fill the result. How strictly the size field is
 * compared with the received length differs from parser to parser.
 */
#include "vezororod/sessionmanager/packet/session_packet.h"

#include <cstring>

// Byte 4 holds the type in its high nibble and the version in its low one, so 0x52 reads as type
// 5, version 2. The size field is handed on without being compared with `len`, which lets a head
// be read before the rest of its packet is there.
bool ParseSessionHead(const uint8_t* data, uint32_t len, SessionPacketHead* head) {
  if (data == nullptr || head == nullptr || len < SESSION_HEAD_LEN) return false;
  head->wPacketSize = SessionReadU16(data);
  head->wDstSessionID = SessionReadU16(data + 2);
  head->bVersion = data[4] & 0x0F;
  head->bPacketType = data[4] >> 4;
  return true;
}

// A size mismatch gives false, but `head` has been filled by then.
bool ParseWholeSessionPacket(const uint8_t* data, uint32_t len, SessionPacketHead* head) {
  return ParseSessionHead(data, len, head) && head->wPacketSize == len;
}

void WriteSessionHead(uint8_t* out, uint16_t size, uint16_t dst_session_id, uint8_t type, uint8_t version) {
  SessionWriteU16(out, size);
  SessionWriteU16(out + 2, dst_session_id);
  out[4] = SessionTypeVersion(type, version);
}

// `out` needs room for 10 bytes plus `security_count`. The destination id is 0, as no peer id is
// passed in. Three security types with session type 2 make byte 5 0x32 and the length 13.
uint32_t BuildSessionReq(uint8_t* out, uint16_t app_id, uint16_t own_session_id, uint8_t session_type,
                         const uint8_t* security_types, uint8_t security_count) {
  const uint32_t length = SESSION_REQ_BASE_LEN + security_count;
  WriteSessionHead(out, static_cast<uint16_t>(length), 0, SESSION_PACKET_REQ, SESSION_VERSION);
  out[5] = static_cast<uint8_t>(((security_count & 0x0F) << 4) | (session_type & 0x0F));
  SessionWriteU16(out + 6, app_id);
  SessionWriteU16(out + 8, own_session_id);
  // The caller may have put the types in place already, as MakeSessionReq does. memmove also copes
  // with a source that partly overlaps the packet.
  if (security_count != 0 && out + SESSION_REQ_BASE_LEN != security_types) {
    std::memmove(out + SESSION_REQ_BASE_LEN, security_types, security_count);
  }
  return length;
}

// Byte 5 carries the security type in its high nibble and the result in its low one: type 2 with
// result 1 gives 0x21. Values above 15 lose their upper bits.
uint32_t BuildSessionAck(uint8_t out[SESSION_ACK_LEN], uint16_t dst_session_id, uint16_t own_session_id,
                         uint8_t result, uint8_t security_type, uint16_t last_recv_seq) {
  WriteSessionHead(out, SESSION_ACK_LEN, dst_session_id, SESSION_PACKET_ACK, SESSION_VERSION);
  out[5] = static_cast<uint8_t>(((security_type & 0x0F) << 4) | (result & 0x0F));
  SessionWriteU16(out + 6, own_session_id);
  SessionWriteU16(out + 8, last_recv_seq);
  return SESSION_ACK_LEN;
}

uint32_t BuildSessionHeadOnly(uint8_t out[SESSION_HEAD_LEN], uint8_t type, uint16_t peer_session_id,
                              uint8_t version) {
  WriteSessionHead(out, SESSION_HEAD_LEN, peer_session_id, type, version);
  return SESSION_HEAD_LEN;
}

// The count sits in the low nibble here, whereas a session request keeps its count in the high
// one.
uint32_t BuildSessionDataAck(uint8_t out[SESSION_DATAACK_LEN], uint16_t peer_session_id, uint8_t version,
                             uint16_t seq) {
  WriteSessionHead(out, SESSION_DATAACK_LEN, peer_session_id, SESSION_PACKET_DATAACK, version);
  out[5] = 0x01;  // count 1, reserved nibble 0
  SessionWriteU16(out + 6, seq);
  return SESSION_DATAACK_LEN;
}

// Unlike the first request this names the peer's session and carries the version passed in. It
// offers a single security type, so the nibble that holds a count in a request holds the type
// itself here.
uint32_t BuildSessionRereq(uint8_t out[SESSION_REREQ_LEN], uint16_t peer_session_id, uint8_t version,
                           uint16_t app_id, uint16_t own_session_id, uint8_t session_type, uint8_t security_type,
                           uint16_t last_recv_seq) {
  WriteSessionHead(out, SESSION_REREQ_LEN, peer_session_id, SESSION_PACKET_REREQ, version);
  out[5] = static_cast<uint8_t>(((security_type & 0x0F) << 4) | (session_type & 0x0F));
  SessionWriteU16(out + 6, app_id);
  SessionWriteU16(out + 8, own_session_id);
  SessionWriteU16(out + 10, last_recv_seq);
  return SESSION_REREQ_LEN;
}

// Serves ping and ping reply, which differ only in `type`. The destination id is 0, so a ping is
// not tied to a session.
uint32_t BuildSessionPing(uint8_t out[SESSION_PING_LEN], uint8_t type, uint32_t address_value, uint32_t time_stamp) {
  WriteSessionHead(out, SESSION_PING_LEN, 0, type, SESSION_VERSION);
  SessionWriteU32(out + 5, address_value);
  SessionWriteU32(out + 9, time_stamp);
  return SESSION_PING_LEN;
}

namespace {

// The test against SESSION_HEAD_LEN guards the read of byte 4 even if a caller passes a smaller
// `min_len`. The size field is not looked at.
bool HeadOfType(const uint8_t* packet, uint32_t len, uint32_t min_len, uint8_t type) {
  return packet != nullptr && len >= min_len && len >= SESSION_HEAD_LEN && (packet[4] >> 4) == type;
}

}  // namespace

bool ParseSessionReq(const uint8_t* packet, uint32_t len, SessionReqBody* body) {
  if (body == nullptr || !HeadOfType(packet, len, SESSION_REQ_BASE_LEN, SESSION_PACKET_REQ)) return false;
  // A nibble limits the count to 15. A 12-byte packet that claims 3 types is refused below, since
  // 10 + 3 exceeds 12; extra bytes behind the types are accepted.
  const uint8_t count = packet[5] >> 4;
  // The count is the sender's claim; the types it names must have arrived.
  if (SESSION_REQ_BASE_LEN + count > len) return false;
  body->bSessionType = packet[5] & 0x0F;
  body->bSecurityCount = count;
  body->wAppID = SessionReadU16(packet + 6);
  body->wSrcSessionID = SessionReadU16(packet + 8);
  // Points into the packet rather than at a copy, so the body is usable only as long as the
  // packet's memory is.
  body->pSecurityTypes = packet + SESSION_REQ_BASE_LEN;
  return true;
}

// Stricter than the request parsers: both the received length and the size field must equal
// SESSION_ACK_LEN, so trailing bytes make the ack invalid.
bool ParseSessionAck(const uint8_t* packet, uint32_t len, SessionAckBody* body) {
  if (body == nullptr || len != SESSION_ACK_LEN || !HeadOfType(packet, len, SESSION_ACK_LEN, SESSION_PACKET_ACK)) {
    return false;
  }
  if (SessionReadU16(packet) != SESSION_ACK_LEN) return false;
  body->bResult = packet[5] & 0x0F;
  body->bSecurityType = packet[5] >> 4;
  body->wSrcSessionID = SessionReadU16(packet + 6);
  body->wLastRecvSeq = SessionReadU16(packet + 8);
  return true;
}

// Accepts a longer packet and reads only the fixed fields.
bool ParseSessionRereq(const uint8_t* packet, uint32_t len, SessionRereqBody* body) {
  if (body == nullptr || !HeadOfType(packet, len, SESSION_REREQ_LEN, SESSION_PACKET_REREQ)) return false;
  body->bSessionType = packet[5] & 0x0F;
  body->bSecurityType = packet[5] >> 4;
  body->wAppID = SessionReadU16(packet + 6);
  body->wSrcSessionID = SessionReadU16(packet + 8);
  body->wLastRecvSeq = SessionReadU16(packet + 10);
  return true;
}

bool ParseSessionDataAck(const uint8_t* packet, uint32_t len, uint16_t* seq) {
  if (seq == nullptr || !HeadOfType(packet, len, SESSION_DATAACK_LEN, SESSION_PACKET_DATAACK)) return false;
  if (len != SESSION_DATAACK_LEN || SessionReadU16(packet) != SESSION_DATAACK_LEN) return false;
  // Only a count of 1 is accepted, matching what BuildSessionDataAck writes. The high nibble is
  // ignored.
  if ((packet[5] & 0x0F) != 1) return false;
  *seq = SessionReadU16(packet + 6);
  return true;
}

// Tests the type itself instead of using HeadOfType because two types are valid. The body does not
// tell which one arrived; the caller has to take that from the head.
bool ParseSessionPing(const uint8_t* packet, uint32_t len, SessionPingBody* body) {
  if (body == nullptr || packet == nullptr || len < SESSION_PING_LEN) return false;
  const uint8_t type = packet[4] >> 4;
  if (type != SESSION_PACKET_PING && type != SESSION_PACKET_PINGREP) return false;
  body->dwAddressValue = SessionReadU32(packet + 5);
  body->dwTimeStamp = SessionReadU32(packet + 9);
  return true;
}

// `with_seq` must match how the sender built the packet. Of 107 bytes it leaves 100 as payload;
// without it the same packet would yield 102, starting with the sequence number. The payload
// points into the packet, is still enciphered if the sender enciphered it, and is measured from
// `len`, not from the size field. A bare head gives length 0.
bool ParseSessionData(const uint8_t* packet, uint32_t len, bool with_seq, SessionDataView* view) {
  const uint32_t head_len = with_seq ? SESSION_SEQ_HEAD_LEN : SESSION_HEAD_LEN;
  if (view == nullptr || !HeadOfType(packet, len, head_len, SESSION_PACKET_DATA)) return false;
  view->wSeqNum = with_seq ? SessionReadU16(packet + SESSION_HEAD_LEN) : 0;
  view->pPayload = packet + head_len;
  view->dwPayloadLen = len - head_len;
  return true;
}
