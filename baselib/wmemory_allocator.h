// Pooled byte buffers in power-of-two size classes, so that network data is
// received into and sent from memory that is reused rather than allocated
// per packet.
//
// WMemoryAllocator::Alloc hands out a WBuffer of the smallest class that
// holds the request, with one reference owned by the caller; the last
// Release puts it back on its class's free list. A buffer is handed out
// with every byte zero, its data length and position 0: it never shows
// what an earlier holder left in it. Memory grows batch by batch and is
// given back only by Clear or destruction.
//
// Threads: Alloc, AddRef and Release from any thread (a buffer may be
// released on another thread than the one that took it); each class has its
// own lock, held only to move a pointer or two. Init2, Clear and destruction
// only while no buffer is held and no other thread uses the allocator: they
// free every buffer.
//
// Locks: a class's lock and the allocator's lock are never held together
// (growth allocates and registers a batch first, then links it).

#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "baselib/wbase_object.h"
#include "baselib/wbasetype.h"
#include "baselib/wlock.h"
#include "baselib/wspin_lock.h"

namespace WBASELIB {

class WMemoryAllocator;

// One pooled buffer. The allocator owns its bytes and the object itself;
// holders share it through AddRef/Release. Between Alloc and the last
// Release the holder may use the link (GetNext/SetNext) to chain buffers,
// e.g. a socket's send queue.
class WBuffer : public WBaseObject {
 public:
  WBuffer() = default;
  ~WBuffer() override = default;

  // The last reference gives the buffer back to its allocator; it is never
  // deleted here. A release of a buffer already back is refused (0).
  uint32_t Release() override;

  uint8_t* GetBuffer() const { return data_; }
  uint32_t GetBufferSize() const { return capacity_; }
  uint32_t GetDataLen() const { return data_len_; }
  // Clamped to the capacity, so a reader trusting it never reads past the
  // buffer.
  void SetDataLen(uint32_t nLen) { data_len_ = nLen < capacity_ ? nLen : capacity_; }
  // How much of the data the holder has consumed; clamped to the capacity.
  uint32_t GetDataPos() const { return data_pos_; }
  void SetDataPos(uint32_t nPos) { data_pos_ = nPos < capacity_ ? nPos : capacity_; }
  WBuffer* GetNext() const { return link_; }
  void SetNext(WBuffer* pNext) { link_ = pNext; }

 private:
  friend class WMemoryAllocator;

  uint8_t* data_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t data_len_ = 0;
  uint32_t data_pos_ = 0;
  WBuffer* link_ = nullptr;
  WMemoryAllocator* owner_ = nullptr;
  // Handed out before: its bytes must be wiped before the next holder.
  bool dirty_ = false;
  // On its class's free list (guarded by the class's lock).
  bool in_pool_ = false;
};

class WMemoryAllocator {
 public:
  // Defaults 256, 262144 and 10; no classes until Init2.
  WMemoryAllocator();
  virtual ~WMemoryAllocator();
  WMemoryAllocator(const WMemoryAllocator&) = delete;
  WMemoryAllocator& operator=(const WMemoryAllocator&) = delete;

  // Clears, then builds classes from `nMinSize` (rounded down to a power of
  // two; 0 and 1 give 1) doubling until one holds `nMaxSize`; `nBatch`
  // buffers are added to an empty class at once (0 counts as 1). FALSE when
  // the largest class would not fit in 32 bits or memory ran out.
  BOOL Init2(uint32_t nMinSize, uint32_t nMaxSize, uint32_t nBatch);
  // A zeroed buffer of the smallest class holding `nSize` bytes (0 bytes:
  // the smallest class), or null when the size exceeds the maximum, no
  // class holds it or memory ran out.
  WBuffer* Alloc(uint32_t nSize);
  // Puts a buffer whose last reference was released back on its class's
  // free list; called by WBuffer::Release only. A buffer of another
  // allocator, or whose size matches no class, is dropped.
  void Free(WBuffer* pBuffer);
  // Destroys every class, buffer and data block and zeroes the statistics.
  void Clear();

  uint32_t GetMinSize() const { return min_size_; }
  uint32_t GetMaxSize() const { return max_size_; }
  uint32_t GetBatch() const { return batch_; }
  uint32_t GetClassCount() const { return class_count_; }
  // The capacity of class `nIndex`; 0 for a class that does not exist.
  uint32_t GetClassSize(uint32_t nIndex) const;
  // Statistics since the last Init2/Clear: growth steps, data bytes and
  // buffers made.
  uint32_t GetBatchCount();
  uint64_t GetAllocatedBytes();
  uint32_t GetBufferCount();

 private:
  struct SizeClass {
    WSpinLock lock;
    WBuffer* head = nullptr;  // guarded by `lock`
    uint32_t size = 0;
  };
  struct FreeBytes {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
  };

  // Index of the smallest class of at least `size` bytes (may be past the
  // last class).
  uint32_t ClassOf(uint32_t size) const;
  // One growth step of `nCount` buffers for the class serving `nSize`:
  // the buffer to hand out next is returned to the caller, the others go on
  // the free list. Null when memory ran out. Called without the class's lock.
  WBuffer* BatchAlloc(uint32_t nSize, uint32_t nCount);

  uint32_t min_size_ = 256;
  uint32_t shift_ = 8;
  uint32_t max_size_ = 262144;
  uint32_t batch_ = 10;
  std::unique_ptr<SizeClass[]> classes_;
  uint32_t class_count_ = 0;

  // Guards the statistics and the two lists during growth.
  WLock lock_;
  uint32_t batches_ = 0;
  uint64_t bytes_ = 0;
  uint32_t buffers_ = 0;
  std::vector<std::unique_ptr<uint8_t, FreeBytes>> data_blocks_;
  std::vector<std::unique_ptr<WBuffer[]>> buffer_arrays_;
};

}  // namespace WBASELIB
