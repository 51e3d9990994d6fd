// The client's update check against the loopback update service: real
// plain-TCP connections through this process's own socket layer, the
// address link resolved by its session manager, the verdict brought back
// over a message bus to the test's thread.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "baselib/wstring_convert.h"
#include "clientcommon/meetingcore/tests/support/bus_loop.h"
#include "clientcommon/meetingcore/update/client_update.h"
#include "tools/meeting_server/server_process.h"
#include "tools/meeting_server/tests/client_framework.h"
#include "tools/meeting_server/update/update_server.h"
#include "vezororod/frameworkobject/framework_object.h"
#include "vezororod/sessionmanager/isession_manager.h"
#include "vezororod/wnetwork/iwnetwork.h"

namespace {

using meetingserver::UpdateMode;
using meetingserver::UpdateServer;

class Host : public IClientUpdateHost {
 public:
  IWNetwork* GetNetwork() override { return network; }
  ISessionManager2* GetSessionManager() override { return sessions; }
  LoginLinkMaker CaptureLoginLinkMaker(const LoginParam&, const NetworkParam&) override {
    ++captures;
    const std::thread::id main = std::this_thread::get_id();
    // A copy: the check thread must not read the host.
    return [captured = link, main, this](std::string& out) {
      made_off_main = std::this_thread::get_id() != main;
      out = captured;
      return !captured.empty();
    };
  }
  bool ReadClientConfig(ClientConfig& config) override {
    config.strProductID = "zorvex-desktop";
    config.strClientVersion = version;
    return true;
  }
  IWNetwork* network = nullptr;
  ISessionManager2* sessions = nullptr;
  std::string link;
  std::string version = "2.5";
  int captures = 0;
  std::atomic<bool> made_off_main{false};
};

struct Verdict {
  std::string kind;  // "fail", "current", "need"
  int code = -1;
  bool forced = false;
  std::string version;
  std::list<std::string> urls;
};

class Sink : public IClientUpdateNotify {
 public:
  void OnCheckUpdateFail(int code) override { Record({"fail", code, false, "", {}}); }
  void OnNotNeedUpdate() override { Record({"current", 0, false, "", {}}); }
  void OnNeedUpdate(bool forced, const std::string& version, const std::list<std::string>& urls) override {
    Record({"need", forced ? 4 : 3, forced, version, urls});
  }
  void Record(Verdict v) { verdicts.push_back(std::move(v)); }
  std::vector<Verdict> verdicts;
};

class UpdateCheckTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(
        meetingtest::StartClientFramework("/tmp/zorvex_update_checkXXXXXX", client_, sessions_));
    ASSERT_GE(client_->factory()->QueryInterface(IID_IWNetwork, reinterpret_cast<void**>(&network_)), 0);
    std::string error;
    ASSERT_TRUE(meetingserver::LoadUpdateDemo(ZORVEX_MEETING_DEMO, &demo_, &error)) << error;
  }
  static void TearDownTestSuite() {
    if (network_) network_->Release();
    network_ = nullptr;
    meetingtest::StopClientFramework(client_, sessions_);
  }

  UpdateCheckTest() {
    host.network = network_;
    host.sessions = sessions_;
  }
  ~UpdateCheckTest() override {
    update.Stop();
    env.Drain();
  }

  // A server of `mode` on an ephemeral loopback port.
  std::unique_ptr<UpdateServer> Serve(UpdateMode mode) {
    auto server = std::make_unique<UpdateServer>(demo_, mode);
    EXPECT_TRUE(server->Start("127.0.0.1", 0)) << server->LastError();
    return server;
  }
  static std::string Link(std::initializer_list<uint16_t> ports) {
    std::string link;
    for (uint16_t port : ports) link += "TCP:127.0.0.1:" + std::to_string(port) + ";";
    return link;
  }

  // Runs one check and waits for its single report.
  std::optional<Verdict> Check(const std::string& link, const std::string& version = "2.5") {
    host.version = version;
    LoginParam login;
    login.strLoginAddrLink = link;
    sink.verdicts.clear();
    EXPECT_EQ(update.StartUpdate(login, NetworkParam{}, &sink), 0);
    if (!env.PumpUntil([&] { return !sink.verdicts.empty(); }, std::chrono::milliseconds(20000))) return std::nullopt;
    env.Drain();
    EXPECT_EQ(sink.verdicts.size(), 1u);
    return sink.verdicts.front();
  }

  static toolstest::ClientFramework* client_;
  static ISessionManager2* sessions_;
  static IWNetwork* network_;
  static meetingserver::UpdateDemo demo_;

  meetingtest::BusLoop env;
  Host host;
  Sink sink;
  ClientUpdate update{&host, &env.bus};
};

