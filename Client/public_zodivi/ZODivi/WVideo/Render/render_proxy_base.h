// The common base of the render proxies: the object behind one render id,
// with a thread of its own that takes what is written to it, turns it into
// pictures and draws them through its render target.
//
// What the base keeps: the parent view (referenced while bound), the target,
// display mode, show flag, text overlay, raw-data callback, notification,
// the pending render operations and the window-area answer.
//
// Pending operations: calls from other threads never touch the target
// directly. They set pending flags under the operation lock; the proxy's
// own thread applies them in ProcessRenderOperate, once per turn before it
// draws, in a fixed order (draw again, initialise, re-parent, display mode).
//
// Locks: the main lock guards the target and the pictures (and what a
// subclass adds: decoder, buffers); the operation lock guards only the
// pending flags and is never held while taking the main lock. Both are
// recursive: a subclass may run ProcessRenderOperate with the main lock held.
// Order: the manager's lock, then the main lock.
//
// Threads: the public operations from any thread; ProcessRenderOperate,
// SetRender and the subclass's drawing on the proxy's own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "Client/public_zodivi/ZODivi/WVideo/Render/render_base.h"
#include "Client/public_zodivi/ZODivi/WVideo/video_text_writer.h"
#include "Client/public_zodivi/include/zodivi/iplay_sync_time.h"
#include "Client/public_zodivi/include/zodivi/ivideo_render_manager.h"
#include "baselib/thread_annotations.h"
#include "baselib/wbase_notify.h"
#include "baselib/wgeometry.h"
#include "baselib/wlock.h"
#include "platform/ui/parent_view.h"

namespace wvideo {

// The pending-operation flags.
enum RenderOperation : uint32_t {
  RENDER_OP_DISPLAY_MODE = 1,   // apply the display mode
  RENDER_OP_RENDER_WND = 2,     // apply the parent view
  RENDER_OP_DRAW_LAST = 4,      // draw the last picture again
  RENDER_OP_INIT = 8,           // initialise the target with the parent view
};

class RenderProxyBase {
 public:
  // Builds the platform target with pending flag RENDER_OP_INIT; `notify`
  // is copied (null: no notification). Reads the visual resolution from the
  // configuration center when there is one.
  RenderProxyBase(uint32_t render_id, void* parent_view, const WBASE_NOTIFY* notify);
  virtual ~RenderProxyBase();
  RenderProxyBase(const RenderProxyBase&) = delete;
  RenderProxyBase& operator=(const RenderProxyBase&) = delete;

  // Starts the proxy's thread. True when it runs.
  virtual bool Open() = 0;
  // Stops the thread, waits for it and releases what it drew with.
  virtual void Destroy() = 0;
  // A frame (coded proxy: format null) or a picture (raw proxy: with its
  // format). True when the render took the call.
  virtual bool Write(const uint8_t* data, uint32_t length, const tagBITMAPINFOHEADER* format) = 0;
  virtual bool SavePicture(const wchar_t* path) = 0;
  // True when the pause state changed.
  virtual bool Pause(int8_t pause) = 0;
  virtual void Show(int8_t show);
  virtual bool ReadLastFrame(uint8_t* buffer, uint32_t* count) = 0;
  virtual HRESULT ReadLastFrame2(uint8_t* buffer, uint64_t buffer_size, uint32_t* count,
                                 tagBITMAPINFOHEADER* format) = 0;
  virtual void SetSyncTime(IPlaySyncTime* clock) = 0;
  virtual void GetState(VideoRender_State* state) = 0;
  // Draws the last picture again (proxy thread, main lock held).
  virtual void DoDrawLastFrame() = 0;
  // The parent view changed (called by SetRenderWnd).
  virtual void OnRenderWndChanged() {}

  void ShowText(const wchar_t* text);
  void ShowText2(const wchar_t* text, uint32_t colour, int32_t numerator, int32_t denominator, int32_t x, int32_t y);
  void ShowText3(int32_t index, const wchar_t* text, uint32_t colour, int32_t numerator, int32_t denominator,
                 int32_t x, int32_t y);
  void OnDraw();
  void SetDisplayMode(int32_t mode);
  void SetRenderWnd(void* parent_view);
  void SetRawDataCallback(void* user, VideoRenderRawDataCallback callback);
  void GetRenderPos(tagRECT* rect);
  void GetRenderWinPos(tagRECT* rect);
  void SetRenderWinPos(const tagRECT& rect);

  void Lock() ACQUIRE(main_lock_) { main_lock_.Lock(); }
  void UnLock() RELEASE(main_lock_) { main_lock_.UnLock(); }

  // Applies the pending operations (proxy thread).
  void ProcessRenderOperate();
  // Switches the target kind; the new target is initialised at the next
  // turn (pending flags set to exactly RENDER_OP_INIT).
  void SetRender(RenderImp imp);
  // Mode-5 notifications only: (message id, event, value, 0, user value).
  void NotifyEvent(uint32_t event, uint32_t value);
  // Writes the picture as a 24-bit bottom-up BMP file at `path` (UTF-8).
  // False for a null path, a format no converter turns into 24-bit RGB, or
  // a file that cannot be written.
  bool WritePicFile(const uint8_t* picture, uint32_t length, const tagBITMAPINFOHEADER& format, const char* path);

  uint32_t render_id() const { return render_id_; }
  int64_t visual_resolution() const { return visual_resolution_; }
  // The pending flags now (tests).
  uint32_t PendingOperations();
  // The current target kind.
  RenderImp render_imp();

 protected:
  // Calls the raw-data callback when one is set (main lock taken here).
  void CallRawDataCallback(tagBITMAPINFOHEADER* format, uint8_t* picture, uint32_t length);
  bool shown() const { return show_ != 0; }

  const uint32_t render_id_;
  WBASE_NOTIFY notify_{};
  bool has_notify_ = false;
  WVideo::CVideoTextWriter text_writer_;

  WBASELIB::WLock main_lock_;
  RenderImp render_imp_ GUARDED_BY(main_lock_) = RENDER_IMP_PLATFORM;
  std::unique_ptr<RenderBase> render_ GUARDED_BY(main_lock_);
  void* raw_user_ GUARDED_BY(main_lock_) = nullptr;
  VideoRenderRawDataCallback raw_callback_ GUARDED_BY(main_lock_) = nullptr;
  std::atomic<int32_t> display_mode_{1};
  std::atomic<int8_t> show_{1};

 private:
  WBASELIB::WLock op_lock_;
  uint32_t pending_ GUARDED_BY(op_lock_) = RENDER_OP_INIT;
  platform::ui::ParentViewRef parent_ GUARDED_BY(op_lock_);

  bool fixed_win_ GUARDED_BY(main_lock_) = false;
  tagRECT fixed_win_rect_ GUARDED_BY(main_lock_);
  tagRECT last_win_rect_ GUARDED_BY(main_lock_);
  tagRECT last_win_answer_ GUARDED_BY(main_lock_);
  int64_t visual_resolution_ = 20;
};

}  // namespace wvideo
