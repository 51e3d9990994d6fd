/*
 * Drives a ConfStateController and its state objects over a test bus and checks what runs, in what
 * order and in which state. The recording actions come from a factory and the recording sinks are
 * installed by hand, yet both append to one log, so a test can compare a single ordered list. An
 * operation on a state object usually makes that state current, may call its action at once, and
 * posts an event code. Draining the loop then hands the code to whichever state is current by that
 * time, so the log has to be read before and after the drain to tell the two effects apart.
 */
#include "clientcommon/meetingcore/state/conf_state_controller.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "clientcommon/meetingcore/bus/msg_ids.h"
#include "clientcommon/meetingcore/session/session_event_processor.h"
#include "clientcommon/meetingcore/tests/support/bus_loop.h"

namespace {

using Log = std::vector<std::string>;

// Recording actions: every operation a state calls appends "a:<name>".
class LoginAction : public CLoginServerAction {
 public:
  explicit LoginAction(Log& log) : log_(log) {}
  // The comma operator appends first and then yields true, so the recorded login also reports
  // success to its caller.
  bool LoginServer() override { return log_.push_back("a:LoginServer"), true; }
  void CancelLogin() override { log_.push_back("a:CancelLogin"); }
  Log& log_;
};
class SelectAction : public CSelectRoomAction {
 public:
  explicit SelectAction(Log& log) : log_(log) {}
  void StartSelectRoom() override { log_.push_back("a:StartSelectRoom"); }
  void SelectedRoom() override { log_.push_back("a:SelectedRoom"); }
  void CancelSelectRoom() override { log_.push_back("a:CancelSelectRoom"); }
  Log& log_;
};
class FrontAction : public LoginFrontServerAction {
 public:
  explicit FrontAction(Log& log) : log_(log) {}
  // Logs the same text as LoginAction, so a row expecting "a:LoginServer" relies on the state it
  // sets to know which action is meant.
  bool LoginServer() override { return log_.push_back("a:LoginServer"), true; }
  void QueryRoomList() override { log_.push_back("a:QueryRoomList"); }
  Log& log_;
};
// Takes the controller as well as the log because its base class needs it: the base exit changes
// the current state.
class StartupAction : public CStartupRoomAction {
 public:
  StartupAction(ConfStateController& c, Log& log) : CStartupRoomAction(c), log_(log) {}
  // std::to_string promotes the int8_t to int, so the flag is logged as the digit "0" or "1" and
  // not as a raw character.
  void SetSelectedRoom(int8_t f) override { log_.push_back("a:SetSelectedRoom " + std::to_string(f)); }
  void StartupMeetingRoom() override { log_.push_back("a:StartupMeetingRoom"); }
  void StartupMeetingRoomWhenInputRoomPassWord() override { log_.push_back("a:StartupWithPassword"); }
  void StartupMeetingRoomWithOutCheckUpdate() override { log_.push_back("a:StartupWithOutCheckUpdate"); }
  void CancelStartup() override { log_.push_back("a:CancelStartup"); }
  void ExitStartupMeetingRoom() override {
    log_.push_back("a:ExitStartupMeetingRoom");
    // The base call has to stay. It is what makes CONF_STATE_NONE current; without it the start-up
    // state would still be current when the posted 22 arrives, and the log would show
    // "s:OnStartupExited" where the table expects nothing.
    CStartupRoomAction::ExitStartupMeetingRoom();
  }
  void StartupSuccess() override { log_.push_back("a:StartupSuccess"); }
  Log& log_;
};
class MainAction : public CConfMainAction {
 public:
  explicit MainAction(Log& log) : log_(log) {}
  // Logging from the destructor lets a test see when the state deletes its action. It also means
  // the log must outlive any action that refers to it.
  ~MainAction() override { log_.push_back("a:~MainAction"); }
  void StartMeetingRoom() override { log_.push_back("a:StartMeetingRoom"); }
  void ExitMeetingRoom() override { log_.push_back("a:ExitMeetingRoom"); }
  Log& log_;
};
class GroupAction : public CSwitchGroupRoomAction {
 public:
  explicit GroupAction(Log& log) : log_(log) {}
  bool Excute() override { return log_.push_back("a:Excute"), true; }
  void Cancel() override { log_.push_back("a:Cancel"); }
  void StartupSuccess() override { log_.push_back("a:StartupSuccess"); }
  Log& log_;
};
// Shares the texts "a:Excute" and "a:StartupSuccess" with GroupAction, so the table tells the two
// switches apart by the state that ends up current. The cancel differs: CancelStartup here, Cancel
// there.
class BackAction : public CSwitchMainRoomAction {
 public:
  explicit BackAction(Log& log) : log_(log) {}
  bool Excute() override { return log_.push_back("a:Excute"), true; }
  void CancelStartup() override { log_.push_back("a:CancelStartup"); }
  void StartupSuccess() override { log_.push_back("a:StartupSuccess"); }
  Log& log_;
};

// Hands a new recording action to the controller on each request, all writing to the same log.
// Ownership passes to the caller through the unique_ptr; the factory keeps no pointer to what it
// made.
class Factory : public IConfActionFactory {
 public:
  explicit Factory(Log& log) : log_(log) {}
  std::unique_ptr<CLoginServerAction> CreateLoginServerAction(ConfStateController&) override {
    return no_actions ? nullptr : std::make_unique<LoginAction>(log_);
  }
  std::unique_ptr<CSelectRoomAction> CreateSelectRoomAction(ConfStateController&) override {
    return no_actions ? nullptr : std::make_unique<SelectAction>(log_);
  }
  std::unique_ptr<LoginFrontServerAction> CreateLoginFrontServerAction(ConfStateController&) override {
    return no_actions ? nullptr : std::make_unique<FrontAction>(log_);
  }
  std::unique_ptr<CStartupRoomAction> CreateStartupRoomAction(ConfStateController& c) override {
    return no_actions ? nullptr : std::make_unique<StartupAction>(c, log_);
  }
  std::unique_ptr<CConfMainAction> CreateConfMainAction(ConfStateController&) override {
    return no_actions ? nullptr : std::make_unique<MainAction>(log_);
  }
  std::unique_ptr<CSwitchGroupRoomAction> CreateSwitchGroupRoomAction(ConfStateController&) override {
    return no_actions ? nullptr : std::make_unique<GroupAction>(log_);
  }
  std::unique_ptr<CSwitchMainRoomAction> CreateSwitchMainRoomAction(ConfStateController&) override {
    return no_actions ? nullptr : std::make_unique<BackAction>(log_);
  }
  // Read on each Create call, not at construction. Set it before building a controller, so that no
  // action can have been created by then.
  bool no_actions = false;
  Log& log_;
};

// Recording sinks: every slot appends "s:<name>".
struct NoneSink : NoneConfStateCallBack {
  explicit NoneSink(Log& l) : log(l) {}
  void enterIntoLoginView() override { log.push_back("s:enterIntoLoginView"); }
  void OnNoneEvent1() override { log.push_back("s:event1"); }
  Log& log;
};
struct LoginSink : LoginConfStateCallback {
  explicit LoginSink(Log& l) : log(l) {}
  void OnLoginCanceled() override { log.push_back("s:OnLoginCanceled"); }
  void OnLoginEvent4() override { log.push_back("s:event4"); }
  Log& log;
};
struct SelectSink : SelectRoomConfStateCallback {
  explicit SelectSink(Log& l) : log(l) {}
  void OnSelectRoomStarted() override { log.push_back("s:OnSelectRoomStarted"); }
  void OnRoomSelected() override { log.push_back("s:OnRoomSelected"); }
  void OnSelectRoomCanceled() override { log.push_back("s:OnSelectRoomCanceled"); }
  Log& log;
};
struct StartupSink : StartuptRoomConfStateCallback {
  explicit StartupSink(Log& l) : log(l) {}
  void OnStartupStarted() override { log.push_back("s:OnStartupStarted"); }
  void OnStartupWithRoomPassword() override { log.push_back("s:OnStartupWithRoomPassword"); }
  void OnStartupWithoutUpdateCheck() override { log.push_back("s:OnStartupWithoutUpdateCheck"); }
  void OnStartupCanceled() override { log.push_back("s:OnStartupCanceled"); }
  void OnStartupSucceeded() override { log.push_back("s:OnStartupSucceeded"); }
  void OnStartupExited() override { log.push_back("s:OnStartupExited"); }
  Log& log;
};
struct MainSink : MainRoomConfStateCallback {
  explicit MainSink(Log& l) : log(l) {}
  void OnMainRoomStarted() override { log.push_back("s:OnMainRoomStarted"); }
  void OnMainRoomEvent14() override { log.push_back("s:event14"); }
  void OnMainRoomEvent15() override { log.push_back("s:event15"); }
  void OnMainRoomExited() override { log.push_back("s:OnMainRoomExited"); }
  Log& log;
};
// One template serves both switch directions because the two callback interfaces have the same
// three slots. The override keywords make the build fail if either interface stops declaring one
// of them.
template <class Base>
struct SwitchSink : Base {
  explicit SwitchSink(Log& l) : log(l) {}
  void OnSwitchStarted() override { log.push_back("s:OnSwitchStarted"); }
  void OnSwitchCanceled() override { log.push_back("s:OnSwitchCanceled"); }
  void OnSwitchSucceeded() override { log.push_back("s:OnSwitchSucceeded"); }
  Log& log;
};

// Members are public on purpose. The case tables call them through a ConfStateTest& from inside
// classes derived from it, and C++ does not allow protected access through a reference to the base
// type.
class ConfStateTest : public ::testing::Test {
 public:
  // Builds the controller with the recording factory but leaves the sinks uninstalled, so a test
  // can also look at states that have none.
  ConfStateTest()
      : factory(log), controller(&env.bus, &factory), none(log), login(log), select(log), startup(log),
        main_sink(log), group(log), back(log) {}

