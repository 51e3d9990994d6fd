// The whiteboard set's operations on its own (a session to a port where
// nobody listens, so nothing is logged in and nothing is sent): operate
// messages, their payloads when they are dropped, and Open racing the
// dispatcher.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/multiwhiteboard/tests/wb_operate_cases.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/tests/wb_test_support.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_set.h"
#include "tools/meeting_server/tests/client_framework.h"

using namespace multiwhiteboard;

namespace {

class WBSetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(
        meetingtest::StartClientFramework("/tmp/zorvex_wb_setXXXXXX", client_fw_, sessions_));
  }
  static void TearDownTestSuite() { meetingtest::StopClientFramework(client_fw_, sessions_); }

  static WBServerEntry Nowhere() {
    WBServerEntry e;
    e.app_id = 33;
    e.link = "TCP:127.0.0.1:" + std::to_string(meetingserver::FreeTcpPort()) + ";";
    return e;
  }
  // Runs after every operation posted before it has been applied.
  static void Settle(MultiWBContainer& set, uint32_t wb) {
    // A page turn is applied in order after what came before; its effect
    // is the signal.
    static std::atomic<int32_t> marker{1000};
    int32_t page = marker++;
    ASSERT_TRUE(set.SetCurPage(wb, page));
    for (;;) {
      bool done = false;
      set.With(wb, [&](WBContainer& w) { done = w.Data().m_status.m_page == page; });
      if (done) return;
      std::this_thread::yield();
    }
  }

  static inline toolstest::ClientFramework* client_fw_ = nullptr;
  static inline ISessionManager2* sessions_ = nullptr;
};

TEST_F(WBSetTest, NothingBeforeCreate) {
  IMultiWBNotify notify;
  MultiWBContainer set(&notify);
  EXPECT_EQ(set.GetCount(), 0u);
  EXPECT_EQ(set.Open("x", 1), 0u);
  // The shape handed over is freed, not leaked (the sanitizer checks).
  EXPECT_FALSE(set.AddObject(1, 1, wbtest::MakeShape(WB_OBJ_TEXT, 1).release()));
  EXPECT_FALSE(set.SetScroll(1, tagPOINT{1, 2}));
  EXPECT_FALSE(set.Create(nullptr, Nowhere()));
}

TEST_F(WBSetTest, OperationsApplyInOrder) {
  IMultiWBNotify notify;
  MultiWBContainer set(&notify);
  ASSERT_TRUE(set.Create(sessions_, Nowhere()));
  uint32_t wb = set.Open("Local", 2);
  ASSERT_NE(wb, 0u);
  auto keep = wbtest::MakeShape(WB_OBJ_ELLIPSE, 3);
  keep->m_id = 11;
  ASSERT_TRUE(set.AddObject(wb, 1, wbtest::MakeShape(WB_OBJ_ELLIPSE, 3).release()));
  auto twin = wbtest::MakeShape(WB_OBJ_ELLIPSE, 3);
  twin->m_id = 11;
  ASSERT_TRUE(set.AddObject(wb, 1, keep.release()));
  // A local shape whose id is already on the page gets a new one.
  ASSERT_TRUE(set.AddObject(wb, 1, twin.release()));
  // No such page: refused and freed.
  ASSERT_TRUE(set.AddObject(wb, 9, wbtest::MakeShape(WB_OBJ_PENCIL, 1).release()));
  auto changed = wbtest::MakeShape(WB_OBJ_ELLIPSE, 3);
  changed->m_id = 11;
  static_cast<WBPlaneGraphics*>(changed.get())->m_brush_color = 7;
  ASSERT_TRUE(set.ModifyObject(wb, 1, changed.get()));
  ASSERT_TRUE(set.SetRotateAngle(wb, -450));
  ASSERT_TRUE(set.AddObject(4242, 1, wbtest::MakeShape(WB_OBJ_PENCIL, 1).release()));  // no such whiteboard
  Settle(set, wb);
  set.With(wb, [&](WBContainer& w) {
    const WBPageData* page = w.Data().m_document.Page(1);
    ASSERT_EQ(page->m_graphicsobj_list.size(), 3u);
    auto* held = As<WBPlaneGraphics>(page->Find(11));
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->m_brush_color, 7u);
    EXPECT_EQ(w.Data().m_status.m_rotationangle, 270);
  });
  ASSERT_TRUE(set.DelObject(wb, 1, 11));
  Settle(set, wb);
  set.With(wb, [&](WBContainer& w) { EXPECT_EQ(w.Data().m_document.Page(1)->Find(11), nullptr); });
  EXPECT_EQ(set.GetCount(), 1u);
  ASSERT_TRUE(set.Close(wb));
  // Queued operations still pending at Destroy are freed with their shapes.
  for (int i = 0; i < 500; ++i) set.AddObject(wb, 1, wbtest::MakeShape(WB_OBJ_TEXT, i).release());
  set.Destroy();
  EXPECT_EQ(set.GetCount(), 0u);
}

