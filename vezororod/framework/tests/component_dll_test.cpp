/*
 * Drives a component module at three levels: creating objects from its class table, filling its
 * function table, and loading it as a ComponentModule. The test classes count creations, endings
 * and create calls, so a case can check not only the result code but also that no object is left
 * behind. The fixture resets those counters, notes how many objects are already alive and captures
 * log lines; afterwards it requires the same number alive. Many tests walk a table of cases, and
 * the modules near the end are the good one with a single thing spoiled.
 */
#include "vezororod/framework/component_dll.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vezororod/framework/com_ptr.h"
#include "vezororod/framework/framework_log.h"
#include "vezororod/framework/tests/test_components.h"

namespace fwtest {
namespace {

using FRAMEWORKSDK::CFrameBaseObject;
using FRAMEWORKSDK::ComPtr;
using FRAMEWORKSDK::ComponentModule;

// A marker that is only compared, never followed. Being neither null nor a real object, it tells
// an output that was left alone from one that was set to null.
void* const kUntouched = reinterpret_cast<void*>(0x5a5a5a5a);

std::vector<std::string>& LogLines() {
  static std::vector<std::string> lines;
  return lines;
}
void CaptureLine(Zorvex::LogLevel, const char*, int, const char* text) { LogLines().push_back(text); }

class ComponentDllTest : public ::testing::Test {
 protected:
  void SetUp() override {
    counters().created = 0;
    counters().destroyed = 0;
    counters().create_calls = 0;
    // LiveObjects is not reset like the counters, so tests compare against this starting value
    // instead of assuming 0.
    baseline_ = LiveObjects();
    LogLines().clear();
    FRAMEWORKSDK::SetFrameworkLogSink(CaptureLine);
  }
  void TearDown() override {
    FRAMEWORKSDK::SetFrameworkLogSink(nullptr);
    // ComPtr locals of a test body are destroyed before TearDown runs, so references they hold do
    // not count as leaks here.
    EXPECT_EQ(LiveObjects(), baseline_) << "a test left component objects alive";
  }

  static HRESULT Create(const _GUID& clsid, const _GUID& iid, void** out) {
    return CPDllCreateComponent2(clsid, iid, nullptr, nullptr, out, g_ComponentTemplates_TestModule,
                                 static_cast<int32_t>(g_cComponentTemplates_TestModule));
  }

