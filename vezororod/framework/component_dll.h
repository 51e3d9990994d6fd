// Component modules: the table of components a module offers, the entry
// table it fills for the framework, and the shared creation routine.
//
// A module keeps a static ComponentTemplate array with a separate count
// (g_ComponentTemplates_<Module>, g_cComponentTemplates_<Module>) and exports
// five entry points; ZV_DEFINE_COMPONENT_MODULE(<Module>) writes four of them
// and leaves the create function (WDllCreateComponent_<Module>) to the
// module, which does its one-time set-up and then returns
// CPDllCreateComponent2 over its table. ComponentModule is the framework's
// side: it calls a module's entry, checks the table size and the module
// version, and reads the class ids the module offers.
//
// Thread safety: the routines keep no state of their own; a ComponentModule
// is read-only after Load and may be used from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vezororod/framework/frame_unknown.h"

// Returns the new object's non-delegating interface with count 0, or null.
// Stores the construction's result code through `result`.
using ComponentCreateFunction = FRAMEWORKSDK::INonDelegatingUnknown* (*)(IUnknown* outer, IComponentFactory* factory,
                                                                         int32_t* result);

struct ComponentTemplate {
  const char* name;          // for example "VideoDevice"
  const _GUID* clsid;        // never matched when null
  const _GUID* category;     // null: no category
  ComponentCreateFunction create;  // never matched when null
};

using ComponentGetInfoFunction = HRESULT (*)(uint32_t* version, uint32_t* second, uint32_t* third);
using ComponentGetObjectFunction = HRESULT (*)(const ComponentTemplate** table, uint32_t* count);
using ComponentCanUnloadFunction = HRESULT (*)();
using ComponentCreateComponentFunction = HRESULT (*)(const _GUID& clsid, const _GUID& iid, IUnknown* outer,
                                                     IComponentFactory* factory, void** out);
using FrameWorkInitFunction = HRESULT (*)(BOOL server, const wchar_t* search, const wchar_t* log_folder);
using FrameWorkReleaseFunction = HRESULT (*)();
using FrameWorkGetInterfaceFunction = HRESULT (*)(const _GUID& iid, void** out);

// The entry table a module fills for its caller. The caller sets `size`
// first: kComponentDllSize for a component module, kFrameWorkDllSize for the
// framework module, whose table also carries the three framework functions.
struct ComponentDll {
  uint32_t size;
  ComponentGetInfoFunction GetInfo;
  ComponentGetObjectFunction GetComponentObject;
  ComponentCanUnloadFunction CanUnloadNow;
  ComponentCreateComponentFunction CreateComponent;
  FrameWorkInitFunction InitFrameWork;
  FrameWorkReleaseFunction ReleaseFrameWork;
  FrameWorkGetInterfaceFunction GetInterface;
};

inline constexpr uint32_t kComponentDllSize = offsetof(ComponentDll, InitFrameWork);
inline constexpr uint32_t kFrameWorkDllSize = sizeof(ComponentDll);
static_assert(kComponentDllSize == 40 && kFrameWorkDllSize == 64, "module tables keep their sizes");

// The module interface version every module reports and the framework
// requires.
inline constexpr uint32_t kComponentModuleVersion = 0x01000001;

// A module's entry: fills the table (see FRAMEWORKSDK::FillComponentDll).
using ComponentModuleEntry = HRESULT (*)(ComponentDll* dll);

extern "C" {

// Creates the component of `clsid` from a module's table and queries it for
// `iid` into *out. 0x80004003 for a null `out` (nothing created); 0x80004005
// when no entry offers the class id (*out untouched); a create function that
// gives no object yields its failure code, or 0x8007000E when it left a
// success code; an object whose construction failed is deleted and its code
// returned; an unsupported `iid` deletes the new object and gives 0x80004002
// with null in *out.
HRESULT CPDllCreateComponent2(const _GUID& clsid, const _GUID& iid, IUnknown* outer, IComponentFactory* factory,
                              void** out, const ComponentTemplate* table, int32_t count);

// 1 while any component object is alive in the process, else 0.
HRESULT CPDllCanUnloadNow();

}  // extern "C"

