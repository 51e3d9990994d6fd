/*
 * Turns host names into candidate server addresses, by its own UDP queries or by blocking lookups.
 * ResolvDomainIP registers the caller's host list with a semaphore, queues queries on the stub and
 * sleeps; the resolver thread reads the replies, moves answered hosts to the candidates and wakes
 * the caller once its list is empty. Asynchronous mode is switched on when a name server answers a
 * ping in time; falling back wakes the waiters to finish synchronously. Stub, waiters and query
 * records share m_lock, and ping state has its own lock, taken second where both are held. Init
 * comes before Start.
 */
#include "vezororod/sessionmanager/dns/dns_resolver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "baselib/wnet_helpers.h"
#include "vezororod/sessionmanager/dns/dns_wire.h"
#include "vezororod/sessionmanager/core/session_global_config.h"
#include "vezororod/sessionmanager/connect/server_selector.h"
#include "vezororod/sessionmanager/core/session_log.h"

namespace {

// All ones is the broadcast address, which no single server or host can have, so it can stand for
// "none" here and for "failed" in kUnresolved.
constexpr uint32_t kNoServer = 0xFFFFFFFFu;
constexpr uint32_t kUnresolved = 0xFFFFFFFFu;
// A query's life in the active list, and of a negative answer in the cache.
constexpr uint32_t kQueryLifeMs = 300000;
// TTLs are kept as millisecond spans compared by unsigned difference, so a
// day is the longest an answer is trusted.
constexpr uint32_t kMaxTtlSeconds = 86400;

// DNS names ignore case, so cache keys and query records use this form. The cast matters: tolower
// is undefined for the negative values a signed char can hold.
std::string Lower(const char* text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// The stub resolver: one non-blocking UDP socket, the two name servers, the
// queries waiting for an answer (newest first) and the answers kept for
// their TTL (least recently used first). No lock of its own: the resolver
// calls it under m_lock. Callbacks run inside Queue (a cache hit) and Poll.
class DnsStub {
 public:
  using Callback = void (*)(const dns_cb_data*);

  // The limit is at least 1 because Cache evicts while size() >= limit: with 0 that would hold for
  // an empty list too, and the loop would pop from nothing.
  DnsStub(uint16_t port, std::function<uint32_t()> clock, size_t cache_limit)
      : port_(port), clock_(std::move(clock)), cache_limit_(cache_limit < 1 ? 1 : cache_limit) {}
  ~DnsStub() {
    if (fd_ >= 0) close(fd_);
  }

  bool Open(uint32_t first, uint32_t second) {
    // Non-blocking is required: Poll reads until recvfrom fails, and would otherwise hang on an
    // empty socket while the resolver's lock is held.
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return false;
    int sndbuf = 65536, rcvbuf = 131072;
    setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    SetServers(first, second);
    return true;
  }
  int fd() const { return fd_; }
  void SetServers(uint32_t first, uint32_t second) {
    servers_[0] = first;
    servers_[1] = second;
  }
  uint32_t server(int i) const { return servers_[i]; }

  // Answers from the cache at once or sends one datagram and remembers it. Each call for an
  // uncached name makes a new query with its own id, so after resends several may wait for the
  // same name and an answer to any of them counts.
  void Queue(void* context, const char* name, uint32_t type, Callback cb, int second_server) {
    const std::string lower = Lower(name);
    const uint32_t now = clock_();
    auto hit = cache_index_.find(Key(type, lower));
    if (hit != cache_index_.end()) {
      auto entry = hit->second;
      // The unsigned difference survives the clock's wrap: stored at 0xFFFFFFF0 and read at 0x10,
      // an entry is 32 ms old. A life of 60000 ms still serves at exactly 60000 and not at 60001.
      if (now - entry->stored <= entry->life_ms) {
        cache_.splice(cache_.end(), cache_, entry);  // most recently used
        Report(context, 0, *entry, cb);
        return;
      }
      cache_index_.erase(hit);
      cache_.erase(entry);
    }
    Query q;
    q.type = type;
    q.name = lower.substr(0, 1023);
    q.context = context;
    q.callback = cb;
    q.stored = now;
    q.life_ms = kQueryLifeMs;
    q.server = second_server ? servers_[1] : servers_[0];
    // A random id, distinct among the queries still waiting, so that an
    // off-path sender cannot guess which answer is expected.
    bool unique = false;
    // The search is bounded: if 16 draws all collide, the last id is used, and HandleReply still
    // compares the server's address and port.
    for (int tries = 0; tries < 16 && !unique; ++tries) {
      q.id = WSESSION::RandomDnsId();
      unique = std::none_of(active_.begin(), active_.end(), [&](const Query& a) { return a.id == q.id; });
    }
    if (!WSESSION::BuildDnsQuery(q.name.c_str(), q.id, &q.packet)) {
      // Not a name DNS can carry (a label over 63 or over 253 bytes).
      Report(nullptr, 3, q, cb);
      return;
    }
    if (q.server == kNoServer) return;  // no second server: nothing to send
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = q.server;
    to.sin_port = htons(port_);
    const ssize_t sent =
        sendto(fd_, q.packet.data(), q.packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (sent != static_cast<ssize_t>(q.packet.size())) {
      Report(nullptr, 3, q, cb);
      return;
    }
    // Stored only after a complete send, so the active list holds no query that was never asked.
    // The name's resend record belongs to the resolver and is unaffected by a failed send.
    active_.push_front(std::move(q));
  }

  // Reads every waiting datagram, then drops what expired; the number of
  // datagrams read.
  int Poll() {
    int count = 0;
    for (;;) {
      uint8_t buf[2048];
      sockaddr_in from{};
      socklen_t from_len = sizeof from;
      const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
      if (n < 0) {
        if (errno == EINTR) continue;
        break;  // drained (or the socket failed: the next poll tries again)
      }
      ++count;
      // A short datagram is dropped on its own; the ones behind it are read.
      if (n > 14) HandleReply(buf, static_cast<uint32_t>(n), from);
    }
    const uint32_t now = clock_();
    for (auto it = active_.begin(); it != active_.end();) {
      if (now - it->stored > it->life_ms) {
        // Taken out of the list before the callback runs, so a callback that queues another query
        // finds the list consistent; a push to the front leaves the iterator valid.
        Query q = std::move(*it);
        it = active_.erase(it);
        Report(q.context, 2, q, q.callback, /*with_data=*/false);
      } else {
        ++it;
      }
    }
    for (auto it = cache_.begin(); it != cache_.end();) {
      if (now - it->stored > it->life_ms) {
        // The index entry goes first, since its key is built from the list entry that the next
        // line destroys.
        cache_index_.erase(Key(it->type, it->name));
        it = cache_.erase(it);
      } else {
        ++it;
      }
    }
    return count;
  }

  size_t CacheSize() const { return cache_.size(); }

 private:
  // Serves both lists: an active query uses the context, callback and packet, while a cached
  // answer keeps the name, type, address and life and has its packet and context cleared.
  struct Query {
    uint16_t id = 0;
    uint32_t type = 1;
    std::string name;
    void* context = nullptr;
    Callback callback = nullptr;
    uint32_t stored = 0;   // when sent, or when answered once cached
    uint32_t life_ms = 0;  // span after `stored` for which it stays
    uint32_t server = kNoServer;
    std::vector<uint8_t> packet;
    uint8_t addr[4] = {0, 0, 0, 0};
    size_t addr_len = 0;
  };

  // The type is part of the key, so that answers of different types for one name stay apart: type
  // 1 for "example.com" gives "1:example.com".
  static std::string Key(uint32_t type, const std::string& lower) { return std::to_string(type) + ":" + lower; }

  // Builds the callback's data on the stack, so its pointers are valid only during the call. The
  // address length is reported as 0 on an error, whatever the address bytes hold.
  static void Report(void* context, uint32_t error, const Query& q, Callback cb, bool with_data = true) {
    if (cb == nullptr) return;
    // Copies: the callback may not rely on the query outliving the call.
    const std::string name = q.name;
    uint8_t addr[4];
    std::memcpy(addr, q.addr, sizeof addr);
    dns_cb_data data{context, error, q.type, name.c_str(), addr, with_data && error == 0 ? q.addr_len : 0};
    cb(&data);
  }

  void HandleReply(const uint8_t* data, uint32_t len, const sockaddr_in& from) {
    // Only the server and port a query went to may answer it.
    const uint16_t id = static_cast<uint16_t>((data[0] << 8) | data[1]);
    // Compares with the server stored in the query, not the current pair, so a reply to a query
    // sent before SetServers is still accepted.
    auto it = std::find_if(active_.begin(), active_.end(), [&](const Query& q) {
      return q.id == id && q.server == from.sin_addr.s_addr && from.sin_port == htons(port_);
    });
    if (it == active_.end()) return;
    uint32_t ip = 0, ttl = 0;
    const WSESSION::DnsResult r = WSESSION::ParseDnsAnswer(data, len, it->packet, &ip, &ttl);
    // The query stays active, so a forged or damaged datagram does not stop the real answer behind
    // it from being taken.
    if (r == WSESSION::DnsResult::kMalformed) return;  // not this query's answer
    Query q = std::move(*it);
    active_.erase(it);
    // A server's failure says nothing about the name, so it is not cached and the next Queue asks
    // again.
    if (r == WSESSION::DnsResult::kServerError) {
      Report(q.context, 3, q, q.callback, false);
      return;
    }
    const uint32_t error = r == WSESSION::DnsResult::kAddress ? 0 : 1;
    q.stored = clock_();
    if (error == 0) {
      std::memcpy(q.addr, &ip, 4);
      q.addr_len = 4;
      // The cap also keeps the product in 32 bits: 86400 s gives 86,400,000 ms, while an uncapped
      // TTL of 5,000,000 s would overflow.
      q.life_ms = std::min(ttl, kMaxTtlSeconds) * 1000;
    } else {
      q.addr_len = 0;
      q.life_ms = kQueryLifeMs;
    }
    // Reported before caching, because Cache takes the query over and clears its context.
    Report(q.context, error, q, q.callback);
    Cache(std::move(q));
  }

  void Cache(Query q) {
    q.packet.clear();
    q.context = nullptr;
    const std::string key = Key(q.type, q.name);
    // Two queries for one name may both be answered. The older entry is removed first, or it would
    // stay in the list with no index entry of its own and its later expiry would erase the newer
    // one's key.
    auto old = cache_index_.find(key);
    if (old != cache_index_.end()) {
      cache_.erase(old->second);
      cache_index_.erase(old);
    }
    cache_.push_back(std::move(q));
    // List iterators stay valid while other entries are added, removed or spliced, which is what
    // lets the index hold them.
    cache_index_[key] = std::prev(cache_.end());
    while (cache_.size() >= cache_limit_) {
      cache_index_.erase(Key(cache_.front().type, cache_.front().name));
      cache_.pop_front();
    }
  }

  int fd_ = -1;
  uint16_t port_;
  std::function<uint32_t()> clock_;
  size_t cache_limit_;
  uint32_t servers_[2] = {kNoServer, kNoServer};
  std::list<Query> active_;
  std::list<Query> cache_;
  std::unordered_map<std::string, std::list<Query>::iterator> cache_index_;
};

DNSResolver::DNSResolver() : m_nWakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

DNSResolver::~DNSResolver() {
  // The thread polls both the stub's socket and the wake descriptor, so it must have ended before
  // either is closed.
  Release();
  m_pDns.reset();
  if (m_nWakeFd >= 0) close(m_nWakeFd);
}

void DNSResolver::SetStop() {
  WThread::SetStop();
  // After the flag: the thread wakes and sees it.
  Wake();
}

// The eventfd adds up writes until it is read, so a wake sent before the thread reaches poll is
// not lost and several collapse into one.
void DNSResolver::Wake() {
  if (m_nWakeFd >= 0) {
    const uint64_t one = 1;
    (void)!write(m_nWakeFd, &one, sizeof one);
  }
}

uint32_t DNSResolver::NextWaitMs(uint32_t now) {
  // Answers and wake-ups end the wait early; the time only brings resends,
  // the end of a ping's window and the name servers' check.
  auto until = [now](uint32_t last, uint32_t span) {
    const uint32_t since = now - last;
    return since >= span ? 0u : span - since;
  };
  uint32_t wait = until(m_dwLastNSCheck, kNameServerCheckMs);
  {
    WBASELIB::WAutoLock lock(&m_lock);
    if (!m_mapDNSQuery.empty()) wait = std::min(wait, until(m_dwLastReqCheck, kResendCheckMs));
  }
  {
    WBASELIB::WAutoLock ping(&m_pingLock);
    // One more than the window, because CheckDNSPingTimeout acts only when the elapsed time
    // exceeds it. Waking exactly at the window would find nothing to do and spin with a zero wait.
    if (!m_setPingIP.empty()) wait = std::min(wait, until(m_dwPingTime, kPingWindowMs + 1));
  }
  return std::min(wait, kNameServerCheckMs);
}

uint32_t DNSResolver::Now() const { return m_Clock ? m_Clock() : CSessionGlobalConfig::DefaultNow(); }

// The stub copies the port when Init creates it, so call this before Init. A path other than the
// system's also makes SystemLookup query the listed servers itself.
void DNSResolver::SetResolvConf(const std::string& path, uint16_t port) {
  m_strResolvConf = path;
  m_wDnsPort = port;
}

// Only the first two servers count: a single one leaves the second as kNoServer, and an empty list
// leaves both so and returns false.
bool DNSResolver::ReadNameServers(uint32_t* first, uint32_t* second) {
  const std::vector<uint32_t> servers = CServerSelector::ReadNameServers(m_strResolvConf);
  *first = servers.empty() ? kNoServer : servers[0];
  *second = servers.size() < 2 ? kNoServer : servers[1];
  return !servers.empty();
}

void DNSResolver::Init(IWNetwork* network, IConfigCenter* config) {
  m_pNetwork = network;
  m_pConfigCenter = config;
  BOOL async = TRUE;
  // With asynchronous lookup configured off there is no stub, so Start runs no thread, and no ping
  // goes out that could switch the mode on.
  if (config != nullptr && config->GetBool(kAsyncProperty, &async) && !async) return;
  uint32_t first = kNoServer, second = kNoServer;
  auto stub = std::make_unique<DnsStub>(m_wDnsPort, [this] { return Now(); }, m_nStubCacheLimit);
  if (!ReadNameServers(&first, &second) || !stub->Open(first, second)) {
    SESSION_LOG("ERR:DNSResolver::InitFailed to init resolver g_hDllModule[%p] this[%p].\n",
                static_cast<void*>(nullptr), static_cast<void*>(this));
    FallBack2SyncParse();
    return;
  }
  {
    WBASELIB::WAutoLock lock(&m_lock);
    m_pDns = std::move(stub);
    m_nameServers[0] = first;
    m_nameServers[1] = second;
  }
  // Needs the servers stored above, and m_lock released: it reads them under that lock, and the
  // ping service may call back at once.
  SendPing();
  SESSION_LOG("INF:Init  g_hDllModule[%p], main nameserver[%s] resolv nameserver[%s].\n",
              static_cast<void*>(nullptr), WSESSION::DottedIP(first).c_str(), WSESSION::DottedIP(second).c_str());
  // Comes last because it may block on a name lookup; the pings are already on their way by then.
  GetLocalAddrInfo();
}

BOOL DNSResolver::Start() {
  // Synchronous lookups run on the caller's thread, so having no stub is a success and not a
  // failure.
  if (!HasStub()) return TRUE;
  if (!StartThread()) {
    SESSION_LOG("DNSResolver thread start failed. err:%d\n", errno);
    return FALSE;
  }
  return TRUE;
}

void DNSResolver::Release() {
  StopThread();
  // The exchange makes a second Release, such as the destructor's after an explicit one, find null
  // and skip the ping clean-up.
  IWNetwork* network = m_pNetwork.exchange(nullptr);
  if (network != nullptr) {
    // Take back every ping record that may still name this resolver, so the
    // ping service cannot call into it once it is gone.
    WBASE_NOTIFY notify{};
    std::vector<uint32_t> pinged;
    {
      WBASELIB::WAutoLock ping(&m_pingLock);
      notify = m_PingNotify;
      pinged.assign(m_vecPinged.begin(), m_vecPinged.end());
      m_vecPinged.clear();
      m_setPingIP.clear();
    }
    // Done without m_pingLock, so that a ping callback needing that lock is not held up by this
    // call. The list covers every address pinged since the last Release, including name servers
    // replaced since.
    for (uint32_t ip : pinged) {
      WBASE_NOTIFY copy = notify;
      network->RemovePing(ip, &copy);
    }
  }
  m_bAsyncDNS = 0;
}

bool DNSResolver::HasStub() {
  WBASELIB::WAutoLock lock(&m_lock);
  return m_pDns != nullptr;
}

size_t DNSResolver::StubCacheSize() {
  WBASELIB::WAutoLock lock(&m_lock);
  return m_pDns ? m_pDns->CacheSize() : 0;
}

size_t DNSResolver::QueriesInFlight() {
  WBASELIB::WAutoLock lock(&m_lock);
  return m_mapDNSQuery.size();
}

// Appends the addresses found to `out`. In asynchronous mode resolved hosts are also erased from
// `hosts`, so what remains there is unresolved; the synchronous branch leaves `hosts` as it is.
// The vector's address is the key of the waiting record, so two calls at once must not pass the
// same vector.
void DNSResolver::ResolvDomainIP(std::vector<DomainAddrItem>* hosts, std::list<ServerAddrInner>* out,
                                 uint32_t limit_ms) {
  if (hosts == nullptr || out == nullptr) return;
  for (;;) {
    if (m_bAsyncDNS.load() == 0) {
      for (const DomainAddrItem& host : *hosts) {
        const uint32_t ip = GetDomainIP(host.szDomain);
        if (ip != kUnresolved) UpdateDNSAddrItem(SESSIONSRVADDRITEM{ip, host.wPort, host.wAddrType}, out);
      }
      return;
    }
    WBASELIB::WSemaphore semaphore(0, 1);
    const uint32_t t0 = Now();
    std::string requested, remaining;
    ProcessLocalAddr(hosts, out);
    if (!hosts->empty()) {
      // The loop below walks a copy, because a cached answer or the resolver thread erases entries
      // from *hosts meanwhile.
      const std::vector<DomainAddrItem> copy = *hosts;
      {
        WBASELIB::WAutoLock lock(&m_lock);
        // Registered before the first query: a cache hit is answered inside Queue and would
        // otherwise find no waiter to fill.
        m_mapWaitInfo[hosts] = WaitInfo{&semaphore, out};
      }
      std::set<std::string> sent;
      for (const DomainAddrItem& host : copy) {
        WBASELIB::WAutoLock lock(&m_lock);
        const std::string key = Lower(host.szDomain);
        // Skips a name another caller is already asking for, whose answer serves every waiter, and
        // a name repeated in this list. The second test is still needed after a cache hit, which
        // has already removed the query record.
        if (m_mapDNSQuery.count(key) != 0 || !sent.insert(key).second) continue;
        // Written before Queue, since a cached answer erases it from inside that call; written
        // afterwards it would remain and cause needless resends. It counts the first send, to the
        // first server.
        m_mapDNSQuery[key] = DNSQueryItem{t0 + m_dwResendMs, 1, 0};
        if (m_pDns) m_pDns->Queue(this, host.szDomain, 1, &DNSResolver::DNS_Callback, 0);
        requested += host.szDomain;
        requested += " ";
      }
      // The thread sleeps while nothing is asked: it now has resends to keep.
      if (!sent.empty()) Wake();
      // Real time: the caller's limit is a promise about how long it blocks.
      semaphore.WaitSemaphore(limit_ms);
      WBASELIB::WAutoLock lock(&m_lock);
      // The semaphore is a local of this round, so the record pointing to it must be gone, under
      // the lock, before it is destroyed. After this the resolver thread no longer touches the two
      // lists.
      m_mapWaitInfo.erase(hosts);
      if (!hosts->empty() && m_bAsyncDNS.load() != 0) {
        for (const DomainAddrItem& host : *hosts) {
          remaining += host.szDomain;
          remaining += ",";
        }
      }
    }
    if (m_bAsyncDNS.load() == 0) continue;  // fell back meanwhile: the rest synchronously
    if (!remaining.empty()) SESSION_LOG("ERR: Resolve domain[%s] Failed.\n", remaining.c_str());
    SESSION_LOG("INF:ResolvDomainIP:  ReqDomains[%s] time_use[%d]ms.\n", requested.c_str(),
                static_cast<int>(Now() - t0));
    return;
  }
}

// Blocking lookup, kUnresolved on failure; callers run it without m_lock. A test's lookup
// function, when set, replaces everything below.
uint32_t DNSResolver::SystemLookup(const char* name) {
  if (m_HostLookup) return m_HostLookup(name);
  if (m_strResolvConf != "/etc/resolv.conf") {
    // The system's lookup only reads the system's resolv.conf: with another
    // one, its name servers are asked in turn.
    for (uint32_t server : CServerSelector::ReadNameServers(m_strResolvConf)) {
      uint32_t ip = 0;
      const WSESSION::DnsResult r = WSESSION::DnsQueryA(server, m_wDnsPort, name, 1000, 200, &ip);
      if (r == WSESSION::DnsResult::kAddress) return ip;
      // A definite "no such name" ends the search, while a silent or failing server lets the next
      // one be tried.
      if (r == WSESSION::DnsResult::kNoName) break;
    }
    return kUnresolved;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  uint32_t ip = kUnresolved;
  if (getaddrinfo(name, nullptr, &hints, &result) == 0 && result != nullptr) {
    // Only the first result is used; the AF_INET hint is what makes the cast to sockaddr_in valid.
    ip = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
  }
  if (result != nullptr) freeaddrinfo(result);
  return ip;
}

uint32_t DNSResolver::GetDomainIP(const char* name) {
  if (name == nullptr) return 0;
  // Taken before the lookup, so the time a slow lookup takes counts against the entry's cache
  // life.
  const uint32_t now = Now();
  {
    WBASELIB::WAutoLock lock(&m_lock);
    for (const DomainItem& item : m_lsDomainItem) {
      if (item.strDomain == name) {
        if (now - item.dwTime < kSyncCacheMs) return item.dwIP;
        break;
      }
    }
  }
  // The blocking lookup runs without the lock, so the resolver thread and
  // other callers are not held up by a slow name server.
  const uint32_t ip = SystemLookup(name);
  WBASELIB::WAutoLock lock(&m_lock);
  // Searched afresh, because another thread may have changed the list while the lock was released
  // for the lookup.
  auto found = std::find_if(m_lsDomainItem.begin(), m_lsDomainItem.end(),
                            [&](const DomainItem& item) { return item.strDomain == name; });
  if (ip == kUnresolved) {
    // A failed refresh drops the expired address, so an old one is not handed out again.
    if (found != m_lsDomainItem.end()) {
      m_lsDomainItem.erase(found);
      SESSION_LOG("Resolve Domain Failed: %u.\n", kUnresolved);
    }
    return kUnresolved;
  }
  if (found != m_lsDomainItem.end()) {
    found->dwIP = ip;
    found->dwTime = now;
  } else {
    m_lsDomainItem.push_back(DomainItem{name, ip, now});
  }
  SESSION_LOG("Resolve Domain: %s,IP: %u.\n", name, ip);
  return ip;
}

// Adds a candidate unless the same address, port and type is present, and marks every entry with
// that address as coming from a domain. If A:80 is listed, adding A:443 marks A:80 and appends
// A:443; adding A:80 again only marks both.
void DNSResolver::UpdateDNSAddrItem(SESSIONSRVADDRITEM item, std::list<ServerAddrInner>* out) {
  if (out == nullptr) return;
  bool present = false;
  for (ServerAddrInner& c : *out) {
    if (c.dwIP != item.dwIP) continue;
    c.bDomain = 1;
    if (c.wPort == item.wPort && c.wAddrType == item.wAddrType) present = true;
  }
  if (present) return;
  ServerAddrInner c{};
  c.dwIP = item.dwIP;
  c.wPort = item.wPort;
  c.wAddrType = item.wAddrType;
  c.dwPingValue = CServerSelector::kPingUnknown;
  c.bAbleConnected = 1;
  c.bPrefer = 0;
  c.bDomain = 1;
  c.dwLastPingTime = 0;
  out->push_back(c);
}

// Settles the names of this machine without a query and erases them from `hosts`, so that only
// names needing DNS are left for the caller to ask.
void DNSResolver::ProcessLocalAddr(std::vector<DomainAddrItem>* hosts, std::list<ServerAddrInner>* out) {
  WBASELIB::WAutoLock lock(&m_lock);
  for (auto it = hosts->begin(); it != hosts->end();) {
    uint32_t ip = 0;
    if (strcmp(it->szDomain, "localhost") == 0) {
      ip = inet_addr("127.0.0.1");
    } else if (!m_strHostName.empty() && m_dwHostIP != 0 && m_strHostName == it->szDomain) {
      // Only once this machine's address is known: an unknown one would
      // otherwise become a candidate 0.0.0.0.
      ip = m_dwHostIP;
    }
    if (ip == 0) {
      ++it;
      continue;
    }
    UpdateDNSAddrItem(SESSIONSRVADDRITEM{ip, it->wPort, it->wAddrType}, out);
    it = hosts->erase(it);
  }
}

void DNSResolver::GetLocalAddrInfo() {
  char name[128] = {0};
  if (gethostname(name, sizeof name - 1) != 0) return;
  // Looked up before the lock is taken, since it may block. The name is stored even when this
  // fails; ProcessLocalAddr then passes it on to DNS until an address is known.
  const uint32_t ip = m_HostLookup ? m_HostLookup(name) : SystemLookup(name);
  WBASELIB::WAutoLock lock(&m_lock);
  m_strHostName = name;
  if (ip != kUnresolved) m_dwHostIP = ip;
}

// Runs with m_lock held by whoever called the stub, and OnDNSResponse and FallBack2SyncParse take
// it again, so that lock must allow re-entry. An expired query, error 2, needs no action here
// because resends follow m_mapDNSQuery.
void DNSResolver::DNS_Callback(const dns_cb_data* data) {
  if (data == nullptr) return;
  auto* self = static_cast<DNSResolver*>(data->context);
  switch (data->error) {
    case 0:
      if (self != nullptr && data->type == 1 && data->addr_len == 4) {
        self->OnDNSResponse(data);
        SESSION_LOG("DNS Response %s: %u.%u.%u.%u\n", data->name, data->addr[0], data->addr[1], data->addr[2],
                    data->addr[3]);
      }
      break;
    case 1:
      // One missing name moves the whole resolver to synchronous mode: every waiter wakes and
      // looks up its remaining hosts through GetDomainIP.
      if (self != nullptr) self->FallBack2SyncParse();
      SESSION_LOG("DNS does not exist.\n");
      break;
    case 3:
      SESSION_LOG("Error occurred during DNS resolving.\n");
      break;
    default:
      break;
  }
}

void DNSResolver::OnDNSResponse(const dns_cb_data* data) {
  WBASELIB::WAutoLock lock(&m_lock);
  // After a fallback the woken callers resolve their remaining hosts themselves, so a late answer
  // is dropped.
  if (m_bAsyncDNS.load() == 0 || data->addr_len != 4) return;
  m_mapDNSQuery.erase(Lower(data->name));
  uint32_t ip = 0;
  std::memcpy(&ip, data->addr, 4);
  // One answer fills every waiting caller that asked for this name, each with its own port and
  // type; a caller wakes only when its whole list is resolved.
  for (auto& [hosts, wait] : m_mapWaitInfo) {
    for (auto it = hosts->begin(); it != hosts->end();) {
      if (strcasecmp(it->szDomain, data->name) == 0) {
        UpdateDNSAddrItem(SESSIONSRVADDRITEM{ip, it->wPort, it->wAddrType}, wait.pOutItems);
        it = hosts->erase(it);
      } else {
        ++it;
      }
    }
    if (hosts->empty()) wait.pSemaphore->ReleaseSemaphore(1);
  }
}

// Resends unanswered queries, first to one server and then to the other. If kSendsPerServer were
// 3, the first server would get the initial send and two resends, the next due time would switch
// to the second server with the count back at 1, and after its third send the following check
// would drop the record. Dropping it only ends the resends: the stub still accepts a late answer.
void DNSResolver::CheckDNSReqTimeout(uint32_t now) {
  WBASELIB::WAutoLock lock(&m_lock);
  if (now - m_dwLastReqCheck < kResendCheckMs) return;
  m_dwLastReqCheck = now;
  // Wrap-aware: the tick counter turns over every 49 days.
  auto due = [now](uint32_t next) { return static_cast<int32_t>(now - next) > 0; };
  for (auto it = m_mapDNSQuery.begin(); it != m_mapDNSQuery.end();) {
    DNSQueryItem& q = it->second;
    if (q.bSecondServer == 0) {
      if (due(q.dwNextTime)) {
        if (q.wSendCount >= kSendsPerServer) {
          q.wSendCount = 0;
          q.bSecondServer = 1;
        }
        q.wSendCount += 1;
        q.dwNextTime = now + m_dwResendMs;
        if (m_pDns) m_pDns->Queue(this, it->first.c_str(), 1, &DNSResolver::DNS_Callback, q.bSecondServer);
      }
    } else if (q.wSendCount >= kSendsPerServer) {
      it = m_mapDNSQuery.erase(it);
      continue;
    } else if (due(q.dwNextTime)) {
      q.wSendCount += 1;
      q.dwNextTime = now + m_dwResendMs;
      if (m_pDns) m_pDns->Queue(this, it->first.c_str(), 1, &DNSResolver::DNS_Callback, 1);
    }
    ++it;
  }
}

void DNSResolver::MaybeNameServerChanged(uint32_t now) {
  if (now - m_dwLastNSCheck < kNameServerCheckMs) return;
  m_dwLastNSCheck = now;
  uint32_t first = kNoServer, second = kNoServer;
  const bool found = ReadNameServers(&first, &second);
  bool changed = false;
  {
    WBASELIB::WAutoLock lock(&m_lock);
    if (!found) {
      FallBack2SyncParse();
      SESSION_LOG("Get dns server address failed.\n");
      return;
    }
    // Compares with what the file last said, not with the stub's servers, which
    // CheckDNSPingTimeout may have narrowed to one; that alone does not count as a change.
    if (first != m_nameServers[0] || second != m_nameServers[1]) {
      if (m_pDns) m_pDns->SetServers(first, second);
      m_nameServers[0] = first;
      m_nameServers[1] = second;
      changed = true;
    }
  }
  if (changed) {
    SendPing();  // outside m_lock: the ping service may answer at once
    SESSION_LOG("Name server has changed.\n");
  }
}

void DNSResolver::SendPing() {
  IWNetwork* network = m_pNetwork.load();
  if (network == nullptr) return;
  uint32_t servers[2];
  {
    WBASELIB::WAutoLock lock(&m_lock);
    servers[0] = m_nameServers[0];
    servers[1] = m_nameServers[1];
  }
  WBASE_NOTIFY notify{};
  notify.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
  notify.pCallback = &DNSResolver::OnPingCallback;
  notify.nMsgId = kPingMsg;
  notify.nUserData = reinterpret_cast<uint64_t>(this);
  {
    // All ping state is set before the first Ping, because ProcessPingMsg ignores an address not
    // yet in the set. Clearing the set discards servers still unanswered from an earlier round.
    WBASELIB::WAutoLock ping(&m_pingLock);
    m_PingNotify = notify;
    m_setPingIP.clear();
    m_dwPingTime = Now();
    for (uint32_t ip : servers) {
      if (ip == kNoServer) continue;
      m_setPingIP.insert(ip);
      m_vecPinged.push_back(ip);
    }
  }
  // Sent without m_pingLock, which the callback takes and may need before Ping returns.
  for (uint32_t ip : servers) {
    if (ip == kNoServer) continue;
    WBASE_NOTIFY copy = notify;
    network->Ping(ip, &copy);
  }
}

int DNSResolver::OnPingCallback(uint32_t msg, uint64_t /*wparam*/, int64_t lparam, uint32_t /*reserved*/,
                                uint64_t user) {
  if (msg != kPingMsg || user == 0) return 0;
  reinterpret_cast<DNSResolver*>(user)->ProcessPingMsg(static_cast<uint32_t>(lparam));
  return 1;
}

// Accepts the first answer of each awaited server within the window and switches asynchronous mode
// on; a late, repeated or unexpected one changes nothing. It takes only m_pingLock, so a ping
// thread never waits for m_lock here.
void DNSResolver::ProcessPingMsg(uint32_t ip) {
  WBASELIB::WAutoLock ping(&m_pingLock);
  const uint32_t elapsed = Now() - m_dwPingTime;
  if (m_setPingIP.count(ip) == 0 || elapsed > kPingWindowMs) return;
  m_bAsyncDNS = 1;
  m_setPingIP.erase(ip);
  SESSION_LOG("DNSResolver::ProcessPingMsg nameserver[%s] ping time[%d].\n", WSESSION::DottedIP(ip).c_str(),
              static_cast<int>(elapsed));
}

void DNSResolver::CheckDNSPingTimeout() {
  // m_lock first, then m_pingLock: new code needing both must keep this order or risk a deadlock.
  WBASELIB::WAutoLock lock(&m_lock);
  bool fall_back = false;
  {
    WBASELIB::WAutoLock ping(&m_pingLock);
    if (m_setPingIP.empty() || Now() - m_dwPingTime <= kPingWindowMs) return;
    fall_back = true;
    if (m_setPingIP.size() == 1) {
      const uint32_t silent = *m_setPingIP.begin();
      const bool two = m_nameServers[0] != kNoServer && m_nameServers[1] != kNoServer;
      if (two && (silent == m_nameServers[0] || silent == m_nameServers[1])) {
        // One of two answered: both stub addresses name it, so resends meant
        // for the silent one still reach a server.
        const uint32_t answered = silent == m_nameServers[0] ? m_nameServers[1] : m_nameServers[0];
        if (m_pDns) m_pDns->SetServers(answered, answered);
        fall_back = false;
      }
    }
    // Ends this round: later checks return early, and an answer arriving now is ignored by
    // ProcessPingMsg.
    m_setPingIP.clear();
  }
  if (fall_back) FallBack2SyncParse();
  SESSION_LOG("Ping dns nameserver timeout.\n");
}

void DNSResolver::FallBack2SyncParse() {
  if (m_bAsyncDNS.load() == 0) return;
  WBASELIB::WAutoLock lock(&m_lock);
  // The unlocked test above is only a shortcut; the exchange under the lock lets one caller do the
  // waking. The flag is cleared before the semaphores are released, so a woken caller sees it and
  // loops into the synchronous branch.
  if (m_bAsyncDNS.exchange(0) == 0) return;
  for (auto& [hosts, wait] : m_mapWaitInfo) wait.pSemaphore->ReleaseSemaphore(1);
  SESSION_LOG("Fall back to synchronize dns parse.\n");
}

int DNSResolver::ThreadProcEx() {
  int fd = -1;
  {
    WBASELIB::WAutoLock lock(&m_lock);
    // Read once for the thread's whole life, so the stub must not be replaced while it runs.
    if (m_pDns) fd = m_pDns->fd();
  }
  while (!IsStopRequested()) {
    pollfd pfd[2] = {{fd, POLLIN, 0}, {m_nWakeFd, POLLIN, 0}};
    poll(pfd, 2, static_cast<int>(NextWaitMs(Now())));
    // Reading resets the eventfd's counter; left unread, it would make every following poll return
    // at once.
    if (pfd[1].revents != 0) {
      uint64_t count = 0;
      (void)!read(m_nWakeFd, &count, sizeof count);
      if (IsStopRequested()) break;
    }
    {
      WBASELIB::WAutoLock lock(&m_lock);
      // Called each round even without a datagram, because it also expires queries and cached
      // answers.
      if (m_pDns) m_pDns->Poll();
    }
    const uint32_t now = Now();
    CheckDNSReqTimeout(now);
    MaybeNameServerChanged(now);
    CheckDNSPingTimeout();
  }
  return 0;
}
