// A byte buffer that owns its array, pooled for frames and received data.
//
// Pools hand the same record to many users one after another, so a buffer
// keeps its array between uses and grows it only when a larger block comes:
// after warm-up nothing is allocated per frame. Allocation failures are
// reported (Store refuses, Reserve gives null), never thrown.
//
// Thread safety: none; one user at a time (the pool hands it over).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace WBASELIB {

class WFlexBuffer {
 public:
  WFlexBuffer() = default;
  explicit WFlexBuffer(uint32_t capacity) { Reserve(capacity); data_len_ = 0; }
  ~WFlexBuffer() { std::free(data_); }
  WFlexBuffer(const WFlexBuffer&) = delete;
  WFlexBuffer& operator=(const WFlexBuffer&) = delete;

  // Copies `len` bytes in (growing the array first when they do not fit)
  // and makes them the data. False, with the buffer unchanged, when the
  // array cannot grow or `data` is null with a nonzero length.
  bool Store(const void* data, uint32_t len) {
    if (data == nullptr && len != 0) return false;
    if (len > capacity_ && !Grow(len)) return false;
    if (len != 0) std::memcpy(data_, data, len);
    data_len_ = len;
    return true;
  }

  // Makes the array at least `len` bytes, dropping the old contents when it
  // has to grow; the data pointer, or null when it cannot grow.
  uint8_t* Reserve(uint32_t len) {
    if (len > capacity_ && !Grow(len)) return nullptr;
    return data_;
  }

  uint8_t* GetPtr() { return data_; }
  const uint8_t* GetPtr() const { return data_; }
  uint32_t GetCapacity() const { return capacity_; }
  uint32_t GetDataLen() const { return data_len_; }
  // Clamped to the capacity.
  void SetDataLen(uint32_t len) { data_len_ = len <= capacity_ ? len : capacity_; }

 private:
  bool Grow(uint32_t len) {
    auto* grown = static_cast<uint8_t*>(std::malloc(len));
    if (grown == nullptr) return false;
    std::free(data_);
    data_ = grown;
    capacity_ = len;
    data_len_ = 0;
    return true;
  }

  uint8_t* data_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t data_len_ = 0;
};

}  // namespace WBASELIB
