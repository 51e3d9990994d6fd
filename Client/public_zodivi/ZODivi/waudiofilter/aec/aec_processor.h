// The device-independent half of echo processing.
//
// The audio manager gives the processor every 10 ms block that is played
// (the far-end reference, ProcessSoundData, playback thread) and every 10 ms
// block that is captured (ProcessCaptureData, capture thread) and takes back
// the cleaned block. CAECProcessor keeps the reference queue and decides
// which reference block goes with each captured one, chooses the echo delay
// handed to the canceller, runs the echo-delay test and the extra noise
// suppressor; a concrete processor (CWebRTCAECProcessor) does the per-block
// processing in DoProcess and binds the switches.
//
// Reference policy (playback mode): reference blocks are consumed one per
// captured block once the queue has held three; a backlog of seven (70 ms)
// is thrown away whole and consumption starts over. In loopback mode a
// queued block is consumed whenever there is one.
//
// Silence: once a captured block and its reference have both been digital
// silence (every sample 0) for kSilentBlocksBeforeSkip blocks in a row and
// each of those came back from the processing as silence too, further such
// blocks are answered with silence without running the processing (an idle
// meeting on a silent or muted microphone with nobody heard would otherwise
// run the whole echo canceller 100 times a second for nothing). The first
// block with any sound in either direction is processed again, by a module
// in the state the first second of the silence left it in: its far-end
// history is all silence and the echo path it had learnt is kept, so the
// echo of the next words is cancelled from the start (a module that had
// run through the whole silence ends up much the same). A switch that
// changes starts the count anew. The delay test still sees every block.
//
// Threads: ProcessSoundData and ProcessCaptureData are called under the
// audio manager's lock on their audio threads and never wait. The setters,
// Init, Reset and the delay-test calls come from the manager's threads.
// Delay-test results arrive on the detector's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Client/public_zodivi/ZODivi/waudiofilter/aec/aec_frame_pool.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/aec/echo_delay_detect.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/aec/extra_noise_suppressor.h"
#include "Client/public_zodivi/include/zodivi/iaudio_group.h"
#include "baselib/thread_annotations.h"
#include "baselib/wbasetype.h"
#include "baselib/wlock.h"
#include "baselib/wthread.h"

namespace waudio {

class IAECControl {
 public:
  enum ENUM_AEC_BUFF_CTRL : int32_t {
    AEC_BUFF_CTRL_PLAYBACK = 0,  // the reference comes from playback
    AEC_BUFF_CTRL_LOOPBACK = 1,  // the reference comes from a loopback capture
  };

  virtual ~IAECControl() = default;
  // Formats of the capture input, the reference and the output; they may be
  // rewritten to what the processor runs at. TRUE on success.
  virtual BOOL Init(tWAVEFORMATEX* capture, tWAVEFORMATEX* reference, tWAVEFORMATEX* output) = 0;
  virtual void Reset() = 0;
  virtual int GetAEC() = 0;
  virtual void SetAEC(int value) = 0;
  virtual int GetAGC() = 0;
  virtual void SetAGC(int value) = 0;
  virtual int GetANS() = 0;
  virtual void SetANS(int value) = 0;
  virtual int GetVAD() = 0;
  virtual void SetVAD(int value) = 0;
  virtual int GetAuxProcess() = 0;
  virtual void SetAuxProcess(int value) = 0;
  virtual void UpdateDelay(int extra_ms) = 0;
  virtual BOOL StartDelayDetect(uint64_t user_value, DelayDetectCallback callback) = 0;
  virtual void StopDelayDetect() = 0;
  virtual void SetEchoDelayTime(int ms) = 0;
  virtual void SetBuffCtrlMode(ENUM_AEC_BUFF_CTRL mode) = 0;
  virtual int64_t GetAecInstance() = 0;
};

class IAECDataProc {
 public:
  virtual ~IAECDataProc() = default;
  // `samples` per channel of the capture format; `output` receives as many of
  // the output format. A null pointer or another frame size is ignored and
  // leaves `output` as it was.
  virtual void ProcessCaptureData(const int16_t* input, int samples, int16_t* output, BOOL* skip) = 0;
  virtual void ProcessSoundData(const int16_t* reference, int samples) = 0;
};

class IAECProcessor : public IAECControl, public IAECDataProc, public WBASELIB::WThread {};

// Reads the device chain's echo time ("zodivi.audio.aec.echotime") in ms;
// false when it is not configured.
using EchoTimeReader = std::function<bool(int64_t* echo_time_ms)>;

class CAECProcessor : public IAECProcessor {
 public:
  static constexpr uint32_t kPoolBuffers = 32;
  static constexpr uint32_t kPoolBufferBytes = 960;
  // Reference blocks queued before consumption starts, and the backlog that
  // is thrown away.
  static constexpr uint32_t kStartFrames = 3;
  static constexpr uint32_t kFlushFrames = 7;
  // Silent blocks processed in a row (1 s) before silence is answered
  // without processing: longer than the canceller's far-end memory and than
  // the time its output takes to settle to exact silence.
  static constexpr int kSilentBlocksBeforeSkip = 100;

  CAECProcessor();
  ~CAECProcessor() override;

