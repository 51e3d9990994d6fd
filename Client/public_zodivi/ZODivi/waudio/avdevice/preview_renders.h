// The video device's local preview renders: raw-picture renders that show
// the processed camera picture. Ids from 1, never reused.
//
// Threads: any; every operation holds the renders' lock for its whole run.
#pragma once

#include <cstdint>
#include <map>

#include "Client/public_zodivi/include/zodivi/ivideo_render_manager.h"
#include "baselib/thread_annotations.h"
#include "baselib/wbase_notify.h"
#include "baselib/wlock.h"

namespace av_device {

// EXCLUDES(lock_) tells callers not to hold the lock when they call. This binds the raw-data
// callbacks too: WriteAll runs them with the lock held, so they must not call back into this
// object.
class PreviewRenders {
 public:
  uint32_t Add(void* parent_view, const WBASE_NOTIFY& notify) EXCLUDES(lock_);
  void Destroy(uint32_t render_id) EXCLUDES(lock_);
  int Count() EXCLUDES(lock_);
  // The callbacks run on the calling thread before this returns, and no pointer to the picture is
  // kept afterwards.
  void WriteAll(const uint8_t* picture, uint32_t length, const tagBITMAPINFOHEADER& format) EXCLUDES(lock_);
  bool Show(uint32_t render_id, int8_t show) EXCLUDES(lock_);
  bool ShowText(uint32_t render_id, const wchar_t* text) EXCLUDES(lock_);
  bool ShowText2(uint32_t render_id, const wchar_t* text, uint32_t colour, int32_t num, int32_t den, int32_t x,
                 int32_t y) EXCLUDES(lock_);
  bool ShowText3(uint32_t render_id, int32_t index, const wchar_t* text, uint32_t colour, int32_t num, int32_t den,
                 int32_t x, int32_t y) EXCLUDES(lock_);
  bool OnDraw(uint32_t render_id) EXCLUDES(lock_);
  bool SavePicture(uint32_t render_id, const wchar_t* path) EXCLUDES(lock_);
  bool GetState(uint32_t render_id, VideoRender_State* state) EXCLUDES(lock_);
  bool SetDisplayMode(uint32_t render_id, int32_t mode) EXCLUDES(lock_);
  // A null callback stops delivery while the render stays in the table.
  void SetRawDataCallback(uint32_t render_id, void* user, VideoRenderRawDataCallback callback) EXCLUDES(lock_);
  void SetRenderWnd(uint32_t render_id, void* parent_view) EXCLUDES(lock_);
  bool GetRenderPos(uint32_t render_id, tagRECT* rect) EXCLUDES(lock_);
  HRESULT ReadLastFrame2(uint32_t render_id, uint8_t* buffer, uint64_t buffer_size, uint32_t* count,
                         tagBITMAPINFOHEADER* format) EXCLUDES(lock_);

 private:
  // The pointers here are not owned: erasing an entry frees neither the view nor the user object.
  struct Render {
    void* view = nullptr;
    WBASE_NOTIFY notify{};
    void* user = nullptr;
    VideoRenderRawDataCallback callback = nullptr;
  };
  WBASELIB::WLock lock_;
  std::map<uint32_t, Render> renders_ GUARDED_BY(lock_);
  // Advanced by Add alone: with ids 1 and 2 given out, destroying 2 still makes the next render 3,
  // so a stale id does not reach a newer render.
  uint32_t next_id_ GUARDED_BY(lock_) = 1;
};

}  // namespace av_device
