// The library's global state and the event announcement: set-up and
// tear-down, the proxy record, and how an owner is told.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>

#include "vezororod/wnetwork/tests/net_test_support.h"
#include "vezororod/wnetwork/wnet_global.h"
#include "vezororod/wnetwork/wnetwork.h"

namespace WNET_NETWORK {
namespace {

// Exercises the process-wide state kept in static members of CWNetGlobalConfig, together with the
// WNET_ functions that read or change it. That state outlives a test, so the fixture releases it
// afterwards. The proxy record built here is zeroed first, so that whole text fields can be
// compared, bytes after the terminator included. The notify tests stand outside the fixture: they
// need a target record instead of the pools, and the one that catches log lines must detach its
// catcher before it goes out of scope.
WNET_PROXY HttpProxy() {
  WNET_PROXY p;
  std::memset(&p, 0, sizeof(p));
  p.nProxyType = WNET_PROXY_HTTP;
  std::strcpy(p.szProxyHost, "127.0.0.1");
  p.wProxyPort = 3128;
  std::strcpy(p.szProxyUser, "alice");
  std::strcpy(p.szProxyPassword, "secret");
  return p;
}

// Field by field: the record has padding that copies need not keep.
bool SameProxy(const WNET_PROXY& x, const WNET_PROXY& y) {
  // Whole arrays are compared, not just the text up to the terminator, so bytes left over from a
  // longer text count as a difference. Both records must therefore have been zeroed before they
  // were filled.
  return x.nProxyType == y.nProxyType && x.wProxyPort == y.wProxyPort &&
         std::memcmp(x.szProxyHost, y.szProxyHost, sizeof(x.szProxyHost)) == 0 &&
         std::memcmp(x.szProxyUser, y.szProxyUser, sizeof(x.szProxyUser)) == 0 &&
         std::memcmp(x.szProxyPassword, y.szProxyPassword, sizeof(x.szProxyPassword)) == 0;
}

class GlobalConfigTest : public ::testing::Test {
 protected:
  // Runs even when a failed ASSERT has left the test early, so nothing leaks into the next one. It
  // also runs after tests that released already or never called Init, so Release has to cope with
  // both.
  void TearDown() override { CWNetGlobalConfig::Release(); }
};

// A second Init succeeds without replacing the pools, so pointers taken after the first one stay
// good.
TEST_F(GlobalConfigTest, SecondInitKeepsThePools) {
  ASSERT_EQ(CWNetGlobalConfig::Init(TRUE, nullptr), WNET_OK);
  WBASELIB::WMemoryAllocator* buffers = CWNetGlobalConfig::m_pMemoryAllocator;
  auto* events = CWNetGlobalConfig::m_pEventAllocator;
  ASSERT_NE(buffers, nullptr);
  ASSERT_NE(events, nullptr);
  ASSERT_NE(CWNetGlobalConfig::m_pTimerManager, nullptr);
  EXPECT_EQ(buffers->GetMinSize(), 256u);
  // 0x20000 is 131072 bytes, or 128 KiB.
  EXPECT_EQ(buffers->GetMaxSize(), 0x20000u);
  EXPECT_EQ(CWNetGlobalConfig::Init(TRUE, nullptr), WNET_OK);
  EXPECT_EQ(CWNetGlobalConfig::m_pMemoryAllocator, buffers);
  EXPECT_EQ(CWNetGlobalConfig::m_pEventAllocator, events);
  // One Release undoes both Init calls: they are not counted, so the first Release ends the
  // library for everybody.
  EXPECT_EQ(CWNetGlobalConfig::Release(), WNET_OK);
  EXPECT_EQ(CWNetGlobalConfig::m_pMemoryAllocator, nullptr);
  EXPECT_EQ(CWNetGlobalConfig::m_pEventAllocator, nullptr);
  EXPECT_FALSE(CWNetGlobalConfig::m_bInitialized);
}

// A null record switches the proxy off but keeps where it was.
TEST_F(GlobalConfigTest, NullProxyKeepsTheSettingsButTurnsThemOff) {
  ASSERT_EQ(CWNetGlobalConfig::Init(TRUE, nullptr), WNET_OK);
  WNET_PROXY set = HttpProxy();
  ASSERT_EQ(WNET_SetProxy(&set), WNET_OK);
  ASSERT_EQ(WNET_SetProxy(nullptr), WNET_OK);
  // Nothing is filled in beforehand, so the values checked below must come from WNET_GetProxy.
  WNET_PROXY got;
  ASSERT_EQ(WNET_GetProxy(&got), WNET_OK);
  EXPECT_EQ(got.nProxyType, WNET_PROXY_NONE);
  EXPECT_STREQ(got.szProxyHost, "127.0.0.1");
  EXPECT_EQ(got.wProxyPort, 3128);
  EXPECT_STREQ(got.szProxyUser, "alice");
  EXPECT_STREQ(got.szProxyPassword, "secret");
  EXPECT_EQ(WNET_GetProxy(nullptr), WNET_INVALID_ARG);
}

// The proxy can be set before Init, but Init then clears it, so an owner has to set it after Init
// and again after a Release.
TEST_F(GlobalConfigTest, InitAndReleaseForgetTheProxy) {
  WNET_PROXY set = HttpProxy();
  WNET_SetProxy(&set);
  ASSERT_EQ(CWNetGlobalConfig::Init(TRUE, nullptr), WNET_OK);
  WNET_PROXY got;
  WNET_GetProxy(&got);
  EXPECT_EQ(got.nProxyType, WNET_PROXY_NONE);
  EXPECT_STREQ(got.szProxyHost, "");
  WNET_SetProxy(&set);
  CWNetGlobalConfig::Release();
  WNET_GetProxy(&got);
  EXPECT_EQ(got.nProxyType, WNET_PROXY_NONE);
  EXPECT_EQ(got.wProxyPort, 0);
}

// A record whose texts fill their fields is cut, never read past.
TEST_F(GlobalConfigTest, UnterminatedProxyTextsAreCut) {
  WNET_PROXY set;
  // Fills the fields completely and leaves no terminator anywhere, so a plain string copy would
  // run from one field into the next.
  std::memset(&set, 'x', sizeof(set));
  set.nProxyType = WNET_PROXY_SOCKS5;
  WNET_SetProxy(&set);
  WNET_PROXY got;
  WNET_GetProxy(&got);
  // The last byte has to give way to the terminator: a field of N bytes comes back as N - 1
  // characters.
  EXPECT_EQ(std::strlen(got.szProxyHost), sizeof(got.szProxyHost) - 1);
  EXPECT_EQ(std::strlen(got.szProxyUser), sizeof(got.szProxyUser) - 1);
  EXPECT_EQ(std::strlen(got.szProxyPassword), sizeof(got.szProxyPassword) - 1);
  WNET_SetProxy(nullptr);
}

// A connect copying the proxy while another thread sets it sees one record
// or the other, never half of each.
TEST_F(GlobalConfigTest, ProxyIsCopiedWhole) {
  // The two records differ in type, port and all three texts, so a mix of them matches neither.
  WNET_PROXY a = HttpProxy();
  WNET_PROXY b;
  std::memset(&b, 0, sizeof(b));
  b.nProxyType = WNET_PROXY_SOCKS5;
  std::strcpy(b.szProxyHost, "10.9.8.7");
  b.wProxyPort = 1080;
  std::strcpy(b.szProxyUser, "bob-the-longer-user-name");
  std::strcpy(b.szProxyPassword, "another-password");
  // Set once before the thread starts, so that the first read cannot find an empty record and
  // count it as torn.
  WNET_SetProxy(&a);
  std::atomic<bool> stop{false};
  std::thread setter([&] {
    while (!stop.load()) {
      WNET_SetProxy(&a);
      WNET_SetProxy(&b);
    }
  });
  // Mixed copies are counted and judged after the join. A fatal assertion inside the loop would
  // return while the thread is still joinable, and its destructor would then end the process.
  int torn = 0;
  for (int i = 0; i < 20000; ++i) {
    WNET_PROXY got;
    WNET_GetProxy(&got);
    const bool is_a = SameProxy(got, a);
    const bool is_b = SameProxy(got, b);
    if (!is_a && !is_b) ++torn;
  }
  stop.store(true);
  setter.join();
  EXPECT_EQ(torn, 0);
  WNET_SetProxy(nullptr);
}

TEST_F(GlobalConfigTest, TestProxyByType) {
  struct Case {
    uint32_t type;
    uint32_t expected;
  };
  // Nothing listens on the closed port, so real proxy types fail.
  const uint16_t closed = nettest::ClosedPort();
  // WNET_PROXY_NONE succeeds although its record names the same closed port, so the address does
  // not decide there.
  for (const Case& c : {Case{WNET_PROXY_NONE, WNET_OK}, Case{0x4005, WNET_FAILED},
                        Case{WNET_PROXY_SOCKS4, WNET_FAILED}, Case{WNET_PROXY_SOCKS5, WNET_FAILED},
                        Case{WNET_PROXY_HTTP, WNET_FAILED}}) {
    WNET_PROXY p = HttpProxy();
    p.nProxyType = c.type;
    p.wProxyPort = closed;
    EXPECT_EQ(WNET_TestProxy(&p, "127.0.0.1", 80), c.expected) << std::hex << c.type;
  }
  EXPECT_EQ(WNET_TestProxy(nullptr, "127.0.0.1", 80), WNET_INVALID_ARG);
}

// SIGPIPE is ignored while the library runs, then put back as it was.
void CountingHandler(int) {}

// The handler does nothing; its address matters. It is neither SIG_DFL nor SIG_IGN, so a mere
// reset to the default cannot pass for restoring.
TEST_F(GlobalConfigTest, SigpipeIgnoredWhileInitialisedThenRestored) {
  struct sigaction mine;
  std::memset(&mine, 0, sizeof(mine));
  mine.sa_handler = &CountingHandler;
  struct sigaction before;
  ASSERT_EQ(sigaction(SIGPIPE, &mine, &before), 0);
  ASSERT_EQ(CWNetGlobalConfig::Init(TRUE, nullptr), WNET_OK);
  struct sigaction now;
  // With a null new action, sigaction reads the current setting and changes nothing.
  sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  CWNetGlobalConfig::Release();
  sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, &CountingHandler);
  sigaction(SIGPIPE, &before, nullptr);
}

TEST_F(GlobalConfigTest, EventsWithoutPoolsAndWithThem) {
  // Not initialised: nothing to hand out; freeing only releases the buffer.
  EXPECT_EQ(WNET_TCP_AllocMsg(), nullptr);
  EXPECT_EQ(WNET_UDP_AllocMsg(), nullptr);
  EXPECT_EQ(WNET_TCP_FreeMsg(0, nullptr), WNET_OK);
  WBASELIB::WMemoryAllocator own;
  ASSERT_TRUE(own.Init2(256, 1024, 1));
  WBASELIB::WBuffer* buffer = own.Alloc(100);
  ASSERT_NE(buffer, nullptr);
  // The extra reference keeps the buffer alive for inspection: the count is 2 here, 1 after the
  // event is freed, and the last Release gives the buffer back.
  buffer->AddRef();
  WNET_EVENT loose;
  std::memset(&loose, 0, sizeof(loose));
  loose.pBuffer = buffer;
  // The event lies on the stack, so without pools it must stay where it is: its buffer is released
  // and the pointer cleared.
  WNET_TCP_FreeMsg(0, &loose);
  EXPECT_EQ(loose.pBuffer, nullptr);
  EXPECT_EQ(buffer->GetRefCount(), 1);
  buffer->Release();

  ASSERT_EQ(CWNetGlobalConfig::Init(TRUE, nullptr), WNET_OK);
  WNET_EVENT* event = WNET_TCP_AllocMsg();
  ASSERT_NE(event, nullptr);
  // An event comes without a buffer; whoever fills it attaches one.
  EXPECT_EQ(event->pBuffer, nullptr);
  event->pBuffer = CWNetGlobalConfig::m_pMemoryAllocator->Alloc(300);
  event->pData = event->pBuffer->GetBuffer();
  event->nDataLen = 300;
  // Taken while the event is still out, so freeing it must raise the count by exactly one.
  const uint32_t free_before = CWNetGlobalConfig::m_pEventAllocator->GetFreeCount();
  WNET_UDP_FreeMsg(0, event);  // either kind frees both
  EXPECT_EQ(CWNetGlobalConfig::m_pEventAllocator->GetFreeCount(), free_before + 1);
}

struct NotifyCase {
  const char* name;
  uint32_t mode;
  bool null_target;
  bool expected;
};

TEST(WnetNotifyTest, ModesAndFailures) {
  nettest::CaptureLogMgr log;
  CWNetGlobalConfig::SetLogInfo(&log, 7);
  nettest::NotifySink sink;

  EXPECT_FALSE(WNET_Notify(300, WNET_EVENT_TCP_CLOSED, nullptr));
  EXPECT_TRUE(WNET_Notify(300, WNET_EVENT_TCP_CLOSED, sink.notify()));
  ASSERT_EQ(sink.Total(), 1u);
  EXPECT_EQ(sink.Notes()[0].type, WNET_EVENT_TCP_CLOSED);
  EXPECT_EQ(sink.Notes()[0].id, 300u);

  // The sink now refuses what it is told, which must surface as a false result and a log line.
  sink.set_accept(false);
  EXPECT_FALSE(WNET_Notify(301, WNET_EVENT_TCP_CONNECTED, sink.notify()));
  EXPECT_EQ(log.CountContaining("WNET_Notify:Failed to notify event,eventtype = 4096,sock = 301"), 1u);

  for (const NotifyCase& c : {NotifyCase{"callback null", WBASE_NOTIFYMODE_CALLBACK, true, false},
                              NotifyCase{"queue -1", WBASE_NOTIFYMODE_MSGQUEUE, true, false},
                              NotifyCase{"timer mode", WBASE_NOTIFYMODE_TIMER, false, false},
                              NotifyCase{"unknown mode", 9, false, false}}) {
    WBASE_NOTIFY n;
    std::memset(&n, 0, sizeof(n));
    n.nNotifyMode = c.mode;
    // Zero can be a real queue id, so the zeroed record does not mean "no queue" and the marker
    // has to be set.
    if (c.mode == WBASE_NOTIFYMODE_MSGQUEUE) n.nQueueId = WBASE_NOTIFY_NOQUEUE;
    EXPECT_EQ(WNET_Notify(302, WNET_EVENT_TCP_CLOSED, &n), c.expected) << c.name;
  }
  // One line for each of the four cases.
  EXPECT_EQ(log.CountContaining("eventtype = 4101,sock = 302"), 4u);
  CWNetGlobalConfig::SetLogInfo(nullptr, 0);
}

// Mode 6: the event type and the socket id as two 64-bit values.
TEST(WnetNotifyTest, MessageQueueCarriesTypeAndId) {
  // IPC_PRIVATE makes a new queue that no other process finds by key. It would outlive the
  // process, so it is removed at the end.
  const int queue = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
  ASSERT_GE(queue, 0);
  WBASE_NOTIFY n;
  std::memset(&n, 0, sizeof(n));
  n.nNotifyMode = WBASE_NOTIFYMODE_MSGQUEUE;
  n.nQueueId = static_cast<uint32_t>(queue);
  n.nMsgType = 77;
  EXPECT_TRUE(WNET_Notify(1234, WNET_EVENT_TCP_RECV_COMPLETE, &n));
  struct {
    long type;
    char text[20];
  } msg;
  // The size leaves out the leading type, and 0 takes the first message of whatever type. Nothing
  // needs to be waited for, because WNET_Notify has already queued it. Of the 20 bytes, 0 to 7
  // hold the event type and 8 to 15 the id.
  ASSERT_EQ(msgrcv(queue, &msg, sizeof(msg.text), 0, IPC_NOWAIT), 20);
  int64_t type;
  uint64_t id;
  std::memcpy(&type, msg.text, 8);
  std::memcpy(&id, msg.text + 8, 8);
  EXPECT_EQ(msg.type, 77);
  EXPECT_EQ(type, WNET_EVENT_TCP_RECV_COMPLETE);
  EXPECT_EQ(id, 1234u);
  msgctl(queue, IPC_RMID, nullptr);
}

}  // namespace
}  // namespace WNET_NETWORK
