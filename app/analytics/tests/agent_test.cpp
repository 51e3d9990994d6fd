/*
 * Runs a real UMSAgent against a collector on the loopback interface and checks what is sent and
 * what stays in the stores. Each test gets its own temporary folder; a second agent on the same
 * folder stands for the next start of the program. Most tests follow one path: script the replies,
 * start the agent, post, wait until it is idle, then compare the recorded requests with the
 * stores. Helpers turn the callback methods into blocking calls, and a clock moved by hand makes
 * page times exact.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "app/analytics/common_util.h"
#include "app/analytics/ums_agent.h"
#include "platform/main_run_loop.h"
#include "platform/notification_hub.h"
#include "test_folder.h"
#include "tools/analytics_collector/loopback_collector.h"

namespace analytics {
namespace {

// A wall clock the test moves by hand. The agent's worker reads it while the
// test's thread moves it: atomic, so that neither sees half a time.
class TestClock {
 public:
  // Load and store are two separate steps, so only one thread may move the clock; here that is the
  // test's own.
  void operator+=(std::chrono::milliseconds d) { at_.store(at_.load() + d); }
  std::chrono::system_clock::time_point operator()() const { return at_.load(); }

 private:
  std::atomic<std::chrono::system_clock::time_point> at_{std::chrono::system_clock::now()};
};

using collectortest::LoopbackCollector;

// Skips the 8 characters of "content=" and parses the rest as it stands. A body without that
// prefix gives a null document, which is why callers check IsObject() before they index it.
rapidjson::Document BodyOf(const collectortest::RecordedRequest& r) {
  rapidjson::Document d;
  if (r.body.rfind("content=", 0) == 0) d.Parse(r.body.c_str() + 8);
  return d;
}

// The two pixel sizes come back as the text "2880x1800" in the client data's resolution.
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
  // Sending happens on the agent's worker, so neither the requests nor the stores are settled
  // before this returns.
  agent.WaitIdle();
  auto reqs = c.Requests();
  // An assertion rather than an expectation, because the lines below index the list.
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
  // No reply was scripted, so this also shows that the collector's default answer counts as an
  // acknowledgement.
  EXPECT_TRUE(agent.events().ReadAll().empty());
  EXPECT_TRUE(agent.clientData().ReadAll().empty());
}

TEST(Agent, OfflineRecordsAreKeptAndPolicyOneStoresWithoutSending) {
  analyticstest::TempFolder dir;
  {
    UMSAgent agent(Env(dir.path()));
    // Nothing is expected to listen on port 1 of the loopback address, so requests fail without
    // any network being involved.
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
  // One event from the offline run and one from this run; the client data adds up in the same way.
  EXPECT_EQ(agent.events().ReadAll().size(), 2u);
  EXPECT_EQ(agent.clientData().ReadAll().size(), 2u);
}

// Leaves one kept client data record and the kept events `ids` in `dir`,
// as a run without network does.
void RunOffline(const std::string& dir, const std::vector<std::string>& ids) {
  // Each run adds one client data record of its own, even with no ids. The agent is gone when the
  // function returns, so the caller can open the same folder.
  UMSAgent agent(Env(dir));
  agent.startWithAppKey("KEY", 0, "http://127.0.0.1:1", "5.0", true);
  for (const auto& id : ids) agent.postEvent(id);
  agent.WaitIdle();
}

// Keeps the order of arrival and passes over other paths, so a test can compare the events alone.
std::vector<std::string> EventCodes(const std::vector<collectortest::RecordedRequest>& reqs) {
  std::vector<std::string> out;
  for (const auto& r : reqs) {
    auto b = BodyOf(r);
    if (r.path == "/postEvent" && b.IsObject() && b.HasMember("event_code")) out.push_back(b["event_code"].GetString());
  }
  return out;
}

// Records kept while offline go out at the next start, before the new ones,
// each once, and leave their stores only when acknowledged.
TEST(Agent, KeptRecordsAreSentAtTheNextStart) {
  analyticstest::TempFolder dir;
  RunOffline(dir.path(), {"first", "second"});
  LoopbackCollector c;
  UMSAgent agent(Env(dir.path()));
  agent.startWithAppKey("KEY", 0, c.url(), "5.0", true);
  agent.postEvent("launch_Mac");
  agent.WaitIdle();
  auto reqs = c.Requests();
  // Three kept records and two new ones: the kept client data, "first", "second", then this
  // start's client data and "launch_Mac".
  ASSERT_EQ(reqs.size(), 5u);
  std::vector<std::string> paths;
  for (const auto& r : reqs) paths.push_back(r.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/postClientData", "/postEvent", "/postEvent", "/postClientData",
                                             "/postEvent"}));
  EXPECT_EQ(EventCodes(reqs), (std::vector<std::string>{"first", "second", "launch_Mac"}));
  auto kept = BodyOf(reqs[0]);
  ASSERT_TRUE(kept.IsObject());
  EXPECT_STREQ(kept["deviceId"].GetString(), agent.getUMSUUID().c_str());
  EXPECT_TRUE(agent.events().ReadAll().empty());
  EXPECT_TRUE(agent.clientData().ReadAll().empty());
}

// Only an answer that acknowledges a kept record removes it; the others
// stay for the start after.
TEST(Agent, KeptRecordsStayUnlessAcknowledged) {
  struct Case {
    const char* name;
    // The replies are given in the order the kept records go out: the client data, then the two
    // events. The two numbers are how many kept events and kept client data records must remain
    // afterwards.
    collectortest::ScriptedReply client, first, second;
    size_t events_left, client_left;
  };
  using R = collectortest::ScriptedReply;
  const R ack{200, R"({"flag":1})"};
  const Case cases[] = {
      {"all acknowledged", ack, ack, ack, 0, 0},
      {"flag 0 is not an acknowledgement", R{200, R"({"flag":0})"}, ack, R{200, R"({"flag":0})"}, 1, 1},
      {"not JSON", ack, R{200, "<html>busy</html>"}, ack, 1, 0},
      {"server error with JSON", R{500, R"({"flag":1})"}, ack, R{503, R"({"flag":2})"}, 1, 1},
      {"refused", ack, R{200, R"({"flag":-3})"}, R{200, R"({"flag":-3})"}, 2, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    analyticstest::TempFolder dir;
    RunOffline(dir.path(), {"first", "second"});
    LoopbackCollector c;
    // The fourth reply goes to the client data of this start. Refusing it makes the record stay,
    // which accounts for the extra one in the last check of the loop.
    c.Script({k.client, k.first, k.second, R{200, R"({"flag":-1})"}});  // this start's own are refused
    UMSAgent agent(Env(dir.path()));
    agent.startWithAppKey("KEY", 0, c.url(), "5.0", true);
    agent.WaitIdle();
    // Both events are attempted in each case, so a bad answer to one record does not hold back the
    // next. No event is posted in this run, so the list holds nothing else.
    EXPECT_EQ(EventCodes(c.Requests()), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(agent.events().ReadAll().size(), k.events_left);
    // In the "refused" case the kept client data was acknowledged and this start's was not, giving
    // 0 + 1; in "server error with JSON" neither was, giving 1 + 1.
    EXPECT_EQ(agent.clientData().ReadAll().size(), k.client_left + 1);  // + this start's, refused
  }
}

// Still offline at the next start: one attempt, then the kept records wait;
// nothing is lost and nothing is sent twice.
TEST(Agent, KeptRecordsWaitWhileTheCollectorIsOutOfReach) {
  analyticstest::TempFolder dir;
  RunOffline(dir.path(), {"first"});
  // The second run posts no event but adds its own client data, hence one event and two client
  // data records below.
  RunOffline(dir.path(), {});
  // This agent is not started; it serves only to read the stores.
  UMSAgent agent(Env(dir.path()));
  EXPECT_EQ(agent.events().ReadAll().size(), 1u);
  EXPECT_EQ(agent.clientData().ReadAll().size(), 2u);
}

// Quitting while the collector takes its time: the agent does not wait for
// the answers; what was not delivered is kept for the next start.
TEST(Agent, QuittingDoesNotWaitForTheCollectorAndKeepsWhatWasNotSent) {
  analyticstest::TempFolder dir;
  LoopbackCollector c;
  // The answer is held back for 30 seconds, far longer than the 8 allowed below, so the test fails
  // if the agent's end waits for it.
  c.Script({{200, R"({"flag":1})", std::chrono::seconds(30)}});
  auto start = std::chrono::steady_clock::now();
  {
    UMSAgent agent(Env(dir.path()));
    agent.startWithAppKey("KEY", 0, c.url(), "5.0", false);
    agent.postEvent("launch_Mac");
    // Without this wait the agent might end before a request was under way, and the test would not
    // cover the case it is meant for.
    c.WaitForRequests(1, std::chrono::seconds(10));  // the client data is in flight
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  UMSAgent next(Env(dir.path()));
  // The event was still queued behind the client data, and the client data had no answer yet; both
  // must be found again.
  EXPECT_EQ(next.events().ReadAll().size(), 1u);
  EXPECT_EQ(next.clientData().ReadAll().size(), 1u);
}

// Blocks until the callback has delivered its result. The lambda refers to the local promise, so
// the function must not return earlier; a callback that did not come would leave the test hanging
// here.
CommonReturn BatchUpload(UMSAgent& agent) {
  std::promise<CommonReturn> p;
  agent.processAllLogs([&](CommonReturn r) { p.set_value(r); });
  return p.get_future().get();
}

// Everything kept goes in one request; it leaves the stores only when the
// collector acknowledged it.
TEST(Agent, BatchUploadSendsEveryStoreAndEmptiesThemOnlyWhenAcknowledged) {
  using R = collectortest::ScriptedReply;
  struct Case {
    const char* name;
    R reply;
    bool emptied;
  };
  const Case cases[] = {
      {"acknowledged", R{200, R"({"flag":1})"}, true},
      {"flag 0", R{200, R"({"flag":0})"}, false},
      {"server error", R{500, R"({"flag":1})"}, false},
      {"not JSON", R{200, "ok"}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    analyticstest::TempFolder dir;
    LoopbackCollector c;
    c.Script({k.reply});
    UMSAgent agent(Env(dir.path()));
    // With policy 1 the records are only stored, so the collector sees no request until the batch
    // upload.
    agent.startWithAppKey("KEY", 1, c.url(), "5.0", false);
    // Fills all four stores: two events, one page time and one error. The client data comes from
    // the start itself.
    agent.postEvent("a");
    agent.postEvent("b", "l", 2);
    agent.startTracPage("settings");
    agent.endTracPage("settings");
    agent.setCustomCrashInfo("N", "R", "S");
    agent.WaitIdle();
    EXPECT_TRUE(c.Requests().empty());
    BatchUpload(agent);
    auto reqs = c.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].path, "/postAllLogs");
    auto body = BodyOf(reqs[0]);
    ASSERT_TRUE(body.IsObject()) << reqs[0].body;
    EXPECT_STREQ(body["appkey"].GetString(), "KEY");
    ASSERT_TRUE(body["eventInfo"].IsArray());
    ASSERT_EQ(body["eventInfo"].Size(), 2u);
    // The second entry is "b", so the batch keeps the order in which the events were posted.
    EXPECT_STREQ(body["eventInfo"][1]["event_code"].GetString(), "b");
    ASSERT_EQ(body["activityInfo"].Size(), 1u);
    EXPECT_STREQ(body["activityInfo"][0]["activities"].GetString(), "settings");
    ASSERT_EQ(body["errorInfo"].Size(), 1u);
    ASSERT_EQ(body["clientData"].Size(), 1u);
    // Stands for one record per store, or none once acknowledged; the events count double because
    // two were posted.
    const size_t left = k.emptied ? 0u : 1u;
    EXPECT_EQ(agent.events().ReadAll().size(), 2 * left);
    EXPECT_EQ(agent.activities().ReadAll().size(), left);
    EXPECT_EQ(agent.errors().ReadAll().size(), left);
    EXPECT_EQ(agent.clientData().ReadAll().size(), left);
  }
}

TEST(Agent, BatchUploadWithNothingKeptSendsNothing) {
  analyticstest::TempFolder dir;
  LoopbackCollector c;
  UMSAgent agent(Env(dir.path()));
  agent.startWithAppKey("KEY", 0, c.url(), "5.0", false);
  agent.WaitIdle();  // the client data went out at once
  c.Script({{200, R"({"flag":1})"}});
  // Counted after the start's own client data has gone out, so any increase would come from the
  // batch upload.
  const size_t before = c.Requests().size();
  BatchUpload(agent);
  EXPECT_EQ(c.Requests().size(), before);
}

// Page time under policy 0 is sent at once with the time the page was
// open; a page never started sends nothing.
TEST(Agent, PageTimeIsSentWithItsDuration) {
  analyticstest::TempFolder dir;
  LoopbackCollector c;
  TestClock now;
  // The clock function refers to the local `now`, so it has to be replaced before the test
  // returns.
  CommonUtil::SetClock([&now] { return now(); });
  UMSAgent agent(Env(dir.path()));
  agent.startWithAppKey("KEY", 0, c.url(), "5.0", false);
  // This page was not started, and the second end of "room" below finds it closed already. Neither
  // may add a request, which leaves two in all.
  agent.endTracPage("never");
  agent.startTracPage("room");
  now += std::chrono::milliseconds(1500);
  agent.endTracPage("room");
  agent.endTracPage("room");  // ended already
  agent.WaitIdle();
  CommonUtil::SetClock({});
  auto reqs = c.Requests();
  ASSERT_EQ(reqs.size(), 2u);  // client data, one page time
  EXPECT_EQ(reqs[1].path, "/postActivityLog");
  auto body = BodyOf(reqs[1]);
  ASSERT_TRUE(body.IsObject()) << reqs[1].body;
  EXPECT_STREQ(body["activity"].GetString(), "room");
  // The duration is text in milliseconds with six decimals: 1.5 seconds on the test's clock give
  // "1500.000000".
  EXPECT_STREQ(body["duration"].GetString(), "1500.000000");
  EXPECT_TRUE(agent.activities().ReadAll().empty());
}

// The application's activity through the notification hub: resigning ends
// the tracked page with the time up to then and notes the moment; becoming
// active starts the same page anew, so the next resignation counts only the
// time since. A page the program ended itself is not started again, and
// with no page tracked the activity sends nothing.
TEST(Agent, ResigningEndsTheTrackedPageAndBecomingActiveStartsItAgain) {
  analyticstest::TempFolder dir;
  LoopbackCollector c;
  TestClock now;
  CommonUtil::SetClock([&now] { return now(); });
  platform::MainRunLoop loop;
  platform::NotificationHub hub(loop.GetHandle());
  // The agent is not handed this hub, so it can reach it only as the default one.
  ASSERT_TRUE(hub.MakeDefault());
  // Posts the notification, then runs the loop until nothing is left to do. The agent has thus
  // handled it before the test moves the clock on.
  auto deliver = [&](const char* name) {
    hub.Post(name);
    while (loop.RunOnce() > 0) {
    }
  };
  {
    // The inner scope ends the agent while the hub and the loop still exist.
    UMSAgent agent(Env(dir.path()));
    agent.startWithAppKey("KEY", 0, c.url(), "5.0", false);
    deliver(platform::kApplicationWillResignActive);  // no page yet: nothing sent
    // The moment of resigning is noted even though no page is being tracked.
    EXPECT_EQ(agent.sessionStopDate(), now());
    deliver(platform::kApplicationDidBecomeActive);

    agent.startTracPage("room");
    // The first stretch lasts 1500 ms and is closed by the resignation.
    now += std::chrono::milliseconds(1500);
    deliver(platform::kApplicationWillResignActive);
    now += std::chrono::milliseconds(60000);  // away: not counted
    deliver(platform::kApplicationDidBecomeActive);
    // Counting began again on becoming active, so this stretch is 250 ms and not 61750.
    now += std::chrono::milliseconds(250);
    deliver(platform::kApplicationWillResignActive);
    deliver(platform::kApplicationDidBecomeActive);
    // The third stretch is closed by endTracPage after 100 ms. The program ended the page itself,
    // so the later notifications must add no fourth duration.
    now += std::chrono::milliseconds(100);
    agent.endTracPage("room");
    now += std::chrono::milliseconds(5000);
    deliver(platform::kApplicationWillResignActive);  // ended by the program: nothing
    deliver(platform::kApplicationDidBecomeActive);
    deliver(platform::kApplicationWillResignActive);
    agent.WaitIdle();
  }
  CommonUtil::SetClock({});
  std::vector<std::string> durations;
  // The client data of the start is among the requests as well, so only page times are picked out.
  for (const auto& r : c.Requests()) {
    if (r.path != "/postActivityLog") continue;
    auto body = BodyOf(r);
    ASSERT_TRUE(body.IsObject()) << r.body;
    EXPECT_STREQ(body["activity"].GetString(), "room");
    durations.push_back(body["duration"].GetString());
  }
  EXPECT_EQ(durations, (std::vector<std::string>{"1500.000000", "250.000000", "100.000000"}));
}

// `wait` limits how long the agent holds the post back for a download link. As in BatchUpload, the
// promise makes the callback's result available here.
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
  // Lets the client data go out first, so that the crash is certain to be the second request.
  agent.WaitIdle();
  agent.setCustomCrashInfo("N", "R", "S");
  agent.setCustomCrashInfo("N2", "R2", "S2");
  ASSERT_TRUE(agent.lastCrashLog());
  // rfind with position 0 tests only the beginning, so whatever follows the version line is not
  // compared.
  EXPECT_EQ(agent.lastCrashLog()->rfind("exception:N2\nreason:R2\nstacksInfo:S2\nKEY\n5.0\n", 0), 0u);
  // The link is in place before the post, so the 5 seconds are only an upper limit.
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
  // Two crashes were stored and one post was confirmed, so exactly one remains.
  ASSERT_EQ(left.size(), 1u);  // the second crash waits for the next post
  EXPECT_NE(left[0].find("exception:N2"), std::string::npos);
}

TEST(Agent, CrashIsKeptWithoutLinkOrWithoutAConfirmedReply) {
  analyticstest::TempFolder dir;
  LoopbackCollector c;
  UMSAgent agent(Env(dir.path()));
  // Under policy 1 the start sends nothing, so an empty request list below shows that the crash
  // was not sent either.
  agent.startWithAppKey("KEY", 1, c.url(), "5.0", false);
  agent.setCustomCrashInfo("N", "R", "S");
  auto start = std::chrono::steady_clock::now();
  CommonReturn r = PostCrash(agent, std::chrono::milliseconds(300));
  // The agent gives up after its 300 ms; the limit of 2 seconds leaves room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(r.flag, CommonReturn::kNoLink);
  EXPECT_TRUE(c.Requests().empty());
  EXPECT_EQ(agent.errors().ReadAll().size(), 1u);

  // Three answers that must not count as confirmed: text that is no JSON, a server error, and a
  // refusal with a negative flag. The stored crash has to outlive all three.
  for (auto reply : {collectortest::ScriptedReply{200, "not json"}, collectortest::ScriptedReply{500, R"({"flag":0})"},
                     collectortest::ScriptedReply{200, R"({"flag":-1})"}}) {
    c.Script({reply});
    // Set anew for each pass, so that the reply and not a missing link decides the result.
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
  // Called directly instead of through PostCrash, which would block before the link could be set
  // on the next line.
  agent.postCrashInfoToAnalyze([&](CommonReturn r) { p.set_value(r); }, std::chrono::seconds(30));
  agent.setLastCrashDownLink("mac/crash/d/b.zip");
  CommonReturn r = p.get_future().get();
  EXPECT_TRUE(r.Confirmed());
  // With 30 seconds of waiting allowed, an end within 3 shows that setting the link released the
  // post, not the time limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_TRUE(agent.errors().ReadAll().empty());
}

TEST(Agent, NoRecordedCrashSendsNothing) {
  analyticstest::TempFolder dir;
  LoopbackCollector c;
  UMSAgent agent(Env(dir.path()));
  agent.startWithAppKey("KEY", 1, c.url(), "5.0", false);
  // With no crash stored the callback still has to come, or this call would not return.
  CommonReturn r = PostCrash(agent, std::chrono::milliseconds(100));
  EXPECT_FALSE(r.Confirmed());
  EXPECT_TRUE(c.Requests().empty());
}

}  // namespace
}  // namespace analytics
