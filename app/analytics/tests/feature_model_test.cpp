/*
 * Runs the feature model against a collector on the loopback interface and checks both the request
 * that went out and what came back. The network tests share one path: start the asynchronous call,
 * run the main loop, and let the callback copy its arguments into locals and stop the loop. The
 * checks come after Run() returns, because the callback has not filled those locals before then.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "app/analytics/common_util.h"
#include "app/analytics/feature_model.h"
#include "platform/main_run_loop.h"
#include "test_folder.h"
#include "tools/analytics_collector/loopback_collector.h"

namespace analytics {
namespace {

using collectortest::LoopbackCollector;

// MakeMain has to succeed before a test body starts, since the callbacks are expected on this
// loop. Each test gets its own fixture object, so the cache file in one folder cannot reach
// another test.
class Features : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(loop_.MakeMain()); }
  LocalFeatureJSONModel Model(const std::string& url) {
    LocalFeatureJSONModel m;
    m.url = url;
    m.appkey = "KEY";
    m.version = "5.0";
    m.bpartnerId = 7;
    return m;
  }
  platform::MainRunLoop loop_;
  analyticstest::TempFolder dir_;
};

TEST_F(Features, NetworkFeaturesBecomeTextsOnTheMainThread) {
  LoopbackCollector c;
  c.Script({{200, R"({"result":[{"code":"a","value":1},{"code":"b","value":"x"}]})"}});
  FeatureModel model(dir_.path() + "/features.json");
  FeatureModel::Features got;
  // Both flags start at the opposite of what is expected, so a callback that set nothing would
  // fail the checks.
  bool on_main = false, had_error = true;
  model.obtainNetworkFeatureWith(Model(c.url()), [&](FeatureModel::Features f, std::optional<FeatureError> e) {
    got = f;
    had_error = e.has_value();
    on_main = loop_.IsLoopThread();
    loop_.Stop();
  });
  loop_.Run();
  EXPECT_TRUE(on_main);
  EXPECT_FALSE(had_error);
  EXPECT_EQ(got, (FeatureModel::Features{{"a", "1"}, {"b", "x"}}));
  EXPECT_EQ(model.obtainNetworkFeature(), got);
  rapidjson::Document body;
  body.Parse(c.Requests().at(0).body.c_str());
  ASSERT_TRUE(body.IsObject());
  EXPECT_EQ(body["bpartnerId"].GetInt(), 7);
  // The clock is not fixed here, so the expected sign is computed from the timestamp found in the
  // body itself.
  EXPECT_EQ(body["sign"].GetString(), CommonUtil::creatSignWithAppKey("KEY", "5.0", body["timestamp"].GetInt64()));
}

TEST_F(Features, EmptyOrOddResultGivesGetNothingAndClearsTheFeatures) {
  for (const char* answer : {R"({"result":[]})", R"({"result":"x"})", R"({"result":5})"}) {
    LoopbackCollector c;
    c.Script({{200, answer}});
    FeatureModel model(dir_.path() + "/features.json");
    std::optional<FeatureError> err;
    // 99 cannot be mistaken for an empty list: a zero afterwards must have come from the callback.
    size_t n = 99;
    model.obtainNetworkFeatureWith(Model(c.url()), [&](FeatureModel::Features f, std::optional<FeatureError> e) {
      err = e;
      n = f.size();
      loop_.Stop();
    });
    loop_.Run();
    ASSERT_TRUE(err) << answer;
    EXPECT_EQ(err->domain, "failed");
    EXPECT_EQ(err->errorinfo, "get nothing");
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(model.obtainNetworkFeature());
  }
}

TEST_F(Features, LocalCacheRules) {
  const std::string cache = dir_.path() + "/features.json";
  FeatureModel model(cache);
  EXPECT_FALSE(model.saveFeatureToLocal());  // nothing to save, nothing written
  EXPECT_FALSE(model.obtainLocalFeature());

  LoopbackCollector c;
  c.Script({{200, R"({"result":{"isLatest":false,"featureVersion":3,"share":"on"}})"}});
  bool got = false;
  model.obtainLocalFeatureWith(Model(c.url()), [&](std::optional<rapidjson::Document> r, std::optional<FeatureError>) {
    got = r.has_value() && (*r)["featureVersion"].GetInt() == 3;
    loop_.Stop();
  });
  loop_.Run();
  EXPECT_TRUE(got);
  rapidjson::Document body;
  body.Parse(c.Requests().at(0).body.c_str());
  ASSERT_TRUE(body.IsObject());
  EXPECT_TRUE(body["deviceParams"].IsObject());
  EXPECT_TRUE(body["deviceParams"].HasMember("cpuModel"));

  EXPECT_TRUE(model.saveFeatureToLocal());
  // A second model on the same path plays the part of a restart; what it returns has to come from
  // the file.
  FeatureModel next_start(cache);
  auto cached = next_start.obtainLocalFeature();
  ASSERT_TRUE(cached);
  EXPECT_STREQ((*cached)["share"].GetString(), "on");
  next_start.clearFeature();
  EXPECT_FALSE(next_start.obtainLocalFeature());
}

TEST(DeviceUpload, EventTimeUsesTheCalendarYear) {
  setenv("TZ", "UTC", 1);
  tzset();
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so month 11 is December. 30 December 2024 lies in
  // ISO week 1 of 2025, so a week-based year in the format would print 2025 and fail.
  t.tm_year = 2024 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 30;
  t.tm_hour = 12;
  const auto when = std::chrono::system_clock::from_time_t(timegm(&t));
  CommonUtil::SetClock([when] { return when; });
  EXPECT_EQ(FeatureModel::DeviceEventTime(), "2024-12-30 12:00:00");
  // The clock is set through a static call, so the fixed time is taken away again before other
  // tests run.
  CommonUtil::SetClock({});
}

TEST_F(Features, DeviceUploadCarriesDeviceEventAndMeeting) {
  LoopbackCollector c;
  FeatureModel model(dir_.path() + "/features.json");
  LocalFeatureJSONModel m = Model(c.url());
  m.meetingStatus = "in";
  m.meetingBpartnerId = 42;
  m.deviceId = "DEV";
  bool ok = false;
  model.uploadDeviceInfosWithModel(m, [&](bool answered) {
    ok = answered;
    loop_.Stop();
  });
  loop_.Run();
  EXPECT_TRUE(ok);
  rapidjson::Document body;
  body.Parse(c.Requests().at(0).body.c_str());
  ASSERT_TRUE(body.IsObject());
  EXPECT_STREQ(body["event"]["code"].GetString(), "POST_CLIENT_DATA");
  EXPECT_STREQ(body["meeting"]["meetingStatus"].GetString(), "in");
  // 42 differs from the 7 that Model() sets as bpartnerId, which shows that the meeting block
  // takes its own number.
  EXPECT_EQ(body["meeting"]["bpartnerId"].GetInt64(), 42);
  EXPECT_STREQ(body["device"]["deviceId"].GetString(), "DEV");
}

}  // namespace
}  // namespace analytics
