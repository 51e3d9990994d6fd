// The "parent view" handle the render side is given: what a render draws
// under. Two kinds:
// - a widget's handle (CreateForWidget): the render places its drawing view
//   (a GlVideoView) as a child filling the widget;
// - a memory handle (CreateMemory): no widget; pictures land in its
//   MemoryTarget for reading back.
// Renders get the handle as an untyped pointer (IVideoRenderManager) and take
// their own reference while bound to it, so a caller may release its
// reference at any time. When the widget itself is destroyed, the handle
// stays valid and answers a null widget and a zero size.
//
// Threads: AddRef, Release, IsMemory, memory() and Size() from any thread;
// widget() on the GUI thread only. CreateForWidget on the GUI thread;
// CreateMemory on any thread.
#pragma once

#include <atomic>
#include <memory>

#include "platform/ui/memory_target.h"
#include "platform/ui/screen_metrics.h"

class QWidget;

namespace platform::ui {

class ParentView {
 public:
  // A handle on `widget` with one reference held by the caller. Null for a
  // null widget.
  static ParentView* CreateForWidget(QWidget* widget);
  // A memory handle whose window is width x height, with one reference.
  static ParentView* CreateMemory(int width, int height);

  // The handle behind a render's untyped parent pointer (null stays null).
  static ParentView* FromHandle(void* handle) { return static_cast<ParentView*>(handle); }
  void* AsHandle() { return this; }

  void AddRef();
  // Destroys the handle (not the widget) with the last reference.
  void Release();

  bool IsMemory() const { return memory_ != nullptr; }
  // The memory target of a memory handle; null for a widget's handle.
  MemoryTarget* memory() const { return memory_.get(); }
  // The widget; null for a memory handle or once the widget is gone. GUI
  // thread only.
  QWidget* widget() const;

  // The window's size in points: the widget's size as last seen on the GUI
  // thread, or the memory target's window size. Any thread.
  void Size(int* width, int* height) const;
  // The screen the widget is on, as last seen on the GUI thread; the memory
  // target's metrics for a memory handle. Any thread.
  ScreenMetrics Screen() const;

  // What a widget's handle tracks of its widget (internal).
  struct WidgetLink;

 private:
  ParentView() = default;
  ~ParentView();

  std::atomic<int> refs_{1};
  std::unique_ptr<MemoryTarget> memory_;
  // Widget handles: the tracking object living on the GUI thread.
  std::shared_ptr<WidgetLink> link_;
};

// Holds one reference to a ParentView for a scope or a member.
class ParentViewRef {
 public:
  ParentViewRef() = default;
  explicit ParentViewRef(ParentView* view) : view_(view) {
    if (view_) view_->AddRef();
  }
  ParentViewRef(const ParentViewRef& other) : ParentViewRef(other.view_) {}
  ParentViewRef& operator=(const ParentViewRef& other) {
    if (this != &other) Reset(other.view_);
    return *this;
  }
  ~ParentViewRef() { Reset(nullptr); }
  // Takes a reference on `view` and drops the old one.
  void Reset(ParentView* view) {
    if (view) view->AddRef();
    if (view_) view_->Release();
    view_ = view;
  }
  // Adopts a reference the caller already holds (as from Create*).
  static ParentViewRef Adopt(ParentView* view) {
    ParentViewRef ref;
    ref.view_ = view;
    return ref;
  }
  ParentView* get() const { return view_; }
  ParentView* operator->() const { return view_; }
  explicit operator bool() const { return view_ != nullptr; }

 private:
  ParentView* view_ = nullptr;
};

}  // namespace platform::ui
