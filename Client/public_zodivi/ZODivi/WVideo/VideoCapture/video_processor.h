// The processing stage of a capture source: accepts raw pictures, converts
// them to I420, rotates, draws the text overlay, feeds the preview, scales
// to the encoding size and hands them to its encoder thread.
//
// Pictures enter through WriteVideoSample (capture side: frame-rate control
// and a free input buffer, else dropped) and are processed on the stage's
// own thread. Until a set-up has succeeded, and while the working buffers
// are missing, every picture is dropped.
//
// Thread safety: every operation from any thread. The processor lock is
// taken before the encoder thread's lock, never the other way round; the
// preview callback runs on the processing thread under the processor lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/picture_pool.h"
#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/video_encoder_thread.h"
#include "Client/public_zodivi/ZODivi/WVideo/frame_rate_control.h"
#include "Client/public_zodivi/ZODivi/WVideo/tlibyuv_converter.h"
#include "Client/public_zodivi/ZODivi/WVideo/video_param_scale.h"
#include "Client/public_zodivi/ZODivi/WVideo/video_text_writer.h"
#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/stats_window.h"
#include "baselib/wlock.h"

namespace WVideo {

using RawDataCallback = int (*)(void* user, tagBITMAPINFOHEADER* format, unsigned char* picture, unsigned int len);

// Seams for tests: the millisecond clock of both frame-rate controls and
// the allocator of the working buffers.
struct ProcessorHooks {
  CFrameRateControl::Clock clock = nullptr;
  void* (*alloc)(size_t) = nullptr;
  // Called on the processing thread after each queued picture was handled,
  // whether it went on to the encoder or was dropped there.
  void (*picture_done)(void* user) = nullptr;
  void* picture_done_user = nullptr;
};

class CVideoProcessor {
 public:
  static constexpr int kPoolBuffers = 3;
  static constexpr size_t kPoolBufferSize = 786432;
  static constexpr int kWaitMs = 15;

  using Hooks = ProcessorHooks;

  CVideoProcessor(uint32_t stmid, void* user, EncodedFrameCallback callback, Hooks hooks = {});
  ~CVideoProcessor();
  CVideoProcessor(const CVideoProcessor&) = delete;
  CVideoProcessor& operator=(const CVideoProcessor&) = delete;

  bool Start();
  void Stop();

  bool SetParam(VIDEO_PROFILE_TYPE profile, const tagBITMAPINFOHEADER& capture, int frame_rate, signed char denoise,
                signed char deinterlace, signed char vflip, const Video_Encoder_Param& param);
  void WriteVideoSample(double time, const unsigned char* picture, unsigned int length);
  bool SetVideoBitRate(long bps);
  bool SetVideoMinBitRate(long bps);
  bool SetBandwidthAdaptationRangeChangeCallBack(IBandwidthAdaptationRangeChange* callback);
  bool AdjustVideoParamByWndSize(unsigned short width, unsigned short height);
  bool GetEncParam(Video_Encoder_Param* out);
  void EnableDataCallback(signed char enable) { encoder_.EnableDataCallback(enable); }
  void SetRawDataCb(void* user, RawDataCallback callback);
  void SetText(const wchar_t* text);
  void SetText2(const wchar_t* text, unsigned int colour, int a, int b, int x, int y);
  void SetText3(int id, const wchar_t* text, unsigned int colour, int a, int b, int x, int y);

  // Runs one picture through the whole processing path on the calling
  // thread, past the frame-rate control (measurements).
  void ProcessNow(const unsigned char* picture, unsigned int length);

  tagBITMAPINFOHEADER EncodingFormat();
  tagBITMAPINFOHEADER ProcessedFormat();
  uint64_t dropped() const { return dropped_.load(); }
  uint64_t encoder_dropped() const { return encoder_.dropped(); }

 private:
  void ThreadProcEx();
  void ProcessPicture(PictureBuffer* b) REQUIRES(lock_);
  void SetEncoderParam(const tagBITMAPINFOHEADER& format, const Video_Encoder_Param& param) REQUIRES(lock_);
  void OnEncoderIDChange(int codec_id) REQUIRES(lock_);
  void SetBitRateLocked(long bps) REQUIRES(lock_);
  void FreeWorkingBuffers() REQUIRES(lock_);
  tagBITMAPINFOHEADER WithSize(const tagBITMAPINFOHEADER& f, int w, int h) const;

  const uint32_t stmid_;
  Hooks hooks_;
  CVideoEncoderThread encoder_;
  PicturePool pool_{kPoolBuffers, kPoolBufferSize};
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> dropped_{0};
  std::thread thread_;

  // The capture side's own lock: it only guards the capture frame-rate
  // control, so a camera never waits for a picture being processed.
  WBASELIB::WPlainLock capture_lock_;
  CFrameRateControl capture_rate_ GUARDED_BY(capture_lock_);

  WBASELIB::WLock lock_;
  bool configured_ GUARDED_BY(lock_) = false;
  tagBITMAPINFOHEADER input_ GUARDED_BY(lock_){};
  tagBITMAPINFOHEADER conversion_ GUARDED_BY(lock_){};
  tagBITMAPINFOHEADER processed_ GUARDED_BY(lock_){};
  tagBITMAPINFOHEADER encoding_ GUARDED_BY(lock_){};
  Video_Encoder_Param param_ GUARDED_BY(lock_){};
  int rotation_ GUARDED_BY(lock_) = 0;
  bool flip_ GUARDED_BY(lock_) = false;
  bool need_convert_ GUARDED_BY(lock_) = false;
  bool denoise_ GUARDED_BY(lock_) = false;
  bool deinterlace_ GUARDED_BY(lock_) = false;
  std::unique_ptr<WImageFilter::TlibyuvConverter> converter_ GUARDED_BY(lock_);
  VideoParamScale scaler_ GUARDED_BY(lock_);
  CVideoTextWriter text_;  // locks itself: texts change from any thread
  uint8_t* work_[2] GUARDED_BY(lock_) = {nullptr, nullptr};
  size_t work_size_ GUARDED_BY(lock_) = 0;
  StatsWindow stats_ GUARDED_BY(lock_);
  void* raw_user_ GUARDED_BY(lock_) = nullptr;
  RawDataCallback raw_cb_ GUARDED_BY(lock_) = nullptr;
};

}  // namespace WVideo
