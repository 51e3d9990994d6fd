#include "Client/public_zodivi/ZODivi/waudio/avdevice/audio_process_wrap.h"

#include "Client/public_zodivi/ZODivi/waudio/avdevice/avdevice_log.h"
#include "vezororod/framework/config_center.h"
#include "baselib/wbasetype.h"

namespace av_device {
namespace {
}  // namespace

FRAMEWORKSDK::INonDelegatingUnknown* CAudioProcessWrap::CreateInstance(IUnknown* outer, IComponentFactory* factory,
                                                                       int32_t* result) {
  AVDEV_LOG("Call Interface CAudioProcessWrap::CreateInstance\n");
  if (result == nullptr) return nullptr;
  auto* wrap = new CAudioProcessWrap(outer, factory, result);
  if (*result < 0) {
    delete wrap;
    return nullptr;
  }
  return wrap;
}

CAudioProcessWrap::CAudioProcessWrap(IUnknown* outer, IComponentFactory* factory, int32_t* result)
    : CFrameUnknown("AudioProcessWrap", outer, factory) {
  if (factory != nullptr &&
      factory->QueryInterface(IID_IConfigCenter, reinterpret_cast<void**>(&config_)) != S_OK) {
    config_ = nullptr;
    AVDEV_LOG("ERR:CAudioProcessWrap QueryInterface ConfigCenter Component failed.\n");
  }
  *result = S_OK;
}

CAudioProcessWrap::~CAudioProcessWrap() {
  Destroy();
  if (config_ != nullptr) config_->Release();
}

HRESULT CAudioProcessWrap::NonDelegatingQueryInterface(const _GUID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IAudioProcessor) return GetComponentInterface(static_cast<IAudioProcessor*>(this), out);
  return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT CAudioProcessWrap::Create(AudioProcessParam* param, IConfigCenter* config) {
  AVDEV_LOG("Call Interface CAudioProcessWrap::Create\n");
  if (param == nullptr) return E_POINTER;
  Destroy();
  if (config != nullptr && config != config_) {
    config->AddRef();
    if (config_ != nullptr) config_->Release();
    config_ = config;
  }
  chain_ = WAudio_Processer_Create(0, param, config_);
  return chain_ != nullptr ? S_OK : E_FAIL;
}

HRESULT CAudioProcessWrap::Destroy() {
  AVDEV_LOG("Call Interface CAudioProcessWrap::Destroy\n");
  if (chain_ != nullptr) WAudio_Processer_Destroy(chain_);
  chain_ = nullptr;
  return S_OK;
}

HRESULT CAudioProcessWrap::SetParam(int id, void* value, int size) {
  AVDEV_LOG("Call Interface CAudioProcessWrap::SetParam nParamType[%d]\n", id);
  if (chain_ == nullptr || value == nullptr || size < 0) return E_FAIL;
  return WAudio_Processer_SetParam(chain_, static_cast<uint32_t>(id), value, static_cast<uint32_t>(size)) ? S_OK
                                                                                                       : E_FAIL;
}

HRESULT CAudioProcessWrap::GetParam(int id, void* value, int size) {
  AVDEV_LOG("Call Interface CAudioProcessWrap::GetParam nParamType[%d]\n", id);
  if (chain_ == nullptr || value == nullptr || size < 0) return E_FAIL;
  return WAudio_Processer_GetParam(chain_, static_cast<uint32_t>(id), value, static_cast<uint32_t>(size)) ? S_OK
                                                                                                       : E_FAIL;
}

uint32_t CAudioProcessWrap::GetEnergy() {
  AVDEV_LOG("Call Interface CAudioProcessWrap::GetEnergy\n");
  return chain_ != nullptr ? WAudio_Processer_GetEnergy(chain_) : 0;
}

HRESULT CAudioProcessWrap::Process(AudioStreamPacket* packet) {
  if (packet == nullptr) return E_POINTER;
  if (chain_ == nullptr) return E_FAIL;
  return WAudio_Processer_Process(chain_, packet) ? S_OK : E_FAIL;
}

uint32_t CAudioProcessWrap::GetInputBlockSize() {
  return chain_ != nullptr ? WAudio_Processer_GetInputBlockSize(chain_) : 0;
}

}  // namespace av_device
