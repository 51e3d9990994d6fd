// The queue of one received video stream between its writer and its
// decoding thread, released by a play clock.
//
// The writer pushes whole encoded frames (header included, copied once
// into buffers of the shared pool); the decoding thread takes each frame
// when the play clock reaches its time stamp and is told how long to sleep
// until the next one is due. The play clock is the audio side's shared
// clock while it runs, else a local clock kept here, which runs faster
// while more than 2 s of video waits, moves back when the network's delay
// grows (the jitter estimator) and starts again from the queue when it is
// 5 s or more away from the frames. A queue of 4 s or more is cut at the
// next key frame. Lost synchronisation (frames 300 ms late) and stalls (no
// frame for 300 ms) are logged as JSON records now and then.
//
// All ticks come from one clock (`Clock`, milliseconds cut to 32 bits,
// monotonic unless a test gives its own) and are compared by difference
// modulo 2^32; time stamps, and the play clock against them, are compared
// on the 2^27 circle, since the sender's stamps wrap.
//
// Threads: PushFrame on the writer's thread (it also runs the jitter
// estimator); TakeFrame on the decoding thread; the rest from any thread.
// Lock order: the buffer's lock, then the local clock's own.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/jitter_buffer.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/global_interface.h"
#include "Client/public_zodivi/include/zodivi/iplay_sync_time.h"
#include "baselib/welement_allocator.h"
#include "baselib/wflex_buffer.h"
#include "baselib/wlock.h"

namespace wvideo {

using FramePool = WBASELIB::WElementAllocator<WBASELIB::WFlexBuffer>;

class CVideoRenderBuffer : public JitterBufferUpdataCallBack {
 public:
  using Clock = wmultiavmp::CAVPlaySyncTime::Clock;

  // `pool` is borrowed and must outlive the buffer.
  CVideoRenderBuffer(FramePool* pool, uint32_t stream_id, Clock clock = &wmultiavmp::CAVPlaySyncTime::MonotonicMs);
  ~CVideoRenderBuffer();
  CVideoRenderBuffer(const CVideoRenderBuffer&) = delete;
  CVideoRenderBuffer& operator=(const CVideoRenderBuffer&) = delete;

  // Queues a copy of `frame` (an encoded frame with its header). Frames
  // without a payload are ignored. True when the frame was queued into an
  // empty queue: the decoding thread, which sleeps while nothing is queued,
  // should look again. Writer's thread.
  bool PushFrame(const uint8_t* frame, uint32_t len) EXCLUDES(lock_);
  // The next frame when it is due, else null. `wait_ms` (in/out): how long
  // to sleep before the next call, 10 to 2000 ms. The caller gives a frame
  // back with FreeFrame. Decoding thread.
  WBASELIB::WFlexBuffer* TakeFrame(uint32_t* wait_ms) EXCLUDES(lock_);
  void FreeFrame(WBASELIB::WFlexBuffer* frame) { pool_->Free(frame); }

  // Sets the local clock from the best time known and chooses its rate by
  // the queued backlog; false when no time is known.
  bool SyncClock() EXCLUDES(lock_);
  // Gives every queued frame back to the pool.
  void DropFrames() EXCLUDES(lock_);
  // The same after a final stall report (pausing, tearing down).
  void ClearFrames() EXCLUDES(lock_);
  // The external play clock (null: none). Not owned; its owner sets null
  // before deleting it. It leads only once it has been set after it was
  // handed over: a clock nobody drives (no audio from that user) still
  // reads a running time from its creation and would hold video back.
  void SetSyncTime(IPlaySyncTime* clock) EXCLUDES(lock_);
  // Starts the lost-synchronisation and stall reports afresh (opening,
  // resuming).
  void RestartReports() EXCLUDES(lock_);

  void OnJitterUpdate(int32_t delay) override EXCLUDES(lock_);

  // Snapshots for statistics and tests.
  uint32_t QueuedFrames() EXCLUDES(lock_);
  uint32_t LocalClockTime() { return local_clock_.GetTime(); }
  double LocalClockRate() { return local_clock_.GetRate(); }
  int32_t JitterDelay() EXCLUDES(lock_);

  // Longest and shortest sleep TakeFrame asks for.
  static constexpr uint32_t kMinWaitMs = 10;
  static constexpr uint32_t kMaxWaitMs = 2000;

 private:
  struct QueuedFrame {
    WBASELIB::WFlexBuffer* buffer;
    uint32_t time_stamp;
  };

  bool ExternalClockValidLocked(uint32_t now) REQUIRES(lock_);
  bool SyncClockLocked(uint32_t now) REQUIRES(lock_);
  void DropFramesLocked() REQUIRES(lock_);
  uint32_t BacklogLocked() REQUIRES(lock_);
  void TrackSyncLocked(uint32_t now, uint32_t clock, uint32_t time_stamp) REQUIRES(lock_);
  void TrackStallLocked(uint32_t now) REQUIRES(lock_);
  void StallReportLocked(uint32_t now, bool forced) REQUIRES(lock_);
  void RestartReportsLocked(uint32_t now) REQUIRES(lock_);

  FramePool* const pool_;
  const uint32_t stream_id_;
  const Clock clock_;
  // Has its own lock; read and set under lock_ so that the decisions made
  // from it hold together.
  wmultiavmp::CAVPlaySyncTime local_clock_;

  WBASELIB::WPlainLock lock_;
  std::deque<QueuedFrame> queue_ GUARDED_BY(lock_);
  uint32_t oldest_ts_ GUARDED_BY(lock_) = 0;
  uint32_t newest_ts_ GUARDED_BY(lock_) = 0;
  IPlaySyncTime* sync_time_ GUARDED_BY(lock_) = nullptr;
  // The shared clock's set tick when it was handed over, and whether it has
  // been set since.
  uint32_t sync_time_attach_tick_ GUARDED_BY(lock_) = 0;
  bool sync_time_driven_ GUARDED_BY(lock_) = false;
  uint32_t last_sync_tick_ GUARDED_BY(lock_) = 0;
  int32_t last_jitter_ GUARDED_BY(lock_) = 0;

  // Lost synchronisation: the report window, the open episode.
  uint32_t unsync_window_start_ GUARDED_BY(lock_) = 0;
  uint32_t unsync_start_ GUARDED_BY(lock_) = 0;
  bool unsync_open_ GUARDED_BY(lock_) = false;
  uint32_t unsync_total_ GUARDED_BY(lock_) = 0;
  uint32_t unsync_count_ GUARDED_BY(lock_) = 0;

  // Stalls: the last frame taken, the last report, the open stall.
  uint32_t last_take_tick_ GUARDED_BY(lock_) = 0;
  uint32_t stall_report_tick_ GUARDED_BY(lock_) = 0;
  uint32_t stall_start_ GUARDED_BY(lock_) = 0;
  bool stall_open_ GUARDED_BY(lock_) = false;
  uint32_t stall_total_ GUARDED_BY(lock_) = 0;
  uint32_t stall_count_ GUARDED_BY(lock_) = 0;

  // Writer's thread only.
  std::unique_ptr<JitterBuffer> jitter_;
  uint32_t last_pushed_ts_ = 0;
  bool pushed_any_ = false;
};

}  // namespace wvideo
