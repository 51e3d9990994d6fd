// A logger: one named log with its own writer thread.
//
// Any thread appends finished lines (AppendLog); each is copied into a pooled
// record and queued, and the logger's thread hands the records in order to
// its writers: up to three fixed writers made from the mode bits of its
// LoggerParam (file, console, debug; owned by the logger) and any number of
// added writers (owned by whoever added them, who removes them before
// deleting them). ERROR and FATAL lines are synchronous: AppendLog returns
// once the line and every line queued before it have been written.
//
// Logger objects are pooled by the log manager, which gives each its id and
// calls Initialize and Uninit; a logger taken again from the pool starts
// clean (no writers of its previous use). The writer thread starts with the
// first line, so a registered logger that never writes costs no thread.
//
// Threads: AppendLog, Get*, AddLogWriter, RemoveLogWriter and SetLoggerParam
// from any thread; Initialize and Uninit from the owner. The writers are
// called only on the logger's thread, under the logger's lock, so changing
// the writers waits for a line being written and never deletes a writer in
// use. Lock order: the log manager's lock, then the logger's lock; the
// queue's spin lock is never held together with another lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "baselib/welement_allocator.h"
#include "baselib/wlock.h"
#include "baselib/wsemaphore.h"
#include "baselib/wspin_lock.h"
#include "baselib/wthread.h"
#include "logging/ilog_mgr.h"
#include "logging/log_types.h"
#include "logging/log_writer.h"

namespace Zorvex {

class ILogger {
 public:
  virtual void Initialize(ILogMgr* log_mgr, int64_t id, const LoggerParam& param) = 0;
  virtual void Uninit() = 0;
  virtual bool AddLogWriter(ILogWriter* writer) = 0;
  virtual bool RemoveLogWriter(ILogWriter* writer) = 0;
  virtual void AppendLog(const char* text, uint32_t length, LogLevel level) = 0;
  virtual void SetLoggerID(int64_t id) = 0;
  virtual void SetLoggerParam(const LoggerParam& param) = 0;
  virtual int64_t GetLoggerID() = 0;
  virtual std::string GetLoggerName() = 0;

 protected:
  ~ILogger() = default;
};

class Logger : public ILogger, public WBASELIB::WThread {
 public:
  // Lines a logger holds waiting for its thread (queued or being written);
  // more are dropped.
  static constexpr uint32_t kQueueSize = 10000;
  // Records the line pool grows by.
  static constexpr uint32_t kPoolBlock = 100;
  // Longest line kept, in bytes; longer texts are cut.
  static constexpr uint32_t kMaxLineBytes = 4095;
  // How long the writer thread watches an empty queue before it sleeps:
  // lines of a burst then need no wake-up.
  static constexpr uint32_t kWatchMicros = 20;

  // One queued line.
  struct LogMessageInfo {
    char text[kMaxLineBytes + 1];
    uint32_t length;
    LogLevel level;
    // Released once the line is written (or dropped); only for ERROR and
    // FATAL lines, made and deleted by the appending thread.
    WBASELIB::WSemaphore* done;
    // The next record of the queue or of the free list.
    LogMessageInfo* next;
  };

  Logger();
  // Uninit: queued lines are written first.
  ~Logger() override;

  // Takes lines from now on, with the fixed writers of `param`. Any writers
  // left from an earlier use are gone.
  void Initialize(ILogMgr* log_mgr, int64_t id, const LoggerParam& param) override;
  // Writes every line queued before the call, stops the thread, deletes the
  // fixed writers, forgets the added ones and clears id and parameter.
  // Lines appended meanwhile are dropped.
  void Uninit() override;
  // False for null and for a writer added already.
  bool AddLogWriter(ILogWriter* writer) override;
  // False for null and for a writer not added.
  bool RemoveLogWriter(ILogWriter* writer) override;
  // Queues a copy of the line (at most kMaxLineBytes bytes); a level outside
  // 1..5 is taken as the nearest. Dropped when the logger is not running or
  // kQueueSize lines wait. ERROR and FATAL wait until written, except when
  // the logger's own thread appends (it would wait for itself).
  void AppendLog(const char* text, uint32_t length, LogLevel level) override;
  void SetLoggerID(int64_t id) override;
  // Copies the parameter and makes or deletes fixed writers for mode bits
  // that were set or cleared; a writer whose bit stays set is kept as made.
  void SetLoggerParam(const LoggerParam& param) override;
  int64_t GetLoggerID() override;
  std::string GetLoggerName() override;

