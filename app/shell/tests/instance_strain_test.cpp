// The single-instance hand-over under strain: links that come in a burst
// while the receiver is being set up are acted on in the order they came;
// a process out of descriptors is told so at once, not after the whole
// hand-over time.
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/shell/instance_hand_over.h"
#include "app/shell/single_instance.h"
#include "platform/ui/tests/offscreen_qt.h"

namespace zvshell {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

// Leaves this process only `spare` free descriptors (under a lowered soft
// limit) while it lives; everything is given back at the end.
class DescriptorsUsedUp {
 public:
  explicit DescriptorsUsedUp(int spare) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    const int lowest_free = ::dup(0);
    if (lowest_free >= 0) ::close(lowest_free);
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(lowest_free + 64);
    if (lowered.rlim_cur > saved_.rlim_cur) lowered.rlim_cur = saved_.rlim_cur;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    for (int fd; (fd = ::dup(0)) >= 0;) held_.push_back(fd);
    for (int i = 0; i < spare && !held_.empty(); ++i) {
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

}  // namespace
}  // namespace zvshell
