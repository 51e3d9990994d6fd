// The socket library's flat function interface: start and stop the library,
// set the proxy and the logger, open, use and close TCP connections, UDP
// sockets and listening sockets by id, and ping hosts.
//
// Events are pulled: a socket tells its owner (event type, socket id)
// through the WBASE_NOTIFY given to it; the owner then calls the PopupMsg
// function until it returns null and hands every record back with FreeMsg
// (either kind frees both). Notify callbacks run on the library's threads
// while it holds its locks: they must hand the notice to the owner's own
// thread or queue and never call into the library.
//
// Ids: TCP connections 256 and above; listening sockets 1 to 63 (the four
// TCP functions that accept both kinds send ids 1 to 255 to the listen
// manager); UDP sockets from 1 in a space of their own. Results are the
// codes of wnet_types.h; functions that hand out an id give 0 on failure,
// those that hand out a record give null. While the library (or the manager
// a call needs) is absent, calls answer 17, 0 or null and do nothing; the
// ping functions also answer 17 when no ICMP socket could be opened.
//
// Threads: WNET_Init and WNET_Release must not run together with each other
// or any other call; everything else may be called from any thread.
#pragma once

#include <cstdint>

#include "baselib/wbase_notify.h"
#include "baselib/wbasetype.h"
#include "logging/ilog_mgr.h"
#include "logging/log_types.h"
#include "vezororod/wnetwork/wnet_types.h"

// 0, or the first failure's code (the library is then fully released).
// maxTcp is the number of TCP connections (ids 256 .. 256 + maxTcp - 1).
uint32_t WNET_Init(BOOL bTcp, BOOL bUdp, uint32_t maxTcp, uint32_t maxUdp, const char* logPath);
// Stops every manager, then the global state. Every event must have been
// freed before. 0.
uint32_t WNET_Release();

uint32_t WNET_SetProxy(const WNET_PROXY* pProxy);
uint32_t WNET_GetProxy(WNET_PROXY* pProxy);
uint32_t WNET_TestProxy(const WNET_PROXY* pProxy, const char* host, uint16_t port);
uint32_t WNET_SetLogLevel(Zorvex::LogLevel level);
uint32_t WNET_SetLogInfo(Zorvex::ILogMgr* pLogMgr, int64_t loggerId);

uint32_t WNET_TCP_AddListen(uint32_t ip, uint16_t port, const WBASE_NOTIFY* pNotify);
uint32_t WNET_TCP_RemoveListen(uint32_t id);
// timeout: 0 asynchronous (WNET_EVENT_TCP_CONNECTED or _CONNECT_FAILED
// follows; a connection already up when the call returns, as on loopback,
// has its connected event queued and announced before the return),
// 0xFFFFFFFF blocking, else at most that many ms. The id, or 0.
uint32_t WNET_TCP_Connect(uint32_t ip, uint16_t port, uint32_t timeout, const WBASE_NOTIFY* pNotify,
                          uint64_t userData);
uint32_t WNET_TCP_SetUserData(uint32_t id, uint64_t userData);
uint32_t WNET_TCP_SetNotify(uint32_t id, const WBASE_NOTIFY* pNotify);
uint32_t WNET_TCP_PauseRead(uint32_t id, BOOL bPause);
// 8 when the send queue is over its limit; WNET_EVENT_TCP_SEND_COMPLETE
// follows once it drains.
uint32_t WNET_TCP_Send(uint32_t id, const char* data, int length);
// As WNET_TCP_Send, but queued over the limit too.
uint32_t WNET_TCP_SendOOB(uint32_t id, const char* data, int length);
WNET_EVENT* WNET_TCP_PopupMsg(uint32_t id, uint32_t timeout);
uint32_t WNET_TCP_FreeMsg(uint32_t id, WNET_EVENT* pEvent);
WNET_EVENT* WNET_TCP_AllocMsg();
uint32_t WNET_TCP_SetParam(uint32_t id, int param, void* value, int* length);
uint32_t WNET_TCP_GetParam(uint32_t id, int param, void* value, int* length);
uint32_t WNET_TCP_Close(uint32_t id);

uint32_t WNET_UDP_Create(uint32_t ip, uint16_t port, BOOL bAsyncSend, const WBASE_NOTIFY* pNotify,
                         uint64_t userData);
uint32_t WNET_UDP_SetUserData(uint32_t id, uint64_t userData);
uint32_t WNET_UDP_SetNotify(uint32_t id, const WBASE_NOTIFY* pNotify);
uint32_t WNET_UDP_JoinGroup(uint32_t id, uint32_t group);
uint32_t WNET_UDP_LeaveGroup(uint32_t id, uint32_t group);
uint32_t WNET_UDP_Send(uint32_t id, const char* data, int length, uint32_t ip, uint16_t port);
WNET_EVENT* WNET_UDP_PopupMsg(uint32_t id, uint32_t timeout);
uint32_t WNET_UDP_FreeMsg(uint32_t id, WNET_EVENT* pEvent);
WNET_EVENT* WNET_UDP_AllocMsg();
uint32_t WNET_UDP_SetParam(uint32_t id, int param, void* value, int* length);
uint32_t WNET_UDP_GetParam(uint32_t id, int param, void* value, int* length);
uint32_t WNET_UDP_Close(uint32_t id);
// Paces every UDP socket created from now on at `bitrate` bits per second
// altogether (sockets that exist keep how they were set up); 0.
uint32_t WNET_UDP_SetPacedCtr(BOOL bPacedCtr, uint32_t bitrate);

// Pings `ip` (three echo requests) and tells `pNotify` (event
// WNET_EVENT_PING_RESULT, the address in the socket-id place) at the first
// reply, or at once when a result younger than 15 s exists.
uint32_t WNET_Ping(uint32_t ip, const WBASE_NOTIFY* pNotify);
// Minimum, maximum and average round trip in ms (15000 before any reply);
// 1 for an address never pinged.
uint32_t WNET_GetPingResult(uint32_t ip, uint32_t* pMin, uint32_t* pMax, uint32_t* pAvg);
uint32_t WNET_RemovePing(uint32_t ip, const WBASE_NOTIFY* pNotify);

// Which local address and port the system would use to reach the remote
// one: 1 when the probe ran (outputs written only when the system named a
// local address), 0 for a remote address of 0 (outputs zeroed) or when no
// datagram socket can be opened.
BOOL WNET_GetUdpLocalIpAndPort(uint32_t* pLocalIp, uint16_t* pLocalPort, const uint32_t* pRemoteIp,
                               const uint16_t* pRemotePort);
// 0 when both records were filled; 1 without both managers or a pointer.
uint32_t WNET_GetNetworkStat(NetworkStat* pTcpStat, NetworkStat* pUdpStat);
