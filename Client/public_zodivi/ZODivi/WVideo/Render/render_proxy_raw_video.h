// The proxy of a camera's local preview: takes finished pictures from the
// capture side and draws them on its own thread, with no pacing. Its queue
// holds three pictures; when drawing falls behind, the oldest is dropped so
// the camera's thread never waits.
//
// Threads: Write from the capture thread (through the manager's
// WriteAllRender); the rest as RenderProxyBase.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVideo/Render/render_proxy_base.h"
#include "baselib/wthread.h"

namespace wvideo {

// Pictures the preview queue holds.
constexpr size_t kRawPreviewQueueSize = 3;
// How long the thread waits for a picture before it looks again.
constexpr uint32_t kRawPreviewWaitMs = 300;
// The frame-rate window, and the interval of the repeated notification.
constexpr uint32_t kRawRateWindowMs = 2000;

class RenderProxyRawVideo final : public RenderProxyBase, public WBASELIB::WThread {
 public:
  // `tick` gives milliseconds (null: the monotonic clock); tests pass
  // their own clock.
  using TickFunc = uint32_t (*)();
  RenderProxyRawVideo(uint32_t render_id, void* parent_view, const WBASE_NOTIFY* notify, TickFunc tick = nullptr);
  ~RenderProxyRawVideo() override;

  bool Open() override;
  void Destroy() override;
  bool Write(const uint8_t* data, uint32_t length, const tagBITMAPINFOHEADER* format) override;
  bool SavePicture(const wchar_t* path) override;
  bool Pause(int8_t) override { return false; }
  bool ReadLastFrame(uint8_t*, uint32_t*) override { return false; }
  HRESULT ReadLastFrame2(uint8_t*, uint64_t, uint32_t*, tagBITMAPINFOHEADER*) override { return E_NOTIMPL; }
  void SetSyncTime(IPlaySyncTime*) override {}
  void GetState(VideoRender_State* state) override;
  void DoDrawLastFrame() override {}

  int ThreadProcEx() override;

  // Pictures waiting to be drawn (tests).
  size_t QueuedCount();

 private:
  struct Picture {
    std::vector<uint8_t> bytes;
  };
  // Takes the oldest queued picture, waiting up to `timeout_ms`.
  bool TakePicture(uint32_t timeout_ms, Picture* out);
  void DrawPicture(Picture& picture);

  TickFunc tick_;
  std::mutex queue_mutex_;
  std::condition_variable queue_cv_;
  std::deque<Picture> queue_;       // guarded by queue_mutex_
  std::vector<Picture> free_;       // guarded by queue_mutex_
  bool stopped_ = false;            // guarded by queue_mutex_

  tagBITMAPINFOHEADER format_ GUARDED_BY(main_lock_){0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  bool format_changed_ GUARDED_BY(main_lock_) = false;
  int32_t frame_rate_ GUARDED_BY(main_lock_) = 0;
  uint32_t rate_start_ GUARDED_BY(main_lock_) = 0;
  uint32_t rate_frames_ GUARDED_BY(main_lock_) = 0;
  bool picture_request_ GUARDED_BY(main_lock_) = false;
  std::string picture_path_ GUARDED_BY(main_lock_);
  std::vector<uint8_t> text_buffer_;  // proxy thread only
};

}  // namespace wvideo
