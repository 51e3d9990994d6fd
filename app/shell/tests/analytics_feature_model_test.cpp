// The feature switches over the analytics service's feature configuration,
// against a loopback collector and the framework's real configuration
// center: what the service answers must reach the switches' values, the
// local features must survive a restart through their cache file, and a
// failing service must end in the error path within the request deadline.
#include "app/shell/analytics_feature_model.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>

#include "app/shell/feature_switches.h"
#include "clientcommon/meetingcore/config/config_channel.h"
#include "platform/user_defaults.h"
#include "tools/analytics_collector/loopback_collector.h"
#include "vezororod/frameworkobject/framework_object.h"

namespace zvshell {
namespace {

using collectortest::LoopbackCollector;
using collectortest::ScriptedReply;
using namespace std::chrono_literals;

// The real model, telling the test when a completion has been handed on.
class SignalledModel : public AnalyticsFeatureModel {
 public:
  using AnalyticsFeatureModel::AnalyticsFeatureModel;
  // Wraps the caller's callback and leaves the request itself to the base class, so the tests
  // exercise the real request code and only learn when it has finished.
  void obtainLocalFeatureWith(const LocalFeatureJSONModel& model, LocalDone done) override {
    AnalyticsFeatureModel::obtainLocalFeatureWith(model, [this, done](std::optional<LocalFeatureReply> reply,
                                                                      const std::string& error) {
      // The caller's callback runs before the completion is recorded. In the other order a waiting
      // test could wake and check the switches before the manager had been given the reply.
      done(std::move(reply), error);
      Completed(error);
    });
  }
  // Works as the local variant does and records into the same list, so completions of both kinds
  // share one numbering.
  void obtainNetworkFeatureWith(const LocalFeatureJSONModel& model, NetworkDone done) override {
    AnalyticsFeatureModel::obtainNetworkFeatureWith(model, [this, done](std::optional<NetworkFeatures> reply,
                                                                        const std::string& error) {
      done(std::move(reply), error);
      Completed(error);
    });
  }
  // The error text of completion number `n` (1-based), or nothing after
  // `limit`.
  std::optional<std::string> WaitForCompletion(size_t n, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate looks at the stored count, so a completion that came before the wait began is
    // not missed.
    if (!cv_.wait_for(lock, limit, [&] { return errors_.size() >= n; })) return std::nullopt;
    // An empty string means success and nullopt means the time ran out, so comparing the result
    // with "" fails on a timeout as well as on an error. `n` must be at least 1.
    return errors_[n - 1];
  }

 private:
  void Completed(const std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    errors_.push_back(error);
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  // Only ever appended to, so completion numbers run on for the whole life of the model, across
  // several managers within one test.
  std::vector<std::string> errors_;
};

std::string SystemName() {
  utsname u{};
  uname(&u);
  return u.sysname;
}

class AnalyticsFeatureModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zvfeatwire-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why it gets the string's own writable buffer;
    // afterwards `pattern` holds the real folder name.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    defaults_ = std::make_unique<platform::UserDefaults>(folder_ + "/defaults.json");
    // The round trip test expects this 4 as featureVersion in its query.
    defaults_->SetInteger("localFeatureVersion", 4);
    model_ = std::make_unique<SignalledModel>(CacheFile(), [] { return std::string("DEV-1"); });
    ASSERT_EQ(FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory_), 0);
    ASSERT_TRUE(channel_.Init(factory_));
    channel_.Clear();
    adapter_ = std::make_unique<ConfigChannelAdapter>(&channel_, model_.get());
  }
  // Users go before what they use: the manager holds raw pointers to the adapter, the model and
  // the defaults, and the adapter points to the channel and the model. GoogleTest calls this even
  // when an ASSERT in SetUp failed, hence the null check on the factory. The folder goes last,
  // after the objects that have their files in it.
  void TearDown() override {
    manager_.reset();
    adapter_.reset();
    channel_.Release();
    if (factory_) factory_->Release();
    FWReleaseFrameWork();
    model_.reset();
    defaults_.reset();
    std::filesystem::remove_all(folder_);
  }
  std::string CacheFile() const { return folder_ + "/features.json"; }
  // Each call replaces the manager, so a reference from an earlier call is dangling afterwards.
  FeatureManager& Manager(const std::string& service) {
    FeatureManager::Env env;
    env.adapter = adapter_.get();
    env.model = model_.get();
    env.defaults = defaults_.get();
    env.isPublicLoginType = [] { return true; };
    // The url key becomes the request path, which lets a test see from the path which key the
    // manager asked for.
    env.serverAddressByUrlKey = [service](const std::string& key) { return service + "/" + key; };
    env.appKey = [](bool) { return std::string("KEY"); };
    env.productVersion = [] { return std::string("5.0"); };
    // Tasks the manager posts to the main thread are dropped; no test here may depend on one
    // having run.
    env.postToMain = [](std::function<void()>) {};
    manager_ = std::make_unique<FeatureManager>(std::move(env));
    return *manager_;
  }

