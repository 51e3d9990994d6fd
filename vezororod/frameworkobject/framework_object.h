// The framework object (CFrameWorkObject): the process's one component
// factory and the owner of the built-in services. It holds every service by
// value (each aggregated under itself), starts them in a fixed order when
// the framework is initialised, stops them in the reverse order when it is
// released, registers the component modules that exist, creates components
// by class id from the modules' tables and answers the fourteen service
// interface ids.
//
// Start order: log center ("LogConfig.xml" in the data folder), the
// framework logger "VezorOrod", the legacy log allocator, the component
// modules, the memory pools, the "Network" logger, the socket layer, the
// local address list, the framework timer thread, the session manager; the
// monitor agent is only given the factory. Release: monitor agent, session
// manager, socket layer (and its logger), timer thread, memory pools,
// modules, log center, legacy log allocator, framework loggers. A start that
// fails at any step releases everything it had started before returning.
//
// Ownership: FWInitFrameWorkFromPath creates the one object and hands out
// its IComponentFactory; references taken on it or on any service interface
// never end it: only FWReleaseFrameWork does. Threads: start and release on
// the thread that calls the C entry points; CreateComponent, EnumCategory
// and queries from any thread (the module list has its own recursive lock,
// held while a module creates a component, so a component may create others
// from its construction on the same thread). Every service guards itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "baselib/wlock.h"
#include "vezororod/framework/addr_config.h"
#include "vezororod/framework/component_dll.h"
#include "vezororod/framework/config_center.h"
#include "vezororod/framework/log_center.h"
#include "vezororod/framework/memory_allocator.h"
#include "vezororod/framework/timer_manager.h"
#include "vezororod/framework/user_data_checker.h"
#include "vezororod/framework/wlog_allocator.h"
#include "vezororod/frameworkobject/monitor_agent.h"
#include "vezororod/sessionmanager/wsession_manager.h"
#include "vezororod/wnetwork/fw_network.h"

// {ab7da4aa-3107-4347-a257-a4dcefb66580}
inline constexpr _GUID CLSID_FrameWorkObject = {
    0xab7da4aa, 0x3107, 0x4347, {0xa2, 0x57, 0xa4, 0xdc, 0xef, 0xb6, 0x65, 0x80}};

class CFrameWorkObject : public FRAMEWORKSDK::CFrameUnknown, public IComponentFactory {
 public:
  // The steps of the start, in order; a test hook may fail any of them.
  enum class StartStep {
    kLogCenter,
    kFrameworkLogger,
    kLogAllocator,
    kModules,
    kMemoryPools,
    kNetworkLogger,
    kNetwork,
    kAddressList,
    kTimers,
    kSessionManager,
    kMonitorAgent,
  };
  static constexpr int kStartStepCount = 11;
  // Called before each step with the step; a negative result fails the
  // step with that result. Tests only; null (the default) means none.
  using StartHook = HRESULT (*)(StartStep step);
  static void SetStartHook(StartHook hook);

  // Socket counts asked of the socket layer.
  static constexpr uint32_t kClientSockets = 1000;
  static constexpr uint32_t kServerSockets = 10000;

  // `outer` null when the framework module creates it.
  explicit CFrameWorkObject(IUnknown* outer);
  // Runs ReleaseFrameWork, then the members go in reverse order.
  ~CFrameWorkObject() override;
  CFrameWorkObject(const CFrameWorkObject&) = delete;
  CFrameWorkObject& operator=(const CFrameWorkObject&) = delete;

  DECLARE_FRAME_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override;
  // Counts down but never deletes the object; never below 1.
  uint32_t NonDelegatingRelease() override;

  HRESULT CreateComponent(const _GUID& clsid, const _GUID& iid, IUnknown* outer, void** out) override;
  HRESULT EnumCategory(const _GUID& category, EnumCategoryCallback callback, uint64_t user) override;

  // The start: 0 (also when already initialised), 0x80070057 for a null
  // search text, else the failing step's result after everything started
  // before it was released again.
  HRESULT InitFrameWork(BOOL server, const wchar_t* search, const wchar_t* log_folder);
  // The stop; every step runs whatever happened at the start. 0.
  HRESULT ReleaseFrameWork();

  bool IsInitialized() const { return initialized_; }
  // Socket counts the last start asked for (0 before).
  uint32_t GetTcpSockets() const { return tcp_sockets_; }
  uint32_t GetUdpSockets() const { return udp_sockets_; }
  size_t GetModuleCount();

  // The built-in services, for the process's own wiring and tests.
  MonitorAgent& monitor_agent() { return monitor_agent_; }
  TimerManager& timer_manager() { return timer_manager_; }
  LogCenter& log_center() { return log_center_; }

