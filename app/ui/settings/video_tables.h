// The video size and quality tables the settings windows share, and the
// arithmetic on them: the local resolutions a camera may be set to, the
// nine resolutions offered for another participant's camera, the preset
// frame rate and bit rate of each video mode at each size, and the bit rate
// a size and frame rate call for.
//
//   auto rows = LocalResolutionRowsFor(config.dwVideoWidth);   // {0, 1} for 640
//   if (auto rate = BitrateFor(640, 480, 15)) param.nBitrate = *rate;   // 395676
//   ApplyBitrateLock(&param);                                  // encoder mode 1
//
// Plain functions over constant tables; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/models/params/av_param_objs.h"

namespace zvsettings {

// Video modes (videoModal) and the encoder modes the bit-rate lock stands for.
inline constexpr int32_t kModeBalanced = 0;  // 15 frames per second
inline constexpr int32_t kModeFluency = 1;   // 25
inline constexpr int32_t kModeClarity = 2;   // 10
inline constexpr int32_t kModeCustom = 3;    // the sliders decide
inline constexpr int32_t kEncoderModeLocked = 1;
inline constexpr int32_t kEncoderModeFree = 2;
// A bit rate from this value up is always sent locked.
inline constexpr int32_t kLockedBitrate = 128000;

// Sizes the bit-rate formula accepts; anything else keeps the old bit rate.
inline constexpr int32_t kMinVideoSide = 16;
inline constexpr int32_t kMaxVideoSide = 8192;

struct ResolutionRow {
  int32_t width;
  int32_t height;
  const char* title;
};

// The sizes of the local settings and the system settings windows.
inline constexpr std::array<ResolutionRow, 3> kLocalResolutions{{
    {352, 288, "352*288"},
    {640, 480, "640*480"},
    {1280, 720, "1280*720"},
}};

// The sizes offered for another participant's camera; row g is group g of
// the preset table.
inline constexpr std::array<ResolutionRow, 9> kRemoteResolutions{{
    {160, 120, "160 * 120"},
    {176, 144, "176 * 144"},
    {320, 240, "320 * 240"},
    {352, 288, "352 * 288"},
    {640, 480, "640 * 480"},
    {704, 576, "704 * 576"},
    {720, 576, "720 * 576"},
    {1280, 720, "1280 * 720"},
    {1920, 1080, "1920 * 1080"},
}};

struct PresetRow {
  int32_t width;
  int32_t height;
  int32_t mode;
  int32_t frameRate;
  int32_t bitrate;  // bits per second, before the tenth added on use
};

// Three rows per size, in the order fluency, clarity, balanced.
extern const std::array<PresetRow, 27> kPresets;

// Row indexes of the local table offered for a room whose widest video is
// `maxWidth`: none below 352, else rows 0 up to the last not wider.
std::vector<int32_t> LocalResolutionRowsFor(int64_t maxWidth);
// Row indexes of the remote table offered for an answer whose widest video
// is `maxWidth` (signed: a negative width offers none).
std::vector<int32_t> RemoteResolutionRowsFor(int64_t maxWidth);
// The last local row that fits within width x height, if any.
std::optional<int32_t> LocalRowWithin(int32_t width, int32_t height);
// The first remote row at least width x height, if any.
std::optional<int32_t> RemoteRowCovering(int32_t width, int32_t height);

struct Preset {
  int32_t frameRate;
  int32_t bitrate;  // with the tenth added
};
// The preset of `mode` at width x height: the first row of that size with
// that mode, else the size's third row; nothing for a size not in the table.
std::optional<Preset> PresetFor(int32_t width, int32_t height, int32_t mode);

// The bit rate for a size and frame rate: 10000 x fps x s^(ln 2 / ln 3),
// s = width x height / 76800, plus a tenth, each step truncated. Nothing for
// a side outside 16..8192, a negative frame rate or a result beyond 32 bits.
std::optional<int32_t> BitrateFor(int32_t width, int32_t height, int32_t frameRate);

// A tenth added to a table bit rate, truncated.
int32_t WithTenth(int32_t bitrate);

// Encoder mode 1 from 128000 bits per second up, 2 below.
int32_t EncoderModeFor(int32_t bitrate);
void ApplyBitrateLock(zvmodels::VideoParamObj* param);
// A preset mode becomes custom with the lock rule; a custom one is kept.
void ForceCustomMode(zvmodels::VideoParamObj* param);

}  // namespace zvsettings
