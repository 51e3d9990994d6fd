// The meeting data container's room records, session ids, login and
// network caches, and the front server's address links.
#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "baselib/wnet_helpers.h"
#include "clientcommon/meetingcore/bus/desktop_log.h"
#include "clientcommon/meetingcore/container/conf_data_container.h"
#include "clientcommon/meetingcore/container/text_bounds.h"

namespace {

// Builds "TCP:host:port;" so that the text and its terminator fit in capacity bytes. Only the host
// is shortened, never the port: with capacity 32 and port 443 the tail ":443;" takes 5 bytes,
// fixed is 4 + 5 + 1 = 10, and 22 bytes remain for the host. A capacity of fixed or less gives an
// empty string.
std::string FormatEntry(const std::string& host, int port, size_t capacity) {
  // Appended piece by piece: GCC 12 at -O2 sees a false overlap in
  // "literal" + std::string&& (-Wrestrict).
  std::string tail = ":";
  tail += std::to_string(port);
  tail += ';';
  const size_t fixed = 4 + tail.size() + 1;  // "TCP:", the tail, the terminator
  if (capacity <= fixed) return {};
  const std::string_view name = meetingcore::Utf8Prefix(host, capacity - fixed);
  if (name.size() < host.size()) DESKTOP_LOG("server name cut to fit its link entry:%s.\n", host.c_str());
  return "TCP:" + std::string(name) + tail;
}

// inet_pton returns 1 only for a complete dotted-decimal address, so host names, IPv6 text and the
// empty string all give false.
bool IsDottedIPv4(const std::string& text) {
  in_addr addr{};
  return inet_pton(AF_INET, text.c_str(), &addr) == 1;
}

}  // namespace

// On failure *address is left untouched; on success it must point to a string, since it is written
// without a check.
bool CConfDataContainer::DefaultResolver(const char* name, std::string* address) {
  char buffer[WBASELIB::kIPStringSize] = {};
  if (!WBASELIB::DNSToIPString(name, buffer)) return false;
  *address = buffer;
  return true;
}

// Runs the resolver on a detached thread and waits at most m_dwResolveTimeoutMs for it. A time-out
// and a failed lookup both come back as an empty string, so callers can't tell them apart.
std::string CConfDataContainer::ResolveBounded(const std::string& name) {
  // The worker keeps the shared state alive; when the time-out passes first
  // the caller goes on and the worker's late answer is dropped.
  struct State {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    bool ok = false;
    std::string address;
  };
  auto state = std::make_shared<State>();
  // Copied to a local so that the lambda captures no this pointer: the detached thread may still
  // be running after the container is gone.
  NameResolver resolver = m_pResolver;
  std::thread([state, resolver, name] {
    std::string address;
    // The lookup runs before the mutex is taken. wait_for has to lock the mutex again before it
    // returns, so a worker holding it during a slow lookup would defeat the time-out.
    const bool ok = resolver(name.c_str(), &address);
    std::lock_guard<std::mutex> hold(state->mutex);
    state->ok = ok;
    state->address = address;
    state->done = true;
    state->done_cv.notify_all();
  }).detach();
  std::unique_lock<std::mutex> hold(state->mutex);
  // The predicate covers spurious wake-ups and also an answer that arrived before the wait began,
  // whose notification would otherwise be missed.
  if (!state->done_cv.wait_for(hold, std::chrono::milliseconds(m_dwResolveTimeoutMs), [&] { return state->done; })) {
    DESKTOP_LOG("resolving %s timed out.\n", name.c_str());
    return {};
  }
  return state->ok ? state->address : std::string();
}

// A null network, or one whose bSetServerPort is off, gives kDefaultServerPort; dwServerPort
// counts only when the flag is set.
int CConfDataContainer::ServerPort(const NetworkParam* network) {
  return network != nullptr && network->bSetServerPort ? network->dwServerPort : kDefaultServerPort;
}

// ---------------------------------------------------------------- room records

