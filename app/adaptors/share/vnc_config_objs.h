// The sharing host's and viewer's configuration as the share view edits
// them: VncHostConfigObj mirrors VNCHostConfig, VNCViewConfigObj mirrors
// VNCViewConfig_S, field by field, with the rectangles as origin and size
// in doubles. The conversions below move them to and from the records.
//
// Fields of the records that the objects do not mirror (the host's
// share-sound flag and callback, the viewer's last option byte) are written
// as zero: sharing the system sound stays off unless the core turns it on.
//
// Plain values; threads: whoever holds one.
#pragma once

#include <cstdint>

#include "Client/public_zodivi/include/zodivi/ivnc_mp.h"

namespace zvadaptors {

struct ZVRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const ZVRect&) const = default;
};

struct VncHostConfigObj {
  int32_t nShareMode = 0;
  ZVRect rcShare;
  int64_t dwSharedProcessID = 0;
  void* hSharedWnd = nullptr;
  bool bAcceptKeyboardEvent = false;
  bool bAcceptPointerEvent = false;
  bool bAcceptClipboard = false;
  bool bSendClipboard = false;
  bool bDisableLocalInputs = false;
  bool bRemoveWallpaper = false;
  bool bRemovePattern = false;
  bool bDisableEffects = false;
  bool bUseCaptureBlt = false;
  bool bUseCopyRect = false;
  bool bPollConsoleWindows = false;
  bool bSupportsLocalCursor = false;
  bool bSupportsDesktopResize = false;
  bool bUseMirrorDriver = false;
  int32_t nQualityBias = 0;
  bool operator==(const VncHostConfigObj&) const = default;
};

struct VNCViewConfigObj {
  void* hWndParent = nullptr;
  ZVRect rcView;
  bool bSendKeyboardEvent = false;
  bool bSendPointerEvent = false;
  bool bSendClipboard = false;
  bool bServerCutText = false;
  void* hWndViewer = nullptr;
  bool bEnableMouseAutoScroll = false;
  int32_t nZoomPercent = 0;
  bool operator==(const VNCViewConfigObj&) const = default;
};

// Record rectangle (left, top, right, bottom) into origin and size, and
// back: right = x + width and bottom = y + height, summed in double and
// cut toward zero; a sum outside 32 bits is clamped to the nearest bound
// rather than wrapped.
ZVRect RectFromRecord(int32_t left, int32_t top, int32_t right, int32_t bottom);
void RectToRecord(const ZVRect& rect, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);

// Host: every mirrored field. False, nothing written, when either is null.
bool CPPTOOC(const VNCHostConfig* record, VncHostConfigObj* obj);
bool OCTOCPP(const VncHostConfigObj* obj, VNCHostConfig* record);
// Viewer: record to object leaves nZoomPercent as it was (the running
// viewer's zoom belongs to the view); object to record writes every field.
bool CPPTOOC(const VNCViewConfig_S* record, VNCViewConfigObj* obj);
bool OCTOCPP(const VNCViewConfigObj* obj, VNCViewConfig_S* record);

}  // namespace zvadaptors