toolstest::ClientFramework* UpdateCheckTest::client_ = nullptr;
ISessionManager2* UpdateCheckTest::sessions_ = nullptr;
IWNetwork* UpdateCheckTest::network_ = nullptr;
meetingserver::UpdateDemo UpdateCheckTest::demo_;

TEST_F(UpdateCheckTest, VerdictsByServerMode) {
  const std::list<std::string> demo_urls = demo_.urls;
  ASSERT_EQ(demo_urls.size(), 2u);
  struct Case {
    UpdateMode mode;
    const char* installed;
    const char* kind;
    int code;
    const char* offered;  // the version handed to the sink, when any
  } cases[] = {
      {UpdateMode::kGood, "2.5", "need", 3, "3.1"},     {UpdateMode::kGood, "1.9", "need", 4, "3.1"},
      {UpdateMode::kGood, "3.1.0.0", "current", 0, ""}, {UpdateMode::kOlder, "2.5", "current", 0, ""},
      {UpdateMode::kNewer, "2.5", "need", 3, "3.0"},    {UpdateMode::kForbidden, "7.2", "need", 4, "8.0"},
      {UpdateMode::kTruncated, "2.5", "fail", 2, ""},   {UpdateMode::kShort, "2.5", "fail", 2, ""},
      {UpdateMode::kOversize, "2.5", "fail", 2, ""},    {UpdateMode::kWrongId, "2.5", "fail", 2, ""},
      {UpdateMode::kClosing, "2.5", "fail", 2, ""},     {UpdateMode::kCurrent, "0.1.0.0", "current", 0, ""},
      {UpdateMode::kCurrent, "7.2", "current", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.mode)) + " installed " + c.installed);
    auto server = Serve(c.mode);
    auto verdict = Check(Link({server->Port()}), c.installed);
    ASSERT_TRUE(verdict.has_value());
    EXPECT_EQ(verdict->kind, c.kind);
    EXPECT_EQ(verdict->code, c.code);
    EXPECT_EQ(server->Requests(), 1);
    if (verdict->kind == std::string("need")) {
      EXPECT_EQ(verdict->version, c.offered);
      EXPECT_EQ(verdict->urls, demo_urls);
    }
  }
}

TEST_F(UpdateCheckTest, FirstServerSilentSecondAnswers) {
  update.SetTimeouts(15000, 300);
  auto silent = Serve(UpdateMode::kSilent);
  auto good = Serve(UpdateMode::kGood);
  auto verdict = Check(Link({silent->Port(), good->Port()}));
  ASSERT_TRUE(verdict.has_value());
  EXPECT_EQ(verdict->kind, "need");
  EXPECT_EQ(verdict->code, 3);
  EXPECT_EQ(silent->Requests(), 1);
  EXPECT_EQ(good->Requests(), 1);
}

TEST_F(UpdateCheckTest, FirstServerRefusesSecondIsCurrent) {
  const uint16_t closed = meetingserver::FreeTcpPort();
  auto older = Serve(UpdateMode::kOlder);
  auto verdict = Check(Link({closed, older->Port()}));
  ASSERT_TRUE(verdict.has_value());
  EXPECT_EQ(verdict->kind, "current");
}

TEST_F(UpdateCheckTest, EveryServerFailingIsVerdictTwo) {
  update.SetTimeouts(15000, 300);
  auto silent = Serve(UpdateMode::kSilent);
  auto wrong = Serve(UpdateMode::kWrongId);
  auto verdict = Check(Link({silent->Port(), wrong->Port(), meetingserver::FreeTcpPort()}));
  ASSERT_TRUE(verdict.has_value());
  EXPECT_EQ(verdict->kind, "fail");
  EXPECT_EQ(verdict->code, 2);
}

TEST_F(UpdateCheckTest, NoAddressLinkIsVerdictOne) {
  host.link.clear();
  auto verdict = Check("");
  ASSERT_TRUE(verdict.has_value());
  EXPECT_EQ(verdict->kind, "fail");
  EXPECT_EQ(verdict->code, 1);
  EXPECT_EQ(host.captures, 1);
}

TEST_F(UpdateCheckTest, LinkIsMadeWhenTheLoginHasNone) {
  auto good = Serve(UpdateMode::kGood);
  host.link = Link({good->Port()});
  auto verdict = Check("");
  ASSERT_TRUE(verdict.has_value());
  EXPECT_EQ(verdict->code, 3);
  EXPECT_EQ(host.captures, 1);
  EXPECT_TRUE(host.made_off_main.load());
}

