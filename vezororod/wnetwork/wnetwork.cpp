#include "vezororod/wnetwork/wnetwork.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "baselib/wnet_helpers.h"
#include "vezororod/wnetwork/tcp_manager.h"
#include "vezororod/wnetwork/wnet_global.h"

using WNET_NETWORK::CGlobalConfig;

namespace {

// The library's managers; written only by WNET_Init and WNET_Release.
WNET_NETWORK::ITcpManager* g_pTcpManager = nullptr;

// Ids 1 to 255 of the TCP functions that serve both kinds belong to
// listening sockets.
bool IsListenId(uint32_t id) { return id >= 1 && id < WNET_NETWORK::kTcpFirstSockId; }

void ReleaseManagers() {
  if (g_pTcpManager) {
    g_pTcpManager->Stop();
    delete g_pTcpManager;
    g_pTcpManager = nullptr;
    NW_LOG("WNET_Release::Stoped tcp manager.\n");
  }
}

}  // namespace

uint32_t WNET_Init(BOOL bTcp, BOOL bUdp, uint32_t maxTcp, uint32_t maxUdp, const char* logPath) {
  uint32_t result = CGlobalConfig::Init(maxTcp <= 1000 ? TRUE : FALSE, nullptr);
  (void)logPath;
  if (result == WNET_OK && bTcp && !g_pTcpManager) {
    WNET_NETWORK::CEventTcpManager* manager = new (std::nothrow) WNET_NETWORK::CEventTcpManager();
    if (!manager) {
      result = WNET_NO_MEMORY;
    } else {
      g_pTcpManager = manager;
      result = manager->Start(CGlobalConfig::m_pMemoryAllocator, maxTcp);
      if (result != WNET_OK) NW_LOG("Start tcp manager failed.\n");
    }
  }
  if (result != WNET_OK) {
    NW_LOG("WNET_Init failed.\n");
    ReleaseManagers();
    CGlobalConfig::Release();
    return result;
  }
  NW_LOG("Init network library success,tcp = %d,udp = %d,max tcp count = %d,max udp count = %d.\n",
         bTcp, bUdp, maxTcp, maxUdp);
  return WNET_OK;
}

uint32_t WNET_Release() {
  ReleaseManagers();
  CGlobalConfig::Release();
  NW_LOG("WNET_Release::Released success.\n");
  return WNET_OK;
}

uint32_t WNET_SetProxy(const WNET_PROXY* pProxy) { return CGlobalConfig::SetProxy(pProxy); }

uint32_t WNET_GetProxy(WNET_PROXY* pProxy) { return CGlobalConfig::GetProxy(pProxy); }

uint32_t WNET_TestProxy(const WNET_PROXY* pProxy, const char* host, uint16_t port) {
  return CGlobalConfig::TestProxy(pProxy, host, port);
}

uint32_t WNET_SetLogLevel(Zorvex::LogLevel level) {
  CGlobalConfig::SetLogLevel(level);
  return WNET_OK;
}

uint32_t WNET_SetLogInfo(Zorvex::ILogMgr* pLogMgr, int64_t loggerId) {
  CGlobalConfig::SetLogInfo(pLogMgr, loggerId);
  return WNET_OK;
}

// Listening sockets: no listen manager in this library yet.
uint32_t WNET_TCP_AddListen(uint32_t, uint16_t, const WBASE_NOTIFY*) { return 0; }
uint32_t WNET_TCP_RemoveListen(uint32_t) { return WNET_NOT_INITIALIZED; }

uint32_t WNET_TCP_Connect(uint32_t ip, uint16_t port, uint32_t timeout, const WBASE_NOTIFY* pNotify,
                          uint64_t userData) {
  return g_pTcpManager ? g_pTcpManager->Connect(ip, port, timeout, pNotify, userData) : 0;
}

uint32_t WNET_TCP_SetUserData(uint32_t id, uint64_t userData) {
  return g_pTcpManager ? g_pTcpManager->SetUserData(id, userData) : WNET_NOT_INITIALIZED;
}

uint32_t WNET_TCP_SetNotify(uint32_t id, const WBASE_NOTIFY* pNotify) {
  if (IsListenId(id)) return WNET_NOT_INITIALIZED;
  return g_pTcpManager ? g_pTcpManager->SetNotify(id, pNotify) : WNET_NOT_INITIALIZED;
}

uint32_t WNET_TCP_PauseRead(uint32_t id, BOOL bPause) {
  return g_pTcpManager ? g_pTcpManager->PauseRead(id, bPause) : WNET_NOT_INITIALIZED;
}

uint32_t WNET_TCP_Send(uint32_t id, const char* data, int length) {
  return g_pTcpManager ? g_pTcpManager->Send(id, data, length, FALSE) : WNET_NOT_INITIALIZED;
}

uint32_t WNET_TCP_SendOOB(uint32_t id, const char* data, int length) {
  return g_pTcpManager ? g_pTcpManager->Send(id, data, length, TRUE) : WNET_NOT_INITIALIZED;
}

WNET_EVENT* WNET_TCP_PopupMsg(uint32_t id, uint32_t timeout) {
  if (IsListenId(id)) return nullptr;
  return g_pTcpManager ? g_pTcpManager->PopupMsg(id, timeout) : nullptr;
}

