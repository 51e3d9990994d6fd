// The sharing render manager ("VNCRenderManager"): shows sharing streams
// that arrive through the media transport. Each render is a viewer in the
// no-net mode, fed the framing's data messages through Write, its RFB
// output going to the sink AddCommonDataSink gives. It answers the render
// manager's interface id and, as the media transport asks for it, the
// viewer's interface id, both with its IVideoRenderManager.
//
// One lock serialises the map and every call into a viewer; Write only
// queues in the viewer, so the lock is held briefly. Destroying the
// manager stops and releases every viewer still in it. Any thread.
#pragma once

#include <cstdint>
#include <map>

#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vncmp_log.h"
#include "Client/public_zodivi/include/zodivi/ivideo_render_manager.h"
#include "Client/public_zodivi/include/zodivi/ivnc_mp.h"
#include "baselib/wlock.h"
#include "vezororod/framework/frame_unknown.h"

// {D93A968D-F897-42EE-9E16-A2E7E3DE6151}
inline constexpr _GUID CLSID_VNCRenderManager = {
    0xd93a968d, 0xf897, 0x42ee, {0x9e, 0x16, 0xa2, 0xe7, 0xe3, 0xde, 0x61, 0x51}};

namespace vncview {

class CVNCRenderManager : public IVideoRenderManager, public FRAMEWORKSDK::CFrameUnknown {
 public:
  CVNCRenderManager(IUnknown* outer, IComponentFactory* factory);
  ~CVNCRenderManager() override;
  static FRAMEWORKSDK::INonDelegatingUnknown* CreateInstance(IUnknown* outer, IComponentFactory* factory,
                                                              int32_t* result);
  DECLARE_FRAME_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override;

  HRESULT AddRender2(void* window, WBASE_NOTIFY* notify, uint32_t* render_id, void* data) override;
  HRESULT RemoveRender(uint32_t render_id) override;
  HRESULT Write(uint32_t render_id, const uint8_t* data, uint32_t length) override;
  HRESULT GetState(uint32_t render_id, VideoRender_State* state) override;
  HRESULT AddCommonDataSink(uint32_t render_id, ICommonDataSink* sink) override;
  HRESULT SetConfig(uint32_t render_id, const void* config) override;
  HRESULT GetConfig(uint32_t render_id, void* config) override;
  HRESULT RemoveCommonDataSink(uint32_t render_id) override;

  size_t renderCount();

 private:
  // First, so the module's logger outlives the manager's last line.
  vncmp::VncMPLoggerUse logger_use_;
  WBASELIB::WPlainLock lock_;
  std::map<uint32_t, IVncViewMP*> renders_ GUARDED_BY(lock_);
  uint32_t next_id_ GUARDED_BY(lock_) = 1;
};

}  // namespace vncview
