/*
 * Splits one render's drawing between the owner's thread, which hands over pictures and asks for
 * sizes, and the GUI thread, where posted tasks make, move and delete the GL view. The two meet in
 * a State held by shared_ptr, so a task that runs after the RenderView is gone still finds it. A
 * task publishes frames there once the view is placed, and until then Draw under a widget parent
 * returns -1. A memory parent bypasses the loop: Draw writes straight to its target.
 */
#include "platform/ui/render_view.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <mutex>

#include "platform/main_run_loop.h"
#include "platform/ui/gl_video_view.h"

namespace platform::ui {

// What the owner's thread and the GUI thread share about one render's view.
struct RenderView::State {
  std::mutex mutex;
  // Set on the GUI thread once the GL view exists; the owner hands pictures
  // through it. Guarded by mutex.
  std::shared_ptr<GlVideoView::Shared> frames;
  // Turns null by itself when the parent widget deletes the view as its child.
  QPointer<GlVideoView> view;  // GUI thread only
};

namespace {

// Keeps the drawing view filling its parent widget.
class FillParent : public QObject {
 public:
  FillParent(QWidget* view, QWidget* parent) : QObject(view), view_(view) { parent->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize && watched == view_->parentWidget())
      view_->setGeometry(view_->parentWidget()->rect());
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget* view_;
};

void PlaceUnder(GlVideoView* view, QWidget* parent) {
  if (view->parentWidget() != parent) {
    if (QWidget* old = view->parentWidget()) {
      for (QObject* child : view->children())
        if (auto* fill = dynamic_cast<FillParent*>(child)) {
          old->removeEventFilter(fill);
          delete fill;
        }
    }
    view->setParent(parent);
  }
  bool following = false;
  for (QObject* child : view->children())
    if (dynamic_cast<FillParent*>(child) != nullptr) following = true;
  // One filter is enough: placing the view again under the same parent must not stack another.
  if (!following) new FillParent(view, parent);
  // The filter only reacts to later resizes, so the first fit is made here. show() is needed
  // because setParent hides a widget.
  view->setGeometry(parent->rect());
  view->show();
}

std::once_flag g_metal_logged;

}  // namespace

RenderView::RenderView(int render_type, LogFunc log)
    : render_type_(render_type), log_(log), state_(std::make_shared<State>()) {
  if (render_type_ != 0) {
    std::call_once(g_metal_logged, [this] {
      if (log_)
        log_("INF:RenderView: render type %d asks for a Metal view, which this platform has not; "
             "using the OpenGL view.\n",
             render_type_);
    });
  }
}

RenderView::~RenderView() { Destroy(); }

void RenderView::Create(ParentView* parent) {
  parent_.Reset(parent);
  if (parent == nullptr || parent->IsMemory()) return;
  // The task holds its own reference, so the handle outlives a Destroy or a caller's release that
  // comes before the GUI thread gets to it.
  ParentViewRef keep(parent);
  std::shared_ptr<State> state = state_;
  const bool posted = MainRunLoop::Main().Post([state, keep] {
    QWidget* widget = keep->widget();
    if (widget == nullptr) return;
    GlVideoView* view = state->view.data();
    if (view == nullptr) {
      view = new GlVideoView(widget);
      state->view = view;
    }
    PlaceUnder(view, widget);
    std::lock_guard<std::mutex> hold(state->mutex);
    state->frames = view->shared();
  });
  if (!posted && log_) log_("ERR:RenderView::Create: no main run loop; the view cannot be made.\n");
}

void RenderView::SetParent(ParentView* parent) {
  // Destroy has to run before the new parent is stored, since it looks at the old one to decide
  // whether a GL view needs removing. For a widget parent, Create reuses the existing view and
  // only moves it.
  if (parent != nullptr && parent->IsMemory()) {
    // Pictures go to memory from now on; the GL view (if any) is removed.
    Destroy();
    parent_.Reset(parent);
    return;
  }
  Create(parent);
}

int RenderView::Draw(const uint8_t* pixels, size_t length, int width, int height) {
  if (pixels == nullptr || length == 0 || width <= 0 || height <= 0) return -1;
  ParentView* parent = parent_.get();
  if (parent == nullptr) return -1;
  if (parent->IsMemory()) return parent->memory()->Draw(pixels, length, width, height) ? 0 : -1;
  std::shared_ptr<GlVideoView::Shared> frames;
  {
    // Locked just long enough to copy the pointer; the copy keeps the shared frames alive if the
    // GUI thread drops its own during the submit.
    std::lock_guard<std::mutex> hold(state_->mutex);
    frames = state_->frames;
  }
  if (!frames) return -1;
  return GlVideoView::SubmitFrame(frames, pixels, length, width, height) ? 0 : -1;
}

void RenderView::Destroy() {
  {
    std::lock_guard<std::mutex> hold(state_->mutex);
    state_->frames.reset();
  }
  // Read before the reset below, which forgets what kind of parent it was.
  const bool had_widget_parent = parent_ && !parent_->IsMemory();
  parent_.Reset(nullptr);
  if (!had_widget_parent) return;
  std::shared_ptr<State> state = state_;
  MainRunLoop::Main().Post([state] {
    {
      std::lock_guard<std::mutex> hold(state->mutex);
      // Cleared a second time because a Create task still queued when Destroy was called may have
      // published frames since.
      state->frames.reset();
    }
    delete state->view.data();
  });
}

bool RenderView::HasView() const {
  if (!parent_) return false;
  if (parent_->IsMemory()) return true;
  std::lock_guard<std::mutex> hold(state_->mutex);
  return state_->frames != nullptr;
}

bool RenderView::GetRect(int* left, int* top, int* right, int* bottom) const {
  if (!HasView()) return false;
  int width = 0, height = 0;
  parent_->Size(&width, &height);
  if (left) *left = 0;
  if (top) *top = 0;
  if (right) *right = width;
  if (bottom) *bottom = height;
  return true;
}

bool RenderView::GetMonitorSize(double* width, double* height) const {
  if (!parent_) return false;
  const ScreenMetrics screen = parent_->Screen();
  // Millimetres per inch as a single-precision value, as the screen size
  // has always been converted.
  const double per_inch = static_cast<double>(25.4f);
  // The float constant is slightly below 25.4, so 508 mm gives about 20.0000003 inches rather than
  // exactly 20.
  if (width) *width = screen.width_mm / per_inch;
  if (height) *height = screen.height_mm / per_inch;
  return true;
}

bool RenderView::GetScreenResolution(int* left, int* top, int* right, int* bottom) const {
  if (!parent_) return false;
  const ScreenMetrics screen = parent_->Screen();
  if (left) *left = 0;
  if (top) *top = 0;
  if (right) *right = screen.width_points;
  if (bottom) *bottom = screen.height_points;
  return true;
}

GlVideoView* RenderView::gl_view() const { return state_->view.data(); }

}  // namespace platform::ui
