#include "logging/msg_to_ui_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::MainRunLoop;

// Keeps what it was given; runs an optional hook inside handleMsg.
class Receiver : public MsgHandler {
 public:
  bool handleMsg(HandlerMsg* msg) override {
    if (std::this_thread::get_id() != main_thread) off_main = true;
    got.push_back(*msg);
    if (hook) hook(msg);
    return true;
  }
  std::thread::id main_thread = std::this_thread::get_id();
  bool off_main = false;
  std::vector<HandlerMsg> got;
  std::function<void(HandlerMsg*)> hook;
};

class BridgeTest : public testing::Test {
 protected:
  // Runs the main loop until `done` holds or a generous deadline passes.
  template <typename Pred>
  bool Pump(Pred done) {
    const auto deadline = Clock::now() + 10s;
    while (!done()) {
      if (Clock::now() > deadline) return false;
      loop_.RunOnce(5ms);
    }
    return true;
  }

  MainRunLoop loop_;
  Receiver receiver_;
};

TEST_F(BridgeTest, RecordsFromSeveralWorkersArriveOnTheMainThreadInSendingOrderPerSender) {
  constexpr int kSenders = 4, kPerSender = 500;
  MsgToUIThread bridge(&receiver_, loop_.GetHandle());
  // Each sender owns its records, as it would own them through its pool.
  std::vector<std::vector<HandlerMsg>> records(kSenders, std::vector<HandlerMsg>(kPerSender));
  std::atomic<int> refused{0};
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      for (int i = 0; i < kPerSender; ++i) {
        HandlerMsg& msg = records[s][i];
        msg = HandlerMsg{uint32_t(200 + s), uint64_t(i), int64_t(s), -1};
        if (!bridge.SendMsgToMainThread(&msg)) ++refused;
      }
    });
  }
  EXPECT_TRUE(Pump([&] { return receiver_.got.size() == size_t(kSenders * kPerSender); }));
  for (auto& t : senders) t.join();

  EXPECT_EQ(refused, 0);
  EXPECT_FALSE(receiver_.off_main);
  std::vector<int64_t> next(kSenders, 0);
  for (const HandlerMsg& msg : receiver_.got) {
    const int s = int(msg.p2);
    ASSERT_EQ(msg.msgId, uint32_t(200 + s));
    ASSERT_EQ(int64_t(msg.p1), next[s]) << "sender " << s << " out of order";
    ++next[s];
  }
}

TEST_F(BridgeTest, RecordSentOnTheMainThreadIsHandledOnALaterTurn) {
  MsgToUIThread bridge(&receiver_, loop_.GetHandle());
  HandlerMsg first{1125, 1, 0, 0}, second{1125, 2, 0, 0}, inner{200, 3, 0, 0};
  size_t seen_when_inner_sent = 0;
  receiver_.hook = [&](HandlerMsg* msg) {
    if (msg == &first) {
      EXPECT_TRUE(bridge.SendMsgToMainThread(&inner));
      seen_when_inner_sent = receiver_.got.size();
    }
  };
  EXPECT_TRUE(bridge.SendMsgToMainThread(&first));
  EXPECT_TRUE(bridge.SendMsgToMainThread(&second));
  EXPECT_TRUE(receiver_.got.empty());

  EXPECT_TRUE(Pump([&] { return receiver_.got.size() == 3; }));
  EXPECT_EQ(seen_when_inner_sent, 1u);  // not delivered inside the sending call
  ASSERT_EQ(receiver_.got.size(), 3u);
  EXPECT_EQ(receiver_.got[0].p1, 1u);
  EXPECT_EQ(receiver_.got[1].p1, 2u);
  EXPECT_EQ(receiver_.got[2].p1, 3u);
}

