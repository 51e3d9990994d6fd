#include "logging/request_task.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using RUDA::CMainThreadWndProcess;
using RUDA::CRequestTaskMgr;
using RUDA::IRequestTask;

// Printed by debug builds only.
#ifndef NDEBUG
const std::string kNotFound = "CMainThreadWndProcess::OnMessage Not Found Task .\n";
#else
const std::string kNotFound;
#endif

struct Counters {
  int runs = 0;
  int deleted = 0;
};

class CountingTask : public IRequestTask {
 public:
  CountingTask(uint32_t id, int32_t state, Counters* counters) : IRequestTask(id, state), counters_(counters) {}
  ~CountingTask() override { ++counters_->deleted; }
  void run() override {
    ++counters_->runs;
    if (on_run) on_run();
  }
  std::function<void()> on_run;

 private:
  Counters* counters_;
};

// The registry is process-wide: every test leaves it empty.
class RequestTaskTest : public testing::Test {
 protected:
  void TearDown() override {
    for (uint32_t id : {0u, 1u, 2u, 3u, 5u, 6u}) {
      while (IRequestTask* task = mgr()->takeTask(id)) RUDA::destroyRequestTask(task);
    }
  }
  static CRequestTaskMgr* mgr() { return CRequestTaskMgr::getInstance(); }
};

TEST_F(RequestTaskTest, OnMessageRunsOnlyAReadyRegisteredTask) {
  struct Case {
    const char* name;
    uint32_t msg_id;
    uint64_t task_id;   // asked for
    uint32_t key;       // the registered task (id 5) is found through it; 0: list
    int32_t state;
    bool result, ran, deleted, printed;
  } cases[] = {
      {"ready, listed", 101, 5, 0, 0, true, true, true, false},
      {"ready, keyed", 101, 5, 9, 0, true, true, true, false},
      {"not ready", 101, 5, 0, 3, false, false, true, true},
      {"not registered", 101, 6, 0, 0, false, false, false, true},
      {"other message", 102, 5, 0, 0, false, false, false, false},
      {"task id 0", 101, 0, 0, 0, false, false, false, false},
  };
  for (const auto& c : cases) {
    Counters counters;
    mgr()->addTask(new CountingTask(5, c.state, &counters), c.key);
    CMainThreadWndProcess process;
    testing::internal::CaptureStdout();
    const bool result = process.OnMessage(c.msg_id, c.task_id, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(counters.runs, c.ran ? 1 : 0) << c.name;
    EXPECT_EQ(counters.deleted, c.deleted ? 1 : 0) << c.name;
    EXPECT_EQ(out, c.printed ? kNotFound : "") << c.name;
    // A task that was handled is gone from the registry; one that was not is
    // still there.
    EXPECT_EQ(mgr()->getTask(5) != nullptr, !c.deleted) << c.name;
    TearDown();
  }
}

// A task whose run opens a nested loop that sees the same message again must
// run once and be deleted once.
TEST_F(RequestTaskTest, RepeatedMessageDuringRunDoesNotRunTheTaskAgain) {
  Counters counters;
  auto* task = new CountingTask(5, 0, &counters);
  CMainThreadWndProcess process;
  bool nested = true;
  task->on_run = [&] { nested = process.OnMessage(101, 5, 0); };
  mgr()->addTask(task);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(process.OnMessage(101, 5, 0));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kNotFound);
  EXPECT_FALSE(nested);
  EXPECT_EQ(counters.runs, 1);
  EXPECT_EQ(counters.deleted, 1);
}

TEST_F(RequestTaskTest, LookupPrefersTheKeyThenTheListAndFinishRemovesOneEntry) {
  Counters counters;
  auto* listed_a = new CountingTask(1, 0, &counters);
  auto* listed_b = new CountingTask(1, 0, &counters);
  auto* keyed = new CountingTask(2, 0, &counters);
  auto* keyed_3 = new CountingTask(3, 0, &counters);
  auto* listed_3 = new CountingTask(3, 0, &counters);
  mgr()->addTask(listed_a);
  mgr()->addTask(listed_b);
  mgr()->addTask(keyed, 7);
  mgr()->addTask(listed_3);
  mgr()->addTask(keyed_3, 8);

  // Same id twice in the list: the first entry, then the next.
  EXPECT_EQ(mgr()->getTask(1), listed_a);
  mgr()->finishTask(listed_a);
  EXPECT_EQ(mgr()->getTask(1), listed_b);
  // Through the key; finishing drops both of its entries.
  EXPECT_EQ(mgr()->getTask(2), keyed);
  mgr()->finishTask(keyed);
  EXPECT_EQ(mgr()->getTask(2), nullptr);
  // A keyed id wins over a listed one; once finished the listed one shows.
  EXPECT_EQ(mgr()->getTask(3), keyed_3);
  mgr()->finishTask(keyed_3);
  EXPECT_EQ(mgr()->getTask(3), listed_3);
  mgr()->finishTask(nullptr);

  EXPECT_EQ(counters.deleted, 0);  // the registry never deletes
  for (IRequestTask* t : {static_cast<IRequestTask*>(listed_a), static_cast<IRequestTask*>(keyed),
                          static_cast<IRequestTask*>(keyed_3)}) {
    RUDA::destroyRequestTask(t);
  }
  RUDA::destroyRequestTask(nullptr);
  TearDown();  // the listed ones, while `counters` still lives
  EXPECT_EQ(counters.deleted, 5);
}

TEST_F(RequestTaskTest, RunOnUiThreadTakesExactlyMessageTaskAndProcess) {
  CMainThreadWndProcess process;
  void* p = &process;
  using V = RunOnUiThreadHelper::Value;
  struct Case {
    const char* name;
    std::vector<V> args;
    bool runs;
  } cases[] = {
      {"empty", {}, false},
      {"two elements", {V(uint64_t(101)), V(uint64_t(5))}, false},
      {"four elements", {V(uint64_t(101)), V(uint64_t(5)), V(p), V(uint64_t(0))}, false},
      {"null process", {V(uint64_t(101)), V(uint64_t(5)), V(static_cast<void*>(nullptr))}, false},
      {"pointer for a number", {V(p), V(uint64_t(5)), V(p)}, false},
      {"number for the process", {V(uint64_t(101)), V(uint64_t(5)), V(uint64_t(1))}, false},
      {"exact", {V(uint64_t(101)), V(uint64_t(5)), V(p)}, true},
      {"ids cut to 32 bits", {V(uint64_t(101) | (uint64_t(1) << 32)), V(uint64_t(5) | (uint64_t(3) << 32)), V(p)}, true},
  };
  for (const auto& c : cases) {
    Counters counters;
    mgr()->addTask(new CountingTask(5, 0, &counters));
    RunOnUiThreadHelper().runOnUiThread(c.args);
    EXPECT_EQ(counters.runs, c.runs ? 1 : 0) << c.name;
    TearDown();
  }
}

}  // namespace
