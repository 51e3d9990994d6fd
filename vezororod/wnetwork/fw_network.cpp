/*
 * Puts a COM-style object in front of the socket library's free WNET_ functions. A caller gets the
 * IWNetwork part through NonDelegatingQueryInterface, and each call then runs straight through to
 * the library on the caller's own thread, with the library's result handed back. The starting side
 * calls InitNetwork before other operations are useful and ReleaseNetwork at the end. No WNET_
 * call receives a pointer to this object, so two components would act on the same library.
 */
#include "vezororod/wnetwork/fw_network.h"

#include "vezororod/wnetwork/wnetwork.h"

namespace {

// Changes only the pointer type, because the WNET_ send functions take char data. Nothing is
// copied, so the bytes stay the caller's and the length must still travel beside the pointer.
const char* AsChars(const uint8_t* data) { return reinterpret_cast<const char*>(data); }

}  // namespace

// Construction makes no WNET_ call; the library is started separately by InitNetwork.
CFWNetwork::CFWNetwork(IUnknown* outer) : FRAMEWORKSDK::CFrameUnknown("WNetwork", outer, nullptr) {}

// Makes no WNET_Release call, so destroying the component does not replace ReleaseNetwork.
CFWNetwork::~CFWNetwork() = default;

HRESULT CFWNetwork::NonDelegatingQueryInterface(const _GUID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // The cast matters because the class has two bases, whose parts can lie at different addresses.
  // Once the pointer has become a void* nothing can adjust it, so the IWNetwork part has to be
  // chosen here.
  if (iid == IID_IWNetwork) return GetComponentInterface(static_cast<IWNetwork*>(this), out);
  return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
}

// Folds the library's result code into a bool: WNET_OK gives true and any other code gives false,
// so the caller cannot tell one failure from another.
bool CFWNetwork::InitNetwork(BOOL bTcp, BOOL bUdp, unsigned int maxTcp, unsigned int maxUdp,
                             const char* logPath) {
  return WNET_Init(bTcp, bUdp, maxTcp, maxUdp, logPath) == WNET_OK;
}

void CFWNetwork::ReleaseNetwork() { WNET_Release(); }

uint32_t CFWNetwork::SetProxy(WNET_PROXY* proxy) { return WNET_SetProxy(proxy); }

uint32_t CFWNetwork::TestProxy(WNET_PROXY* proxy, const char* host, uint16_t port) {
  return WNET_TestProxy(proxy, host, port);
}

uint32_t CFWNetwork::TCP_AddListen(uint32_t ip, uint16_t port, WBASE_NOTIFY* notify) {
  return WNET_TCP_AddListen(ip, port, notify);
}

uint32_t CFWNetwork::TCP_RemoveListen(uint32_t listen_id) { return WNET_TCP_RemoveListen(listen_id); }

uint32_t CFWNetwork::TCP_Connect(uint32_t ip, uint16_t port, uint32_t flag, WBASE_NOTIFY* notify,
                                 uint64_t user_data) {
  return WNET_TCP_Connect(ip, port, flag, notify, user_data);
}

uint32_t CFWNetwork::TCP_SetNotify(uint32_t sock, WBASE_NOTIFY* notify) {
  return WNET_TCP_SetNotify(sock, notify);
}

uint32_t CFWNetwork::TCP_PauseRead(uint32_t sock, BOOL pause) { return WNET_TCP_PauseRead(sock, pause); }

uint32_t CFWNetwork::TCP_SetUserData(uint32_t sock, uint64_t user_data) {
  return WNET_TCP_SetUserData(sock, user_data);
}

// The length is passed on as a signed int without a check here, so zero and negative values reach
// the library too.
uint32_t CFWNetwork::TCP_Send(uint32_t sock, const uint8_t* data, int length) {
  return WNET_TCP_Send(sock, AsChars(data), length);
}

// The second argument is forwarded in spite of its name. A non-null record has to go back through
// TCP_FreeMsg.
WNET_EVENT* CFWNetwork::TCP_PopupMsg(uint32_t sock, uint32_t unused) {
  return WNET_TCP_PopupMsg(sock, unused);
}

uint32_t CFWNetwork::TCP_FreeMsg(uint32_t sock, WNET_EVENT* event) { return WNET_TCP_FreeMsg(sock, event); }

uint32_t CFWNetwork::TCP_SetParam(uint32_t sock, int param, void* value, int* length) {
  return WNET_TCP_SetParam(sock, param, value, length);
}

