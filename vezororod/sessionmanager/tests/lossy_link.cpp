/*
 * Forks a child that builds a lossy, delayed loopback link, runs the caller's work on it and
 * reports back to the parent. Two things come back: text through a pipe, whose first line names
 * the link, and the outcome as the exit status. The child tries netem first. If that cannot be set
 * up, iptables rules drop packets and DelayLine holds the rest through a netfilter queue, spoken
 * to with QueueMessage. A probe checks the delay on either path before the work starts. The order
 * matters: namespace first, then the loopback setup, then the link, then the probe.
 */
#include "vezororod/sessionmanager/tests/lossy_link.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/netfilter.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netfilter/nfnetlink_queue.h>
#include <linux/netlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

namespace sessiontest {
namespace {

// The child's exit status carries the outcome to the parent. Any other status, or death by a
// signal, counts as failed there.
constexpr int kExitPassed = 0;
constexpr int kExitFailed = 1;
constexpr int kExitSkipped = 2;
// The same number must reach the kernel twice: in each QueueMessage header and in the NFQUEUE
// rule.
constexpr uint16_t kQueue = 7;

// NLMSG_OK with its sizes compared as unsigned: the macro compares the
// header's unsigned length with the int it is given.
bool MessageFits(const nlmsghdr* head, int left) {
  // The size of the remaining bytes is tested first, so nlmsg_len is not read from beyond the
  // received data.
  return left >= static_cast<int>(sizeof(nlmsghdr)) && head->nlmsg_len >= sizeof(nlmsghdr) &&
         head->nlmsg_len <= static_cast<uint32_t>(left);
}

// Microseconds on the monotonic clock, so a change of the wall clock cannot move deadlines or due
// times.
int64_t SteadyUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// A pipe may take part of the text at a time, so the loop goes on from where the last write ended.
// An error ends it and drops the rest.
void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Reports through the pipe (and stderr unless it passed), then leaves
// without running the exit handlers of the image it shares with the parent.
[[noreturn]] void Finish(int fd, int code, const std::string& text) {
  // The text goes out before the exit, so the parent still finds it in the pipe after it has
  // reaped the child.
  WriteAll(fd, text);
  if (code != kExitPassed && !text.empty()) WriteAll(STDERR_FILENO, "lossy link child: " + text + "\n");
  close(fd);
  _exit(code);
}

// Returns an empty string on success, else the step that failed. A new network namespace starts
// with lo down, so nothing could be sent before this.
std::string SetUpLoopback() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return std::string("socket: ") + strerror(errno);
  ifreq req{};
  std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
  std::string error;
  req.ifr_mtu = 1500;
  if (ioctl(fd, SIOCSIFMTU, &req) != 0) error = std::string("setting the MTU of lo: ") + strerror(errno);
  // The flags and the MTU share one union in ifreq, so the flags are read after the MTU is set;
  // the other order would overwrite them.
  if (error.empty() && ioctl(fd, SIOCGIFFLAGS, &req) != 0) {
    error = std::string("reading the flags of lo: ") + strerror(errno);
  }
  if (error.empty()) {
    // Adds the up flag to those just read, so the other flags keep their state.
    req.ifr_flags = static_cast<short>(req.ifr_flags | IFF_UP);
    if (ioctl(fd, SIOCSIFFLAGS, &req) != 0) error = std::string("bringing lo up: ") + strerror(errno);
  }
  close(fd);
  return error;
}

// Runs a system tool from /usr/sbin or /sbin, its output discarded; its exit
// status, or -1 if it could not run.
int RunTool(std::vector<std::string> args) {
  std::vector<char*> argv;
  // The pointers lead into args, which this function holds by value, so they stay valid until
  // execv has used them.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The new process inherits the network namespace, so tc and iptables change the private one that
  // RunChild made.
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
      dup2(null_fd, STDOUT_FILENO);
      dup2(null_fd, STDERR_FILENO);
    }
    // execv comes back only when it fails, so the next directory is tried. With none left, 127
    // tells the caller that the tool did not run.
    for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/"}) execv((dir + args[0]).c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One netfilter queue message under construction.
class QueueMessage {
 public:
  // Starts with a zeroed netlink header and netfilter header. The subsystem goes in the high byte
  // of the type and the message in the low byte. The length stays 0 until Send.
  QueueMessage(uint16_t type, uint16_t flags) : bytes_(NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(nfgenmsg))) {
    auto* head = reinterpret_cast<nlmsghdr*>(bytes_.data());
    head->nlmsg_type = static_cast<uint16_t>((NFNL_SUBSYS_QUEUE << 8) | type);
    head->nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | flags);
    auto* gen = reinterpret_cast<nfgenmsg*>(bytes_.data() + NLMSG_HDRLEN);
    gen->nfgen_family = AF_UNSPEC;
    gen->version = NFNETLINK_V0;
    gen->res_id = htons(kQueue);
  }
  // Appends one attribute. nla_len leaves out the padding, while the buffer grows by the aligned
  // size: a 5-byte value gets nla_len 9 and takes 12 bytes, so the next attribute starts aligned.
  // The resize may move the bytes, so no pointer into them is kept between calls.
  void Attr(uint16_t type, const void* data, size_t length) {
    const size_t offset = bytes_.size();
    bytes_.resize(offset + NLA_ALIGN(NLA_HDRLEN + length));
    auto* attr = reinterpret_cast<nlattr*>(bytes_.data() + offset);
    attr->nla_len = static_cast<uint16_t>(NLA_HDRLEN + length);
    attr->nla_type = type;
    std::memcpy(bytes_.data() + offset + NLA_HDRLEN, data, length);
  }
  bool Send(int fd) {
    // The total length is known only now, after the last attribute. The zeroed address below has
    // port id 0, which is the kernel.
    reinterpret_cast<nlmsghdr*>(bytes_.data())->nlmsg_len = static_cast<uint32_t>(bytes_.size());
    sockaddr_nl to{};
    to.nl_family = AF_NETLINK;
    return sendto(fd, bytes_.data(), bytes_.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(bytes_.size());
  }

 private:
  std::vector<uint8_t> bytes_;
};

