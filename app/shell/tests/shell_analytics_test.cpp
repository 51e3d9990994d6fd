// The analytics service as the windows before the meeting reach it: the
// server-address look-up and the update information, over real requests to
// a loopback collector. What the answer holds must reach the windows as
// they read it; anything unusable gives an empty answer, never a crash.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "app/adaptors/update/update_adaptors.h"
#include "app/shell/shell_analytics.h"
#include "tools/analytics_collector/loopback_collector.h"

namespace zvshell {
namespace {

using collectortest::LoopbackCollector;
using collectortest::ScriptedReply;

// The path runs from a scripted HTTP reply through the look-up to the parsed results, then back to
// the request the collector recorded, so both directions of one exchange are checked.
TEST(ShellAnalytics, AddressLookupHandsEveryPublishedEntryToTheWindows) {
  LoopbackCollector c;
  // Four array elements give three results: the entry without "addresses" stays, with an empty
  // list, while the bare 7 is dropped because it is no object.
  c.Script({{200, R"({"result":[{"type":"ANALYSIS_HOMEPAGE","addresses":[{"url":"http://collector.example"}]},
                               {"type":"ANALYSIS_CHECK_UPDATE","addresses":[{"url":"u1","attrs":null},{"url":"u2"}]},
                               {"type":"EMPTY"}, 7]})"}});
  auto lookup = MakeServerAddressLookup();
  const std::vector<zvlogin::ServerResult> got =
      lookup->obtainServerAddressWithServerUrl(c.url() + "/conf/v2/servers/addresses", "KEY", "5.0", "P1", "");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].type, "ANALYSIS_HOMEPAGE");
  ASSERT_EQ(got[0].addresses.size(), 1u);
  EXPECT_EQ(got[0].addresses[0].url, "http://collector.example");
  ASSERT_EQ(got[1].addresses.size(), 2u);
  EXPECT_EQ(got[1].addresses[1].url, "u2");
  EXPECT_TRUE(got[2].addresses.empty());

  auto reqs = c.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/conf/v2/servers/addresses");
  rapidjson::Document body;
  body.Parse(reqs[0].body.c_str());
  // Must stop the test here: RapidJSON's member access by name asserts on a value that is not an
  // object.
  ASSERT_TRUE(body.IsObject()) << reqs[0].body;
  EXPECT_STREQ(body["productId"].GetString(), "P1");
  // An empty type is still sent as a string member, not left out.
  EXPECT_STREQ(body["type"].GetString(), "");
  // Only the kinds of these two are checked, not their values.
  EXPECT_TRUE(body["sign"].IsString());
  EXPECT_TRUE(body["timestamp"].IsInt64());
}

TEST(ShellAnalytics, UnusableLookupAnswersGiveNoAddresses) {
  // The answers fail at different depths: not JSON, an error status, a root that is no object, a
  // "result" of the wrong kind, and last an entry whose own members have the wrong kinds.
  const ScriptedReply replies[] = {
      {200, R"({"result":null})"},        {200, R"({"result":"addresses"})"}, {200, R"({"result":12})"},
      {200, "<html>not json</html>"},     {500, R"({"error":1})"},             {200, R"([1,2])"},
      {200, R"({"result":[{"type":3,"addresses":"x"}]})"},
  };
  auto lookup = MakeServerAddressLookup();
  // One look-up serves all the replies, so an unusable answer must not spoil the next call.
  for (const ScriptedReply& reply : replies) {
    LoopbackCollector c;
    c.Script({reply});
    const auto got = lookup->obtainServerAddressWithServerUrl(c.url(), "KEY", "5.0", "", "");
    // An entry may survive with no addresses, so each one is looked into instead of requiring an
    // empty list.
    for (const auto& r : got) EXPECT_TRUE(r.addresses.empty()) << reply.body;
  }
  // Nobody listening.
  EXPECT_TRUE(lookup->obtainServerAddressWithServerUrl("http://127.0.0.1:1", "KEY", "5.0", "", "").empty());
}

// The update answer's values of every JSON type arrive as the texts the
// start-up window's update model reads.
TEST(ShellAnalytics, UpdateAnswerReachesTheUpdateModel) {
  struct Case {
    const char* answer;
    bool offers, optional;
    const char* version;
  };
  // An offer needs flag 0 and a true hasNewVersion, as number, boolean or text: "0" with "1"
  // offers 6.2, while -3 with true offers nothing.
  const Case cases[] = {
      {R"({"flag":0,"hasNewVersion":true,"optionalUpdate":1,"newVersion":"6.1","title":"T","list":[1],"o":{}})",
       true, true, "6.1"},
      {R"({"flag":"0","hasNewVersion":"1","optionalUpdate":false,"newVersion":"6.2"})", true, false, "6.2"},
      {R"({"flag":-3,"hasNewVersion":true})", false, false, ""},
      {R"({"flag":0,"hasNewVersion":false})", false, false, ""},
      {R"({"flag":0,"hasNewVersion":null})", false, false, ""},
      {R"("just text")", false, false, ""},
  };
  auto query = MakeUpdateInformationQuery();
  for (const Case& k : cases) {
    LoopbackCollector c;
    c.Script({{200, k.answer}});
    const auto reply = query->updateInformationWithServerUrl(c.url(), "KEY", "5.0", 42, "en", "P1", true);
    const auto model = zvadaptors::UpdateVersionModel::initWithDic(reply);
    EXPECT_EQ(model.offersUpdate(), k.offers) << k.answer;
    // Rows without an offer hold mere fillers in these two fields, so they are not compared.
    if (k.offers) {
      EXPECT_EQ(model.optionalUpdate, k.optional) << k.answer;
      EXPECT_EQ(model.version.value_or(""), k.version) << k.answer;
    }
  }
}

}  // namespace
}  // namespace zvshell