TEST_F(WBSetTest, OpenRacesTheDispatcher) {
  IMultiWBNotify notify;
  MultiWBContainer set(&notify);
  ASSERT_TRUE(set.Create(sessions_, Nowhere()));
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      set.GetCount();
      set.PrintDocument();
    }
  });
  std::vector<std::thread> openers;
  std::atomic<int> opened{0};
  for (int t = 0; t < 4; ++t) {
    openers.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        uint32_t id = set.Open("r", 1);
        if (id && set.AddObject(id, 1, wbtest::MakeShape(WB_OBJ_PENCIL, i).release())) ++opened;
      }
    });
  }
  for (auto& t : openers) t.join();
  uint32_t last = set.Open("last", 1);
  ASSERT_NE(last, 0u);
  Settle(set, last);
  stop = true;
  reader.join();
  EXPECT_EQ(set.GetCount(), 201u);
  EXPECT_EQ(opened.load(), 200);
}

}  // namespace

namespace {

TEST_F(WBSetTest, TurningStepsByNinetyDegreesAndWrapsAtAFullTurn) {
  IMultiWBNotify notify;
  MultiWBContainer set(&notify);
  ASSERT_TRUE(set.Create(sessions_, Nowhere()));
  const uint32_t wb = set.Open("turns", 1);
  ASSERT_NE(wb, 0u);
  struct Case {
    int32_t turn;
    int32_t angle;
  };
  // Left four times, right four times, then a value that keeps the angle.
  const Case cases[] = {{1, -90}, {1, -180}, {1, -270}, {1, 0},  {0, 90},
                        {0, 180}, {0, 270},  {0, 0},    {7, 0}};
  for (const Case& c : cases) {
    ASSERT_TRUE(set.TurnRotateAngle(wb, c.turn));
    Settle(set, wb);
    int32_t angle = -1;
    set.With(wb, [&](WBContainer& w) { angle = w.Data().m_status.m_rotationangle; });
    EXPECT_EQ(angle, c.angle) << "turn " << c.turn;
  }
  set.Destroy();
}

TEST_F(WBSetTest, OpeningAFileFollowsItsKindAndTheAccessMode) {
  IMultiWBNotify notify;
  MultiWBContainer set(&notify);
  ASSERT_TRUE(set.Create(sessions_, Nowhere()));
  const tagSIZE size{320, 200};
  const tagSIZE none{0, 0};
  struct Case {
    const char* path;
    const tagSIZE* size;
    uint32_t length;
    bool opens;
    const char* name;  // the whiteboard's name when it opens
  };
  const Case cases[] = {
      {"/pictures/cat.png", &size, 1000, true, "cat"},
      // A picture without its size is an empty whiteboard named after it.
      {"/pictures/cat.png", &none, 1000, true, "/pictures/cat.png"},
      // No document kind is opened locally (documents are converted on the
      // file server): any other file is an empty whiteboard too.
      {"/docs/report.pdf", &size, 1000, true, "/docs/report.pdf"},
      {"/a.b/notes", nullptr, 0, true, "/a.b/notes"},
  };
  for (const Case& c : cases) {
    const uint32_t id = set.Open(c.path, c.size, c.length);
    EXPECT_EQ(id != 0, c.opens) << c.path;
    if (!id) continue;
    Settle(set, id);
    std::string name;
    set.With(id, [&](WBContainer& w) { name = w.Data().m_status.m_name; });
    EXPECT_EQ(name, c.name) << c.path;
  }
  // Without the document right nothing opens; the right given back, it does.
  set.SetAccessMode(WB_ACCESS_WRITE);
  EXPECT_EQ(set.Open("/pictures/cat.png", &size, 1000), 0u);
  set.SetAccessMode(0xFFFF);
  EXPECT_NE(set.Open("/pictures/cat.png", &size, 1000), 0u);
  EXPECT_EQ(set.Open(static_cast<const char*>(nullptr), &size, 1), 0u);
  // A list item without pages cannot be opened.
  auto item = std::make_unique<WFILELISTITEM>();
  std::memset(item.get(), 0, sizeof(WFILELISTITEM));
  EXPECT_EQ(set.Open(*item), 0u);
  set.Destroy();
}

}  // namespace

