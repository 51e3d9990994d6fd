// CMsgWriter: the session layer's one packet writer. It builds every session
// packet and hands it to the socket layer on a TCP connection or a UDP
// socket.
//
// The writer borrows the socket layer (IWNetwork) and the buffer pool
// (IMemoryAllocator) between Init and Release and keeps no other state: each
// call builds its packet on the stack or in a buffer of its own. One writer
// is shared by every session and every thread of the layer without a lock;
// Init and Release must not run concurrently with any other call, and both
// borrowed objects must outlive the writer's use.
//
// Make operations return a new buffer holding the packet with one reference
// for the caller (null when no memory could be had); Write operations return
// 0, or a session-layer failure code translated from the socket layer's.
#pragma once

#include <cstdint>

#include "baselib/wbasetype.h"
#include "vezororod/framework/memory_allocator.h"
#include "vezororod/sessionmanager/packet/session_packet.h"
#include "vezororod/sessionmanager/security/session_security.h"
#include "vezororod/wnetwork/iwnetwork.h"

class CMsgWriter {
 public:
  // False when either is null (nothing is stored then).
  bool Init(IWNetwork* network, IMemoryAllocator* allocator);
  // Forgets both; later calls fail as without Init.
  void Release();

  // A session request offering every supported security type: 10 + 3 bytes
  // in a buffer with room for 266.
  IWBuffer* MakeSessionReq(uint16_t app_id, uint16_t own_session_id, uint32_t session_type);
  IWBuffer* MakeSessionRereq(uint16_t peer_session_id, uint8_t version, uint16_t app_id, uint16_t own_session_id,
                             uint8_t session_type, uint8_t security_type, uint16_t last_recv_seq);
  // A data packet. With `no_seq` 0 the head is 7 bytes with `seq` and the
  // buffer's user value is `seq`; otherwise the head is 5 bytes. A security
  // object of a type other than 0 enciphers the payload. Null (and a log
  // line) when the buffer cannot be had or the payload cannot be enciphered.
  // The head's size field is 16 bits: senders refuse packets whose buffer
  // length exceeds 65535 before writing them.
  IWBuffer* MakeSessionData(uint16_t peer_session_id, uint8_t version, uint16_t seq, ISessionSecurity* security,
                            uint8_t no_seq, const uint8_t* data, uint32_t length);

  HRESULT WriteSessionAck(uint16_t dst_session_id, uint16_t own_session_id, uint8_t result, uint8_t security_type,
                          uint16_t last_recv_seq, uint32_t sock, BOOL tcp, uint32_t ip, uint16_t port);
  // Bye, heartbeat and heartbeat ack go out of band on TCP: a full send
  // queue must not hold them back.
  HRESULT WriteSessionBye(uint16_t peer_session_id, uint8_t version, uint32_t sock, BOOL tcp, uint32_t ip,
                          uint16_t port);
  HRESULT WriteSessionHeartbeat(uint16_t peer_session_id, uint8_t version, uint32_t sock, BOOL tcp, uint32_t ip,
                                uint16_t port);
  HRESULT WriteSessionHeartbeatAck(uint16_t peer_session_id, uint8_t version, uint32_t sock, BOOL tcp, uint32_t ip,
                                   uint16_t port);
  HRESULT WriteSessionDataAck(uint16_t peer_session_id, uint8_t version, uint16_t seq, uint32_t sock, BOOL tcp,
                              uint32_t ip, uint16_t port);
  // A ping by UDP to `ip`:`port` stamped with the current tick count; `ip`
  // in network order is also the address value the ping carries.
  HRESULT WriteSessionPing(uint32_t sock, uint32_t ip, uint16_t port);
  // Repeats a ping's address value and time stamp as read from it.
  HRESULT WriteSessionPingRep(uint32_t sock, uint32_t address_value, uint32_t time_stamp, uint32_t ip,
                              uint16_t port);

  // Hands bytes to TCP_Send (TCP_SendOOB with `oob`) or to UDP_Send with
  // the address and port. Socket 0 gives 0x80070006, no network 0x80004003.
  HRESULT WriteData(const uint8_t* data, uint32_t length, uint32_t sock, BOOL tcp, uint32_t ip, uint16_t port,
                    bool oob = false);
  // Sends a buffer's data, never out of band; null gives 0x80004003.
  HRESULT WriteData(IWBuffer* buffer, uint32_t sock, BOOL tcp, uint32_t ip, uint16_t port);

  // The session layer's code for a socket-layer result: 0 stays 0, 5 is an
  // invalid argument, 8 (send queue full) is "try again later", anything
  // else a failure.
  static HRESULT TranslateNetResult(uint32_t net_result);

 private:
  IWBuffer* MakeFixed(const uint8_t* packet, uint32_t length, uint32_t alloc_size);

  IWNetwork* m_pNetwork = nullptr;
  IMemoryAllocator* m_pAllocator = nullptr;
};
