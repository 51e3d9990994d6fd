// Measures how long played sound takes to come back into the microphone.
//
// During an echo-delay test the echo processor feeds every captured frame
// with the reference frame played at that time (ProcDetect, capture thread).
// Both are brought to 16000 Hz mono and collected into a window of 10000
// samples (0.625 s); when it is full, the detector's own thread searches
// shifts of 500 to 7499 samples (31 to 468 ms) for the one at which the
// captured sound best matches the reference, and reports it in milliseconds through the result callback. A window without
// enough signal, or whose best match is too weak to be an echo, is reported
// as DELAY_DETECT_FAILED with -1 rather than as a delay.
//
// Threads: ProcDetect on the capture thread never waits (a frame that meets
// the lock held is dropped); the search and its callback run on the
// detector's thread; StartDetect / StopDetect from the owner's thread
// (StopDetect may call the callback on that thread, holding the lock).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Client/public_zodivi/ZODivi/waudiofilter/aec/aec_pcm.h"
#include "baselib/thread_annotations.h"
#include "baselib/wlock.h"
#include "baselib/wthread.h"

enum DELAY_DETECT_STATE : int32_t {
  DELAY_DETECT_FAILED = 0,
  DELAY_DETECT_SUCCEEDED = 1,
  DELAY_DETECT_FILE_END = 2,
};

// (user value, state, value); the result is not used by the detector.
using DelayDetectCallback = int (*)(uint64_t user_value, DELAY_DETECT_STATE state, int value);

namespace waudio {

class EchoDelayDetect : public WBASELIB::WThread {
 public:
  static constexpr int kAnalysisRate = 16000;
  static constexpr int kWindowSamples = 10000;
  static constexpr int kMinSamples = 8000;
  static constexpr int kFirstShift = 500;
  static constexpr int kLastShift = 7499;
  // Message that tells the thread a full window is ready.
  static constexpr uint32_t kMsgWindowFull = 200;
  // Quality required of a result: both signals at least this RMS (about
  // -60 dBFS), and a correlation coefficient at the found shift of at least
  // kMinCorrelation in size. Its sign does not matter: a loudspeaker and a
  // microphone may bring the sound back inverted or not.
  static constexpr double kMinRms = 32.0;
  static constexpr double kMinCorrelation = 0.3;

  // Starts the thread.
  EchoDelayDetect();
  // Stops the thread, then ends any detection without reporting it.
  ~EchoDelayDetect() override;

  // Ends any detection in progress (reporting it as StopDetect does), then
  // prepares a new one for near frames of (near_rate, near_channels) and far
  // frames of (far_rate, far_channels). FALSE when a format is unusable or
  // memory ran out.
  bool StartDetect(uint64_t user_value, int near_rate, int near_channels, int far_rate,
                   int far_channels, DelayDetectCallback callback);
  // Adds one frame of `samples` sample frames of each signal. Capture thread.
  void ProcDetect(const int16_t* near, const int16_t* far, int samples);
  // Ends the detection; with 8000 samples or more collected, reports a result
  // first. Frees the windows. TRUE.
  bool StopDetect();

  // The delay of the collected window in ms, or -1 when there is no window,
  // fewer than 8000 samples, too little signal or no convincing match.
  int EchoDetection() REQUIRES(lock_);

  // The search itself over `n` collected samples (n >= kMinSamples): the
  // shift p in [500, 7499] with the largest mean product of far[j] and
  // near[p + j] in size, of either sign; `lags` receives the mean products
  // of shifts 0 to 7999. Exposed for the benchmark and the tests.
  static int FindEchoLag(const int16_t* near, const int16_t* far, int n, double* lags);
  // Pearson correlation of a[0..count) against b[0..count); 0 when either
  // side is constant.
  static double CorrCoef(const int16_t* a, const int16_t* b, int count);

  int ThreadProcEx() override;

 private:
  void FreeWindowsLocked() REQUIRES(lock_);
  // Runs the search and clears the count. Returns the result.
  int DetectAndClearLocked() REQUIRES(lock_);

  WBASELIB::WLock lock_;
  std::unique_ptr<double[]> lags_ GUARDED_BY(lock_);
  std::unique_ptr<int16_t[]> near_ GUARDED_BY(lock_);
  std::unique_ptr<int16_t[]> far_ GUARDED_BY(lock_);
  int count_ GUARDED_BY(lock_) = 0;
  MonoResampler16k near_conv_ GUARDED_BY(lock_);
  MonoResampler16k far_conv_ GUARDED_BY(lock_);
  std::vector<int16_t> near_buf_ GUARDED_BY(lock_);
  std::vector<int16_t> far_buf_ GUARDED_BY(lock_);
  int near_channels_ GUARDED_BY(lock_) = 0;
  int far_channels_ GUARDED_BY(lock_) = 0;
  DelayDetectCallback callback_ GUARDED_BY(lock_) = nullptr;
  uint64_t user_value_ GUARDED_BY(lock_) = 0;
};

}  // namespace waudio
