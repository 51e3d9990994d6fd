#include "baselib/wmemory_allocator.h"

#include <bit>
#include <cstring>
#include <new>

namespace WBASELIB {

uint32_t WBuffer::Release() {
  int32_t count = 0;
  if (!DecrementRef(&count)) return static_cast<uint32_t>(count);
  data_len_ = 0;
  data_pos_ = 0;
  if (owner_) owner_->Free(this);
  return 0;
}

WMemoryAllocator::WMemoryAllocator() = default;

WMemoryAllocator::~WMemoryAllocator() { Clear(); }

BOOL WMemoryAllocator::Init2(uint32_t nMinSize, uint32_t nMaxSize, uint32_t nBatch) {
  Clear();
  const uint32_t shift = nMinSize <= 1 ? 0 : static_cast<uint32_t>(std::bit_width(nMinSize)) - 1;
  const uint32_t min_size = 1u << shift;
  // Classes double from the minimum until one holds the maximum.
  const uint64_t units = (static_cast<uint64_t>(nMaxSize) + min_size - 1) / min_size;
  const uint32_t count = units <= 1 ? 1 : static_cast<uint32_t>(std::bit_width(units - 1)) + 1;
  // Capacities are 32-bit: the largest class must still fit.
  if (shift + count - 1 > 31) return FALSE;

  min_size_ = min_size;
  shift_ = shift;
  max_size_ = nMaxSize;
  batch_ = nBatch == 0 ? 1 : nBatch;
  classes_.reset(new (std::nothrow) SizeClass[count]);
  if (!classes_) return FALSE;
  for (uint32_t j = 0; j < count; ++j) classes_[j].size = min_size << j;
  class_count_ = count;
  return TRUE;
}

uint32_t WMemoryAllocator::ClassOf(uint32_t size) const {
  if (size <= min_size_) return 0;
  // Units of the minimum size, rounded up; the class is the number of
  // doublings that reach them.
  const uint32_t units = ((size - 1) >> shift_) + 1;
  return static_cast<uint32_t>(std::bit_width(units - 1));
}

uint32_t WMemoryAllocator::GetClassSize(uint32_t nIndex) const {
  return classes_ && nIndex < class_count_ ? classes_[nIndex].size : 0;
}

WBuffer* WMemoryAllocator::Alloc(uint32_t nSize) {
  if (!classes_ || nSize > max_size_) return nullptr;
  const uint32_t index = ClassOf(nSize);
  if (index >= class_count_) return nullptr;
  SizeClass& size_class = classes_[index];
  WBuffer* buffer;
  {
    std::lock_guard<WSpinLock> hold(size_class.lock);
    buffer = size_class.head;
    if (buffer) {
      size_class.head = buffer->link_;
      buffer->in_pool_ = false;
    }
  }
  if (!buffer) {
    // Grown outside the class lock: allocating a batch must not keep
    // other threads spinning on it.
    buffer = BatchAlloc(nSize, batch_);
    if (!buffer) return nullptr;
  }
  // Wiped outside the class lock: other holders of the class go on while
  // a large buffer is cleared. Buffers fresh from a batch are zero already.
  if (buffer->dirty_) {
    std::memset(buffer->data_, 0, buffer->capacity_);
    buffer->dirty_ = false;
  }
  buffer->link_ = nullptr;
  buffer->data_len_ = 0;
  buffer->data_pos_ = 0;
  buffer->ResetRef(1);
  return buffer;
}

WBuffer* WMemoryAllocator::BatchAlloc(uint32_t nSize, uint32_t nCount) {
  const uint32_t index = ClassOf(nSize);
  if (!classes_ || index >= class_count_ || nCount == 0) return nullptr;
  SizeClass& size_class = classes_[index];
  const uint32_t size = size_class.size;

  // calloc: zeroed memory, and large blocks come as fresh zero pages.
  std::unique_ptr<uint8_t, FreeBytes> block(static_cast<uint8_t*>(std::calloc(nCount, size)));
  if (!block) return nullptr;
  std::unique_ptr<WBuffer[]> buffers(new (std::nothrow) WBuffer[nCount]);
  if (!buffers) return nullptr;
  for (uint32_t i = 0; i < nCount; ++i) {
    WBuffer& buffer = buffers[i];
    buffer.owner_ = this;
    buffer.capacity_ = size;
    buffer.data_ = block.get() + static_cast<size_t>(i) * size;
    // Free buffers hold no reference; Alloc gives the first one.
    buffer.ResetRef(0);
  }
  WBuffer* first = buffers.get();
  {
    WAutoLock hold(&lock_);
    try {
      data_blocks_.reserve(data_blocks_.size() + 1);
      buffer_arrays_.reserve(buffer_arrays_.size() + 1);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    data_blocks_.push_back(std::move(block));
    buffer_arrays_.push_back(std::move(buffers));
    ++batches_;
    bytes_ += static_cast<uint64_t>(nCount) * size;
    buffers_ += nCount;
  }
  // The last goes to the caller; the rest are pushed first to last, so
  // they are handed out from the last down.
  {
    std::lock_guard<WSpinLock> hold(size_class.lock);
    for (uint32_t i = 0; i + 1 < nCount; ++i) {
      first[i].in_pool_ = true;
      first[i].link_ = size_class.head;
      size_class.head = &first[i];
    }
  }
  return &first[nCount - 1];
}

void WMemoryAllocator::Free(WBuffer* pBuffer) {
  if (!pBuffer || pBuffer->owner_ != this || !classes_) return;
  // Only a buffer whose last reference is gone: putting a held one on the
  // list would hand it to a second holder.
  if (pBuffer->GetRefCount() != 0) return;
  const uint32_t index = ClassOf(pBuffer->capacity_);
  if (index >= class_count_ || classes_[index].size != pBuffer->capacity_) return;
  SizeClass& size_class = classes_[index];
  std::lock_guard<WSpinLock> hold(size_class.lock);
  // Pushed twice, the list would loop and hand the buffer out twice.
  if (pBuffer->in_pool_) return;
  pBuffer->in_pool_ = true;
  pBuffer->dirty_ = true;
  pBuffer->link_ = size_class.head;
  size_class.head = pBuffer;
}

void WMemoryAllocator::Clear() {
  classes_.reset();
  class_count_ = 0;
  WAutoLock hold(&lock_);
  buffer_arrays_.clear();
  data_blocks_.clear();
  batches_ = 0;
  bytes_ = 0;
  buffers_ = 0;
}

uint32_t WMemoryAllocator::GetBatchCount() {
  WAutoLock hold(&lock_);
  return batches_;
}

uint64_t WMemoryAllocator::GetAllocatedBytes() {
  WAutoLock hold(&lock_);
  return bytes_;
}

uint32_t WMemoryAllocator::GetBufferCount() {
  WAutoLock hold(&lock_);
  return buffers_;
}

}  // namespace WBASELIB
