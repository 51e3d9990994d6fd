#include "rfb/rdr/FdInStream.h"

#include <unistd.h>

#include <algorithm>

#include "rfb/rdr/Exception.h"

namespace rdr {

namespace {
constexpr size_t kInBufSize = 8192;
constexpr size_t kInMinBulkSize = 1024;
}  // namespace

FdInStream::FdInStream(int fd, int timeoutms, size_t bufSize, bool closeWhenDone)
    : fd_(fd),
      timeoutms_(timeoutms),
      closeWhenDone_(closeWhenDone),
      bufSize_(bufSize ? bufSize : kInBufSize) {
  buf_ = new U8[bufSize_];
  cap_ = bufSize_;
  start_ = ptr = end = buf_;
}

FdInStream::~FdInStream() {
  delete[] buf_;
  if (closeWhenDone_ && fd_ >= 0) ::close(fd_);
}

void FdInStream::compact(size_t extra) {
  size_t unread = static_cast<size_t>(end - ptr);
  offset_ += static_cast<size_t>(ptr - start_);
  if (unread + extra > cap_) {
    size_t cap = std::max(cap_ * 2, unread + extra);
    U8* fresh = new U8[cap];
    std::memcpy(fresh, ptr, unread);
    delete[] buf_;
    buf_ = fresh;
    cap_ = cap;
  } else if (unread) {
    std::memmove(buf_, ptr, unread);
  }
  start_ = ptr = buf_;
  end = buf_ + unread;
}

void FdInStream::feed(const void* data, size_t len) {
  if (ptr == end) {
    offset_ += static_cast<size_t>(ptr - start_);
    start_ = ptr = static_cast<const U8*>(data);
    end = ptr + len;
    return;
  }
  // Bytes of the previous block are still unread: an item may straddle the
  // two blocks, so keep both together in the own buffer.
  compact(len);
  std::memcpy(buf_ + (end - ptr), data, len);
  end += len;
}

void FdInStream::readBytes(void* data, size_t length) {
  if (length < kInMinBulkSize) {
    InStream::readBytes(data, length);
    return;
  }
  size_t n = std::min(length, static_cast<size_t>(end - ptr));
  std::memcpy(data, ptr, n);
  ptr += n;
  if (n < length) throw EndOfStream();
}

size_t FdInStream::overrun(size_t itemSize, size_t nItems, bool wait) {
  if (itemSize > bufSize_) throw Exception("FdInStream overrun: max itemSize exceeded");
  compact(0);
  size_t avail = static_cast<size_t>(end - ptr);
  if (avail < itemSize) {
    if (!wait) return 0;
    throw EndOfStream();
  }
  return std::min(nItems, avail / itemSize);
}

}  // namespace rdr
