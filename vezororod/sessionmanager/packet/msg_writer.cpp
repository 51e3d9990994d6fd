/*
 * Builds session packets with the Build functions and sends them through the socket layer. Control
 * packets such as acks, byes and pings are laid out on the stack and sent within the same call.
 * Requests, rerequests and data packets are returned as buffers, which a caller can hold and send
 * later through the buffer form of WriteData. Both routes meet in the byte form of WriteData,
 * which checks the socket and the network before it picks the send call and has TranslateNetResult
 * map the outcome. Init has to come first: without it the Make calls give null and the Write calls
 * fail.
 */
#include "vezororod/sessionmanager/packet/msg_writer.h"

#include <climits>

#include "baselib/wbase_time.h"
#include "vezororod/framework/com_ptr.h"
#include "vezororod/sessionmanager/core/session_log.h"

using FRAMEWORKSDK::ComPtr;

// Both pointers are checked before either is stored, so a failed call leaves an earlier pair in
// use.
bool CMsgWriter::Init(IWNetwork* network, IMemoryAllocator* allocator) {
  if (network == nullptr || allocator == nullptr) return false;
  m_pNetwork = network;
  m_pAllocator = allocator;
  return true;
}

// The pointers are only dropped, not released, because Init took no reference on them.
void CMsgWriter::Release() {
  m_pNetwork = nullptr;
  m_pAllocator = nullptr;
}

// Copies a finished stack packet into a pool buffer. `alloc_size` may exceed `length`, which
// leaves spare room behind the packet. The ComPtr gives the buffer back if SetData fails; on
// success Detach passes its reference to the caller.
IWBuffer* CMsgWriter::MakeFixed(const uint8_t* packet, uint32_t length, uint32_t alloc_size) {
  if (m_pAllocator == nullptr) return nullptr;
  ComPtr<IWBuffer> buffer;
  m_pAllocator->Alloc(alloc_size, buffer.Put());
  if (!buffer || FAILED(buffer->SetData(packet, length))) return nullptr;
  return buffer.Detach();
}

IWBuffer* CMsgWriter::MakeSessionReq(uint16_t app_id, uint16_t own_session_id, uint32_t session_type) {
  uint8_t packet[SESSION_REQ_ALLOC_LEN];
  // The security types are written straight to their final place behind the 10 fixed bytes.
  // BuildSessionReq then finds source and destination equal and skips its copy. Three types give a
  // length of 13.
  const uint32_t count =
      CSessionSecurityFacroty::GetSecuritys(packet + SESSION_REQ_BASE_LEN, SESSION_REQ_ALLOC_LEN - SESSION_REQ_BASE_LEN);
  const uint32_t length = BuildSessionReq(packet, app_id, own_session_id, static_cast<uint8_t>(session_type & 0x0F),
                                          packet + SESSION_REQ_BASE_LEN, static_cast<uint8_t>(count));
  return MakeFixed(packet, length, SESSION_REQ_ALLOC_LEN);
}

IWBuffer* CMsgWriter::MakeSessionRereq(uint16_t peer_session_id, uint8_t version, uint16_t app_id,
                                       uint16_t own_session_id, uint8_t session_type, uint8_t security_type,
                                       uint16_t last_recv_seq) {
  uint8_t packet[SESSION_REREQ_LEN];
  BuildSessionRereq(packet, peer_session_id, version, app_id, own_session_id, session_type, security_type,
                    last_recv_seq);
  return MakeFixed(packet, SESSION_REREQ_LEN, SESSION_REREQ_LEN);
}

