// The network-event working threads: one announcement drains a socket, the
// free flag decides who returns an event, pausing, and starting and
// stopping at the edges.
#include <gtest/gtest.h>
#include <pthread.h>

#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "baselib/wbase_time.h"
#include "vezororod/sessionmanager/tests/session_harness.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"
#include "vezororod/sessionmanager/manager/working_thread.h"

using sessiontest::NetworkStub;
using sessiontest::SteadyMs;
using sessiontest::WaitFor;

namespace {

// Sockets whose events the test queues; pops and frees are counted.
class QueueNetwork : public NetworkStub {
 public:
  // Makes the event available to Pop but wakes nobody; the test announces it separately with
  // DeliverNotify. TCP and UDP share the map, so a test that uses both needs different socket ids.
  void Queue(uint32_t sock, WNET_EVENT* event) {
    std::lock_guard<std::mutex> hold(mutex_);
    queues_[sock].push_back(event);
  }
  WNET_EVENT* TCP_PopupMsg(uint32_t sock, uint32_t) override { return Pop(sock); }
  WNET_EVENT* UDP_PopupMsg(uint32_t sock, uint32_t) override { return Pop(sock); }
  uint32_t TCP_FreeMsg(uint32_t, WNET_EVENT* event) override { return Free(event); }
  uint32_t UDP_FreeMsg(uint32_t, WNET_EVENT* event) override { return Free(event); }

  int pops() {
    std::lock_guard<std::mutex> hold(mutex_);
    return pops_;
  }
  int empty_pops() {
    std::lock_guard<std::mutex> hold(mutex_);
    return empty_pops_;
  }
  std::vector<WNET_EVENT*> freed() {
    std::lock_guard<std::mutex> hold(mutex_);
    return freed_;
  }

 private:
  // Counts the attempt before looking, so a pop that finds nothing is in both counters. An unknown
  // socket gets an empty queue and therefore returns null, as a drained one does.
  WNET_EVENT* Pop(uint32_t sock) {
    std::lock_guard<std::mutex> hold(mutex_);
    ++pops_;
    auto& queue = queues_[sock];
    if (queue.empty()) {
      ++empty_pops_;
      return nullptr;
    }
    WNET_EVENT* event = queue.front();
    queue.pop_front();
    return event;
  }
  // Notes the pointer and releases nothing: the events belong to the test, which can compare
  // addresses afterwards.
  uint32_t Free(WNET_EVENT* event) {
    std::lock_guard<std::mutex> hold(mutex_);
    freed_.push_back(event);
    return WNET_OK;
  }

  std::mutex mutex_;
  std::map<uint32_t, std::deque<WNET_EVENT*>> queues_;
  std::vector<WNET_EVENT*> freed_;
  int pops_ = 0;
  int empty_pops_ = 0;
};

// Records every call; keeps the events listed in `keep` (free flag 0).
class RecordingCallback : public INetworkMsgCallback {
 public:
  virtual ~RecordingCallback() = default;
  BOOL OnUdpNetworkMsg(uint32_t sock, WNET_EVENT* event, BOOL* free_flag) override {
    return Record(false, sock, event, free_flag);
  }
  BOOL OnTcpNetworkMsg(uint32_t sock, WNET_EVENT* event, BOOL* free_flag) override {
    return Record(true, sock, event, free_flag);
  }
  struct Call {
    bool tcp;
    uint32_t sock;
    WNET_EVENT* event;
    pthread_t thread;
  };
  // Returns a copy taken under the lock, since a working thread may be adding calls while the test
  // reads.
  std::vector<Call> calls() {
    std::lock_guard<std::mutex> hold(mutex_);
    return calls_;
  }
  // Read without the lock on the working thread, so it has to be filled before that thread starts.
  std::vector<WNET_EVENT*> keep;

 private:
  // Sets the flag on every call, so keeping one event has no effect on the next. The calling
  // thread is stored to let tests check where the callback ran.
  BOOL Record(bool tcp, uint32_t sock, WNET_EVENT* event, BOOL* free_flag) {
    bool kept = false;
    for (WNET_EVENT* k : keep) kept = kept || k == event;
    *free_flag = kept ? FALSE : TRUE;
    std::lock_guard<std::mutex> hold(mutex_);
    calls_.push_back({tcp, sock, event, pthread_self()});
    return TRUE;
  }
  std::mutex mutex_;
  std::vector<Call> calls_;
};

class WorkingThreadTest : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too, so the thread is stopped while the network, callback, store
  // and events it uses still exist.
  void TearDown() override { thread_.Stop(); }
  WBASELIB::WElementAllocator<WBASE_MSG> store_{100};
  QueueNetwork network_;
  RecordingCallback callback_;
  CWorkingThread thread_;
  WNET_EVENT events_[3] = {};
};