bool CConfDataContainer::SetCurrentRoomID(uint32_t room_id, const char* node_id) {
  std::string node = node_id != nullptr ? node_id : "";
  // A null or empty node id stands for the local front node.
  if (node.empty()) node = m_Records.m_strFrontLocalNodeID;
  const RoomInfo* found = nullptr;
  for (const RoomInfo& room : m_Records.m_lsRoomList) {
    // Both parts must match, because the same room id may be listed under another node; the first
    // match wins.
    if (room.dwRoomID == room_id && room.strRoomNodeID == node) {
      found = &room;
      break;
    }
  }
  if (found != nullptr) {
    // The whole listed record; the fields the list does not carry keep
    // their current values only where the room list never sets them.
    m_Records.m_CurrentRoom = *found;
  } else {
    m_Records.m_CurrentRoom.dwRoomID = room_id;
    m_Records.m_CurrentRoom.strRoomNodeID = node;
  }
  // Zero counts as "not set" and is filled from the client configuration; a non-zero app id is
  // kept.
  if (m_Records.m_CurrentRoom.wRoomAppID == 0) {
    ClientConfig config;
    m_pConfig->ReadClientConfig(config);
    m_Records.m_CurrentRoom.wRoomAppID = config.wRoomAppID;
  }
  return true;
}

// ---------------------------------------------------------------- sessions

void CConfDataContainer::CloseLoginSession() {
  // Zero means no session, so a repeated call ends here and an id is not closed twice.
  if (m_Records.m_wLoginSessionID == 0) return;
  if (m_Framework.m_pSessionManager != nullptr)
    m_Framework.m_pSessionManager->CloseSession(m_Records.m_wLoginSessionID);
  // The id is forgotten even when there was no session manager to close it.
  m_Records.m_wLoginSessionID = 0;
}

void CConfDataContainer::CloseMainSession() {
  if (m_Records.m_wMainSessionID == 0) return;
  if (m_Framework.m_pSessionManager != nullptr) m_Framework.m_pSessionManager->CloseSession(m_Records.m_wMainSessionID);
  m_Records.m_wMainSessionID = 0;
}

// Closes the session stored by MeetingRecords::SetKeptMainRoom. Only the session id is reset; the
// kept room and user ids stay.
void CConfDataContainer::CloseMainRoomSessionID() {
  if (m_Records.m_wKeptMainSessionID == 0) return;
  if (m_Framework.m_pSessionManager != nullptr)
    m_Framework.m_pSessionManager->CloseSession(m_Records.m_wKeptMainSessionID);
  m_Records.m_wKeptMainSessionID = 0;
}

// ---------------------------------------------------------------- caches

void CConfDataContainer::SetLoginInfoToCache(const LoginParam& param) {
  DESKTOP_LOG("SetLoginInfoToCache %d.\n", param.nUserLoginType);
  m_Caches.m_LoginCache = param;
}

void CConfDataContainer::GetLoginInfoFromCache(LoginParam* param) const {
  DESKTOP_LOG("GetLoginInfoFromCache.\n");
  if (param != nullptr) *param = m_Caches.m_LoginCache;
}

void CConfDataContainer::SetLoginNetworkParamToCache(const NetworkParam& param) {
  DESKTOP_LOG("SetLoginNetworkParamToCache %d %d.\n", param.bSetServerPort, param.dwServerPort);
  // Another port makes the cached link stale: the next start-up builds it
  // again.
  if (param.bSetServerPort != m_Caches.m_NetCache.bSetServerPort ||
      param.dwServerPort != m_Caches.m_NetCache.dwServerPort)
    m_Caches.m_LoginCache.strLoginAddrLink.clear();
  // Must follow the port comparison above, which needs the old cached values.
  m_Caches.m_NetCache = param;
  // With the user proxy off only the type is overwritten, so the network layer receives "no proxy"
  // while the other cached proxy fields remain.
  if (!m_Caches.m_NetCache.bUserProxy) m_Caches.m_NetCache.Proxy.nProxyType = WNET_PROXY_NONE;
  if (m_Framework.m_pNetwork != nullptr) m_Framework.m_pNetwork->SetProxy(&m_Caches.m_NetCache.Proxy);
}

void CConfDataContainer::GetLoginNetworkParamFromCache(NetworkParam* param) const {
  if (param != nullptr) *param = m_Caches.m_NetCache;
}

