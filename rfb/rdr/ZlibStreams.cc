#include <zlib.h>

#include <cstdio>

#include "rfb/rdr/Exception.h"
#include "rfb/rdr/ZlibInStream.h"
#include "rfb/rdr/ZlibOutStream.h"

namespace rdr {

namespace {
constexpr size_t kZlibBufSize = 16384;
}

ZlibInStream::ZlibInStream(size_t bufSize) : bufSize_(bufSize ? bufSize : kZlibBufSize) {
  zs_ = new z_stream;
  zs_->zalloc = Z_NULL;
  zs_->zfree = Z_NULL;
  zs_->opaque = Z_NULL;
  zs_->next_in = Z_NULL;
  zs_->avail_in = 0;
  if (inflateInit(zs_) != Z_OK) {
    delete zs_;
    throw Exception("ZlibInStream: inflateInit failed");
  }
  ptr = end = start_ = new U8[bufSize_];
}

ZlibInStream::~ZlibInStream() {
  delete[] start_;
  inflateEnd(zs_);
  delete zs_;
}

void ZlibInStream::setUnderlying(InStream* is, size_t bytesIn) {
  underlying_ = is;
  bytesIn_ = bytesIn;
  ptr = end = start_;
}

void ZlibInStream::reset() {
  ptr = end = start_;
  if (!underlying_) return;
  while (bytesIn_ > 0) {
    decompress(true);
    end = start_;  // throw the output away
  }
  underlying_ = nullptr;
}

size_t ZlibInStream::overrun(size_t itemSize, size_t nItems, bool wait) {
  if (itemSize > bufSize_) throw Exception("ZlibInStream overrun: max itemSize exceeded");
  if (!underlying_) throw Exception("ZlibInStream overrun: no underlying stream");
  if (end - ptr != 0) std::memmove(start_, ptr, static_cast<size_t>(end - ptr));
  offset_ += static_cast<size_t>(ptr - start_);
  end -= ptr - start_;
  ptr = start_;
  while (static_cast<size_t>(end - ptr) < itemSize) {
    if (!decompress(wait)) return 0;
  }
  size_t avail = static_cast<size_t>(end - ptr) / itemSize;
  return avail < nItems ? avail : nItems;
}

bool ZlibInStream::decompress(bool wait) {
  zs_->next_out = const_cast<U8*>(end);
  zs_->avail_out = static_cast<uInt>(start_ + bufSize_ - end);
  if (bytesIn_ == 0) {
    // The counted piece is used up: more output cannot come from it.
    if (!wait) return false;
    throw EndOfStream("ZlibInStream: compressed data ended");
  }
  size_t n = underlying_->check(1, 1, wait);
  if (n == 0) return false;
  size_t avail = static_cast<size_t>(underlying_->getend() - underlying_->getptr());
  if (avail > bytesIn_) avail = bytesIn_;
  zs_->next_in = const_cast<U8*>(underlying_->getptr());
  zs_->avail_in = static_cast<uInt>(avail);
  int rc = inflate(zs_, Z_SYNC_FLUSH);
  // Z_BUF_ERROR means no progress was possible, which is only an error when
  // it repeats; report it as a failure since input was offered.
  if (rc != Z_OK) throw Exception("ZlibInStream: inflate failed");
  size_t used = avail - zs_->avail_in;
  bytesIn_ -= used;
  underlying_->setptr(zs_->next_in);
  end = zs_->next_out;
  return true;
}

ZlibOutStream::ZlibOutStream(OutStream* os, size_t bufSize, int compressionLevel)
    : underlying_(os), bufSize_(bufSize ? bufSize : kZlibBufSize) {
  zs_ = new z_stream;
  zs_->zalloc = Z_NULL;
  zs_->zfree = Z_NULL;
  zs_->opaque = Z_NULL;
  if (deflateInit(zs_, compressionLevel) != Z_OK) {
    delete zs_;
    throw Exception("ZlibOutStream: deflateInit failed");
  }
  ptr = start_ = new U8[bufSize_];
  end = start_ + bufSize_;
}

ZlibOutStream::~ZlibOutStream() {
  try {
    flush();
  } catch (Exception&) {
  }
  delete[] start_;
  deflateEnd(zs_);
  delete zs_;
}

void ZlibOutStream::deflateBuffered(int flushMode) {
  zs_->next_in = start_;
  zs_->avail_in = static_cast<uInt>(ptr - start_);
  do {
    underlying_->check(1);
    zs_->next_out = underlying_->getptr();
    zs_->avail_out = static_cast<uInt>(underlying_->getend() - underlying_->getptr());
    int rc = deflate(zs_, flushMode);
    if (rc != Z_OK && rc != Z_BUF_ERROR) throw Exception("ZlibOutStream: deflate failed");
    underlying_->setptr(zs_->next_out);
  } while (zs_->avail_out == 0 || (flushMode != Z_NO_FLUSH && zs_->avail_in > 0));
}

void ZlibOutStream::flush() {
  if (ptr == start_ || !underlying_) return;
  deflateBuffered(Z_FULL_FLUSH);
  offset_ += static_cast<size_t>(ptr - start_);
  ptr = start_;
}

size_t ZlibOutStream::overrun(size_t itemSize, size_t nItems) {
  if (itemSize > bufSize_) throw Exception("ZlibOutStream overrun: max itemSize exceeded");
  if (!underlying_) throw Exception("ZlibOutStream overrun: no underlying stream");
  while (static_cast<size_t>(end - ptr) < itemSize) {
    deflateBuffered(Z_NO_FLUSH);
    size_t consumed = static_cast<size_t>(zs_->next_in - start_);
    offset_ += consumed;
    if (zs_->avail_in == 0) {
      ptr = start_;
    } else {
      std::fprintf(stderr, "z out buf not full, but in data not consumed\n");
      std::memmove(start_, zs_->next_in, zs_->avail_in);
      ptr = start_ + zs_->avail_in;
    }
  }
  size_t fit = static_cast<size_t>(end - ptr) / itemSize;
  return fit < nItems ? fit : nItems;
}

}  // namespace rdr
