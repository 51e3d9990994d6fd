#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "baselib/wxml_guard.h"

namespace avqos_transfer {
namespace {

std::string Errno(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

ParamFileRead ReadParamFile(const std::string& path, size_t limit, std::string* out, std::string* reason) {
  out->clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const int err = errno;
    *reason = Errno("cannot be opened", err);
    return err == ENOENT ? ParamFileRead::kMissing : ParamFileRead::kRefused;
  }
  struct stat st {};
  bool ok = true;
  if (fstat(fd, &st) != 0) {
    *reason = Errno("cannot be examined", errno);
    ok = false;
  } else if (!S_ISREG(st.st_mode)) {
    *reason = "is not a regular file";
    ok = false;
  } else if (static_cast<uint64_t>(st.st_size) > limit) {
    *reason = "is larger than " + std::to_string(limit) + " bytes";
    ok = false;
  }
  char block[4096];
  while (ok) {
    ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *reason = Errno("cannot be read", errno);
      ok = false;
    } else if (n == 0) {
      break;
    } else if (out->size() + static_cast<size_t>(n) > limit) {
      *reason = "is larger than " + std::to_string(limit) + " bytes";
      ok = false;
    } else {
      out->append(block, static_cast<size_t>(n));
    }
  }
  close(fd);
  if (!ok) {
    out->clear();
    return ParamFileRead::kRefused;
  }
  return ParamFileRead::kOk;
}

bool ParseParamXml(const std::string& text, int max_depth, TiXmlDocument* doc, std::string* reason) {
  if (text.find('\0') != std::string::npos) {
    *reason = "holds a NUL byte";
    return false;
  }
  const WBASELIB::XmlShapeOptions shape = {.max_depth = max_depth,
                                           .max_attributes = 4,
                                           .allow_declaration = true,
                                           .allow_unknown_nodes = false,
                                           .single_root = false};
  if (const char* problem = WBASELIB::XmlShapeProblem(text.c_str(), shape)) {
    *reason = problem;
    return false;
  }
  std::string padded = text;
  padded.append(WBASELIB::kXmlParsePadding, '\0');
  doc->Parse(padded.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (doc->Error()) {
    *reason = std::string("is not well-formed XML (") + doc->ErrorDesc() + ")";
    return false;
  }
  return true;
}

bool WriteParamFileAtomically(const std::string& path, const std::string& data, std::string* reason) {
  std::string temp_name = path + ".XXXXXX";
  std::vector<char> temp(temp_name.begin(), temp_name.end());
  temp.push_back('\0');
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    *reason = Errno("cannot create a temporary file", errno);
    return false;
  }
  const char* step = nullptr;
  int err = 0;
  if (!WriteAll(fd, data.data(), data.size())) {
    step = "cannot write";
    err = errno;
  } else if (fsync(fd) != 0) {
    step = "cannot flush";
    err = errno;
  }
  if (close(fd) != 0 && step == nullptr) {
    step = "cannot close";
    err = errno;
  }
  if (step == nullptr && rename(temp.data(), path.c_str()) != 0) {
    step = "cannot rename";
    err = errno;
  }
  if (step != nullptr) {
    unlink(temp.data());
    *reason = Errno(step, err);
    return false;
  }
  int dir = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)fsync(dir);
    close(dir);
  }
  return true;
}

}  // namespace avqos_transfer
