// Writes one configuration file on a thread of its own, so that saving a
// setting never waits for the disk on the caller's (the main) thread.
//
//   ConfigFileWriter writer("/data/configData.xml", std::chrono::milliseconds(30));
//   writer.Submit(whole_new_contents);   // returns at once
//   writer.Flush();                      // on disk (or failed) when it returns
//
// Submit hands over the file's whole new contents. The file is replaced
// through ReplaceFileAtomically (temporary file, flush, rename), so the file
// on disk is always one complete submitted version: the old one until the
// rename, the new one after. Contents submitted while an earlier submission
// still waits replace it, and the writer waits `coalesce` after the first
// change of a burst before it writes: a burst of changes costs one write of
// the last contents. Flush cuts that wait short and returns once everything
// submitted before it has been written or has failed. The destructor
// flushes, so nothing submitted is lost when the owner quits normally.
//
// A failed write is logged (the file keeps its previous version) and the
// next Flush answers false; the next submission carries the whole document
// again, so the lost change is written with it.
//
// Thread safety: every member may be called from any thread; the writer's
// own thread only writes the file. The thread sleeps on a condition variable
// while there is nothing to write (no periodic wake-ups).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace meetingcore {

class ConfigFileWriter {
 public:
  using Clock = std::chrono::steady_clock;

  ConfigFileWriter(std::string path, std::chrono::milliseconds coalesce);
  ~ConfigFileWriter();
  ConfigFileWriter(const ConfigFileWriter&) = delete;
  ConfigFileWriter& operator=(const ConfigFileWriter&) = delete;

  const std::string& path() const { return path_; }

  // Queues `contents` as the file's next version and returns at once.
  void Submit(std::string contents);
  // Waits until every submission made before the call is on disk or has
  // failed; true when the file holds the last one submitted (also when
  // nothing was ever submitted).
  bool Flush();
  // Number of times the file was replaced.
  uint64_t WriteCount() const;

 private:
  void Run();

  const std::string path_;
  const std::chrono::milliseconds coalesce_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;  // the writer: something to write, a flush, or the end
  std::condition_variable done_;  // flushers: a write ended
  // All guarded by mutex_.
  std::optional<std::string> pending_;  // the newest contents not yet taken by the writer
  Clock::time_point due_{};             // when the pending contents are written without a flush
  uint64_t submitted_ = 0;              // submissions so far
  uint64_t taken_ = 0;                  // the last submission taken by the writer
  uint64_t finished_ = 0;               // the last submission whose write ended
  uint64_t flush_to_ = 0;               // a flush waits for this submission
  bool last_ok_ = true;                 // the last write's outcome
  bool stopping_ = false;
  uint64_t writes_ = 0;

  std::thread thread_;
};

// The process's writer threads, one per file whose saves are moved off the
// saving thread. CXmlPersist asks here on every save: a file listed here is
// handed to its writer (the save returns at once and counts as done); any
// other file is written before the save returns, as always. Owners of the
// same file share its one writer, so their writes never race. Paths are
// compared as given (the same text CXmlPersist was initialised with).
//
//   meetingcore::WriteInBackground(persist.Path(), std::chrono::milliseconds(50));
//
// CXmlPersist flushes its file's writer when it is released (and so before
// it reads the file again, and when its owner ends at quit). WriteAtOnce
// writes what is pending and removes the writer.

// Lists `path`: its saves go to a writer with the given window from now on
// (a writer already listed keeps its window).
void WriteInBackground(const std::string& path, std::chrono::milliseconds coalesce);
// Writes what is pending for `path` and ends its writer.
void WriteAtOnce(const std::string& path);
bool WritesInBackground(const std::string& path);
// Hands `contents` to the writer of `path`; false when `path` has none (the
// caller writes it itself).
bool SubmitToWriter(const std::string& path, std::string contents);
// Waits until what was handed over for `path` is on disk; false when the
// last write failed. True for a file without a writer.
bool FlushFile(const std::string& path);
// Writes finished by the writer of `path` (0 without one).
uint64_t BackgroundWriteCount(const std::string& path);

}  // namespace meetingcore
