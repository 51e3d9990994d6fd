#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/host_streams.h"

#include <cstring>

#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vnc_mp_msg_processor.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vncmp_log.h"
#include "rfb/util.h"

namespace vnchost {

void CVNCHostInStream::SetData(const uint8_t* data, uint32_t length) {
  Compact();
  if (data != nullptr && length > 0) data_.insert(data_.end(), data, data + length);
  ptr = data_.data();
  end = data_.data() + data_.size();
}

void CVNCHostInStream::Compact() {
  const size_t read = data_.empty() ? 0 : static_cast<size_t>(ptr - data_.data());
  consumed_before_ += read;
  data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(read));
  ptr = data_.data();
  end = data_.data() + data_.size();
}

size_t CVNCHostInStream::pos() {
  return consumed_before_ + (data_.empty() ? 0 : static_cast<size_t>(ptr - data_.data()));
}

size_t CVNCHostInStream::overrun(size_t, size_t, bool) { throw NeedMore{}; }

CVNCHostOutStream::CVNCHostOutStream(vncmp::CVncMPMsgProcessor* framing, uint32_t size)
    : framing_(framing), buffer_(size == 0 ? 1 : size) {
  ptr = buffer_.data();
  end = buffer_.data() + buffer_.size();
}

CVNCHostOutStream::~CVNCHostOutStream() = default;

size_t CVNCHostOutStream::length() { return static_cast<size_t>(ptr - buffer_.data()); }

void CVNCHostOutStream::flush() {
  const size_t n = length();
  if (n == 0) return;
  if (framing_ != nullptr) framing_->WriteData(buffer_.data(), static_cast<uint32_t>(n));
  flushed_total_ += n;
  ptr = buffer_.data();
}

void CVNCHostOutStream::PatchU32(size_t position, uint32_t value) {
  if (position + 4 > length()) return;
  for (int i = 0; i < 4; ++i) buffer_[position + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

void CVNCHostOutStream::PatchU16(size_t position, uint16_t value) {
  if (position + 2 > length()) return;
  buffer_[position] = static_cast<uint8_t>(value >> 8);
  buffer_[position + 1] = static_cast<uint8_t>(value);
}

size_t CVNCHostOutStream::overrun(size_t itemSize, size_t nItems) {
  const size_t written = length();
  const size_t old_size = buffer_.size();
  buffer_.resize(old_size + itemSize * nItems);
  ptr = buffer_.data() + written;
  end = buffer_.data() + buffer_.size();
  VNCMP_LOG("overrun success,old memory size = %zu,data length = %zu,new memory size = %zu.\n", old_size, written,
            buffer_.size());
  return nItems;
}

CVNCHostSocket::CVNCHostSocket(vncmp::CVncMPMsgProcessor* framing, uint32_t out_size) : out_(framing, out_size) {}

CVNCHostSocket::~CVNCHostSocket() = default;

char* CVNCHostSocket::getPeerAddress() { return rfb::strDup("127.0.0.1"); }

char* CVNCHostSocket::getPeerEndpoint() { return rfb::strDup("127.0.0.1::0"); }

}  // namespace vnchost
