// The log manager's interface: the process-wide registry of loggers that
// every module writes its lines through.
//
// A module registers its logger once (RegisterLogger gives a non-zero id)
// and then, for each line, asks GetLogLevel(id) before building anything and
// hands the finished line to WriteLog(id, ...) through a LogMessage
// (logging/log_message.h). The manager owns the loggers; writers added with
// AddLogWriter stay owned by whoever added them and must be removed before
// they are deleted.
//
// Threads: every operation may be called from any thread. The interface has
// no public destructor: the manager is destroyed by its owner
// (UninitZOLog, or the test that made it), never through this interface.
#pragma once

#include <cstdint>

#include "logging/log_types.h"

namespace Zorvex {

class ILogger;
class ILogMessage;
class ILogWriter;

class ILogMgr {
 public:
  // The logger's id (never 0), or 0 when 1024 loggers are registered or no
  // logger object can be had. A name that is registered already gives its
  // id; the level and parameter of the second call are ignored.
  virtual int64_t RegisterLogger(const LoggerParam& param, LogLevel level) = 0;
  // Writes the logger's queued lines, stops it and forgets its id. Unknown
  // ids and 0 do nothing.
  virtual void UnregisterLogger(int64_t id) = 0;
  // A writer attached by id or by name is attached again to every later
  // logger registered under that name, until it is removed. The results say
  // whether a registered logger took (or gave up) the writer now.
  virtual bool AddLogWriter(int64_t id, ILogWriter* writer) = 0;
  virtual bool RemoveLogWriter(int64_t id, ILogWriter* writer) = 0;
  virtual bool AddLogWriter(const char* name, ILogWriter* writer) = 0;
  virtual bool RemoveLogWriter(const char* name, ILogWriter* writer) = 0;
  // Queues one finished line on the logger; lines of ERROR and FATAL return
  // once written. No level test is made here. Unknown ids discard the line.
  virtual void WriteLog(int64_t id, const char* text, uint32_t length, LogLevel level) = 0;
  virtual void SetLogLevel(int64_t id, LogLevel level) = 0;
  // FATAL for 0 and for ids that are not registered.
  virtual LogLevel GetLogLevel(int64_t id) = 0;
  // Day folders under "log/" at least this many days old are removed.
  virtual void SetLogSaveDays(uint32_t days) = 0;
  // A new message for the logger, owned (and deleted, which writes it) by
  // the caller.
  virtual ILogMessage* CreateLogMsg(int64_t id, LogLevel level, const char* file,
                                    uint32_t line) = 0;
  // Text printed at the start of every line; at most 511 bytes are kept.
  virtual void SetGlobalIdentity(const char* text) = 0;
  // A fresh, started logger with a new id that is not yet registered, or
  // null. FreeLogger stops it and takes it back.
  virtual ILogger* AllocLogger(const LoggerParam& param) = 0;
  virtual void FreeLogger(ILogger* logger) = 0;

 protected:
  ~ILogMgr() = default;
};

}  // namespace Zorvex
