/*
 * Opens TCP and UDP listens through the network object given to Init, remembers each under an id,
 * and turns the open ones into a text link of addresses. A listen sits in m_lstListen while it
 * holds a socket and moves to m_lstAbnormal once DetachFailedSock has taken its last one.
 * CheckAbnormalListenSock brings server listens back under the same id, and removal by id looks in
 * both lists. Init has to come first, because without a network no socket can be opened.
 */
#include "vezororod/sessionmanager/accept/session_listen_manager.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "baselib/wnet_helpers.h"
#include "vezororod/framework/addr_config.h"
#include "vezororod/sessionmanager/core/session_log.h"

namespace {

constexpr uint32_t kMaxLocalAddrs = 32;
constexpr uint32_t kAddrConfigBuffer = 256;

// Type 8 has no case of its own and reaches KCP through the default, as does every other number
// not listed; GetAddrLink relies on this when it passes 8.
const char* TypeName(uint16_t type) {
  switch (type) {
    case 1:
      return "TCP";
    case 2:
      return "UDP";
    case 4:
      return "HTTP";
    default:
      return "KCP";
  }
}

}  // namespace

CSessionListenManager::~CSessionListenManager() { Release(); }

// A null argument fails before anything is stored, so earlier pointers stay in force. The counter
// restarts at 1 and AddListen increments before use, so the first id of a run is 2 and 0 stays
// free to mean failure.
bool CSessionListenManager::Init(IWNetwork* network, IComponentFactory* factory) {
  if (network == nullptr || factory == nullptr) return false;
  WBASELIB::WAutoLock hold(&m_Lock);
  m_pNetwork = network;
  m_pFactory = factory;
  m_nIdCounter = 1;
  return true;
}

// Open listens need their sockets closed, so the network pointer must still be valid here, also
// when the destructor makes the call.
void CSessionListenManager::Release() {
  WBASELIB::WAutoLock hold(&m_Lock);
  for (ListenItem& item : m_lstListen) DestroyListenItem(item);
  m_lstListen.clear();
  // A failed listen belongs to the run that made it: kept, the next run's
  // periodic check would open a socket nobody asked that run for.
  m_lstAbnormal.clear();
}

// ----------------------------------------------------------- adding listens

uint32_t CSessionListenManager::AddListen(uint16_t type, uint32_t ip, uint16_t port, const WBASE_NOTIFY& notify,
                                   BOOL server) {
  ListenItem item;
  item.dwIP = ip;
  item.wPort = port;
  item.wType = type;
  item.bServer = server;
  item.Notify = notify;
  // The socket is opened before the lock is taken, so a slow network call does not hold up other
  // threads. Any type other than TCP takes the UDP path.
  const uint32_t sock =
      type == kTypeTcp ? CreateTcpListen(ip, port, notify) : CreateUdpListen(ip, port, notify, server);
  if (sock == 0) {
    if (ip == 0 && server) {
      SESSION_LOG(type == kTypeTcp ? "Failed To Listen TCP IP 127.0.0.1,Port %d.\n"
                                   : "Failed To Listen UDP IP 127.0.0.1,Port %d.\n",
                  port);
    }
    // Nothing is recorded on failure: a listen that never opened is not put on the abnormal list,
    // so the periodic check will not retry it.
    return 0;
  }
  item.lstSock.push_back(sock);
  WBASELIB::WAutoLock hold(&m_Lock);
  item.dwListenID = static_cast<uint32_t>(++m_nIdCounter);
  m_lstListen.push_back(item);
  return item.dwListenID;
}

uint32_t CSessionListenManager::AddUdpListen(uint32_t ip, uint16_t port, const WBASE_NOTIFY& notify, BOOL server) {
  return AddListen(kTypeUdp, ip, port, notify, server);
}

uint32_t CSessionListenManager::AddTcpListen(uint32_t ip, uint16_t port, const WBASE_NOTIFY& notify, BOOL server) {
  return AddListen(kTypeTcp, ip, port, notify, server);
}

uint32_t CSessionListenManager::CreateTcpListen(uint32_t ip, uint16_t port, const WBASE_NOTIFY& notify) {
  if (m_pNetwork == nullptr) return 0;
  WBASE_NOTIFY copy = notify;
  const uint32_t sock = m_pNetwork->TCP_AddListen(ip, port, &copy);
  if (sock != 0) SESSION_LOG("Listen TCP IP %s,Port %d.\n", WSESSION::DottedIP(ip).c_str(), port);
  return sock;
}