  // Gives the states raw pointers to the fixture's own sinks. CONF_STATE_LOGIN_FRONT_SERVER and
  // CONF_STATE_GROUP_ROOM are left out, which is why the tables expect no "s:" line from them.
  void InstallSinks() {
    // This state exposes its sink as a plain member, while the others go through a setter.
    State<NoneConfState>(CONF_STATE_NONE)->m_pCallback = &none;
    State<LoginConfState>(CONF_STATE_LOGIN)->SetCallback(&login);
    State<SelectRoomConfState>(CONF_STATE_SELECT_ROOM)->SetCallback(&select);
    State<StartupRoomConfState>(CONF_STATE_STARTUP_ROOM)->SetCallback(&startup);
    State<MainRoomConfState>(CONF_STATE_MAIN_ROOM)->SetCallBack(&main_sink);
    State<SwitchGroupConfState>(CONF_STATE_SWITCH_GROUP)->SetCallback(&group);
    State<SwitchMainConfState>(CONF_STATE_SWITCH_MAIN)->SetCallback(&back);
  }
  // The cast is unchecked, so T must be the class that belongs to `value`. A value without a state
  // object gives null, which the cast passes on unchanged.
  template <class T>
  T* State(ConfStateEnum value) {
    return static_cast<T*>(controller.getStateObj(value));
  }
  // Posts event `code` while `state` is current and delivers it.
  Log Deliver(ConfStateEnum state, int code) {
    // Only the log is cleared here, not the queue. An event still waiting from an earlier
    // operation would be delivered in this drain too and its lines mixed in, so callers drain
    // first.
    controller.setCurState(state);
    log.clear();
    env.bus.sendMsg(meetingcore::kMsgStateEvent, code, 0, 0);
    env.Drain();
    return log;
  }

