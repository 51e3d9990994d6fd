// A fixed set of picture buffers that move between a free list and a data
// list. Producers take a free buffer without waiting (none free: the
// picture is dropped, so a slow consumer never blocks its producer);
// consumers wait a bounded time for queued data. Buffers only grow.
//
// Thread safety: every operation from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace WVideo {

struct PictureBuffer {
  std::vector<uint8_t> bytes;
  uint32_t length = 0;
  // Copies `len` bytes, growing the buffer to len + 1024 when too small.
  void Assign(const uint8_t* data, uint32_t len) {
    if (bytes.size() < len) bytes.resize(static_cast<size_t>(len) + 1024);
    std::copy(data, data + len, bytes.data());
    length = len;
  }
};

class PicturePool {
 public:
  PicturePool(int count, size_t initial_size) {
    for (int i = 0; i < count; ++i) {
      owned_.push_back(std::make_unique<PictureBuffer>());
      owned_.back()->bytes.resize(initial_size);
      free_.push_back(owned_.back().get());
    }
  }

  PictureBuffer* TakeFree() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (free_.empty()) return nullptr;
    PictureBuffer* b = free_.front();
    free_.pop_front();
    return b;
  }
  void PushData(PictureBuffer* b) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      data_.push_back(b);
    }
    wake_.notify_one();
  }
  PictureBuffer* TakeData(int timeout_ms) {
    std::unique_lock<std::mutex> hold(mutex_);
    if (!wake_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [this] { return !data_.empty() || woken_; })) {
      return nullptr;
    }
    woken_ = false;
    if (data_.empty()) return nullptr;
    PictureBuffer* b = data_.front();
    data_.pop_front();
    return b;
  }
  // The buffer given back is the next one taken: a picture's worth of
  // memory that is still in the caches, rather than the coldest one.
  void ReturnFree(PictureBuffer* b) {
    std::lock_guard<std::mutex> hold(mutex_);
    b->length = 0;
    free_.push_front(b);
  }
  // Ends a consumer's wait at once (stopping).
  void Wake() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      woken_ = true;
    }
    wake_.notify_all();
  }

 private:
  std::vector<std::unique_ptr<PictureBuffer>> owned_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<PictureBuffer*> free_;
  std::deque<PictureBuffer*> data_;
  bool woken_ = false;
};

}  // namespace WVideo
