/*
 * Shows uncompressed pictures: Write, on the caller's thread, checks a picture, offers it to the
 * raw-data callback and queues a copy, which the proxy's thread takes out and draws. The queue
 * mutex covers the queue, the free list and the stop flag; the main lock covers the format, the
 * rate counters and the save request. Buffers circle between queue and free list, so their memory
 * is reused.
 */
#include "Client/public_zodivi/ZODivi/WVideo/Render/render_proxy_raw_video.h"

#include <cstring>

#include "Client/public_zodivi/ZODivi/WVideo/wvideo_log.h"
#include "baselib/wbase_time.h"
#include "baselib/wstring_convert.h"

namespace wvideo {

namespace {

uint32_t MonotonicTick() { return static_cast<uint32_t>(WBASELIB::MonotonicTickMs()); }

// Widened before negating, as the lowest int32 has no positive twin. Multiplying before dividing
// keeps 12-bit formats exact: 640 x 480 x 12 / 8 = 460800. Row padding is not counted.
uint64_t ImageBytes(const tagBITMAPINFOHEADER& f) {
  const uint64_t w = static_cast<uint64_t>(f.biWidth < 0 ? -static_cast<int64_t>(f.biWidth) : f.biWidth);
  const uint64_t h = static_cast<uint64_t>(f.biHeight < 0 ? -static_cast<int64_t>(f.biHeight) : f.biHeight);
  return w * h * f.biBitCount / 8;
}

}  // namespace

RenderProxyRawVideo::RenderProxyRawVideo(uint32_t render_id, void* parent_view, const WBASE_NOTIFY* notify,
                                         TickFunc tick)
    : RenderProxyBase(render_id, parent_view, notify), tick_(tick != nullptr ? tick : &MonotonicTick) {}

// The thread uses members of this class, so it has to end here, before they are destroyed.
RenderProxyRawVideo::~RenderProxyRawVideo() { Destroy(); }

bool RenderProxyRawVideo::Open() {
  if (IsStarted()) {
    WVIDEO_LOG("Open have stared \n");
    return true;
  }
  {
    std::lock_guard<std::mutex> hold(queue_mutex_);
    // Left set by an earlier Destroy, the flag would end the new thread at its first TakePicture.
    stopped_ = false;
  }
  return StartThread() != FALSE;
}

void RenderProxyRawVideo::Destroy() {
  {
    std::lock_guard<std::mutex> hold(queue_mutex_);
    // Set under the mutex, so a thread about to sleep in TakePicture cannot miss the wake-up.
    stopped_ = true;
  }
  queue_cv_.notify_all();
  StopThread();
  // Taken only after the thread has ended: the thread needs this lock to finish a draw, so waiting
  // with it held would deadlock.
  WBASELIB::WAutoLock hold(&main_lock_);
  if (render_) render_->Release();
}

bool RenderProxyRawVideo::Write(const uint8_t* data, uint32_t length, const tagBITMAPINFOHEADER* format) {
  if (data == nullptr || length == 0 || format == nullptr) return true;
  tagBITMAPINFOHEADER supported{};
  if (!text_writer_.IsSupportFormat(*format, &supported)) return true;
  // The callback gets a copy of the header, so its changes there do not reach the checks below.
  tagBITMAPINFOHEADER callback_format = *format;
  CallRawDataCallback(&callback_format, const_cast<uint8_t*>(data), length);
  // A hidden render still feeds the callback, but queues nothing and counts nothing towards the
  // rate.
  if (!shown()) return true;
  bool notify_first = false;
  {
    WBASELIB::WAutoLock hold(&main_lock_);
    if (std::memcmp(&format_, format, sizeof(format_)) != 0) {
      format_ = *format;
      text_writer_.SetVideoFormat(format_);
      // The target is left alone here; DrawPicture passes the format on from the proxy's thread.
      format_changed_ = true;
      notify_first = true;
      rate_start_ = tick_();
      rate_frames_ = 0;
    }
    // A picture whose size is not its format's would be drawn from the
    // wrong bytes.
    if (length != ImageBytes(format_)) {
      // Sent even though the picture is dropped: format_ is already updated, so the next picture
      // would not report the change.
      if (notify_first) NotifyEvent(kVideoRenderEventFirstPicture, render_id_);
      return true;
    }
  }
  if (notify_first) NotifyEvent(kVideoRenderEventFirstPicture, render_id_);
  {
    std::lock_guard<std::mutex> hold(queue_mutex_);
    Picture picture;
    // A new buffer is made only when none is free and the queue is below its limit. With one more
    // in the drawing thread's hands, at most kRawPreviewQueueSize + 1 exist.
    if (!free_.empty()) {
      picture = std::move(free_.back());
      free_.pop_back();
    } else if (queue_.size() >= kRawPreviewQueueSize) {
      // Drawing fell behind: the oldest picture gives way, the camera's
      // thread never waits.
      picture = std::move(queue_.front());
      queue_.pop_front();
    }
    picture.bytes.assign(data, data + length);
    queue_.push_back(std::move(picture));
  }
  queue_cv_.notify_one();
  bool again = false;
  {
    WBASELIB::WAutoLock hold(&main_lock_);
    ++rate_frames_;
    const uint32_t now = tick_();
    // Unsigned subtraction stays right when the tick wraps: from 4294967000 to 704 gives 1000.
    const uint32_t elapsed = now - rate_start_;
    if (elapsed >= kRawRateWindowMs) {
      // Rounded down: 31 pictures in 1200 ms give 25. It counts pictures queued, including those
      // later pushed out undrawn.
      frame_rate_ = static_cast<int32_t>(static_cast<uint64_t>(rate_frames_) * 1000 / elapsed);
      rate_start_ = now;
      rate_frames_ = 0;
      again = true;
    }
  }
  // The same event goes out at the end of each rate window, so it does not mark only a first
  // picture.
  if (again) NotifyEvent(kVideoRenderEventFirstPicture, render_id_);
  return true;
}

bool RenderProxyRawVideo::SavePicture(const wchar_t* path) {
  if (path == nullptr) return false;
  char narrow[512];
  if (WBASELIB::ConvertUnicodeToUtf8(path, narrow, sizeof(narrow)) <= 0 || narrow[0] == '\0') return false;
  WBASELIB::WAutoLock hold(&main_lock_);
  // There is one slot: a second request before the next draw replaces the first path.
  picture_path_ = narrow;
  picture_request_ = true;
  return true;
}

void RenderProxyRawVideo::GetState(VideoRender_State* state) {
  if (state == nullptr) return;
  WBASELIB::WAutoLock hold(&main_lock_);
  // The rate of the last full window; it changes only in Write, so it stays put when pictures stop
  // coming.
  state->nFrameRate = frame_rate_;
  state->nBitrate = 0;
  state->nEncoderID = 0;
  state->dwWidth = static_cast<uint32_t>(format_.biWidth < 0 ? -format_.biWidth : format_.biWidth);
  state->dwHeight = static_cast<uint32_t>(format_.biHeight < 0 ? -format_.biHeight : format_.biHeight);
}

size_t RenderProxyRawVideo::QueuedCount() {
  std::lock_guard<std::mutex> hold(queue_mutex_);
  return queue_.size();
}

bool RenderProxyRawVideo::TakePicture(uint32_t timeout_ms, Picture* out) {
  std::unique_lock<std::mutex> hold(queue_mutex_);
  queue_cv_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] { return stopped_ || !queue_.empty(); });
  // Stopping wins over waiting pictures, which stay undrawn. False also means a timeout, so the
  // caller reads stopped_ to tell the two apart.
  if (stopped_ || queue_.empty()) return false;
  *out = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

