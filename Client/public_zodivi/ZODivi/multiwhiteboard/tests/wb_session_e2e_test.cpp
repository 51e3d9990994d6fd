// Whiteboards shared through the loopback meeting service's document
// server: real sessions on 127.0.0.1, the service as a child process.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/multiwhiteboard/tests/wb_canon.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/tests/wb_operate_cases.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/tests/wb_test_support.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_set.h"
#include "tools/meeting_server/tests/client_framework.h"
#include "tools/testing/late_session_id.h"

using namespace multiwhiteboard;

namespace {

// Counts what a client's notify hears, and waits for counts.
class Recorder : public IMultiWBNotify {
 public:
  void OnLoginResult(uint16_t r) override { Bump("login" + std::to_string(r)); }
  void OnDocumentReady() override { Bump("ready"); }
  void OnWBOpened(uint32_t) override { Bump("open"); }
  void OnWBClosed(uint32_t) override { Bump("close"); }
  void OnWBActive(uint32_t) override { Bump("active"); }
  void OnWBObjectAdded(uint32_t, int32_t, const WBGraphicsObj*) override { Bump("add"); }
  void OnWBObjectModified(uint32_t, int32_t, const WBGraphicsObj*) override { Bump("modify"); }
  void OnWBObjectDeleted(uint32_t, int32_t, uint32_t) override { Bump("delete"); }
  void OnWBStatusChanged(uint32_t, const char* what) override { Bump(what); }

  // True once `what` was heard `n` times; false after `limit`.
  bool WaitFor(const std::string& what, int n, std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, limit, [&] { return counts_[what] >= n; });
  }
  int Count(const std::string& what) {
    std::lock_guard<std::mutex> lock(m_);
    return counts_[what];
  }

 private:
  void Bump(const std::string& what) {
    std::lock_guard<std::mutex> lock(m_);
    ++counts_[what];
    cv_.notify_all();
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::map<std::string, int> counts_;
};

struct Client {
  Recorder notify;
  MultiWBContainer set{&notify};
};

class WBSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    signal(SIGPIPE, SIG_IGN);
    room_port_ = meetingserver::FreeTcpPort();
    server_ = new meetingserver::ServerProcess();
    ASSERT_TRUE(server_->Start(ZORVEX_MEETING_SERVER_EXE, {"--room", std::to_string(room_port_), "--demo",
                                                           ZORVEX_MEETING_DEMO}))
        << server_->output();
    ASSERT_NO_FATAL_FAILURE(
        meetingtest::StartClientFramework("/tmp/zorvex_wb_e2eXXXXXX", client_fw_, sessions_));
  }
  static void TearDownTestSuite() {
    meetingtest::StopClientFramework(client_fw_, sessions_);
    meetingtest::StopServer(server_);
  }

  // The document server's entry for `user` in room `room`'s document.
  static WBServerEntry Entry(uint32_t room, uint32_t user) {
    WBServerEntry entry;
    entry.app_id = 33;
    entry.link = "TCP:127.0.0.1:" + std::to_string(room_port_) + ";";
    entry.user_id = user;
    entry.check_code = 1003;
    entry.doc_id.Data1 = room;
    entry.doc_id.Data2 = 33;
    return entry;
  }
  // A client logged in to room `room`'s document with its whole document.
  static std::unique_ptr<Client> Join(uint32_t room, uint32_t user) {
    auto c = std::make_unique<Client>();
    EXPECT_TRUE(c->set.Create(sessions_, Entry(room, user)));
    EXPECT_TRUE(c->notify.WaitFor("ready", 1)) << server_->output();
    return c;
  }

  static inline meetingserver::ServerProcess* server_ = nullptr;
  static inline toolstest::ClientFramework* client_fw_ = nullptr;
  static inline ISessionManager2* sessions_ = nullptr;
  static inline uint16_t room_port_ = 0;
};

