// The component interface IWNetwork through which the session layer and the
// conference core reach every socket operation. The records, event types,
// result codes and parameter ids it uses are those of wnet_types.h.
//
// IWNetwork is implemented by the framework's network component CFWNetwork
// (fw_network.h), which forwards each operation one to one to the socket
// library's WNET_ function of the same name; tests implement it over plain
// loopback sockets. Its operations may be called from any thread.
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

// {ecae2e31-47f3-4365-9552-158c0c727cfb}
inline constexpr _GUID IID_IWNetwork = {0xecae2e31, 0x47f3, 0x4365, {0x95, 0x52, 0x15, 0x8c, 0x0c, 0x72, 0x7c, 0xfb}};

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
