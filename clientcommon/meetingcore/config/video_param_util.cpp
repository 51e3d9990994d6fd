/*
 * Builds a table of four landscape sizes with derived bit rates and fits a VideoParam to it.
 * CorrectVideoParamByWidth writes landscape sizes, so a portrait swap by ReBuildVideoParam has to
 * come after it.
 */
#include "clientcommon/meetingcore/config/video_param_util.h"

#include "clientcommon/meetingcore/config/config_log.h"

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <utility>

namespace {

VideoDefaultParam MakeRung(int width, int height, const char* name, int frame_rate) {
  VideoDefaultParam rung{width, height, {}, frame_rate, VideoParamUtil::ComputeBitrate(width, height, frame_rate)};
  std::snprintf(rung.szName, sizeof rung.szName, "%s", name);
  return rung;
}

const VideoDefaultParam g_params[g_paramsCount] = {
    MakeRung(352, 288, "352 * 288", 10),
    MakeRung(640, 480, "640 * 480", 20),
    MakeRung(1280, 720, "1280 * 720", 30),
    MakeRung(1920, 1080, "1920 * 1080", 30),
};

}  // namespace

int VideoParamUtil::ComputeBitrate(int width, int height, int frame_rate) {
  uint32_t pixels = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  // The divisor is log10(3), so tripling the pixels doubles the rate. For 640 x 480 at 20 frames
  // the pixel ratio is 4, the exponent about 1.26 and the result about 480000.
  double exponent = std::log10(pixels / 76800.0) / 0.47712125471966244;
  return static_cast<int>(frame_rate * 10000.0 * std::pow(2.0, exponent));
}

const VideoDefaultParam& VideoParamUtil::GetDefaultParams(int index) {
  if (index < 0 || index >= g_paramsCount) {
    meetingcore::ConfigLog("VideoParamUtil::GetDefaultParams index %d is out of range (0-%d).\n", index,
                           g_paramsCount - 1);
    return g_params[0];
  }
  return g_params[index];
}

void VideoParamUtil::CorrectVideoParamByWidth(VideoParam& param) {
  int chosen = 0;
  for (int i = 1; i < g_paramsCount; ++i) {
    // The last match wins, so the table must stay sorted by width: 1000 passes 640 but not 1280
    // and becomes 640 x 480.
    if (g_params[i].nWidth <= param.nWidth) chosen = i;
  }
  param.nWidth = g_params[chosen].nWidth;
  param.nHeigth = g_params[chosen].nHeight;
}

void VideoParamUtil::ReBuildVideoParam(VideoParam& param, bool vertical) {
  // Equal sides are never swapped; 1280 x 720 with vertical set becomes 720 x 1280.
  if (vertical ? param.nWidth > param.nHeigth : param.nWidth < param.nHeigth)
    std::swap(param.nWidth, param.nHeigth);
}
