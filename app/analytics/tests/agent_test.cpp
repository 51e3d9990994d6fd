#include <gtest/gtest.h>

#include <future>

#include "app/analytics/ums_agent.h"
#include "test_folder.h"
#include "tools/analytics_collector/loopback_collector.h"

namespace analytics {
namespace {

using collectortest::LoopbackCollector;

rapidjson::Document BodyOf(const collectortest::RecordedRequest& r) {
  rapidjson::Document d;
  if (r.body.rfind("content=", 0) == 0) d.Parse(r.body.c_str() + 8);
  return d;
}

AgentEnvironment Env(const std::string& folder) {
  AgentEnvironment env;
  env.data_folder = folder;
  env.screen_width_px = 2880;
  env.screen_height_px = 1800;
  return env;
}

TEST(Agent, PolicyZeroSendsLaunchEventAndClientDataAndKeepsNothing) {
  analyticstest::TempFolder dir;
  LoopbackCollector c;
  UMSAgent agent(Env(dir.path()));
  agent.startWithAppKey("KEY", 0, c.url(), "5.0", true);
  agent.postEvent("launch_Mac");
  agent.WaitIdle();
  auto reqs = c.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/postClientData");
  EXPECT_EQ(reqs[1].path, "/postEvent");
  auto client = BodyOf(reqs[0]);
  ASSERT_TRUE(client.IsObject());
  EXPECT_STREQ(client["resolution"].GetString(), "2880x1800");
  EXPECT_STREQ(client["deviceId"].GetString(), agent.getUMSUUID().c_str());
  auto ev = BodyOf(reqs[1]);
  ASSERT_TRUE(ev.IsObject());
  EXPECT_STREQ(ev["event_code"].GetString(), "launch_Mac");
  EXPECT_STREQ(ev["version"].GetString(), "5.0");
  EXPECT_TRUE(agent.events().ReadAll().empty());
  EXPECT_TRUE(agent.clientData().ReadAll().empty());
}

TEST(Agent, OfflineRecordsAreKeptAndPolicyOneStoresWithoutSending) {
  analyticstest::TempFolder dir;
  {
    UMSAgent agent(Env(dir.path()));
    agent.startWithAppKey("KEY", 0, "http://127.0.0.1:1", "5.0", true);
    agent.postEvent("launch_Mac");
    agent.WaitIdle();
    EXPECT_EQ(agent.events().ReadAll().size(), 1u);
    EXPECT_EQ(agent.clientData().ReadAll().size(), 1u);
  }
  LoopbackCollector c;
  UMSAgent agent(Env(dir.path()));  // the next start finds them
  agent.startWithAppKey("KEY", 1, c.url(), "5.0", true);
  agent.postEvent("launch_Mac", "x", 3);
  agent.WaitIdle();
  EXPECT_TRUE(c.Requests().empty());
  EXPECT_EQ(agent.events().ReadAll().size(), 2u);
  EXPECT_EQ(agent.clientData().ReadAll().size(), 2u);
}

CommonReturn PostCrash(UMSAgent& agent, std::chrono::milliseconds wait) {
  std::promise<CommonReturn> p;
  agent.postCrashInfoToAnalyze([&](CommonReturn r) { p.set_value(r); }, wait);
  return p.get_future().get();
}

TEST(Agent, CrashPostSendsTheFirstAndRemovesOnlyIt) {
  analyticstest::TempFolder dir;
  LoopbackCollector c;
  UMSAgent agent(Env(dir.path()));
  agent.startWithAppKey("KEY", 0, c.url(), "5.0", false);
  agent.WaitIdle();
  agent.setCustomCrashInfo("N", "R", "S");
  agent.setCustomCrashInfo("N2", "R2", "S2");
  ASSERT_TRUE(agent.lastCrashLog());
  EXPECT_EQ(agent.lastCrashLog()->rfind("exception:N2\nreason:R2\nstacksInfo:S2\nKEY\n5.0\n", 0), 0u);
  agent.setLastCrashDownLink("mac/crash/2026-12-14/a.zip");
  CommonReturn r = PostCrash(agent, std::chrono::seconds(5));
  EXPECT_TRUE(r.Confirmed());
  auto reqs = c.WaitForRequests(2, std::chrono::seconds(1));
  ASSERT_EQ(reqs.size(), 2u);  // client data, then one crash
  EXPECT_EQ(reqs[1].path, "/postCrashInfo");
  auto body = BodyOf(reqs[1]);
  ASSERT_TRUE(body.IsObject());
  EXPECT_STREQ(body["downloadURL"].GetString(), "mac/crash/2026-12-14/a.zip");
  EXPECT_STREQ(body["crashFile"].GetString(), "Mac Crash File");
  const std::string desc = body["crashDesc"].GetString();
  EXPECT_EQ(desc, "reason:R2 \nstack information:S2");
  auto left = agent.errors().ReadAll();
  ASSERT_EQ(left.size(), 1u);  // the second crash waits for the next post
  EXPECT_NE(left[0].find("exception:N2"), std::string::npos);
}

TEST(Agent, CrashIsKeptWithoutLinkOrWithoutAConfirmedReply) {
  analyticstest::TempFolder dir;
  LoopbackCollector c;
  UMSAgent agent(Env(dir.path()));
  agent.startWithAppKey("KEY", 1, c.url(), "5.0", false);
  agent.setCustomCrashInfo("N", "R", "S");
  auto start = std::chrono::steady_clock::now();
  CommonReturn r = PostCrash(agent, std::chrono::milliseconds(300));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(r.flag, CommonReturn::kNoLink);
  EXPECT_TRUE(c.Requests().empty());
  EXPECT_EQ(agent.errors().ReadAll().size(), 1u);

  for (auto reply : {collectortest::ScriptedReply{200, "not json"}, collectortest::ScriptedReply{500, R"({"flag":0})"},
                     collectortest::ScriptedReply{200, R"({"flag":-1})"}}) {
    c.Script({reply});
    agent.setLastCrashDownLink("mac/crash/d/a.zip");
    r = PostCrash(agent, std::chrono::seconds(2));
    EXPECT_FALSE(r.Confirmed()) << reply.body;
    EXPECT_EQ(agent.errors().ReadAll().size(), 1u) << reply.body;
  }
}

TEST(Agent, LinkSetWhileWaitingReleasesThePostAtOnce) {
  analyticstest::TempFolder dir;
  LoopbackCollector c;
  UMSAgent agent(Env(dir.path()));
  agent.startWithAppKey("KEY", 1, c.url(), "5.0", false);
  agent.setCustomCrashInfo("N", "R", "S");
  std::promise<CommonReturn> p;
  auto start = std::chrono::steady_clock::now();
  agent.postCrashInfoToAnalyze([&](CommonReturn r) { p.set_value(r); }, std::chrono::seconds(30));
  agent.setLastCrashDownLink("mac/crash/d/b.zip");
  CommonReturn r = p.get_future().get();
  EXPECT_TRUE(r.Confirmed());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_TRUE(agent.errors().ReadAll().empty());
}

TEST(Agent, NoRecordedCrashSendsNothing) {
  analyticstest::TempFolder dir;
  LoopbackCollector c;
  UMSAgent agent(Env(dir.path()));
  agent.startWithAppKey("KEY", 1, c.url(), "5.0", false);
  CommonReturn r = PostCrash(agent, std::chrono::milliseconds(100));
  EXPECT_FALSE(r.Confirmed());
  EXPECT_TRUE(c.Requests().empty());
}

}  // namespace
}  // namespace analytics