// The first of three messages pops three events and then finds the queue empty, 4 pops; the other
// two find it empty at once, 1 pop each. That makes 6 pops, 3 of them empty.
TEST_F(WorkingThreadTest, OneAnnouncementDrainsTheSocketAndTheOthersFindNothing) {
  ASSERT_TRUE(thread_.Start(&network_, &callback_, &store_));
  WBASE_NOTIFY notify;
  thread_.GetTcpNotify(notify);
  thread_.Pause(TRUE);  // hold the messages until all three are posted
  for (WNET_EVENT& event : events_) {
    network_.Queue(300, &event);
    ASSERT_TRUE(WBASELIB::DeliverNotify(&notify, WNET_EVENT_TCP_DATA, 300));
  }
  thread_.Pause(FALSE);
  // The sixth pop belongs to the last message, so the callbacks and frees of the first are done by
  // then and need no wait of their own.
  ASSERT_TRUE(WaitFor([&] { return network_.pops() == 6; }));
  auto calls = callback_.calls();
  ASSERT_EQ(calls.size(), 3u);
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_TRUE(calls[i].tcp);
    EXPECT_EQ(calls[i].sock, 300u);
    EXPECT_EQ(calls[i].event, &events_[i]) << "in the order the socket queued them";
    EXPECT_FALSE(pthread_equal(calls[i].thread, pthread_self())) << "on the working thread";
  }
  EXPECT_EQ(network_.empty_pops(), 3) << "the first message drained all three";
  EXPECT_EQ(network_.freed().size(), 3u);
}

TEST_F(WorkingThreadTest, CallbackThatKeepsAnEventReturnsItItself) {
  // Must come before Start, because the working thread reads the list without a lock.
  callback_.keep = {&events_[0]};
  ASSERT_TRUE(thread_.Start(&network_, &callback_, &store_));
  WBASE_NOTIFY notify;
  thread_.GetUdpNotify(notify);
  network_.Queue(5, &events_[0]);
  network_.Queue(5, &events_[1]);
  ASSERT_TRUE(WBASELIB::DeliverNotify(&notify, WNET_EVENT_UDP_DATA, 5));
  ASSERT_TRUE(WaitFor([&] { return callback_.calls().size() == 2; }));
  // Needs its own wait: the callback records its call before the thread acts on the flag, so two
  // calls can be visible while the second event is not yet returned.
  ASSERT_TRUE(WaitFor([&] { return network_.freed().size() == 1; }));
  EXPECT_EQ(network_.freed()[0], &events_[1]) << "the second call set the flag back to 1";
  EXPECT_FALSE(callback_.calls()[0].tcp);
}

// A paused thread with a message waiting must still notice the stop, though nobody lifts the
// pause.
TEST_F(WorkingThreadTest, StopOfAPausedThreadReturnsPromptly) {
  ASSERT_TRUE(thread_.Start(&network_, &callback_, &store_));
  thread_.Pause(TRUE);
  WBASE_NOTIFY notify;
  thread_.GetTcpNotify(notify);
  network_.Queue(300, &events_[0]);
  ASSERT_TRUE(WBASELIB::DeliverNotify(&notify, WNET_EVENT_TCP_DATA, 300));
  // Gives the thread time to meet the message while paused; without it Stop could come first and
  // the test would miss that state.
  WBASELIB::Sleep(30);
  const int64_t start = SteadyMs();
  EXPECT_EQ(thread_.Stop(), 0);
  EXPECT_LT(SteadyMs() - start, 500);
  // Stop is expected to end the pause as well, not just the thread.
  EXPECT_FALSE(thread_.IsPaused());
}

// Stop on a thread that was not started is harmless and returns 0. Start needs all three pointers:
// with any one of them null it returns FALSE and leaves the thread unstarted.
TEST_F(WorkingThreadTest, EdgesOfStartAndStop) {
  CWorkingThread idle;
  EXPECT_EQ(idle.Stop(), 0) << "never started";
  EXPECT_FALSE(thread_.Start(&network_, nullptr, &store_));
  EXPECT_FALSE(thread_.Start(nullptr, &callback_, &store_));
  EXPECT_FALSE(thread_.Start(&network_, &callback_, nullptr));
  EXPECT_FALSE(thread_.IsStarted());
}

TEST(WorkingThreadManagerTest, TcpAndUdpNotifiesReachTheirOwnThreads) {
  WBASELIB::WElementAllocator<WBASE_MSG> store(100);
  QueueNetwork network;
  RecordingCallback callback;
  CWorkingThreadManager manager;
  ASSERT_TRUE(manager.Start(&network, &callback, &store));
  WBASE_NOTIFY tcp;
  WBASE_NOTIFY udp;
  // Fills one target for each transport; a notice sent to `tcp` or `udp` should be handled by that
  // transport's own thread.
  manager.GetNotify(tcp, udp);
  WNET_EVENT a{};
  WNET_EVENT b{};
  network.Queue(300, &a);
  network.Queue(7, &b);
  ASSERT_TRUE(WBASELIB::DeliverNotify(&tcp, WNET_EVENT_TCP_DATA, 300));
  ASSERT_TRUE(WBASELIB::DeliverNotify(&udp, WNET_EVENT_UDP_DATA, 7));
  ASSERT_TRUE(WaitFor([&] { return callback.calls().size() == 2; }));
  auto calls = callback.calls();
  // The two threads run independently, so either call may be recorded first; the flag sorts them
  // out, not the position.
  const auto& tcp_call = calls[0].tcp ? calls[0] : calls[1];
  const auto& udp_call = calls[0].tcp ? calls[1] : calls[0];
  EXPECT_EQ(tcp_call.event, &a);
  EXPECT_EQ(udp_call.event, &b);
  EXPECT_FALSE(pthread_equal(tcp_call.thread, udp_call.thread));
  // `a` and `b` are declared after the manager and go out of scope before it, so its threads have
  // to end here, while the events still exist.
  manager.Stop();
}

}  // namespace
