// The capture source of a video plug-in: takes the plug-in's raw pictures
// (I420 as agreed through the 28-byte format record) and runs them through
// its own processing stage; encoded frames go to the video device's sink.
//
// Thread safety: the lock serialises start, stop, parameter changes and
// detaching; samples arrive on the plug-in's thread and frames on the
// stage's encoder thread.
#pragma once

#include "Client/public_zodivi/ZODivi/avdevice_video/iav_plugin.h"
#include "Client/public_zodivi/ZODivi/avdevice_video/video_capture.h"

namespace av_device {

class CPluginVideoCapture final : public IVideoCapture {
 public:
  CPluginVideoCapture(uint32_t stmid, IAVPlugin* plugin);

  int32_t StartCapture(Video_Param* param, IVideoDataSink* sink) override;
  int32_t StopCapture() override;
  int32_t EnableCaptureData(signed char) override { return 0; }
  int32_t SetVideoBitRate(unsigned int) override { return 0; }
  int32_t SetVideoMinBitRate(unsigned int) override { return 0; }
  int32_t SetBandwidthAdaptationRangeChangeCallBack(IBandwidthAdaptationRangeChange*) override { return 0; }
  int32_t SetParam(const Video_Param* param) override;
  int32_t GetParam(Video_Param* param) override;
  int32_t GetVideoInputCount() override { return 0; }
  int32_t SetText(const wchar_t* text) override;
  int32_t EnableDataSink(signed char enable) override;
  int32_t GetCapabilities(VideoEncSourceCaps* caps) override;
  int32_t Release() override;
  int32_t AdjustVideoParamByWndSize(unsigned short width, unsigned short height) override;
  int32_t StartRecordCapEnc() override { return 0; }
  int32_t StopRecordCapEnc() override { return 0; }

  IAVPlugin* DetachAVPlugin();
  PluginVideoFormat AgreedFormat();

 private:
  ~CPluginVideoCapture() override;
  static void OnSample(AVPluginSample* sample, uint64_t user);
  static int OnFrame(void* user, unsigned char* frame, unsigned int length, signed char key);
  void StopLocked() REQUIRES(lock_);
  void SetUpStage() REQUIRES(lock_);

  int32_t kind_ = 0;
  void* stage_ = nullptr;
  WBASELIB::WLock lock_;
  IAVPlugin* plugin_ GUARDED_BY(lock_);
  Video_Param param_ GUARDED_BY(lock_){};
  IVideoDataSink* sink_ GUARDED_BY(lock_) = nullptr;
  PluginVideoFormat format_ GUARDED_BY(lock_){};
};

}  // namespace av_device