uint32_t WNET_TCP_FreeMsg(uint32_t /*id*/, WNET_EVENT* pEvent) {
  CGlobalConfig::FreeEvent(pEvent);
  return WNET_OK;
}

WNET_EVENT* WNET_TCP_AllocMsg() { return CGlobalConfig::AllocEvent(); }

uint32_t WNET_TCP_SetParam(uint32_t id, int param, void* value, int* length) {
  if (IsListenId(id)) return WNET_NOT_INITIALIZED;
  return g_pTcpManager ? g_pTcpManager->SetParam(id, param, value, length) : WNET_NOT_INITIALIZED;
}

uint32_t WNET_TCP_GetParam(uint32_t id, int param, void* value, int* length) {
  if (IsListenId(id)) return WNET_NOT_INITIALIZED;
  return g_pTcpManager ? g_pTcpManager->GetParam(id, param, value, length) : WNET_NOT_INITIALIZED;
}

uint32_t WNET_TCP_Close(uint32_t id) {
  return g_pTcpManager ? g_pTcpManager->Close(id) : WNET_NOT_INITIALIZED;
}

// UDP sockets: no UDP manager in this library yet.
uint32_t WNET_UDP_Create(uint32_t, uint16_t, BOOL, const WBASE_NOTIFY*, uint64_t) {
  NW_LOG("Created udp sock failed,udp manager uninitialized.\n");
  return 0;
}
uint32_t WNET_UDP_SetUserData(uint32_t, uint64_t) { return WNET_NOT_INITIALIZED; }
uint32_t WNET_UDP_SetNotify(uint32_t, const WBASE_NOTIFY*) { return WNET_NOT_INITIALIZED; }
uint32_t WNET_UDP_JoinGroup(uint32_t, uint32_t) { return WNET_NOT_INITIALIZED; }
uint32_t WNET_UDP_LeaveGroup(uint32_t, uint32_t) { return WNET_NOT_INITIALIZED; }
uint32_t WNET_UDP_Send(uint32_t, const char*, int, uint32_t, uint16_t) { return WNET_NOT_INITIALIZED; }
WNET_EVENT* WNET_UDP_PopupMsg(uint32_t, uint32_t) { return nullptr; }
uint32_t WNET_UDP_FreeMsg(uint32_t id, WNET_EVENT* pEvent) { return WNET_TCP_FreeMsg(id, pEvent); }
WNET_EVENT* WNET_UDP_AllocMsg() { return WNET_TCP_AllocMsg(); }
uint32_t WNET_UDP_SetParam(uint32_t, int, void*, int*) { return WNET_NOT_INITIALIZED; }
uint32_t WNET_UDP_GetParam(uint32_t, int, void*, int*) { return WNET_NOT_INITIALIZED; }
uint32_t WNET_UDP_Close(uint32_t) { return WNET_NOT_INITIALIZED; }
uint32_t WNET_UDP_SetPacedCtr(BOOL, uint32_t) { return WNET_NOT_INITIALIZED; }

// Pings: no ping service in this library yet.
uint32_t WNET_Ping(uint32_t, const WBASE_NOTIFY*) { return WNET_NOT_INITIALIZED; }
uint32_t WNET_GetPingResult(uint32_t, uint32_t*, uint32_t*, uint32_t*) { return WNET_NOT_INITIALIZED; }
uint32_t WNET_RemovePing(uint32_t, const WBASE_NOTIFY*) { return WNET_NOT_INITIALIZED; }

BOOL WNET_GetUdpLocalIpAndPort(uint32_t* pLocalIp, uint16_t* pLocalPort, const uint32_t* pRemoteIp,
                               const uint16_t* pRemotePort) {
  if (!pLocalIp || !pLocalPort || !pRemoteIp || !pRemotePort) return FALSE;
  if (*pRemoteIp == 0) {
    *pLocalIp = 0;
    *pLocalPort = 0;
    return FALSE;
  }
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    NW_LOG("Socket create fail.\n");
    return FALSE;
  }
  WBASELIB::SetSockNonBlocking(fd, TRUE);
  bool connected = false;
  if (*pRemoteIp != 0xFFFFFFFFu) {
    sockaddr_in remote;
    std::memset(&remote, 0, sizeof(remote));
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = *pRemoteIp;
    remote.sin_port = htons(*pRemotePort);
    // A datagram connect only picks the route and local address: it
    // succeeds or fails at once, so there is nothing to wait for.
    connected = connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) == 0;
  }
  if (connected) {
    sockaddr_in local;
    socklen_t len = sizeof(local);
    std::memset(&local, 0, sizeof(local));
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
      NW_LOG("Get socket name fail.\n");
    } else {
      *pLocalIp = local.sin_addr.s_addr;
      *pLocalPort = ntohs(local.sin_port);
    }
  }
  close(fd);
  return TRUE;
}

uint32_t WNET_GetNetworkStat(NetworkStat* pTcpStat, NetworkStat* pUdpStat) {
  // Both managers are needed; this library has no UDP manager yet.
  (void)pTcpStat;
  (void)pUdpStat;
  return WNET_FAILED;
}
