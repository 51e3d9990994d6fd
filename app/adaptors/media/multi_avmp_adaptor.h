// MultiAVMPAdaptor: the windows' way to the meeting's media transport:
// publishing local sources and, above all, starting, pausing and stopping
// the reception of another user's audio or video into a render (the render
// manager adaptor's render id) or a playback source (the audio device
// adaptor's addSource; the sharing sound uses media id 253).
//
// VideoMaxParamObj carries the upper limits of a published video source,
// MultiavQosStateObj the transport's loss summary.
//
// Holds a reference of its own and re-checks on every call that the meeting
// still has that transport; after the meeting let it go calls are refused
// (0, logged). Every operation returns the component's 32-bit result code
// widened to 64 bits. User and render ids above 32 bits are refused
// (E_INVALIDARG, logged) rather than cut to another user's id.
//
// Threads: main thread.
#pragma once

#include <cstdint>
#include <memory>

#include "app/adaptors/media/held_component.h"
#include "Client/public_zodivi/include/zodivi/imultiavmp.h"

namespace zvadaptors {

class IMediaDataSinkAdaptor;

inline constexpr uint8_t kSharingSoundMediaID = 253;

struct VideoMaxParamObj {
  int32_t nMaxWidth = 0;
  int32_t nMaxHeight = 0;
  int32_t nMaxFrameRate = 0;
  int32_t nMaxBitrate = 0;
};

struct MultiavQosStateObj {
  int32_t nUpMaxLostRate = 0;
  int32_t nUpMinLostRate = 0;
  int32_t nUpAvgLostRate = 0;
  int32_t nDownMaxLostRate = 0;
  int32_t nDownMinLostRate = 0;
  int32_t nDownAvgLostRate = 0;
};

class MultiAVMPAdaptor {
 public:
  using Lookup = HeldComponent<IMultiAVMP>::Lookup;

  // Null when `lookup` (default: the meeting data container's transport)
  // finds none.
  static std::unique_ptr<MultiAVMPAdaptor> Create(Lookup lookup = {});
  ~MultiAVMPAdaptor() = default;
  MultiAVMPAdaptor(const MultiAVMPAdaptor&) = delete;
  MultiAVMPAdaptor& operator=(const MultiAVMPAdaptor&) = delete;

  int64_t addSource(uint8_t mediaType, uint8_t mediaID, IUnknown* source);
  int64_t removeSource(uint8_t mediaType, uint8_t mediaID);
  int64_t removeAllSource();
  int64_t enableAutoAdjust(uint8_t mediaType, uint8_t mediaID, bool enable);
  int64_t setVideoSource(uint8_t mediaID, const VideoMaxParamObj& videoMaxParam);
  int64_t enableSend(uint8_t mediaType, uint8_t mediaID, bool enable);
  int64_t startRecvMedia(uint64_t userID, uint8_t mediaType, uint8_t mediaID, uint64_t renderID);
  int64_t stopRecvMedia(uint64_t userID, uint8_t mediaType, uint8_t mediaID);
  int64_t pauseRecvMedia(uint64_t userID, uint8_t mediaType, uint8_t mediaID, bool pause);
  // Registers the sink the object offers (getMediaDataSink); null removes.
  int64_t setDataSink(uint64_t userID, uint64_t userData, uint8_t mediaType, uint8_t mediaID,
                      IMediaDataSinkAdaptor* sink);
  // In-out: the low 32 bits go in, the answer comes back zero-extended.
  int64_t getMixerUserID(uint64_t* userID);
  // Overwrites all six fields (zeros when the transport fails).
  int64_t getQosState(MultiavQosStateObj* state);
  int64_t enableReuseUdpPort(bool enable);

 private:
  explicit MultiAVMPAdaptor(HeldComponent<IMultiAVMP> transport) : transport_(std::move(transport)) {}
  IMultiAVMP* Transport(const char* operation) { return transport_.Get(operation); }

  HeldComponent<IMultiAVMP> transport_;
};

}  // namespace zvadaptors
