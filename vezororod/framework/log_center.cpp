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

#include "logging/log_mgr.h"
#include "platform/paths.h"
#include "vezororod/framework/framework_log.h"

namespace {

constexpr const char* kLogSource = "logcenter";

// TinyXML can step up to three bytes past the terminator when the text ends
// inside a multi-byte sequence; the parse copy carries zero bytes behind it.
constexpr size_t kParsePadding = 16;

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

// Strict UTF-8: TinyXML steps over a multi-byte character by the length its
// first byte claims, so a broken sequence could hide a '<' or a quote from
// the parser that the shape check below does see.
bool IsValidUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    p += extra + 1;
  }
  return true;
}

// --- The shape check --------------------------------------------------------
//
// TinyXML parses recursively, one chain of stack frames per nesting level,
// and looks up every new attribute among the element's earlier ones: a few
// kilobytes of nested tags overflow the stack, and a tag with tens of
// thousands of attributes keeps the parser busy for minutes. This walk
// follows TinyXML's own reading of tags, comments, CDATA sections,
// declarations and unknown nodes, and refuses a text nested deeper or with
// wider tags than the limits. Where its reading could differ from TinyXML's
// it refuses (unquoted attribute values, odd declarations) rather than risk
// counting less nesting than the parser will see.

bool IsXmlSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
// TinyXML takes every byte from 127 up as a letter.
bool IsNameStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 127; }
bool IsNameChar(unsigned char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}
const char* SkipSpace(const char* p) {
  while (IsXmlSpace(static_cast<unsigned char>(*p))) ++p;
  return p;
}
// Null when no name starts at p.
const char* SkipName(const char* p) {
  if (!IsNameStart(static_cast<unsigned char>(*p))) return nullptr;
  ++p;
  while (IsNameChar(static_cast<unsigned char>(*p))) ++p;
  return p;
}
bool StartsWith(const char* p, const char* prefix) { return std::strncmp(p, prefix, std::strlen(prefix)) == 0; }

// p just after "<?xml": accepts only name="value" pairs with plain values,
// then "?>". Returns the position after it, or null.
const char* SkipDeclaration(const char* p) {
  while (true) {
    p = SkipSpace(p);
    if (p[0] == '?' && p[1] == '>') return p + 2;
    p = SkipName(p);
    if (!p) return nullptr;
    p = SkipSpace(p);
    if (*p != '=') return nullptr;
    p = SkipSpace(p + 1);
    const char quote = *p;
    if (quote != '"' && quote != '\'') return nullptr;
    for (++p; *p != quote; ++p) {
      if (*p == '\0' || *p == '<' || *p == '>' || *p == '?') return nullptr;
    }
    ++p;
  }
}

// Null when the zero-terminated text is acceptable, else why not.
const char* ShapeProblem(const char* p, int max_depth, int max_attributes) {
  if (StartsWith(p, "\xEF\xBB\xBF")) p += 3;
  int depth = 0;
  while (*p != '\0') {
    if (*p != '<') {
      p = std::strchr(p, '<');
      if (!p) break;
      continue;
    }
    if (StartsWith(p, "<!--")) {
      const char* end = std::strstr(p + 4, "-->");
      if (!end) return "a comment is not closed";
      p = end + 3;
      continue;
    }
    if (StartsWith(p, "<![CDATA[")) {
      const char* end = std::strstr(p + 9, "]]>");
      if (!end) return "a CDATA section is not closed";
      p = end + 3;
      continue;
    }
    if (strncasecmp(p, "<?xml", 5) == 0) {
      p = SkipDeclaration(p + 5);
      if (!p) return "the XML declaration is malformed";
      continue;
    }
    if (p[1] == '/') {
      p = SkipName(p + 2);
      if (!p) return "an end tag has no name";
      p = SkipSpace(p);
      if (*p != '>') return "an end tag is not closed";
      ++p;
      if (--depth < 0) return "an end tag has no start tag";
      continue;
    }
    if (!IsNameStart(static_cast<unsigned char>(p[1]))) {
      // "<!DOCTYPE ...>", "<?other ...>" and the like: the parser skips
      // these up to the first '>'.
      const char* end = std::strchr(p + 1, '>');
      if (!end) return "a tag is not closed";
      p = end + 1;
      continue;
    }
    p = SkipName(p + 1);
    int attributes = 0;
    while (true) {
      p = SkipSpace(p);
      if (*p == '/') {
        if (p[1] != '>') return "a tag is malformed";
        p += 2;
        break;
      }
      if (*p == '>') {
        ++p;
        if (++depth > max_depth) return "elements are nested too deeply";
        break;
      }
      if (*p == '\0') return "a tag is not closed";
      p = SkipName(p);
      if (!p) return "an attribute has no name";
      p = SkipSpace(p);
      if (*p != '=') return "an attribute has no value";
      p = SkipSpace(p + 1);
      const char quote = *p;
      if (quote != '"' && quote != '\'') return "an attribute value is not quoted";
      const char* end = std::strchr(p + 1, quote);
      if (!end) return "an attribute value is not closed";
      p = end + 1;
      if (++attributes > max_attributes) return "a tag has too many attributes";
    }
  }
  if (depth != 0) return "the document ends inside an element";
  return nullptr;
}

