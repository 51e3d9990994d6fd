// The automatic adjustment thresholds: built-in defaults and what
// "qos.data" in the data folder overrides.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "Client/public_zodivi/ZODivi/wmultiavmp/auto_adjust_param.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/tests/test_services.h"
#include "baselib/wfile_helpers.h"

using wmultiavmp::CAVAutoAdjustParam;

namespace {

// The thresholds are static members shared by the whole process, so the fixture resets them before
// and after each test and points ZORVEX_DATA_DIR at a new, empty folder.
class AutoAdjustParamTest : public testing::Test {
 protected:
  void SetUp() override {
    // A writable array is needed because mkdtemp replaces the X characters in place.
    char templ[] = "/tmp/mt_autoadjust_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    // The old value is copied into a string before setenv runs, since the pointer from getenv may
    // not survive the change.
    if (const char* old = getenv("ZORVEX_DATA_DIR")) old_ = old;
    setenv("ZORVEX_DATA_DIR", dir_.c_str(), 1);
    CAVAutoAdjustParam::InitParam();
    // Comes after InitParam, so the test starts from the built-in values whatever that call left
    // behind.
    CAVAutoAdjustParam::ResetToDefaults();
    mttest::LogCapture::Reset();
  }
  void TearDown() override {
    CAVAutoAdjustParam::ResetToDefaults();
    if (old_.empty()) {
      unsetenv("ZORVEX_DATA_DIR");
    } else {
      setenv("ZORVEX_DATA_DIR", old_.c_str(), 1);
    }
    WBASELIB::WRemoveDirectoryEx(dir_.c_str());
  }
  void Write(const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // LoadParam opens the file; trunc removes what an earlier Write left.
    std::ofstream(dir_ + "/qos.data", std::ios::binary | std::ios::trunc) << text;
  }

  std::string dir_, old_;
};

TEST_F(AutoAdjustParamTest, DefaultsWithoutAFile) {
  mttest::LogCapture log;
  // The folder is still empty here, so the load reports failure and the thresholds read below are
  // the built-in ones.
  EXPECT_FALSE(CAVAutoAdjustParam::LoadParam());
  EXPECT_TRUE(mttest::LogCapture::Contains("not found, built-in thresholds used"));
  struct Row {
    const char* name;
    double audio, video;
  } rows[] = {
      {"autoadjust", double(CAVAutoAdjustParam::m_nAudioAutoAdjust), double(CAVAutoAdjustParam::m_nVideoAutoAdjust)},
      {"fecplr", double(CAVAutoAdjustParam::m_AudioGoodCond.fecplr), double(CAVAutoAdjustParam::m_VideoGoodCond.fecplr)},
      {"plr", double(CAVAutoAdjustParam::m_AudioGoodCond.plr), double(CAVAutoAdjustParam::m_VideoGoodCond.plr)},
      {"bovr", double(CAVAutoAdjustParam::m_AudioGoodCond.bovr), double(CAVAutoAdjustParam::m_VideoGoodCond.bovr)},
      {"bfecplr", double(CAVAutoAdjustParam::m_AudioGoodCond.bfecplr),
       double(CAVAutoAdjustParam::m_VideoGoodCond.bfecplr)},
      {"bplr", double(CAVAutoAdjustParam::m_AudioGoodCond.bplr), double(CAVAutoAdjustParam::m_VideoGoodCond.bplr)},
      {"goodcount", double(CAVAutoAdjustParam::m_AudioGoodCond.goodcount),
       double(CAVAutoAdjustParam::m_VideoGoodCond.goodcount)},
      {"cpu", double(CAVAutoAdjustParam::m_AudioGoodCond.cpu), double(CAVAutoAdjustParam::m_VideoGoodCond.cpu)},
      {"upscale", CAVAutoAdjustParam::m_AudioGoodCond.upscale, CAVAutoAdjustParam::m_VideoGoodCond.upscale},
      {"bad bovr", double(CAVAutoAdjustParam::m_AudioBadCond.bovr), double(CAVAutoAdjustParam::m_VideoBadCond.bovr)},
      {"badcount", double(CAVAutoAdjustParam::m_AudioBadCond.badcount),
       double(CAVAutoAdjustParam::m_VideoBadCond.badcount)},
      {"downscale", CAVAutoAdjustParam::m_AudioBadCond.downscale, CAVAutoAdjustParam::m_VideoBadCond.downscale},
  };
  // Matched to rows by position, audio first and video second: index 7 is cpu with 100 and 80. A
  // new row needs its pair at the same place in both tables.
  const double want[][2] = {{1, 1}, {0, 0}, {10, 10}, {0, 0}, {2, 2}, {15, 15},
                            {5, 5}, {100, 80}, {1.0, 1.1}, {25, 25}, {2, 1}, {1.0, 0.5}};
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_DOUBLE_EQ(rows[i].audio, want[i][0]);
    EXPECT_DOUBLE_EQ(rows[i].video, want[i][1]);
  }
}

