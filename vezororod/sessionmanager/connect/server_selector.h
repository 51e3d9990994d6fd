// CServerSelector: turns an address link ("TYPE:HOST:PORT;...") into the
// servers a session should try, best first. It parses the link, resolves
// host names, measures every distinct address by an ICMP ping and three
// session pings at once (the first answer wins, 2000 ms when none comes),
// keeps measured values for an hour, and orders candidates by preference,
// past connection success, transport (UDP, KCP, TCP, HTTP) and ping.
//
// One selector per session manager, owned by its globals. Init, Start and
// Release run on the manager's owner thread. ParseServerAddr, SortServer,
// ParseAndSortServer, UpdateAbleConnected and SetPreferAddr may be called
// from any thread; sorts are serialised. The selector thread handles ping
// answers. Lock order: m_sortLock before m_dataLock; the selector thread
// takes only m_dataLock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "baselib/wbase_notify.h"
#include "baselib/welement_allocator.h"
#include "baselib/wlock.h"
#include "baselib/wsemaphore.h"
#include "baselib/wthread.h"
#include "vezororod/framework/config_center.h"
#include "vezororod/sessionmanager/dns/dns_resolver.h"
#include "vezororod/sessionmanager/packet/msg_writer.h"
#include "vezororod/sessionmanager/core/session_event.h"
#include "vezororod/wnetwork/iwnetwork.h"

// A candidate while it is parsed and sorted.
struct ServerAddrInner {
  uint32_t dwIP;             // network order
  uint16_t wPort;            // host order
  uint16_t wAddrType;        // SESSION_ADDR_*
  uint32_t dwPingValue;      // ms; kPingUnknown when not measured
  uint8_t bAbleConnected;    // 0 after a failed attempt to exactly this entry
  uint8_t bPrefer;           // the address is the preferred one
  uint8_t bDomain;           // came from (or shares its address with) a host name
  uint32_t dwLastPingTime;   // tick of the measurement, 0 for never
};

// A ping in flight.
struct ServerAddrPing {
  uint32_t dwIP;
  uint32_t dwSendTime;
};

// A host name of a link, handed to the resolver; dwIP is set when resolved.
struct DomainAddrItem {
  char szDomain[256];
  uint32_t dwIP;
  uint16_t wPort;
  uint16_t wAddrType;
};

class CServerSelector : public WBASELIB::WThread {
 public:
  static constexpr uint32_t kPingUnknown = 60000;
  static constexpr uint32_t kPingSilent = 2000;
  static constexpr uint32_t kCacheLifeMs = 3600000;
  static constexpr uint32_t kResolveLimitMs = 2000;
  // Thread messages.
  static constexpr uint32_t kMsgIcmpResult = 200;
  static constexpr uint32_t kMsgUdpEvent = 201;
  static constexpr uint32_t kMsgWake = 202;

  using Clock = std::function<uint32_t()>;
  // Resolves the names of `hosts` in place (dwIP 0 when unresolved), within
  // about `limit_ms`. Called on the thread that parses. When set, it takes
  // the place of the selector's DNSResolver, which is then not started.
  using Resolver = std::function<void(std::vector<DomainAddrItem>& hosts, uint32_t limit_ms)>;

  CServerSelector();
  ~CServerSelector() override;

  // Owner's thread, once. 0 when any of the first three is null.
  BOOL Init(IWNetwork* network, CMsgWriter* writer, WBASELIB::WElementAllocator<WBASE_MSG>* msg_pool,
            IConfigCenter* config);
  // Opens the ping socket (local ports 3000-3049) and starts the thread.
  BOOL Start();
  // Stops the thread, forgets every list and the network; later sorts do
  // nothing.
  void Release();

  // Any thread. True when at least one candidate results.
  bool ParseServerAddr(const char* addr_link, std::list<ServerAddrInner>& out, uint32_t type_mask);
  // Any thread; blocks until the pings decide, at most the sort limit, and
  // then falls back to the link's order.
  void SortServer(const std::list<ServerAddrInner>& candidates, std::list<ServerAddrItem>& out, int8_t wait_all);
  bool ParseAndSortServer(const char* addr_link, std::list<ServerAddrItem>& out, uint32_t type_mask,
                          int8_t wait_all);
  void UpdateAbleConnected(const ServerAddrItem& item, int8_t connected);
  void SetPreferAddr(uint32_t ip);

  // The ordering of candidates: true when `a` comes before `b`.
  static bool CompareServerAddrInner(const ServerAddrInner& a, const ServerAddrInner& b);

  // Set-up only (before Start or between sorts): the clock ticks are read
  // from, the host-name resolver, the longest wait of a sort, and whether
  // ICMP pings are sent (tests on loopback turn them off to make an address
  // silent).
  void SetClock(Clock clock) { m_Clock = std::move(clock); }
  void SetResolver(Resolver resolver) { m_Resolver = std::move(resolver); }
  void SetSortLimit(uint32_t limit_ms) { m_dwSortLimit = limit_ms; }
  void SetIcmpPing(bool enabled) { m_bIcmpPing = enabled; }
  // Where the name servers are read from ("/etc/resolv.conf") and the port
  // they are asked on (53). Tests point both at their own server.
  void SetResolvConf(const std::string& path, uint16_t port) { m_DnsResolver.SetResolvConf(path, port); }
  // The resolver of host names (set-up and tests).
  DNSResolver& GetDnsResolver() { return m_DnsResolver; }
  // The first two IPv4 name servers of a resolv.conf file (network order).
  static std::vector<uint32_t> ReadNameServers(const std::string& path);
  // For tests: the UDP socket of the session pings (0 = none).
  uint32_t GetUdpSock() const { return m_dwUdpSock; }
  // For tests: a snapshot of the ping cache.
  std::vector<ServerAddrInner> GetCacheSnapshot();

  int ThreadProcEx() override;

 private:
  uint32_t Now() const;
  void CreateUdpSock();
  void ReleaseUdpSock();
  void SendPing(uint32_t ip, uint16_t port);
  void ProcessPingMsg(uint32_t ip);
  void ProcessSessionPingMsg(uint32_t sock);
  void SavePingBackResult(uint32_t ip, uint32_t value);
  void SavePingResult(std::list<ServerAddrItem>& out);
  void CheckPingCacheTimeout();
  void CheckAndInitNewAddrItem();
  void CheckPingTimeOut();
  bool GetBestValue();
  bool WaitForThreadResult();

  std::atomic<IWNetwork*> m_pNetwork{nullptr};
  CMsgWriter* m_pMsgWriter = nullptr;
  WBASELIB::WLock m_sortLock;
  std::atomic<uint32_t> m_dwPreferAddr{0};
  std::list<ServerAddrInner> m_lsServerItem;
  std::list<ServerAddrInner> m_lsPendingItem;
  std::list<ServerAddrInner> m_lsSortItem;
  std::list<ServerAddrPing> m_lsPingItem;
  WBASELIB::WLock m_dataLock;
  uint8_t m_bWaitResult = 0;
  std::unique_ptr<WBASELIB::WSemaphore> m_pResultSemaphore;
  std::atomic<uint32_t> m_dwUdpSock{0};
  uint8_t m_bWaitAll = 0;
  std::atomic<bool> m_bRunning{false};
  WBASE_NOTIFY m_IcmpNotify{};
  WBASE_NOTIFY m_UdpNotify{};
  Clock m_Clock;
  Resolver m_Resolver;
  uint32_t m_dwSortLimit = 5000;
  bool m_bIcmpPing = true;
  DNSResolver m_DnsResolver;
};
