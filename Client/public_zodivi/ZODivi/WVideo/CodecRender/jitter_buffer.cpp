/*
 * Keeps the first frame's offset as the base and moves the estimate as later frames arrive. The
 * callback runs only when the estimate changes, so the first frame reports nothing.
 */
#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/jitter_buffer.h"

#include <algorithm>

JitterBuffer::JitterBuffer(JitterBufferUpdataCallBack* callback, Clock clock) : callback_(callback), clock_(clock) {}

void JitterBuffer::Reset() {
  base_ = current_ = 0;
  highest_ = kNoHighest;
  below_count_ = 0;
  first_frame_ = true;
}

void JitterBuffer::PutFrame(uint32_t time_stamp) {
  // Both clocks wrap; the difference taken modulo 2^32 stays meaningful.
  const auto offset = static_cast<int32_t>(clock_() - time_stamp);
  if (first_frame_) {
    base_ = current_ = offset;
    first_frame_ = false;
    return;
  }
  const int32_t before = current_;
  highest_ = std::max(highest_, offset);
  if (offset < current_) {
    if (below_count_++ >= kFramesBeforeDecrease) {
      // 64-bit: the gap between two arbitrary offsets may not fit 32 bits.
      const int64_t step = std::max<int64_t>((static_cast<int64_t>(current_) - highest_) / 3, 1);
      current_ = static_cast<int32_t>(current_ - step);
      highest_ = kNoHighest;
      below_count_ = 0;
    }
  } else if (offset > current_) {
    current_ = highest_;
    below_count_ = 0;
  } else {
    below_count_ = 0;
  }
  if (current_ != before && callback_ != nullptr) callback_->OnJitterUpdate(
        static_cast<int32_t>(static_cast<uint32_t>(current_) - static_cast<uint32_t>(base_)));
}
