/*
 * Converts IPv4 addresses to and from text, sets socket options and tells which kind of network
 * card holds a local address. Addresses stay in network byte order throughout, so they compare
 * directly with what the system lists. Kind queries list the local addresses with their interface
 * names, then look each matching name up under a sysfs directory. That directory's path is the
 * only shared state; a query copies it once under a mutex, so replacing it does not disturb a
 * query already under way.
 */
#include "baselib/wnet_helpers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

namespace WBASELIB {
namespace {

const char kDefaultSysfsNetRoot[] = "/sys/class/net";

std::mutex g_sysfs_mutex;
std::string g_sysfs_root = kDefaultSysfsNetRoot;

// Tests the entry itself without following it, so a symbolic link counts even when its target
// cannot be reached.
bool PathExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// A file that cannot be opened gives an empty string, which then matches no expected value.
std::string ReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.pop_back();
  return line;
}

// An IPv4 address and the name of the interface that holds it, in the order
// the system lists them.
struct LocalAddress {
  uint32_t address;
  std::string interface_name;
};

bool ListLocalIPv4(std::vector<LocalAddress>* out) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  for (ifaddrs* p = list; p != nullptr; p = p->ifa_next) {
    // An interface without an address is listed with a null pointer, so that test must come before
    // the family is read.
    if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_INET) continue;
    const auto* sin = reinterpret_cast<const sockaddr_in*>(p->ifa_addr);
    // The name is copied because freeifaddrs releases the string it points to.
    out->push_back({sin->sin_addr.s_addr, p->ifa_name ? p->ifa_name : ""});
  }
  freeifaddrs(list);
  return true;
}

// Best kind among the interfaces holding `address`: Wi-Fi before Ethernet,
// the order in which the kinds have always been asked.
int KindOfAddressOwner(uint32_t address) {
  std::vector<LocalAddress> locals;
  if (!ListLocalIPv4(&locals)) return kNetCardUnknown;
  std::string root = GetNetSysfsRoot();
  int best = kNetCardUnknown;
  for (const LocalAddress& local : locals) {
    if (local.address != address) continue;
    int kind = ClassifyNetInterface(root, local.interface_name);
    if (kind == kNetCardWifi) return kind;
    // Ethernet is only remembered: a later interface with the same address may still prove to be
    // Wi-Fi.
    if (kind == kNetCardEthernet) best = kind;
  }
  return best;
}

}  // namespace

