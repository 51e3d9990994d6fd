// The desktop-sharing host and viewer components as the conference core
// drives them: created by class id inside a room, started against the
// room's sharing server, stopped and released when sharing ends.
//
// Only the operations the core calls are declared; the sharing subsystem
// adds the rest when it is built. Threads: main thread.
#pragma once

#include <cstdint>

#include "baselib/wbase_notify.h"
#include "vezororod/framework/frame_unknown.h"
#include "Client/public_zodivi/include/zodivi/ivideo_render_manager.h"

class IMultiAVMP;
class IAudioDevice;

// {DE481BA0-C9DF-4977-B178-CE01D03E4BEF}
inline constexpr _GUID CLSID_VncHostMP = {
    0xde481ba0, 0xc9df, 0x4977, {0xb1, 0x78, 0xce, 0x01, 0xd0, 0x3e, 0x4b, 0xef}};
// {40D9DA08-9C8A-4CF3-AFCA-C08A3BA16054}
inline constexpr _GUID IID_IVncHostMP = {
    0x40d9da08, 0x9c8a, 0x4cf3, {0xaf, 0xca, 0xc0, 0x8a, 0x3b, 0xa1, 0x60, 0x54}};
// {AA99E59F-8D74-4DE4-922A-D355CDA7CDC8}
inline constexpr _GUID CLSID_VncViewMP = {
    0xaa99e59f, 0x8d74, 0x4de4, {0x92, 0x2a, 0xd3, 0x55, 0xcd, 0xa7, 0xcd, 0xc8}};

// The viewer's notification code for bad data.
constexpr uint16_t VNCVIEW_NOTIFY_BAD_DATA = 6;

// The sharing host's settings; the host keeps its own copy. Share modes:
// 0 whole screen, 1 one process, 2 one window, 3 a rectangle, 4 H.264
// supplied by the caller (the rectangle used as in 3). The rectangle is in
// frame coordinates; left and right are rounded down to a multiple of 16,
// top and bottom to a multiple of 8 whenever it is set.
struct VNCHostConfig {
  int32_t nShareMode = 0;
  int32_t rcShare[4] = {0, 0, 0, 0};  // left, top, right, bottom
  uint32_t dwSharedProcessID = 0;
  void* hSharedWnd = nullptr;
  uint8_t bAcceptKeyboardEvent = 1;
  uint8_t bAcceptPointerEvent = 1;
  uint8_t bAcceptClipboard = 1;
  uint8_t bSendClipboard = 0;
  uint8_t bDisableLocalInputs = 0;
  uint8_t bRemoveWallpaper = 0;
  uint8_t bRemovePattern = 0;
  uint8_t bDisableEffects = 0;
  uint8_t bUseCaptureBlt = 1;
  uint8_t bUseCopyRect = 1;
  uint8_t bPollConsoleWindows = 1;
  uint8_t bSupportsLocalCursor = 1;
  uint8_t bSupportsDesktopResize = 1;
  uint8_t bUseMirrorDriver = 0;
  uint8_t bShareSound = 1;
  int32_t nQualityBias = 0;  // 1: the video table, else the document table
  void* pCallback = nullptr;  // logged only
};

// The host's notification codes (WBASE_NOTIFY of mode 5, the code as the
// third value): logged in, login or session failed, session closed or the
// server said good-bye, the host thread ended.
constexpr uint32_t VNCHOST_NOTIFY_LOGGED_IN = 1;
constexpr uint32_t VNCHOST_NOTIFY_LOGIN_FAILED = 2;
constexpr uint32_t VNCHOST_NOTIFY_CLOSED = 3;
constexpr uint32_t VNCHOST_NOTIFY_ENDED = 4;

struct VNCViewConfig_S {
  int32_t nLeft = 0;  // the view rectangle inside the parent
  int32_t nTop = 0;
  int32_t nRight = 0;
  int32_t nBottom = 0;
  void* hWndParent = nullptr;  // the view that hosts the desktop; null: a window of its own
  uint8_t bSendKeyboardEvent = 0;
  uint8_t bSendPointerEvent = 0;
  uint8_t bSendClipboard = 0;
  uint8_t bServerCutText = 0;
  void* hWndViewer = nullptr;  // filled in by GetConfig
  uint8_t bEnableMouseAutoScroll = 0;
  int32_t nZoomPercent = 0;
  uint8_t bViewOption = 0;
};

