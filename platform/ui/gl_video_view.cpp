#include "platform/ui/gl_video_view.h"

#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QPointer>
#include <mutex>
#include <vector>

#include "platform/main_run_loop.h"

namespace platform::ui {

namespace {

// Four vertices as a triangle strip: position (x, y, z), then texture
// coordinate (u, v). v = 0, the picture's first row, is at the top.
constexpr float kQuad[20] = {
    -1.f, -1.f, 0.f, 0.f, 1.f,  //
    1.f,  -1.f, 0.f, 1.f, 1.f,  //
    -1.f, 1.f,  0.f, 0.f, 0.f,  //
    1.f,  1.f,  0.f, 1.f, 0.f,  //
};

// The bytes alpha, red, green, blue arrive as the texel's r, g, b, a: the
// fragment shaders hand back (g, b, a, r) and touch nothing else.
constexpr char kVertexCore[] =
    "#version 330 core\n"
    "layout(location = 0) in vec3 position;\n"
    "layout(location = 1) in vec2 texcoord;\n"
    "out vec2 v_tex;\n"
    "void main() { gl_Position = vec4(position, 1.0); v_tex = texcoord; }\n";
constexpr char kFragmentCore[] =
    "#version 330 core\n"
    "in vec2 v_tex;\n"
    "out vec4 frag_colour;\n"
    "uniform sampler2D ourTexture;\n"
    "void main() { vec4 s = texture(ourTexture, v_tex); frag_colour = vec4(s.g, s.b, s.a, s.r); }\n";
constexpr char kVertexEs[] =
    "#version 100\n"
    "attribute vec3 position;\n"
    "attribute vec2 texcoord;\n"
    "varying vec2 v_tex;\n"
    "void main() { gl_Position = vec4(position, 1.0); v_tex = texcoord; }\n";
constexpr char kFragmentEs[] =
    "#version 100\n"
    "precision mediump float;\n"
    "varying vec2 v_tex;\n"
    "uniform sampler2D ourTexture;\n"
    "void main() { vec4 s = texture2D(ourTexture, v_tex); gl_FragColor = vec4(s.g, s.b, s.a, s.r); }\n";
constexpr char kVertexLegacy[] =
    "#version 120\n"
    "attribute vec3 position;\n"
    "attribute vec2 texcoord;\n"
    "varying vec2 v_tex;\n"
    "void main() { gl_Position = vec4(position, 1.0); v_tex = texcoord; }\n";
constexpr char kFragmentLegacy[] =
    "#version 120\n"
    "varying vec2 v_tex;\n"
    "uniform sampler2D ourTexture;\n"
    "void main() { vec4 s = texture2D(ourTexture, v_tex); gl_FragColor = vec4(s.g, s.b, s.a, s.r); }\n";

}  // namespace

// Pictures handed in from other threads wait here for the next repaint.
struct GlVideoView::Shared {
  std::mutex mutex;
  std::vector<uint8_t> pending;  // guarded by mutex
  int width = 0;                 // guarded by mutex
  int height = 0;                // guarded by mutex
  bool has_new = false;          // guarded by mutex
  bool repaint_posted = false;   // guarded by mutex
  QPointer<GlVideoView> view;    // GUI thread only
};

struct GlVideoView::Gl {
  QOpenGLFunctions f;
  QOpenGLShaderProgram program;
  QOpenGLBuffer vertices{QOpenGLBuffer::VertexBuffer};
  QOpenGLVertexArrayObject vao;
  GLuint texture = 0;
  int texture_width = -1;
  int texture_height = -1;
  bool program_ok = false;
  uint64_t painted = 0;
  QString info;
  std::vector<uint8_t> upload;  // the picture being drawn, GUI thread
};

GlVideoView::GlVideoView(QWidget* parent) : QOpenGLWidget(parent), shared_(std::make_shared<Shared>()) {
  shared_->view = this;
  // A full-view picture covers everything: no background to paint first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

GlVideoView::~GlVideoView() {
  if (gl_ && context() != nullptr) {
    makeCurrent();
    if (gl_->texture != 0) gl_->f.glDeleteTextures(1, &gl_->texture);
    gl_->vao.destroy();
    gl_->vertices.destroy();
    gl_->program.removeAllShaders();
    doneCurrent();
  }
  gl_.reset();
}

bool GlVideoView::SetFrame(const uint8_t* pixels, size_t length, int width, int height) {
  return SubmitFrame(shared_, pixels, length, width, height);
}

bool GlVideoView::SubmitFrame(const std::shared_ptr<Shared>& shared, const uint8_t* pixels, size_t length, int width,
                              int height) {
  if (!shared || pixels == nullptr || width <= 0 || height <= 0) return false;
  const size_t needed = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  if (length < needed) return false;
  bool post = false;
  {
    std::lock_guard<std::mutex> hold(shared->mutex);
    // A copy: the caller's buffer is reused as soon as we return.
    shared->pending.assign(pixels, pixels + needed);
    shared->width = width;
    shared->height = height;
    shared->has_new = true;
    if (!shared->repaint_posted) shared->repaint_posted = post = true;
  }
  if (!post) return true;
  auto repaint = [shared] {
    {
      std::lock_guard<std::mutex> hold(shared->mutex);
      shared->repaint_posted = false;
    }
    if (GlVideoView* view = shared->view.data()) view->update();
  };
  if (!MainRunLoop::Main().Post(repaint)) {
    // No main loop to run the repaint: let the next picture try again.
    std::lock_guard<std::mutex> hold(shared->mutex);
    shared->repaint_posted = false;
    return false;
  }
  return true;
}

std::shared_ptr<GlVideoView::Shared> GlVideoView::shared() const { return shared_; }

uint64_t GlVideoView::PaintedCount() const { return gl_ ? gl_->painted : 0; }
bool GlVideoView::ProgramOk() const { return gl_ && gl_->program_ok; }
QString GlVideoView::RendererInfo() const { return gl_ ? gl_->info : QString(); }

void GlVideoView::initializeGL() {
  gl_ = std::make_unique<Gl>();
  QOpenGLContext* ctx = context();
  gl_->f.initializeOpenGLFunctions();
  QOpenGLFunctions& f = gl_->f;
  gl_->info = QString::fromLatin1(reinterpret_cast<const char*>(f.glGetString(GL_RENDERER))) + QLatin1Char(' ') +
              QString::fromLatin1(reinterpret_cast<const char*>(f.glGetString(GL_VERSION)));

  const QSurfaceFormat format = ctx->format();
  const char* vs = kVertexLegacy;
  const char* fs = kFragmentLegacy;
  if (ctx->isOpenGLES()) {
    vs = kVertexEs, fs = kFragmentEs;
  } else if (format.version() >= qMakePair(3, 3)) {
    vs = kVertexCore, fs = kFragmentCore;
  }
  bool ok = gl_->program.addShaderFromSourceCode(QOpenGLShader::Vertex, vs);
  if (!ok) qWarning("Failed to compile vtx shader:\n%s", qPrintable(gl_->program.log()));
  ok = ok && gl_->program.addShaderFromSourceCode(QOpenGLShader::Fragment, fs);
  if (!ok) qWarning("Failed to compile frag shader:\n%s", qPrintable(gl_->program.log()));
  if (ok) {
    gl_->program.bindAttributeLocation("position", 0);
    gl_->program.bindAttributeLocation("texcoord", 1);
    ok = gl_->program.link();
    if (!ok) qWarning("Failed to link program: %s", qPrintable(gl_->program.log()));
  }
  gl_->program_ok = ok;

  // A core profile needs a vertex array object; elsewhere it is optional.
  if (gl_->vao.create()) gl_->vao.bind();
  gl_->vertices.create();
  gl_->vertices.bind();
  gl_->vertices.allocate(kQuad, sizeof(kQuad));
  f.glEnableVertexAttribArray(0);
  f.glEnableVertexAttribArray(1);
  f.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
  f.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float),
                          reinterpret_cast<const void*>(3 * sizeof(float)));
  gl_->vertices.release();
  if (gl_->vao.isCreated()) gl_->vao.release();

