/*
 * Implements the reference count and identity that components inherit. The constructor picks the
 * owner that delegated calls go to: the outer object, or view_, which leads back to the
 * NonDelegating methods here. The count starts at 0, so whoever creates an object must take the
 * first reference.
 */
#include "vezororod/framework/frame_unknown.h"

namespace FRAMEWORKSDK {

std::atomic<int32_t> CFrameBaseObject::m_cObjects{0};

CFrameBaseObject::CFrameBaseObject(const char* /*name*/) { m_cObjects.fetch_add(1, std::memory_order_relaxed); }

CFrameBaseObject::~CFrameBaseObject() { m_cObjects.fetch_sub(1, std::memory_order_relaxed); }

CFrameUnknown::CFrameUnknown(const char* name, IUnknown* outer, IComponentFactory* factory)
    : CFrameBaseObject(name), view_(this), owner_(outer != nullptr ? outer : &view_), factory_(factory) {}

CFrameUnknown::~CFrameUnknown() = default;

HRESULT CFrameUnknown::NonDelegatingQueryInterface(const _GUID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IUnknown) {
    *out = static_cast<IUnknown*>(&view_);
    // Counts on this object even when it is aggregated, since the pointer handed out releases
    // through view_ and not through the outer object.
    view_.AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

uint32_t CFrameUnknown::NonDelegatingAddRef() {
  return ReportedCount(m_cRef.fetch_add(1, std::memory_order_relaxed) + 1);
}

uint32_t CFrameUnknown::NonDelegatingRelease() {
  // acq_rel: every write made by the other holders happens before the
  // destructor of whoever drops the last reference.
  int32_t count = m_cRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
  // From 2 the count drops to 1 and 1 is reported; from 1 it drops to 0 and the object ends.
  if (count != 0) return ReportedCount(count);
  m_cRef.store(1, std::memory_order_relaxed);
  delete this;
  return 0;
}

}  // namespace FRAMEWORKSDK

extern "C" HRESULT GetComponentInterface(IUnknown* object, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = object;
  if (object == nullptr) return E_POINTER;
  object->AddRef();
  return S_OK;
}
