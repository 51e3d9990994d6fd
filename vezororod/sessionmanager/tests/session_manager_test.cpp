// The session manager component: its two faces, start and stop, session ids
// and their 15 s hold, event queues (order, the 1,001st event, server-mode
// announcements), SessionNotify's modes and closing.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vezororod/sessionmanager/tests/session_harness.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"
#include "vezororod/sessionmanager/wsession_manager.h"

using sessiontest::LogCapture;
using sessiontest::ManagerHarness;
using sessiontest::NullOuter;
using sessiontest::TestFactory;

namespace {

// Checks the session manager, its sessions and their notifications through public calls, return
// values and captured log lines. The fixture runs a started client-mode manager on fake timers
// whose sessions stay connecting, so tests push events straight into a session with NotifyExternal
// and take them back with GetEvent. Tests about starting, stopping, server mode or a bare object
// build their own manager, harness or session instead. Time moves through the harness's Advance,
// which lets the id hold be checked to the millisecond.
class SessionManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h_.Start());
    // Has to follow Start, which brings up the manager whose globals are changed here, and precede
    // the first Idle, or that session would get the loopback connector and try to reach a peer.
    h_.globals().SetConnectorFactory(&sessiontest::MakeIdleConnector);
  }
  // A session that stays connecting, with its queue.
  uint16_t Idle() { return h_.manager().CreateSession3("127.0.0.1:1", 1, 20, h_.sink.notify(), 0, FALSE); }

  // GoogleTest builds a new fixture for each test, so ids, queues and recorded announcements do
  // not carry over from one test to the next.
  ManagerHarness h_;
};

