// VideoDeviceAdaptor: the windows' way to one of the meeting's cameras,
// chosen by its position in the meeting's list of cameras. The permission
// check and the settings windows count the cameras, read their names and
// map a list position to the camera's device id; capture start and stop
// with a parameter object, data sinks, text overlays, colour and input
// controls and external samples are offered too.
//
// Video_CapEnc_ParamObj (with Video_Capture_ParamObj and
// Video_Encoder_ParamObj) mirrors the Video_Param record; the encoder
// record's fields beyond the first seven are not carried (0 towards the
// component).
//
// Like the other component adaptors it holds a reference of its own and
// re-checks on every call that the meeting still has that camera; after
// the meeting let it go calls are refused (0; 1 for stopCapture and the
// sink operations, which report "nothing done").
//
// Threads: main thread; the component locks inside.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/adaptors/media/held_component.h"
#include "Client/public_zodivi/include/zodivi/ivideo_device.h"

class IVideoDataSink;

namespace zvadaptors {

struct Video_Capture_ParamObj {
  int32_t nCapDevIndex = 0;
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nFrameRate = 0;
  int32_t nVideoInputIndex = 0;
  int32_t nVideoStandand = 0;
  bool bVideoDenoise = false;
  bool bVFlip = false;
  int32_t nVideoCsp = 0;
};

struct Video_Encoder_ParamObj {
  int32_t nEncoderID = 0;
  int32_t nEncoderMode = 0;
  int32_t nFrameRate = 0;
  int32_t nVBRQuality = 0;
  int32_t nQuality = 0;
  int32_t nBitRate = 0;
  int32_t nKeyFrameInterval = 0;
};

struct Video_CapEnc_ParamObj {
  Video_Capture_ParamObj videoCaptureParamObj;
  Video_Encoder_ParamObj videoEncoderParamObj;
};

// An object that offers an encoded-video sink.
class IVideoDataSinkOwner {
 public:
  virtual ~IVideoDataSinkOwner() = default;
  virtual IVideoDataSink* getVideoDataSink() = 0;
};

class VideoDeviceAdaptor {
 public:
  using Lookup = HeldComponent<IVideoDevice>::Lookup;
  // At most this many cameras are read when mapping positions to ids.
  static constexpr int kMaxCameraRecords = 12;

  // The camera at `index` of the meeting's list; null when there is none.
  static std::unique_ptr<VideoDeviceAdaptor> initWithIndex(uint64_t index);
  // Over a camera found by `lookup`; null when none.
  static std::unique_ptr<VideoDeviceAdaptor> initWithLookup(Lookup lookup);
  ~VideoDeviceAdaptor() = default;
  VideoDeviceAdaptor(const VideoDeviceAdaptor&) = delete;
  VideoDeviceAdaptor& operator=(const VideoDeviceAdaptor&) = delete;

  // The two conversions of the parameter operations.
  static Video_Param Video_CapEnc_ParamObjToVideo_CapEnc_Param(const Video_CapEnc_ParamObj& obj);
  static void Video_CapEnc_ParamToVideo_CapEnc_ParamObj(const Video_Param& param, Video_CapEnc_ParamObj* obj);

  int64_t getCapDevicesCount();
  // At most 255 bytes of UTF-8, cut on a character boundary; empty when the
  // component wrote none. `size` is not used.
  int64_t getCapDeviceInfo(int32_t index, std::string* name, int32_t size);
  // The device id of the camera at list position `index`; -1 outside the
  // list (or beyond its first 12) and without a camera.
  int64_t GetCapDeviceIDByIndex(int64_t index);
  int64_t startCapture(const Video_CapEnc_ParamObj& param);
  int64_t stopCapture();
  int64_t addDataSink(IVideoDataSinkOwner* sink, uint64_t userData);
  int64_t removeDataSink(IVideoDataSinkOwner* sink);
  int64_t setParam(const Video_CapEnc_ParamObj& param);
  int64_t getParam(Video_CapEnc_ParamObj* param);
  int64_t showPropertyPage(void* wnd);
  int64_t showConfigPage(void* wnd);
  int64_t showCrossbar(void* wnd);
  int64_t getVideoInputCount();
  // `inputType` in-out: its low 32 bits go in, the answer comes back
  // sign-extended.
  int64_t getVideoInputInfo(int32_t index, std::string* inputName, int32_t size, int64_t* inputType);
  int64_t getVideoColor(int32_t property, int64_t* value);
  int64_t setVideoColor(int32_t property, int64_t value);
  int64_t setVideoInput(uint32_t input, int32_t type, bool inputByIndex);
  // Texts keep at most 255 characters.
  int64_t setText(const std::string& text);
  int64_t setText2(const std::string& text, uint64_t color, int32_t num, int32_t den, int32_t xPos, int32_t yPos);
  int64_t setText3(int32_t textIndex, const std::string& text, uint64_t color, int32_t num, int32_t den,
                   int32_t xPos, int32_t yPos);
  int64_t enable(bool on);
  int64_t writeVideoSample(double timeStamp, uint8_t* buffer, int64_t bufferSize);

 private:
  explicit VideoDeviceAdaptor(HeldComponent<IVideoDevice> device) : device_(std::move(device)) {}
  IVideoDevice* Device(const char* operation) { return device_.Get(operation); }

  HeldComponent<IVideoDevice> device_;
};

}  // namespace zvadaptors
