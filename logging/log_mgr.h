// The log manager: the process-wide registry of loggers (see ILogMgr), and
// the thread that removes old day folders of log files.
//
// One instance per process is made by InitZOLog and destroyed by
// UninitZOLog; tests make their own with a folder of their own. The manager
// owns its logger objects (pooled; a logger object outlives its
// registration and serves later loggers) and the fixed writers they make;
// writers attached by id or name stay owned by the caller.
//
// The clean-up thread looks at "<folder>/log/" once when it starts and then
// once per scan interval (an hour), measured on the monotonic clock; it
// removes day folders ("YYYY-MM-DD...") at least the save days old by the
// local calendar (the platform table's), and only real folders directly
// inside that log folder.
//
// Threads: every ILogMgr operation from any thread. GetLogLevel and WriteLog
// find a logger without taking the lock (a table read under a sequence
// counter), so a suppressed line costs a few nanoseconds and loggers do not
// contend with each other. Registration and writer changes take the
// manager's lock and then a logger's lock (that order, never the other).
// The manager must outlive every thread that writes through it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "baselib/welement_allocator.h"
#include "baselib/wlock.h"
#include "baselib/wthread.h"
#include "logging/ilog_mgr.h"
#include "logging/logger.h"

namespace Zorvex {

class LogMgr : public ILogMgr, public WBASELIB::WThread {
 public:
  static constexpr uint32_t kMaxLoggers = 1024;
  static constexpr uint32_t kDefaultSaveDays = 30;
  static constexpr uint32_t kMaxIdentityBytes = 511;
  // The clean-up looks at the day folders once an hour. Its thread sleeps
  // until then, at most a wake interval at a time; a change of intervals
  // and the stop wake it at once.
  static constexpr uint32_t kCleanupScanMs = 3600u * 1000u;
  static constexpr uint32_t kCleanupWakeMs = 60u * 1000u;

  // `folder` holds the "log/" folder that is cleaned up; null or empty means
  // the platform table's module path (the program's data folder). Starts the
  // clean-up thread, whose first pass runs at once.
  explicit LogMgr(const char* folder = nullptr, uint32_t scan_interval_ms = kCleanupScanMs,
                  uint32_t wake_interval_ms = kCleanupWakeMs);
  // Stops the clean-up thread, then every logger (each writes its queued
  // lines first).
  ~LogMgr() override;
  LogMgr(const LogMgr&) = delete;
  LogMgr& operator=(const LogMgr&) = delete;

  int64_t RegisterLogger(const LoggerParam& param, LogLevel level) override;
  void UnregisterLogger(int64_t id) override;
  bool AddLogWriter(int64_t id, ILogWriter* writer) override;
  bool RemoveLogWriter(int64_t id, ILogWriter* writer) override;
  bool AddLogWriter(const char* name, ILogWriter* writer) override;
  bool RemoveLogWriter(const char* name, ILogWriter* writer) override;
  void WriteLog(int64_t id, const char* text, uint32_t length, LogLevel level) override;
  void SetLogLevel(int64_t id, LogLevel level) override;
  LogLevel GetLogLevel(int64_t id) override;
  void SetLogSaveDays(uint32_t days) override;
  ILogMessage* CreateLogMsg(int64_t id, LogLevel level, const char* file, uint32_t line) override;
  void SetGlobalIdentity(const char* text) override;
  ILogger* AllocLogger(const LoggerParam& param) override;
  void FreeLogger(ILogger* logger) override;

  // The process's manager, made on first use with the data folder.
  static LogMgr* GetInstance();
  // Deletes the process's manager, if any.
  static void ReleaseInstance();

  // Null for a null name, id 0 or when absent.
  ILogger* GetLoggerByName(const char* name);
  ILogger* GetLoggerByID(int64_t id);
  // Attach a writer to a name for every logger registered under it.
  void AddLogWriterToSet(const char* name, ILogWriter* writer);
  void RemoveLogWriterFromSet(const char* name, ILogWriter* writer);

