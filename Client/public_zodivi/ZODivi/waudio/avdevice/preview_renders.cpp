/*
 * Keeps a table of preview renders by id and passes each picture given to WriteAll straight to the
 * raw-data callbacks set in it, keeping no copy. Add stores a render with a null callback, so
 * pictures reach it only after SetRawDataCallback has named its id. The setters ignore an id that
 * is not in the table, and the bool operations answer it with false.
 */
#include "Client/public_zodivi/ZODivi/waudio/avdevice/preview_renders.h"

namespace av_device {

uint32_t PreviewRenders::Add(void* parent_view, const WBASE_NOTIFY& notify) {
  WBASELIB::WAutoLock hold(&lock_);
  const uint32_t id = next_id_++;
  renders_[id] = Render{parent_view, notify, nullptr, nullptr};
  return id;
}

void PreviewRenders::Destroy(uint32_t render_id) {
  WBASELIB::WAutoLock hold(&lock_);
  renders_.erase(render_id);
}

int PreviewRenders::Count() {
  WBASELIB::WAutoLock hold(&lock_);
  return static_cast<int>(renders_.size());
}

void PreviewRenders::WriteAll(const uint8_t* picture, uint32_t length, const tagBITMAPINFOHEADER& format) {
  WBASELIB::WAutoLock hold(&lock_);
  for (auto& [id, r] : renders_) {
    // Each render gets a fresh header: the callback receives a non-const pointer, and a change
    // made through it must not reach the next render.
    tagBITMAPINFOHEADER f = format;
    if (r.callback) r.callback(r.user, &f, const_cast<uint8_t*>(picture), length);
  }
}

// Declares the lock in the calling function's own scope, so it is held until that function
// returns; inside a do-while wrapper it would be released right after the check.
#define PREVIEW_HAS(id)                 \
  WBASELIB::WAutoLock hold(&lock_);     \
  if (renders_.count(id) == 0) return false

bool PreviewRenders::Show(uint32_t id, int8_t) { PREVIEW_HAS(id); return true; }
bool PreviewRenders::ShowText(uint32_t id, const wchar_t*) { PREVIEW_HAS(id); return true; }
bool PreviewRenders::ShowText2(uint32_t id, const wchar_t*, uint32_t, int32_t, int32_t, int32_t, int32_t) {
  PREVIEW_HAS(id);
  return true;
}
bool PreviewRenders::ShowText3(uint32_t id, int32_t, const wchar_t*, uint32_t, int32_t, int32_t, int32_t, int32_t) {
  PREVIEW_HAS(id);
  return true;
}
bool PreviewRenders::OnDraw(uint32_t id) { PREVIEW_HAS(id); return true; }
bool PreviewRenders::SavePicture(uint32_t id, const wchar_t*) { PREVIEW_HAS(id); return false; }
bool PreviewRenders::GetState(uint32_t id, VideoRender_State*) { PREVIEW_HAS(id); return true; }
bool PreviewRenders::SetDisplayMode(uint32_t id, int32_t) { PREVIEW_HAS(id); return true; }
bool PreviewRenders::GetRenderPos(uint32_t id, tagRECT*) { PREVIEW_HAS(id); return true; }
#undef PREVIEW_HAS

void PreviewRenders::SetRawDataCallback(uint32_t id, void* user, VideoRenderRawDataCallback callback) {
  WBASELIB::WAutoLock hold(&lock_);
  auto it = renders_.find(id);
  if (it == renders_.end()) return;
  // Both fields change under one lock, so WriteAll cannot pair a new callback with the old user.
  it->second.user = user;
  it->second.callback = callback;
}

void PreviewRenders::SetRenderWnd(uint32_t id, void* parent_view) {
  WBASELIB::WAutoLock hold(&lock_);
  auto it = renders_.find(id);
  if (it != renders_.end()) it->second.view = parent_view;
}

HRESULT PreviewRenders::ReadLastFrame2(uint32_t, uint8_t*, uint64_t, uint32_t*, tagBITMAPINFOHEADER*) {
  return E_NOTIMPL;
}

}  // namespace av_device
