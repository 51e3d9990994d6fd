#include "app/ui/meeting/videowall/frame_sink.h"

#include "platform/ui/memory_target_image.h"

namespace zvvideowall {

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
  // Into the image kept from the last time: a tile paints every picture of
  // a running video.
  platform::ui::ReadLastFrameInto(*t, &picture_index_, &picture_);
  return picture_;
}

uint64_t FrameSink::frameCount() const {
  auto* t = target();
  return t ? t->FrameCount() : 0;
}

}  // namespace zvvideowall
