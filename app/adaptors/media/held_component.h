// HeldComponent<T>: an adaptor's hold on one of the meeting's components.
//
// The meeting data container creates the room's components and releases
// them when the meeting is left, while windows may still hold an adaptor
// made earlier. So the adaptor keeps a counted reference of its own (the
// object never dies under it) and, on every call, asks the container
// whether that same component is still the meeting's. Once the meeting let
// it go (or replaced it) every call is refused: Get() answers null and the
// adaptor returns its "no component" value.
//
//   HeldComponent<IAudioDevice> device(found, [] { return container->GetAudioDevice(); });
//   if (IAudioDevice* d = device.Get("startCapture")) d->StartCapture(0);
//
// Threads: the thread of the container (the main thread).
#pragma once

#include <functional>
#include <utility>

#include "app/models/models_log.h"
#include "vezororod/framework/com_ptr.h"

namespace zvadaptors {

template <class T>
class HeldComponent {
 public:
  // Answers the component the meeting has now (null when none).
  using Lookup = std::function<T*()>;

  HeldComponent() = default;
  HeldComponent(T* component, Lookup lookup) : held_(component), lookup_(std::move(lookup)) {}

  // The component while the meeting still has it; null (with a log line
  // naming `operation`) once it was released, replaced or cleared.
  T* Get(const char* operation) const {
    if (!held_) return nullptr;
    if (lookup_ && lookup_() != held_.Get()) {
      zvmodels::ModelsLog("%s: the meeting's component is gone, call refused", operation);
      return nullptr;
    }
    return held_.Get();
  }
  // Whether the meeting still has the held component (no log line).
  bool Current() const { return held_ && (!lookup_ || lookup_() == held_.Get()); }
  // Drops the reference; every later call is refused.
  void Reset() { held_.Reset(); }
  bool Holds() const { return static_cast<bool>(held_); }
  // The held pointer without the check (identity only, never to call).
  T* Raw() const { return held_.Get(); }

 private:
  FRAMEWORKSDK::ComPtr<T> held_;
  Lookup lookup_;
};

}  // namespace zvadaptors