// Records come from a pool; here from new/delete, so a record that nobody gives
// back shows up as a leak.
TEST_F(BridgeTest, RecordWithIdZeroIsNeverDeliveredAndStaysWithItsSender) {
  MsgToUIThread bridge(&receiver_, loop_.GetHandle());
  receiver_.hook = [](HandlerMsg* msg) { delete msg; };  // the receiver's "back to the pool"
  struct Case {
    uint32_t id_at_send;
    bool queued;
  } cases[] = {{0, false}, {7, true}, {0xFFFFFFFFu, true}};
  for (const auto& c : cases) {
    receiver_.got.clear();
    auto* msg = new HandlerMsg{c.id_at_send, 1, 2, 3};
    const bool queued = bridge.SendMsgToMainThread(msg);
    EXPECT_EQ(queued, c.queued) << c.id_at_send;
    if (!queued) delete msg;  // the sender keeps it and returns it
    loop_.RunOnce();
    EXPECT_EQ(receiver_.got.size(), c.queued ? 1u : 0u) << c.id_at_send;
  }
  EXPECT_FALSE(bridge.SendMsgToMainThread(nullptr));

  // A sender that clears the id after sending: still never delivered.
  receiver_.got.clear();
  HandlerMsg cleared{5, 0, 0, 0};
  ASSERT_TRUE(bridge.SendMsgToMainThread(&cleared));
  cleared.msgId = 0;
  EXPECT_EQ(loop_.RunOnce(), 1u);
  EXPECT_TRUE(receiver_.got.empty());
}

// The receiver and the records' pool are freed right after the bridge; the
// deliveries still queued must touch neither (AddressSanitizer checks).
TEST_F(BridgeTest, AfterTheBridgeIsDestroyedQueuedRecordsReachNoReceiver) {
  auto receiver = std::make_unique<Receiver>();
  auto bridge = std::make_unique<MsgToUIThread>(receiver.get(), loop_.GetHandle());
  auto pool = std::make_unique<std::vector<HandlerMsg>>(3, HandlerMsg{200, 0, 0, 0});
  for (HandlerMsg& msg : *pool) ASSERT_TRUE(bridge->SendMsgToMainThread(&msg));
  bridge.reset();
  receiver.reset();
  pool.reset();
  EXPECT_EQ(loop_.RunOnce(), 3u);
}

TEST_F(BridgeTest, ReceiverMayDestroyItsBridgeWhileHandlingARecord) {
  auto bridge = std::make_unique<MsgToUIThread>(&receiver_, loop_.GetHandle());
  HandlerMsg records[3] = {{200, 0, 0, 0}, {200, 1, 0, 0}, {200, 2, 0, 0}};
  for (HandlerMsg& msg : records) ASSERT_TRUE(bridge->SendMsgToMainThread(&msg));
  receiver_.hook = [&](HandlerMsg*) { bridge.reset(); };
  EXPECT_EQ(loop_.RunOnce(), 3u);
  ASSERT_EQ(receiver_.got.size(), 1u);
  EXPECT_EQ(receiver_.got[0].p1, 0u);
}

// Destroying a bridge on a worker thread while its receiver runs on the main
// thread: the destructor must return only after the delivery ended, since
// the owner frees the receiver right after it.
TEST_F(BridgeTest, DestroyingOffTheMainThreadWaitsForTheDeliveryInProgress) {
  auto bridge = std::make_unique<MsgToUIThread>(&receiver_, loop_.GetHandle());
  std::atomic<bool> entered{false}, destroyed{false};
  bool destroyed_during_delivery = true;
  receiver_.hook = [&](HandlerMsg*) {
    entered = true;
    // Give the destroying thread ample time to get past the destructor if
    // nothing held it back.
    const auto until = Clock::now() + 50ms;
    while (!destroyed && Clock::now() < until) std::this_thread::sleep_for(1ms);
    destroyed_during_delivery = destroyed;
  };
  HandlerMsg msg{200, 0, 0, 0};
  ASSERT_TRUE(bridge->SendMsgToMainThread(&msg));
  std::thread owner([&] {
    while (!entered) std::this_thread::sleep_for(1ms);
    bridge.reset();
    destroyed = true;
  });
  EXPECT_EQ(loop_.RunOnce(), 1u);
  owner.join();
  EXPECT_FALSE(destroyed_during_delivery);
  EXPECT_TRUE(destroyed);
}

TEST_F(BridgeTest, WithoutAMainRunLoopNothingIsQueued) {
  HandlerMsg msg{200, 0, 0, 0};
  {
    MsgToUIThread bridge(&receiver_);  // the process main loop: none yet
    EXPECT_FALSE(bridge.SendMsgToMainThread(&msg));
    ASSERT_TRUE(loop_.MakeMain());
    EXPECT_TRUE(bridge.SendMsgToMainThread(&msg));
    EXPECT_EQ(loop_.RunOnce(), 1u);
    EXPECT_EQ(receiver_.got.size(), 1u);
  }
  auto gone = std::make_unique<MainRunLoop>();
  MsgToUIThread bridge(&receiver_, gone->GetHandle());
  gone.reset();
  EXPECT_FALSE(bridge.SendMsgToMainThread(&msg));
}

}  // namespace