  // Declaration order matters. Members are destroyed in reverse, so the log outlives the factory,
  // the controller and the actions that write to it, and the bus and factory outlive the
  // controller that was given pointers to them.
  Log log;
  meetingtest::BusLoop env;
  Factory factory;
  ConfStateController controller;
  NoneSink none;
  LoginSink login;
  SelectSink select;
  StartupSink startup;
  MainSink main_sink;
  SwitchSink<SwitchGroupConfStateCallback> group;
  SwitchSink<SwitchMainConfStateCallback> back;
};

// Runs each operation from a chosen starting state and checks three things: the state it leaves
// current, what it called directly, and what its posted event caused later.
TEST_F(ConfStateTest, OperationsSetTheCurrentStateRunTheActionAndPostTheirEvent) {
  struct Case {
    const char* name;
    ConfStateEnum start;  // current before the operation
    // Receives the fixture as an argument, so the lambdas need no capture and the table can be
    // const and built before any row runs.
    std::function<void(ConfStateTest&)> op;
    ConfStateEnum current;  // current after the operation
    Log at_once;            // what ran inside the call
    Log delivered;          // what ran when the posted event was delivered
  };
  // Take CancelLogin: NONE is current, the call makes LOGIN current and logs "a:CancelLogin" at
  // once, and the drain then logs "s:OnLoginCanceled". LoginServer is the reverse case: nothing is
  // logged inside the call, and the action runs only when the event is delivered. The start-up
  // rows also pin the flag, 1 when the user selected the room and 0 for the other two.
  const Case cases[] = {
      {"UseAcountLogin", CONF_STATE_LOGIN, [](ConfStateTest& t) { t.State<NoneConfState>(CONF_STATE_NONE)->UseAcountLogin(); },
       CONF_STATE_NONE, {}, {"s:enterIntoLoginView"}},
      {"LoginServer", CONF_STATE_NONE, [](ConfStateTest& t) { t.State<LoginConfState>(CONF_STATE_LOGIN)->LoginServer(); },
       CONF_STATE_LOGIN, {}, {"a:LoginServer"}},
      {"CancelLogin", CONF_STATE_NONE, [](ConfStateTest& t) { t.State<LoginConfState>(CONF_STATE_LOGIN)->CancelLogin(); },
       CONF_STATE_LOGIN, {"a:CancelLogin"}, {"s:OnLoginCanceled"}},
      {"SelectRoom", CONF_STATE_LOGIN, [](ConfStateTest& t) { t.State<SelectRoomConfState>(CONF_STATE_SELECT_ROOM)->SelectRoom(); },
       CONF_STATE_SELECT_ROOM, {}, {"a:StartSelectRoom", "s:OnSelectRoomStarted"}},
      {"SelectedRoom", CONF_STATE_SELECT_ROOM,
       [](ConfStateTest& t) { t.State<SelectRoomConfState>(CONF_STATE_SELECT_ROOM)->SelectedRoom(); },
       CONF_STATE_SELECT_ROOM, {"a:SelectedRoom"}, {"s:OnRoomSelected"}},
      {"CancelSelectRoom", CONF_STATE_SELECT_ROOM,
       [](ConfStateTest& t) { t.State<SelectRoomConfState>(CONF_STATE_SELECT_ROOM)->CancelSelectRoom(); },
       CONF_STATE_SELECT_ROOM, {"a:CancelSelectRoom"}, {"s:OnSelectRoomCanceled"}},
      {"StartupMeetingRoom", CONF_STATE_SELECT_ROOM,
       [](ConfStateTest& t) { t.State<StartupRoomConfState>(CONF_STATE_STARTUP_ROOM)->StartupMeetingRoom(); },
       CONF_STATE_STARTUP_ROOM, {"a:SetSelectedRoom 0"}, {"s:OnStartupStarted", "a:StartupMeetingRoom"}},
      {"StartupWhenUserSelectedRoom", CONF_STATE_SELECT_ROOM,
       [](ConfStateTest& t) { t.State<StartupRoomConfState>(CONF_STATE_STARTUP_ROOM)->StartupMeetingRoomWhenUserSelectedRoom(); },
       CONF_STATE_STARTUP_ROOM, {"a:SetSelectedRoom 1"}, {"s:OnStartupStarted", "a:StartupMeetingRoom"}},
      {"StartupWhenUpdateLater", CONF_STATE_NONE,
       [](ConfStateTest& t) { t.State<StartupRoomConfState>(CONF_STATE_STARTUP_ROOM)->StartupMeetingRoomWhenUpdateLater(); },
       CONF_STATE_STARTUP_ROOM, {"a:SetSelectedRoom 0"}, {"s:OnStartupWithoutUpdateCheck", "a:StartupWithOutCheckUpdate"}},
      {"StartupWithPassword", CONF_STATE_STARTUP_ROOM,
       [](ConfStateTest& t) { t.State<StartupRoomConfState>(CONF_STATE_STARTUP_ROOM)->StartupMeetingRoomWhenInputRoomPassWord(); },
       CONF_STATE_STARTUP_ROOM, {}, {"s:OnStartupWithRoomPassword", "a:StartupWithPassword"}},
      {"CancelStartup", CONF_STATE_STARTUP_ROOM,
       [](ConfStateTest& t) { t.State<StartupRoomConfState>(CONF_STATE_STARTUP_ROOM)->CancelStartup(); },
       CONF_STATE_STARTUP_ROOM, {"a:CancelStartup"}, {"s:OnStartupCanceled"}},
      // The action makes state 0 current, which ignores code 22.
      {"ExitStartupMeetingRoom", CONF_STATE_STARTUP_ROOM,
       [](ConfStateTest& t) { t.State<StartupRoomConfState>(CONF_STATE_STARTUP_ROOM)->ExitStartupMeetingRoom(); },
       CONF_STATE_NONE, {"a:ExitStartupMeetingRoom"}, {}},
      {"StartupSuccess", CONF_STATE_STARTUP_ROOM,
       [](ConfStateTest& t) { t.State<StartupRoomConfState>(CONF_STATE_STARTUP_ROOM)->StartupSuccess(); },
       CONF_STATE_STARTUP_ROOM, {"a:StartupSuccess"}, {"s:OnStartupSucceeded"}},
      {"StartMainMeetingRoom", CONF_STATE_STARTUP_ROOM,
       [](ConfStateTest& t) { t.State<MainRoomConfState>(CONF_STATE_MAIN_ROOM)->StartMainMeetingRoom(); },
       CONF_STATE_MAIN_ROOM, {"a:StartMeetingRoom"}, {"s:OnMainRoomStarted"}},
      {"SwitchToGroup", CONF_STATE_MAIN_ROOM,
       [](ConfStateTest& t) { t.State<SwitchGroupConfState>(CONF_STATE_SWITCH_GROUP)->Switch(); },
       CONF_STATE_SWITCH_GROUP, {"a:Excute"}, {"s:OnSwitchStarted"}},
      {"CancelSwitchToGroup", CONF_STATE_SWITCH_GROUP,
       [](ConfStateTest& t) { t.State<SwitchGroupConfState>(CONF_STATE_SWITCH_GROUP)->CancelSwitch(); },
       CONF_STATE_SWITCH_GROUP, {"a:Cancel"}, {"s:OnSwitchCanceled"}},
      {"SwitchToGroupSuccess", CONF_STATE_SWITCH_GROUP,
       [](ConfStateTest& t) { t.State<SwitchGroupConfState>(CONF_STATE_SWITCH_GROUP)->SwitchSuccess(); },
       CONF_STATE_SWITCH_GROUP, {"a:StartupSuccess"}, {"s:OnSwitchSucceeded"}},
      {"SwitchToMain", CONF_STATE_GROUP_ROOM,
       [](ConfStateTest& t) { t.State<SwitchMainConfState>(CONF_STATE_SWITCH_MAIN)->Switch(); },
       CONF_STATE_SWITCH_MAIN, {"a:Excute"}, {"s:OnSwitchStarted"}},
      {"CancelSwitchToMain", CONF_STATE_SWITCH_MAIN,
       [](ConfStateTest& t) { t.State<SwitchMainConfState>(CONF_STATE_SWITCH_MAIN)->CancelSwitch(); },
       CONF_STATE_SWITCH_MAIN, {"a:CancelStartup"}, {"s:OnSwitchCanceled"}},
      {"SwitchToMainSuccess", CONF_STATE_SWITCH_MAIN,
       [](ConfStateTest& t) { t.State<SwitchMainConfState>(CONF_STATE_SWITCH_MAIN)->SwitchSuccess(); },
       CONF_STATE_SWITCH_MAIN, {"a:StartupSuccess"}, {"s:OnSwitchSucceeded"}},
  };
  InstallSinks();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    controller.setCurState(c.start);
    // Flushes anything still queued, and the clear after it drops those lines, so a row sees only
    // the effects of its own operation.
    env.Drain();
    log.clear();
    c.op(*this);
    // Checked before the drain: the state change happens inside the call and does not wait for the
    // event.
    EXPECT_EQ(controller.getCurState(), c.current);
    EXPECT_EQ(log, c.at_once);
    // Without this clear the direct action lines would show up again in the comparison with
    // `delivered`.
    log.clear();
    env.Drain();
    EXPECT_EQ(log, c.delivered);
  }
}

