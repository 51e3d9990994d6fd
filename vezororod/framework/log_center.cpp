#include "vezororod/framework/log_center.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "baselib/wxml_guard.h"
#include "logging/log_mgr.h"
#include "platform/paths.h"
#include "vezororod/framework/framework_log.h"

namespace {

constexpr const char* kLogCenterLog = "logcenter";

std::string Lowered(const char* text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// --- Reading the file -------------------------------------------------------

// Reads the whole file into `out`, refusing what is not a regular file or
// is larger than `limit`. On failure `reason` says why.
bool ReadSmallFile(const std::string& path, size_t limit, std::string* out, std::string* reason) {
  // Non-blocking so that a FIFO put in the file's place cannot hold the
  // reading thread.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *reason = std::string("cannot be opened: ") + std::strerror(errno);
    return false;
  }
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (!ok) {
    *reason = std::string("cannot be examined: ") + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    *reason = "is not a regular file";
    ok = false;
  } else if (static_cast<uint64_t>(st.st_size) > limit) {
    *reason = "is larger than " + std::to_string(limit) + " bytes";
    ok = false;
  }
  out->clear();
  char block[16384];
  while (ok) {
    ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *reason = std::string("cannot be read: ") + std::strerror(errno);
      ok = false;
    } else if (n == 0) {
      break;
    } else if (out->size() + static_cast<size_t>(n) > limit) {
      // It grew while being read.
      *reason = "is larger than " + std::to_string(limit) + " bytes";
      ok = false;
    } else {
      out->append(block, static_cast<size_t>(n));
    }
  }
  close(fd);
  return ok;
}

// What "LogConfig.xml" may hold: a byte-order mark, an XML declaration,
// document types and processing instructions (skipped as the parser skips
// them), any number of top-level elements, nested and as wide as the limits.
constexpr WBASELIB::XmlShapeOptions kConfigShape = {.max_depth = LogCenter::kMaxConfigDepth,
                                                    .max_attributes = LogCenter::kMaxConfigAttributes,
                                                    .allow_declaration = true,
                                                    .allow_unknown_nodes = true,
                                                    .single_root = false};

