// The reference-counted base of pooled base-library objects (buffers, the
// socket layer's outgoing datagrams).
//
// An object starts with one reference, owned by whoever made it; AddRef and
// Release may be called from any thread. The last Release deletes the object
// through its virtual destructor unless a derived class overrides Release to
// return it to a pool instead. A count that has reached 0 is never revived:
// a late AddRef or Release on such an object does nothing and returns 0.
// The lock guards state that derived classes keep beside the count.
#pragma once

#include <atomic>
#include <cstdint>

#include "baselib/wlock.h"

namespace WBASELIB {

class WBaseObject {
 public:
  WBaseObject() = default;
  virtual ~WBaseObject() = default;
  WBaseObject(const WBaseObject&) = delete;
  WBaseObject& operator=(const WBaseObject&) = delete;

  // The new count; at 0 the object is deleted.
  virtual uint32_t Release() {
    int32_t count = 0;
    if (DecrementRef(&count)) delete this;
    return static_cast<uint32_t>(count);
  }
  // The new count; 0 (and no reference taken) when the count was already 0.
  virtual uint32_t AddRef() {
    int32_t count = m_nRefCount.load(std::memory_order_relaxed);
    do {
      if (count <= 0) return 0;
    } while (!m_nRefCount.compare_exchange_weak(count, count + 1, std::memory_order_relaxed));
    return static_cast<uint32_t>(count + 1);
  }

  int32_t GetRefCount() const { return m_nRefCount.load(std::memory_order_acquire); }

 protected:
  // Drops one reference and stores the new count; true for the one call
  // that took the count from 1 to 0 (it then owns the object alone). A
  // release of a count already 0 is refused: false, count 0.
  bool DecrementRef(int32_t* new_count) {
    int32_t count = m_nRefCount.load(std::memory_order_relaxed);
    do {
      if (count <= 0) {
        *new_count = 0;
        return false;
      }
    } while (!m_nRefCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel));
    *new_count = count - 1;
    return count == 1;
  }
  // Sets the count, e.g. back to 1 when a pooled object is handed out again.
  void ResetRef(int32_t count) { m_nRefCount.store(count, std::memory_order_release); }

  WLock m_Lock;
  std::atomic<int32_t> m_nRefCount{1};
};

}  // namespace WBASELIB