// Holds every queued packet for the delay, then lets it go on. The delay is
// the same for all, so the packets due are always the oldest ones, and one
// batch verdict (every id up to the newest due) lets them all go; it also
// lets go any packet whose notice the socket buffer could not take.
class DelayLine {
 public:
  ~DelayLine() {
    // The thread uses the descriptor, so it must have ended before the close.
    Stop();
    if (fd_ >= 0) close(fd_);
  }
  // Opens the socket, binds the queue and waits for the kernel's answer. Returns an empty string
  // on success. After a failure the descriptor stays with the object and the destructor closes it.
  std::string Open() {
    fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_NETFILTER);
    if (fd_ < 0) return std::string("netlink socket: ") + strerror(errno);
    const int size = 8 << 20;
    // The forced form may exceed the system's limit for receive buffers. Its result is not
    // checked, because the queue also works with a smaller buffer.
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
    const int one = 1;
    // Keeps an overrun from surfacing as a recv error. The lost notices are covered by a later
    // batch verdict.
    setsockopt(fd_, SOL_NETLINK, NETLINK_NO_ENOBUFS, &one, sizeof one);
    sockaddr_nl self{};
    self.nl_family = AF_NETLINK;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
      return std::string("netlink bind: ") + strerror(errno);
    }
    QueueMessage bind_queue(NFQNL_MSG_CONFIG, NLM_F_ACK);
    nfqnl_msg_config_cmd cmd{};
    cmd.command = NFQNL_CFG_CMD_BIND;
    cmd.pf = htons(AF_INET);
    bind_queue.Attr(NFQA_CFG_CMD, &cmd, sizeof cmd);
    if (!bind_queue.Send(fd_)) return std::string("queue bind: ") + strerror(errno);
    alignas(nlmsghdr) uint8_t reply[512];
    pollfd p{fd_, POLLIN, 0};
    // The bind asked for an acknowledgement. The wait is bounded, so a silent kernel cannot hang
    // the setup.
    if (poll(&p, 1, 2000) <= 0) return "queue bind: no answer";
    const ssize_t n = recv(fd_, reply, sizeof reply, 0);
    const auto* head = reinterpret_cast<const nlmsghdr*>(reply);
    if (n < static_cast<ssize_t>(NLMSG_HDRLEN + sizeof(nlmsgerr)) || head->nlmsg_type != NLMSG_ERROR) {
      return "queue bind: unexpected answer";
    }
    // An acknowledgement is an error message with code 0; a refusal carries a negative errno.
    const int error = reinterpret_cast<const nlmsgerr*>(NLMSG_DATA(head))->error;
    if (error != 0) return std::string("queue bind: ") + strerror(-error);
    QueueMessage params(NFQNL_MSG_CONFIG, 0);
    nfqnl_msg_config_params copy{};
    // Asks for metadata alone, without packet bytes, since Read needs no more than the packet id.
    copy.copy_range = htonl(0);
    copy.copy_mode = NFQNL_COPY_META;
    params.Attr(NFQA_CFG_PARAMS, &copy, sizeof copy);
    // Room for 65536 held packets. The kernel drops packets that find the queue full, which would
    // add loss beyond the share asked for.
    const uint32_t max_len = htonl(1 << 16);
    params.Attr(NFQA_CFG_QUEUE_MAXLEN, &max_len, sizeof max_len);
    if (!params.Send(fd_)) return std::string("queue parameters: ") + strerror(errno);
    return "";
  }
  // Call after Open has succeeded. The delay is stored before the thread exists, so the thread can
  // read it without a lock. stop_ is not set back, so a stopped line cannot be started again.
  void Start(int delay_ms) {
    delay_us_ = static_cast<int64_t>(delay_ms) * 1000;
    thread_ = std::thread([this] { Run(); });
  }
  // May be called twice, as joinable is false after the first join. It can wait until the thread's
  // current ppoll ends.
  void Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run() {
    std::vector<uint8_t> buffer(1 << 16);
    while (!stop_.load()) {
      const int64_t now = SteadyUs();
      // With nothing held, the thread still wakes every 20 ms to look at stop_. Otherwise it
      // sleeps until the oldest packet is due: 3500 us ahead gives 0 s and 3500000 ns. An overdue
      // packet gives 0, as ppoll refuses a negative time.
      int64_t wait_us = 20000;
      if (!pending_.empty()) wait_us = std::max<int64_t>(0, pending_.front().second - now);
      timespec limit{static_cast<time_t>(wait_us / 1000000), static_cast<long>(wait_us % 1000000) * 1000};
      pollfd p{fd_, POLLIN, 0};
      if (ppoll(&p, 1, &limit, nullptr) > 0) Read(buffer);
      Release();
    }
  }
  // Drains the socket without blocking. The packets of one recv share a due time, and the due
  // times never decrease, so pending_ stays sorted with the oldest in front.
  void Read(std::vector<uint8_t>& buffer) {
    for (;;) {
      const ssize_t n = recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n <= 0) return;
      const int64_t due = SteadyUs() + delay_us_;
      int left = static_cast<int>(n);
      for (auto* head = reinterpret_cast<nlmsghdr*>(buffer.data()); MessageFits(head, left);
           head = NLMSG_NEXT(head, left)) {
        // Skips other messages, such as errors. The continue still runs NLMSG_NEXT, which moves
        // head on and lowers left.
        if (head->nlmsg_type != ((NFNL_SUBSYS_QUEUE << 8) | NFQNL_MSG_PACKET)) continue;
        const size_t skip = NLMSG_ALIGN(sizeof(nfgenmsg));
        auto* attr = reinterpret_cast<nlattr*>(static_cast<uint8_t*>(NLMSG_DATA(head)) + skip);
        int attr_left = static_cast<int>(head->nlmsg_len) - static_cast<int>(NLMSG_HDRLEN + skip);
        while (attr_left >= static_cast<int>(NLA_HDRLEN) && attr->nla_len >= NLA_HDRLEN &&
               attr->nla_len <= attr_left) {
          // The mask strips the flag bits that netlink may set in the type. The length test keeps
          // the copy below inside the attribute.
          if ((attr->nla_type & NLA_TYPE_MASK) == NFQA_PACKET_HDR &&
              attr->nla_len >= NLA_HDRLEN + sizeof(nfqnl_msg_packet_hdr)) {
            nfqnl_msg_packet_hdr packet{};
            std::memcpy(&packet, reinterpret_cast<uint8_t*>(attr) + NLA_HDRLEN, sizeof packet);
            pending_.emplace_back(ntohl(packet.packet_id), due);
            break;
          }
          const int step = static_cast<int>(NLA_ALIGN(attr->nla_len));
          attr_left -= step;
          attr = reinterpret_cast<nlattr*>(reinterpret_cast<uint8_t*>(attr) + step);
        }
      }
    }
  }
  // Pops what is due and sends one verdict. With ids 4, 5 and 6 due at 100, 120 and 150 and the
  // time at 130, 4 and 5 are popped, the verdict names 5, and 6 stays held.
  void Release() {
    const int64_t now = SteadyUs();
    bool any = false;
    uint32_t last = 0;
    while (!pending_.empty() && pending_.front().second <= now) {
      last = pending_.front().first;
      pending_.pop_front();
      any = true;
    }
    if (!any) return;
    QueueMessage verdict(NFQNL_MSG_VERDICT_BATCH, 0);
    nfqnl_msg_verdict_hdr head{};
    head.verdict = htonl(NF_ACCEPT);
    head.id = htonl(last);
    verdict.Attr(NFQA_VERDICT_HDR, &head, sizeof head);
    verdict.Send(fd_);
  }

  int fd_ = -1;
  int64_t delay_us_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Touched by the delay thread alone, so it needs no lock.
  std::deque<std::pair<uint32_t, int64_t>> pending_;  // packet id, due time
};

