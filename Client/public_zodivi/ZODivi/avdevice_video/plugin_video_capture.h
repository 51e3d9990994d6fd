// The capture source of a video plug-in: takes the plug-in's raw pictures
// (I420 as agreed through the 28-byte format record) and runs them through
// its own processing stage; encoded frames go to the video device's sink.
//
// Thread safety: the control lock serialises start, stop, parameter
// changes and detaching, and is the only lock held while calling into the
// plug-in; samples arrive on the plug-in's thread and take only the format
// lock, frames arrive on the stage's thread and take none. A plug-in may so
// wait, when capture is disabled, for a sample callback in progress, and
// the stage may wait for a frame in progress when its parameters change.
#pragma once

#include <atomic>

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
  void StopLocked() REQUIRES(control_lock_) EXCLUDES(lock_);
  void SetUpStage() REQUIRES(lock_);

  int32_t kind_ = 0;
  void* stage_ = nullptr;
  WBASELIB::WLock control_lock_;
  WBASELIB::WLock lock_ ACQUIRED_AFTER(control_lock_);
  IAVPlugin* plugin_ GUARDED_BY(control_lock_);
  Video_Param param_ GUARDED_BY(lock_){};
  std::atomic<IVideoDataSink*> sink_{nullptr};
  PluginVideoFormat format_ GUARDED_BY(lock_){};
};

}  // namespace av_device
