// The executors: which one a session goes to, how events reach sessions,
// and that closing a session never frees it under a delivery, whether the
// close comes from another thread or from the executor's own.
#include "Client/public_zodivi/ZODivi/wmultiavmp/session_executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/wmultiavmp/tests/recording_sessions.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/tests/test_services.h"

namespace {

using namespace wmultiavmp;
using mttest::NoteChange;
using mttest::WaitUntil;

// Where a blocked handler waits; owned by the test, so that it outlives a
// session destroyed meanwhile.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool released = false;
  void Block() {
    std::unique_lock<std::mutex> hold(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(hold, [this] { return released; });
  }
  // False when no handler entered within the test's bound.
  bool WaitEntered() {
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, std::chrono::seconds(10), [this] { return entered; });
  }
  void Release() {
    std::lock_guard<std::mutex> hold(mutex);
    released = true;
    changed.notify_all();
  }
};

// A receiver-like session that records what reaches it; its data handler
// can be made to wait for the test, or to close the session itself.
class ProbeSession : public CBaseSession {
 public:
  ProbeSession() : CBaseSession(kUsageReceiver, kSessionTcp) {}
  ~ProbeSession() override { Stop(); }

  void OnSessionCreated(uint16_t id) override {
    CBaseSession::OnSessionCreated(id);
    created.fetch_add(1);
  }
  void OnSessionClosed(uint16_t id) override {
    in_table_when_closed.store(GetRunner() != nullptr && GetRunner()->HasSession(id) ? 1 : 0);
    CBaseSession::OnSessionClosed(id);
    closed.fetch_add(1);
    if (closed_gate != nullptr) closed_gate->Block();
    touched_after_close.store(true);
  }
  int OnSessionData(const uint8_t*, uint32_t, uint16_t) override {
    data.fetch_add(1);
    if (block_in_data.load()) Block();
    if (close_in_data.load()) {
      CloseSession();
      closed_from_handler.store(GetSessionID() == 0);
    }
    return 0;
  }
  // The data handler waits in its gate until the test releases it.
  void Block() { data_gate.Block(); }
  bool WaitEntered() { return data_gate.WaitEntered(); }
  void Release() { data_gate.Release(); }

  std::atomic<int> created{0}, closed{0}, data{0};
  std::atomic<int> in_table_when_closed{-1};
  std::atomic<bool> block_in_data{false}, close_in_data{false}, closed_from_handler{false};
  Gate* closed_gate = nullptr;
  std::atomic<bool> touched_after_close{false};
  Gate data_gate;
};

class ExecutorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(global.Initialize(&services, nullptr, nullptr, nullptr, &sessions), S_OK);
    ASSERT_TRUE(center()->CheckInit(&sessions));
  }
  void TearDown() override { center()->Destroy(); }
  CSessionExecutorCenter* center() { return CSessionExecutorCenter::GetInstance(); }
  std::unique_ptr<ProbeSession> Make() {
    auto session = std::make_unique<ProbeSession>();
    session->SetGlobalInterface(&global, nullptr);
    return session;
  }
  uint32_t Count(int index) { return center()->GetExecutor(index)->GetSessionCount(); }

  mttest::RecordingSessions sessions;
  mttest::TestServices services;
  CGlobalInterface global;
};

TEST_F(ExecutorTest, CheckInitOnlyOnceAndNoSessionsWithoutIt) {
  EXPECT_FALSE(center()->CheckInit(&sessions));
  EXPECT_FALSE(center()->CheckInit(nullptr));
  center()->Destroy();
  auto s = Make();
  EXPECT_FALSE(s->Start(1, "TCP:127.0.0.1:1;", 0));
  EXPECT_TRUE(sessions.Created().empty());
  ASSERT_TRUE(center()->CheckInit(&sessions));
  EXPECT_TRUE(s->Start(1, "TCP:127.0.0.1:1;", 0));
  sessions.PushEvent(s->GetSessionID(), SESSION_EVENT_CREATED);
  EXPECT_TRUE(WaitUntil([&] { return s->created.load() == 1; }));
}

