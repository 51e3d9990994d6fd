// The single-instance hand-over under strain: links that come in a burst
// while the receiver is being set up are acted on in the order they came;
// a process out of descriptors is told so at once, not after the whole
// hand-over time; an instance that runs out of them for a while neither
// spins nor stops taking starts.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/instance_hand_over.h"
#include "app/shell/single_instance.h"
#include "platform/ui/tests/offscreen_qt.h"
#include "platform/ui/tests/qt_wait.h"

namespace zvshell {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

// Leaves this process only `spare` free descriptors (under a lowered soft
// limit) while it lives; everything is given back at the end.
class DescriptorsUsedUp {
 public:
  // `limit`, when set, is the soft limit itself (1: not even poll() takes
  // two descriptors).
  explicit DescriptorsUsedUp(int spare, rlim_t limit = 0) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    const int source = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(source, 0) << std::strerror(errno);
    held_.push_back(source);
    rlimit lowered = saved_;
    lowered.rlim_cur = limit > 0 ? limit : static_cast<rlim_t>(source + 64);
    if (lowered.rlim_cur > saved_.rlim_cur) lowered.rlim_cur = saved_.rlim_cur;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    for (int fd; (fd = ::fcntl(source, F_DUPFD_CLOEXEC, 0)) >= 0;) held_.push_back(fd);
    EXPECT_EQ(errno, EMFILE);
    for (int i = 0; i < spare && held_.size() > 1; ++i) {
      ::close(held_.back());
      held_.pop_back();
    }
  }
  ~DescriptorsUsedUp() {
    for (const int fd : held_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
  DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;

 private:
  rlimit saved_{};
  std::vector<int> held_;
};

class InstanceStrainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_test::StartOffscreenQt("instance_strain_test");
    std::string pattern = (fs::temp_directory_path() / "zvis-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern + "/instance";
  }
  void TearDown() override { fs::remove_all(fs::path(folder_).parent_path()); }

  // A later start handing `link` over; true once the instance said it took it.
  bool HandOver(const std::string& link, int timeout_ms = 2000) {
    SingleInstance later(folder_);
    std::string error;
    const SingleInstance::Role role = later.Begin(InstanceMessage::Link(link), timeout_ms, &error);
    EXPECT_EQ(role, SingleInstance::Role::kForwarded) << error;
    return role == SingleInstance::Role::kForwarded;
  }

  // Turns Qt's loop until `links` holds `count` links or `limit_ms` passes.
  static void WaitFor(const std::vector<std::string>& links, size_t count, int limit_ms) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (links.size() >= count) loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(limit_ms, &loop, &QEventLoop::quit);
    loop.exec();
  }

  std::string folder_;
};

// Links taken before the program set its receiver wait for it; links that
// come while that hand-over is still due go behind them, not before: two
// links clicked in a burst as the program starts are acted on in order.
TEST_F(InstanceStrainTest, LinksTakenWhileTheReceiverIsBeingSetKeepTheirOrder) {
  SingleInstance primary(folder_);
  std::string error;
  ASSERT_EQ(primary.Start(InstanceMessage::Reopen(), 1000, &error), SingleInstance::Role::kPrimary) << error;
  ASSERT_TRUE(HandOver("zorvex://roomID(1)"));
  ASSERT_TRUE(HandOver("zorvex://roomID(2)"));
  // Queued on the main thread with no receiver yet: they wait.
  QCoreApplication::sendPostedEvents(&primary, QEvent::MetaCall);
  // Taken now, queued behind nothing the loop has run yet.
  ASSERT_TRUE(HandOver("zorvex://roomID(3)"));
  ASSERT_TRUE(HandOver("zorvex://roomID(4)"));
  std::vector<std::string> links;
  primary.SetReceiver([&](const InstanceMessage& m) { links.push_back(m.link); });
  EXPECT_TRUE(links.empty()) << "the receiver was called from SetReceiver, outside the loop";
  WaitFor(links, 4, 5000);
  EXPECT_EQ(links, (std::vector<std::string>{"zorvex://roomID(1)", "zorvex://roomID(2)", "zorvex://roomID(3)",
                                             "zorvex://roomID(4)"}));
}

// A start whose process cannot make a socket (out of descriptors) cannot
// reach any instance, and waiting gives it none back: it says so at once,
// rather than wait the whole hand-over time and blame a full queue.
TEST_F(InstanceStrainTest, AStartThatCannotMakeASocketSaysSoAtOnce) {
  HandOverOutcome outcome;
  std::string error;
  int lock = -1;
  const auto start = steady_clock::now();
  {
    DescriptorsUsedUp used_up(1);  // the lock file's
    outcome = HandOverToInstance(folder_, InstanceMessage::Reopen().Encode(), "start", 3000, &lock, &error);
  }
  const auto took = steady_clock::now() - start;
  if (lock >= 0) ::close(lock);
  EXPECT_EQ(outcome, HandOverOutcome::kFailed) << error;
  EXPECT_NE(error.find(std::strerror(EMFILE)), std::string::npos) << error;
  EXPECT_LT(took, std::chrono::milliseconds(1500)) << "waited on a socket it can never make";
}

// This process's open descriptors.
size_t OpenDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const fs::directory_entry& fd : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

double ProcessCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Qt's warnings (from any thread) while it lives.
class Warnings {
 public:
  Warnings() {
    Current() = this;
    previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
      if (type != QtWarningMsg) return;
      std::lock_guard<std::mutex> hold(Current()->mutex_);
      Current()->lines_.push_back(text.toStdString());
    });
  }
  ~Warnings() {
    qInstallMessageHandler(previous_);
    Current() = nullptr;
  }
  size_t Count(const std::string& part) {
    std::lock_guard<std::mutex> hold(mutex_);
    size_t n = 0;
    for (const std::string& line : lines_) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
  }

 private:
  static Warnings*& Current() {
    static Warnings* current = nullptr;
    return current;
  }
  QtMessageHandler previous_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The instance runs out of descriptors while a later start waits in its
// queue (accept refused), in the worst case so far that it cannot even
// wait on its sockets (poll refused). Meanwhile its accepting thread must
// not spin, and says what is wrong once; once descriptors are free again
// the waiting start is taken and its link delivered.
TEST_F(InstanceStrainTest, AnInstanceOutOfDescriptorsNeitherSpinsNorStopsTakingStarts) {
  struct Case {
    const char* name;
    rlim_t limit;  // 0: descriptors used up under the usual limit
    const char* told;
  };
  const Case cases[] = {
      {"accept refused", 0, "cannot take a later start"},
      {"poll refused too", 1, "cannot wait for later starts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SingleInstance primary(folder_);
    std::string error;
    ASSERT_EQ(primary.Start(InstanceMessage::Reopen(), 1000, &error), SingleInstance::Role::kPrimary) << error;
    std::vector<std::string> links;
    primary.SetReceiver([&](const InstanceMessage& m) { links.push_back(m.link); });
    // A start taken as usual first: the accepting thread is under way
    // before the descriptors run out. It closes its end of that start's
    // connection only after answering "ok": a descriptor it freed once the
    // table below is full would take the queued start without any trouble.
    const size_t settled = OpenDescriptors();
    ASSERT_TRUE(HandOver("zorvex://roomID(8)"));
    ASSERT_TRUE(qt_test::SpinUntil([&] { return OpenDescriptors() <= settled; }, std::chrono::seconds(5)))
        << "the instance kept the first start's connection open";
    // The later start's socket exists before the descriptors run out: it
    // stands for another process, whose descriptors are its own.
    const int start = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(start, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, primary.socket_path().c_str(), primary.socket_path().size() + 1);
    const std::string body = InstanceMessage::Link("zorvex://roomID(9)").Encode();
    std::string frame(4, '\0');
    frame[3] = static_cast<char>(body.size());
    frame += body;
    Warnings warnings;
    double cpu = 0;
    {
      DescriptorsUsedUp used_up(0, c.limit);
      ASSERT_EQ(::connect(start, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
      ASSERT_EQ(::send(start, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
      const double before = ProcessCpuSeconds();
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      cpu = ProcessCpuSeconds() - before;
    }
    // A spinning thread took about 0.1 s of the 0.4 s even on a machine
    // loaded three times over; a waiting one takes a few milliseconds.
    EXPECT_LT(cpu, 0.04) << "the accepting thread spun while it could not take the start";
    EXPECT_GE(warnings.Count(c.told), 1u) << "nothing said why starts are not taken";
    EXPECT_LE(warnings.Count("later start"), 2u) << "the same trouble logged again and again";
    // Descriptors free again: the waiting start is answered.
    pollfd p{start, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 3000), 1) << "the waiting start was never answered";
    char answer[4] = {};
    EXPECT_EQ(::recv(start, answer, 3, 0), 3);
    EXPECT_STREQ(answer, "ok\n");
    ::close(start);
    WaitFor(links, 2, 3000);
    EXPECT_EQ(links, (std::vector<std::string>{"zorvex://roomID(8)", "zorvex://roomID(9)"}));
  }
}

// A start taken just as the program quits (the loop ends before it turns
// again) was told "ok": its link still reaches the receiver when the
// program stops listening after its loop; a start after that finds nobody
// and becomes the next program.
TEST_F(InstanceStrainTest, ALinkTakenAsTheProgramQuitsStillReachesTheReceiver) {
  SingleInstance primary(folder_);
  std::string error;
  ASSERT_EQ(primary.Start(InstanceMessage::Reopen(), 1000, &error), SingleInstance::Role::kPrimary) << error;
  std::vector<std::string> links;
  primary.SetReceiver([&](const InstanceMessage& m) { links.push_back(m.link); });
  QTimer::singleShot(0, [this] {
    HandOver("zorvex://roomID(5)");
    QCoreApplication::exit(0);
  });
  QCoreApplication::exec();
  primary.StopListening();  // as the program does once its loop ended
  EXPECT_EQ(links, std::vector<std::string>{"zorvex://roomID(5)"}) << "a link told \"ok\" was dropped";
  int lock = -1;
  const HandOverOutcome outcome =
      HandOverToInstance(folder_, InstanceMessage::Link("zorvex://roomID(6)").Encode(), "link", 1000, &lock, &error);
  if (lock >= 0) ::close(lock);
  EXPECT_EQ(outcome, HandOverOutcome::kNoInstance) << "an ending program took the link: " << error;
}

}  // namespace
}  // namespace zvshell
