// A named log channel for a family of views: each call writes one whole
// line, to standard error as "<name>: <line>" by default, or to a sink the
// owner (or a test) installs. Lines longer than 1,023 bytes are cut.
//
// Threads: any thread; the sink is called under the channel's lock, so it
// must not write to the same channel.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>

#include "baselib/thread_annotations.h"
#include "baselib/wlock.h"

namespace WBASELIB {

class SinkLog {
 public:
  explicit SinkLog(const char* name) : name_(name) {}
  SinkLog(const SinkLog&) = delete;
  SinkLog& operator=(const SinkLog&) = delete;

  void WriteV(const char* format, va_list args);
  // An empty sink restores standard error.
  void SetSink(std::function<void(const std::string&)> sink);

 private:
  const char* const name_;
  WLock lock_;
  std::function<void(const std::string&)> sink_ GUARDED_BY(lock_);
};

}  // namespace WBASELIB
