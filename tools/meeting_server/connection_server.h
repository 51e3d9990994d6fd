// A loopback TCP listener of the meeting service with one thread of its own
// that accepts connections and hands each readable connection to the
// owner's OnReadable. The service's side servers (the update check, the
// configuration center) differ only in what they read and answer.
//
// Threads: Start and Stop on the owner's thread; OnReadable on the
// server's thread. An owner calls Stop() in its own destructor, since the
// thread calls into the owner's members until it is joined.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <thread>

namespace meetingserver {

class ConnectionServer {
 public:
  virtual ~ConnectionServer() { Stop(); }
  ConnectionServer(const ConnectionServer&) = delete;
  ConnectionServer& operator=(const ConnectionServer&) = delete;

  // Listens on `ip` (dotted IPv4) and `port` (0: any free port) and starts
  // the thread; false with a reason in LastError.
  bool Start(const std::string& ip, uint16_t port);
  // Joins the thread and closes every connection; again: nothing.
  void Stop();
  uint16_t Port() const { return port_; }
  const std::string& LastError() const { return error_; }

 protected:
  // `name` starts the server's log lines.
  explicit ConnectionServer(const char* name) : name_(name) {}

  struct Connection {
    std::string in;  // bytes read and not yet taken
    bool answered = false;
  };
  // One readable moment of `fd`: false when the connection is to be closed.
  virtual bool OnReadable(int fd, Connection& conn) = 0;
  // Once the port is known, before the thread starts.
  virtual void OnListening(const std::string& /*ip*/) {}
  // Writes all of `data`; false when the peer went away.
  static bool SendAll(int fd, const std::string& data);

 private:
  void Run();

  const char* const name_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::string error_;
  std::map<int, Connection> connections_;  // server thread
  std::thread thread_;
};

}  // namespace meetingserver
