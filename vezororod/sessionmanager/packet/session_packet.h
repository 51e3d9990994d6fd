// The session packet: a 5-byte head (total size, destination session id,
// type and version in one byte) and a body whose layout depends on the type.
//
// Every multi-byte field is big-endian. This header names the ten packet
// types and their fixed sizes, builds the fixed-size packets into caller
// memory, and reads heads and bodies back. The readers check every length
// against the bytes actually held, because everything they see came from
// the network: a packet too short for its type, a count that promises more
// bytes than were received, or a data packet shorter than the head its
// session expects is refused, never read past or turned into a huge length.
//
// Plain functions on caller memory; any thread.
#pragma once

#include <cstdint>

#include "baselib/wbasetype.h"

// Sizes of the head: every packet, and data packets of type-0 sessions,
// which carry a sequence number behind it.
constexpr uint32_t SESSION_HEAD_LEN = 5;
constexpr uint32_t SESSION_SEQ_HEAD_LEN = 7;
// The protocol version of this system, carried in the low nibble of byte 4.
constexpr uint8_t SESSION_VERSION = 3;
// wPacketSize is 16 bits wide.
constexpr uint32_t SESSION_MAX_PACKET_LEN = 65535;

enum SessionPacketType : uint8_t {
  SESSION_PACKET_DATA = 0,
  SESSION_PACKET_REQ = 1,
  SESSION_PACKET_ACK = 2,
  SESSION_PACKET_BYE = 3,
  SESSION_PACKET_REREQ = 4,
  SESSION_PACKET_DATAACK = 5,
  SESSION_PACKET_HEARTBEAT = 6,
  SESSION_PACKET_PING = 7,
  SESSION_PACKET_PINGREP = 8,
  SESSION_PACKET_HEARTBEATACK = 9,
};
constexpr uint8_t SESSION_PACKET_TYPE_MAX = 9;

// Fixed sizes of the packets that have one; a request is 10 bytes plus one
// per offered security type.
constexpr uint32_t SESSION_REQ_BASE_LEN = 10;
constexpr uint32_t SESSION_REQ_ALLOC_LEN = 266;
constexpr uint32_t SESSION_ACK_LEN = 10;
constexpr uint32_t SESSION_REREQ_LEN = 12;
constexpr uint32_t SESSION_DATAACK_LEN = 8;
constexpr uint32_t SESSION_PING_LEN = 13;

// bResult of a session ack (a 4-bit field): every refusal this side sends
// is SESSION_ACK_REFUSED; a peer may send any non-zero value to refuse.
constexpr uint8_t SESSION_ACK_ACCEPTED = 0;
constexpr uint8_t SESSION_ACK_REFUSED = 0x0F;

// The kind of a session, chosen by the client and sent in its request:
// 0 numbers, acknowledges and resends its data (TCP only); 1 may run over
// TCP, UDP or KCP; 2 over TCP or KCP. Only type 0 carries sequence numbers.
enum SESSIONTYPE : uint32_t {
  SESSIONTYPE_RELIABLE = 0,
  SESSIONTYPE_ANY_TRANSPORT = 1,
  SESSIONTYPE_TCP_KCP = 2,
};

// "Try again later": a full send queue or the session's send limits.
constexpr HRESULT SESSION_E_PENDING = static_cast<HRESULT>(0x8000000Au);

// ---- big-endian fields -------------------------------------------------

inline uint16_t SessionReadU16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t SessionReadU32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline void SessionWriteU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void SessionWriteU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// ---- head ---------------------------------------------------------------

// A head in host order.
struct SessionPacketHead {
  uint16_t wPacketSize;
  uint16_t wDstSessionID;
  uint8_t bVersion;     // low nibble of byte 4
  uint8_t bPacketType;  // high nibble of byte 4
};

// Byte 4 of a packet: type in the high nibble, version in the low one (each
// cut to four bits).
inline uint8_t SessionTypeVersion(uint8_t type, uint8_t version) {
  return static_cast<uint8_t>(((type & 0x0F) << 4) | (version & 0x0F));
}

// False when fewer than 5 bytes are held.
bool ParseSessionHead(const uint8_t* data, uint32_t len, SessionPacketHead* head);
// The head of one whole packet: false also when the size field differs from
// the bytes held (a datagram or a cut TCP packet holds exactly one packet).
bool ParseWholeSessionPacket(const uint8_t* data, uint32_t len, SessionPacketHead* head);
void WriteSessionHead(uint8_t* out, uint16_t size, uint16_t dst_session_id, uint8_t type, uint8_t version);

