/*
 * Pins down the ladder of default video sizes and the two functions that adjust a VideoParam in
 * place. The expected ladder is written out as literals, so a change to a rung has to be made here
 * too.
 */
#include "clientcommon/meetingcore/config/video_param_util.h"

#include <gtest/gtest.h>

#include <string>

#include "clientcommon/meetingcore/tests/config/config_test_support.h"

namespace {

TEST(VideoParamUtil, LadderHasItsExactBitRates) {
  struct Row {
    int width, height;
    const char* name;
    int frame_rate, bitrate;
  };
  const Row rows[] = {
      {352, 288, "352 * 288", 10, 119144},
      {640, 480, "640 * 480", 20, 479609},
      {1280, 720, "1280 * 720", 30, 1438827},
      {1920, 1080, "1920 * 1080", 30, 2400000},
  };
  ASSERT_EQ(VideoParamUtil::GetDefaultParamsCount(), 4);
  for (int i = 0; i < 4; ++i) {
    const VideoDefaultParam& p = VideoParamUtil::GetDefaultParams(i);
    EXPECT_EQ(p.nWidth, rows[i].width) << i;
    EXPECT_EQ(p.nHeight, rows[i].height) << i;
    EXPECT_STREQ(p.szName, rows[i].name) << i;
    EXPECT_EQ(p.nFrameRate, rows[i].frame_rate) << i;
    EXPECT_EQ(p.nBitrate, rows[i].bitrate) << i;
  }
}

TEST(VideoParamUtil, IndexOutOfRangeGivesTheFirstRung) {
  // With four rungs, 4 is the first index past the end. Each bad index must also log one line, so
  // the capture starts before both calls.
  configtest::LogCapture log;
  EXPECT_EQ(VideoParamUtil::GetDefaultParams(4).nWidth, 352);
  EXPECT_EQ(VideoParamUtil::GetDefaultParams(-1).nWidth, 352);
  EXPECT_EQ(log.Lines().size(), 2u);
}

TEST(VideoParamUtil, WidthPicksTheRung) {
  struct Case {
    int width, height, want_width, want_height;
  };
  // The widest rung not wider than the request wins and the height plays no part: 1919 drops to
  // 1280, and 640x1 becomes 640x480. Widths below 352, zero and negative included, get the first
  // rung.
  const Case cases[] = {
      {1280, 1024, 1280, 720}, {800, 600, 640, 480},    {639, 360, 352, 288},  {3840, 2160, 1920, 1080},
      {100, 100, 352, 288},    {0, 0, 352, 288},        {-5, 10, 352, 288},    {640, 1, 640, 480},
      {1919, 1080, 1280, 720}, {1920, 1, 1920, 1080},   {352, 288, 352, 288},
  };
  for (const Case& k : cases) {
    VideoParam v;
    v.nWidth = k.width;
    v.nHeigth = k.height;
    // No rung has this rate, so it shows that only the size is replaced.
    v.nBitrate = 123;
    VideoParamUtil::CorrectVideoParamByWidth(v);
    EXPECT_EQ(v.nWidth, k.want_width) << k.width << "x" << k.height;
    EXPECT_EQ(v.nHeigth, k.want_height) << k.width << "x" << k.height;
    EXPECT_EQ(v.nBitrate, 123);
  }
}

TEST(VideoParamUtil, OrientationFollowsTheCamera) {
  struct Case {
    bool vertical;
    int width, height, want_width, want_height;
  };
  // Sides are swapped only when the longer one is on the wrong axis, so a size already turned
  // correctly and a square stay as they are.
  const Case cases[] = {
      {true, 640, 480, 480, 640},  {true, 480, 640, 480, 640},  {false, 480, 640, 640, 480},
      {false, 640, 480, 640, 480}, {true, 500, 500, 500, 500},  {false, 500, 500, 500, 500},
  };
  for (const Case& k : cases) {
    VideoParam v;
    v.nWidth = k.width;
    v.nHeigth = k.height;
    VideoParamUtil::ReBuildVideoParam(v, k.vertical);
    EXPECT_EQ(v.nWidth, k.want_width) << k.vertical << " " << k.width << "x" << k.height;
    EXPECT_EQ(v.nHeigth, k.want_height);
  }
}

}  // namespace
