/*
 * Holds the preset table and the functions that pick rows from it and from the two resolution
 * tables, or compute a bit rate directly. Both the presets and the formula pass through WithTenth,
 * so the rates they return already include the extra tenth. The lock functions then derive a
 * parameter object's encoder mode from its bit rate. Nothing here keeps state between calls, but
 * the lookups depend on the order of the table rows.
 */
#include "app/ui/settings/video_tables.h"

#include <cmath>
#include <limits>

namespace zvsettings {

// PresetFor steps through this in threes, so the rows of one size must stay together with the
// balanced one last.
const std::array<PresetRow, 27> kPresets{{
    {160, 120, kModeFluency, 25, 104000},    {160, 120, kModeClarity, 10, 41000},
    {160, 120, kModeBalanced, 15, 62000},    {176, 144, kModeFluency, 25, 124000},
    {176, 144, kModeClarity, 10, 49000},     {176, 144, kModeBalanced, 15, 74000},
    {320, 240, kModeFluency, 25, 250000},    {320, 240, kModeClarity, 10, 100000},
    {320, 240, kModeBalanced, 15, 150000},   {352, 288, kModeFluency, 25, 297000},
    {352, 288, kModeClarity, 10, 119000},    {352, 288, kModeBalanced, 15, 178000},
    {640, 480, kModeFluency, 25, 599000},    {640, 480, kModeClarity, 10, 239000},
    {640, 480, kModeBalanced, 15, 359000},   {704, 576, kModeFluency, 25, 714000},
    {704, 576, kModeClarity, 10, 285000},    {704, 576, kModeBalanced, 15, 428000},
    {720, 576, kModeFluency, 25, 724000},    {720, 576, kModeClarity, 10, 289000},
    {720, 576, kModeBalanced, 15, 434000},   {1280, 720, kModeFluency, 25, 1199000},
    {1280, 720, kModeClarity, 10, 479000},   {1280, 720, kModeBalanced, 15, 719000},
    {1920, 1080, kModeFluency, 25, 2000000}, {1920, 1080, kModeClarity, 10, 800000},
    {1920, 1080, kModeBalanced, 15, 1200000},
}};

namespace {

template <size_t N>
std::vector<int32_t> RowsUpTo(const std::array<ResolutionRow, N>& table, int64_t maxWidth) {
  std::vector<int32_t> rows;
  // Stops at the first row that is too wide, so the table must be sorted by ascending width; a
  // narrower row after a wider one would be lost.
  for (size_t i = 0; i < N && table[i].width <= maxWidth; ++i) rows.push_back(static_cast<int32_t>(i));
  return rows;
}

}  // namespace

std::vector<int32_t> LocalResolutionRowsFor(int64_t maxWidth) {
  if (maxWidth < kLocalResolutions[0].width) return {};
  return RowsUpTo(kLocalResolutions, maxWidth);
}

std::vector<int32_t> RemoteResolutionRowsFor(int64_t maxWidth) { return RowsUpTo(kRemoteResolutions, maxWidth); }

std::optional<int32_t> LocalRowWithin(int32_t width, int32_t height) {
  std::optional<int32_t> found;
  for (size_t i = 0; i < kLocalResolutions.size(); ++i) {
    // Keeps overwriting the result, so the last fitting row wins; as the rows grow in both
    // directions, that is the largest.
    if (kLocalResolutions[i].width <= width && kLocalResolutions[i].height <= height) found = static_cast<int32_t>(i);
  }
  return found;
}

std::optional<int32_t> RemoteRowCovering(int32_t width, int32_t height) {
  for (size_t i = 0; i < kRemoteResolutions.size(); ++i) {
    if (kRemoteResolutions[i].width >= width && kRemoteResolutions[i].height >= height) return static_cast<int32_t>(i);
  }
  return std::nullopt;
}

// Multiples of ten gain exactly a tenth, such as 104000 to 114400; otherwise the fraction is cut
// off. The sum must fit in 32 bits, which BitrateFor checks before calling.
int32_t WithTenth(int32_t bitrate) { return static_cast<int32_t>(bitrate + (bitrate * 10.0) / 100.0); }

std::optional<Preset> PresetFor(int32_t width, int32_t height, int32_t mode) {
  const PresetRow* group = nullptr;
  for (size_t i = 0; i < kPresets.size(); i += 3) {
    if (kPresets[i].width == width && kPresets[i].height == height) group = &kPresets[i];
  }
  if (group == nullptr) return std::nullopt;
  // The third row is the answer unless a mode matches, so custom mode at 352 x 288 gets 15 frames
  // and 178000 plus a tenth, 195800.
  const PresetRow* row = &group[2];
  for (int i = 0; i < 3; ++i) {
    if (group[i].mode == mode) {
      row = &group[i];
      break;
    }
  }
  return Preset{row->frameRate, WithTenth(row->bitrate)};
}

std::optional<int32_t> BitrateFor(int32_t width, int32_t height, int32_t frameRate) {
  // This has to come before the multiplication: at most 8192 x 8192 = 67108864 fits in an int, and
  // at least 16 x 16 keeps the logarithm's argument above zero.
  if (width < kMinVideoSide || width > kMaxVideoSide || height < kMinVideoSide || height > kMaxVideoSide) {
    return std::nullopt;
  }
  if (frameRate < 0) return std::nullopt;
  const float s = static_cast<float>(width * height) / 76800.0f;
  // Dividing by ln 3 makes this the base-3 logarithm of s, so three times the area doubles the bit
  // rate.
  const double e = std::log(static_cast<double>(s)) / 1.0986122886681098;
  const double raw = std::pow(2.0, e) * 10000.0 * frameRate;
  // The limit is divided by 1.1 to leave room for the tenth added next. The negated comparison
  // would also refuse a NaN.
  if (!(raw < static_cast<double>(std::numeric_limits<int32_t>::max()) / 1.1)) return std::nullopt;
  return WithTenth(static_cast<int32_t>(raw));
}

int32_t EncoderModeFor(int32_t bitrate) { return bitrate >= kLockedBitrate ? kEncoderModeLocked : kEncoderModeFree; }

// Reads nBitrate as it stands, so set the bit rate first.
void ApplyBitrateLock(zvmodels::VideoParamObj* param) { param->nEncoderMode = EncoderModeFor(param->nBitrate); }

void ForceCustomMode(zvmodels::VideoParamObj* param) {
  // Once a parameter is custom, further calls change nothing, even after a new bit rate;
  // ApplyBitrateLock is the call that refreshes the encoder mode then.
  if (param->videoModal == kModeCustom) return;
  param->videoModal = kModeCustom;
  ApplyBitrateLock(param);
}

}  // namespace zvsettings
