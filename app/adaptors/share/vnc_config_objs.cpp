/*
 * Copies sharing settings between the core's records and the objects the view edits. Each CPPTOOC
 * fills an object from a record and each OCTOCPP does the reverse, with the rectangle helpers
 * changing edges into origin and size and back. The to-record direction clears the whole record
 * first, so it replaces settings and does not merge them.
 */
#include "app/adaptors/share/vnc_config_objs.h"

#include <cmath>
#include <limits>

namespace zvadaptors {

namespace {

// The bounds are tested before the cast because converting a double outside the int32_t range is
// undefined in C++. So -2.7 gives -2, 3000000000.0 gives 2147483647, and NaN, which would fail
// both comparisons, gives 0.
int32_t CutTo32(double value) {
  if (std::isnan(value)) return 0;
  const double cut = std::trunc(value);
  if (cut >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (cut <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(cut);
}

uint8_t Flag(bool value) { return value ? 1 : 0; }

}  // namespace

// Edges 100, 50, 740, 530 become origin 100, 50 and size 640 by 480. From left -2000000000 to
// right 2000000000 the width is 4000000000, which a double holds exactly. Edges in reverse order
// give a negative size; nothing is swapped.
ZVRect RectFromRecord(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // In 64 bits: right - left of two 32-bit values may not fit 32.
  return ZVRect{static_cast<double>(left), static_cast<double>(top),
                static_cast<double>(static_cast<int64_t>(right) - left),
                static_cast<double>(static_cast<int64_t>(bottom) - top)};
}

// The far edges are cut after the sum, not the size before it: x 10.6 with width 20.6 gives left
// 10 and right 31, since the sum is 31.2. Rectangles made by RectFromRecord come back unchanged,
// because their values are whole numbers that doubles hold exactly. The four pointers must not be
// null.
void RectToRecord(const ZVRect& rect, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
  *left = CutTo32(rect.x);
  *top = CutTo32(rect.y);
  *right = CutTo32(rect.x + rect.width);
  *bottom = CutTo32(rect.y + rect.height);
}

// Any nonzero flag byte reads as true, so a 2 in the record would come back from OCTOCPP as 1.
bool CPPTOOC(const VNCHostConfig* record, VncHostConfigObj* obj) {
  if (record == nullptr || obj == nullptr) return false;
  obj->nShareMode = record->nShareMode;
  obj->rcShare = RectFromRecord(record->rcShare[0], record->rcShare[1], record->rcShare[2], record->rcShare[3]);
  obj->dwSharedProcessID = static_cast<int64_t>(record->dwSharedProcessID);
  obj->hSharedWnd = record->hSharedWnd;
  obj->bAcceptKeyboardEvent = record->bAcceptKeyboardEvent != 0;
  obj->bAcceptPointerEvent = record->bAcceptPointerEvent != 0;
  obj->bAcceptClipboard = record->bAcceptClipboard != 0;
  obj->bSendClipboard = record->bSendClipboard != 0;
  obj->bDisableLocalInputs = record->bDisableLocalInputs != 0;
  obj->bRemoveWallpaper = record->bRemoveWallpaper != 0;
  obj->bRemovePattern = record->bRemovePattern != 0;
  obj->bDisableEffects = record->bDisableEffects != 0;
  obj->bUseCaptureBlt = record->bUseCaptureBlt != 0;
  obj->bUseCopyRect = record->bUseCopyRect != 0;
  obj->bPollConsoleWindows = record->bPollConsoleWindows != 0;
  obj->bSupportsLocalCursor = record->bSupportsLocalCursor != 0;
  obj->bSupportsDesktopResize = record->bSupportsDesktopResize != 0;
  obj->bUseMirrorDriver = record->bUseMirrorDriver != 0;
  obj->nQualityBias = record->nQualityBias;
  return true;
}

// The record's earlier contents are lost, so a caller cannot set the callback or sound flag
// beforehand and expect it to survive. VncHostAdaptor::setConfig therefore hands the running host
// a null callback too.
bool OCTOCPP(const VncHostConfigObj* obj, VNCHostConfig* record) {
  if (obj == nullptr || record == nullptr) return false;
  *record = VNCHostConfig{};
  record->nShareMode = obj->nShareMode;
  RectToRecord(obj->rcShare, &record->rcShare[0], &record->rcShare[1], &record->rcShare[2], &record->rcShare[3]);
  // The object holds the id in 64 bits; values from 0 to 4294967295 pass through this cast
  // unchanged.
  record->dwSharedProcessID = static_cast<uint32_t>(obj->dwSharedProcessID);
  record->hSharedWnd = obj->hSharedWnd;
  record->bAcceptKeyboardEvent = Flag(obj->bAcceptKeyboardEvent);
  record->bAcceptPointerEvent = Flag(obj->bAcceptPointerEvent);
  record->bAcceptClipboard = Flag(obj->bAcceptClipboard);
  record->bSendClipboard = Flag(obj->bSendClipboard);
  record->bDisableLocalInputs = Flag(obj->bDisableLocalInputs);
  record->bRemoveWallpaper = Flag(obj->bRemoveWallpaper);
  record->bRemovePattern = Flag(obj->bRemovePattern);
  record->bDisableEffects = Flag(obj->bDisableEffects);
  record->bUseCaptureBlt = Flag(obj->bUseCaptureBlt);
  record->bUseCopyRect = Flag(obj->bUseCopyRect);
  record->bPollConsoleWindows = Flag(obj->bPollConsoleWindows);
  record->bSupportsLocalCursor = Flag(obj->bSupportsLocalCursor);
  record->bSupportsDesktopResize = Flag(obj->bSupportsDesktopResize);
  record->bUseMirrorDriver = Flag(obj->bUseMirrorDriver);
  record->bShareSound = 0;
  record->nQualityBias = obj->nQualityBias;
  record->pCallback = nullptr;
  return true;
}

// A freshly made object keeps its zoom of 0 after this call, and OCTOCPP would then write that 0
// into the record. To keep a zoom, fill the object that already holds it.
bool CPPTOOC(const VNCViewConfig_S* record, VNCViewConfigObj* obj) {
  if (record == nullptr || obj == nullptr) return false;
  obj->hWndParent = record->hWndParent;
  obj->rcView = RectFromRecord(record->nLeft, record->nTop, record->nRight, record->nBottom);
  obj->bSendKeyboardEvent = record->bSendKeyboardEvent != 0;
  obj->bSendPointerEvent = record->bSendPointerEvent != 0;
  obj->bSendClipboard = record->bSendClipboard != 0;
  obj->bServerCutText = record->bServerCutText != 0;
  obj->hWndViewer = record->hWndViewer;
  obj->bEnableMouseAutoScroll = record->bEnableMouseAutoScroll != 0;
  return true;
}

// Unlike the other direction this one does carry the zoom, so the object's nZoomPercent must be
// right before it is sent to a viewer.
bool OCTOCPP(const VNCViewConfigObj* obj, VNCViewConfig_S* record) {
  if (obj == nullptr || record == nullptr) return false;
  *record = VNCViewConfig_S{};
  record->hWndParent = obj->hWndParent;
  RectToRecord(obj->rcView, &record->nLeft, &record->nTop, &record->nRight, &record->nBottom);
  record->bSendKeyboardEvent = Flag(obj->bSendKeyboardEvent);
  record->bSendPointerEvent = Flag(obj->bSendPointerEvent);
  record->bSendClipboard = Flag(obj->bSendClipboard);
  record->bServerCutText = Flag(obj->bServerCutText);
  record->hWndViewer = obj->hWndViewer;
  record->bEnableMouseAutoScroll = Flag(obj->bEnableMouseAutoScroll);
  record->nZoomPercent = obj->nZoomPercent;
  record->bViewOption = 0;
  return true;
}

}  // namespace zvadaptors
