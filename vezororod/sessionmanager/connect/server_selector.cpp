/*
 * Turns an address link into a list of servers ordered mainly by type and measured answer time.
 * ParseServerAddr splits the link and resolves names, SortServer looks the candidates up in a
 * cache and pings the unmeasured ones, and the object's own thread collects the answers and
 * releases the waiting sort through a semaphore. Addresses move from the pending list to the cache
 * when their ping is answered or runs out. m_sortLock admits one sort at a time and is taken
 * before m_dataLock, which guards the lists shared with the thread. Init comes before Start, and
 * Release stops the threads before it clears the lists.
 */
#include "vezororod/sessionmanager/connect/server_selector.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "baselib/wnet_helpers.h"
#include "vezororod/sessionmanager/core/session_global_config.h"
#include "vezororod/sessionmanager/core/session_log.h"
#include "vezororod/sessionmanager/packet/session_packet.h"

namespace {

// Case does not matter, so "udp" and "UDP" are the same; an unknown word gives 0, which makes
// ParseServerAddr skip the entry. The cast to unsigned char is needed because toupper is undefined
// for most negative values.
uint16_t TypeValue(const std::string& type) {
  std::string upper(type);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "TCP") return SESSION_ADDR_TCP;
  if (upper == "UDP") return SESSION_ADDR_UDP;
  if (upper == "HTTP") return SESSION_ADDR_HTTP;
  if (upper == "KCP") return SESSION_ADDR_KCP;
  return 0;
}

int TypeRank(uint16_t type) {
  switch (type) {
    case SESSION_ADDR_UDP: return 0;
    case SESSION_ADDR_KCP: return 1;
    case SESSION_ADDR_TCP: return 2;
    default: return 3;
  }
}

bool SameTriple(const ServerAddrInner& a, uint32_t ip, uint16_t port, uint16_t type) {
  return a.dwIP == ip && a.wPort == port && a.wAddrType == type;
}

ServerAddrInner NewInner(uint32_t ip, uint16_t port, uint16_t type, uint8_t domain) {
  ServerAddrInner item{};
  item.dwIP = ip;
  item.wPort = port;
  item.wAddrType = type;
  item.dwPingValue = CServerSelector::kPingUnknown;
  item.bAbleConnected = 1;
  item.bDomain = domain;
  return item;
}

}  // namespace

CServerSelector::CServerSelector() : m_pResultSemaphore(new WBASELIB::WSemaphore(0, 1)) {}

CServerSelector::~CServerSelector() { Release(); }

// The clock is 32 bits wide and ages are unsigned differences, which stay right across a wrap:
// sent at 0xFFFFFFF0 and read at 0x10 gives 32.
uint32_t CServerSelector::Now() const { return m_Clock ? m_Clock() : CSessionGlobalConfig::DefaultNow(); }

BOOL CServerSelector::Init(IWNetwork* network, CMsgWriter* writer, WBASELIB::WElementAllocator<WBASE_MSG>* msg_pool,
                           IConfigCenter* config) {
  if (network == nullptr || writer == nullptr || msg_pool == nullptr) return FALSE;
  // A resolver set from outside replaces the built-in one here, in Start and in ParseServerAddr,
  // so it has to be set before Init.
  if (!m_Resolver) m_DnsResolver.Init(network, config);
  m_pNetwork = network;
  m_pMsgWriter = writer;
  SetMsgAllocator(msg_pool);
  GetThreadMsgNotify(m_IcmpNotify, kMsgIcmpResult);
  GetThreadMsgNotify(m_UdpNotify, kMsgUdpEvent);
  return TRUE;
}

BOOL CServerSelector::Start() {
  if (m_pNetwork.load() == nullptr) return FALSE;
  CreateUdpSock();
  // Set before the thread exists, because the thread clears it on exit and a later store here
  // would hide that.
  m_bRunning = true;
  // The resolver's thread starts once the selector's runs; either failing
  // fails the start.
  if (!StartThread() || (!m_Resolver && !m_DnsResolver.Start())) {
    StopThread();
    m_bRunning = false;
    SESSION_LOG("CServerSelector thread start failed. err:%d\n", errno);
    ReleaseUdpSock();
    return FALSE;
  }
  return TRUE;
}

