// Estimates how late a video stream's frames arrive, for the render buffer.
//
// An offset is the local tick at a frame's arrival minus the frame's time
// stamp; its absolute value means nothing (two unrelated clocks), its
// changes are the network's delay changes. The estimate follows a rise at
// once and comes down slowly: by a third of the gap to the highest offset
// of the last 51 frames, once every 51 frames that all arrive earlier than
// the estimate. Every move is reported as the delay over the first frame's
// offset, so the caller can hold playback back by as much.
//
// Thread safety: none; the writer's thread (which pushes the frames) calls
// every operation. The callback runs on that thread, inside PutFrame.
#pragma once

#include <cstdint>

class JitterBufferUpdataCallBack {
 public:
  // The estimated delay, in ms, over the first frame's.
  virtual void OnJitterUpdate(int32_t delay) = 0;
  virtual ~JitterBufferUpdataCallBack() = default;
};

class JitterBuffer {
 public:
  using Clock = uint32_t (*)();

  JitterBuffer(JitterBufferUpdataCallBack* callback, Clock clock);
  JitterBuffer(const JitterBuffer&) = delete;
  JitterBuffer& operator=(const JitterBuffer&) = delete;

  // Forgets everything: the next frame is a first frame again.
  void Reset();
  // A frame with `time_stamp` arrived now.
  void PutFrame(uint32_t time_stamp);

  int32_t current_offset() const { return current_; }
  int32_t base_offset() const { return base_; }

 private:
  static constexpr int32_t kNoHighest = -2147483647;
  // Frames in a row below the estimate before it comes down.
  static constexpr int32_t kFramesBeforeDecrease = 50;

  JitterBufferUpdataCallBack* callback_;
  Clock clock_;
  int32_t base_ = 0;
  int32_t current_ = 0;
  int32_t highest_ = kNoHighest;
  int32_t below_count_ = 0;
  bool first_frame_ = true;
};