uint32_t CSessionListenManager::CreateUdpListen(uint32_t ip, uint16_t port, const WBASE_NOTIFY& notify, BOOL server) {
  if (m_pNetwork == nullptr) return 0;
  WBASE_NOTIFY copy = notify;
  const uint32_t sock = m_pNetwork->UDP_Create(ip, port, server, &copy, 0);
  if (sock == 0) return 0;
  // Server sockets get larger queues than client ones: 0x800000 against 0x80000 is 16 times for
  // the send queue, 0x400000 against 0x100000 is 4 times for the two buffers. The results of
  // UDP_SetParam do not decide whether the listen opens.
  const struct {
    int param;
    int value_server;
    int value_client;
  } params[] = {{WNET_PARAM_SEND_QUEUE_SIZE, 0x800000, 0x80000},
                {WNET_PARAM_SNDBUF, 0x400000, 0x100000},
                {WNET_PARAM_RCVBUF, 0x400000, 0x100000}};
  for (const auto& p : params) {
    int value = server ? p.value_server : p.value_client;
    int length = 4;
    m_pNetwork->UDP_SetParam(sock, p.param, &value, &length);
  }
  SESSION_LOG("Listen UDP IP %s,Port %d.\n", WSESSION::DottedIP(ip).c_str(), port);
  return sock;
}

// --------------------------------------------------------- removing listens

void CSessionListenManager::DestroyListenItem(ListenItem& item) {
  // The type picks the closing call because the two kinds of socket were made by different ones.
  // Clearing the list afterwards keeps a second call from closing them again.
  if (m_pNetwork != nullptr) {
    for (uint32_t sock : item.lstSock) {
      if (item.wType == kTypeTcp) {
        m_pNetwork->TCP_RemoveListen(sock);
      } else {
        m_pNetwork->UDP_Close(sock);
      }
    }
  }
  item.lstSock.clear();
}

// S_OK means an open listen was closed. An id found just among the failed listens is removed there
// and still gives E_INVALIDARG, unlike RemoveTcpListen, which returns S_OK for every id.
HRESULT CSessionListenManager::RemoveUdpListen(uint32_t listen_id) {
  WBASELIB::WAutoLock hold(&m_Lock);
  bool found = false;
  for (auto it = m_lstListen.begin(); it != m_lstListen.end(); ++it) {
    if (it->wType == kTypeUdp && it->dwListenID == listen_id) {
      DestroyListenItem(*it);
      m_lstListen.erase(it);
      found = true;
      break;
    }
  }
  // A failed listen has no socket left to close, but it must go from this list too, or
  // CheckAbnormalListenSock could open it again after its owner removed it.
  for (auto it = m_lstAbnormal.begin(); it != m_lstAbnormal.end(); ++it) {
    if (it->wType == kTypeUdp && it->dwListenID == listen_id) {
      m_lstAbnormal.erase(it);
      break;
    }
  }
  return found ? S_OK : E_INVALIDARG;
}

HRESULT CSessionListenManager::RemoveTcpListen(uint32_t listen_id) {
  WBASELIB::WAutoLock hold(&m_Lock);
  for (auto it = m_lstListen.begin(); it != m_lstListen.end(); ++it) {
    if (it->wType == kTypeTcp && it->dwListenID == listen_id) {
      DestroyListenItem(*it);
      m_lstListen.erase(it);
      break;
    }
  }
  for (auto it = m_lstAbnormal.begin(); it != m_lstAbnormal.end(); ++it) {
    if (it->wType == kTypeTcp && it->dwListenID == listen_id) {
      m_lstAbnormal.erase(it);
      break;
    }
  }
  return S_OK;
}

// ------------------------------------------------------------ failed sockets

bool CSessionListenManager::DetachFailedSock(uint16_t type, uint32_t sock, BOOL* server) {
  // The type is compared before the socket, so a TCP failure cannot take an equal number out of a
  // UDP listen.
  for (auto it = m_lstListen.begin(); it != m_lstListen.end(); ++it) {
    if (it->wType != type) continue;
    auto pos = std::find(it->lstSock.begin(), it->lstSock.end(), sock);
    if (pos == it->lstSock.end()) continue;
    it->lstSock.erase(pos);
    if (server != nullptr) *server = it->bServer;
    if (it->lstSock.empty()) {
      // The copy keeps id, address, port and notify for the later re-open, and it has to be made
      // before erase destroys the original. The function returns right after, so the dead iterator
      // is not advanced.
      m_lstAbnormal.push_back(*it);
      m_lstListen.erase(it);
    }
    return true;
  }
  return false;
}