int IPToString(uint32_t address, char* buffer) {
  if (buffer == nullptr) return 0;
  const auto* b = reinterpret_cast<const uint8_t*>(&address);
  return std::snprintf(buffer, kIPStringSize, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

// Reads at most 64 characters and stops at a line end. A result of 0 means either a failure or the
// address 0.0.0.0.
uint32_t IPtoInt(const char* text) {
  if (text == nullptr) return 0;
  char line[65];
  size_t n = 0;
  while (n < 64 && text[n] != '\0' && text[n] != '\n' && text[n] != '\r') {
    line[n] = text[n];
    ++n;
  }
  line[n] = '\0';
  in_addr addr{};
  if (inet_aton(line, &addr) == 0) return 0;
  return addr.s_addr;
}

BOOL DNSToIPString(const char* name, char* buffer) {
  if (name == nullptr || buffer == nullptr) return FALSE;
  in_addr addr{};
  // A numeric address is answered here without asking the resolver.
  if (inet_aton(name, &addr) != 0) {
    IPToString(addr.s_addr, buffer);
    return TRUE;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &result) != 0 || result == nullptr) return FALSE;
  BOOL found = FALSE;
  for (addrinfo* p = result; p != nullptr; p = p->ai_next) {
    if (p->ai_family != AF_INET || p->ai_addr == nullptr) continue;
    IPToString(reinterpret_cast<const sockaddr_in*>(p->ai_addr)->sin_addr.s_addr, buffer);
    found = TRUE;
    break;
  }
  freeaddrinfo(result);
  return found;
}

BOOL SetSockNonBlocking(int socket, BOOL non_blocking) {
  if (socket < 0) return FALSE;
  int flags = fcntl(socket, F_GETFL, 0);
  if (flags < 0) return FALSE;
  // Changes one bit of the flags just read, so the socket's other status flags survive.
  flags = non_blocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(socket, F_SETFL, flags) == 0 ? TRUE : FALSE;
}

BOOL SetTcpSessionOptions(int socket) {
  if (socket < 0) return FALSE;
  const int on = 1;
  // This result is not checked: the return value reports only whether the retransmission limit
  // below was accepted.
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
#ifndef TCP_RTO_MAX_MS
  // Linux's number for the option, for C libraries whose headers predate it.
  constexpr int TCP_RTO_MAX_MS = 44;
#endif
  const int gap_ms = kTcpMaxRetransmitGapMs;
  return setsockopt(socket, IPPROTO_TCP, TCP_RTO_MAX_MS, &gap_ms, sizeof(gap_ms)) == 0 ? TRUE : FALSE;
}

int ClassifyNetInterface(const std::string& sysfs_net_root, const std::string& name) {
  // An alias such as "eth0:1" is looked up as "eth0"; a name without a colon is kept whole.
  std::string base = name.substr(0, name.find(':'));
  // The name must be a single path component, or the lookup would leave the root directory.
  if (base.empty() || base == "." || base == ".." || base.find('/') != std::string::npos)
    return kNetCardUnknown;
  std::string dir = sysfs_net_root + "/" + base;
  if (PathExists(dir + "/wireless") || PathExists(dir + "/phy80211")) return kNetCardWifi;
  // Type 1 is ARPHRD_ETHER; virtual interfaces (bridges, veth, tap) share
  // it but have no device behind them.
  if (ReadFirstLine(dir + "/type") == "1" && PathExists(dir + "/device")) return kNetCardEthernet;
  return kNetCardUnknown;
}

void SetNetSysfsRoot(const std::string& root) {
  std::lock_guard<std::mutex> hold(g_sysfs_mutex);
  g_sysfs_root = root.empty() ? kDefaultSysfsNetRoot : root;
}

std::string GetNetSysfsRoot() {
  std::lock_guard<std::mutex> hold(g_sysfs_mutex);
  return g_sysfs_root;
}

BOOL GetNetStatus(int type, uint32_t address) {
  // Every type other than Wi-Fi is treated as Ethernet.
  int wanted = type == kNetCardWifi ? kNetCardWifi : kNetCardEthernet;
  std::vector<LocalAddress> locals;
  if (!ListLocalIPv4(&locals)) return FALSE;
  std::string root = GetNetSysfsRoot();
  for (const LocalAddress& local : locals) {
    if (local.address == address && ClassifyNetInterface(root, local.interface_name) == wanted)
      return TRUE;
  }
  return FALSE;
}

int GetNetType(uint64_t address) { return KindOfAddressOwner(static_cast<uint32_t>(address)); }

int GetNetCardTypeByIp(uint32_t address, void* /*module*/) { return GetNetType(address); }

// On entry `count` is the number of rows in `list`, on success the number filled; on FALSE it is
// unchanged.
BOOL GetPhysicalIPList(char (*list)[kIPStringSize], uint32_t& count, BOOL include_loopback) {
  if (list == nullptr || count == 0) return FALSE;
  std::vector<LocalAddress> locals;
  if (!ListLocalIPv4(&locals)) return FALSE;
  const uint32_t loopback = htonl(INADDR_LOOPBACK);
  // All bits are set, so it needs no byte-order conversion.
  const uint32_t broadcast = INADDR_BROADCAST;
  std::vector<uint32_t> taken;
  // From the last interface to the first, as the list has always been
  // ordered: outward-facing addresses before the loopback.
  for (auto it = locals.rbegin(); it != locals.rend() && taken.size() < count; ++it) {
    uint32_t a = it->address;
    if (a == broadcast || (a == loopback && !include_loopback)) continue;
    bool seen = false;
    for (uint32_t t : taken) seen = seen || t == a;
    if (seen) continue;
    // The number of addresses taken is also the next free row, so the row is written before the
    // address is added.
    IPToString(a, list[taken.size()]);
    taken.push_back(a);
  }
  count = static_cast<uint32_t>(taken.size());
  return TRUE;
}

}  // namespace WBASELIB