  void Reset() override;
  int GetAEC() override { return aec_.load(); }
  int GetAGC() override { return agc_.load(); }
  int GetANS() override { return ans_.load(); }
  int GetVAD() override { return vad_.load(); }
  int GetAuxProcess() override { return aux_.load(); }
  void UpdateDelay(int extra_ms) override EXCLUDES(delay_lock_);
  BOOL StartDelayDetect(uint64_t user_value, DelayDetectCallback callback) override EXCLUDES(callback_lock_);
  void StopDelayDetect() override EXCLUDES(callback_lock_);
  void SetEchoDelayTime(int ms) override EXCLUDES(delay_lock_);
  void SetBuffCtrlMode(ENUM_AEC_BUFF_CTRL mode) override;
  int64_t GetAecInstance() override { return 0; }

  void ProcessCaptureData(const int16_t* input, int samples, int16_t* output, BOOL* skip) override;
  void ProcessSoundData(const int16_t* reference, int samples) override;
  int ThreadProcEx() override;

  // Runs echo cancellation of one block: `near` captured, `far` the
  // reference played with it (or silence), into `output`.
  virtual BOOL DoProcess(const int16_t* near, const int16_t* far, int16_t* output, int samples, BOOL* skip,
                         int delay_ms) = 0;
  virtual void EnbleAecDelayAgnostic(bool enable) = 0;

  // Where UpdateDelay reads the device chain's echo time; the audio manager
  // binds it to its configuration. Before any Init.
  void SetEchoTimeReader(EchoTimeReader reader) EXCLUDES(delay_lock_);
  // The delay handed to the canceller with every block, in ms.
  int GetAppliedDelay() const { return applied_delay_.load(); }
  bool IsDelayTestActive() const { return delay_test_active_.load(); }
  // Silent blocks answered without processing so far (tests, measurements;
  // any thread).
  uint64_t SkippedSilentBlocks() const { return skipped_silent_blocks_.load(); }

 protected:
  // Base initialisation: all three rates equal (else FALSE); keeps the
  // formats, sizes the frames, opens the extra noise suppressor. With
  // `threaded`, processing moves to the worker thread, started here.
  BOOL InitBase(const tWAVEFORMATEX& capture, const tWAVEFORMATEX& reference, const tWAVEFORMATEX& output,
                bool threaded);
  // Stores a switch value; TRUE when it changed (the processing then changes
  // too, so silence must be seen through it anew before it is skipped).
  bool StoreSwitch(std::atomic<int>* sw, int value) {
    if (sw->exchange(value) == value) return false;
    settings_generation_.fetch_add(1);
    return true;
  }
  // Ends the worker and the delay test; concrete destructors call it first
  // so that nothing reaches DoProcess while they are torn down.
  void StopProcessing();
  // The result of a delay test (detector's thread): a success becomes the
  // detected delay; then the caller of StartDelayDetect is told, a failure
  // with the value 0. Returns what that callback returned (-1 without one).
  int HandleDelayDetectCallback(DELAY_DETECT_STATE state, int value) EXCLUDES(callback_lock_, delay_lock_);

  std::atomic<int> aec_{0}, agc_{0}, ans_{0}, vad_{0}, aux_{0};
  tWAVEFORMATEX capture_format_{};
  tWAVEFORMATEX reference_format_{};
  tWAVEFORMATEX output_format_{};
  int sample_rate_ = 0;
  int samples_per_frame_ = 0;

 private:
  // Picks the reference block for a captured one per the mode's policy.
  CAECBuffer* TakeReference();
  // Steps shared by inline and threaded processing.
  void ProcessOne(const int16_t* input, const int16_t* far, int16_t* output, BOOL* skip);
  static int DelayCallbackTrampoline(uint64_t user_value, DELAY_DETECT_STATE state, int value);

  std::atomic<ENUM_AEC_BUFF_CTRL> mode_{AEC_BUFF_CTRL_PLAYBACK};
  std::vector<int16_t> zero_frame_;
  AecFramePool reference_pool_{kPoolBuffers, kPoolBufferBytes};
  AecFramePool capture_pool_{kPoolBuffers, kPoolBufferBytes};
  AecFramePool output_pool_{kPoolBuffers, kPoolBufferBytes};
  std::atomic<bool> started_{false};
  bool threaded_ = false;
  std::atomic<bool> delay_test_active_{false};

  // Silent blocks in a row that came back silent, counted by the thread
  // that processes (the capture thread, or the worker); it starts over at
  // Init and whenever settings_generation_ moves.
  int silent_run_ = 0;
  uint32_t silent_run_generation_ = 0;
  std::atomic<uint32_t> settings_generation_{0};
  std::atomic<uint64_t> skipped_silent_blocks_{0};

  WBASELIB::WPlainLock delay_lock_;
  EchoTimeReader echo_time_reader_ GUARDED_BY(delay_lock_);
  int detected_delay_ GUARDED_BY(delay_lock_) = 0;
  int configured_delay_ GUARDED_BY(delay_lock_) = 0;
  std::atomic<int> applied_delay_{0};

  WBASELIB::WPlainLock callback_lock_;
  DelayDetectCallback callback_ GUARDED_BY(callback_lock_) = nullptr;
  uint64_t callback_user_ GUARDED_BY(callback_lock_) = 0;

  ExtraNoiseSuppressor extra_ns_;
  // Last: its thread calls back into this object, so it goes first.
  std::unique_ptr<EchoDelayDetect> detector_;
};

}  // namespace waudio
