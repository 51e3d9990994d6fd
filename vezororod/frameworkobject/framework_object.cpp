/*
 * Runs the process's one framework object: it starts the shared services in a fixed order, keeps
 * the table of component modules and creates components out of it. A start passes from
 * FWInitFrameWorkFromPath through InternalInitFrameWork and the function table filled by
 * ZVDll_FrameWork to InitFrameWork, whose steps are in RunStart; a failing step has
 * ReleaseFrameWork undo the earlier ones. Module entries and deferred groups are registered
 * process-wide under g_entry_mutex. Registered entries become modules during the start, deferred
 * groups when CreateComponent first misses one of their classes. g_framework_mutex serializes
 * start and release, while the object's lock_ guards the module table.
 */
#include "vezororod/frameworkobject/framework_object.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>
#include <vector>

#include "baselib/wfile_helpers.h"
#include "baselib/wstring_convert.h"
#include "logging/log_types.h"
#include "vezororod/framework/framework_log.h"
#include "vezororod/framework/logger_entry.h"
#include "vezororod/wnetwork/wnetwork.h"

namespace {

constexpr const char* kFrameworkObjectLog = "frameworkobject";
#define FWO_LOG(...) FW_LOG(Zorvex::LogLevelTrace, kFrameworkObjectLog, __VA_ARGS__)

// These codes have the top bit set, so they are negative as an HRESULT: 0x8007000E reads as
// -2147024882. That is why failure is tested with `< 0` throughout.
constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT kInvalidArg = static_cast<HRESULT>(0x80070057);
constexpr HRESULT kUnexpected = static_cast<HRESULT>(0x8000FFFF);
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005);
constexpr HRESULT kPointer = static_cast<HRESULT>(0x80004003);

// Asked by RunHook ahead of each step of RunStart. A negative answer ends the start there with
// that code, as if the step itself had failed; null lets the steps run.
std::atomic<CFrameWorkObject::StartHook> g_start_hook{nullptr};

// The module entries registered at start, in registration order. The
// system's modules add themselves here as their subsystems land (device,
// recording, media, sharing, file and whiteboard modules, in that order).
std::mutex g_entry_mutex;
// The caller holds g_entry_mutex for as long as it uses the reference. Being a local static, the
// vector is built on first use, so an entry can be added even while other static objects are still
// being initialized.
std::vector<ComponentModuleEntry>& ComponentEntrys() {
  static std::vector<ComponentModuleEntry> entries;
  return entries;
}

// The deferred module groups, under g_entry_mutex; each loads at most once
// per process (its own mutex, taken under a framework's module lock).
struct DeferredGroupState {
  // Filled in before the state is put into the list and not changed afterwards, so it is read
  // without `mutex`; the fields below the mutex are written under it.
  DeferredComponentGroup group;
  std::mutex mutex;
  bool tried = false;
  bool loaded = false;
  std::vector<ComponentModuleEntry> entries;
};
std::vector<std::shared_ptr<DeferredGroupState>>& DeferredGroups() {
  static std::vector<std::shared_ptr<DeferredGroupState>> groups;
  return groups;
}

// With two groups offering the class, the one registered first is taken. The shared pointer keeps
// the state alive after g_entry_mutex is let go, even if the group is removed or replaced
// meanwhile.
std::shared_ptr<DeferredGroupState> FindDeferredGroup(const _GUID& clsid) {
  std::lock_guard<std::mutex> guard(g_entry_mutex);
  for (const auto& state : DeferredGroups()) {
    for (const _GUID& offered : state->group.classes) {
      if (offered == clsid) return state;
    }
  }
  return nullptr;
}

