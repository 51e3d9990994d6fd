// The framework's network component: the one object through which the rest
// of the system reaches the socket layer.
//
// The framework object holds one CFWNetwork, aggregated under itself,
// starts the library through InitNetwork and stops it with ReleaseNetwork,
// and hands the IWNetwork part to whoever asks it for IID_IWNetwork. Every
// IWNetwork operation forwards unchanged to the WNET_ function of the same
// name; the component keeps no state of its own and takes no lock, so each
// operation is as thread-safe as the function behind it. Counting goes to
// the outer object when there is one.
#pragma once

#include <cstdint>

#include "vezororod/framework/frame_unknown.h"
#include "vezororod/wnetwork/iwnetwork.h"

class CFWNetwork : public IWNetwork, public FRAMEWORKSDK::CFrameUnknown {
 public:
  // Aggregated under `outer` when given; no factory.
  explicit CFWNetwork(IUnknown* outer);
  ~CFWNetwork() override;

  DECLARE_FRAME_IUNKNOWN
  // 0x80004003 for a null `out`; IID_IWNetwork gives the IWNetwork part;
  // every other id goes to the base.
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override;

  // Starts the library (WNET_Init); true when it started. The log path is
  // passed on and not used. The thread that starts the framework.
  bool InitNetwork(BOOL bTcp, BOOL bUdp, unsigned int maxTcp, unsigned int maxUdp,
                   const char* logPath);
  // Stops every manager and the ping service and releases the library
  // (WNET_Release). The thread that releases the framework.
  void ReleaseNetwork();

  uint32_t SetProxy(WNET_PROXY* proxy) override;
  uint32_t TestProxy(WNET_PROXY* proxy, const char* host, uint16_t port) override;
  uint32_t TCP_AddListen(uint32_t ip, uint16_t port, WBASE_NOTIFY* notify) override;
  uint32_t TCP_RemoveListen(uint32_t listen_id) override;
  uint32_t TCP_Connect(uint32_t ip, uint16_t port, uint32_t flag, WBASE_NOTIFY* notify,
                       uint64_t user_data) override;
  uint32_t TCP_SetNotify(uint32_t sock, WBASE_NOTIFY* notify) override;
  uint32_t TCP_PauseRead(uint32_t sock, BOOL pause) override;
  uint32_t TCP_SetUserData(uint32_t sock, uint64_t user_data) override;
  uint32_t TCP_Send(uint32_t sock, const uint8_t* data, int length) override;
  WNET_EVENT* TCP_PopupMsg(uint32_t sock, uint32_t unused) override;
  uint32_t TCP_FreeMsg(uint32_t sock, WNET_EVENT* event) override;
  uint32_t TCP_SetParam(uint32_t sock, int param, void* value, int* length) override;
  uint32_t TCP_GetParam(uint32_t sock, int param, void* value, int* length) override;
  uint32_t TCP_Close(uint32_t sock) override;
  uint32_t UDP_Create(uint32_t ip, uint16_t port, BOOL send_thread, WBASE_NOTIFY* notify,
                      uint64_t user_data) override;
  uint32_t UDP_SetNotify(uint32_t sock, WBASE_NOTIFY* notify) override;
  uint32_t UDP_SetUserData(uint32_t sock, uint64_t user_data) override;
  uint32_t UDP_JoinGroup(uint32_t sock, uint32_t group_ip) override;
  uint32_t UDP_LeaveGroup(uint32_t sock, uint32_t group_ip) override;
  uint32_t UDP_Send(uint32_t sock, const uint8_t* data, int length, uint32_t ip,
                    uint16_t port) override;
  WNET_EVENT* UDP_PopupMsg(uint32_t sock, uint32_t timeout) override;
  uint32_t UDP_FreeMsg(uint32_t sock, WNET_EVENT* event) override;
  uint32_t UDP_SetParam(uint32_t sock, int param, void* value, int* length) override;
  uint32_t UDP_GetParam(uint32_t sock, int param, void* value, int* length) override;
  uint32_t UDP_Close(uint32_t sock) override;
  uint32_t UDP_SetPacedCtr(BOOL enable, uint32_t bitrate) override;
  uint32_t Ping(uint32_t ip, WBASE_NOTIFY* notify) override;
  uint32_t GetPingResult(uint32_t ip, uint32_t* min_ms, uint32_t* max_ms, uint32_t* avg_ms) override;
  uint32_t RemovePing(uint32_t ip, WBASE_NOTIFY* notify) override;
  WNET_EVENT* TCP_AllocMsg() override;
  WNET_EVENT* UDP_AllocMsg() override;
  uint32_t GetProxy(WNET_PROXY* proxy) override;
  uint32_t TCP_SendOOB(uint32_t sock, const uint8_t* data, int length) override;
  BOOL GetUdpLocalIpAndPort(uint32_t* local_ip, uint16_t* local_port, uint32_t* remote_ip,
                            uint16_t* remote_port) override;
  uint32_t GetNetworkStat(NetworkStat* tcp, NetworkStat* udp) override;
};
