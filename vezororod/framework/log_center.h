// LogCenter: the framework's logging service component (ILogCenter).
//
// It holds the process's log manager on behalf of the framework, registers
// named loggers with it and gives each the level that "LogConfig.xml" names
// for it (matched by logger name without regard to ASCII case). The file is
// read at Init and again whenever the file-update monitor sees it change;
// levels that change are applied to the registered loggers at once. A file
// that cannot be used (missing, too large, nested too deep, not well-formed)
// is reported with a log line and changes nothing: the levels read before
// stay. Its own lines go through the framework logger (FW_LOG), which drops
// them until "VezorOrod" is registered.
//
// Ownership: the framework object holds one LogCenter by value, aggregated
// under itself (QueryInterface, AddRef and Release go to the outer object).
// The log manager belongs to the center when Init took it from InitZOLog
// (Uninit releases it), or to the caller who passed one in.
//
// Threads: Init and Uninit on the framework's thread; the ILogCenter
// operations, ReadLogCfgFile and CheckLogConfig from any thread. One
// recursive lock guards both tables. Level-change callbacks run with that
// lock held, on the thread that registered the logger or on the monitor's
// thread, so a callback must not wait for another thread that needs this
// component. Lock order: this lock, then the framework logger's lock, then
// the log manager's.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "baselib/wlock.h"
#include "logging/ilog_mgr.h"
#include "logging/log_types.h"
#include "vezororod/framework/file_update_monitor.h"
#include "vezororod/framework/frame_unknown.h"

namespace Zorvex {
class ILogWriter;
}

// {e67f5f27-cb02-d0b6-62e2-500ab0c5b0d6}
inline constexpr _GUID IID_ILogCenter = {0xe67f5f27, 0xcb02, 0xd0b6, {0x62, 0xe2, 0x50, 0x0a, 0xb0, 0xc5, 0xb0, 0xd6}};

// What a level-change callback is told: which logger, and its new level.
struct LogCfg {
  int64_t logger_id;
  Zorvex::LogLevel level;
};

// Told of each level change the log center makes to a logger.
using LogCfgCallBack = void (*)(LogCfg cfg);

class ILogCenter : public IUnknown {
 public:
  // The log manager, or null before Init and after Uninit.
  virtual Zorvex::ILogMgr* GetLogMgr() = 0;
  // Registers the logger `name` (at most 63 bytes) with writer bits `mode`
  // (Zorvex::LoggerMode) at `level`, then applies the level the
  // configuration names for it. The id, or 0 when there is no log manager,
  // the name is null or too long, or the log manager refuses. Registering a
  // name again replaces its level and callback here.
  virtual int64_t RegisterLogger(const char* name, uint32_t mode, Zorvex::LogLevel level,
                                 LogCfgCallBack callback) = 0;
  // Unregisters the logger from the log manager and forgets it; always 0.
  virtual HRESULT UnregisterLogger(int64_t logger_id) = 0;
  // Attach or detach a writer by logger name (see Zorvex::ILogMgr): 0, or
  // 0x80004005 for a null argument, no log manager, or a refusal.
  virtual HRESULT AddLogWriter(const char* name, Zorvex::ILogWriter* writer) = 0;
  virtual HRESULT RemoveLogWriter(const char* name, Zorvex::ILogWriter* writer) = 0;
};

// The name of the logging configuration file, and where the framework
// looks for it: directly in the program's data folder.
inline constexpr const char* kLogConfigFileName = "LogConfig.xml";
std::string DefaultLogConfigPath();

class LogCenter : public FRAMEWORKSDK::CFrameUnknown, public ILogCenter, public IFileUpdateNotify {
 public:
  // "LogConfig.xml" larger than this is refused: the real file holds a
  // line per logger.
  static constexpr size_t kMaxConfigBytes = 256 * 1024;
  // Elements nested deeper than this, or tags with more attributes, are
  // refused before the XML parser sees them (it recurses per level).
  static constexpr int kMaxConfigDepth = 16;
  static constexpr int kMaxConfigAttributes = 32;
  // Save days of the log manager's clean-up.
  static constexpr uint32_t kClientSaveDays = 7;
  static constexpr uint32_t kServerSaveDays = 30;