// The group's entries once loaded, else null (the failure logged once).
const std::vector<ComponentModuleEntry>* LoadDeferredGroup(DeferredGroupState& state) {
  std::lock_guard<std::mutex> guard(state.mutex);
  if (!state.tried) {
    state.tried = true;
    std::vector<ComponentModuleEntry> entries;
    std::string error;
    // The load fills a local list that is moved into the state on success, so whatever a failed
    // load had already added is dropped. A group without a load function counts as failed.
    const bool loaded = state.group.load && state.group.load(&entries, &error);
    if (loaded) {
      state.loaded = true;
      state.entries = std::move(entries);
      FWO_LOG("CreateComponent,Loaded module group %s,%zu modules.\n", state.group.name.c_str(),
              state.entries.size());
    } else {
      FW_LOG(Zorvex::LogLevelError, kFrameworkObjectLog,
             "CreateComponent,Module group %s cannot be loaded (%s),its components are not available.\n",
             state.group.name.c_str(), error.empty() ? "no reason given" : error.c_str());
    }
  }
  return state.loaded ? &state.entries : nullptr;
}

// Start and release of the process's one framework run on the caller's
// thread; this keeps two callers from interleaving them.
std::recursive_mutex g_framework_mutex;
CFrameWorkObject* g_pFrameWork = nullptr;
ComponentDll g_FrameWorkDllInterface{};
// Set once InternalInitFrameWork has both a started framework and its factory interface. It is not
// the same as g_pFrameWork being set, which already holds while the start is still running.
bool g_bFrameworkInitialized = false;

// The class is listed here, but its create function refuses with 0x80004005. The one instance is
// made by DllInitFrameWork_FrameWork.
const ComponentTemplate g_ComponentTemplates_FrameWork[] = {
    {"FrameWorkObject", &CLSID_FrameWorkObject, nullptr, &CFrameWorkObject::CreateInstance},
};
// Must equal the number of rows above, since the table is handed on as a bare pointer with this
// count.
constexpr uint32_t g_cComponentTemplates_FrameWork = 1;

HRESULT RunHook(CFrameWorkObject::StartStep step) {
  CFrameWorkObject::StartHook hook = g_start_hook.load();
  return hook != nullptr ? hook(step) : S_OK;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// Paths travel as UTF-8 between the framework's entry points and into the
// loggers: file names on this system are bytes, and UTF-8 keeps every
// character a user can put into a folder name. Any length; false (with an
// empty result) when the text does not convert.
bool WideToUtf8(const wchar_t* text, std::string* out) {
  out->clear();
  if (text == nullptr || text[0] == L'\0') return true;
  // At most four bytes a character, and the terminator.
  std::vector<char> buffer(std::wcslen(text) * 4 + 1, '\0');
  if (WBASELIB::ConvertUnicodeToUtf8(text, buffer.data(), static_cast<int>(buffer.size())) <= 0) return false;
  out->assign(buffer.data());
  return true;
}

// `out` holds at least a terminator on return, also after a failure, so its data() can be passed
// on as a string without a test. The vector can be longer than the text: one character of two
// UTF-8 bytes leaves a buffer of 3 elements, the rest zeros.
bool Utf8ToWide(const char* text, std::vector<wchar_t>* out) {
  out->assign(1, L'\0');
  if (text == nullptr || text[0] == '\0') return true;
  // Never more characters than bytes, and the terminator.
  std::vector<wchar_t> buffer(std::strlen(text) + 1, L'\0');
  if (WBASELIB::ConvertUtf8ToUnicode(text, buffer.data(), static_cast<int>(buffer.size())) <= 0) return false;
  out->swap(buffer);
  return true;
}

}  // namespace

void CFrameWorkObject::SetStartHook(StartHook hook) { g_start_hook.store(hook); }

// The services are members that get this object's owner as their outer unknown, which makes them
// parts of one COM aggregate: a reference taken on a service is counted for the whole, not for the
// member.
CFrameWorkObject::CFrameWorkObject(IUnknown* outer)
    : CFrameUnknown("FrameWorkObject", outer, nullptr),
      addr_config_(this->GetOwner()),
      memory_allocator_(this->GetOwner()),
      log_center_(this->GetOwner()),
      log_allocator_(this->GetOwner()),
      network_(this->GetOwner()),
      config_center_(this->GetOwner()),
      session_manager_(this->GetOwner(), nullptr),
      monitor_agent_(this->GetOwner()),
      timer_manager_(this->GetOwner()),
      user_data_checker_(this->GetOwner()) {}

// Releases again even when a failed InitFrameWork has already done so, or when nothing was
// started, so the release steps have to bear being repeated.
CFrameWorkObject::~CFrameWorkObject() { ReleaseFrameWork(); }

