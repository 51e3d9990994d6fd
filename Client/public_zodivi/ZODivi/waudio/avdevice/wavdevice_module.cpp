#include "Client/public_zodivi/ZODivi/waudio/avdevice/wavdevice_module.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "Client/public_zodivi/ZODivi/waudio/audiomanager/waudio_api.h"
#include "Client/public_zodivi/ZODivi/waudio/avdevice/device_bridge.h"
#include "Client/public_zodivi/ZODivi/waudio/avdevice/video_render_manager.h"
#include "Client/public_zodivi/include/zodivi/iaudio_device.h"
#include "Client/public_zodivi/ZODivi/waudio/avdevice/avdevice_log.h"
#include "Client/public_zodivi/ZODivi/waudio/devicemanager/global_device_manager.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/audiocodec/audio_filter_log.h"
#include "Client/public_zodivi/include/zodivi/iaudio_group.h"
#include "baselib/wbasetype.h"

namespace {


void* g_hModule = nullptr;
bool g_bZVAVDevInitFlag = false;
std::atomic<av_device::CAVEnv*> g_av_env{nullptr};
// The module's own references on the two singletons.
IUnknown* g_manager_ref = nullptr;

// The audio manager's hook has a signed line number.
void AudioManagerLog(const char* file, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
void AudioManagerLog(const char* file, int line, const char* format, ...) {
  char text[av_device::kLogLineBytes];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n >= 0) AVDevice_LogPrint(file, static_cast<unsigned>(line), "%s", text);
}

// The global device manager hands out a counted reference of its own; the
// framework's create path wants the object with its count untouched.
FRAMEWORKSDK::INonDelegatingUnknown* CreateGlobalDeviceManager(IUnknown*, IComponentFactory*, int32_t* result) {
  if (result == nullptr) return nullptr;
  av_device::CGlobalDeviceManager* manager = av_device::CGlobalDeviceManager::GetInstance();
  if (manager == nullptr) {
    *result = E_FAIL;
    return nullptr;
  }
  *result = S_OK;
  return manager;
}

}  // namespace

extern const ComponentTemplate g_ComponentTemplates_WAVDevice[] = {
    {"GlobalDeviceManager", &CLSID_GlobalDeviceManager, nullptr, &CreateGlobalDeviceManager},
    {"AudioDevice", &CLSID_AudioDevice, nullptr, &av_device::CreateAudioDeviceComponent},
    {"AudioProcessor", &CLSID_AudioProcessor, nullptr, &av_device::CreateAudioProcessorComponent},
    {"AudioGroup", &CLSID_AudioGroup, nullptr, &av_device::CreateAudioGroupComponent},
    {"VideoDevice", &av_device::kVideoDeviceClassId, nullptr, &av_device::CreateVideoDeviceComponent},
    {"AVEnv", &CLSID_AVEnv, nullptr, &av_device::CAVEnv::CreateInstance},
    {"VideoRenderManager", &CLSID_VideoRenderManager, nullptr, &av_device::CVideoRenderManager::CreateInstance},
};
extern const uint32_t g_cComponentTemplates_WAVDevice =
    sizeof(g_ComponentTemplates_WAVDevice) / sizeof(g_ComponentTemplates_WAVDevice[0]);

namespace av_device {

FRAMEWORKSDK::INonDelegatingUnknown* CAVEnv::CreateInstance(IUnknown* outer, IComponentFactory* factory,
                                                            int32_t* result) {
  AVDEV_LOG("Call Interface CAVEnv::CreateInstance\n");
  if (result == nullptr) return nullptr;
  *result = S_OK;
  if (CAVEnv* env = g_av_env.load()) return env;
  auto* env = new CAVEnv(outer, factory);
  g_av_env.store(env);
  return env;
}

CAVEnv* CAVEnv::GetInstance() { return g_av_env.load(); }

CAVEnv::CAVEnv(IUnknown* outer, IComponentFactory* factory) : CFrameUnknown("AVEnv", outer, factory) {}

CAVEnv::~CAVEnv() {
  CAVEnv* self = this;
  g_av_env.compare_exchange_strong(self, nullptr);
}

HRESULT CAVEnv::NonDelegatingQueryInterface(const _GUID& iid, void** out) {
  AVDEV_LOG("Call Interface CAVEnv::NonDelegatingQueryInterface\n");
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IAVEnv) return GetComponentInterface(static_cast<IAVEnv*>(this), out);
  return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
}

}  // namespace av_device