  int32_t baseline_ = 0;
};

TEST_F(ComponentDllTest, CreateOutcomes) {
  struct Case {
    const char* name;
    const _GUID& clsid;
    const _GUID& iid;
    HRESULT expected;
    void* out_after;     // kUntouched, nullptr, or kAny for a live object
    int create_calls;    // create functions called
    int alive_after;     // component objects alive after the call
  };
  void* const kAny = reinterpret_cast<void*>(0x1);
  // The rows fix what happens to the output on failure: it becomes null only when an object was
  // made but lacks the interface, and stays untouched in the other failing rows. A create function
  // that returns no object with a success code must still end in a failure, E_OUTOFMEMORY.
  const Case cases[] = {
      {"supported interface", CLSID_TestWidget, IID_ITestWidget, S_OK, kAny, 1, 1},
      {"IUnknown", CLSID_TestWidget, IID_IUnknown, S_OK, kAny, 1, 1},
      {"second base order", CLSID_TestGadget, IID_ITestGadget, S_OK, kAny, 1, 1},
      {"unsupported interface ends the object", CLSID_TestWidget, IID_ITestGadget, E_NOINTERFACE, nullptr, 1, 0},
      {"unknown class id", CLSID_TestUnknown, IID_ITestWidget, E_FAIL, kUntouched, 0, 0},
      {"entry without function is skipped", CLSID_TestNoFunction, IID_ITestWidget, E_FAIL, kUntouched, 0, 0},
      {"null object with success code", CLSID_TestNullOk, IID_ITestWidget, E_OUTOFMEMORY, kUntouched, 1, 0},
      {"null object with failure code", CLSID_TestNullFail, IID_ITestWidget, kConstructionFailed, kUntouched, 1, 0},
      {"object with failure code is ended", CLSID_TestBroken, IID_ITestWidget, kConstructionFailed, kUntouched, 1,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The call count is checked per case and so starts at 0 each time. The created and destroyed
    // counts keep growing over the cases; they only have to be equal once a case is over.
    counters().create_calls = 0;
    void* out = kUntouched;
    EXPECT_EQ(Create(c.clsid, c.iid, &out), c.expected);
    EXPECT_EQ(counters().create_calls, c.create_calls);
    EXPECT_EQ(LiveObjects(), baseline_ + c.alive_after);
    if (c.out_after == kAny) {
      ASSERT_NE(out, nullptr);
      ASSERT_NE(out, kUntouched);
      // The caller holds the only reference.
      EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 0u);
    } else {
      EXPECT_EQ(out, c.out_after);
    }
    EXPECT_EQ(LiveObjects(), baseline_);
    EXPECT_EQ(counters().created, counters().destroyed);
  }
}

TEST_F(ComponentDllTest, NullOutCreatesNothing) {
  // The output pointer has to be checked before the table is searched: with no place to put the
  // object, no create function may run.
  EXPECT_EQ(Create(CLSID_TestWidget, IID_ITestWidget, nullptr), E_POINTER);
  EXPECT_EQ(counters().create_calls, 0);
  EXPECT_EQ(counters().created, 0);
}

TEST_F(ComponentDllTest, FirstMatchingEntryWins) {
  // A later entry answers the widget's class id with a gadget; it must
  // never be reached.
  ComPtr<ITestGadget> gadget;
  // The class id alone picks the entry. If the search went on after the widget refused the
  // interface, the later entry would return a gadget with S_OK and the call count would be 2.
  EXPECT_EQ(Create(CLSID_TestWidget, IID_ITestGadget, gadget.PutVoid()), E_NOINTERFACE);
  EXPECT_EQ(counters().create_calls, 1);
}

TEST_F(ComponentDllTest, BadTableArgumentsFailCleanly) {
  void* out = kUntouched;
  // A null table with a count of 5 and a real table with a count of -1 both have to end like an
  // unknown class, without reading an entry or touching the output.
  EXPECT_EQ(CPDllCreateComponent2(CLSID_TestWidget, IID_ITestWidget, nullptr, nullptr, &out, nullptr, 5), E_FAIL);
  EXPECT_EQ(CPDllCreateComponent2(CLSID_TestWidget, IID_ITestWidget, nullptr, nullptr, &out,
                                  g_ComponentTemplates_TestModule, -1),
            E_FAIL);
  EXPECT_EQ(out, kUntouched);
  EXPECT_EQ(counters().create_calls, 0);
}

// The aggregated gadget answers through the outer object: queries on it
// reach the outer's interfaces and references on it count on the outer
// object, never on the gadget.
TEST_F(ComponentDllTest, AggregatedInnerObjectAnswersThroughTheOuterOne) {
  auto* outer = new CTestOuter();
  ASSERT_EQ(outer->inner_result(), S_OK);
  // inner is a raw pointer that holds no reference; it is valid only while the outer object lives,
  // so it must not be used after the last ComPtr is dropped.
  CTestGadget* inner = CTestGadget::last.load();
  ASSERT_NE(inner, nullptr);
  ComPtr<ITestOuter> outer_face(outer);
  EXPECT_EQ(outer->GetReferenceCount(), 1);
  EXPECT_EQ(inner->GetReferenceCount(), 1);  // held by the outer object
  EXPECT_EQ(inner->GetOwner(), outer->GetOwner());

  ComPtr<ITestGadget> gadget;
  ASSERT_EQ(outer_face.As(IID_ITestGadget, &gadget), S_OK);
  EXPECT_EQ(gadget.Get(), static_cast<ITestGadget*>(inner));
  EXPECT_EQ(gadget->Twice(4), 8);
  // outer_face and gadget make 2. Although gadget points at the inner object, its reference was
  // counted on the outer one; the extra AddRef below brings 3, and its Release must follow or the
  // outer object would never end.
  EXPECT_EQ(outer->GetReferenceCount(), 2);
  EXPECT_EQ(inner->GetReferenceCount(), 1);

  gadget->AddRef();
  EXPECT_EQ(outer->GetReferenceCount(), 3);
  EXPECT_EQ(inner->GetReferenceCount(), 1);
  gadget->Release();

  ComPtr<ITestOuter> back;
  ASSERT_EQ(gadget.As(IID_ITestOuter, &back), S_OK);
  EXPECT_EQ(back->Outer(), 3);
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(gadget.As(IID_IUnknown, &unknown), S_OK);
  // COM identity: asking any interface of an object for IUnknown must give the same pointer, so
  // even the inner gadget has to answer with the outer object's.
  EXPECT_EQ(unknown.Get(), outer->GetOwner());

  // Dropping every reference ends the outer object, and with it the inner.
  unknown = nullptr;
  back = nullptr;
  outer_face = nullptr;
  // Three of the four references are gone. The one left was obtained from the inner object's
  // interface, yet it keeps both objects alive; dropping it ends the two together, hence 2.
  EXPECT_EQ(counters().destroyed, 0);
  gadget = nullptr;
  EXPECT_EQ(counters().destroyed, 2);
}

TEST_F(ComponentDllTest, UnloadQueryFollowsTheLiveObjects) {
  // The unload answer depends on there being no live objects at all, so this test needs a true 0
  // and cannot work from the baseline.
  ASSERT_EQ(LiveObjects(), 0) << "another test leaked objects";
  EXPECT_EQ(CPDllCanUnloadNow(), S_OK);
  ComPtr<ITestWidget> widget;
  ASSERT_EQ(Create(CLSID_TestWidget, IID_ITestWidget, widget.PutVoid()), S_OK);
  EXPECT_EQ(CPDllCanUnloadNow(), S_FALSE);
  widget = nullptr;
  EXPECT_EQ(CPDllCanUnloadNow(), S_OK);
}

// ----------------------------------------------------------- module tables

HRESULT NeverCalledInfo(uint32_t*, uint32_t*, uint32_t*) { return E_UNEXPECTED; }

TEST_F(ComponentDllTest, ModuleEntryRefusesATableOfAnotherSize) {
  EXPECT_EQ(ZVDll_TestModule(nullptr), E_POINTER);
  struct Case {
    // The size must match exactly: a larger table, such as the framework's, is refused just like a
    // smaller one.
    uint32_t size;
    HRESULT expected;
  } cases[] = {{0, E_FAIL}, {39, E_FAIL}, {41, E_FAIL}, {kFrameWorkDllSize, E_FAIL}, {kComponentDllSize, S_OK}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ComponentDll dll{};
    dll.size = c.size;
    // The pointer is set beforehand so that a write can be noticed. On refusal it must still be
    // there and the other fields still null; on success it must have been replaced.
    dll.GetInfo = NeverCalledInfo;
    EXPECT_EQ(ZVDll_TestModule(&dll), c.expected);
    if (FAILED(c.expected)) {
      EXPECT_EQ(dll.size, c.size);
      EXPECT_EQ(dll.GetInfo, &NeverCalledInfo);
      EXPECT_EQ(dll.GetComponentObject, nullptr);
      EXPECT_EQ(dll.CanUnloadNow, nullptr);
      EXPECT_EQ(dll.CreateComponent, nullptr);
    } else {
      EXPECT_NE(dll.GetInfo, &NeverCalledInfo);
      EXPECT_NE(dll.GetComponentObject, nullptr);
      EXPECT_NE(dll.CanUnloadNow, nullptr);
      EXPECT_NE(dll.CreateComponent, nullptr);
      EXPECT_EQ(dll.InitFrameWork, nullptr);  // a component module writes only its four
    }
  }
}

TEST_F(ComponentDllTest, ModuleInfoWritesOnlyWhereAsked) {
  // second and third start at 7, a value the module does not return, so the expected 0 in third
  // proves a write. The second call passes null for both, which must be accepted.
  uint32_t version = 0, second = 7, third = 7;
  EXPECT_EQ(WDllGetInfo_TestModule(&version, &second, &third), S_OK);
  EXPECT_EQ(version, 0x01000001u);
  EXPECT_EQ(second, 1u);
  EXPECT_EQ(third, 0u);
  version = 0;
  EXPECT_EQ(WDllGetInfo_TestModule(&version, nullptr, nullptr), S_OK);
  EXPECT_EQ(version, 0x01000001u);
}

TEST_F(ComponentDllTest, LoadedModuleListsAndCreatesItsClasses) {
  std::unique_ptr<ComponentModule> module;
  ASSERT_EQ(ComponentModule::Load(ZVDll_TestModule, &module), S_OK);
  ASSERT_TRUE(module);
  // Every entry with a class id, in table order (the one without is left
  // out; the shadowed widget entry is listed but never answers).
  const _GUID* expected[] = {&CLSID_TestWidget,    &CLSID_TestGadget,   &CLSID_TestNullOk,     &CLSID_TestNullFail,
                             &CLSID_TestBroken,    &CLSID_TestNoFunction, &CLSID_TestWidget};
  // The size is asserted first because the loop below indexes classes() with the positions of
  // expected.
  ASSERT_EQ(module->classes().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(module->classes()[i].clsid, *expected[i]) << i;
  EXPECT_EQ(module->classes()[1].category, CATID_TestTools);
  EXPECT_EQ(module->classes()[0].category, _GUID{});
  EXPECT_TRUE(module->Offers(CLSID_TestGadget));
  EXPECT_FALSE(module->Offers(CLSID_TestUnknown));

  // Declared after module, so it is destroyed first: the gadget is released while the module that
  // made it is still loaded.
  ComPtr<ITestGadget> gadget;
  ASSERT_EQ(module->CreateComponent(CLSID_TestGadget, IID_ITestGadget, nullptr, nullptr, gadget.PutVoid()), S_OK);
  EXPECT_EQ(gadget->Twice(5), 10);
  EXPECT_TRUE(LogLines().empty());
}

// Modules that fill their table badly or report another version.
HRESULT OldVersionInfo(uint32_t* version, uint32_t*, uint32_t*) {
  // One below the 0x01000001 that the good module reports; the log prints it in decimal as
  // 16777216.
  if (version != nullptr) *version = 0x01000000;
  return S_OK;
}
HRESULT ZVDll_OldVersion(ComponentDll* dll) {
  // Starting from the good table and spoiling one field means the refusal can only come from that
  // field. If the good entry itself fails, its result is passed on unchanged.
  HRESULT hr = ZVDll_TestModule(dll);
  if (SUCCEEDED(hr)) dll->GetInfo = OldVersionInfo;
  return hr;
}
HRESULT ZVDll_FrameWorkSized(ComponentDll* dll) {
  // Insists on the framework's table size, as a framework module would.
  return FRAMEWORKSDK::FillComponentDll(dll, kFrameWorkDllSize, WDllGetInfo_TestModule, nullptr, nullptr,
                                        WDllCreateComponent_TestModule);
}
HRESULT ZVDll_MissingCreate(ComponentDll* dll) {
  HRESULT hr = ZVDll_TestModule(dll);
  // The entry still reports success here, so the loader has to look at the pointers itself; the
  // expected result and log line are those of an entry that failed.
  if (SUCCEEDED(hr)) dll->CreateComponent = nullptr;
  return hr;
}
HRESULT ZVDll_TableFails(ComponentDll* dll) {
  HRESULT hr = ZVDll_TestModule(dll);
  // A lambda without captures converts to the plain function pointer the table needs. Its
  // E_UNEXPECTED is expected back from Load as it is and without a log line, unlike the E_FAIL
  // cases.
  if (SUCCEEDED(hr)) dll->GetComponentObject = [](const ComponentTemplate**, uint32_t*) -> HRESULT { return E_UNEXPECTED; };
  return hr;
}

TEST_F(ComponentDllTest, ModulesOfAnotherSizeOrVersionAreRefused) {
  struct Case {
    const char* name;
    ComponentModuleEntry entry;
    HRESULT expected;
    const char* log_line;  // null: none
  } cases[] = {
      {"null entry", nullptr, E_POINTER, nullptr},
      {"other version", ZVDll_OldVersion, E_FAIL, "TryLoadComponentDll,Version mismatch,Version = 16777216.\n"},
      {"framework-sized table", ZVDll_FrameWorkSized, E_FAIL, "TryLoadComponentDll,Call function failed.\n"},
      {"no create function", ZVDll_MissingCreate, E_FAIL, "TryLoadComponentDll,Call function failed.\n"},
      {"component table fails", ZVDll_TableFails, E_UNEXPECTED, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case so that the single expected line must come from this load and not from
    // the case before.
    LogLines().clear();
    std::unique_ptr<ComponentModule> module;
    EXPECT_EQ(ComponentModule::Load(c.entry, &module), c.expected);
    EXPECT_FALSE(module);
    if (c.log_line != nullptr) {
      ASSERT_EQ(LogLines().size(), 1u);
      EXPECT_EQ(LogLines()[0], c.log_line);
    } else {
      EXPECT_TRUE(LogLines().empty());
    }
  }
  // A good entry with nowhere to put the module is an argument error too, so the output pointer is
  // checked as well as the entry.
  EXPECT_EQ(ComponentModule::Load(ZVDll_TestModule, nullptr), E_POINTER);
}

}  // namespace
}  // namespace fwtest
