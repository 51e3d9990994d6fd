// The single-instance hand-over under strain: links that come in a burst
// while the receiver is being set up are acted on in the order they came.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <filesystem>
#include <string>
#include <vector>

#include "app/shell/instance_hand_over.h"
#include "app/shell/single_instance.h"
#include "platform/ui/tests/offscreen_qt.h"

namespace zvshell {
namespace {

namespace fs = std::filesystem;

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

}  // namespace
}  // namespace zvshell
