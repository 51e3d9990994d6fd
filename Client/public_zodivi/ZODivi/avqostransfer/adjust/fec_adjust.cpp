#include "Client/public_zodivi/ZODivi/avqostransfer/adjust/fec_adjust.h"

#include <algorithm>
#include <cmath>

#include "Client/public_zodivi/ZODivi/avqostransfer/adjust/qos_param_config.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_log.h"

namespace avqos_transfer {
namespace {

// Sequence `a` lies at least `d` ahead of `b` (mod 65536, within half the
// range).
bool SeqAhead(uint16_t a, uint16_t b, uint16_t d) {
  const uint16_t diff = static_cast<uint16_t>(a - b);
  return diff >= d && diff < 0x8000;
}

}  // namespace

int CFECAdjust::RepairCount(int k, double s) {
  double v = std::ceil(k * s);
  int r = std::isfinite(v) ? static_cast<int>(std::clamp(v, 1.0, 16.0)) : 1;
  if (k == 16 && r < 3) r = 3;
  return r;
}

int CFECAdjust::ComputeK(int lost_ms, int interval_ms, double s, int current_k, bool nack, uint32_t rtt) {
  int m = static_cast<int>(std::clamp(static_cast<double>(lost_ms) * 1.5, 20.0, 640.0));
  if (interval_ms <= 0) interval_ms = 40;
  int big_k = 2 * ((m + interval_ms - 1) / interval_ms);
  if (std::abs(current_k - big_k) * 4 < big_k) big_k = current_k;
  int k;
  if (s <= 0.25 && big_k < 5) {
    k = 4;
  } else if (big_k < 9) {
    k = 8;
  } else if (big_k <= 12) {
    k = 12;
  } else {
    k = 16;
  }
  if (nack) {
    if (rtt <= 50) {
      k = 4;
    } else if (rtt <= 130) {
      k = k <= 8 ? 8 : std::min(k, 12);
    } else if (rtt <= 250) {
      k = std::min(k, 12);
    }
  }
  return k;
}

double CFECAdjust::ComputeRScale(int media_type, double s, int* counter, uint32_t plr, uint32_t fplr) {
  const bool audio = media_type == kQosMediaAudio;
  if (fplr != 0) {
    *counter = 0;
  } else {
    ++*counter;
  }
  double t = plr <= 99 ? static_cast<double>(plr) / (100.0 - plr) : 10.0;
  t *= audio ? 2.0 : 1.5;
  double out;
  if (fplr != 0) {
    out = s > t ? s * 1.25 : t;
  } else if (t > s) {
    out = (t + s) / 2;
  } else if (*counter >= (audio ? 12 : 6)) {
    out = audio ? s - (s - t) / 4 : s - (s - t) / 2;
    *counter = 0;
  } else {
    out = s;
  }
  return audio ? std::clamp(out, 0.25, 1.0) : std::clamp(out, 0.125, 0.75);
}

void CFECAdjust::Init(IFECAdjustNotify* notify, int media_type) {
  notify_ = notify;
  media_type_ = media_type;
  change_time_ = clock_->NowMs();
  QosClientSParam param;
  CParamConfig::ReadQosClientSParam(&param);
  if (media_type == kQosMediaAudio) {
    s_ = std::min(param.ARScale, 1.0);
    lost_ms_ = param.ALostDuration;
  } else {
    s_ = std::min(param.VRScale, 0.75);
    lost_ms_ = param.VLostDuration;
  }
  s2_ = s_;
  interval_ms_ = 40;
}

void CFECAdjust::SetSendRate(double bytes_per_s, uint32_t frame_rate) {
  send_rate_ = bytes_per_s;
  if (frame_rate != 0) frame_rate_ = frame_rate;
}

void CFECAdjust::OnSample(uint32_t bytes, uint32_t duration_ms) {
  const uint32_t now = clock_->NowMs();
  bool tell = false;
  if (k_ == 0) {
    if (media_type_ == kQosMediaAudio) interval_ms_ = duration_ms != 0 ? static_cast<int>(duration_ms) : 40;
    k_ = ComputeK(lost_ms_, interval_ms_, s_, 0, nack_, banded_rtt_);
    r_ = RepairCount(k_, s_);
    if (media_type_ != kQosMediaAudio) frame_len_ = 1000;
    change_time_ = now;
    tell = true;
  }
  if (media_type_ == kQosMediaAudio && static_cast<int>(bytes) != frame_len_) {
    frame_len_ = static_cast<int>(bytes);
    change_time_ = now;
    tell = true;
  }
  if (tell) Tell();
  if (media_type_ != kQosMediaAudio) {
    if (!rate_window_open_) {
      rate_window_open_ = true;
      rate_window_start_ = now;
      rate_window_bytes_ = 0;
    }
    rate_window_bytes_ += bytes;
    const uint32_t span = ElapsedMs(now, rate_window_start_);
    if (span >= kRateWindowMs) {
      send_rate_ = static_cast<double>(rate_window_bytes_) * 1000.0 / span;
      rate_window_start_ = now;
      rate_window_bytes_ = 0;
    }
  }
}

void CFECAdjust::OnState(const AVQosState& state, uint16_t seq) {
  const uint32_t now = clock_->NowMs();
  bool tell = false;

  const uint32_t n = state.rtt;
  const uint32_t b = banded_rtt_;
  const uint32_t gap = b > n ? b - n : n - b;
  if (gap >= 20 && ((b <= 50 && n > 50) || (b >= 51 && b <= 130 && (n < 51 || n > 130)) || (b >= 131 && n < 251))) {
    banded_rtt_ = n;
  }

  if (k_ != 0 && SeqAhead(seq, change_seq_, 2)) {
    const double s = ComputeRScale(media_type_, s_, &s_counter_, state.plr, state.fplr);
    if (s != s_) {
      s_ = s;
      const int r = RepairCount(k_, s);
      if (r != r_) {
        r_ = r;
        change_seq_ = seq;
        tell = true;
      }
    }
  }

  max_bitrate_ = std::max(max_bitrate_, state.bitrate);
  max_plr_ = std::max(max_plr_, state.plr);
  max_pld_ = std::max(max_pld_, state.pld);
  max_fplr_ = std::max(max_fplr_, state.fplr);
  max_bplr_ = std::max(max_bplr_, state.bplr);
  max_bpld_ = std::max(max_bpld_, state.bpld);
  max_bfplr_ = std::max(max_bfplr_, state.bfplr);

  if (k_ != 0 && ElapsedMs(now, change_time_) >= kLongTermMs && max_bitrate_ != 0 && interval_ms_ != 0) {
    // The longest loss bursts of the period, in time.
    lost_ms_ = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(max_pld_) * interval_ms_, 1u << 30));
    const int lost2 = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(max_bpld_) * interval_ms_, 1u << 30));
    if (media_type_ != kQosMediaAudio && send_rate_ > 1000 && frame_len_ > 0) {
      const double a = send_rate_ / frame_rate_ / 16;
      const int len = a > 999 ? 1000 : (a > 487 ? 488 : 232);
      if (len != frame_len_) {
        frame_len_ = len;
        change_time_ = now;
        tell = true;
      }
      interval_ms_ = std::max(1, static_cast<int>(frame_len_ * 1000.0 / send_rate_));
    }
    const int k1 = ComputeK(lost_ms_, interval_ms_, s_, k_, nack_, banded_rtt_);
    s2_ = ComputeRScale(media_type_, s2_, &s2_counter_, max_bplr_, max_bfplr_);
    const int k2 = ComputeK(lost2, interval_ms_, s2_, k_, nack_, banded_rtt_);
    const int k = std::max(k1, k2);
    if (k > k_ || (k < k_ && (change_time_ == now || ElapsedMs(now, change_time_) >= kShrinkWaitMs))) {
      k_ = k;
      r_ = RepairCount(k, s_);
      change_time_ = now;
      tell = true;
    }
    max_bitrate_ = max_plr_ = max_pld_ = max_fplr_ = max_bplr_ = max_bpld_ = max_bfplr_ = 0;
  }
  if (tell) Tell();
}

