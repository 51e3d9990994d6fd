/*
 * Adjusts video and audio encoder bitrates from periodic QoS states. For video, OnQosState lets
 * PlanLocked update the state machine and fill a Plan under mutex_, then carries the plan out with
 * the lock released, ending in Execute, which writes the new rate. Reports of a new range or video
 * size come in separately and change the limits, state or warm-up that the next plan uses. Audio
 * is simpler: a long enough run of good states moves the encoder up one rung of a fixed ladder.
 * Both do nothing until Init has supplied a source and adaptation is enabled.
 */
#include "Client/public_zodivi/ZODivi/wmultiavmp/param_adjust.h"

#include <algorithm>
#include <utility>

#include "Client/public_zodivi/ZODivi/wmultiavmp/auto_adjust_param.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/global_interface.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/mt_log.h"

namespace wmultiavmp {
namespace {

uint32_t NowMs() { return CAVPlaySyncTime::MonotonicMs(); }

}  // namespace

// ---------------------------------------------------------------- video

CVideoParamAdjust::CVideoParamAdjust(uint32_t stream_id, Clock clock)
    : stream_id_(stream_id), clock_(clock != nullptr ? clock : &NowMs) {
  // Starts the weak-network period at construction, so the first report needs a full kWeakMs at
  // the minimum.
  at_min_since_ = clock_();
}

CVideoParamAdjust::~CVideoParamAdjust() { Release(); }

void CVideoParamAdjust::Init(IVideoEncSource* source) {
  WBASELIB::WAutoLock hold(&mutex_);
  source_ = source;
}

void CVideoParamAdjust::SetRembCallback(AVParamOnREMBChange* callback) {
  WBASELIB::WAutoLock hold(&mutex_);
  remb_ = callback;
}

// Takes the source out under the lock but unregisters the callback outside it. A second call, such
// as the destructor's after an explicit Release, finds null and does nothing.
void CVideoParamAdjust::Release() {
  IVideoEncSource* source = nullptr;
  {
    WBASELIB::WAutoLock hold(&mutex_);
    source = std::exchange(source_, nullptr);
  }
  if (source != nullptr) source->SetBandwidthAdaptationRangeChangeCallBack(nullptr);
}

// Estimation has no effect without adaptation, because PlanLocked returns first. It enables both
// the round-trip check in SuggestLocked and the cap taken from bandwidth reports.
void CVideoParamAdjust::EnableAdaptiveBandwidth(bool adaptation, bool estimation) {
  MT_LOG("CVideoParamAdjust::EnableAdaptiveBandwidth stmid[%d] EnableAdaptiveBandwidth[%d] "
         "EnableEstimateBandwidth[%d].\n",
         static_cast<int>(stream_id_), adaptation ? 1 : 0, estimation ? 1 : 0);
  WBASELIB::WAutoLock hold(&mutex_);
  adaptation_ = adaptation;
  estimation_ = estimation;
}

void CVideoParamAdjust::updateNetworkType(uint32_t netcard_type) {
  MT_LOG("updateNetworkType::type = %d", static_cast<int>(netcard_type));
  WBASELIB::WAutoLock hold(&mutex_);
  netcard_ = netcard_type;
}

CVideoParamAdjust::State CVideoParamAdjust::GetState() {
  WBASELIB::WAutoLock hold(&mutex_);
  return state_;
}

uint32_t CVideoParamAdjust::GetCap() {
  WBASELIB::WAutoLock hold(&mutex_);
  return cap_;
}

bool CVideoParamAdjust::RttRisingLocked() {
  if (count_ == 0) return false;
  const avqos_transfer::AVQosState& n = Newest();
  const avqos_transfer::AVQosState& p = Previous();
  if (p.rtt == 0) return false;
  // Smoothed change per state: one tenth of the new difference plus nine tenths of the old trend.
  // From a trend of 0, a jump from 100 to 200 gives 10 and counts as rising; 100 to 150 gives 5
  // and does not. Below 40 nothing counts, above 500 the trend is not needed.
  rtt_trend_ = (static_cast<double>(n.rtt) - static_cast<double>(p.rtt)) * 0.1 + rtt_trend_ * 0.9;
  return n.rtt >= 40 && (n.rtt > 500 || rtt_trend_ > 8.0);
}

bool CVideoParamAdjust::ImprovedLocked() const {
  const AVGoodCond& good = CAVAutoAdjustParam::m_VideoGoodCond;
  const AVBadCond& bad = CAVAutoAdjustParam::m_VideoBadCond;
  const avqos_transfer::AVQosState& n = Newest();
  const avqos_transfer::AVQosState& p = Previous();
  const uint32_t bad_bovr = static_cast<uint32_t>(bad.bovr);
  return (p.fplr >= static_cast<uint32_t>(good.fecplr) && n.fplr < p.fplr) ||
         (n.bovr < bad_bovr && p.bovr > bad_bovr);
}

CVideoParamAdjust::Step CVideoParamAdjust::SuggestLocked() {
  const avqos_transfer::AVQosState& n = Newest();
  if (n.bovr > static_cast<uint32_t>(CAVAutoAdjustParam::m_VideoBadCond.bovr)) {
    // The cut follows the reported loss within bounds: bfplr 5 cuts 15 percent, 30 cuts 30, 80
    // cuts 50.
    return Step{kDecrease, std::clamp<uint32_t>(n.bfplr, 15, 50)};
  }
  if (estimation_ && RttRisingLocked()) return Step{kDecrease, 15};
  return Step{};
}

// Returns -1 when a limit stopped the step, otherwise 0, also when the parameters can't be read,
// so a failed read is not taken for a reached limit. A 30 percent cut from 1000000 gives 700000;
// with a minimum of 800000 it writes 800000 and returns -1.
int CVideoParamAdjust::Execute(IVideoEncSource* source, Step step, uint32_t min_bps, uint32_t max_bps, uint32_t cap) {
  Video_Param param;
  if (source == nullptr || source->GetParam(&param) != S_OK) {
    MT_LOG("m_pVideoSoruce[%p] is NULL or GetParam failed!!!", static_cast<void*>(source));
    return 0;
  }
  const uint64_t b = static_cast<uint32_t>(param.EncParam.nBitRate);
  uint64_t next = b;
  int result = 0;
  if (step.action == kIncrease) {
    next = b * (100 + step.percent) / 100;
    if (next > max_bps) {
      next = max_bps;
      result = -1;
    }
  } else if (step.action == kDecrease) {
    next = b * (100 - std::min<uint32_t>(step.percent, 100)) / 100;
    if (next < min_bps) {
      next = min_bps;
      result = -1;
    }
  }
  // Applied last, so the cap wins over both range limits. PlanLocked has already raised it to at
  // least the minimum.
  if (next > cap) {
    next = cap;
    if (step.action == kIncrease) result = -1;
  }
  if (next != b) source->SetVideoBitRate(static_cast<uint32_t>(next));
  return result;
}

void CVideoParamAdjust::OnQosState(const avqos_transfer::AVQosState& state) {
  Plan plan;
  {
    WBASELIB::WAutoLock hold(&mutex_);
    PlanLocked(state, &plan);
  }
  if (plan.source == nullptr) return;
  if (plan.register_range) plan.source->SetBandwidthAdaptationRangeChangeCallBack(this);
  if (plan.remb != nullptr) plan.remb->OnRecvEstimatedBitrate(plan.estimate_kbps);
  if (plan.weak) plan.source->OnNetworkWeak();
  if (plan.step.action == kNone) return;
  if (Execute(plan.source, plan.step, plan.min_bps, plan.max_bps, plan.cap) == -1 && plan.hold_at_limit) {
    WBASELIB::WAutoLock hold(&mutex_);
    // The lock was released during Execute, so the state is checked again: only a probe still
    // under way may turn into a hold.
    if (state_ == kProbing) state_ = kHolding;
  }
}

void CVideoParamAdjust::PlanLocked(const avqos_transfer::AVQosState& state, Plan* plan) {
  if (source_ == nullptr || !adaptation_ || !automatic_) return;
  plan->source = source_;
  if (first_state_) {
    first_state_ = false;
    plan->register_range = true;
  }
  ++count_;
  states_[count_ % 3] = state;
  // The first two states after a warm-up reset are only recorded, so decisions start at the third
  // with earlier samples to compare.
  if (++warmup_ < 3) return;

  if (estimation_ && netcard_ == 1) {
    last_estimate_kbps_ = state.bandwidth;
    plan->remb = remb_;
    plan->estimate_kbps = state.bandwidth;
    const uint32_t e = state.netBandwidth * kCapFactor;
    if (e != cap_) {
      if (e > cap_) quiet_ = std::max<uint32_t>(quiet_, kQuietSteps - 1);
      state_ = kProbing;
      // The switch below raises this to 2 in the same call, so a changed cap is probed at once
      // unless SuggestLocked asks for a cut.
      probe_ = 1;
      cap_ = e;
    }
  }
  const uint32_t now = clock_();
  if (cap_ > min_bps_) {
    at_min_since_ = now;
  } else {
    cap_ = min_bps_;
    // Unsigned subtraction stays right when the clock wraps: from 4294967000 to 704 is 1000.
    // Restarting the period spaces repeated weak reports by more than kWeakMs.
    if (now - at_min_since_ > kWeakMs) {
      plan->weak = true;
      at_min_since_ = now;
    }
  }
  plan->min_bps = min_bps_;
  plan->max_bps = max_bps_;
  plan->cap = cap_;

  const Step up{kIncrease, kStepUpPercent};
  switch (state_) {
    case kDecreased: {
      quiet_ = 0;
      // An improvement ends the cutting even if SuggestLocked would still ask for another step.
      if (ImprovedLocked()) {
        state_ = kSettled;
        break;
      }
      const Step s = SuggestLocked();
      if (s.action != kNone) {
        plan->step = s;
      } else {
        state_ = kSettled;
      }
      break;
    }
    case kProbing: {
      quiet_ = 0;
      ++probe_;
      const Step s = SuggestLocked();
      if (s.action != kNone) {
        plan->step = s;
        state_ = kDecreased;
      } else if (probe_ == 2) {
        plan->step = up;
        plan->hold_at_limit = true;
        probe_ = 0;
      }
      break;
    }
    case kSettled:
      ++quiet_;
      [[fallthrough]];
    // Only kSettled counts quiet states. kHolding is entered from kProbing, which zeroes quiet_,
    // so it waits for a cut, a changed cap or a higher maximum.
    case kHolding: {
      const Step s = SuggestLocked();
      if (s.action != kNone) {
        plan->step = s;
        state_ = kDecreased;
      } else if (quiet_ >= kQuietSteps) {
        plan->step = up;
        state_ = kProbing;
        probe_ = 0;
      }
      break;
    }
  }
}

void CVideoParamAdjust::OnBandwidthAdaptationRange(uint32_t min_bps, uint32_t max_bps, int8_t automatic) {
  AVParamOnREMBChange* remb = nullptr;
  {
    WBASELIB::WAutoLock hold(&mutex_);
    // Must run before max_bps_ is overwritten, since it compares the new maximum with the old one.
    if (max_bps > max_bps_ && state_ == kHolding) state_ = kProbing;
    min_bps_ = min_bps;
    max_bps_ = max_bps;
    automatic_ = automatic != 0;
    if (!automatic_) remb = remb_;
  }
  MT_LOG("OnBandwidthAdaptationRange,stmid[%d] m_dwMinBitRate[%d],m_dwMaxBitRate[%d],m_bAuto[%d]",
         static_cast<int>(stream_id_), static_cast<int>(min_bps), static_cast<int>(max_bps), automatic != 0 ? 1 : 0);
  if (remb != nullptr) remb->OnRecvEstimatedBitrate(kNoEstimateKbps);
}

// Drops the estimate when it is below 1.75 times the new size's rate. For 600000 bit/s the
// threshold is 1050 kbit/s, so an estimate of 1000 is dropped and the warm-up restarts.
void CVideoParamAdjust::OnNewBitRateForVideosize(uint32_t bps) {
  AVParamOnREMBChange* remb = nullptr;
  {
    WBASELIB::WAutoLock hold(&mutex_);
    // Both sides in bit/s: the estimate is kept in kbit/s.
    if (static_cast<double>(last_estimate_kbps_) * 1000.0 >= static_cast<double>(bps) * 1.75) return;
    last_estimate_kbps_ = kNoEstimateKbps;
    remb = remb_;
    warmup_ = 0;
  }
  if (remb != nullptr) remb->OnRecvEstimatedBitrate(kNoEstimateKbps);
}

// ---------------------------------------------------------------- audio

void CAudioParamAdjust::Init(IAudioEncSource* source) {
  WBASELIB::WAutoLock hold(&mutex_);
  source_ = source;
}

void CAudioParamAdjust::Release() {
  WBASELIB::WAutoLock hold(&mutex_);
  source_ = nullptr;
}

void CAudioParamAdjust::EnableAdaptiveBandwidth(bool adaptation, bool estimation) {
  MT_LOG("CAudioParamAdjust::EnableAdaptiveBandwidth stmid[%d] EnableAdaptiveBandwidth[%d] "
         "EnableEstimateBandwidth[%d].\n",
         static_cast<int>(stream_id_), adaptation ? 1 : 0, estimation ? 1 : 0);
  WBASELIB::WAutoLock hold(&mutex_);
  adaptation_ = adaptation;
  estimation_ = estimation;
}

// Compares the rung last chosen here, not the rate the encoder currently reports.
bool CAudioParamAdjust::IsMinParam() {
  WBASELIB::WAutoLock hold(&mutex_);
  return rate_ == kLadder.front();
}

uint32_t CAudioParamAdjust::GetLadderRate() {
  WBASELIB::WAutoLock hold(&mutex_);
  return rate_;
}

// Holds the lock across the encoder calls, so once Release returns no further call reaches the
// source. This path only raises the rate; a value equal to its limit still counts as good.
void CAudioParamAdjust::OnQosState(const avqos_transfer::AVQosState& s) {
  WBASELIB::WAutoLock hold(&mutex_);
  if (source_ == nullptr || !adaptation_) return;
  const AVGoodCond& good = CAVAutoAdjustParam::m_AudioGoodCond;
  const auto over = [](uint32_t v, int limit) { return v > static_cast<uint32_t>(limit); };
  if (s.flags != 0 || over(s.fplr, good.fecplr) || over(s.plr, good.plr) || over(s.bovr, good.bovr) ||
      over(s.bfplr, good.bfecplr) || over(s.bplr, good.bplr)) {
    good_ = 0;
  } else {
    ++good_;
  }
  if (good_ < static_cast<uint32_t>(good.goodcount)) return;
  uint32_t encoder = 0;
  source_->GetParam(AUDIO_ENC_PARAM_BITRATE, &encoder, sizeof(encoder));
  // Finds the first rung strictly above the encoder's rate, which relies on kLadder being in
  // ascending order. With rungs 16, 24 and 32, a rate of 20 leads to 24 and a rate of 24 to 32.
  const auto next = std::upper_bound(kLadder.begin(), kLadder.end(), encoder);
  // An encoder that kept its rate after the rung was written is not asked
  // again and again.
  if (next == kLadder.end() || (written_ && *next == rate_)) {
    good_ = 0;
    return;
  }
  rate_ = *next;
  written_ = true;
  uint32_t value = rate_;
  source_->SetParam(AUDIO_ENC_PARAM_BITRATE, &value, sizeof(value));
  uint32_t back = 0;
  source_->GetParam(AUDIO_ENC_PARAM_BITRATE, &back, sizeof(back));
  MT_LOG("WAR:CAudioParamAdjust::OnQosState stmid[%d] Audio Good[%d],so increase audio br[%d].\n",
         static_cast<int>(stream_id_), good.goodcount, static_cast<int>(back));
  // The next rung needs a whole new run of good states.
  good_ = 0;
}

}  // namespace wmultiavmp
