// The sharing host's sound source ("VncHostSS"): PCM in 10 ms frames, the
// share volume applied, coded by the audio engine's capture chain in 20 ms
// blocks on a thread of its own and handed to its data sinks. The media
// transport adds itself as a sink when the source is added to it (audio
// source 253) and sends the coded sound like a participant's voice.
//
// In share mode 4 the caller supplies 16 kHz mono 16-bit PCM through
// WriteRawData. Input never waits: at most three frames wait for the
// thread, and when they are all taken the oldest waiting frame is
// overwritten (the newest sound wins); a remainder shorter than a frame is
// dropped.
//
// Threads: input from the caller's threads, processing on the source's
// thread; they meet only in the frame queue, under its lock. The sink list
// has its own lock, also held for each delivery.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <deque>
#include <utility>
#include <vector>

#include "Client/public_zodivi/ZODivi/waudiofilter/waveformat/wave_format.h"
#include "Client/public_zodivi/include/zodivi/iav_enc_source.h"
#include "baselib/thread_annotations.h"
#include "baselib/wlock.h"
#include "baselib/wthread.h"
#include "vezororod/framework/frame_unknown.h"

class IConfigCenter;
class IMultiAVMP;
class IAudioDevice;

namespace vnchost {

inline constexpr uint8_t kSoundSourceId = 253;

class VNCHostSoundSource : public IAudioEncSource,
                           public IAudioDataSink,
                           public FRAMEWORKSDK::CFrameUnknown,
                           public WBASELIB::WThread {
 public:
  VNCHostSoundSource(IComponentFactory* factory, IConfigCenter* config);
  ~VNCHostSoundSource() override;

  DECLARE_FRAME_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override;

  HRESULT AddDataSink(IAudioDataSink* sink, uint64_t user_value) override EXCLUDES(sink_lock_);
  HRESULT RemoveDataSink(IAudioDataSink* sink) override EXCLUDES(sink_lock_);
  HRESULT SetParam(int, void*, int) override { return 0; }
  HRESULT GetParam(int, void*, int) override { return 0; }

  // Adds the source to the media transport and starts coding; 0x80004005
  // without a transport, when started already or when the chain or the
  // transport refuses.
  HRESULT Start(IMultiAVMP* transport, IAudioDevice* device, int share_mode);
  // Codes for the sinks added here only, without a transport.
  HRESULT StartLocal(int share_mode);
  HRESULT Stop();
  bool started() const { return started_; }

  // Kind 1 is PCM to share; kind 0 is answered with its length.
  void OnAudioData(const uint8_t* data, uint32_t length, uint64_t kind) override;
  HRESULT WriteRawData(const uint8_t* data, uint32_t length) EXCLUDES(queue_lock_);
  uint32_t OnNearAudioData(const uint8_t* data, uint32_t length) EXCLUDES(queue_lock_);

  // -10000 (silent) .. 0 (full).
  void SetAudioVolume(int32_t volume);
  int32_t GetAudioVolume() const;
  uint32_t frame_length() const { return frame_length_; }
  // Waits until the thread has taken `count` frames since the start;
  // false after `limit_ms` (diagnostics and tests).
  bool WaitTaken(uint64_t count, int limit_ms);

 protected:
  int ThreadProcEx() override;

 private:
  HRESULT Initialize(int share_mode);
  void Process() EXCLUDES(queue_lock_, sink_lock_);
  void Destroy();

  IConfigCenter* config_ = nullptr;
  IMultiAVMP* transport_ = nullptr;
  IAudioDevice* device_ = nullptr;
  int share_mode_ = 0;
  tWAVEFORMATEX format_{};
  uint32_t frame_length_ = 0;
  std::atomic<int> volume_percent_{100};
  void* chain_ = nullptr;
  bool started_ = false;

  WBASELIB::WPlainLock sink_lock_;
  std::vector<std::pair<IAudioDataSink*, uint64_t>> sinks_ GUARDED_BY(sink_lock_);

  static constexpr size_t kQueuedFrames = 3;
  WBASELIB::WPlainLock queue_lock_;
  std::deque<std::vector<uint8_t>> queue_ GUARDED_BY(queue_lock_);
  std::vector<std::vector<uint8_t>> free_ GUARDED_BY(queue_lock_);

  std::mutex taken_mutex_;  // guards only the count
  std::condition_variable taken_cv_;
  uint64_t taken_ = 0;

  std::vector<uint8_t> block_;  // source thread only
  std::vector<uint8_t> output_;
};

}  // namespace vnchost
