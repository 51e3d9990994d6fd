// The reply deadline of the actions: its expiry arrives on the main loop,
// and a cancel or a new deadline wins over an expiry already on its way.
#include "clientcommon/meetingcore/actions/reply_timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "clientcommon/meetingcore/bus/msg_ids.h"
#include "clientcommon/meetingcore/tests/support/bus_loop.h"

namespace {

using namespace std::chrono_literals;

TEST(ReplyTimerTest, ExpiresOnceOnTheMainLoop) {
  meetingtest::BusLoop loop;
  int fired = 0;
  std::thread::id where;
  meetingcore::ReplyTimer timer(&loop.bus, [&] {
    ++fired;
    where = std::this_thread::get_id();
  });
  timer.Arm(20);
  EXPECT_TRUE(timer.Armed());
  ASSERT_TRUE(loop.PumpUntil([&] { return fired == 1; }));
  EXPECT_EQ(where, std::this_thread::get_id());
  EXPECT_FALSE(timer.Armed());
  loop.PumpUntil([] { return false; }, 60ms);
  EXPECT_EQ(fired, 1);
}

TEST(ReplyTimerTest, ACancelOrANewDeadlineWinsOverAPostedExpiry) {
  meetingtest::BusLoop loop;
  int fired = 0;
  meetingcore::ReplyTimer timer(&loop.bus, [&] { ++fired; });
  // Let the expiry be posted, then cancel before the loop delivers it.
  timer.Arm(1);
  std::this_thread::sleep_for(30ms);
  timer.Cancel();
  loop.PumpUntil([] { return false; }, 60ms);
  EXPECT_EQ(fired, 0);
  // Posted, then re-armed far away: the stale expiry is dropped.
  timer.Arm(1);
  std::this_thread::sleep_for(30ms);
  timer.Arm(60000);
  loop.PumpUntil([] { return false; }, 60ms);
  EXPECT_EQ(fired, 0);
  EXPECT_TRUE(timer.Armed());
}

TEST(ReplyTimerTest, OtherTimerMessagesAreNotTaken) {
  meetingtest::BusLoop loop;
  int fired = 0;
  meetingcore::ReplyTimer timer(&loop.bus, [&] { ++fired; });
  timer.Arm(60000);
  EXPECT_FALSE(timer.handleMsg(nullptr));
  HandlerMsg other{meetingcore::kMsgTimer, 7, 1, 0};
  EXPECT_FALSE(timer.handleMsg(&other));
  EXPECT_EQ(fired, 0);
}

}  // namespace
