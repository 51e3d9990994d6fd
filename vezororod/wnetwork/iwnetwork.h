// The socket layer as the layers above see it: the event record a socket
// hands out, its event types, result codes and parameter ids, the traffic
// counters, and the component interface IWNetwork through which the session
// layer reaches every socket operation.
//
// IWNetwork is implemented by the framework's network component, which
// forwards each operation one to one to the socket library's WNET_ function
// of the same name; tests implement it over plain loopback sockets. Its
// operations may be called from any thread.
//
// WNET_EVENT records handed out by a PopupMsg (or AllocMsg) operation belong
// to the caller until they are given back with FreeMsg; the record holds one
// reference on its payload buffer.
#pragma once

#include <cstdint>

#include "baselib/wbase_notify.h"
#include "baselib/wmemory_allocator.h"
#include "vezororod/framework/frame_unknown.h"
#include "vezororod/wnetwork/wnet_types.h"

// One socket event.
struct WNET_EVENT {
  uint32_t nEventType;
  // The socket the event belongs to (WNET_EVENT_TCP_ACCEPTED: the new
  // connection's id).
  uint32_t nSockID;
  // Payload inside pBuffer (data events), else null.
  uint8_t* pData;
  uint32_t nDataLen;
  uint32_t dwRemoteIP;  // network byte order
  uint32_t dwLocalIP;   // network byte order
  uint16_t wRemotePort;  // host byte order
  uint16_t wLocalPort;   // host byte order
  uint64_t u64UserData;
  uint64_t u64Reserved;
  // Holds the payload; the event owns one reference. Null without payload.
  WBASELIB::WBuffer* pBuffer;
};

// Event types (WNET_EVENT::nEventType, and the type announced through a
// socket's WBASE_NOTIFY).
constexpr uint32_t WNET_EVENT_TCP_CONNECTED = 0x1000;
constexpr uint32_t WNET_EVENT_TCP_CONNECT_FAILED = 0x1001;
constexpr uint32_t WNET_EVENT_TCP_SEND_COMPLETE = 0x1002;
constexpr uint32_t WNET_EVENT_TCP_DATA = 0x1003;
constexpr uint32_t WNET_EVENT_TCP_CLOSED = 0x1005;
constexpr uint32_t WNET_EVENT_TCP_ACCEPTED = 0x1006;
constexpr uint32_t WNET_EVENT_TCP_LISTEN_ERROR = 0x1007;
constexpr uint32_t WNET_EVENT_UDP_CLOSED = 0x1100;
constexpr uint32_t WNET_EVENT_UDP_DATA = 0x1101;
constexpr uint32_t WNET_EVENT_PING_RESULT = 0x1200;

// Result codes of the socket layer (0 is success).
constexpr uint32_t WNET_OK = 0;
constexpr uint32_t WNET_FAILED = 1;
constexpr uint32_t WNET_BAD_SOCK_ID = 3;
constexpr uint32_t WNET_NOT_READY = 4;
constexpr uint32_t WNET_INVALID_ARG = 5;
constexpr uint32_t WNET_NO_MEMORY = 6;
constexpr uint32_t WNET_NOT_SUPPORTED = 7;
constexpr uint32_t WNET_BUFFER_FULL = 8;
constexpr uint32_t WNET_SOCKET_ERROR = 9;
constexpr uint32_t WNET_NOT_CONNECTED = 16;
constexpr uint32_t WNET_NOT_INITIALIZED = 17;

// Parameter ids of the SetParam/GetParam operations; every value is a 32-bit
// integer passed by pointer with a pointer to its length in bytes.
constexpr int WNET_PARAM_SEND_QUEUE_SIZE = 0x2000;
constexpr int WNET_PARAM_RECV_QUEUE_SIZE = 0x2001;
constexpr int WNET_PARAM_IDLE_TIMEOUT = 0x2002;
constexpr int WNET_PARAM_MULTICAST_TTL = 0x2003;
constexpr int WNET_PARAM_MULTICAST_LOOP = 0x2004;
constexpr int WNET_PARAM_BROADCAST = 0x2005;
constexpr int WNET_PARAM_ACCEPT_TIMEOUT = 0x2006;
constexpr int WNET_PARAM_SNDBUF = 0x2007;
constexpr int WNET_PARAM_RCVBUF = 0x2008;

