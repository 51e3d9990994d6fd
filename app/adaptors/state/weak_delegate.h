// The weak reference by which a notify sink holds a window's delegate.
//
// A window that serves as a delegate derives from LiveDelegate. Each
// LiveDelegate gets an id (never 0, never reused) that is registered while
// it lives; a WeakDelegate keeps the id next to the pointer and hands the
// pointer out only while that id is still registered. A window closed while
// a report for it is in flight is thus skipped, and a new window that
// happens to reuse the freed address gets nothing meant for the old one.
//
//   class LoginWindow : public LoginStateDelegate { ... };  // LiveDelegate inside
//   WeakDelegate<LoginStateDelegate> weak(&window);
//   if (LoginStateDelegate* d = weak.Lock()) d->OnSessionClosed();
//
// Threads: ids are registered and looked up under one process-wide lock, so
// Lock() may be called anywhere; but the pointer it answers is only safe to
// use on the thread that destroys delegates (the main thread), which is
// where the sinks call delegates.
#pragma once

#include <cstdint>

namespace zvadaptors {

class LiveDelegate {
 public:
  LiveDelegate();
  virtual ~LiveDelegate();
  // A copy is another window: it gets an id of its own.
  LiveDelegate(const LiveDelegate&);
  LiveDelegate& operator=(const LiveDelegate&) { return *this; }

  uint64_t LiveId() const { return m_LiveId; }
  // True while a delegate with this id lives.
  static bool IsLive(uint64_t id);

 private:
  uint64_t m_LiveId;
};

template <class Delegate>
class WeakDelegate {
 public:
  WeakDelegate() = default;
  // `delegate` may be null (an empty reference).
  explicit WeakDelegate(Delegate* delegate)
      : m_pDelegate(delegate), m_LiveId(delegate ? static_cast<const LiveDelegate*>(delegate)->LiveId() : 0) {}

  // The delegate while it lives, else null.
  Delegate* Lock() const { return m_LiveId != 0 && LiveDelegate::IsLive(m_LiveId) ? m_pDelegate : nullptr; }
  void Reset() { *this = WeakDelegate(); }

 private:
  Delegate* m_pDelegate = nullptr;
  uint64_t m_LiveId = 0;
};

}  // namespace zvadaptors
