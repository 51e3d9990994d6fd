// Reading and replacing the configuration's small files so that no crash,
// power cut or failed write leaves a half-written or empty file behind.
//
// ReadConfigFile reads a whole regular file up to a size limit without
// blocking on a FIFO or following the caller into a directory.
// ReplaceFileAtomically writes the new contents to a temporary file in the
// same folder (mode 0600, since the user file holds passwords), flushes it to
// disk, renames it over the old file and flushes the folder: a reader sees
// the old file or the new one, never a mix. KeepBadFile puts the current file
// aside as "<name>.bad" before it is replaced.
//
// Thread safety: the functions keep no state apart from the test fault
// switch; two writers of the same path get whichever rename came last.
#pragma once

#include <cstddef>
#include <string>

namespace meetingcore {

enum class FileReadResult {
  kOk,
  kMissing,      // nothing at the path
  kNotRegular,   // a folder, FIFO, socket or device is in the file's place
  kUnreadable,   // cannot be opened or read, or larger than the limit
};

FileReadResult ReadConfigFile(const std::string& path, size_t limit, std::string* out,
                              std::string* reason);

// True when `path` holds `data` afterwards; on failure the old file (if
// any) is unchanged, no temporary file is left, and `reason` says why.
bool ReplaceFileAtomically(const std::string& path, const std::string& data,
                           std::string* reason);

// Keeps the file at `path` as "<path>.bad" (replacing an older one) without
// touching `path` itself. `contents` is what was read of it, used when the
// folder does not allow a second link. True when the backup exists.
bool KeepBadFile(const std::string& path, const std::string& contents);

// The steps of ReplaceFileAtomically, for tests that make one of them fail.
enum class FileWriteStep { kNone, kOpen, kWrite, kSync, kRename };
void SetFileWriteFaultForTest(FileWriteStep step);

}  // namespace meetingcore
