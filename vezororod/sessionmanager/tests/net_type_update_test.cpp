// The net-card tracker: listeners are told of changes of the card behind
// the route to the server (event 4105 with the type in place of the
// session id), read from a sysfs tree of the test's own that the test
// switches between Wi-Fi, Ethernet and neither; restarts from two threads
// at once; no tracker in server mode.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "baselib/wnet_helpers.h"
#include "vezororod/sessionmanager/connect/net_type_update.h"
#include "vezororod/sessionmanager/packet/session_packet.h"
#include "vezororod/sessionmanager/tests/session_harness.h"

using sessiontest::ManagerHarness;
using sessiontest::WaitFor;

namespace {

// Records (code, type) of every announcement a listener gets.
class Listener {
 public:
  Listener() {
    notify_.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    notify_.pCallback = &Callback;
    notify_.nUserData = reinterpret_cast<uint64_t>(this);
  }
  WBASE_NOTIFY notify() const { return notify_; }
  std::vector<int64_t> Types() {
    std::lock_guard<std::mutex> hold(mutex_);
    return types_;
  }

 private:
  static int Callback(uint32_t, uint64_t code, int64_t type, uint32_t, uint64_t user) {
    auto* self = reinterpret_cast<Listener*>(user);
    std::lock_guard<std::mutex> hold(self->mutex_);
    EXPECT_EQ(code, SESSION_EVENT_NETCARD_CHANGED);
    self->types_.push_back(type);
    return 1;
  }
  WBASE_NOTIFY notify_{};
  std::mutex mutex_;
  std::vector<int64_t> types_;
};

// Three sysfs trees, one per kind of the loopback interface; the test
// switches the classifier between them in one step, so no check ever sees
// a tree half made.
class FakeSysfs {
 public:
  FakeSysfs() {
    char templ[] = "/tmp/zorvex_sysfs_XXXXXX";
    root_ = mkdtemp(templ);
    std::filesystem::create_directories(Root(WBASELIB::kNetCardUnknown) + "/lo");
    std::filesystem::create_directories(Root(WBASELIB::kNetCardWifi) + "/lo/wireless");
    std::filesystem::create_directories(Root(WBASELIB::kNetCardEthernet) + "/lo/device");
    std::ofstream(Root(WBASELIB::kNetCardEthernet) + "/lo/type") << "1\n";
    Set(WBASELIB::kNetCardUnknown);
  }
  ~FakeSysfs() {
    WBASELIB::SetNetSysfsRoot("");
    std::filesystem::remove_all(root_);
  }
  void Set(int kind) { WBASELIB::SetNetSysfsRoot(Root(kind)); }

 private:
  std::string Root(int kind) const { return root_ + "/kind" + std::to_string(kind); }
  std::string root_;
};

class NetTypeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.Start());
    h.manager().GetNetTypeUpdate().SetIntervals(10, 2);
  }
  void TearDown() override { h.Stop(); }
  // A client session to a port nobody serves: it fails to connect, but its
  // id is handed out and its link starts the tracker.
  uint16_t CreateClientSession(const std::string& link) {
    return h.manager().CreateSession3(link.c_str(), SESSIONTYPE_RELIABLE, 20, h.sink.notify(), 0, FALSE);
  }
  // Waits for `checks` more checks of the tracker.
  bool WaitChecks(uint64_t checks) {
    const uint64_t target = h.manager().GetNetTypeUpdate().GetCheckCount() + checks;
    return WaitFor([&] { return h.manager().GetNetTypeUpdate().GetCheckCount() >= target; });
  }

  FakeSysfs sysfs;
  ManagerHarness h;
};