bool CSessionListenManager::OnUdpSockClosed(uint32_t sock, BOOL& server) {
  server = TRUE;
  bool found;
  {
    WBASELIB::WAutoLock hold(&m_Lock);
    found = DetachFailedSock(kTypeUdp, sock, &server);
  }
  // Only a socket of ours is ours to close: another owner's socket id may
  // already name a new socket.
  if (found && m_pNetwork != nullptr) m_pNetwork->UDP_Close(sock);
  return found;
}

void CSessionListenManager::OnTcpListenFail(uint32_t listen_sock) {
  bool found;
  {
    WBASELIB::WAutoLock hold(&m_Lock);
    found = DetachFailedSock(kTypeTcp, listen_sock, nullptr);
  }
  if (found && m_pNetwork != nullptr) m_pNetwork->TCP_RemoveListen(listen_sock);
}

// Returns 0 for an unknown id, a failed listen or an item without exactly one socket. The server
// flag is written once the id matches.
uint32_t CSessionListenManager::GetUdpListenSock(uint32_t listen_id, BOOL& server) {
  WBASELIB::WAutoLock hold(&m_Lock);
  for (const ListenItem& item : m_lstListen) {
    if (item.wType != kTypeUdp || item.dwListenID != listen_id) continue;
    server = item.bServer;
    return item.lstSock.size() == 1 ? item.lstSock.front() : 0;
  }
  return 0;
}

void CSessionListenManager::CheckAbnormalListenSock() {
  WBASELIB::WAutoLock hold(&m_Lock);
  for (auto it = m_lstAbnormal.begin(); it != m_lstAbnormal.end();) {
    if (!it->bServer) {
      ++it;
      continue;
    }
    const uint32_t sock = it->wType == kTypeTcp ? CreateTcpListen(it->dwIP, it->wPort, it->Notify)
                                                : CreateUdpListen(it->dwIP, it->wPort, it->Notify, it->bServer);
    if (sock == 0) {
      ++it;
      continue;
    }
    // Back under the id its owner holds, so removing it by that id still
    // closes it.
    it->lstSock.push_back(sock);
    m_lstListen.push_back(*it);
    it = m_lstAbnormal.erase(it);
  }
}

// --------------------------------------------------------------- address link

void CSessionListenManager::GetLoadIpAddr() {
  // The addresses are collected without the lock and then replace m_lstLocalAddr under it. A
  // failed read leaves the set empty rather than stale.
  std::vector<std::string> found;
  bool ok;
  if (m_LocalAddrSource) {
    ok = m_LocalAddrSource(&found);
  } else {
    char list[kMaxLocalAddrs][WBASELIB::kIPStringSize] = {};
    uint32_t count = kMaxLocalAddrs;
    ok = WBASELIB::GetPhysicalIPList(list, count, FALSE) != FALSE;
    if (ok) {
      for (uint32_t i = 0; i < count && i < kMaxLocalAddrs; ++i) {
        list[i][WBASELIB::kIPStringSize - 1] = '\0';
        found.emplace_back(list[i]);
      }
    }
  }
  if (!ok) {
    SESSION_LOG("Failed to GetPhysicalIPList.\n");
    found.clear();
  }
  if (found.size() > kMaxLocalAddrs) found.resize(kMaxLocalAddrs);
  WBASELIB::WAutoLock hold(&m_Lock);
  m_lstLocalAddr.assign(found.begin(), found.end());
}

bool CSessionListenManager::GetAddrList(std::list<std::string>& out) {
  if (m_pFactory == nullptr) return false;
  IAddrConfig* config = nullptr;
  HRESULT hr = m_pFactory->QueryInterface(IID_IAddrConfig, reinterpret_cast<void**>(&config));
  if (FAILED(hr) || config == nullptr) {
    SESSION_LOG("Failed to query IIPConfig interface,hr = %08x.\n", static_cast<unsigned>(hr));
    return false;
  }
  char buffer[kAddrConfigBuffer] = {};
  hr = config->GetAddrList(buffer, sizeof(buffer));
  if (FAILED(hr)) {
    SESSION_LOG("Failed to GetIPList,hr = %08x.\n", static_cast<unsigned>(hr));
    config->Release();
    return false;
  }
  // Whatever the component wrote, the text ends inside the buffer.
  buffer[sizeof(buffer) - 1] = '\0';
  std::string text(buffer);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    const std::string entry = text.substr(start, end - start);
    if (!entry.empty()) {
      const std::string address = entry.substr(0, entry.find(':'));
      if (inet_addr(address.c_str()) != INADDR_NONE || address.find('.') != std::string::npos) {
        out.push_back(entry);
      }
    }
    start = end + 1;
  }
  config->Release();
  return !out.empty();
}

