#include "logging/logger.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>

#include "logging/log_message.h"

namespace Zorvex {

namespace {

// Queued by Uninit to wake the thread at once instead of after its wait; it
// is never written or freed.
Logger::LogMessageInfo* WakeRecord() {
  static Logger::LogMessageInfo record{};
  return &record;
}

}  // namespace

Logger::Logger() : pool_(kPoolBlock), queue_(kQueueSize) {}

Logger::~Logger() { Uninit(); }

void Logger::Initialize(ILogMgr* log_mgr, int64_t id, const LoggerParam& param) {
  {
    WBASELIB::WAutoLock hold(&lock_);
    // A pooled logger starts clean: Uninit deleted its fixed writers and
    // forgot the added ones, but a logger used without Uninit must not
    // inherit writers either.
    for (ILogWriter*& writer : fixed_writers_) {
      delete writer;
      writer = nullptr;
    }
    added_writers_.clear();
  }
  log_mgr_.store(log_mgr, std::memory_order_release);
  SetLoggerID(id);
  SetLoggerParam(param);
  running_.store(true, std::memory_order_release);
}

bool Logger::StartWriterThread() {
  std::lock_guard<std::mutex> hold(start_lock_);
  if (!running_.load(std::memory_order_acquire)) return false;
  if (!thread_started_.load(std::memory_order_relaxed)) {
    if (!StartThread()) return false;
    thread_started_.store(true, std::memory_order_release);
  }
  return true;
}

void Logger::Uninit() {
  running_.store(false, std::memory_order_release);
  {
    // A first line racing with this call either started the thread before
    // (and it is joined here) or finds the logger stopped.
    std::lock_guard<std::mutex> hold(start_lock_);
    // The thread notices the stop within its wait; the wake-up record makes
    // that at once. A full queue needs none: the thread is busy with it.
    queue_.PushMsg(WakeRecord());
    StopThread();
    thread_started_.store(false, std::memory_order_release);
  }
  WBASELIB::WAutoLock hold(&lock_);
  ClearLogMessageQueue();
  for (ILogWriter*& writer : fixed_writers_) {
    delete writer;
    writer = nullptr;
  }
  // Added writers belong to whoever added them; a later user of this object
  // must not write into them.
  added_writers_.clear();
  id_.store(0, std::memory_order_release);
  log_mgr_.store(nullptr, std::memory_order_release);
  std::memset(static_cast<void*>(&param_), 0, sizeof param_);
}

bool Logger::AddLogWriter(ILogWriter* writer) {
  if (!writer) return false;
  WBASELIB::WAutoLock hold(&lock_);
  if (std::find(added_writers_.begin(), added_writers_.end(), writer) != added_writers_.end())
    return false;
  added_writers_.push_back(writer);
  return true;
}

bool Logger::RemoveLogWriter(ILogWriter* writer) {
  if (!writer) return false;
  WBASELIB::WAutoLock hold(&lock_);
  auto it = std::find(added_writers_.begin(), added_writers_.end(), writer);
  if (it == added_writers_.end()) return false;
  added_writers_.erase(it);
  return true;
}

void Logger::AppendLog(const char* text, uint32_t length, LogLevel level) {
  if (!running_.load(std::memory_order_acquire)) return;
  if (!thread_started_.load(std::memory_order_acquire) && !StartWriterThread()) return;
  WBASELIB::WSemaphore* done = nullptr;
  LogMessageInfo* record = AllocLogMessage(text, length, level, &done);
  if (!record) return;
  const bool posted = queue_.PushMsg(record) != FALSE;
  if (!posted) {
    // Queue full: the line is lost, and a synchronous caller goes on.
    FreeLogMessage(record);
  } else if (!running_.load(std::memory_order_acquire) && !IsStarted()) {
    // Queued after the thread's last pass: nobody writes it any more.
    ClearLogMessageQueue();
  }
  if (done) {
    done->WaitSemaphore(INFINITE);
    delete done;
  }
}

void Logger::SetLoggerID(int64_t id) { id_.store(id, std::memory_order_release); }

void Logger::SetLoggerParam(const LoggerParam& param) {
  WBASELIB::WAutoLock hold(&lock_);
  if (&param != &param_) param_ = param;
  LogWriterFactory* factory = LogWriterFactory::GetInstance();
  for (int i = 0; i < kFixedWriters; ++i) {
    const uint32_t bit = 1u << i;
    if ((param_.mode & bit) != 0) {
      if (!fixed_writers_[i] && factory)
        fixed_writers_[i] = factory->CreateLogWriter(static_cast<LoggerMode>(bit), param_);
    } else if (fixed_writers_[i]) {
      delete fixed_writers_[i];
      fixed_writers_[i] = nullptr;
    }
  }
}

int64_t Logger::GetLoggerID() { return id_.load(std::memory_order_acquire); }

std::string Logger::GetLoggerName() {
  WBASELIB::WAutoLock hold(&lock_);
  return std::string(param_.name, strnlen(param_.name, sizeof param_.name));
}

Logger::LogMessageInfo* Logger::AllocLogMessage(const char* text, uint32_t length, LogLevel level,
                                                WBASELIB::WSemaphore** done) {
  if (done) *done = nullptr;
  if (!text && length != 0) return nullptr;
  LogMessageInfo* record = pool_.Alloc();
  if (!record) return nullptr;
  uint32_t n = length;
  if (n > kMaxLineBytes) {
    // Cut to what a record holds; a line that ended with CR LF still does,
    // so the next line does not run into it.
    n = kMaxLineBytes;
    std::memcpy(record->text, text, n);
    if (text[length - 2] == '\r' && text[length - 1] == '\n') {
      record->text[n - 2] = '\r';
      record->text[n - 1] = '\n';
    }
  } else if (n != 0) {
    std::memcpy(record->text, text, n);
  }
  record->text[n] = '\0';
  record->length = n;
  record->level = ClampLogLevel(level);
  record->done = nullptr;
  if (record->level >= LogLevelError && !pthread_equal(pthread_self(), GetThreadID())) {
    record->done = new WBASELIB::WSemaphore(0, 1);
    if (done) *done = record->done;
  }
  return record;
}

void Logger::FreeLogMessage(LogMessageInfo* record) {
  if (!record || record == WakeRecord()) return;
  if (WBASELIB::WSemaphore* done = record->done) {
    // Cleared before the release: the waiter deletes the semaphore as soon
    // as it wakes.
    record->done = nullptr;
    done->ReleaseSemaphore(1);
  }
  pool_.Free(record);
}

void Logger::FlushLogMessage(LogMessageInfo* record) {
  if (!record || record == WakeRecord()) return;
  {
    WBASELIB::WAutoLock hold(&lock_);
    for (ILogWriter* writer : fixed_writers_) {
      if (writer) writer->AppendLog(record->text, record->length, record->level);
    }
    for (ILogWriter* writer : added_writers_) writer->AppendLog(record->text, record->length, record->level);
  }
  FreeLogMessage(record);
}

void Logger::ClearLogMessageQueue() {
  while (LogMessageInfo* record = queue_.PopMsg(0)) FreeLogMessage(record);
}

int Logger::ThreadProcEx() {
  while (running_.load(std::memory_order_acquire)) {
    if (LogMessageInfo* record = queue_.PopMsg(kWaitMs)) FlushLogMessage(record);
  }
  while (LogMessageInfo* record = queue_.PopMsg(0)) FlushLogMessage(record);
  return 0;
}

}  // namespace Zorvex
