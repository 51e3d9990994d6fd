// Delegates of the controls are held weakly: a window that goes away while
// one of its controls still lives (a control kept by a layout, a deferred
// repaint) is then simply not called. A delegate interface derives from
// WeakTarget; a control keeps a WeakDelegate<Interface>, which yields null
// once the delegate object was destroyed.
//
//   class ZVWidgetToolBarItemDelegate : public zvcontrols::WeakTarget { ... };
//   zvcontrols::WeakDelegate<ZVWidgetToolBarItemDelegate> delegate_;
//   if (auto* d = delegate_.get()) d->onToolBarItemChange(this);
//
// Main thread only, like every control.
#pragma once

#include <memory>

namespace zvcontrols {

class WeakTarget {
 public:
  WeakTarget() : alive_(std::make_shared<char>(0)) {}
  // A copy is a different object with a liveness of its own.
  WeakTarget(const WeakTarget&) : alive_(std::make_shared<char>(0)) {}
  WeakTarget& operator=(const WeakTarget&) { return *this; }
  virtual ~WeakTarget() = default;

  std::weak_ptr<char> liveness() const { return alive_; }

 private:
  std::shared_ptr<char> alive_;
};

template <class Interface>
class WeakDelegate {
 public:
  WeakDelegate() = default;
  explicit WeakDelegate(Interface* target) { reset(target); }

  void reset(Interface* target) {
    target_ = target;
    alive_ = target ? static_cast<const WeakTarget*>(target)->liveness() : std::weak_ptr<char>();
  }
  Interface* get() const { return alive_.expired() ? nullptr : target_; }

 private:
  Interface* target_ = nullptr;
  std::weak_ptr<char> alive_;
};

}  // namespace zvcontrols