  std::string folder_;
  std::unique_ptr<platform::UserDefaults> defaults_;
  std::unique_ptr<SignalledModel> model_;
  IComponentFactory* factory_ = nullptr;
  ConfigChannel channel_;
  std::unique_ptr<ConfigChannelAdapter> adapter_;
  std::unique_ptr<FeatureManager> manager_;
};

TEST_F(AnalyticsFeatureModelTest, NetworkReplyReachesTheSwitches) {
  LoopbackCollector c;
  // One code with a number and two with strings: 1 and "1" must both end as "True", and "0" as
  // "False".
  c.Script({{200, R"({"result":[{"code":"feature.on","value":1},{"code":"feature.off","value":"0"},
                               {"code":"feature.text","value":"1"}]})"}});
  FeatureManager& manager = Manager(c.url());
  manager.obtainNetworkFeatureWithCompanyID(77);
  ASSERT_EQ(model_->WaitForCompletion(1, 10s), "");
  // The completion only shows that the manager's callback has returned, so the manager is flushed
  // before the adapter is read.
  manager.Flush();
  EXPECT_EQ(adapter_->get("feature.on"), "True");
  EXPECT_EQ(adapter_->get("feature.off"), "False");
  EXPECT_EQ(adapter_->get("feature.text"), "True");
  EXPECT_EQ(model_->obtainNetworkFeature().size(), 3u);

  const auto requests = c.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/CONFIG_QUERY_NETFEATURES");
  rapidjson::Document body;
  body.Parse(requests[0].body.c_str());
  ASSERT_TRUE(body.IsObject()) << requests[0].body;
  EXPECT_EQ(body["bpartnerId"].GetInt(), 77);
  EXPECT_STREQ(body["appkey"].GetString(), "KEY");
}

// A new local set is applied and cached; the next start reads the same
// features back from the file, and clearing removes them.
TEST_F(AnalyticsFeatureModelTest, LocalFeaturesRoundTripThroughTheCache) {
  LoopbackCollector c;
  const std::string os = SystemName();
  // The running system's own name is spliced into the condition so that feat.here applies on
  // whatever host runs the test. The three features cover a matching condition, an empty condition
  // object and no conditions at all.
  c.Script({{200, R"({"result":{"isLatest":false,"featureVersion":9,"features":{
                 "feat.here":[{"conditions":{"os":")" + os + R"("},"value":5}],
                 "feat.flag":[{"conditions":{},"value":true}],
                 "feat.ratio":[{"value":0.5}]}}})"}});
  FeatureManager& manager = Manager(c.url());
  manager.localFeatureSet();
  ASSERT_EQ(model_->WaitForCompletion(1, 10s), "");
  manager.Flush();
  EXPECT_EQ(adapter_->localGet("feat.here"), "5");
  EXPECT_EQ(adapter_->localGet("feat.flag"), "True");

  rapidjson::Document body;
  body.Parse(c.Requests().at(0).body.c_str());
  ASSERT_TRUE(body.IsObject());
  EXPECT_EQ(body["featureVersion"].GetInt(), 4) << "the cached version goes with the query";
  EXPECT_STREQ(body["deviceParams"]["deviceId"].GetString(), "DEV-1");

  // A second model on the same file stands for the next start: it shares no memory with the first,
  // so what it returns must have come from the file.
  AnalyticsFeatureModel next_start(CacheFile(), {});
  const LocalFeatureReply cached = next_start.obtainLocalFeature();
  EXPECT_EQ(cached.featureVersion, 9);
  ASSERT_EQ(cached.features.count("feat.here"), 1u);
  const LocalFeatureEntry& here = cached.features.at("feat.here").at(0);
  // The expected values are built with explicit types, so that 5 is expected back as an integer,
  // 0.5 as a double and true as a boolean.
  EXPECT_EQ(here.value, FeatureValue(int64_t{5}));
  EXPECT_EQ(here.conditions, (std::vector<std::pair<std::string, std::string>>{{"os", os}}));
  EXPECT_EQ(cached.features.at("feat.ratio").at(0).value, FeatureValue(0.5));
  EXPECT_EQ(cached.features.at("feat.flag").at(0).value, FeatureValue(true));

  next_start.clearFeature();
  // Yet another model reads the file, which shows that the clearing reached the disk and not just
  // the memory of `next_start`.
  EXPECT_TRUE(AnalyticsFeatureModel(CacheFile(), {}).obtainLocalFeature().features.empty());
}

