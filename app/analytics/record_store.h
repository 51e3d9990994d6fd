// A store of analytics records: one file of JSON lines per store key in the
// analytics folder, appended at the end (cost of an append does not grow
// with the store), capped at a number of records (the oldest go first).
//
// Appends, reads and removals of one store are serialised by its lock, so
// records appended from several threads at once are all kept. A line that
// cannot be read back as a JSON object (a damaged store) is skipped with a
// log line; the good lines around it stay readable.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "baselib/thread_annotations.h"
#include "baselib/wlock.h"

namespace analytics {

class RecordStore {
 public:
  static constexpr size_t kDefaultCap = 5000;

  RecordStore(std::string folder, std::string key, size_t cap = kDefaultCap);
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  const std::string& key() const { return key_; }
  std::string path() const { return path_; }

  // Appends one record (a JSON object as compact text). False with a log
  // line when the folder or file cannot be written.
  bool Append(const std::string& record_json) EXCLUDES(lock_);
  // Every readable record, oldest first.
  std::vector<std::string> ReadAll() EXCLUDES(lock_);
  // Removes the whole store.
  void Clear() EXCLUDES(lock_);
  // Removes the first record equal to `record_json`; true when one was found.
  bool RemoveOne(const std::string& record_json) EXCLUDES(lock_);
  // Removes one stored record per entry of `records` (equal text), in one
  // rewrite; records not listed, also those appended meanwhile, stay.
  // The number removed.
  size_t RemoveEach(const std::vector<std::string>& records) EXCLUDES(lock_);
  // Replaces the content with `records`.
  bool ReplaceAll(const std::vector<std::string>& records) EXCLUDES(lock_);
  bool Exists() EXCLUDES(lock_);

 private:
  std::vector<std::string> ReadLocked() REQUIRES(lock_);
  bool WriteLocked(const std::vector<std::string>& records) REQUIRES(lock_);
  void CountLocked() REQUIRES(lock_);

  const std::string folder_;
  const std::string key_;
  const std::string path_;
  const size_t cap_;
  WBASELIB::WPlainLock lock_;
  long count_ GUARDED_BY(lock_) = -1;  // lines in the file, -1 until counted
};

// The size-limited file archive: one file per name in the "Mirta_Log"
// folder under the caches folder given.
class FileArchive {
 public:
  static constexpr long long kLimit = 2097152;

  explicit FileArchive(std::string caches_folder);

  // Full path of `name`; creates the folder (with parents) when missing.
  std::string getFilePath(const std::string& name) const;
  static long long fileSizeAtPath(const std::string& path);
  long long sizeOfFile(const std::string& name) const;
  // Writes `data` (replacing the file through a rename), then applies the
  // size rule. False when it could not be written.
  bool checkSizeAndSaveObject(const std::string& data, const std::string& name) const;
  // Deletes the file when it is larger than kLimit; true when deleted.
  bool fileTooLargeNeedRemoval(const std::string& name) const;
  void removeArchivedFile(const std::string& name) const;
  // Nothing when the file is absent or was too large (then deleted).
  bool getArchivedLogFromFile(const std::string& name, std::string* data) const;

  static void SetLogEnabled(bool on);

 private:
  std::string folder_;
};

// Log line of the analytics library (stderr unless a sink is set).
using AnalyticsLogSink = void (*)(const std::string& line);
AnalyticsLogSink SetAnalyticsLogSink(AnalyticsLogSink sink);
void AnalyticsLog(const std::string& line);

}  // namespace analytics
