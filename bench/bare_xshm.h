// The baseline of the screen-grab benchmarks: a bare XShmGetImage loop of
// the whole w x h root window of `display`, one shared image set up once.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstddef>

namespace benchx {

inline void RunBareXShmGetImage(benchmark::State& state, const char* display, int w, int h) {
  Display* d = XOpenDisplay(display);
  if (d == nullptr) return state.SkipWithError("no display");
  XShmSegmentInfo info{};
  XImage* image = XShmCreateImage(d, DefaultVisual(d, 0), DefaultDepth(d, 0), ZPixmap, nullptr, &info, w, h);
  if (image == nullptr) {
    XCloseDisplay(d);
    return state.SkipWithError("no shared image");
  }
  info.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * h, IPC_CREAT | 0600);
  info.shmaddr = image->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
  if (info.shmid < 0 || info.shmaddr == reinterpret_cast<char*>(-1)) {
    XCloseDisplay(d);
    return state.SkipWithError("no shared memory");
  }
  XShmAttach(d, &info);
  XSync(d, False);
  shmctl(info.shmid, IPC_RMID, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(XShmGetImage(d, DefaultRootWindow(d), image, 0, 0, AllPlanes));
  XShmDetach(d, &info);
  XSync(d, False);
  image->data = nullptr;
  XDestroyImage(image);
  shmdt(info.shmaddr);
  XCloseDisplay(d);
}

}  // namespace benchx
