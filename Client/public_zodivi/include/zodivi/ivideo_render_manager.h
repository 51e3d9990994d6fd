// The render managers as the media transport sees them today: the camera
// video render manager and the desktop-sharing viewer (which answers the same
// kind of interface under its own id). Interface ids to query for and a
// reference to hold; the video engine and the sharing viewer add their
// operations here when they are built.
#pragma once

#include <cstdint>

#include "Client/public_zodivi/include/zodivi/iplay_sync_time.h"
#include "baselib/wbase_notify.h"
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

// A render window's rectangle.
struct RenderWinRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// What a render reports about the stream it shows.
struct VideoRender_State {
  int32_t nFrameRate = 0;
  int32_t nBitrate = 0;
  int32_t nEncoderID = 0;
  uint32_t dwWidth = 0;
  uint32_t dwHeight = 0;
};

class ICommonDataSink;

class IVideoRenderManager : public IUnknown {
 public:
  // What the media transport's receivers use. A manager without rendering
  // (tests, the core's fakes) keeps the defaults.
  // The stream id of a render; 0 when none.
  virtual uint32_t GetRenderStmID(uint32_t /*render_id*/) { return 0; }
  virtual HRESULT SetSyncTime(uint32_t /*render_id*/, IPlaySyncTime* /*clock*/) { return E_NOTIMPL; }
  // One received frame in the current header format (or sharing data).
  virtual HRESULT Write(uint32_t /*render_id*/, const uint8_t* /*data*/, uint32_t /*length*/) { return E_NOTIMPL; }
  virtual HRESULT GetRenderWinPos(uint32_t /*render_id*/, RenderWinRect* /*rect*/) { return E_NOTIMPL; }
  // A render for a window; `data` is what the manager needs to make it
  // (the sharing render manager: a VNCViewConfig_S). The new id in *render_id.
  virtual HRESULT AddRender2(void* /*window*/, WBASE_NOTIFY* /*notify*/, uint32_t* /*render_id*/, void* /*data*/) {
    return E_NOTIMPL;
  }
  virtual HRESULT RemoveRender(uint32_t /*render_id*/) { return E_NOTIMPL; }
  virtual HRESULT GetState(uint32_t /*render_id*/, VideoRender_State* /*state*/) { return E_NOTIMPL; }
  // Where a render sends what it produces for the sender (sharing input).
  virtual HRESULT AddCommonDataSink(uint32_t /*render_id*/, ICommonDataSink* /*sink*/) { return 0; }
  virtual HRESULT SetConfig(uint32_t /*render_id*/, const void* /*config*/) { return 0; }
  virtual HRESULT GetConfig(uint32_t /*render_id*/, void* /*config*/) { return 0; }
  virtual HRESULT RemoveCommonDataSink(uint32_t /*render_id*/) { return 0; }
};