HRESULT CSessionListenManager::GetAddrLink(char* buffer, uint32_t* length, BOOL tcp, BOOL udp) {
  if (buffer == nullptr || length == nullptr) return E_POINTER;
  GetLoadIpAddr();
  std::list<std::string> candidates;
  if (!GetAddrList(candidates)) {
    SESSION_LOG("Failed to GetAddrList,Add 127.0.0.1.\n");
    candidates.clear();
    candidates.emplace_back("127.0.0.1");
  }

  WBASELIB::WAutoLock hold(&m_Lock);
  for (const std::string& local : m_lstLocalAddr) {
    if (std::find(candidates.begin(), candidates.end(), local) == candidates.end()) candidates.push_back(local);
  }

  std::string link;
  uint32_t remaining = *length;
  bool full = false;
  // An entry goes in only whole and only while it leaves room for the
  // terminator; the first that does not fit ends the link.
  auto append = [&](const std::string& entry) {
    if (full) return;
    if (entry.size() < remaining) {
      link += entry;
      remaining -= static_cast<uint32_t>(entry.size());
    } else {
      full = true;
    }
  };
  // A UDP address is offered under two names, so udp selects both the UDP row and the KCP row.
  const struct {
    BOOL selected;
    uint16_t type;
  } rows[] = {{tcp, 1}, {udp, 2}, {udp, 8}};
  char entry[320];

  for (auto it = candidates.begin(); it != candidates.end();) {
    if (it->find(':') == std::string::npos) {
      ++it;
      continue;
    }
    for (const auto& row : rows) {
      if (!row.selected) continue;
      std::snprintf(entry, sizeof(entry), "%s:%s;", TypeName(row.type), it->c_str());
      append(entry);
    }
    it = candidates.erase(it);
  }

  uint16_t last_port = 0;
  bool any_address = false;
  for (const ListenItem& item : m_lstListen) {
    if (item.wType == kTypeTcp ? !tcp : !udp) continue;
    const bool is_udp = item.wType == kTypeUdp;
    if (item.dwIP != 0) {
      const std::string ip = WSESSION::DottedIP(item.dwIP);
      std::snprintf(entry, sizeof(entry), "%s:%s:%d;", TypeName(item.wType), ip.c_str(), item.wPort);
      append(entry);
      last_port = item.wPort;
      if (is_udp) {
        std::snprintf(entry, sizeof(entry), "%s:%s:%d;", TypeName(8), ip.c_str(), item.wPort);
        append(entry);
      }
    } else {
      // A listen on address 0 is not tied to one address, so its port is paired with every
      // remaining candidate.
      any_address = true;
      for (const std::string& candidate : candidates) {
        std::snprintf(entry, sizeof(entry), "%s:%s:%d;", TypeName(item.wType), candidate.c_str(), item.wPort);
        append(entry);
        if (is_udp) {
          std::snprintf(entry, sizeof(entry), "%s:%s:%d;", TypeName(8), candidate.c_str(), item.wPort);
          append(entry);
        }
      }
    }
  }

  // With no such listen, the configured addresses have not been written yet. They are paired with
  // last_port, and the local ones are taken out because a bound listen has already named its own
  // address.
  if (!any_address) {
    for (const std::string& local : m_lstLocalAddr) candidates.remove(local);
    for (const std::string& candidate : candidates) {
      for (const auto& row : rows) {
        if (!row.selected) continue;
        std::snprintf(entry, sizeof(entry), "%s:%s:%d;", TypeName(row.type), candidate.c_str(), last_port);
        append(entry);
      }
    }
  }

  // A zero size leaves no room even for the terminator; append then accepts nothing and the buffer
  // is not touched.
  if (*length > 0) std::memcpy(buffer, link.c_str(), link.size() + 1);
  *length = static_cast<uint32_t>(link.size());
  return S_OK;
}

size_t CSessionListenManager::GetListenCount() {
  WBASELIB::WAutoLock hold(&m_Lock);
  return m_lstListen.size();
}

size_t CSessionListenManager::GetAbnormalCount() {
  WBASELIB::WAutoLock hold(&m_Lock);
  return m_lstAbnormal.size();
}
