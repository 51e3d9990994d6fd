#include "clientcommon/meetingcore/steps/step_result_collect.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace meetingcore;

TEST(StepResultCollectTest, EveryStepHasItsName) {
  const struct {
    StepType type;
    const char* name;
  } cases[] = {
      {STEP_MEETING_FRONT, "meetingFront"},   {STEP_AUTH, "auth"},
      {STEP_MEETING_INSIDE, "meetingInside"}, {STEP_FRONT, "front"},
      {STEP_FRONT_CONNECT, "front_connect"},  {STEP_FRONT_USER, "front_user"},
      {STEP_FRONT_ROOM, "front_room"},        {STEP_FRONT_ROOM_LIST, "front_room_list"},
      {STEP_MEETING, "meeting"},              {STEP_MEETING_CONNECT, "meeting_connect"},
      {STEP_MEETING_LOGIN, "meeting_login"},  {STEP_MEETING_COMPLETE, "meeting_complete"},
      {STEP_MEDIA, "media"},                  {STEP_FILE_MGR, "file_mgr"},
      {STEP_WHITEBOARD, "whieteboard"},       {STEP_LOCAL_AUDIO, "local_audio"},
      {STEP_LOCAL_VIDEO, "local_video"},
  };
  for (const auto& c : cases) {
    ASSERT_NE(StepTypeNameW(c.type), nullptr);
    EXPECT_STREQ(StepTypeName(c.type), c.name);
    std::wstring wide(StepTypeNameW(c.type));
    EXPECT_EQ(std::string(wide.begin(), wide.end()), c.name);
  }
  EXPECT_EQ(StepTypeName(static_cast<StepType>(17)), nullptr);
  EXPECT_EQ(StepTypeName(static_cast<StepType>(-1)), nullptr);
}

class StepClockTest : public ::testing::Test {
 protected:
  StepClockTest() : collect([this] { return timeval{now, 0}; }) {}
  time_t now = 100;
  StepResultCollect collect;
};

TEST_F(StepClockTest, StartsAndCompletionsKeepTheLastStartEndAndResult) {
  // (operation, step, result, now) → the record afterwards; start = -1 means no record.
  struct Case {
    char op;  // 's' start, 'c' complete, 'a' add
    StepType step;
    int result;
    time_t at;
    bool has_record;
    int expect_result;
    time_t expect_start, expect_end;
  };
  const Case cases[] = {
      {'c', STEP_FRONT_USER, 7, 100, false, 0, 0, 0},      // completion before any start: ignored
      {'s', STEP_FRONT_USER, 0, 110, true, 0, 110, 0},
      {'c', STEP_FRONT_USER, -1, 115, true, -1, 110, 115},
      {'s', STEP_FRONT_USER, 0, 120, true, -1, 120, 0},     // restart: end cleared, old result kept
      {'c', STEP_FRONT_USER, 0, 130, true, 0, 120, 130},
      {'a', STEP_MEDIA, 0, 140, true, 0, 0, 0},             // add: a zeroed record
      {'c', STEP_MEDIA, 4098, 150, true, 4098, 0, 150},
  };
  for (const Case& c : cases) {
    now = c.at;
    if (c.op == 's') collect.StepStart(c.step);
    if (c.op == 'c') collect.StepComplete(c.step, c.result);
    if (c.op == 'a') {
      EXPECT_TRUE(collect.AddStep(c.step));
    }
    const StepResult* record = collect.GetStep(c.step);
    ASSERT_EQ(record != nullptr, c.has_record) << c.op << " at " << c.at;
    if (!record) continue;
    EXPECT_EQ(record->nResult, c.expect_result) << c.at;
    EXPECT_EQ(record->tvStart.tv_sec, c.expect_start) << c.at;
    EXPECT_EQ(record->tvEnd.tv_sec, c.expect_end) << c.at;
  }
  EXPECT_FALSE(collect.AddStep(STEP_MEDIA));
  EXPECT_EQ(collect.Steps().size(), 2u);
}

}  // namespace
