// A proxy that follows a script, for the replies real proxies will not
// produce: odd reply codes and address types, replies split into single
// bytes, silence, a close in mid-reply. Each accepted connection runs the
// next script; what each connection sent is recorded.
//
// Owned by the test; its thread is internal. received() and connections()
// are read after Finish(), which waits a short while for the scripts to end
// and then stops the thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace proxytest {

struct Step {
  enum Kind {
    kRead,        // read exactly `count` bytes
    kReadHead,    // read up to and including an empty line (HTTP)
    kWrite,       // send `bytes` in one call
    kWriteSplit,  // send `bytes` one byte at a time, pausing between
    kEcho,        // echo until the client closes
    kWaitClose,   // say nothing until the client closes
    kClose,       // close now
  };
  Kind kind;
  std::string bytes;
  size_t count = 0;
};

inline Step Read(size_t n) { return {Step::kRead, "", n}; }
inline Step ReadHead() { return {Step::kReadHead, "", 0}; }
inline Step Write(std::string bytes) { return {Step::kWrite, std::move(bytes), 0}; }
inline Step WriteSplit(std::string bytes) { return {Step::kWriteSplit, std::move(bytes), 0}; }
inline Step Echo() { return {Step::kEcho, "", 0}; }
inline Step WaitClose() { return {Step::kWaitClose, "", 0}; }
inline Step Close() { return {Step::kClose, "", 0}; }

using Script = std::vector<Step>;

class ScriptedProxy {
 public:
  explicit ScriptedProxy(std::vector<Script> scripts);
  ~ScriptedProxy();
  ScriptedProxy(const ScriptedProxy&) = delete;
  ScriptedProxy& operator=(const ScriptedProxy&) = delete;

  uint16_t port() const { return port_; }
  // Waits up to two seconds for every script to end, then stops.
  void Finish();
  // What each connection sent, in order of connection.
  std::vector<std::string> received() const;
  // Connections accepted, scripted or not.
  int connections() const;

 private:
  void Run();
  // False when the proxy is stopping or the client closed.
  bool RunStep(int fd, const Step& step, std::string* received);
  bool WaitReadable(int fd);

  std::vector<Script> scripts_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable done_cv_;
  bool scripts_done_ = false;
  int connections_ = 0;
  std::vector<std::string> received_;
  std::thread thread_;
};

}  // namespace proxytest
