// The driver's file steps: upload a local file or folder into the room's
// file list, and download a listed entry by its display name, through the
// file manager that the room start-up logged in to the file server.
// Every wait is bounded by its limit and ends as soon as `stopped` answers
// true (the driver's SIGINT/SIGTERM), so a step never holds the driver.
// Threads: the driver's main thread; `pump` turns the main run loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class CConfDataContainer;

namespace coreclient {

using Pump = std::function<void(std::chrono::milliseconds)>;

// How the file steps wait.
struct FileWaits {
  Pump pump;
  std::function<bool()> stopped;  // true once the driver is told to stop
  // For the file server's login and the room's list after it.
  std::chrono::milliseconds login{15000};
  // For an entry not (yet) in the room's list to appear, e.g. while another
  // participant still uploads it; 0: a missing entry fails at once.
  std::chrono::milliseconds listed{0};
  // For the transfer itself.
  std::chrono::milliseconds transfer{std::chrono::minutes(10)};
};

// The steps' own results, beside the file manager's error codes (1 to 13).
enum FileStepResult : int {
  kFileDone = 0,
  kFileNoServer = -201,     // the room named no file server, or its login did not answer
  kFileNotListed = -202,    // no entry of that name in the room's list
  kFileTooLarge = -203,     // larger than the transfer protocol's 32-bit sizes
  kFileMissing = -204,      // the local path does not exist or holds no file
  kFileRefused = -205,      // the file manager did not start the transfer
  kFileTimedOut = -206,     // the transfer did not end within its limit
  kFileInterrupted = -207,  // stopped by a signal
  kFileFolderUnusable = -208,  // the download folder cannot be made or written
};

// The most bytes one transfer carries: its sizes are 32-bit.
constexpr uint64_t kMaxTransferBytes = 0xFFFFFFFFull;

// What a file step's result means and what to do about it; null for 0.
// `upload` picks the wording of the local file codes.
const char* FileResultMeaning(int result, bool upload);

// The bytes a path would upload (a file's size, a folder's regular files
// added up); false when it does not exist.
bool UploadSize(const std::string& path, uint64_t* bytes);

// kFileDone when the file is in the list, else a result above.
int UploadToRoom(CConfDataContainer& data, const FileWaits& waits, const std::string& path);
// kFileDone when every byte of the entry named `name` is in `folder`.
int DownloadFromRoom(CConfDataContainer& data, const FileWaits& waits, const std::string& name,
                     const std::string& folder);

}  // namespace coreclient
