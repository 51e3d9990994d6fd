// ComPtr<T>: one counted reference to a component interface, for our own
// code inside a component.
//
// Copying adds a reference, destruction and Reset drop it, moving hands it
// over; no early return can skip a Release. Interfaces handed out by
// QueryInterface or CreateComponent already carry the caller's reference:
// receive them through Put() (or Attach) so that reference is adopted, not
// doubled. At component boundaries the raw COM shapes stay as they are.
//
// Thread safety: like a raw pointer; one holder per thread. Counting itself
// is the component's and may cross threads.
#pragma once

#include <utility>

#include "vezororod/framework/frame_unknown.h"

namespace FRAMEWORKSDK {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Shares `p`: adds a reference of its own.
  explicit ComPtr(T* p) : p_(p) {
    if (p_ != nullptr) p_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ~ComPtr() { Reset(); }

  ComPtr& operator=(const ComPtr& other) {
    ComPtr(other).Swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    ComPtr(std::move(other)).Swap(*this);
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }

  // Takes over a reference the caller already owns (no AddRef).
  static ComPtr Adopt(T* p) {
    ComPtr holder;
    holder.p_ = p;
    return holder;
  }
  void Attach(T* p) {
    Reset();
    p_ = p;
  }
  // Gives up the reference without releasing it.
  [[nodiscard]] T* Detach() { return std::exchange(p_, nullptr); }

  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  void Swap(ComPtr& other) noexcept { std::swap(p_, other.p_); }

  // For an out argument: drops the current reference and lets the callee
  // store a new one, which the holder then owns.
  T** Put() {
    Reset();
    return &p_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }

  // Asks the held object for another interface into `out`; 0x80004003 when
  // nothing is held.
  template <class U>
  HRESULT As(const _GUID& iid, ComPtr<U>* out) const {
    if (out == nullptr) return E_POINTER;
    out->Reset();
    if (p_ == nullptr) return E_POINTER;
    return p_->QueryInterface(iid, out->PutVoid());
  }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }
  friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.p_ == nullptr; }

 private:
  T* p_ = nullptr;
};

}  // namespace FRAMEWORKSDK