void CFECAdjust::SetFEC(int8_t automatic, int k, int r) {
  const bool autom = automatic != 0;
  if (k == 0) {
    r = 0;
  } else {
    k = std::clamp(k, 4, 16);
    if (autom || r < 0) r = 0;
    r = std::min(r, k);
  }
  if (autom == automatic_ && k == forced_k_ && r == forced_r_) return;
  automatic_ = autom;
  forced_k_ = k;
  forced_r_ = r;
  if (frame_len_ != 0 && k_ != 0) Tell();
}

void CFECAdjust::Tell() {
  int k = k_;
  int r = r_;
  if (forced_k_ != 0 && forced_k_ != k) {
    k = forced_k_;
    r = automatic_ ? RepairCount(forced_k_, s_) : forced_r_;
  } else if (!automatic_) {
    r = forced_r_;
  }
  if (notify_ != nullptr) notify_->OnFECParam(k, r, frame_len_);
}

void CFECAdjust::Release() {
  QosClientSParam param;
  CParamConfig::ReadQosClientSParam(&param);
  if (media_type_ == kQosMediaAudio) {
    param.ALostDuration = lost_ms_;
    param.ARScale = s_;
  } else {
    param.VLostDuration = lost_ms_;
    param.VRScale = s_;
  }
  CParamConfig::WriteQosClientSParam(param);
}

}  // namespace avqos_transfer
