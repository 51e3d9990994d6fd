// CFileUpdateMonitor: watches configuration files and tells their sinks when
// a file changes, so a component can apply an edit while the program runs
// (the log center rereads "LogConfig.xml").
//
// Start runs a thread that looks at every registered file once per poll
// interval; a file counts as changed when its modification time, change
// time, size or inode differ from what was seen before (it appeared,
// vanished, was rewritten or replaced by a rename). Each sink of a changed
// file gets OnFileUpdate(path) on the monitor's thread, outside the
// monitor's lock, so a sink may call AddFile. Sinks are not counted or
// owned: a sink must stay alive until Stop (or the destructor) has returned.
//
// Threads: Start, Stop and the destructor on the owner's thread; AddFile
// and SetPollInterval from any thread. Stop must not be called from inside
// a sink (it waits for the monitor's thread).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "baselib/wlock.h"
#include "baselib/wthread.h"

// Told that a watched file changed; `path` is the path it was registered
// under. Called on the monitor's thread.
class IFileUpdateNotify {
 public:
  virtual void OnFileUpdate(const char* path) = 0;

 protected:
  virtual ~IFileUpdateNotify() = default;
};

class CFileUpdateMonitor : public WBASELIB::WThread {
 public:
  // Files are looked at every two seconds unless SetPollInterval says
  // otherwise: edits of configuration files are rare and need not be seen
  // at once.
  static constexpr uint32_t kDefaultPollIntervalMs = 2000;

  CFileUpdateMonitor() = default;
  // Stops the thread.
  ~CFileUpdateMonitor() override;
  CFileUpdateMonitor(const CFileUpdateMonitor&) = delete;
  CFileUpdateMonitor& operator=(const CFileUpdateMonitor&) = delete;

  // Stops a running watch, then starts watching the registered files (and
  // those added later). `folder` names the folder the files live in; it is
  // kept for information. True when the thread runs.
  bool Start(const char* folder);
  // Ends the thread; no sink is called after it returns. Registrations stay.
  // Without a running thread, it does nothing.
  void Stop();
  // Registers `sink` for `path`; the file's present state is what later
  // changes are measured against. Null arguments are ignored; a sink given
  // twice for one path is called once.
  void AddFile(const char* path, IFileUpdateNotify* sink);

  // Milliseconds between two looks (at least 1); takes effect after the
  // current wait.
  void SetPollInterval(uint32_t milliseconds);
  uint32_t PollInterval() const { return poll_interval_ms_.load(std::memory_order_relaxed); }
  // Passes over the registered files made so far.
  uint64_t Passes() const { return passes_.load(std::memory_order_acquire); }
  // The folder given to Start.
  std::string Folder();

  int ThreadProcEx() override;

 private:
  // What is compared between two looks; all zero for a missing file.
  struct FileState {
    bool exists = false;
    ino_t inode = 0;
    off_t size = 0;
    int64_t mtime_ns = 0;
    int64_t ctime_ns = 0;
    bool operator==(const FileState& other) const;
  };
  struct Watch {
    FileState state;
    std::set<IFileUpdateNotify*> sinks;
  };

  static FileState Look(const std::string& path);
  // One look at every file, telling the sinks of those that changed.
  void CheckFiles();

  std::atomic<uint32_t> poll_interval_ms_{kDefaultPollIntervalMs};
  std::atomic<uint64_t> passes_{0};
  WBASELIB::WLock lock_;  // guards folder_ and files_
  std::string folder_;
  std::map<std::string, Watch> files_;
};