TEST_F(ExecutorTest, LeastLoadedExecutorTakesTheNextSession) {
  auto a = Make();
  auto b = Make();
  auto c = Make();
  ASSERT_TRUE(a->Start(1, "TCP:127.0.0.1:1;", 0));
  EXPECT_EQ(a->GetRunner()->GetIndex(), 1);  // tie: executor 1
  ASSERT_TRUE(b->Start(1, "TCP:127.0.0.1:1;", 0));
  EXPECT_EQ(b->GetRunner()->GetIndex(), 2);  // one on 1, none on 2
  ASSERT_TRUE(c->Start(1, "TCP:127.0.0.1:1;", 0));
  EXPECT_EQ(c->GetRunner()->GetIndex(), 1);
  a->Stop();
  b->Stop();
  c->Stop();
  EXPECT_EQ(Count(1), 0u);
  EXPECT_EQ(Count(2), 0u);
}

TEST_F(ExecutorTest, HundredSessionsSpreadOverTwoExecutorsAndGetTheirEvents) {
  std::vector<std::unique_ptr<ProbeSession>> all;
  for (int i = 0; i < 100; ++i) {
    all.push_back(Make());
    ASSERT_TRUE(all.back()->Start(1, "TCP:127.0.0.1:1;", 0));
  }
  EXPECT_EQ(Count(1), 50u);
  EXPECT_EQ(Count(2), 50u);
  for (auto& s : all) {
    sessions.PushEvent(s->GetSessionID(), SESSION_EVENT_CREATED);
    sessions.PushEvent(s->GetSessionID(), SESSION_EVENT_DATA, {1, 2, 3});
  }
  ASSERT_TRUE(WaitUntil([&] {
    for (auto& s : all) {
      if (s->created.load() != 1 || s->data.load() != 1) return false;
    }
    return true;
  }));
  for (auto& s : all) s->Stop();
  EXPECT_EQ(Count(1) + Count(2), 0u);
  EXPECT_EQ(sessions.Closed().size(), 100u);
}

TEST_F(ExecutorTest, FirstEventAnnouncedDuringCreationIsDelivered) {
  sessions.created_at_once = true;
  auto s = Make();
  ASSERT_TRUE(s->Start(1, "TCP:127.0.0.1:1;", 0));
  EXPECT_TRUE(WaitUntil([&] { return s->created.load() == 1; }));
}

TEST_F(ExecutorTest, CloseWaitsForADeliveryInProgressOnAnotherThread) {
  auto s = Make();
  ASSERT_TRUE(s->Start(1, "TCP:127.0.0.1:1;", 0));
  auto other_executor = Make();
  ASSERT_TRUE(other_executor->Start(1, "TCP:127.0.0.1:1;", 0));
  auto neighbour = Make();  // on the same executor as s
  ASSERT_TRUE(neighbour->Start(1, "TCP:127.0.0.1:1;", 0));
  ASSERT_EQ(neighbour->GetRunner(), s->GetRunner());
  s->block_in_data = true;
  sessions.PushEvent(s->GetSessionID(), SESSION_EVENT_DATA, {9});
  ASSERT_TRUE(s->WaitEntered());
  CSessionExecutorThread* runner = s->GetRunner();
  const uint16_t id = s->GetSessionID();
  // A session nobody is delivering to closes at once, even while its
  // executor is busy with another.
  const uint16_t neighbour_id = neighbour->GetSessionID();
  neighbour->Stop();
  EXPECT_FALSE(s->GetRunner()->HasSession(neighbour_id));
  std::atomic<bool> stopped{false};
  std::thread closer([&] {
    s->Stop();
    stopped = true;
    NoteChange();
  });
  // The closer cannot finish while the handler still runs.
  EXPECT_FALSE(WaitUntil([&] { return stopped.load(); }, 30));
  s->Release();
  closer.join();
  EXPECT_TRUE(stopped.load());
  EXPECT_FALSE(runner->HasSession(id));
  s.reset();  // freed only now; a use after free shows under the sanitizers
}

