#include "clientcommon/meetingcore/bus/msg_mgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "clientcommon/meetingcore/bus/common_msg_handler.h"
#include "clientcommon/meetingcore/bus/msg_ids.h"
#include "clientcommon/meetingcore/tests/support/bus_loop.h"

namespace {

using meetingtest::BusLoop;

struct Seen {
  uint32_t id;
  uint64_t p1;
  int64_t p2;
};

class Recorder : public MsgHandler {
 public:
  bool handleMsg(HandlerMsg* msg) override {
    seen.push_back({msg->msgId, msg->p1, msg->p2});
    if (on_msg) on_msg(msg);
    return true;
  }
  std::vector<Seen> seen;
  std::function<void(HandlerMsg*)> on_msg;
};

TEST(MsgMgrTest, PostsFromFourThreadsArriveInOrderPerThread) {
  BusLoop env;
  Recorder recorder;
  env.bus.addMsgHandler(&recorder);
  constexpr int kThreads = 4;
  constexpr int kEach = 500;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&env, t] {
      for (int i = 0; i < kEach; ++i) EXPECT_TRUE(env.bus.sendMsg(50, t, i, 0));
    });
  }
  ASSERT_TRUE(env.PumpUntil([&] { return recorder.seen.size() == kThreads * kEach; }));
  for (auto& poster : posters) poster.join();
  std::vector<int64_t> next(kThreads, 0);
  for (const Seen& s : recorder.seen) {
    ASSERT_LT(s.p1, static_cast<uint64_t>(kThreads));
    EXPECT_EQ(s.p2, next[s.p1]) << "thread " << s.p1;
    next[s.p1] = s.p2 + 1;
  }
  env.bus.removeMsgHandler(&recorder);
}

TEST(MsgMgrTest, PostFromInsideDeliveryIsDeliveredAfterItNeverNested) {
  BusLoop env;
  Recorder recorder;
  bool inside = false;
  bool nested = false;
  recorder.on_msg = [&](HandlerMsg* msg) {
    if (inside) nested = true;
    if (msg->msgId == 10) {
      inside = true;
      env.bus.sendMsg(11, 0, 0, 0);
      inside = false;
    }
  };
  env.bus.addMsgHandler(&recorder);
  env.bus.sendMsg(10, 0, 0, 0);
  ASSERT_TRUE(env.PumpUntil([&] { return recorder.seen.size() == 2; }));
  EXPECT_EQ(recorder.seen[0].id, 10u);
  EXPECT_EQ(recorder.seen[1].id, 11u);
  EXPECT_FALSE(nested);
  env.bus.removeMsgHandler(&recorder);
}

TEST(MsgMgrTest, SendOnTheMainThreadNeverDeliversWithinTheCall) {
  BusLoop env;
  Recorder recorder;
  env.bus.addMsgHandler(&recorder);
  env.bus.sendMsg(12, 0, 0, 0);
  EXPECT_TRUE(recorder.seen.empty());
  env.Drain();
  EXPECT_EQ(recorder.seen.size(), 1u);
  env.bus.removeMsgHandler(&recorder);
}

TEST(MsgMgrTest, ReceiverRemovedByAnEarlierReceiverIsSkipped) {
  BusLoop env;
  Recorder first, second;
  first.on_msg = [&](HandlerMsg*) { env.bus.removeMsgHandler(&second); };
  env.bus.addMsgHandler(&first);
  env.bus.addMsgHandler(&second);
  env.bus.sendMsg(20, 0, 0, 0);
  env.Drain();
  EXPECT_EQ(first.seen.size(), 1u);
  EXPECT_TRUE(second.seen.empty());
  env.bus.removeMsgHandler(&first);
}

TEST(MsgMgrTest, ReceiverAddedDuringADeliverySeesOnlyLaterRecords) {
  BusLoop env;
  Recorder first, late;
  first.on_msg = [&](HandlerMsg* msg) {
    if (msg->msgId == 21) env.bus.addMsgHandler(&late);
  };
  env.bus.addMsgHandler(&first);
  env.bus.sendMsg(21, 0, 0, 0);
  env.bus.sendMsg(22, 0, 0, 0);
  env.Drain();
  ASSERT_EQ(late.seen.size(), 1u);
  EXPECT_EQ(late.seen[0].id, 22u);
  env.bus.removeMsgHandler(&first);
  env.bus.removeMsgHandler(&late);
}

