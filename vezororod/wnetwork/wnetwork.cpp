/*
 * Forwards each flat library function to one of four manager objects or to the static global
 * configuration, adding little beyond a check that the manager exists. WNET_Init prepares the
 * global configuration first, because the managers are started with its allocator and timer
 * manager, and WNET_Release takes things down the other way round. The manager pointers are plain
 * globals read without a lock, so they must not change while other calls run. A few TCP functions
 * choose between the listen manager and the TCP manager by the id's range. Besides forwarding, the
 * code keeps the UDP send statistics and probes for the local address of a route.
 */
#include "vezororod/wnetwork/wnetwork.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "baselib/wbase_time.h"
#include "baselib/wnet_helpers.h"
#include "vezororod/wnetwork/wnet_listen_manager.h"
#include "vezororod/wnetwork/ping.h"
#include "vezororod/wnetwork/tcp_manager.h"
#include "vezororod/wnetwork/udp_manager.h"
#include "vezororod/wnetwork/wnet_global.h"

using WNET_NETWORK::CWNetGlobalConfig;

namespace {

// The library's managers; written only by WNET_Init and WNET_Release.
WNET_NETWORK::ITcpManager* g_pTcpManager = nullptr;
// Created only in the same step as the TCP manager and started with it as callback, so it must be
// deleted before the TCP manager.
WNET_NETWORK::IListenManager* g_pListenManager = nullptr;
WNET_NETWORK::IUdpManager* g_pUdpManager = nullptr;
WNET_NETWORK::CPing* g_pPing = nullptr;

// The UDP send statistics of the log line. Senders on many threads count at
// once; the report takes the counts and starts again.
std::atomic<uint32_t> g_nUdpSendSucceeded{0};
// Failures never trigger a report by themselves; they are read and zeroed when the successes reach
// the reporting count.
std::atomic<uint32_t> g_nUdpSendFailed{0};
// Tick count in ms at which the current statistics interval began; set by WNET_Init and moved on
// by each report.
std::atomic<uint32_t> g_dwUdpStatStart{0};
constexpr uint32_t kUdpStatReportEvery = 1000000;

// Ids 1 to 255 of the TCP functions that serve both kinds belong to
// listening sockets.
bool IsListenId(uint32_t id) { return id >= 1 && id < WNET_NETWORK::kTcpFirstSockId; }

// Each step skips a null pointer and nulls it after the delete, so this also cleans up after a
// start that failed halfway and does nothing on a second call.
void ReleaseManagers() {
  // The listen manager goes first: its accept thread creates and hands over sockets through the
  // TCP manager, which therefore has to outlive that thread.
  if (g_pListenManager) {
    g_pListenManager->Stop();
    delete g_pListenManager;
    g_pListenManager = nullptr;
    NW_LOG("WNET_Release::Stoped listen manager.\n");
  }
  if (g_pTcpManager) {
    g_pTcpManager->Stop();
    delete g_pTcpManager;
    g_pTcpManager = nullptr;
    NW_LOG("WNET_Release::Stoped tcp manager.\n");
  }
  if (g_pUdpManager) {
    g_pUdpManager->Stop();
    delete g_pUdpManager;
    g_pUdpManager = nullptr;
    NW_LOG("WNET_Release::Stoped udp manager.\n");
  }
  if (g_pPing) {
    g_pPing->Stop();
    delete g_pPing;
    g_pPing = nullptr;
    NW_LOG("WNET_Release::Stoped ping manager.\n");
  }
}

// Creates and starts what is switched on and missing; the first failure's
// code.
uint32_t StartManagers(BOOL bTcp, BOOL bUdp, uint32_t maxTcp, uint32_t maxUdp) {
  // A manager that already exists is kept as it is, so a repeated WNET_Init does not apply a new
  // maxTcp or maxUdp to it.
  if (bTcp && !g_pTcpManager) {
    auto* tcp = new (std::nothrow) WNET_NETWORK::CEventTcpManager();
    if (!tcp) return WNET_NO_MEMORY;
    // The global is set before Start, so that when Start fails the caller's ReleaseManagers finds
    // the object and deletes it. The listen and UDP managers below follow the same rule.
    g_pTcpManager = tcp;
    uint32_t result = tcp->Start(CWNetGlobalConfig::m_pMemoryAllocator, maxTcp);
    if (result != WNET_OK) {
      NW_LOG("Start tcp manager failed.\n");
      return result;
    }
    auto* listen = new (std::nothrow) WNET_NETWORK::CWNetListenManager();
    if (!listen) return WNET_NO_MEMORY;
    g_pListenManager = listen;
    // The TCP manager is the accept callback, which is why it must have started successfully
    // before this point.
    result = listen->Start(g_pTcpManager);
    if (result != WNET_OK) {
      NW_LOG("Start listen manager failed.\n");
      return result;
    }
  }
  if (bUdp && !g_pUdpManager) {
    auto* udp = new (std::nothrow) WNET_NETWORK::CEventUdpManager();
    if (!udp) return WNET_NO_MEMORY;
    g_pUdpManager = udp;
    const uint32_t result =
        udp->Start(CWNetGlobalConfig::m_pMemoryAllocator, CWNetGlobalConfig::m_pTimerManager, maxUdp);
    if (result != WNET_OK) {
      NW_LOG("Start udp manager failed.\n");
      return result;
    }
  }
  // Ping does not depend on bTcp or bUdp. Only a failed allocation is an error here; after a
  // failed Start the object stays in place and answers the ping calls itself.
  if (!g_pPing) {
    g_pPing = new (std::nothrow) WNET_NETWORK::CPing();
    if (!g_pPing) return WNET_NO_MEMORY;
    // The library works without ping; the ping functions then answer 17.
    if (!g_pPing->Start()) NW_LOG("Start ping manager failed.\n");
  }
  return WNET_OK;
}

// Counts one send result and, on every millionth success or so, writes a log line. Relaxed
// increments are enough because the counters guard no other data.
void CountUdpSend(uint32_t result) {
  if (result != WNET_OK) {
    g_nUdpSendFailed.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // fetch_add returns the old value, so the 1 is added to test the new one: an old value of 999999
  // gives 1000000 and goes on to the report.
  if (g_nUdpSendSucceeded.fetch_add(1, std::memory_order_relaxed) + 1 < kUdpStatReportEvery) return;
  // One sender takes the report; the others see the count start again.
  const uint32_t succeeded = g_nUdpSendSucceeded.exchange(0);
  // Two senders can pass the test above together. If the count reached 1000001, the first exchange
  // takes all of it and the second gets 0, or the few sends counted since; that sender puts its
  // share back and leaves the report to the first.
  if (succeeded < kUdpStatReportEvery) {
    g_nUdpSendSucceeded.fetch_add(succeeded);
    return;
  }
  const uint32_t failed = g_nUdpSendFailed.exchange(0);
  const uint32_t now = WBASELIB::GetTickCount();
  // Unsigned subtraction stays right when the tick count wraps: a start of 0xFFFFFFFB and a now of
  // 5 give 10 ms.
  const uint32_t elapsed = now - g_dwUdpStatStart.exchange(now);
  // Guards the division below. An interval of 0 ms is dropped without a log line, though its
  // counts were already taken.
  if (elapsed != 0) {
    // The product is formed in 64 bits because it passes 32 bits above about 4.29 million packets.
    // For example, 1000000 packets in 4000 ms give 250000 pps.
    NW_LOG("Send succceed %d packets, failed %d packets, use %d ms, avg %d pps.\n", succeeded,
           failed, elapsed, static_cast<uint32_t>(static_cast<uint64_t>(succeeded) * 1000 / elapsed));
  }
}

}  // namespace

uint32_t WNET_Init(BOOL bTcp, BOOL bUdp, uint32_t maxTcp, uint32_t maxUdp, const char* logPath) {
  g_dwUdpStatStart.store(WBASELIB::GetTickCount());
  (void)logPath;
  // The first argument is TRUE for a maxTcp up to and including 1000. This must precede
  // StartManagers, which reads the allocator and the timer manager from the global configuration.
  uint32_t result = CWNetGlobalConfig::Init(maxTcp <= 1000 ? TRUE : FALSE, nullptr);
  if (result == WNET_OK) result = StartManagers(bTcp, bUdp, maxTcp, maxUdp);
  if (result != WNET_OK) {
    NW_LOG("WNET_Init failed.\n");
    // Releases every manager, including those an earlier successful WNET_Init created, and only
    // then the global configuration they use.
    ReleaseManagers();
    CWNetGlobalConfig::Release();
    return result;
  }
  NW_LOG("Init network library success,tcp = %d,udp = %d,max tcp count = %d,max udp count = %d.\n",
         bTcp, bUdp, maxTcp, maxUdp);
  return WNET_OK;
}

uint32_t WNET_Release() {
  // Managers stop before the global configuration goes, since they were started with pointers to
  // its objects.
  ReleaseManagers();
  CWNetGlobalConfig::Release();
  NW_LOG("WNET_Release::Released success.\n");
  return WNET_OK;
}

// The proxy and log functions go to the global configuration, not to a manager, so no manager
// pointer is checked here.
uint32_t WNET_SetProxy(const WNET_PROXY* pProxy) { return CWNetGlobalConfig::SetProxy(pProxy); }

uint32_t WNET_GetProxy(WNET_PROXY* pProxy) { return CWNetGlobalConfig::GetProxy(pProxy); }

uint32_t WNET_TestProxy(const WNET_PROXY* pProxy, const char* host, uint16_t port) {
  return CWNetGlobalConfig::TestProxy(pProxy, host, port);
}

uint32_t WNET_SetLogLevel(Zorvex::LogLevel level) {
  CWNetGlobalConfig::SetLogLevel(level);
  return WNET_OK;
}

uint32_t WNET_SetLogInfo(Zorvex::ILogMgr* pLogMgr, int64_t loggerId) {
  CWNetGlobalConfig::SetLogInfo(pLogMgr, loggerId);
  return WNET_OK;
}

uint32_t WNET_TCP_AddListen(uint32_t ip, uint16_t port, const WBASE_NOTIFY* pNotify) {
  // 0 is the failure value here and in WNET_TCP_Connect because the result is an id, not a code.
  return g_pListenManager ? g_pListenManager->AddListen(ip, port, pNotify) : 0;
}

uint32_t WNET_TCP_RemoveListen(uint32_t id) {
  return g_pListenManager ? g_pListenManager->RemoveListen(id) : WNET_NOT_INITIALIZED;
}

uint32_t WNET_TCP_Connect(uint32_t ip, uint16_t port, uint32_t timeout, const WBASE_NOTIFY* pNotify,
                          uint64_t userData) {
  return g_pTcpManager ? g_pTcpManager->Connect(ip, port, timeout, pNotify, userData) : 0;
}

uint32_t WNET_TCP_SetUserData(uint32_t id, uint64_t userData) {
  return g_pTcpManager ? g_pTcpManager->SetUserData(id, userData) : WNET_NOT_INITIALIZED;
}

uint32_t WNET_TCP_SetNotify(uint32_t id, const WBASE_NOTIFY* pNotify) {
  // Ids 1 to 255 go to the listen manager, which refuses those above 63; 0 and everything from 256
  // go to the TCP manager.
  if (IsListenId(id)) {
    return g_pListenManager ? g_pListenManager->SetNotify(id, pNotify) : WNET_NOT_INITIALIZED;
  }
  return g_pTcpManager ? g_pTcpManager->SetNotify(id, pNotify) : WNET_NOT_INITIALIZED;
}

uint32_t WNET_TCP_PauseRead(uint32_t id, BOOL bPause) {
  // No routing by id here, nor in the send, user data and close functions: they serve connections
  // only.
  return g_pTcpManager ? g_pTcpManager->PauseRead(id, bPause) : WNET_NOT_INITIALIZED;
}

uint32_t WNET_TCP_Send(uint32_t id, const char* data, int length) {
  return g_pTcpManager ? g_pTcpManager->Send(id, data, length, FALSE) : WNET_NOT_INITIALIZED;
}

uint32_t WNET_TCP_SendOOB(uint32_t id, const char* data, int length) {
  return g_pTcpManager ? g_pTcpManager->Send(id, data, length, TRUE) : WNET_NOT_INITIALIZED;
}

WNET_EVENT* WNET_TCP_PopupMsg(uint32_t id, uint32_t timeout) {
  // For a listen id the timeout has no effect, as the listen manager's PopupMsg never waits.
  if (IsListenId(id)) return g_pListenManager ? g_pListenManager->PopupMsg(id, timeout) : nullptr;
  return g_pTcpManager ? g_pTcpManager->PopupMsg(id, timeout) : nullptr;
}

// The id is not needed, because records of all sockets go back through the one global FreeEvent;
// that is why the UDP variant can simply call this one.
uint32_t WNET_TCP_FreeMsg(uint32_t /*id*/, WNET_EVENT* pEvent) {
  CWNetGlobalConfig::FreeEvent(pEvent);
  return WNET_OK;
}

WNET_EVENT* WNET_TCP_AllocMsg() { return CWNetGlobalConfig::AllocEvent(); }

uint32_t WNET_TCP_SetParam(uint32_t id, int param, void* value, int* length) {
  if (IsListenId(id)) {
    return g_pListenManager ? g_pListenManager->SetParam(id, param, value, length)
                            : WNET_NOT_INITIALIZED;
  }
  return g_pTcpManager ? g_pTcpManager->SetParam(id, param, value, length) : WNET_NOT_INITIALIZED;
}

uint32_t WNET_TCP_GetParam(uint32_t id, int param, void* value, int* length) {
  if (IsListenId(id)) {
    return g_pListenManager ? g_pListenManager->GetParam(id, param, value, length)
                            : WNET_NOT_INITIALIZED;
  }
  return g_pTcpManager ? g_pTcpManager->GetParam(id, param, value, length) : WNET_NOT_INITIALIZED;
}

// Closes connections only; a listening socket is ended with WNET_TCP_RemoveListen.
uint32_t WNET_TCP_Close(uint32_t id) {
  return g_pTcpManager ? g_pTcpManager->Close(id) : WNET_NOT_INITIALIZED;
}

uint32_t WNET_UDP_Create(uint32_t ip, uint16_t port, BOOL bAsyncSend, const WBASE_NOTIFY* pNotify,
                         uint64_t userData) {
  // UDP ids have their own number space, so the UDP functions never look at the id's range.
  if (!g_pUdpManager) {
    NW_LOG("Created udp sock failed,udp manager uninitialized.\n");
    return 0;
  }
  return g_pUdpManager->Create(ip, port, bAsyncSend, pNotify, userData);
}

uint32_t WNET_UDP_SetUserData(uint32_t id, uint64_t userData) {
  return g_pUdpManager ? g_pUdpManager->SetUserData(id, userData) : WNET_NOT_INITIALIZED;
}

uint32_t WNET_UDP_SetNotify(uint32_t id, const WBASE_NOTIFY* pNotify) {
  return g_pUdpManager ? g_pUdpManager->SetNotify(id, pNotify) : WNET_NOT_INITIALIZED;
}

uint32_t WNET_UDP_JoinGroup(uint32_t id, uint32_t group) {
  return g_pUdpManager ? g_pUdpManager->JoinGroup(id, group) : WNET_NOT_INITIALIZED;
}

uint32_t WNET_UDP_LeaveGroup(uint32_t id, uint32_t group) {
  return g_pUdpManager ? g_pUdpManager->LeaveGroup(id, group) : WNET_NOT_INITIALIZED;
}

uint32_t WNET_UDP_Send(uint32_t id, const char* data, int length, uint32_t ip, uint16_t port) {
  if (!g_pUdpManager) return WNET_NOT_INITIALIZED;
  const uint32_t result = g_pUdpManager->Send(id, data, length, ip, port);
  // Any result other than WNET_OK counts as failed, a full send queue included. Calls made without
  // a UDP manager are not counted.
  CountUdpSend(result);
  return result;
}

WNET_EVENT* WNET_UDP_PopupMsg(uint32_t id, uint32_t timeout) {
  return g_pUdpManager ? g_pUdpManager->PopupMsg(id, timeout) : nullptr;
}

uint32_t WNET_UDP_FreeMsg(uint32_t id, WNET_EVENT* pEvent) { return WNET_TCP_FreeMsg(id, pEvent); }

WNET_EVENT* WNET_UDP_AllocMsg() { return WNET_TCP_AllocMsg(); }

uint32_t WNET_UDP_SetParam(uint32_t id, int param, void* value, int* length) {
  return g_pUdpManager ? g_pUdpManager->SetParam(id, param, value, length) : WNET_NOT_INITIALIZED;
}

uint32_t WNET_UDP_GetParam(uint32_t id, int param, void* value, int* length) {
  return g_pUdpManager ? g_pUdpManager->GetParam(id, param, value, length) : WNET_NOT_INITIALIZED;
}

uint32_t WNET_UDP_Close(uint32_t id) {
  return g_pUdpManager ? g_pUdpManager->Close(id) : WNET_NOT_INITIALIZED;
}

uint32_t WNET_UDP_SetPacedCtr(BOOL bPacedCtr, uint32_t bitrate) {
  return g_pUdpManager ? g_pUdpManager->SetPacedCtr(bPacedCtr, bitrate) : WNET_NOT_INITIALIZED;
}

uint32_t WNET_Ping(uint32_t ip, const WBASE_NOTIFY* pNotify) {
  return g_pPing ? g_pPing->Ping(ip, pNotify) : WNET_NOT_INITIALIZED;
}

uint32_t WNET_GetPingResult(uint32_t ip, uint32_t* pMin, uint32_t* pMax, uint32_t* pAvg) {
  return g_pPing ? g_pPing->GetPingResult(ip, pMin, pMax, pAvg) : WNET_NOT_INITIALIZED;
}

uint32_t WNET_RemovePing(uint32_t ip, const WBASE_NOTIFY* pNotify) {
  return g_pPing ? g_pPing->RemovePing(ip, pNotify) : WNET_NOT_INITIALIZED;
}

BOOL WNET_GetUdpLocalIpAndPort(uint32_t* pLocalIp, uint16_t* pLocalPort, const uint32_t* pRemoteIp,
                               const uint16_t* pRemotePort) {
  // With a null pointer nothing is written, unlike the zero address below, which clears both
  // outputs.
  if (!pLocalIp || !pLocalPort || !pRemoteIp || !pRemotePort) return FALSE;
  if (*pRemoteIp == 0) {
    *pLocalIp = 0;
    *pLocalPort = 0;
    return FALSE;
  }
  // A throwaway socket for the route lookup; connecting a datagram socket sends no packet.
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    NW_LOG("Socket create fail.\n");
    return FALSE;
  }
  WBASELIB::SetSockNonBlocking(fd, TRUE);
  bool connected = false;
  // The limited broadcast address is not probed, since connecting to it fails on a socket without
  // SO_BROADCAST. The function then returns TRUE with the outputs untouched.
  if (*pRemoteIp != 0xFFFFFFFFu) {
    sockaddr_in remote;
    std::memset(&remote, 0, sizeof(remote));
    remote.sin_family = AF_INET;
    // The address is already in network byte order and is copied as it is; only the port is
    // converted, here and on the way back.
    remote.sin_addr.s_addr = *pRemoteIp;
    remote.sin_port = htons(*pRemotePort);
    // A datagram connect only picks the route and local address: it
    // succeeds or fails at once, so there is nothing to wait for.
    connected = connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) == 0;
  }
  // A failed connect, for example without a route, still ends in TRUE, so a caller that must tell
  // the cases apart should preset the outputs.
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
  // The port reported belonged to this probe socket and is given up here, so it is not reserved
  // for the caller.
  close(fd);
  return TRUE;
}

