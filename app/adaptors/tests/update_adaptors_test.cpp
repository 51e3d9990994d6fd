// The update-check and entrance adaptors over a real core, against the
// loopback service's update server and entrance role in this process (real
// sessions and sockets on 127.0.0.1): what each window hears, on the test's
// (main) thread, and nothing once the window or the adaptor is gone.
#include "app/adaptors/update/update_adaptors.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/adaptors/tests/adaptor_core.h"
#include "tools/meeting_server/demo_data.h"
#include "tools/meeting_server/entrance_role.h"
#include "tools/meeting_server/role_host.h"
#include "tools/meeting_server/server_process.h"
#include "tools/meeting_server/update/update_server.h"

namespace {

using adaptortest::Core;
using adaptortest::ProductXml;
using adaptortest::TempFolder;
using zvadaptors::ClientUpdateAdaptor;
using zvadaptors::EntranceConfigAdaptor;

// These tests run the update-check and entrance adaptors end to end against servers living in the
// same process. A recording window is handed to an adaptor, a login link naming a loopback port
// tells it where to connect, and the test then pumps the core until the window has recorded a
// callback. Because answers arrive only while the core is pumped, each wait is a PumpUntil with a
// condition, and proving silence means pumping for a fixed time. The later cases destroy the
// window, the adaptor or the core in the middle of a request, so the order of the reset calls is
// what they test.
class UpdateWindow : public zvadaptors::ClientUpdateDelegate {
 public:
  void OnNotNeedUpdate() override { Record("current"); }
  void OnNeedUpdate(bool forced, const std::string& version, const std::vector<std::string>& urls) override {
    std::string line = std::string(forced ? "forced " : "newer ") + version;
    for (const std::string& url : urls) line += " " + url;
    Record(line);
  }
  void OnCheckUpdateFail(int64_t code) override { Record("fail " + std::to_string(code)); }
  // Flattens each callback into one line of text so that a single vector comparison checks the
  // kind, the arguments and the number of calls together. The thread flag is sticky: one call from
  // another thread leaves it false for good, even if later calls come from the right one.
  void Record(const std::string& line) {
    calls.push_back(line);
    on_main = on_main && std::this_thread::get_id() == main;
  }
  std::vector<std::string> calls;
  // Taken when the window is constructed, so the window has to be created on the thread that is
  // expected to receive the callbacks.
  std::thread::id main = std::this_thread::get_id();
  bool on_main = true;
};

// Keeps both outcomes in one list, so a test can wait for either to happen and then see which it
// was.
class EntranceWindow : public zvadaptors::EntranceConfigDelegate {
 public:
  void OnEntranceConfigRep(const std::string& type, const std::string& address) override {
    calls.push_back("config " + type + " " + address);
  }
  void OnEntranceConfigFailed(int64_t code) override { calls.push_back("failed " + std::to_string(code)); }
  std::vector<std::string> calls;
};

class UpdateAdaptorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Writing to a socket whose peer has closed raises SIGPIPE, which ends the process by default;
    // ignored, the write fails with an error instead. These tests tear connections down on
    // purpose.
    signal(SIGPIPE, SIG_IGN);
    std::string error;
    ASSERT_TRUE(meetingserver::LoadUpdateDemo(ZORVEX_MEETING_DEMO, &update_demo_, &error)) << error;
    ASSERT_TRUE(LoadDemoData(ZORVEX_MEETING_DEMO, &demo_, &error)) << error;
  }
  void Start(const std::string& version = "1.0.0.0") {
    std::string product = ProductXml();
    product.replace(product.find("1.0.0.0"), 7, version);
    ASSERT_TRUE(core_.Start(folder_.path(), product));
  }
  static zvmodels::LoginParamObj Login(uint16_t port) {
    zvmodels::LoginParamObj login;
    login.strLoginAddrLink = "TCP:127.0.0.1:" + std::to_string(port) + ";";
    return login;
  }

  meetingserver::UpdateDemo update_demo_;
  DemoData demo_;
  // Declared before the core so that it is destroyed after it: members go in reverse order, and
  // the core was started on this folder's path.
  TempFolder folder_;
  Core core_;
};

