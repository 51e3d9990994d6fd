// The two bridges that carry audio data from the engines' threads to user
// interface objects.
//
// AudioDataSinkAdaptor: the sink that the audio device adaptor's data-tap
// operations register with the audio device. Each block is handed, on the
// engine's thread and unchanged, to the receiver set with
// setIAudioDataSinkAdaptor (held weakly; a receiver gone drops the data).
//
// SpeakerAudioDataCallBack: the sink that the participant list registers
// with the media transport (through its getMediaDataSink and the media
// transport adaptor). The transport's buffer is valid only during its call,
// so the sink copies the unit and posts the copy to the main thread; posts
// are coalesced per stream (media type, media id, user): while one is
// waiting for the main thread a newer unit replaces it and is counted, so a
// busy stream never grows the main thread's queue. The receiver (held
// weakly) gets the copy on the main thread.
//
// The engine-side sinks never die before the process ends: the components
// keep raw pointers to them, so an adaptor going away detaches its sink
// (later data is dropped) and parks it instead of freeing it.
//
// Threads: construct, set receivers and destroy on the main thread; the
// engine-side sinks are called on any thread.
#pragma once

#include <cstdint>
#include <memory>

#include "Client/public_zodivi/include/zodivi/iaudio_group.h"
#include "Client/public_zodivi/include/zodivi/imedia_data_sink.h"
#include "platform/main_run_loop.h"

namespace zvadaptors {

// Receives audio blocks on the engine's thread.
class IAudioDataSinkAdaptor {
 public:
  virtual ~IAudioDataSinkAdaptor() = default;
  virtual int32_t onAudioData(const uint8_t* data, uint64_t dataLen, uint64_t userData) = 0;
};

class IAudioDataSinkCppToOc;

class AudioDataSinkAdaptor {
 public:
  AudioDataSinkAdaptor();
  ~AudioDataSinkAdaptor();
  AudioDataSinkAdaptor(const AudioDataSinkAdaptor&) = delete;
  AudioDataSinkAdaptor& operator=(const AudioDataSinkAdaptor&) = delete;

  // The sink for IAudioDevice's sink operations; valid for the process.
  IAudioDataSink* getAudioDataSinkPtr() const;
  // The receiver, held weakly; null detaches.
  void setIAudioDataSinkAdaptor(const std::weak_ptr<IAudioDataSinkAdaptor>& receiver);

 private:
  IAudioDataSinkCppToOc* iAudioDataSinkCppToOc;  // parked, never freed
};

// The participant list's side of the media sink: it receives the copies on
// the main thread and offers the engine-side sink for registration.
class IMediaDataSinkAdaptor {
 public:
  virtual ~IMediaDataSinkAdaptor() = default;
  // `data` is the main thread's own copy, valid during the call. `merged`
  // counts the units of this stream that this one replaced while it waited.
  virtual int64_t OnMediaData(uint8_t mediaType, uint8_t mediaID, const uint8_t* data, uint64_t dataLen,
                              uint64_t userID, uint64_t userData, uint32_t merged) = 0;
  virtual IMediaDataSink* getMediaDataSink() = 0;
};

class AudioDataSink;

class SpeakerAudioDataCallBack {
 public:
  // Posts to `main` (default: the process's main loop).
  explicit SpeakerAudioDataCallBack(platform::MainRunLoop::Handle main = platform::MainRunLoop::Main());
  ~SpeakerAudioDataCallBack();
  SpeakerAudioDataCallBack(const SpeakerAudioDataCallBack&) = delete;
  SpeakerAudioDataCallBack& operator=(const SpeakerAudioDataCallBack&) = delete;

  // The engine-side sink; valid for the process.
  IMediaDataSink* audioDataSink() const;
  void setReceiver(const std::weak_ptr<IMediaDataSinkAdaptor>& receiver);
  // Units waiting for the main thread (at most one per stream).
  size_t pendingStreams() const;

 private:
  AudioDataSink* audioDataSink_;  // parked, never freed
};

}  // namespace zvadaptors
