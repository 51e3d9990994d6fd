// The framework object: start and release order, the service interface
// table, module registration and component creation, roll-back of a failed
// start and the absence of leaks over many start/stop cycles.
#include "vezororod/frameworkobject/framework_object.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "baselib/wstring_convert.h"
#include "vezororod/framework/framework_log.h"

namespace {

// ---- log capture -----------------------------------------------------------

std::mutex g_lines_mutex;
std::vector<std::string> g_lines;

void CaptureLine(Zorvex::LogLevel, const char* file, int, const char* text) {
  if (file == nullptr || std::string(file) != "frameworkobject") return;
  std::lock_guard<std::mutex> guard(g_lines_mutex);
  g_lines.emplace_back(text);
}

std::vector<std::string> TakeLines() {
  std::lock_guard<std::mutex> guard(g_lines_mutex);
  std::vector<std::string> lines;
  lines.swap(g_lines);
  return lines;
}

// True when every one of `expected` is found in `lines` in that order.
::testing::AssertionResult InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
  size_t at = 0;
  for (const std::string& want : expected) {
    while (at < lines.size() && lines[at].find(want) == std::string::npos) ++at;
    if (at == lines.size()) return ::testing::AssertionFailure() << "missing or out of order: " << want;
    ++at;
  }
  return ::testing::AssertionSuccess();
}

size_t CountEntries(const char* folder) {
  size_t count = 0;
  if (DIR* dir = ::opendir(folder)) {
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
  }
  return count;
}

// Threads and descriptors of this process. The directory stream itself
// holds a descriptor while counting; it is the same for every count.
size_t ThreadCount() { return CountEntries("/proc/self/task"); }
size_t FdCount() { return CountEntries("/proc/self/fd"); }

// Threads end asynchronously in places (a joined thread's entry in
// /proc may trail); poll for the baseline with a deadline.
bool SettlesTo(size_t (*count)(), size_t expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (count() != expected) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// ---- a test module ----------------------------------------------------------

// {7d3c1a10-5b6e-4f21-9a3d-0c1e2f3a4b5c}
constexpr _GUID IID_ITestThing = {0x7d3c1a10, 0x5b6e, 0x4f21, {0x9a, 0x3d, 0x0c, 0x1e, 0x2f, 0x3a, 0x4b, 0x5c}};
// {7d3c1a11-5b6e-4f21-9a3d-0c1e2f3a4b5c}
constexpr _GUID CLSID_TestThing = {0x7d3c1a11, 0x5b6e, 0x4f21, {0x9a, 0x3d, 0x0c, 0x1e, 0x2f, 0x3a, 0x4b, 0x5c}};
// {7d3c1a12-5b6e-4f21-9a3d-0c1e2f3a4b5c}
constexpr _GUID CLSID_TestOther = {0x7d3c1a12, 0x5b6e, 0x4f21, {0x9a, 0x3d, 0x0c, 0x1e, 0x2f, 0x3a, 0x4b, 0x5c}};
// {7d3c1a13-5b6e-4f21-9a3d-0c1e2f3a4b5c}
constexpr _GUID CATID_Test = {0x7d3c1a13, 0x5b6e, 0x4f21, {0x9a, 0x3d, 0x0c, 0x1e, 0x2f, 0x3a, 0x4b, 0x5c}};
// {7d3c1a14-5b6e-4f21-9a3d-0c1e2f3a4b5c}
constexpr _GUID CLSID_Unknown = {0x7d3c1a14, 0x5b6e, 0x4f21, {0x9a, 0x3d, 0x0c, 0x1e, 0x2f, 0x3a, 0x4b, 0x5c}};

class ITestThing : public IUnknown {
 public:
  virtual IComponentFactory* Factory() = 0;
};

class TestThing : public FRAMEWORKSDK::CFrameUnknown, public ITestThing {
 public:
  TestThing(IUnknown* outer, IComponentFactory* factory) : CFrameUnknown("TestThing", outer, factory) {}
  DECLARE_FRAME_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_ITestThing) return GetComponentInterface(static_cast<ITestThing*>(this), out);
    return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
  }
  IComponentFactory* Factory() override { return GetFactory(); }
  static FRAMEWORKSDK::INonDelegatingUnknown* Create(IUnknown* outer, IComponentFactory* factory, int32_t* result) {
    *result = 0;
    return new TestThing(outer, factory);
  }
};

}  // namespace

