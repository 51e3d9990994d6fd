#include "clientcommon/meetingcore/session/session_event_processor.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "clientcommon/meetingcore/state/conf_state_controller.h"
#include "clientcommon/meetingcore/tests/support/bus_loop.h"
#include "clientcommon/xmlmsgcodec/tests/recording_sessions.h"

namespace {

using meetingtest::PlainFrame;

class Callback : public IConfEventCallback {
 public:
  explicit Callback(std::string name) : name_(std::move(name)) {}
  void OnSessionCreated(uint16_t s) override { Add("created", s); }
  void OnSessionCreateFailed(uint16_t s) override { Add("failed", s); }
  void OnSessionClosed(uint16_t s) override { Add("closed", s); }
  void OnSessionReconnecting(uint16_t s) override { Add("reconnecting", s); }
  void OnSessionReconnected(uint16_t s) override { Add("reconnected", s); }
  void OnFrontUserLogoutRep() override { calls.push_back(name_ + ":data"); }
  std::vector<std::string> calls;

 private:
  void Add(const char* what, uint16_t s) { calls.push_back(name_ + ":" + what + " " + std::to_string(s)); }
  std::string name_;
};

class Context : public ISessionEventContext {
 public:
  explicit Context(ISessionManager2* sessions) : sessions_(sessions) {}
  ISessionManager2* GetSessionManager() override { return sessions_; }
  uint16_t GetKeptMainSessionID() override { return kept; }
  uint16_t kept = 0;

 private:
  ISessionManager2* sessions_;
};

class SessionEventTest : public ::testing::Test {
 protected:
  SessionEventTest()
      : context(&sessions), processors(&context), controller(&env.bus, nullptr, &processors),
        handler(&processors, &context, &env.bus), login("login"), main_room("main"), entrance("entrance") {
    handler.SetConfStateController(&controller);
    processors.GetEventProcessor(CONF_STATE_LOGIN)->SetConfEventCallback(&login);
    processors.GetEventProcessor(CONF_STATE_MAIN_ROOM)->SetConfEventCallback(&main_room);
    processors.GetEventProcessor(EventProcessorMgr::kEntranceKey)->SetConfEventCallback(&entrance);
  }
  // Signals session `id` the way the session manager's notify does, from
  // another thread, and runs the loop until it is drained. `entrance`: the
  // record given to sessions the entrance configuration opens.
  void Signal(uint16_t id, bool entrance = false) {
    WBASE_NOTIFY notify{};
    if (entrance) {
      handler.GetEntranceSessionNotify(&notify);
    } else {
      handler.GetSessionNotify(&notify);
    }
    ASSERT_EQ(notify.nMsgId, entrance ? 230u : 200u);
    std::thread layer([&] { EXPECT_EQ(notify.pCallback(notify.nMsgId, 4100, id, 0, notify.nUserData), 1); });
    layer.join();
    env.Drain();
  }
  std::vector<std::string> All() {
    std::vector<std::string> all = login.calls;
    all.insert(all.end(), main_room.calls.begin(), main_room.calls.end());
    all.insert(all.end(), entrance.calls.begin(), entrance.calls.end());
    login.calls.clear();
    main_room.calls.clear();
    entrance.calls.clear();
    return all;
  }

  meetingtest::BusLoop env;
  meetingtest::RecordingSessions sessions;
  Context context;
  EventProcessorMgr processors;
  ConfStateController controller;
  SessionMsgHandler handler;
  Callback login, main_room, entrance;
};

TEST_F(SessionEventTest, LifecycleEventsReachTheCurrentStatesCallback) {
  controller.setCurState(CONF_STATE_LOGIN);
  for (uint32_t type : {SESSION_EVENT_CREATED, SESSION_EVENT_CREATE_FAILED, SESSION_EVENT_CLOSED,
                        SESSION_EVENT_RECONNECTING, SESSION_EVENT_RECONNECTED, SESSION_EVENT_SEND_RESUMED,
                        SESSION_EVENT_NETCARD_CHANGED, SESSION_EVENT_ACCEPTED}) {
    sessions.Queue(5, type);
  }
  sessions.Queue(5, SESSION_EVENT_DATA, PlainFrame("<cmd id=\"30011\"/>"));
  Signal(5);
  EXPECT_EQ(All(), (std::vector<std::string>{"login:created 5", "login:failed 5", "login:closed 5",
                                             "login:reconnecting 5", "login:reconnected 5", "login:data"}));
  EXPECT_EQ(sessions.freed, 9u);
}

TEST_F(SessionEventTest, RoutingByStateAndSession) {
  handler.SetEntranceSession(40, false);
  struct Case {
    const char* name;
    ConfStateEnum state;
    uint16_t session;
    uint16_t kept;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"entrance session while logging in", CONF_STATE_LOGIN, 40, 0, {"entrance:created 40"}},
      {"entrance session in the main room", CONF_STATE_MAIN_ROOM, 40, 0, {"entrance:created 40"}},
      {"group room uses the main room's processor", CONF_STATE_GROUP_ROOM, 6, 0, {"main:created 6"}},
      {"switch to group uses the main room's processor", CONF_STATE_SWITCH_GROUP, 6, 0, {"main:created 6"}},
      {"switch to main uses the main room's processor", CONF_STATE_SWITCH_MAIN, 6, 0, {"main:created 6"}},
      // A session the login action opened follows the state change.
      {"login session after the state moved on", CONF_STATE_MAIN_ROOM, 5, 0, {"main:created 5"}},
      {"state without a callback", CONF_STATE_SELECT_ROOM, 5, 0, {}},
  };
  for (const Case& c : cases) {
    controller.setCurState(c.state);
    context.kept = c.kept;
    sessions.Queue(c.session, SESSION_EVENT_CREATED);
    Signal(c.session);
    EXPECT_EQ(All(), c.expected) << c.name;
  }
  EXPECT_EQ(processors.GetEventProcessor(CONF_STATE_SWITCH_MAIN), processors.GetEventProcessor(CONF_STATE_MAIN_ROOM));
}

