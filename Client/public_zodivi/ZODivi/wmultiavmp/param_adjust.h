// The bit-rate adjusters of the media senders.
//
// CVideoParamAdjust adapts a video encoder's bit rate to the network from
// the stream's QoS states (about one a second): it keeps the last three,
// lowers the rate by 15-50 % when the server reports its leg overloaded
// (or, with bandwidth estimation, when the round trip rises), raises it by
// 8 % after a quiet period and probes upwards after a new, larger range or
// estimate. On Ethernet with estimation on it caps the rate at 93 % of the
// estimated net bandwidth and hands the estimate to the sender's pacing.
//
// CAudioParamAdjust raises an audio encoder's bit rate one rung along a
// fixed ladder after a run of good states; it never lowers it.
//
// Thresholds come from CAVAutoAdjustParam. Times come from a clock given at
// construction (tests pass their own).
// Threads: OnQosState from the QoS layer's thread; the source's callbacks
// (range, new size) from the video engine's threads; EnableAdaptiveBandwidth
// and updateNetworkType from the sender's threads. One mutex guards each
// adjuster's fields. The video adjuster calls its source (and the estimate
// callback) without it: the source calls back under its own state lock
// (a new range while the capture starts), so holding ours across a call
// into it would order the two locks both ways. The owner does not call
// Release while OnQosState runs (the sender swaps the adjuster out under
// its own lock first), so the source stays valid for the call.
#pragma once

#include <array>
#include <cstdint>

#include "Client/public_zodivi/ZODivi/wmultiavmp/media_sender.h"
#include "baselib/wlock.h"

namespace wmultiavmp {

class CVideoParamAdjust : public IAVParamAdjust, public IBandwidthAdaptationRangeChange {
 public:
  using Clock = uint32_t (*)();
  static constexpr uint32_t kNoEstimateKbps = 65280;
  static constexpr uint32_t kCapFactor = 930;  // bit/s per kbit/s of net bandwidth: 93 %
  static constexpr uint32_t kStartMin = 80000;
  static constexpr uint32_t kStartMax = 10000000;
  static constexpr uint32_t kWeakMs = 60000;
  static constexpr uint32_t kQuietSteps = 20;
  static constexpr uint32_t kStepUpPercent = 8;

  enum State : uint32_t { kHolding = 0, kDecreased = 1, kSettled = 2, kProbing = 3 };
  enum Action : uint32_t { kNone = 0, kDecrease = 1, kIncrease = 2 };

  explicit CVideoParamAdjust(uint32_t stream_id, Clock clock = nullptr);
  ~CVideoParamAdjust() override;

  void Init(IVideoEncSource* source);
  void SetRembCallback(AVParamOnREMBChange* callback);

  // IAVParamAdjust.
  void OnQosState(const avqos_transfer::AVQosState& state) override;
  void updateNetworkType(uint32_t netcard_type) override;
  void EnableAdaptiveBandwidth(bool adaptation, bool estimation) override;
  void Release() override;
  bool IsMinParam() const { return false; }

  // IBandwidthAdaptationRangeChange.
  void OnBandwidthAdaptationRange(uint32_t min_bps, uint32_t max_bps, int8_t automatic) override;
  void OnNewBitRateForVideosize(uint32_t bps) override;

  State GetState();
  uint32_t GetCap();

 private:
  struct Step {
    Action action = kNone;
    uint32_t percent = 0;
  };
  Step SuggestLocked() REQUIRES(mutex_);
  bool RttRisingLocked() REQUIRES(mutex_);
  bool ImprovedLocked() const REQUIRES(mutex_);
  // What one QoS state asks of the source, worked out under the mutex and
  // carried out after it is released.
  struct Plan {
    IVideoEncSource* source = nullptr;
    bool register_range = false;
    bool weak = false;
    AVParamOnREMBChange* remb = nullptr;
    uint32_t estimate_kbps = 0;
    Step step;
    uint32_t min_bps = 0, max_bps = 0, cap = 0;
    bool hold_at_limit = false;  // probing up: a limit reached holds
  };
  void PlanLocked(const avqos_transfer::AVQosState& state, Plan* plan) REQUIRES(mutex_);
  // Executes on the source; 0, or -1 when a limit or the cap cut it.
  static int Execute(IVideoEncSource* source, Step step, uint32_t min_bps, uint32_t max_bps, uint32_t cap);
  const avqos_transfer::AVQosState& Newest() const REQUIRES(mutex_) { return states_[count_ % 3]; }
  const avqos_transfer::AVQosState& Previous() const REQUIRES(mutex_) { return states_[(count_ + 2) % 3]; }

  WBASELIB::WLock mutex_;
  const uint32_t stream_id_;
  Clock clock_ GUARDED_BY(mutex_);
  IVideoEncSource* source_ GUARDED_BY(mutex_) = nullptr;
  AVParamOnREMBChange* remb_ GUARDED_BY(mutex_) = nullptr;
  bool adaptation_ GUARDED_BY(mutex_) = false;
  bool estimation_ GUARDED_BY(mutex_) = false;
  bool automatic_ GUARDED_BY(mutex_) = true;
  bool first_state_ GUARDED_BY(mutex_) = true;
  State state_ GUARDED_BY(mutex_) = kHolding;
  std::array<avqos_transfer::AVQosState, 3> states_ GUARDED_BY(mutex_){};
  uint32_t count_ GUARDED_BY(mutex_) = 0;
  uint32_t quiet_ GUARDED_BY(mutex_) = 0;
  uint32_t probe_ GUARDED_BY(mutex_) = 0;
  uint32_t cap_ GUARDED_BY(mutex_) = kNoEstimateKbps * kCapFactor;
  uint32_t last_estimate_kbps_ GUARDED_BY(mutex_) = kNoEstimateKbps;
  uint32_t min_bps_ GUARDED_BY(mutex_) = kStartMin;
  uint32_t max_bps_ GUARDED_BY(mutex_) = kStartMax;
  uint32_t at_min_since_ GUARDED_BY(mutex_) = 0;
  uint32_t warmup_ GUARDED_BY(mutex_) = 0;
  double rtt_trend_ GUARDED_BY(mutex_) = 0;
  uint32_t netcard_ GUARDED_BY(mutex_) = 0;
};

class CAudioParamAdjust : public IAVParamAdjust {
 public:
  static constexpr std::array<uint32_t, 11> kLadder = {6600,  8000,  12000, 12650, 16000, 18250,
                                                       23850, 24000, 32000, 48000, 64000};

  explicit CAudioParamAdjust(uint32_t stream_id) : stream_id_(stream_id) {}

  void Init(IAudioEncSource* source);
  void OnQosState(const avqos_transfer::AVQosState& state) override;
  void updateNetworkType(uint32_t) override {}
  void EnableAdaptiveBandwidth(bool adaptation, bool estimation) override;
  void Release() override;
  bool IsMinParam();
  uint32_t GetLadderRate();

 private:
  WBASELIB::WPlainLock mutex_;
  const uint32_t stream_id_;
  IAudioEncSource* source_ GUARDED_BY(mutex_) = nullptr;
  bool adaptation_ GUARDED_BY(mutex_) = false;
  bool estimation_ GUARDED_BY(mutex_) = false;
  uint32_t good_ GUARDED_BY(mutex_) = 0;
  uint32_t rate_ GUARDED_BY(mutex_) = 32000;
  // The ladder rate was written to the encoder at least once.
  bool written_ GUARDED_BY(mutex_) = false;
};

}  // namespace wmultiavmp