FRAMEWORKSDK::INonDelegatingUnknown* CFrameWorkObject::CreateInstance(IUnknown*, IComponentFactory*,
                                                                      int32_t* result) {
  // The framework object is made only by the framework module's init.
  if (result) *result = kFail;
  return nullptr;
}

// Each cast picks the base that belongs to the id before the type is lost in the void pointer; a
// wrong base would give the caller another interface's function table. One service may answer
// several ids, as timer_manager_ and addr_config_ do. Ids not listed go to the base class.
HRESULT CFrameWorkObject::NonDelegatingQueryInterface(const _GUID& iid, void** out) {
  if (out == nullptr) return kPointer;
  if (iid == IID_IComponentFactory) return GetComponentInterface(Factory(), out);
  if (iid == IID_ITimerAllocator) return GetComponentInterface(static_cast<ITimerAllocator*>(&timer_manager_), out);
  if (iid == IID_IMemoryAllocator) return GetComponentInterface(static_cast<IMemoryAllocator*>(&memory_allocator_), out);
  if (iid == IID_IWNetwork) return GetComponentInterface(static_cast<IWNetwork*>(&network_), out);
  if (iid == IID_ILogCenter) return GetComponentInterface(static_cast<ILogCenter*>(&log_center_), out);
  if (iid == IID_IWLogAllocator) return GetComponentInterface(static_cast<IWLogAllocator*>(&log_allocator_), out);
  if (iid == IID_IIPConfig) return GetComponentInterface(static_cast<IIPConfig*>(&addr_config_), out);
  if (iid == IID_IAddrConfig) return GetComponentInterface(static_cast<IAddrConfig*>(&addr_config_), out);
  if (iid == IID_IConfigCenter) return GetComponentInterface(static_cast<IConfigCenter*>(&config_center_), out);
  if (iid == IID_ISessionManager) return GetComponentInterface(static_cast<ISessionManager*>(&session_manager_), out);
  if (iid == IID_ISessionManager2) {
    return GetComponentInterface(static_cast<ISessionManager2*>(&session_manager_), out);
  }
  if (iid == IID_IMonitorAgent) return GetComponentInterface(static_cast<IMonitorAgent*>(&monitor_agent_), out);
  if (iid == IID_IZoTimerManager) return GetComponentInterface(static_cast<IZoTimerManager*>(&timer_manager_), out);
  if (iid == IID_IUserDataCheckerAgent) {
    return GetComponentInterface(static_cast<IUserDataCheckerAgent*>(&user_data_checker_), out);
  }
  return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
}

uint32_t CFrameWorkObject::NonDelegatingRelease() {
  // The object lives until FWReleaseFrameWork, whatever its count: the count
  // only stops at 0. It is changed without the framework's lock, as AddRef
  // changes it: a load and a store under the lock could lose an AddRef made
  // in between, and modules let go of the framework's services while holding
  // locks of their own that they also take while the framework, holding its
  // lock, creates their components.
  int32_t count = m_cRef.load(std::memory_order_relaxed);
  // A failed exchange reloads `count`, so the test for above 0 is made anew on the current value.
  // From 1 the loop stores 0 and reports 0; from 0 it stores nothing and reports 0 as well.
  while (count > 0 && !m_cRef.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel,
                                                    std::memory_order_relaxed)) {
  }
  return ReportedCount(count > 0 ? count - 1 : count);
}

// lock_ is held through the module's own create call because `module` points into modules_, which
// FreeAllComponentDll empties under the same lock. A component is therefore built with the lock
// held. The second lookup is needed since a group may load without its modules offering the class.
// A class nobody offers gives 0x80004005.
HRESULT CFrameWorkObject::CreateComponent(const _GUID& clsid, const _GUID& iid, IUnknown* outer, void** out) {
  WBASELIB::WAutoLock guard(&lock_);
  const FRAMEWORKSDK::ComponentModule* module = GetDllObject(clsid);
  if (module == nullptr && LoadDeferredModules(clsid)) module = GetDllObject(clsid);
  if (module == nullptr) return kFail;
  return module->CreateComponent(clsid, iid, outer, Factory(), out);
}