// Sends datagrams to itself over 127.0.0.1 until one comes back (a few
// may be lost); "" when it took at least the delay, else what is wrong.
std::string ProbeDelay(int delay_ms) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::string("probe socket: ") + strerror(errno);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port. getsockname writes it back into addr, which then
  // serves as the destination too.
  socklen_t len = sizeof addr;
  std::string error = "no probe came back";
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    error = std::string("probe bind: ") + strerror(errno);
  } else {
    // Twenty attempts make a false alarm unlikely: at 50 percent loss all are lost about once in a
    // million runs.
    for (int attempt = 0; attempt < 20; ++attempt) {
      const int64_t sent = SteadyUs();
      const char byte = 1;
      sendto(fd, &byte, 1, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      pollfd p{fd, POLLIN, 0};
      // Waits far longer than one crossing needs: 1100 ms for a delay of 50 ms.
      if (poll(&p, 1, 20 * delay_ms + 100) <= 0) continue;
      char got = 0;
      recv(fd, &got, 1, 0);
      const int64_t took_us = SteadyUs() - sent;
      // The probe crosses the link once, so it is held to one delay, less a tenth for timer slack:
      // 50 ms requires at least 45000 us.
      error = took_us >= static_cast<int64_t>(delay_ms) * 1000 * 9 / 10
                  ? ""
                  : "a probe came back after " + std::to_string(took_us) + " us, less than the delay";
      break;
    }
  }
  close(fd);
  return error;
}