  static FRAMEWORKSDK::INonDelegatingUnknown* CreateInstance(IUnknown* outer, IComponentFactory* factory,
                                                             int32_t* result);

 private:
  HRESULT RunStart(BOOL server, const wchar_t* log_folder);
  void LoadComponentEntrys();
  void TryLoadComponentDll(ComponentModuleEntry entry);
  // Brings in the deferred group offering `clsid` (see
  // FWAddDeferredComponentGroup) unless this framework already took it;
  // true when modules were registered. With lock_ held.
  bool LoadDeferredModules(const _GUID& clsid);
  const FRAMEWORKSDK::ComponentModule* GetDllObject(const _GUID& clsid);
  void FreeAllComponentDll();
  IComponentFactory* Factory() { return static_cast<IComponentFactory*>(this); }

  std::vector<std::unique_ptr<FRAMEWORKSDK::ComponentModule>> modules_;
  // The deferred groups this framework has asked for, loaded or not.
  std::vector<std::shared_ptr<const void>> deferred_taken_;
  WBASELIB::WLock lock_;
  CAddrConfig addr_config_;
  CMemoryAllocator memory_allocator_;
  LogCenter log_center_;
  WLogAllocator log_allocator_;
  CFWNetwork network_;
  CConfigCenter config_center_;
  CWSessionManager session_manager_;
  MonitorAgent monitor_agent_;
  TimerManager timer_manager_;
  CUserDataCheckerAgent user_data_checker_;
  bool initialized_ = false;
  // The "Network" logger's id while the socket layer writes through it.
  int64_t network_logger_id_ = 0;
  uint32_t tcp_sockets_ = 0;
  uint32_t udp_sockets_ = 0;
};

extern "C" {
// Starts the framework (see CFrameWorkObject) and hands out its factory
// with one reference. `search` (extra module search path) and `log_folder`
// may be null; a log folder that does not exist counts as none. A second
// call after a successful one returns 0 and leaves *out untouched. A failed
// start leaves nothing running and no framework object: a later call may
// try again.
HRESULT FWInitFrameWorkFromPath(BOOL server, const wchar_t* search, const wchar_t* log_folder,
                                IComponentFactory** out);
// Stops the framework and deletes the object; 0. Does nothing without a
// successful start.
HRESULT FWReleaseFrameWork();
HRESULT InternalInitFrameWork(BOOL server, const char* search, const char* log_folder, IComponentFactory** out);

// The framework module's entry table (size kFrameWorkDllSize).
HRESULT ZVDll_FrameWork(ComponentDll* dll);
HRESULT DllInitFrameWork_FrameWork(BOOL server, const wchar_t* search, const wchar_t* log_folder);
HRESULT DllReleaseFrameWork_FrameWork();
HRESULT DllGetInterface_FrameWork(const _GUID& iid, void** out);
HRESULT DllCreateComponent_FrameWork(const _GUID& clsid, const _GUID& iid, IUnknown* outer,
                                     IComponentFactory* factory, void** out);

// The module registry: a component module adds its entry (ZVDll_<Module>)
// once its subsystem exists, before the framework starts; the framework
// registers the entries at its next start, in the order they were added.
// Adding an entry twice keeps the first place. Any thread.
void FWAddComponentEntry(ComponentModuleEntry entry);
void FWRemoveComponentEntry(ComponentModuleEntry entry);
}

// The framework object of a started (or half-started) framework; null
// otherwise. For the process's own wiring and tests.
CFrameWorkObject* FWGetFrameWorkObject();

// A group of component modules kept out of the process until one of its
// classes is first created, so that what they link (codecs, sound and
// screen libraries) costs nothing before a meeting needs it. `classes`
// names every class the group's modules offer; `load` brings the modules in
// (e.g. from a shared library) and answers their entries, or false with a
// reason. The framework calls `load` at most once per process, on the
// thread of the first CreateComponent for one of the classes and under the
// module list's lock; its entries are registered in each framework started
// afterwards when one of the classes is asked for. A failed load is logged
// once (error level, with the group's name and the reason) and those
// classes then answer 0x80004005 like any class nobody offers.
struct DeferredComponentGroup {
  std::string name;
  std::vector<_GUID> classes;
  std::function<bool(std::vector<ComponentModuleEntry>* entries, std::string* error)> load;
};
// Any thread; a group whose name is already registered is replaced.
void FWAddDeferredComponentGroup(DeferredComponentGroup group);
// Forgets every deferred group (tests).
void FWRemoveDeferredComponentGroups();