// Codes have no meaning of their own; each state reads them its own way. Code 12 is success for
// the start-up and for the switch to main, a cancel for the switch to group, and nothing for the
// login state.
TEST_F(ConfStateTest, EachStateAnswersItsOwnEventCodes) {
  struct Case {
    ConfStateEnum state;
    int code;
    Log expected;
  };
  // An empty list marks a code that the state ignores or has no sink for. Order inside a list
  // counts: code 5 runs the action before the sink, while 9, 10 and 11 call the sink before the
  // action. The main room is absent because it answers only while a meeting runs, which has its
  // own test.
  const Case cases[] = {
      {CONF_STATE_NONE, 0, {"s:enterIntoLoginView"}},
      {CONF_STATE_NONE, 1, {"s:event1"}},
      {CONF_STATE_NONE, 22, {}},
      {CONF_STATE_LOGIN, 2, {"a:LoginServer"}},
      {CONF_STATE_LOGIN, 22, {"s:OnLoginCanceled"}},
      {CONF_STATE_LOGIN, 4, {"s:event4"}},
      {CONF_STATE_LOGIN, 12, {}},
      {CONF_STATE_SELECT_ROOM, 5, {"a:StartSelectRoom", "s:OnSelectRoomStarted"}},
      {CONF_STATE_SELECT_ROOM, 8, {"s:OnRoomSelected"}},
      {CONF_STATE_SELECT_ROOM, 6, {"s:OnSelectRoomCanceled"}},
      {CONF_STATE_SELECT_ROOM, 22, {}},
      // State 4 has no sink: only its action steps run.
      {CONF_STATE_LOGIN_FRONT_SERVER, 2, {"a:LoginServer"}},
      {CONF_STATE_LOGIN_FRONT_SERVER, 3, {"a:QueryRoomList"}},
      {CONF_STATE_LOGIN_FRONT_SERVER, 8, {}},
      {CONF_STATE_LOGIN_FRONT_SERVER, 22, {}},
      {CONF_STATE_STARTUP_ROOM, 9, {"s:OnStartupStarted", "a:StartupMeetingRoom"}},
      {CONF_STATE_STARTUP_ROOM, 10, {"s:OnStartupWithRoomPassword", "a:StartupWithPassword"}},
      {CONF_STATE_STARTUP_ROOM, 11, {"s:OnStartupWithoutUpdateCheck", "a:StartupWithOutCheckUpdate"}},
      {CONF_STATE_STARTUP_ROOM, 6, {"s:OnStartupCanceled"}},
      {CONF_STATE_STARTUP_ROOM, 12, {"s:OnStartupSucceeded"}},
      {CONF_STATE_STARTUP_ROOM, 22, {"s:OnStartupExited"}},
      {CONF_STATE_STARTUP_ROOM, 17, {}},
      // State 7 never gets a sink.
      {CONF_STATE_GROUP_ROOM, 18, {}},
      {CONF_STATE_GROUP_ROOM, 22, {}},
      {CONF_STATE_SWITCH_GROUP, 16, {"s:OnSwitchStarted"}},
      {CONF_STATE_SWITCH_GROUP, 12, {"s:OnSwitchCanceled"}},
      {CONF_STATE_SWITCH_GROUP, 17, {"s:OnSwitchSucceeded"}},
      {CONF_STATE_SWITCH_GROUP, 20, {}},
      {CONF_STATE_SWITCH_MAIN, 20, {"s:OnSwitchStarted"}},
      {CONF_STATE_SWITCH_MAIN, 17, {"s:OnSwitchCanceled"}},
      {CONF_STATE_SWITCH_MAIN, 12, {"s:OnSwitchSucceeded"}},
      {CONF_STATE_SWITCH_MAIN, 16, {}},
  };
  InstallSinks();
  for (const Case& c : cases) {
    EXPECT_EQ(Deliver(c.state, c.code), c.expected) << "state " << c.state << " code " << c.code;
  }
}

