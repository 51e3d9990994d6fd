// The render manager: the interface through which the rest of the system
// shows video. The user interface adds a render for each video tile, bound
// to a parent view, and gets a render id; the media transport writes that
// render's encoded frames with Write; the render decodes, paces and draws
// them. The remote-video component, the camera's video device (its local
// preview) and the desktop-sharing viewer each answer this interface.
//
// Parent view: an untyped pointer handed through AddRender/SetRenderWnd. On
// this platform it is a platform::ui::ParentView* (platform/ui/parent_view.h):
// a widget's handle, or a memory target that keeps the drawn pixels. It may
// be null: the render then decodes but draws nowhere. An implementation
// takes its own reference on the handle while the render is bound to it.
//
// Operations are declared in slot order. Every one but GetRenderStmID
// returns a result code. The defaults (E_NOTIMPL, 0 for the stream id) serve
// implementations that answer only part of the interface (test doubles, a
// viewer that draws by itself).
//
// Threads: any thread; Write comes from the media transport's receiving
// threads at the frame rate of each stream, the rest mostly from the main
// thread.
#pragma once

#include <cstdint>

#include "Client/public_zodivi/include/zodivi/iplay_sync_time.h"
#include "Client/public_zodivi/include/zodivi/video_param.h"
#include "baselib/wbase_notify.h"
#include "baselib/wgeometry.h"
#include "vezororod/framework/frame_unknown.h"

// {0BD30380-54BF-4C48-849B-DD410C63C9F1}
inline constexpr _GUID IID_IVideoRenderManager = {
    0x0bd30380, 0x54bf, 0x4c48, {0x84, 0x9b, 0xdd, 0x41, 0x0c, 0x63, 0xc9, 0xf1}};
// The remote video render manager, created by the conference core and
// handed to the media transport. {03663AB5-FBFA-43D8-B16A-0FDF52BB9BB7}
inline constexpr _GUID CLSID_VideoRenderManager = {
    0x03663ab5, 0xfbfa, 0x43d8, {0xb1, 0x6a, 0x0f, 0xdf, 0x52, 0xbb, 0x9b, 0xb7}};
// The desktop-sharing viewer's id, under which it answers its render manager.
// {C18509C1-100A-4300-AC7F-F5BDA5E5E258}
inline constexpr _GUID IID_IVncViewMP = {
    0xc18509c1, 0x100a, 0x4300, {0xac, 0x7f, 0xf5, 0xbd, 0xa5, 0xe5, 0xe2, 0x58}};

// A render window's rectangle, in the parent view's coordinates (points).
using RenderWinRect = tagRECT;

// The event a render sends through its notification (mode 5): a decoding
// render decoded its first picture after it was opened, resumed or its
// decoder re-created; a render of raw pictures saw a new picture format, and
// again every 2 s while pictures arrive. The value is the render id.
constexpr uint32_t kVideoRenderEventFirstPicture = 4097;

// What GetState fills.
struct VideoRender_State {
  int32_t nFrameRate = 0;   // frames per second over the last window of at least 2 s
  int32_t nBitrate = 0;     // bits per second over the same window; 0 for raw renders
  int32_t nEncoderID = 0;   // codec id of the frames received; 0 for raw renders
  uint32_t dwWidth = 0;     // picture width in pixels
  uint32_t dwHeight = 0;    // picture height in pixels
};

// Called with every decoded picture (decoding renders) or every picture
// written (raw renders), on the render's thread or the writer's thread. The
// result is ignored.
using VideoRenderRawDataCallback = int32_t (*)(void* user, tagBITMAPINFOHEADER* format, uint8_t* picture,
                                               uint32_t length);

class ICommonDataSink;