class ISessionManager2;

// {3DB4DF30-4513-416A-A523-8878C82A72F6}
inline constexpr _GUID IID_IImageGetter = {
    0x3db4df30, 0x4513, 0x416a, {0xa5, 0x23, 0x88, 0x78, 0xc8, 0x2a, 0x72, 0xf6}};

// The sharing host's still picture of the whole display: a copy of the
// display's pixels (32 bits each, bytes blue, green, red, unused; top row
// first, width x 4 bytes per row) in a buffer the host keeps until the
// next call or StopHost; null when the display cannot be read or the
// buffer cannot be had. Reached through the host's QueryInterface; it
// holds no reference of its own.
class IImageGetter {
 public:
  virtual uint8_t* GetImage() = 0;

 protected:
  virtual ~IImageGetter() = default;
};

class IVncHostMP : public IUnknown {
 public:
  virtual HRESULT Initialize(ISessionManager2* sessions, WBASE_NOTIFY* notify, IMultiAVMP* transport,
                             IAudioDevice* audio) = 0;
  virtual HRESULT StartHost(const _GUID* server, uint32_t local_user, uint32_t check_code, uint16_t app_id,
                            const char* addr_link, const VNCHostConfig* config) = 0;
  // The stream through the media transport instead of a session.
  virtual HRESULT StartHostZosp(const VNCHostConfig* config) = 0;
  virtual HRESULT SetConfig(const VNCHostConfig* config) = 0;
  virtual HRESULT GetConfig(VNCHostConfig* config) = 0;
  // -10000 (silent) .. 0 (full).
  virtual HRESULT SetAudioVolume(int32_t volume) = 0;
  virtual HRESULT GetAudioVolume(int32_t* volume) = 0;
  virtual HRESULT StopHost() = 0;
  // Share mode 4 only: one H.264 access unit, or 10 ms blocks of 16 kHz
  // mono 16-bit PCM.
  virtual HRESULT WriteRawH264(const uint8_t* data, uint32_t length) = 0;
  virtual HRESULT WriteRawPcm(const uint8_t* data, uint32_t length) = 0;
};

// Where a viewer without a session writes its RFB output (the media
// transport's sharing sender).
class ICommonDataSink {
 public:
  virtual HRESULT OnCommonData(uint64_t value, const uint8_t* data, uint32_t length) = 0;

 protected:
  virtual ~ICommonDataSink() = default;
};

namespace vncview {
class IVNCDataSink;
}

class IVncViewMP : public IUnknown {
 public:
  virtual HRESULT Initialize(ISessionManager2* sessions, WBASE_NOTIFY* notify) = 0;
  virtual HRESULT StartView(const _GUID* server, uint32_t local_user, uint32_t viewed_user, uint32_t check_code,
                            uint16_t app_id, const char* addr_link, const VNCViewConfig_S* config) = 0;
  virtual HRESULT GetConfig(VNCViewConfig_S* config) = 0;
  virtual HRESULT SetConfig(const VNCViewConfig_S* config) = 0;
  virtual HRESULT StopView() = 0;
  // Render mode 0 the platform window, 1 raw H.264 to the sink, 2 I420
  // frames to the sink; from the next configuration on.
  virtual HRESULT SetCustomRender(uint32_t /*mode*/, vncview::IVNCDataSink* /*sink*/) { return E_NOTIMPL; }
  // The viewer without a session: data messages come through WriteVncData,
  // output goes to the sink SetCommonDataSink gives (which starts it).
  virtual HRESULT StartNoNetView(const VNCViewConfig_S* /*config*/) { return E_NOTIMPL; }
  virtual HRESULT WriteVncData(const uint8_t* /*data*/, uint32_t /*length*/) { return E_NOTIMPL; }
  virtual HRESULT SetCommonDataSink(ICommonDataSink* /*sink*/) { return E_NOTIMPL; }
};
