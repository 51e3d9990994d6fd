/*
 * Offers cameras as a list and opens one by its index as a running stream, with a software-drawn
 * camera placed ahead of the V4L2 devices when it is enabled. Opening checks the index and size,
 * then starts either a drawing thread or a V4L2 stream, and pictures reach the caller's callback
 * through the queue it passed. The synthetic settings are shared by the process under one mutex; a
 * stream copies what it needs when opened, so later changes leave a running one as it was.
 */
#include "platform/video/camera.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/media_times.h"
#include "platform/video/serial_queue.h"
#include "platform/video/v4l2_camera.h"

namespace platform::video {
namespace {

std::mutex g_config_mutex;
SyntheticCameraConfig g_config;
// False until SetSyntheticCamera is called; until then the environment decides whether the camera
// is on and its red. Afterwards the environment is ignored, even when the set config turns the
// camera off.
bool g_config_set = false;

uint8_t RedFromEnvironment(uint8_t fallback) {
  return SyntheticRedFromText(std::getenv("ZORVEX_SYNTHETIC_CAMERA_RED"), fallback);
}

SyntheticCameraConfig CurrentConfig() {
  std::lock_guard<std::mutex> hold(g_config_mutex);
  // The environment is applied to this copy, not to g_config, so it is read afresh on each call.
  SyntheticCameraConfig config = g_config;
  if (!g_config_set) {
    const char* env = std::getenv("ZORVEX_SYNTHETIC_CAMERA");
    // Unset, empty and "0" mean off; any other text, "false" included, means on.
    config.enabled = env && std::strcmp(env, "0") != 0 && *env != '\0';
    config.red = RedFromEnvironment(config.red);
  }
  return config;
}

// Paces the synthetic pictures on the steady clock and hands each one to
// the queue synchronously, so the picture buffer is reused only after the
// consumer has copied it.
class SyntheticStream final : public CameraStream {
 public:
  SyntheticStream(CameraSize size, int rate, int padding, uint8_t red, SerialQueue* queue, FrameFn on_frame)
      : size_(size), rate_(rate > 0 ? rate : 30), queue_(queue), on_frame_(std::move(on_frame)) {
    // Bytes per row, padding included: 640 pixels with 16 bytes of padding give 2576.
    stride_ = size.width * 4 + padding;
    picture_.assign(static_cast<size_t>(stride_) * size.height, 0);
    // The background is drawn once; each picture copies it and draws the
    // moving parts, so the camera costs little next to what it feeds.
    background_.assign(picture_.size(), 0);
    DrawSyntheticBackground(background_.data(), size.width, size.height, stride_, red);
    // Started last, because Produce reads the stride and both buffers without a lock.
    thread_ = std::thread([this] { Produce(); });
  }
  ~SyntheticStream() override {
    {
      // Set under the mutex so that the producer cannot miss the wake-up between testing stop_ and
      // going to sleep.
      std::lock_guard<std::mutex> hold(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    // Waits for a delivery under way, so on_frame_ is not called once the destructor has returned.
    thread_.join();
  }

 private:
  void Produce() {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::nanoseconds(1000000000LL / rate_);
    auto next = Clock::now();
    for (uint64_t sequence = 0;; ++sequence) {
      {
        std::unique_lock<std::mutex> hold(mutex_);
        // True only when stopping; a timeout means the next picture is due. The first deadline is
        // already reached, so the first picture comes at once.
        if (wake_.wait_until(hold, next, [this] { return stop_; })) return;
      }
      std::memcpy(picture_.data(), background_.data(), picture_.size());
      DrawSyntheticOverlay(picture_.data(), size_.width, size_.height, stride_, sequence);
      // The moment the picture exists, for measuring its way to a screen.
      NoteMediaTime("captured", static_cast<int64_t>(sequence), SteadyNowNs());
      CameraFrame frame{picture_.data(), size_.width, size_.height, stride_, sequence};
      // mutex_ is not held here, so the destructor can set stop_ while the consumer is still busy.
      queue_->Sync([&] { on_frame_(frame); });
      next += period;
      // A consumer slower than the camera loses pictures, as a real camera
      // would, instead of a burst of late ones.
      const auto now = Clock::now();
      // At 30 a second, a consumer that takes 100 ms gets its next picture right away, and the
      // schedule restarts from there. The sequence still rises by one, so the lost time leaves no
      // gap in the numbers.
      if (next < now) next = now;
    }
  }

  CameraSize size_;
  int rate_;
  int stride_ = 0;
  // Not owned; it must outlive the stream.
  SerialQueue* queue_;
  FrameFn on_frame_;
  std::vector<uint8_t> picture_;
  std::vector<uint8_t> background_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

void SetSyntheticCamera(const SyntheticCameraConfig& config) {
  std::lock_guard<std::mutex> hold(g_config_mutex);
  g_config = config;
  g_config_set = true;
}

SyntheticCameraConfig GetSyntheticCamera() { return CurrentConfig(); }

uint8_t SyntheticRedFromText(const char* text, uint8_t fallback) {
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  // strtol leaves errno alone on success, so an old error would otherwise pass for an overflow.
  // "200" is accepted; "12x" and "256" give the fallback.
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 0 || value > 255) {
    std::fprintf(stderr, "camera: the synthetic camera's red \"%s\" is not a number from 0 to 255; it stays %u\n",
                 text, static_cast<unsigned>(fallback));
    return fallback;
  }
  return static_cast<uint8_t>(value);
}

std::vector<CameraInfo> ListCameras() {
  std::vector<CameraInfo> cameras;
  const SyntheticCameraConfig config = CurrentConfig();
  // When enabled it takes index 0 and moves each V4L2 camera up by one.
  if (config.enabled) {
    CameraInfo info;
    info.unique_id = "synthetic:0";
    info.name = "Zorvex Synthetic Camera";
    info.description = "moving test pictures";
    info.synthetic = true;
    info.sizes = config.sizes;
    info.frame_rate = config.frame_rate;
    cameras.push_back(std::move(info));
  }
  for (CameraInfo& camera : ListV4l2Cameras()) cameras.push_back(std::move(camera));
  return cameras;
}

std::unique_ptr<CameraStream> CameraStream::Open(int index, CameraSize size, SerialQueue* queue, FrameFn on_frame) {
  if (!queue || !on_frame || index < 0) return nullptr;
  // The list is built anew, so the index refers to the cameras present now, not to a list the
  // caller fetched earlier.
  const std::vector<CameraInfo> cameras = ListCameras();
  if (static_cast<size_t>(index) >= cameras.size()) return nullptr;
  const CameraInfo& camera = cameras[static_cast<size_t>(index)];
  bool offered = false;
  for (const CameraSize& s : camera.sizes) offered = offered || s == size;
  if (!offered) return nullptr;
  if (camera.synthetic) {
    const SyntheticCameraConfig config = CurrentConfig();
    return std::make_unique<SyntheticStream>(size, config.frame_rate, config.row_padding, config.red, queue,
                                             std::move(on_frame));
  }
  return OpenV4l2Camera(camera, size, queue, std::move(on_frame));
}

void DrawSyntheticBackground(uint8_t* bgra, int width, int height, int stride, uint8_t red) {
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bgra + static_cast<size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      uint8_t* p = row + x * 4;
      // Blue runs from 0 at the left edge to 255 at the right, green likewise downwards; the
      // divisor of 1 covers a picture one pixel wide.
      p[0] = static_cast<uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
      p[1] = static_cast<uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
      p[2] = red;
      p[3] = 255;
    }
  }
}

void DrawSyntheticOverlay(uint8_t* bgra, int width, int height, int stride, uint64_t sequence) {
  if (width <= 0 || height <= 0) return;
  const int bar = static_cast<int>((sequence * 8) % static_cast<uint64_t>(width));
  // The bar moves 8 pixels a picture and is cut at the right edge: at width 640 it is 65 wide, but
  // at sequence 79 it starts at 632 and only 8 remain.
  const int bar_end = std::min(width, bar + width / 10 + 1);
  for (int y = 0; y < height; ++y)
    std::memset(bgra + static_cast<size_t>(y) * stride + bar * 4, 255, static_cast<size_t>(bar_end - bar) * 4);
  // The picture number in binary as 16 black or white squares, so a
  // consumer can tell pictures apart and see them in order.
  const int cell = height >= 64 ? 8 : 2;
  // The lowest bit is leftmost: sequence 5 turns squares 0 and 2 white. Squares that don't fit are
  // left out, and the pattern repeats after 65536 pictures. They are drawn after the bar so that
  // it cannot hide them.
  for (int bit = 0; bit < 16 && (bit + 1) * cell <= width && cell <= height; ++bit) {
    const uint8_t v = (sequence >> bit) & 1 ? 255 : 0;
    for (int y = 0; y < cell; ++y)
      for (int x = bit * cell; x < (bit + 1) * cell; ++x) {
        uint8_t* p = bgra + static_cast<size_t>(y) * stride + x * 4;
        p[0] = p[1] = p[2] = v;
      }
  }
}

void DrawSyntheticPicture(uint8_t* bgra, int width, int height, int stride, uint64_t sequence) {
  // The background must come first, as it overwrites every pixel.
  DrawSyntheticBackground(bgra, width, height, stride);
  DrawSyntheticOverlay(bgra, width, height, stride, sequence);
}

}  // namespace platform::video
