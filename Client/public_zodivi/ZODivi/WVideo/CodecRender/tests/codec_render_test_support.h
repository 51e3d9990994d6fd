// Helpers the received-video tests share: a clock the test moves, the video
// engine's log kept for checks, and frames from the real encoders with the
// 8-byte header in front.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/video_frame_header.h"

namespace codecrendertest {

using Bytes = std::vector<uint8_t>;

// The test clock: milliseconds cut to 32 bits, moved only by the test.
extern std::atomic<uint32_t> g_now;
uint32_t TestNow();

// Installs a log function that keeps every line; clears what was kept.
void CaptureLog();
void StopLog();
std::vector<std::string> LogLines();
bool Logged(const std::string& text);
int CountLogged(const std::string& text);

// A frame of `payload` bytes (values 1, 2, ...) behind the header.
Bytes MakeFrame(const wvideo::VideoFrameHeaderV1& header, uint32_t payload = 16);

struct EncodedFrame {
  Bytes bytes;  // header included
  wvideo::VideoFrameHeaderV1 header;
  Bytes picture;  // the I420 source picture
};

// Moving test pictures encoded as the sending client does (its encoder
// processor: H.264 through the codec layer, the 8-byte header written by
// the sender's own code), one frame per picture, time stamps `first_ts` +
// i * 1000 / fps, `key_interval` asked of the encoder (which keeps key
// frames at least a second apart: find them with NextKeyFrame). The codec
// loader must be initialised.
std::vector<EncodedFrame> EncodeStream(int width, int height, int count, int fps, int key_interval,
                                       uint32_t first_ts);

// The index of the first key frame at or after `from` (the size when none).
size_t NextKeyFrame(const std::vector<EncodedFrame>& stream, size_t from);

// Loads the built-in codecs for the test's life.
class CodecsLoaded {
 public:
  CodecsLoaded();
  ~CodecsLoaded();
};

}  // namespace codecrendertest
