// A byte buffer that owns its array: a capacity and a data length. Pooled
// (WElementAllocator, the render proxies' frame queues) and reused, so the
// array only grows.
//
// Thread safety: none; one owner at a time (pools hand a buffer to one
// thread after another).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace WBASELIB {

class WFlexBuffer {
 public:
  WFlexBuffer() = default;
  virtual ~WFlexBuffer() { std::free(data_); }
  WFlexBuffer(const WFlexBuffer&) = delete;
  WFlexBuffer& operator=(const WFlexBuffer&) = delete;

  // Copies `length` bytes in, growing the array first when they do not fit.
  // False (and the old contents kept) when the array cannot grow; a null
  // source with a non-zero length is refused too.
  bool SetData(const void* data, uint32_t length) {
    if (length > 0 && data == nullptr) return false;
    if (length > capacity_ && Reserve(length) == nullptr) return false;
    if (length > 0) std::memcpy(data_, data, length);
    length_ = length;
    return true;
  }

  // Grows the array to at least `length` bytes, dropping the old contents
  // when it grows (the data length is then 0). The data pointer, or null
  // when memory runs out (the old array is kept then).
  uint8_t* Reserve(uint32_t length) {
    if (length <= capacity_ && data_ != nullptr) return data_;
    void* grown = std::malloc(length == 0 ? 1 : length);
    if (grown == nullptr) return nullptr;
    std::free(data_);
    data_ = static_cast<uint8_t*>(grown);
    capacity_ = length;
    length_ = 0;
    return data_;
  }

  uint8_t* GetPtr() { return data_; }
  const uint8_t* GetPtr() const { return data_; }
  uint32_t GetCapacity() const { return capacity_; }
  uint32_t GetDataLen() const { return length_; }
  // Sets the data length; refused (false) beyond the capacity.
  bool SetDataLen(uint32_t length) {
    if (length > capacity_) return false;
    length_ = length;
    return true;
  }

 private:
  uint8_t* data_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t length_ = 0;
};

}  // namespace WBASELIB
