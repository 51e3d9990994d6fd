/*
 * Formats upload and conversion progress for display, and keeps a path and a failure count for
 * each tracked upload. A record begins with started, is counted up by failed, moves to a new id
 * with retried and ends with forget. Unknown states and ids give an empty optional, 0 or no
 * change.
 */
#include "app/ui/whiteboard/board/wb_transfer_progress.h"

#include <algorithm>
#include <cctype>

namespace wbui {

std::optional<std::string> uploadPercentText(uint32_t totalBytes, uint32_t transferedBytes) {
  if (totalBytes == 0) return std::nullopt;
  // Widened first, since 3000000000 * 100 does not fit in 32 bits. The division truncates, so 1 of
  // 3 bytes shows 33%.
  const uint64_t percent = static_cast<uint64_t>(transferedBytes) * 100u / totalBytes;
  return std::to_string(percent) + "%";
}

std::optional<WBConvertRow> convertRowForState(uint32_t state) {
  switch (state) {
    case 0: return WBConvertRow{"waitForConvert", "0", false};
    case 1: return WBConvertRow{"docConvert", "50", false};
    case 2: return WBConvertRow{"convertCompleted", "100", false};
    case 4:
    case 5: return WBConvertRow{"convertFail", "50", true};
    default: return std::nullopt;
  }
}

bool isSupportPictureType(const std::string& extension) {
  std::string lower = extension;
  // The unsigned char parameter matters: std::tolower is undefined for negative char values other
  // than EOF.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* known : {"jpeg", "jpg", "png", "bmp", "gif", "ico"})
    if (lower == known) return true;
  return false;
}

std::string fileExtension(const std::string& fileName) {
  const size_t slash = fileName.find_last_of('/');
  // Dropping the folders first keeps a dot in a folder name from counting: "a.b/c" has no
  // extension.
  const std::string last = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  const size_t dot = last.find_last_of('.');
  return dot == std::string::npos ? std::string() : last.substr(dot + 1);
}

void UploadJobs::started(uint32_t fileID, const std::string& path) {
  if (fileID != 0) jobs_[fileID] = Job{path, 0};
}

int UploadJobs::failed(uint32_t fileID) {
  auto it = jobs_.find(fileID);
  if (it == jobs_.end()) return 0;
  return ++it->second.failures;
}

std::optional<std::string> UploadJobs::pathOf(uint32_t fileID) const {
  auto it = jobs_.find(fileID);
  if (it == jobs_.end()) return std::nullopt;
  return it->second.path;
}

void UploadJobs::retried(uint32_t oldID, uint32_t newID) {
  if (newID == 0 || newID == oldID) return;
  auto it = jobs_.find(oldID);
  if (it == jobs_.end()) return;
  // Copied out before the erase invalidates the iterator. The count travels along, so a document
  // that failed once reports 2 at its next failure.
  Job job = it->second;
  jobs_.erase(it);
  jobs_[newID] = job;
}

void UploadJobs::forget(uint32_t fileID) { jobs_.erase(fileID); }

}  // namespace wbui