// The threads are stopped without m_dataLock, since the selector's thread takes it during a pass
// and could not finish otherwise. The network pointer is cleared after the socket is closed,
// because closing needs it.
void CServerSelector::Release() {
  StopThread();
  m_DnsResolver.Release();
  m_bRunning = false;
  ReleaseUdpSock();
  WBASELIB::WAutoLock data(&m_dataLock);
  m_lsServerItem.clear();
  m_lsPingItem.clear();
  m_lsSortItem.clear();
  m_lsPendingItem.clear();
  m_pNetwork = nullptr;
  m_pMsgWriter = nullptr;
}

// Tries ports 3000 to 3049 and keeps the first that opens. If all fail the id stays 0 and SendPing
// leaves out the session pings; a socket already open is left alone.
void CServerSelector::CreateUdpSock() {
  IWNetwork* network = m_pNetwork.load();
  for (uint16_t port = 3000; port < 3050 && m_dwUdpSock == 0; ++port) {
    WBASE_NOTIFY notify = m_UdpNotify;
    m_dwUdpSock = network->UDP_Create(0, port, FALSE, &notify, 0);
  }
}

// The exchange hands the id to one caller, so the thread's exit and Release cannot both close it.
void CServerSelector::ReleaseUdpSock() {
  uint32_t sock = m_dwUdpSock.exchange(0);
  IWNetwork* network = m_pNetwork.load();
  if (sock != 0 && network != nullptr) network->UDP_Close(sock);
}

void CServerSelector::SetPreferAddr(uint32_t ip) {
  SESSION_LOG("SetPreferAddr : %s.\n", WSESSION::DottedIP(ip).c_str());
  m_dwPreferAddr = ip;
}

std::vector<uint32_t> CServerSelector::ReadNameServers(const std::string& path) {
  std::vector<uint32_t> servers;
  FILE* file = fopen(path.c_str(), "re");
  if (file == nullptr) return servers;
  char line[512];
  while (servers.size() < 2 && fgets(line, sizeof line, file) != nullptr) {
    char word[16] = {0};
    char address[64] = {0};
    // The widths leave room for the terminators in the 16 and 64 byte arrays. An IPv6 address
    // passes here but fails inet_pton below and is skipped.
    if (sscanf(line, "%15s %63s", word, address) != 2 || strcmp(word, "nameserver") != 0) continue;
    in_addr parsed{};
    if (inet_pton(AF_INET, address, &parsed) == 1) servers.push_back(parsed.s_addr);
  }
  fclose(file);
  return servers;
}

