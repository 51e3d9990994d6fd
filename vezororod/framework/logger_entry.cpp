#include "vezororod/framework/logger_entry.h"

#include <mutex>
#include <set>

#include "vezororod/framework/com_ptr.h"
#include "vezororod/framework/framework_log.h"

std::atomic<IWLog*> g_pFrameLog{nullptr};
std::atomic<ILogCenter*> g_zo_log_center{nullptr};
std::atomic<int64_t> g_zo_logger_id_count{0};

namespace {

// Makes each entry point whole against the others.
std::mutex& EntryLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

// Ids registered through FWInitZOLogger2 and not yet released; a name
// registered twice gives its id twice. Guarded by EntryLock.
std::multiset<int64_t>& RegisteredIds() {
  static std::multiset<int64_t>* ids = new std::multiset<int64_t>;
  return *ids;
}

}  // namespace

extern "C" {

HRESULT FWInitExLogger(IComponentFactory* factory, const wchar_t* name, int32_t level, uint32_t mode, IWLog** out) {
  if (factory == nullptr || name == nullptr) return E_FAIL;
  FRAMEWORKSDK::ComPtr<IWLogAllocator> allocator;
  HRESULT hr = factory->QueryInterface(IID_IWLogAllocator, allocator.PutVoid());
  if (FAILED(hr)) return hr;
  if (!allocator) return E_FAIL;
  // The allocator reference goes with the holder, also when Alloc fails.
  return allocator->Alloc(name, level, mode, out);
}

HRESULT FWReleaseExLogger(IWLog* log) {
  if (log != nullptr) log->Release();
  return S_OK;
}

HRESULT FWInitLogger(IComponentFactory* factory, const wchar_t* name, int32_t level, uint32_t mode) {
  std::lock_guard<std::mutex> hold(EntryLock());
  if (g_pFrameLog.load(std::memory_order_acquire) != nullptr) return S_OK;
  IWLog* log = nullptr;
  HRESULT hr = FWInitExLogger(factory, name, level, mode, &log);
  if (FAILED(hr)) return hr;
  g_pFrameLog.store(log, std::memory_order_release);
  return S_OK;
}

HRESULT FWReleaseLogger() {
  std::lock_guard<std::mutex> hold(EntryLock());
  FWReleaseExLogger(g_pFrameLog.exchange(nullptr, std::memory_order_acq_rel));
  return S_OK;
}

HRESULT FWInitZOLogger2(IComponentFactory* factory, const char* name, uint32_t mode, Zorvex::ILogMgr** log_mgr,
                        int64_t* logger_id) {
  if (factory == nullptr || name == nullptr || log_mgr == nullptr || logger_id == nullptr) return E_FAIL;
  std::lock_guard<std::mutex> hold(EntryLock());
  ILogCenter* center = g_zo_log_center.load(std::memory_order_acquire);
  if (center == nullptr) {
    HRESULT hr = factory->QueryInterface(IID_ILogCenter, reinterpret_cast<void**>(&center));
    if (FAILED(hr)) return hr;
    if (center == nullptr) return E_FAIL;
    g_zo_log_center.store(center, std::memory_order_release);
  }
  *log_mgr = center->GetLogMgr();
  *logger_id = center->RegisterLogger(name, mode, Zorvex::LogLevelTrace, nullptr);
  if (*logger_id == 0) {
    *log_mgr = nullptr;
    // The center is let go only when no other logger still needs it for
    // its release; otherwise their FWReleaseZOLogger2 would find nothing to
    // unregister through.
    if (RegisteredIds().empty()) {
      g_zo_log_center.store(nullptr, std::memory_order_release);
      center->Release();
    }
    return E_INVALIDARG;
  }
  RegisteredIds().insert(*logger_id);
  g_zo_logger_id_count.store(static_cast<int64_t>(RegisteredIds().size()), std::memory_order_release);
  return S_OK;
}

HRESULT FWReleaseZOLogger2(int64_t logger_id) {
  std::lock_guard<std::mutex> hold(EntryLock());
  ILogCenter* center = g_zo_log_center.load(std::memory_order_acquire);
  if (center == nullptr) return S_OK;
  if (logger_id != 0) {
    auto it = RegisteredIds().find(logger_id);
    if (it != RegisteredIds().end()) {
      RegisteredIds().erase(it);
      // A name registered twice shares one id: it stays registered while
      // one of its registrations remains.
      if (RegisteredIds().count(logger_id) == 0) center->UnregisterLogger(logger_id);
    }
  }
  g_zo_logger_id_count.store(static_cast<int64_t>(RegisteredIds().size()), std::memory_order_release);
  // One reference was taken by the query; it goes with the last logger.
  if (RegisteredIds().empty()) {
    g_zo_log_center.store(nullptr, std::memory_order_release);
    center->Release();
  }
  return S_OK;
}

int32_t FWForgetZOLoggers(ILogCenter* center) {
  std::lock_guard<std::mutex> hold(EntryLock());
  if (center == nullptr || g_zo_log_center.load(std::memory_order_acquire) != center) return 0;
  const auto forgotten = static_cast<int32_t>(RegisteredIds().size());
  RegisteredIds().clear();
  g_zo_logger_id_count.store(0, std::memory_order_release);
  g_zo_log_center.store(nullptr, std::memory_order_release);
  center->Release();
  return forgotten;
}

HRESULT FWInitZOLogger(IComponentFactory* factory, const char* name, uint32_t mode) {
  if (factory == nullptr || name == nullptr) return E_FAIL;
  Zorvex::ILogMgr* log_mgr = nullptr;
  int64_t logger_id = 0;
  HRESULT hr = FWInitZOLogger2(factory, name, mode, &log_mgr, &logger_id);
  if (hr == S_OK) {
    FRAMEWORKSDK::SetFrameworkLogger(log_mgr, logger_id);
  } else if (hr == E_INVALIDARG) {
    FRAMEWORKSDK::SetFrameworkLogger(nullptr, 0);
  }
  return hr;
}

HRESULT FWReleaseZOLogger() {
  const int64_t logger_id = g_zo_logger_id.load(std::memory_order_acquire);
  // Lines stop going to the logger before it is unregistered.
  FRAMEWORKSDK::SetFrameworkLogger(nullptr, 0);
  return FWReleaseZOLogger2(logger_id);
}

}  // extern "C"