class IVideoRenderManager : public IUnknown {
 public:
  // The stream id recorded for a render (it labels log lines); 0 when none.
  virtual uint32_t GetRenderStmID(uint32_t /*render_id*/) { return 0; }
  // Creates a decoding render under `parent_view` (may be null). E_FAIL when
  // the notification or the out pointer is null.
  virtual HRESULT AddRender(void* /*parent_view*/, WBASE_NOTIFY* /*notify*/, uint32_t* /*render_id*/) {
    return E_NOTIMPL;
  }
  // The same as AddRender; the fourth argument is ignored.
  virtual HRESULT AddRender2(void* /*parent_view*/, WBASE_NOTIFY* /*notify*/, uint32_t* /*render_id*/,
                             void* /*reserved*/) {
    return E_NOTIMPL;
  }
  // The render paces its frames by this play clock (null: its own clock).
  virtual HRESULT SetSyncTime(uint32_t /*render_id*/, IPlaySyncTime* /*clock*/) { return E_NOTIMPL; }
  // Stops and destroys the render; always S_OK.
  virtual HRESULT RemoveRender(uint32_t /*render_id*/) { return E_NOTIMPL; }
  // One received frame, beginning with its 8-byte frame header (or sharing
  // data for the viewer). A raw render ignores it.
  virtual HRESULT Write(uint32_t /*render_id*/, const uint8_t* /*data*/, uint32_t /*length*/) { return E_NOTIMPL; }
  // No effect; S_OK.
  virtual HRESULT SetRenderPos(uint32_t /*render_id*/, const tagRECT* /*rect*/) { return E_NOTIMPL; }
  virtual HRESULT Show(uint32_t /*render_id*/, int8_t /*show*/) { return E_NOTIMPL; }
  virtual HRESULT ShowText(uint32_t /*render_id*/, const wchar_t* /*text*/) { return E_NOTIMPL; }
  // Draws the last picture again at the render's next turn.
  virtual HRESULT OnDraw(uint32_t /*render_id*/) { return E_NOTIMPL; }
  // Writes the current picture as a 24-bit BMP file.
  virtual HRESULT SavePicture(uint32_t /*render_id*/, const wchar_t* /*path*/) { return E_NOTIMPL; }
  virtual HRESULT GetState(uint32_t /*render_id*/, VideoRender_State* /*state*/) { return E_NOTIMPL; }
  virtual HRESULT ShowText2(uint32_t /*render_id*/, const wchar_t* /*text*/, uint32_t /*colour*/,
                            int32_t /*numerator*/, int32_t /*denominator*/, int32_t /*x*/, int32_t /*y*/) {
    return E_NOTIMPL;
  }
  virtual HRESULT ShowText3(uint32_t /*render_id*/, int32_t /*index*/, const wchar_t* /*text*/, uint32_t /*colour*/,
                            int32_t /*numerator*/, int32_t /*denominator*/, int32_t /*x*/, int32_t /*y*/) {
    return E_NOTIMPL;
  }
  virtual HRESULT SetDisplayMode(uint32_t /*render_id*/, int32_t /*mode*/) { return E_NOTIMPL; }
  // Copies the last received key frame (header included). With a null or
  // short buffer: E_FAIL and *count set to the size needed.
  virtual HRESULT ReadLastFrame(uint32_t /*render_id*/, uint8_t* /*buffer*/, uint32_t* /*count*/) {
    return E_NOTIMPL;
  }
  // Null callback clears it.
  virtual HRESULT SetRawDataCallback(uint32_t /*render_id*/, void* /*user*/,
                                     VideoRenderRawDataCallback /*callback*/) {
    return E_NOTIMPL;
  }
  // Moves the render under another parent view.
  virtual HRESULT SetRenderWnd(uint32_t /*render_id*/, void* /*parent_view*/) { return E_NOTIMPL; }
  // The render's drawing area.
  virtual HRESULT GetRenderPos(uint32_t /*render_id*/, tagRECT* /*rect*/) { return E_NOTIMPL; }
  // S_OK when a decoding render changed its pause state; E_FAIL when it was
  // already in that state, for a raw render, or an unknown id.
  virtual HRESULT PauseRender(uint32_t /*render_id*/, int8_t /*pause*/) { return E_NOTIMPL; }
  // The part of the window worth filling: the window cut to what a viewer
  // resolves at the usual distance from this screen.
  virtual HRESULT GetRenderWinPos(uint32_t /*render_id*/, RenderWinRect* /*rect*/) { return E_NOTIMPL; }
  // Fixes the answer of GetRenderWinPos.
  virtual HRESULT SetRenderWinPos(uint32_t /*render_id*/, const tagRECT* /*rect*/) { return E_NOTIMPL; }
  // Used by the sharing render manager (its renders' output sink and the
  // viewer's settings); no effect elsewhere.
  virtual HRESULT AddCommonDataSink(uint32_t /*render_id*/, ICommonDataSink* /*sink*/) { return S_OK; }
  virtual HRESULT SetConfig(uint32_t /*render_id*/, const void* /*config*/) { return S_OK; }
  virtual HRESULT GetConfig(uint32_t /*render_id*/, void* /*config*/) { return S_OK; }
  virtual HRESULT RemoveCommonDataSink(uint32_t /*render_id*/) { return S_OK; }
  // Copies the last decoded picture and its format. The render's own code:
  // S_OK, E_INVALIDARG, E_OUTOFMEMORY, E_NOTIMPL or E_FAIL.
  virtual HRESULT ReadLastFrame2(uint32_t /*render_id*/, uint8_t* /*buffer*/, uint64_t /*buffer_size*/,
                                 uint32_t* /*count*/, tagBITMAPINFOHEADER* /*format*/) {
    return E_NOTIMPL;
  }
};
