/*
 * Reads small files whole and replaces them through a temporary file and a rename. Both paths work
 * on an open descriptor, note the first failure with its reason, and close the descriptor before
 * they return. KeepBadFile falls back on the same replacement when it cannot make a link. The only
 * shared state is the atomic fault switch, which lets a test fail a chosen step.
 */
#include "clientcommon/meetingcore/config/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace meetingcore {
namespace {

std::atomic<FileWriteStep> g_fault{FileWriteStep::kNone};

bool Faulted(FileWriteStep step) { return g_fault.load(std::memory_order_relaxed) == step; }

std::string Errno(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

// "/a/b.xml" gives "/a", "/b.xml" gives "/" and a bare "b.xml" gives ".", so the result can always
// be opened as a folder.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool WriteAll(int fd, const char* data, size_t size) {
  // write may accept only part of the data, so the loop moves on by what was taken and repeats a
  // call interrupted by a signal.
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

void SetFileWriteFaultForTest(FileWriteStep step) { g_fault.store(step); }

FileReadResult ReadConfigFile(const std::string& path, size_t limit, std::string* out,
                              std::string* reason) {
  out->clear();
  // Non-blocking so that a FIFO in the file's place cannot hold the thread.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    // Saved first, because building the message may change errno.
    int err = errno;
    *reason = Errno("cannot be opened", err);
    if (err == ENOENT) return FileReadResult::kMissing;
    if (err == EISDIR) return FileReadResult::kNotRegular;
    return FileReadResult::kUnreadable;
  }
  struct stat st {};
  FileReadResult result = FileReadResult::kOk;
  // Examines the opened descriptor rather than the path, so the answer is about the very file that
  // is read below.
  if (fstat(fd, &st) != 0) {
    *reason = Errno("cannot be examined", errno);
    result = FileReadResult::kUnreadable;
  } else if (!S_ISREG(st.st_mode)) {
    *reason = "is not a regular file";
    result = FileReadResult::kNotRegular;
  } else if (static_cast<uint64_t>(st.st_size) > limit) {
    *reason = "is larger than " + std::to_string(limit) + " bytes";
    result = FileReadResult::kUnreadable;
  }
  char block[16384];
  // The limit is checked again while reading because the file may grow after fstat. With limit
  // 20000 and a file grown to 25000, a full first block brings 16384 bytes and the next 8616 would
  // pass the limit, so the read fails.
  while (result == FileReadResult::kOk) {
    ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *reason = Errno("cannot be read", errno);
      result = FileReadResult::kUnreadable;
    } else if (n == 0) {
      break;
    } else if (out->size() + static_cast<size_t>(n) > limit) {
      *reason = "is larger than " + std::to_string(limit) + " bytes";
      result = FileReadResult::kUnreadable;
    } else {
      out->append(block, static_cast<size_t>(n));
    }
  }
  close(fd);
  // A failed read hands out no partial contents.
  if (result != FileReadResult::kOk) out->clear();
  return result;
}

bool ReplaceFileAtomically(const std::string& path, const std::string& data,
                           std::string* reason) {
  // The temporary name lies in the target's folder because rename cannot cross file systems.
  std::string temp_name = path + ".XXXXXX";
  std::vector<char> temp(temp_name.begin(), temp_name.end());
  temp.push_back('\0');
  // mkstemp creates the file with mode 0600 whatever the umask.
  int fd = Faulted(FileWriteStep::kOpen) ? (errno = EIO, -1) : mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    *reason = Errno("cannot create a temporary file", errno);
    return false;
  }
  // Null while all has gone well; otherwise it names the first failed step, with err holding that
  // step's error.
  const char* step = nullptr;
  int err = 0;
  if (Faulted(FileWriteStep::kWrite)) {
    // A write cut short: part of the data reaches the temporary file only.
    (void)WriteAll(fd, data.data(), data.size() / 2);
    step = "cannot write";
    err = ENOSPC;
  } else if (!WriteAll(fd, data.data(), data.size())) {
    step = "cannot write";
    err = errno;
  } else if (Faulted(FileWriteStep::kSync) || fsync(fd) != 0) {
    step = "cannot flush";
    err = Faulted(FileWriteStep::kSync) ? EIO : errno;
  }
  // close runs on every path, but its error counts only if no earlier step failed.
  if (close(fd) != 0 && !step) {
    step = "cannot close";
    err = errno;
  }
  // Reached only with complete, flushed data; after an earlier failure the old file is not
  // touched.
  if (!step && (Faulted(FileWriteStep::kRename) || rename(temp.data(), path.c_str()) != 0)) {
    step = "cannot rename";
    err = Faulted(FileWriteStep::kRename) ? EIO : errno;
  }
  if (step) {
    unlink(temp.data());
    *reason = Errno(step, err);
    return false;
  }
  // The rename itself reaches the disk with the folder.
  int dir = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Best effort: the new file is already in place, so a failure here does not change the result.
  if (dir >= 0) {
    (void)fsync(dir);
    close(dir);
  }
  return true;
}

bool KeepBadFile(const std::string& path, const std::string& contents) {
  std::string bad = path + ".bad";
  // link refuses an existing name, so an older backup has to go first.
  unlink(bad.c_str());
  // Both names share one file. A later rename over the path replaces only that name, and the
  // backup keeps the old contents.
  if (link(path.c_str(), bad.c_str()) == 0) return true;
  std::string reason;
  return ReplaceFileAtomically(bad, contents, &reason);
}

}  // namespace meetingcore