// Follows the main room's action through its life: absent at first, created by
// StartMainMeetingRoom, deleted by ExitMainMeetingRoom. The state reacts to events only between
// those two calls.
TEST_F(ConfStateTest, MainRoomEventsNeedARunningMeeting) {
  InstallSinks();
  // No action before StartMainMeetingRoom: its events are dropped.
  EXPECT_EQ(State<MainRoomConfState>(CONF_STATE_MAIN_ROOM)->GetAction(), nullptr);
  // The sink is already installed, so the empty log comes from the missing action and not from a
  // missing sink.
  EXPECT_EQ(Deliver(CONF_STATE_MAIN_ROOM, 13), Log{});
  State<MainRoomConfState>(CONF_STATE_MAIN_ROOM)->StartMainMeetingRoom();
  // Delivers the start event now; otherwise it would land in the first Deliver below and add a
  // line to its result.
  env.Drain();
  EXPECT_NE(State<MainRoomConfState>(CONF_STATE_MAIN_ROOM)->GetAction(), nullptr);
  EXPECT_EQ(Deliver(CONF_STATE_MAIN_ROOM, 14), Log{"s:event14"});
  EXPECT_EQ(Deliver(CONF_STATE_MAIN_ROOM, 15), Log{"s:event15"});
  // Delivered by hand while the action exists, so the sink hears of it. The code does not end the
  // meeting by itself: the action is still there for the exit below.
  EXPECT_EQ(Deliver(CONF_STATE_MAIN_ROOM, 22), Log{"s:OnMainRoomExited"});
  // Exit: the action ends and is deleted at once; the 22 it posts finds no
  // action and is ignored.
  log.clear();
  State<MainRoomConfState>(CONF_STATE_MAIN_ROOM)->ExitMainMeetingRoom();
  // The order is part of the check: the action is told to exit before it is destroyed, and both
  // happen inside the call, before any drain.
  EXPECT_EQ(log, (Log{"a:ExitMeetingRoom", "a:~MainAction"}));
  EXPECT_EQ(State<MainRoomConfState>(CONF_STATE_MAIN_ROOM)->GetAction(), nullptr);
  log.clear();
  env.Drain();
  EXPECT_EQ(log, Log{});
}

