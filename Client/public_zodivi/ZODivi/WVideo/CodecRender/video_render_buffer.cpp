#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/video_render_buffer.h"

#include <algorithm>
#include <cstdlib>

#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/video_frame_header.h"
#include "Client/public_zodivi/ZODivi/WVideo/wvideo_log.h"

namespace wvideo {

namespace {

// The shared clock counts only while its owner keeps setting it.
constexpr uint32_t kExternalClockMaxAgeMs = 3999;
// Queued video beyond which the local clock runs faster, and the backlog
// that doubles its speed.
constexpr uint32_t kFastPlayBacklogMs = 2000;
constexpr double kDoubleSpeedBacklogMs = 4000.0;
// A key frame cuts a queue this long.
constexpr uint32_t kOverflowBacklogMs = 4000;
// A frame this far from the clock restarts the clock.
constexpr int64_t kClockResetDistanceMs = 5000;
// A clock not synchronised for this long is synchronised before use.
constexpr uint32_t kSyncIntervalMs = 2000;
// Lateness and gaps that count as lost synchronisation and as a stall.
constexpr uint32_t kUnsyncLagMs = 300;
constexpr uint32_t kStallGapMs = 300;
// Report spacing.
constexpr uint32_t kUnsyncReportMs = 5000;
constexpr uint32_t kStallReportMs = 5000;
constexpr uint32_t kIdleStallReportMs = 60000;
constexpr uint32_t kMinReportGapMs = 100;
// Half the time-stamp circle: a time stamp that goes back by less than this
// is late; by more, the sender's clock wrapped.
constexpr uint32_t kHalfTimeCircle = 1u << (kVideoFrameTimeBits - 1);

// How far the time stamp `ts` is ahead of the play clock (negative: behind),
// on the 27-bit time-stamp circle, -2^26 to 2^26 - 1. The clock counts on in
// 32 bits from the last time stamp it was set to, so around the sender's
// wrap a stamp and the clock stand about 2^27 apart while only milliseconds
// separate them.
int64_t AheadOfClock(uint32_t ts, uint32_t clock) {
  const uint32_t ahead = FrameTimeDiff(ts, clock);
  return ahead < kHalfTimeCircle ? int64_t{ahead} : int64_t{ahead} - (int64_t{1} << kVideoFrameTimeBits);
}

uint32_t ClampWait(uint32_t wait) {
  return std::clamp(wait, CVideoRenderBuffer::kMinWaitMs, CVideoRenderBuffer::kMaxWaitMs);
}

uint32_t WaitFor(int64_t distance_ms, double rate) {
  if (distance_ms <= 0) return 0;
  const double wait = static_cast<double>(distance_ms) / (rate > 0.0 ? rate : 1.0);
  return wait >= CVideoRenderBuffer::kMaxWaitMs ? CVideoRenderBuffer::kMaxWaitMs : static_cast<uint32_t>(wait);
}

}  // namespace

CVideoRenderBuffer::CVideoRenderBuffer(FramePool* pool, uint32_t stream_id, Clock clock)
    : pool_(pool),
      stream_id_(stream_id),
      clock_(clock != nullptr ? clock : &wmultiavmp::CAVPlaySyncTime::MonotonicMs),
      local_clock_(clock_),
      jitter_(std::make_unique<JitterBuffer>(this, clock_)) {
  // Unset (tick 0) until the first synchronisation gives it a time.
  local_clock_.Reset();
  WBASELIB::WAutoLock hold(&lock_);
  RestartReportsLocked(clock_());
}

CVideoRenderBuffer::~CVideoRenderBuffer() { DropFrames(); }

bool CVideoRenderBuffer::PushFrame(const uint8_t* frame, uint32_t len) {
  const auto header = ParseVideoFrameHeader(frame, len);
  if (!header) return false;
  const uint32_t ts = header->time_stamp;
  bool cut = false;
  if (header->key_frame) {
    WBASELIB::WAutoLock hold(&lock_);
    if (!queue_.empty() && BacklogLocked() >= kOverflowBacklogMs) {
      WVIDEO_LOG("ERR:Render buffer overflow, smtID:%d.\n", stream_id_);
      local_clock_.Reset();
      DropFramesLocked();
      cut = true;
    }
  }
  if (cut) jitter_->Reset();

  WBASELIB::WFlexBuffer* buffer = pool_->Alloc();
  if (buffer == nullptr || !buffer->SetData(frame, len)) {
    pool_->Free(buffer);
    WVIDEO_LOG("ERR:Render buffer alloc fail, smtID:%d.\n", stream_id_);
    return false;
  }
  bool was_empty;
  {
    WBASELIB::WAutoLock hold(&lock_);
    was_empty = queue_.empty();
    if (was_empty) oldest_ts_ = ts;
    newest_ts_ = ts;
    queue_.push_back({buffer, ts});
  }
  // After the sender's 27-bit clock wrapped, offsets jump by 2^27 ms: that
  // is no network delay, so the estimate starts again.
  if (pushed_any_ && ts < last_pushed_ts_ && FrameTimeDiff(ts, last_pushed_ts_) < kHalfTimeCircle) jitter_->Reset();
  pushed_any_ = true;
  last_pushed_ts_ = ts;
  jitter_->PutFrame(ts);
  return was_empty;
}

WBASELIB::WFlexBuffer* CVideoRenderBuffer::TakeFrame(uint32_t* wait_ms) {
  uint32_t wait = wait_ms != nullptr ? *wait_ms : kMinWaitMs;
  const uint32_t now = clock_();
  WBASELIB::WFlexBuffer* taken = nullptr;
  {
    WBASELIB::WAutoLock hold(&lock_);
    if (now - last_sync_tick_ > kSyncIntervalMs && !SyncClockLocked(now)) {
      if (wait_ms != nullptr) *wait_ms = kMinWaitMs;
      return nullptr;
    }
    uint32_t clock = local_clock_.GetTime();
    if (queue_.empty()) {
      if (wait_ms != nullptr) *wait_ms = ClampWait(wait);
      return nullptr;
    }
    const uint32_t ts = queue_.front().time_stamp;
    int64_t ahead = AheadOfClock(ts, clock);
    if (std::llabs(ahead) >= kClockResetDistanceMs) {
      local_clock_.Reset();
      WVIDEO_LOG("reset time\n");
      if (!SyncClockLocked(now)) {
        if (wait_ms != nullptr) *wait_ms = ClampWait(wait);
        return nullptr;
      }
      clock = local_clock_.GetTime();
      ahead = AheadOfClock(ts, clock);
    }
    const double rate = local_clock_.GetRate();
    if (ahead > 0) {
      wait = WaitFor(ahead, rate);
    } else {
      TrackSyncLocked(now, clock, ts);
      TrackStallLocked(now);
      taken = queue_.front().buffer;
      queue_.pop_front();
      if (!queue_.empty()) {
        oldest_ts_ = queue_.front().time_stamp;
        wait = WaitFor(AheadOfClock(oldest_ts_, clock), rate);
      } else {
        oldest_ts_ = newest_ts_ = 0;
        wait = kMinWaitMs;
      }
    }
  }
  if (wait_ms != nullptr) *wait_ms = ClampWait(wait);
  return taken;
}

bool CVideoRenderBuffer::SyncClock() {
  WBASELIB::WAutoLock hold(&lock_);
  return SyncClockLocked(clock_());
}

bool CVideoRenderBuffer::ExternalClockValidLocked(uint32_t now) {
  if (sync_time_ == nullptr) return false;
  const uint32_t set_tick = sync_time_->GetSetTick();
  if (!sync_time_driven_) {
    if (set_tick == sync_time_attach_tick_) return false;
    sync_time_driven_ = true;
  }
  return now - set_tick <= kExternalClockMaxAgeMs && sync_time_->GetTime() != 0;
}

bool CVideoRenderBuffer::SyncClockLocked(uint32_t now) {
  uint32_t time;
  if (ExternalClockValidLocked(now)) {
    time = sync_time_->GetTime();
  } else if (local_clock_.GetSetTick() != 0) {
    time = local_clock_.GetTime();
  } else {
    time = oldest_ts_;
  }
  if (time == 0) return false;
  local_clock_.SetTime(time);
  const uint32_t backlog = BacklogLocked();
  const double rate = backlog < kFastPlayBacklogMs ? 1.0 : backlog * 2.0 / kDoubleSpeedBacklogMs;
  if (rate != local_clock_.GetRate()) local_clock_.SetRate(rate);
  last_sync_tick_ = now;
  return true;
}

uint32_t CVideoRenderBuffer::BacklogLocked() {
  return queue_.empty() ? 0 : FrameTimeDiff(newest_ts_, oldest_ts_);
}

void CVideoRenderBuffer::DropFrames() {
  WBASELIB::WAutoLock hold(&lock_);
  DropFramesLocked();
}

void CVideoRenderBuffer::DropFramesLocked() {
  for (const QueuedFrame& f : queue_) pool_->Free(f.buffer);
  queue_.clear();
  oldest_ts_ = newest_ts_ = 0;
}

void CVideoRenderBuffer::ClearFrames() {
  WBASELIB::WAutoLock hold(&lock_);
  StallReportLocked(clock_(), true);
  DropFramesLocked();
}

void CVideoRenderBuffer::SetSyncTime(IPlaySyncTime* clock) {
  WBASELIB::WAutoLock hold(&lock_);
  sync_time_ = clock;
  sync_time_attach_tick_ = clock != nullptr ? clock->GetSetTick() : 0;
  sync_time_driven_ = false;
}

void CVideoRenderBuffer::RestartReports() {
  WBASELIB::WAutoLock hold(&lock_);
  RestartReportsLocked(clock_());
}

void CVideoRenderBuffer::RestartReportsLocked(uint32_t now) {
  unsync_window_start_ = now;
  unsync_open_ = false;
  unsync_start_ = unsync_total_ = unsync_count_ = 0;
  stall_report_tick_ = now;
  last_take_tick_ = now;
  stall_open_ = false;
  stall_start_ = stall_total_ = stall_count_ = 0;
}

void CVideoRenderBuffer::OnJitterUpdate(int32_t delay) {
  const uint32_t now = clock_();
  WBASELIB::WAutoLock hold(&lock_);
  if (!ExternalClockValidLocked(now)) {
    const uint32_t base = local_clock_.GetSetTick() != 0 ? local_clock_.GetTime() : oldest_ts_;
    // With no time known yet there is nothing to move back; a clock set
    // from nothing would only be reset at the next frame.
    if (base != 0) {
      local_clock_.SetTime(base + static_cast<uint32_t>(last_jitter_) - static_cast<uint32_t>(delay));
    }
  }
  last_jitter_ = delay;
}

void CVideoRenderBuffer::TrackSyncLocked(uint32_t now, uint32_t clock, uint32_t time_stamp) {
  // Taken frames are never ahead of the clock, so this is their lag.
  const uint32_t lag = FrameTimeDiff(clock, time_stamp);
  if (lag >= kUnsyncLagMs) {
    if (!unsync_open_) {
      unsync_open_ = true;
      unsync_start_ = now;
    }
    return;
  }
  if (!unsync_open_) return;
  unsync_open_ = false;
  ++unsync_count_;
  unsync_total_ += now - unsync_start_;
  if (now - unsync_window_start_ >= kUnsyncReportMs) {
    WVIDEO_LOG("{\"stmid\":%u,\"usyccount\":%u,\"usyctime\":%u}\n", stream_id_, unsync_count_, unsync_total_);
    unsync_window_start_ = now;
    unsync_count_ = unsync_total_ = 0;
  }
}

void CVideoRenderBuffer::TrackStallLocked(uint32_t now) {
  if (now - last_take_tick_ >= kStallGapMs) {
    if (!stall_open_) {
      stall_open_ = true;
      stall_start_ = last_take_tick_;
    }
  } else {
    StallReportLocked(now, false);
  }
  last_take_tick_ = now;
}

void CVideoRenderBuffer::StallReportLocked(uint32_t now, bool forced) {
  bool closed = false;
  if (stall_open_) {
    stall_open_ = false;
    ++stall_count_;
    stall_total_ += now - stall_start_;
    closed = true;
  }
  const uint32_t since = now - stall_report_tick_;
  if (!forced && since < (closed ? kStallReportMs : kIdleStallReportMs)) return;
  if (since < kMinReportGapMs) return;
  WVIDEO_LOG("{\"title\":\"videostuck\",\"stmid\":%u,\"stuckcount\":%u,\"stucktime\":%u,\"duration\":%u}\n",
             stream_id_, stall_count_, stall_total_, since);
  stall_report_tick_ = now;
  stall_count_ = stall_total_ = 0;
}

uint32_t CVideoRenderBuffer::QueuedFrames() {
  WBASELIB::WAutoLock hold(&lock_);
  return static_cast<uint32_t>(queue_.size());
}

int32_t CVideoRenderBuffer::JitterDelay() {
  WBASELIB::WAutoLock hold(&lock_);
  return last_jitter_;
}

}  // namespace wvideo
