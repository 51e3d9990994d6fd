/*
 * Keeps records as lines of JSON text in one file per key, and whole files in a size-limited
 * archive. A RecordStore takes its lock in each public method that touches the file; the helpers
 * ending in Locked expect it to be held already. Additions below the cap go straight to the end of
 * the file, while rewrites with content go through a temporary file and a rename. The line count
 * is cached, and a failed write sets it back to unknown so that the next Append counts afresh.
 */
#include "record_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>

#include <rapidjson/document.h>

namespace analytics {
namespace fs = std::filesystem;

namespace {
std::atomic<AnalyticsLogSink> g_sink{nullptr};
std::atomic<bool> g_archive_log{false};

// write() may take fewer bytes than asked, so the loop goes on from where it stopped: of 10 bytes
// with 4 taken, the next call offers the remaining 6. A call interrupted by a signal is repeated.
bool WriteAll(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    off += static_cast<size_t>(n);
  }
  return true;
}

// Writes `data` to `path` through a temporary file and a rename, so a crash
// leaves the old or the new content, never half of it.
bool WriteFileAtomically(const std::string& path, const std::string& data) {
  // The temporary file lies beside the target, so the rename stays within one folder and replaces
  // the old file in one step.
  const std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data);
  // close() stands first in the expression so that the descriptor is released even after a failed
  // write; its own failure counts as well.
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

bool IsJsonObject(const std::string& line) {
  rapidjson::Document d;
  // The iterative parser does not recurse, so a deeply nested line cannot exhaust the stack.
  d.Parse<rapidjson::kParseIterativeFlag>(line.c_str(), line.size());
  return !d.HasParseError() && d.IsObject();
}
}  // namespace

// Returns the sink that was set before, so a caller can put it back; null selects stderr.
AnalyticsLogSink SetAnalyticsLogSink(AnalyticsLogSink sink) { return g_sink.exchange(sink); }

void AnalyticsLog(const std::string& line) {
  if (AnalyticsLogSink s = g_sink.load()) {
    s(line);
    return;
  }
  std::fprintf(stderr, "analytics: %s\n", line.c_str());
}

// A cap of 0 becomes 1, which keeps cap_ - 1 in Append from wrapping round to a huge number.
RecordStore::RecordStore(std::string folder, std::string key, size_t cap)
    : folder_(std::move(folder)), key_(std::move(key)), path_(folder_ + "/" + key_ + ".jsonl"), cap_(cap ? cap : 1) {}

// Reads the file only while the count is unknown. Damaged lines are counted too, since only empty
// ones are left out; a missing file counts as 0.
void RecordStore::CountLocked() {
  if (count_ >= 0) return;
  count_ = 0;
  std::ifstream in(path_);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) ++count_;
}

bool RecordStore::Append(const std::string& record_json) {
  // A line break inside the text, though legal JSON between members, would split the record into
  // two unreadable lines.
  if (record_json.find('\n') != std::string::npos || !IsJsonObject(record_json)) {
    AnalyticsLog("store " + key_ + ": refused a record that is not one JSON object");
    return false;
  }
  WBASELIB::WAutoLock hold(&lock_);
  std::error_code ec;
  fs::create_directories(folder_, ec);
  CountLocked();
  if (static_cast<size_t>(count_) >= cap_) {
    // Full: drop the oldest so the store never grows beyond its cap.
    std::vector<std::string> all = ReadLocked();
    // Leaves room for the new record. With a cap of 3 and three good lines, keep is 2: the oldest
    // goes, the new one is added and 3 are written. Damaged lines were dropped by the read, so
    // there may be nothing left to erase.
    const size_t keep = cap_ - 1;
    if (all.size() > keep) all.erase(all.begin(), all.begin() + static_cast<long>(all.size() - keep));
    all.push_back(record_json);
    return WriteLocked(all);
  }
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    AnalyticsLog("store " + key_ + ": cannot open " + path_);
    return false;
  }
  bool ok = WriteAll(fd, record_json + "\n");
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    AnalyticsLog("store " + key_ + ": write failed on " + path_);
    // Part of the line may have reached the file, so the count is no longer known.
    count_ = -1;
    return false;
  }
  ++count_;
  return true;
}

std::vector<std::string> RecordStore::ReadLocked() {
  std::vector<std::string> out;
  std::ifstream in(path_);
  std::string line;
  size_t damaged = 0;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (IsJsonObject(line))
      out.push_back(line);
    else
      ++damaged;
  }
  if (damaged) AnalyticsLog("store " + key_ + ": skipped " + std::to_string(damaged) + " damaged record(s)");
  return out;
}

bool RecordStore::WriteLocked(const std::vector<std::string>& records) {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  std::string data;
  for (const auto& r : records) data += r + "\n";
  if (!WriteFileAtomically(path_, data)) {
    AnalyticsLog("store " + key_ + ": cannot write " + path_);
    count_ = -1;
    return false;
  }
  count_ = static_cast<long>(records.size());
  return true;
}

