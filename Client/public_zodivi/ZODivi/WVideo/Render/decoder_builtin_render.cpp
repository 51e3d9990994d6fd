/*
 * Passes a render proxy's requests to the decoder plug-in that does the drawing, through two
 * function pointers in the plug-in's reserved slots. Draw, GetDrawRect and GetWinRect share one
 * entry and differ in the request number, while SetDisplayMode has its own. Entry looks the
 * pointer up on each call, so a decoder handle set or cleared between calls takes effect at once.
 */
#include "Client/public_zodivi/ZODivi/WVideo/Render/decoder_builtin_render.h"

#include "Client/public_zodivi/ZODivi/WVideo/VideoCode/video_codec.h"

namespace wvideo {

namespace {

// A plug-in's drawing entries sit in its reserved slots: the request entry
// (instance, request, argument) and the display-mode entry (instance, mode).
using DrawRequestEntry = void (*)(void* instance, int32_t request, void* argument);
using DisplayModeEntry = void (*)(void* instance, int32_t mode);
constexpr int kDrawRequestSlot = 3;  // the twelfth entry of the table
constexpr int kDisplayModeSlot = 1;  // the tenth
constexpr int32_t kRequestWinRect = 1;
constexpr int32_t kRequestDrawRect = 2;
constexpr int32_t kRequestDraw = 100;

// Returns null when the handle, its instance or its table is missing, or when the slot is empty.
// Callers then skip the request, which leaves an output rectangle as the caller filled it.
void* Entry(VCodecHandle* handle, int slot) {
  if (handle == nullptr || handle->pInstance == nullptr || handle->pDll == nullptr) return nullptr;
  return handle->pDll->reserved[slot];
}

void Request(VCodecHandle* handle, int32_t request, void* argument) {
  if (void* entry = Entry(handle, kDrawRequestSlot))
    reinterpret_cast<DrawRequestEntry>(entry)(handle->pInstance, request, argument);
}

}  // namespace

int CDecoderBuiltInRender::Init(void*) { return 1; }

// The picture and its length are ignored, since the decoder draws what it has itself decoded; the
// call is just the signal to do so.
void CDecoderBuiltInRender::Draw(const uint8_t*, uint32_t) { Request(decoder_, kRequestDraw, nullptr); }

int CDecoderBuiltInRender::SetSourceFormat(const tagBITMAPINFOHEADER& format) {
  source_format_ = format;
  return 1;
}

// A null parent keeps the window recorded earlier.
void CDecoderBuiltInRender::SetRenderWnd(void* parent_view) {
  if (parent_view != nullptr) window_ = parent_view;
}

void CDecoderBuiltInRender::SetDisplayMode(int32_t mode) {
  if (void* entry = Entry(decoder_, kDisplayModeSlot))
    reinterpret_cast<DisplayModeEntry>(entry)(decoder_->pInstance, mode);
}

void CDecoderBuiltInRender::GetDrawRect(tagRECT* rect) { Request(decoder_, kRequestDrawRect, rect); }
void CDecoderBuiltInRender::GetWinRect(tagRECT* rect) { Request(decoder_, kRequestWinRect, rect); }

void CDecoderBuiltInRender::GetDisplayRect(tagRECT* rect) {
  if (rect) *rect = tagRECT{0, 0, 1920, 1080};
}

void CDecoderBuiltInRender::GetMonitorSize(double* width, double* height) {
  if (width) *width = 0;
  if (height) *height = 0;
}

}  // namespace wvideo
