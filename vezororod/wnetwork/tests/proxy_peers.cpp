/*
 * Runs real SOCKS and HTTP proxy daemons as child processes on the loopback interface and supplies
 * TCP and UDP echo servers to reach through them. ProxyPeer finds the program, prepares folders,
 * picks a port, writes a config and hands the command line to Daemon, which forks, waits for the
 * port to accept and later kills the whole process group. The echo servers each run one thread,
 * stopped by a byte on a pipe. EchoRoundTrip pushes a byte pattern through a connected socket and
 * checks what comes back. A peer must stop before its port changes or its folders go.
 */
#include "vezororod/wnetwork/tests/proxy_peers.h"

#include <arpa/inet.h>
#include <crypt.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <memory>
#include <sstream>

#include "vezororod/wnetwork/tests/loopback_port.h"

namespace proxytest {
namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Tells which port the kernel picked for a socket that was bound to port 0.
uint16_t BoundPort(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Sends the whole buffer even on a non-blocking socket: when the send buffer is full it waits up
// to a second for room, then tries again. MSG_NOSIGNAL turns a write to a closed peer into an
// error instead of a SIGPIPE that would end the test process. False means the connection failed,
// possibly after part of the data went out.
bool SendAllBlocking(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd pf{fd, POLLOUT, 0};
      poll(&pf, 1, 1000);
      continue;
    }
    if (k <= 0) return false;
    p += k;
    n -= size_t(k);
  }
  return true;
}

// A file that cannot be opened reads as an empty string, so callers may pass paths of logs that
// were not created.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return bool(out);
}

// Gives each offset a reproducible byte that depends on high bits of the product as well as on the
// offset, so shifted or swapped data shows up. For i = 1, x is 0x9E3779B1; the low byte of x >> 13
// is 0xBB and x >> 24 is 0x9E, so the result is 0xBB ^ 0x9E ^ 1 = 0x24.
uint8_t PatternByte(size_t i) {
  uint32_t x = uint32_t(i) * 2654435761u;
  return uint8_t((x >> 13) ^ (x >> 24) ^ i);
}

}  // namespace

// Returns the new folder's path, or "" on failure. An empty TMPDIR counts as unset.
std::string MakeTempDir(const char* prefix) {
  const char* base = getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/" + prefix + ".XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable buffer with its own terminating
  // zero.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back(0);
  if (mkdtemp(buf.data()) == nullptr) return "";
  return buf.data();
}

// Deletes depth first, since rmdir takes only empty folders. An empty path is accepted because a
// peer that was not started has no folder yet; a path that no longer exists is harmless too.
void RemoveTree(const std::string& path) {
  if (path.empty()) return;
  DIR* d = opendir(path.c_str());
  if (d) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string child = path + "/" + name;
      struct stat st;
      // lstat, not stat: a symbolic link to a folder is unlinked itself, and the folder it points
      // to is not entered.
      if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        RemoveTree(child);
      } else {
        unlink(child.c_str());
      }
    }
    closedir(d);
  }
  rmdir(path.c_str());
}

uint16_t FreeTcpPort() { return nettest::FreeLoopbackPort(SOCK_STREAM); }

// Returns the first executable match, with PATH searched before the fixed folders, or "". The
// fixed ones cover daemons in sbin folders that an ordinary user's PATH may lack, and squid's
// helper programs.
std::string FindProgram(const std::string& name) {
  std::vector<std::string> dirs;
  const char* path = getenv("PATH");
  std::stringstream s(path ? path : "");
  for (std::string d; std::getline(s, d, ':');) dirs.push_back(d);
  for (const char* d : {"/usr/sbin", "/sbin", "/usr/bin", "/usr/lib/squid"}) dirs.push_back(d);
  for (const auto& d : dirs) {
    std::string full = d + "/" + name;
    if (access(full.c_str(), X_OK) == 0) return full;
  }
  return "";
}

// ---- EchoServer -------------------------------------------------------------