namespace FRAMEWORKSDK {

// The shared parts of every module's entry points.
//
// Fills a component module's table: 0x80004003 for null, 0x80004005 (table
// untouched) when its size is not `expected_size`, else writes the four
// functions and returns 0.
HRESULT FillComponentDll(ComponentDll* dll, uint32_t expected_size, ComponentGetInfoFunction get_info,
                         ComponentGetObjectFunction get_object, ComponentCanUnloadFunction can_unload,
                         ComponentCreateComponentFunction create);
// Writes the module version, 1 and 0 into the pointers that are not null.
HRESULT FillModuleInfo(uint32_t* version, uint32_t* second, uint32_t* third);
// Writes a module's table and count into the pointers that are not null.
HRESULT FillComponentTable(const ComponentTemplate* table, uint32_t count, const ComponentTemplate** out_table,
                           uint32_t* out_count);

// One class a module offers.
struct CompnentGuid {
  _GUID clsid;
  _GUID category;  // all zero when the module gives none
};

// A registered module as the framework sees it: its filled entry table and
// the classes it offers, in table order.
class ComponentModule {
 public:
  // Calls `entry` on a cleared table of kComponentDllSize, requires the
  // module version and reads the component table. On success *out holds
  // the module and the result is 0. Refusals, with *out left null:
  // 0x80004003 for a null entry or out; the entry's own failure code; a
  // version other than kComponentModuleVersion or a table without its
  // functions gives 0x80004005; the component-table function's failure code.
  static HRESULT Load(ComponentModuleEntry entry, std::unique_ptr<ComponentModule>* out);

  const ComponentDll& table() const { return dll_; }
  const std::vector<CompnentGuid>& classes() const { return classes_; }
  bool Offers(const _GUID& clsid) const;
  // Forwards to the module's create function.
  HRESULT CreateComponent(const _GUID& clsid, const _GUID& iid, IUnknown* outer, IComponentFactory* factory,
                          void** out) const;

 private:
  ComponentModule() = default;

  ComponentDll dll_{};
  std::vector<CompnentGuid> classes_;
};

}  // namespace FRAMEWORKSDK

// Declares and defines a component module's entry (ZVDll_<M>), information
// (WDllGetInfo_<M>), component-table (WDllGetComponentObject_<M>) and
// unload (WDllCanUnloadNow_<M>) functions over g_ComponentTemplates_<M> and
// g_cComponentTemplates_<M>, and declares WDllCreateComponent_<M>, which the
// module defines. Use at namespace scope in one source file of the module.
#define ZV_DEFINE_COMPONENT_MODULE(M)                                                                              \
  extern "C" HRESULT WDllCreateComponent_##M(const _GUID& clsid, const _GUID& iid, IUnknown* outer,              \
                                             IComponentFactory* factory, void** out);                           \
  extern "C" HRESULT WDllGetInfo_##M(uint32_t* version, uint32_t* second, uint32_t* third) {                      \
    return ::FRAMEWORKSDK::FillModuleInfo(version, second, third);                                                \
  }                                                                                                               \
  extern "C" HRESULT WDllGetComponentObject_##M(const ComponentTemplate** table, uint32_t* count) {               \
    return ::FRAMEWORKSDK::FillComponentTable(g_ComponentTemplates_##M, g_cComponentTemplates_##M, table, count); \
  }                                                                                                               \
  extern "C" HRESULT WDllCanUnloadNow_##M() { return CPDllCanUnloadNow(); }                                       \
  extern "C" HRESULT ZVDll_##M(ComponentDll* dll) {                                                               \
    return ::FRAMEWORKSDK::FillComponentDll(dll, kComponentDllSize, WDllGetInfo_##M, WDllGetComponentObject_##M,  \
                                            WDllCanUnloadNow_##M, WDllCreateComponent_##M);                       \
  }