namespace {

// A loopback port that listens and never answers: it counts who connects.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), size) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size) != 0)
      return;
    port_ = ntohs(addr.sin_port);
  }
  ~Listener() {
    for (int fd : accepted_) close(fd);
    if (fd_ >= 0) close(fd_);
  }
  uint16_t port() const { return port_; }
  // Accepts what is waiting, or what arrives within `wait`; how many.
  int Accept(std::chrono::milliseconds wait) {
    int count = 0;
    pollfd p{fd_, POLLIN, 0};
    while (poll(&p, 1, count == 0 ? static_cast<int>(wait.count()) : 0) == 1) {
      const int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) break;
      accepted_.push_back(fd);
      ++count;
    }
    return count;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::vector<int> accepted_;
};

class RecordingNotify : public IMultiWBNotify {
 public:
  void OnConnectFail() override { ++failures; }
  void OnSessionClosed() override { ++failures; }
  void OnWBCanSendFile(uint32_t, const _GUID&) override { ++uploads_offered; }
  std::atomic<int> failures{0};
  std::atomic<int> uploads_offered{0};
};

TEST_F(WBSetTest, ALocalSetAppliesEveryOperationHereAndOpensNoSession) {
  Listener server;
  ASSERT_NE(server.port(), 0);
  WBServerEntry entry;
  entry.app_id = 33;
  entry.link = "TCP:127.0.0.1:" + std::to_string(server.port()) + ";";
  entry.user_id = 5;
  RecordingNotify notify;
  MultiWBContainer local(&notify);
  ASSERT_FALSE(local.Create(sessions_, entry, 3));  // neither local nor shared
  ASSERT_TRUE(local.Create(sessions_, entry, WB_OPENMODE_LOCAL));
  EXPECT_EQ(local.AccessMode(), 0xFFFFu);
  const uint32_t wb = local.Open("Mine", 3);
  ASSERT_NE(wb, 0u);
  for (const wbtest::OperateCase& c : wbtest::OperateCases()) {
    ASSERT_TRUE(c.post(local, wb)) << c.heard;
    ASSERT_TRUE(wbtest::Settle(local, wb, 3)) << c.heard;
    local.With(wb, [&](WBContainer& w) { EXPECT_EQ(c.shows(w), "") << "after " << c.heard; });
  }
  // A picture opened here is not offered for upload: there is no server.
  const tagSIZE size{64, 48};
  const uint32_t picture = local.Open("/home/u/cat.png", &size, 100);
  ASSERT_NE(picture, 0u);
  ASSERT_TRUE(wbtest::Settle(local, picture, 1));
  EXPECT_EQ(notify.uploads_offered.load(), 0);
  EXPECT_EQ(local.GetCount(), 2u);
  EXPECT_FALSE(local.DocumentReady());

  // A shared set given the same server connects to it at once; by the
  // time its connection is in, the local set's would have been too.
  IMultiWBNotify shared_notify;
  MultiWBContainer shared(&shared_notify);
  ASSERT_TRUE(shared.Create(sessions_, entry));
  EXPECT_EQ(server.Accept(std::chrono::seconds(10)), 1);
  EXPECT_EQ(notify.failures.load(), 0);
  local.Destroy();
  shared.Destroy();
}

}  // namespace
