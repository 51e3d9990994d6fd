// The play clock that a remote user's audio and video are played against.
//
// The media transport keeps one per remote source user and hands it to the
// audio device (IAudioDevice::SetSyncTime) and the render manager
// (IVideoRenderManager::SetSyncTime), so that both players read the same
// time. Not reference counted: the media transport owns every clock and
// deletes it only after the players were given null for it.
//
// Threads: any thread; the clock guards its own fields.
#pragma once

#include <cstdint>

class IPlaySyncTime {
 public:
  // Sets the clock to `time_ms` now.
  virtual void SetTime(uint32_t time_ms) = 0;
  // The clock's time now: the time set plus the time since, at the rate.
  virtual uint32_t GetTime() = 0;
  // Changes the speed without a jump in the time.
  virtual void SetRate(double rate) = 0;
  virtual double GetRate() = 0;
  // The millisecond tick at which the time was last set.
  virtual uint32_t GetSetTick() = 0;
  // Time 0, set tick 0, rate 1.0.
  virtual void Reset() = 0;

  virtual ~IPlaySyncTime() = default;
};
