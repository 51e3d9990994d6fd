// The mixing group as a component: CAudioGroupWrap offers a real-time
// CAudioGroup through IAudioGroup (class id CLSID_AudioGroup) to the
// components that mix PCM of their own, such as the conference recorder.
// Results: 0 on success; 0x80004003 for a null format, 0x80004005 for a
// refused format, an absent source or a missing group.
//
// Threads: the group's own lock serialises the calls; Create and Destroy
// replace or delete the group and must not run beside other calls.
#pragma once

#include <memory>

#include "Client/public_zodivi/ZODivi/waudiofilter/audiogroup/audio_group.h"
#include "Client/public_zodivi/include/zodivi/iaudio_group.h"
#include "vezororod/framework/frame_unknown.h"

namespace av_device {

class CAudioGroupWrap : public IAudioGroup, public FRAMEWORKSDK::CFrameUnknown {
 public:
  CAudioGroupWrap(IUnknown* outer, IComponentFactory* factory);
  ~CAudioGroupWrap() override;

  DECLARE_FRAME_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override;

  static FRAMEWORKSDK::INonDelegatingUnknown* CreateInstance(IUnknown* outer, IComponentFactory* factory,
                                                             int32_t* result);

  HRESULT Mix16(int16_t* a, const int16_t* b, uint32_t count) override;
  HRESULT Mix16_2(const int16_t* a, const int16_t* b, int16_t* out, uint32_t count) override;
  HRESULT Create(const tWAVEFORMATEX* format) override;
  HRESULT Destroy() override;
  bool SourceIsExist(uint32_t source_id) override;
  uint32_t AddSource(int source_type, const tWAVEFORMATEX* format) override;
  HRESULT SetSyncTime(uint32_t source_id, IPlaySyncTime* clock) override;
  HRESULT RemoveSource(uint32_t source_id) override;
  HRESULT WriteSource(uint32_t source_id, const uint8_t* data, uint32_t length) override;
  HRESULT SetSourceVolume(uint32_t source_id, int32_t volume) override;
  int32_t GetSourceVolume(uint32_t source_id) override;
  HRESULT EnableSourceCalEnergy(uint32_t source_id, signed char enable) override;
  int32_t GetSourceEnergy(uint32_t source_id) override;
  uint32_t ReadData(uint8_t* buffer, uint32_t length) override;
  int32_t GetEnergy() override;
  HRESULT EnableCalEnergy(signed char enable) override;

  // The clock that groups made by later Create calls time their buffers
  // and energies with (null: the tick clock); it must outlive them. For
  // tests.
  void SetClock(audio_filter::IAudioClock* clock) { clock_ = clock; }

 private:
  std::unique_ptr<audio_filter::CAudioGroup> group_;
  audio_filter::IAudioClock* clock_ = nullptr;
};

}  // namespace av_device