bool CConfDataContainer::SetProxy(const NetworkParam& param) {
  char previous[kProxyHostBytes];
  // Saved first because SetLoginNetworkParamToCache replaces the whole cached structure, proxy
  // host included, and a failed lookup needs the old host back.
  std::memcpy(previous, m_Caches.m_NetCache.Proxy.szProxyHost, sizeof previous);
  SetLoginNetworkParamToCache(param);
  const std::string& host = m_Caches.m_NetCache.strProxyAddr;
  // Only a real host name is looked up, which can block for the resolve time-out; an empty or
  // dotted address is copied as it is.
  if (!host.empty() && !IsDottedIPv4(host)) {
    const std::string address = ResolveBounded(host);
    if (address.empty()) {
      DESKTOP_LOG("proxy host %s does not resolve; the previous one is kept.\n", host.c_str());
      // Only the host goes back to its old value; the other proxy fields are already those of
      // param.
      std::memcpy(m_Caches.m_NetCache.Proxy.szProxyHost, previous, sizeof previous);
      m_Caches.m_NetCache.Proxy.szProxyHost[kProxyHostBytes - 1] = '\0';
    } else {
      meetingcore::CopyUtf8Bounded(m_Caches.m_NetCache.Proxy.szProxyHost, kProxyHostBytes, address);
    }
  } else {
    meetingcore::CopyUtf8Bounded(m_Caches.m_NetCache.Proxy.szProxyHost, kProxyHostBytes, host);
  }
  // SetLoginNetworkParamToCache has already passed the proxy on once, before the host was settled,
  // so it is passed again here. A failed lookup does not by itself make the result false.
  return m_Framework.m_pNetwork != nullptr && m_Framework.m_pNetwork->SetProxy(&m_Caches.m_NetCache.Proxy) == 0;
}

bool CConfDataContainer::ApplyNetParam(const NetworkParam& param) {
  if (m_Components.m_pAVMP != nullptr)
    m_Components.m_pAVMP->EnableReuseUdpPort(static_cast<int8_t>(param.bReuseUdpPort));
  if (m_Framework.m_pSessionManager == nullptr) return true;
  // With the preference off the preferred address is reset to 0.
  if (!param.bPreferLoginIP) {
    m_Framework.m_pSessionManager->SetPreferAddr(0);
    return true;
  }
  if (m_Records.m_wLoginSessionID == 0) return true;
  SESSIONINFO info{};
  // Without a login session or its info, the preferred address set earlier stays in force.
  if (m_Framework.m_pSessionManager->GetSessionInfo(m_Records.m_wLoginSessionID, &info) < 0) return true;
  m_Framework.m_pSessionManager->SetPreferAddr(info.dwRemoteIP);
  return true;
}

// ---------------------------------------------------------------- links

bool CConfDataContainer::MakeLoginAddrLink(LoginParam* login, const NetworkParam* network) {
  if (login == nullptr || network == nullptr || !m_pConfig) return false;
  // Cleared first, so a link from an earlier call can't survive when no server is found.
  login->strLoginAddrLink.clear();
  const int port = ServerPort(network);
  // The link is built from names as given, without a lookup; MakeLoginDomain is the variant that
  // resolves them. A server set by the user is used alone, otherwise the default servers are
  // joined: alpha and beta on port 443 give "TCP:alpha:443;TCP:beta:443;".
  if (login->bSetServerAddr) {
    if (!login->strLastServerAddr.empty()) {
      login->strLoginAddrLink = FormatEntry(login->strLastServerAddr, port, kUserServerEntryBytes);
      DESKTOP_LOG("strLastServerAddr:%s.\n", login->strLastServerAddr.c_str());
    }
  } else {
    DESKTOP_LOG("!logininfo->bSetServerAddr.\n");
    ClientConfig config;
    m_pConfig->ReadClientConfig(config);
    for (const std::string& server : config.lsDefServer) {
      if (server.empty()) continue;
      DESKTOP_LOG("lsDefServer:%s.\n", server.c_str());
      login->strLoginAddrLink += FormatEntry(server, port, kServerEntryBytes);
    }
  }
  DESKTOP_LOG("strLoginAddrLink:%s.\n", login->strLoginAddrLink.c_str());
  return !login->strLoginAddrLink.empty();
}