// Loads the configuration file into `doc`; on failure `reason` says why.
bool LoadConfigDocument(const std::string& path, TiXmlDocument* doc, std::string* reason) {
  std::string text;
  if (!ReadSmallFile(path, LogCenter::kMaxConfigBytes, &text, reason)) return false;
  if (text.find('\0') != std::string::npos) {
    *reason = "holds a NUL byte";
    return false;
  }
  // The shape check refuses broken UTF-8 too; checked here first for the
  // file's own wording.
  if (!WBASELIB::IsValidUtf8(text.data(), text.size())) {
    *reason = "is not valid UTF-8";
    return false;
  }
  if (const char* problem = WBASELIB::XmlShapeProblem(text.c_str(), kConfigShape)) {
    *reason = problem;
    return false;
  }
  text.append(WBASELIB::kXmlParsePadding, '\0');
  doc->Parse(text.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
  if (doc->Error()) {
    *reason = std::string("is not well-formed XML (") + doc->ErrorDesc() + " at row " +
              std::to_string(doc->ErrorRow()) + ", column " + std::to_string(doc->ErrorCol()) + ")";
    return false;
  }
  return true;
}

// atoi's reading (leading blanks, a sign, digits up to the first other
// character), without its undefined overflow: out-of-range texts give a
// value outside 1..5.
long ReadLevel(const char* text) {
  errno = 0;
  long value = std::strtol(text, nullptr, 10);
  if (errno == ERANGE) return value < 0 ? LONG_MIN : LONG_MAX;
  return value;
}

int ForMessage(long value) {
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

std::string DefaultLogConfigPath() { return platform::DataFolder() + "/" + kLogConfigFileName; }

LogCenter::LogCenter(IUnknown* outer) : CFrameUnknown("LogCenter", outer, nullptr) {}

LogCenter::~LogCenter() { monitor_.Stop(); }

void LogCenter::Init(const char* path, const char* log_folder, bool server) {
  if (log_mgr_.load(std::memory_order_acquire) != nullptr) {
    FW_LOG(Zorvex::LogLevelWarning, kLogCenterLog, "LogCenter::Init called twice, ignored.\n");
    return;
  }
  Zorvex::ILogMgr* log_mgr = Zorvex::InitZOLog();
  InitWith(path, log_folder, server, log_mgr, true);
}

void LogCenter::Init(const char* path, const char* log_folder, bool server, Zorvex::ILogMgr* log_mgr) {
  if (log_mgr_.load(std::memory_order_acquire) != nullptr) {
    FW_LOG(Zorvex::LogLevelWarning, kLogCenterLog, "LogCenter::Init called twice, ignored.\n");
    return;
  }
  InitWith(path, log_folder, server, log_mgr, false);
}

void LogCenter::InitWith(const char* path, const char* log_folder, bool server, Zorvex::ILogMgr* log_mgr,
                         bool owned) {
  server_.store(server, std::memory_order_relaxed);
  {
    WBASELIB::WAutoLock hold(&lock_);
    log_mgr_.store(log_mgr, std::memory_order_release);
    owns_log_mgr_ = owned && log_mgr != nullptr;
  }
  if (log_mgr == nullptr || path == nullptr || path[0] == '\0') return;

  log_mgr->SetLogSaveDays(server ? kServerSaveDays : kClientSaveDays);

  std::string folder;
  {
    WBASELIB::WAutoLock hold(&lock_);
    config_path_ = path;
    size_t cut = config_path_.rfind('/');
    if (cut == std::string::npos) cut = config_path_.rfind('\\');
    folder = cut == std::string::npos ? std::string(".") : config_path_.substr(0, cut);
  }
  monitor_.AddFile(path, this);
  monitor_.Start(folder.c_str());

  ReadLogCfgFile();

  if (log_folder != nullptr && log_folder[0] != '\0') {
    std::string stored(log_folder);
    if (stored.back() != '/' && stored.back() != '\\') stored += '/';
    // The loggers' parameter holds 255 bytes of folder; a longer one is
    // refused whole (the logs then go to the data folder) rather than cut
    // into a folder nobody named.
    if (stored.size() > 255) {
      FW_LOG(Zorvex::LogLevelError, kLogCenterLog, "Log folder %s is longer than 255 bytes, not used.\n", log_folder);
    } else {
      WBASELIB::WAutoLock hold(&lock_);
      log_folder_ = stored;
    }
  }
}

void LogCenter::Uninit() {
  // Outside the lock: the monitor's thread may be waiting for it inside
  // OnFileUpdate.
  monitor_.Stop();
  WBASELIB::WAutoLock hold(&lock_);
  callbacks_.clear();
  config_.clear();
  config_path_.clear();
  log_folder_.clear();
  Zorvex::ILogMgr* log_mgr = log_mgr_.exchange(nullptr, std::memory_order_acq_rel);
  if (log_mgr == nullptr) return;
  // Framework lines must stop using the manager before it goes.
  FRAMEWORKSDK::DetachFrameworkLogger(log_mgr);
  if (owns_log_mgr_) Zorvex::UninitZOLog();
  owns_log_mgr_ = false;
}

Zorvex::ILogMgr* LogCenter::GetLogMgr() { return log_mgr_.load(std::memory_order_acquire); }

int64_t LogCenter::RegisterLogger(const char* name, uint32_t mode, Zorvex::LogLevel level, LogCfgCallBack callback) {
  if (name == nullptr) return 0;
  WBASELIB::WAutoLock hold(&lock_);
  Zorvex::ILogMgr* log_mgr = log_mgr_.load(std::memory_order_acquire);
  if (log_mgr == nullptr) return 0;

  Zorvex::LoggerParam param;
  param.mode = Zorvex::LoggerModeFile;
  param.scramble = false;
  bool fits = param.SetFolder(log_folder_) && param.SetName(name);
  param.mode = mode;
  param.scramble = !server_.load(std::memory_order_relaxed);  // client log files are scrambled
  if (!fits) {
    FW_LOG(Zorvex::LogLevelTrace, kLogCenterLog, "Logger name %s is longer than 63 bytes.\n", name);
    FW_LOG(Zorvex::LogLevelTrace, kLogCenterLog, "Register logger for %s failed", name);
    return 0;
  }
  const int64_t id = log_mgr->RegisterLogger(param, level);
  if (id == 0) {
    FW_LOG(Zorvex::LogLevelTrace, kLogCenterLog, "Register logger for %s failed", name);
    return 0;
  }
  callbacks_[Lowered(param.name)] = LoggerCallBackInfo{id, level, callback};
  CheckLogConfig();
  return id;
}

HRESULT LogCenter::UnregisterLogger(int64_t logger_id) {
  WBASELIB::WAutoLock hold(&lock_);
  Zorvex::ILogMgr* log_mgr = log_mgr_.load(std::memory_order_acquire);
  if (log_mgr == nullptr || logger_id == 0) return S_OK;
  log_mgr->UnregisterLogger(logger_id);
  for (auto it = callbacks_.begin(); it != callbacks_.end(); ++it) {
    if (it->second.logger_id == logger_id) {
      callbacks_.erase(it);
      break;
    }
  }
  return S_OK;
}

HRESULT LogCenter::AddLogWriter(const char* name, Zorvex::ILogWriter* writer) {
  Zorvex::ILogMgr* log_mgr = log_mgr_.load(std::memory_order_acquire);
  if (log_mgr == nullptr || name == nullptr || writer == nullptr) return E_FAIL;
  return log_mgr->AddLogWriter(name, writer) ? S_OK : E_FAIL;
}

HRESULT LogCenter::RemoveLogWriter(const char* name, Zorvex::ILogWriter* writer) {
  Zorvex::ILogMgr* log_mgr = log_mgr_.load(std::memory_order_acquire);
  if (log_mgr == nullptr || name == nullptr || writer == nullptr) return E_FAIL;
  return log_mgr->RemoveLogWriter(name, writer) ? S_OK : E_FAIL;
}

void LogCenter::OnFileUpdate(const char* /*path*/) {
  // A list cut short by a "Log" without "Name" or "Level" has replaced the
  // table too; its entries are applied now rather than at the next
  // registration, so the loggers never wait on a stale disagreement. A file
  // that could not be loaded left the table, and so the levels, as they were.
  ReadLogCfgFile();
  CheckLogConfig();
}

bool LogCenter::ReadLogCfgFile() {
  std::string path;
  {
    WBASELIB::WAutoLock hold(&lock_);
    path = config_path_;
  }
  if (path.empty()) return false;

  // Read and parsed outside the lock: registrations need not wait for the
  // file system.
  TiXmlDocument doc;
  std::string reason;
  if (!LoadConfigDocument(path, &doc, &reason)) {
    FW_LOG(Zorvex::LogLevelError, kLogCenterLog, "Log config file %s %s; the levels read before stay.\n", path.c_str(),
           reason.c_str());
    FW_LOG(Zorvex::LogLevelFatal, kLogCenterLog, "Load log config file %s failed.\n", path.c_str());
    return false;
  }

  std::set<LoggerCfg> table;
  bool complete = false;
  if (const TiXmlElement* list = doc.FirstChildElement("LogList")) {
    complete = true;
    for (const TiXmlElement* log = list->FirstChildElement("Log"); log != nullptr;
         log = log->NextSiblingElement("Log")) {
      const char* name = log->Attribute("Name");
      if (name == nullptr) {
        FW_LOG(Zorvex::LogLevelError, kLogCenterLog, "Log config file %s: a Log element at row %d has no Name.\n",
               path.c_str(), log->Row());
        complete = false;
        break;
      }
      const char* level_text = log->Attribute("Level");
      if (level_text == nullptr) {
        FW_LOG(Zorvex::LogLevelError, kLogCenterLog, "Log config file %s: the Log element for %s has no Level.\n",
               path.c_str(), name);
        complete = false;
        break;
      }
      LoggerCfg entry{Lowered(name), Zorvex::LogLevelTrace};
      const long level = ReadLevel(level_text);
      if (level < Zorvex::LogLevelInfo || level > Zorvex::LogLevelFatal) {
        // The entry stays, at the level every logger of the system registers
        // with.
        FW_LOG(Zorvex::LogLevelError, kLogCenterLog, "Invalid logger level :%d for logger :%s use default level.\n",
               ForMessage(level), entry.name.c_str());
      } else {
        entry.level = static_cast<Zorvex::LogLevel>(level);
      }
      table.insert(std::move(entry));  // the first of equal names stays
    }
  } else {
    FW_LOG(Zorvex::LogLevelError, kLogCenterLog, "Log config file %s has no LogList.\n", path.c_str());
  }

  WBASELIB::WAutoLock hold(&lock_);
  config_ = std::move(table);
  return complete;
}

void LogCenter::CheckLogConfig() {
  WBASELIB::WAutoLock hold(&lock_);
  Zorvex::ILogMgr* log_mgr = log_mgr_.load(std::memory_order_acquire);
  for (const LoggerCfg& entry : config_) {
    auto it = callbacks_.find(entry.name);
    if (it == callbacks_.end() || it->second.level == entry.level) continue;
    LoggerCallBackInfo& record = it->second;
    FW_LOG(Zorvex::LogLevelTrace, kLogCenterLog, "LogLevel changed %d to %d for %s", static_cast<int>(record.level),
           static_cast<int>(entry.level), entry.name.c_str());
    if (log_mgr != nullptr) log_mgr->SetLogLevel(record.logger_id, entry.level);
    record.level = entry.level;
    if (record.callback != nullptr) record.callback(LogCfg{record.logger_id, entry.level});
  }
}

std::string LogCenter::ConfigPath() {
  WBASELIB::WAutoLock hold(&lock_);
  return config_path_;
}

std::string LogCenter::LogFolder() {
  WBASELIB::WAutoLock hold(&lock_);
  return log_folder_;
}

std::set<LogCenter::LoggerCfg> LogCenter::ConfigTable() {
  WBASELIB::WAutoLock hold(&lock_);
  return config_;
}

std::map<std::string, LogCenter::LoggerCallBackInfo> LogCenter::CallBackTable() {
  WBASELIB::WAutoLock hold(&lock_);
  return callbacks_;
}