// A session the entrance asks for is opened off the main thread; its
// events can be signalled before the id that routes them is known. Until
// the opening is over they stay queued, then go where the id says.
TEST_F(SessionEventTest, EntranceSessionEventsWaitForTheOpeningToEnd) {
  controller.setCurState(CONF_STATE_LOGIN);
  handler.SetEntranceSession(0, true);
  sessions.Queue(41, SESSION_EVENT_CREATED);
  sessions.Queue(42, SESSION_EVENT_CREATED);
  sessions.Queue(5, SESSION_EVENT_CREATED);
  Signal(41, true);
  Signal(42, true);
  Signal(5);         // the login's own sessions are never held
  EXPECT_EQ(All(), (std::vector<std::string>{"login:created 5"}));
  EXPECT_EQ(sessions.freed, 1u);
  // 42 is known while another opening (41's, a replaced request) is still
  // in flight: 42 goes to the entrance, 41 still waits.
  handler.SetEntranceSession(42, true);
  EXPECT_EQ(All(), (std::vector<std::string>{"entrance:created 42"}));
  sessions.Queue(42, SESSION_EVENT_DATA, PlainFrame("<cmd id=\"30011\"/>"));
  Signal(42, true);  // a known session's notices are not held
  EXPECT_EQ(All(), (std::vector<std::string>{"entrance:data"}));
  // No opening left: what was held is drained by the usual routing.
  handler.SetEntranceSession(42, false);
  EXPECT_EQ(All(), (std::vector<std::string>{"login:created 41"}));
  EXPECT_EQ(sessions.freed, 4u);
  // Nothing stays held, and notices route at once again.
  handler.SetEntranceSession(0, false);
  sessions.Queue(43, SESSION_EVENT_CREATED);
  Signal(43, true);
  EXPECT_EQ(All(), (std::vector<std::string>{"login:created 43"}));
}

TEST_F(SessionEventTest, DataOnTheParkedMainRoomSessionIsDropped) {
  controller.setCurState(CONF_STATE_GROUP_ROOM);
  context.kept = 8;
  sessions.Queue(8, SESSION_EVENT_DATA, PlainFrame("<cmd id=\"30011\"/>"));
  sessions.Queue(8, SESSION_EVENT_CLOSED);
  sessions.Queue(9, SESSION_EVENT_DATA, PlainFrame("<cmd id=\"30011\"/>"));
  Signal(8);
  Signal(9);
  // The parked session's data reaches no callback; its lifecycle still does,
  // and the group room's own session reads normally.
  EXPECT_EQ(All(), (std::vector<std::string>{"main:closed 8", "main:data"}));
  EXPECT_EQ(sessions.freed, 3u);
  // With a reader installed for it, the data is read there.
  Callback parked("parked");
  processors.GetEventProcessor(CONF_STATE_GROUP_ROOM)->SetMainRoomReadCallback(&parked);
  sessions.Queue(8, SESSION_EVENT_DATA, PlainFrame("<cmd id=\"30011\"/>"));
  Signal(8);
  EXPECT_EQ(parked.calls, std::vector<std::string>{"parked:data"});
  EXPECT_TRUE(All().empty());
}

TEST_F(SessionEventTest, SessionNotifyAfterItsHandlerIsGonePostsNothing) {
  WBASE_NOTIFY notify{};
  {
    SessionMsgHandler gone(&processors, &context, &env.bus);
    gone.GetSessionNotify(&notify);
  }
  sessions.Queue(5, SESSION_EVENT_CREATED);
  std::thread layer([&] { EXPECT_EQ(notify.pCallback(notify.nMsgId, 4097, 5, 0, notify.nUserData), 1); });
  layer.join();
  EXPECT_EQ(env.loop.PendingCount(), 0u);
  EXPECT_EQ(sessions.freed, 0u);
}

TEST_F(SessionEventTest, WithoutSessionManagerOrEventsNothingHappens) {
  Context empty(nullptr);
  SessionMsgHandler lonely(&processors, &empty, &env.bus);
  lonely.SetConfStateController(&controller);
  lonely.OnSessionNotify(0, 5);
  handler.OnSessionNotify(0, 0x10005);  // only the low 16 bits name the session
  EXPECT_TRUE(All().empty());
  processors.GetEventProcessor(CONF_STATE_LOGIN)->ProcessSessionEvent(nullptr);
}

}  // namespace
