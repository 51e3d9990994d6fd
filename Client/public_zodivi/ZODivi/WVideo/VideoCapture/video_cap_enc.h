// The capture-and-encode stream: joins a camera driver and a processing
// stage. The driver's pictures are counted, the stage is told the capture
// format and encodes them; encoded frames go to the frame callback given at
// creation, on the stage's encoder thread.
//
// Thread safety: control operations from one owner thread at a time;
// pictures arrive on the driver's delivery queue. The stream lock
// serialises stage set-ups; the stage pointer is fixed for the stream's
// life.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/video_capture_driver.h"
#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/video_processor.h"
#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/stats_window.h"
#include "baselib/wlock.h"

namespace WVideo {

// Decides what a parameter change needs: a new camera (size, device or
// colour space changed) or only a new set-up of the stage.
bool NeedsCameraRestart(const Video_Param& stored, const Video_Param& next);

class CVideoCapEnc final : public CVideoDataCallback {
 public:
  // The factory of the driver, replaceable for tests.
  using DriverFactory = std::unique_ptr<CVideoDriver> (*)();

  CVideoCapEnc(uint32_t stmid, void* user, EncodedFrameCallback callback, DriverFactory factory = nullptr,
               CVideoProcessor::Hooks hooks = {});
  ~CVideoCapEnc() override;

  int StartCapture(const Video_Param& param);
  int StopCapture();
  int SetParam(const Video_Param& param);
  bool GetParam(Video_Param* out);
  bool EnableCaptureData(signed char) { return true; }
  bool EnableDataCallback(signed char enable);
  bool SetVideoBitRate(unsigned int bps);
  bool SetVideoMinBitRate(unsigned int bps);
  bool SetBandwidthAdaptationRangeChangeCallBack(IBandwidthAdaptationRangeChange* callback);
  bool SetRawDataCb(void* user, RawDataCallback callback);
  bool SetText(const wchar_t* text);
  bool SetText2(const wchar_t* text, unsigned int colour, int a, int b, int x, int y);
  bool SetText3(int id, const wchar_t* text, unsigned int colour, int a, int b, int x, int y);
  bool AdjustVideoParamByWndSize(unsigned short width, unsigned short height);
  int GetInputCount();

  int OnVideoDataCallback(double time, unsigned char* picture, long length) override;

  CVideoProcessor* processor() { return processor_.get(); }
  // How many times the camera was (re)started, for tests.
  int camera_starts() const { return camera_starts_.load(); }

 private:
  int CreateCapture() REQUIRES(lock_);
  bool AdjustProcessorParam() REQUIRES(lock_);

  const uint32_t stmid_;
  DriverFactory factory_;
  std::unique_ptr<CVideoProcessor> processor_;
  std::atomic<int> camera_starts_{0};
  std::atomic<uint32_t> last_length_{0xFFFFFFFFu};

  WBASELIB::WLock lock_;
  std::unique_ptr<CVideoDriver> driver_ GUARDED_BY(lock_);
  tagBITMAPINFOHEADER format_ GUARDED_BY(lock_){};
  Video_Param param_ GUARDED_BY(lock_){};
  char device_name_[512] GUARDED_BY(lock_) = {};
  CFrameRateControl::Clock clock_;
  StatsWindow stats_ GUARDED_BY(lock_);
};

}  // namespace WVideo