// A null link returns false with out untouched; any other call replaces its contents. A malformed
// entry is skipped without spoiling the rest.
bool CServerSelector::ParseServerAddr(const char* addr_link, std::list<ServerAddrInner>& out, uint32_t type_mask) {
  if (addr_link == nullptr) return false;
  out.clear();
  // Without a network (before Init or after Release) no proxy counts as set.
  bool proxy_set = false;
  if (IWNetwork* network = m_pNetwork.load()) {
    WNET_PROXY proxy{};
    if (network->GetProxy(&proxy) == 0) proxy_set = proxy.nProxyType != 0x4000;
  }
  std::vector<DomainAddrItem> hosts;
  std::string link(addr_link);
  size_t pos = 0;
  while (pos < link.size()) {
    size_t end = link.find(';', pos);
    if (end == std::string::npos) end = link.size();
    std::string entry = link.substr(pos, end - pos);
    pos = end + 1;
    // The first colon ends the type and the last one starts the port: "UDP:gw.lan:8080" gives UDP,
    // gw.lan and 8080.
    size_t colon = entry.find(':');
    if (colon == std::string::npos) continue;
    uint16_t type = TypeValue(entry.substr(0, colon));
    if (type == 0 || (type & type_mask) == 0) continue;
    std::string rest = entry.substr(colon + 1);
    size_t last = rest.rfind(':');
    if (last == std::string::npos) continue;
    std::string host = rest.substr(0, last);
    uint32_t ip = inet_addr(host.c_str());
    bool is_name = ip == INADDR_NONE;
    if (is_name && !out.empty() && proxy_set) continue;
    uint16_t port = static_cast<uint16_t>(std::atoi(rest.c_str() + last + 1));
    if (port == 0) continue;
    if (is_name) {
      // The resolver's record holds 255 characters; a longer name cannot be
      // a valid host name, so it is dropped rather than cut to another one.
      if (host.size() > 255) {
        SESSION_LOG("ParseServerAddr: host name of %zu bytes skipped.\n", host.size());
        continue;
      }
      DomainAddrItem item{};
      std::memcpy(item.szDomain, host.data(), host.size());
      item.wPort = port;
      item.wAddrType = type;
      hosts.push_back(item);
      continue;
    }
    bool dup = std::any_of(out.begin(), out.end(),
                           [&](const ServerAddrInner& c) { return SameTriple(c, ip, port, type); });
    if (!dup) out.push_back(NewInner(ip, port, type, 0));
  }
  if (!hosts.empty()) {
    if (m_Resolver) {
      m_Resolver(hosts, kResolveLimitMs);
    } else {
      // Appends the candidates itself and leaves dwIP alone.
      m_DnsResolver.ResolvDomainIP(&hosts, &out, kResolveLimitMs);
    }
    // Takes over addresses that a set resolver wrote into dwIP; after the built-in one they are
    // still 0 and each host is skipped. A match on address alone marks the candidate as domain,
    // and a new one is added unless port and type match too.
    for (const DomainAddrItem& host : hosts) {
      if (host.dwIP == 0 || host.dwIP == INADDR_NONE) continue;
      bool present = false;
      for (ServerAddrInner& c : out) {
        if (c.dwIP != host.dwIP) continue;
        c.bDomain = 1;
        if (c.wPort == host.wPort && c.wAddrType == host.wAddrType) present = true;
      }
      if (!present) out.push_back(NewInner(host.dwIP, host.wPort, host.wAddrType, 1));
    }
  }
  return !out.empty();
}

// Decides by preference, then connectability, then type (UDP, KCP, TCP, others), and by ping
// within one type. An address without a domain mark counts double: 50 becomes 100 and loses to a
// domain address at 80. Ties return false, so the stable list sort keeps the link's order.
bool CServerSelector::CompareServerAddrInner(const ServerAddrInner& a, const ServerAddrInner& b) {
  if (a.bPrefer != b.bPrefer) return a.bPrefer != 0;
  if ((a.bAbleConnected != 0) != (b.bAbleConnected != 0)) return a.bAbleConnected != 0;
  if (a.wAddrType != b.wAddrType) return TypeRank(a.wAddrType) < TypeRank(b.wAddrType);
  uint32_t pa = a.bDomain ? a.dwPingValue : a.dwPingValue * 2;
  uint32_t pb = b.bDomain ? b.dwPingValue : b.dwPingValue * 2;
  return pa < pb;
}

// Under m_dataLock.
void CServerSelector::CheckPingCacheTimeout() {
  // Has to run before CheckAndInitNewAddrItem, so that an expired address is missed there and
  // pinged again.
  uint32_t now = Now();
  for (auto it = m_lsServerItem.begin(); it != m_lsServerItem.end();) {
    if (now - it->dwLastPingTime >= kCacheLifeMs) {
      SESSION_LOG(
          "Ping cache value timeout,IP %s,Port = %d,AddrType = %d,Value = %d,CurTime = %u,LastPingTme = %u.\n",
          WSESSION::DottedIP(it->dwIP).c_str(), it->wPort, it->wAddrType, static_cast<int>(it->dwPingValue), now,
          it->dwLastPingTime);
      it = m_lsServerItem.erase(it);
    } else {
      ++it;
    }
  }
}

