#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/video_cap_enc.h"

#include <cstring>

#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/wvideo_api.h"
#include "Client/public_zodivi/ZODivi/WVideo/wvideo_log.h"
#include "baselib/wstring_convert.h"
#include "vezororod/frameworkobject/log_json.h"

namespace WVideo {
namespace {

std::unique_ptr<CVideoDriver> DefaultDriver() { return std::make_unique<CVideoCaptureMac>(); }

}  // namespace

bool NeedsCameraRestart(const Video_Param& stored, const Video_Param& next) {
  const Video_Capture_Param& a = stored.CapParam;
  const Video_Capture_Param& b = next.CapParam;
  return a.nWidth != b.nWidth || a.nHeight != b.nHeight || a.nCapDevIndex != b.nCapDevIndex ||
         a.nVideoCsp != b.nVideoCsp;
}

CVideoCapEnc::CVideoCapEnc(uint32_t stmid, void* user, EncodedFrameCallback callback, DriverFactory factory,
                           CVideoProcessor::Hooks hooks)
    : stmid_(stmid), factory_(factory ? factory : &DefaultDriver), clock_(hooks.clock ? hooks.clock : &SteadyMilliseconds) {
  processor_ = std::make_unique<CVideoProcessor>(stmid, user, callback, hooks);
  if (!processor_->Start()) {
    WVIDEO_LOG("ERR:CVideoCapEnc::CVideoCapEnc stmid[%d] WVideo_Processor_Create Fail!\n", stmid);
    processor_.reset();
  }
}

CVideoCapEnc::~CVideoCapEnc() {
  WVIDEO_LOG("INF:CVideoCapEnc::~CVideoCapEnc stmid[%d]!\n", stmid_);
  StopCapture();
  if (processor_) processor_->Stop();
  processor_.reset();
}

int CVideoCapEnc::CreateCapture() {
  if (!driver_) driver_ = factory_();
  const int hr = driver_->StartCapture(param_.CapParam, this);
  if (hr < 0) {
    WVIDEO_LOG("ERR:CVideoCapEnc::CreateCapture stmid[%d] StartCapture Fail, hr[%d]!\n", stmid_, hr);
    driver_->StopCapture();
    driver_.reset();
    return hr;
  }
  ++camera_starts_;
  return 0;
}

int CVideoCapEnc::StartCapture(const Video_Param& param) {
  WBASELIB::WAutoLock hold(&lock_);
  param_ = param;
  const int hr = CreateCapture();
  if (hr < 0) {
    WVIDEO_LOG("ERR:CVideoCapEnc::StartCapture stmid[%d] CreateCapture Fail, hr[%d]!\n", stmid_, hr);
    return hr;
  }
  driver_->GetCaptureFormat(&format_);
  wchar_t name[256] = {};
  std::memset(device_name_, 0, sizeof(device_name_));
  if (WVideo_CapDS_GetDeviceInfo(static_cast<unsigned int>(param.CapParam.nCapDevIndex), name, 256) > 0)
    WBASELIB::ConvertUnicodeToUtf8(name, device_name_, sizeof(device_name_));
  if (!AdjustProcessorParam()) return static_cast<int>(0x80004005);
  last_length_ = format_.biSizeImage;
  const Video_Capture_Param& c = param.CapParam;
  const Video_Encoder_Param& e = param.EncParam;
  WVIDEO_LOG("INF:CVideoCapEnc::StartCapture,stmid[%d] capparam:Dev[%d] w[%d] h[%d] fr[%d] inputidx[%d] std[%d] "
             "denoise[%d] vflip[%d] encparam:encid[%d] quality[%d %d] fr[%d] br[%d bps] mode[%d] ikey[%d].\n",
             stmid_, c.nCapDevIndex, c.nWidth, c.nHeight, c.nFrameRate, c.nVideoInputIndex, c.nVideoStandand,
             c.bVideoDenoise, c.bVFlip, e.nEncoderID, e.nVBRQuality, e.nQuality, e.nFrameRate, e.nBitRate,
             e.nEncoderMode, e.nKeyFrameInterval);
  return 0;
}

int CVideoCapEnc::StopCapture() {
  std::unique_ptr<CVideoDriver> driver;
  {
    WBASELIB::WAutoLock hold(&lock_);
    driver = std::move(driver_);
  }
  // The driver waits for a picture in delivery, whose set-up may take the
  // stream lock: stop it outside.
  if (driver) driver->StopCapture();
  return 0;
}

bool CVideoCapEnc::AdjustProcessorParam() {
  if (!driver_ || !processor_) return false;
  bool soft_deinterlace = format_.biWidth >= 640 && format_.biWidth <= 799 && driver_->GetInputCount() > 0;
  if (soft_deinterlace && driver_->SupportDeinterlace()) {
    driver_->EnableDeinterlace(1);
    soft_deinterlace = false;
  }
  bool soft_denoise = param_.CapParam.bVideoDenoise != 0;
  if (soft_denoise && driver_->SupportDenoise()) {
    driver_->EnableDenoise(1);
    soft_denoise = false;
  }
  return processor_->SetParam(param_.nProfile, format_, param_.CapParam.nFrameRate, soft_denoise ? 1 : 0,
                              soft_deinterlace ? 1 : 0, static_cast<signed char>(param_.CapParam.bVFlip),
                              param_.EncParam);
}

int CVideoCapEnc::SetParam(const Video_Param& param) {
  bool restart = false;
  {
    WBASELIB::WAutoLock hold(&lock_);
    restart = NeedsCameraRestart(param_, param);
  }
  if (restart) {
    StopCapture();
    return StartCapture(param);
  }
  WBASELIB::WAutoLock hold(&lock_);
  param_ = param;
  const bool driver_ok = !driver_ || (driver_->SetParam(param.CapParam) & 1) != 0;
  const bool stage_ok = AdjustProcessorParam();
  return driver_ok && stage_ok ? 0 : static_cast<int>(0x80004005);
}

bool CVideoCapEnc::GetParam(Video_Param* out) {
  if (!out) return false;
  WBASELIB::WAutoLock hold(&lock_);
  Video_Encoder_Param current;
  if (processor_ && processor_->GetEncParam(&current) && !(current == param_.EncParam)) param_.EncParam = current;
  *out = param_;
  return true;
}

bool CVideoCapEnc::EnableDataCallback(signed char enable) {
  if (processor_) processor_->EnableDataCallback(enable);
  return true;
}

bool CVideoCapEnc::SetVideoBitRate(unsigned int bps) {
  {
    WBASELIB::WAutoLock hold(&lock_);
    param_.EncParam.nBitRate = static_cast<int32_t>(bps);
  }
  return processor_ ? processor_->SetVideoBitRate(bps) : false;
}

bool CVideoCapEnc::SetVideoMinBitRate(unsigned int bps) {
  return processor_ ? processor_->SetVideoMinBitRate(bps) : false;
}

bool CVideoCapEnc::SetBandwidthAdaptationRangeChangeCallBack(IBandwidthAdaptationRangeChange* callback) {
  return processor_ ? processor_->SetBandwidthAdaptationRangeChangeCallBack(callback) : false;
}

bool CVideoCapEnc::SetRawDataCb(void* user, RawDataCallback callback) {
  if (processor_) processor_->SetRawDataCb(user, callback);
  return true;
}

bool CVideoCapEnc::SetText(const wchar_t* text) {
  if (processor_) processor_->SetText(text);
  return true;
}

bool CVideoCapEnc::SetText2(const wchar_t* text, unsigned int colour, int a, int b, int x, int y) {
  if (processor_) processor_->SetText2(text, colour, a, b, x, y);
  return true;
}

bool CVideoCapEnc::SetText3(int id, const wchar_t* text, unsigned int colour, int a, int b, int x, int y) {
  if (processor_) processor_->SetText3(id, text, colour, a, b, x, y);
  return true;
}

bool CVideoCapEnc::AdjustVideoParamByWndSize(unsigned short width, unsigned short height) {
  return processor_ ? processor_->AdjustVideoParamByWndSize(width, height) : false;
}

int CVideoCapEnc::GetInputCount() {
  WBASELIB::WAutoLock hold(&lock_);
  return driver_ ? driver_->GetInputCount() : 0;
}

int CVideoCapEnc::OnVideoDataCallback(double time, unsigned char* picture, long length) {
  if (!picture || length <= 0 || !processor_) return 0;
  if (static_cast<uint32_t>(length) != last_length_.load()) {
    WBASELIB::WAutoLock hold(&lock_);
    if (!driver_) return 0;
    driver_->GetCaptureFormat(&format_);
    last_length_ = static_cast<uint32_t>(length);
    if (!AdjustProcessorParam()) return 0;
  }
  {
    WBASELIB::WAutoLock hold(&lock_);
    uint32_t elapsed = 0;
    const uint32_t now = clock_();
    if (stats_.Count(now, 0, &elapsed)) {
      Zorvex::LogJson record;
      record.StartObject();
      record.AddString("title", "vidcapencds");
      record.AddUint("stmid", stmid_);
      record.AddInt("devid", param_.CapParam.nCapDevIndex);
      record.AddString("devname", device_name_);
      record.AddInt("capw", format_.biWidth);
      record.AddInt("caph", format_.biHeight);
      record.AddUint("capcsp", format_.biCompression);
      record.AddUint("capfr", stats_.Rate(stats_.pictures, elapsed));
      record.EndObject();
      WVIDEO_LOG("%s", record.ToString());
      stats_.Restart(now);
    }
  }
  processor_->WriteVideoSample(time, picture, static_cast<unsigned int>(length));
  return 0;
}

}  // namespace WVideo