TEST(MsgMgrTest, ReceiverRegisteredTwiceSeesEachRecordTwiceAndIsRemovedOnce) {
  BusLoop env;
  Recorder twice;
  env.bus.addMsgHandler(&twice);
  env.bus.addMsgHandler(&twice);
  env.bus.sendMsg(30, 7, 0, 0);
  env.Drain();
  EXPECT_EQ(twice.seen.size(), 2u);
  env.bus.removeMsgHandler(&twice);
  EXPECT_EQ(env.bus.handlerCount(), 0u);
  env.bus.sendMsg(30, 7, 0, 0);
  env.Drain();
  EXPECT_EQ(twice.seen.size(), 2u);
}

class CallbackObject : public MsgCallbackObj {
 public:
  void OnMsgCallback(HandlerMsg* msg) override { runs.push_back(msg->p2); }
  std::vector<int64_t> runs;
};

TEST(MsgMgrTest, CallbackMessageRunsItsObjectAndReachesNoReceiver) {
  BusLoop env;
  Recorder recorder;
  env.bus.addMsgHandler(&recorder);
  CallbackObject object;
  env.bus.sendMsg(meetingcore::kMsgCallback, reinterpret_cast<uint64_t>(&object), 5, 0);
  env.bus.sendMsg(meetingcore::kMsgCallback, 0, 6, 0);  // null object: nothing runs
  env.Drain();
  EXPECT_TRUE(recorder.seen.empty());
  EXPECT_EQ(object.runs, std::vector<int64_t>{5});
  env.bus.removeMsgHandler(&recorder);
}

TEST(MsgMgrTest, IdZeroIsNeverDelivered) {
  BusLoop env;
  Recorder recorder;
  env.bus.addMsgHandler(&recorder);
  EXPECT_FALSE(env.bus.sendMsg(0, 1, 2, 3));
  env.Drain();
  EXPECT_TRUE(recorder.seen.empty());
  env.bus.removeMsgHandler(&recorder);
}

TEST(MsgMgrTest, PostWithoutAMainLoopIsRefusedAndLosesNoRecord) {
  platform::MainRunLoop::Handle dead;
  {
    platform::MainRunLoop loop;
    dead = loop.GetHandle();
  }
  MsgMgr bus(dead);
  for (int i = 0; i < 250; ++i) EXPECT_FALSE(bus.sendMsg(40, 0, 0, 0));
}

TEST(MsgMgrTest, QueuedRecordsOfADestroyedBusAreNotDelivered) {
  platform::MainRunLoop loop;
  Recorder recorder;
  {
    MsgMgr bus(loop.GetHandle());
    bus.addMsgHandler(&recorder);
    bus.sendMsg(41, 0, 0, 0);
  }
  loop.RunOnce();
  EXPECT_TRUE(recorder.seen.empty());
}

class EventRecorder : public IConfEventCallback {
 public:
  void OnTimer(uint32_t id) override { calls.push_back("OnTimer " + std::to_string(id)); }
  void OnAVMPLoginResult(int r) override { calls.push_back("OnAVMPLoginResult " + std::to_string(r)); }
  void OnInternalMsg210(uint64_t a, int64_t b) override {
    calls.push_back("OnInternalMsg210 " + std::to_string(a) + " " + std::to_string(b));
  }
  void OnFileServerLoginResult(int r) override { calls.push_back("OnFileServerLoginResult " + std::to_string(r)); }
  void OnUpdateResult(int r) override { calls.push_back("OnUpdateResult " + std::to_string(r)); }
  void OnInternalMsg217(int a, int b) override {
    calls.push_back("OnInternalMsg217 " + std::to_string(a) + " " + std::to_string(b));
  }
  void OnInternalMsg218(int a, int b) override {
    calls.push_back("OnInternalMsg218 " + std::to_string(a) + " " + std::to_string(b));
  }
  void OnInternalMsg219(int a) override { calls.push_back("OnInternalMsg219 " + std::to_string(a)); }
  std::vector<std::string> calls;
};

