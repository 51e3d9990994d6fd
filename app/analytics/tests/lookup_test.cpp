/*
 * Checks the server look-up, the update query, the feature parser and the certificate handling of
 * the HTTP client over real loopback connections. Most tests script one answer in a collector,
 * make a blocking call and then inspect the result, and some also the recorded request. The
 * asynchronous test needs a main loop as well, and the certificate test starts a separate TLS
 * server process because it has to control the certificate.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/analytics/common_util.h"
#include "app/analytics/http_post.h"
#include "app/analytics/ums_agent.h"
#include "platform/main_run_loop.h"
#include "test_folder.h"
#include "tools/analytics_collector/loopback_collector.h"

namespace analytics {
namespace {

using collectortest::LoopbackCollector;

// Text that does not parse leaves a document that is not an object, so the tests assert IsObject()
// before they index into a body.
rapidjson::Document Json(const std::string& text) {
  rapidjson::Document d;
  d.Parse(text.c_str());
  return d;
}

// The three addresses cover the shapes of "attrs": an object, missing, and null. The entries hold
// two addresses and one, so a mix-up between them shows in the sizes.
constexpr const char* kTwoEntries = R"({"result":[
  {"type":"ANALYSIS_HOMEPAGE","addresses":[{"url":"http://a1","attrs":{"pwd":"p"}},{"url":"http://a2"}]},
  {"type":"ANALYSIS_CHECK_UPDATE","addresses":[{"url":"http://u1","attrs":null}]}]})";

TEST(Lookup, AllTypesComeBackInAnswerOrderWithSignedBody) {
  LoopbackCollector c;
  c.Script({{200, kTwoEntries}});
  // The last argument is a type that is present but empty. That asks for every entry and still
  // puts "type", "sign" and "timestamp" into the body; std::nullopt would leave all three out.
  LookupResult r = ServerLookup::obtainServerAddressWithServerUrl(c.url() + "/conf/v2/servers/addresses", "KEY",
                                                                  "5.0", "", std::string());
  ASSERT_EQ(r.results.size(), 2u);
  EXPECT_EQ(r.results[0].type, "ANALYSIS_HOMEPAGE");
  ASSERT_EQ(r.results[0].addresses.size(), 2u);
  EXPECT_EQ(r.results[0].addresses[1]->url, "http://a2");
  EXPECT_STREQ(r.results[0].addresses[0]->attrs["pwd"].GetString(), "p");
  EXPECT_EQ(r.results[1].addresses[0]->url, "http://u1");

  auto req = c.Requests().at(0);
  EXPECT_EQ(req.path, "/conf/v2/servers/addresses");
  EXPECT_EQ(req.headers["content-type"], "application/json");
  EXPECT_EQ(req.headers["accept"], "application/json");
  rapidjson::Document body = Json(req.body);
  ASSERT_TRUE(body.IsObject());
  ASSERT_TRUE(body["timestamp"].IsInt64());
  EXPECT_EQ(body["sign"].GetString(),
            CommonUtil::creatSignWithAppKey("KEY", "5.0", body["timestamp"].GetInt64()));
  EXPECT_STREQ(body["productId"].GetString(), "");
}

// With a type given, each object entry of the answer overwrites the address list, whatever its own
// type says. Here a1 and a2 are stored first and then replaced by u1, so one address is left and
// results stays empty.
TEST(Lookup, ANamedTypeGivesTheLastEntrysAddresses) {
  LoopbackCollector c;
  c.Script({{200, kTwoEntries}});
  LookupResult r =
      ServerLookup::obtainServerAddressWithServerUrl(c.url(), "KEY", "5.0", "p1", std::string("ANALYSIS_CHECK_UPDATE"));
  EXPECT_TRUE(r.results.empty());
  ASSERT_EQ(r.addresses.size(), 1u);
  EXPECT_EQ(r.addresses[0]->url, "http://u1");
}

// An explicit null is told apart from the other odd answers through null_result; a missing
// "result" does not count as null. In the mixed list, 5 and "x" are skipped while the object still
// yields one result without addresses, which is why the loop checks the addresses and not the
// number of results.
TEST(Lookup, OddAnswersGiveEmptyResults) {
  struct Case {
    const char* answer;
    bool null_result;
  } cases[] = {
      {R"({"result":null})", true},
      {R"({"result":"addresses"})", false},
      {R"({"result":17})", false},
      {R"({"result":[5,"x",{"type":3,"addresses":"no"}]})", false},
      {R"({"no":"result"})", false},
      {"[]", false},
      {"not json at all", false},
  };
  for (const Case& k : cases) {
    LoopbackCollector c;
    c.Script({{200, k.answer}});
    LookupResult r = ServerLookup::obtainServerAddressWithServerUrl(c.url(), "KEY", "5.0", "", std::string());
    EXPECT_EQ(r.null_result, k.null_result) << k.answer;
    for (const auto& e : r.results) EXPECT_TRUE(e.addresses.empty()) << k.answer;
  }
  // Deep nesting is refused before anything walks it.
  LoopbackCollector c;
  // 100000 open brackets would exhaust the stack of a recursive parser or walker. The answer is
  // parsed iteratively and then turned away by the nesting limit, so the look-up returns an empty
  // result.
  c.Script({{200, "{\"result\":" + std::string(100000, '[') + std::string(100000, ']') + "}"}});
  EXPECT_TRUE(ServerLookup::obtainServerAddressWithServerUrl(c.url(), "K", "1", "", std::string()).results.empty());
  // An empty address ends the call before any request is made.
  EXPECT_TRUE(ServerLookup::obtainServerAddressWithServerUrl("", "K", "1", "", std::string()).results.empty());
}

TEST(Lookup, ASlowServerGivesEmptyWithinTheDeadline) {
  LoopbackCollector c;
  // The answer comes after 4 s, later than the call is willing to wait. The lower bound of 2900 ms
  // shows that it did wait, and the upper bound of 3800 ms that it gave up before the answer came.
  c.Script({{200, kTwoEntries, std::chrono::seconds(4)}});
  auto start = std::chrono::steady_clock::now();
  LookupResult r = ServerLookup::obtainServerAddressWithServerUrl(c.url(), "KEY", "5.0", "", std::string());
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(r.results.empty());
  EXPECT_GE(took, std::chrono::milliseconds(2900));
  EXPECT_LT(took, std::chrono::milliseconds(3800));
}

TEST(Lookup, AsyncCompletionRunsOnTheMainLoop) {
  LoopbackCollector c;
  c.Script({{200, kTwoEntries}});
  platform::MainRunLoop loop;
  // Without a live main loop the completion would run on the background thread, so the loop must
  // be registered before the call starts.
  ASSERT_TRUE(loop.MakeMain());
  bool on_main = false;
  size_t count = 0;
  ServerLookup::obtainServerAddressAsync(c.url(), "KEY", "5.0", "", std::string(), [&](LookupResult r) {
    on_main = loop.IsLoopThread();
    count = r.results.size();
    loop.Stop();
  });
  loop.Run();
  EXPECT_TRUE(on_main);
  EXPECT_EQ(count, 2u);
}

TEST(UpdateInformation, FormModeSendsContentPrefixAndOnlyAccept) {
  LoopbackCollector c;
  c.Script({{200, R"({"flag":0,"hasNewVersion":true,"updateUrl":"http://x"})"}});
  auto answer = ServerLookup::updateInformationWithServerUrl(c.url(), "KEY", "5.0", 42, std::string("en"), "p1", false);
  ASSERT_TRUE(answer);
  EXPECT_TRUE((*answer)["hasNewVersion"].GetBool());
  auto req = c.Requests().at(0);
  // "content=" is 8 characters long, so substr(8) below leaves just the JSON.
  ASSERT_EQ(req.body.rfind("content=", 0), 0u);
  rapidjson::Document body = Json(req.body.substr(8));
  ASSERT_TRUE(body.IsObject());
  EXPECT_EQ(body["bpartnerId"].GetUint64(), 42u);
  EXPECT_STREQ(body["lang"].GetString(), "en");
  EXPECT_NE(req.headers["content-type"], "application/json");

  // Pure JSON, and without a language: no "lang" and no "productid".
  auto pure = ServerLookup::updateInformationWithServerUrl(c.url(), "KEY", "5.0", 42, std::nullopt, "p1", true);
  ASSERT_TRUE(pure);
  req = c.Requests().at(1);
  body = Json(req.body);
  ASSERT_TRUE(body.IsObject());
  // Both fields hang on the language: "productid" is left out here although a product id was
  // passed.
  EXPECT_FALSE(body.HasMember("lang"));
  EXPECT_FALSE(body.HasMember("productid"));
  EXPECT_EQ(req.headers["content-type"], "application/json");
}

TEST(NetworkFeatures, CodesBecomeTextValues) {
  std::vector<std::pair<std::string, std::string>> out;
  // The third entry has a number as its code and no value. It is skipped and does not make the
  // whole answer fail.
  ASSERT_TRUE(ParseNetworkFeatures(Json(R"({"result":[{"code":"a","value":1},{"code":"b","value":"x"},{"code":3}]})"),
                                   &out));
  EXPECT_EQ(out, (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"b", "x"}}));
  EXPECT_FALSE(ParseNetworkFeatures(Json(R"({"result":[]})"), &out));
  EXPECT_FALSE(ParseNetworkFeatures(Json(R"({"result":"a"})"), &out));
  // The list still held a and b from the first call; it is emptied even when the answer is
  // refused.
  EXPECT_TRUE(out.empty());
}

// A TLS server of its own (openssl s_server) with a self-signed certificate.
class SelfSignedServer {
 public:
  // Creates a key and certificate, picks a port, starts the server as a child process and blocks
  // until it reports that it accepts connections. A step that fails leaves ready_ false, which the
  // test has to check before it uses url().
  explicit SelfSignedServer(const std::string& folder) {
    cert_ = folder + "/cert.pem";
    const std::string key = folder + "/key.pem";
    const std::string gen = "openssl req -x509 -newkey rsa:2048 -nodes -keyout " + key + " -out " + cert_ +
                            " -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1";
    if (system(gen.c_str()) != 0) return;
    // The address is zeroed, so the port is 0 and the kernel picks a free one. getsockname reads
    // that number back, and the socket is closed so that the server can bind the same port.
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    port_ = ntohs(a.sin_port);
    int out[2];
    // Close-on-exec drops both pipe ends in the server at exec. The copies that dup2 makes on 1
    // and 2 do not carry the flag, so the output still arrives here.
    if (pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(out[1], 2);
      const std::string accept = "127.0.0.1:" + std::to_string(port_);
      execlp("openssl", "openssl", "s_server", "-accept", accept.c_str(), "-cert", cert_.c_str(), "-key",
             key.c_str(), "-www", static_cast<char*>(nullptr));
      // Reached when exec fails. _exit skips the exit handlers and stream buffers that the child
      // inherited from the test process.
      _exit(127);
    }
    // With the parent's write end closed, read returns 0 once the child is gone, and the loop ends
    // without waiting out the poll time.
    close(out[1]);
    std::string seen;
    char buf[256];
    pollfd p{out[0], POLLIN, 0};
    // The output is gathered in one string because the word may be split over two reads. The 10 s
    // limit applies to each wait, not to the whole loop.
    while (seen.find("ACCEPT") == std::string::npos && ::poll(&p, 1, 10000) > 0) {
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      seen.append(buf, static_cast<size_t>(n));
    }
    ready_ = seen.find("ACCEPT") != std::string::npos;
    close(out[0]);
  }
  ~SelfSignedServer() {
    // pid_ stays -1 when no child was started, and kill(-1) would signal every process this user
    // may signal. waitpid then collects the child so that no zombie is left.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return ready_; }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
  const std::string& cert() const { return cert_; }

 private:
  std::string cert_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
};

TEST(Certificates, SelfSignedIsRefusedUnlessItsCaIsConfigured) {
  analyticstest::TempFolder dir;
  SelfSignedServer server(dir.path());
  ASSERT_TRUE(server.ready());
  HttpRequest req;
  req.url = server.url();
  req.body = "{}";
  // Wide deadlines: a refusal comes at the handshake, at once; only a
  // loaded machine makes the handshake itself slow.
  req.deadline = std::chrono::seconds(10);
  HttpReply refused = HttpPost(req);
  EXPECT_FALSE(refused.responded);
  EXPECT_NE(refused.error.find("certificate"), std::string::npos) << refused.error;

  rapidjson::Document body;
  body.SetObject();
  // The same refusal has to come through the upload call, where it appears as an unanswered
  // request.
  EXPECT_EQ(UMSDao::postAllLogs(body, server.url()).flag, CommonReturn::kNoAnswer);

  // With its CA configured the handshake passes; this test server never
  // answers a POST, so the request ends at its deadline, not at the check.
  req.ca_file = server.cert();
  req.deadline = std::chrono::milliseconds(3000);
  HttpReply accepted = HttpPost(req);
  // A timeout is the expected end here, so the reply is judged by what its error text does not
  // mention.
  EXPECT_EQ(accepted.error.find("certificate"), std::string::npos) << accepted.error;
  EXPECT_EQ(accepted.error.find("SSL"), std::string::npos) << accepted.error;
}

}  // namespace
}  // namespace analytics
