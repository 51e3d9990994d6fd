/*
 * Supplies small components and a class table with which component creation can be tested. The
 * table maps class ids to create functions, and CPDllCreateComponent2 receives it both from the
 * module's create entry point and from the outer object, which makes its inner gadget that way.
 * Some create functions build working objects, others fail in different ways. Constructors,
 * destructors and create functions raise shared counters, so a test can tell whether objects were
 * made and ended as expected.
 */
#include "vezororod/framework/tests/test_components.h"

#include <new>

namespace fwtest {

Counters& counters() {
  static Counters c;
  return c;
}

CTestWidget::CTestWidget(IUnknown* outer, IComponentFactory* factory)
    : CFrameUnknown("TestWidget", outer, factory) {
  ++counters().created;
}

CTestWidget::~CTestWidget() {
  // Takes the count up and back down while the object is already being destroyed. Were the base to
  // delete on this drop, the destructor would run again, and destroyed would count one object
  // twice.
  if (reenter_on_destroy) {
    NonDelegatingAddRef();
    NonDelegatingRelease();
  }
  ++counters().destroyed;
}

HRESULT CTestWidget::NonDelegatingQueryInterface(const _GUID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // The cast selects the ITestWidget base, which lies at a different address from the
  // CFrameUnknown base. Other ids go on to the base class.
  if (iid == IID_ITestWidget) return GetComponentInterface(static_cast<ITestWidget*>(this), out);
  return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
}

FRAMEWORKSDK::INonDelegatingUnknown* CTestWidget::CreateInstance(IUnknown* outer, IComponentFactory* factory,
                                                                 int32_t* result) {
  ++counters().create_calls;
  *result = S_OK;
  return new CTestWidget(outer, factory);
}

std::atomic<CTestGadget*> CTestGadget::last{nullptr};

CTestGadget::CTestGadget(IUnknown* outer, IComponentFactory* factory)
    : CFrameUnknown("TestGadget", outer, factory) {
  ++counters().created;
  last = this;
}

CTestGadget::~CTestGadget() {
  ++counters().destroyed;
  CTestGadget* self = this;
  // Clears last only if it still names this gadget, so destroying an older one keeps a newer one
  // visible. A failed exchange overwrites its first argument, hence the local self.
  last.compare_exchange_strong(self, nullptr);
}

HRESULT CTestGadget::NonDelegatingQueryInterface(const _GUID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_ITestGadget) return GetComponentInterface(static_cast<ITestGadget*>(this), out);
  return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
}

FRAMEWORKSDK::INonDelegatingUnknown* CTestGadget::CreateInstance(IUnknown* outer, IComponentFactory* factory,
                                                                 int32_t* result) {
  ++counters().create_calls;
  *result = S_OK;
  return new CTestGadget(outer, factory);
}

// A constructor cannot return a code, so the result of making the inner gadget is kept in
// inner_result_.
CTestOuter::CTestOuter() : CFrameUnknown("TestOuter", nullptr, nullptr) {
  ++counters().created;
  // An aggregating object asks for the inner object's IUnknown: the only
  // way to reach the inner count.
  inner_result_ = CPDllCreateComponent2(CLSID_TestGadget, IID_IUnknown, GetOwner(), nullptr,
                                        reinterpret_cast<void**>(&inner_), g_ComponentTemplates_TestModule,
                                        static_cast<int32_t>(g_cComponentTemplates_TestModule));
}

CTestOuter::~CTestOuter() {
  // This drops the gadget's own count, not that of the outer object. The pointer is null if no
  // gadget was made.
  if (inner_ != nullptr) inner_->Release();
  ++counters().destroyed;
}

HRESULT CTestOuter::NonDelegatingQueryInterface(const _GUID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_ITestOuter) return GetComponentInterface(static_cast<ITestOuter*>(this), out);
  if (iid == IID_ITestGadget && inner_ != nullptr) return inner_->QueryInterface(iid, out);
  return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
}

namespace {

// Success code with no object: a caller that checked the code alone would go on to use null.
FRAMEWORKSDK::INonDelegatingUnknown* CreateNullWithSuccess(IUnknown*, IComponentFactory*, int32_t* result) {
  ++counters().create_calls;
  *result = S_OK;
  return nullptr;
}

FRAMEWORKSDK::INonDelegatingUnknown* CreateNullWithFailure(IUnknown*, IComponentFactory*, int32_t* result) {
  ++counters().create_calls;
  *result = kConstructionFailed;
  return nullptr;
}

// Hands back an object together with a failure code: the creation routine
// must end it.
FRAMEWORKSDK::INonDelegatingUnknown* CreateBroken(IUnknown* outer, IComponentFactory* factory, int32_t* result) {
  ++counters().create_calls;
  auto* widget = new CTestWidget(outer, factory);
  *result = kConstructionFailed;
  return widget;
}

}  // namespace

// Order matters: ShadowedWidget repeats the widget's class id with the gadget's function, so a
// lookup must stop at the first match. NoId has a null class id, which must be tested before it is
// dereferenced.
const ComponentTemplate g_ComponentTemplates_TestModule[] = {
    {"TestWidget", &CLSID_TestWidget, nullptr, CTestWidget::CreateInstance},
    {"NoId", nullptr, nullptr, CTestGadget::CreateInstance},
    {"TestGadget", &CLSID_TestGadget, &CATID_TestTools, CTestGadget::CreateInstance},
    {"NullOk", &CLSID_TestNullOk, nullptr, CreateNullWithSuccess},
    {"NullFail", &CLSID_TestNullFail, nullptr, CreateNullWithFailure},
    {"Broken", &CLSID_TestBroken, nullptr, CreateBroken},
    {"NoFunction", &CLSID_TestNoFunction, nullptr, nullptr},
    {"ShadowedWidget", &CLSID_TestWidget, nullptr, CTestGadget::CreateInstance},
};
// Computed here because the header declares the array without a size.
const uint32_t g_cComponentTemplates_TestModule =
    sizeof(g_ComponentTemplates_TestModule) / sizeof(g_ComponentTemplates_TestModule[0]);

}  // namespace fwtest

using fwtest::g_ComponentTemplates_TestModule;
using fwtest::g_cComponentTemplates_TestModule;

ZV_DEFINE_COMPONENT_MODULE(TestModule)

extern "C" HRESULT WDllCreateComponent_TestModule(const _GUID& clsid, const _GUID& iid, IUnknown* outer,
                                                  IComponentFactory* factory, void** out) {
  return CPDllCreateComponent2(clsid, iid, outer, factory, out, g_ComponentTemplates_TestModule,
                               static_cast<int32_t>(g_cComponentTemplates_TestModule));
}