TEST(SessionManagerComponentTest, BothFacesAreOneObjectAndOtherIdsAreRefused) {
  NullOuter outer;
  TestFactory factory(true);
  CWSessionManager manager(&outer, &factory);
  ISessionManager2* two = nullptr;
  ISessionManager* one = nullptr;
  // The non-delegating query is called directly because the outer object here answers
  // E_NOINTERFACE to every id.
  ASSERT_EQ(manager.NonDelegatingQueryInterface(IID_ISessionManager2, reinterpret_cast<void**>(&two)), S_OK);
  ASSERT_EQ(manager.NonDelegatingQueryInterface(IID_ISessionManager, reinterpret_cast<void**>(&one)), S_OK);
  // Pointers to two base interfaces need not hold the same address, so both are cast down to the
  // class before they are compared.
  EXPECT_EQ(static_cast<CWSessionManager*>(two), static_cast<CWSessionManager*>(one));
  // Starts non-null so that the null check below proves the refused query cleared the output.
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(manager.NonDelegatingQueryInterface(IID_IMemoryAllocator, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(manager.NonDelegatingQueryInterface(IID_ISessionManager2, nullptr), E_POINTER);
}

TEST(SessionManagerComponentTest, StartFailuresStartNothingAndReportTheCause) {
  NullOuter outer;
  TestFactory factory(true);
  CWSessionManager manager(&outer, &factory);
  EXPECT_EQ(manager.Start(nullptr, FALSE), E_POINTER);
  // From here the factory answers E_NOINTERFACE for the configuration center, and Start must hand
  // that same code back to its caller.
  factory.Refuse(IID_IConfigCenter);
  EXPECT_EQ(manager.Start(&factory, FALSE), E_NOINTERFACE);
  EXPECT_FALSE(manager.IsRunning());
  EXPECT_FALSE(manager.IsStarted());
  // Not started: listens fail, sessions are not found.
  EXPECT_EQ(manager.AddTcpListen2(0, 9000, TRUE), 0u);
  EXPECT_EQ(manager.RemoveTcpListen(1), E_POINTER);
  EXPECT_EQ(manager.RemoveUdpListen(1), E_POINTER);
  EXPECT_EQ(manager.Send(1, reinterpret_cast<const uint8_t*>("x"), 1), E_FAIL);
  // The address and the notify are both given, so the 0 below is not the missing-argument refusal.
  sessiontest::EventSink sink;
  EXPECT_EQ(manager.CreateSession("127.0.0.1:1", 0, 20, sink.notify()), 0);
}

TEST(SessionManagerComponentTest, StopTwiceChangesAndLogsNothingTheSecondTime) {
  ManagerHarness h;
  ASSERT_TRUE(h.Start());
  // Capturing begins after Start, so the start's own lines stay out of the checks.
  LogCapture log;
  EXPECT_EQ(h.manager().Stop(), S_OK);
  EXPECT_TRUE(log.Contains("SessionManager Stoped."));
  // Drops the first stop's lines; the empty check below then speaks for the second stop alone.
  log.Reset();
  EXPECT_EQ(h.manager().Stop(), S_OK);
  EXPECT_TRUE(log.Lines().empty());
}

TEST(SessionManagerComponentTest, IdsRestartAtOneAfterStopAndAllCanBeTaken) {
  ManagerHarness h;
  ASSERT_TRUE(h.Start());
  h.manager().Stop();
  // Restarts the component directly with the harness's factory. Numbering after a stop begins at
  // 1, unlike a fresh component, whose first id is at least 2.
  ASSERT_EQ(h.manager().Start(&h.factory, FALSE), S_OK);
  CWSessionManager& m = h.manager();
  EXPECT_EQ(m.AllocSessionID(), 1);
  EXPECT_EQ(m.AllocSessionID(), 2);
  // Counts the two ids taken above; the loop adds 65533 more before 0 reports that none is left,
  // which makes 65535, every 16-bit value except 0.
  int taken = 2;
  while (m.AllocSessionID() != 0) ++taken;
  EXPECT_EQ(taken, 65535);
  // A freed id comes back when the cursor reaches it; ids stay taken
  // otherwise.
  m.FreeSessionID(5);
  m.FreeSessionID(0);  // ignored
  EXPECT_EQ(m.AllocSessionID(), 5);
  EXPECT_EQ(m.AllocSessionID(), 0);
  m.FreeSessionID(65535);
  m.FreeSessionID(3);
  // The cursor stands just past 5 after the last successful allocation, so the search meets 65535
  // first and reaches 3 only after wrapping round. Neither the lowest id nor the order of freeing
  // decides.
  EXPECT_EQ(m.AllocSessionID(), 65535) << "handed out in cyclic order from the cursor";
  EXPECT_EQ(m.AllocSessionID(), 3);
}

TEST(SessionManagerComponentTest, FirstIdOfAFreshComponentLiesBetweenTwoAndTheTop) {
  NullOuter outer;
  TestFactory factory(true);
  CWSessionManager manager(&outer, &factory);
  // Allocation works without Start. The upper bound needs no check because a uint16_t cannot
  // exceed 65535.
  const uint16_t id = manager.AllocSessionID();
  EXPECT_GE(id, 2);
}

TEST_F(SessionManagerTest, ClosedIdIsHeldFifteenSecondsBeforeReuse) {
  const uint16_t id = Idle();
  ASSERT_NE(id, 0);
  // Uses up the remaining ids, so the closed session's id is the only one that can come back
  // later.
  while (h_.manager().AllocSessionID() != 0) {
  }
  EXPECT_EQ(Idle(), 0) << "no free id: creating fails";
  EXPECT_EQ(h_.manager().CloseSession(id), S_OK);
  EXPECT_EQ(h_.manager().GetClosedCount(), 1u);
  EXPECT_EQ(h_.manager().AllocSessionID(), 0);
  h_.Advance(15000);
  // Called by hand after each step so that the release is tried at a known virtual time. With a
  // close at T, the try at T+15000 keeps the id and the one at T+15001 gives it back.
  h_.manager().ReleaseClosedSessions();
  EXPECT_EQ(h_.manager().AllocSessionID(), 0) << "held for more than 15000 ms, not exactly";
  h_.Advance(1);
  h_.manager().ReleaseClosedSessions();
  EXPECT_EQ(h_.manager().GetClosedCount(), 0u);
  EXPECT_EQ(h_.manager().AllocSessionID(), id);
}

TEST_F(SessionManagerTest, ThousandEventsQueueInOrderAndTheNextIsLost) {
  const uint16_t id = Idle();
  ASSERT_NE(id, 0);
  CWSession* session = h_.manager().GetSessionObject(id);
  ASSERT_NE(session, nullptr);
  LogCapture log;
  // Only the manager's write-lock holders call into a session; the test
  // stands in for them (the idle session has no other caller).
  for (int i = 0; i < 1000; ++i) {
    // The codes cycle through eight consecutive values, so a lost or swapped neighbour shows up as
    // a wrong code when the queue is drained below.
    ASSERT_TRUE(session->NotifyExternal(SESSION_EVENT_ACCEPTED + i % 8)) << i;
  }
  // The 1,001st event is refused with false, and the drain that follows shows the 1,000 already
  // queued are untouched.
  EXPECT_FALSE(session->NotifyExternal(SESSION_EVENT_CLOSED));
  EXPECT_TRUE(log.Contains("Failed to push event to queue,sessionid = " + std::to_string(id) +
                           ",event = 4099,queue msg count = 1000."));
  for (int i = 0; i < 1000; ++i) {
    SESSION_EVENT* event = h_.manager().GetEvent(id);
    ASSERT_NE(event, nullptr) << i;
    EXPECT_EQ(event->nEventType, SESSION_EVENT_ACCEPTED + i % 8) << i;
    EXPECT_EQ(event->wSessionID, id);
    h_.Free(event);
  }
  log.Reset();
  EXPECT_EQ(h_.manager().GetEvent(id), nullptr);
  // The layer's own threads may log meanwhile (the capture takes every
  // line of the process); only a line about this session counts.
  const std::string about = "sessionid = " + std::to_string(id);
  for (const std::string& line : log.Lines()) {
    EXPECT_EQ(line.find(about), std::string::npos) << "an empty queue is not worth a line: " << line;
  }
}

// Session objects and queues come in blocks: forty sessions open at once
// span several, and each keeps its own queue, filled and drained in its
// own order, also after half of them closed and others took their places.
TEST_F(SessionManagerTest, SessionsOfSeveralBlocksEachKeepTheirOwnQueue) {
  std::vector<uint16_t> ids;
  // A failed ASSERT inside this lambda leaves just the lambda, not the test; the index in the
  // message tells which session it was.
  auto fill = [&](size_t k) {
    CWSession* session = h_.manager().GetSessionObject(ids[k]);
    ASSERT_NE(session, nullptr) << k;
    // Session k gets k % 3 + 1 events with codes starting at offset k % 8: session 5 gets three,
    // at offsets 5, 6 and 7. Neighbours thus differ in count and content, and a mixed-up queue is
    // noticed.
    for (size_t i = 0; i <= k % 3; ++i) ASSERT_TRUE(session->NotifyExternal(SESSION_EVENT_ACCEPTED + (k + i) % 8)) << k;
  };
  auto drain = [&](size_t k) {
    for (size_t i = 0; i <= k % 3; ++i) {
      SESSION_EVENT* event = h_.manager().GetEvent(ids[k]);
      ASSERT_NE(event, nullptr) << k << " " << i;
      EXPECT_EQ(event->wSessionID, ids[k]);
      EXPECT_EQ(event->nEventType, SESSION_EVENT_ACCEPTED + (k + i) % 8) << k << " " << i;
      h_.Free(event);
    }
    // Catches a surplus event, such as one that was meant for another session's queue.
    EXPECT_EQ(h_.manager().GetEvent(ids[k]), nullptr) << k;
  };
  for (int k = 0; k < 40; ++k) {
    ids.push_back(Idle());
    ASSERT_NE(ids.back(), 0) << k;
  }
  for (size_t k = 0; k < ids.size(); ++k) fill(k);
  // Drains in the reverse of the filling order. The test comes before the decrement, so the
  // unsigned index runs from 39 down to 0 without wrapping.
  for (size_t k = ids.size(); k-- > 0;) drain(k);
  for (size_t k = 0; k < ids.size(); k += 2) {
    ASSERT_EQ(h_.manager().CloseSession(ids[k]), S_OK);
    // The clock has not moved, so the closed id is still held and the replacement gets a different
    // one.
    ids[k] = Idle();
    ASSERT_NE(ids[k], 0) << k;
  }
  for (size_t k = 0; k < ids.size(); ++k) fill(k);
  for (size_t k = 0; k < ids.size(); ++k) drain(k);
  for (uint16_t id : ids) EXPECT_EQ(h_.manager().CloseSession(id), S_OK);
}

TEST_F(SessionManagerTest, EventsCarryTheUserValuesCurrentWhenTaken) {
  const uint16_t id = Idle();
  ASSERT_EQ(h_.manager().SetUserData(id, 1, 2), S_OK);
  ASSERT_TRUE(h_.manager().GetSessionObject(id)->NotifyExternal(SESSION_EVENT_SEND_RESUMED));
  ASSERT_EQ(h_.manager().SetUserData(id, 7, 8), S_OK);
  SESSION_EVENT* event = h_.manager().GetEvent(id);
  ASSERT_NE(event, nullptr);
  // The event was queued while the values were 1 and 2, so 7 and 8 show that they are filled in
  // when the event is taken.
  EXPECT_EQ(event->u64UserData1, 7u);
  EXPECT_EQ(event->u64UserData2, 8u);
  h_.Free(event);
  EXPECT_EQ(h_.manager().SetUserData(9999, 1, 1), E_FAIL);
}

TEST_F(SessionManagerTest, ClientModeAnnouncesEveryEvent) {
  const uint16_t id = Idle();
  CWSession* session = h_.manager().GetSessionObject(id);
  session->NotifyExternal(SESSION_EVENT_SEND_RESUMED);
  session->NotifyExternal(SESSION_EVENT_SEND_RESUMED);
  // Nothing was taken between the two pushes, yet both are announced; server mode would announce
  // just the first.
  EXPECT_EQ(h_.sink.Count(SESSION_EVENT_SEND_RESUMED, id), 2);
}

TEST(SessionManagerServerModeTest, OneAnnouncementForEventsQueuedBeforeTheOwnerTakesAny) {
  ManagerHarness h(true, TRUE);
  ASSERT_TRUE(h.Start());
  h.globals().SetConnectorFactory(&sessiontest::MakeIdleConnector);
  const uint16_t id = h.manager().CreateSession3("127.0.0.1:1", 1, 20, h.sink.notify(), 0, FALSE);
  ASSERT_NE(id, 0);
  CWSession* session = h.manager().GetSessionObject(id);
  session->NotifyExternal(SESSION_EVENT_SEND_RESUMED);
  session->NotifyExternal(SESSION_EVENT_SEND_RESUMED);
  // The second push finds an event still waiting and stays silent, though the drain below shows
  // that both were queued.
  EXPECT_EQ(h.sink.Count(SESSION_EVENT_SEND_RESUMED, id), 1);
  auto events = h.Drain(id);
  EXPECT_EQ(events.size(), 2u);
  h.FreeAll(events);
  session->NotifyExternal(SESSION_EVENT_SEND_RESUMED);
  EXPECT_EQ(h.sink.Count(SESSION_EVENT_SEND_RESUMED, id), 2) << "an event into an empty queue is announced";
}

TEST_F(SessionManagerTest, CloseOfAnUnknownIdLogsAndSucceeds) {
  LogCapture log;
  // No session was created in this test, so the id cannot match one; the caller still gets S_OK
  // and the usual closing lines.
  EXPECT_EQ(h_.manager().CloseSession(4321), S_OK);
  EXPECT_TRUE(log.Contains("Start to closing session 4321."));
  EXPECT_TRUE(log.Contains("Current Session Count = 0."));
  EXPECT_TRUE(log.Contains("Session 4321 is closed."));
}

TEST_F(SessionManagerTest, AfterCloseNoEventsButThoseTakenCanBeFreed) {
  const uint16_t id = Idle();
  CWSession* session = h_.manager().GetSessionObject(id);
  session->NotifyExternal(SESSION_EVENT_SEND_RESUMED);
  session->NotifyExternal(SESSION_EVENT_SEND_RESUMED);
  // One event is taken before the close and the other is left in the queue, so closing has to cope
  // with both cases.
  SESSION_EVENT* taken = h_.manager().GetEvent(id);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(h_.manager().CloseSession(id), S_OK);
  LogCapture log;
  EXPECT_EQ(h_.manager().GetEvent(id), nullptr);
  EXPECT_TRUE(log.Contains("Failed get session event,session queue is not existed,sessionid = " +
                           std::to_string(id) + "."));
  // The harness passes 0 as the session id when freeing, so this does not depend on the session
  // still being found.
  h_.Free(taken);
  EXPECT_EQ(h_.manager().GetSessionObject(id), nullptr);
  EXPECT_EQ(h_.manager().Send(id, reinterpret_cast<const uint8_t*>("x"), 1), E_FAIL);
}

TEST_F(SessionManagerTest, OperationsOnUnknownIdsFail) {
  SESSIONINFO info;
  uint32_t value = 0;
  uint32_t length = 4;
  WBASE_NOTIFY notify{};
  EXPECT_EQ(h_.manager().GetSessionInfo(77, &info), E_FAIL);
  EXPECT_EQ(h_.manager().SetSessionNotify(77, &notify), E_FAIL);
  EXPECT_EQ(h_.manager().SetSessionTimeout(77, 1000), E_FAIL);
  EXPECT_EQ(h_.manager().SetSessionParam(77, SESSION_PARAM_SEND_LIMIT, &value, 4), E_FAIL);
  EXPECT_EQ(h_.manager().GetSessionParam(77, SESSION_PARAM_SEND_LIMIT, &value, &length), E_FAIL);
}

TEST_F(SessionManagerTest, CreateRefusesBadTypesAndMissingArguments) {
  LogCapture log;
  EXPECT_EQ(h_.manager().CreateSession3("127.0.0.1:1", 3, 20, h_.sink.notify(), 0, FALSE), 0);
  EXPECT_TRUE(log.Contains("Type is invalid!"));
  EXPECT_EQ(h_.manager().CreateSession(nullptr, 0, 20, h_.sink.notify()), 0);
  EXPECT_EQ(h_.manager().CreateSession("127.0.0.1:1", 0, 20, nullptr), 0);
  // A refused creation must not leave a half-made session behind in the count.
  EXPECT_EQ(h_.manager().GetSessionCount(), 0u);
}

TEST_F(SessionManagerTest, WithoutAConnectorTheSessionStaysConnecting) {
  h_.globals().SetConnectorFactory(nullptr);
  LogCapture log;
  // A missing connector does not fail the creation: the caller gets a valid id, and the log line
  // and the connecting state are what show it.
  const uint16_t id = Idle();
  ASSERT_NE(id, 0);
  EXPECT_TRUE(log.Contains("CSessionConnector thread start failed."));
  SESSIONINFO info{};
  ASSERT_EQ(h_.manager().GetSessionInfo(id, &info), S_OK);
  EXPECT_EQ(info.dwState, SESSION_STATE_CONNECTING);
  EXPECT_EQ(h_.manager().Send(id, reinterpret_cast<const uint8_t*>("x"), 1), E_FAIL);
}

TEST(SessionObjectTest, NewObjectIsClosedAndCreateChecksItsArguments) {
  // Used on its own without a manager, so the checks concern the object's own state changes.
  CWSession session;
  EXPECT_EQ(session.GetState(), SESSION_STATE_CLOSED);
  EXPECT_EQ(session.Send(reinterpret_cast<const uint8_t*>("x"), 1), E_FAIL);
  sessiontest::EventSink sink;
  EXPECT_FALSE(session.Create(nullptr, 1, 20, sink.notify(), 0, FALSE));
  EXPECT_FALSE(session.Create("127.0.0.1:1", 1, 20, nullptr, 0, FALSE));
  EXPECT_EQ(session.GetState(), SESSION_STATE_CLOSED);
  // Succeeds because the two refused calls left the object closed, the state Create requires.
  EXPECT_TRUE(session.Create("127.0.0.1:1", 1, 20, sink.notify(), 0, FALSE));
  EXPECT_EQ(session.GetState(), SESSION_STATE_CONNECTING);
  EXPECT_FALSE(session.Create("127.0.0.1:1", 1, 20, sink.notify(), 0, FALSE)) << "not closed";
  EXPECT_EQ(session.Send(reinterpret_cast<const uint8_t*>("x"), 1), E_FAIL) << "connecting";
  session.Close();
  EXPECT_EQ(session.GetState(), SESSION_STATE_CLOSED);
}

// ---- SessionNotify

TEST(SessionNotifyTest, ModesDeliverOrFailWithALogLine) {
  LogCapture log;
  sessiontest::EventSink sink;
  EXPECT_TRUE(SessionNotify(*sink.notify(), 12, SESSION_EVENT_DATA));
  EXPECT_EQ(sink.Count(SESSION_EVENT_DATA, 12), 1);

  WBASE_NOTIFY none{};
  none.nNotifyMode = WBASE_NOTIFYMODE_MSGQUEUE;
  none.nQueueId = WBASE_NOTIFY_NOQUEUE;
  none.nMsgType = 3;
  EXPECT_FALSE(SessionNotify(none, 12, SESSION_EVENT_DATA));
  EXPECT_TRUE(log.Contains("Failed to notify session event,sessionid = 12,event = 4100,"));

  // Zero-initialized, so the callback pointer is null and callback mode has nothing to call.
  WBASE_NOTIFY no_callback{};
  no_callback.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
  EXPECT_FALSE(SessionNotify(no_callback, 1, SESSION_EVENT_DATA));
  WBASE_NOTIFY other{};
  other.nNotifyMode = 2;
  EXPECT_FALSE(SessionNotify(other, 1, SESSION_EVENT_DATA));
}

TEST(SessionNotifyTest, MessageQueueModeSendsCodeThenSessionId) {
  // IPC_PRIVATE makes a new queue on each call, so parallel runs do not share one.
  const int queue = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
  ASSERT_GE(queue, 0);
  WBASE_NOTIFY notify{};
  notify.nNotifyMode = WBASE_NOTIFYMODE_MSGQUEUE;
  notify.nQueueId = static_cast<uint32_t>(queue);
  notify.nMsgType = 9;
  EXPECT_TRUE(SessionNotify(notify, 0x1234, SESSION_EVENT_CLOSED));
  // msgrcv expects a leading long for the type and a size that excludes it. The text is larger
  // than the 16 bytes expected, so a longer message shows as a wrong length instead of failing to
  // fit.
  struct {
    long type;
    uint8_t text[64];
  } message{};
  // Type 0 takes the first message of any type, which leaves the type for the check below.
  // IPC_NOWAIT returns -1 at once if nothing was sent, so the test cannot hang.
  const ssize_t got = msgrcv(queue, &message, sizeof message.text, 0, IPC_NOWAIT);
  // A System V queue outlives the process, so it is removed before the ASSERT that could leave the
  // test early.
  msgctl(queue, IPC_RMID, nullptr);
  ASSERT_EQ(got, 16);
  EXPECT_EQ(message.type, 9);
  int64_t code;
  uint64_t id;
  // The payload is two 8-byte values in host byte order, the event code first and the session id
  // widened to 64 bits after it.
  std::memcpy(&code, message.text, 8);
  std::memcpy(&id, message.text + 8, 8);
  EXPECT_EQ(code, 4099);
  EXPECT_EQ(id, 0x1234u);
}

}  // namespace
