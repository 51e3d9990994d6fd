// Drives tools/session_peer.py, the scripted session peer, from a test: it
// starts the peer on a loopback port, sends it JSON commands and waits for
// its JSON events, each wait bounded by a deadline.
//
// One driver per test, used from the test's thread only; a reader thread of
// its own takes the peer's output as it comes, so a peer reporting much
// traffic while the test is busy elsewhere never blocks on a full pipe. The
// destructor asks the peer to quit and reaps it (killing it if it does not
// go).
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <rapidjson/document.h>

namespace sessiontest {

class SessionPeer {
 public:
  using Json = std::shared_ptr<rapidjson::Document>;

  SessionPeer() = default;
  ~SessionPeer();
  SessionPeer(const SessionPeer&) = delete;
  SessionPeer& operator=(const SessionPeer&) = delete;

  // The interpreter the peer runs on (Debian's python3), or empty.
  static std::string Python();
  static std::string Script();

  // Starts the peer and waits for its "listening" event; false (with the
  // reason in Error()) when it does not come within the time-out.
  bool Start(int timeout_ms = 10000);
  uint16_t Port() const { return port_; }
  uint16_t UdpPort() const { return udp_port_; }

  // Sends one command (a JSON object text without "id"; the driver adds
  // one) and waits for its reply; null on time-out. Events that arrive in
  // the meantime are kept for WaitEvent.
  Json Command(const std::string& json_object, int timeout_ms = 5000);
  // True when the command's reply says ok.
  bool Ok(const std::string& json_object, int timeout_ms = 5000);

  // The next event named `name` (earlier events of other names are
  // skipped and dropped); null on time-out.
  Json WaitEvent(const std::string& name, int timeout_ms = 5000);
  // The next "packet" event whose "type" is `type`.
  Json WaitPacket(const std::string& type, int timeout_ms = 5000);

  const std::string& Error() const { return error_; }

 private:
  // Reads what the peer wrote, up to the deadline; false on time-out or end.
  bool ReadLine(std::string* line, int64_t deadline_ms);
  Json NextMessage(int64_t deadline_ms);

  void ReaderLoop();

  pid_t pid_ = -1;
  int to_peer_ = -1;
  int from_peer_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::string> lines_;  // under mutex_
  bool ended_ = false;             // under mutex_
  std::deque<Json> events_;
  int next_id_ = 1;
  uint16_t port_ = 0;
  uint16_t udp_port_ = 0;
  std::string error_;
};

// The string member `key` of an object, or "".
std::string JsonString(const rapidjson::Value& object, const char* key);
// The integer member `key`, or -1.
int64_t JsonInt(const rapidjson::Value& object, const char* key);

}  // namespace sessiontest