TEST_F(ExecutorTest, DestroyingWaitsForAHandlerThatAlreadyClosedTheSession) {
  // The close event's handler closes the session (its id is 0 from then on)
  // and is still running when the owner destroys the object.
  auto s = Make();
  ASSERT_TRUE(s->Start(1, "TCP:127.0.0.1:1;", 0));
  Gate gate;
  s->closed_gate = &gate;
  sessions.PushEvent(s->GetSessionID(), SESSION_EVENT_CLOSED);
  ASSERT_TRUE(gate.WaitEntered());
  std::atomic<bool> destroyed{false};
  std::thread owner([&] {
    s.reset();
    destroyed = true;
    NoteChange();
  });
  EXPECT_FALSE(WaitUntil([&] { return destroyed.load(); }, 30));
  gate.Release();
  owner.join();
  EXPECT_TRUE(destroyed.load());
}

TEST_F(ExecutorTest, CloseFromTheExecutorsOwnThreadDoesNotWaitForItself) {
  auto s = Make();
  ASSERT_TRUE(s->Start(1, "TCP:127.0.0.1:1;", 0));
  auto other = Make();
  ASSERT_TRUE(other->Start(1, "TCP:127.0.0.1:1;", 0));
  auto third = Make();
  ASSERT_TRUE(third->Start(1, "TCP:127.0.0.1:1;", 0));
  ASSERT_EQ(s->GetRunner(), third->GetRunner());
  s->close_in_data = true;
  const uint16_t id = s->GetSessionID();
  sessions.PushEvent(id, SESSION_EVENT_DATA, {1});
  // The executor goes on with the next session's event at once.
  sessions.PushEvent(third->GetSessionID(), SESSION_EVENT_DATA, {2});
  ASSERT_TRUE(WaitUntil([&] { return third->data.load() == 1; }));
  EXPECT_TRUE(s->closed_from_handler.load());
  EXPECT_FALSE(s->GetRunner()->HasSession(id));
}

TEST_F(ExecutorTest, CloseEventLeavesTheTableBeforeDeliveryAndUnknownEventsAreFreed) {
  auto s = Make();
  ASSERT_TRUE(s->Start(1, "TCP:127.0.0.1:1;", 0));
  const uint16_t id = s->GetSessionID();
  sessions.PushEvent(id, SESSION_EVENT_CLOSED);
  ASSERT_TRUE(WaitUntil([&] { return s->closed.load() == 1; }));
  EXPECT_EQ(s->in_table_when_closed.load(), 0);
  EXPECT_EQ(s->GetSessionID(), 0);  // the base handler closed it
  const int freed = sessions.Freed();
  // The id is gone from the table: its later events are freed undelivered.
  sessions.PushEvent(id, SESSION_EVENT_DATA, {1});
  ASSERT_TRUE(WaitUntil([&] { return sessions.Freed() == freed + 1; }));
  EXPECT_EQ(s->data.load(), 0);
}

TEST_F(ExecutorTest, NetcardNotifyIsTakenBackOnEveryPath) {
  auto s = Make();
  sessions.next_session_id = 0;  // creation fails
  EXPECT_FALSE(s->Start(1, "TCP:127.0.0.1:1;", 0));
  EXPECT_EQ(sessions.NetcardNotifies(), 0u);
  EXPECT_FALSE(s->Start(1, "HTTP:127.0.0.1:1;", 0));  // no usable entry
  EXPECT_EQ(sessions.NetcardNotifies(), 0u);
  sessions.next_session_id = 300;
  ASSERT_TRUE(s->Start(1, "TCP:127.0.0.1:1;", 0));
  EXPECT_EQ(sessions.NetcardNotifies(), 1u);
  s->Stop();
  EXPECT_EQ(sessions.NetcardNotifies(), 0u);
}

