/*
 * Puts a thin layer over the platform's RenderView that fixes the render type at construction and
 * limits logging. Parent handles are converted by AsParent on their way in, and pictures go
 * through MacRenderView_Draw, which reports a missing view or a failed draw once until the
 * condition clears. The remaining calls pass straight to view_, whose own messages come back
 * through ViewLog.
 */
#include "Client/public_zodivi/ZODivi/WVideo/Render/mac_render_view.h"

#include <cstdarg>
#include <cstdio>

#include "Client/public_zodivi/ZODivi/WVideo/VideoCode/hwacc_controller.h"
#include "Client/public_zodivi/ZODivi/WVideo/wvideo_log.h"
#include "vezororod/framework/config_center.h"

namespace wvideo {

namespace {

constexpr const char* kRenderTypeKey = "zodivi.video.mac.rendertype";

// The log function takes variable arguments rather than a va_list, so the message is formatted
// here first, cut to 1023 characters if longer. Passing it on through "%s" keeps percent signs in
// the finished text from being read as format directives.
void ViewLog(const char* format, ...) {
  WVideoLogFunc fn = WVideo_GetLogFunc();
  if (fn == nullptr) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  fn(__FILE__, __LINE__, "%s", text);
}

platform::ui::ParentView* AsParent(void* parent_view) {
  return platform::ui::ParentView::FromHandle(parent_view);
}

}  // namespace

int MacRenderView::ConfiguredRenderType() {
  int64_t value = 0;
  if (IConfigCenter* center = g_hwAccController.GetConfigCenter()) {
    // Resetting the value after a failed lookup guarantees the default 0 whatever the call left in
    // it.
    if (!center->LocalGetInt64(kRenderTypeKey, &value)) value = 0;
    center->Release();
  }
  return static_cast<int>(value);
}

MacRenderView::MacRenderView() : MacRenderView(ConfiguredRenderType()) {}

MacRenderView::MacRenderView(int render_type) : render_type_(render_type), view_(render_type, &ViewLog) {}

void MacRenderView::MacRenderView_Create(void* parent_view) { view_.Create(AsParent(parent_view)); }

void MacRenderView::MacRenderView_SetParent(void* parent_view) {
  WVIDEO_LOG("MacRenderView_SetParent.\n");
  view_.SetParent(AsParent(parent_view));
}

int MacRenderView::MacRenderView_Draw(const uint8_t* pixels, uint32_t length, int width, int height) {
  // A render without a view (no parent, or its view not made yet) drops
  // every picture: say so once per stretch, not at the frame rate.
  if (pixels == nullptr || length == 0 || !view_.HasView()) {
    // Null or empty pixels take this branch too. The flag is cleared by the next call that has
    // both pixels and a view, so a later loss is logged again.
    if (!reported_no_view_) WVIDEO_LOG("MacRenderView_Draw view is NULL.\n");
    reported_no_view_ = true;
    return -1;
  }
  reported_no_view_ = false;
  if (view_.Draw(pixels, length, width, height) != 0) {
    if (!reported_draw_failure_) WVIDEO_LOG("VideoRenderNSOpenGL_draw fail.\n");
    reported_draw_failure_ = true;
    return -1;
  }
  // Cleared by a successful draw alone: a spell without a view between two failures does not cause
  // a second failure message.
  reported_draw_failure_ = false;
  return 0;
}

void MacRenderView::MacRenderView_Destroy() { view_.Destroy(); }

bool MacRenderView::MacRenderView_GetRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
  return view_.GetRect(left, top, right, bottom);
}

bool MacRenderView::MacRenderView_GetMonitorSize(double* width, double* height) {
  return view_.GetMonitorSize(width, height);
}

bool MacRenderView::MacRenderView_GetScreenResolution(int32_t* left, int32_t* top, int32_t* right,
                                                      int32_t* bottom) {
  return view_.GetScreenResolution(left, top, right, bottom);
}

}  // namespace wvideo