uint32_t CFWNetwork::TCP_GetParam(uint32_t sock, int param, void* value, int* length) {
  return WNET_TCP_GetParam(sock, param, value, length);
}

uint32_t CFWNetwork::TCP_Close(uint32_t sock) { return WNET_TCP_Close(sock); }

uint32_t CFWNetwork::UDP_Create(uint32_t ip, uint16_t port, BOOL send_thread, WBASE_NOTIFY* notify,
                                uint64_t user_data) {
  return WNET_UDP_Create(ip, port, send_thread, notify, user_data);
}

uint32_t CFWNetwork::UDP_SetNotify(uint32_t sock, WBASE_NOTIFY* notify) {
  return WNET_UDP_SetNotify(sock, notify);
}

uint32_t CFWNetwork::UDP_SetUserData(uint32_t sock, uint64_t user_data) {
  return WNET_UDP_SetUserData(sock, user_data);
}

uint32_t CFWNetwork::UDP_JoinGroup(uint32_t sock, uint32_t group_ip) {
  return WNET_UDP_JoinGroup(sock, group_ip);
}

uint32_t CFWNetwork::UDP_LeaveGroup(uint32_t sock, uint32_t group_ip) {
  return WNET_UDP_LeaveGroup(sock, group_ip);
}

// The address and port are forwarded in the byte order the caller used; no conversion happens
// here.
uint32_t CFWNetwork::UDP_Send(uint32_t sock, const uint8_t* data, int length, uint32_t ip,
                              uint16_t port) {
  return WNET_UDP_Send(sock, AsChars(data), length, ip, port);
}

// The interface calls the second parameter `unused`; the value is forwarded as given either way.
WNET_EVENT* CFWNetwork::UDP_PopupMsg(uint32_t sock, uint32_t timeout) {
  return WNET_UDP_PopupMsg(sock, timeout);
}

uint32_t CFWNetwork::UDP_FreeMsg(uint32_t sock, WNET_EVENT* event) { return WNET_UDP_FreeMsg(sock, event); }

uint32_t CFWNetwork::UDP_SetParam(uint32_t sock, int param, void* value, int* length) {
  return WNET_UDP_SetParam(sock, param, value, length);
}

uint32_t CFWNetwork::UDP_GetParam(uint32_t sock, int param, void* value, int* length) {
  return WNET_UDP_GetParam(sock, param, value, length);
}

uint32_t CFWNetwork::UDP_Close(uint32_t sock) { return WNET_UDP_Close(sock); }

// Takes no socket id, so the setting cannot be aimed at a single socket.
uint32_t CFWNetwork::UDP_SetPacedCtr(BOOL enable, uint32_t bitrate) {
  return WNET_UDP_SetPacedCtr(enable, bitrate);
}

uint32_t CFWNetwork::Ping(uint32_t ip, WBASE_NOTIFY* notify) { return WNET_Ping(ip, notify); }

// Results are looked up by address, the same key that Ping was given, and not by a socket id. The
// three output pointers go on unchecked.
uint32_t CFWNetwork::GetPingResult(uint32_t ip, uint32_t* min_ms, uint32_t* max_ms, uint32_t* avg_ms) {
  return WNET_GetPingResult(ip, min_ms, max_ms, avg_ms);
}

uint32_t CFWNetwork::RemovePing(uint32_t ip, WBASE_NOTIFY* notify) { return WNET_RemovePing(ip, notify); }

WNET_EVENT* CFWNetwork::TCP_AllocMsg() { return WNET_TCP_AllocMsg(); }

WNET_EVENT* CFWNetwork::UDP_AllocMsg() { return WNET_UDP_AllocMsg(); }

uint32_t CFWNetwork::GetProxy(WNET_PROXY* proxy) { return WNET_GetProxy(proxy); }

uint32_t CFWNetwork::TCP_SendOOB(uint32_t sock, const uint8_t* data, int length) {
  return WNET_TCP_SendOOB(sock, AsChars(data), length);
}

// Returns a BOOL and not a result code, so callers test it for nonzero and must not compare it
// with WNET_OK.
BOOL CFWNetwork::GetUdpLocalIpAndPort(uint32_t* local_ip, uint16_t* local_port, uint32_t* remote_ip,
                                      uint16_t* remote_port) {
  return WNET_GetUdpLocalIpAndPort(local_ip, local_port, remote_ip, remote_port);
}

uint32_t CFWNetwork::GetNetworkStat(NetworkStat* tcp, NetworkStat* udp) {
  return WNET_GetNetworkStat(tcp, udp);
}
