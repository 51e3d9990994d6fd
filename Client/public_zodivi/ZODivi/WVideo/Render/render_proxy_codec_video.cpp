#include "Client/public_zodivi/ZODivi/WVideo/Render/render_proxy_codec_video.h"

#include <cwchar>

#include "Client/public_zodivi/ZODivi/WVideo/wvideo_log.h"
#include "baselib/wstring_convert.h"

namespace wvideo {

namespace {

// How often the receive rate and the decoding statistics are worked out.
constexpr uint32_t kRateWindowMs = 2000;
constexpr uint32_t kDecodeStatsMs = 5000;
// The thread's shortest sleep after a turn that ate up its wait.
constexpr uint32_t kMinTurnWaitMs = 5;
// Longest path SavePicture takes, in characters, and its narrow form.
constexpr size_t kMaxPicturePath = 256;
constexpr int kNarrowPathBytes = 512;

}  // namespace

RenderProxyCodecVideo::RenderProxyCodecVideo(uint32_t render_id, void* parent_view, const WBASE_NOTIFY* notify,
                                             RenderFramePool* pool, uint32_t stream_id, Clock clock)
    : RenderProxyBase(render_id, parent_view, notify),
      stream_id_(stream_id),
      pool_(pool),
      hw_context_(parent_view),
      clock_(clock != nullptr ? clock : &wmultiavmp::CAVPlaySyncTime::MonotonicMs),
      render_buffer_(pool, stream_id, clock_),
      decoder_(stream_id, this) {
  WBASELIB::WAutoLock hold(&rate_lock_);
  rate_start_ = clock_();
}

RenderProxyCodecVideo::~RenderProxyCodecVideo() {
  Destroy();
  render_buffer_.DropFrames();
  text_writer_.ClearText();
}

bool RenderProxyCodecVideo::Open() {
  if (IsStarted() || pool_ == nullptr) return IsStarted() != FALSE;
  render_buffer_.RestartReports();
  notify_next_ = true;
  return StartThread() != FALSE;
}

void RenderProxyCodecVideo::Destroy() {
  std::lock_guard<std::mutex> once(pause_mutex_);
  if (destroyed_.exchange(true)) return;
  destroying_ = true;
  if (paused_) {
    // Let the thread past its gate so that it can leave.
    render_buffer_.RestartReports();
    paused_ = false;
    pause_gate_.ReleaseSemaphore(1);
  }
  render_buffer_.ClearFrames();
  StopThread();
  WBASELIB::WAutoLock hold(&main_lock_);
  decoder_.Close();
  if (pool_ != nullptr) pool_->Free(last_key_frame_);
  last_key_frame_ = nullptr;
  if (render_) render_->Release();
}

bool RenderProxyCodecVideo::Write(const uint8_t* data, uint32_t length, const tagBITMAPINFOHEADER*) {
  if (data == nullptr || pool_ == nullptr || !ParseVideoFrameHeader(data, length)) return true;
  {
    const uint32_t now = clock_();
    WBASELIB::WAutoLock hold(&rate_lock_);
    rate_bytes_ += length;
    ++rate_frames_;
    const uint32_t elapsed = now - rate_start_;
    if (elapsed >= kRateWindowMs) {
      bit_rate_ = static_cast<uint32_t>(static_cast<uint64_t>(rate_bytes_) * 8000 / elapsed);
      frame_rate_ = static_cast<uint32_t>(static_cast<uint64_t>(rate_frames_) * 1000 / elapsed);
      rate_start_ = now;
      rate_bytes_ = rate_frames_ = 0;
    }
  }
  // A frame into an empty queue may be due at once: the thread sleeps up to
  // 10 ms between looks at an empty queue, so it is woken.
  if (!paused_ && render_buffer_.PushFrame(data, length)) Wake();
  return true;
}

int RenderProxyCodecVideo::ThreadProcEx() {
  {
    WBASELIB::WAutoLock hold(&main_lock_);
    if (!render_) return 0;
  }
  uint32_t wait = CVideoRenderBuffer::kMinWaitMs;
  for (;;) {
    if (WaitForThreadMsg(wait, nullptr) == WBASELIB::WTHREAD_WAIT_STOP) break;
    pause_gate_.WaitSemaphore(INFINITE);
    if (IsStopRequested()) {
      pause_gate_.ReleaseSemaphore(1);
      break;
    }
    WBASELIB::WFlexBuffer* frame = render_buffer_.TakeFrame(&wait);
    ProcessRenderOperate();
    if (frame != nullptr) {
      // The turn's own time (decoding, drawing) comes off the wait; the
      // pacing itself stays the render buffer's.
      const uint32_t start = clock_();
      if (!destroying_) {
        WBASELIB::WAutoLock hold(&main_lock_);
        DecAndDraw(frame->GetPtr(), frame->GetDataLen());
      }
      render_buffer_.FreeFrame(frame);
      const uint32_t spent = clock_() - start;
      wait = wait > spent ? wait - spent : kMinTurnWaitMs;
    }
    pause_gate_.ReleaseSemaphore(1);
  }
  WBASELIB::WAutoLock hold(&main_lock_);
  decoder_.Close();
  return 0;
}

bool RenderProxyCodecVideo::DecAndDraw(const uint8_t* frame, uint32_t length) {
  const auto header = ParseVideoFrameHeader(frame, length);
  if (!header) return false;
  const CodecVideoDecoder::Result result = decoder_.Decode(*header, frame, length, hw_context_);
  if (result.decoded && notify_next_.exchange(false)) NotifyEvent(kVideoRenderEventFirstPicture, render_id_);
  if (result.attempted) LogDecodeStatistics();
  if (!result.decoded || result.direct) return result.decoded;
  if (header->key_frame) KeepKeyFrame(frame, length);
  tagBITMAPINFOHEADER format = decoder_.format();
  uint8_t* picture = decoder_.mutable_picture();
  CallRawDataCallback(&format, picture, decoder_.image_size());
  if (shown() && render_) {
    tagPOINT origin{};
    render_->GetVideoOrg(&origin);
    // 12-bit planar pictures: the luma row stride is the width.
    const int stride = format.biWidth * (format.biBitCount / 8 > 0 ? format.biBitCount / 8 : 1);
    text_writer_.WriteText2(picture, stride, origin.x, origin.y, render_->GetFontH());
    render_->Draw(picture, decoder_.image_size());
  }
  return true;
}

void RenderProxyCodecVideo::KeepKeyFrame(const uint8_t* frame, uint32_t length) {
  if (last_key_frame_ == nullptr && pool_ != nullptr) last_key_frame_ = pool_->Alloc();
  if (last_key_frame_ != nullptr && !last_key_frame_->SetData(frame, length)) {
    // A key frame that cannot be kept leaves none rather than a stale one.
    pool_->Free(last_key_frame_);
    last_key_frame_ = nullptr;
  }
}

void RenderProxyCodecVideo::LogDecodeStatistics() {
  const uint32_t now = clock_();
  if (!stats_started_) {
    stats_started_ = true;
    stats_start_ = now;
    return;
  }
  const uint32_t elapsed = now - stats_start_;
  if (elapsed < kDecodeStatsMs) return;
  tagPOINT origin{};
  tagRECT draw{};
  if (render_) {
    render_->GetVideoOrg(&origin);
    render_->GetDrawRect(&draw);
  }
  const uint32_t decoded = decoder_.TakeDecodedCount();
  WVIDEO_LOG(
      "{\"title\":\"vidrenderdec\",\"stmid\":%u,\"dectype\":\"%s\",\"decw\":%u,\"dech\":%u,\"decid\":%u,"
      "\"decfr\":%u,\"render\":\"%s\",\"VideoOrg\":[%d,%d],\"DrawRect\":[%d,%d,%d,%d]}\n",
      stream_id_, decoder_.direct_render() ? "hw" : "soft", decoder_.width8() * 8, decoder_.height8() * 8,
      static_cast<unsigned>(decoder_.codec_id()), static_cast<uint32_t>(static_cast<uint64_t>(decoded) * 1000 / elapsed),
      shown() ? "true" : "false", origin.x, origin.y, draw.left, draw.top, draw.right, draw.bottom);
  stats_start_ = now;
}

void RenderProxyCodecVideo::OnDecoderCreated(const VCodecHandle& handle) {
  // Called under the main lock, from DecAndDraw.
  main_lock_.AssertHeld();
  SetRender(handle.bDirectRender ? RENDER_IMP_DECODER : RENDER_IMP_PLATFORM);
  target_handle_ = handle;
  if (handle.bDirectRender && render_) render_->SetDecoderHandle(&target_handle_);
  if (render_) render_->SetDisplayMode(display_mode_);
}

void RenderProxyCodecVideo::OnDecoderOpened(const tagBITMAPINFOHEADER& format) {
  main_lock_.AssertHeld();
  if (render_) render_->SetSourceFormat(format);
  text_writer_.SetVideoFormat(format);
  ProcessRenderOperate();
  notify_next_ = true;
}

bool RenderProxyCodecVideo::SavePicture(const wchar_t* path) {
  if (path == nullptr || std::wcslen(path) >= kMaxPicturePath) {
    WVIDEO_LOG("ERR:RenderProxyCodecData::SavePicture, Invalid args!\n");
    return false;
  }
  WBASELIB::WAutoLock hold(&main_lock_);
  char narrow[kNarrowPathBytes] = {};
  WBASELIB::ConvertUnicodeToUtf8(path, narrow, kNarrowPathBytes);
  if (shown() && decoder_.picture() != nullptr)
    WritePicFile(decoder_.picture(), decoder_.image_size(), decoder_.format(), narrow);
  return true;
}

bool RenderProxyCodecVideo::Pause(int8_t pause) {
  std::lock_guard<std::mutex> once(pause_mutex_);
  const bool want = pause != 0;
  if (want == paused_ || destroyed_) return false;
  if (want) {
    paused_ = true;
    render_buffer_.ClearFrames();
    // Waits for the thread's present turn; the thread then stops at the gate.
    pause_gate_.WaitSemaphore(INFINITE);
  } else {
    render_buffer_.RestartReports();
    {
      WBASELIB::WAutoLock hold(&main_lock_);
      decoder_.MarkForRecreate();
    }
    paused_ = false;
    pause_gate_.ReleaseSemaphore(1);
    notify_next_ = true;
  }
  return true;
}

bool RenderProxyCodecVideo::ReadLastFrame(uint8_t* buffer, uint32_t* count) {
  WBASELIB::WAutoLock hold(&main_lock_);
  if (count == nullptr) return false;
  if (last_key_frame_ == nullptr) {
    *count = 0;
    return false;
  }
  const uint32_t size = last_key_frame_->GetDataLen();
  if (buffer != nullptr && *count >= size) {
    std::memcpy(buffer, last_key_frame_->GetPtr(), size);
    return true;
  }
  *count = size;
  return false;
}

HRESULT RenderProxyCodecVideo::ReadLastFrame2(uint8_t* buffer, uint64_t buffer_size, uint32_t* count,
                                              tagBITMAPINFOHEADER* format) {
  if (count == nullptr || format == nullptr) return E_INVALIDARG;
  WBASELIB::WAutoLock hold(&main_lock_);
  if (decoder_.picture() == nullptr) return E_FAIL;
  *format = decoder_.format();
  *count = decoder_.image_size();
  if (buffer == nullptr || buffer_size < decoder_.image_size()) return E_OUTOFMEMORY;
  std::memcpy(buffer, decoder_.picture(), decoder_.image_size());
  return S_OK;
}

void RenderProxyCodecVideo::SetSyncTime(IPlaySyncTime* clock) { render_buffer_.SetSyncTime(clock); }

void RenderProxyCodecVideo::GetState(VideoRender_State* state) {
  if (state == nullptr) return;
  {
    WBASELIB::WAutoLock hold(&rate_lock_);
    state->nFrameRate = static_cast<int32_t>(frame_rate_);
    state->nBitrate = static_cast<int32_t>(bit_rate_);
  }
  WBASELIB::WAutoLock hold(&main_lock_);
  state->nEncoderID = decoder_.codec_id();
  state->dwWidth = decoder_.width8() * 8;
  state->dwHeight = decoder_.height8() * 8;
}

void RenderProxyCodecVideo::DoDrawLastFrame() {
  WBASELIB::WAutoLock hold(&main_lock_);
  if (!shown() || !render_ || decoder_.picture() == nullptr) return;
  if (decoder_.direct_render()) {
    render_->Draw(nullptr, 0);
  } else {
    render_->Draw(decoder_.picture(), decoder_.image_size());
  }
}

void RenderProxyCodecVideo::OnRenderWndChanged() {
  WBASELIB::WAutoLock hold(&main_lock_);
  if (decoder_.direct_render()) decoder_.MarkForRecreate();
}

}  // namespace wvideo