  // The record for one line, or null; `done` receives the semaphore made
  // for a synchronous line (null otherwise).
  LogMessageInfo* AllocLogMessage(const char* text, uint32_t length, LogLevel level,
                                  WBASELIB::WSemaphore** done);
  // Releases a waiting appender and gives the record back.
  void FreeLogMessage(LogMessageInfo* record);
  // Writes the record through every writer and frees it. Logger thread.
  void FlushLogMessage(LogMessageInfo* record);
  // Frees every queued record unwritten.
  void ClearLogMessageQueue();

  bool IsRunning() const { return running_.load(std::memory_order_acquire); }
  // Whether the writer thread has been started (by the first line).
  bool HasWriterThread() const { return thread_started_.load(std::memory_order_acquire); }
  // Lines waiting for the thread, queued or being written (for tests and
  // diagnostics).
  uint32_t QueuedCount();

  int ThreadProcEx() override;

 private:
  // Index of a fixed writer per mode bit: file, console, debug.
  static constexpr int kFixedWriters = 3;

  // Starts the writer thread unless it runs; false when the logger is not
  // running or no thread can be had.
  bool StartWriterThread();
  // Appends the record to the queue; false when kQueueSize lines wait.
  bool PostLogMessage(LogMessageInfo* record);
  // Writes one record through every writer and releases its appender; the
  // record stays with the caller. Logger thread, under lock_.
  void WriteLogMessage(LogMessageInfo* record);
  // Gives `count` written records (a list) back to the free list.
  void RecycleLogMessages(LogMessageInfo* first, LogMessageInfo* last, uint32_t count);

  LoggerParam param_;
  std::atomic<int64_t> id_{0};
  std::atomic<ILogMgr*> log_mgr_{nullptr};
  std::atomic<bool> running_{false};
  std::atomic<bool> thread_started_{false};
  // Orders starting the thread (first line) against stopping it (Uninit).
  // Never taken by the writer thread, so Uninit may join it while holding
  // this lock.
  std::mutex start_lock_;
  std::vector<ILogWriter*> added_writers_;
  ILogWriter* fixed_writers_[kFixedWriters] = {};
  // Where records come from when the free list is empty; they never go
  // back to it (they go to the free list) until the logger is destroyed.
  WBASELIB::WElementAllocator<LogMessageInfo> pool_;

  // The queue and the free list share one spin lock held for a few
  // pointer moves. The writer thread takes the whole queue at once and
  // returns the written records at once, and it watches an empty queue a
  // little while before it sleeps: a line costs the appending thread two
  // short critical sections, and a system call only to wake a sleeping
  // writer thread.
  WBASELIB::WSpinLock queue_lock_;
  // Atomic so that the idle writer thread can watch it without the lock.
  std::atomic<LogMessageInfo*> queue_head_{nullptr};
  LogMessageInfo* queue_tail_ = nullptr;
  // Records queued or taken by the writer thread and not yet given back.
  uint32_t waiting_ = 0;
  // Most recently freed first: its memory is still in the cache.
  LogMessageInfo* free_list_ = nullptr;
  // The writer thread sleeps on queue_ready_ under sleep_lock_ after
  // setting writer_sleeping_ and seeing the queue still empty; a thread
  // that makes the queue non-empty and then sees the flag wakes it.
  std::atomic<bool> writer_sleeping_{false};
  std::mutex sleep_lock_;
  std::condition_variable queue_ready_;

  // Guards param_ and both sets of writers; held while a line is written.
  WBASELIB::WLock lock_;
};

}  // namespace Zorvex
