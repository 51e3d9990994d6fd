#include "Client/public_zodivi/ZODivi/wmultiavmp/media_pacer.h"

#include <algorithm>
#include <cstring>

#include "Client/public_zodivi/ZODivi/wmultiavmp/mt_log.h"

namespace wmultiavmp {

void CMediaPacer::Reset(uint32_t now_ms) {
  WBASELIB::WAutoLock hold(&mutex_);
  congestion_ = false;
  rate_ = kStartRate;
  interval_ = kStartIntervalMs;
  window_start_ = now_ms;
  window_bytes_ = 0;
  while (!queue_.empty()) {
    free_.push_back(std::move(queue_.front()));
    queue_.pop_front();
  }
}

CMediaPacer::Settings CMediaPacer::SettingsForRate(uint32_t rate) {
  // The interval's division is a 16-bit one in the servers' reference
  // pacing; rates here never exceed 65535 + 32, so it is kept as such.
  const uint32_t per_rate = rate != 0 ? static_cast<uint16_t>(50000u / rate) : 200u;
  if (rate <= kMaxCongestionRate) {
    return Settings{true, rate, rate < 249 ? 200u : std::max(20u, per_rate), kCongestionWaitMs};
  }
  return Settings{false, rate, std::max(20u, per_rate), kIdleWaitMs};
}

bool CMediaPacer::OnEstimatedBitrate(uint32_t kbps, uint32_t now_ms) {
  const uint32_t rate = kbps + 32;
  Settings s{};
  {
    WBASELIB::WAutoLock hold(&mutex_);
    if (rate == rate_) return false;
    s = SettingsForRate(rate);
    rate_ = rate;
    window_start_ = now_ms;
    window_bytes_ = 0;
    congestion_ = s.congestion_control;
    interval_ = s.interval_ms;
  }
  MT_LOG("On RecvEstimated Bitrate,m_bCongestionCtrl=%d,m_dwBitrate=%d,m_dwCheckInterval=%d",
         s.congestion_control ? 1 : 0, static_cast<int>(s.rate_kbps), static_cast<int>(s.interval_ms));
  return true;
}

CMediaPacer::Settings CMediaPacer::GetSettings() const {
  WBASELIB::WAutoLock hold(&mutex_);
  return Settings{congestion_, rate_, interval_, congestion_ ? kCongestionWaitMs : kIdleWaitMs};
}

uint32_t CMediaPacer::Budget(uint32_t elapsed_ms, size_t queued, uint32_t rate_kbps) {
  if (rate_kbps == 0) return 0;
  const double factor = std::max(1.0, static_cast<double>(queued) * 8.0 * 2.0 / rate_kbps);
  // A long wait with a large queue asks for more than 32 bits can say: all
  // of it, not what the conversion of an out-of-range double would make.
  const double budget = elapsed_ms * factor * rate_kbps * 0.125;
  return budget >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(budget);
}

bool CMediaPacer::TryQueue(const uint8_t* data, uint32_t length) {
  if (data == nullptr || length == 0 || length > kUnitBytes) return false;
  WBASELIB::WAutoLock hold(&mutex_);
  if (!congestion_) return false;
  std::vector<uint8_t> buffer;
  if (!free_.empty()) {
    buffer = std::move(free_.back());
    free_.pop_back();
  } else if (queue_.size() >= kPoolUnits) {
    return false;  // pool exhausted: the unit bypasses pacing
  } else {
    buffer.reserve(kUnitBytes);
  }
  buffer.assign(data, data + length);
  queue_.push_back(std::move(buffer));
  return true;
}

uint32_t CMediaPacer::Pump(uint32_t now_ms, const std::function<void(const uint8_t*, uint32_t)>& send) {
  std::vector<std::vector<uint8_t>> out;
  {
    WBASELIB::WAutoLock hold(&mutex_);
    const uint32_t elapsed = now_ms - window_start_;
    const uint32_t budget = Budget(elapsed, queue_.size(), rate_);
    while (!queue_.empty() && window_bytes_ < budget) {
      window_bytes_ += static_cast<uint32_t>(queue_.front().size());
      out.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    if (elapsed >= interval_) {
      window_bytes_ = 0;
      window_start_ = now_ms;
    }
  }
  uint32_t sent = 0;
  for (std::vector<uint8_t>& unit : out) {
    send(unit.data(), static_cast<uint32_t>(unit.size()));
    sent += static_cast<uint32_t>(unit.size());
  }
  WBASELIB::WAutoLock hold(&mutex_);
  for (std::vector<uint8_t>& unit : out) {
    if (free_.size() + queue_.size() < kPoolUnits) free_.push_back(std::move(unit));
  }
  return sent;
}

size_t CMediaPacer::QueuedUnits() const {
  WBASELIB::WAutoLock hold(&mutex_);
  return queue_.size();
}

}  // namespace wmultiavmp
