#include "platform/ui/memory_target.h"

#include <cstring>

namespace platform::ui {

MemoryTarget::MemoryTarget(int window_width, int window_height)
    : window_width_(window_width), window_height_(window_height) {}

bool MemoryTarget::Draw(const uint8_t* pixels, size_t length, int width, int height) {
  if (pixels == nullptr || width <= 0 || height <= 0) return false;
  const size_t needed = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  if (length < needed) return false;
  Observer observer;
  uint64_t index;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    last_.width = width;
    last_.height = height;
    last_.pixels.assign(pixels, pixels + needed);
    index = ++count_;
    last_.index = index;
    observer = observer_;
  }
  drawn_.notify_all();
  if (observer) observer(index, width, height);
  return true;
}

uint64_t MemoryTarget::FrameCount() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return count_;
}

MemoryTarget::Frame MemoryTarget::LastFrame() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return last_;
}

bool MemoryTarget::ReadLastFrame(uint64_t newer_than, const std::function<void(const Frame&)>& read) const {
  std::lock_guard<std::mutex> hold(mutex_);
  if (count_ == 0 || last_.index <= newer_than) return false;
  read(last_);
  return true;
}

bool MemoryTarget::WaitForFrameCount(uint64_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> hold(mutex_);
  return drawn_.wait_for(hold, timeout, [&] { return count_ >= count; });
}

void MemoryTarget::SetObserver(Observer observer) {
  std::lock_guard<std::mutex> hold(mutex_);
  observer_ = std::move(observer);
}

void MemoryTarget::SetWindowSize(int width, int height) {
  std::lock_guard<std::mutex> hold(mutex_);
  window_width_ = width;
  window_height_ = height;
}

void MemoryTarget::GetWindowSize(int* width, int* height) const {
  std::lock_guard<std::mutex> hold(mutex_);
  if (width) *width = window_width_;
  if (height) *height = window_height_;
}

void MemoryTarget::SetScreenMetrics(const ScreenMetrics& metrics) {
  std::lock_guard<std::mutex> hold(mutex_);
  screen_ = metrics;
}

ScreenMetrics MemoryTarget::GetScreenMetrics() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return screen_;
}

}  // namespace platform::ui
