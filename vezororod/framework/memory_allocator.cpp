/*
 * Hands out reference-counted byte buffers from free lists, one list per size class, with class
 * sizes doubling from the alignment. Init2 lays out the classes and must succeed before Alloc can
 * serve anything. Alloc pops a buffer, has BatchAlloc carve more from the heap when the list is
 * empty, and zeroes what it hands out. The last Release of a buffer pushes it back through Free,
 * so heap memory is kept for reuse until Clear. Each class's lock guards its list, while the
 * allocator's own lock guards the vectors that own the memory; BatchAlloc takes it with the class
 * lock already held.
 */
#include "vezororod/framework/memory_allocator.h"

#include <bit>
#include <cstring>
#include <new>

#include "vezororod/framework/framework_log.h"

namespace {

constexpr const char* kMemoryAllocatorLog = "memoryallocator";

}  // namespace

// ---------------------------------------------------------------- CWBuffer

CWBuffer::CWBuffer() : FRAMEWORKSDK::CFrameUnknown("WBuffer", nullptr, nullptr) {}

HRESULT CWBuffer::GetUserData(void** out) {
  if (out == nullptr) return E_POINTER;
  *out = user_data_;
  return S_OK;
}

HRESULT CWBuffer::SetUserData(void* value) {
  user_data_ = value;
  return S_OK;
}

HRESULT CWBuffer::GetDataLen(uint32_t* out) {
  if (out == nullptr) return E_POINTER;
  *out = data_len_;
  return S_OK;
}

// Moves only the end mark: bytes newly covered by a larger length keep whatever the buffer already
// held.
HRESULT CWBuffer::SetDataLen(uint32_t length) {
  if (length > capacity_) return E_INVALIDARG;
  data_len_ = length;
  return S_OK;
}

HRESULT CWBuffer::GetBufferSize(uint32_t* out) {
  if (out == nullptr) return E_POINTER;
  *out = capacity_;
  return S_OK;
}

HRESULT CWBuffer::GetBuffer(uint8_t** out) {
  if (out == nullptr) return E_POINTER;
  *out = data_;
  return S_OK;
}

HRESULT CWBuffer::SetData(const uint8_t* source, uint32_t length) {
  if (source == nullptr) return E_POINTER;
  if (data_ == nullptr || length > capacity_) return E_OUTOFMEMORY;
  // The source may lie inside this buffer (a holder moving its data to the
  // front).
  std::memmove(data_, source, length);
  data_len_ = length;
  return S_OK;
}

// All or nothing: a refused append leaves the data and its length untouched.
HRESULT CWBuffer::AppendData(const uint8_t* source, uint32_t length) {
  if (source == nullptr) return E_POINTER;
  // The sum is taken in 64 bits because a 32-bit one can wrap: 2 GiB held plus 2 GiB more would
  // come out as 0 and pass.
  if (data_ == nullptr || length > capacity_ || uint64_t{data_len_} + length > capacity_) return E_OUTOFMEMORY;
  std::memmove(data_ + data_len_, source, length);
  data_len_ += length;
  return S_OK;
}

HRESULT CWBuffer::NonDelegatingQueryInterface(const _GUID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IWBuffer) return GetComponentInterface(static_cast<IWBuffer*>(this), out);
  return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
}

uint32_t CWBuffer::NonDelegatingRelease() {
  int32_t count = m_cRef.load(std::memory_order_relaxed);
  // The count is lowered only from a positive value, so an extra release of an idle buffer returns
  // 0 and cannot push it onto the free list twice. A failed exchange reloads the count and tests
  // it again.
  do {
    if (count <= 0) return 0;
  } while (!m_cRef.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel, std::memory_order_relaxed));
  if (count - 1 != 0) return ReportedCount(count - 1);
  // Reset before Free, since another thread may take the buffer as soon as it is listed. The user
  // data pointer is dropped, not released.
  data_len_ = 0;
  user_data_ = nullptr;
  allocator_->Free(this);
  return 0;
}

