// H.264 frames of the synthetic camera's moving picture, for the benchmarks
// that feed decoders and renders with real coded video.
#pragma once

#include <cstdint>
#include <vector>

namespace benchvideo {

// `count` frames of width x height at `fps` (a key frame every two
// seconds), coded by the engine's encoder at 500 kbit/s; empty when the
// encoder cannot be set up.
std::vector<std::vector<uint8_t>> EncodeSyntheticFrames(int width, int height, int fps, int count);

// `frame` with its header's time stamp set to `ms`.
std::vector<uint8_t> Stamped(const std::vector<uint8_t>& frame, uint32_t ms);

}  // namespace benchvideo