  uint32_t GetLogSaveDays() const { return save_days_.load(std::memory_order_relaxed); }
  // The identity printed at the start of every line ("" unless set). The
  // text stays valid as long as the manager.
  const char* GetGlobalIdentity() const { return identity_.load(std::memory_order_acquire); }
  // Registered loggers.
  size_t LoggerCount();

  // "<folder>/log/", the folder the clean-up looks into.
  const std::string& LogFolder() const { return log_folder_; }
  // Changes the clean-up's intervals; takes effect at once.
  void SetCleanupIntervals(uint32_t scan_interval_ms, uint32_t wake_interval_ms);
  // Clean-up passes finished so far.
  uint64_t CleanupPasses() const { return cleanup_passes_.load(std::memory_order_acquire); }
  // One clean-up pass at `now` (seconds since the epoch), on the calling
  // thread: removes each real folder directly inside LogFolder() whose name
  // starts with a date at least the save days (and at least one day) before
  // now's local date. Names that are not dates, later dates and anything
  // that is not a real folder are left alone; paths are never cut to fit.
  void RemoveOldLogFolders(double now);

  int ThreadProcEx() override;

 private:
  // The clean-up thread's message: the intervals changed.
  static constexpr uint32_t kIntervalsChanged = 200;

  // Id -> (level, logger) for the lock-free readers. Written under the
  // manager's lock; each change bumps a sequence counter to odd and back to
  // even, and a reader that saw it move (or odd) reads again.
  class LoggerTable {
   public:
    enum class Result { kFound, kAbsent, kBusy };
    Result Find(int64_t id, int32_t* level, ILogger** logger) const;
    void Insert(int64_t id, int32_t level, ILogger* logger);
    void SetLevel(int64_t id, int32_t level);
    void Erase(int64_t id);

   private:
    // Twice the most loggers there can be: probes stay short.
    static constexpr uint32_t kSlots = 2 * kMaxLoggers;
    struct Slot {
      std::atomic<int64_t> id{0};
      std::atomic<int32_t> level{0};
      std::atomic<ILogger*> logger{nullptr};
    };
    static uint32_t Home(int64_t id);
    // Index of the slot holding id, or kSlots.
    uint32_t IndexOf(int64_t id) const;
    void BeginWrite();
    void EndWrite();

    std::atomic<uint32_t> sequence_{0};
    Slot slots_[kSlots];
  };

  // Looks the id up without the lock when it can, under it otherwise.
  bool FindLogger(int64_t id, int32_t* level, ILogger** logger);
  int64_t NewLoggerId(const void* object);

  std::map<std::string, ILogger*> loggers_by_name_;
  std::map<int64_t, ILogger*> loggers_by_id_;
  std::map<int64_t, LogLevel> levels_;
  // Logger objects; a block is made when the pool runs dry.
  WBASELIB::WElementAllocator<Logger> logger_pool_;
  // Loggers handed out by AllocLogger and not yet freed: FreeLogger takes
  // back only these, and only once.
  std::set<ILogger*> allocated_;
  std::atomic<uint32_t> save_days_{kDefaultSaveDays};
  std::atomic<bool> cleanup_stop_{false};
  // The identity texts ever set, kept until the manager goes: a message
  // being made on another thread may still read the one replaced.
  std::atomic<const char*> identity_;
  std::mutex identity_lock_;
  std::vector<std::unique_ptr<char[]>> identities_;
  // (logger name, writer) pairs attached by name or id.
  std::set<std::pair<std::string, uint64_t>> attachments_;
  uint64_t id_state_;
  WBASELIB::WLock lock_;
  LoggerTable table_;

  std::string log_folder_;
  std::atomic<uint32_t> scan_interval_ms_;
  std::atomic<uint32_t> wake_interval_ms_;
  std::atomic<uint64_t> cleanup_passes_{0};

  static std::atomic<LogMgr*> m_instance;
  static WBASELIB::WLock s_instance_lock;
};

// Activates the platform table (and writer factory) and returns the
// process's log manager.
ILogMgr* InitZOLog();
// Deletes the process's log manager, then deactivates the platform table.
void UninitZOLog();

}  // namespace Zorvex
