// The drawing view: an OpenGL child widget that shows one picture stretched
// over its whole area. Pictures are 32-bit pixels in memory order alpha,
// red, green, blue, rows top first; they are uploaded untouched as an RGBA
// texture and the fragment shader only reorders the four channels back to
// red, green, blue, alpha: no colour arithmetic, no mirroring, no cropping.
// The texture's first row is drawn at the top of the view.
//
// The shader is written for the context Qt gives: GLSL 3.30 core on a core
// profile, GLSL ES 1.00 on OpenGL ES 2, GLSL 1.20 on a legacy desktop
// context.
//
// Threads: the widget lives on the GUI thread. SetFrame may be called from
// any thread: it copies the picture (the caller's buffer is never kept) and
// asks for a repaint through the main run loop; consecutive pictures that
// arrive before the repaint replace each other, so only the newest is drawn.
#pragma once

#include <QOpenGLWidget>
#include <cstdint>
#include <memory>

namespace platform::ui {

class GlVideoView : public QOpenGLWidget {
 public:
  explicit GlVideoView(QWidget* parent = nullptr);
  ~GlVideoView() override;

  // Copies the picture for the next repaint. False for a null picture, a
  // non-positive size, a short byte count, or no main run loop to repaint
  // on. Any thread.
  bool SetFrame(const uint8_t* pixels, size_t length, int width, int height);

  // The same for a caller that may outlive the widget: it holds the shared
  // state (from shared(), taken on the GUI thread) instead of the widget.
  struct Shared;
  static bool SubmitFrame(const std::shared_ptr<Shared>& shared, const uint8_t* pixels, size_t length, int width,
                          int height);
  std::shared_ptr<Shared> shared() const;

  // Pictures painted so far, and whether the shader program linked. GUI
  // thread.
  uint64_t PaintedCount() const;
  bool ProgramOk() const;
  // The GL_RENDERER and GL_VERSION strings of the context ("" before the
  // first paint). GUI thread.
  QString RendererInfo() const;

 protected:
  void initializeGL() override;
  void paintGL() override;
  void resizeGL(int width, int height) override;

 private:
  struct Gl;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<Gl> gl_;
};

}  // namespace platform::ui