TEST_F(UpdateAdaptorsTest, TheUpdateCheckTellsTheWindowWhatTheServerSaid) {
  const std::string urls = " https://127.0.0.1/zorvex/zorvex-3.1.tar.gz "
                           "https://mirror.127.0.0.1/zorvex/zorvex-3.1.tar.gz?from=demo&v=3.1";
  struct Row {
    const char* installed;
    std::string heard;
  };
  const std::vector<Row> rows = {
      {"1.0.0.0", "forced 3.1" + urls},  // below the lowest allowed 2.0
      {"2.5", "newer 3.1" + urls},
      {"3.1", "current"},
  };
  meetingserver::UpdateServer server(update_demo_, meetingserver::UpdateMode::kGood);
  ASSERT_TRUE(server.Start("127.0.0.1", 0)) << server.LastError();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.installed);
    // Every row gets its own folder and core, because the installed version is fixed by the
    // product XML at start. The fixture's own core is not started in this test.
    TempFolder folder;
    Core core;
    std::string product = ProductXml();
    product.replace(product.find("1.0.0.0"), 7, row.installed);
    ASSERT_TRUE(core.Start(folder.path(), product));
    UpdateWindow window;
    auto update = ClientUpdateAdaptor::initWithUICallback(&window, &core.data);
    update->action()->SetTimeouts(3000, 3000);
    EXPECT_EQ(update->getLastVersion(), "");
    EXPECT_EQ(update->getMinVersion(), "");
    const zvmodels::LoginParamObj login = Login(server.Port());
    const zvmodels::NetworkParamObj network;
    ASSERT_TRUE(update->startUpdate(&login, &network));
    ASSERT_TRUE(core.PumpUntil([&] { return !window.calls.empty(); }));
    // Comparing the whole vector also proves there was exactly one callback, not just that the
    // expected one was among them.
    EXPECT_EQ(window.calls, std::vector<std::string>{row.heard});
    EXPECT_TRUE(window.on_main);
    // The old entry shows that the getter replaces the contents: appending would give 1 or 3
    // entries, while the test expects 0 or 2.
    std::vector<std::string> got = {"stale"};
    update->getDownloadUrl(&got);
    EXPECT_EQ(got.size(), row.heard == "current" ? 0u : 2u);
    // The last version stays empty when the client is current, so it reports an offered update and
    // not simply what the server has.
    EXPECT_EQ(update->getLastVersion(), row.heard == "current" ? "" : "3.1");
    // Every valid answer names the lowest version still allowed.
    EXPECT_EQ(update->getMinVersion(), "2.0");
  }
}

TEST_F(UpdateAdaptorsTest, FailuresRefusalsAndAWindowGone) {
  Start();
  // Nobody listens there: the check fails with code 2.
  const uint16_t closed = meetingserver::FreeTcpPort();
  UpdateWindow window;
  auto update = ClientUpdateAdaptor::initWithUICallback(&window, &core_.data);
  update->action()->SetTimeouts(1000, 1000);
  const zvmodels::NetworkParamObj network;
  zvmodels::LoginParamObj login = Login(closed);
  ASSERT_TRUE(update->startUpdate(&login, &network));
  ASSERT_TRUE(core_.PumpUntil([&] { return !window.calls.empty(); }));
  // This one entry stays in the window for the rest of the test and is the baseline for the count
  // at the end.
  EXPECT_EQ(window.calls, std::vector<std::string>{"fail 2"});
  // No objects: refused, nothing started.
  EXPECT_FALSE(update->startUpdate(nullptr, &network));
  EXPECT_FALSE(update->startUpdate(&login, nullptr));

  // The window closes while the answer is on its way: nobody is called.
  meetingserver::UpdateServer server(update_demo_, meetingserver::UpdateMode::kGood);
  ASSERT_TRUE(server.Start("127.0.0.1", 0)) << server.LastError();
  auto gone = std::make_unique<UpdateWindow>();
  // The adaptor now reports to the second window, which is destroyed right after the check starts
  // and before the core is pumped again, so the answer cannot have been delivered to it yet.
  update->setUICallback(gone.get());
  login = Login(server.Port());
  ASSERT_TRUE(update->startUpdate(&login, &network));
  gone.reset();
  // With no window left to record anything, the stored version is the sign that the answer was
  // received and processed.
  ASSERT_TRUE(core_.PumpUntil([&] { return update->getLastVersion() == "3.1"; }));
  // Still only the earlier failure: the answer did not fall back to the window that was set
  // before.
  EXPECT_EQ(window.calls.size(), 1u);
}

TEST_F(UpdateAdaptorsTest, AnAdaptorGoneStopsItsCheck) {
  Start();
  meetingserver::UpdateServer silent(update_demo_, meetingserver::UpdateMode::kSilent);
  ASSERT_TRUE(silent.Start("127.0.0.1", 0)) << silent.LastError();
  UpdateWindow window;
  {
    auto update = ClientUpdateAdaptor::initWithUICallback(&window, &core_.data);
    const zvmodels::LoginParamObj login = Login(silent.Port());
    const zvmodels::NetworkParamObj network;
    ASSERT_TRUE(update->startUpdate(&login, &network));
    // Waits until the server has really received the request, so that the adaptor is destroyed
    // with a check in flight and not before it was sent.
    ASSERT_TRUE(core_.PumpUntil([&] { return silent.Requests() > 0; }));
  }  // stops the check: its sink goes with the adaptor
  // The condition is never true, so this pumps for the full 200 ms and gives a stray callback time
  // to show up. The result is ignored because running out of time is what is wanted.
  core_.PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_TRUE(window.calls.empty());
}

