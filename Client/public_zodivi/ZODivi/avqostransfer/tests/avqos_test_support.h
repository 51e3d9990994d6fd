// Helpers shared by the QoS layer's tests: a log capture and a hand-driven
// clock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_clock.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_log.h"

namespace avqostest {

// Collects the QoS layer's log lines while it lives (one at a time).
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::string> Lines() const;
  // True when some line contains `text`.
  bool Contains(const std::string& text) const;
  size_t Count(const std::string& text) const;
  void Clear();

 private:
  static void Sink(const char* text);
  avqos_transfer::AVQosLogSink previous_;
};

class ManualClock final : public avqos_transfer::IAVQosClock {
 public:
  explicit ManualClock(uint32_t start = 100000) : now_(start) {}
  uint32_t NowMs() override { return now_; }
  void Advance(uint32_t ms) { now_ += ms; }
  void Set(uint32_t ms) { now_ = ms; }

 private:
  uint32_t now_;
};

std::vector<uint8_t> RandomBytes(uint32_t seed, size_t len);

}  // namespace avqostest