// Copies everything MakeLoginDomainFrom needs by value, so the link can be built later without
// reading the caches or the configuration again. m_pConfig must be set.
CConfDataContainer::LoginLinkInputs CConfDataContainer::CaptureLoginLinkInputs() {
  LoginLinkInputs inputs;
  inputs.login = m_Caches.m_LoginCache;
  inputs.network = m_Caches.m_NetCache;
  ClientConfig config;
  m_pConfig->ReadClientConfig(config);
  inputs.default_servers = config.lsDefServer;
  return inputs;
}

// Works only on the inputs and the resolver passed in. The resolver is called directly, without
// the time-out of ResolveBounded, so the calling thread waits as long as the lookup takes.
bool CConfDataContainer::MakeLoginDomainFrom(LoginLinkInputs& inputs, NameResolver resolver) {
  LoginParam* login = &inputs.login;
  const NetworkParam* network = &inputs.network;
  if (resolver == nullptr) resolver = &DefaultResolver;
  if (!login->bSetServerAddr) return MakeDefaultLoginDomainFrom(login, network, inputs.default_servers, resolver);
  if (login->strLastServerAddr.empty()) return false;
  std::string address;
  // A lookup that succeeds with an empty address counts as failed, as it would give an entry
  // without a host. The link in inputs is then left unchanged.
  if (!resolver(login->strLastServerAddr.c_str(), &address) || address.empty()) {
    DESKTOP_LOG("DNSToIPString:strLastServerAddr error!:%s.\n", login->strLastServerAddr.c_str());
    return false;
  }
  login->strLoginAddrLink = FormatEntry(address, ServerPort(network), kUserServerEntryBytes);
  return true;
}

bool CConfDataContainer::MakeLoginDomain(LoginParam* login, const NetworkParam* network) {
  if (login == nullptr || network == nullptr || !m_pConfig) return false;
  LoginLinkInputs inputs{*login, *network, {}};
  ClientConfig config;
  m_pConfig->ReadClientConfig(config);
  inputs.default_servers = config.lsDefServer;
  const bool ok = MakeLoginDomainFrom(inputs, m_pResolver);
  // The work was done on copies, and only the link goes back to the caller, on failure too.
  login->strLoginAddrLink = inputs.login.strLoginAddrLink;
  return ok;
}

bool CConfDataContainer::MakeDefaultLoginDomain(LoginParam* login, const NetworkParam* network) {
  if (login == nullptr || network == nullptr || !m_pConfig) return false;
  ClientConfig config;
  m_pConfig->ReadClientConfig(config);
  return MakeDefaultLoginDomainFrom(login, network, config.lsDefServer, m_pResolver);
}

bool CConfDataContainer::MakeDefaultLoginDomainFrom(LoginParam* login, const NetworkParam* network,
                                                    const StringList& servers, NameResolver resolver) {
  // With a user server set, the defaults are not consulted; the result just tells whether a link
  // already exists.
  if (login->bSetServerAddr) return !login->strLoginAddrLink.empty();
  const int port = ServerPort(network);
  std::string link;
  for (const std::string& server : servers) {
    if (server.empty()) continue;
    std::string address;
    if (!resolver(server.c_str(), &address) || address.empty()) {
      DESKTOP_LOG("DNSToIPString:strLastServerAddr error!:%s.\n", server.c_str());
      // One server that does not resolve is skipped and the rest are still tried.
      continue;
    }
    const std::string entry = FormatEntry(address, port, kServerEntryBytes);
    // Whole entries only: a link cut inside an entry would name a server
    // that does not exist.
    if (link.size() + entry.size() > kDefaultLinkBytes - 1) {
      DESKTOP_LOG("default server list longer than %d bytes; %s and later servers left out.\n",
                  static_cast<int>(kDefaultLinkBytes - 1), server.c_str());
      // Stopping, rather than trying a shorter later entry, keeps the link an unbroken run from
      // the head of the list.
      break;
    }
    link += entry;
  }
  // Stored even when empty, so an old link does not outlive a round in which no server resolved.
  login->strLoginAddrLink = link;
  DESKTOP_LOG("!logininfo->strLoginAddrLink: %d, %s.\n", static_cast<int>(link.size()), link.c_str());
  return !link.empty();
}
