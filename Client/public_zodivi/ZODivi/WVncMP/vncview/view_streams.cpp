/*
 * Feeds RFB parsing from chunks that arrive separately and gathers outgoing bytes until a flush.
 * ProcessChunk drives the input side: SetData joins the chunk to a kept tail, Mark precedes each
 * step, and a ShortRead from overrun leads to KeepRest. The interrupted message is then parsed
 * again from its first byte, so a step may see the same bytes more than once.
 */
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/view_streams.h"

#include <cstring>

namespace vncview {

void CVNCViewInStream::SetData(const uint8_t* data, size_t length) {
  // Must run before start_ moves, so that pos() keeps counting across chunks; after KeepRest or
  // Drop both pointers are null and this adds nothing.
  consumed_ += static_cast<size_t>(ptr - start_);
  if (keep_ && !pending_.empty()) {
    if (pending_.size() + length > kMaxPendingBytes) {
      Drop();
      throw rdr::BadDataException("message larger than the viewer accepts");
    }
    pending_.insert(pending_.end(), data, data + length);
    start_ = pending_.data();
    end = start_ + pending_.size();
  } else {
    pending_.clear();
    start_ = data;
    end = data + length;
  }
  keep_ = false;
  ptr = mark_ = start_;
}

void CVNCViewInStream::KeepRest() {
  // Restores the real end first; otherwise the kept tail would stop at the body limit and lose the
  // bytes behind it.
  if (limited_) Unlimit();
  const uint8_t* from = mark_ ? mark_ : ptr;
  size_t n = static_cast<size_t>(end - from);
  if (n > kMaxPendingBytes) {
    Drop();
    throw rdr::BadDataException("message larger than the viewer accepts");
  }
  // Copied before the swap because from may point into pending_ itself, when this message was
  // already kept once.
  std::vector<uint8_t> rest(from, end);
  pending_.swap(rest);
  keep_ = !pending_.empty();
  consumed_ += static_cast<size_t>(from - start_);
  start_ = ptr = mark_ = end = nullptr;
}

void CVNCViewInStream::Drop() {
  limited_ = false;
  pending_.clear();
  keep_ = false;
  consumed_ += static_cast<size_t>(ptr - start_);
  start_ = ptr = mark_ = end = nullptr;
}

void CVNCViewInStream::EndChunk() {
  if (keep_) return;
  Drop();
}

void CVNCViewInStream::Limit(size_t length) {
  if (length > Available()) throw ShortRead();
  limit_end_ = end;
  body_end_ = ptr + length;
  end = body_end_;
  limited_ = true;
}

void CVNCViewInStream::Unlimit() {
  if (!limited_) return;
  ptr = body_end_;
  end = limit_end_;
  limited_ = false;
}

size_t CVNCViewInStream::overrun(size_t, size_t, bool wait) {
  if (limited_) throw rdr::BadDataException("read past the end of a rectangle");
  if (!wait) return 0;
  throw ShortRead();
}

bool ProcessChunk(CVNCViewInStream& in, const uint8_t* data, size_t length, const std::function<void()>& step) {
  in.SetData(data, length);
  bool progress = true;
  try {
    while (in.HasData()) {
      in.Mark();
      size_t before = in.pos();
      try {
        step();
      } catch (const ShortRead&) {
        in.KeepRest();
        break;
      }
      // A step that reads nothing would otherwise loop forever on the same bytes.
      if (in.pos() == before) {
        progress = false;
        in.Drop();
        break;
      }
    }
  } catch (...) {
    in.Drop();
    throw;
  }
  in.EndChunk();
  return progress;
}

CVNCViewOutStream::CVNCViewOutStream(Sink sink, size_t initial) : sink_(std::move(sink)), buffer_(initial ? initial : 1) {
  ptr = buffer_.data();
  end = buffer_.data() + buffer_.size();
}

void CVNCViewOutStream::flush() {
  size_t n = length();
  ptr = buffer_.data();
  if (n && sink_) sink_(buffer_.data(), n);
}

size_t CVNCViewOutStream::overrun(size_t itemSize, size_t nItems) {
  size_t used = length();
  // With 2048 bytes full, 10 more need 2058 and doubling gives 4096; 5000 more need 7048, which is
  // used as it is.
  size_t need = used + itemSize * nItems;
  size_t size = buffer_.size() * 2 > need ? buffer_.size() * 2 : need;
  buffer_.resize(size);
  ptr = buffer_.data() + used;
  end = buffer_.data() + buffer_.size();
  return nItems;
}

}  // namespace vncview
