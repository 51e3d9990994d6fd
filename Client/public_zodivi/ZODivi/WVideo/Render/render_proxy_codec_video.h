// The proxy of one received video stream: takes its encoded frames, paces
// them by a play clock, decodes them on its own thread and draws the
// pictures through its render target.
//
// Frames are copied once into the manager's pooled buffers (the render
// buffer) and released when the play clock reaches them; the decoder is
// opened at a key frame and again whenever a key frame brings another codec
// or size. The first picture after opening, resuming or a new decoder is
// announced with event 4097 (value: the render id). Pausing drops what is
// queued and what arrives, and holds the thread at the pause gate;
// resuming waits for a key frame.
//
// Threads: Write on the media transport's receiving thread (never held up
// by decoding: the render buffer has its own lock); decoding and drawing on
// the proxy's thread under the main lock; the rest from the render
// manager's callers. Lock order: the manager's, the main lock, the render
// buffer's.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/codec_video_decoder.h"
#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/video_render_buffer.h"
#include "Client/public_zodivi/ZODivi/WVideo/Render/render_frame_pool.h"
#include "Client/public_zodivi/ZODivi/WVideo/Render/render_proxy_base.h"
#include "baselib/wsemaphore.h"
#include "baselib/wthread.h"

namespace wvideo {

class RenderProxyCodecVideo final : public RenderProxyBase,
                                    public WBASELIB::WThread,
                                    private CodecVideoDecoder::Listener {
 public:
  using Clock = CVideoRenderBuffer::Clock;

  // `pool` is the manager's and must outlive the proxy. `clock` times the
  // pacing and the statistics (monotonic unless a test gives its own).
  RenderProxyCodecVideo(uint32_t render_id, void* parent_view, const WBASE_NOTIFY* notify, RenderFramePool* pool,
                        uint32_t stream_id, Clock clock = &wmultiavmp::CAVPlaySyncTime::MonotonicMs);
  ~RenderProxyCodecVideo() override;

  bool Open() override;
  void Destroy() override;
  bool Write(const uint8_t* data, uint32_t length, const tagBITMAPINFOHEADER* format) override;
  bool SavePicture(const wchar_t* path) override;
  bool Pause(int8_t pause) override;
  bool ReadLastFrame(uint8_t* buffer, uint32_t* count) override;
  HRESULT ReadLastFrame2(uint8_t* buffer, uint64_t buffer_size, uint32_t* count,
                         tagBITMAPINFOHEADER* format) override;
  void SetSyncTime(IPlaySyncTime* clock) override;
  void GetState(VideoRender_State* state) override;
  void DoDrawLastFrame() override;
  void OnRenderWndChanged() override;
  int ThreadProcEx() override;

  // Ends the thread's present wait at once (tests that move their clock).
  void Wake() { WBASELIB::WThread::PostThreadMessage(this, kWakeMessage, 0, 0); }
  CVideoRenderBuffer& render_buffer() { return render_buffer_; }

 private:
  static constexpr uint32_t kWakeMessage = 1;

  // Decodes one frame and draws its picture; whether a picture came.
  bool DecAndDraw(const uint8_t* frame, uint32_t length) REQUIRES(main_lock_);
  void LogDecodeStatistics() REQUIRES(main_lock_);
  void KeepKeyFrame(const uint8_t* frame, uint32_t length) REQUIRES(main_lock_);

  void OnDecoderCreated(const VCodecHandle& handle) override;
  void OnDecoderOpened(const tagBITMAPINFOHEADER& format) override;

  const uint32_t stream_id_;
  RenderFramePool* const pool_;
  void* const hw_context_;
  const Clock clock_;
  CVideoRenderBuffer render_buffer_;

  CodecVideoDecoder decoder_ GUARDED_BY(main_lock_);
  // The decoder's handle as the decoder's own target sees it.
  VCodecHandle target_handle_ GUARDED_BY(main_lock_);
  WBASELIB::WFlexBuffer* last_key_frame_ GUARDED_BY(main_lock_) = nullptr;
  uint32_t stats_start_ GUARDED_BY(main_lock_) = 0;
  bool stats_started_ GUARDED_BY(main_lock_) = false;

  // The receive-rate window (writer's thread; GetState reads the results).
  WBASELIB::WPlainLock rate_lock_;
  uint32_t rate_start_ GUARDED_BY(rate_lock_) = 0;
  uint32_t rate_bytes_ GUARDED_BY(rate_lock_) = 0;
  uint32_t rate_frames_ GUARDED_BY(rate_lock_) = 0;
  uint32_t frame_rate_ GUARDED_BY(rate_lock_) = 0;
  uint32_t bit_rate_ GUARDED_BY(rate_lock_) = 0;

  // Held by the thread for each turn, and by Pause until the resume.
  WBASELIB::WSemaphore pause_gate_{1, 1};
  // One Pause or Destroy at a time.
  std::mutex pause_mutex_;
  std::atomic<bool> paused_{false};
  std::atomic<bool> destroying_{false};
  std::atomic<bool> destroyed_{false};
  std::atomic<bool> notify_next_{true};
};

}  // namespace wvideo