IWBuffer* CMsgWriter::MakeSessionData(uint16_t peer_session_id, uint8_t version, uint16_t seq,
                                      ISessionSecurity* security, uint8_t no_seq, const uint8_t* data,
                                      uint32_t length) {
  // The receiver gets no mark in the packet for which head was used; ParseSessionData has to be
  // told through `with_seq`, so both ends must agree on it.
  const uint32_t head_len = no_seq != 0 ? SESSION_HEAD_LEN : SESSION_SEQ_HEAD_LEN;
  // No security object and one of type none are treated alike, so `security` is only dereferenced
  // below when it is known to be set.
  const uint8_t security_type = security != nullptr ? security->GetType() : SESSION_SECURITY_NONE;
  // In 64 bits: a length near 4 GiB must not wrap into a small buffer.
  const uint64_t total = security_type == SESSION_SECURITY_AES
                             ? head_len + CSessionSecurityAesEcb::EncryptedLength(length)
                             : uint64_t{head_len} + length;
  // Null data is accepted with length 0, which makes a packet without payload.
  if (m_pAllocator == nullptr || (data == nullptr && length != 0) || total > UINT32_MAX) {
    SESSION_LOG("MakeSessionData alloc memory failed,dst sessionid = %d,size = %d.\n", peer_session_id,
                static_cast<int>(length));
    return nullptr;
  }
  ComPtr<IWBuffer> buffer;
  m_pAllocator->Alloc(static_cast<uint32_t>(total), buffer.Put());
  uint8_t* bytes = nullptr;
  uint32_t capacity = 0;
  // The capacity check also keeps `capacity - head_len` below from wrapping, since `total`
  // includes the head. For a cipher other than AES, `total` counts only the plain length, so its
  // output must fit in that many bytes.
  if (!buffer || FAILED(buffer->GetBuffer(&bytes)) || FAILED(buffer->GetBufferSize(&capacity)) ||
      capacity < total) {
    SESSION_LOG("MakeSessionData alloc memory failed,dst sessionid = %d,size = %d.\n", peer_session_id,
                static_cast<int>(total));
    return nullptr;
  }

  // The size field is filled from `total` before the payload is enciphered and is not touched
  // again. It matches the data length set at the end only if Encrypt uses exactly the predicted
  // number of bytes, and ParseWholeSessionPacket rejects a packet where the two differ. 100 plain
  // bytes behind a 7-byte head give 107.
  WriteSessionHead(bytes, static_cast<uint16_t>(total), peer_session_id, SESSION_PACKET_DATA, version);
  if (no_seq == 0) {
    SessionWriteU16(bytes + SESSION_HEAD_LEN, seq);
    buffer->SetUserData(reinterpret_cast<void*>(static_cast<uintptr_t>(seq)));
  }
  // The head was written through the raw pointer, so the buffer has to be told its length before
  // AppendData adds a plain payload behind it.
  buffer->SetDataLen(head_len);

  if (security_type != SESSION_SECURITY_NONE) {
    uint32_t consumed = 0;
    uint32_t used = 0;
    // An empty payload still enciphers (AES makes its one header byte).
    static const uint8_t kEmpty[1] = {0};
    const uint8_t* source = data != nullptr ? data : kEmpty;
    // Encrypt writes directly behind the head. `used` is checked against the room left even when
    // it reports success, because it becomes part of the data length.
    if (!security->Encrypt(source, length, consumed, bytes + head_len, capacity - head_len, used) ||
        used > capacity - head_len) {
      SESSION_LOG("MakeSessionData encrypt data failed,dst sessionid = %d,size = %d,security type = %d.\n",
                  peer_session_id, static_cast<int>(length), security_type);
      return nullptr;
    }
    buffer->SetDataLen(head_len + used);
  } else if (length != 0 && FAILED(buffer->AppendData(data, length))) {
    SESSION_LOG("MakeSessionData alloc memory failed,dst sessionid = %d,size = %d.\n", peer_session_id,
                static_cast<int>(total));
    return nullptr;
  }
  return buffer.Detach();
}

// The ack takes no version argument: its builder stamps SESSION_VERSION. Unlike bye and heartbeat
// it is sent in band.
HRESULT CMsgWriter::WriteSessionAck(uint16_t dst_session_id, uint16_t own_session_id, uint8_t result,
                                    uint8_t security_type, uint16_t last_recv_seq, uint32_t sock, BOOL tcp,
                                    uint32_t ip, uint16_t port) {
  uint8_t packet[SESSION_ACK_LEN];
  BuildSessionAck(packet, dst_session_id, own_session_id, result, security_type, last_recv_seq);
  return WriteData(packet, SESSION_ACK_LEN, sock, tcp, ip, port);
}

HRESULT CMsgWriter::WriteSessionBye(uint16_t peer_session_id, uint8_t version, uint32_t sock, BOOL tcp,
                                    uint32_t ip, uint16_t port) {
  uint8_t packet[SESSION_HEAD_LEN];
  BuildSessionHeadOnly(packet, SESSION_PACKET_BYE, peer_session_id, version);
  return WriteData(packet, SESSION_HEAD_LEN, sock, tcp, ip, port, true);
}