// Loads two partial files and checks both the values they set and neighbours they leave out, in
// the same section and in the other medium.
TEST_F(AutoAdjustParamTest, FileOverridesOnlyWhatItHolds) {
  mttest::LogCapture log;
  Write("<?xml version=\"1.0\"?><root><audio><goodcond><plr>20</plr></goodcond></audio></root>");
  ASSERT_TRUE(CAVAutoAdjustParam::LoadParam());
  EXPECT_EQ(CAVAutoAdjustParam::m_AudioGoodCond.plr, 20);
  EXPECT_EQ(CAVAutoAdjustParam::m_VideoGoodCond.plr, 10);
  EXPECT_EQ(CAVAutoAdjustParam::m_AudioGoodCond.bplr, 15);
  EXPECT_EQ(CAVAutoAdjustParam::m_nAudioAutoAdjust, 1);
  EXPECT_TRUE(mttest::LogCapture::Contains("INF:CAVAutoAdjustParam::LoadParam Audio:bAuto[1]"));

  // Without this reset the audio plr of 20 from the first file would stay, as a load leaves alone
  // what its file does not mention.
  CAVAutoAdjustParam::ResetToDefaults();
  Write("<root><audio><autoadjust>0</autoadjust></audio><video><goodcond><upscale>1.25</upscale>"
        "<cpu>abc</cpu></goodcond><badcond><badcount>3</badcount><downscale>0.25</downscale></badcond>"
        "</video></root>");
  ASSERT_TRUE(CAVAutoAdjustParam::LoadParam());
  EXPECT_EQ(CAVAutoAdjustParam::m_nAudioAutoAdjust, 0);
  EXPECT_DOUBLE_EQ(CAVAutoAdjustParam::m_VideoGoodCond.upscale, 1.25);
  // The text abc becomes 0 and replaces the default of 80; it does not leave the default standing.
  EXPECT_EQ(CAVAutoAdjustParam::m_VideoGoodCond.cpu, 0);  // not a number
  EXPECT_EQ(CAVAutoAdjustParam::m_VideoBadCond.badcount, 3);
  EXPECT_DOUBLE_EQ(CAVAutoAdjustParam::m_VideoBadCond.downscale, 0.25);
  // The first file's section had no cpu and this one sets it for video only, so audio keeps 100.
  EXPECT_EQ(CAVAutoAdjustParam::m_AudioGoodCond.cpu, 100);
}

// Several texts carry a value that would show if it were applied: plr 20 in the truncated one,
// autoadjust 0 under the wrong root, nan for upscale. The checks below read just these three
// thresholds.
TEST_F(AutoAdjustParamTest, BadFilesChangeNothing) {
  struct Case {
    const char* name;
    std::string text;
    const char* line;
  } cases[] = {
      {"truncated", "<root><audio><goodcond><plr>20</plr></goodc", "thresholds unchanged"},
      {"no root", "<cfg><audio><autoadjust>0</autoadjust></audio></cfg>", "has no root"},
      {"nested too deep", "<root><audio><goodcond><plr><x><y>1</y></x></plr></goodcond></audio></root>",
       "thresholds unchanged"},
      {"stack bomb", std::string(100000, '<'), "thresholds unchanged"},
      {"oversized", "<root>" + std::string(40000, ' ') + "</root>", "is larger than"},
      {"NaN scale", "<root><video><goodcond><upscale>nan</upscale></goodcond></video></root>", "is not a number"},
  };
  // The thresholds are not reset between cases, so a change made by one would also fail those
  // after it; the trace names the case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mttest::LogCapture log;
    // Clears the lines of the case before, because several cases expect the same "thresholds
    // unchanged" text and an old line would satisfy the check.
    mttest::LogCapture::Reset();
    Write(c.text);
    // The return value is left unchecked; a case is judged by the thresholds and the logged line.
    CAVAutoAdjustParam::LoadParam();
    EXPECT_EQ(CAVAutoAdjustParam::m_nAudioAutoAdjust, 1);
    EXPECT_EQ(CAVAutoAdjustParam::m_AudioGoodCond.plr, 10);
    EXPECT_DOUBLE_EQ(CAVAutoAdjustParam::m_VideoGoodCond.upscale, 1.1);
    EXPECT_TRUE(mttest::LogCapture::Contains(c.line));
  }
}

}  // namespace
