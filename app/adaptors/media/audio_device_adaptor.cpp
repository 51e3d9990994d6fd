/*
 * Forwards the windows' audio calls to the audio device component and converts arguments and
 * results between the two sides. Each operation asks Device for the component under its own name;
 * if the answer is null, it returns 0 or false and leaves the caller's out-arguments untouched.
 * Most operations go through Code, while names, flags and records pass through zeroed locals
 * first, so that a failing call does not hand back uninitialized values.
 */
#include "app/adaptors/media/audio_device_adaptor.h"

#include <utility>

#include "app/adaptors/media/adaptor_text.h"
#include "app/adaptors/media/audio_data_sinks.h"
#include "clientcommon/meetingcore/container/conf_data_container.h"

namespace zvadaptors {
namespace {

// The callable runs only with a non-null device, so the lambdas below use their pointer without a
// check. A negative result stays negative when widened. Since 0 is also S_OK, the result alone
// does not tell a missing device from a success.
template <class F>
int64_t Code(IAudioDevice* device, F&& call) {
  return device == nullptr ? 0 : static_cast<int64_t>(call(device));
}

// Bool out-arguments of the windows over the component's byte flags.
template <class F>
int64_t FlagOut(IAudioDevice* device, bool* out, F&& call) {
  if (device == nullptr) return 0;
  // The flag starts at 0, so the caller reads false if the component fails without writing it. Any
  // nonzero byte, such as -1, reads as true.
  signed char flag = 0;
  // A null out-argument is passed on as null, so the component decides what to answer to it.
  const HRESULT hr = call(device, out == nullptr ? nullptr : &flag);
  if (out != nullptr) *out = flag != 0;
  return static_cast<int64_t>(hr);
}

}  // namespace

std::unique_ptr<AudioDeviceAdaptor> AudioDeviceAdaptor::Create(Lookup lookup) {
  // The default lookup goes through the container on each call instead of capturing the device
  // pointer once.
  if (!lookup) lookup = [] { return CConfDataContainer::getInstance()->GetAudioDevice(); };
  // The device must exist at creation, otherwise the caller gets null instead of an adaptor. This
  // first lookup also has to come before lookup is moved into the held component below.
  IAudioDevice* device = lookup();
  if (device == nullptr) return nullptr;
  return std::unique_ptr<AudioDeviceAdaptor>(
      new AudioDeviceAdaptor(HeldComponent<IAudioDevice>(device, std::move(lookup))));
}

// Both name getters end here, and the flag picks the operation name as well as the component call.
// The size their callers pass is ignored: the buffer is fixed and the result is cut at 255 bytes.
// A name of 100 three-byte characters, 300 bytes, comes back as its first 85.
int64_t AudioDeviceAdaptor::NameOf(bool capture, int32_t index, std::string* name) {
  IAudioDevice* device = Device(capture ? "getCapDeviceInfo" : "getPlayDeviceInfo");
  if (device == nullptr) return 0;
  // Zeroed so that a call that writes nothing gives an empty name.
  wchar_t buffer[kComponentNameChars] = {};
  const HRESULT hr = capture ? device->GetCapDeviceInfo(index, buffer, static_cast<int>(kComponentNameChars))
                             : device->GetPlayDeviceInfo(index, buffer, static_cast<int>(kComponentNameChars));
  // The text is replaced also on failure (empty then).
  if (name != nullptr) *name = WideNameToUtf8(buffer, kComponentNameChars);
  return static_cast<int64_t>(hr);
}

int64_t AudioDeviceAdaptor::getCapDevicesCount() {
  return Code(Device("getCapDevicesCount"), [](IAudioDevice* d) { return d->GetCapDevicesCount(); });
}
int64_t AudioDeviceAdaptor::getCapDeviceInfo(int32_t index, std::string* devName, int32_t /*size*/) {
  return NameOf(true, index, devName);
}
int64_t AudioDeviceAdaptor::getPlayDevicesCount() {
  return Code(Device("getPlayDevicesCount"), [](IAudioDevice* d) { return d->GetPlayDevicesCount(); });
}
int64_t AudioDeviceAdaptor::getPlayDeviceInfo(int32_t index, std::string* devName, int32_t /*size*/) {
  return NameOf(false, index, devName);
}
int64_t AudioDeviceAdaptor::getEncoderCount() {
  return Code(Device("getEncoderCount"), [](IAudioDevice* d) { return d->GetEncoderCount(); });
}
// As with the device names, the size argument is not used. The name buffer is passed even when
// encoderName is null, whereas a null encoderID or bitrate reaches the component as null.
int64_t AudioDeviceAdaptor::getEncoderInfo(int32_t index, int32_t* encoderID, int32_t* bitrate,
                                           std::string* encoderName, int32_t /*size*/) {
  IAudioDevice* device = Device("getEncoderInfo");
  if (device == nullptr) return 0;
  wchar_t buffer[kComponentNameChars] = {};
  int id = 0, rate = 0;
  const HRESULT hr = device->GetEncoderInfo(index, encoderID ? &id : nullptr, bitrate ? &rate : nullptr, buffer,
                                            static_cast<int>(kComponentNameChars));
  // These are written whatever the result code is, so after a failure that set nothing the caller
  // finds 0 and an empty name.
  if (encoderID != nullptr) *encoderID = id;
  if (bitrate != nullptr) *bitrate = rate;
  if (encoderName != nullptr) *encoderName = WideNameToUtf8(buffer, kComponentNameChars);
  return static_cast<int64_t>(hr);
}
int64_t AudioDeviceAdaptor::startCapture(int32_t index) {
  return Code(Device("startCapture"), [index](IAudioDevice* d) { return d->StartCapture(index); });
}
int64_t AudioDeviceAdaptor::stopCapture() {
  return Code(Device("stopCapture"), [](IAudioDevice* d) { return d->StopCapture(); });
}
int64_t AudioDeviceAdaptor::startPlay(int32_t index) {
  return Code(Device("startPlay"), [index](IAudioDevice* d) { return d->StartPlay(index); });
}
int64_t AudioDeviceAdaptor::stopPlay() {
  return Code(Device("stopPlay"), [](IAudioDevice* d) { return d->StopPlay(); });
}
// The component is given the parked engine-side sink, not the adaptor object, so the registered
// pointer stays valid after the adaptor is destroyed. A null sink is forwarded as null.
int64_t AudioDeviceAdaptor::addCapDataSink(const AudioDataSinkAdaptor* sink, uint64_t dwUserData) {
  IAudioDataSink* s = sink ? sink->getAudioDataSinkPtr() : nullptr;
  return Code(Device("addCapDataSink"), [&](IAudioDevice* d) { return d->AddCapDataSink(s, dwUserData); });
}
// An adaptor returns the same sink pointer for its whole life, so removal has to be made with the
// adaptor that was used to add.
int64_t AudioDeviceAdaptor::removeCapDataSink(const AudioDataSinkAdaptor* sink) {
  IAudioDataSink* s = sink ? sink->getAudioDataSinkPtr() : nullptr;
  return Code(Device("removeCapDataSink"), [&](IAudioDevice* d) { return d->RemoveCapDataSink(s); });
}
int64_t AudioDeviceAdaptor::addPlayDataSink(const AudioDataSinkAdaptor* sink, uint64_t dwUserData) {
  IAudioDataSink* s = sink ? sink->getAudioDataSinkPtr() : nullptr;
  return Code(Device("addPlayDataSink"), [&](IAudioDevice* d) { return d->AddPlayDataSink(s, dwUserData); });
}
int64_t AudioDeviceAdaptor::removePlayDataSink(const AudioDataSinkAdaptor* sink) {
  IAudioDataSink* s = sink ? sink->getAudioDataSinkPtr() : nullptr;
  return Code(Device("removePlayDataSink"), [&](IAudioDevice* d) { return d->RemovePlayDataSink(s); });
}
int64_t AudioDeviceAdaptor::getPlayDataFormat(WaveFormatExObj* format) {
  IAudioDevice* device = Device("getPlayDataFormat");
  if (device == nullptr) return 0;
  // The record is zeroed and copied out whatever the result is, so a failed call can overwrite the
  // caller's earlier format with zeros. Only the fixed fields are carried: cbSize is copied, but
  // not the extra bytes it counts.
  tWAVEFORMATEX record{};
  const HRESULT hr = device->GetPlayDataFormat(&record);
  if (format != nullptr) {
    format->wFormatTag = record.wFormatTag;
    format->nChannels = record.nChannels;
    format->nSamplesPerSec = record.nSamplesPerSec;
    format->nAvgBytesPerSec = record.nAvgBytesPerSec;
    format->nBlockAlign = record.nBlockAlign;
    format->wBitsPerSample = record.wBitsPerSample;
    format->cbSize = record.cbSize;
  }
  return static_cast<int64_t>(hr);
}
// The pointer and size go through unread, so the caller must supply the type and length that the
// component expects for this param. The same holds for getParam.
int64_t AudioDeviceAdaptor::setParam(int32_t param, const void* value, int32_t valueSize) {
  return Code(Device("setParam"), [&](IAudioDevice* d) { return d->SetParam(param, value, valueSize); });
}
int64_t AudioDeviceAdaptor::getParam(int32_t param, void* value, int32_t valueSize) {
  return Code(Device("getParam"), [&](IAudioDevice* d) { return d->GetParam(param, value, valueSize); });
}
// Returns the number that the other source operations take. 0 is the answer when there is no
// device, so callers should check for it before using the number.
uint32_t AudioDeviceAdaptor::addSource() {
  IAudioDevice* device = Device("addSource");
  return device == nullptr ? 0 : device->AddSource(1, 0);
}
// The component receives the clock inside the owner, and nothing here keeps the owner alive. A
// null owner is passed on as a null clock.
int64_t AudioDeviceAdaptor::setSyncTime(uint32_t source, IPlaySyncTimeOwner* syncTime) {
  IPlaySyncTime* clock = syncTime ? syncTime->getPlaySyncTimePtr() : nullptr;
  return Code(Device("setSyncTime"), [&](IAudioDevice* d) { return d->SetSyncTime(source, clock); });
}
int64_t AudioDeviceAdaptor::removeSource(uint32_t source) {
  return Code(Device("removeSource"), [&](IAudioDevice* d) { return d->RemoveSource(source); });
}
// A missing device reads the same as a missing source: false.
bool AudioDeviceAdaptor::sourceIsExist(uint32_t source) {
  IAudioDevice* device = Device("sourceIsExist");
  return device != nullptr && device->SourceIsExist(source) != 0;
}
// The bytes are not copied here; the component gets the caller's own pointer.
int64_t AudioDeviceAdaptor::writeSource(uint32_t source, const uint8_t* data, uint32_t dataLen) {
  return Code(Device("writeSource"), [&](IAudioDevice* d) { return d->WriteSource(source, data, dataLen); });
}
int64_t AudioDeviceAdaptor::setSourceVolume(uint32_t source, int32_t volume) {
  return Code(Device("setSourceVolume"), [&](IAudioDevice* d) { return d->SetSourceVolume(source, volume); });
}
// The caller's pointers go straight to the component, here and in the energy and volume getters
// below. No local stands between them, so a caller that wants defined values without a device must
// set them beforehand.
int64_t AudioDeviceAdaptor::getSourceVolume(uint32_t source, int32_t* volume, int32_t* maxVolume,
                                            int32_t* minVolume) {
  return Code(Device("getSourceVolume"),
              [&](IAudioDevice* d) { return d->GetSourceVolume(source, volume, maxVolume, minVolume); });
}
int64_t AudioDeviceAdaptor::getSourceEnergy(uint32_t source, int32_t* energy, int32_t* maxEnergy,
                                            int32_t* minEnergy) {
  return Code(Device("getSourceEnergy"),
              [&](IAudioDevice* d) { return d->GetSourceEnergy(source, energy, maxEnergy, minEnergy); });
}
int64_t AudioDeviceAdaptor::getCapEnergy(int32_t* energy, int32_t* maxEnergy, int32_t* minEnergy) {
  return Code(Device("getCapEnergy"), [&](IAudioDevice* d) { return d->GetCapEnergy(energy, maxEnergy, minEnergy); });
}
int64_t AudioDeviceAdaptor::getPlayEnergy(int32_t* energy, int32_t* maxEnergy, int32_t* minEnergy) {
  return Code(Device("getPlayEnergy"),
              [&](IAudioDevice* d) { return d->GetPlayEnergy(energy, maxEnergy, minEnergy); });
}
// The value is not clamped here. getCapVolume reports the limits, and getPlayVolume does so for
// playback.
int64_t AudioDeviceAdaptor::setCapVolume(int32_t volume) {
  return Code(Device("setCapVolume"), [&](IAudioDevice* d) { return d->SetCapVolume(volume); });
}
int64_t AudioDeviceAdaptor::getCapVolume(int32_t* volume, int32_t* maxVolume, int32_t* minVolume) {
  return Code(Device("getCapVolume"), [&](IAudioDevice* d) { return d->GetCapVolume(volume, maxVolume, minVolume); });
}
int64_t AudioDeviceAdaptor::setPlayVolume(int32_t volume) {
  return Code(Device("setPlayVolume"), [&](IAudioDevice* d) { return d->SetPlayVolume(volume); });
}
int64_t AudioDeviceAdaptor::getPlayVolume(int32_t* volume, int32_t* maxVolume, int32_t* minVolume) {
  return Code(Device("getPlayVolume"),
              [&](IAudioDevice* d) { return d->GetPlayVolume(volume, maxVolume, minVolume); });
}
int64_t AudioDeviceAdaptor::setCapMute(bool mute) {
  return Code(Device("setCapMute"), [&](IAudioDevice* d) { return d->SetCapMute(mute); });
}
int64_t AudioDeviceAdaptor::getCapMute(bool* mute) {
  return FlagOut(Device("getCapMute"), mute, [](IAudioDevice* d, signed char* f) { return d->GetCapMute(f); });
}
int64_t AudioDeviceAdaptor::setPlayMute(bool mute) {
  return Code(Device("setPlayMute"), [&](IAudioDevice* d) { return d->SetPlayMute(mute); });
}
int64_t AudioDeviceAdaptor::getPlayMute(bool* mute) {
  return FlagOut(Device("getPlayMute"), mute, [](IAudioDevice* d, signed char* f) { return d->GetPlayMute(f); });
}
int64_t AudioDeviceAdaptor::setCapInputType(uint64_t type) {
  // Only the low 32 bits are kept: 0x100000002 is sent as 2, and 0xFFFFFFFF as -1.
  const auto low = static_cast<int>(static_cast<uint32_t>(type));
  return Code(Device("setCapInputType"), [&](IAudioDevice* d) { return d->SetCapInputType(low); });
}
int64_t AudioDeviceAdaptor::getCapInputType(uint64_t* type) {
  IAudioDevice* device = Device("getCapInputType");
  if (device == nullptr) return 0;
  // The local starts from the caller's value, so a call that writes nothing gives that value back,
  // less its upper half: 0x100000002 returns as 2. The upper 32 bits are always 0 afterwards.
  unsigned int value = type ? static_cast<uint32_t>(*type) : 0;
  const HRESULT hr = device->GetCapInputType(type ? &value : nullptr);
  if (type != nullptr) *type = value;
  return static_cast<int64_t>(hr);
}
int64_t AudioDeviceAdaptor::setPlayLocal(bool on) {
  return Code(Device("setPlayLocal"), [&](IAudioDevice* d) { return d->SetPlayLocal(on ? 1 : 0); });
}
int64_t AudioDeviceAdaptor::getPlayLocal(bool* on) {
  return FlagOut(Device("getPlayLocal"), on, [](IAudioDevice* d, signed char* f) { return d->GetPlayLocal(f); });
}
int64_t AudioDeviceAdaptor::setPlaySoftMute(bool on) {
  return Code(Device("setPlaySoftMute"), [&](IAudioDevice* d) { return d->SetPlaySoftMute(on ? 1 : 0); });
}
int64_t AudioDeviceAdaptor::getPlaySoftMute(bool* on) {
  return FlagOut(Device("getPlaySoftMute"), on,
                 [](IAudioDevice* d, signed char* f) { return d->GetPlaySoftMute(f); });
}
int64_t AudioDeviceAdaptor::setAudioEngine(int32_t engine) {
  return Code(Device("setAudioEngine"), [&](IAudioDevice* d) { return d->SetAudioEngine(engine); });
}
// Both device numbers are forwarded in a single component call and are not checked here.
int64_t AudioDeviceAdaptor::startAudioDevice(int32_t capDev, int32_t playDev) {
  return Code(Device("startAudioDevice"), [&](IAudioDevice* d) { return d->StartAudioDevice(capDev, playDev); });
}
int64_t AudioDeviceAdaptor::stopAudioDevice() {
  return Code(Device("stopAudioDevice"), [](IAudioDevice* d) { return d->StopAudioDevice(); });
}
// Despite its name this is not a callback from the device: the caller uses it to tell the
// component that the set of devices has changed.
int64_t AudioDeviceAdaptor::audioDeviceChanged() {
  return Code(Device("audioDeviceChanged"), [](IAudioDevice* d) { return d->NotifyAudioDeviceChange(); });
}

}  // namespace zvadaptors