// An event carries only its code, not the state that posted it. Changing the current state between
// post and delivery therefore changes what the event means.
TEST_F(ConfStateTest, EventIsInterpretedByTheStateCurrentAtDelivery) {
  InstallSinks();
  struct Case {
    std::function<void(ConfStateTest&)> post;  // posts code 12 (or 17) while one state is current
    ConfStateEnum at_delivery;
    Log expected;
  };
  // First row traced: CancelSwitch makes the group switch current and posts 12, the test then
  // makes the start-up state current, and the drain reports "s:OnStartupSucceeded" although the
  // event began as a cancel.
  const Case cases[] = {
      // 12 posted by the group switch's cancel...
      {[](ConfStateTest& t) { t.State<SwitchGroupConfState>(CONF_STATE_SWITCH_GROUP)->CancelSwitch(); },
       CONF_STATE_STARTUP_ROOM, {"s:OnStartupSucceeded"}},
      {[](ConfStateTest& t) { t.State<SwitchGroupConfState>(CONF_STATE_SWITCH_GROUP)->CancelSwitch(); },
       CONF_STATE_SWITCH_MAIN, {"s:OnSwitchSucceeded"}},
      // ...and by the start-up's success, delivered to the group switch.
      {[](ConfStateTest& t) { t.State<StartupRoomConfState>(CONF_STATE_STARTUP_ROOM)->StartupSuccess(); },
       CONF_STATE_SWITCH_GROUP, {"s:OnSwitchCanceled"}},
      // 17 succeeded to state 8, cancelled to state 9.
      {[](ConfStateTest& t) { t.State<SwitchGroupConfState>(CONF_STATE_SWITCH_GROUP)->SwitchSuccess(); },
       CONF_STATE_SWITCH_MAIN, {"s:OnSwitchCanceled"}},
      {[](ConfStateTest& t) { t.State<LoginConfState>(CONF_STATE_LOGIN)->LoginServer(); },
       CONF_STATE_LOGIN_FRONT_SERVER, {"a:LoginServer"}},
  };
  for (const Case& c : cases) {
    c.post(*this);
    // Must come after the post and before the drain, since the operation itself has just made its
    // own state current.
    controller.setCurState(c.at_delivery);
    log.clear();
    env.Drain();
    // The operation's own action call (if any) ran before; only delivery counts.
    EXPECT_EQ(log, c.expected) << "delivered to " << c.at_delivery;
  }
}

