// Another participant's audio and video settings as the chair sees and
// changes them (RemoteAudioParamObj, RemoteVideoParamObj with one
// RemoteVideoParamItemObj per camera), filled from the core's
// RemoteAudioParam and RemoteVideoParam records by av_param_conversions.h;
// and small mirrors of further core records: a remote camera's control
// parameters, the server's audio and video mixing parameters and a video
// position of the recording layout.
//
// The remote settings window edits a copy and sends it back, so copy() is a
// full deep copy: every setting, every device and input name, each camera's
// own VideoParamObj (videoModal included; a copy that dropped it would send
// the participant back a different video mode than they had).
// Plain values; threads: whoever holds one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/models/params/av_param_objs.h"

namespace zvmodels {

struct RemoteAudioParamObj {
  AudioParamObj param;
  std::vector<std::string> lsPlayDevice;
  std::vector<std::string> lsCapDevice;

  RemoteAudioParamObj copy() const { return *this; }
  bool operator==(const RemoteAudioParamObj&) const = default;
};

// One camera of a remote user.
struct RemoteVideoParamItemObj {
  VideoParamObj param;
  std::string szCapDevice;
  std::vector<std::string> lsInput;

  bool operator==(const RemoteVideoParamItemObj&) const = default;
};

struct RemoteVideoParamObj {
  int32_t nMaxVideoWidth = 0;
  int32_t nMaxVideoHeight = 0;
  int32_t nMaxQuality = 0;
  int32_t nMaxBitrate = 0;
  int32_t nMaxFrameRate = 0;
  int32_t nIndexCur = 0;  // position of the current camera in lsVideoParam
  uint8_t bEnableQos = 0;
  std::vector<RemoteVideoParamItemObj> lsVideoParam;

  RemoteVideoParamObj copy() const { return *this; }
  bool operator==(const RemoteVideoParamObj&) const = default;
};

// Camera control of a remote user's camera.
struct RemoteCameraParamObj {
  int32_t nMediaID = 0;
  std::string strName;
  CameraParamObj param;

  bool operator==(const RemoteCameraParamObj&) const = default;
};

struct AudioMixParamObj {
  int32_t nEncoderID = 0;
  int32_t nFecType = 0;

  bool operator==(const AudioMixParamObj&) const = default;
};

struct VideoMixParamObj {
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nFrameRate = 0;
  int32_t nEncoderID = 0;
  int32_t nEncoderMode = 0;
  int32_t nBitrate = 0;
  int32_t nVBRQuality = 0;
  int32_t nKeyFrameInterval = 0;

  bool operator==(const VideoMixParamObj&) const = default;
};

// Where one user's video sits in the recording layout.
struct RecordVideoItemPosObj {
  uint64_t dwUserID = 0;
  uint8_t bMediaID = 0;
  uint8_t bPos = 0;

  bool operator==(const RecordVideoItemPosObj&) const = default;
};

}  // namespace zvmodels
