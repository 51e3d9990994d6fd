#include "app/ui/meeting/videowall/frame_sink.h"

#include <bit>
#include <cstring>

namespace zvvideowall {

static_assert(std::endian::native == std::endian::little, "image() swaps the target's big-endian words");

std::shared_ptr<FrameSink> FrameSink::Create(platform::MainRunLoop::Handle main, int width, int height) {
  std::shared_ptr<FrameSink> sink(new FrameSink());
  sink->main_ = std::move(main);
  sink->parent_ = platform::ui::ParentViewRef::Adopt(
      platform::ui::ParentView::CreateMemory(width > 0 ? width : 1, height > 0 ? height : 1));
  std::weak_ptr<FrameSink> weak = sink;
  sink->target()->SetObserver([weak](uint64_t, int, int) {
    if (auto alive = weak.lock()) alive->OnDrawn();
  });
  return sink;
}

FrameSink::~FrameSink() {
  // The render may still hold the parent handle (and so the target) for a
  // moment: it must not call into this object any more.
  if (auto* t = target()) t->SetObserver(nullptr);
}

void FrameSink::OnDrawn() {
  if (pending_.exchange(true)) return;  // one task is already on its way
  std::weak_ptr<FrameSink> weak = weak_from_this();
  if (!main_.Post([weak] {
        if (auto alive = weak.lock()) alive->Deliver();
      })) {
    pending_ = false;
  }
}

void FrameSink::Deliver() {
  pending_ = false;
  if (viewer_) {
    Viewer copy = viewer_;  // the viewer may re-point the sink while it runs
    copy();
  }
}

void FrameSink::setViewer(Viewer viewer) { viewer_ = std::move(viewer); }

void FrameSink::setWindowSize(int width, int height) {
  if (auto* t = target()) t->SetWindowSize(width > 0 ? width : 1, height > 0 ? height : 1);
}

QImage FrameSink::image() const {
  auto* t = target();
  if (!t) return {};
  // Converted straight from the target's picture (no copy of it first),
  // into the image kept from the last time when nobody else holds it: a
  // tile paints every picture of a running video.
  t->ReadLastFrame(picture_index_, [this](const platform::ui::MemoryTarget::Frame& frame) {
    picture_index_ = frame.index;
    if (frame.width <= 0 || frame.height <= 0 ||
        frame.pixels.size() < static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) * 4) {
      picture_ = QImage();
      return;
    }
    if (picture_.width() != frame.width || picture_.height() != frame.height)
      picture_ = QImage(frame.width, frame.height, QImage::Format_RGB32);
    // Bytes in memory order alpha, red, green, blue: a big-endian ARGB
    // word, which is QImage's RGB32 word byte-swapped on this little-endian
    // machine, its alpha made opaque. Each row is copied whole, then its
    // words swapped in place: this runs for every pixel of every picture,
    // and unoptimised under the sanitizers a call per pixel is costly.
    const size_t row = static_cast<size_t>(frame.width) * 4;
    for (int y = 0; y < frame.height; ++y) {
      auto* dst = reinterpret_cast<QRgb*>(picture_.scanLine(y));
      std::memcpy(dst, frame.pixels.data() + static_cast<size_t>(y) * row, row);
      for (int x = 0; x < frame.width; ++x) dst[x] = __builtin_bswap32(dst[x]) | 0xFF000000u;
    }
  });
  return picture_;
}

uint64_t FrameSink::frameCount() const {
  auto* t = target();
  return t ? t->FrameCount() : 0;
}

}  // namespace zvvideowall