// Covers lookups and state changes with values that have no state object, then events for states
// whose sink was never set or was set to null.
TEST_F(ConfStateTest, OutOfRangeStatesAndMissingSinksDoNothingHarmful) {
  for (int value : {1, 10, 11, -1, 12, 1000}) {
    EXPECT_EQ(controller.getStateObj(static_cast<ConfStateEnum>(value)), nullptr) << value;
  }
  // Repeated lookups return the same object, so a sink installed through one lookup is still there
  // for the next.
  EXPECT_EQ(controller.getStateObj(CONF_STATE_LOGIN), controller.getStateObj(CONF_STATE_LOGIN));
  // A valid state other than the initial one, so that a refused change can be told from a reset to
  // CONF_STATE_NONE.
  controller.setCurState(CONF_STATE_SELECT_ROOM);
  for (int value : {11, 1, 10, -5, 99}) {
    controller.setCurState(static_cast<ConfStateEnum>(value));
    EXPECT_EQ(controller.getCurState(), CONF_STATE_SELECT_ROOM) << value;
  }
  // No sink anywhere: every code of every state is dropped without a call.
  for (ConfStateEnum state : {CONF_STATE_NONE, CONF_STATE_LOGIN, CONF_STATE_SELECT_ROOM, CONF_STATE_LOGIN_FRONT_SERVER,
                              CONF_STATE_STARTUP_ROOM, CONF_STATE_MAIN_ROOM, CONF_STATE_GROUP_ROOM,
                              CONF_STATE_SWITCH_GROUP, CONF_STATE_SWITCH_MAIN}) {
    // Runs one past 22, the highest code the tables use, so unassigned codes are tried as well.
    for (int code = 0; code <= 23; ++code) {
      Log got = Deliver(state, code);
      // rfind with position 0 tests for a prefix. Action lines are allowed because actions run
      // without a sink, as with code 2 in the login state; a line starting with "s:" would fail.
      for (const std::string& line : got) EXPECT_EQ(line.rfind("a:", 0), 0u) << state << "/" << code << " " << line;
    }
  }
  // Null sinks installed explicitly.
  State<LoginConfState>(CONF_STATE_LOGIN)->SetCallback(nullptr);
  // With a sink this code logs "s:OnLoginCanceled"; an explicit null behaves like a sink that was
  // never set.
  EXPECT_EQ(Deliver(CONF_STATE_LOGIN, 22), Log{});
}

