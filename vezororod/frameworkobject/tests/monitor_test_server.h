// A loopback server for the monitor agent's tests: plays the load balancer
// and the node of the monitoring protocol (4-byte big-endian length, 4-byte
// big-endian type, compact JSON). The test thread drives it step by step:
// accept a connection, read the agent's frames, answer, refuse, stay
// silent, split or merge frames or send bad lengths. Every wait has a
// deadline. One listener per role; 127.0.0.1 only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace monitor_test {

struct Frame {
  uint32_t type = 0;
  std::string body;
};

// Encodes one frame.
std::string EncodeFrame(uint32_t type, const std::string& body);

class MonitorTestServer {
 public:
  MonitorTestServer();
  ~MonitorTestServer();
  MonitorTestServer(const MonitorTestServer&) = delete;
  MonitorTestServer& operator=(const MonitorTestServer&) = delete;

  uint16_t port() const { return port_; }
  // The next connection's descriptor, or -1 when none arrived in time.
  int Accept(int timeout_ms);
  // The next whole frame on `fd`; false on time-out, close or a bad head.
  static bool ReadFrame(int fd, Frame* frame, int timeout_ms);
  static bool SendRaw(int fd, const std::string& bytes);
  static bool SendFrame(int fd, uint32_t type, const std::string& body);
  // True when the peer closed `fd` within the time (data before the close
  // is read and dropped).
  static bool WaitClosed(int fd, int timeout_ms);
  // True when nothing arrives on `fd` for `ms` milliseconds.
  static bool StaysSilent(int fd, int ms);

 private:
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::vector<int> accepted_;
};

}  // namespace monitor_test
