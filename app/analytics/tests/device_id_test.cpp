// The device id where the keyring does not work: a private session bus with
// no secret service behind it (as on a desktop without a keyring daemon).
// The id must come from the private file, stay the same across restarts and
// not be made anew on every failing keyring call.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/analytics/device_id.h"
#include "test_folder.h"

namespace analytics {
namespace {

// A session bus of its own (dbus-daemon), its address set for this process
// while the object lives; the previous address comes back afterwards.
class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    had_ = old != nullptr;
    if (had_) saved_ = old;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::execl("/usr/bin/dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    pollfd p{out[0], POLLIN, 0};
    char buf[512];
    while (address_.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0) {
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      address_.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    if (!address_.empty() && address_.back() == '\n') address_.pop_back();
    if (!address_.empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~PrivateSessionBus() {
    if (had_) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_.c_str(), 1);
    } else {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return !address_.empty(); }

 private:
  pid_t pid_ = -1;
  std::string address_, saved_;
  bool had_ = false;
};

TEST(DeviceId, WithoutASecretServiceTheFileKeepsOneIdAndTheProcessCachesIt) {
  PrivateSessionBus bus;
  if (!bus.ok()) GTEST_SKIP() << "dbus-daemon did not start";
  analyticstest::TempFolder dir;
  const std::string file = dir.path() + "/device-id";

  // First calls from several threads at once: one id for all of them.
  DeviceId::ResetCacheForTest();
  std::vector<std::string> seen(8);
  std::vector<std::thread> threads;
  for (auto& s : seen) threads.emplace_back([&s, &file] { s = DeviceId::Get(file); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 1u);
  const std::string first = seen[0];
  ASSERT_EQ(first.size(), 36u);

  // A restart (a new process: an empty cache) reads the same id back.
  DeviceId::ResetCacheForTest();
  EXPECT_EQ(DeviceId::Get(file), first);

  // The keyring keeps failing: the process answers its cached id, not a
  // new one, even when the file has gone meanwhile.
  std::filesystem::remove(file);
  EXPECT_EQ(DeviceId::Get(file), first);
  DeviceId::ResetCacheForTest();
}

}  // namespace
}  // namespace analytics
