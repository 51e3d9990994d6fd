#include "Client/public_zodivi/ZODivi/WVncMP/appshare/appshare_module.h"

#include "Client/public_zodivi/ZODivi/WVideo/VideoCode/video_codec_loader.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vncmp_log.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/vnc_host_mp.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/vnc_render_manager.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/vnc_view_mp.h"
#include "Client/public_zodivi/include/zodivi/ivnc_mp.h"
#include "baselib/thread_annotations.h"
#include "baselib/wlock.h"
#include "rfb/LogWriter.h"

extern const ComponentTemplate g_ComponentTemplates_AppShare[] = {
    {"VncHostMP", &CLSID_VncHostMP, nullptr, &vnchost::CVncHostMP::CreateInstance},
    {"VncViewMP", &CLSID_VncViewMP, nullptr, &vncview::CVncViewMP::CreateInstance},
    {"VNCRenderManager", &CLSID_VNCRenderManager, nullptr, &vncview::CVNCRenderManager::CreateInstance},
};
extern const uint32_t g_cComponentTemplates_AppShare =
    sizeof(g_ComponentTemplates_AppShare) / sizeof(g_ComponentTemplates_AppShare[0]);

namespace {

constexpr const char* kModuleVersion = "03.09.15.01";
WBASELIB::WPlainLock& InitLock() {
  static WBASELIB::WPlainLock lock;
  return lock;
}
bool g_initialised = false;  // under InitLock; stays set once the module was set up

vnclog::WVncLog& Sink() {
  static vnclog::WVncLog sink("WVNCLOG");
  return sink;
}

void InitializeModule(IComponentFactory* factory) {
  WBASELIB::WAutoLock hold(&InitLock());
  if (g_initialised) return;
  if (!g_videoCodecLoader.IsInited()) g_videoCodecLoader.Init(nullptr);
  Sink().registerLogger();
  rfb::LogWriter::setLogParams("*:WVNCLOG:100");
  VNCMP_LOG("Create WncMP Component,Version = %s.\n", kModuleVersion);
  g_initialised = true;
}

}  // namespace

namespace vnclog {

void WVncLog::write(int, const char* logname, const char* text) {
  if (!vncmp::VncMPLoggerAttached()) return;
  VNCMP_LOG("%s:%s.\r\n", logname != nullptr && logname[0] != '\0' ? logname : "noname", text ? text : "");
}

}  // namespace vnclog

extern "C" HRESULT ZVDll_AppShare(ComponentDll* dll) {
  return FRAMEWORKSDK::FillComponentDll(dll, kComponentDllSize, WDllGetInfo_AppShare, WDllGetComponentObject_AppShare,
                                        WDllCanUnloadNow_AppShare, WDllCreateComponent_AppShare);
}

extern "C" HRESULT WDllGetInfo_AppShare(uint32_t* version, uint32_t* second, uint32_t* third) {
  return FRAMEWORKSDK::FillModuleInfo(version, second, third);
}

extern "C" HRESULT WDllGetComponentObject_AppShare(const ComponentTemplate** table, uint32_t* count) {
  return FRAMEWORKSDK::FillComponentTable(g_ComponentTemplates_AppShare, g_cComponentTemplates_AppShare, table,
                                          count);
}

extern "C" HRESULT WDllCreateComponent_AppShare(const _GUID& clsid, const _GUID& iid, IUnknown* outer,
                                                IComponentFactory* factory, void** out) {
  // The module's logger is held across the set-up, so its version line is
  // written; the component made holds it from then on.
  vncmp::VncMPLoggerUse logger(factory);
  InitializeModule(factory);
  return CPDllCreateComponent2(clsid, iid, outer, factory, out, g_ComponentTemplates_AppShare,
                               static_cast<int32_t>(g_cComponentTemplates_AppShare));
}

extern "C" HRESULT WDllCanUnloadNow_AppShare() {
  // The components let the module's logger go with the last of them; with
  // none alive it is already detached.
  return CPDllCanUnloadNow();
}