TEST_F(WBSessionTest, TwoClientsShareEveryChangeAndALateJoinerGetsTheWholeDocument) {
  auto a = Join(201, 1);
  auto b = Join(201, 2);
  uint32_t wb = a->set.Open("Shared", 3);
  ASSERT_NE(wb, 0u);
  ASSERT_TRUE(b->notify.WaitFor("open", 1));
  std::vector<std::pair<int32_t, uint32_t>> placed;
  for (int type = 1; type <= 10; ++type) {
    for (int i = 0; i < 100; ++i) {
      auto shape = wbtest::MakeShape(type, i);
      shape->m_id = NextObjectId();
      int32_t page = 1 + (i % 3);
      placed.emplace_back(page, shape->m_id);
      ASSERT_TRUE(a->set.AddObject(wb, page, shape.release()));
    }
    // The set's queue holds 1000 operations: a caller that outruns the
    // dispatcher is refused, so the drawing goes in strokes of 100.
    ASSERT_TRUE(b->notify.WaitFor("add", 100 * type));
  }
  // Modify and delete a few of each kind.
  for (size_t k = 0; k < placed.size(); k += 20) {
    auto changed = wbtest::MakeShape(1 + static_cast<int>(k / 100), 999);
    changed->m_id = placed[k].second;
    ASSERT_TRUE(a->set.ModifyObject(wb, placed[k].first, changed.get()));
    ASSERT_TRUE(a->set.DelObject(wb, placed[k + 1].first, placed[k + 1].second));
  }
  ASSERT_TRUE(a->set.SetCurPage(wb, 2));
  ASSERT_TRUE(a->set.SetRotateAngle(wb, -90));
  ASSERT_TRUE(a->set.SetActive(wb));

  ASSERT_TRUE(b->notify.WaitFor("add", 1000));
  ASSERT_TRUE(b->notify.WaitFor("modify", 50));
  ASSERT_TRUE(b->notify.WaitFor("delete", 50));
  // Opening applied the first rotation and page; the active whiteboard is
  // the last change A made.
  ASSERT_TRUE(b->notify.WaitFor("Rotate", 2));
  ASSERT_TRUE(b->notify.WaitFor("Tool", 2));
  ASSERT_TRUE(b->notify.WaitFor("active", 1));
  bool rotated = false;
  b->set.With(wb, [&](WBContainer& w) { rotated = w.Data().m_status.m_rotationangle == 270; });
  EXPECT_TRUE(rotated);
  std::string doc_a = wbtest::Canonical(a->set.PrintDocument());
  EXPECT_EQ(wbtest::XmlLint(doc_a), "");
  EXPECT_EQ(wbtest::Canonical(b->set.PrintDocument()), doc_a);

  auto c = Join(201, 3);
  EXPECT_EQ(wbtest::Canonical(c->set.PrintDocument()), doc_a);
  // Another room's document is its own.
  auto other = Join(202, 4);
  EXPECT_EQ(other->set.GetCount(), 0u);
}

// Each operation a user applies reaches the other participant's notify
// and leaves both records alike.
TEST_F(WBSessionTest, EveryOperationReachesTheOtherParticipantAndBothRecordsShowIt) {
  auto a = Join(251, 1);
  auto b = Join(251, 2);
  const uint32_t wb = a->set.Open("Table", 3);
  ASSERT_NE(wb, 0u);
  // Once a first shape is in, B has applied the whole opening.
  ASSERT_TRUE(wbtest::Settle(a->set, wb, 3));
  ASSERT_TRUE(b->notify.WaitFor("add", 1));
  for (const wbtest::OperateCase& c : wbtest::OperateCases()) {
    const std::string heard = c.heard;
    const int before = heard.empty() ? 0 : b->notify.Count(heard);
    ASSERT_TRUE(c.post(a->set, wb)) << heard;
    if (heard.empty()) continue;
    ASSERT_TRUE(b->notify.WaitFor(heard, before + 1)) << heard;
    a->set.With(wb, [&](WBContainer& w) { EXPECT_EQ(c.shows(w), "") << "A after " << heard; });
    b->set.With(wb, [&](WBContainer& w) { EXPECT_EQ(c.shows(w), "") << "B after " << heard; });
  }
  // A last shape, relayed after everything before it: what A refused
  // never reached B either, and both hold the same document.
  const int adds = b->notify.Count("add");
  ASSERT_TRUE(wbtest::Settle(a->set, wb, 3));
  ASSERT_TRUE(b->notify.WaitFor("add", adds + 1));
  EXPECT_EQ(wbtest::Canonical(b->set.PrintDocument()), wbtest::Canonical(a->set.PrintDocument()));
}

TEST_F(WBSessionTest, FiveClientsDrawingAtOnceEndWithOneDocument) {
  std::vector<std::unique_ptr<Client>> clients;
  for (uint32_t i = 0; i < 5; ++i) clients.push_back(Join(301, 10 + i));
  uint32_t wb = clients[0]->set.Open("Five", 2);
  for (size_t i = 1; i < clients.size(); ++i) ASSERT_TRUE(clients[i]->notify.WaitFor("open", 1));
  std::vector<std::thread> drawers;
  for (auto& c : clients) {
    drawers.emplace_back([&c, wb] {
      for (int i = 0; i < 40; ++i) {
        auto shape = wbtest::MakeShape(1 + i % 10, i);
        shape->m_id = NextObjectId();
        c->set.AddObject(wb, 1 + i % 2, shape.release());
      }
    });
  }
  for (auto& t : drawers) t.join();
  // Each client hears the other four's shapes.
  for (auto& c : clients) ASSERT_TRUE(c->notify.WaitFor("add", 160));
  std::string first = wbtest::Canonical(clients[0]->set.PrintDocument());
  for (auto& c : clients) EXPECT_EQ(wbtest::Canonical(c->set.PrintDocument()), first);
  auto late = Join(301, 99);
  EXPECT_EQ(wbtest::Canonical(late->set.PrintDocument()), first);
  size_t shapes = 0;
  late->set.With(wb, [&](WBContainer& w) {
    for (auto* page : w.Data().m_document.m_page_vector) shapes += page->m_graphicsobj_list.size();
  });
  EXPECT_EQ(shapes, 200u);
}