// Whatever goes wrong with the service, the completion comes within the
// request deadline with an error, and the switches keep what they had.
TEST_F(AnalyticsFeatureModelTest, FailingServiceEndsInTheErrorPath) {
  struct Case {
    const char* name;
    bool listening;
    ScriptedReply reply;
  };
  // The last reply is held for 5000 ms, past the 4500 ms checked below. It carries 0 for "keep",
  // so if it were applied the switch would no longer read "True".
  const Case cases[] = {
      {"nobody listening", false, {}},
      {"not JSON", true, {200, "<html>busy</html>"}},
      {"empty list", true, {200, R"({"result":[]})"}},
      {"slower than the deadline", true, {200, R"({"result":[{"code":"keep","value":0}]})", 5000ms}},
  };
  ASSERT_TRUE(adapter_->replaceNetworkFeatures({{"keep", std::string("1")}}));
  // Counts across the cases, because they share one model and its completion list: the third case
  // waits for completion 3.
  size_t completions = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    LoopbackCollector c;
    c.Script({k.reply});
    FeatureManager& manager = Manager(k.listening ? c.url() : "http://127.0.0.1:1");
    const auto started = std::chrono::steady_clock::now();
    manager.obtainNetworkFeatureWithCompanyID(77);
    // The wait is longer than the 4500 ms limit, so a completion that is merely late is reported
    // as too slow and not as missing.
    const std::optional<std::string> error = model_->WaitForCompletion(++completions, 10s);
    ASSERT_TRUE(error) << "no completion";
    EXPECT_FALSE(error->empty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4500ms);
    manager.Flush();
    EXPECT_EQ(adapter_->get("keep"), "True");
  }

  // A company id the service's field cannot carry is refused, not cut.
  LoopbackCollector c;
  std::optional<std::string> refused;
  LocalFeatureJSONModel too_big;
  too_big.url = c.url();
  // 2^32 is 4294967296, one more than 32 unsigned bits can hold; cut to 32 bits it would become
  // company 0.
  too_big.bpartnerId = uint64_t{1} << 32;
  // The qualified name calls the base version directly, so nothing is added to the completion
  // list. `refused` is read right after the call without a wait, so the refusal has to be
  // delivered before the call returns.
  model_->AnalyticsFeatureModel::obtainNetworkFeatureWith(
      too_big, [&](std::optional<NetworkFeatures> reply, const std::string& error) {
        EXPECT_FALSE(reply);
        refused = error;
      });
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->empty());
  EXPECT_TRUE(c.Requests().empty());
}

// The report on entering a meeting names the room's company and this
// device; a company id the service's field cannot carry is not sent.
TEST_F(AnalyticsFeatureModelTest, DeviceReportCarriesTheMeetingAndTheDevice) {
  LoopbackCollector c;
  LocalFeatureJSONModel report;
  report.url = c.url() + "/analysis/v2/clients/devices/";
  report.appkey = "KEY";
  report.version = "5.0";
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<bool> answers;
  // Takes the lock because an answer may come on another thread than the waiting one.
  auto done = [&](bool answered) {
    std::lock_guard<std::mutex> lock(mutex);
    answers.push_back(answered);
    cv.notify_all();
  };
  // 2^63 is one more than the largest signed 64-bit integer.
  model_->uploadDeviceInfos(report, uint64_t{1} << 63, done);  // refused at once
  model_->uploadDeviceInfos(report, 4242, done);
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return answers.size() == 2; }));
  }
  // The order is fixed: the refused report answers false within its own call, before the second
  // report is even started.
  EXPECT_EQ(answers, (std::vector<bool>{false, true}));
  const auto requests = c.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/analysis/v2/clients/devices/");
  rapidjson::Document body;
  body.Parse(requests[0].body.c_str());
  ASSERT_TRUE(body.IsObject()) << requests[0].body;
  EXPECT_STREQ(body["meeting"]["meetingStatus"].GetString(), "in");
  EXPECT_EQ(body["meeting"]["bpartnerId"].GetInt64(), 4242);
  // The report has no device id set; DEV-1 comes from the function the model was given in SetUp.
  EXPECT_STREQ(body["device"]["deviceId"].GetString(), "DEV-1");
  EXPECT_STREQ(body["event"]["code"].GetString(), "POST_CLIENT_DATA");
}