EchoServer::EchoServer(bool answer_get) : answer_get_(answer_get) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(listen_fd_, 64);
  port_ = BoundPort(listen_fd_);
  if (pipe2(stop_pipe_, O_CLOEXEC) != 0) stop_pipe_[0] = stop_pipe_[1] = -1;
  // Started last, because Run() uses the listening socket and the pipe at once. The socket already
  // listens here, so a client may connect as soon as the constructor returns.
  thread_ = std::thread([this] { Run(); });
}

// The byte wakes the poll in Run(). The descriptors are closed after the join, so the thread
// cannot use a number that has been closed and given to something else.
EchoServer::~EchoServer() {
  char c = 0;
  ssize_t ignored = write(stop_pipe_[1], &c, 1);
  (void)ignored;
  thread_.join();
  close(listen_fd_);
  close(stop_pipe_[0]);
  close(stop_pipe_[1]);
}

// Returns a copy taken under the lock, as the server thread may still be appending. There is one
// entry per accepted connection, in order of acceptance, and it stays empty until that connection
// sends something.
std::vector<std::string> EchoServer::first_bytes() const {
  std::lock_guard<std::mutex> lock(first_mutex_);
  return first_bytes_;
}

void EchoServer::Run() {
  // State of one open connection. The index names its entry in first_bytes_, which outlives the
  // connection; the descriptor could not serve for that, as its number is reused after a close.
  struct Conn {
    size_t index;
    std::string head;  // request head still being read (answer_get)
    bool head_done;
  };
  std::map<int, Conn> conns;
  char buf[65536];
  for (;;) {
    // Rebuilt on each pass with the pipe and the listener at fixed places 0 and 1, so connections
    // start at 2. A connection accepted in this pass is first polled in the next one. Accepting
    // comes before the loop that closes connections, so a new descriptor cannot take a number
    // still listed here.
    std::vector<pollfd> fds = {{stop_pipe_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    for (const auto& c : conns) fds.push_back({c.first, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        SetNonBlocking(fd);
        std::lock_guard<std::mutex> lock(first_mutex_);
        // Without answer_get_ the head counts as done from the start and every byte is echoed. The
        // index is taken before emplace_back(), so it equals the position of the entry added next.
        conns[fd] = Conn{first_bytes_.size(), "", !answer_get_};
        first_bytes_.emplace_back();
        ++accepted_;
      }
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      int fd = fds[i].fd;
      Conn& c = conns[fd];
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // Zero is the peer's orderly close, a negative value a real error; both end the connection.
      if (n <= 0) {
        close(fd);
        conns.erase(fd);
        continue;
      }
      {
        std::lock_guard<std::mutex> lock(first_mutex_);
        std::string& first = first_bytes_[c.index];
        // Keeps at most the first 64 bytes, whatever the sizes of the reads: with 40 stored and 50
        // arriving, min(50, 24) adds 24. A request head is recorded here too, before it is parsed.
        if (first.size() < 64) first.append(buf, std::min<size_t>(size_t(n), 64 - first.size()));
      }
      const char* data = buf;
      size_t length = size_t(n);
      if (!c.head_done) {
        // The head may arrive in pieces, even with the blank line split between two reads, so the
        // search runs over all that was collected. The method and target are not looked at: any
        // head that ends in a blank line gets the 200 answer.
        c.head.append(buf, length);
        size_t end = c.head.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        static const char kOk[] = "HTTP/1.1 200 OK\r\n\r\n";
        SendAllBlocking(fd, kOk, sizeof kOk - 1);
        c.head_done = true;
        // Bytes that came in the same read after the four-byte terminator already belong to the
        // payload, so they are echoed after the answer; dropping them would leave the client
        // waiting.
        std::string rest = c.head.substr(end + 4);
        if (!rest.empty()) SendAllBlocking(fd, rest.data(), rest.size());
        continue;
      }
      if (!SendAllBlocking(fd, data, length)) {
        close(fd);
        conns.erase(fd);
      }
    }
  }
  for (const auto& c : conns) close(c.first);
}

// ---- UdpEchoServer ------------------------------------------------------------

UdpEchoServer::UdpEchoServer() {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  port_ = BoundPort(fd_);
  if (pipe2(stop_pipe_, O_CLOEXEC) != 0) stop_pipe_[0] = stop_pipe_[1] = -1;
  // Answers each datagram to the address it came from, empty ones included. An interrupted poll
  // leaves revents at zero, so the pass falls through to the next poll. The buffer is larger than
  // any UDP payload over IPv4, so nothing is cut off.
  thread_ = std::thread([this] {
    char buf[65536];
    for (;;) {
      pollfd fds[2] = {{stop_pipe_[0], POLLIN, 0}, {fd_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
      if (fds[0].revents) break;
      if (!(fds[1].revents & POLLIN)) continue;
      sockaddr_in from{};
      socklen_t from_length = sizeof from;
      ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
      if (n >= 0) sendto(fd_, buf, size_t(n), 0, reinterpret_cast<sockaddr*>(&from), from_length);
    }
  });
}

UdpEchoServer::~UdpEchoServer() {
  char c = 0;
  ssize_t ignored = write(stop_pipe_[1], &c, 1);
  (void)ignored;
  thread_.join();
  close(fd_);
  close(stop_pipe_[0]);
  close(stop_pipe_[1]);
}

// ---- Daemon -----------------------------------------------------------------

namespace {

// In a freshly forked child (only async-signal-safe calls): a mount
// namespace of its own, detached from the parent's so that nothing mounted
// here propagates back, then the binds. False after a line on stderr.
bool EnterPrivateMounts(const std::vector<Daemon::BindMount>& binds) {
  // The reason is taken from errno before the first write, which could change it. Start() has
  // already pointed descriptor 2 at the log when there is one, so the line ends up in the output
  // that ProxyPeer reports.
  auto fail = [](const char* what, const char* path) {
    const char* reason = strerror(errno);
    for (const char* part : {"zorvex test peer: ", what, " ", path, ": ", reason, "\n"}) {
      ssize_t ignored = write(2, part, strlen(part));
      (void)ignored;
    }
    return false;
  };
  if (unshare(CLONE_NEWNS) != 0) return fail("unshare", "mount namespace");
  // A new namespace starts as a copy whose mounts may still share events with the parent's. This
  // has to come before the binds, or they could appear in the whole machine.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return fail("private", "/");
  for (const auto& b : binds) {
    if (mount(b.source.c_str(), b.target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return fail("bind over", b.target.c_str());
    }
  }
  return true;
}

}  // namespace

// True means only that the fork worked. A program that cannot be executed shows up later, when
// WaitListening() finds the child gone. The first argument must be a path, as execv does not
// search PATH.
bool Daemon::Start(const std::vector<std::string>& argv, const std::string& log_path,
                   const std::vector<BindMount>& binds) {
  // Points into the caller's strings without copying them. It is filled before the fork, so the
  // child has nothing to allocate for it.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  pid_t pid = fork();
  if (pid == 0) {
    // Makes the child the leader of its own process group, so that Stop() reaches its helpers and
    // not the test process.
    setpgid(0, 0);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    if (log >= 0) {
      // The duplicates do not inherit close-on-exec, so the daemon keeps its output while the
      // original log descriptor closes at exec.
      dup2(log, 1);
      dup2(log, 2);
    }
    // After the redirection, so that a failure is logged, and before exec, so that the daemon sees
    // the bound files from its first read.
    if (!binds.empty() && !EnterPrivateMounts(binds)) _exit(126);
    execv(args[0], args.data());
    _exit(127);
  }
  if (log >= 0) close(log);
  if (pid < 0) return false;
  setpgid(pid, pid);  // also here, so Stop() can signal the group at once
  pid_ = pid;
  return true;
}

// Tries to connect every 10 ms until it succeeds, the child exits or the limit passes. The daemon
// therefore sees one connection that opens and closes without data. After a timeout the child
// still runs, and the caller must call Stop().
bool Daemon::WaitListening(uint16_t port, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    int status;
    if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child has been reaped and its number may be reused, so it is forgotten here; Stop()
      // then does nothing.
      pid_ = -1;
      return false;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(port);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Asks the group to end and polls for up to 3 seconds; without `graceful` the deadline is already
// reached, and it goes straight to SIGKILL. Calling it again, or with nothing started, has no
// effect.
void Daemon::Stop(bool graceful) {
  if (pid_ <= 0) return;
  if (graceful) kill(-pid_, SIGTERM);
  auto deadline = Clock::now() + (graceful ? std::chrono::seconds(3) : std::chrono::seconds(0));
  bool reaped = false;
  while (Clock::now() < deadline) {
    int status;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
      reaped = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Helpers the daemon forked stay in its group: make sure none outlives it.
  kill(-pid_, SIGKILL);
  // After SIGKILL the child is about to end, so a blocking wait is fine. Skipping it would leave a
  // zombie.
  if (!reaped) {
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
}

// ---- ProxyPeer ----------------------------------------------------------------

namespace {

// Kinds that share a program differ in the config or arguments that StartOnce() gives it.
const char* ProgramName(ProxyPeer::Kind kind) {
  switch (kind) {
    case ProxyPeer::Kind::kDante:
    case ProxyPeer::Kind::kDanteUser:
      return "danted";
    case ProxyPeer::Kind::kMicrosocks:
    case ProxyPeer::Kind::kMicrosocksUser:
      return "microsocks";
    case ProxyPeer::Kind::kTinyproxy:
    case ProxyPeer::Kind::kTinyproxyBasic:
    case ProxyPeer::Kind::kTinyproxyGetOnly:
      return "tinyproxy";
    case ProxyPeer::Kind::kSquid:
    case ProxyPeer::Kind::kSquidBasic:
      return "squid";
  }
  return "";
}

// Whether this process may give a child a mount namespace of its own whose
// mounts stay out of the machine's: root, a container that allows it, and
// "/" a mount point (in a plain chroot it is not, and its propagation cannot
// be cut). Asked once; when it may not, `why` says which of these failed.
bool CanUsePrivateMounts(std::string* why) {
  // The trial runs in a child, so the test process keeps its own namespace. The exit status names
  // the failed step: 1 for unshare, 2 for the mount; 3 stands for a fork that failed or a child
  // that did not exit normally. The static keeps the answer for later calls.
  static const int failed_step = [] {
    pid_t pid = fork();
    if (pid == 0) {
      if (unshare(CLONE_NEWNS) != 0) _exit(1);
      _exit(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ? 0 : 2);
    }
    if (pid < 0) return 3;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
  }();
  switch (failed_step) {
    case 0:
      return true;
    case 1:
      *why = "no private mount namespace for dante's test account: unshare(CLONE_NEWNS) was refused "
             "(it needs CAP_SYS_ADMIN)";
      return false;
    case 2:
      *why = "no private mount namespace for dante's test account: \"/\" cannot be made private, as in a "
             "plain chroot, whose \"/\" is not a mount point (bind-mount the chroot onto itself, or run "
             "in a container)";
      return false;
    default:
      *why = "no private mount namespace for dante's test account: the check could not run";
      return false;
  }
}

// `text` without the lines of the account `name`, so that a stale account
// of that name on the machine cannot shadow the one added after it.
std::string WithoutAccount(const std::string& text, const std::string& name) {
  std::stringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    // The colon is part of the comparison, so for "zorvexsocks" 12 characters are compared and an
    // account "zorvexsocks2" stays. Each kept line gets a newline, so an entry appended to the
    // result starts on a line of its own.
    if (line.compare(0, name.size() + 1, name + ":") == 0) continue;
    out += line + "\n";
  }
  return out;
}

// A user id no account of `passwd` has, from the range Debian leaves to
// local system accounts.
unsigned FreeUid(const std::string& passwd) {
  std::set<unsigned> taken;
  std::stringstream in(passwd);
  for (std::string line; std::getline(in, line);) {
    size_t a = line.find(':');
    size_t b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    // The id is the third field: in "daemon:x:1:1:" the colons sit at 6 and 8, and strtoul reads
    // "1" from position 9 and stops at the next colon.
    taken.insert(unsigned(strtoul(line.c_str() + b + 1, nullptr, 10)));
  }
  // Searches downwards: with 999 and 998 taken the result is 997.
  unsigned uid = 999;
  while (uid > 100 && taken.count(uid)) --uid;
  return uid;
}

// The system's default password hash (yescrypt on Debian) of `password`
// with a fresh salt, or "".
std::string HashPassword(const std::string& password) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // The null prefix selects the library's default method, and the null random bytes make it take
  // the salt from the system.
  if (crypt_gensalt_rn(nullptr, 0, nullptr, 0, setting, sizeof setting) == nullptr) return "";
  auto data = std::make_unique<crypt_data>();
  const char* hash = crypt_rn(password.c_str(), setting, data.get(), sizeof(crypt_data));
  // A result that begins with '*' is crypt's failure marker and not a hash; stored in the shadow
  // file it would match no password.
  return hash != nullptr && hash[0] != '*' ? hash : "";
}

// Dante checks user names and passwords against the system's accounts. Its
// test user lives only in copies of /etc/passwd and /etc/shadow that dante
// sees in its own mount namespace: the machine never holds the account,
// and nothing is left to remove when a test ends or dies.
bool WriteDanteAccounts(const std::string& folder, std::vector<Daemon::BindMount>* binds,
                        std::string* why) {
  const ProxyPeer::Credentials& user = ProxyPeer::DanteUser();
  if (geteuid() != 0) {
    *why = "dante's user name method needs root to check system passwords";
    return false;
  }
  // Checked before any file is written; on refusal it has already filled in `why`.
  if (!CanUsePrivateMounts(why)) return false;
  const std::string passwd = WithoutAccount(ReadFile("/etc/passwd"), user.user);
  const std::string shadow = WithoutAccount(ReadFile("/etc/shadow"), user.user);
  const std::string hash = HashPassword(user.password);
  if (passwd.empty() || hash.empty()) {
    *why = "cannot read /etc/passwd or hash a password";
    return false;
  }
  const std::string passwd_copy = folder + "/passwd";
  const std::string shadow_copy = folder + "/shadow";
  const bool written =
      WriteFile(passwd_copy, passwd + user.user + ":x:" + std::to_string(FreeUid(passwd)) +
                                 ":65534:zorvex proxy tests:/nonexistent:/usr/sbin/nologin\n") &&
      WriteFile(shadow_copy, shadow + user.user + ":" + hash + ":19000:0:99999:7:::\n");
  // The copies keep the originals' modes: danted drops to "nobody" while
  // it runs and reads the user table then.
  chmod(passwd_copy.c_str(), 0644);
  chmod(shadow_copy.c_str(), 0600);
  if (!written) {
    *why = "cannot write dante's account files";
    return false;
  }
  // Added only once both copies are complete. Daemon::Start() applies them in the child, in this
  // order.
  binds->push_back({passwd_copy, "/etc/passwd"});
  binds->push_back({shadow_copy, "/etc/shadow"});
  // A name-service cache would answer from the machine's own tables.
  struct stat st;
  const std::string empty = folder + "/empty";
  // An empty folder over /run/nscd hides the cache's socket, so lookups fall back to the bound
  // files. Where the folder does not exist there is nothing to cover, and mkdir is not reached.
  if (stat("/run/nscd", &st) == 0 && S_ISDIR(st.st_mode) && mkdir(empty.c_str(), 0755) == 0) {
    binds->push_back({empty, "/run/nscd"});
  }
  return true;
}

}  // namespace

const ProxyPeer::Credentials& ProxyPeer::DanteUser() {
  // Made once per process, so the account written for the daemon and the credentials a peer
  // presents agree. getrandom may deliver fewer bytes than asked, hence the loop; a real error
  // aborts instead of going on with a predictable password.
  static const Credentials user = [] {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[20] = {};
    size_t got = 0;
    while (got < sizeof random) {
      ssize_t n = getrandom(random + got, sizeof random - got, 0);
      if (n > 0) got += size_t(n);
      else if (errno != EINTR) abort();
    }
    std::string password;
    // The divisor is 62, leaving out the terminating zero: a byte of 200 gives index 14, the
    // letter 'o'.
    for (unsigned char r : random) password += kLetters[r % (sizeof kLetters - 1)];
    return Credentials{"zorvexsocks", password};
  }();
  return user;
}

ProxyPeer::ProxyPeer(Kind kind, Credentials credentials)
    : kind_(kind), credentials_(std::move(credentials)) {
  // Replaces whatever the caller passed, because the account files are written for DanteUser()
  // alone.
  if (kind_ == Kind::kDanteUser) credentials_ = DanteUser();
}

ProxyPeer::~ProxyPeer() {
  // First, as the daemon may still write into the folders removed next.
  Stop();
  RemoveTree(dir_);
  RemoveTree(accounts_dir_);
}

bool ProxyPeer::IsSquid() const {
  return kind_ == Kind::kSquid || kind_ == Kind::kSquidBasic;
}

// Depends on port_, so the segments of an earlier run can be found only until StartOnce() picks a
// new port.
std::string ProxyPeer::SquidServiceName() const { return "zorvex" + std::to_string(port_); }

void ProxyPeer::Stop() {
  if (!IsSquid()) {
    daemon_.Stop();
    return;
  }
  // Squid takes seconds to shut down politely and keeps no state worth it;
  // killed, it leaves its shared memory segments, named after the service.
  daemon_.Stop(false);
  DIR* d = opendir("/dev/shm");
  if (d == nullptr) return;
  // The hyphen ends the port number: the prefix "zorvex4012-" does not match a segment of
  // "zorvex40123".
  std::string prefix = SquidServiceName() + "-";
  while (dirent* e = readdir(d)) {
    if (strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) {
      unlink(("/dev/shm/" + std::string(e->d_name)).c_str());
    }
  }
  closedir(d);
}

PeerStatus ProxyPeer::Start() {
  // A port found free may be taken by someone else before the daemon binds
  // it; one more try with another port covers that.
  PeerStatus status = StartOnce();
  // kMissing is not retried, since another port would not help. After two failures why_ describes
  // the second.
  if (status == PeerStatus::kFailed) status = StartOnce();
  return status;
}

PeerStatus ProxyPeer::StartOnce() {
  std::string program = FindProgram(ProgramName(kind_));
  if (program.empty()) {
    why_ = std::string(ProgramName(kind_)) + " is not installed";
    return PeerStatus::kMissing;
  }
  if (kind_ == Kind::kSquidBasic && FindProgram("basic_fake_auth").empty()) {
    why_ = "squid's basic_fake_auth helper is not installed";
    return PeerStatus::kMissing;
  }
  // Clears away the previous attempt while port_ still has its old value, which squid's cleanup
  // needs.
  Stop();
  RemoveTree(dir_);
  RemoveTree(accounts_dir_);
  accounts_dir_.clear();
  std::vector<Daemon::BindMount> binds;
  if (kind_ == Kind::kDanteUser) {
    // Its own folder (mkdtemp makes it 0700): the daemon's folder below is
    // open to every user.
    accounts_dir_ = MakeTempDir("zorvex-accounts");
    if (accounts_dir_.empty()) {
      why_ = "no temporary folder";
      return PeerStatus::kFailed;
    }
    // Missing rights count as kMissing, so Start() does not try again.
    if (!WriteDanteAccounts(accounts_dir_, &binds, &why_)) return PeerStatus::kMissing;
  }
  dir_ = MakeTempDir("zorvex-proxy");
  if (dir_.empty()) {
    why_ = "no temporary folder";
    return PeerStatus::kFailed;
  }
  // Daemons started as root drop to their own users, which must still write
  // their logs here.
  chmod(dir_.c_str(), 0777);
  // Chosen before WriteConfig(), which puts it into the file, and before the arguments that carry
  // it.
  port_ = FreeTcpPort();
  log_path_ = dir_ + "/output.log";
  std::string config = WriteConfig(program);
  std::vector<std::string> argv;
  switch (kind_) {
    case Kind::kDante:
    case Kind::kDanteUser:
      argv = {program, "-f", config, "-p", dir_ + "/danted.pid", "-N", "1"};
      break;
    case Kind::kMicrosocks:
      argv = {program, "-i", "127.0.0.1", "-p", std::to_string(port_)};
      break;
    case Kind::kMicrosocksUser:
      argv = {program, "-i", "127.0.0.1", "-p", std::to_string(port_), "-u", credentials_.user,
              "-P", credentials_.password};
      break;
    case Kind::kTinyproxy:
    case Kind::kTinyproxyBasic:
    case Kind::kTinyproxyGetOnly:
      // -d keeps tinyproxy in the foreground, as -N does for squid below. A daemon that forked and
      // let its first process exit would look dead to WaitListening().
      argv = {program, "-d", "-c", config};
      break;
    case Kind::kSquid:
    case Kind::kSquidBasic:
      // A service name of its own keeps its shared memory apart from other
      // instances running at the same time.
      argv = {program, "-N", "-n", SquidServiceName(), "-f", config};
      break;
  }
  if (!daemon_.Start(argv, log_path_, binds) || !daemon_.WaitListening(port_, std::chrono::seconds(10))) {
    // Stopped before its logs are read, so they are no longer growing. Those that this program
    // does not write add nothing to the message.
    Stop();
    why_ = std::string(ProgramName(kind_)) + " did not start; its output:\n" + ReadFile(log_path_);
    for (const char* extra : {"/danted.log", "/cache.log", "/tinyproxy.log"}) {
      why_ += ReadFile(dir_ + extra);
    }
    return PeerStatus::kFailed;
  }
  return PeerStatus::kStarted;
}

// Writes the file for this kind into dir_ and returns its path. The user settings are added only
// for root, as other users cannot switch accounts. Microsocks takes its settings as arguments, so
// it gets "" and no file.
std::string ProxyPeer::WriteConfig(const std::string& program) {
  bool root = geteuid() == 0;
  std::string port = std::to_string(port_);
  std::string path;
  std::string text;
  switch (kind_) {
    case Kind::kDante:
    case Kind::kDanteUser:
      path = dir_ + "/danted.conf";
      text = "logoutput: " + dir_ + "/danted.log\n"
             "internal: 127.0.0.1 port = " + port + "\n"
             "external: 127.0.0.1\n"
             "clientmethod: none\n"
             "socksmethod: " + std::string(kind_ == Kind::kDanteUser ? "username" : "none") + "\n" +
             (root ? "user.privileged: root\nuser.unprivileged: nobody\n" : "") +
             "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
             "socks pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n"
             "  command: connect udpassociate udpreply\n}\n";
      break;
    case Kind::kTinyproxy:
    case Kind::kTinyproxyBasic:
    case Kind::kTinyproxyGetOnly:
      path = dir_ + "/tinyproxy.conf";
      text = std::string(root ? "User nobody\nGroup nogroup\n" : "") +
             "Port " + port + "\n"
             "Listen 127.0.0.1\n"
             "Timeout 30\n"
             "LogFile \"" + dir_ + "/tinyproxy.log\"\n"
             "LogLevel Info\n"
             "PidFile \"" + dir_ + "/tinyproxy.pid\"\n"
             "MaxClients 50\n"
             "Allow 127.0.0.1\n";
      if (kind_ == Kind::kTinyproxyBasic) {
        text += "BasicAuth " + credentials_.user + " " + credentials_.password + "\n";
      }
      // Once one ConnectPort is listed, tinyproxy refuses CONNECT to all others; without such a
      // line it allows any port. Plain requests are not affected.
      if (kind_ == Kind::kTinyproxyGetOnly) text += "ConnectPort 443\n";
      break;
    case Kind::kSquid:
    case Kind::kSquidBasic:
      path = dir_ + "/squid.conf";
      text = "http_port 127.0.0.1:" + port + "\n"
             "pid_filename " + dir_ + "/squid.pid\n"
             "cache_log " + dir_ + "/cache.log\n"
             "access_log " + dir_ + "/access.log\n"
             "cache_store_log none\n"
             "netdb_filename none\n"
             "coredump_dir " + dir_ + "\n"
             "cache deny all\n"
             "cache_mem 8 MB\n"
             "pinger_enable off\n"
             "icp_port 0\n"
             "htcp_port 0\n"
             "shutdown_lifetime 0 seconds\n"
             "dns_nameservers 127.0.0.1\n"
             "acl local src 127.0.0.0/8\n";
      if (root) text += "cache_effective_user proxy\n";
      if (kind_ == Kind::kSquid) {
        text += "http_access allow local\n";
      } else {
        // This helper accepts any name and password, so the peer tests that credentials are sent,
        // not that they are right. The scheme has to be configured before the proxy_auth acl that
        // relies on it.
        text += "auth_param basic program " + FindProgram("basic_fake_auth") + "\n"
                "auth_param basic children 2\n";
        text += "acl authed proxy_auth REQUIRED\nhttp_access allow local authed\n";
      }
      // Squid applies the first http_access line that matches, so this must stay last. The names
      // on one line must all match, which is why "local authed" demands both.
      text += "http_access deny all\n";
      break;
    case Kind::kMicrosocks:
    case Kind::kMicrosocksUser:
      return "";
  }
  (void)program;
  WriteFile(path, text);
  return path;
}

// ---- EchoRoundTrip ------------------------------------------------------------

std::string EchoRoundTrip(int fd, size_t size, std::chrono::milliseconds limit) {
  // Returns "" on success, otherwise a description of the failure. Sending and receiving are
  // interleaved: sending everything first could fill the buffers both ways, with the echo side
  // blocked on its own send and no longer reading. A size of 0 succeeds at once.
  auto deadline = Clock::now() + limit;
  std::vector<char> out(size);
  for (size_t i = 0; i < size; ++i) out[i] = char(PatternByte(i));
  size_t sent = 0, received = 0;
  char buf[65536];
  while (received < size) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      return "timed out after sending " + std::to_string(sent) + " and receiving " +
             std::to_string(received) + " of " + std::to_string(size) + " bytes";
    }
    // POLLOUT is dropped once all is sent; a writable socket would otherwise make every poll
    // return immediately and spin.
    pollfd p{fd, short(POLLIN | (sent < size ? POLLOUT : 0)), 0};
    if (poll(&p, 1, int(left.count())) <= 0) continue;
    if ((p.revents & POLLOUT) && sent < size) {
      ssize_t n = send(fd, out.data() + sent, std::min<size_t>(size - sent, 16384),
                       MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) sent += size_t(n);
    }
    // Hangups and errors go to recv as well, so that they are reported as a close or a failure
    // instead of lasting until the deadline.
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0) return "connection closed after " + std::to_string(received) + " bytes came back";
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        return std::string("receive failed: ") + strerror(errno);
      }
      for (ssize_t i = 0; i < n; ++i) {
        // The size check comes first: it stops the comparison from running past `out` and reports
        // surplus bytes that arrive with the last expected ones.
        if (received + size_t(i) >= size || buf[i] != out[received + size_t(i)]) {
          char msg[160];
          snprintf(msg, sizeof msg, "byte %zu came back as 0x%02x", received + size_t(i),
                   unsigned(uint8_t(buf[i])));
          return msg;
        }
      }
      received += size_t(n);
    }
  }
  return "";
}

}  // namespace proxytest
