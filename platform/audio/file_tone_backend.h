// A sound card made of files, for tests and machines without one.
//
// Device 0 is a microphone that "captures" a generated sine tone or the
// samples of a WAV file (16-bit PCM; after its end, silence); device 1 is a
// loudspeaker whose played samples are recorded into a WAV file (or thrown
// away). Open streams are paced by the clock at their buffer periods, like a
// real device; as on a sound card that plays and records on one clock, one
// thread steps both directions, in the order of their deadlines (the
// microphone first on a tie), and a stream opened while another of the same
// period runs takes its ticks. The thread sleeps a whole device period
// (wake_period) between wake-ups, as a sound card's interrupt comes once a
// period, and then steps every buffer that has come due, never one before
// its deadline: the engine still gets its buffers one at a time at its own
// pace, but a meeting's idle pair of 10 ms streams costs 25 wake-ups a
// second instead of 100. An unpaced backend runs no threads and the owner
// drives both streams one buffer at a time with Pump, which makes tests
// exact.
//
// The accepted formats can be limited (to show how the engine falls back);
// a capture WAV file accepts only its own format.
//
// Threads: Pump from the owner's thread; callbacks on the device's clock
// thread (paced) or inside Pump (unpaced). A stream's Close returns once its
// callback has ended (from inside its own callback, at once).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "baselib/thread_annotations.h"
#include "baselib/wlock.h"
#include "platform/audio/audio_backend.h"

namespace platform::audio {

struct FileToneConfig {
  // Empty: a sine tone of tone_hz at tone_amplitude on every channel.
  std::string capture_wav;
  int tone_hz = 1000;
  int tone_amplitude = 8000;
  // Empty: played samples are thrown away.
  std::string playback_wav;
  // Buffer size the devices call back with; 0: the size asked at opening.
  uint32_t block_frames = 0;
  // False: no stream threads, the owner calls Pump.
  bool paced = true;
  // Paced: how long the clock sleeps between wake-ups at most; a buffer is
  // stepped once it is due and at the latest this long after the earliest
  // buffer it steps with it (buffers longer than this: when due). A
  // buffer's place on the time line stays its deadline (LastStreamStartNs).
  std::chrono::nanoseconds wake_period = std::chrono::milliseconds(40);
  // (channels, rate) pairs the devices accept; empty: 1 or 2 channels at
  // 8000 to 48000 Hz.
  std::vector<std::pair<int, int>> formats;
};

class FileToneBackend : public AudioDeviceBackend {
 public:
  static constexpr int kCaptureDevice = 0;
  static constexpr int kPlaybackDevice = 1;

  explicit FileToneBackend(FileToneConfig config);
  ~FileToneBackend() override;

  bool Initialized() const override { return true; }
  int DeviceCount() const override { return 2; }
  bool GetDeviceInfo(int device, AudioDeviceInfo* info) const override;
  int DefaultInputDevice() const override { return kCaptureDevice; }
  int DefaultOutputDevice() const override { return kPlaybackDevice; }
  bool IsFormatSupported(int device, bool input, int channels, int rate) const override;
  std::unique_ptr<AudioStream> OpenStream(int device, bool input, int channels, int rate,
                                          uint32_t frames_per_buffer, StreamCallback callback,
                                          std::string* error) override;

  // Unpaced: one capture buffer, then one playback buffer, on the calling
  // thread, for each stream that is open. False when none is.
  bool Pump() EXCLUDES(lock_);

  // The name of the paced streams' thread.
  static constexpr const char* kClockThreadName = "zv-file-sound";

  // How often the clock thread has woken from its sleep to step buffers
  // (tests and measurements; any thread).
  uint64_t ClockWakeups() const { return clock_wakeups_.load(); }

  // When the last paced capture (input) or playback stream of this process
  // produced its first buffer, on the system's monotonic clock
  // (std::chrono::steady_clock, the same in every process of the machine),
  // in nanoseconds; 0 before any. Sample i of a capture WAV file is taken
  // about i / rate seconds after its stream's start, and sample j of a
  // playback file was played j / rate seconds after its own, so two
  // processes' files can be put on one time line (mouth-to-ear latency).
  static int64_t LastStreamStartNs(bool input);

  class Stream;

 private:
  friend class Stream;
  using Clock = std::chrono::steady_clock;
  // A paced stream's place on the clock.
  struct Paced {
    Stream* stream;
    Clock::time_point next;
    Clock::duration period;
    bool started;
  };
  void Forget(Stream* stream) EXCLUDES(lock_);
  // Puts a stream on the clock (starting its thread with the first), and
  // takes it off, waiting for a callback of it in progress.
  void Schedule(Stream* stream, Clock::duration period) EXCLUDES(lock_);
  void Unschedule(Stream* stream) EXCLUDES(lock_);
  void RunClock() EXCLUDES(lock_);
  // How long past its deadline a buffer of `period` may wait for the
  // clock's next wake-up.
  Clock::duration Slack(Clock::duration period) const;

  const FileToneConfig config_;
  // The WAV file's own format when capturing from one (0 channels: none or
  // unreadable).
  int wav_channels_ = 0;
  int wav_rate_ = 0;
  WBASELIB::WPlainLock lock_;
  Stream* capture_ GUARDED_BY(lock_) = nullptr;
  Stream* playback_ GUARDED_BY(lock_) = nullptr;
  std::condition_variable_any clock_changed_;
  std::vector<Paced> paced_ GUARDED_BY(lock_);
  // The stream whose callback the clock thread is in.
  Stream* stepping_ GUARDED_BY(lock_) = nullptr;
  bool clock_stop_ GUARDED_BY(lock_) = false;
  std::atomic<uint64_t> clock_wakeups_{0};
  // Started under lock_ with the first paced stream; joined at destruction.
  std::thread clock_;
};

// Reads the 44-byte header of a 16-bit PCM WAV file: channels and rate, the
// file positioned at the samples. False (and the file left as it was read)
// for anything else.
bool ReadPcmWavHeader(FILE* file, int* channels, int* rate, uint32_t* data_bytes);
// Writes (or, at the end, rewrites) a 44-byte 16-bit PCM WAV header.
bool WritePcmWavHeader(FILE* file, int channels, int rate, uint32_t data_bytes);

}  // namespace platform::audio