// Under m_dataLock: marks preference, takes known values from the cache,
// and pings every address that is neither measured nor being pinged.
void CServerSelector::CheckAndInitNewAddrItem() {
  // The domain mark belongs to an address, not to one port and type. It goes from the candidates
  // to the cache and the pending list first and then back, so a plain candidate also gains a mark
  // learnt in an earlier sort.
  auto spread = [](std::list<ServerAddrInner>& to, uint32_t ip) {
    for (ServerAddrInner& e : to)
      if (e.dwIP == ip) e.bDomain = 1;
  };
  for (const ServerAddrInner& c : m_lsSortItem) {
    if (!c.bDomain) continue;
    spread(m_lsServerItem, c.dwIP);
    spread(m_lsPendingItem, c.dwIP);
  }
  for (const ServerAddrInner& e : m_lsServerItem)
    if (e.bDomain) spread(m_lsSortItem, e.dwIP);
  for (const ServerAddrInner& e : m_lsPendingItem)
    if (e.bDomain) spread(m_lsSortItem, e.dwIP);
  uint32_t prefer = m_dwPreferAddr;
  for (ServerAddrInner& c : m_lsSortItem) {
    c.dwPingValue = kPingUnknown;
    c.bAbleConnected = 1;
    c.dwLastPingTime = 0;
    c.bPrefer = (prefer != 0 && c.dwIP == prefer) ? 1 : 0;
    auto exact = std::find_if(m_lsServerItem.begin(), m_lsServerItem.end(), [&](const ServerAddrInner& s) {
      return SameTriple(s, c.dwIP, c.wPort, c.wAddrType);
    });
    if (exact != m_lsServerItem.end()) {
      c.dwPingValue = exact->dwPingValue;
      c.bAbleConnected = exact->bAbleConnected;
      c.dwLastPingTime = exact->dwLastPingTime;
      continue;
    }
    auto same_ip = std::find_if(m_lsServerItem.begin(), m_lsServerItem.end(),
                                [&](const ServerAddrInner& s) { return s.dwIP == c.dwIP; });
    if (same_ip != m_lsServerItem.end()) {
      // A known address: the new triple shares its value and its age.
      c.dwPingValue = same_ip->dwPingValue;
      // The connectable flag stays 1: a failed connection is known for one port and type, not for
      // the whole address. The copied time keeps the entry from outliving the measurement it
      // borrows.
      c.dwLastPingTime = same_ip->dwLastPingTime;
      m_lsServerItem.push_back(c);
      continue;
    }
    bool pending = std::any_of(m_lsPendingItem.begin(), m_lsPendingItem.end(), [&](const ServerAddrInner& p) {
      return SameTriple(p, c.dwIP, c.wPort, c.wAddrType);
    });
    if (!pending) m_lsPendingItem.push_back(c);
    // Pings are counted per address, pending entries per address, port and type. Two new
    // candidates at one address on ports 80 and 90 give two pending entries but one ping, sent to
    // port 80 if that came first.
    bool in_flight = std::any_of(m_lsPingItem.begin(), m_lsPingItem.end(),
                                 [&](const ServerAddrPing& p) { return p.dwIP == c.dwIP; });
    if (!in_flight) {
      m_lsPingItem.push_back(ServerAddrPing{c.dwIP, Now()});
      SendPing(c.dwIP, c.wPort);
    }
  }
}

void CServerSelector::SendPing(uint32_t ip, uint16_t port) {
  IWNetwork* network = m_pNetwork.load();
  if (network == nullptr) return;
  if (m_bIcmpPing) {
    WBASE_NOTIFY notify = m_IcmpNotify;
    network->Ping(ip, &notify);
  }
  uint32_t sock = m_dwUdpSock;
  if (sock != 0 && m_pMsgWriter != nullptr) {
    // Stamped with the selector's own clock, which measures the reply.
    uint8_t packet[SESSION_PING_LEN];
    BuildSessionPing(packet, SESSION_PACKET_PING, ip, Now());
    // Three copies let the answer survive a lost datagram. The first answer handled, ICMP or
    // session, removes the ping entry, so later ones find nothing to update.
    for (int i = 0; i < 3; ++i) m_pMsgWriter->WriteData(packet, SESSION_PING_LEN, sock, FALSE, ip, port);
  }
}

