#include "logging/logger.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "logging/log_message.h"

namespace Zorvex {

Logger::Logger() : pool_(kPoolBlock) {}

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
  running_.store(true);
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
  running_.store(false);
  {
    // The writer thread looks at the flag under this lock before it
    // sleeps: it either sees the stop or is asleep when woken here.
    std::lock_guard<std::mutex> hold(sleep_lock_);
  }
  queue_ready_.notify_all();
  {
    // A first line racing with this call either started the thread before
    // (and it is joined here) or finds the logger stopped.
    std::lock_guard<std::mutex> hold(start_lock_);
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
  const bool posted = PostLogMessage(record);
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
  LogMessageInfo* record;
  {
    std::lock_guard<WBASELIB::WSpinLock> hold(queue_lock_);
    record = free_list_;
    if (record) free_list_ = record->next;
  }
  if (!record) record = pool_.Alloc();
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
  record->next = nullptr;
  if (record->level >= LogLevelError && !pthread_equal(pthread_self(), GetThreadID())) {
    record->done = new WBASELIB::WSemaphore(0, 1);
    if (done) *done = record->done;
  }
  return record;
}

bool Logger::PostLogMessage(LogMessageInfo* record) {
  record->next = nullptr;
  {
    std::lock_guard<WBASELIB::WSpinLock> hold(queue_lock_);
    if (waiting_ >= kQueueSize) return false;
    if (queue_tail_) {
      queue_tail_->next = record;
    } else {
      // Sequentially consistent, like the writer thread's flag: either it
      // sees this record before sleeping or this thread sees it asleep.
      queue_head_.store(record);
    }
    queue_tail_ = record;
    ++waiting_;
  }
  // Only a sleeping writer thread needs the system call of a wake-up.
  if (writer_sleeping_.load()) {
    { std::lock_guard<std::mutex> hold(sleep_lock_); }
    queue_ready_.notify_one();
  }
  return true;
}

void Logger::FreeLogMessage(LogMessageInfo* record) {
  if (!record) return;
  if (WBASELIB::WSemaphore* done = record->done) {
    // Cleared before the release: the waiter deletes the semaphore as soon
    // as it wakes.
    record->done = nullptr;
    done->ReleaseSemaphore(1);
  }
  std::lock_guard<WBASELIB::WSpinLock> hold(queue_lock_);
  record->next = free_list_;
  free_list_ = record;
}

void Logger::WriteLogMessage(LogMessageInfo* record) {
  for (ILogWriter* writer : fixed_writers_) {
    if (writer) writer->AppendLog(record->text, record->length, record->level);
  }
  for (ILogWriter* writer : added_writers_) writer->AppendLog(record->text, record->length, record->level);
  if (WBASELIB::WSemaphore* done = record->done) {
    record->done = nullptr;
    done->ReleaseSemaphore(1);
  }
}

void Logger::RecycleLogMessages(LogMessageInfo* first, LogMessageInfo* last, uint32_t count) {
  std::lock_guard<WBASELIB::WSpinLock> hold(queue_lock_);
  last->next = free_list_;
  free_list_ = first;
  waiting_ -= count;
}

void Logger::FlushLogMessage(LogMessageInfo* record) {
  if (!record) return;
  {
    WBASELIB::WAutoLock hold(&lock_);
    WriteLogMessage(record);
  }
  RecycleLogMessages(record, record, 1);
}

void Logger::ClearLogMessageQueue() {
  LogMessageInfo* first;
  {
    std::lock_guard<WBASELIB::WSpinLock> hold(queue_lock_);
    first = queue_head_.load(std::memory_order_relaxed);
    queue_head_.store(nullptr, std::memory_order_relaxed);
    queue_tail_ = nullptr;
  }
  if (!first) return;
  uint32_t count = 0;
  LogMessageInfo* last = first;
  for (LogMessageInfo* record = first; record; record = record->next) {
    if (WBASELIB::WSemaphore* done = record->done) {
      record->done = nullptr;
      done->ReleaseSemaphore(1);
    }
    last = record;
    ++count;
  }
  RecycleLogMessages(first, last, count);
}

uint32_t Logger::QueuedCount() {
  std::lock_guard<WBASELIB::WSpinLock> hold(queue_lock_);
  return waiting_;
}

int Logger::ThreadProcEx() {
  bool watched = false;
  // The batch written last, given back together with taking the next one.
  LogMessageInfo* written_first = nullptr;
  LogMessageInfo* written_last = nullptr;
  uint32_t written_count = 0;
  for (;;) {
    // The whole queue at once, and the written records back in the same
    // step: the appending threads meet this thread at the lock once per
    // batch, not once per line.
    LogMessageInfo* first;
    {
      std::lock_guard<WBASELIB::WSpinLock> hold(queue_lock_);
      if (written_first) {
        written_last->next = free_list_;
        free_list_ = written_first;
        waiting_ -= written_count;
        written_first = nullptr;
      }
      first = queue_head_.load(std::memory_order_relaxed);
      queue_head_.store(nullptr, std::memory_order_relaxed);
      queue_tail_ = nullptr;
    }
    if (!first) {
      // Stopped and nothing left: every line queued before the stop has
      // been written.
      if (!running_.load()) break;
      if (!watched) {
        // Lines often come in bursts: watch the queue a little while
        // before sleeping, so the next line needs no system call.
        watched = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kWatchMicros);
        while (!queue_head_.load(std::memory_order_relaxed) && running_.load(std::memory_order_relaxed) &&
               std::chrono::steady_clock::now() < until) {
          __builtin_ia32_pause();
        }
        continue;
      }
      std::unique_lock<std::mutex> sleep(sleep_lock_);
      writer_sleeping_.store(true);
      if (!queue_head_.load() && running_.load()) {
        // No time limit: a new line and the stop both wake it (see Push and
        // Uninit); a spurious wake-up only loops once.
        queue_ready_.wait(sleep);
      }
      writer_sleeping_.store(false);
      continue;
    }
    watched = false;
    uint32_t count = 0;
    LogMessageInfo* last = first;
    for (LogMessageInfo* record = first; record; record = record->next) {
      // The logger's lock per line, not per batch: changing the writers
      // waits for one line at most.
      WBASELIB::WAutoLock hold(&lock_);
      WriteLogMessage(record);
      last = record;
      ++count;
    }
    written_first = first;
    written_last = last;
    written_count = count;
  }
  return 0;
}

}  // namespace Zorvex
