#include "Client/public_zodivi/ZODivi/waudio/audiomanager/waudio_api.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Client/public_zodivi/ZODivi/waudio/audiomanager/alsa_audio_manager.h"
#include "Client/public_zodivi/ZODivi/waudio/audiomanager/waudio_log.h"
#include "platform/audio/portaudio_backend.h"
#include "vezororod/framework/config_center.h"

namespace {

// Module state, set by WAudio_Initialize and cleared by WAudio_Release (both
// called once by the module entry); the factory is for tests.
struct ModuleState {
  std::mutex mutex;
  bool initialized = false;
  void* module = nullptr;
  IComponentFactory* factory = nullptr;
  IConfigCenter* config = nullptr;
  WAudioBackendFactory backend_factory;
};

ModuleState& Module() {
  static ModuleState state;
  return state;
}

bool ReadConfig(const char* key, int64_t* value) {
  ModuleState& m = Module();
  std::lock_guard<std::mutex> hold(m.mutex);
  return m.config != nullptr && m.config->LocalGetInt64(key, value);
}

waudio::CAudioManagerBase* Manager(WAudioHandle handle) { return static_cast<waudio::CAudioManagerBase*>(handle); }

}  // namespace

void WAudio_Initialize(void* module, platform::audio::AudioLogHook hook, IComponentFactory* factory) {
  if (hook != nullptr) platform::audio::SetAudioLogHook(hook);
  ModuleState& m = Module();
  std::lock_guard<std::mutex> hold(m.mutex);
  if (m.initialized) return;
  m.module = module;
  m.factory = factory;
  if (factory == nullptr ||
      factory->QueryInterface(IID_IConfigCenter, reinterpret_cast<void**>(&m.config)) < 0 || m.config == nullptr) {
    m.config = nullptr;
    WAUDIO_LOG("WAudio_Initialize QueryInterface ConfigCenter Component failed.\n");
  }
  m.initialized = true;
}

int WAudio_Release() {
  ModuleState& m = Module();
  std::lock_guard<std::mutex> hold(m.mutex);
  if (m.config != nullptr) m.config->Release();
  m.config = nullptr;
  m.factory = nullptr;
  m.module = nullptr;
  m.initialized = false;
  platform::audio::SetAudioLogHook(nullptr);
  return 0;
}

void WAudio_SetBackendFactory(WAudioBackendFactory factory) {
  ModuleState& m = Module();
  std::lock_guard<std::mutex> hold(m.mutex);
  m.backend_factory = std::move(factory);
}

WAudioHandle WAudio_Create() {
  WAUDIO_LOG("WAudio_Create.\n");
  WAudioBackendFactory factory;
  {
    ModuleState& m = Module();
    std::lock_guard<std::mutex> hold(m.mutex);
    factory = m.backend_factory;
  }
  std::unique_ptr<platform::audio::AudioDeviceBackend> backend;
  bool file_devices = false;
  if (factory) {
    backend = factory();
  } else {
    const char* choice = std::getenv("ZORVEX_AUDIO_BACKEND");
    file_devices = choice != nullptr && std::strcmp(choice, "file") == 0;
    if (file_devices)
      backend = waudio::CreateFileToneBackendFromEnvironment();
    else
      backend = std::make_unique<platform::audio::PortAudioBackend>();
  }
  auto* manager = new waudio::AlsaAudioManager(std::move(backend));
  manager->SetConfigReader(&ReadConfig);
  // File devices have no system mixer: the meeting's volumes and mutes must
  // not reach the machine's own sound server (nor start one).
  if (file_devices) manager->SetVolumeControl(nullptr);
  return manager;
}

void WAudio_Destroy(WAudioHandle handle) {
  if (handle == nullptr) return;
  Manager(handle)->StopPlay();
  Manager(handle)->StopCapture();
  delete Manager(handle);
}

bool WAudio_InitBeforeRun(WAudioHandle handle, const tWAVEFORMATEX* format) {
  return handle != nullptr && format != nullptr && Manager(handle)->InitBeforeRun(*format);
}

bool WAudio_StartCapture(WAudioHandle handle, int index, uint64_t user_value, waudio::AudioCaptureCallback callback) {
  return handle != nullptr && Manager(handle)->StartCapture(index, user_value, callback);
}

void WAudio_StopCapture(WAudioHandle handle) {
  if (handle != nullptr) Manager(handle)->StopCapture();
}

bool WAudio_StartPlay(WAudioHandle handle, int index, uint64_t user_value, waudio::AudioPlayCallback callback) {
  return handle != nullptr && Manager(handle)->StartPlay(index, user_value, callback);
}

void WAudio_StopPlay(WAudioHandle handle) {
  if (handle != nullptr) Manager(handle)->StopPlay();
}

bool WAudio_SetParam(WAudioHandle handle, uint32_t id, const void* value, uint32_t size) {
  return handle != nullptr && Manager(handle)->SetParam(id, value, size);
}

bool WAudio_GetParam(WAudioHandle handle, uint32_t id, void* value, uint32_t size) {
  return handle != nullptr && Manager(handle)->GetParam(id, value, size);
}

int WAudio_GetCapDevicesCount(WAudioHandle handle) { return handle != nullptr ? Manager(handle)->GetCapDevicesCount() : 0; }
int WAudio_GetPlayDevicesCount(WAudioHandle handle) { return handle != nullptr ? Manager(handle)->GetPlayDevicesCount() : 0; }
int WAudio_GetDefCapDevicesID(WAudioHandle handle) { return handle != nullptr ? Manager(handle)->GetDefaultCapDeviceID() : -1; }
int WAudio_GetDefPlayDevicesID(WAudioHandle handle) {
  return handle != nullptr ? Manager(handle)->GetDefaultPlayDeviceID() : -1;
}

int WAudio_GetCapDeviceInfo(WAudioHandle handle, int index, wchar_t* name, int length) {
  return handle != nullptr ? Manager(handle)->GetCapDeviceInfo(index, name, length) : -1;
}

int WAudio_GetPlayDeviceInfo(WAudioHandle handle, int index, wchar_t* name, int length) {
  return handle != nullptr ? Manager(handle)->GetPlayDeviceInfo(index, name, length) : -1;
}

bool WAudio_StartDelayDetect(WAudioHandle handle, const char* file_name, int size, uint64_t user_value,
                             DelayDetectCallback callback) {
  WAUDIO_LOG("WAudio_StartDelayDetect \n");
  return handle != nullptr && Manager(handle)->StartDelayDetect(file_name, size, user_value, callback);
}

void WAudio_StopDelayDetect(WAudioHandle handle) {
  WAUDIO_LOG("WAudio_StopDelayDetect \n");
  if (handle != nullptr) Manager(handle)->StopDelayDetect();
}

void WAudio_SetEchoDelayTime(WAudioHandle handle, int ms) {
  if (handle != nullptr) Manager(handle)->SetEchoDelayTime(ms);
}

bool WAudio_GetCapRawDataFormat(WAudioHandle handle, tWAVEFORMATEX* format) {
  if (handle == nullptr || format == nullptr) return false;
  Manager(handle)->GetCapRawDataFormat(format);
  return true;
}

int WAudio_GetCapEnergy(WAudioHandle handle) { return handle != nullptr ? Manager(handle)->GetCapEnergy() : 0; }
int WAudio_GetPlayEnergy(WAudioHandle handle) { return handle != nullptr ? Manager(handle)->GetPlayEnergy() : 0; }