// Under m_dataLock.
void CServerSelector::SavePingBackResult(uint32_t ip, uint32_t value) {
  // The first measurement stands: an address already in the cache is left as it is.
  for (const ServerAddrInner& s : m_lsServerItem) {
    if (s.dwIP == ip) {
      SESSION_LOG("ERROR CServerSelector::SavePingBackResult find IP in m_lsServerItem !\r\n");
      return;
    }
  }
  uint32_t now = Now();
  for (auto it = m_lsPendingItem.begin(); it != m_lsPendingItem.end();) {
    if (it->dwIP == ip) {
      it->dwPingValue = value;
      it->dwLastPingTime = now;
      m_lsServerItem.push_back(*it);
      it = m_lsPendingItem.erase(it);
    } else {
      ++it;
    }
  }
}

void CServerSelector::ProcessPingMsg(uint32_t ip) {
  IWNetwork* network = m_pNetwork.load();
  if (network == nullptr) return;
  uint32_t min_ms = 0, max_ms = 0, avg_ms = 0;
  if (network->GetPingResult(ip, &min_ms, &max_ms, &avg_ms) != 0) return;
  WBASELIB::WAutoLock data(&m_dataLock);
  for (auto it = m_lsPingItem.begin(); it != m_lsPingItem.end();) {
    if (it->dwIP == ip) {
      SESSION_LOG("recv ping ip:%d ,time :%d \n", static_cast<int>(ip), static_cast<int>(Now()));
      SavePingBackResult(ip, avg_ms);
      it = m_lsPingItem.erase(it);
    } else {
      ++it;
    }
  }
  if (m_lsPingItem.empty()) m_lsPendingItem.clear();
}

void CServerSelector::ProcessSessionPingMsg(uint32_t sock) {
  IWNetwork* network = m_pNetwork.load();
  if (network == nullptr || sock == 0 || sock != m_dwUdpSock) return;
  // Drains the queue until no event is left. Each event must reach UDP_FreeMsg at the end of the
  // body, so nothing inside may leave the loop early.
  while (WNET_EVENT* event = network->UDP_PopupMsg(sock, 0)) {
    SessionPacketHead head{};
    SessionPingBody ping{};
    if (event->nEventType == WNET_EVENT_UDP_DATA && event->nDataLen == SESSION_PING_LEN &&
        ParseSessionHead(event->pData, event->nDataLen, &head) && head.bPacketType == SESSION_PACKET_PINGREP &&
        ParseSessionPing(event->pData, event->nDataLen, &ping)) {
      // The address comes from the reply's body, not from its sender, so an answer sent from
      // another address of the server can still be matched to the ping.
      const uint32_t ip = ping.dwAddressValue;
      const uint32_t rtt = Now() - ping.dwTimeStamp;
      SESSION_LOG("Session Ping IP %s,Rep IP %s,Value = %d.\n", WSESSION::DottedIP(ip).c_str(),
                  WSESSION::DottedIP(event->dwRemoteIP).c_str(), static_cast<int>(rtt));
      WBASELIB::WAutoLock data(&m_dataLock);
      for (auto it = m_lsPingItem.begin(); it != m_lsPingItem.end();) {
        if (it->dwIP == ip) {
          SavePingBackResult(ip, rtt);
          it = m_lsPingItem.erase(it);
        } else {
          ++it;
        }
      }
      if (m_lsPingItem.empty()) m_lsPendingItem.clear();
    }
    network->UDP_FreeMsg(sock, event);
  }
}

// Under m_dataLock.
bool CServerSelector::GetBestValue() {
  // True when the sort need not wait longer. Without m_bWaitAll it compares the best value with
  // the age of the youngest unanswered ping: at best 30 and age 20 that ping could still win, at
  // age 30 it no longer can. If a candidate has a domain mark, just the domain values are
  // compared. kPingUnknown stands for infinity, so with all measured the result is true.
  bool missing = false, any_domain = false;
  uint32_t best = kPingUnknown, best_domain = kPingUnknown;
  for (ServerAddrInner& c : m_lsSortItem) {
    if (c.dwPingValue == kPingUnknown) {
      for (const ServerAddrInner& s : m_lsServerItem) {
        if (s.dwIP == c.dwIP) {
          c.dwPingValue = s.dwPingValue;
          break;
        }
      }
    }
    if (c.bDomain) any_domain = true;
    if (c.dwPingValue == kPingUnknown) {
      missing = true;
      continue;
    }
    best = std::min(best, c.dwPingValue);
    if (c.bDomain) best_domain = std::min(best_domain, c.dwPingValue);
  }
  if (m_bWaitAll) return !missing;
  uint32_t now = Now();
  uint32_t shortest = kPingUnknown, shortest_domain = kPingUnknown;
  for (const ServerAddrInner& c : m_lsSortItem) {
    if (c.dwPingValue != kPingUnknown) continue;
    for (const ServerAddrPing& p : m_lsPingItem) {
      if (p.dwIP != c.dwIP) continue;
      uint32_t age = now - p.dwSendTime;
      shortest = std::min(shortest, age);
      if (c.bDomain) shortest_domain = std::min(shortest_domain, age);
      break;
    }
  }
  return any_domain ? best_domain <= shortest_domain : best <= shortest;
}

