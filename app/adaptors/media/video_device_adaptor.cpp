/*
 * Gives the windows one camera of the meeting, translating parameter objects, UTF-8 text and
 * 64-bit values to and from the component's records, wide buffers and 32-bit types. The factories
 * pair the camera found with the lookup that found it. Each operation on an adaptor first calls
 * Device(), which repeats that lookup and answers null once it no longer yields the same camera.
 * Arguments are converted after this check, and output arguments are written only when the camera
 * was there. The two static conversions carry the parameters for startCapture, setParam and
 * getParam.
 */
#include "app/adaptors/media/video_device_adaptor.h"

#include <limits>
#include <utility>
#include <vector>

#include "app/adaptors/media/adaptor_text.h"
#include "clientcommon/meetingcore/container/conf_data_container.h"

namespace zvadaptors {

std::unique_ptr<VideoDeviceAdaptor> VideoDeviceAdaptor::initWithIndex(uint64_t index) {
  // The container takes an int position, so 2147483647 is the highest index let through; anything
  // larger would not survive the cast below.
  if (index > static_cast<uint64_t>(std::numeric_limits<int>::max())) return nullptr;
  CConfDataContainer* data = CConfDataContainer::getInstance();
  const int position = static_cast<int>(index);
  // The lookup remembers the position, not the camera. If the meeting's list shifts and another
  // camera takes this position, the comparison in HeldComponent fails and calls are refused
  // instead of reaching the wrong camera.
  return initWithLookup([data, position] { return data->GetVideoDevice(position); });
}

std::unique_ptr<VideoDeviceAdaptor> VideoDeviceAdaptor::initWithLookup(Lookup lookup) {
  // An empty lookup must stop here: calling it would throw, and HeldComponent takes an empty
  // lookup to mean that no check is wanted.
  if (!lookup) return nullptr;
  IVideoDevice* device = lookup();
  if (device == nullptr) return nullptr;
  return std::unique_ptr<VideoDeviceAdaptor>(
      new VideoDeviceAdaptor(HeldComponent<IVideoDevice>(device, std::move(lookup))));
}

Video_Param VideoDeviceAdaptor::Video_CapEnc_ParamObjToVideo_CapEnc_Param(const Video_CapEnc_ParamObj& obj) {
  // Starts from all zeros, so record fields that the object does not mirror reach the camera as 0.
  Video_Param p{};
  p.nProfile = 0;
  const Video_Capture_ParamObj& c = obj.videoCaptureParamObj;
  p.CapParam.nCapDevIndex = c.nCapDevIndex;
  p.CapParam.nWidth = c.nWidth;
  p.CapParam.nHeight = c.nHeight;
  p.CapParam.nFrameRate = c.nFrameRate;
  p.CapParam.nVideoInputIndex = c.nVideoInputIndex;
  p.CapParam.nVideoStandand = c.nVideoStandand;
  p.CapParam.bVideoDenoise = c.bVideoDenoise ? 1 : 0;
  p.CapParam.bVFlip = c.bVFlip ? 1 : 0;
  p.CapParam.nVideoCsp = c.nVideoCsp;
  const Video_Encoder_ParamObj& e = obj.videoEncoderParamObj;
  p.EncParam.nEncoderID = e.nEncoderID;
  p.EncParam.nEncoderMode = e.nEncoderMode;
  p.EncParam.nFrameRate = e.nFrameRate;
  p.EncParam.nVBRQuality = e.nVBRQuality;
  p.EncParam.nQuality = e.nQuality;
  p.EncParam.nBitRate = e.nBitRate;
  p.EncParam.nKeyFrameInterval = e.nKeyFrameInterval;
  return p;
}

// The reverse of the conversion above; a null `obj` is ignored. `nProfile` and the encoder fields
// without a counterpart are dropped, so parameters read with getParam and handed back to setParam
// carry 0 there. A new mirrored field has to be added in both directions.
void VideoDeviceAdaptor::Video_CapEnc_ParamToVideo_CapEnc_ParamObj(const Video_Param& p, Video_CapEnc_ParamObj* obj) {
  if (obj == nullptr) return;
  Video_Capture_ParamObj& c = obj->videoCaptureParamObj;
  c.nCapDevIndex = p.CapParam.nCapDevIndex;
  c.nWidth = p.CapParam.nWidth;
  c.nHeight = p.CapParam.nHeight;
  c.nFrameRate = p.CapParam.nFrameRate;
  c.nVideoInputIndex = p.CapParam.nVideoInputIndex;
  c.nVideoStandand = p.CapParam.nVideoStandand;
  // The record holds flags as integers; any nonzero value reads as true, and goes back as 1.
  c.bVideoDenoise = p.CapParam.bVideoDenoise != 0;
  c.bVFlip = p.CapParam.bVFlip != 0;
  c.nVideoCsp = p.CapParam.nVideoCsp;
  Video_Encoder_ParamObj& e = obj->videoEncoderParamObj;
  e.nEncoderID = p.EncParam.nEncoderID;
  e.nEncoderMode = p.EncParam.nEncoderMode;
  e.nFrameRate = p.EncParam.nFrameRate;
  e.nVBRQuality = p.EncParam.nVBRQuality;
  e.nQuality = p.EncParam.nQuality;
  e.nBitRate = p.EncParam.nBitRate;
  e.nKeyFrameInterval = p.EncParam.nKeyFrameInterval;
}

int64_t VideoDeviceAdaptor::getCapDevicesCount() {
  IVideoDevice* d = Device("getCapDevicesCount");
  return d ? d->GetCapDevicesCount() : 0;
}

int64_t VideoDeviceAdaptor::getCapDeviceInfo(int32_t index, std::string* name, int32_t /*size*/) {
  IVideoDevice* d = Device("getCapDeviceInfo");
  if (d == nullptr) return 0;
  // Zeroed so that a call that writes nothing gives an empty name. `name` is replaced even when
  // the result code reports a failure.
  wchar_t buffer[kComponentNameChars] = {};
  const HRESULT hr = d->GetCapDeviceName(index, buffer, static_cast<unsigned>(kComponentNameChars));
  if (name != nullptr) *name = WideNameToUtf8(buffer, kComponentNameChars);
  return static_cast<int64_t>(hr);
}

// Reads the records first and the camera count second, then picks one by position. A missing
// camera gives -1 here, not the 0 that most operations use.
int64_t VideoDeviceAdaptor::GetCapDeviceIDByIndex(int64_t index) {
  IVideoDevice* d = Device("GetCapDeviceIDByIndex");
  if (d == nullptr) return -1;
  // The records are reset before the call, so one that the camera does not fill keeps its initial
  // value instead of leftover memory.
  std::vector<VideoCapDeviceInfo> infos(kMaxCameraRecords);
  for (VideoCapDeviceInfo& info : infos) info = VideoCapDeviceInfo{};
  d->GetCapDeviceInfo(infos.data(), kMaxCameraRecords);
  const int64_t count = d->GetCapDevicesCount();
  // Both upper limits are needed: with 3 cameras index 3 stops at the count, and with 14 cameras
  // index 12 stops at the 12 records, where reading on would run past the vector. Negative
  // positions must be caught before the cast to size_t.
  if (index < 0 || index >= count || index >= kMaxCameraRecords) return -1;
  return infos[static_cast<size_t>(index)].dwDeviceID;
}

int64_t VideoDeviceAdaptor::startCapture(const Video_CapEnc_ParamObj& param) {
  IVideoDevice* d = Device("startCapture");
  if (d == nullptr) return 0;
  // The camera gets a pointer to this local copy, so nothing it writes there comes back to the
  // caller's `param`.
  Video_Param p = Video_CapEnc_ParamObjToVideo_CapEnc_Param(param);
  return static_cast<int64_t>(d->StartCapture(&p));
}
int64_t VideoDeviceAdaptor::stopCapture() {
  IVideoDevice* d = Device("stopCapture");
  return d ? static_cast<int64_t>(d->StopCapture()) : 1;
}
int64_t VideoDeviceAdaptor::addDataSink(IVideoDataSinkOwner* sink, uint64_t userData) {
  IVideoDevice* d = Device("addDataSink");
  if (d == nullptr) return 1;
  // What is registered is the pointer the owner offers, and no reference to the owner is kept
  // here. removeDataSink asks the owner again, so the owner must still offer the same sink for the
  // two calls to match.
  return static_cast<int64_t>(d->AddDataSink(sink ? sink->getVideoDataSink() : nullptr, userData));
}
int64_t VideoDeviceAdaptor::removeDataSink(IVideoDataSinkOwner* sink) {
  IVideoDevice* d = Device("removeDataSink");
  if (d == nullptr) return 1;
  return static_cast<int64_t>(d->RemoveDataSink(sink ? sink->getVideoDataSink() : nullptr));
}
int64_t VideoDeviceAdaptor::setParam(const Video_CapEnc_ParamObj& param) {
  IVideoDevice* d = Device("setParam");
  if (d == nullptr) return 0;
  Video_Param p = Video_CapEnc_ParamObjToVideo_CapEnc_Param(param);
  return static_cast<int64_t>(d->SetParam(&p));
}
int64_t VideoDeviceAdaptor::getParam(Video_CapEnc_ParamObj* param) {
  IVideoDevice* d = Device("getParam");
  if (d == nullptr) return 0;
  Video_Param p{};
  const HRESULT hr = d->GetParam(&p);
  // Runs whatever the result code is; if the camera wrote nothing, the caller's object is
  // overwritten with zeros and false.
  Video_CapEnc_ParamToVideo_CapEnc_ParamObj(p, param);
  return static_cast<int64_t>(hr);
}
int64_t VideoDeviceAdaptor::showPropertyPage(void* wnd) {
  IVideoDevice* d = Device("showPropertyPage");
  return d ? static_cast<int64_t>(d->ShowPropertyPage(wnd)) : 0;
}
int64_t VideoDeviceAdaptor::showConfigPage(void* wnd) {
  IVideoDevice* d = Device("showConfigPage");
  return d ? static_cast<int64_t>(d->ShowConfigPage(wnd)) : 0;
}
int64_t VideoDeviceAdaptor::showCrossbar(void* wnd) {
  IVideoDevice* d = Device("showCrossbar");
  return d ? static_cast<int64_t>(d->ShowCrossbar(wnd)) : 0;
}
int64_t VideoDeviceAdaptor::getVideoInputCount() {
  IVideoDevice* d = Device("getVideoInputCount");
  return d ? d->GetVideoInputCount() : 0;
}
int64_t VideoDeviceAdaptor::getVideoInputInfo(int32_t index, std::string* inputName, int32_t /*size*/,
                                              int64_t* inputType) {
  IVideoDevice* d = Device("getVideoInputInfo");
  if (d == nullptr) return 0;
  wchar_t buffer[kComponentNameChars] = {};
  // Cutting to uint32_t first keeps just the low 32 bits: 0x100000002 goes in as 2. An answer of
  // -1 comes back as -1 in 64 bits, since `type` is signed.
  int type = inputType ? static_cast<int>(static_cast<uint32_t>(*inputType)) : 0;
  const HRESULT hr = d->GetVideoInputInfo(index, buffer, static_cast<int>(kComponentNameChars), &type);
  if (inputType != nullptr) *inputType = type;
  if (inputName != nullptr) *inputName = WideNameToUtf8(buffer, kComponentNameChars);
  return static_cast<int64_t>(hr);
}
int64_t VideoDeviceAdaptor::getVideoColor(int32_t property, int64_t* value) {
  IVideoDevice* d = Device("getVideoColor");
  if (d == nullptr) return 0;
  long v = value ? static_cast<long>(*value) : 0;
  // A null `value` is passed on as null, unlike the input type above, where the component gets a
  // local variable in any case.
  const HRESULT hr = d->GetVideoColor(property, value ? &v : nullptr);
  if (value != nullptr) *value = v;
  return static_cast<int64_t>(hr);
}
int64_t VideoDeviceAdaptor::setVideoColor(int32_t property, int64_t value) {
  IVideoDevice* d = Device("setVideoColor");
  // Keeps the low 32 bits and reads them as signed, so -1 and 4294967295 both arrive as -1.
  return d ? static_cast<int64_t>(d->SetVideoColor(property, static_cast<int>(static_cast<uint32_t>(value)))) : 0;
}
int64_t VideoDeviceAdaptor::setVideoInput(uint32_t input, int32_t type, bool inputByIndex) {
  IVideoDevice* d = Device("setVideoInput");
  return d ? static_cast<int64_t>(d->SetVideoInput(input, type, inputByIndex ? 1 : 0)) : 0;
}
int64_t VideoDeviceAdaptor::setText(const std::string& text) {
  IVideoDevice* d = Device("setText");
  if (d == nullptr) return 0;
  // Left uninitialised because the conversion on the next line fills it before the camera reads
  // it. The buffer is gone when the method returns.
  wchar_t wide[kComponentNameChars];
  Utf8ToComponentText(text, wide);
  return static_cast<int64_t>(d->SetText(wide));
}
int64_t VideoDeviceAdaptor::setText2(const std::string& text, uint64_t color, int32_t num, int32_t den, int32_t xPos,
                                     int32_t yPos) {
  IVideoDevice* d = Device("setText2");
  if (d == nullptr) return 0;
  wchar_t wide[kComponentNameChars];
  Utf8ToComponentText(text, wide);
  // `color` is cut to its low 32 bits; the numbers after it are passed on unchecked.
  return static_cast<int64_t>(d->SetText2(wide, static_cast<uint32_t>(color), num, den, xPos, yPos));
}
int64_t VideoDeviceAdaptor::setText3(int32_t textIndex, const std::string& text, uint64_t color, int32_t num,
                                     int32_t den, int32_t xPos, int32_t yPos) {
  IVideoDevice* d = Device("setText3");
  if (d == nullptr) return 0;
  wchar_t wide[kComponentNameChars];
  Utf8ToComponentText(text, wide);
  return static_cast<int64_t>(d->SetText3(textIndex, wide, static_cast<uint32_t>(color), num, den, xPos, yPos));
}
int64_t VideoDeviceAdaptor::enable(bool on) {
  IVideoDevice* d = Device("enable");
  return d ? static_cast<int64_t>(d->Enable(on)) : 0;
}
int64_t VideoDeviceAdaptor::writeVideoSample(double timeStamp, uint8_t* buffer, int64_t bufferSize) {
  IVideoDevice* d = Device("writeVideoSample");
  if (d == nullptr) return 0;
  // The component takes the size as a long. Where long has 32 bits, as on Windows, 2147483647 is
  // accepted and 2147483648 is refused, as is any negative size. `buffer` itself is not checked.
  if (bufferSize < 0 || bufferSize > std::numeric_limits<long>::max()) return static_cast<int64_t>(E_INVALIDARG);
  return static_cast<int64_t>(d->WriteVideoSample(timeStamp, buffer, static_cast<long>(bufferSize)));
}

}  // namespace zvadaptors