// Stop while the thread waits for a silent server's reply: the thread ends
// and nothing is reported, not even later.
TEST_F(UpdateCheckTest, StopDuringTheExchangeReportsNothing) {
  auto silent = Serve(UpdateMode::kSilent);
  LoginParam login;
  login.strLoginAddrLink = Link({silent->Port()});
  ASSERT_EQ(update.StartUpdate(login, NetworkParam{}, &sink), 0);
  ASSERT_TRUE(env.PumpUntil([&] { return silent->Requests() == 1; }));
  update.Stop();
  EXPECT_FALSE(update.IsStarted());
  env.PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_TRUE(sink.verdicts.empty());
}

// A restart while a check runs replaces it: only the second check reports.
TEST_F(UpdateCheckTest, RestartReplacesTheRunningCheck) {
  auto silent = Serve(UpdateMode::kSilent);
  auto forbidden = Serve(UpdateMode::kForbidden);
  LoginParam login;
  login.strLoginAddrLink = Link({silent->Port()});
  ASSERT_EQ(update.StartUpdate(login, NetworkParam{}, &sink), 0);
  ASSERT_TRUE(env.PumpUntil([&] { return silent->Requests() == 1; }));
  auto verdict = Check(Link({forbidden->Port()}));
  ASSERT_TRUE(verdict.has_value());
  EXPECT_EQ(verdict->code, 4);
  env.PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(sink.verdicts.size(), 1u);
}

// The service executable's update role, chosen on its command line.
TEST_F(UpdateCheckTest, ServiceExecutableAnswers) {
  const uint16_t port = meetingserver::FreeTcpPort();
  meetingserver::ServerProcess server;
  ASSERT_TRUE(server.Start(ZORVEX_MEETING_SERVER_EXE,
                           {"--update", std::to_string(port), "--update-mode", "newer", "--demo", ZORVEX_MEETING_DEMO}))
      << server.output();
  auto verdict = Check(Link({port}), "4.2");
  ASSERT_TRUE(verdict.has_value());
  EXPECT_EQ(verdict->code, 3);
  EXPECT_EQ(verdict->version, "5.0");
  EXPECT_EQ(server.Stop(), 0) << server.output();
}

// The client asks the server it logs in to: the service's session ports
// answer the check too, in the mode of --login-update ("current" unless
// told), beside the sessions. A request with a broken head is refused with
// a close, and the port goes on answering.
TEST_F(UpdateCheckTest, ServiceAnswersAtItsSessionAddresses) {
  struct Case {
    std::vector<std::string> mode;  // extra switches
    const char* installed;
    const char* kind;
    int code;
  } cases[] = {
      {{}, "0.1.0.0", "current", 0},
      {{"--login-update", "forbidden"}, "7.2", "need", 4},
      {{"--login-update", "good"}, "2.5", "need", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode.empty() ? "default" : c.mode.back());
    const uint16_t front = meetingserver::FreeTcpPort();
    std::vector<std::string> args = {"--front", std::to_string(front), "--demo", ZORVEX_MEETING_DEMO};
    args.insert(args.end(), c.mode.begin(), c.mode.end());
    meetingserver::ServerProcess server;
    ASSERT_TRUE(server.Start(ZORVEX_MEETING_SERVER_EXE, args)) << server.output();
    auto verdict = Check(Link({front}), c.installed);
    ASSERT_TRUE(verdict.has_value()) << server.output();
    EXPECT_EQ(verdict->kind, c.kind);
    EXPECT_EQ(verdict->code, c.code);
    EXPECT_EQ(server.Stop(), 0) << server.output();
  }
}

TEST_F(UpdateCheckTest, BrokenRequestAtASessionAddressIsClosedAndThePortGoesOn) {
  const uint16_t front = meetingserver::FreeTcpPort();
  meetingserver::ServerProcess server;
  ASSERT_TRUE(server.Start(ZORVEX_MEETING_SERVER_EXE, {"--front", std::to_string(front), "--demo", ZORVEX_MEETING_DEMO}))
      << server.output();
  const std::vector<std::string> broken = {
      std::string("UPDT\x08\x00\x00\x00", 8),                      // no XML at all
      std::string("UPDT\xff\xff\xff\x7f", 8) + "<cmd id=\"10000\"/>",  // a length far beyond any request
      std::string("UPDT\x1c\x00\x00\x00", 8) + "<cmd id=\"9\" ver=\"0\"/>",  // not a version request
  };
  for (const std::string& bytes : broken) {
    const int fd = sessiontest::ConnectLoopback(front);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 20000), 1) << "no answer to a broken request";
    char byte;
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0) << "the service closes instead of answering";
    close(fd);
  }
  auto verdict = Check(Link({front}), "0.1.0.0");
  ASSERT_TRUE(verdict.has_value()) << server.output();
  EXPECT_EQ(verdict->kind, "current");
  EXPECT_EQ(server.Stop(), 0) << server.output();
}

}  // namespace