// Called with lock_ held, which TryLoadComponentDll then takes again on the same thread, so lock_
// must allow its holder to re-enter. Returns true when the group added at least one module.
bool CFrameWorkObject::LoadDeferredModules(const _GUID& clsid) {
  std::shared_ptr<DeferredGroupState> state = FindDeferredGroup(clsid);
  if (!state) return false;
  for (const auto& taken : deferred_taken_) {
    if (taken.get() == state.get()) return false;
  }
  // Noted before the load, so this framework asks a group once whatever the outcome, and a request
  // for one of its classes made during the load returns false instead of recursing. States are
  // compared by address, so a group registered anew under the same name counts as a new one.
  deferred_taken_.push_back(state);
  const std::vector<ComponentModuleEntry>* entries = LoadDeferredGroup(*state);
  if (entries == nullptr) return false;
  const size_t before = modules_.size();
  for (ComponentModuleEntry entry : *entries) TryLoadComponentDll(entry);
  // Modules that TryLoadComponentDll refuses do not count: with 12 modules before and all 3 of the
  // group refused, the size is still 12 and the answer is false.
  return modules_.size() > before;
}

// Covers the modules loaded so far; a deferred group not yet loaded is not listed and not loaded
// for it. The callback runs under lock_ and must not cause modules to be loaded, since that would
// grow modules_ while the loops walk it.
HRESULT CFrameWorkObject::EnumCategory(const _GUID& category, EnumCategoryCallback callback, uint64_t user) {
  if (callback == nullptr) return kPointer;
  WBASELIB::WAutoLock guard(&lock_);
  for (const auto& module : modules_) {
    for (const FRAMEWORKSDK::CompnentGuid& entry : module->classes()) {
      if (entry.category == category) callback(category, entry.clsid, user);
    }
  }
  return S_OK;
}

size_t CFrameWorkObject::GetModuleCount() {
  WBASELIB::WAutoLock guard(&lock_);
  return modules_.size();
}

// The caller holds lock_ for as long as it uses the pointer. When several modules offer the class,
// the one loaded first is taken.
const FRAMEWORKSDK::ComponentModule* CFrameWorkObject::GetDllObject(const _GUID& clsid) {
  for (const auto& module : modules_) {
    if (module->Offers(clsid)) return module.get();
  }
  return nullptr;
}

void CFrameWorkObject::LoadComponentEntrys() {
  std::vector<ComponentModuleEntry> entries;
  {
    // The list is copied so that the entries run without g_entry_mutex, which is not recursive: a
    // module that calls FWAddComponentEntry from its entry would otherwise block on itself.
    std::lock_guard<std::mutex> guard(g_entry_mutex);
    entries = ComponentEntrys();
  }
  for (ComponentModuleEntry entry : entries) TryLoadComponentDll(entry);
}

// The entry is called first with a local table, just to compare the version, and handed to
// ComponentModule::Load if it matches, so a module's entry must bear being called more than once.
// A refused module is left out and the start goes on without it. lock_ is taken for the append
// alone.
void CFrameWorkObject::TryLoadComponentDll(ComponentModuleEntry entry) {
  ComponentDll dll{};
  dll.size = kComponentDllSize;
  if (entry(&dll) < 0) {
    FWO_LOG("TryLoadComponentDll,Call function failed.\n");
    return;
  }
  uint32_t version = 0, second = 0, third = 0;
  if (dll.GetInfo == nullptr || dll.GetInfo(&version, &second, &third) < 0 || version != kComponentModuleVersion) {
    // Also reached when the module has no GetInfo or its call fails; the version printed is then 0
    // unless the call had set it.
    FWO_LOG("TryLoadComponentDll,Version mismatch,Version = %u.\n", version);
    return;
  }
  std::unique_ptr<FRAMEWORKSDK::ComponentModule> module;
  if (FRAMEWORKSDK::ComponentModule::Load(entry, &module) < 0 || !module) return;
  WBASELIB::WAutoLock guard(&lock_);
  modules_.push_back(std::move(module));
}

