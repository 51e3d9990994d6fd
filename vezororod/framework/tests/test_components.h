// Small components for the framework tests: one of each base order, an
// outer object that aggregates an inner one, and create functions that fail
// in each way a module's create function can.
#pragma once

#include <atomic>

#include "vezororod/framework/component_dll.h"
#include "vezororod/framework/frame_unknown.h"

namespace fwtest {

inline constexpr _GUID IID_ITestWidget = {0x6a1e0001, 0x1111, 0x4a4a, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
inline constexpr _GUID IID_ITestGadget = {0x6a1e0002, 0x1111, 0x4a4a, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};
inline constexpr _GUID IID_ITestOuter = {0x6a1e0003, 0x1111, 0x4a4a, {0x80, 0, 0, 0, 0, 0, 0, 0x03}};
inline constexpr _GUID CLSID_TestWidget = {0x6a1ec001, 0x2222, 0x4b4b, {0x90, 0, 0, 0, 0, 0, 0, 0x01}};
inline constexpr _GUID CLSID_TestGadget = {0x6a1ec002, 0x2222, 0x4b4b, {0x90, 0, 0, 0, 0, 0, 0, 0x02}};
inline constexpr _GUID CLSID_TestNullOk = {0x6a1ec003, 0x2222, 0x4b4b, {0x90, 0, 0, 0, 0, 0, 0, 0x03}};
inline constexpr _GUID CLSID_TestNullFail = {0x6a1ec004, 0x2222, 0x4b4b, {0x90, 0, 0, 0, 0, 0, 0, 0x04}};
inline constexpr _GUID CLSID_TestBroken = {0x6a1ec005, 0x2222, 0x4b4b, {0x90, 0, 0, 0, 0, 0, 0, 0x05}};
inline constexpr _GUID CLSID_TestNoFunction = {0x6a1ec006, 0x2222, 0x4b4b, {0x90, 0, 0, 0, 0, 0, 0, 0x06}};
inline constexpr _GUID CLSID_TestUnknown = {0x6a1ec0ff, 0x2222, 0x4b4b, {0x90, 0, 0, 0, 0, 0, 0, 0xff}};
inline constexpr _GUID CATID_TestTools = {0x6a1eca01, 0x3333, 0x4c4c, {0xa0, 0, 0, 0, 0, 0, 0, 0x01}};

// The code a create function reports for a construction that failed.
inline constexpr HRESULT kConstructionFailed = static_cast<HRESULT>(0x80070005u);

class ITestWidget : public IUnknown {
 public:
  virtual int Value() = 0;
};

class ITestGadget : public IUnknown {
 public:
  virtual int Twice(int x) = 0;
};

class ITestOuter : public IUnknown {
 public:
  virtual int Outer() = 0;
};

// Counts of what the test components did, reset by each test.
struct Counters {
  std::atomic<int> created{0};
  std::atomic<int> destroyed{0};
  std::atomic<int> create_calls{0};
};
Counters& counters();

// Implementation base first, then the interface. When `reenter_on_destroy`
// is set its destructor takes and drops a reference on itself, as a
// component that hands itself to a clean-up routine would.
class CTestWidget : public FRAMEWORKSDK::CFrameUnknown, public ITestWidget {
 public:
  CTestWidget(IUnknown* outer, IComponentFactory* factory);
  ~CTestWidget() override;
  DECLARE_FRAME_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override;
  int Value() override { return 7; }

  static FRAMEWORKSDK::INonDelegatingUnknown* CreateInstance(IUnknown* outer, IComponentFactory* factory,
                                                             int32_t* result);
  bool reenter_on_destroy = false;
};

// Interface first, then the implementation base.
class CTestGadget : public ITestGadget, public FRAMEWORKSDK::CFrameUnknown {
 public:
  CTestGadget(IUnknown* outer, IComponentFactory* factory);
  ~CTestGadget() override;
  DECLARE_FRAME_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override;
  int Twice(int x) override { return 2 * x; }

  static FRAMEWORKSDK::INonDelegatingUnknown* CreateInstance(IUnknown* outer, IComponentFactory* factory,
                                                             int32_t* result);
  // The most recent gadget made, so tests can read its own count.
  static std::atomic<CTestGadget*> last;
};

// Aggregates a gadget made through the test table: answers IID_ITestOuter
// itself and IID_ITestGadget through the inner object.
class CTestOuter : public FRAMEWORKSDK::CFrameUnknown, public ITestOuter {
 public:
  CTestOuter();
  ~CTestOuter() override;
  DECLARE_FRAME_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override;
  int Outer() override { return 3; }
  HRESULT inner_result() const { return inner_result_; }

 private:
  IUnknown* inner_ = nullptr;  // the gadget's non-delegating IUnknown
  HRESULT inner_result_ = E_FAIL;
};

// The test module's table: widget, gadget, the three failing create
// functions, an entry without class id, one without function, and a second
// entry for the widget's class id that must never be reached.
extern const ComponentTemplate g_ComponentTemplates_TestModule[];
extern const uint32_t g_cComponentTemplates_TestModule;

// Component objects alive in the process now.
inline int32_t LiveObjects() { return FRAMEWORKSDK::CFrameBaseObject::m_cObjects.load(); }

}  // namespace fwtest

// The test module's entry points (ZV_DEFINE_COMPONENT_MODULE).
extern "C" HRESULT ZVDll_TestModule(ComponentDll* dll);
extern "C" HRESULT WDllGetInfo_TestModule(uint32_t* version, uint32_t* second, uint32_t* third);
extern "C" HRESULT WDllCreateComponent_TestModule(const _GUID& clsid, const _GUID& iid, IUnknown* outer,
                                                  IComponentFactory* factory, void** out);
