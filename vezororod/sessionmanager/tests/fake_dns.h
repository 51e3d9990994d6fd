// A scripted name server for the resolver and wire tests, and the DNS
// messages it answers with. The server runs one reader thread on a UDP
// socket of a loopback address; `reply` runs on that thread and must only
// touch what outlives the server. Counting and the accessors take any thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vezororod/sessionmanager/tests/session_test_support.h"

namespace sessiontest {

// The answer to `query` with `ancount` and `records` after the question.
inline std::vector<uint8_t> Answer(const std::vector<uint8_t>& query, uint16_t ancount,
                                   const std::vector<uint8_t>& records, uint8_t flags2 = 0x80,
                                   uint8_t flags3 = 0x00) {
  std::vector<uint8_t> a(query);
  a[2] = static_cast<uint8_t>(flags2 | 0x01);
  a[3] = flags3;
  a[6] = static_cast<uint8_t>(ancount >> 8);
  a[7] = static_cast<uint8_t>(ancount);
  a.insert(a.end(), records.begin(), records.end());
  return a;
}

// A record (TTL 60) whose owner is a pointer to the question's name; an
// `rdlength` of -1 gives the true length of `rdata`.
inline std::vector<uint8_t> ARecord(std::vector<uint8_t> rdata, uint16_t type = 1, uint16_t klass = 1,
                                    int rdlength = -1) {
  const uint16_t len = static_cast<uint16_t>(rdlength < 0 ? rdata.size() : rdlength);
  const uint8_t head[] = {0xC0, 0x0C, 0, static_cast<uint8_t>(type), 0, static_cast<uint8_t>(klass), 0, 0, 0, 60,
                          static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
  // Sized once and filled in place: growing a vector by an insert here makes
  // the optimiser see a copy out of bounds that never happens.
  std::vector<uint8_t> r(sizeof head + rdata.size());
  std::memcpy(r.data(), head, sizeof head);
  if (!rdata.empty()) std::memcpy(r.data() + sizeof head, rdata.data(), rdata.size());
  return r;
}

// The queried name of a query, as dotted text.
inline std::string QName(const std::vector<uint8_t>& q) {
  std::string name;
  for (size_t p = 12; p < q.size() && q[p] != 0 && p + 1 + q[p] <= q.size(); p += 1 + q[p]) {
    if (!name.empty()) name += '.';
    name.append(reinterpret_cast<const char*>(&q[p + 1]), q[p]);
  }
  return name;
}

// Each query goes to `reply`, which answers through `send` (or not at all).
// Queries are counted per name.
class FakeDns {
 public:
  using Send = std::function<void(const std::vector<uint8_t>&)>;
  using Reply = std::function<void(const std::vector<uint8_t>& query, const Send& send, const sockaddr_in& from)>;
  // On 127.0.0.1, a free port.
  explicit FakeDns(Reply reply) : FakeDns("127.0.0.1", 0, std::move(reply)) {}
  // On `ip`:`port` (0: a free port); ok() tells whether it could bind.
  FakeDns(const char* ip, uint16_t port, Reply reply) : reply_(std::move(reply)), port_(port) {
    fd_ = BoundUdp(ip, &port_);
    if (fd_ < 0) return;
    thread_ = std::thread([this] {
      while (!stop_) {
        uint8_t buf[1500];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0) continue;
        std::vector<uint8_t> q(buf, buf + n);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          ++counts_[QName(q)];
        }
        Send send = [this, from](const std::vector<uint8_t>& d) {
          sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
        };
        reply_(q, send, from);
      }
    });
  }
  ~FakeDns() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  FakeDns(const FakeDns&) = delete;
  FakeDns& operator=(const FakeDns&) = delete;

  bool ok() const { return fd_ >= 0; }
  uint16_t port() const { return port_; }
  int Count(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_[name];
  }
  int Total() {
    std::lock_guard<std::mutex> lock(mutex_);
    int total = 0;
    for (auto& [name, n] : counts_) total += n;
    return total;
  }

 private:
  Reply reply_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::map<std::string, int> counts_;
  std::thread thread_;
};

}  // namespace sessiontest