// Loads the configuration file into `doc`; on failure `reason` says why.
bool LoadConfigDocument(const std::string& path, TiXmlDocument* doc, std::string* reason) {
  std::string text;
  if (!ReadSmallFile(path, LogCenter::kMaxConfigBytes, &text, reason)) return false;
  if (text.find('\0') != std::string::npos) {
    *reason = "holds a NUL byte";
    return false;
  }
  if (!IsValidUtf8(text)) {
    *reason = "is not valid UTF-8";
    return false;
  }
  if (const char* problem = ShapeProblem(text.c_str(), LogCenter::kMaxConfigDepth, LogCenter::kMaxConfigAttributes)) {
    *reason = problem;
    return false;
  }
  text.append(kParsePadding, '\0');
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
    FW_LOG(Zorvex::LogLevelWarning, kLogSource, "LogCenter::Init called twice, ignored.\n");
    return;
  }
  Zorvex::ILogMgr* log_mgr = Zorvex::InitZOLog();
  InitWith(path, log_folder, server, log_mgr, true);
}

void LogCenter::Init(const char* path, const char* log_folder, bool server, Zorvex::ILogMgr* log_mgr) {
  if (log_mgr_.load(std::memory_order_acquire) != nullptr) {
    FW_LOG(Zorvex::LogLevelWarning, kLogSource, "LogCenter::Init called twice, ignored.\n");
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
      FW_LOG(Zorvex::LogLevelError, kLogSource, "Log folder %s is longer than 255 bytes, not used.\n", log_folder);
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
    FW_LOG(Zorvex::LogLevelTrace, kLogSource, "Logger name %s is longer than 63 bytes.\n", name);
    FW_LOG(Zorvex::LogLevelTrace, kLogSource, "Register logger for %s failed", name);
    return 0;
  }
  const int64_t id = log_mgr->RegisterLogger(param, level);
  if (id == 0) {
    FW_LOG(Zorvex::LogLevelTrace, kLogSource, "Register logger for %s failed", name);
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
    FW_LOG(Zorvex::LogLevelError, kLogSource, "Log config file %s %s; the levels read before stay.\n", path.c_str(),
           reason.c_str());
    FW_LOG(Zorvex::LogLevelFatal, kLogSource, "Load log config file %s failed.\n", path.c_str());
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
        FW_LOG(Zorvex::LogLevelError, kLogSource, "Log config file %s: a Log element at row %d has no Name.\n",
               path.c_str(), log->Row());
        complete = false;
        break;
      }
      const char* level_text = log->Attribute("Level");
      if (level_text == nullptr) {
        FW_LOG(Zorvex::LogLevelError, kLogSource, "Log config file %s: the Log element for %s has no Level.\n",
               path.c_str(), name);
        complete = false;
        break;
      }
      LoggerCfg entry{Lowered(name), Zorvex::LogLevelTrace};
      const long level = ReadLevel(level_text);
      if (level < Zorvex::LogLevelInfo || level > Zorvex::LogLevelFatal) {
        // The entry stays, at the level every logger of the system registers
        // with.
        FW_LOG(Zorvex::LogLevelError, kLogSource, "Invalid logger level :%d for logger :%s use default level.\n",
               ForMessage(level), entry.name.c_str());
      } else {
        entry.level = static_cast<Zorvex::LogLevel>(level);
      }
      table.insert(std::move(entry));  // the first of equal names stays
    }
  } else {
    FW_LOG(Zorvex::LogLevelError, kLogSource, "Log config file %s has no LogList.\n", path.c_str());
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
    FW_LOG(Zorvex::LogLevelTrace, kLogSource, "LogLevel changed %d to %d for %s", static_cast<int>(record.level),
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
