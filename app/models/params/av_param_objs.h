// The user interface's copies of one camera's capture and encoding settings
// (VideoParamObj), of the audio devices and speech processing
// (AudioParamObj) and of a controllable camera's control line
// (CameraParamObj). The settings windows edit them; the conversions in
// av_param_conversions.h carry them to and from the core's VideoParam,
// AudioParam and CameraParam records.
//
// Plain values: copying one copies everything it holds. Flags are kept as
// the record's byte, so a value the core wrote survives a round trip.
// Threads: whoever holds one.
#pragma once

#include <cstdint>
#include <string>

namespace zvmodels {

struct VideoParamObj {
  int32_t nEncoderID = 0;
  int32_t nEncoderMode = 0;
  int32_t nFrameRate = 0;
  int32_t nVBRQuality = 0;
  int32_t nBitrate = 0;
  int32_t nKeyFrameInterval = 0;
  int32_t nCapDevIndex = 0;
  int32_t nWidth = 0;
  int32_t nHeigth = 0;
  int32_t nVideoInput = 0;
  int32_t nVideoStandand = 0;
  uint8_t bAutoAdjust = 0;
  uint8_t bDenoise = 0;
  uint8_t bShowSysTime = 0;
  uint8_t bShowUserName = 0;
  uint8_t bVSlip = 0;
  uint8_t bDefCamera = 0;
  int32_t videoModal = 0;

  // Every setting equal, compared in declaration order; false for no object.
  bool isEqual(const VideoParamObj* other) const { return other != nullptr && *this == *other; }
  bool operator==(const VideoParamObj&) const = default;
};

struct AudioParamObj {
  int32_t nCapDevIndex = 0;
  int32_t nPlayDevIndex = 0;
  int32_t nCapInput = 0;
  int32_t nCapVolume = 0;
  int32_t nPlayVolume = 0;
  uint8_t bCapVolumeAutoAdjust = 0;
  int32_t nEncoderID = 0;
  int32_t nAEC = 0;
  int32_t nANS = 0;
  int32_t nFEC = 0;
  int32_t nAGC = 0;
  int32_t nVAD = 0;
  uint8_t bAutoAdjust = 0;
  int32_t bAudioEngine = 0;
  std::string strLastCapDevName;
  std::string strLastPlayDevName;

  bool operator==(const AudioParamObj&) const = default;
};

struct CameraParamObj {
  int32_t nDevIndex = 0;
  int32_t nCameraType = 0;
  int32_t nControlPort = 0;
  int32_t nBaudRate = 0;
  int32_t nAddrCode = 0;

  bool operator==(const CameraParamObj&) const = default;
};

}  // namespace zvmodels
