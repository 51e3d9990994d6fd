// A JACK client of the test's own on a server: the server tells it of every
// port that is registered, so a test can wait for another program's ports
// to appear instead of asking the server again and again.
#pragma once

#include <jack/jack.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace zorvex_test {

class JackPortWatch {
 public:
  // Joins the server named `server` (never starts one); ok() says whether
  // it could.
  JackPortWatch(const std::string& server, const std::string& client_name);
  ~JackPortWatch();
  JackPortWatch(const JackPortWatch&) = delete;
  JackPortWatch& operator=(const JackPortWatch&) = delete;

  bool ok() const { return client_ != nullptr; }
  // The ports whose full names start with `prefix`, sorted by name, as soon
  // as there are at least `count` of them; what there is when `limit`
  // passes first.
  std::vector<std::string> WaitForPorts(const std::string& prefix, size_t count, std::chrono::milliseconds limit);
  bool Connect(const std::string& from, const std::string& to);

 private:
  std::vector<std::string> PortsNow(const std::string& prefix);

  jack_client_t* client_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t registrations_ = 0;  // guarded by mutex_
};

}  // namespace zorvex_test