const ComponentTemplate g_ComponentTemplates_FwTestModule[] = {
    {"TestThing", &CLSID_TestThing, &CATID_Test, &TestThing::Create},
    {"NoClassId", nullptr, nullptr, &TestThing::Create},
    {"TestOther", &CLSID_TestOther, nullptr, &TestThing::Create},
};
const uint32_t g_cComponentTemplates_FwTestModule = 3;
ZV_DEFINE_COMPONENT_MODULE(FwTestModule)
extern "C" HRESULT WDllCreateComponent_FwTestModule(const _GUID& clsid, const _GUID& iid, IUnknown* outer,
                                                   IComponentFactory* factory, void** out) {
  return CPDllCreateComponent2(clsid, iid, outer, factory, out, g_ComponentTemplates_FwTestModule,
                               static_cast<int32_t>(g_cComponentTemplates_FwTestModule));
}

namespace {

HRESULT FailingModuleEntry(ComponentDll*) { return E_FAIL; }

HRESULT OldVersionInfo(uint32_t* version, uint32_t* second, uint32_t* third) {
  *version = 2;
  *second = 1;
  *third = 0;
  return S_OK;
}
HRESULT OldVersionModuleEntry(ComponentDll* dll) {
  HRESULT result = ZVDll_FwTestModule(dll);
  dll->GetInfo = OldVersionInfo;
  return result;
}

class FrameworkObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FRAMEWORKSDK::SetFrameworkLogSink(CaptureLine);
    TakeLines();
  }
  void TearDown() override {
    CFrameWorkObject::SetStartHook(nullptr);
    if (factory_) factory_->Release();
    FWReleaseFrameWork();
    FRAMEWORKSDK::SetFrameworkLogSink(nullptr);
    FWRemoveComponentEntry(ZVDll_FwTestModule);
    FWRemoveComponentEntry(FailingModuleEntry);
    FWRemoveComponentEntry(OldVersionModuleEntry);
    FWRemoveDeferredComponentGroups();
  }
  IComponentFactory* factory_ = nullptr;
};

TEST_F(FrameworkObjectTest, StartAndReleaseRunInOrderInTheLog) {
  ASSERT_EQ(FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory_), S_OK);
  ASSERT_NE(factory_, nullptr);
  EXPECT_TRUE(InOrder(TakeLines(), {"InitFrameWork::Started log center", "InitFrameWork::Finish init log allocator.",
                                    "InitFrameWork::Finish load components.",
                                    "InitFrameWork::Finish init memory allocator.",
                                    "InitFrameWork::Finish init network,runserver = 0.",
                                    "InitFrameWork::Finish init IPList.", "InitFrameWork::Started timer thread.",
                                    "InitFrameWork::Framework init success."}));
  // The framework logger is live between start and release.
  EXPECT_NE(g_zo_log_mgr.load(), nullptr);
  factory_->Release();
  factory_ = nullptr;
  EXPECT_EQ(FWReleaseFrameWork(), S_OK);
  EXPECT_TRUE(InOrder(TakeLines(), {"ReleaseFrameWork::Stopped monitor agent.",
                                    "ReleaseFrameWork::Stopped session manager.",
                                    "ReleaseFrameWork::Released network.", "ReleaseFrameWork::Stopped timer thread.",
                                    "ReleaseFrameWork::cleared memory.", "ReleaseFrameWork::freed all components.",
                                    "ReleaseFrameWork::released log center."}));
  EXPECT_EQ(g_zo_log_mgr.load(), nullptr);
  EXPECT_EQ(FWGetFrameWorkObject(), nullptr);
}

// The data folder reaches the loggers as UTF-8 whatever it holds; one too
// long for them is refused with a line instead of becoming some other
// folder (or silently none).
TEST_F(FrameworkObjectTest, LogFolderReachesTheLoggersAsUtf8OrIsRefusedWithALine) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/zorvex-fwo.XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path root(pattern);
  struct Case {
    std::string folder;  // UTF-8, made under root
    bool used;
  };
  std::string deep = "d\u00e9j\u00e0-" + std::string(100, 'x');
  deep += "/" + deep + "/" + deep;  // well past the loggers' 255 bytes
  const Case cases[] = {
      {"plain", true},
      {"journal-donn\u00e9es-\u65e5\u8a8c", true},  // Latin and CJK letters
      {deep, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string utf8 = (root / c.folder).string();
    std::filesystem::create_directories(utf8);
    std::vector<wchar_t> wide(utf8.size() + 1, L'\0');
    ASSERT_GT(WBASELIB::ConvertUtf8ToUnicode(utf8.c_str(), wide.data(), static_cast<int>(wide.size())), 0);
    TakeLines();
    ASSERT_EQ(FWInitFrameWorkFromPath(FALSE, nullptr, wide.data(), &factory_), S_OK);
    const std::string held = FWGetFrameWorkObject()->log_center().LogFolder();
    bool refused_line = false;
    for (const std::string& line : TakeLines()) {
      if (line.find("Log folder " + utf8) != std::string::npos && line.find("too long") != std::string::npos) {
        refused_line = true;
      }
    }
    if (c.used) {
      EXPECT_EQ(held, utf8 + "/");
      EXPECT_FALSE(refused_line);
    } else {
      EXPECT_EQ(held, "");
      EXPECT_TRUE(refused_line);
    }
    factory_->Release();
    factory_ = nullptr;
    FWReleaseFrameWork();
  }
  std::filesystem::remove_all(root);
}