void CWBuffer::Zero() {
  if (data_ != nullptr && capacity_ != 0) std::memset(data_, 0, capacity_);
}

// -------------------------------------------------------- CMemoryAllocator

CMemoryAllocator::CMemoryAllocator(IUnknown* outer) : FRAMEWORKSDK::CFrameUnknown("MemoryAllocator", outer, nullptr) {}

CMemoryAllocator::~CMemoryAllocator() { Clear(); }

HRESULT CMemoryAllocator::NonDelegatingQueryInterface(const _GUID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IMemoryAllocator) return GetComponentInterface(static_cast<IMemoryAllocator*>(this), out);
  return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
}

// Rounds the alignment down to a power of two: 24 gives shift 4 and alignment 16, and 0 gives
// alignment 1. With alignment 16 and a maximum of 1000 the ratio is 63, so seven classes run from
// 16 to 1024.
bool CMemoryAllocator::Init2(uint32_t align, uint32_t max_size, uint32_t batch_count) {
  Clear();

  uint32_t shift = 0;
  for (uint32_t a = align; a / 2 > 0; a /= 2) ++shift;
  shift_ = shift;
  align_ = uint32_t{1} << shift;
  max_size_ = max_size;
  batch_count_ = batch_count;

  // The smallest count whose largest class holds the maximum size.
  const uint64_t ratio = (uint64_t{max_size} + align_ - 1) / align_;
  uint32_t count = 1;
  while ((uint64_t{1} << (count - 1)) < ratio) ++count;
  // Class sizes are 32-bit. After a refusal here the earlier Clear has left no classes, so Alloc
  // fails until a later Init2 succeeds.
  if ((uint64_t{align_} << (count - 1)) > UINT32_MAX) return false;

  std::unique_ptr<SizeClass[]> classes(new (std::nothrow) SizeClass[count]);
  if (!classes) return false;
  for (uint32_t i = 0; i < count; ++i) classes[i].size = align_ << i;
  classes_ = std::move(classes);
  class_count_ = count;

  FW_LOG(Zorvex::LogLevelTrace, kMemoryAllocatorLog,
         "Int memory allocator,cbAlign = %d,MaxSize = %d,IncCount = %d,ArraySize = %d,Shift = %d.\n",
         static_cast<int>(align), static_cast<int>(max_size), static_cast<int>(batch_count),
         static_cast<int>(class_count_), static_cast<int>(shift_));
  return true;
}

// Destroys the class locks and the memory behind every buffer, so no buffer may still be held and
// no other call may be running.
void CMemoryAllocator::Clear() {
  classes_.reset();
  class_count_ = 0;
  WBASELIB::WAutoLock hold(&lock_);
  buffer_arrays_.clear();
  data_blocks_.clear();
}

uint32_t CMemoryAllocator::GetClassSize(uint32_t index) const {
  return index < class_count_ ? classes_[index].size : 0;
}

uint32_t CMemoryAllocator::GetFreeCount(uint32_t index) {
  if (index >= class_count_) return 0;
  SizeClass& size_class = classes_[index];
  WBASELIB::WAutoLock hold(&size_class.lock);
  uint32_t n = 0;
  for (CWBuffer* b = size_class.head; b != nullptr; b = b->link_) ++n;
  return n;
}

size_t CMemoryAllocator::GetDataBlockCount() {
  WBASELIB::WAutoLock hold(&lock_);
  return data_blocks_.size();
}

// With alignment 16, size 100 gives bit_width(99) = 7, less shift 4, so class 3 of 128 bytes.
// Sizes up to the alignment, 0 included, take class 0 without computing size - 1. A result of
// class_count_ means no class fits.
uint32_t CMemoryAllocator::FindClass(uint32_t size) const {
  // The classes double from the alignment, so the first that holds `size`
  // follows from the bit width of size - 1.
  uint32_t index = size <= align_ ? 0 : static_cast<uint32_t>(std::bit_width(size - 1)) - shift_;
  return index < class_count_ ? index : class_count_;
}

