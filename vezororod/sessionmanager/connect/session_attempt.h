// What the connecting and the reconnecting thread share about one attempt
// at a server: the outcome both fill in, and the reading of a TCP server's
// answer. The ten-byte ack may arrive in pieces, so its bytes are gathered
// across reads; whatever the server sends behind an accepting ack (in the
// same read, or in later events before the session takes the socket over)
// is the start of the session's stream and is kept for it, with whether the
// connection closed meanwhile.
//
// An attempt's result belongs to the thread running the attempt, and
// PumpAttemptEvents runs on that thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "baselib/wthread.h"
#include "vezororod/sessionmanager/core/forwarded_events.h"
#include "vezororod/sessionmanager/core/session_event.h"
#include "vezororod/sessionmanager/packet/session_packet.h"
#include "vezororod/sessionmanager/security/session_security.h"
#include "vezororod/wnetwork/iwnetwork.h"
#include "vezororod/wnetwork/wnet_types.h"


// The outcome of one attempt, as far as connecting and reconnecting agree.
struct SessionAttemptResult {
  uint8_t bAnswered = 0;
  uint8_t bSucceeded = 0;
  uint8_t bFailed = 0;
  ISessionSecurity* pSecurity = nullptr;
  uint8_t bSecurityType = 0;
  uint32_t dwLocalIP = 0;
  uint16_t wLocalPort = 0;
  // TCP: the ack's bytes gathered so far.
  uint8_t ack[SESSION_ACK_LEN] = {};
  uint32_t ack_len = 0;
  // TCP: what followed an accepting ack, and whether the connection closed
  // before the session took the socket over.
  std::vector<uint8_t> early;
  bool early_closed = false;
};

// Opens the socket of one attempt, its events posted to `thread` as
// `tcp_msg` or `udp_msg`: a TCP connection to the server (its user data the
// session's id), the session's shared UDP socket `udp_listen_sock` when it
// has one, or a UDP socket of its own on a random port from 10000 up
// (`seed_ports`: the random ports are seeded from the tick count first).
// 0 when no socket could be had. CloseAttemptSocket undoes it.
uint32_t OpenAttemptSocket(WBASELIB::WThread* thread, IWNetwork* network, const ServerAddrItem& item,
                           uint32_t udp_listen_sock, uint16_t session_id, uint32_t tcp_msg, uint32_t udp_msg,
                           bool seed_ports);
void CloseAttemptSocket(IWNetwork* network, const ServerAddrItem& item, uint32_t udp_listen_sock, uint32_t sock);

// Reads one event of an undecided attempt: a closed or failed socket fails
// it; a made TCP connection counts as an answer and `on_connected` sends the
// request on it; TCP data goes through GatherTcpAck; a UDP datagram of an
// ack's size goes to `read_ack` whole.
void ReadAttemptEvent(WNET_EVENT* event, SessionAttemptResult* info, const std::function<void()>& on_connected,
                      const std::function<void(const uint8_t* ack)>& read_ack);

// Feeds a TCP data event of an undecided attempt: calls `read_ack` with each
// complete ack until one settles the attempt (bSucceeded or bFailed; an ack
// for another session leaves it open and the next one is read). Bytes behind
// an accepting ack in the same read go to `early`.
void GatherTcpAck(const WNET_EVENT* event, SessionAttemptResult* info,
                  const std::function<void(const uint8_t* ack)>& read_ack);

// After an accepting ack: keeps what a further event of the socket says for
// the session (its data, or that the connection closed).
void KeepEarlyEvent(const WNET_EVENT* event, SessionAttemptResult* info);

// One wait of an attempt's thread: reads its messages for up to `wait_ms`
// and frees each event of the attempt's socket `sock` after handing it on:
// to `process` while the attempt is undecided, to KeepEarlyEvent after an
// accepting ack. An event comes either as the socket's own message
// (`own_msg`; the socket's events are popped from its TCP or UDP table) or
// forwarded by the session's shared UDP socket through `forwarded`;
// forwarded events of other sockets are freed unread. False when the
// thread was told to stop.
bool PumpAttemptEvents(WBASELIB::WThread* thread, IWNetwork* network, CForwardedEvents* forwarded,
                       uint32_t wait_ms, uint32_t own_msg, uint32_t sock, bool tcp, SessionAttemptResult* info,
                       const std::function<void(WNET_EVENT* event)>& process);