TEST_F(FrameworkObjectTest, EveryServiceInterfaceAnswersAllFourteenIds) {
  ASSERT_EQ(FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory_), S_OK);
  const _GUID* ids[] = {&IID_IComponentFactory, &IID_ITimerAllocator, &IID_IMemoryAllocator, &IID_IWNetwork,
                        &IID_ILogCenter,        &IID_IWLogAllocator,  &IID_IIPConfig,        &IID_IAddrConfig,
                        &IID_IConfigCenter,     &IID_ISessionManager, &IID_ISessionManager2, &IID_IMonitorAgent,
                        &IID_IZoTimerManager,   &IID_IUserDataCheckerAgent};
  std::vector<IUnknown*> parts;
  for (const _GUID* id : ids) {
    IUnknown* part = nullptr;
    ASSERT_EQ(factory_->QueryInterface(*id, reinterpret_cast<void**>(&part)), S_OK);
    ASSERT_NE(part, nullptr);
    parts.push_back(part);
  }
  // Each part is aggregated: a query on any of them for any id gives the
  // same interface as the framework's own answer (a memory allocator
  // answers the network id).
  for (IUnknown* part : parts) {
    for (size_t i = 0; i < std::size(ids); ++i) {
      void* answer = nullptr;
      ASSERT_EQ(part->QueryInterface(*ids[i], &answer), S_OK);
      EXPECT_EQ(answer, parts[i]);
      static_cast<IUnknown*>(answer)->Release();
    }
  }
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory_->QueryInterface(CLSID_Unknown, &none), static_cast<HRESULT>(0x80004002));
  EXPECT_EQ(none, nullptr);
  // Releasing far more than was taken never ends the framework or a service.
  for (IUnknown* part : parts) {
    for (int i = 0; i < 5; ++i) part->Release();
  }
  IMemoryAllocator* memory = nullptr;
  ASSERT_EQ(factory_->QueryInterface(IID_IMemoryAllocator, reinterpret_cast<void**>(&memory)), S_OK);
  IWBuffer* buffer = nullptr;
  ASSERT_EQ(memory->Alloc(1000, &buffer), S_OK);
  buffer->Release();
  memory->Release();
}

TEST_F(FrameworkObjectTest, SecondStartIsANoOpAndLeavesTheOutPointer) {
  ASSERT_EQ(FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory_), S_OK);
  CFrameWorkObject* first = FWGetFrameWorkObject();
  IComponentFactory* sentinel = reinterpret_cast<IComponentFactory*>(0x1234);
  IComponentFactory* second = sentinel;
  EXPECT_EQ(FWInitFrameWorkFromPath(TRUE, nullptr, nullptr, &second), S_OK);
  EXPECT_EQ(second, sentinel);
  EXPECT_EQ(FWGetFrameWorkObject(), first);
  EXPECT_EQ(first->GetTcpSockets(), CFrameWorkObject::kClientSockets);
}

TEST_F(FrameworkObjectTest, ReleaseWithoutStartDoesNothing) {
  EXPECT_EQ(FWReleaseFrameWork(), S_OK);
  EXPECT_EQ(FWGetFrameWorkObject(), nullptr);
  EXPECT_EQ(DllGetInterface_FrameWork(IID_IComponentFactory, reinterpret_cast<void**>(&factory_)),
            static_cast<HRESULT>(0x8000FFFF));
}

TEST_F(FrameworkObjectTest, ServerFlagAsksForServerSocketCounts) {
  struct Case {
    BOOL server;
    uint32_t sockets;
    const char* line;
  } cases[] = {{FALSE, 1000, "runserver = 0."}, {TRUE, 10000, "runserver = 1."}};
  for (const Case& c : cases) {
    ASSERT_EQ(FWInitFrameWorkFromPath(c.server, nullptr, nullptr, &factory_), S_OK);
    CFrameWorkObject* object = FWGetFrameWorkObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetTcpSockets(), c.sockets);
    EXPECT_EQ(object->GetUdpSockets(), c.sockets);
    const std::string holds = "holds " + std::to_string(c.sockets) + " TCP and " + std::to_string(c.sockets);
    EXPECT_TRUE(InOrder(TakeLines(), {c.line, holds}));
    factory_->Release();
    factory_ = nullptr;
    FWReleaseFrameWork();
  }
}

