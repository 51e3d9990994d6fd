// The byte streams of the sharing host's RFB connection, which has no
// socket: its input is the viewers' bytes as the framing reassembles them,
// its output goes to the framing one flush at a time.
//
// CVNCHostInStream holds the bytes of the received chunks not read yet. A
// client message cut across two chunks is not an error: the reader's
// attempt to read past the end throws CVNCHostInStream::NeedMore (not an
// rdr::Exception), the connection rewinds to the message's start and the
// rest waits for the next chunk. Nothing is ever read from a descriptor.
//
// CVNCHostOutStream writes into one growing buffer (4 MiB at the start);
// flush hands all of it to the framing's WriteData as one message, so one
// flush is one sharing message of one or more sub-packets. A write that
// does not fit grows the buffer by exactly what is missing.
//
// CVNCHostSocket owns both streams; its peer is this machine.
//
// Thread safety: none; the host thread uses all three.
#pragma once

#include <cstdint>
#include <vector>

#include "rfb/network/Socket.h"
#include "rfb/rdr/InStream.h"
#include "rfb/rdr/OutStream.h"

namespace vncmp {
class CVncMPMsgProcessor;
}

namespace vnchost {

class CVNCHostInStream : public rdr::InStream {
 public:
  struct NeedMore {};

  // Appends one received chunk after what is left unread.
  void SetData(const uint8_t* data, uint32_t length);
  bool HasData() const { return ptr < end; }
  // Bytes unread.
  size_t Left() const { return static_cast<size_t>(end - ptr); }
  size_t pos() override;
  // Forgets what was read; keeps the unread bytes for the next chunk.
  void Compact();

 protected:
  size_t overrun(size_t itemSize, size_t nItems, bool wait) override;

 private:
  std::vector<uint8_t> data_;
  size_t consumed_before_ = 0;
};

class CVNCHostOutStream : public rdr::OutStream {
 public:
  CVNCHostOutStream(vncmp::CVncMPMsgProcessor* framing, uint32_t size);
  ~CVNCHostOutStream() override;

  // Bytes written since the last flush (also the write position).
  size_t length() override;
  void flush() override;
  uint32_t capacity() const { return static_cast<uint32_t>(buffer_.size()); }
  // Writes `value` big-endian at an earlier position of the unflushed
  // bytes (patching a length or count reserved there).
  void PatchU32(size_t position, uint32_t value);
  void PatchU16(size_t position, uint16_t value);

 protected:
  size_t overrun(size_t itemSize, size_t nItems) override;

 private:
  vncmp::CVncMPMsgProcessor* framing_;
  std::vector<uint8_t> buffer_;
  size_t flushed_total_ = 0;
};

class CVNCHostSocket : public network::Socket {
 public:
  CVNCHostSocket(vncmp::CVncMPMsgProcessor* framing, uint32_t out_size);
  ~CVNCHostSocket() override;

  rdr::InStream& inStream() override { return in_; }
  rdr::OutStream& outStream() override { return out_; }
  CVNCHostInStream& hostIn() { return in_; }
  CVNCHostOutStream& hostOut() { return out_; }
  void shutdown() override {}
  char* getPeerAddress() override;
  char* getPeerEndpoint() override;
  bool sameMachine() const { return true; }

 private:
  CVNCHostInStream in_;
  CVNCHostOutStream out_;
};

}  // namespace vnchost