std::vector<std::string> RecordStore::ReadAll() {
  WBASELIB::WAutoLock hold(&lock_);
  return ReadLocked();
}

void RecordStore::Clear() {
  WBASELIB::WAutoLock hold(&lock_);
  ::unlink(path_.c_str());
  count_ = 0;
}

// Compares the exact text, so the same JSON with other spacing does not match. Of several equal
// records only the oldest goes. Taking the last one deletes the file, after which Exists() is
// false.
bool RecordStore::RemoveOne(const std::string& record_json) {
  WBASELIB::WAutoLock hold(&lock_);
  std::vector<std::string> all = ReadLocked();
  for (auto it = all.begin(); it != all.end(); ++it) {
    if (*it == record_json) {
      all.erase(it);
      if (all.empty()) {
        ::unlink(path_.c_str());
        count_ = 0;
        return true;
      }
      return WriteLocked(all);
    }
  }
  return false;
}

size_t RecordStore::RemoveEach(const std::vector<std::string>& records) {
  if (records.empty()) return 0;
  std::unordered_map<std::string, size_t> wanted;
  // Counts equal texts, so duplicates are removed as often as they are listed. For a, a, b against
  // a file of a, c, a, a, the first two a go, c and the last a stay, b finds nothing, and the
  // result is 2.
  for (const std::string& r : records) ++wanted[r];
  WBASELIB::WAutoLock hold(&lock_);
  std::vector<std::string> all = ReadLocked();
  std::vector<std::string> kept;
  kept.reserve(all.size());
  size_t removed = 0;
  for (std::string& line : all) {
    auto it = wanted.find(line);
    if (it != wanted.end() && it->second > 0) {
      --it->second;
      ++removed;
    } else {
      kept.push_back(std::move(line));
    }
  }
  // Without a match the file is not rewritten, so its damaged lines stay as well.
  if (removed == 0) return 0;
  if (kept.empty()) {
    ::unlink(path_.c_str());
    count_ = 0;
    return removed;
  }
  // After a failed rewrite the old file is still in place, hence 0.
  return WriteLocked(kept) ? removed : 0;
}

// Writes the records as given, without the JSON check or the cap of Append. A store left above its
// cap is cut back by the next Append.
bool RecordStore::ReplaceAll(const std::vector<std::string>& records) {
  WBASELIB::WAutoLock hold(&lock_);
  if (records.empty()) {
    ::unlink(path_.c_str());
    count_ = 0;
    return true;
  }
  return WriteLocked(records);
}

bool RecordStore::Exists() {
  WBASELIB::WAutoLock hold(&lock_);
  return ::access(path_.c_str(), F_OK) == 0;
}

// ---------------------------------------------------------------- archive

FileArchive::FileArchive(std::string caches_folder) : folder_(std::move(caches_folder) + "/Mirta_Log") {}

void FileArchive::SetLogEnabled(bool on) { g_archive_log = on; }

std::string FileArchive::getFilePath(const std::string& name) const {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  return folder_ + "/" + name;
}

// A missing path or one that is no regular file has size 0, so the size rule does not touch it.
long long FileArchive::fileSizeAtPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<long long>(st.st_size);
}

long long FileArchive::sizeOfFile(const std::string& name) const { return fileSizeAtPath(getFilePath(name)); }

bool FileArchive::fileTooLargeNeedRemoval(const std::string& name) const {
  const std::string path = getFilePath(name);
  const long long size = fileSizeAtPath(path);
  // A file of exactly 2097152 bytes stays; one byte more and it is deleted.
  if (size <= kLimit) return false;
  if (g_archive_log)
    AnalyticsLog("Archive at " + path + "  size exceeds limit: " + std::to_string(kLimit) +
                 ", actual size=" + std::to_string(size));
  ::unlink(path.c_str());
  return true;
}

void FileArchive::removeArchivedFile(const std::string& name) const {
  const std::string path = getFilePath(name);
  ::unlink(path.c_str());
  if (g_archive_log) AnalyticsLog("Archive at " + path + " Just REMOVED!");
}

bool FileArchive::checkSizeAndSaveObject(const std::string& data, const std::string& name) const {
  const std::string path = getFilePath(name);
  if (!WriteFileAtomically(path, data)) {
    AnalyticsLog("archive: cannot write " + path);
    return false;
  }
  // The result is not passed on: true means the data was written, even when it was too large and
  // has just been deleted.
  fileTooLargeNeedRemoval(name);
  return true;
}

bool FileArchive::getArchivedLogFromFile(const std::string& name, std::string* data) const {
  // The size rule comes first, so an oversized file is deleted instead of being read into memory.
  // On false, `data` keeps what it held.
  if (fileTooLargeNeedRemoval(name)) return false;
  std::ifstream in(getFilePath(name), std::ios::binary);
  if (!in) return false;
  data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace analytics