// The caller holds the class lock, as the list is changed here without taking it.
bool CMemoryAllocator::BatchAlloc(uint32_t size, uint32_t count) {
  const uint32_t index = FindClass(size);
  if (index >= class_count_ || count == 0) return false;
  SizeClass& size_class = classes_[index];

  size_t bytes = 0;
  if (__builtin_mul_overflow(size_t{size_class.size}, size_t{count}, &bytes)) return false;
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[bytes]);
  if (!block) return false;
  std::unique_ptr<CWBuffer[]> buffers(new (std::nothrow) CWBuffer[count]);
  if (!buffers) return false;
  for (uint32_t i = 0; i < count; ++i) {
    buffers[i].allocator_ = this;
    buffers[i].capacity_ = size_class.size;
    // Buffers share one block, each at a multiple of the class size: with 128 bytes, the third
    // starts at offset 256.
    buffers[i].data_ = block.get() + size_t{i} * size_class.size;
  }
  CWBuffer* records = buffers.get();
  {
    WBASELIB::WAutoLock hold(&lock_);
    try {
      // Reserving in both vectors first means neither push can throw, so data and records are kept
      // together or freed together.
      data_blocks_.reserve(data_blocks_.size() + 1);
      buffer_arrays_.reserve(buffer_arrays_.size() + 1);
    } catch (const std::bad_alloc&) {
      return false;
    }
    data_blocks_.push_back(std::move(block));
    buffer_arrays_.push_back(std::move(buffers));
  }
  // Pushed in address order: the highest address is handed out first.
  for (uint32_t i = 0; i < count; ++i) {
    records[i].link_ = size_class.head;
    size_class.head = &records[i];
  }
  return true;
}

HRESULT CMemoryAllocator::Alloc(uint32_t size, IWBuffer** out) {
  // The configured maximum counts, not the largest class: with a maximum of 1000, a request for
  // 1010 is refused although a 1024-byte class exists. This refusal leaves *out unwritten.
  if (size > max_size_) {
    FW_LOG(Zorvex::LogLevelTrace, kMemoryAllocatorLog, "Alloc memory failed,size %d out of maxsize %d.\n",
           static_cast<int>(size), static_cast<int>(max_size_));
    return E_OUTOFMEMORY;
  }
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  const uint32_t index = FindClass(size);
  if (index >= class_count_) {
    FW_LOG(Zorvex::LogLevelTrace, kMemoryAllocatorLog, "Alloc memory failed,array index %d out of array size %d.\n",
           static_cast<int>(index), static_cast<int>(class_count_));
    return E_OUTOFMEMORY;
  }

  SizeClass& size_class = classes_[index];
  CWBuffer* buffer = nullptr;
  {
    WBASELIB::WAutoLock hold(&size_class.lock);
    // The request decides the batch, not the class: a large request should
    // not pin ten buffers of its size.
    if (size_class.head == nullptr) BatchAlloc(size, size < kSingleBufferSize ? batch_count_ : 1);
    // An empty list after the batch attempt means it failed, so its result needs no separate
    // check.
    buffer = size_class.head;
    if (buffer == nullptr) return E_OUTOFMEMORY;
    size_class.head = buffer->link_;
    buffer->link_ = nullptr;
  }
  // The buffer is ours alone now; zeroing it outside the class lock keeps
  // other requests of the class from waiting behind a memset of up to 8 MiB.
  buffer->Zero();
  buffer->m_cRef.store(1, std::memory_order_relaxed);
  *out = buffer;
  return S_OK;
}

void CMemoryAllocator::Free(CWBuffer* buffer) {
  const uint32_t index = FindClass(buffer->capacity_);
  // A capacity that is exactly a class size maps back to its own class: 128 gives bit_width(127) -
  // 4 = 3. Any other buffer is not listed.
  if (index >= class_count_ || classes_[index].size != buffer->capacity_) return;
  SizeClass& size_class = classes_[index];
  WBASELIB::WAutoLock hold(&size_class.lock);
  buffer->link_ = size_class.head;
  size_class.head = buffer;
}