// The table is swapped out under the lock and the modules are asked without it, so a module may
// take its own locks here without nesting them inside lock_. The modules are destroyed when the
// local vector goes, after the last of them has been asked.
void CFrameWorkObject::FreeAllComponentDll() {
  std::vector<std::unique_ptr<FRAMEWORKSDK::ComponentModule>> modules;
  {
    WBASELIB::WAutoLock guard(&lock_);
    modules.swap(modules_);
  }
  // A module's unload check is where it lets go of what it took from the
  // framework (the configuration center, its logger); asked here, before
  // those go, a module whose objects are all gone never outlives them.
  for (const auto& module : modules)
    if (module->table().CanUnloadNow != nullptr) module->table().CanUnloadNow();
}

// On a framework that is already running the arguments are ignored and the answer is 0. A null
// `search` is refused before anything has started, so that path needs no release.
HRESULT CFrameWorkObject::InitFrameWork(BOOL server, const wchar_t* search, const wchar_t* log_folder) {
  if (initialized_) return S_OK;
  if (search == nullptr) return kInvalidArg;
  HRESULT result = RunStart(server, log_folder);
  if (result < 0) {
    // Leave nothing of a failed start running: no threads, sockets or
    // loggers.
    FWO_LOG("InitFrameWork::Start failed,result = 0x%08x,releasing what was started.\n",
            static_cast<uint32_t>(result));
    ReleaseFrameWork();
  }
  return result;
}

// Each step relies on what came before: the log center precedes the loggers, and those precede the
// parts that report through them. A negative result leaves earlier steps running; InitFrameWork
// does the cleaning up.
HRESULT CFrameWorkObject::RunStart(BOOL server, const wchar_t* log_folder) {
  HRESULT hook;
  // The loggers hold their folder in a fixed field; a folder that does not
  // fit is refused whole, with a line saying so, rather than cut into a
  // folder nobody named. The logs then go to the data folder.
  std::string folder;
  const char* refused = nullptr;
  if (!WideToUtf8(log_folder, &folder)) {
    refused = "is not valid text";
  } else if (Zorvex::LoggerParam probe; !probe.SetFolder(folder)) {
    refused = "is too long for the loggers";
  }
  const bool folder_refused = refused != nullptr;
  // Kept for the error line, which has to wait until the framework's logger exists. A folder that
  // did not convert is already empty here and shows as 0 bytes; one that is too long shows its
  // full text and length.
  const std::string refused_folder = folder_refused ? folder : std::string();
  if (folder_refused) folder.clear();

  if ((hook = RunHook(StartStep::kLogCenter)) < 0) return hook;
  const std::string config = DefaultLogConfigPath();
  log_center_.Init(config.c_str(), folder.c_str(), server != 0);

  if ((hook = RunHook(StartStep::kFrameworkLogger)) < 0) return hook;
  HRESULT result = FWInitZOLogger(Factory(), "VezorOrod", 1);
  if (result < 0) return result;
  FWO_LOG("InitFrameWork::Started log center,config = %s.\n", config.c_str());
  if (folder_refused) {
    FW_LOG(Zorvex::LogLevelError, kFrameworkObjectLog, "InitFrameWork::Log folder %s (%zu bytes) %s,not used.\n",
           refused_folder.c_str(), refused_folder.size(), refused);
  }

  if ((hook = RunHook(StartStep::kLogAllocator)) < 0) return hook;
  log_allocator_.InitAllocator(server != 0);
  if (!folder_refused) log_allocator_.SetLogPath(log_folder);
  FWO_LOG("InitFrameWork::Finish init log allocator.\n");

  if ((hook = RunHook(StartStep::kModules)) < 0) return hook;
  LoadComponentEntrys();
  FWO_LOG("InitFrameWork::Finish load components.\n");

  if ((hook = RunHook(StartStep::kMemoryPools)) < 0) return hook;
  if (!memory_allocator_.Init2(128, 8388608, 10)) return kOutOfMemory;
  FWO_LOG("InitFrameWork::Finish init memory allocator.\n");

  if ((hook = RunHook(StartStep::kNetworkLogger)) < 0) return hook;
  // Registered and handed over before InitNetwork, so the network layer has its logger from the
  // start. The id is kept because ReleaseFrameWork needs it to unregister.
  network_logger_id_ = log_center_.RegisterLogger("Network", 1, Zorvex::LogLevelTrace, nullptr);
  WNET_SetLogLevel(Zorvex::LogLevelTrace);
  WNET_SetLogInfo(log_center_.GetLogMgr(), network_logger_id_);

  if ((hook = RunHook(StartStep::kNetwork)) < 0) return hook;
  const uint32_t sockets = server ? kServerSockets : kClientSockets;
  if (!network_.InitNetwork(TRUE, TRUE, sockets, sockets, folder.c_str())) return kUnexpected;
  tcp_sockets_ = udp_sockets_ = sockets;
  FWO_LOG("InitFrameWork::Finish init network,runserver = %d.\n", static_cast<int>(server));
  FWO_LOG("InitFrameWork::Socket layer holds %u TCP and %u UDP sockets.\n", tcp_sockets_, udp_sockets_);

  if ((hook = RunHook(StartStep::kAddressList)) < 0) return hook;
  // A read rebuilds the list from the system's interfaces.
  char addresses[1024];
  if (addr_config_.GetIPList(addresses, sizeof(addresses)) < 0) return kUnexpected;
  FWO_LOG("InitFrameWork::Finish init IPList.\n");

  if ((hook = RunHook(StartStep::kTimers)) < 0) return hook;
  if (!timer_manager_.Start()) return kUnexpected;
  FWO_LOG("InitFrameWork::Started timer thread.\n");

  if ((hook = RunHook(StartStep::kSessionManager)) < 0) return hook;
  result = session_manager_.Start(Factory(), server);
  if (result < 0) return result;

  if ((hook = RunHook(StartStep::kMonitorAgent)) < 0) return hook;
  monitor_agent_.SetConfig(Factory());

  // Set last, so a start that failed part way can be tried again. The value returned is the
  // session manager's, which may be any non-negative code, so callers test for `< 0` rather than
  // for S_OK.
  initialized_ = true;
  FWO_LOG("InitFrameWork::Framework init success.\n");
  return result;
}

