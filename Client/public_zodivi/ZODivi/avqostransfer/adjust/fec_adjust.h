// The FEC strength of one sending stream.
//
// CFECAdjust chooses the group size k, the repair count r and the payload
// length L from what the encoder writes (sample sizes and durations) and
// from the loss, loss-burst and round-trip figures of the state messages:
//   - the repair ratio s follows the loss each state (ComputeRScale): it
//     rises at once toward the loss, jumps on residual loss, and decays
//     slowly once the loss is gone; r = R(k, s);
//   - every 30 s the lost duration D (longest run of lost units times the
//     sample interval) sets k (ComputeK) so that one group outlasts a loss
//     burst; with NACK on, a short round trip keeps groups small so a NACK
//     can still help;
//   - video payloads are sized so one frame spans about one group.
// Its choice goes to IFECAdjustNotify::OnFECParam, at most once per call.
// D and s survive the session in the QoS parameter file (CParamConfig).
//
// Threads: no lock of its own; the sending client calls every operation
// under its adjustment lock, and OnFECParam runs inside those calls.
#pragma once

#include <cstdint>

#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_clock.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_msg.h"

namespace avqos_transfer {

class IFECAdjustNotify {
 public:
  virtual void OnFECParam(int k, int r, int frame_len) = 0;

 protected:
  virtual ~IFECAdjustNotify() = default;
};

class CFECAdjust {
 public:
  // Long-term evaluation period, and how long a smaller k must wait.
  static constexpr uint32_t kLongTermMs = 30000;
  static constexpr uint32_t kShrinkWaitMs = 120000;
  static constexpr uint32_t kRateWindowMs = 5000;

  CFECAdjust() = default;
  CFECAdjust(const CFECAdjust&) = delete;
  CFECAdjust& operator=(const CFECAdjust&) = delete;

  void SetClock(IAVQosClock* clock) { clock_ = clock != nullptr ? clock : SystemClock(); }
  // Reads the learned parameters of `media_type` (1 audio, 2 video).
  void Init(IFECAdjustNotify* notify, int media_type);
  void OnSample(uint32_t bytes, uint32_t duration_ms);
  void OnState(const AVQosState& state, uint16_t seq);
  void SetFEC(int8_t automatic, int k, int r);
  void SetNack(bool on) { nack_ = on; }
  // The encoder's own figures, bytes per second and frames per second;
  // they replace the measured send rate.
  void SetSendRate(double bytes_per_s, uint32_t frame_rate);
  // Writes the learned lost duration and ratio back (saves the file).
  void Release();

  // Pure rules, exposed for tests.
  static int RepairCount(int k, double s);
  static int ComputeK(int lost_ms, int interval_ms, double s, int current_k, bool nack, uint32_t rtt);
  static double ComputeRScale(int media_type, double s, int* counter, uint32_t plr, uint32_t fplr);

  int K() const { return k_; }
  int R() const { return r_; }
  int FrameLen() const { return frame_len_; }
  double RScale() const { return s_; }
  double ServerRScale() const { return s2_; }
  int LostDuration() const { return lost_ms_; }
  int Interval() const { return interval_ms_; }
  uint32_t BandedRtt() const { return banded_rtt_; }
  double SendRate() const { return send_rate_; }

 private:
  void Tell();

  IAVQosClock* clock_ = SystemClock();
  IFECAdjustNotify* notify_ = nullptr;
  int media_type_ = kQosMediaAudio;

  uint32_t rate_window_start_ = 0;
  uint64_t rate_window_bytes_ = 0;
  bool rate_window_open_ = false;
  double send_rate_ = 0;  // bytes per second
  uint32_t frame_rate_ = 15;

  uint16_t change_seq_ = 0;
  uint32_t change_time_ = 0;
  int k_ = 0;
  int r_ = 0;
  int frame_len_ = 0;
  int lost_ms_ = 80;
  int interval_ms_ = 40;
  double s_ = 0.25;
  int s_counter_ = 0;
  double s2_ = 0.25;
  int s2_counter_ = 0;
  uint32_t max_bitrate_ = 0, max_plr_ = 0, max_pld_ = 0, max_fplr_ = 0;
  uint32_t max_bplr_ = 0, max_bpld_ = 0, max_bfplr_ = 0;
  uint32_t banded_rtt_ = 0;
  bool automatic_ = true;
  int forced_k_ = 0;
  int forced_r_ = 0;
  bool nack_ = false;
};

}  // namespace avqos_transfer
