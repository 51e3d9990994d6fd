#include "Client/public_zodivi/ZODivi/waudiofilter/audiogroup/audio_group_wrap.h"

#include "Client/public_zodivi/ZODivi/waudiofilter/audiocodec/audio_filter_log.h"

namespace av_device {
namespace {
constexpr HRESULT kPointer = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);
}  // namespace

CAudioGroupWrap::CAudioGroupWrap(IUnknown* outer, IComponentFactory* factory)
    : CFrameUnknown("AudioGroupWrap", outer, factory) {}

CAudioGroupWrap::~CAudioGroupWrap() { Destroy(); }

HRESULT CAudioGroupWrap::NonDelegatingQueryInterface(const _GUID& iid, void** out) {
  if (out == nullptr) return kPointer;
  if (iid == IID_IAudioGroup) return GetComponentInterface(static_cast<IAudioGroup*>(this), out);
  return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
}

FRAMEWORKSDK::INonDelegatingUnknown* CAudioGroupWrap::CreateInstance(IUnknown* outer, IComponentFactory* factory,
                                                                     int32_t* result) {
  AUDIO_FILTER_LOG("Call Interface CAudioGroupWrap::CreateInstance\n");
  if (result) *result = S_OK;
  return new CAudioGroupWrap(outer, factory);
}

// Other components reach the primitives through the interface: a missing
// buffer is refused rather than written through.
HRESULT CAudioGroupWrap::Mix16(int16_t* a, const int16_t* b, uint32_t count) {
  if (count != 0 && (a == nullptr || b == nullptr)) return kPointer;
  WAudio_Mix16(a, b, count);
  return S_OK;
}

HRESULT CAudioGroupWrap::Mix16_2(const int16_t* a, const int16_t* b, int16_t* out, uint32_t count) {
  if (count != 0 && (a == nullptr || b == nullptr || out == nullptr)) return kPointer;
  WAudio_Mix16_2(a, b, out, count);
  return S_OK;
}

HRESULT CAudioGroupWrap::Create(const tWAVEFORMATEX* format) {
  AUDIO_FILTER_LOG("Call Interface CAudioGroupWrap::Create\n");
  if (format == nullptr) return kPointer;
  group_.reset();
  auto group = std::make_unique<audio_filter::CAudioGroup>(false, clock_);
  if (!group->Start(*format)) return kFail;
  group_ = std::move(group);
  return S_OK;
}

HRESULT CAudioGroupWrap::Destroy() {
  AUDIO_FILTER_LOG("Call Interface CAudioGroupWrap::Destroy\n");
  group_.reset();
  return S_OK;
}

bool CAudioGroupWrap::SourceIsExist(uint32_t source_id) { return group_ && group_->SourceIsExist(source_id); }

uint32_t CAudioGroupWrap::AddSource(int source_type, const tWAVEFORMATEX* format) {
  AUDIO_FILTER_LOG("Call Interface CAudioGroupWrap::AddSource\n");
  return group_ ? group_->AddSource(source_type, format, 0) : 0;
}

HRESULT CAudioGroupWrap::SetSyncTime(uint32_t source_id, IPlaySyncTime* clock) {
  AUDIO_FILTER_LOG("Call Interface CAudioGroupWrap::SetSyncTime\n");
  return group_ && group_->SetSyncTime(source_id, clock) ? S_OK : kFail;
}

HRESULT CAudioGroupWrap::RemoveSource(uint32_t source_id) {
  AUDIO_FILTER_LOG("Call Interface CAudioGroupWrap::RemoveSource dwSourceID[%d]\n", source_id);
  return group_ && group_->RemoveSource(source_id) ? S_OK : kFail;
}

HRESULT CAudioGroupWrap::WriteSource(uint32_t source_id, const uint8_t* data, uint32_t length) {
  return group_ && group_->WriteSource(source_id, data, length) ? S_OK : kFail;
}

HRESULT CAudioGroupWrap::SetSourceVolume(uint32_t source_id, int32_t volume) {
  AUDIO_FILTER_LOG("Call Interface CAudioGroupWrap::SetSourceVolume dwSourceID[%d] nVolume[%d]\n", source_id, volume);
  if (!group_) return kFail;
  group_->SetSourceVolume(source_id, volume);
  return S_OK;
}

int32_t CAudioGroupWrap::GetSourceVolume(uint32_t source_id) {
  AUDIO_FILTER_LOG("Call Interface CAudioGroupWrap::GetSourceVolume dwSourceID[%d]\n", source_id);
  return group_ ? group_->GetSourceVolume(source_id) : 0;
}

HRESULT CAudioGroupWrap::EnableSourceCalEnergy(uint32_t source_id, signed char enable) {
  AUDIO_FILTER_LOG("Call Interface CAudioGroupWrap::EnableSourceCalEnergy dwSourceID[%d] bEnable[%d]\n", source_id,
                   enable);
  if (!group_) return kFail;
  group_->EnableCalSourceEnergy(source_id, enable);
  return S_OK;
}

int32_t CAudioGroupWrap::GetSourceEnergy(uint32_t source_id) {
  return group_ ? group_->GetSourceEnergy(source_id) : 0;
}

uint32_t CAudioGroupWrap::ReadData(uint8_t* buffer, uint32_t length) {
  return group_ ? group_->MixRead(false, buffer, length) : 0;
}

int32_t CAudioGroupWrap::GetEnergy() { return group_ ? group_->GetEnergy() : 0; }

HRESULT CAudioGroupWrap::EnableCalEnergy(signed char enable) {
  AUDIO_FILTER_LOG("Call Interface CAudioGroupWrap::EnableCalEnergy bEnable[%d]\n", enable);
  if (!group_) return kFail;
  group_->EnableCalEnergy(enable != 0);
  return S_OK;
}

}  // namespace av_device
