// Records the session layer shares with the components that use sessions:
// the session events a consumer takes with GetEvent, the session information
// and parameters, the description of a raw application and the server
// entries of an address link.
//
// A consumer is told (event code, session id) through the notify it gave the
// session, takes events with GetEvent until none is left and gives every one
// back with FreeEvent; the data of a 4100 event is valid only until then.
// Plain records; any thread.
#pragma once

#include <cstdint>

#include "baselib/wbasetype.h"
#include "vezororod/framework/memory_allocator.h"
#include "vezororod/wnetwork/wnet_types.h"

// Session event codes (SESSION_EVENT::nEventType and the event argument of
// the owner's notify).
constexpr uint32_t SESSION_EVENT_ACCEPTED = 0x1000;        // 4096: a peer's session was accepted
constexpr uint32_t SESSION_EVENT_CREATED = 0x1001;         // 4097: connected and acknowledged
constexpr uint32_t SESSION_EVENT_CREATE_FAILED = 0x1002;   // 4098: every server failed
constexpr uint32_t SESSION_EVENT_CLOSED = 0x1003;          // 4099: closed by the peer or a time-out
constexpr uint32_t SESSION_EVENT_DATA = 0x1004;            // 4100: one received message
constexpr uint32_t SESSION_EVENT_RECONNECTING = 0x1005;    // 4101: connection lost, being re-established
constexpr uint32_t SESSION_EVENT_RECONNECTED = 0x1006;     // 4102
constexpr uint32_t SESSION_EVENT_SEND_RESUMED = 0x1007;    // 4103: sending is possible again
constexpr uint32_t SESSION_EVENT_KCP_FLUSH = 0x1008;       // 4104: announcement only, internal
constexpr uint32_t SESSION_EVENT_NETCARD_CHANGED = 0x1009;  // 4105: announcement only

// What GetEvent hands out.
struct SESSION_EVENT {
  uint32_t nEventType;
  uint16_t wSessionID;
  uint8_t* pData;         // payload of a 4100 event, else null
  uint32_t nDataLen;      // 0 without payload
  uint64_t u64UserData1;  // the session's user values when the event was taken
  uint64_t u64UserData2;
};

// The layer's own event record: a SESSION_EVENT followed by what holds the
// payload bytes. At most one of pRawEvent and pBuffer is set; pData points
// into it.
struct SESSION_EVENT2 : SESSION_EVENT {
  uint32_t dwSock;         // socket the payload came from
  uint8_t bTcp;            // 1: pRawEvent is a TCP event; 0: a UDP one
  WNET_EVENT* pRawEvent;   // held socket event, or null
  IWBuffer* pBuffer;       // held pooled buffer (one reference), or null
  uint8_t bPool;           // the layer's own: which of its pools the record came from
};

// Session states (SESSIONINFO::dwState).
enum SessionState : int32_t {
  SESSION_STATE_CONNECTING = 0,
  SESSION_STATE_CONNECTED = 1,
  SESSION_STATE_WAIT_PEER = 2,     // an accepted session waits for its peer to come back
  SESSION_STATE_RECONNECTING = 3,  // a created session is being re-established
  SESSION_STATE_CLOSED = 4,
};

struct SESSIONINFO {
  uint32_t dwSessionType;
  uint32_t dwTcp;        // 1 TCP, 0 UDP
  uint32_t dwLocalIP;    // network order
  uint16_t wLocalPort;
  uint32_t dwRemoteIP;   // network order
  uint16_t wRemotePort;
  int32_t dwState;       // SessionState
};

// Session parameter ids (SetSessionParam / GetSessionParam). The first four
// pass through to the session's socket.
constexpr uint32_t SESSION_PARAM_SNDBUF = 0x1000;           // socket 0x2007
constexpr uint32_t SESSION_PARAM_SEND_QUEUE_SIZE = 0x1001;  // socket 0x2000
constexpr uint32_t SESSION_PARAM_SEND_LIMIT = 0x1002;       // bytes waiting for acks (32-bit)
constexpr uint32_t SESSION_PARAM_RCVBUF = 0x1005;           // socket 0x2008
constexpr uint32_t SESSION_PARAM_RECV_QUEUE_SIZE = 0x1006;  // socket 0x2001 (refused there)
constexpr uint32_t SESSION_PARAM_TIMEOUT = 0x1010;          // session time-out in ms (32-bit)

// Address types of a server entry.
constexpr uint16_t SESSION_ADDR_TCP = 1;
constexpr uint16_t SESSION_ADDR_UDP = 2;
constexpr uint16_t SESSION_ADDR_HTTP = 4;
constexpr uint16_t SESSION_ADDR_KCP = 8;

// One server of an address link, as the connector and the session keep it.
struct ServerAddrItem {
  uint32_t dwIP;      // network order
  uint16_t wPort;     // host order
  uint16_t wAddrType;  // SESSION_ADDR_*
};
// The same entry as ParseAndSortAddrLink hands it out.
struct SESSIONSRVADDRITEM {
  uint32_t dwIP;
  uint16_t wPort;
  uint16_t wAddrType;
};

// A raw (non-session) protocol that shares the layer's sockets.
struct SESSIONRAWAPP {
  uint8_t bPrefix[32];
  uint32_t dwPrefixLen;  // 0 to 32
  uint8_t bExactMatch;   // 0: case-insensitive text, else byte for byte
  uint8_t bTcp;
  uint8_t bUdp;
};
