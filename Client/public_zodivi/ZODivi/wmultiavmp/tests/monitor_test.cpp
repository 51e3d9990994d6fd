// The media monitor: stall records built from its stream table and handed
// to the monitor agent, removed streams kept for late reports and dropped
// once old when the table is large, and start/stop against the agent. The
// agent stands in for the framework's (which needs a monitoring service).
#include "Client/public_zodivi/ZODivi/wmultiavmp/monitor/monitor.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "vezororod/frameworkobject/monitor_agent.h"

namespace {

constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);

class RecordingAgent : public IMonitorAgent {
 public:
  HRESULT QueryInterface(const _GUID&, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override { return --refs; }
  bool Start(const char*, int32_t, const char*, const char*, const char*) override { return true; }
  bool Stop() override {
    ++stops;
    return true;
  }
  bool Put(const char* report, const char* service) override {
    puts.emplace_back(report, service);
    return accept;
  }
  int refs = 1;
  int stops = 0;
  bool accept = true;
  std::vector<std::pair<std::string, std::string>> puts;
};

// Hands out the agent, as the framework's factory does.
class AgentFactory : public IComponentFactory {
 public:
  explicit AgentFactory(RecordingAgent* agent) : agent_(agent) {}
  HRESULT QueryInterface(const _GUID& iid, void** out) override {
    *out = nullptr;
    if (iid != IID_IMonitorAgent || agent_ == nullptr) return E_NOINTERFACE;
    agent_->AddRef();
    *out = static_cast<IMonitorAgent*>(agent_);
    return S_OK;
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT CreateComponent(const _GUID&, const _GUID&, IUnknown*, void**) override { return E_FAIL; }
  HRESULT EnumCategory(const _GUID&, EnumCategoryCallback, uint64_t) override { return E_FAIL; }

 private:
  RecordingAgent* agent_;
};

uint32_t g_monitor_now = 0;
uint32_t MonitorTestClock() { return g_monitor_now; }

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override { g_monitor_now = 0xFFFFF000u; }  // close to the wrap of the clock
  RecordingAgent agent;
  AgentFactory factory{&agent};
  monitor::CMonitor mon{nullptr, &factory, &MonitorTestClock};
};

TEST_F(MonitorTest, StuckRecordsCarryTheStreamsUserAndTheCounts) {
  ASSERT_EQ(mon.Start("ignored", 0, "", "", ""), S_OK);
  EXPECT_EQ(agent.refs, 2);
  EXPECT_EQ(mon.Start("ignored", 0, "", "", ""), kFail) << "already started";
  mon.SetLocalInfo("u9", "g\"1");
  mon.AddMediaStreamInfo(7, "u1", 0, "t", "s7", 1);

  struct Row {
    bool video;
    uint32_t stream;
    HRESULT result;
    const char* record;
  };
  const Row rows[] = {
      {true, 7, S_OK,
       R"({"title":"vsk","duid":"u9","suid":"u1","gid":"g\"1","sid":"s7","dur":60000,"skc":3,"skt":1500})"},
      {false, 7, S_OK,
       R"({"title":"ask","duid":"u9","suid":"u1","gid":"g\"1","sid":"s7","dur":60000,"skc":3,"skt":1500})"},
      {true, 8, kFail, nullptr},  // no such stream
      {true, 0, kFail, nullptr},  // stream id 0
  };
  for (const Row& r : rows) {
    agent.puts.clear();
    const HRESULT got = r.video ? mon.ReportVideoStuck(r.stream, 3, 1500, 60000)
                                : mon.ReportAudioStuck(r.stream, 3, 1500, 60000);
    EXPECT_EQ(got, r.result) << r.stream;
    if (r.record == nullptr) {
      EXPECT_TRUE(agent.puts.empty());
      continue;
    }
    ASSERT_EQ(agent.puts.size(), 1u);
    EXPECT_EQ(agent.puts[0].first, r.record);
    EXPECT_EQ(agent.puts[0].second, "stuck");
  }
  agent.accept = false;
  EXPECT_EQ(mon.ReportVideoStuck(7, 1, 1, 1), kFail) << "the agent's refusal is reported";
  EXPECT_EQ(mon.Report("{}", "x"), kFail);

  ASSERT_EQ(mon.Stop(), S_OK);
  EXPECT_EQ(agent.stops, 1);
  EXPECT_EQ(agent.refs, 1);
  EXPECT_EQ(mon.Stop(), kFail);
  EXPECT_EQ(mon.Report("{}", "x"), kFail) << "not started";
  EXPECT_EQ(mon.ReportVideoStuck(7, 1, 1, 1), kFail);
}