// Traffic counters of one socket manager; they wrap at 2^32.
struct NetworkStat {
  uint32_t dwSendPackets;
  uint32_t dwRecvPackets;
  uint32_t dwSendBytes;
  uint32_t dwRecvBytes;
};

// The socket layer's component. Every operation returns what the WNET_
// function of the same name returns: a socket-layer result code, an id (0 on
// failure) or a record (null on failure).
class IWNetwork : public IUnknown {
 public:
  virtual uint32_t SetProxy(WNET_PROXY* proxy) = 0;
  virtual uint32_t TestProxy(WNET_PROXY* proxy, const char* host, uint16_t port) = 0;
  virtual uint32_t TCP_AddListen(uint32_t ip, uint16_t port, WBASE_NOTIFY* notify) = 0;
  virtual uint32_t TCP_RemoveListen(uint32_t listen_id) = 0;
  virtual uint32_t TCP_Connect(uint32_t ip, uint16_t port, uint32_t flag, WBASE_NOTIFY* notify,
                               uint64_t user_data) = 0;
  virtual uint32_t TCP_SetNotify(uint32_t sock, WBASE_NOTIFY* notify) = 0;
  virtual uint32_t TCP_PauseRead(uint32_t sock, BOOL pause) = 0;
  virtual uint32_t TCP_SetUserData(uint32_t sock, uint64_t user_data) = 0;
  virtual uint32_t TCP_Send(uint32_t sock, const uint8_t* data, int length) = 0;
  virtual WNET_EVENT* TCP_PopupMsg(uint32_t sock, uint32_t unused) = 0;
  virtual uint32_t TCP_FreeMsg(uint32_t sock, WNET_EVENT* event) = 0;
  virtual uint32_t TCP_SetParam(uint32_t sock, int param, void* value, int* length) = 0;
  virtual uint32_t TCP_GetParam(uint32_t sock, int param, void* value, int* length) = 0;
  virtual uint32_t TCP_Close(uint32_t sock) = 0;
  virtual uint32_t UDP_Create(uint32_t ip, uint16_t port, BOOL send_thread, WBASE_NOTIFY* notify,
                              uint64_t user_data) = 0;
  virtual uint32_t UDP_SetNotify(uint32_t sock, WBASE_NOTIFY* notify) = 0;
  virtual uint32_t UDP_SetUserData(uint32_t sock, uint64_t user_data) = 0;
  virtual uint32_t UDP_JoinGroup(uint32_t sock, uint32_t group_ip) = 0;
  virtual uint32_t UDP_LeaveGroup(uint32_t sock, uint32_t group_ip) = 0;
  virtual uint32_t UDP_Send(uint32_t sock, const uint8_t* data, int length, uint32_t ip, uint16_t port) = 0;
  virtual WNET_EVENT* UDP_PopupMsg(uint32_t sock, uint32_t unused) = 0;
  virtual uint32_t UDP_FreeMsg(uint32_t sock, WNET_EVENT* event) = 0;
  virtual uint32_t UDP_SetParam(uint32_t sock, int param, void* value, int* length) = 0;
  virtual uint32_t UDP_GetParam(uint32_t sock, int param, void* value, int* length) = 0;
  virtual uint32_t UDP_Close(uint32_t sock) = 0;
  virtual uint32_t UDP_SetPacedCtr(BOOL enable, uint32_t bitrate) = 0;
  virtual uint32_t Ping(uint32_t ip, WBASE_NOTIFY* notify) = 0;
  virtual uint32_t GetPingResult(uint32_t ip, uint32_t* min_ms, uint32_t* max_ms, uint32_t* avg_ms) = 0;
  virtual uint32_t RemovePing(uint32_t ip, WBASE_NOTIFY* notify) = 0;
  virtual WNET_EVENT* TCP_AllocMsg() = 0;
  virtual WNET_EVENT* UDP_AllocMsg() = 0;
  virtual uint32_t GetProxy(WNET_PROXY* proxy) = 0;
  virtual uint32_t TCP_SendOOB(uint32_t sock, const uint8_t* data, int length) = 0;
  virtual BOOL GetUdpLocalIpAndPort(uint32_t* local_ip, uint16_t* local_port, uint32_t* remote_ip,
                                    uint16_t* remote_port) = 0;
  virtual uint32_t GetNetworkStat(NetworkStat* tcp, NetworkStat* udp) = 0;
};
