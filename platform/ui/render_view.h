// One render's drawing view under a parent view: creates it, moves it to
// another parent, hands it pictures, removes it, and answers the window,
// screen and monitor sizes the render side asks for.
//
// Under a widget's handle the view is a GlVideoView made as a child filling
// the parent widget; creating, re-parenting and removing it run on the GUI
// thread through the main run loop (posted, never waited for), so the view
// exists a moment after Create. Until then Draw gives -1 and the picture is
// dropped. Under a memory handle the picture goes to the handle's
// MemoryTarget at once, without any GUI thread.
//
// The render type chooses the view: 0 OpenGL; any other value asks for a
// Metal view, which this platform lacks, so it logs once per process and
// uses the OpenGL view.
//
// Threads: every operation from one owning thread at a time (the render
// proxy's thread under its lock); the GUI work is posted. Draw copies the
// picture before returning.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/parent_view.h"

namespace platform::ui {

class GlVideoView;

class RenderView {
 public:
  // Where log lines go (a printf-style function); null keeps quiet.
  using LogFunc = void (*)(const char* format, ...);

  explicit RenderView(int render_type, LogFunc log = nullptr);
  // Removes the view (posted to the GUI thread) and drops the parent.
  ~RenderView();
  RenderView(const RenderView&) = delete;
  RenderView& operator=(const RenderView&) = delete;

  // Creates the drawing view under `parent` (null: no view, Draw gives -1).
  void Create(ParentView* parent);
  // Moves the drawing view under another parent view; a memory parent
  // takes the pictures from then on.
  void SetParent(ParentView* parent);
  // Hands one picture (alpha, red, green, blue bytes, rows top first) to the
  // view. 0 when it was taken, -1 without a view (not yet made, no parent,
  // widget gone) or for a bad picture.
  int Draw(const uint8_t* pixels, size_t length, int width, int height);
  // Removes the view and forgets the parent.
  void Destroy();

  // Whether a view exists to draw into (the GL view has been made, or the
  // parent is a memory handle).
  bool HasView() const;
  // The parent's bounds: 0, 0, width, height. False without a view.
  bool GetRect(int* left, int* top, int* right, int* bottom) const;
  // The screen's physical size in inches (millimetres / 25.4). False without
  // a parent.
  bool GetMonitorSize(double* width, double* height) const;
  // 0, 0 and the screen's size in points. False without a parent.
  bool GetScreenResolution(int* left, int* top, int* right, int* bottom) const;

  // The GL view of a widget parent, for tests reading back what it drew;
  // null until made. GUI thread only.
  GlVideoView* gl_view() const;

  struct State;

 private:
  int render_type_;
  LogFunc log_;
  ParentViewRef parent_;
  std::shared_ptr<State> state_;
};

}  // namespace platform::ui
