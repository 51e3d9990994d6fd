// Narrow doors to the global device manager and the capture chain. Their
// headers declare names that clash with the media interfaces the device
// component implements, so the component reaches them through here.
#pragma once

#include <cstdint>

#include "Client/public_zodivi/ZODivi/waudiofilter/audiocodec/audio_codec.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/waveformat/wave_format.h"
#include "baselib/wbasetype.h"
#include "vezororod/framework/frame_unknown.h"

class IConfigCenter;

namespace av_device::bridge {

// A new stream id from the process-wide counter.
uint32_t MallocStmID();
bool HaveDeviceManager();
int ManagerCapDevCount();
HRESULT ManagerCapDevInfo(int index, wchar_t* name, unsigned length);

// The capture chain in its automatic-format mode over `input`.
void* CreateChain(const tWAVEFORMATEX& input, IConfigCenter* config);
bool ChainProcess(void* chain, AudioStreamPacket* packet);
bool ChainSetParam(void* chain, uint32_t id, int32_t value);
bool ChainGetParam(void* chain, uint32_t id, int32_t* value);
void DestroyChain(void* chain);

}  // namespace av_device::bridge

namespace av_device {

// Counts the module's components alive (the two singletons aside), which
// decides whether the module may unload: the framework's own count covers
// every module of the process.
class ModuleObject {
 public:
  ModuleObject();
  ~ModuleObject();
  ModuleObject(const ModuleObject&) = delete;
  ModuleObject& operator=(const ModuleObject&) = delete;
  static int32_t Alive();
};

// Sets the video engine up and joins its cameras to the device manager
// (before the manager is created, which lists them at once); parts them
// and releases the engine again.
void AttachCameraLayer(void* module, IComponentFactory* factory);
void DetachCameraLayer();

// The video device's class id, for tables that cannot see its header.
extern const _GUID kVideoDeviceClassId;

FRAMEWORKSDK::INonDelegatingUnknown* CreateVideoDeviceComponent(IUnknown* outer, IComponentFactory* factory,
                                                                int32_t* result);
FRAMEWORKSDK::INonDelegatingUnknown* CreateAudioDeviceComponent(IUnknown* outer, IComponentFactory* factory,
                                                                int32_t* result);
FRAMEWORKSDK::INonDelegatingUnknown* CreateAudioProcessorComponent(IUnknown* outer, IComponentFactory* factory,
                                                                   int32_t* result);
FRAMEWORKSDK::INonDelegatingUnknown* CreateAudioGroupComponent(IUnknown* outer, IComponentFactory* factory,
                                                               int32_t* result);
}  // namespace av_device

// {A18A0F2B-0503-4DA0-9595-0261144A72EA}
inline constexpr _GUID CLSID_AudioProcessor = {
    0xa18a0f2b, 0x0503, 0x4da0, {0x95, 0x95, 0x02, 0x61, 0x14, 0x4a, 0x72, 0xea}};