HRESULT CMsgWriter::WriteSessionHeartbeat(uint16_t peer_session_id, uint8_t version, uint32_t sock, BOOL tcp,
                                          uint32_t ip, uint16_t port) {
  uint8_t packet[SESSION_HEAD_LEN];
  BuildSessionHeadOnly(packet, SESSION_PACKET_HEARTBEAT, peer_session_id, version);
  return WriteData(packet, SESSION_HEAD_LEN, sock, tcp, ip, port, true);
}

HRESULT CMsgWriter::WriteSessionHeartbeatAck(uint16_t peer_session_id, uint8_t version, uint32_t sock, BOOL tcp,
                                             uint32_t ip, uint16_t port) {
  uint8_t packet[SESSION_HEAD_LEN];
  BuildSessionHeadOnly(packet, SESSION_PACKET_HEARTBEATACK, peer_session_id, version);
  return WriteData(packet, SESSION_HEAD_LEN, sock, tcp, ip, port, true);
}

// Sent in band, so on TCP a full send queue can refuse it with SESSION_E_PENDING.
HRESULT CMsgWriter::WriteSessionDataAck(uint16_t peer_session_id, uint8_t version, uint16_t seq, uint32_t sock,
                                        BOOL tcp, uint32_t ip, uint16_t port) {
  uint8_t packet[SESSION_DATAACK_LEN];
  BuildSessionDataAck(packet, peer_session_id, version, seq);
  return WriteData(packet, SESSION_DATAACK_LEN, sock, tcp, ip, port);
}

HRESULT CMsgWriter::WriteSessionPing(uint32_t sock, uint32_t ip, uint16_t port) {
  uint8_t packet[SESSION_PING_LEN];
  BuildSessionPing(packet, SESSION_PACKET_PING, ip, WBASELIB::GetTickCount());
  return WriteData(packet, SESSION_PING_LEN, sock, FALSE, ip, port);
}

// `address_value` is only payload, while `ip` and `port` say where the reply goes; the two
// addresses need not be equal.
HRESULT CMsgWriter::WriteSessionPingRep(uint32_t sock, uint32_t address_value, uint32_t time_stamp, uint32_t ip,
                                        uint16_t port) {
  uint8_t packet[SESSION_PING_LEN];
  BuildSessionPing(packet, SESSION_PACKET_PINGREP, address_value, time_stamp);
  return WriteData(packet, SESSION_PING_LEN, sock, FALSE, ip, port);
}

// A full queue gets its own code so that a caller can tell a packet worth retrying from a send
// that failed for good.
HRESULT CMsgWriter::TranslateNetResult(uint32_t net_result) {
  switch (net_result) {
    case WNET_OK:
      return S_OK;
    case WNET_INVALID_ARG:
      return E_INVALIDARG;
    case WNET_BUFFER_FULL:
      return SESSION_E_PENDING;
    default:
      return E_FAIL;
  }
}

// The socket is checked before the network, so socket 0 gives E_HANDLE even after Release. `ip`
// and `port` are ignored on TCP, and `oob` is ignored on UDP.
HRESULT CMsgWriter::WriteData(const uint8_t* data, uint32_t length, uint32_t sock, BOOL tcp, uint32_t ip,
                              uint16_t port, bool oob) {
  if (sock == 0) return E_HANDLE;
  if (m_pNetwork == nullptr) return E_POINTER;
  // The socket layer takes an int length; a larger count would turn
  // negative there.
  if (length > INT_MAX) return E_INVALIDARG;
  const int n = static_cast<int>(length);
  uint32_t result;
  if (tcp) {
    result = oob ? m_pNetwork->TCP_SendOOB(sock, data, n) : m_pNetwork->TCP_Send(sock, data, n);
  } else {
    result = m_pNetwork->UDP_Send(sock, data, n, ip, port);
  }
  return TranslateNetResult(result);
}

// Sends the buffer's data length, not its capacity: a session request goes out as 13 bytes
// although its buffer holds 266. The caller keeps its reference whatever the result.
HRESULT CMsgWriter::WriteData(IWBuffer* buffer, uint32_t sock, BOOL tcp, uint32_t ip, uint16_t port) {
  if (buffer == nullptr) return E_POINTER;
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  if (FAILED(buffer->GetBuffer(&bytes)) || FAILED(buffer->GetDataLen(&length))) return E_POINTER;
  return WriteData(bytes, length, sock, tcp, ip, port, false);
}
