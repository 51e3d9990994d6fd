/*
 * Pins the numbers and boundaries of the shared video tables: the bit-rate formula, the 128000
 * lock, the presets and the choice of resolution rows. Most tests run a small table of cases
 * through one function, with inputs on both sides of a limit. Expected values are written out
 * instead of recomputed, so a change in rounding or in a table row shows up as a failure.
 */
#include "app/ui/settings/video_tables.h"

#include <gtest/gtest.h>

#include <vector>

namespace zvsettings {
namespace {

TEST(VideoTables, BitRateFollowsTheSizeAndFrameRateFormulaWithATenthAdded) {
  struct Case {
    int32_t w, h, fps;
    int32_t expected;
  } cases[] = {
      {640, 480, 15, 395676},
      {352, 288, 25, 327647},
      {320, 240, 0, 0},
      // s = 1: 10000 per frame, plus a tenth.
      {320, 240, 10, 110000},
  };
  for (const Case& c : cases) {
    auto rate = BitrateFor(c.w, c.h, c.fps);
    ASSERT_TRUE(rate) << c.w << "x" << c.h;
    EXPECT_EQ(*rate, c.expected) << c.w << "x" << c.h << "@" << c.fps;
  }
}

TEST(VideoTables, SizesTheFormulaCannotTakeAreRefused) {
  // 0 and negatives would take the logarithm of nothing; 70000 squared
  // overflows 32 bits; a huge frame rate would overflow the result.
  struct Case {
    int32_t w, h, fps;
  } cases[] = {{0, 480, 15},  {-1, 480, 15},  {70000, 70000, 15}, {640, 0, 15},
               {15, 480, 15}, {8193, 480, 15}, {640, 480, -1},    {8192, 8192, 1000000}};
  for (const Case& c : cases) EXPECT_FALSE(BitrateFor(c.w, c.h, c.fps)) << c.w << "x" << c.h << "@" << c.fps;
  // Both ends of the side range are themselves accepted.
  EXPECT_TRUE(BitrateFor(16, 16, 15));
  EXPECT_TRUE(BitrateFor(8192, 8192, 30));
}

TEST(VideoTables, TheLockComesOnAt128000) {
  EXPECT_EQ(EncoderModeFor(127999), kEncoderModeFree);
  EXPECT_EQ(EncoderModeFor(128000), kEncoderModeLocked);
  zvmodels::VideoParamObj preset;
  preset.videoModal = kModeFluency;
  preset.nBitrate = 127999;
  // The preset's own encoder mode plays no part: one bit below the limit gives free, the limit
  // itself gives locked.
  ForceCustomMode(&preset);
  EXPECT_EQ(preset.videoModal, kModeCustom);
  EXPECT_EQ(preset.nEncoderMode, kEncoderModeFree);
  preset.videoModal = kModeBalanced;
  preset.nBitrate = 128000;
  ForceCustomMode(&preset);
  EXPECT_EQ(preset.nEncoderMode, kEncoderModeLocked);
  // A custom mode keeps the encoder mode it was stored with.
  zvmodels::VideoParamObj custom;
  custom.videoModal = kModeCustom;
  custom.nBitrate = 500000;
  custom.nEncoderMode = kEncoderModeFree;
  ForceCustomMode(&custom);
  EXPECT_EQ(custom.nEncoderMode, kEncoderModeFree);
}

TEST(VideoTables, PresetsAreTheTableValuesPlusATenth) {
  struct Case {
    int32_t w, h, mode;
    int32_t fps, bitrate;
  } cases[] = {
      {640, 480, kModeFluency, 25, 658900},   {640, 480, kModeClarity, 10, 262900},
      {640, 480, kModeBalanced, 15, 394900},  {160, 120, kModeFluency, 25, 114400},
      {1920, 1080, kModeBalanced, 15, 1320000},
      // No row of mode 3: the size's third row.
      {352, 288, kModeCustom, 15, 195800},
  };
  for (const Case& c : cases) {
    auto preset = PresetFor(c.w, c.h, c.mode);
    ASSERT_TRUE(preset);
    EXPECT_EQ(preset->frameRate, c.fps) << c.w << " mode " << c.mode;
    EXPECT_EQ(preset->bitrate, c.bitrate) << c.w << " mode " << c.mode;
  }
  // There is no nearest-size fallback: a size without an exact match has no preset.
  EXPECT_FALSE(PresetFor(800, 600, kModeFluency));
  // Every row: a frame rate that matches its mode.
  for (const PresetRow& row : kPresets) {
    const int32_t fps = row.mode == kModeFluency ? 25 : row.mode == kModeClarity ? 10 : 15;
    EXPECT_EQ(row.frameRate, fps);
  }
}

TEST(VideoTables, LocalResolutionsOfferedUpToTheRoomsWidth) {
  struct Case {
    int64_t width;
    // The limit is inclusive: 1279 stops after 640, and 1280 adds the third row.
    std::vector<int32_t> rows;
  } cases[] = {{351, {}}, {352, {0}}, {640, {0, 1}}, {1279, {0, 1}}, {1280, {0, 1, 2}},
               {1920, {0, 1, 2}}, {0, {}}, {-1, {}}};
  for (const Case& c : cases) EXPECT_EQ(LocalResolutionRowsFor(c.width), c.rows) << c.width;
}

TEST(VideoTables, RemoteResolutionsOfferedUpToTheAnswersWidth) {
  struct Case {
    int64_t width;
    size_t count;
  } cases[] = {{159, 0}, {160, 1}, {1279, 7}, {1280, 8}, {1920, 9}, {-1, 0}, {70000, 9}};
  for (const Case& c : cases) {
    const std::vector<int32_t> rows = RemoteResolutionRowsFor(c.width);
    ASSERT_EQ(rows.size(), c.count) << c.width;
    // The rows must be an unbroken run from 0, so a position in the offered list is also the table
    // index.
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], static_cast<int32_t>(i));
  }
}

TEST(VideoTables, ASizeMapsToTheRowThatFitsOrCoversIt) {
  // 720 x 576 is too small both ways, so the first covering row is 1280 x 720. The local lookup
  // goes the other way and settles for the largest row that fits inside.
  EXPECT_EQ(RemoteRowCovering(800, 600), 7);  // 1280 x 720
  EXPECT_EQ(RemoteRowCovering(640, 480), 4);
  EXPECT_FALSE(RemoteRowCovering(4000, 3000));
  EXPECT_EQ(LocalRowWithin(800, 600), 1);  // 640 x 480
  EXPECT_EQ(LocalRowWithin(1280, 720), 2);
  EXPECT_FALSE(LocalRowWithin(320, 240));
  EXPECT_FALSE(LocalRowWithin(-1, -1));
}

}  // namespace
}  // namespace zvsettings
