// The baseline of the screen-grab benchmarks: a bare XShmGetImage of the
// whole w x h root window of `display` into one shared image set up once;
// as a loop, or one grab at a time for benchmarks that time more than the
// grab.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstddef>
#include <cstdint>

namespace benchx {

class BareXShm {
 public:
  BareXShm(const char* display, int w, int h) : display_(XOpenDisplay(display)) {
    if (display_ == nullptr) {
      error_ = "no display";
      return;
    }
    image_ = XShmCreateImage(display_, DefaultVisual(display_, 0), DefaultDepth(display_, 0), ZPixmap, nullptr,
                             &info_, w, h);
    if (image_ == nullptr) {
      error_ = "no shared image";
      return;
    }
    info_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * h, IPC_CREAT | 0600);
    info_.shmaddr = image_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
    if (info_.shmid < 0 || info_.shmaddr == reinterpret_cast<char*>(-1)) {
      error_ = "no shared memory";
      return;
    }
    XShmAttach(display_, &info_);
    XSync(display_, False);
    shmctl(info_.shmid, IPC_RMID, nullptr);
    attached_ = true;
  }
  ~BareXShm() {
    if (attached_) {
      XShmDetach(display_, &info_);
      XSync(display_, False);
    }
    if (image_ != nullptr) {
      image_->data = nullptr;
      XDestroyImage(image_);
    }
    if (info_.shmaddr != nullptr && info_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(info_.shmaddr);
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  BareXShm(const BareXShm&) = delete;
  BareXShm& operator=(const BareXShm&) = delete;

  // Null when the image is ready, else why not.
  const char* error() const { return error_; }
  bool Grab() { return XShmGetImage(display_, DefaultRootWindow(display_), image_, 0, 0, AllPlanes) != 0; }
  uint8_t* pixels() const { return image_ != nullptr ? reinterpret_cast<uint8_t*>(image_->data) : nullptr; }

 private:
  Display* display_;
  XShmSegmentInfo info_{};
  XImage* image_ = nullptr;
  bool attached_ = false;
  const char* error_ = nullptr;
};

inline void RunBareXShmGetImage(benchmark::State& state, const char* display, int w, int h) {
  BareXShm shm(display, w, h);
  if (shm.error() != nullptr) return state.SkipWithError(shm.error());
  for (auto _ : state) benchmark::DoNotOptimize(shm.Grab());
}

}  // namespace benchx
