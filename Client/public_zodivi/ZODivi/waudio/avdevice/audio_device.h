// The audio device component: the meeting's audio stream. It binds the
// process's speech engine (which owns the sound devices and calls back with
// captured and wanted audio), a playback mixing group with one source per
// received stream (plus the local loopback), the capture chain that cuts
// processed capture into 20 ms frames and encodes them, and six families of
// data sinks that tap the audio at fixed points.
//
// The engine's callbacks only copy audio into one of 32 pooled buffers and
// queue it; a worker thread delivers it to the sinks, runs the capture
// chain and, while mix sinks exist, mixes processed capture and playback
// every 10 ms. Without blocks and mix sinks the worker sleeps until woken.
//
// Threads: interface calls from the conference core and the media
// transport's threads; engine callbacks from the sound threads; sinks are
// called from the worker only, with none of the device's locks held, and
// after a Remove*Sink returns a sink is not called again.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/waudio/avdevice/data_sink_list.h"
#include "Client/public_zodivi/ZODivi/waudio/avdevice/device_bridge.h"
#include "Client/public_zodivi/ZODivi/waudio/speechengine/normal_speex_engine.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/audiogroup/audio_group.h"
#include "Client/public_zodivi/include/zodivi/iaudio_device.h"
#include "Client/public_zodivi/include/zodivi/iav_enc_source.h"
#include "baselib/thread_annotations.h"
#include "baselib/wlock.h"
#include "vezororod/framework/frame_unknown.h"

class IConfigCenter;

// What the echo-delay test reports to whoever started it.
class IAudioDeviceCallback {
 public:
  virtual void OnDelayDetect(DELAY_DETECT_STATE state, int delay_ms) = 0;

 protected:
  virtual ~IAudioDeviceCallback() = default;
};

namespace av_device {

// The requested state; re-applied after every engine initialisation.
struct AudioParam {
  bool bPlay = false;
  int32_t nPlayDevIndex = -1;
  bool bCapture = false;
  int32_t nCapDevIndex = -1;
  int32_t nAGC = 1;
  int32_t nANS = 1;
  int32_t nAEC = 1;
  int32_t nVAD = 1;
  int32_t nAux = 0;
  int32_t nCapMute = 0;
  int32_t nPlayMute = 0;
};

// One work item of the worker: a copy of a block and its kind.
struct CAudioBuffer {
  enum Kind : uint32_t { kRawCapture = 1, kProcessedCapture = 2, kPlayback = 3, kNone = 4, kSysPlayback = 5 };
  std::vector<uint8_t> data;
  uint32_t length = 0;
  uint32_t kind = kNone;
};

// A fixed pool of buffers with a free list and a first-in-first-out data
// list. Stop makes every waiting call return at once; Wake makes the
// current (or next) GetData return, with or without a block.
class CAudioBufferPool {
 public:
  // A GetData time-out that waits for a block, a Wake or the Stop alone.
  static constexpr uint32_t kNoLimit = 0xFFFFFFFFu;

  explicit CAudioBufferPool(size_t count);
  CAudioBuffer* GetFree(uint32_t timeout_ms);
  // Without `wake` the block waits for the next wake (or is found by a
  // worker that is awake anyway).
  void PutData(CAudioBuffer* buffer, bool wake = true);
  CAudioBuffer* GetData(uint32_t timeout_ms);
  void PutFree(CAudioBuffer* buffer);
  void Wake();
  void Stop();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<CAudioBuffer>> all_;
  std::vector<CAudioBuffer*> free_;
  std::deque<CAudioBuffer*> data_;
  bool stopped_ = false;
  bool woken_ = false;
};

// One family of audio data sinks (see DataSinkList: called without the
// list's lock held, none called after its Remove returns).
class SinkList {
 public:
  HRESULT Add(IAudioDataSink* sink, uint64_t user_value);
  HRESULT Remove(IAudioDataSink* sink);
  bool Empty() { return sinks_.Empty(); }
  void Deliver(const uint8_t* data, uint32_t length);
  void Clear() { sinks_.Clear(); }