// Takes the parts down largely in reverse order of their start, with logging near the end so that
// the earlier steps can still report. It runs after a failed start and again from the destructor,
// and so also meets parts that were not started.
HRESULT CFrameWorkObject::ReleaseFrameWork() {
  initialized_ = false;
  monitor_agent_.Stop();
  FWO_LOG("ReleaseFrameWork::Stopped monitor agent.\n");
  session_manager_.Stop();
  FWO_LOG("ReleaseFrameWork::Stopped session manager.\n");

  const int64_t network_logger = network_logger_id_;
  // The network layer loses its logger before the id is unregistered, so it cannot write under an
  // id the log center has forgotten.
  WNET_SetLogInfo(nullptr, 0);
  network_logger_id_ = 0;
  if (network_logger != 0) log_center_.UnregisterLogger(network_logger);
  network_.ReleaseNetwork();
  FWO_LOG("ReleaseFrameWork::Released network.\n");

  timer_manager_.Stop();
  FWO_LOG("ReleaseFrameWork::Stopped timer thread.\n");
  memory_allocator_.Clear();
  FWO_LOG("ReleaseFrameWork::cleared memory.\n");
  FreeAllComponentDll();
  FWO_LOG("ReleaseFrameWork::freed all components.\n");
  // Written ahead of the act it reports, because the next call takes away the logger this line
  // goes through.
  FWO_LOG("ReleaseFrameWork::released log center.\n");
  // The framework's own logger goes first; whatever a module left
  // registered is forgotten with it, so nothing keeps a pointer to this log
  // center once it is gone.
  FWReleaseZOLogger();
  if (const int32_t left = FWForgetZOLoggers(&log_center_); left > 0) {
    // Goes to standard error because the framework's own logger has just been released.
    std::fprintf(stderr, "ReleaseFrameWork: %d module logger(s) were still registered\n", static_cast<int>(left));
  }
  log_center_.Uninit();
  log_allocator_.ReleaseAllocator();
  FWReleaseLogger();
  return S_OK;
}

// ---- the framework module ---------------------------------------------------

