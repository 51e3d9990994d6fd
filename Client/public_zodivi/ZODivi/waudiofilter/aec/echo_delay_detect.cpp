#include "Client/public_zodivi/ZODivi/waudiofilter/aec/echo_delay_detect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "Client/public_zodivi/ZODivi/waudiofilter/aec/aec_log.h"

namespace waudio {

namespace {
// Shifts whose mean products are kept (the search looks at a part of them).
constexpr int kLagCount = 8000;
}  // namespace

EchoDelayDetect::EchoDelayDetect() { StartThread(); }

EchoDelayDetect::~EchoDelayDetect() {
  StopThread();
  {
    WBASELIB::WAutoLock hold(&lock_);
    count_ = 0;  // nothing is reported from here on
  }
  StopDetect();
}

bool EchoDelayDetect::StartDetect(uint64_t user_value, int near_rate, int near_channels, int far_rate,
                                  int far_channels, DelayDetectCallback callback) {
  StopDetect();
  AecLog("nSampleRateNear:%d,nChannelNear:%d,nSampleRateFar:%d,nChannelFar:%d", near_rate, near_channels,
         far_rate, far_channels);
  WBASELIB::WAutoLock hold(&lock_);
  if (near_rate <= 0 || far_rate <= 0 || !near_conv_.Open(near_rate, near_channels) ||
      !far_conv_.Open(far_rate, far_channels)) {
    FreeWindowsLocked();
    return false;
  }
  lags_.reset(new (std::nothrow) double[kWindowSamples]);
  near_.reset(new (std::nothrow) int16_t[kWindowSamples]);
  far_.reset(new (std::nothrow) int16_t[kWindowSamples]);
  if (!lags_ || !near_ || !far_) {
    FreeWindowsLocked();
    return false;
  }
  near_channels_ = near_channels;
  far_channels_ = far_channels;
  count_ = 0;
  callback_ = callback;
  user_value_ = user_value;
  return true;
}

void EchoDelayDetect::ProcDetect(const int16_t* near, const int16_t* far, int samples) {
  if (!near || !far || samples <= 0) return;
  if (!lock_.TryLock()) return;  // the search or a stop holds it: drop the frame
  if (lags_ && near_ && far_) {
    near_conv_.Convert(near, static_cast<size_t>(samples), &near_buf_);
    far_conv_.Convert(far, static_cast<size_t>(samples), &far_buf_);
    // Both windows advance together by what both frames supplied, never past
    // the window's end.
    const int room = kWindowSamples - count_;
    const int take = static_cast<int>(std::min<size_t>({near_buf_.size(), far_buf_.size(),
                                                        static_cast<size_t>(std::max(room, 0))}));
    if (take > 0) {
      std::memcpy(near_.get() + count_, near_buf_.data(), take * sizeof(int16_t));
      std::memcpy(far_.get() + count_, far_buf_.data(), take * sizeof(int16_t));
      count_ += take;
    }
    if (count_ >= kWindowSamples) PostThreadMessage(this, kMsgWindowFull, 0, 0);
  }
  lock_.UnLock();
}

bool EchoDelayDetect::StopDetect() {
  WBASELIB::WAutoLock hold(&lock_);
  if (count_ >= kMinSamples && callback_) {
    const int result = DetectAndClearLocked();
    callback_(user_value_, result >= 0 ? DELAY_DETECT_SUCCEEDED : DELAY_DETECT_FAILED, result);
  }
  FreeWindowsLocked();
  return true;
}

void EchoDelayDetect::FreeWindowsLocked() {
  lags_.reset();
  near_.reset();
  far_.reset();
  near_conv_.Close();
  far_conv_.Close();
  near_buf_.clear();
  far_buf_.clear();
  count_ = 0;
}

int EchoDelayDetect::DetectAndClearLocked() {
  const int result = EchoDetection();
  count_ = 0;
  return result;
}

int EchoDelayDetect::ThreadProcEx() {
  for (;;) {
    WBASE_MSG msg{};
    // Only a message brings work; the stop ends the wait by itself.
    const int rc = WaitForThreadMsg(INFINITE, &msg);
    if (rc == WBASELIB::WTHREAD_WAIT_STOP || IsStopRequested()) break;
    if (rc != WBASELIB::WTHREAD_WAIT_MSG) continue;
    bool full_window_done = false;
    do {
      if (msg.message != kMsgWindowFull || full_window_done) continue;
      DelayDetectCallback callback = nullptr;
      uint64_t user_value = 0;
      int result = -1;
      {
        WBASELIB::WAutoLock hold(&lock_);
        if (count_ < kWindowSamples) continue;
        result = DetectAndClearLocked();
        callback = callback_;
        user_value = user_value_;
      }
      // Every frame that met the full window posted a message: the rest of
      // this batch refers to the window just searched.
      full_window_done = true;
      if (callback) callback(user_value, result >= 0 ? DELAY_DETECT_SUCCEEDED : DELAY_DETECT_FAILED, result);
      StopDetect();
    } while (PeekMessage(&msg) && msg.message != WBASELIB::WTHREAD_MSG_STOP);
    if (IsStopRequested()) break;
  }
  return 0;
}

int EchoDelayDetect::FindEchoLag(const int16_t* near, const int16_t* far, int n, double* lags) {
  const int last_lag = std::min(kLagCount, n);
  for (int i = 0; i < last_lag; ++i) {
    if (i < kFirstShift || i > kLastShift) {
      lags[i] = 0.0;
      continue;
    }
    // Exact integer sum of the products, divided once: dividing each product
    // by the pair count first would throw away every product smaller than
    // the count.
    const int pairs = n - i;
    const int16_t* nb = near + i;
    int64_t sum = 0;
    for (int j = 0; j < pairs; ++j) sum += static_cast<int32_t>(far[j]) * nb[j];
    lags[i] = static_cast<double>(sum) / pairs;
  }
  int best = kFirstShift;
  for (int i = kFirstShift + 1; i <= kLastShift && i < last_lag; ++i) {
    if (std::fabs(lags[i]) > std::fabs(lags[best])) best = i;
  }
  return best;
}

double EchoDelayDetect::CorrCoef(const int16_t* a, const int16_t* b, int count) {
  if (count <= 1) return 0.0;
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (int i = 0; i < count; ++i) {
    const double x = a[i], y = b[i];
    sa += x;
    sb += y;
    saa += x * x;
    sbb += y * y;
    sab += x * y;
  }
  const double va = saa - sa * sa / count;
  const double vb = sbb - sb * sb / count;
  if (va <= 0.0 || vb <= 0.0) return 0.0;
  return (sab - sa * sb / count) / std::sqrt(va * vb);
}

int EchoDelayDetect::EchoDetection() {
  const int n = count_;
  if (!lags_ || !near_ || !far_ || n < kMinSamples) return -1;
  auto rms = [n](const int16_t* s) {
    double e = 0;
    for (int i = 0; i < n; ++i) e += static_cast<double>(s[i]) * s[i];
    return std::sqrt(e / n);
  };
  const double near_rms = rms(near_.get());
  const double far_rms = rms(far_.get());
  if (near_rms < kMinRms || far_rms < kMinRms) {
    AecLog("EchoDetection no signal, near rms = %f far rms = %f", near_rms, far_rms);
    return -1;
  }
  const int p = FindEchoLag(near_.get(), far_.get(), n, lags_.get());
  // The reference from its start against the capture p samples later: the
  // pairs the chosen mean product was taken over.
  const double rho = CorrCoef(far_.get(), near_.get() + p, n - p);
  AecLog("EchoDetection rho = %f pos_value = %d", rho, p);
  if (!(std::fabs(rho) >= kMinCorrelation)) return -1;
  return p * 1000 / kAnalysisRate;
}

}  // namespace waudio
