#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/video_processor.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>

#include <libyuv/rotate.h>
#include <libyuv/scale.h>

#include "Client/public_zodivi/ZODivi/WVideo/image_filter.h"

#include "Client/public_zodivi/ZODivi/WVideo/wvideo_log.h"
#include "vezororod/frameworkobject/log_json.h"

namespace WVideo {
namespace {

int Abs(int v) { return v < 0 ? -v : v; }

bool IsI420(uint32_t c) { return c == FOURCC_I420 || c == FOURCC_IYUV; }

bool IsBottomUpRgb(uint32_t c) { return c == BI_RGB || c == BI_BITFIELDS || c == FOURCC_RGB5 || c == FOURCC_RGB6; }

tagBITMAPINFOHEADER I420Of(int w, int h) {
  tagBITMAPINFOHEADER f{};
  f.biWidth = w;
  f.biHeight = h;
  f.biPlanes = 3;
  f.biBitCount = 12;
  f.biCompression = FOURCC_I420;
  f.biSizeImage = static_cast<uint32_t>(static_cast<int64_t>(w) * h * 12 / 8);
  return f;
}

bool SameFormat(const tagBITMAPINFOHEADER& a, const tagBITMAPINFOHEADER& b) {
  return std::memcmp(&a, &b, sizeof(a)) == 0;
}

}  // namespace

CVideoProcessor::CVideoProcessor(uint32_t stmid, void* user, EncodedFrameCallback callback, Hooks hooks)
    : stmid_(stmid), hooks_(hooks), encoder_(stmid, user, callback, hooks.clock), capture_rate_(hooks.clock) {
  WBASELIB::WAutoLock hold(&lock_);
  scaler_.SetStmID(stmid);
}

CVideoProcessor::~CVideoProcessor() {
  Stop();
  WBASELIB::WAutoLock hold(&lock_);
  FreeWorkingBuffers();
}

bool CVideoProcessor::Start() {
  if (!encoder_.Start()) {
    WVIDEO_LOG("ERR:CVideoProcessor::Start stmid[%d] Start encode thread failed.\n", stmid_);
    return false;
  }
  if (thread_.joinable()) return true;
  stop_ = false;
  thread_ = std::thread([this] { ThreadProcEx(); });
  return true;
}

void CVideoProcessor::Stop() {
  stop_ = true;
  pool_.Wake();
  if (thread_.joinable()) thread_.join();
  encoder_.Stop();
}

void CVideoProcessor::FreeWorkingBuffers() {
  for (uint8_t*& b : work_) {
    std::free(b);
    b = nullptr;
  }
  work_size_ = 0;
}

tagBITMAPINFOHEADER CVideoProcessor::WithSize(const tagBITMAPINFOHEADER& f, int w, int h) const {
  tagBITMAPINFOHEADER out = f;
  out.biWidth = w;
  out.biHeight = h;
  out.biSizeImage = static_cast<uint32_t>(static_cast<int64_t>(w) * h * f.biBitCount / 8);
  return out;
}

bool CVideoProcessor::SetParam(VIDEO_PROFILE_TYPE profile, const tagBITMAPINFOHEADER& capture, int frame_rate,
                               signed char denoise, signed char deinterlace, signed char vflip,
                               const Video_Encoder_Param& param) {
  if (capture.biWidth == 0 || capture.biHeight == 0 || frame_rate <= 0) return false;
  {
    WBASELIB::WAutoLock hold(&capture_lock_);
    capture_rate_.SetFrameRate(frame_rate);
  }
  WBASELIB::WAutoLock hold(&lock_);
  deinterlace_ = deinterlace != 0;
  denoise_ = denoise != 0;

  input_ = capture;
  input_.biWidth = Abs(capture.biWidth);
  input_.biHeight = Abs(capture.biHeight);
  const int w = input_.biWidth, h = input_.biHeight;
  const size_t need = static_cast<size_t>(w) * h * 3;
  if (work_size_ < need || !work_[0] || !work_[1]) {
    FreeWorkingBuffers();
    void* (*alloc)(size_t) = hooks_.alloc ? hooks_.alloc : &std::malloc;
    work_[0] = static_cast<uint8_t*>(alloc(need));
    work_[1] = static_cast<uint8_t*>(alloc(need));
    if (!work_[0] || !work_[1]) {
      // Without both buffers nothing can be processed: forget the size so
      // that pictures are dropped until a later set-up gets its memory.
      WVIDEO_LOG("ERR:CVideoProcessor::SetParam stmid[%d] malloc proc buff failed!!\n", stmid_);
      FreeWorkingBuffers();
      configured_ = false;
      return false;
    }
    work_size_ = need;
  }

  const int r = param.nRotation;
  rotation_ = (r == 0 || r == 90 || r == 180 || r == 270) ? r : 0;
  const bool rgb = IsBottomUpRgb(input_.biCompression);
  flip_ = (capture.biHeight < 0) != (vflip != 0);
  flip_ = flip_ != rgb;

  const bool i420 = IsI420(input_.biCompression);
  if (i420 && !flip_) {
    conversion_ = input_;
    need_convert_ = false;
    converter_.reset();
  } else {
    conversion_ = I420Of(w, h);
    need_convert_ = true;
    if (!converter_) converter_ = std::make_unique<WImageFilter::TlibyuvConverter>();
    if (!converter_->SetBmpInfo(input_, conversion_, flip_ ? 1 : 0)) {
      WVIDEO_LOG("ERR:CVideoProcessor::CreateImgConverter stmid[%d] TImage_Convert_SetFormat,input compression = %u.\n",
                 stmid_, input_.biCompression);
    }
  }

  tagBITMAPINFOHEADER processed = conversion_;
  if (rotation_ == 90 || rotation_ == 270) std::swap(processed.biWidth, processed.biHeight);
  if (!SameFormat(processed, processed_)) {
    processed_ = processed;
    text_.SetVideoFormat(processed_);
  }

  scaler_.SetProfile(profile);
  VideoEncParam user;
  user.width = static_cast<uint16_t>(processed_.biWidth);
  user.height = static_cast<uint16_t>(processed_.biHeight);
  user.frameRate = static_cast<uint16_t>(frame_rate);
  user.bitRate = static_cast<uint32_t>(param.nBitRate);
  scaler_.SetUserEncParam(user, param.nEncoderID);
  VideoEncParam cur;
  scaler_.GetCurEncParam(&cur);

  const tagBITMAPINFOHEADER encoding = WithSize(processed_, cur.width, cur.height);
  Video_Encoder_Param enc = param;
  enc.nFrameRate = cur.frameRate;
  enc.nBitRate = static_cast<int32_t>(cur.bitRate);
  if (cur.width != processed_.biWidth || cur.height != processed_.biHeight) {
    WVIDEO_LOG("INF:CVideoProcessor::SetParam video resize, stmid[%d] input w[%d] h[%d], resize w[%d] h[%d].\n",
               stmid_, processed_.biWidth, processed_.biHeight, cur.width, cur.height);
  }
  configured_ = true;
  SetEncoderParam(encoding, enc);
  WVIDEO_LOG("INF:CVideoProcessor::SetParam success, stmid[%d] w[%d] h[%d] fr[%d] denoise[%d] deinterface[%d] "
             "vflip[%d].\n",
             stmid_, w, h, frame_rate, denoise, deinterlace, vflip);
  return true;
}

void CVideoProcessor::SetEncoderParam(const tagBITMAPINFOHEADER& format, const Video_Encoder_Param& given) {
  Video_Encoder_Param param = given;
  param.bSVC = 0;
  bool changed = false;
  if (!SameFormat(format, encoding_)) {
    encoding_ = format;
    changed = true;
  }
  if (!(param == param_)) {
    param_ = param;
    changed = true;
  }
  if (changed) {
    int codec_id = param_.nEncoderID;
    encoder_.SetParam(encoding_, param_, &codec_id);
    if (codec_id != param_.nEncoderID) OnEncoderIDChange(codec_id);
  }
  WVIDEO_LOG("INF:CVideoProcessor::SetEncoderParam stmid[%d] w[%d] h[%d] denoise[%d] deinterlace[%d] encid[%d] "
             "mode[%d] fr[%d] br[%d bps].\n",
             stmid_, encoding_.biWidth, encoding_.biHeight, denoise_, deinterlace_, param_.nEncoderID,
             param_.nEncoderMode, param_.nFrameRate, param_.nBitRate);
}

void CVideoProcessor::OnEncoderIDChange(int codec_id) {
  WVIDEO_LOG("WAR:CVideoProcessor::OnEncoderIDChange stmid[%d] EncoderID change[%d -> %d].\n", stmid_,
             param_.nEncoderID, codec_id);
  scaler_.OnCodecIDChange(codec_id);
  param_.nEncoderID = codec_id;
  SetBitRateLocked(param_.nBitRate);
}

void CVideoProcessor::SetBitRateLocked(long bps) {
  WVIDEO_LOG("INF:CVideoProcessor::SetVideoBitRate stmid[%d] ajust video bitrate: last[%d]bps cur [%d]bps .\n",
             stmid_, param_.nBitRate, static_cast<int>(bps));
  scaler_.UpdateBitRate(static_cast<unsigned int>(bps));
  VideoEncParam cur;
  scaler_.GetCurEncParam(&cur);
  Video_Encoder_Param param = param_;
  tagBITMAPINFOHEADER format = encoding_;
  bool changed = false;
  if (static_cast<uint32_t>(param.nBitRate) != cur.bitRate || param.nFrameRate != cur.frameRate) {
    param.nBitRate = static_cast<int32_t>(cur.bitRate);
    param.nFrameRate = cur.frameRate;
    changed = true;
  }
  if (cur.width != encoding_.biWidth || cur.height != encoding_.biHeight) {
    format = WithSize(processed_, cur.width, cur.height);
    changed = true;
  }
  if (!changed || !configured_) return;
  param.nEncoderMode = 1;
  SetEncoderParam(format, param);
}

bool CVideoProcessor::SetVideoBitRate(long bps) {
  WBASELIB::WAutoLock hold(&lock_);
  SetBitRateLocked(bps);
  return true;
}

bool CVideoProcessor::SetVideoMinBitRate(long bps) {
  WBASELIB::WAutoLock hold(&lock_);
  scaler_.SetVideoMinBitRate(bps);
  return true;
}

bool CVideoProcessor::SetBandwidthAdaptationRangeChangeCallBack(IBandwidthAdaptationRangeChange* callback) {
  WBASELIB::WAutoLock hold(&lock_);
  scaler_.SetBandwidthAdaptationRangeChangeCallBack(callback);
  return true;
}

bool CVideoProcessor::AdjustVideoParamByWndSize(unsigned short width, unsigned short height) {
  WBASELIB::WAutoLock hold(&lock_);
  scaler_.SetWndSize(width, height);
  VideoEncParam cur;
  scaler_.GetCurEncParam(&cur);
  if (!configured_ || (cur.width == encoding_.biWidth && cur.height == encoding_.biHeight)) return true;
  Video_Encoder_Param param = param_;
  param.nBitRate = static_cast<int32_t>(cur.bitRate);
  param.nFrameRate = cur.frameRate;
  SetEncoderParam(WithSize(processed_, cur.width, cur.height), param);
  return true;
}

bool CVideoProcessor::GetEncParam(Video_Encoder_Param* out) {
  if (!out) return false;
  WBASELIB::WAutoLock hold(&lock_);
  *out = param_;
  return true;
}

void CVideoProcessor::SetRawDataCb(void* user, RawDataCallback callback) {
  WBASELIB::WAutoLock hold(&lock_);
  raw_user_ = user;
  raw_cb_ = callback;
}

void CVideoProcessor::SetText(const wchar_t* text) { text_.SetText(text); }

void CVideoProcessor::SetText2(const wchar_t* text, unsigned int colour, int a, int b, int x, int y) {
  text_.SetText2(text, colour, x, y, b != 0 ? static_cast<float>(a) / static_cast<float>(b) : 0.f);
}

void CVideoProcessor::SetText3(int id, const wchar_t* text, unsigned int colour, int a, int b, int x, int y) {
  text_.SetText3(id, text, colour, x, y, b != 0 ? static_cast<float>(a) / static_cast<float>(b) : 0.f);
}

tagBITMAPINFOHEADER CVideoProcessor::EncodingFormat() {
  WBASELIB::WAutoLock hold(&lock_);
  return encoding_;
}

tagBITMAPINFOHEADER CVideoProcessor::ProcessedFormat() {
  WBASELIB::WAutoLock hold(&lock_);
  return processed_;
}

void CVideoProcessor::WriteVideoSample(double, const unsigned char* picture, unsigned int length) {
  if (!picture || length == 0) return;
  {
    WBASELIB::WAutoLock hold(&capture_lock_);
    if (!capture_rate_.RateControl()) return;
  }
  PictureBuffer* b = pool_.TakeFree();
  if (!b) {
    ++dropped_;
    return;
  }
  b->Assign(picture, length);
  pool_.PushData(b);
}

void CVideoProcessor::ProcessNow(const unsigned char* picture, unsigned int length) {
  PictureBuffer* b = pool_.TakeFree();
  if (!b) return;
  b->Assign(picture, length);
  {
    WBASELIB::WAutoLock hold(&lock_);
    ProcessPicture(b);
  }
  pool_.ReturnFree(b);
}

void CVideoProcessor::ThreadProcEx() {
  pthread_setname_np(pthread_self(), "vidproc");
  while (!stop_) {
    PictureBuffer* b = pool_.TakeData(kWaitMs);
    if (!b) continue;
    {
      WBASELIB::WAutoLock hold(&lock_);
      ProcessPicture(b);
    }
    pool_.ReturnFree(b);
    if (hooks_.picture_done) hooks_.picture_done(hooks_.picture_done_user);
  }
}

void CVideoProcessor::ProcessPicture(PictureBuffer* b) {
  if (!configured_ || !work_[0] || !work_[1] || input_.biWidth <= 0 || input_.biHeight <= 0 ||
      b->length != input_.biSizeImage) {
    WVIDEO_LOG("ERR:CVideoProcessor::ProcessData stmid[%d] invalid size, len[%u] expected[%u].\n", stmid_, b->length,
               input_.biSizeImage);
    ++dropped_;
    return;
  }
  uint8_t* picture = b->bytes.data();
  uint32_t length = b->length;
  int free_index = 0;
  const int w = conversion_.biWidth, h = conversion_.biHeight;
  if (need_convert_) {
    if (!converter_ || converter_->Convert(picture, length, 0, work_[0], w) != 0) {
      ++dropped_;
      return;
    }
    picture = work_[0];
    length = conversion_.biSizeImage;
    free_index = 1;
  }
  if (rotation_ != 0) {
    uint8_t* dst = work_[free_index];
    const int pw = processed_.biWidth, ph = processed_.biHeight;
    libyuv::I420Rotate(picture, w, picture + w * h, w / 2, picture + w * h + (w / 2) * (h / 2), w / 2, dst, pw,
                       dst + pw * ph, pw / 2, dst + pw * ph + (pw / 2) * (ph / 2), pw / 2, w, h,
                       static_cast<libyuv::RotationMode>(rotation_));
    picture = dst;
    free_index = free_index == 0 ? 1 : 0;
  }
  if (deinterlace_) TImage_LineFilter_ProcessYUV(picture, processed_.biWidth, processed_.biHeight);
  text_.WriteText(picture, processed_.biWidth);
  if (raw_cb_) raw_cb_(raw_user_, &processed_, picture, length);
  const int pw = processed_.biWidth, ph = processed_.biHeight;
  const int ew = encoding_.biWidth, eh = encoding_.biHeight;
  if (ew != pw || eh != ph) {
    if (ew <= 0 || eh <= 0) return;
    uint8_t* dst = work_[free_index];
    libyuv::I420Scale(picture, pw, picture + pw * ph, pw / 2, picture + pw * ph + (pw / 2) * (ph / 2), pw / 2, pw, ph,
                      dst, ew, dst + ew * eh, ew / 2, dst + ew * eh + (ew / 2) * (eh / 2), ew / 2, ew, eh,
                      libyuv::kFilterBox);
    picture = dst;
    length = encoding_.biSizeImage;
  }
  uint32_t elapsed = 0;
  const uint32_t now = hooks_.clock ? hooks_.clock() : SteadyMilliseconds();
  if (stats_.Count(now, length, &elapsed)) {
    int target;
    {
      WBASELIB::WAutoLock hold(&capture_lock_);
      target = capture_rate_.GetFrameRate();
    }
    Zorvex::LogJson record;
    record.StartObject();
    record.AddString("title", "vidproc");
    record.AddUint("stmid", stmid_);
    record.AddInt("encw", encoding_.biWidth);
    record.AddInt("ench", encoding_.biHeight);
    record.AddUint("enccsp", conversion_.biCompression);
    record.AddInt("bctlencfr", target);
    record.AddUint("actlencfr", stats_.Rate(stats_.pictures, elapsed));
    record.EndObject();
    WVIDEO_LOG("%s", record.ToString());
    stats_.Restart(now);
  }
  encoder_.ProcessData(picture, length);
}

}  // namespace WVideo