TEST_F(UpdateAdaptorsTest, TheEntranceAnswersOrTheRequestFails) {
  Start();
  ISessionManager2* sessions = core_.data.GetSessionManager();
  RoleHost entrance(std::make_unique<EntranceRole>(demo_, 22), sessions);
  ASSERT_TRUE(entrance.Start(0));
  const uint16_t port = meetingserver::FreeTcpPort();
  // The returned id is kept because the listener is removed by it near the end of the test; zero
  // means listening failed.
  const uint32_t listen = sessions->AddTcpListen2(inet_addr("127.0.0.1"), port, TRUE);
  ASSERT_NE(listen, 0u);
  core_.data.GetEntranceConfig().SetReplyTimeoutMs(3000);

  struct Row {
    const char* name;
    uint16_t port;
    std::string heard_prefix;
  };
  const std::vector<Row> rows = {
      {"the entrance answers", port, "config zorvex-demo https://127.0.0.1:8443/config"},
      {"nobody listens", meetingserver::FreeTcpPort(), "failed 40"},  // 4098 or 4099
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const zvmodels::LoginParamObj login = Login(row.port);
    // The request takes no address of its own, so the login parameters have to be in the cache
    // before it starts.
    core_.adaptor.setLoginParamToCache(&login);
    EntranceWindow window;
    auto request = EntranceConfigAdaptor::initWithUICallback(&window, &core_.data);
    request->startRequestEntranceConfig();
    ASSERT_TRUE(core_.PumpUntil([&] { return !window.calls.empty(); }));
    ASSERT_EQ(window.calls.size(), 1u);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(window.calls[0].rfind(row.heard_prefix, 0), 0u) << window.calls[0];
    request->requestEntranceConfigDone();
  }

  // A window closed before the answer hears nothing; the adaptor going
  // away ends the request.
  const zvmodels::LoginParamObj login = Login(port);
  core_.adaptor.setLoginParamToCache(&login);
  auto gone = std::make_unique<EntranceWindow>();
  auto request = EntranceConfigAdaptor::initWithUICallback(gone.get(), &core_.data);
  ASSERT_TRUE(request->startRequestEntranceConfig());
  gone.reset();
  core_.PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  request.reset();
  // A session id of 0 shows that destroying the adaptor closed the request's session, not merely
  // its callback.
  EXPECT_EQ(core_.data.GetEntranceConfig().GetSessionID(), 0);

  // The core released while a request runs (the login window closing ends
  // the client that way): the adaptor going later touches nothing of it.
  EntranceWindow late;
  auto orphan = EntranceConfigAdaptor::initWithUICallback(&late, &core_.data);
  ASSERT_TRUE(orphan->startRequestEntranceConfig());
  // The listener and the entrance both use the session manager obtained from the core, so they are
  // shut down before the core is released. The adaptor is destroyed last, when the core it was
  // created with has already been released.
  sessions->RemoveTcpListen(listen);
  entrance.Stop();
  core_.adaptor.releaseDataContainer();
  orphan.reset();
}

TEST(UpdateVersionModel, ReadsTheAnswersFields) {
  using zvadaptors::UpdateVersionModel;
  // Both "true" and "1" read as true here. The version comes from "newVersion" even with a
  // "version" key beside it, and a key that is absent leaves its field without a value.
  const UpdateVersionModel full = UpdateVersionModel::initWithDic({{"flag", "0"},
                                                                   {"hasNewVersion", "true"},
                                                                   {"optionalUpdate", "1"},
                                                                   {"msg", "ok"},
                                                                   {"newVersion", "3.2"},
                                                                   {"version", "ignored"},
                                                                   {"updateUrl", "https://u"}});
  EXPECT_TRUE(full.offersUpdate());
  EXPECT_TRUE(full.optionalUpdate);
  EXPECT_EQ(full.version, "3.2");
  EXPECT_EQ(full.updateUrl, "https://u");
  EXPECT_FALSE(full.title.has_value());

  // Malformed input falls back without failing: "12x" gives 0, not 12, and "yes" is not true. An
  // empty msg still counts as present, unlike a missing one.
  const UpdateVersionModel odd = UpdateVersionModel::initWithDic(
      {{"flag", "12x"}, {"hasNewVersion", "yes"}, {"version", "3.3"}, {"msg", ""}});
  EXPECT_EQ(odd.flag, 0);
  EXPECT_FALSE(odd.hasNewVersion);
  EXPECT_FALSE(odd.version.has_value()) << "only \"newVersion\" names the version";
  EXPECT_EQ(odd.msg, "");
  // A flag of 1 means no offer, even when the answer also says there is a new version.
  EXPECT_FALSE(UpdateVersionModel::initWithDic({{"flag", "1"}, {"hasNewVersion", "1"}}).offersUpdate());
}

}  // namespace
