// Where one running video's pictures land: a memory drawing target the
// render draws into, plus the one viewer (a tile) that paints the newest
// picture. The tile does not own a native drawing window; moving a video to
// another tile (the single large view borrowing a grid tile's video, and
// back) only re-points the sink's viewer, so the render keeps running
// untouched.
//
// The render draws on its own thread; the sink coalesces those pictures into
// at most one pending "new picture" task on the main run loop, which then
// tells the viewer. A sink destroyed while such a task waits is skipped (the
// task holds it weakly).
//
//   auto sink = FrameSink::Create(main_loop_handle, 320, 180);
//   media.addRender(local, id, sink, ...);      // render draws into sink->handle()
//   sink->setViewer([tile] { tile->update(); });
//   QImage picture = sink->image();             // the newest picture
//
// Threads: Create, setViewer, image, frameCount on the main thread; the
// render draws from any thread.
#pragma once

#include <QImage>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/main_run_loop.h"
#include "platform/ui/parent_view.h"

namespace zvvideowall {

class FrameSink : public std::enable_shared_from_this<FrameSink> {
 public:
  using Viewer = std::function<void()>;

  static std::shared_ptr<FrameSink> Create(platform::MainRunLoop::Handle main, int width, int height);
  ~FrameSink();
  FrameSink(const FrameSink&) = delete;
  FrameSink& operator=(const FrameSink&) = delete;

  // The render's untyped parent handle.
  void* handle() const { return parent_.get() ? parent_.get()->AsHandle() : nullptr; }
  platform::ui::MemoryTarget* target() const { return parent_.get() ? parent_.get()->memory() : nullptr; }

  // The one viewer told (on the main thread) after new pictures; replaces
  // the previous one. An empty function detaches.
  void setViewer(Viewer viewer);
  // The size the render is told its window has.
  void setWindowSize(int width, int height);

  // The newest picture (null before the first). Converted once per new
  // picture: a paint without a new picture gets the same image again.
  QImage image() const;
  uint64_t frameCount() const;

 private:
  FrameSink() = default;
  void OnDrawn();  // render thread
  void Deliver();  // main thread

  platform::MainRunLoop::Handle main_;
  platform::ui::ParentViewRef parent_;
  std::atomic<bool> pending_{false};
  Viewer viewer_;
  // The newest picture as converted by image(), and its index (0: none yet).
  mutable QImage picture_;
  mutable uint64_t picture_index_ = 0;
};

}  // namespace zvvideowall
