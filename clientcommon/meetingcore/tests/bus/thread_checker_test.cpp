// The debug-build check of "main thread only": a call from a worker is
// reported at the call.
#include "clientcommon/meetingcore/bus/thread_checker.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clientcommon/meetingcore/avdevice/av_data_container.h"
#include "clientcommon/meetingcore/calls/call_user_manager.h"
#include "clientcommon/meetingcore/filelist/file_notify_dispatcher.h"
#include "clientcommon/meetingcore/protocol/conf_msg_writer.h"
#include "clientcommon/meetingcore/state/conf_state_controller.h"
#include "clientcommon/meetingcore/state/conf_states.h"
#include "clientcommon/meetingcore/steps/step_result_collect.h"
#include "clientcommon/meetingcore/tests/support/bus_loop.h"
#include "clientcommon/meetingcore/users/user_manager.h"

namespace {

using meetingcore::ThreadChecker;

std::mutex g_mutex;
std::vector<std::string> g_reports;

void Record(const char* operation) {
  std::lock_guard<std::mutex> hold(g_mutex);
  g_reports.emplace_back(operation);
}

// Installs the recording handler for the test's lifetime.
class ThreadCheckerTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef NDEBUG
    GTEST_SKIP() << "the checks exist in debug builds only";
#endif
    g_reports.clear();
    previous_ = meetingcore::SetThreadCheckFailureHandler(&Record);
  }
  void TearDown() override { meetingcore::SetThreadCheckFailureHandler(previous_); }

  std::vector<std::string> Reports() {
    std::lock_guard<std::mutex> hold(g_mutex);
    return g_reports;
  }

  meetingcore::ThreadCheckFailureHandler previous_ = nullptr;
};

TEST_F(ThreadCheckerTest, BindsToTheFirstThreadAndRejectsOthers) {
  ThreadChecker checker;
  bool on_worker = true;
  std::thread([&] { on_worker = checker.CalledOnValidThread(); }).join();
  EXPECT_TRUE(on_worker) << "the first thread binds";
  EXPECT_FALSE(checker.CalledOnValidThread());
  checker.DetachFromThread();
  EXPECT_TRUE(checker.CalledOnValidThread());
  std::thread([&] { on_worker = checker.CalledOnValidThread(); }).join();
  EXPECT_FALSE(on_worker);
}

// The state machine in use on the test's thread; a worker that calls into
// it is reported at each call, naming the operation.
TEST_F(ThreadCheckerTest, StateMachineCalledFromAWorkerIsReported) {
  meetingtest::BusLoop env;
  ConfStateController controller(&env.bus);
  auto* login = static_cast<LoginConfState*>(controller.getStateObj(CONF_STATE_LOGIN));
  ASSERT_NE(login, nullptr);
  login->CancelLogin();
  env.Drain();
  EXPECT_TRUE(Reports().empty());

  std::thread([&] {
    controller.getStateObj(CONF_STATE_LOGIN);
    login->CancelLogin();
  }).join();
  // CancelLogin makes its state current: the controller reports too.
  EXPECT_EQ(Reports(), (std::vector<std::string>{"getStateObj", "CancelLogin", "setCurState"}));
  env.Drain();
}

// The room's record keepers and the request writer, in use on the test's
// thread, report a worker's call by the operation's name.
TEST_F(ThreadCheckerTest, RecordKeepersAndTheWriterCalledFromAWorkerAreReported) {
  CUserManager users;
  CCallUserManager calls;
  CConfMsgProcessor writer;
  RoomUserInfo user;
  user.dwUserID = 5;
  users.AddUser(user);
  calls.Init();
  writer.WriteInitComplete();
  ASSERT_TRUE(Reports().empty());

  std::thread([&] {
    users.RemoveUser(5);
    calls.AddCallUser(CallUserInfo{});
    writer.WriteInitComplete();
  }).join();
  EXPECT_EQ(Reports(), (std::vector<std::string>{"RemoveUser", "AddCallUser", "Write"}));
}

// The room's file-list fan-out, in use on the test's thread, reports a
// worker's registration or list change by the operation's name.
TEST_F(ThreadCheckerTest, FileListFanOutCalledFromAWorkerIsReported) {
  FileNotifyDispatcher files(nullptr);
  _GUID id{};
  files.OnDelFile(&id);
  ASSERT_TRUE(Reports().empty());

  std::thread([&] {
    files.AddNotify(nullptr);
    files.OnDelDir(&id);
  }).join();
  EXPECT_EQ(Reports(), (std::vector<std::string>{"AddNotify", "OnDelDir"}));
}

// The device holder and the step timing, in use on the test's thread,
// report a worker's change by the operation's name.
TEST_F(ThreadCheckerTest, DeviceHolderAndStepTimingCalledFromAWorkerAreReported) {
  CAvDataContainer devices;
  meetingcore::StepResultCollect steps;
  devices.CreateAudioComponent();
  steps.StepStart(meetingcore::STEP_FRONT);
  ASSERT_TRUE(Reports().empty());

  std::thread([&] {
    devices.ReleaseAllVideoDevice();
    steps.StepComplete(meetingcore::STEP_FRONT, 0);
  }).join();
  EXPECT_EQ(Reports(), (std::vector<std::string>{"ReleaseAllVideoDevice", "StepComplete"}));
}

// A copy of a manager is a new object: it may move to another thread and
// belongs to the thread that uses it first.
TEST_F(ThreadCheckerTest, ACopyBindsToItsOwnFirstThread) {
  CUserManager users;
  RoomUserInfo user;
  user.dwUserID = 5;
  users.AddUser(user);
  CUserManager copy = users;
  std::thread([&] {
    RoomUserInfo found;
    EXPECT_TRUE(copy.GetUser(5, found));
    copy.RemoveUser(5);
  }).join();
  EXPECT_TRUE(Reports().empty());
  RoomUserInfo found;
  EXPECT_TRUE(users.GetUser(5, found));
}

#ifndef NDEBUG
// Without a handler the fault stops the process at the call.
TEST(ThreadCheckerDeathTest, WithoutAHandlerTheProcessStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ThreadChecker checker;
        checker.CalledOnValidThread();
        std::thread([&] {
          if (!checker.CalledOnValidThread()) meetingcore::ReportThreadCheckFailure("Operation");
        }).join();
      },
      "Operation called off its thread");
}
#endif

}  // namespace
