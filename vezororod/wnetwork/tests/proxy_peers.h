// Real peers for the proxy tests and the proxy benchmark: echo servers on
// loopback and private instances of Debian's proxy daemons (dante, microsocks,
// tinyproxy, squid), each with a generated configuration in its own temporary
// folder, on a free loopback port.
//
// Every object owns what it started: the destructor stops the daemon's
// process group, reaps it and removes its folder. The servers' threads are
// internal; the public operations are for the test's own thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace proxytest {

// A fresh folder under $TMPDIR (or /tmp); RemoveTree deletes it and its files.
std::string MakeTempDir(const char* prefix);
void RemoveTree(const std::string& path);

// A loopback TCP port for a server to listen on (nettest::FreeLoopbackPort).
uint16_t FreeTcpPort();

// Full path of an installed program (PATH, then the sbin folders), or "".
std::string FindProgram(const std::string& name);

// Echoes every byte of every TCP connection back, on 127.0.0.1. With
// `answer_get` each connection first takes an HTTP request head and answers
// it with "200 OK", as the target of a GET tunnel does.
class EchoServer {
 public:
  explicit EchoServer(bool answer_get = false);
  ~EchoServer();
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

  uint16_t port() const { return port_; }
  // Connections accepted so far.
  int accepted() const { return accepted_.load(); }
  // The first bytes each connection brought, in order of arrival (at most 64
  // per connection), to show what a proxy passed on before the data.
  std::vector<std::string> first_bytes() const;

 private:
  void Run();
  void Serve(int fd);

  bool answer_get_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::atomic<int> accepted_{0};
  mutable std::mutex first_mutex_;
  std::vector<std::string> first_bytes_;
  std::thread thread_;
};

// Echoes every datagram back to its sender, on 127.0.0.1.
class UdpEchoServer {
 public:
  UdpEchoServer();
  ~UdpEchoServer();
  UdpEchoServer(const UdpEchoServer&) = delete;
  UdpEchoServer& operator=(const UdpEchoServer&) = delete;
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::thread thread_;
};

// One daemon process in its own process group.
class Daemon {
 public:
  Daemon() = default;
  ~Daemon() { Stop(); }
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  // A file or folder laid over another one for the daemon alone.
  struct BindMount {
    std::string source;
    std::string target;
  };

  // Starts argv[0] (a full path) with stdout and stderr going to `log_path`.
  // With `binds` the daemon runs in a mount namespace of its own in which
  // each source is laid over its target; the rest of the machine never sees
  // them (needs root). A bind that fails ends the daemon with a line in its
  // log.
  bool Start(const std::vector<std::string>& argv, const std::string& log_path,
             const std::vector<BindMount>& binds = {});
  // True once 127.0.0.1:port accepts connections; false when the process
  // ended or the limit passed.
  bool WaitListening(uint16_t port, std::chrono::milliseconds limit);
  // Terminates the whole group, waits for it a short while, then kills it;
  // without `graceful` kills it at once.
  void Stop(bool graceful = true);
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

enum class PeerStatus { kStarted, kMissing, kFailed };

// A proxy daemon on 127.0.0.1:port(). Start() returns kMissing (with the
// reason in why()) when the program is not installed: the test then skips.
class ProxyPeer {
 public:
  enum class Kind {
    kDante,             // SOCKS4 and SOCKS5 without authentication, UDP relay
    kDanteUser,         // SOCKS5 with user name and password (a system user)
    kMicrosocks,        // SOCKS5 without authentication
    kMicrosocksUser,    // SOCKS5 with user name and password
    kTinyproxy,         // HTTP CONNECT without authentication
    kTinyproxyBasic,    // HTTP CONNECT with Basic
    kTinyproxyGetOnly,  // refuses CONNECT to ports other than 443
    kSquid,             // HTTP CONNECT without authentication
    kSquidBasic,        // HTTP CONNECT with Basic (any user and password pass)
  };
  struct Credentials {
    std::string user;
    std::string password;
  };

  explicit ProxyPeer(Kind kind, Credentials credentials = {});
  ~ProxyPeer();
  ProxyPeer(const ProxyPeer&) = delete;
  ProxyPeer& operator=(const ProxyPeer&) = delete;

  PeerStatus Start();
  uint16_t port() const { return port_; }
  const std::string& why() const { return why_; }
  const Credentials& credentials() const { return credentials_; }

  // The user dante checks passwords against. It exists only in dante's own
  // mount namespace, where copies of the account files that hold it are laid
  // over /etc/passwd and /etc/shadow; the password is drawn at random once
  // per process.
  static const Credentials& DanteUser();

 private:
  PeerStatus StartOnce();
  void Stop();
  bool IsSquid() const;
  std::string SquidServiceName() const;
  std::string WriteConfig(const std::string& program);

  Kind kind_;
  Credentials credentials_;
  std::string dir_;
  // Root-only folder with dante's copies of the account files.
  std::string accounts_dir_;
  uint16_t port_ = 0;
  std::string why_;
  std::string log_path_;
  Daemon daemon_;
};

// Sends `size` bytes of a fixed pseudo-random pattern through `fd` and reads
// them back. Returns "" when every byte came back in order, else what went
// wrong.
std::string EchoRoundTrip(int fd, size_t size, std::chrono::milliseconds limit);

}  // namespace proxytest