TEST_F(FrameworkObjectTest, RegisteredModulesCreateComponentsByClassId) {
  FWAddComponentEntry(FailingModuleEntry);
  FWAddComponentEntry(OldVersionModuleEntry);
  FWAddComponentEntry(ZVDll_FwTestModule);
  FWAddComponentEntry(ZVDll_FwTestModule);  // kept once
  ASSERT_EQ(FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory_), S_OK);
  EXPECT_TRUE(InOrder(TakeLines(), {"TryLoadComponentDll,Call function failed.",
                                    "TryLoadComponentDll,Version mismatch,Version = 2.",
                                    "InitFrameWork::Finish load components."}));
  EXPECT_EQ(FWGetFrameWorkObject()->GetModuleCount(), 1u);

  // The created component receives the framework's own factory.
  ITestThing* thing = nullptr;
  ASSERT_EQ(factory_->CreateComponent(CLSID_TestThing, IID_ITestThing, nullptr, reinterpret_cast<void**>(&thing)),
            S_OK);
  ASSERT_NE(thing, nullptr);
  EXPECT_EQ(thing->Factory(), factory_);
  thing->Release();

  // Unknown class ids, the framework's own among them: 0x80004005 and
  // the out pointer untouched.
  for (const _GUID* clsid : {&CLSID_Unknown, &CLSID_FrameWorkObject}) {
    void* out = reinterpret_cast<void*>(0x99);
    EXPECT_EQ(factory_->CreateComponent(*clsid, IID_IUnknown, nullptr, &out), static_cast<HRESULT>(0x80004005));
    EXPECT_EQ(out, reinterpret_cast<void*>(0x99));
  }

  struct Seen {
    std::vector<_GUID> classes;
  } seen;
  auto collect = [](const _GUID&, const _GUID& clsid, uint64_t user) -> BOOL {
    reinterpret_cast<Seen*>(user)->classes.push_back(clsid);
    return TRUE;
  };
  EXPECT_EQ(factory_->EnumCategory(CATID_Test, collect, reinterpret_cast<uint64_t>(&seen)), S_OK);
  ASSERT_EQ(seen.classes.size(), 1u);
  EXPECT_TRUE(seen.classes[0] == CLSID_TestThing);
  seen.classes.clear();
  const _GUID none{};
  EXPECT_EQ(factory_->EnumCategory(none, collect, reinterpret_cast<uint64_t>(&seen)), S_OK);
  ASSERT_EQ(seen.classes.size(), 1u);
  EXPECT_TRUE(seen.classes[0] == CLSID_TestOther);
  EXPECT_EQ(factory_->EnumCategory(none, nullptr, 0), static_cast<HRESULT>(0x80004003));
}

// A deferred group is loaded when one of its classes is first created, not
// at the start nor for other classes; once per process over framework
// restarts; a failed load answers like an unknown class, with one error
// line naming the group and the reason, and is not tried again.
TEST_F(FrameworkObjectTest, DeferredGroupLoadsOnFirstUseOfItsClassesOnly) {
  struct Case {
    const char* name;
    bool loads;
  };
  for (const Case& c : {Case{"loading", true}, Case{"failing", false}}) {
    SCOPED_TRACE(c.name);
    int loads = 0;
    DeferredComponentGroup group;
    group.name = std::string("test group ") + c.name;
    group.classes = {CLSID_TestThing, CLSID_TestOther};
    group.load = [&loads, &c](std::vector<ComponentModuleEntry>* entries, std::string* error) {
      ++loads;
      if (!c.loads) {
        *error = "libmissing.so: cannot open shared object file";
        return false;
      }
      *entries = {ZVDll_FwTestModule};
      return true;
    };
    FWAddDeferredComponentGroup(std::move(group));
    for (int start = 0; start < 2; ++start) {
      ASSERT_EQ(FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory_), S_OK);
      EXPECT_EQ(FWGetFrameWorkObject()->GetModuleCount(), 0u);
      void* out = nullptr;
      EXPECT_EQ(factory_->CreateComponent(CLSID_Unknown, IID_IUnknown, nullptr, &out), static_cast<HRESULT>(0x80004005));
      EXPECT_EQ(loads, start == 0 ? 0 : 1) << "an unknown class must not load the group";
      for (const _GUID* clsid : {&CLSID_TestThing, &CLSID_TestOther, &CLSID_TestThing}) {
        ITestThing* thing = nullptr;
        const HRESULT hr = factory_->CreateComponent(*clsid, IID_ITestThing, nullptr, reinterpret_cast<void**>(&thing));
        if (c.loads) {
          ASSERT_EQ(hr, S_OK);
          ASSERT_NE(thing, nullptr);
          EXPECT_EQ(thing->Factory(), factory_);
          thing->Release();
        } else {
          EXPECT_EQ(hr, static_cast<HRESULT>(0x80004005));
          EXPECT_EQ(thing, nullptr);
        }
      }
      EXPECT_EQ(loads, 1);
      EXPECT_EQ(FWGetFrameWorkObject()->GetModuleCount(), c.loads ? 1u : 0u);
      factory_->Release();
      factory_ = nullptr;
      FWReleaseFrameWork();
    }
    const std::vector<std::string> lines = TakeLines();
    size_t failures = 0;
    for (const std::string& line : lines) {
      if (line.find("cannot be loaded") == std::string::npos) continue;
      ++failures;
      EXPECT_NE(line.find("test group failing"), std::string::npos) << line;
      EXPECT_NE(line.find("libmissing.so: cannot open shared object file"), std::string::npos) << line;
    }
    EXPECT_EQ(failures, c.loads ? 0u : 1u);
    FWRemoveDeferredComponentGroups();
  }
}