TEST_F(MonitorTest, RemovedStreamsStayReportableUntilOldInALargeTable) {
  ASSERT_EQ(mon.Start(nullptr, 0, nullptr, nullptr, nullptr), S_OK);
  mon.AddMediaStreamInfo(7, "u1", 0, "", "", 1);
  mon.RmvMediaStreamInfo(7);
  EXPECT_EQ(mon.ReportVideoStuck(7, 1, 1, 1), S_OK) << "a stall just after the end is still attributed";

  // A small table keeps it whatever its age.
  g_monitor_now += monitor::CMonitor::kKeepRemovedMs + 1;
  mon.AddMediaStreamInfo(8, "u2", 0, "", "", 1);
  EXPECT_EQ(mon.ReportVideoStuck(7, 1, 1, 1), S_OK);

  // Fill up to the compaction size; stream 9 is removed but recent.
  for (uint32_t id = 100; mon.StreamCount() < monitor::CMonitor::kCompactAt; ++id) {
    mon.AddMediaStreamInfo(id, "x", 0, "", "", 0);
  }
  mon.AddMediaStreamInfo(9, "u3", 0, "", "", 1);
  mon.RmvMediaStreamInfo(9);
  // Stream 7 went at that addition: over 10 s after its removal, across
  // the wrap of the clock. Stream 9, removed 5 s ago, stays.
  g_monitor_now += 5000;
  mon.AddMediaStreamInfo(5000, "y", 0, "", "", 0);
  EXPECT_EQ(mon.ReportVideoStuck(7, 1, 1, 1), kFail) << "dropped once old";
  EXPECT_EQ(mon.ReportVideoStuck(9, 1, 1, 1), S_OK) << "recently removed: kept";
  EXPECT_EQ(mon.ReportVideoStuck(8, 1, 1, 1), S_OK) << "live: kept";
  ASSERT_EQ(mon.Stop(), S_OK);
}

TEST_F(MonitorTest, ClearMarksOneKindOrAllAndAddingRevivesAStream) {
  ASSERT_EQ(mon.Start(nullptr, 0, nullptr, nullptr, nullptr), S_OK);
  mon.AddMediaStreamInfo(1, "a", 0, "", "", 0);
  mon.AddMediaStreamInfo(2, "b", 0, "", "", 1);
  mon.ClearMediaStreamInfo(0);
  // Only stream 1 is marked: after the grace period and a compaction in a
  // full table it is gone, stream 2 is not.
  g_monitor_now += monitor::CMonitor::kKeepRemovedMs + 1;
  for (uint32_t id = 100; mon.StreamCount() < monitor::CMonitor::kCompactAt; ++id) {
    mon.AddMediaStreamInfo(id, "x", 0, "", "", 3);
  }
  mon.AddMediaStreamInfo(5000, "y", 0, "", "", 3);
  EXPECT_EQ(mon.ReportAudioStuck(1, 1, 1, 1), kFail);
  EXPECT_EQ(mon.ReportAudioStuck(2, 1, 1, 1), S_OK);

  mon.ClearMediaStreamInfo(2);  // every live entry
  mon.AddMediaStreamInfo(2, "b2", 0, "", "", 1);  // added again: live
  g_monitor_now += monitor::CMonitor::kKeepRemovedMs + 1;
  mon.AddMediaStreamInfo(5001, "z", 0, "", "", 3);
  EXPECT_EQ(mon.StreamCount(), 2u) << "only the revived stream and the one added after stay";
  agent.puts.clear();
  EXPECT_EQ(mon.ReportAudioStuck(2, 1, 1, 1), S_OK);
  ASSERT_EQ(agent.puts.size(), 1u);
  EXPECT_NE(agent.puts[0].first.find("\"suid\":\"b2\""), std::string::npos);
  ASSERT_EQ(mon.Stop(), S_OK);
}

TEST(MonitorCreate, NeedsAFactory) {
  int32_t result = 0;
  EXPECT_EQ(monitor::CMonitor::CreateInstance(nullptr, nullptr, &result), nullptr);
  EXPECT_EQ(result, kFail);
  EXPECT_EQ(monitor::CMonitor::CreateInstance(nullptr, nullptr, nullptr), nullptr);
}

}  // namespace
