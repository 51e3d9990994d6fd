// What the tabs of documents on their way say: upload progress in percent,
// the conversion states, downloaded pages, and which picture types a board
// can show. Also the bookkeeping of uploads that may be retried once.
//
// Threads: the free functions keep nothing; UploadJobs is used on the main
// thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace wbui {

// Upload states as the conversion reports them.
enum WBUploadState : int32_t {
  kUploadFailed = 0,
  kUploading = 1,
  kUploadRefusedA = 2,
  kUploadRefusedB = 3,
  kUploadRefusedC = 4,
  kUploadBrokeOff = 5,
};

// "<transferred * 100 / total>%" in 64-bit arithmetic; nothing for a total
// of 0 (the label keeps its text).
std::optional<std::string> uploadPercentText(uint32_t totalBytes, uint32_t transferedBytes);

struct WBConvertRow {
  const char* key;       // text key of the left label
  const char* progress;  // progress label
  bool stopsLoading;
};
// The row of a conversion state; nothing for a state that changes nothing.
std::optional<WBConvertRow> convertRowForState(uint32_t state);

// "jpeg", "jpg", "png", "bmp", "gif", "ico", in any case.
bool isSupportPictureType(const std::string& extension);
// The extension of a file name (after the last dot of its last component).
std::string fileExtension(const std::string& fileName);

// The local documents being uploaded, each by its room file id: its path
// and how many times its upload failed. A retry starts a new upload of the
// SAME file, whose new id takes over the record; a retry that does not
// start (id 0) leaves the record as it was.
class UploadJobs {
 public:
  void started(uint32_t fileID, const std::string& path);
  // A failure of kind 0: the failures so far (1 for the first).
  int failed(uint32_t fileID);
  // The path to upload again for this id; nothing for an unknown id.
  std::optional<std::string> pathOf(uint32_t fileID) const;
  // The retry of `oldID` started as `newID` (not 0): the record moves.
  void retried(uint32_t oldID, uint32_t newID);
  void forget(uint32_t fileID);
  size_t size() const { return jobs_.size(); }

 private:
  struct Job {
    std::string path;
    int failures = 0;
  };
  std::map<uint32_t, Job> jobs_;
};

}  // namespace wbui