TEST(FeatureValueConversion, EachJsonKind) {
  struct Case {
    const char* json;
    std::optional<FeatureValue> expected;
  };
  // 9223372036854775807 is the largest signed 64-bit integer and must stay exact. 1e3 is a whole
  // number, but its exponent makes the parser read it as a double, so 1000.0 is expected.
  const Case cases[] = {
      {R"("on")", FeatureValue(std::string("on"))},
      {R"("")", FeatureValue(std::string())},
      {"5", FeatureValue(int64_t{5})},
      {"-7", FeatureValue(int64_t{-7})},
      {"9223372036854775807", FeatureValue(int64_t{9223372036854775807})},
      {"2.5", FeatureValue(2.5)},
      {"1e3", FeatureValue(1000.0)},
      {"true", FeatureValue(true)},
      {"false", FeatureValue(false)},
      {"null", std::nullopt},
      {"[1]", std::nullopt},
      {"{}", std::nullopt},
      {"18446744073709551615", std::nullopt},  // past the signed range: not rounded into a double
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    rapidjson::Document d;
    d.Parse(c.json);
    // Stops on a mistyped table row, which would otherwise look like a conversion failure.
    ASSERT_FALSE(d.HasParseError());
    EXPECT_EQ(FeatureValueFromJson(d), c.expected);
  }
}

// Unreadable parts of an answer are left out; an entry is never kept with
// some of its conditions dropped.
TEST(FeatureValueConversion, LocalReplyShapes) {
  struct Case {
    const char* json;
    bool latest;
    int64_t version;
    size_t entries;  // of "f", or 0 when "f" is absent
  };
  // In the second row both header fields have the wrong type and fall back to false and 0, yet the
  // features are still read. The third and fourth rows each lose the entry whose conditions are
  // unreadable and keep the other, so a number as a condition value is accepted. In the fifth no
  // entry has a usable value, which leaves 0.
  const Case cases[] = {
      {R"({"isLatest":true,"featureVersion":3,"features":{"f":[{"value":"a"},{"value":1}]}})", true, 3, 2},
      {R"({"isLatest":"yes","featureVersion":"3","features":{"f":[{"value":"a"}]}})", false, 0, 1},
      {R"({"features":{"f":[{"conditions":{"os":{}},"value":"a"},{"conditions":{"os":"Linux"},"value":"b"}]}})",
       false, 0, 1},
      {R"({"features":{"f":[{"conditions":["os"],"value":"a"},{"conditions":{"n":3},"value":"b"}]}})", false, 0, 1},
      {R"({"features":{"f":[{"conditions":{}},{"value":null},7,{"value":[1]}]}})", false, 0, 0},
      {R"({"features":{"f":"x"}})", false, 0, 0},
      {R"({"features":[1]})", false, 0, 0},
      {R"([1,2])", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    rapidjson::Document d;
    d.Parse(c.json);
    ASSERT_FALSE(d.HasParseError());
    const LocalFeatureReply reply = LocalFeatureReplyFromJson(d);
    EXPECT_EQ(reply.isLatest, c.latest);
    EXPECT_EQ(reply.featureVersion, c.version);
    auto f = reply.features.find("f");
    // A missing "f" and an empty list both count as 0, so the table does not fix which of the two
    // the conversion produces.
    EXPECT_EQ(f == reply.features.end() ? 0u : f->second.size(), c.entries);
  }
}

}  // namespace
}  // namespace zvshell
