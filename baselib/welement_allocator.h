// A pool of fixed-size records of one type that grows by whole blocks.
//
// Producers take a record with Alloc, fill it and hand it to another thread;
// whoever is done with it gives it back with Free. After warm-up nothing is
// allocated per record. Records are constructed once, when their block is
// made, and are never reset: a record handed out holds what its last user
// left in it (a record from a fresh block starts zero-filled, then its
// constructor runs). A new block is handed out from its last element down;
// freed records join the tail of the free list, so they are reused in the
// order they came back (first in, first out).
//
// The pool owns every block until Clear or destruction; records still in use
// at that point become invalid, so owners clear only when no record is out.
//
// Thread safety: Alloc and Free may be called from any thread at once. Clear
// and destruction only while no other thread uses the pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>

#include "baselib/wspin_lock.h"

namespace WBASELIB {

template <class T>
class WElementAllocator {
 public:
  // Nothing is allocated until the first Alloc. A pool made with 0 elements
  // per block cannot grow: its Alloc returns null.
  explicit WElementAllocator(uint32_t elements_per_block)
      : elements_per_block_(elements_per_block) {}
  virtual ~WElementAllocator() { Clear(); }
  WElementAllocator(const WElementAllocator&) = delete;
  WElementAllocator& operator=(const WElementAllocator&) = delete;

  // A free record, or null when the pool is empty and cannot grow.
  T* Alloc() {
    {
      std::lock_guard<WSpinLock> hold(lock_);
      if (head_) return TakeHeadLocked();
    }
    // Building a block allocates and runs T's constructors: do it outside
    // the lock so other threads keep freeing and taking meanwhile.
    Block* block = MakeBlock();
    if (!block) return nullptr;
    std::lock_guard<WSpinLock> hold(lock_);
    AddBlockLocked(block);
    return TakeHeadLocked();
  }

  // Gives a record back. Null is ignored. The record must come from this
  // pool and must not be used afterwards.
  void Free(T* record) {
    if (!record) return;
    Element* element = ElementOf(record);
    element->next = nullptr;
    std::lock_guard<WSpinLock> hold(lock_);
    if (!head_) {
      head_ = element;
    } else {
      tail_->next = element;
    }
    tail_ = element;
    ++free_count_;
  }

  // Deletes every block and empties the free list.
  void Clear() {
    Block* blocks;
    {
      std::lock_guard<WSpinLock> hold(lock_);
      blocks = first_block_;
      first_block_ = last_block_ = nullptr;
      head_ = tail_ = nullptr;
      free_count_ = 0;
      block_count_ = 0;
    }
    while (blocks) {
      Block* next = blocks->next;
      delete[] blocks->elements;
      delete blocks;
      blocks = next;
    }
  }

  uint32_t GetElementsPerBlock() const { return elements_per_block_; }
  // Elements ever added (Clear does not reset it).
  uint32_t GetTotal() {
    std::lock_guard<WSpinLock> hold(lock_);
    return total_;
  }
  // Records now on the free list.
  uint32_t GetFreeCount() {
    std::lock_guard<WSpinLock> hold(lock_);
    return free_count_;
  }
  // Blocks now owned by the pool.
  uint32_t GetBlockCount() {
    std::lock_guard<WSpinLock> hold(lock_);
    return block_count_;
  }

 private:
  // The record comes first, so a record's address is its element's address.
  struct Element {
    T value;
    Element* next;
  };
  struct Block {
    Block* next;
    Element* elements;
  };

  static Element* ElementOf(T* record) { return reinterpret_cast<Element*>(record); }

  Block* MakeBlock() {
    if (elements_per_block_ == 0) return nullptr;
    Block* block = new (std::nothrow) Block{nullptr, nullptr};
    if (!block) return nullptr;
    block->elements = new (std::nothrow) Element[elements_per_block_]();
    if (!block->elements) {
      delete block;
      return nullptr;
    }
    // Chain the block from its last element down to its first, so the last
    // is handed out first and the first becomes the tail.
    Element* elements = block->elements;
    elements[0].next = nullptr;
    for (uint32_t i = 1; i < elements_per_block_; ++i) elements[i].next = &elements[i - 1];
    return block;
  }

  void AddBlockLocked(Block* block) {
    Element* first = &block->elements[0];
    Element* last = &block->elements[elements_per_block_ - 1];
    // Pushed on the head: whatever was freed meanwhile stays behind it.
    first->next = head_;
    head_ = last;
    if (!tail_) tail_ = first;
    if (last_block_) {
      last_block_->next = block;
    } else {
      first_block_ = block;
    }
    last_block_ = block;
    total_ += elements_per_block_;
    free_count_ += elements_per_block_;
    ++block_count_;
  }

  T* TakeHeadLocked() {
    Element* element = head_;
    head_ = element->next;
    if (!head_) tail_ = nullptr;
    --free_count_;
    return &element->value;
  }

  const uint32_t elements_per_block_;
  uint32_t total_ = 0;
  uint32_t free_count_ = 0;
  uint32_t block_count_ = 0;
  Block* first_block_ = nullptr;
  Block* last_block_ = nullptr;
  WSpinLock lock_;
  Element* head_ = nullptr;
  Element* tail_ = nullptr;
};

}  // namespace WBASELIB