int RenderProxyRawVideo::ThreadProcEx() {
  {
    WBASELIB::WAutoLock hold(&main_lock_);
    if (!render_) return 0;
  }
  while (!IsStopRequested()) {
    Picture picture;
    if (!TakePicture(kRawPreviewWaitMs, &picture)) {
      std::lock_guard<std::mutex> hold(queue_mutex_);
      if (stopped_) break;
      continue;
    }
    // Runs before the draw, so a pending initialise or new parent view is in place for this
    // picture.
    ProcessRenderOperate();
    DrawPicture(picture);
    std::lock_guard<std::mutex> hold(queue_mutex_);
    free_.push_back(std::move(picture));
  }
  return 0;
}

void RenderProxyRawVideo::DrawPicture(Picture& picture) {
  const uint8_t* draw = picture.bytes.data();
  const uint32_t length = static_cast<uint32_t>(picture.bytes.size());
  RenderBase* target;
  {
    WBASELIB::WAutoLock hold(&main_lock_);
    target = render_.get();
    if (target == nullptr) return;
    if (format_changed_) {
      target->SetSourceFormat(format_);
      format_changed_ = false;
    }
    if (text_writer_.GetTextCount() > 0) {
      // Text is burnt into a private copy: the queued picture goes back to
      // the free list untouched.
      text_buffer_.assign(picture.bytes.begin(), picture.bytes.end());
      // Whole bytes per pixel, at least 1: 640 wide at 24 bits gives 1920, at 12 bits 640.
      const int stride = format_.biWidth * (format_.biBitCount / 8 > 0 ? format_.biBitCount / 8 : 1);
      tagPOINT origin;
      target->GetVideoOrg(&origin);
      text_writer_.WriteText2(text_buffer_.data(), stride, origin.x, origin.y, target->GetFontH());
      draw = text_buffer_.data();
    } else if (!text_buffer_.empty()) {
      text_buffer_.clear();
      // clear() alone would keep the memory after the last text is gone.
      text_buffer_.shrink_to_fit();
    }
    if (picture_request_) {
      // `draw` already carries the text, so the saved file shows it. The request is cleared
      // whatever the result, so a failed write is not retried.
      WritePicFile(draw, length, format_, picture_path_.c_str());
      picture_request_ = false;
    }
  }
  // Drawn after the lock, so the camera's thread writing the next picture
  // never waits for a draw. Only this thread replaces or releases the target;
  // other threads only ask it for sizes, under the lock.
  target->Draw(draw, length);
}

}  // namespace wvideo
