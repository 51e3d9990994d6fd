// The encoding thread of a processing stage: takes queued I420 pictures,
// encodes them with its encoder processor and hands each encoded frame
// (header and bit stream) to the frame callback, on this thread.
//
// Pictures arrive through ProcessData from the processing thread; they are
// dropped (never waited for) when output is off, the frame-rate control
// refuses them or all four input buffers are busy.
//
// Thread safety: every operation from any thread. The lock guards the
// encoder processor and the expected input length; the callback is called
// without it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/picture_pool.h"
#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/video_enc_processor.h"
#include "Client/public_zodivi/ZODivi/WVideo/frame_rate_control.h"
#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/stats_window.h"
#include "baselib/wlock.h"

namespace WVideo {

using EncodedFrameCallback = int (*)(void* user, unsigned char* frame, unsigned int length, signed char key);

class CVideoEncoderThread {
 public:
  static constexpr int kPoolBuffers = 4;
  // The buffers start empty and grow to the pictures they are given: sized
  // for 1080p up front, a 720p camera kept some 7 MB of zeroes resident.
  static constexpr size_t kPoolBufferSize = 0;
  static constexpr int kOutputSize = 1048576;
  static constexpr int kWaitMs = 15;

  CVideoEncoderThread(uint32_t stmid, void* user, EncodedFrameCallback callback,
                      CFrameRateControl::Clock clock = nullptr);
  ~CVideoEncoderThread();
  CVideoEncoderThread(const CVideoEncoderThread&) = delete;
  CVideoEncoderThread& operator=(const CVideoEncoderThread&) = delete;

  bool Start();
  void Stop();
  bool SetParam(const tagBITMAPINFOHEADER& format, const Video_Encoder_Param& param, int* codec_id);
  void ProcessData(const unsigned char* picture, unsigned int length);
  void EnableDataCallback(signed char enable) { output_enabled_ = enable != 0; }

  // Pictures dropped at the door (tests and statistics).
  uint64_t dropped() const { return dropped_.load(); }

 private:
  void ThreadProcEx();
  // Counts an encoded frame; every five seconds one record of what the
  // encoder was asked for against what it gave.
  void Statistics(uint32_t frame_bytes);

  const uint32_t stmid_;
  void* const user_;
  const EncodedFrameCallback callback_;
  PicturePool pool_{kPoolBuffers, kPoolBufferSize};
  std::atomic<bool> stop_{false};
  std::atomic<bool> output_enabled_{false};
  std::atomic<uint64_t> dropped_{0};
  std::thread thread_;

  WBASELIB::WPlainLock lock_;
  CFrameRateControl rate_ GUARDED_BY(lock_);
  std::unique_ptr<CVideoEncProcessor> processor_ GUARDED_BY(lock_);
  std::vector<uint8_t> output_ GUARDED_BY(lock_);
  uint32_t expected_length_ GUARDED_BY(lock_) = 0;
  Video_Encoder_Param param_ GUARDED_BY(lock_){};
  int width_ GUARDED_BY(lock_) = 0;
  int height_ GUARDED_BY(lock_) = 0;
  CFrameRateControl::Clock clock_;
  StatsWindow stats_;  // the encoding thread's own
};

}  // namespace WVideo
