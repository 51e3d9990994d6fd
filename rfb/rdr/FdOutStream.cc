#include "rfb/rdr/FdOutStream.h"

#include <errno.h>
#include <sys/select.h>
#include <unistd.h>

#include "rfb/rdr/Exception.h"

namespace rdr {

namespace {
constexpr size_t kOutBufSize = 16384;
constexpr size_t kOutMinBulkSize = 1024;
}  // namespace

FdOutStream::FdOutStream(int fd, int timeoutms, size_t bufSize)
    : fd_(fd), timeoutms_(timeoutms), bufSize_(bufSize ? bufSize : kOutBufSize) {
  start_ = ptr = new U8[bufSize_];
  end = start_ + bufSize_;
}

FdOutStream::~FdOutStream() {
  // Nothing is sent on destruction: the owner flushes while it can still
  // report a failure.
  ptr = start_;
  delete[] start_;
}

void FdOutStream::writeBytes(const void* data, size_t length) {
  if (length < kOutMinBulkSize) {
    OutStream::writeBytes(data, length);
    return;
  }
  flush();
  const U8* src = static_cast<const U8*>(data);
  while (length > 0) {
    size_t n = writeWithTimeout(src, length);
    src += n;
    length -= n;
    offset_ += n;
  }
}

void FdOutStream::flush() {
  ptr = start_;
  offset_ = 0;
}

size_t FdOutStream::overrun(size_t itemSize, size_t nItems) {
  if (itemSize > bufSize_) throw Exception("FdOutStream overrun: max itemSize exceeded");
  flush();
  size_t fit = static_cast<size_t>(end - ptr) / itemSize;
  return fit < nItems ? fit : nItems;
}

size_t FdOutStream::writeWithTimeout(const void* data, size_t length) {
  for (;;) {
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(fd_, &fds);
    struct timeval tv;
    struct timeval* tvp = nullptr;
    if (timeoutms_ != -1) {
      tv.tv_sec = timeoutms_ / 1000;
      tv.tv_usec = (timeoutms_ % 1000) * 1000;
      tvp = &tv;
    }
    int n = ::select(fd_ + 1, nullptr, &fds, nullptr, tvp);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw SystemException("select", errno);
    }
    if (n == 0) throw TimedOut();
    ssize_t w;
    do {
      w = ::write(fd_, data, length);
    } while (w < 0 && errno == EINTR);
    if (w < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) continue;
      throw SystemException("write", errno);
    }
    return static_cast<size_t>(w);
  }
}

}  // namespace rdr
