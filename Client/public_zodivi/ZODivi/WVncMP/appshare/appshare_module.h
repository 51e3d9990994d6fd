// The desktop-sharing module "AppShare": its entries let the framework
// create the sharing components by class id, and on the first creation it
// loads the video codecs and routes every log line of the RFB library
// through the "WVNCLOG" sink to the module's logger "vncmp", which is
// attached while any sharing component lives (see vncmp_log.h).
//
//   FWAddComponentEntry(ZVDll_AppShare);   // before the framework starts
//
// Threads: creation and unload checks come from the framework, on any
// thread; the sink writes from whichever thread logs.
#pragma once

#include <cstdint>

#include "rfb/Logger.h"
#include "vezororod/framework/component_dll.h"

extern const ComponentTemplate g_ComponentTemplates_AppShare[];
extern const uint32_t g_cComponentTemplates_AppShare;

extern "C" {
HRESULT ZVDll_AppShare(ComponentDll* dll);
HRESULT WDllGetInfo_AppShare(uint32_t* version, uint32_t* second, uint32_t* third);
HRESULT WDllGetComponentObject_AppShare(const ComponentTemplate** table, uint32_t* count);
HRESULT WDllCanUnloadNow_AppShare();
HRESULT WDllCreateComponent_AppShare(const _GUID& clsid, const _GUID& iid, IUnknown* outer,
                                     IComponentFactory* factory, void** out);
}

namespace vnclog {

// Every RFB log line, whatever its level, as "writer:text.\r\n" at level 2
// of the module's logger ("noname" for a writer without a name).
class WVncLog : public rfb::Logger {
 public:
  explicit WVncLog(const char* name) : rfb::Logger(name) {}
  void write(int level, const char* logname, const char* text) override;
};

}  // namespace vnclog