[[noreturn]] void RunChild(int report, int delay_ms, int loss_percent,
                           const std::function<bool(std::string* text)>& work) {
  // Must come first, so that every later change to lo and to the packet filter stays in the
  // private namespace. Setup that the machine cannot offer ends as skipped; a link that does not
  // delay ends as failed.
  if (unshare(CLONE_NEWNET) != 0) Finish(report, kExitSkipped, std::string("unshare: ") + strerror(errno));
  const std::string up = SetUpLoopback();
  if (!up.empty()) Finish(report, kExitSkipped, up);
  const std::string delay = std::to_string(delay_ms) + "ms";
  const std::string loss = std::to_string(loss_percent) + "%";
  if (RunTool({"tc", "qdisc", "add", "dev", "lo", "root", "netem", "delay", delay, "loss", loss}) == 0) {
    // Written before the probe, so the parent can name the link even when the probe or the work
    // fails.
    WriteAll(report, "netem\n");
    const std::string probe = ProbeDelay(delay_ms);
    if (!probe.empty()) Finish(report, kExitFailed, "the link does not delay: " + probe);
    std::string text;
    const bool passed = work(&text);
    Finish(report, passed ? kExitPassed : kExitFailed, text);
  }
  // No netem in this kernel: the packet filter drops, the delay line delays.
  // Both work where packets come in from the loopback link: a packet dropped
  // or held there has left its sender for good (dropped on the way out, the
  // sender would see the failure and simply try again; held on the way out,
  // it would count against the sender's own queue limits).
  if (loss_percent > 0) {
    char probability[32];
    // The statistic match takes a fraction: 3 percent becomes 0.0300. This rule is appended before
    // the NFQUEUE rule, so dropped packets do not reach the delay line.
    std::snprintf(probability, sizeof probability, "%.4f", loss_percent / 100.0);
    if (RunTool({"iptables", "-w", "-A", "INPUT", "-i", "lo", "-m", "statistic", "--mode", "random",
                 "--probability", probability, "-j", "DROP"}) != 0) {
      Finish(report, kExitSkipped, "neither tc netem nor iptables statistic could be set up");
    }
  }
  DelayLine line;
  // The queue is bound before the rule that feeds it, because packets sent to a queue without a
  // listener are dropped.
  std::string error = line.Open();
  if (error.empty() &&
      RunTool({"iptables", "-w", "-A", "INPUT", "-i", "lo", "-j", "NFQUEUE", "--queue-num", std::to_string(kQueue)}) !=
          0) {
    error = "iptables NFQUEUE refused";
  }
  if (!error.empty()) Finish(report, kExitSkipped, "no netem, and no delay line: " + error);
  // Started after the last RunTool call, so those forks happen before the delay thread exists.
  line.Start(delay_ms);
  WriteAll(report, "nfqueue\n");
  const std::string probe = ProbeDelay(delay_ms);
  if (!probe.empty()) Finish(report, kExitFailed, "the link does not delay: " + probe);
  std::string text;
  const bool passed = work(&text);
  // Finish leaves through _exit, which runs no destructors, so the thread is ended here.
  line.Stop();
  Finish(report, passed ? kExitPassed : kExitFailed, text);
}

}  // namespace