// When the factory returns null, operations must leave the state, the log and the action pointer
// as they were.
TEST_F(ConfStateTest, StatesWithoutActionsIgnoreTheirOperations) {
  // The second controller shares the fixture's bus, so it gets a log of its own that the fixture's
  // actions and sinks never write to.
  Log own_log;
  Factory empty(own_log);
  empty.no_actions = true;
  ConfStateController bare(&env.bus, &empty);
  LoginSink sink(own_log);
  auto* login = static_cast<LoginConfState*>(bare.getStateObj(CONF_STATE_LOGIN));
  ASSERT_NE(login, nullptr);
  login->SetCallback(&sink);
  login->LoginServer();
  login->CancelLogin();
  // With an action, both calls would have made CONF_STATE_LOGIN current. Staying at NONE shows
  // that they give up before changing the state.
  EXPECT_EQ(bare.getCurState(), CONF_STATE_NONE);
  auto* main_room = static_cast<MainRoomConfState*>(bare.getStateObj(CONF_STATE_MAIN_ROOM));
  main_room->StartMainMeetingRoom();
  EXPECT_EQ(main_room->GetAction(), nullptr);
  // Exiting a meeting that never started must cope with the null action.
  main_room->ExitMainMeetingRoom();
  env.Drain();
  EXPECT_TRUE(own_log.empty());
}

// Destroys a controller while its event is still queued. The drain afterwards must not reach the
// deleted object.
TEST_F(ConfStateTest, DestroyedControllerGetsNoEvents) {
  InstallSinks();
  {
    Log other;
    Factory f(other);
    auto doomed = std::make_unique<ConfStateController>(&env.bus, &f);
    // Logs nothing inside the call, since the login action runs only on delivery. Any line in
    // `other` would therefore mean the event was handled after the reset.
    static_cast<LoginConfState*>(doomed->getStateObj(CONF_STATE_LOGIN))->LoginServer();
    doomed.reset();
    env.Drain();
    EXPECT_TRUE(other.empty());
  }
}

// Uses no fixture because the controller here needs a third argument, the processor manager, which
// is declared first so that it outlives the controller.
TEST(ConfStateDefaultsTest, ActionsGetTheProcessorOfTheirOwnState) {
  meetingtest::BusLoop env;
  EventProcessorMgr processors;
  Log log;
  Factory factory(log);
  ConfStateController controller(&env.bus, &factory, &processors);
  auto* login = static_cast<LoginConfState*>(controller.getStateObj(CONF_STATE_LOGIN));
  ASSERT_NE(login->GetLoginAction(), nullptr);
  EXPECT_EQ(login->GetLoginAction()->GetEventProcessor(), processors.GetEventProcessor(CONF_STATE_LOGIN));
  auto* main_room = static_cast<MainRoomConfState*>(controller.getStateObj(CONF_STATE_MAIN_ROOM));
  // The main room has no action before this call, so its processor can be checked only afterwards,
  // whereas the login action is already there.
  main_room->StartMainMeetingRoom();
  // The checked cast gives null if the state holds another kind of action, and the assertion below
  // stops the test before it is used. The pointer is valid only until ExitMainMeetingRoom deletes
  // the action.
  auto* action = dynamic_cast<CConfMainAction*>(main_room->GetAction());
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->GetEventProcessor(), processors.GetEventProcessor(CONF_STATE_MAIN_ROOM));
  main_room->ExitMainMeetingRoom();
  env.Drain();
}

// Without a factory the controller falls back on its built-in actions. They still support the
// state changes: entering the start-up state, going back to NONE on exit, and holding an action
// while a meeting runs.
TEST(ConfStateDefaultsTest, BuiltInActionsAreQuietShells) {
  meetingtest::BusLoop env;
  ConfStateController controller(&env.bus);
  auto* startup = static_cast<StartupRoomConfState*>(controller.getStateObj(CONF_STATE_STARTUP_ROOM));
  startup->StartupMeetingRoom();
  EXPECT_EQ(controller.getCurState(), CONF_STATE_STARTUP_ROOM);
  startup->ExitStartupMeetingRoom();
  EXPECT_EQ(controller.getCurState(), CONF_STATE_NONE);
  auto* main_room = static_cast<MainRoomConfState*>(controller.getStateObj(CONF_STATE_MAIN_ROOM));
  main_room->StartMainMeetingRoom();
  EXPECT_NE(main_room->GetAction(), nullptr);
  main_room->ExitMainMeetingRoom();
  // Nothing is compared after this drain; the test only needs the queued events to be delivered
  // without trouble when there are no sinks.
  env.Drain();
}

}  // namespace
