/*
 * Turns the windows' 64-bit ids, bools and parameter objects into what the transport component
 * takes, and widens its result code on the way back. Create() finds the transport through a lookup
 * and gives both to a HeldComponent. Each operation then starts with Transport(), which runs that
 * lookup again, and ends with 0 when the answer is null. Ids are checked and records filled only
 * after that, so a lost transport takes precedence over a bad argument. The held transport is the
 * adaptor's only state.
 */
#include "app/adaptors/media/multi_avmp_adaptor.h"

#include <limits>
#include <utility>

#include "app/adaptors/media/audio_data_sinks.h"
#include "app/models/models_log.h"
#include "clientcommon/meetingcore/container/conf_data_container.h"

namespace zvadaptors {
namespace {

// Guards the casts to uint32_t in the reception and sink operations. 4294967295 passes, while
// 4294967296 is refused because the cast would turn it into 0, a different id.
bool IdFits32(uint64_t id, const char* operation, const char* what) {
  if (id <= std::numeric_limits<uint32_t>::max()) return true;
  zvmodels::ModelsLog("MultiAVMPAdaptor::%s: %s %llu is above the 32-bit ids, refused", operation, what,
                      static_cast<unsigned long long>(id));
  return false;
}

}  // namespace

std::unique_ptr<MultiAVMPAdaptor> MultiAVMPAdaptor::Create(Lookup lookup) {
  // Asks the container again on each run instead of remembering a pointer, which is how a later
  // call notices that the transport was released or replaced.
  if (!lookup) lookup = [] { return CConfDataContainer::getInstance()->GetMultiAVMP(); };
  IMultiAVMP* transport = lookup();
  if (transport == nullptr) return nullptr;
  // The lookup moves in together with the pointer it just found, and Get() compares its later
  // answers with that pointer. A lookup passed in by a caller must therefore stay callable as long
  // as the adaptor lives.
  return std::unique_ptr<MultiAVMPAdaptor>(
      new MultiAVMPAdaptor(HeldComponent<IMultiAVMP>(transport, std::move(lookup))));
}

int64_t MultiAVMPAdaptor::addSource(uint8_t mediaType, uint8_t mediaID, IUnknown* source) {
  IMultiAVMP* t = Transport("addSource");
  return t ? static_cast<int64_t>(t->AddSource(mediaType, mediaID, source)) : 0;
}
int64_t MultiAVMPAdaptor::removeSource(uint8_t mediaType, uint8_t mediaID) {
  IMultiAVMP* t = Transport("removeSource");
  return t ? static_cast<int64_t>(t->RemoveSource(mediaType, mediaID)) : 0;
}
int64_t MultiAVMPAdaptor::removeAllSource() {
  IMultiAVMP* t = Transport("removeAllSource");
  return t ? static_cast<int64_t>(t->RemoveAllSource()) : 0;
}
int64_t MultiAVMPAdaptor::enableAutoAdjust(uint8_t mediaType, uint8_t mediaID, bool enable) {
  IMultiAVMP* t = Transport("enableAutoAdjust");
  return t ? static_cast<int64_t>(t->EnableWinSizeAdaptive(mediaType, mediaID, enable ? 1 : 0)) : 0;
}
int64_t MultiAVMPAdaptor::setVideoSource(uint8_t mediaID, const VideoMaxParamObj& p) {
  IMultiAVMP* t = Transport("setVideoSource");
  if (t == nullptr) return 0;
  // The record lives on this stack frame, so the pointer given to the transport is valid only
  // during the call.
  VideoMaxParam record{static_cast<uint32_t>(p.nMaxWidth), static_cast<uint32_t>(p.nMaxHeight),
                       static_cast<uint32_t>(p.nMaxFrameRate), static_cast<uint32_t>(p.nMaxBitrate)};
  return static_cast<int64_t>(t->SetVideoSourceMaxParam(mediaID, &record));
}
int64_t MultiAVMPAdaptor::enableSend(uint8_t mediaType, uint8_t mediaID, bool enable) {
  IMultiAVMP* t = Transport("enableSend");
  return t ? static_cast<int64_t>(t->EnableSend(mediaType, mediaID, enable ? 1 : 0)) : 0;
}
int64_t MultiAVMPAdaptor::startRecvMedia(uint64_t userID, uint8_t mediaType, uint8_t mediaID, uint64_t renderID) {
  IMultiAVMP* t = Transport("startRecvMedia");
  if (t == nullptr) return 0;
  // The user id is tested first and the test stops there, so when both ids are too large only the
  // user id is logged. Nothing reaches the transport in either case.
  if (!IdFits32(userID, "startRecvMedia", "user id") || !IdFits32(renderID, "startRecvMedia", "render id"))
    return static_cast<int64_t>(E_INVALIDARG);
  return static_cast<int64_t>(
      t->StartRecvMedia(static_cast<uint32_t>(userID), mediaType, mediaID, static_cast<uint32_t>(renderID)));
}
int64_t MultiAVMPAdaptor::stopRecvMedia(uint64_t userID, uint8_t mediaType, uint8_t mediaID) {
  IMultiAVMP* t = Transport("stopRecvMedia");
  if (t == nullptr) return 0;
  if (!IdFits32(userID, "stopRecvMedia", "user id")) return static_cast<int64_t>(E_INVALIDARG);
  return static_cast<int64_t>(t->StopRecvMedia(static_cast<uint32_t>(userID), mediaType, mediaID));
}
int64_t MultiAVMPAdaptor::pauseRecvMedia(uint64_t userID, uint8_t mediaType, uint8_t mediaID, bool pause) {
  IMultiAVMP* t = Transport("pauseRecvMedia");
  if (t == nullptr) return 0;
  if (!IdFits32(userID, "pauseRecvMedia", "user id")) return static_cast<int64_t>(E_INVALIDARG);
  return static_cast<int64_t>(t->PauseRecvMedia(static_cast<uint32_t>(userID), mediaType, mediaID, pause ? 1 : 0));
}
int64_t MultiAVMPAdaptor::setDataSink(uint64_t userID, uint64_t userData, uint8_t mediaType, uint8_t mediaID,
                                      IMediaDataSinkAdaptor* sink) {
  IMultiAVMP* t = Transport("setDataSink");
  if (t == nullptr) return 0;
  if (!IdFits32(userID, "setDataSink", "user id")) return static_cast<int64_t>(E_INVALIDARG);
  // Only the user id is narrowed; `userData` goes through with all 64 bits. The transport gets the
  // pointer the object offers, not the object itself, and this adaptor does nothing to keep either
  // alive.
  return static_cast<int64_t>(t->SetDataSink(static_cast<uint32_t>(userID), userData, mediaType, mediaID,
                                             sink ? sink->getMediaDataSink() : nullptr));
}
int64_t MultiAVMPAdaptor::getMixerUserID(uint64_t* userID) {
  IMultiAVMP* t = Transport("getMixerUserID");
  if (t == nullptr) return 0;
  // An input of 0x100000005 goes in as 5. Unlike the reception calls, nothing is refused here, and
  // a null `userID` still makes the call with 0.
  uint32_t value = userID ? static_cast<uint32_t>(*userID) : 0;
  const HRESULT hr = t->GetMixerUserID(value);
  // Written back whatever the result code says, so check the result before using the id. When the
  // transport is gone the method has already returned and `*userID` is unchanged.
  if (userID != nullptr) *userID = value;
  return static_cast<int64_t>(hr);
}
int64_t MultiAVMPAdaptor::getQosState(MultiavQosStateObj* state) {
  IMultiAVMP* t = Transport("getQosState");
  if (t == nullptr) return 0;
  // Zeroed first, so fields the transport leaves alone come out as 0 instead of stack contents.
  MULTIAV_QOSSTATE record{};
  const HRESULT hr = t->GetQosState(&record);
  // The copy does not depend on `hr`; a null `state` only skips it, and the result code is still
  // returned.
  if (state != nullptr) {
    state->nUpMaxLostRate = static_cast<int32_t>(record.dwUpMaxLoss);
    state->nUpMinLostRate = static_cast<int32_t>(record.dwUpMinLoss);
    state->nUpAvgLostRate = static_cast<int32_t>(record.dwUpAvgLoss);
    state->nDownMaxLostRate = static_cast<int32_t>(record.dwDownMaxLoss);
    state->nDownMinLostRate = static_cast<int32_t>(record.dwDownMinLoss);
    state->nDownAvgLostRate = static_cast<int32_t>(record.dwDownAvgLoss);
  }
  return static_cast<int64_t>(hr);
}
int64_t MultiAVMPAdaptor::enableReuseUdpPort(bool enable) {
  IMultiAVMP* t = Transport("enableReuseUdpPort");
  return t ? static_cast<int64_t>(t->EnableReuseUdpPort(enable ? 1 : 0)) : 0;
}

}  // namespace zvadaptors
