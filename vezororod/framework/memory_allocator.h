// The framework's pool of reference-counted byte buffers (IMemoryAllocator,
// IWBuffer).
//
// Buffers come in power-of-two size classes (with the framework's
// parameters 17 classes, 128 bytes to 8 MiB). An empty class grows by a batch
// of buffers cut from one data block: ten for requests below 1 MiB, one for
// larger requests. Every buffer is zeroed when handed out and goes back to
// its class (last in, first out) when its last reference is released. Memory
// is never returned to the system while the allocator lives.
//
// Ownership: the allocator owns every buffer and data block; a buffer is
// destroyed only by Clear (or the allocator's destructor), so Init2 and
// Clear may be called only while nobody holds a buffer, and the allocator
// must outlive every holder.
//
// Threads: Alloc, AddRef and Release of buffers from any thread; each size
// class has its own lock, so requests for different classes do not wait on
// each other. Lock order: a size class's lock, then the allocator's lock
// (taken only to record new blocks). Init2 and Clear are not safe against
// concurrent use. A buffer's data, length and user value are not locked:
// its holders coordinate their own use of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "baselib/wlock.h"
#include "vezororod/framework/frame_unknown.h"

// {122cf2d6-086d-4e0a-ab0a-c5ddbadb40b9}
inline constexpr _GUID IID_IMemoryAllocator = {
    0x122cf2d6, 0x086d, 0x4e0a, {0xab, 0x0a, 0xc5, 0xdd, 0xba, 0xdb, 0x40, 0xb9}};
// {be715d07-a80a-45ab-84e5-bec729223813}
inline constexpr _GUID IID_IWBuffer = {0xbe715d07, 0xa80a, 0x45ab, {0x84, 0xe5, 0xbe, 0xc7, 0x29, 0x22, 0x38, 0x13}};

// One pooled buffer. Every operation with an out argument gives 0x80004003
// for null and changes nothing.
class IWBuffer : public IUnknown {
 public:
  virtual HRESULT GetUserData(void** out) = 0;
  virtual HRESULT SetUserData(void* value) = 0;
  virtual HRESULT GetDataLen(uint32_t* out) = 0;
  // A length above the capacity is refused with 0x80070057 and the length
  // is kept: readers trust it to stay within the buffer.
  virtual HRESULT SetDataLen(uint32_t length) = 0;
  virtual HRESULT GetBufferSize(uint32_t* out) = 0;
  // Holders write into this area directly and then call SetDataLen.
  virtual HRESULT GetBuffer(uint8_t** out) = 0;
  // Copies to the start and sets the length. 0x80004003 for a null source;
  // 0x8007000E when the length exceeds the capacity (buffer unchanged).
  virtual HRESULT SetData(const uint8_t* source, uint32_t length) = 0;
  // Copies behind the current data. 0x80004003 for a null source;
  // 0x8007000E when the result would exceed the capacity (buffer unchanged).
  virtual HRESULT AppendData(const uint8_t* source, uint32_t length) = 0;
};

class IMemoryAllocator : public IUnknown {
 public:
  // One buffer of at least `size` bytes, zeroed, data length 0, user value
  // null, with one reference for the caller. 0x8007000E when the size
  // exceeds the maximum (*out untouched), when there is no class (*out
  // null) or memory runs out (*out null); 0x80004003 for a null `out`.
  virtual HRESULT Alloc(uint32_t size, IWBuffer** out) = 0;
};

class CMemoryAllocator;

// A buffer of the pool: a fixed slice of one of the allocator's data blocks.
// Its count is 0 while it waits on a free list.
class CWBuffer final : public IWBuffer, public FRAMEWORKSDK::CFrameUnknown {
 public:
  DECLARE_FRAME_IUNKNOWN

  HRESULT GetUserData(void** out) override;
  HRESULT SetUserData(void* value) override;
  HRESULT GetDataLen(uint32_t* out) override;
  HRESULT SetDataLen(uint32_t length) override;
  HRESULT GetBufferSize(uint32_t* out) override;
  HRESULT GetBuffer(uint8_t** out) override;
  HRESULT SetData(const uint8_t* source, uint32_t length) override;
  HRESULT AppendData(const uint8_t* source, uint32_t length) override;

  // Answers IID_IWBuffer; other ids go to the base.
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override;
  // The last release hands the buffer back to its allocator instead of
  // deleting it. A release of a buffer that holds no reference is ignored
  // (returns 0), so an extra Release cannot put it on the free list twice.
  uint32_t NonDelegatingRelease() override;

  // Sets every capacity byte to zero.
  void Zero();

 private:
  friend class CMemoryAllocator;
  // Buffers are made only by the allocator's growth steps.
  CWBuffer();

  uint8_t* data_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t data_len_ = 0;
  void* user_data_ = nullptr;
  CWBuffer* link_ = nullptr;  // next on the class's free list
  CMemoryAllocator* allocator_ = nullptr;
};

class CMemoryAllocator : public IMemoryAllocator, public FRAMEWORKSDK::CFrameUnknown {
 public:
  // Aggregated under `outer` when given (the framework object).
  explicit CMemoryAllocator(IUnknown* outer);
  // Runs Clear: every buffer must have been released.
  ~CMemoryAllocator() override;

  DECLARE_FRAME_IUNKNOWN
  HRESULT Alloc(uint32_t size, IWBuffer** out) override;
  // Answers IID_IMemoryAllocator; other ids go to the base.
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override;

  // Discards everything (Clear) and builds the classes: the alignment is
  // rounded down to a power of two (0 and 1 give 1), and the classes run
  // from it by doubling to the first size that holds `max_size`. False, with
  // no classes, when the class array cannot be allocated or the largest
  // class would not fit in 32 bits.
  bool Init2(uint32_t align, uint32_t max_size, uint32_t batch_count);
  // Destroys all classes, buffers and data blocks.
  void Clear();

  // Parameters and state, for diagnostics and tests.
  uint32_t GetAlign() const { return align_; }
  uint32_t GetShift() const { return shift_; }
  uint32_t GetMaxSize() const { return max_size_; }
  uint32_t GetBatchCount() const { return batch_count_; }
  uint32_t GetClassCount() const { return class_count_; }
  // 0 for an index without a class.
  uint32_t GetClassSize(uint32_t index) const;
  // Buffers waiting on the free list of class `index`; any thread.
  uint32_t GetFreeCount(uint32_t index);
  // Data blocks made by growth steps so far; any thread.
  size_t GetDataBlockCount();

  // Requests of this size and above grow a class by one buffer.
  static constexpr uint32_t kSingleBufferSize = 0x100000;

 private:
  friend class CWBuffer;

  struct SizeClass {
    WBASELIB::WLock lock;     // guards head
    CWBuffer* head = nullptr;
    uint32_t size = 0;
  };

  // Index of the smallest class that holds `size`; the class count when
  // none does.
  uint32_t FindClass(uint32_t size) const;
  // One growth step of the class serving `size`; the caller holds that
  // class's lock.
  bool BatchAlloc(uint32_t size, uint32_t count);
  // Takes back a buffer whose last reference went.
  void Free(CWBuffer* buffer);

  uint32_t align_ = 256;
  uint32_t shift_ = 8;
  uint32_t max_size_ = 262144;
  uint32_t batch_count_ = 10;
  std::unique_ptr<SizeClass[]> classes_;
  uint32_t class_count_ = 0;

  WBASELIB::WLock lock_;  // guards the two lists below
  std::vector<std::unique_ptr<uint8_t[]>> data_blocks_;
  std::vector<std::unique_ptr<CWBuffer[]>> buffer_arrays_;
};