 private:
  DataSinkList<IAudioDataSink> sinks_;
};

class CAudioDevice : public IAudioDevice,
                     public IAudioEncSource,
                     public IAudioEngineCallback,
                     public FRAMEWORKSDK::CFrameUnknown {
 public:
  static constexpr size_t kPoolBuffers = 32;
  // The worker thread's name, as the system shows it.
  static constexpr const char* kWorkerThreadName = "zv-audio-device";
  static constexpr uint32_t kEncodedBytes = 512;
  static constexpr uint32_t kStatsWindowMs = 15000;
  static constexpr int kParamLoopbackRef = 4120;
  static constexpr int kParamEnergyMix = 4121;
  static constexpr int kParamAecInstance = 4128;
  static constexpr int kParamPreprocess = 4129;
  static constexpr int kParamPitch = 4105;

  using Clock = uint32_t (*)();

  static FRAMEWORKSDK::INonDelegatingUnknown* CreateInstance(IUnknown* outer, IComponentFactory* factory,
                                                             int32_t* result);
  // Tests: the millisecond clock of the mix step and the statistics
  // (null: timeGetTime). Set before a device is created.
  static void SetClockForTesting(Clock clock);
  // How many devices hold the engine initialised (the engine is shared by
  // every device of the process).
  static int EngineUsers();

  CAudioDevice(IUnknown* outer, IComponentFactory* factory, int32_t* result);
  ~CAudioDevice() override;

  DECLARE_FRAME_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override;

  // IAudioDevice
  uint32_t GetStmID() override { return stmid_; }
  uint32_t GetRemoteStmID(uint32_t source) override EXCLUDES(map_lock_);
  int GetCapDevicesCount() override;
  int GetPlayDevicesCount() override;
  HRESULT GetCapDeviceInfo(int index, wchar_t* name, int length) override;
  HRESULT GetPlayDeviceInfo(int index, wchar_t* name, int length) override;
  HRESULT StartCapture(int index) override EXCLUDES(device_lock_);
  HRESULT StopCapture() override EXCLUDES(device_lock_);
  HRESULT StartPlay(int index) override EXCLUDES(device_lock_);
  HRESULT StopPlay() override EXCLUDES(device_lock_);
  HRESULT StopAudioDevice() override;
  HRESULT SetAudioEngine(int engine) override;
  HRESULT SetCapInputType(int input) override EXCLUDES(device_lock_);
  HRESULT SetCapVolume(int volume) override EXCLUDES(device_lock_);
  HRESULT SetPlayVolume(int volume) override EXCLUDES(device_lock_);
  HRESULT SetCapMute(bool mute) override;
  HRESULT SetPlayMute(bool mute) override;
  HRESULT SetParam(int id, const void* value, int size) override;
  HRESULT GetCapEnergy(int* energy, int* max, int* min) override;
  HRESULT GetSourceEnergy(uint32_t source, int* energy, int* max, int* min) override;
  uint32_t AddSource(int type, int format) override EXCLUDES(map_lock_);
  HRESULT RemoveSource(uint32_t source) override EXCLUDES(map_lock_);
  HRESULT WriteSource(uint32_t source, const uint8_t* data, uint32_t length) override;
  HRESULT SetSyncTime(uint32_t source, IPlaySyncTime* clock) override;
  HRESULT GetPlayDataFormat(tWAVEFORMATEX* format) override;
  HRESULT AddMixDataSink(IAudioDataSink* sink, uint64_t user_value) override EXCLUDES(mix_.lock_);
  HRESULT RemoveMixDataSink(IAudioDataSink* sink) override EXCLUDES(mix_.lock_);

  // The rest of the device's operations.
  uint32_t AddSource(int type, const tWAVEFORMATEX* format) EXCLUDES(map_lock_);
  HRESULT GetParam(int id, void* value, int size) override EXCLUDES(device_lock_);
  HRESULT AddPlayDataSink(IAudioDataSink* sink, uint64_t user_value) override;
  HRESULT RemovePlayDataSink(IAudioDataSink* sink) override;
  HRESULT AddSysPlayDataSink(IAudioDataSink* sink, uint64_t user_value);
  HRESULT RemoveSysPlayDataSink(IAudioDataSink* sink);
  HRESULT GetSysPlayDataFormat(tWAVEFORMATEX* format);
  HRESULT AddCapDataSink(IAudioDataSink* sink, uint64_t user_value) override;
  HRESULT RemoveCapDataSink(IAudioDataSink* sink) override;
  HRESULT AddRawCapDataSink(IAudioDataSink* sink, uint64_t user_value);
  HRESULT RemoveRawCapDataSink(IAudioDataSink* sink);
  HRESULT GetRawCapDataFormat(tWAVEFORMATEX* format);
  HRESULT AddCapProcessedDataSink(IAudioDataSink* sink, uint64_t user_value);
  HRESULT RemoveCapProcessedDataSink(IAudioDataSink* sink);
  HRESULT GetCapProcessedDataFormat(tWAVEFORMATEX* format);
  HRESULT GetMixDataFormat(tWAVEFORMATEX* format);
  int SourceIsExist(uint32_t source) override;
  HRESULT SetSourceVolume(uint32_t source, int volume) override;
  HRESULT GetSourceVolume(uint32_t source, int* volume, int* max, int* min) override;
  HRESULT SetSourceAlwaysMix(uint32_t source, signed char on);
  HRESULT GetPlayEnergy(int* energy, int* max, int* min) override;
  HRESULT GetCapVolume(int* volume, int* max, int* min) override EXCLUDES(device_lock_);
  HRESULT GetPlayVolume(int* volume, int* max, int* min) override EXCLUDES(device_lock_);
  HRESULT GetCapMute(signed char* mute) override EXCLUDES(device_lock_);
  HRESULT GetPlayMute(signed char* mute) override EXCLUDES(device_lock_);
  HRESULT SetPlayLocal(signed char on) override EXCLUDES(loopback_lock_);
  HRESULT GetPlayLocal(signed char* on) override EXCLUDES(loopback_lock_);
  HRESULT SetPlaySoftMute(signed char on) override;
  HRESULT GetPlaySoftMute(signed char* on) override;
  HRESULT StartAudioDevice(int capture, int playback) override;
  HRESULT StartDelayDetect(const char* path, unsigned int length, IAudioDeviceCallback* callback)
      EXCLUDES(device_lock_);
  HRESULT StopDelayDetect() EXCLUDES(device_lock_);
  HRESULT SetEchoDelayTime(int ms) EXCLUDES(device_lock_);
  HRESULT NotifyAudioDeviceChange() override;
  const tWAVEFORMATEX& device_format() const { return format_; }

  // IAudioEncSource
  HRESULT AddDataSink(IAudioDataSink* sink, uint64_t user_value) override { return AddCapDataSink(sink, user_value); }
  HRESULT RemoveDataSink(IAudioDataSink* sink) override { return RemoveCapDataSink(sink); }
  HRESULT SetParam(int id, void* value, int size) override {
    return SetParam(id, static_cast<const void*>(value), size);
  }
  HRESULT EnableDataOutput(int on);

  // IAudioEngineCallback (the sound threads)
  void HandlePlayCallback(uint8_t* buffer, uint32_t length) override;
  void HandleCaptureRawCallback(const uint8_t* data, uint32_t length) override;
  void HandleCaptureProcessedCallback(const uint8_t* data, uint32_t length) override;
  void HandleDelayDetectCallback(DELAY_DETECT_STATE state, int delay) override;
  void HandleDeviceChangeCallback(AudioDeviceChangeType type, int index) override;

  // The bytes of mixed playback the last play callback produced (tests).
  int last_play_result() const { return last_play_result_.load(); }

 private:
  // The device lock is recursive: this re-applies parameters and mutes
  // through the public calls while holding it.
  HRESULT InitAudioEngine() REQUIRES(device_lock_);
  // Gives up this device's use of the engine; the engine is uninitialised
  // only when no other device of the process still uses it.
  HRESULT ReleaseEngineUse(bool destroying = false) REQUIRES(device_lock_);
  // Folds the device changes the engine reported into the requested state.
  void ApplyDeviceChanges() REQUIRES(device_lock_);
  static constexpr int kCaptureLost = 1;
  static constexpr int kPlayLost = 2;
  void ThreadProc();
  // Adds a mix sink, making the mix group for the first; `started` tells
  // whether it did.
  HRESULT AddMixDataSinkLocked(IAudioDataSink* sink, uint64_t user_value, bool* started) REQUIRES(mix_.lock_);
  void HandleItem(CAudioBuffer* item);
  void ProcessCaptureData(const uint8_t* data, uint32_t length);
  void ProcessMixData() EXCLUDES(mix_.lock_);
  void QueueCopy(const uint8_t* data, uint32_t length, uint32_t kind, bool wake = true);
  void Statistics(const char* title, std::atomic<uint32_t>& counter, std::atomic<uint32_t>& window, uint32_t length,
                  int device_index, bool capture) EXCLUDES(names_lock_);
  // Remembers the name of the device now in use, for the statistics
  // records; read from the engine on the control thread, never on the
  // stream's own (the engine's lock may be held while a stream stops).
  void RememberDeviceName(bool capture, int index) EXCLUDES(names_lock_);
  uint32_t Now() const;

  // The mix group exists while mix sinks do: both change under lock_ (the
  // sink list's own locks nest inside it). The sinks are called without
  // lock_, with a copy of the mixed block (mixed_, the worker's own).
  struct MixState {
    WBASELIB::WLock lock_;
    DataSinkList<IAudioDataSink> sinks;
    std::unique_ptr<audio_filter::CAudioGroup> group GUARDED_BY(lock_);
    uint32_t play_source GUARDED_BY(lock_) = 0;
    uint32_t capture_source GUARDED_BY(lock_) = 0;
    std::vector<uint8_t> buffer GUARDED_BY(lock_);
    uint32_t clock GUARDED_BY(lock_) = 0;
  };

  uint32_t stmid_ = 0;
  CNormalSpeexEngine* engine_ = nullptr;
  WBASELIB::WLock device_lock_;
  bool engine_initialized_ GUARDED_BY(device_lock_) = false;
  AudioParam param_ GUARDED_BY(device_lock_);
  std::atomic<int32_t> cap_mute_{0};
  int engine_index_ = -1;
  IAudioDeviceCallback* delay_callback_ GUARDED_BY(device_lock_) = nullptr;
  std::atomic<IAudioDeviceCallback*> delay_target_{nullptr};
  std::atomic<bool> play_requested_{false};
  std::atomic<int> cap_index_{-1};
  std::atomic<int> play_index_{-1};
  std::atomic<int> lost_{0};
  WBASELIB::WLock names_lock_;
  std::string cap_name_ GUARDED_BY(names_lock_);
  std::string play_name_ GUARDED_BY(names_lock_);

  std::atomic<bool> soft_mute_{false};
  std::atomic<bool> energy_mix_{false};
  std::atomic<bool> output_enabled_{true};

  SinkList raw_sinks_, processed_sinks_, capture_sinks_, play_sinks_, sys_play_sinks_;
  MixState mix_;
  std::vector<uint8_t> mixed_;

  tWAVEFORMATEX format_{};
  uint32_t frame_bytes_ = 0;
  // The capture accumulation is the worker's alone; the sound thread only
  // asks for it to be discarded.
  std::vector<uint8_t> pending_buffer_;
  uint32_t pending_ = 0;
  std::atomic<bool> discard_pending_{false};
  // What the sound thread knows of the accumulation: the processed capture
  // bytes queued and not yet handled, and the worker's accumulation after
  // its last block. Together they tell whether a block completes an encoder
  // frame, the only moment the encoder needs the worker awake.
  std::atomic<uint32_t> queued_capture_bytes_{0};
  std::atomic<uint32_t> pending_seen_{0};
  uint8_t encoded_[kEncodedBytes] = {};

  WBASELIB::WLock loopback_lock_;
  std::atomic<bool> play_local_{false};
  std::atomic<uint32_t> loopback_source_{0};

  std::unique_ptr<audio_filter::CAudioGroup> player_group_;
  void* chain_ = nullptr;

  WBASELIB::WLock map_lock_;
  std::map<uint32_t, uint32_t> remote_ids_ GUARDED_BY(map_lock_);
  IConfigCenter* config_ = nullptr;

  std::atomic<uint32_t> play_window_{0}, processed_window_{0}, raw_window_{0};
  std::atomic<int> last_play_result_{0};

  CAudioBufferPool pool_{kPoolBuffers};
  std::atomic<bool> stop_{false};
  std::thread worker_;
  ModuleObject counted_;
};

}  // namespace av_device
