// The cameras of this machine as the video engine sees them: a list of
// devices, each with the picture sizes it offers, and a stream that hands
// 32-bit BGRA pictures (top-down rows, possibly padded: `stride` bytes per
// row) to a callback on a serial queue.
//
// A synthetic camera draws moving pictures itself (a sliding bar over a
// gradient and a frame counter in the top-left corner). It is listed first
// when enabled by SetSyntheticCamera or by ZORVEX_SYNTHETIC_CAMERA=1 in the
// environment, so tests, CI and the headless driver always have a camera.
// For tests only, ZORVEX_SYNTHETIC_CAMERA_RED=<0..255> sets the picture's
// constant red level (96 otherwise), so that the pictures of several
// programs on one machine can be told apart where they are shown.
//
// Thread safety: the list functions from any thread. A stream's callback
// runs on the queue it was given; destroying the stream stops the producer
// and waits until no callback is running.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class SerialQueue;
}

namespace platform::video {

struct CameraSize {
  int width = 0;
  int height = 0;
  bool operator==(const CameraSize&) const = default;
};

struct CameraInfo {
  std::string unique_id;    // device path, or "synthetic:0"
  std::string name;         // localised name (UTF-8)
  std::string description;
  bool synthetic = false;
  std::vector<CameraSize> sizes;
  int frame_rate = 30;      // pictures per second the device delivers
};

struct SyntheticCameraConfig {
  bool enabled = false;
  std::vector<CameraSize> sizes{{1280, 720}, {960, 540}, {640, 480}, {352, 288}, {320, 240}, {192, 144}};
  int frame_rate = 30;
  // Bytes of padding after every row, so consumers meet real strides.
  int row_padding = 0;
  // The background's constant red level.
  uint8_t red = 96;
};

void SetSyntheticCamera(const SyntheticCameraConfig& config);
SyntheticCameraConfig GetSyntheticCamera();
// The red level a text names (a whole number from 0 to 255); `fallback`,
// with a log line, for anything else.
uint8_t SyntheticRedFromText(const char* text, uint8_t fallback);

std::vector<CameraInfo> ListCameras();

struct CameraFrame {
  const uint8_t* bgra = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
  uint64_t sequence = 0;
};

class CameraStream {
 public:
  using FrameFn = std::function<void(const CameraFrame&)>;

  virtual ~CameraStream() = default;

  // Opens camera `index` of ListCameras() at one of its sizes; null when
  // there is no such camera or size.
  static std::unique_ptr<CameraStream> Open(int index, CameraSize size, SerialQueue* queue, FrameFn on_frame);
};

// Draws the synthetic camera's picture number `sequence` (exposed for the
// benchmarks and tests that need the same moving content).
void DrawSyntheticPicture(uint8_t* bgra, int width, int height, int stride, uint64_t sequence);
// Its two parts: the still background (blue growing from left to right,
// green from top to bottom, red constant) and the moving bar and counter.
void DrawSyntheticBackground(uint8_t* bgra, int width, int height, int stride, uint8_t red = 96);
void DrawSyntheticOverlay(uint8_t* bgra, int width, int height, int stride, uint64_t sequence);

}  // namespace platform::video
