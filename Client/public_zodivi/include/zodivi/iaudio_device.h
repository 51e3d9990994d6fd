// The audio device component as its users see it today: an interface id to
// query an object for, a reference to hold, and the operations the local
// recording uses. The audio engine adds its other operations here when it
// is built.
//
// The recording's operations have bodies that report "not implemented", so
// a device (or a test double) that does not mix for recordings need not
// provide them.
#pragma once

#include "Client/public_zodivi/include/zodivi/iaudio_group.h"
#include "vezororod/framework/frame_unknown.h"

// {DC26810D-D3CC-48BF-94BB-E56B7FAE58BA}
inline constexpr _GUID IID_IAudioDevice = {
    0xdc26810d, 0xd3cc, 0x48bf, {0x94, 0xbb, 0xe5, 0x6b, 0x7f, 0xae, 0x58, 0xba}};

class IAudioDevice : public IUnknown {
 public:
  // The format of the played (mixed) data.
  virtual HRESULT GetPlayDataFormat(tWAVEFORMATEX* format) { return kNotImplemented; }
  // The sink then receives the mixed play data with `user_value` on the
  // audio thread, until RemoveMixDataSink returns.
  virtual HRESULT AddMixDataSink(IAudioDataSink* sink, uint64_t user_value) { return kNotImplemented; }
  virtual HRESULT RemoveMixDataSink(IAudioDataSink* sink) { return kNotImplemented; }

 protected:
  static constexpr HRESULT kNotImplemented = static_cast<HRESULT>(0x80004001u);
};
