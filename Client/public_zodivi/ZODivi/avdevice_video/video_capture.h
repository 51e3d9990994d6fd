// The capture source of a camera video stream: owns one capture-and-encode
// stream through the video C API, hands its encoded frames to the video
// device's sink and can record them to a file in the data folder.
//
// Thread safety: control operations from the video device's thread (it
// serialises them); encoded frames arrive on the stream's encoder thread.
// The recording file and the sink are guarded by the source's lock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "Client/public_zodivi/include/zodivi/iav_enc_source.h"
#include "Client/public_zodivi/include/zodivi/video_param.h"
#include "baselib/wlock.h"

namespace av_device {

// Capability word of a capture source.
struct VideoEncSourceCaps {
  uint32_t dwCaps = 0;
};

// What a capture source calls with each processed picture (its format,
// the bytes and their count), on the processing thread.
using VideoRawDataCallback = int (*)(void* user, tagBITMAPINFOHEADER* format, unsigned char* picture,
                                     unsigned int length);

class IVideoCapture {
 public:
  virtual int32_t StartCapture(Video_Param* param, IVideoDataSink* sink) = 0;
  virtual int32_t StopCapture() = 0;
  virtual int32_t EnableCaptureData(signed char enable) = 0;
  virtual int32_t SetVideoBitRate(unsigned int bps) = 0;
  virtual int32_t SetVideoMinBitRate(unsigned int bps) = 0;
  virtual int32_t SetBandwidthAdaptationRangeChangeCallBack(IBandwidthAdaptationRangeChange* callback) = 0;
  virtual int32_t SetParam(const Video_Param* param) = 0;
  virtual int32_t GetParam(Video_Param* param) = 0;
  virtual int32_t GetVideoInputCount() = 0;
  virtual int32_t SetText(const wchar_t* text) = 0;
  virtual int32_t EnableDataSink(signed char enable) = 0;
  virtual int32_t GetCapabilities(VideoEncSourceCaps* caps) = 0;
  virtual int32_t Release() = 0;
  virtual int32_t AdjustVideoParamByWndSize(unsigned short width, unsigned short height) = 0;
  virtual int32_t StartRecordCapEnc() = 0;
  virtual int32_t StopRecordCapEnc() = 0;
  // The processed pictures, for local previews; null callback stops them.
  virtual int32_t SetRawDataCallback(void* /*user*/, VideoRawDataCallback /*callback*/) { return kNotImplemented; }
  virtual int32_t SetText2(const wchar_t* /*text*/, uint32_t /*colour*/, int /*num*/, int /*den*/, int /*x*/,
                           int /*y*/) {
    return kNotImplemented;
  }
  virtual int32_t SetText3(int /*id*/, const wchar_t* /*text*/, uint32_t /*colour*/, int /*num*/, int /*den*/,
                           int /*x*/, int /*y*/) {
    return kNotImplemented;
  }
  // What a camera on this platform has no dialog or control for.
  virtual int32_t ShowPropertyPage(void* /*owner*/) { return kNotImplemented; }
  virtual int32_t ShowConfigPage(void* /*owner*/) { return kNotImplemented; }
  virtual int32_t ShowCrossbar(void* /*owner*/) { return kNotImplemented; }
  virtual int32_t GetVideoInputInfo(int /*index*/, wchar_t* /*name*/, int /*length*/, int* /*type*/) {
    return kNotImplemented;
  }
  virtual int32_t GetVideoColor(int /*property*/, long* /*value*/) { return kNotImplemented; }
  virtual int32_t SetVideoColor(int /*property*/, int /*value*/) { return kNotImplemented; }
  virtual int32_t SetVideoInput(unsigned int /*index*/, int /*value*/, signed char /*index_flag*/) {
    return kNotImplemented;
  }
  virtual int32_t WriteVideoSample(double /*time*/, unsigned char* /*picture*/, long /*length*/) {
    return kNotImplemented;
  }

 protected:
  static constexpr int32_t kNotImplemented = static_cast<int32_t>(0x80004001u);
  virtual ~IVideoCapture() = default;
};

class CVideoCapture final : public IVideoCapture {
 public:
  explicit CVideoCapture(uint32_t stmid);

  int32_t StartCapture(Video_Param* param, IVideoDataSink* sink) override;
  int32_t StopCapture() override;
  int32_t EnableCaptureData(signed char enable) override;
  int32_t SetVideoBitRate(unsigned int bps) override;
  int32_t SetVideoMinBitRate(unsigned int bps) override;
  int32_t SetBandwidthAdaptationRangeChangeCallBack(IBandwidthAdaptationRangeChange* callback) override;
  int32_t SetParam(const Video_Param* param) override;
  int32_t GetParam(Video_Param* param) override;
  int32_t GetVideoInputCount() override;
  int32_t SetText(const wchar_t* text) override;
  int32_t EnableDataSink(signed char enable) override;
  int32_t GetCapabilities(VideoEncSourceCaps* caps) override;
  int32_t Release() override;
  int32_t AdjustVideoParamByWndSize(unsigned short width, unsigned short height) override;
  // Records the encoded stream (each frame with its 8-byte header) to
  // "<data folder>/log/<local time>-<w>x<h>.264".
  int32_t StartRecordCapEnc() override;
  int32_t StopRecordCapEnc() override;
  int32_t SetRawDataCallback(void* user, VideoRawDataCallback callback) override;
  int32_t SetText2(const wchar_t* text, uint32_t colour, int num, int den, int x, int y) override;
  int32_t SetText3(int id, const wchar_t* text, uint32_t colour, int num, int den, int x, int y) override;

  std::string RecordingPath();

 private:
  ~CVideoCapture() override;
  static int HandleCompressedVideoData(void* user, unsigned char* frame, unsigned int length, signed char key);

  const uint32_t stmid_;
  void* handle_ = nullptr;
  WBASELIB::WLock lock_;
  IVideoDataSink* sink_ GUARDED_BY(lock_) = nullptr;
  bool recording_ GUARDED_BY(lock_) = false;
  std::FILE* file_ GUARDED_BY(lock_) = nullptr;
  std::string path_ GUARDED_BY(lock_);
};

}  // namespace av_device