extern "C" HRESULT DllCreateComponent_FrameWork(const _GUID& clsid, const _GUID& iid, IUnknown* outer,
                                                IComponentFactory* factory, void** out) {
  return CPDllCreateComponent2(clsid, iid, outer, factory, out, g_ComponentTemplates_FrameWork,
                               g_cComponentTemplates_FrameWork);
}

namespace {
HRESULT FrameWorkGetInfo(uint32_t* version, uint32_t* second, uint32_t* third) {
  return FRAMEWORKSDK::FillModuleInfo(version, second, third);
}
HRESULT FrameWorkGetObject(const ComponentTemplate** table, uint32_t* count) {
  return FRAMEWORKSDK::FillComponentTable(g_ComponentTemplates_FrameWork, g_cComponentTemplates_FrameWork, table,
                                          count);
}
HRESULT FrameWorkCanUnload() { return CPDllCanUnloadNow(); }
}  // namespace

extern "C" HRESULT ZVDll_FrameWork(ComponentDll* dll) {
  HRESULT result = FRAMEWORKSDK::FillComponentDll(dll, kFrameWorkDllSize, FrameWorkGetInfo, FrameWorkGetObject,
                                                  FrameWorkCanUnload, DllCreateComponent_FrameWork);
  // The three framework functions are filled in after the common part has succeeded, so a refused
  // table gets none of them.
  if (result < 0) return result;
  dll->InitFrameWork = DllInitFrameWork_FrameWork;
  dll->ReleaseFrameWork = DllReleaseFrameWork_FrameWork;
  dll->GetInterface = DllGetInterface_FrameWork;
  return S_OK;
}

extern "C" HRESULT DllInitFrameWork_FrameWork(BOOL server, const wchar_t* search, const wchar_t* log_folder) {
  std::lock_guard<std::recursive_mutex> guard(g_framework_mutex);
  if (g_pFrameWork != nullptr) return S_OK;
  auto* object = new (std::nothrow) CFrameWorkObject(nullptr);
  if (object == nullptr) return kOutOfMemory;
  // Published before the start, so that calls made on this thread while it runs, such as
  // DllGetInterface_FrameWork, find the object. Other threads wait on the mutex until the start
  // has ended either way.
  g_pFrameWork = object;
  HRESULT result = object->InitFrameWork(server, search, log_folder);
  if (result < 0) {
    // The failed start released what it had started; drop the object too
    // so that a later start begins afresh.
    g_pFrameWork = nullptr;
    delete object;
  }
  return result;
}

// The pointer is cleared before the delete, so a query made on this thread during the teardown
// gets 0x8000FFFF instead of a half-destroyed object. Without a framework the delete of null does
// nothing and the answer is still 0.
extern "C" HRESULT DllReleaseFrameWork_FrameWork() {
  std::lock_guard<std::recursive_mutex> guard(g_framework_mutex);
  CFrameWorkObject* object = g_pFrameWork;
  g_pFrameWork = nullptr;
  delete object;
  return S_OK;
}

extern "C" HRESULT DllGetInterface_FrameWork(const _GUID& iid, void** out) {
  std::lock_guard<std::recursive_mutex> guard(g_framework_mutex);
  if (g_pFrameWork == nullptr) return kUnexpected;
  return g_pFrameWork->NonDelegatingQueryInterface(iid, out);
}

extern "C" HRESULT InternalInitFrameWork(BOOL server, const char* search, const char* log_folder,
                                         IComponentFactory** out) {
  std::lock_guard<std::recursive_mutex> guard(g_framework_mutex);
  if (g_bFrameworkInitialized) return S_OK;
  std::memset(&g_FrameWorkDllInterface, 0, sizeof(g_FrameWorkDllInterface));
  g_FrameWorkDllInterface.size = kFrameWorkDllSize;
  HRESULT result = ZVDll_FrameWork(&g_FrameWorkDllInterface);
  if (result < 0) return result;

  std::vector<wchar_t> wide_search;
  std::vector<wchar_t> wide_folder;
  // A text that does not convert leaves a lone terminator, so data() below is then an empty string
  // and the start goes on without that text.
  Utf8ToWide(search, &wide_search);
  if (!Utf8ToWide(log_folder, &wide_folder)) {
    FW_LOG(Zorvex::LogLevelError, kFrameworkObjectLog, "InitFrameWork::Log folder is not UTF-8,not used.\n");
  }

  result = g_FrameWorkDllInterface.InitFrameWork(server, wide_search.data(), wide_folder.data());
  if (result < 0) return result;
  result = g_FrameWorkDllInterface.GetInterface(IID_IComponentFactory, reinterpret_cast<void**>(out));
  // The framework is already running here, so it has to be released or a failed call would leave
  // it behind. A null `out` also ends here: the query answers 0x80004003 and the start is undone.
  if (result < 0) {
    g_FrameWorkDllInterface.ReleaseFrameWork();
    return result;
  }
  g_bFrameworkInitialized = true;
  return result;
}