TEST_F(NetTypeTest, ListenersAreToldOfEachChangeOnce) {
  sysfs.Set(WBASELIB::kNetCardUnknown);
  Listener first;
  Listener second;
  int key1 = 0;
  int key2 = 0;
  void* low = &key1 < &key2 ? static_cast<void*>(&key1) : static_cast<void*>(&key2);
  void* high = low == &key1 ? static_cast<void*>(&key2) : static_cast<void*>(&key1);
  // Registering tells the stored type at once, a stored 0 as 1.
  EXPECT_EQ(h.manager().AddNetcardTypeNotify(high, second.notify()), 1);
  EXPECT_EQ(h.manager().AddNetcardTypeNotify(low, first.notify()), 1);
  EXPECT_EQ(first.Types(), std::vector<int64_t>{1});

  sysfs.Set(WBASELIB::kNetCardWifi);
  ASSERT_NE(CreateClientSession("TCP:127.0.0.1:9"), 0);
  ASSERT_TRUE(WaitFor([&] { return h.manager().GetNetcardType() == 2; }));
  ASSERT_TRUE(WaitChecks(3));
  sysfs.Set(WBASELIB::kNetCardEthernet);
  ASSERT_TRUE(WaitFor([&] { return h.manager().GetNetcardType() == 1; }));
  ASSERT_TRUE(WaitChecks(3));
  sysfs.Set(WBASELIB::kNetCardUnknown);
  ASSERT_TRUE(WaitFor([&] { return h.manager().GetNetcardType() == 0; }));
  ASSERT_TRUE(WaitChecks(3));
  // A change to 0 is told as 0; the same type at every check only once.
  EXPECT_EQ(first.Types(), (std::vector<int64_t>{1, 2, 1, 0}));
  EXPECT_EQ(second.Types(), (std::vector<int64_t>{1, 2, 1, 0}));

  // A key registered twice keeps one entry; the second notify is told once.
  Listener again;
  EXPECT_EQ(h.manager().AddNetcardTypeNotify(low, again.notify()), 1);
  EXPECT_EQ(again.Types(), std::vector<int64_t>{1});
  EXPECT_EQ(h.manager().RemoveNetcardTypeNotify(low, WBASE_NOTIFY{}), 1);
  EXPECT_EQ(h.manager().RemoveNetcardTypeNotify(low, WBASE_NOTIFY{}), 0);
  sysfs.Set(WBASELIB::kNetCardWifi);
  ASSERT_TRUE(WaitFor([&] { return second.Types().size() == 5; }));
  EXPECT_EQ(second.Types().back(), 2);
  EXPECT_EQ(first.Types().size(), 4u);
  EXPECT_TRUE(again.Types().size() == 1u);
  EXPECT_EQ(h.manager().RemoveNetcardTypeNotify(high, WBASE_NOTIFY{}), 1);
}

TEST_F(NetTypeTest, TypeMeasuredWhileNobodyListensIsNotStored) {
  sysfs.Set(WBASELIB::kNetCardWifi);
  ASSERT_NE(CreateClientSession("TCP:127.0.0.1:9"), 0);
  ASSERT_TRUE(WaitChecks(3));
  EXPECT_EQ(h.manager().GetNetcardType(), 0);
  Listener listener;
  int key = 0;
  h.manager().AddNetcardTypeNotify(&key, listener.notify());
  ASSERT_TRUE(WaitFor([&] { return listener.Types().size() == 2; }));
  EXPECT_EQ(listener.Types(), (std::vector<int64_t>{1, 2}));
  h.manager().RemoveNetcardTypeNotify(&key, WBASE_NOTIFY{});
}

TEST_F(NetTypeTest, TrackerTakesTheFirstUsableLinkAndKeepsItsProbe) {
  NetTypeUpdate& tracker = h.manager().GetNetTypeUpdate();
  // No TCP or UDP entry: the thread ends by itself without a check.
  ASSERT_NE(CreateClientSession("KCP:127.0.0.1:7001;HTTP:127.0.0.1:7002"), 0);
  ASSERT_TRUE(WaitFor([&] { return !tracker.IsRunning(); }));
  EXPECT_EQ(tracker.GetCheckCount(), 0u);
  // A failed creation (bad type) starts nothing.
  EXPECT_EQ(h.manager().CreateSession3("TCP:127.0.0.1:7003", 99, 20, h.sink.notify(), 0, FALSE), 0);
  EXPECT_FALSE(tracker.IsRunning());
  ASSERT_NE(CreateClientSession("TCP:127.0.0.1:7004"), 0);
  EXPECT_TRUE(tracker.IsRunning());
  ASSERT_TRUE(WaitChecks(1));
  EXPECT_EQ(tracker.GetServerPort(), 7004);
  ASSERT_NE(CreateClientSession("TCP:127.0.0.1:7005"), 0);
  ASSERT_TRUE(WaitChecks(2));
  EXPECT_EQ(tracker.GetServerPort(), 7004);
}