// ---- building the fixed-size packets ----------------------------------
// Each writes exactly the packet's size into `out` and returns it.

// A request offering `security_count` types (at most 15, the width of its
// count field) from `security_types`; `out` holds SESSION_REQ_BASE_LEN +
// security_count bytes. Returns the packet's size.
uint32_t BuildSessionReq(uint8_t* out, uint16_t app_id, uint16_t own_session_id, uint8_t session_type,
                         const uint8_t* security_types, uint8_t security_count);
uint32_t BuildSessionAck(uint8_t out[SESSION_ACK_LEN], uint16_t dst_session_id, uint16_t own_session_id,
                         uint8_t result, uint8_t security_type, uint16_t last_recv_seq);
// Bye (3), heartbeat (6) and heartbeat ack (9): the head alone.
uint32_t BuildSessionHeadOnly(uint8_t out[SESSION_HEAD_LEN], uint8_t type, uint16_t peer_session_id,
                              uint8_t version);
uint32_t BuildSessionDataAck(uint8_t out[SESSION_DATAACK_LEN], uint16_t peer_session_id, uint8_t version,
                             uint16_t seq);
uint32_t BuildSessionRereq(uint8_t out[SESSION_REREQ_LEN], uint16_t peer_session_id, uint8_t version,
                           uint16_t app_id, uint16_t own_session_id, uint8_t session_type, uint8_t security_type,
                           uint16_t last_recv_seq);
// Ping (type 7) or ping reply (type 8). `address_value` is the IPv4 address
// as the system holds it (network order read as a host integer), written
// big-endian: 10.1.2.3 appears as 03 02 01 0A.
uint32_t BuildSessionPing(uint8_t out[SESSION_PING_LEN], uint8_t type, uint32_t address_value, uint32_t time_stamp);

// ---- reading bodies ------------------------------------------------------
// Each takes the whole packet, head included, and the number of bytes held;
// false when the bytes held do not make a packet of that type.

struct SessionReqBody {
  uint8_t bSessionType;
  uint8_t bSecurityCount;
  uint16_t wAppID;
  uint16_t wSrcSessionID;
  const uint8_t* pSecurityTypes;  // bSecurityCount bytes, inside the packet
};
// Type 1, at least 10 bytes, and the offered types all within the bytes held.
bool ParseSessionReq(const uint8_t* packet, uint32_t len, SessionReqBody* body);

struct SessionAckBody {
  uint8_t bResult;
  uint8_t bSecurityType;
  uint16_t wSrcSessionID;
  uint16_t wLastRecvSeq;
};
// Type 2, exactly 10 bytes held and a size field of 10. The destination
// (the receiver's own id) and the version are in the head.
bool ParseSessionAck(const uint8_t* packet, uint32_t len, SessionAckBody* body);

struct SessionRereqBody {
  uint8_t bSessionType;
  uint8_t bSecurityType;
  uint16_t wAppID;
  uint16_t wSrcSessionID;
  uint16_t wLastRecvSeq;
};
// Type 4, at least 12 bytes.
bool ParseSessionRereq(const uint8_t* packet, uint32_t len, SessionRereqBody* body);

// Type 5, 8 bytes with a size field of 8 and a count nibble of 1 (the
// reserved nibble is ignored); the acknowledged sequence number.
bool ParseSessionDataAck(const uint8_t* packet, uint32_t len, uint16_t* seq);

struct SessionPingBody {
  uint32_t dwAddressValue;
  uint32_t dwTimeStamp;
};
// Type 7 or 8, at least 13 bytes.
bool ParseSessionPing(const uint8_t* packet, uint32_t len, SessionPingBody* body);

// The payload of a data packet (type 0). `with_seq` comes from the receiving
// session's own type (type 0 sessions: a 7-byte head with the sequence
// number), never from the packet.
struct SessionDataView {
  uint16_t wSeqNum;  // 0 without a sequence number
  const uint8_t* pPayload;
  uint32_t dwPayloadLen;
};
// False when the packet is not type 0 or fewer bytes are held than the head
// the session expects; the payload runs to the end of the bytes held.
bool ParseSessionData(const uint8_t* packet, uint32_t len, bool with_seq, SessionDataView* view);
