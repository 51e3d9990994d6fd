#include "logging/log_mgr.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "baselib/wfile_helpers.h"
#include "logging/cp_interface.h"
#include "logging/log_message.h"

namespace Zorvex {

namespace {

// Logger objects made at a time. Each one carries two 10,000-slot queues
// (its own and its thread's), so blocks stay small: a process with a few
// loggers does not reserve room for a thousand.
constexpr uint32_t kLoggersPerBlock = 32;

// Reads of the lock-free table that may meet a change before falling back
// to the lock.
constexpr int kTableReadTries = 4;

inline void CpuRelax() { __builtin_ia32_pause(); }

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar
// (month 1..12).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

}  // namespace

std::atomic<LogMgr*> LogMgr::m_instance{nullptr};
WBASELIB::WLock LogMgr::s_instance_lock;

// --- Lock-free id table ---------------------------------------------------------

uint32_t LogMgr::LoggerTable::Home(int64_t id) {
  // Fibonacci hashing: ids are products of addresses and random numbers,
  // their high bits mix well.
  return static_cast<uint32_t>((static_cast<uint64_t>(id) * 0x9E3779B97F4A7C15ull) >> 32) &
         (kSlots - 1);
}

LogMgr::LoggerTable::Result LogMgr::LoggerTable::Find(int64_t id, int32_t* level,
                                                      ILogger** logger) const {
  for (int attempt = 0; attempt < kTableReadTries; ++attempt) {
    const uint32_t before = sequence_.load(std::memory_order_acquire);
    if (before & 1) {
      CpuRelax();
      continue;
    }
    Result result = Result::kAbsent;
    int32_t found_level = 0;
    ILogger* found_logger = nullptr;
    uint32_t i = Home(id);
    // Acquire loads keep the second reading of the counter after them; on
    // this machine they are plain loads.
    for (uint32_t probes = 0; probes < kSlots; ++probes, i = (i + 1) & (kSlots - 1)) {
      const int64_t slot_id = slots_[i].id.load(std::memory_order_acquire);
      if (slot_id == 0) break;
      if (slot_id == id) {
        found_level = slots_[i].level.load(std::memory_order_acquire);
        found_logger = slots_[i].logger.load(std::memory_order_acquire);
        result = Result::kFound;
        break;
      }
    }
    if (sequence_.load(std::memory_order_acquire) != before) continue;
    if (result == Result::kFound) {
      *level = found_level;
      *logger = found_logger;
    }
    return result;
  }
  return Result::kBusy;
}

uint32_t LogMgr::LoggerTable::IndexOf(int64_t id) const {
  uint32_t i = Home(id);
  for (uint32_t probes = 0; probes < kSlots; ++probes, i = (i + 1) & (kSlots - 1)) {
    const int64_t slot_id = slots_[i].id.load(std::memory_order_relaxed);
    if (slot_id == id) return i;
    if (slot_id == 0) break;
  }
  return kSlots;
}

void LogMgr::LoggerTable::BeginWrite() {
  // Odd while slots change. The slot stores that follow are release
  // stores, so a reader that sees one of them also sees this odd count.
  sequence_.store(sequence_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void LogMgr::LoggerTable::EndWrite() {
  sequence_.store(sequence_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void LogMgr::LoggerTable::Insert(int64_t id, int32_t level, ILogger* logger) {
  uint32_t i = Home(id);
  // At most kMaxLoggers entries in twice as many slots: a free one exists.
  while (true) {
    const int64_t slot_id = slots_[i].id.load(std::memory_order_relaxed);
    if (slot_id == 0 || slot_id == id) break;
    i = (i + 1) & (kSlots - 1);
  }
  BeginWrite();
  slots_[i].level.store(level, std::memory_order_release);
  slots_[i].logger.store(logger, std::memory_order_release);
  slots_[i].id.store(id, std::memory_order_release);
  EndWrite();
}

void LogMgr::LoggerTable::SetLevel(int64_t id, int32_t level) {
  const uint32_t i = IndexOf(id);
  if (i == kSlots) return;
  BeginWrite();
  slots_[i].level.store(level, std::memory_order_release);
  EndWrite();
}

void LogMgr::LoggerTable::Erase(int64_t id) {
  uint32_t hole = IndexOf(id);
  if (hole == kSlots) return;
  BeginWrite();
  // Linear probing without tombstones: move later entries of the run back
  // into the hole when their home does not lie between the hole and them.
  uint32_t j = hole;
  while (true) {
    j = (j + 1) & (kSlots - 1);
    const int64_t slot_id = slots_[j].id.load(std::memory_order_relaxed);
    if (slot_id == 0) break;
    const uint32_t home = Home(slot_id);
    const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (stays) continue;
    slots_[hole].id.store(slot_id, std::memory_order_release);
    slots_[hole].level.store(slots_[j].level.load(std::memory_order_relaxed),
                             std::memory_order_release);
    slots_[hole].logger.store(slots_[j].logger.load(std::memory_order_relaxed),
                              std::memory_order_release);
    hole = j;
  }
  slots_[hole].id.store(0, std::memory_order_release);
  slots_[hole].level.store(0, std::memory_order_release);
  slots_[hole].logger.store(nullptr, std::memory_order_release);
  EndWrite();
}

// --- Construction ------------------------------------------------------------------

LogMgr::LogMgr(const char* folder, uint32_t scan_interval_ms, uint32_t wake_interval_ms)
    : logger_pool_(kLoggersPerBlock),
      identity_(""),
      scan_interval_ms_(scan_interval_ms),
      wake_interval_ms_(wake_interval_ms ? wake_interval_ms : 1) {
  std::string base = folder && *folder ? folder : CP().GetModulePath();
  if (!base.empty() && base.back() != '/') base += '/';
  log_folder_ = base + "log/";
  // Ids mix the logger's address with this generator's numbers.
  id_state_ = static_cast<uint64_t>(std::time(nullptr)) ^
              static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  StartThread();
}

LogMgr::~LogMgr() {
  cleanup_stop_.store(true);
  StopThread();
  // Every logger handed out is stopped here, while the manager is whole:
  // each writes its queued lines first. The pool then only frees memory.
  std::set<ILogger*> loggers;
  {
    WBASELIB::WAutoLock hold(&lock_);
    for (const auto& entry : loggers_by_id_) table_.Erase(entry.first);
    loggers_by_name_.clear();
    loggers_by_id_.clear();
    levels_.clear();
    loggers.swap(allocated_);
  }
  for (ILogger* logger : loggers) logger->Uninit();
}

LogMgr* LogMgr::GetInstance() {
  LogMgr* instance = m_instance.load(std::memory_order_acquire);
  if (instance) return instance;
  WBASELIB::WAutoLock hold(&s_instance_lock);
  instance = m_instance.load(std::memory_order_relaxed);
  if (!instance) {
    instance = new LogMgr();
    m_instance.store(instance, std::memory_order_release);
  }
  return instance;
}

void LogMgr::ReleaseInstance() {
  LogMgr* instance;
  {
    WBASELIB::WAutoLock hold(&s_instance_lock);
    instance = m_instance.exchange(nullptr, std::memory_order_acq_rel);
  }
  delete instance;
}

ILogMgr* InitZOLog() {
  // Once active, the table is only read: a second call must not write the
  // pointer that loggers and the clean-up thread are reading, nor replace
  // a table a test put in place.
  if (!g_cp_interface || !g_log_writer_factory) InitCrossPlatformInterface();
  return LogMgr::GetInstance();
}

void UninitZOLog() {
  LogMgr::ReleaseInstance();
  UninitCrossPlatformInterface();
}

// --- Registration ------------------------------------------------------------------

int64_t LogMgr::RegisterLogger(const LoggerParam& param, LogLevel level) {
  const std::string name(param.name, strnlen(param.name, sizeof param.name));
  WBASELIB::WAutoLock hold(&lock_);
  // A known name gives its id whether or not the table is full.
  auto known = loggers_by_name_.find(name);
  if (known != loggers_by_name_.end()) return known->second->GetLoggerID();
  if (loggers_by_name_.size() >= kMaxLoggers) return 0;
  ILogger* logger = AllocLogger(param);
  if (!logger) return 0;
  const int64_t id = logger->GetLoggerID();
  loggers_by_name_[logger->GetLoggerName()] = logger;
  loggers_by_id_[id] = logger;
  levels_[id] = level;
  table_.Insert(id, level, logger);
  for (auto it = attachments_.lower_bound({name, 0});
       it != attachments_.end() && it->first == name; ++it) {
    logger->AddLogWriter(reinterpret_cast<ILogWriter*>(static_cast<uintptr_t>(it->second)));
  }
  return id;
}

int64_t LogMgr::NewLoggerId(const void* object) {
  // splitmix64: a private generator, so ids neither depend on nor disturb
  // the process's rand().
  id_state_ += 0x9E3779B97F4A7C15ull;
  uint64_t z = id_state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  const uint64_t factor = z % 1000000007ull + 1;
  const uint64_t address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object));
  return static_cast<int64_t>((address ^ 0x12345678ull) * factor);
}

ILogger* LogMgr::AllocLogger(const LoggerParam& param) {
  Logger* logger = logger_pool_.Alloc();
  if (!logger) return nullptr;
  int64_t id;
  {
    WBASELIB::WAutoLock hold(&lock_);
    do {
      id = NewLoggerId(logger);
    } while (id == 0 || loggers_by_id_.count(id) != 0);
    allocated_.insert(logger);
  }
  logger->Initialize(this, id, param);
  return logger;
}

void LogMgr::FreeLogger(ILogger* logger) {
  if (!logger) return;
  {
    WBASELIB::WAutoLock hold(&lock_);
    // Only loggers of this pool, once each: anything else would corrupt it.
    if (allocated_.erase(logger) == 0) return;
  }
  logger->Uninit();
  logger_pool_.Free(static_cast<Logger*>(logger));
}

void LogMgr::UnregisterLogger(int64_t id) {
  ILogger* logger = nullptr;
  {
    WBASELIB::WAutoLock hold(&lock_);
    logger = GetLoggerByID(id);
    if (!logger) return;
    table_.Erase(id);
    loggers_by_id_.erase(id);
    levels_.erase(id);
    for (auto it = loggers_by_name_.begin(); it != loggers_by_name_.end(); ++it) {
      if (it->second == logger) {
        loggers_by_name_.erase(it);
        break;
      }
    }
  }
  // Outside the lock: stopping the logger joins its thread.
  FreeLogger(logger);
}

ILogger* LogMgr::GetLoggerByName(const char* name) {
  if (!name) return nullptr;
  WBASELIB::WAutoLock hold(&lock_);
  auto it = loggers_by_name_.find(name);
  return it == loggers_by_name_.end() ? nullptr : it->second;
}

ILogger* LogMgr::GetLoggerByID(int64_t id) {
  if (id == 0) return nullptr;
  WBASELIB::WAutoLock hold(&lock_);
  auto it = loggers_by_id_.find(id);
  return it == loggers_by_id_.end() ? nullptr : it->second;
}

size_t LogMgr::LoggerCount() {
  WBASELIB::WAutoLock hold(&lock_);
  return loggers_by_name_.size();
}

// --- Writers attached by id or name --------------------------------------------

void LogMgr::AddLogWriterToSet(const char* name, ILogWriter* writer) {
  if (!name || !writer) return;
  WBASELIB::WAutoLock hold(&lock_);
  attachments_.insert({name, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(writer))});
}

void LogMgr::RemoveLogWriterFromSet(const char* name, ILogWriter* writer) {
  if (!name || !writer) return;
  WBASELIB::WAutoLock hold(&lock_);
  attachments_.erase({name, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(writer))});
}

bool LogMgr::AddLogWriter(int64_t id, ILogWriter* writer) {
  if (id == 0 || !writer) return false;
  WBASELIB::WAutoLock hold(&lock_);
  ILogger* logger = GetLoggerByID(id);
  if (!logger) return false;
  AddLogWriterToSet(logger->GetLoggerName().c_str(), writer);
  return logger->AddLogWriter(writer);
}

bool LogMgr::RemoveLogWriter(int64_t id, ILogWriter* writer) {
  if (id == 0 || !writer) return false;
  WBASELIB::WAutoLock hold(&lock_);
  ILogger* logger = GetLoggerByID(id);
  if (!logger) return false;
  RemoveLogWriterFromSet(logger->GetLoggerName().c_str(), writer);
  return logger->RemoveLogWriter(writer);
}

bool LogMgr::AddLogWriter(const char* name, ILogWriter* writer) {
  if (!name || !writer) return false;
  WBASELIB::WAutoLock hold(&lock_);
  AddLogWriterToSet(name, writer);
  ILogger* logger = GetLoggerByName(name);
  return logger ? logger->AddLogWriter(writer) : false;
}

bool LogMgr::RemoveLogWriter(const char* name, ILogWriter* writer) {
  if (!name || !writer) return false;
  WBASELIB::WAutoLock hold(&lock_);
  RemoveLogWriterFromSet(name, writer);
  ILogger* logger = GetLoggerByName(name);
  return logger ? logger->RemoveLogWriter(writer) : false;
}

// --- Lines and levels --------------------------------------------------------------

bool LogMgr::FindLogger(int64_t id, int32_t* level, ILogger** logger) {
  if (id == 0) return false;
  switch (table_.Find(id, level, logger)) {
    case LoggerTable::Result::kFound:
      return true;
    case LoggerTable::Result::kAbsent:
      return false;
    case LoggerTable::Result::kBusy:
      break;
  }
  WBASELIB::WAutoLock hold(&lock_);
  auto it = loggers_by_id_.find(id);
  if (it == loggers_by_id_.end()) return false;
  auto level_entry = levels_.find(id);
  *logger = it->second;
  *level = level_entry == levels_.end() ? LogLevelFatal : level_entry->second;
  return true;
}

void LogMgr::WriteLog(int64_t id, const char* text, uint32_t length, LogLevel level) {
  int32_t logger_level;
  ILogger* logger;
  // No lock is held while the line is queued (or, for ERROR and FATAL,
  // written): lines of different loggers never wait for each other here.
  if (FindLogger(id, &logger_level, &logger)) logger->AppendLog(text, length, level);
}

LogLevel LogMgr::GetLogLevel(int64_t id) {
  int32_t level;
  ILogger* logger;
  return FindLogger(id, &level, &logger) ? static_cast<LogLevel>(level) : LogLevelFatal;
}

void LogMgr::SetLogLevel(int64_t id, LogLevel level) {
  if (id == 0) return;
  WBASELIB::WAutoLock hold(&lock_);
  auto it = levels_.find(id);
  if (it == levels_.end()) return;
  it->second = level;
  table_.SetLevel(id, level);
}

void LogMgr::SetLogSaveDays(uint32_t days) { save_days_.store(days, std::memory_order_relaxed); }

ILogMessage* LogMgr::CreateLogMsg(int64_t id, LogLevel level, const char* file, uint32_t line) {
  return new LogMessage(this, GetGlobalIdentity(), id, level, file, line);
}

void LogMgr::SetGlobalIdentity(const char* text) {
  if (!text) return;
  const size_t n = strnlen(text, kMaxIdentityBytes);
  std::unique_ptr<char[]> copy(new char[n + 1]);
  std::memcpy(copy.get(), text, n);
  copy[n] = '\0';
  std::lock_guard<std::mutex> hold(identity_lock_);
  identity_.store(copy.get(), std::memory_order_release);
  identities_.push_back(std::move(copy));
}

// --- Clean-up of old day folders ------------------------------------------------

void LogMgr::SetCleanupIntervals(uint32_t scan_interval_ms, uint32_t wake_interval_ms) {
  scan_interval_ms_.store(scan_interval_ms);
  wake_interval_ms_.store(wake_interval_ms ? wake_interval_ms : 1);
  // The sleeping thread works out its next pass again.
  if (IsStarted()) PostThreadMessage(this, kIntervalsChanged, 0, 0);
}

void LogMgr::RemoveOldLogFolders(double now) {
  const std::string& folder = log_folder_;
  if (folder.size() >= static_cast<size_t>(WBASELIB::kMaxPathBytes)) return;
  // The log folder itself must be a real folder: a link in its place is
  // not followed into someone else's files.
  struct stat st;
  const std::string bare = folder.substr(0, folder.size() - 1);
  if (lstat(bare.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;

  const CPInterface& cp = CP();
  // A folder's age is counted in local calendar days from its date to
  // today's: 1 January is 7 days old from 8 January 00:00 on, whatever
  // summer time did in between.
  time_t now_seconds = static_cast<time_t>(now);
  struct tm today {};
  if (!cp.LocalTime(&now_seconds, &today)) return;
  const int64_t today_number =
      DaysFromCivil(int64_t{today.tm_year} + 1900, today.tm_mon + 1, today.tm_mday);

  std::vector<std::string> names;
  cp.GetDirsUnderDir(folder.c_str(), names);
  const int64_t save_days = GetLogSaveDays();
  for (const std::string& name : names) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
      continue;
    int year = 0, month = 0, day = 0;
    if (std::sscanf(name.c_str(), "%4d-%2d-%2d", &year, &month, &day) != 3) continue;
    // Not a date of the calendar: not a day folder.
    if (month < 1 || month > 12 || day < 1 || day > 31) continue;
    const int64_t days = today_number - DaysFromCivil(year, month, day);
    if (days <= 0 || days < save_days) continue;
    const std::string path = folder + name;
    // Whole paths only: a cut path could name another folder.
    if (path.size() >= static_cast<size_t>(WBASELIB::kMaxPathBytes)) continue;
    cp.RemoveDir(path.c_str());
  }
}

int LogMgr::ThreadProcEx() {
  using Clock = std::chrono::steady_clock;
  bool scanned = false;
  Clock::time_point last_scan{};
  while (!cleanup_stop_.load()) {
    const Clock::time_point now = Clock::now();
    const auto scan_interval = std::chrono::milliseconds(scan_interval_ms_.load());
    if (scanned && now - last_scan < scan_interval) {
      // Sleep until the next pass is due, a wake interval at a time; a
      // change of intervals (its message) and a stop end the wait at once.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(scan_interval - (now - last_scan));
      const uint32_t wait = static_cast<uint32_t>(
          std::min<int64_t>(left.count(), static_cast<int64_t>(wake_interval_ms_.load())));
      if (WaitForThreadMsg(wait, nullptr) == WBASELIB::WTHREAD_WAIT_STOP) break;
      continue;
    }
    RemoveOldLogFolders(CP().TimeNow());
    cleanup_passes_.fetch_add(1, std::memory_order_acq_rel);
    last_scan = now;
    scanned = true;
  }
  return 0;
}

}  // namespace Zorvex
