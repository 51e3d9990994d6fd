/*
 * Polls files with stat and calls sinks when a state differs. ThreadProcEx alternates passes of
 * CheckFiles with waits that a stop request ends. A pass copies the last seen states under lock_,
 * looks at the files unlocked, then takes lock_ again to store new states and collect the sinks to
 * call.
 */
#include "vezororod/framework/file_update_monitor.h"

#include <sys/stat.h>

#include <utility>
#include <vector>

CFileUpdateMonitor::~CFileUpdateMonitor() { Stop(); }

bool CFileUpdateMonitor::FileState::operator==(const FileState& other) const {
  return exists == other.exists && inode == other.inode && size == other.size && mtime_ns == other.mtime_ns &&
         ctime_ns == other.ctime_ns;
}

bool CFileUpdateMonitor::Start(const char* folder) {
  Stop();
  {
    WBASELIB::WAutoLock hold(&lock_);
    folder_ = folder != nullptr ? folder : "";
  }
  return StartThread() != FALSE;
}

void CFileUpdateMonitor::Stop() {
  if (IsStarted()) StopThread();
}

void CFileUpdateMonitor::AddFile(const char* path, IFileUpdateNotify* sink) {
  if (path == nullptr || sink == nullptr) return;
  const std::string key(path);
  // Looked at before taking the lock: the file system may be slow, and the
  // monitor's thread takes the lock on every pass.
  FileState now = Look(key);
  WBASELIB::WAutoLock hold(&lock_);
  // A path already watched keeps its old state, so a second sink joining after an edit does not
  // hide that edit from the next pass.
  auto [it, added] = files_.try_emplace(key);
  if (added) it->second.state = now;
  it->second.sinks.insert(sink);
}

void CFileUpdateMonitor::SetPollInterval(uint32_t milliseconds) {
  poll_interval_ms_.store(milliseconds > 0 ? milliseconds : 1, std::memory_order_relaxed);
}

std::string CFileUpdateMonitor::Folder() {
  WBASELIB::WAutoLock hold(&lock_);
  return folder_;
}

CFileUpdateMonitor::FileState CFileUpdateMonitor::Look(const std::string& path) {
  FileState state;
  struct stat st;
  // Every stat failure counts as a missing file; two failures in a row compare equal, so the sinks
  // hear of it once.
  if (stat(path.c_str(), &st) != 0) return state;
  state.exists = true;
  state.inode = st.st_ino;
  state.size = st.st_size;
  state.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  state.ctime_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return state;
}

void CFileUpdateMonitor::CheckFiles() {
  std::vector<std::pair<std::string, FileState>> seen;
  {
    WBASELIB::WAutoLock hold(&lock_);
    seen.reserve(files_.size());
    for (const auto& [path, watch] : files_) seen.emplace_back(path, watch.state);
  }
  std::vector<std::pair<std::string, FileState>> changed;
  for (auto& [path, before] : seen) {
    FileState now = Look(path);
    if (!(now == before)) changed.emplace_back(path, now);
  }
  if (changed.empty()) return;

  std::vector<std::pair<std::string, IFileUpdateNotify*>> calls;
  {
    WBASELIB::WAutoLock hold(&lock_);
    for (auto& [path, now] : changed) {
      auto it = files_.find(path);
      if (it == files_.end()) continue;
      // Stored before the sinks run: a later edit, even one made during a callback, is measured
      // against this state and found by the next pass.
      it->second.state = now;
      for (IFileUpdateNotify* sink : it->second.sinks) calls.emplace_back(path, sink);
    }
  }
  for (auto& [path, sink] : calls) sink->OnFileUpdate(path.c_str());
}

int CFileUpdateMonitor::ThreadProcEx() {
  while (true) {
    CheckFiles();
    passes_.fetch_add(1, std::memory_order_acq_rel);
    WBASE_MSG msg;
    // Any result but a stop leads to the next pass; a stop takes effect only between passes, after
    // the sinks have returned.
    if (WaitForThreadMsg(poll_interval_ms_.load(std::memory_order_relaxed), &msg) == WBASELIB::WTHREAD_WAIT_STOP) break;
  }
  return 0;
}