namespace {

HRESULT InitializeModule(IUnknown* outer, IComponentFactory* factory) {
  av_device::AttachDeviceLogger(factory);
  WAudio_Initialize(g_hModule, &AudioManagerLog, factory);
  WAudioFilter_Initialize(&AVDevice_LogPrint);
  // The manager lists the cameras as it is made.
  av_device::AttachCameraLayer(g_hModule, factory);
  AVDEV_LOG("WDllCreateComponent,Module Version = %s.\n", "0.0.0.0");
  int result = 0;
  IUnknown* manager = av_device::CGlobalDeviceManager::CreateInstance(outer, factory, &result);
  if (result < 0 || manager == nullptr) return E_FAIL;
  g_manager_ref = manager;  // the reference the create call handed out is the module's
  int32_t env_result = 0;
  FRAMEWORKSDK::INonDelegatingUnknown* env = av_device::CAVEnv::CreateInstance(outer, factory, &env_result);
  if (env_result < 0 || env == nullptr) {
    g_manager_ref->Release();
    g_manager_ref = nullptr;
    return E_FAIL;
  }
  env->NonDelegatingAddRef();
  g_bZVAVDevInitFlag = true;
  return S_OK;
}

}  // namespace

bool WAVDevice_Initialized() { return g_bZVAVDevInitFlag; }

extern "C" HRESULT ZVDll_WAVDevice(ComponentDll* dll) {
  return FRAMEWORKSDK::FillComponentDll(dll, kComponentDllSize, WDllGetInfo_WAVDevice,
                                        WDllGetComponentObject_WAVDevice, WDllCanUnloadNow_WAVDevice,
                                        WDllCreateComponent_WAVDevice);
}

extern "C" HRESULT WDllGetInfo_WAVDevice(uint32_t* version, uint32_t* second, uint32_t* third) {
  return FRAMEWORKSDK::FillModuleInfo(version, second, third);
}

extern "C" HRESULT WDllGetComponentObject_WAVDevice(const ComponentTemplate** table, uint32_t* count) {
  return FRAMEWORKSDK::FillComponentTable(g_ComponentTemplates_WAVDevice, g_cComponentTemplates_WAVDevice, table,
                                          count);
}

extern "C" HRESULT WDllCreateComponent_WAVDevice(const _GUID& clsid, const _GUID& iid, IUnknown* outer,
                                                 IComponentFactory* factory, void** out) {
  if (!g_bZVAVDevInitFlag) {
    const HRESULT hr = InitializeModule(outer, factory);
    if (hr != S_OK) return hr;
  }
  return CPDllCreateComponent2(clsid, iid, outer, factory, out, g_ComponentTemplates_WAVDevice,
                               static_cast<int32_t>(g_cComponentTemplates_WAVDevice));
}

extern "C" HRESULT WDllCanUnloadNow_WAVDevice() {
  if (!g_bZVAVDevInitFlag) return av_device::ModuleObject::Alive() > 0 ? S_FALSE : S_OK;
  // Any component of the module alive keeps the module, and the two
  // singletons with their module references, as they are.
  if (av_device::ModuleObject::Alive() > 0) return S_FALSE;
  if (g_manager_ref != nullptr) g_manager_ref->Release();
  g_manager_ref = nullptr;
  if (av_device::CAVEnv* env = av_device::CAVEnv::GetInstance()) env->NonDelegatingRelease();
  av_device::DetachCameraLayer();
  WAudio_Release();
  av_device::DetachDeviceLogger();
  g_bZVAVDevInitFlag = false;
  return S_OK;
}
