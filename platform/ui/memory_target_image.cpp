#include "platform/ui/memory_target_image.h"

#include <bit>
#include <cstring>

namespace platform::ui {

static_assert(std::endian::native == std::endian::little, "the conversion swaps the target's big-endian words");

void ReadLastFrameInto(const MemoryTarget& target, uint64_t* index, QImage* picture) {
  target.ReadLastFrame(*index, [index, picture](const MemoryTarget::Frame& frame) {
    *index = frame.index;
    if (frame.width <= 0 || frame.height <= 0 ||
        frame.pixels.size() < static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) * 4) {
      *picture = QImage();
      return;
    }
    if (picture->width() != frame.width || picture->height() != frame.height)
      *picture = QImage(frame.width, frame.height, QImage::Format_RGB32);
    // Bytes in memory order alpha, red, green, blue: a big-endian ARGB
    // word, which is QImage's RGB32 word byte-swapped on this little-endian
    // machine, its alpha made opaque. Each row is copied whole, then its
    // words swapped in place: this runs for every pixel of every picture,
    // and unoptimised under the sanitizers a call per pixel is costly.
    const size_t row = static_cast<size_t>(frame.width) * 4;
    for (int y = 0; y < frame.height; ++y) {
      auto* dst = reinterpret_cast<QRgb*>(picture->scanLine(y));
      std::memcpy(dst, frame.pixels.data() + static_cast<size_t>(y) * row, row);
      for (int x = 0; x < frame.width; ++x) dst[x] = __builtin_bswap32(dst[x]) | 0xFF000000u;
    }
  });
}

}  // namespace platform::ui
