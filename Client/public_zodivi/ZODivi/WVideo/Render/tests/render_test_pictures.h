// Pictures the render tests feed in: planar 4:2:0 pictures of one colour
// per quadrant, and the 32-bit layout the views take.
#pragma once

#include <cstdint>
#include <vector>

#include "Client/public_zodivi/include/zodivi/video_param.h"

namespace render_test {

inline tagBITMAPINFOHEADER I420Format(int width, int height) {
  tagBITMAPINFOHEADER f{};
  f.biSize = 40;
  f.biWidth = width;
  f.biHeight = height;
  f.biPlanes = 3;
  f.biBitCount = 12;
  f.biCompression = FOURCC_I420;
  f.biSizeImage = static_cast<uint32_t>(width * height * 3 / 2);
  return f;
}

inline tagBITMAPINFOHEADER BgraFormat(int width, int height) {
  tagBITMAPINFOHEADER f{};
  f.biSize = 40;
  f.biWidth = width;
  f.biHeight = height;
  f.biPlanes = 1;
  f.biBitCount = 32;
  f.biCompression = FOURCC_BGRA;
  f.biSizeImage = static_cast<uint32_t>(width * height * 4);
  return f;
}

// A uniform planar picture; `y` tells pictures apart.
inline std::vector<uint8_t> I420Picture(int width, int height, uint8_t y, uint8_t u = 128, uint8_t v = 128) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * 3 / 2);
  const size_t luma = static_cast<size_t>(width) * height;
  std::fill(p.begin(), p.begin() + luma, y);
  std::fill(p.begin() + luma, p.begin() + luma + luma / 4, u);
  std::fill(p.begin() + luma + luma / 4, p.end(), v);
  return p;
}

}  // namespace render_test
