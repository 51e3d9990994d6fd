/*
 * Exercises the path from a record to the collector's answer over loopback HTTP. A
 * LoopbackCollector records the requests that arrive and plays scripted replies, while UMSDao, or
 * SendData followed by ParseCommonReturn, turns the outcome into a CommonReturn. The checks keep
 * two results apart: the flag read from the reply, and Confirmed(), which says whether the
 * delivery counts. The library override and the network deadline outlast a single test, so the
 * tests that change them set them again before they end.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "app/analytics/http_post.h"
#include "app/analytics/late_libraries.h"
#include "app/analytics/ums_dao.h"
#include "test_folder.h"
#include "tools/analytics_collector/loopback_collector.h"

namespace analytics {
namespace {

using collectortest::LoopbackCollector;
using collectortest::ScriptedReply;

// A loopback port with nobody listening.
uint16_t ClosedPort() {
  // The socket is bound but never put into listening state, so a connection to its port finds no
  // server.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zero-initialising leaves sin_port at 0, which asks the kernel to pick a free port; getsockname
  // then reads back the one it chose.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // Both input and output for getsockname: it must hold the buffer size before the call.
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  // The port is stored in network byte order, while callers print it as a decimal number in a URL.
  return ntohs(a.sin_port);
}

TEST(CollectorRequests, EventGoesAsRawJsonAfterContentEquals) {
  LoopbackCollector c;
  Event e;
  e.event_id = "launch_Mac";
  // The label holds the characters that form encoding would escape. It must arrive unchanged,
  // since the body is JSON behind a prefix and not an encoded form.
  e.label = "a&b+c=d";
  e.time = "2021-02-03 09:05:07";
  e.activity = "org.zorvex.client";
  e.version = "5.0";
  e.deviceId = "ID";
  e.acc = 1;
  CommonReturn r = UMSDao::postEvent("KEY", e, c.url());
  EXPECT_EQ(r.flag, 1);
  EXPECT_TRUE(r.Confirmed());
  auto reqs = c.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "/postEvent");
  // rfind with position 0 can match only at the start, so this is a prefix test. It is an ASSERT
  // because the parse below skips the 8 characters of "content=" without looking at them.
  ASSERT_EQ(reqs[0].body.rfind("content={", 0), 0u) << reqs[0].body;
  rapidjson::Document d;
  d.Parse(reqs[0].body.c_str() + 8);
  ASSERT_TRUE(d.IsObject());
  EXPECT_STREQ(d["label"].GetString(), "a&b+c=d");
  EXPECT_STREQ(d["event_code"].GetString(), "launch_Mac");
  EXPECT_EQ(d["acc"].GetInt(), 1);
  EXPECT_STREQ(d["appkey"].GetString(), "KEY");
}

TEST(CollectorRequests, RepliesAreReadWithTypeChecks) {
  // Flag and confirmation are judged separately. A 200 reply whose flag is an array gives flag 0
  // yet is confirmed, while a 500 reply with flag 1 is not. The text "7" is read as 7, a number in
  // msg counts as absent, and 99999999999 is clamped to INT32_MAX. The first row is
  // percent-encoded and must be decoded before it is parsed.
  struct Case {
    ScriptedReply reply;
    int32_t flag;
    const char* msg;  // nullptr: absent
    bool confirmed;
  } cases[] = {
      {{200, "%7B%22flag%22%3A2%2C%22msg%22%3A%22ok%20%C3%A9%22%7D"}, 2, "ok \xc3\xa9", true},
      {{500, R"({"flag":-3,"msg":"busy"})"}, -3, "busy", false},
      {{500, R"({"flag":1})"}, 1, nullptr, false},  // a 5xx never counts as delivered
      {{200, "<html>bad gateway</html>", {}, "text/html"}, 0, nullptr, false},
      {{200, ""}, 0, nullptr, false},
      {{200, R"({"flag":"7","msg":12})"}, 7, nullptr, true},
      {{200, R"({"flag":[1],"msg":{"a":1}})"}, 0, nullptr, true},
      {{200, std::string("{\"flag\":1,\"msg\":\"\xff\xfe\"}")}, 0, nullptr, false},  // not UTF-8
      {{200, std::string(200000, '[')}, 0, nullptr, false},                          // deep nesting
      {{200, R"({"flag":99999999999})"}, INT32_MAX, nullptr, true},
  };
  for (const Case& c : cases) {
    LoopbackCollector col;
    col.Script({c.reply});
    rapidjson::Document body;
    body.SetObject();
    // The HTTP status travels beside the text, because the body alone cannot tell a 500 carrying
    // flag 1 from a delivered request.
    long status = 0;
    std::string text = network::SendData(col.url() + "/x", body, &status);
    CommonReturn r = ParseCommonReturn(text, status);
    EXPECT_EQ(r.flag, c.flag) << c.reply.body.substr(0, 60);
    EXPECT_EQ(r.msg.has_value(), c.msg != nullptr) << c.reply.body.substr(0, 60);
    // EXPECT does not stop the test, so a missing msg has to be ruled out again before it is
    // dereferenced.
    if (c.msg && r.msg) {
      EXPECT_EQ(*r.msg, c.msg);
    }
    EXPECT_EQ(r.Confirmed(), c.confirmed) << c.reply.body.substr(0, 60);
  }
}

TEST(CollectorRequests, UnreachableAndOversizedRepliesGiveNoAnswer) {
  rapidjson::Document body;
  body.SetObject();
  CommonReturn r = UMSDao::postAllLogs(body, "http://127.0.0.1:" + std::to_string(ClosedPort()));
  EXPECT_EQ(r.flag, CommonReturn::kNoAnswer);
  // Must be fatal, as the next line dereferences msg.
  ASSERT_TRUE(r.msg);
  EXPECT_FALSE(r.msg->empty());
  EXPECT_FALSE(r.Confirmed());

  LoopbackCollector c;
  // 9u << 20 is 9437184 bytes of blanks before a valid empty object. The text would parse as JSON,
  // so its size is what makes it count as no answer.
  c.Script({{200, std::string(9u << 20, ' ') + "{}"}});
  r = UMSDao::postAllLogs(body, c.url());
  EXPECT_EQ(r.flag, CommonReturn::kNoAnswer);
}

// The HTTP client is opened by the first request. One that cannot be
// opened fails every request unanswered, nothing reaches the collector and
// nothing crashes; the real one then serves again.
TEST(CollectorRequests, WithoutTheHttpClientLibraryRequestsFailUnanswered) {
  analyticstest::TempFolder dir;
  const std::string garbage = dir.path() + "/libcurl.so.4";
  // The temporary stream is closed at the end of this statement, so the bytes are on file before
  // the library is opened. The file exists but is no shared library, a different failure from the
  // missing path tried first.
  std::ofstream(garbage) << std::string(8192, 'x');
  LoopbackCollector c;
  Event e;
  e.event_id = "launch_Mac";
  for (const std::string& file : {dir.path() + "/libnone.so.4", garbage}) {
    SCOPED_TRACE(file);
    ::setenv("ZORVEX_TEST_LIBCURL", file.c_str(), 1);
    // Has to follow the setenv: the library is looked up on first use, and an earlier result would
    // otherwise be kept.
    ResetLateLibrariesForTest();
    // The second round covers a request made after the opening has already failed once.
    for (int i = 0; i < 2; ++i) {
      CommonReturn r = UMSDao::postEvent("KEY", e, c.url());
      EXPECT_EQ(r.flag, CommonReturn::kNoAnswer);
      EXPECT_FALSE(r.Confirmed());
    }
    // Goes below UMSDao to see the error text itself, which shows that the request failed for want
    // of the library and not for a network reason.
    HttpRequest request;
    request.url = c.url() + "/postEvent";
    EXPECT_EQ(HttpPost(request).error, "no HTTP client library");
  }
  EXPECT_TRUE(c.Requests().empty());
  ::unsetenv("ZORVEX_TEST_LIBCURL");
  // Drops the remembered failure once the variable is gone, so that the next request opens the
  // real library.
  ResetLateLibrariesForTest();
  EXPECT_TRUE(UMSDao::postEvent("KEY", e, c.url()).Confirmed());
  EXPECT_EQ(c.Requests().size(), 1u);
}

TEST(CollectorRequests, SerialisationFailureSendsNothing) {
  LoopbackCollector c;
  // An array where an object is expected fails before sending, and is reported with a flag of its
  // own instead of kNoAnswer.
  rapidjson::Value notObject(rapidjson::kArrayType);
  CommonReturn r = UMSDao::postAllLogs(notObject, c.url());
  EXPECT_EQ(r.flag, CommonReturn::kSerializationFailed);
  EXPECT_TRUE(c.Requests().empty());
}

TEST(CollectorRequests, DeadlineBoundsASilentCollector) {
  LoopbackCollector c;
  // The reply is held back for 5 s against a deadline of 500 ms. The 2 s limit below lies between
  // the two, leaving room for a slow machine while still failing if the reply is waited for.
  c.Script({{200, R"({"flag":1})", std::chrono::seconds(5)}});
  network::SetDeadline(std::chrono::milliseconds(500));
  rapidjson::Document body;
  body.SetObject();
  auto start = std::chrono::steady_clock::now();
  // clock() counts processor time and steady_clock elapsed time; both are needed to tell a
  // sleeping wait from a busy one.
  clock_t cpu0 = clock();
  CommonReturn r = UMSDao::postAllLogs(body, c.url());
  double cpu = static_cast<double>(clock() - cpu0) / CLOCKS_PER_SEC;
  auto took = std::chrono::steady_clock::now() - start;
  // Set before the checks, so that later requests in this process do not inherit the short
  // deadline.
  network::SetDeadline(std::chrono::seconds(10));
  EXPECT_EQ(r.flag, CommonReturn::kNoAnswer);
  EXPECT_LT(took, std::chrono::milliseconds(2000));
  // The wait sleeps in the kernel: a spinning wait would burn ~0.5 s.
  EXPECT_LT(cpu, 0.2);
}

}  // namespace
}  // namespace analytics