uint32_t WNET_GetNetworkStat(NetworkStat* pTcpStat, NetworkStat* pUdpStat) {
  // Both managers are required, so a library started with TCP or UDP alone gets WNET_FAILED, not
  // 17, and the records stay untouched.
  if (!g_pTcpManager || !g_pUdpManager || !pTcpStat || !pUdpStat) return WNET_FAILED;
  uint32_t result = WNET_OK;
  if (g_pTcpManager->GetStat(&pTcpStat->dwSendPackets, &pTcpStat->dwRecvPackets,
                             &pTcpStat->dwSendBytes, &pTcpStat->dwRecvBytes) != WNET_OK) {
    // A failed half is zeroed so that no partial numbers remain; the other record is still filled,
    // and the result is WNET_FAILED if either half failed.
    std::memset(pTcpStat, 0, sizeof(*pTcpStat));
    result = WNET_FAILED;
  }
  if (g_pUdpManager->GetNetworkStat(&pUdpStat->dwSendPackets, &pUdpStat->dwRecvPackets,
                                    &pUdpStat->dwSendBytes, &pUdpStat->dwRecvBytes) != WNET_OK) {
    std::memset(pUdpStat, 0, sizeof(*pUdpStat));
    result = WNET_FAILED;
  }
  return result;
}
