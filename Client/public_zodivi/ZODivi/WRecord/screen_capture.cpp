#include "Client/public_zodivi/ZODivi/WRecord/screen_capture.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/WRecord/record_log.h"
#include "platform/screen/screen_grabber.h"

namespace wrecordfile {

namespace {

class XScreenCapture final : public IScreenCapture {
 public:
  XScreenCapture(std::unique_ptr<platform::ScreenGrabber> grabber, const CaptureRect& rect, int frame_rate,
                 PictureCallback callback)
      : grabber_(std::move(grabber)), rect_(rect), callback_(std::move(callback)) {
    interval_ = std::chrono::microseconds(1000000 / (frame_rate > 0 ? frame_rate : 1));
    thread_ = std::thread([this] { Run(); });
  }
  ~XScreenCapture() override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  void Run() {
    const size_t row_bytes = static_cast<size_t>(rect_.width) * 4;
    const size_t picture_bytes = row_bytes * rect_.height;
    // Only for a grab whose rows are not packed; the shared image of the
    // rectangle normally is, and a zeroed screen-sized copy (8 MB at 1080p)
    // would stay resident for nothing.
    std::vector<uint8_t> pixels;
    auto next = std::chrono::steady_clock::now();
    bool reported = false;
    for (;;) {
      // Straight from the shared image when its rows are packed already;
      // the cursor is drawn into it (the next grab overwrites it anyway).
      int stride = 0;
      uint8_t* grabbed = const_cast<uint8_t*>(
          grabber_->GrabInPlace(rect_.left, rect_.top, rect_.width, rect_.height, &stride));
      if (grabbed != nullptr && static_cast<size_t>(stride) != row_bytes) {
        pixels.resize(picture_bytes);
        for (int row = 0; row < rect_.height; ++row)
          std::memcpy(&pixels[static_cast<size_t>(row) * row_bytes], grabbed + static_cast<size_t>(row) * stride,
                      row_bytes);
        grabbed = pixels.data();
      }
      if (grabbed != nullptr) {
        grabber_->DrawCursor(rect_.left, rect_.top, rect_.width, rect_.height, grabbed);
        callback_(grabbed, static_cast<uint32_t>(picture_bytes));
      } else if (!reported) {
        RECORD_LOG("ERR:screen capture, grabbing %d,%d %dx%d failed.\n", rect_.left, rect_.top, rect_.width,
                   rect_.height);
        reported = true;
      }
      next += interval_;
      const auto now = std::chrono::steady_clock::now();
      // Behind by more than a picture: start counting again from now rather
      // than grabbing a burst.
      if (next < now - interval_) next = now;
      std::unique_lock<std::mutex> hold(mutex_);
      if (wake_.wait_until(hold, next, [this] { return stop_; })) return;
    }
  }

  std::unique_ptr<platform::ScreenGrabber> grabber_;
  CaptureRect rect_;
  PictureCallback callback_;
  std::chrono::microseconds interval_{};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<IScreenCapture> StartScreenCapture(const CaptureRect& rect, int frame_rate, PictureCallback callback) {
  auto grabber = std::make_unique<platform::ScreenGrabber>();
  if (!grabber->Open(nullptr)) return nullptr;
  if (rect.width <= 0 || rect.height <= 0 || rect.left < 0 || rect.top < 0 ||
      rect.left > grabber->ScreenWidth() - rect.width || rect.top > grabber->ScreenHeight() - rect.height)
    return nullptr;
  return std::make_unique<XScreenCapture>(std::move(grabber), rect, frame_rate, std::move(callback));
}

}  // namespace wrecordfile
