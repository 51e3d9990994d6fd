// Helpers shared by the QoS layer's tests: a log capture, a hand-driven
// clock, a temporary data folder and a recorder of the messages a QoS
// client sends.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_clock.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_log.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_msg.h"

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

// Read by the QoS timer's thread while a test moves it: atomic.
class ManualClock final : public avqos_transfer::IAVQosClock {
 public:
  explicit ManualClock(uint32_t start = 100000) : now_(start) {}
  uint32_t NowMs() override { return now_.load(); }
  void Advance(uint32_t ms) { now_.fetch_add(ms); }
  void Set(uint32_t ms) { now_.store(ms); }

 private:
  std::atomic<uint32_t> now_;
};

std::vector<uint8_t> RandomBytes(uint32_t seed, size_t len);

// Points the data folder (ZORVEX_DATA_DIR) at a fresh temporary folder
// while alive; removes it and restores the variable afterwards.
class TempDataDir {
 public:
  TempDataDir();
  ~TempDataDir();
  TempDataDir(const TempDataDir&) = delete;
  TempDataDir& operator=(const TempDataDir&) = delete;
  const std::string& Path() const { return path_; }
  // The file's path inside the folder.
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& text) const;
  std::string Read(const std::string& name) const;
  std::vector<std::string> Entries() const;

 private:
  std::string path_;
  bool had_old_ = false;
  std::string old_;
};

// Records what a QoS client hands its IAVQosMsgCallback, from any thread.
class MsgRecorder : public avqos_transfer::IAVQosMsgCallback {
 public:
  void OnQosData(const uint8_t* data, uint32_t len, const char*, const char*) override;
  void OnDataUnit(int media_type, const uint8_t* data, uint32_t len, const char*, const char*) override;
  std::vector<std::vector<uint8_t>> Units() const;
  std::vector<std::vector<uint8_t>> Qos() const;
  // QoS messages whose byte 0 is `head` (0x23 NACK, 0x33 round trip, ...;
  // a state's byte 0 varies with its flags, so states match on kind 2).
  std::vector<std::vector<uint8_t>> QosOfKind(uint8_t head) const;
  std::vector<std::vector<uint8_t>> States() const;
  void Clear();
  int last_media_type = 0;

 private:
  mutable std::mutex mutex_;
  std::vector<std::vector<uint8_t>> units_;
  std::vector<std::vector<uint8_t>> qos_;
};

}  // namespace avqostest