// On a loaded machine the session to the document server can connect, and
// announce it, before Create has stored the session's id: the login must
// still be sent, and the document arrive.
TEST_F(WBSessionTest, ASessionThatConnectsBeforeCreateKnowsItsIdStillLogsIn) {
  toolstest::LateIdSessions late(sessions_);  // outlives the client's session
  Client c;
  ASSERT_TRUE(c.set.Create(&late, Entry(401, 5)));
  ASSERT_EQ(late.announced_early(), 1) << "the session did not connect while Create was held";
  ASSERT_TRUE(c.notify.WaitFor("ready", 1, std::chrono::seconds(10))) << "logins: " << c.notify.Count("login0");
  // And it works as any other: what it draws reaches a second client.
  auto other = Join(401, 6);
  const uint32_t wb = c.set.Open("Early", 1);
  ASSERT_NE(wb, 0u);
  EXPECT_TRUE(other->notify.WaitFor("open", 1, std::chrono::seconds(10)));
}

TEST_F(WBSessionTest, AWrongCheckCodeIsRefused) {
  Client c;
  WBServerEntry entry;
  entry.app_id = 33;
  entry.link = "TCP:127.0.0.1:" + std::to_string(room_port_) + ";";
  entry.check_code = 1;
  ASSERT_TRUE(c.set.Create(sessions_, entry));
  ASSERT_TRUE(c.notify.WaitFor("login1", 1));
  EXPECT_FALSE(c.set.DocumentReady());
}

// The headless driver draws its scripted picture through the room it
// entered; a client in the same room's document sees every shape.
TEST(WBDriverTest, TheDriverDrawsItsPictureIntoTheRoomsDocument) {
  signal(SIGPIPE, SIG_IGN);
  const uint16_t front = meetingserver::FreeTcpPort();
  const uint16_t room = meetingserver::FreeTcpPort();
  meetingserver::ServerProcess server;
  ASSERT_TRUE(server.Start(ZORVEX_MEETING_SERVER_EXE, {"--front", std::to_string(front), "--room",
                                                       std::to_string(room), "--demo", ZORVEX_MEETING_DEMO}))
      << server.output();
  toolstest::ClientFramework* fw = nullptr;
  ISessionManager2* sessions = nullptr;
  ASSERT_NO_FATAL_FAILURE(meetingtest::StartClientFramework("/tmp/zorvex_wb_driverXXXXXX", fw, sessions));
  {
    Client watcher;
    WBServerEntry entry;
    entry.app_id = 33;
    entry.link = "TCP:127.0.0.1:" + std::to_string(room) + ";";
    entry.user_id = 77;
    entry.check_code = 1003;
    entry.doc_id.Data1 = 101;  // the room the driver enters
    entry.doc_id.Data2 = 33;
    ASSERT_TRUE(watcher.set.Create(sessions, entry));
    ASSERT_TRUE(watcher.notify.WaitFor("ready", 1));
    meetingserver::ServerProcess driver;
    ASSERT_TRUE(driver.Start(ZORVEX_CORE_CLIENT_EXE,
                             {"--front", "TCP:127.0.0.1:" + std::to_string(front) + ";", "--user", "alice",
                              "--password", "alice-pw", "--room", "101", "--whiteboard", "1"}))
        << driver.output();
    ASSERT_EQ(driver.WaitExit(60000), 0) << driver.output() << server.output();
    EXPECT_NE(driver.output().find("step whiteboard 0"), std::string::npos) << driver.output();
    EXPECT_TRUE(watcher.notify.WaitFor("add", 6));
    EXPECT_TRUE(watcher.notify.WaitFor("Rotate", 2));
    EXPECT_EQ(watcher.set.GetCount(), 1u);
  }
  meetingtest::StopClientFramework(fw, sessions);
  EXPECT_EQ(server.Stop(), 0) << server.output();
}

}  // namespace