  // One "Log" element of the file: the logger's lower-cased name and its
  // level (1 to 5). Ordered and compared by name alone.
  struct LoggerCfg {
    std::string name;
    Zorvex::LogLevel level;
    bool operator<(const LoggerCfg& other) const { return name < other.name; }
  };

  // One registered logger.
  struct LoggerCallBackInfo {
    int64_t logger_id;
    Zorvex::LogLevel level;  // the level last set here or asked for
    LogCfgCallBack callback;
  };

  // Aggregated under `outer` when given (the framework object).
  explicit LogCenter(IUnknown* outer);
  // Stops the file monitor; does not call Uninit.
  ~LogCenter() override;
  LogCenter(const LogCenter&) = delete;
  LogCenter& operator=(const LogCenter&) = delete;

  DECLARE_FRAME_IUNKNOWN

  // Takes the process's log manager (InitZOLog) and, when `path` names the
  // configuration file, sets the save days (30 for a server, 7 for a
  // client), reads the file, starts watching it and keeps `log_folder` (may
  // be null) as the folder of the loggers registered here. With no log
  // manager or no path nothing else is set. Call once, before any
  // registration; a second Init without Uninit is ignored.
  void Init(const char* path, const char* log_folder, bool server);
  // The same with a log manager that stays the caller's (Uninit leaves it
  // alone); it must outlive Uninit.
  void Init(const char* path, const char* log_folder, bool server, Zorvex::ILogMgr* log_mgr);
  // Stops the file monitor, forgets every logger and setting and lets go
  // of the log manager (releasing the process's one when Init took it).
  // Afterwards GetLogMgr gives null and RegisterLogger 0.
  void Uninit();

  Zorvex::ILogMgr* GetLogMgr() override;
  int64_t RegisterLogger(const char* name, uint32_t mode, Zorvex::LogLevel level,
                         LogCfgCallBack callback) override;
  HRESULT UnregisterLogger(int64_t logger_id) override;
  HRESULT AddLogWriter(const char* name, Zorvex::ILogWriter* writer) override;
  HRESULT RemoveLogWriter(const char* name, Zorvex::ILogWriter* writer) override;

  // The monitor saw the configuration file change: reread it and apply
  // what the table now says (nothing changes when it could not be loaded).
  void OnFileUpdate(const char* path) override;

  // Reads the configuration file. A file that cannot be loaded leaves the
  // table as it was (false). Otherwise the table is rebuilt from the file's
  // first top-level "LogList": its "Log" children in order, each needing
  // "Name" and "Level"; reading stops (false) at one that lacks either, the
  // entries before it stay. A level outside 1 to 5 is reported and that
  // entry skipped, so its logger keeps the level it has; of two entries
  // with one name the first counts. True when the whole list was read.
  virtual bool ReadLogCfgFile();
  // Gives every registered logger that the table names a level it does not
  // have yet: the log manager's level, the record, then the callback.
  virtual void CheckLogConfig();

  // How often the monitor looks at the configuration file.
  void SetConfigCheckInterval(uint32_t milliseconds) { monitor_.SetPollInterval(milliseconds); }
  // Snapshots for diagnostics and tests.
  std::string ConfigPath();
  std::string LogFolder();
  bool IsServer() const { return server_.load(std::memory_order_relaxed); }
  std::set<LoggerCfg> ConfigTable();
  std::map<std::string, LoggerCallBackInfo> CallBackTable();

 private:
  void InitWith(const char* path, const char* log_folder, bool server, Zorvex::ILogMgr* log_mgr, bool owned);

  std::string config_path_;
  std::map<std::string, LoggerCallBackInfo> callbacks_;
  std::set<LoggerCfg> config_;
  CFileUpdateMonitor monitor_;
  std::atomic<Zorvex::ILogMgr*> log_mgr_{nullptr};
  bool owns_log_mgr_ = false;
  std::atomic<bool> server_{false};
  // Empty, or ending in '/' or '\'.
  std::string log_folder_;
  WBASELIB::WLock lock_;
};