// A start that fails at any step leaves nothing of itself behind: no
// framework object, no framework logger, no extra threads or descriptors;
// and a later start succeeds.
class FailingStartTest : public FrameworkObjectTest, public ::testing::WithParamInterface<int> {};

int g_failing_step = -1;
HRESULT FailAtStep(CFrameWorkObject::StartStep step) {
  return static_cast<int>(step) == g_failing_step ? static_cast<HRESULT>(0x80004005) : S_OK;
}

TEST_P(FailingStartTest, RollsBackEverythingStarted) {
  // One full cycle first, so that process-wide singletons made on first use
  // are part of the baseline.
  ASSERT_EQ(FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory_), S_OK);
  factory_->Release();
  factory_ = nullptr;
  FWReleaseFrameWork();
  const size_t threads = ThreadCount();
  const size_t fds = FdCount();

  g_failing_step = GetParam();
  CFrameWorkObject::SetStartHook(FailAtStep);
  EXPECT_EQ(FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory_), static_cast<HRESULT>(0x80004005));
  EXPECT_EQ(factory_, nullptr);
  EXPECT_EQ(FWGetFrameWorkObject(), nullptr);
  EXPECT_EQ(g_zo_log_mgr.load(), nullptr);
  EXPECT_TRUE(SettlesTo(ThreadCount, threads)) << ThreadCount() << " threads, expected " << threads;
  EXPECT_TRUE(SettlesTo(FdCount, fds)) << FdCount() << " descriptors, expected " << fds;

  CFrameWorkObject::SetStartHook(nullptr);
  ASSERT_EQ(FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory_), S_OK);
  EXPECT_TRUE(FWGetFrameWorkObject()->IsInitialized());
}

INSTANTIATE_TEST_SUITE_P(EachStep, FailingStartTest, ::testing::Range(0, CFrameWorkObject::kStartStepCount));

// A start allocates the framework's timer and session tables (megabytes
// that a sanitizer build maps and clears anew each time), so a cycle costs
// up to a third of a second on a busy machine and more than a second on an
// oversubscribed one. A thread or descriptor left behind shows after any
// cycle; twenty repeat the stop often enough to catch one that depends on
// timing, with margin under oversubscription.
TEST_F(FrameworkObjectTest, RepeatedCyclesLeakNoThreadsOrDescriptors) {
  ASSERT_EQ(FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory_), S_OK);
  factory_->Release();
  factory_ = nullptr;
  FWReleaseFrameWork();
  const size_t threads = ThreadCount();
  const size_t fds = FdCount();
  for (int i = 0; i < 20; ++i) {
    IComponentFactory* factory = nullptr;
    ASSERT_EQ(FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory), S_OK) << "cycle " << i;
    factory->Release();
    ASSERT_EQ(FWReleaseFrameWork(), S_OK);
  }
  EXPECT_TRUE(SettlesTo(ThreadCount, threads)) << ThreadCount() << " threads, expected " << threads;
  EXPECT_TRUE(SettlesTo(FdCount, fds)) << FdCount() << " descriptors, expected " << fds;
}

}  // namespace
