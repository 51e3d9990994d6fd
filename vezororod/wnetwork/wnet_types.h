// Records and codes the socket layer shares with its callers.
//
// WNET_PROXY is the proxy setting: which kind of proxy every outgoing TCP
// connection (and, for SOCKS5, every UDP socket) goes through, where it is
// and which credentials it takes. It is a plain record copied by value.
//
// WNET_EVENT is one event a socket queues for its owner: the owner is told
// (event type, socket id) through its WBASE_NOTIFY, takes the records with
// the PopupMsg functions until none is left and gives each back with
// FreeMsg. The result codes, event types and parameter ids below are the
// values callers test; they never change.
#pragma once

#include <cstdint>

namespace WBASELIB {
class WBuffer;
}

// Proxy types (WNET_PROXY::nProxyType).
constexpr uint32_t WNET_PROXY_NONE = 0x4000;    // direct connections
constexpr uint32_t WNET_PROXY_HTTP = 0x4001;    // HTTP CONNECT, Basic or NTLM; TCP only
constexpr uint32_t WNET_PROXY_SOCKS4 = 0x4002;  // TCP only
constexpr uint32_t WNET_PROXY_SOCKS5 = 0x4003;  // TCP and UDP

struct WNET_PROXY {
  uint32_t nProxyType;
  char szProxyHost[32];  // dotted IPv4 text, zero-terminated
  uint16_t wProxyPort;   // host byte order
  char szProxyUser[64];  // zero-terminated, may be empty
  char szProxyPassword[64];
};

// Event types (WNET_EVENT::nEventType, and the first value of the
// notification). 0x1004 is not used.
constexpr uint32_t WNET_EVENT_TCP_CONNECTED = 0x1000;       // asynchronous connect done
constexpr uint32_t WNET_EVENT_TCP_CONNECT_FAILED = 0x1001;  // ended before it was connected
constexpr uint32_t WNET_EVENT_TCP_SEND_COMPLETE = 0x1002;   // sending may resume after 8
constexpr uint32_t WNET_EVENT_TCP_RECV_COMPLETE = 0x1003;   // one received chunk
constexpr uint32_t WNET_EVENT_TCP_DATA = WNET_EVENT_TCP_RECV_COMPLETE;
constexpr uint32_t WNET_EVENT_TCP_CLOSED = 0x1005;        // a connected or accepted socket ended
constexpr uint32_t WNET_EVENT_TCP_ACCEPTED = 0x1006;      // on a listen id: new connection
constexpr uint32_t WNET_EVENT_TCP_LISTEN_ERROR = 0x1007;  // on a listen id: accept failed
constexpr uint32_t WNET_EVENT_UDP_CLOSED = 0x1100;
constexpr uint32_t WNET_EVENT_UDP_RECV_COMPLETE = 0x1101;  // one datagram
constexpr uint32_t WNET_EVENT_UDP_DATA = WNET_EVENT_UDP_RECV_COMPLETE;
constexpr uint32_t WNET_EVENT_PING_RESULT = 0x1200;  // announcement only, no record

// Result codes of the socket operations.
constexpr uint32_t WNET_OK = 0;
constexpr uint32_t WNET_FAILED = 1;          // not started, no such socket, failed
constexpr uint32_t WNET_BAD_SOCK_ID = 3;     // id outside the manager's table
constexpr uint32_t WNET_NOT_READY = 4;       // UDP socket without a packet pool
constexpr uint32_t WNET_INVALID_ARG = 5;     // null pointer, zero address, port or length
constexpr uint32_t WNET_NO_MEMORY = 6;       // no object, table or buffer
constexpr uint32_t WNET_NOT_SUPPORTED = 7;   // parameter id not for this kind of socket
constexpr uint32_t WNET_BUFFER_FULL = 8;     // send queue over its limit; nothing taken
constexpr uint32_t WNET_SOCKET_ERROR = 9;    // a system socket call failed
constexpr uint32_t WNET_NOT_CONNECTED = 16;  // TCP send before the connection is up
constexpr uint32_t WNET_NOT_INITIALIZED = 17;  // library or manager absent, socket not open

// Parameter ids of the SetParam / GetParam functions. Every value is a
// 32-bit integer passed by pointer with its length in bytes.
constexpr int WNET_PARAM_SEND_QUEUE_SIZE = 0x2000;
constexpr int WNET_PARAM_RECV_QUEUE_SIZE = 0x2001;
constexpr int WNET_PARAM_IDLE_TIMEOUT = 0x2002;  // ms; 0xFFFFFFFF never
constexpr int WNET_PARAM_MULTICAST_TTL = 0x2003;
constexpr int WNET_PARAM_MULTICAST_LOOP = 0x2004;
constexpr int WNET_PARAM_BROADCAST = 0x2005;
constexpr int WNET_PARAM_ACCEPT_TIMEOUT = 0x2006;  // listen ids only
constexpr int WNET_PARAM_SNDBUF = 0x2007;
constexpr int WNET_PARAM_RCVBUF = 0x2008;

// One queued event. Every producer zero-fills the record before it sets the
// fields its type uses. Addresses are IPv4 in network byte order, ports in
// host byte order.
struct WNET_EVENT {
  uint32_t nEventType;
  uint32_t nSockID;          // for WNET_EVENT_TCP_ACCEPTED: the new connection
  uint8_t* pData;            // payload inside pBuffer; null without payload
  uint32_t nDataLen;         // 0 without payload
  uint32_t dwRemoteIP;
  uint32_t dwLocalIP;        // 0 until the local address was read
  uint16_t wRemotePort;
  uint16_t wLocalPort;
  uint64_t u64UserData;      // the socket's user value when the event was taken
  uint64_t u64Reserved;      // always 0
  WBASELIB::WBuffer* pBuffer;  // one reference, released by FreeMsg; null without payload
};

// Traffic counters of one manager; they wrap at 2^32 and are never reset.
struct NetworkStat {
  uint32_t dwSendPackets;  // send calls, refused ones included
  uint32_t dwRecvPackets;  // data events taken
  uint32_t dwSendBytes;    // bytes handed to send calls
  uint32_t dwRecvBytes;    // payload bytes of the data events taken
};
