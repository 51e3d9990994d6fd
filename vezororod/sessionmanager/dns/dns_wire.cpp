#include "vezororod/sessionmanager/dns/dns_wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace WSESSION {

namespace {

constexpr uint32_t kHeaderLen = 12;
constexpr size_t kMaxName = 253;
constexpr size_t kMaxLabel = 63;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// Steps over a (possibly compressed) name starting at `pos`; false when it
// runs past the message or uses a reserved label type.
bool SkipName(const uint8_t* data, uint32_t len, uint32_t* pos) {
  uint32_t p = *pos;
  for (;;) {
    if (p >= len) return false;
    const uint8_t b = data[p];
    const uint8_t kind = b & 0xC0;
    if (kind == 0xC0) {
      if (p + 2 > len) return false;
      *pos = p + 2;  // a pointer ends the name
      return true;
    }
    if (kind != 0) return false;  // 0x40 and 0x80 are reserved
    if (b == 0) {
      *pos = p + 1;
      return true;
    }
    p += 1u + b;
  }
}

}  // namespace

bool BuildDnsQuery(const char* name, uint16_t query_id, std::vector<uint8_t>* out) {
  if (name == nullptr || out == nullptr) return false;
  size_t total = strlen(name);
  if (total > 0 && name[total - 1] == '.') --total;  // a trailing dot is the root
  if (total == 0 || total > kMaxName) return false;
  std::vector<uint8_t> q = {static_cast<uint8_t>(query_id >> 8), static_cast<uint8_t>(query_id), 0x01, 0x00, 0, 1,
                            0, 0, 0, 0, 0, 0};
  size_t start = 0;
  while (start <= total) {
    size_t dot = start;
    while (dot < total && name[dot] != '.') ++dot;
    const size_t label = dot - start;
    if (label == 0 || label > kMaxLabel) return false;
    q.push_back(static_cast<uint8_t>(label));
    q.insert(q.end(), name + start, name + dot);
    start = dot + 1;
    if (dot == total) break;
  }
  q.insert(q.end(), {0, 0, 1, 0, 1});  // root, QTYPE A, QCLASS IN
  out->insert(out->end(), q.begin(), q.end());
  return true;
}

DnsResult ParseDnsAnswer(const uint8_t* data, uint32_t len, const std::vector<uint8_t>& query, uint32_t* ip) {
  return ParseDnsAnswer(data, len, query, ip, nullptr);
}

DnsResult ParseDnsAnswer(const uint8_t* data, uint32_t len, const std::vector<uint8_t>& query, uint32_t* ip,
                         uint32_t* ttl) {
  if (data == nullptr || len < kHeaderLen || query.size() < kHeaderLen) return DnsResult::kMalformed;
  if (U16(data) != U16(query.data()) || (data[2] & 0x80) == 0) return DnsResult::kMalformed;
  // The question must be echoed exactly (letter case may differ).
  if (U16(data + 4) != 1) return DnsResult::kMalformed;
  const uint32_t question_len = static_cast<uint32_t>(query.size()) - kHeaderLen;
  if (len < kHeaderLen + question_len) return DnsResult::kMalformed;
  for (uint32_t i = 0; i < question_len; ++i) {
    uint8_t a = data[kHeaderLen + i], b = query[kHeaderLen + i];
    if (a >= 'A' && a <= 'Z') a = static_cast<uint8_t>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<uint8_t>(b - 'A' + 'a');
    if (a != b) return DnsResult::kMalformed;
  }
  const uint8_t rcode = data[3] & 0x0F;
  if (rcode == 3) return DnsResult::kNoName;
  if ((data[2] & 0x02) != 0 || rcode != 0) return DnsResult::kServerError;
  const uint16_t answers = U16(data + 6);
  uint32_t pos = kHeaderLen + question_len;
  for (uint16_t i = 0; i < answers; ++i) {
    if (!SkipName(data, len, &pos) || pos + 10 > len) return DnsResult::kMalformed;
    const uint16_t type = U16(data + pos);
    const uint16_t klass = U16(data + pos + 2);
    const uint16_t rdlength = U16(data + pos + 8);
    pos += 10;
    if (pos + rdlength > len) return DnsResult::kMalformed;
    if (type == 1 && klass == 1) {
      if (rdlength != 4) return DnsResult::kMalformed;
      if (ip != nullptr) std::memcpy(ip, data + pos, 4);
      if (ttl != nullptr) *ttl = (uint32_t{U16(data + pos - 6)} << 16) | U16(data + pos - 4);
      return DnsResult::kAddress;
    }
    pos += rdlength;  // a CNAME or another record: look further
  }
  return DnsResult::kNoAddress;
}

uint16_t RandomDnsId() {
  uint16_t id = 0;
  if (getrandom(&id, sizeof id, 0) != static_cast<ssize_t>(sizeof id)) {
    id = static_cast<uint16_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  return id;
}

DnsResult DnsQueryA(uint32_t server, uint16_t port, const char* name, uint32_t limit_ms, uint32_t resend_ms,
                    uint32_t* ip) {
  std::vector<uint8_t> query;
  if (!BuildDnsQuery(name, RandomDnsId(), &query)) return DnsResult::kMalformed;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return DnsResult::kMalformed;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = server;
  to.sin_port = htons(port);
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
  auto next_send = Clock::now();
  DnsResult result = DnsResult::kMalformed;
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline) break;
    if (now >= next_send) {
      sendto(fd, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      next_send = now + std::chrono::milliseconds(resend_ms == 0 ? limit_ms : resend_ms);
    }
    const auto until = std::min(deadline, next_send);
    const int wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count());
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, wait < 1 ? 1 : wait) <= 0) continue;
    uint8_t buf[1500];
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    const ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
    if (n <= 0) continue;
    // Only the queried server and port may answer.
    if (from.sin_addr.s_addr != server || from.sin_port != to.sin_port) continue;
    const DnsResult r = ParseDnsAnswer(buf, static_cast<uint32_t>(n), query, ip);
    if (r == DnsResult::kMalformed) continue;  // not this query's answer
    result = r;
    break;
  }
  close(fd);
  return result;
}

}  // namespace WSESSION
