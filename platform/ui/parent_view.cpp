#include "platform/ui/parent_view.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace platform::ui {

// What a widget's handle knows of its widget, kept current by an event
// filter on the GUI thread and read from any thread.
struct ParentView::WidgetLink {
  QPointer<QWidget> widget;  // GUI thread only
  std::atomic<int> width{0};
  std::atomic<int> height{0};
  std::mutex screen_mutex;
  ScreenMetrics screen;  // guarded by screen_mutex
  QObject* filter = nullptr;

  void Refresh() {
    QWidget* w = widget.data();
    width.store(w ? w->width() : 0);
    height.store(w ? w->height() : 0);
    const ScreenMetrics m = w ? MetricsOf(w->screen()) : ScreenMetrics{};
    std::lock_guard<std::mutex> hold(screen_mutex);
    screen = m;
  }
};

namespace {

class WidgetWatcher : public QObject {
 public:
  explicit WidgetWatcher(std::shared_ptr<ParentView::WidgetLink> link) : link_(std::move(link)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::ScreenChangeInternal:
      case QEvent::ParentChange:
        link_->Refresh();
        break;
      case QEvent::Destroy:
        link_->width.store(0);
        link_->height.store(0);
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::shared_ptr<ParentView::WidgetLink> link_;
};

}  // namespace

ParentView* ParentView::CreateForWidget(QWidget* widget) {
  if (widget == nullptr) return nullptr;
  auto* view = new ParentView();
  view->link_ = std::make_shared<WidgetLink>();
  view->link_->widget = widget;
  view->link_->Refresh();
  // Not parented to the widget: only ~ParentView deletes it (deleteLater is
  // safe from any thread), so nothing else can race that deletion.
  auto* watcher = new WidgetWatcher(view->link_);
  widget->installEventFilter(watcher);
  view->link_->filter = watcher;
  return view;
}

ParentView* ParentView::CreateMemory(int width, int height) {
  auto* view = new ParentView();
  view->memory_ = std::make_unique<MemoryTarget>(width, height);
  return view;
}

ParentView::~ParentView() {
  if (link_ && link_->filter != nullptr) link_->filter->deleteLater();
}

void ParentView::AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }

void ParentView::Release() {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

QWidget* ParentView::widget() const { return link_ ? link_->widget.data() : nullptr; }

void ParentView::Size(int* width, int* height) const {
  int w = 0, h = 0;
  if (memory_) {
    memory_->GetWindowSize(&w, &h);
  } else if (link_) {
    w = link_->width.load();
    h = link_->height.load();
  }
  if (width) *width = w;
  if (height) *height = h;
}

ScreenMetrics ParentView::Screen() const {
  if (memory_) return memory_->GetScreenMetrics();
  if (!link_) return {};
  std::lock_guard<std::mutex> hold(link_->screen_mutex);
  return link_->screen;
}

}  // namespace platform::ui