  f.glDisable(GL_DEPTH_TEST);
  f.glDisable(GL_BLEND);
  f.glDisable(GL_DITHER);
  f.glDisable(GL_CULL_FACE);
  f.glClearColor(0.3372549f, 0.5058824f, 0.6901961f, 1.0f);
}

void GlVideoView::resizeGL(int, int) {}

void GlVideoView::paintGL() {
  if (!gl_) return;
  QOpenGLFunctions& f = gl_->f;
  bool fresh = false;
  int width = 0, height = 0;
  {
    std::lock_guard<std::mutex> hold(shared_->mutex);
    if (shared_->has_new) {
      gl_->upload.swap(shared_->pending);
      width = shared_->width;
      height = shared_->height;
      shared_->has_new = false;
      fresh = true;
    }
  }
  if (fresh) {
    if (gl_->texture == 0) f.glGenTextures(1, &gl_->texture);
    f.glBindTexture(GL_TEXTURE_2D, gl_->texture);
    f.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (width != gl_->texture_width || height != gl_->texture_height) {
      // Clamped, unmipmapped: what OpenGL ES 2 allows for any picture size.
      f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      f.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, gl_->upload.data());
      gl_->texture_width = width;
      gl_->texture_height = height;
    } else {
      f.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, gl_->upload.data());
    }
  }
  f.glClear(GL_COLOR_BUFFER_BIT);
  if (gl_->texture == 0 || !gl_->program_ok) return;
  gl_->program.bind();
  f.glActiveTexture(GL_TEXTURE0);
  f.glBindTexture(GL_TEXTURE_2D, gl_->texture);
  gl_->program.setUniformValue("ourTexture", 0);
  if (gl_->vao.isCreated()) {
    gl_->vao.bind();
  } else {
    gl_->vertices.bind();
    f.glEnableVertexAttribArray(0);
    f.glEnableVertexAttribArray(1);
    f.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
    f.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float),
                            reinterpret_cast<const void*>(3 * sizeof(float)));
  }
  f.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  if (gl_->vao.isCreated()) gl_->vao.release();
  else gl_->vertices.release();
  gl_->program.release();
  if (fresh) ++gl_->painted;
}

}  // namespace platform::ui
