#include "vezororod/framework/framework_log.h"

#include <pthread.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "logging/log_message.h"

std::atomic<Zorvex::ILogMgr*> g_zo_log_mgr{nullptr};
std::atomic<int64_t> g_zo_logger_id{0};

namespace FRAMEWORKSDK {
namespace {

std::atomic<FrameworkLogSink> g_sink{nullptr};

// Held shared while a line is written through the pair, exclusively while
// the pair changes: a log manager is never used after it was detached.
// Writers are preferred, so that a steady stream of lines from several
// threads cannot hold a detaching owner off for ever; a thread therefore
// never takes it twice (FrameworkLog does not recurse, and a log writer
// must not write framework lines).
class PairLock {
 public:
  PairLock() {
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
    pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&lock_, &attr);
    pthread_rwlockattr_destroy(&attr);
  }
  void ReadLock() {
    while (pthread_rwlock_rdlock(&lock_) == EAGAIN) {
    }
  }
  void WriteLock() { pthread_rwlock_wrlock(&lock_); }
  void Unlock() { pthread_rwlock_unlock(&lock_); }

 private:
  pthread_rwlock_t lock_;
};

// Never destroyed: threads may still log while the process exits.
PairLock& ThePairLock() {
  static PairLock* lock = new PairLock;
  return *lock;
}

class ReadHold {
 public:
  ReadHold() { ThePairLock().ReadLock(); }
  ~ReadHold() { ThePairLock().Unlock(); }
  ReadHold(const ReadHold&) = delete;
  ReadHold& operator=(const ReadHold&) = delete;
};

class WriteHold {
 public:
  WriteHold() { ThePairLock().WriteLock(); }
  ~WriteHold() { ThePairLock().Unlock(); }
  WriteHold(const WriteHold&) = delete;
  WriteHold& operator=(const WriteHold&) = delete;
};

}  // namespace

FrameworkLogSink SetFrameworkLogSink(FrameworkLogSink sink) { return g_sink.exchange(sink, std::memory_order_acq_rel); }

void SetFrameworkLogger(Zorvex::ILogMgr* log_mgr, int64_t logger_id) {
  if (log_mgr == nullptr || logger_id == 0) {
    log_mgr = nullptr;
    logger_id = 0;
  }
  WriteHold hold;
  g_zo_logger_id.store(logger_id, std::memory_order_relaxed);
  g_zo_log_mgr.store(log_mgr, std::memory_order_release);
}

bool DetachFrameworkLogger(Zorvex::ILogMgr* log_mgr) {
  if (log_mgr == nullptr) return false;
  WriteHold hold;
  if (g_zo_log_mgr.load(std::memory_order_relaxed) != log_mgr) return false;
  // The id stays: FWReleaseZOLogger still releases the registration.
  g_zo_log_mgr.store(nullptr, std::memory_order_release);
  return true;
}

void FrameworkLog(Zorvex::LogLevel level, const char* file, int line, const char* format, ...) {
  if (format == nullptr) return;
  FrameworkLogSink sink = g_sink.load(std::memory_order_acquire);
  const bool maybe_logger = g_zo_log_mgr.load(std::memory_order_acquire) != nullptr;
  if (sink == nullptr && !maybe_logger) return;
  if (file == nullptr) file = "";

  char text[4096];
  bool tried = false;  // the argument list is used once
  bool formatted = false;
  va_list args;
  va_start(args, format);
  if (maybe_logger) {
    ReadHold hold;
    Zorvex::ILogMgr* log_mgr = g_zo_log_mgr.load(std::memory_order_acquire);
    const int64_t id = g_zo_logger_id.load(std::memory_order_relaxed);
    // The level is tested before anything is formatted.
    if (Zorvex::ShouldWriteLog(log_mgr, id, level)) {
      tried = true;
      formatted = std::vsnprintf(text, sizeof text, format, args) >= 0;
      if (formatted) {
        Zorvex::LogMessageHolder holder(log_mgr, id, level, file, static_cast<uint32_t>(line));
        holder.Printf("%s", text);
      }
    }
  }
  if (sink != nullptr && !tried) formatted = std::vsnprintf(text, sizeof text, format, args) >= 0;
  va_end(args);
  // Outside the lock: a sink may write framework lines of its own.
  if (sink != nullptr && formatted) sink(level, file, line, text);
}

}  // namespace FRAMEWORKSDK
