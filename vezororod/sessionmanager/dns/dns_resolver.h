// DNSResolver: turns the host names of an address link into IPv4 candidates
// for the server selector. It starts synchronous (the system's lookup, with
// a five-minute cache of its own) and turns asynchronous once a name server
// of resolv.conf answers an ICMP ping within a second: its own stub then
// asks the first two name servers over UDP, one query per name for all
// callers, answers cached for their TTL (least recently used dropped past
// the limit). A name that does not exist, silent name servers or a
// resolv.conf without servers turn it synchronous again. The configuration
// property "vezororod.net.dns.async" set to false keeps it synchronous.
//
// Owned by CServerSelector: Init, Start and Release run on the selector's
// owner thread; ResolvDomainIP and GetDomainIP from any thread (the threads
// that sort servers); the resolver thread reads the stub's answers and runs
// the periodic checks, sleeping until an answer, a new query or the next
// check is due (every 5 s when nothing is asked); ping answers come on the
// ping service's thread.
// Lock order: m_lock before m_pingLock. m_pingLock is a leaf taken under
// the ping service's own lock, so Ping is never called with either held.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "baselib/wbase_notify.h"
#include "baselib/wlock.h"
#include "baselib/wsemaphore.h"
#include "baselib/wthread.h"
#include "vezororod/framework/config_center.h"
#include "vezororod/sessionmanager/core/session_event.h"
#include "vezororod/wnetwork/iwnetwork.h"

struct DomainAddrItem;
struct ServerAddrInner;

// What the stub tells its caller about one query.
struct dns_cb_data {
  void* context;          // the caller's context; null when the query could not be made or sent
  uint32_t error;         // 0 answered, 1 no such name / no address, 2 time-out, 3 error
  uint32_t type;          // 1: A record
  const char* name;       // the queried name, lower-cased
  const uint8_t* addr;    // answer data (four bytes, network order, for an A record)
  size_t addr_len;        // 0 for errors and for a cached negative answer
};

class DnsStub;

class DNSResolver : public WBASELIB::WThread {
 public:
  static constexpr uint32_t kSyncCacheMs = 300000;
  static constexpr uint32_t kPingWindowMs = 1000;
  static constexpr uint32_t kNameServerCheckMs = 5000;
  static constexpr uint32_t kResendCheckMs = 50;
  static constexpr uint32_t kResendMs = 100;
  static constexpr uint16_t kSendsPerServer = 4;
  static constexpr size_t kStubCacheLimit = 10000;
  static constexpr uint32_t kPingMsg = 200;
  static constexpr const char* kAsyncProperty = "vezororod.net.dns.async";

  // Milliseconds that never go back, compared by unsigned difference.
  using Clock = std::function<uint32_t()>;
  // The synchronous lookup of one name: its address (network order), or
  // 0xFFFFFFFF when it cannot be resolved.
  using HostLookup = std::function<uint32_t(const char* name)>;

  DNSResolver();
  ~DNSResolver() override;
  DNSResolver(const DNSResolver&) = delete;
  DNSResolver& operator=(const DNSResolver&) = delete;

  // Owner's thread, once, before Start. Either may be null: without a
  // network no ping is sent, so the resolver stays synchronous.
  void Init(IWNetwork* network, IConfigCenter* config);
  // Starts the thread when the stub exists; 1 also when there is none.
  BOOL Start();
  // Stops the thread and takes the ping records back; the resolver is
  // synchronous afterwards. Owner's thread; also run by the destructor.
  void Release();

  // Any thread. Appends a candidate for every resolvable entry of `hosts`
  // to `out`; in asynchronous mode resolved entries leave `hosts` and the
  // wait is at most `limit_ms` (synchronous lookups have no limit).
  void ResolvDomainIP(std::vector<DomainAddrItem>* hosts, std::list<ServerAddrInner>* out, uint32_t limit_ms);
  // Synchronous lookup through the five-minute cache: 0xFFFFFFFF when the
  // name cannot be resolved, 0 for a null name.
  uint32_t GetDomainIP(const char* name);
  // Adds one resolved address to a candidate list (no duplicate triples)
  // and marks every candidate of that address as coming from a host name.
  static void UpdateDNSAddrItem(SESSIONSRVADDRITEM item, std::list<ServerAddrInner>* out);

