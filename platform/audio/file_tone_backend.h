// A sound card made of files, for tests and machines without one.
//
// Device 0 is a microphone that "captures" a generated sine tone or the
// samples of a WAV file (16-bit PCM; after its end, silence); device 1 is a
// loudspeaker whose played samples are recorded into a WAV file (or thrown
// away). Each open stream runs on its own thread, paced by the clock at the
// stream's buffer period, like a real device; an unpaced backend runs no
// threads and the owner drives both streams one buffer at a time with Pump,
// which makes tests exact.
//
// The accepted formats can be limited (to show how the engine falls back);
// a capture WAV file accepts only its own format.
//
// Threads: Pump from the owner's thread; callbacks on the stream threads
// (paced) or inside Pump (unpaced).
#pragma once

#include <cstdio>
#include <memory>
#include <string>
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
  void Forget(Stream* stream) EXCLUDES(lock_);

  const FileToneConfig config_;
  // The WAV file's own format when capturing from one (0 channels: none or
  // unreadable).
  int wav_channels_ = 0;
  int wav_rate_ = 0;
  WBASELIB::WPlainLock lock_;
  Stream* capture_ GUARDED_BY(lock_) = nullptr;
  Stream* playback_ GUARDED_BY(lock_) = nullptr;
};

// Reads the 44-byte header of a 16-bit PCM WAV file: channels and rate, the
// file positioned at the samples. False (and the file left as it was read)
// for anything else.
bool ReadPcmWavHeader(FILE* file, int* channels, int* rate, uint32_t* data_bytes);
// Writes (or, at the end, rewrites) a 44-byte 16-bit PCM WAV header.
bool WritePcmWavHeader(FILE* file, int channels, int rate, uint32_t data_bytes);

}  // namespace platform::audio
