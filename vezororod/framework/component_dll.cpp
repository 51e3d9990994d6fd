/*
 * Serves both sides of a component module: the routines behind a module's entry points, and the
 * loader that calls them. ComponentModule::Load runs the entry, then GetInfo, then
 * GetComponentObject, and copies the class ids it finds, so a module is handed out only after all
 * three steps passed. CreateComponent later goes through the stored table to the module's own
 * create function, which can end in CPDllCreateComponent2.
 */
#include "vezororod/framework/component_dll.h"

#include <new>

#include "vezororod/framework/framework_log.h"

extern "C" HRESULT CPDllCreateComponent2(const _GUID& clsid, const _GUID& iid, IUnknown* outer,
                                         IComponentFactory* factory, void** out, const ComponentTemplate* table,
                                         int32_t count) {
  if (out == nullptr) return E_POINTER;
  HRESULT result = E_FAIL;
  if (table == nullptr) return result;
  for (int32_t i = 0; i < count; ++i) {
    const ComponentTemplate& entry = table[i];
    if (entry.clsid == nullptr || entry.create == nullptr) continue;
    // The first entry that matches decides: each path after this line returns, so a later entry
    // with the same class id is not reached.
    if (*entry.clsid != clsid) continue;

    // result still holds E_FAIL here, so a create function that never writes it counts as failed,
    // whether or not it returns an object.
    FRAMEWORKSDK::INonDelegatingUnknown* object = entry.create(outer, factory, &result);
    if (object == nullptr) return SUCCEEDED(result) ? E_OUTOFMEMORY : result;
    if (FAILED(result)) {
      // Never counted: end it without going through the count.
      delete object;
      return result;
    }
    // Hold the object across the query so an unsupported id ends it here
    // instead of leaking it.
    object->NonDelegatingAddRef();
    // Without an outer object the count goes from 0 to 1 by the hold, to 2 by a successful query,
    // and back to 1, the caller's reference. After a failed query the release takes it from 1 to
    // 0.
    result = object->NonDelegatingQueryInterface(iid, out);
    object->NonDelegatingRelease();
    return result;
  }
  return result;
}

extern "C" HRESULT CPDllCanUnloadNow() {
  // S_FALSE is a success code too, so callers must compare with S_OK and not use SUCCEEDED. The
  // relaxed load gives a momentary count and orders no other memory.
  return FRAMEWORKSDK::CFrameBaseObject::m_cObjects.load(std::memory_order_relaxed) != 0 ? S_FALSE : S_OK;
}

namespace FRAMEWORKSDK {

HRESULT FillComponentDll(ComponentDll* dll, uint32_t expected_size, ComponentGetInfoFunction get_info,
                         ComponentGetObjectFunction get_object, ComponentCanUnloadFunction can_unload,
                         ComponentCreateComponentFunction create) {
  if (dll == nullptr) return E_POINTER;
  // The size tells which layout the caller has: a 64-byte framework table is refused where 40 is
  // expected, before anything is written.
  if (dll->size != expected_size) return E_FAIL;
  dll->GetInfo = get_info;
  dll->GetComponentObject = get_object;
  dll->CanUnloadNow = can_unload;
  dll->CreateComponent = create;
  return S_OK;
}

HRESULT FillModuleInfo(uint32_t* version, uint32_t* second, uint32_t* third) {
  if (version != nullptr) *version = kComponentModuleVersion;
  if (second != nullptr) *second = 1;
  if (third != nullptr) *third = 0;
  return S_OK;
}

HRESULT FillComponentTable(const ComponentTemplate* table, uint32_t count, const ComponentTemplate** out_table,
                           uint32_t* out_count) {
  // Hands out the module's own array, not a copy, so it must outlive its readers.
  if (out_table != nullptr) *out_table = table;
  if (out_count != nullptr) *out_count = count;
  return S_OK;
}

HRESULT ComponentModule::Load(ComponentModuleEntry entry, std::unique_ptr<ComponentModule>* out) {
  if (out == nullptr) return E_POINTER;
  out->reset();
  if (entry == nullptr) return E_POINTER;

  std::unique_ptr<ComponentModule> module(new (std::nothrow) ComponentModule());
  if (!module) return E_OUTOFMEMORY;
  // Must be set before the entry runs, since FillComponentDll compares it. The other fields are
  // zero from dll_{}, which lets the null checks below detect functions left out.
  module->dll_.size = kComponentDllSize;
  HRESULT hr = entry(&module->dll_);
  if (FAILED(hr)) {
    FW_LOG(Zorvex::LogLevelTrace, "frameworkobject", "TryLoadComponentDll,Call function failed.\n");
    return hr;
  }
  // A module that reports success but leaves a function out would be
  // called through null later.
  const ComponentDll& dll = module->dll_;
  // CanUnloadNow is not required here, so it can be null in a loaded module's table().
  if (dll.GetInfo == nullptr || dll.GetComponentObject == nullptr || dll.CreateComponent == nullptr) {
    FW_LOG(Zorvex::LogLevelTrace, "frameworkobject", "TryLoadComponentDll,Call function failed.\n");
    return E_FAIL;
  }

  uint32_t version = 0, second = 0, third = 0;
  // The result is not looked at; a GetInfo that writes nothing leaves version 0 and fails the
  // comparison.
  dll.GetInfo(&version, &second, &third);
  if (version != kComponentModuleVersion) {
    FW_LOG(Zorvex::LogLevelTrace, "frameworkobject", "TryLoadComponentDll,Version mismatch,Version = %u.\n", version);
    return E_FAIL;
  }

  const ComponentTemplate* table = nullptr;
  uint32_t count = 0;
  hr = dll.GetComponentObject(&table, &count);
  if (FAILED(hr)) return hr;
  // A null table counts as a module without classes, which still loads.
  if (table == nullptr) count = 0;
  try {
    module->classes_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      // Only the class id is tested, not the create function, so Offers tells that an id is
      // listed, not that creating it will succeed.
      if (table[i].clsid == nullptr) continue;
      CompnentGuid entry_ids{*table[i].clsid, _GUID{}};
      if (table[i].category != nullptr) entry_ids.category = *table[i].category;
      module->classes_.push_back(entry_ids);
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  *out = std::move(module);
  return S_OK;
}

bool ComponentModule::Offers(const _GUID& clsid) const {
  for (const CompnentGuid& c : classes_) {
    if (c.clsid == clsid) return true;
  }
  return false;
}

HRESULT ComponentModule::CreateComponent(const _GUID& clsid, const _GUID& iid, IUnknown* outer,
                                         IComponentFactory* factory, void** out) const {
  // Needs no null check, because Load refuses a table without this function and the constructor is
  // private.
  return dll_.CreateComponent(clsid, iid, outer, factory, out);
}

}  // namespace FRAMEWORKSDK
