// The root interface of every component, the component factory interface,
// and the implementation base every component derives from.
//
// A component is reference counted and answers interface ids. Its
// implementation base, FRAMEWORKSDK::CFrameUnknown, owns the count and the
// choice of being aggregated: without an outer object the object counts and
// answers for itself; with one, every QueryInterface, AddRef and Release made
// on one of its interfaces goes to the outer object, and only the outer
// object (holding the inner one's non-delegating IUnknown) reaches the inner
// count. A component class derives from CFrameUnknown and its interfaces (in
// either order), puts DECLARE_FRAME_IUNKNOWN in its body and overrides
// NonDelegatingQueryInterface for its own interface ids.
//
// Thread safety: counting (AddRef, Release and their non-delegating forms)
// and the live-object count are atomic and may be used from any thread.
// Queries are as thread-safe as the component's own NonDelegatingQueryInterface.
#pragma once

#include <atomic>
#include <cstdint>

#include "baselib/wbasetype.h"
#include "baselib/wguid.h"

// {00000000-0000-0000-c000-000000000046}
inline constexpr _GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {f9c9b576-de20-47f0-aec1-2217f2483a25}
inline constexpr _GUID IID_IComponentFactory = {
    0xf9c9b576, 0xde20, 0x47f0, {0xae, 0xc1, 0x22, 0x17, 0xf2, 0x48, 0x3a, 0x25}};

class IUnknown {
 public:
  // 0x80004003 for a null `out`; 0x80004002 (and null in *out) for an id the
  // object does not answer; else 0 with one reference added for the caller.
  virtual HRESULT QueryInterface(const _GUID& iid, void** out) = 0;
  // Both return the new count as information only; AddRef never returns 0
  // and Release returns 0 exactly when it ended the object.
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  // Objects end through Release, never through delete on an interface.
  virtual ~IUnknown() = default;
};

// Called by EnumCategory for every registered class of the category; the
// answer is not used.
using EnumCategoryCallback = BOOL (*)(const _GUID& category, const _GUID& clsid, uint64_t user);

// The framework's factory: creates components of registered modules by class
// id. Every component receives it at creation and reaches the framework's
// services by querying it.
class IComponentFactory : public IUnknown {
 public:
  virtual HRESULT CreateComponent(const _GUID& clsid, const _GUID& iid, IUnknown* outer, void** out) = 0;
  virtual HRESULT EnumCategory(const _GUID& category, EnumCategoryCallback callback, uint64_t user) = 0;
};

namespace FRAMEWORKSDK {

// The private IUnknown a component implements for itself. Only the object
// itself and, when aggregated, its outer object call it.
class INonDelegatingUnknown {
 public:
  virtual HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) = 0;
  virtual uint32_t NonDelegatingAddRef() = 0;
  virtual uint32_t NonDelegatingRelease() = 0;
  // The creation routine deletes an object that failed its construction
  // through this, without counting.
  virtual ~INonDelegatingUnknown() = default;
};

// Counts component objects alive in the process (aggregated services and
// pooled buffers included) so that a module knows when it may unload.
class CFrameBaseObject {
 public:
  // The name is for the reader of the code; it is not kept.
  explicit CFrameBaseObject(const char* name);
  ~CFrameBaseObject();
  CFrameBaseObject(const CFrameBaseObject&) = delete;
  CFrameBaseObject& operator=(const CFrameBaseObject&) = delete;

  // Objects alive now. Changed by whichever thread makes or ends one.
  static std::atomic<int32_t> m_cObjects;
};

class CFrameUnknown : public INonDelegatingUnknown, public CFrameBaseObject {
 public:
  // `outer` null: the object is its own owner. `factory` is kept without a
  // reference; the framework outlives every component.
  CFrameUnknown(const char* name, IUnknown* outer, IComponentFactory* factory);
  ~CFrameUnknown() override;

  // Answers IID_IUnknown with the object's non-delegating IUnknown; every
  // other id gets null and 0x80004002.
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override;
  uint32_t NonDelegatingAddRef() override;
  // Deletes the object when the count reaches 0. Before that the count is
  // set back to 1, so references taken and dropped by the destructor cannot
  // end the object a second time.
  uint32_t NonDelegatingRelease() override;

  // Where the delegating QueryInterface, AddRef and Release of every
  // interface part go: the outer object, or this object's non-delegating
  // IUnknown.
  IUnknown* GetOwner() const { return owner_; }
  IComponentFactory* GetFactory() const { return factory_; }
  // The object's own count; information for diagnostics and tests.
  int32_t GetReferenceCount() const { return m_cRef.load(std::memory_order_relaxed); }

 protected:
  // The count, for classes that replace NonDelegatingRelease (pooled
  // buffers, the framework object). Starts at 0.
  std::atomic<int32_t> m_cRef{0};

  // Helper for replacements of the counting operations: the value reported
  // for a new count `count`, never 0 (compared unsigned).
  static uint32_t ReportedCount(int32_t count) {
    uint32_t value = static_cast<uint32_t>(count);
    return value > 1 ? value : 1;
  }

 private:
  // The non-delegating interface seen as an IUnknown: what the object hands
  // out for IID_IUnknown and what the outer object of an aggregate holds.
  class NonDelegatingView final : public IUnknown {
   public:
    explicit NonDelegatingView(CFrameUnknown* self) : self_(self) {}
    HRESULT QueryInterface(const _GUID& iid, void** out) override { return self_->NonDelegatingQueryInterface(iid, out); }
    uint32_t AddRef() override { return self_->NonDelegatingAddRef(); }
    uint32_t Release() override { return self_->NonDelegatingRelease(); }

   private:
    CFrameUnknown* self_;
  };

  NonDelegatingView view_;
  IUnknown* owner_;
  IComponentFactory* factory_;
};

}  // namespace FRAMEWORKSDK

extern "C" {
// Stores `object` in *out and adds a reference to it; 0x80004003 for a null
// `out`, or (with null stored) for a null `object`.
HRESULT GetComponentInterface(IUnknown* object, void** out);
}

// The delegating IUnknown of every interface part of a component: placed in
// the body of a class that derives from CFrameUnknown and its interfaces.
#define DECLARE_FRAME_IUNKNOWN                                                   \
  HRESULT QueryInterface(const _GUID& iid, void** out) override {               \
    return ::FRAMEWORKSDK::CFrameUnknown::GetOwner()->QueryInterface(iid, out); \
  }                                                                             \
  uint32_t AddRef() override { return ::FRAMEWORKSDK::CFrameUnknown::GetOwner()->AddRef(); } \
  uint32_t Release() override { return ::FRAMEWORKSDK::CFrameUnknown::GetOwner()->Release(); }
