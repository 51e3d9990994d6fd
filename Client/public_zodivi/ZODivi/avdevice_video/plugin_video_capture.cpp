#include "Client/public_zodivi/ZODivi/avdevice_video/plugin_video_capture.h"

#include <cstring>

#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/wvideo_api.h"
#include "baselib/wbasetype.h"

namespace av_device {
namespace {
constexpr int32_t kNoInterface = static_cast<int32_t>(0x80004002);
}  // namespace

CPluginVideoCapture::CPluginVideoCapture(uint32_t stmid, IAVPlugin* plugin) : plugin_(plugin) {
  kind_ = plugin ? plugin->GetKind() : 0;
  stage_ = WVideo_Processor_Create(stmid, this, &OnFrame);
}

CPluginVideoCapture::~CPluginVideoCapture() {
  StopCapture();
  WVideo_Processor_Destroy(stage_);
}

int32_t CPluginVideoCapture::Release() {
  delete this;
  return 0;
}

void CPluginVideoCapture::SetUpStage() {
  tagBITMAPINFOHEADER f{};
  f.biSize = 40;
  f.biWidth = static_cast<int32_t>(format_.nWidth);
  f.biHeight = static_cast<int32_t>(format_.nHeight);
  f.biBitCount = static_cast<uint16_t>(format_.nBitCount);
  f.biCompression = format_.dwFourCC;
  f.biSizeImage = static_cast<uint32_t>(static_cast<uint64_t>(format_.nWidth) * format_.nHeight * format_.nBitCount / 8);
  WVideo_Processor_SetParam(stage_, param_.nProfile, f, param_.CapParam.nFrameRate,
                            static_cast<signed char>(param_.CapParam.bVideoDenoise), 0,
                            static_cast<signed char>(param_.CapParam.bVFlip), param_.EncParam);
}

int32_t CPluginVideoCapture::SetParam(const Video_Param* param) {
  if (!param) return E_POINTER;
  WBASELIB::WAutoLock control(&control_lock_);
  if (!plugin_) return kNoInterface;
  PluginVideoFormat ask;
  ask.dwFourCC = FOURCC_I420;
  ask.nFrameRate = static_cast<uint32_t>(param->CapParam.nFrameRate);
  ask.nWidth = static_cast<uint32_t>(param->CapParam.nWidth);
  ask.nHeight = static_cast<uint32_t>(param->CapParam.nHeight);
  ask.nBitCount = 12;
  ask.nImageSize = ask.nWidth * ask.nHeight * 12 / 8;
  plugin_->SetMediaFormat(kPluginMediaVideo, &ask, sizeof(ask));
  PluginVideoFormat granted = ask;
  plugin_->GetMediaFormat(kPluginMediaVideo, &granted, sizeof(granted));
  WBASELIB::WAutoLock hold(&lock_);
  format_ = granted;
  param_ = *param;
  SetUpStage();
  return 0;
}

int32_t CPluginVideoCapture::StartCapture(Video_Param* param, IVideoDataSink* sink) {
  if (!param || !sink) return E_POINTER;
  {
    WBASELIB::WAutoLock control(&control_lock_);
    if (!plugin_) return kNoInterface;
    sink_.store(sink);
  }
  SetParam(param);
  WBASELIB::WAutoLock control(&control_lock_);
  if (!plugin_) return kNoInterface;
  plugin_->SetSampleCallback(kPluginMediaVideo, &OnSample, reinterpret_cast<uintptr_t>(this));
  plugin_->EnableCapture(kPluginMediaVideo, 1);
  return 0;
}

void CPluginVideoCapture::StopLocked() {
  if (!plugin_) return;
  plugin_->EnableCapture(kPluginMediaVideo, 0);
  plugin_->SetSampleCallback(kPluginMediaVideo, nullptr, 0);
}

int32_t CPluginVideoCapture::StopCapture() {
  WBASELIB::WAutoLock control(&control_lock_);
  StopLocked();
  return 0;
}

IAVPlugin* CPluginVideoCapture::DetachAVPlugin() {
  WBASELIB::WAutoLock control(&control_lock_);
  StopLocked();
  IAVPlugin* plugin = plugin_;
  plugin_ = nullptr;
  return plugin;
}

int32_t CPluginVideoCapture::GetParam(Video_Param* param) {
  if (!param) return E_POINTER;
  WBASELIB::WAutoLock hold(&lock_);
  *param = param_;
  return 0;
}

int32_t CPluginVideoCapture::SetText(const wchar_t* text) {
  WVideo_Processor_SetText(stage_, text);
  return 0;
}

int32_t CPluginVideoCapture::EnableDataSink(signed char enable) {
  WVideo_Processor_EnableDataCallback(stage_, enable);
  return 0;
}

int32_t CPluginVideoCapture::GetCapabilities(VideoEncSourceCaps* caps) {
  if (!caps) return E_POINTER;
  caps->dwCaps = 0;
  return 0;
}

int32_t CPluginVideoCapture::AdjustVideoParamByWndSize(unsigned short w, unsigned short h) {
  if (kind_ == kPluginKindNoWindowAdapt) return 0;
  return WVideo_Processor_AdjustVideoParamByWndSize(stage_, w, h) ? 0 : E_FAIL;
}

PluginVideoFormat CPluginVideoCapture::AgreedFormat() {
  WBASELIB::WAutoLock hold(&lock_);
  return format_;
}

void CPluginVideoCapture::OnSample(AVPluginSample* sample, uint64_t user) {
  auto* self = reinterpret_cast<CPluginVideoCapture*>(static_cast<uintptr_t>(user));
  if (!sample || !self) return;
  if (sample->format) {
    if (sample->format_length != sizeof(PluginVideoFormat)) return;
    PluginVideoFormat f;
    std::memcpy(&f, sample->format, sizeof(f));
    WBASELIB::WAutoLock hold(&self->lock_);
    if (!(f == self->format_)) {
      self->format_ = f;
      self->SetUpStage();
    }
  }
  if (!sample->data || sample->data_length == 0 || sample->data_length > UINT32_MAX) return;
  WVideo_Processor_WriteVideoSample(self->stage_, sample->capture_time_ms / 1000.0, const_cast<uint8_t*>(sample->data),
                                    static_cast<unsigned int>(sample->data_length));
}

int CPluginVideoCapture::OnFrame(void* user, unsigned char* frame, unsigned int length, signed char key) {
  auto* self = static_cast<CPluginVideoCapture*>(user);
  if (length == 0) return 0;
  if (IVideoDataSink* sink = self->sink_.load()) sink->OnVideoData(0, frame, length, key);
  return 0;
}

}  // namespace av_device
