#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/video_encoder_thread.h"

#include <pthread.h>

#include "Client/public_zodivi/ZODivi/WVideo/wvideo_log.h"
#include "vezororod/frameworkobject/log_json.h"

namespace WVideo {

CVideoEncoderThread::CVideoEncoderThread(uint32_t stmid, void* user, EncodedFrameCallback callback,
                                         CFrameRateControl::Clock clock)
    : stmid_(stmid), user_(user), callback_(callback), rate_(clock), clock_(clock) {}

CVideoEncoderThread::~CVideoEncoderThread() { Stop(); }

bool CVideoEncoderThread::Start() {
  if (thread_.joinable()) return true;
  {
    WBASELIB::WAutoLock hold(&lock_);
    output_.assign(kOutputSize, 0);
    processor_ = std::make_unique<CVideoEncProcessor>(clock_);
    if (!processor_->Create()) return false;
  }
  stop_ = false;
  thread_ = std::thread([this] { ThreadProcEx(); });
  return true;
}

void CVideoEncoderThread::Stop() {
  stop_ = true;
  pool_.Wake();
  if (thread_.joinable()) thread_.join();
  WBASELIB::WAutoLock hold(&lock_);
  if (processor_) processor_->Destroy();
  processor_.reset();
  output_.clear();
  output_.shrink_to_fit();
}

bool CVideoEncoderThread::SetParam(const tagBITMAPINFOHEADER& format, const Video_Encoder_Param& param,
                                   int* codec_id) {
  WBASELIB::WAutoLock hold(&lock_);
  if (!processor_) return false;
  const bool ok = processor_->SetParam(format, param, codec_id);
  expected_length_ = format.biSizeImage;
  param_ = param;
  width_ = format.biWidth;
  height_ = format.biHeight;
  rate_.SetFrameRate(param.nFrameRate);
  WVIDEO_LOG("INF:CVideoEncoderThread::SetParam stmid[%d] w[%d] h[%d] fr[%d] br[%d bps] ikey[%d].\n", stmid_,
             format.biWidth, format.biHeight, param.nFrameRate, param.nBitRate, param.nKeyFrameInterval);
  return ok;
}

void CVideoEncoderThread::ProcessData(const unsigned char* picture, unsigned int length) {
  {
    WBASELIB::WAutoLock hold(&lock_);
    if (!processor_ || !output_enabled_ || !rate_.RateControl()) {
      ++dropped_;
      return;
    }
  }
  PictureBuffer* b = pool_.TakeFree();
  if (!b) {
    ++dropped_;
    return;
  }
  b->Assign(picture, length);
  pool_.PushData(b);
}

void CVideoEncoderThread::ThreadProcEx() {
  pthread_setname_np(pthread_self(), "videncthr");
  while (!stop_) {
    PictureBuffer* b = pool_.TakeData(kWaitMs);
    if (!b) continue;
    bool have_frame = false;
    Video_Code_Frame frame;
    {
      WBASELIB::WAutoLock hold(&lock_);
      if (output_enabled_ && processor_ && callback_ && b->length == expected_length_ && !output_.empty()) {
        frame.pInData = b->bytes.data();
        frame.nInLen = b->length;
        frame.pOutData = output_.data();
        frame.nOutLen = kOutputSize;
        frame.bKeyFrame = 0;
        have_frame = processor_->Process(frame) && frame.nOutLen > 0;
      }
    }
    // The output buffer is only written on this thread; the callback reads
    // it here before the next encode.
    if (have_frame) {
      callback_(user_, frame.pOutData, static_cast<unsigned int>(frame.nOutLen), frame.bKeyFrame);
      Statistics(static_cast<uint32_t>(frame.nOutLen));
    }
    pool_.ReturnFree(b);
  }
}

void CVideoEncoderThread::Statistics(uint32_t frame_bytes) {
  uint32_t elapsed = 0;
  const uint32_t now = clock_ ? clock_() : SteadyMilliseconds();
  if (!stats_.Count(now, frame_bytes, &elapsed)) return;
  Video_Encoder_Param param;
  int width, height;
  {
    WBASELIB::WAutoLock hold(&lock_);
    param = param_;
    width = width_;
    height = height_;
  }
  Zorvex::LogJson record;
  record.StartObject();
  record.AddString("title", "videncthr");
  record.AddUint("stmid", stmid_);
  record.AddInt("encid", param.nEncoderID);
  record.AddInt("encmode", param.nEncoderMode);
  record.AddInt("uencbr", param.nBitRate / 1000);
  record.AddUint("aencbr", elapsed == 0 ? 0 : static_cast<uint32_t>(stats_.bytes * 8 / elapsed));
  record.AddInt("uencfr", param.nFrameRate);
  record.AddUint("aencfr", stats_.Rate(stats_.pictures, elapsed));
  record.AddInt("encwidth", width);
  record.AddInt("encheight", height);
  record.EndObject();
  WVIDEO_LOG("%s", record.ToString());
  stats_.Restart(now);
}

}  // namespace WVideo
