// The viewer's byte streams over the sharing framing.
//
// CVNCViewInStream reads the RFB data messages the framing reassembles. A
// server message may end in a later data message than the one it starts
// in, so the stream never reads past what has arrived: a read that runs out
// throws ShortRead, the connection rewinds to the start of the message
// (Mark/KeepRest) and the unread tail is kept until the next chunk. While a
// rectangle body is being decoded the stream is limited to that body
// (Limit): a decoder that asks for more gets BadDataException instead of the
// next rectangle's bytes. A tail that grows beyond kMaxPendingBytes is bad
// data, so a hostile length cannot make the viewer hoard memory.
//
// CVNCViewOutStream collects the client's messages in a growing buffer and
// hands each flush to its sink as one logical message.
//
// Thread safety: none; the owner serialises access (see the connection).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "rfb/rdr/Exception.h"
#include "rfb/rdr/InStream.h"
#include "rfb/rdr/OutStream.h"

namespace vncview {

// The message being read continues in a later chunk.
class ShortRead : public rdr::EndOfStream {
 public:
  ShortRead() : rdr::EndOfStream("message continues in the next chunk") {}
};

class CVNCViewInStream : public rdr::InStream {
 public:
  static constexpr size_t kMaxPendingBytes = size_t{64} << 20;

  // Points the stream at a chunk: in place when nothing is left over, else
  // appended to the kept tail. The bytes must stay valid until the chunk
  // has been processed (KeepRest copies what is still needed).
  void SetData(const uint8_t* data, size_t length);
  bool HasData() const { return ptr < end; }
  size_t Available() const { return static_cast<size_t>(end - ptr); }
  // Remembers the current position as the start of a message.
  void Mark() { mark_ = ptr; }
  // Rewinds to the mark and keeps the bytes from there for the next chunk.
  void KeepRest();
  // Forgets everything not yet read.
  void Drop();
  // Ends the current chunk: nothing is kept unless KeepRest ran.
  void EndChunk();
  // Restricts reading to the next `length` bytes (which must be buffered);
  // Unlimit moves to exactly that point, whatever was read.
  void Limit(size_t length);
  void Unlimit();
  bool limited() const { return limited_; }

  size_t pos() override { return consumed_ + static_cast<size_t>(ptr - start_); }

 protected:
  size_t overrun(size_t itemSize, size_t nItems, bool wait) override;

 private:
  const uint8_t* start_ = nullptr;
  const uint8_t* mark_ = nullptr;
  const uint8_t* limit_end_ = nullptr;  // the real end while limited
  const uint8_t* body_end_ = nullptr;
  bool limited_ = false;
  size_t consumed_ = 0;  // bytes before start_ in earlier chunks
  std::vector<uint8_t> pending_;
  bool keep_ = false;
};

// Runs step (one protocol step) over a chunk while it has bytes: a step
// that runs out of data is rewound and kept for the next chunk; a step
// that consumes nothing drops the rest of the chunk and returns false.
// Other exceptions pass through, with the stream's state dropped.
bool ProcessChunk(CVNCViewInStream& in, const uint8_t* data, size_t length, const std::function<void()>& step);

class CVNCViewOutStream : public rdr::OutStream {
 public:
  using Sink = std::function<void(const uint8_t* data, size_t length)>;
  explicit CVNCViewOutStream(Sink sink, size_t initial = 2048);
  ~CVNCViewOutStream() override = default;

  void flush() override;
  size_t length() override { return static_cast<size_t>(ptr - buffer_.data()); }

 protected:
  size_t overrun(size_t itemSize, size_t nItems) override;

 private:
  Sink sink_;
  std::vector<uint8_t> buffer_;
};

}  // namespace vncview