void CServerSelector::CheckPingTimeOut() {
  WBASELIB::WAutoLock data(&m_dataLock);
  // Idle passes leave the clock alone.
  if (m_lsPingItem.empty() && !m_bWaitResult) {
    m_lsPendingItem.clear();
    return;
  }
  uint32_t now = Now();
  for (auto it = m_lsPingItem.begin(); it != m_lsPingItem.end();) {
    // The limit is also the value stored, so a silent address counts as measured: it can end the
    // wait and it stays in the sorted list.
    if (now - it->dwSendTime >= kPingSilent) {
      SavePingBackResult(it->dwIP, kPingSilent);
      it = m_lsPingItem.erase(it);
    } else {
      ++it;
    }
  }
  if (m_lsPingItem.empty()) m_lsPendingItem.clear();
  if (m_bWaitResult && GetBestValue()) {
    SESSION_LOG("Get Best value \n");
    m_bWaitResult = 0;
    m_pResultSemaphore->ReleaseSemaphore(1);
  }
}

int CServerSelector::ThreadProcEx() {
  while (!IsStopRequested()) {
    WBASE_MSG msg{};
    // Pings in flight or a sort waiting are looked at every 100 ms; an idle
    // selector sleeps until a sort's wake-up, a ping's answer or the stop.
    bool busy;
    {
      WBASELIB::WAutoLock data(&m_dataLock);
      busy = !m_lsPingItem.empty() || m_bWaitResult;
    }
    int rc = WaitForThreadMsg(busy ? 100 : INFINITE, &msg);
    if (rc == WBASELIB::WTHREAD_WAIT_STOP) break;
    bool stop = false;
    if (rc == WBASELIB::WTHREAD_WAIT_MSG) {
      do {
        if (msg.message == WBASELIB::WTHREAD_MSG_STOP) {
          stop = true;
          break;
        }
        if (msg.message == kMsgIcmpResult) ProcessPingMsg(static_cast<uint32_t>(msg.lParam));
        if (msg.message == kMsgUdpEvent) ProcessSessionPingMsg(static_cast<uint32_t>(msg.lParam));
      } while (PeekMessage(&msg));
    }
    if (stop) break;
    // Runs after a time-out as well as after messages, as this is where silent pings end and a
    // waiting sort is released.
    CheckPingTimeOut();
  }
  // A sort waiting in WaitForThreadResult sees this after its current 20 ms slice and gives up.
  m_bRunning = false;
  ReleaseUdpSock();
  return 0;
}

// Waits for the thread's release; false when it did not come in time (the
// thread is gone or stuck). The wait is bounded so that a sort never hangs.
bool CServerSelector::WaitForThreadResult() {
  // Real time, not the selector's clock: a test clock may stand still.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_dwSortLimit);
  for (;;) {
    // Must be reached without m_dataLock, which the thread needs before it can release. Short
    // slices let a stopped thread be noticed well before the deadline.
    if (m_pResultSemaphore->WaitSemaphore(20) == 0) return true;
    if (!m_bRunning || std::chrono::steady_clock::now() >= deadline) break;
  }
  // Withdraw the request under the lock; a release that raced with the
  // time-out is taken back so the next sort does not see it.
  WBASELIB::WAutoLock data(&m_dataLock);
  m_bWaitResult = 0;
  m_pResultSemaphore->WaitSemaphore(0);
  return false;
}