IsolatedResult RunOnLossyLink(int delay_ms, int loss_percent, int deadline_ms,
                              const std::function<bool(std::string* text)>& work) {
  // The kind starts as failed, so the early returns for pipe and fork errors need to set the text
  // alone.
  IsolatedResult result;
  if (geteuid() != 0) {
    result.kind = IsolatedResult::kSkipped;
    result.text = "needs root to make a private network namespace";
    return result;
  }
  int report[2];
  // Close-on-exec keeps the tools the child runs from holding the pipe open.
  if (pipe2(report, O_CLOEXEC) != 0) {
    result.text = std::string("pipe: ") + strerror(errno);
    return result;
  }
  const pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    result.text = std::string("fork: ") + strerror(errno);
    return result;
  }
  if (child == 0) {
    close(report[0]);
    // Does not return, so the child never reaches the parent's code below.
    RunChild(report[1], delay_ms, loss_percent, work);
  }
  // Without this the parent would hold a write end itself, and the last read loop would never see
  // the end of the pipe.
  close(report[1]);

  // Read the report while waiting, so a long one never blocks the child.
  const int64_t end = SteadyUs() + static_cast<int64_t>(deadline_ms) * 1000;
  std::string text;
  int status = 0;
  bool reaped = false;
  for (;;) {
    if (waitpid(child, &status, WNOHANG) == child) {
      reaped = true;
      break;
    }
    const int64_t left_ms = (end - SteadyUs()) / 1000;
    if (left_ms <= 0) break;
    pollfd p{report[0], POLLIN, 0};
    // Slices of at most 20 ms let the loop notice the end of a child that writes nothing.
    if (poll(&p, 1, static_cast<int>(std::min<int64_t>(left_ms, 20))) > 0) {
      char buf[512];
      const ssize_t n = read(report[0], buf, sizeof buf);
      if (n > 0) text.append(buf, static_cast<size_t>(n));
    }
  }
  if (!reaped) {
    // The blocking wait after the kill collects the child, so no zombie stays behind.
    kill(child, SIGKILL);
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  char buf[512];
  // Collects what was written between the last poll and the child's end.
  for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(report[0]);
  // The first line names the link, when the child got that far.
  for (const char* kind : {"netem\n", "nfqueue\n"}) {
    // A match at position 0 is a prefix test. The text "netem\nok" gives the link "netem" and
    // leaves "ok".
    if (text.rfind(kind, 0) == 0) {
      result.link = std::string(kind, std::strlen(kind) - 1);
      text.erase(0, std::strlen(kind));
    }
  }
  result.text = text;
  if (!reaped) {
    result.kind = IsolatedResult::kFailed;
    result.text = "the child did not finish within " + std::to_string(deadline_ms) + " ms and was killed" +
                  (text.empty() ? "" : " (" + text + ")");
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == kExitPassed) {
    result.kind = IsolatedResult::kPassed;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == kExitSkipped) {
    result.kind = IsolatedResult::kSkipped;
  } else {
    result.kind = IsolatedResult::kFailed;
    if (WIFSIGNALED(status)) result.text += " (child killed by signal " + std::to_string(WTERMSIG(status)) + ")";
    if (result.text.empty()) result.text = "the child failed with status " + std::to_string(status);
  }
  return result;
}

}  // namespace sessiontest