extern "C" HRESULT FWInitFrameWorkFromPath(BOOL server, const wchar_t* search, const wchar_t* log_folder,
                                           IComponentFactory** out) {
  if (out == nullptr) return kPointer;
  std::lock_guard<std::recursive_mutex> guard(g_framework_mutex);
  if (g_bFrameworkInitialized) return S_OK;
  std::string folder;
  if (!WideToUtf8(log_folder, &folder)) {
    FW_LOG(Zorvex::LogLevelError, kFrameworkObjectLog, "InitFrameWork::Log folder is not valid text,not used.\n");
  }
  // A folder that does not exist is dropped rather than created, and the logs go to the data
  // folder as if none had been given. An empty name counts as not existing.
  if (!PathExists(folder)) folder.clear();
  std::string text = WBASELIB::GetModulePath(nullptr);
  text += ";";
  std::string extra;
  // The caller's text follows the module path and a semicolon: "/opt/app" and "/extra" give
  // "/opt/app;/extra". If it does not convert, the module path is passed alone.
  if (WideToUtf8(search, &extra)) text += extra;
  return InternalInitFrameWork(server, text.c_str(), folder.c_str(), out);
}

extern "C" HRESULT FWReleaseFrameWork() {
  std::lock_guard<std::recursive_mutex> guard(g_framework_mutex);
  if (g_bFrameworkInitialized && g_FrameWorkDllInterface.ReleaseFrameWork != nullptr) {
    g_FrameWorkDllInterface.ReleaseFrameWork();
  }
  g_bFrameworkInitialized = false;
  return S_OK;
}

extern "C" void FWAddComponentEntry(ComponentModuleEntry entry) {
  if (entry == nullptr) return;
  std::lock_guard<std::mutex> guard(g_entry_mutex);
  auto& entries = ComponentEntrys();
  // An entry already in the list is not added twice, so its module is not loaded twice at start. A
  // framework that is already running took its copy earlier and does not see the addition.
  if (std::find(entries.begin(), entries.end(), entry) == entries.end()) entries.push_back(entry);
}

extern "C" void FWRemoveComponentEntry(ComponentModuleEntry entry) {
  std::lock_guard<std::mutex> guard(g_entry_mutex);
  auto& entries = ComponentEntrys();
  entries.erase(std::remove(entries.begin(), entries.end(), entry), entries.end());
}

// A group replaces an earlier one of the same name. Its state is fresh, so a load that failed
// before can be tried again. The old state lives on while a framework still holds it in
// deferred_taken_.
void FWAddDeferredComponentGroup(DeferredComponentGroup group) {
  auto state = std::make_shared<DeferredGroupState>();
  state->group = std::move(group);
  std::lock_guard<std::mutex> guard(g_entry_mutex);
  auto& groups = DeferredGroups();
  groups.erase(std::remove_if(groups.begin(), groups.end(),
                              [&](const auto& old) { return old->group.name == state->group.name; }),
               groups.end());
  groups.push_back(std::move(state));
}

void FWRemoveDeferredComponentGroups() {
  std::lock_guard<std::mutex> guard(g_entry_mutex);
  DeferredGroups().clear();
}

// The lock covers reading the pointer, not its use: the caller must be done with the object before
// the framework is released. Null when there is no framework; during a start it is already set.
CFrameWorkObject* FWGetFrameWorkObject() {
  std::lock_guard<std::recursive_mutex> guard(g_framework_mutex);
  return g_pFrameWork;
}