TEST_F(NetTypeTest, StoredTypeAndListenersOutliveARestartOfTheComponent) {
  sysfs.Set(WBASELIB::kNetCardWifi);
  Listener listener;
  int key = 0;
  h.manager().AddNetcardTypeNotify(&key, listener.notify());
  ASSERT_NE(CreateClientSession("TCP:127.0.0.1:9"), 0);
  ASSERT_TRUE(WaitFor([&] { return h.manager().GetNetcardType() == 2; }));
  h.manager().Stop();
  EXPECT_FALSE(h.manager().GetNetTypeUpdate().IsRunning());
  ASSERT_EQ(h.manager().Start(&h.factory, FALSE), S_OK);
  EXPECT_EQ(h.manager().GetNetcardType(), 2);
  sysfs.Set(WBASELIB::kNetCardEthernet);
  ASSERT_NE(CreateClientSession("TCP:127.0.0.1:9"), 0);
  ASSERT_TRUE(WaitFor([&] { return listener.Types().size() == 3; }));
  EXPECT_EQ(listener.Types(), (std::vector<int64_t>{1, 2, 1}));
  h.manager().RemoveNetcardTypeNotify(&key, WBASE_NOTIFY{});
}

// Two threads restart and stop one tracker at once: every start and stop
// is whole, and the tracker ends idle (run under ThreadSanitizer too).
TEST_F(NetTypeTest, RestartsFromTwoThreadsAreSerialised) {
  NetTypeUpdate tracker;
  tracker.SetIntervals(1, 1);
  WBASE_NOTIFY none{};
  std::atomic<int> started{0};
  auto work = [&](const char* link) {
    for (int i = 0; i < 100; ++i) {
      if (tracker.StartIfIdle(&h.globals(), none, link)) started.fetch_add(1);
      if (i % 3 == 0) tracker.Stop();
    }
  };
  std::thread a(work, "TCP:127.0.0.1:7101");
  std::thread b(work, "UDP:127.0.0.1:7102");
  a.join();
  b.join();
  EXPECT_GT(started.load(), 0);
  tracker.Stop();
  EXPECT_FALSE(tracker.IsRunning());
  // Still usable after the storm.
  EXPECT_TRUE(tracker.StartIfIdle(&h.globals(), none, "TCP:127.0.0.1:7103"));
  EXPECT_TRUE(WaitFor([&] { return tracker.GetServerPort() == 7103; }));
  tracker.Stop();
}

TEST(NetTypeServerMode, NoTrackerRuns) {
  FakeSysfs sysfs;
  sysfs.Set(WBASELIB::kNetCardWifi);
  ManagerHarness h(true, TRUE);
  ASSERT_TRUE(h.Start());
  h.manager().GetNetTypeUpdate().SetIntervals(10, 2);
  ASSERT_NE(h.manager().CreateSession3("TCP:127.0.0.1:9", SESSIONTYPE_RELIABLE, 20, h.sink.notify(), 0, FALSE), 0);
  EXPECT_FALSE(h.manager().GetNetTypeUpdate().IsRunning());
  Listener listener;
  int key = 0;
  EXPECT_EQ(h.manager().AddNetcardTypeNotify(&key, listener.notify()), 1);
  usleep(50 * 1000);
  EXPECT_EQ(listener.Types(), std::vector<int64_t>{1});
  EXPECT_EQ(h.manager().GetNetcardType(), 0);
  EXPECT_EQ(h.manager().GetNetTypeUpdate().GetCheckCount(), 0u);
  h.manager().RemoveNetcardTypeNotify(&key, WBASE_NOTIFY{});
  h.Stop();
}

}  // namespace
