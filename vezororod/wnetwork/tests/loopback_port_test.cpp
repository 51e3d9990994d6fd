// The test servers' ports: apart from the kernel's range for ports it hands
// out, and never given to two test processes at once.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <vector>

#include "vezororod/wnetwork/tests/loopback_port.h"

namespace {

unsigned LowEphemeralPort() {
  unsigned low = 0, high = 0;
  FILE* f = fopen("/proc/sys/net/ipv4/ip_local_port_range", "r");
  if (f == nullptr) return 0;
  if (fscanf(f, "%u %u", &low, &high) != 2) low = 0;
  fclose(f);
  return low;
}

TEST(LoopbackPortTest, TwoProcessesNeverShareAPortAndNoneIsInTheKernelsRange) {
  const unsigned low = LowEphemeralPort();
  if (low <= 1024 + 4096) GTEST_SKIP() << "the kernel's range leaves no room below it: " << low;

  // The child takes its ports and reports them on a pipe, holding them until
  // the parent has taken its own.
  int to_parent[2], to_child[2];
  ASSERT_EQ(pipe(to_parent), 0);
  ASSERT_EQ(pipe(to_child), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(to_parent[0]);
    close(to_child[1]);
    for (int i = 0; i < 64; ++i) {
      const uint16_t port = nettest::FreeLoopbackPort(i % 2 ? SOCK_DGRAM : SOCK_STREAM);
      if (write(to_parent[1], &port, sizeof port) != sizeof port) _exit(2);
    }
    char done;
    (void)!read(to_child[0], &done, 1);
    _exit(0);
  }
  close(to_parent[1]);
  close(to_child[0]);
  std::set<uint16_t> theirs;
  for (int i = 0; i < 64; ++i) {
    uint16_t port = 0;
    ASSERT_EQ(read(to_parent[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    theirs.insert(port);
  }
  std::set<uint16_t> mine;
  for (int i = 0; i < 64; ++i) mine.insert(nettest::FreeLoopbackPort(i % 2 ? SOCK_STREAM : SOCK_DGRAM));
  ASSERT_EQ(write(to_child[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(to_parent[0]);
  close(to_child[1]);

  EXPECT_EQ(theirs.size(), 64u) << "a process was given a port twice";
  EXPECT_EQ(mine.size(), 64u) << "a process was given a port twice";
  for (const uint16_t port : mine) {
    EXPECT_EQ(theirs.count(port), 0u) << port << " given to both processes";
    EXPECT_GE(port, 1024u);
    EXPECT_LT(port, low) << port << " is in the kernel's range";
  }
  for (const uint16_t port : theirs) EXPECT_LT(port, low) << port << " is in the kernel's range";
}

TEST(LoopbackPortTest, APortBoundByAnyoneIsNotGiven) {
  // Bind a run of ports below the kernel's range, then ask many times: none of
  // them comes back.
  const unsigned low = LowEphemeralPort();
  if (low <= 1024 + 4096) GTEST_SKIP() << "the kernel's range leaves no room below it: " << low;
  std::set<uint16_t> taken;
  std::vector<int> fds;
  for (int i = 0; i < 64; ++i) {
    const uint16_t port = nettest::FreeLoopbackPort(SOCK_STREAM);
    const int fd = socket(AF_INET, (i % 2 ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << port;
    fds.push_back(fd);
    taken.insert(port);
  }
  // The claims of the first 64 have ended by now; only the binds keep them.
  for (int i = 0; i < 256; ++i) {
    const uint16_t port = nettest::FreeLoopbackPort(i % 2 ? SOCK_STREAM : SOCK_DGRAM);
    EXPECT_EQ(taken.count(port), 0u) << port << " is bound, yet was given";
  }
  for (const int fd : fds) close(fd);
}

}  // namespace