void CServerSelector::SortServer(const std::list<ServerAddrInner>& candidates, std::list<ServerAddrItem>& out,
                                 int8_t wait_all) {
  if (m_pNetwork.load() == nullptr) return;
  WBASELIB::WAutoLock sort(&m_sortLock);
  m_bWaitAll = wait_all ? 1 : 0;
  if (candidates.empty()) return;
  bool ready = false;
  {
    WBASELIB::WAutoLock data(&m_dataLock);
    m_bWaitResult = 1;
    m_lsSortItem = candidates;
    CheckPingCacheTimeout();
    CheckAndInitNewAddrItem();
    // Every candidate already measured (the cache is warm): the thread
    // would answer the same at once, so spare the caller the hand-off.
    if (m_bRunning && GetBestValue()) {
      m_bWaitResult = 0;
      ready = true;
    }
  }
  // Also when answered at once: pings just sent must be timed by the thread.
  if (m_bRunning) WThread::PostThreadMessage(this, kMsgWake, 0, 0);
  if (ready) {
    // Sorted below.
  } else if (m_bRunning) {
    ready = WaitForThreadResult();
  } else {
    WBASELIB::WAutoLock data(&m_dataLock);
    m_bWaitResult = 0;
  }
  if (ready) {
    // The thread reads the sort list while m_bWaitResult is set, and it is clear by now.
    // Candidates still unanswered are left out: with one at 30 ms and another silent for 30 ms,
    // just the first may be returned unless wait_all was given. The other ping goes on and fills
    // the cache for a later sort.
    m_lsSortItem.remove_if([](const ServerAddrInner& c) { return c.dwPingValue == kPingUnknown; });
    m_lsSortItem.sort(&CServerSelector::CompareServerAddrInner);
  } else {
    // No answer in time: offer every candidate in the link's order.
    SESSION_LOG("SortServer: no result in %u ms, using the link's order.\n", m_dwSortLimit);
    m_lsSortItem = candidates;
  }
  SavePingResult(out);
  m_lsSortItem.clear();
  m_bWaitAll = 0;
}

void CServerSelector::SavePingResult(std::list<ServerAddrItem>& out) {
  WBASELIB::WAutoLock data(&m_dataLock);
  out.clear();
  for (const ServerAddrInner& c : m_lsSortItem) out.push_back(ServerAddrItem{c.dwIP, c.wPort, c.wAddrType});
}

// True says the link held a candidate, not that one answered; false leaves out unchanged.
bool CServerSelector::ParseAndSortServer(const char* addr_link, std::list<ServerAddrItem>& out, uint32_t type_mask,
                                         int8_t wait_all) {
  std::list<ServerAddrInner> candidates;
  if (!ParseServerAddr(addr_link, candidates, type_mask)) return false;
  SortServer(candidates, out, wait_all);
  return true;
}

// Locks in SortServer's order, since the reverse could deadlock, so it waits for a running sort to
// end. The flag changes the cached entry alone: later sorts use it until the entry expires, and an
// item not cached is ignored.
void CServerSelector::UpdateAbleConnected(const ServerAddrItem& item, int8_t connected) {
  WBASELIB::WAutoLock sort(&m_sortLock);
  WBASELIB::WAutoLock data(&m_dataLock);
  uint8_t flag = connected ? 1 : 0;
  for (ServerAddrInner& s : m_lsServerItem) {
    if (!SameTriple(s, item.dwIP, item.wPort, item.wAddrType) || s.bAbleConnected == flag) continue;
    s.bAbleConnected = flag;
    SESSION_LOG("UpdateAbleConnected IP %s,bAbleConnected = %d,Ping Value = %d.\n", WSESSION::DottedIP(item.dwIP).c_str(),
                flag, static_cast<int>(s.dwPingValue));
    break;
  }
}

std::vector<ServerAddrInner> CServerSelector::GetCacheSnapshot() {
  WBASELIB::WAutoLock data(&m_dataLock);
  return std::vector<ServerAddrInner>(m_lsServerItem.begin(), m_lsServerItem.end());
}
