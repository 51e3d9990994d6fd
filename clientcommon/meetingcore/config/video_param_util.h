// The client's fixed ladder of camera resolutions and two helpers that bring
// a VideoParam onto it and into the camera's orientation.
//
// Each rung has a frame rate and a bit rate grown from 10000 bit/s per frame
// per second at 320 x 240 by the pixel count to the power log 2 / log 3.
//
// Thread safety: the table is built before main runs and never changes; the
// functions may be called from any thread.
#pragma once

#include "clientcommon/meetingcore/config/conf_records.h"

struct VideoDefaultParam {
  int nWidth;
  int nHeight;
  char szName[32];
  int nFrameRate;
  int nBitrate;
};

constexpr int g_paramsCount = 4;

class VideoParamUtil {
 public:
  static int GetDefaultParamsCount() { return g_paramsCount; }
  // The rung at `index`; an index outside 0..3 is logged and gives rung 0.
  static const VideoDefaultParam& GetDefaultParams(int index);
  // Replaces width and height by the last rung whose width is not above
  // the record's width (rung 0 for anything narrower than 640).
  static void CorrectVideoParamByWidth(VideoParam& param);
  // Vertical: portrait (width not above height); otherwise landscape.
  static void ReBuildVideoParam(VideoParam& param, bool vertical);
  // The bit rate of a rung of this size and frame rate.
  static int ComputeBitrate(int width, int height, int frame_rate);
};