TEST_F(ExecutorTest, SessionTypeFollowsTheLink) {
  struct Case {
    uint32_t type;
    const char* link;
    const char* created_link;
    uint32_t created_type;
  } cases[] = {
      {kSessionTcpKcp, "UDP:1.2.3.4:5;", "UDP:1.2.3.4:5;", kSessionAny},
      {kSessionTcp, "KCP:1.2.3.4:5;UDP:1.2.3.4:6;", "KCP:1.2.3.4:5;UDP:1.2.3.4:6;", kSessionTcpKcp},
      {kSessionAny, "HTTP:1;TCP:1.2.3.4:5;UDP:1.2.3.4:6;", "TCP:1.2.3.4:5;UDP:1.2.3.4:6;", kSessionAny},
  };
  for (const Case& c : cases) {
    CBaseSession s(kUsageReceiver, c.type);
    s.SetGlobalInterface(&global, nullptr);
    ASSERT_TRUE(s.Start(1, c.link, 0)) << c.link;
    ASSERT_FALSE(sessions.Created().empty());
    EXPECT_EQ(sessions.Created().back().first, c.created_link);
    EXPECT_EQ(sessions.Created().back().second, c.created_type);
    s.Stop();
  }
}

// Custom messages name their session by its live id: one that waited in
// the queue while its session was destroyed reaches nothing, not even a new
// session made at the very same address meanwhile.
TEST_F(ExecutorTest, CustomMessagesReachOnlyLiveSessions) {
  struct Counting : CBaseSession {
    Counting() : CBaseSession(kUsageSender, kSessionTcp) {}
    void OnCustomSessionMsg(uint32_t msg) override {
      {
        std::lock_guard<std::mutex> hold(mutex);
        got.push_back(msg);
      }
      NoteChange();
    }
    std::vector<uint32_t> Got() {
      std::lock_guard<std::mutex> hold(mutex);
      return got;
    }
    std::mutex mutex;
    std::vector<uint32_t> got;
  };
  auto s = std::make_unique<Counting>();
  ASSERT_TRUE(center()->PostCustomMsg2BaseSession(s.get(), 10));  // own-thread session: executor 1
  ASSERT_TRUE(WaitUntil([&] { return s->Got() == std::vector<uint32_t>{10}; }));
  const uint64_t ended = s->GetLiveID();
  s.reset();
  ASSERT_TRUE(center()->GetExecutor(1)->PostCustomMsg(ended, 11));

  // Executor 1 is held in a handler while a session is destroyed and a new
  // one is built in its place.
  auto blocker = Make();
  ASSERT_TRUE(blocker->Start(1, "TCP:127.0.0.1:1;", 0));
  ASSERT_EQ(blocker->GetRunner()->GetIndex(), 1);
  blocker->block_in_data = true;
  sessions.PushEvent(blocker->GetSessionID(), SESSION_EVENT_DATA, {1});
  ASSERT_TRUE(blocker->WaitEntered());
  alignas(Counting) unsigned char storage[sizeof(Counting)];
  auto* old = new (storage) Counting();
  EXPECT_TRUE(center()->PostCustomMsg2BaseSession(old, 12));
  old->~Counting();
  auto* fresh = new (storage) Counting();
  EXPECT_TRUE(center()->PostCustomMsg2BaseSession(fresh, 13));
  blocker->Release();
  EXPECT_TRUE(WaitUntil([&] { return !fresh->Got().empty(); }));
  EXPECT_EQ(fresh->Got(), std::vector<uint32_t>{13}) << "a message for the old session reached the new one";
  fresh->~Counting();
}

TEST(ReconnectorStateTest, Transitions) {
  CReconnectorState first(true);
  first.OnConnectStart();
  first.OnSessionCreateFail();
  EXPECT_EQ(first.GetState(), CReconnectorState::kLost);
  EXPECT_FALSE(first.NeedConnect()) << "never online: no reconnection";
  first.OnConnectStart();
  first.OnConnectEstablished();
  EXPECT_TRUE(first.IsOnline());
  first.OnSessionClosed();
  EXPECT_TRUE(first.NeedConnect());
  first.Reset();
  EXPECT_FALSE(first.NeedConnect());
  first.OnSessionClosed();  // from idle: no change
  EXPECT_EQ(first.GetState(), CReconnectorState::kIdle);

  CReconnectorState any(false);
  any.OnConnectStart();
  any.OnSessionCreateFail();
  EXPECT_TRUE(any.NeedConnect());
}

}  // namespace