  // The ping service's notify (mode 5) and its handling; any thread.
  static int OnPingCallback(uint32_t msg, uint64_t wparam, int64_t lparam, uint32_t reserved, uint64_t user);
  void ProcessPingMsg(uint32_t ip);
  // The stub's callback and the handling of one answer (under m_lock).
  static void DNS_Callback(const dns_cb_data* data);
  void OnDNSResponse(const dns_cb_data* data);

  // The resolver thread's periodic work, public so that tests can drive it
  // with their clock.
  void CheckDNSReqTimeout(uint32_t now);
  void MaybeNameServerChanged(uint32_t now);
  void CheckDNSPingTimeout();
  void FallBack2SyncParse();

  int ThreadProcEx() override;
  // Also wakes the thread out of its wait on the name servers' socket.
  void SetStop() override;

  // Set-up, before Init: where the name servers are read from
  // ("/etc/resolv.conf") and the port they are asked on (53); the clock;
  // the synchronous lookup (default: the system's, or the name servers of
  // a resolv.conf other than the system's); the stub's cache limit.
  void SetResolvConf(const std::string& path, uint16_t port);
  void SetClock(Clock clock) { m_Clock = std::move(clock); }
  void SetHostLookup(HostLookup lookup) { m_HostLookup = std::move(lookup); }
  void SetStubCacheLimit(size_t limit) { m_nStubCacheLimit = limit; }
  // Time between sends of one query; tests that count queries stretch it so
  // that a slow machine cannot add a resend.
  void SetResendInterval(uint32_t ms) { m_dwResendMs = ms; }

  // For tests and logs.
  bool IsAsync() const { return m_bAsyncDNS.load() != 0; }
  bool HasStub();
  size_t StubCacheSize();
  size_t QueriesInFlight();

 private:
  struct DomainItem {
    std::string strDomain;
    uint32_t dwIP;
    uint32_t dwTime;
  };
  struct DNSQueryItem {
    uint32_t dwNextTime;
    uint16_t wSendCount;
    uint32_t bSecondServer;
  };
  struct WaitInfo {
    WBASELIB::WSemaphore* pSemaphore;
    std::list<ServerAddrInner>* pOutItems;
  };

  uint32_t Now() const;
  // How long the thread may sleep from `now` before a check is due.
  uint32_t NextWaitMs(uint32_t now);
  void Wake();
  uint32_t SystemLookup(const char* name);
  void ProcessLocalAddr(std::vector<DomainAddrItem>* hosts, std::list<ServerAddrInner>* out);
  void GetLocalAddrInfo();
  void SendPing();
  bool ReadNameServers(uint32_t* first, uint32_t* second);

  std::list<DomainItem> m_lsDomainItem;
  std::unique_ptr<DnsStub> m_pDns;
  std::map<std::vector<DomainAddrItem>*, WaitInfo> m_mapWaitInfo;
  std::map<std::string, DNSQueryItem> m_mapDNSQuery;  // keys lower-cased
  uint32_t m_dwLastReqCheck = 0;
  uint32_t m_dwLastNSCheck = 0;
  IConfigCenter* m_pConfigCenter = nullptr;
  std::atomic<uint8_t> m_bAsyncDNS{0};
  std::string m_strHostName;
  uint32_t m_dwHostIP = 0;
  std::set<uint32_t> m_setPingIP;  // under m_pingLock
  uint32_t m_dwPingTime = 0;       // under m_pingLock
  std::vector<uint32_t> m_vecPinged;  // every ping sent, to take back; under m_pingLock
  std::atomic<IWNetwork*> m_pNetwork{nullptr};
  uint32_t m_nameServers[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
  WBASELIB::WLock m_lock;
  WBASELIB::WLock m_pingLock;
  WBASE_NOTIFY m_PingNotify{};

  std::string m_strResolvConf = "/etc/resolv.conf";
  uint16_t m_wDnsPort = 53;
  Clock m_Clock;
  HostLookup m_HostLookup;
  size_t m_nStubCacheLimit = kStubCacheLimit;
  // Written by SetStop, waited on by the thread beside the stub's socket.
  int m_nWakeFd = -1;
  uint32_t m_dwResendMs = kResendMs;
};