TEST(CommonMsgHandlerTest, MapsEachMessageToItsCallback) {
  struct Case {
    uint32_t id;
    uint64_t p1;
    int64_t p2;
    const char* expected;  // null: no call
  };
  const Case cases[] = {
      {203, 1, 0, "OnAVMPLoginResult 0"},
      {203, 0, 0, "OnAVMPLoginResult 4097"},
      {204, 1, 1, nullptr},
      {205, 1, 1, nullptr},
      {206, 1, 1, nullptr},
      {207, 1, 1, nullptr},
      {208, 0xFFFFFFF6u, 0, "OnFileServerLoginResult -10"},
      {209, 3, 0, "OnUpdateResult 3"},
      {210, 7, -8, "OnInternalMsg210 7 -8"},
      {217, 1, 2, "OnInternalMsg217 1 2"},
      {218, 3, 4, "OnInternalMsg218 3 4"},
      {219, 5, 0, "OnInternalMsg219 5"},
      {1128, 77, 0, "OnTimer 77"},
      {1125, 12, 0, nullptr},
  };
  BusLoop env;
  EventRecorder callback;
  CommonMsgHandler handler(&callback, &env.bus);
  for (const Case& c : cases) {
    callback.calls.clear();
    env.bus.sendMsg(c.id, c.p1, c.p2, 0);
    env.Drain();
    if (c.expected) {
      EXPECT_EQ(callback.calls, std::vector<std::string>{c.expected}) << c.id;
    } else {
      EXPECT_TRUE(callback.calls.empty()) << c.id;
    }
  }
}

TEST(CommonMsgHandlerTest, ComponentNotifyFromAnotherThreadArrivesOnTheLoop) {
  BusLoop env;
  EventRecorder callback;
  CommonMsgHandler handler(&callback, &env.bus);
  WBASE_NOTIFY avmp{}, update{};
  handler.GetAVMPNotify(&avmp);
  handler.GetUpdateNotify(&update);
  EXPECT_EQ(avmp.nMsgId, 203u);
  EXPECT_EQ(update.nMsgId, 209u);
  std::thread component([&] {
    EXPECT_EQ(avmp.pCallback(avmp.nMsgId, 1, 0, 0, avmp.nUserData), 1);
    EXPECT_EQ(update.pCallback(update.nMsgId, 2, 0, 0, update.nUserData), 1);
  });
  component.join();
  ASSERT_TRUE(env.PumpUntil([&] { return callback.calls.size() == 2; }));
  EXPECT_EQ(callback.calls[0], "OnAVMPLoginResult 0");
  EXPECT_EQ(callback.calls[1], "OnUpdateResult 2");
}

TEST(CommonMsgHandlerTest, NotifyFiredAfterTheHandlerIsGoneTouchesNothing) {
  BusLoop env;
  EventRecorder callback;
  WBASE_NOTIFY notify{};
  {
    CommonMsgHandler handler(&callback, &env.bus);
    handler.GetAVMPNotify(&notify);
  }
  // A component still holding the record fires it from its own thread.
  std::thread component([&] { EXPECT_EQ(notify.pCallback(notify.nMsgId, 1, 0, 0, notify.nUserData), 1); });
  component.join();
  EXPECT_EQ(env.loop.PendingCount(), 0u);
  // A new handler (maybe at the same address) hears nothing meant for the old one.
  CommonMsgHandler next(&callback, &env.bus);
  notify.pCallback(notify.nMsgId, 1, 0, 0, notify.nUserData);
  env.Drain();
  EXPECT_TRUE(callback.calls.empty());
}

TEST(CommonMsgHandlerTest, WithoutCallbackNothingIsCalledAndUnregistersOnDestruction) {
  BusLoop env;
  EventRecorder callback;
  {
    CommonMsgHandler handler(&callback, &env.bus);
    handler.SetCallback(nullptr);
    env.bus.sendMsg(209, 1, 0, 0);
    env.Drain();
    EXPECT_EQ(env.bus.handlerCount(), 1u);
  }
  EXPECT_EQ(env.bus.handlerCount(), 0u);
  EXPECT_TRUE(callback.calls.empty());
}

}  // namespace
