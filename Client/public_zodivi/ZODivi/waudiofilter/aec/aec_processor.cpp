/*
 * Pairs each captured block with a reference block, runs the subclass's DoProcess on the pair and
 * applies the extra noise suppressor to the result. InitBase must succeed first, since the frame
 * size it sets is what both data entry points check blocks against. Playback fills
 * reference_pool_; capture either processes inline or, when threaded, exchanges blocks with the
 * worker through capture_pool_ and output_pool_. Delay sources meet in UpdateDelay, whose result
 * ProcessOne reads atomically for each block it processes.
 */
#include "Client/public_zodivi/ZODivi/waudiofilter/aec/aec_processor.h"

#include <algorithm>
#include <cstring>

#include "Client/public_zodivi/ZODivi/waudiofilter/aec/aec_log.h"

namespace waudio {

namespace {
// Policy of the extra noise suppressor: the most aggressive.
constexpr int kExtraNsPolicy = 2;
// What the device chain's echo time includes beyond the echo path itself.
constexpr int kEchoTimeOffsetMs = 30;
// Delay assumed when nothing better is known; the canceller then searches
// for the delay itself.
constexpr int kDefaultDelayMs = 20;

// ORs the samples together: a set bit can't cancel out, so the result is 0 only if every sample
// is. An empty range counts as silent.
bool AllZero(const int16_t* samples, size_t count) {
  int16_t any = 0;
  for (size_t i = 0; i < count; ++i) any |= samples[i];
  return any == 0;
}
}  // namespace

CAECProcessor::CAECProcessor() : detector_(std::make_unique<EchoDelayDetect>()) {
  AecLog("CAECProcessor::CAECProcessor created!\n");
}

CAECProcessor::~CAECProcessor() { StopProcessing(); }

// May run twice, from a concrete destructor and again from this class's own; the detector_ check
// makes the second pass skip the test teardown. The capture pool is stopped first because the
// worker waits on it without a time limit.
void CAECProcessor::StopProcessing() {
  capture_pool_.SetStop();
  if (threaded_) StopThread();
  if (detector_) {
    delay_test_active_ = false;
    {
      // Held only for this assignment: destroying the detector stops its thread, which may itself
      // be waiting for callback_lock_ in HandleDelayDetectCallback.
      WBASELIB::WAutoLock hold(&callback_lock_);
      callback_ = nullptr;
    }
    detector_.reset();
  }
}

BOOL CAECProcessor::InitBase(const tWAVEFORMATEX& capture, const tWAVEFORMATEX& reference,
                             const tWAVEFORMATEX& output, bool threaded) {
  // Checked before anything is stored, so a refused call leaves the earlier formats in place.
  if (capture.nSamplesPerSec == 0 || capture.nSamplesPerSec != reference.nSamplesPerSec ||
      capture.nSamplesPerSec != output.nSamplesPerSec || capture.nChannels == 0 || reference.nChannels == 0 ||
      output.nChannels == 0)
    return FALSE;
  capture_format_ = capture;
  reference_format_ = reference;
  output_format_ = output;
  started_ = false;
  sample_rate_ = static_cast<int>(capture.nSamplesPerSec);
  // 10 ms per channel: 48000 Hz gives 480, 44100 Hz gives 441.
  samples_per_frame_ = sample_rate_ / 100;
  zero_frame_.assign(static_cast<size_t>(reference.nChannels) * samples_per_frame_, 0);
  silent_run_ = 0;
  extra_ns_.Open(sample_rate_, output.nChannels, samples_per_frame_, kExtraNsPolicy);
  // Calls the subclass's EnbleAecDelayAgnostic, so the subclass must be ready to take that switch
  // before it calls InitBase.
  UpdateDelay(0);
  threaded_ = threaded;
  // Started last, because the worker reads the formats, frame size and zero frame without a lock.
  if (threaded) return StartThread();
  return TRUE;
}

// Drops only queued reference blocks; the silence count and the applied delay stay as they are.
void CAECProcessor::Reset() {
  reference_pool_.FlushData(reference_pool_.DataCount());
  started_ = false;
}

void CAECProcessor::SetBuffCtrlMode(ENUM_AEC_BUFF_CTRL mode) {
  // Setting the mode already in force keeps the queue and the started state.
  if (mode_.exchange(mode) != mode) Reset();
}

void CAECProcessor::SetEchoTimeReader(EchoTimeReader reader) {
  WBASELIB::WAutoLock hold(&delay_lock_);
  echo_time_reader_ = std::move(reader);
}

// Sources in order: echo time reader, detected delay, configured delay, default. Only the first
// and last add extra_ms: an echo time of 120 with extra_ms 10 gives 10 + 120 - 30 = 100, and an
// echo time of 20 with extra_ms 0 is clamped from -10 to 0.
void CAECProcessor::UpdateDelay(int extra_ms) {
  bool agnostic = false;
  int applied = 0;
  int detected = 0;
  {
    WBASELIB::WAutoLock hold(&delay_lock_);
    int64_t echo_time = 0;
    // The reader runs with delay_lock_ held, so it must not call back into methods that take that
    // lock.
    if (echo_time_reader_ && echo_time_reader_(&echo_time)) {
      AecLog("get echotime succ,nAecDevDelay = %d\n", static_cast<int>(echo_time));
      applied = static_cast<int>(std::max<int64_t>(0, extra_ms + echo_time - kEchoTimeOffsetMs));
    } else if (detected_delay_ > 0) {
      applied = detected_delay_;
    } else if (configured_delay_ > 0) {
      applied = configured_delay_;
    } else {
      applied = std::max(0, extra_ms + kDefaultDelayMs);
      agnostic = true;
    }
    applied_delay_ = applied;
    detected = detected_delay_;
  }
  EnbleAecDelayAgnostic(agnostic);
  AecLog("SetUpdateDelay m_nAecDetectDelay = %d,m_nAecDelay = %d,enbleAecDelayAgnostic=%d.\n", detected, applied,
         agnostic ? 1 : 0);
}

void CAECProcessor::SetEchoDelayTime(int ms) {
  AecLog("SetEchoDelayTime,delay = %d\n", ms);
  {
    WBASELIB::WAutoLock hold(&delay_lock_);
    // Zero or less counts as not configured; a positive value still yields to the reader and to a
    // detected delay.
    configured_delay_ = ms;
  }
  UpdateDelay(0);
}

BOOL CAECProcessor::StartDelayDetect(uint64_t user_value, DelayDetectCallback callback) {
  AecLog("CAECProcessor::StartDelayDetect.\n");
  // Starting ends a test in progress, whose result still goes to its own
  // caller; the new caller is bound only afterwards. No new result can come
  // before: the window fills only once the test is marked active.
  if (!detector_ ||
      !detector_->StartDetect(reinterpret_cast<uint64_t>(this), static_cast<int>(capture_format_.nSamplesPerSec),
                              capture_format_.nChannels, static_cast<int>(reference_format_.nSamplesPerSec),
                              reference_format_.nChannels, &CAECProcessor::DelayCallbackTrampoline)) {
    // Told directly, since the new callback is not bound yet.
    if (callback) callback(user_value, DELAY_DETECT_FAILED, -1);
    return FALSE;
  }
  {
    WBASELIB::WAutoLock hold(&callback_lock_);
    callback_ = callback;
    callback_user_ = user_value;
  }
  delay_test_active_ = true;
  return TRUE;
}

void CAECProcessor::StopDelayDetect() {
  // A test that has delivered its result has already cleared the flag, so stopping it again does
  // nothing.
  if (!delay_test_active_.exchange(false)) return;
  {
    // Released before StopDetect, which can report on this same thread and so reach
    // HandleDelayDetectCallback, where the lock is taken again.
    WBASELIB::WAutoLock hold(&callback_lock_);
    callback_ = nullptr;
  }
  // The detector may still report from what it holds: the delay is then
  // applied, but nobody above is told.
  if (detector_) detector_->StopDetect();
}

int CAECProcessor::DelayCallbackTrampoline(uint64_t user_value, DELAY_DETECT_STATE state, int value) {
  return reinterpret_cast<CAECProcessor*>(user_value)->HandleDelayDetectCallback(state, value);
}

int CAECProcessor::HandleDelayDetectCallback(DELAY_DETECT_STATE state, int value) {
  delay_test_active_ = false;
  if (state == DELAY_DETECT_FAILED) {
    AecLog("CAECProcessor::HandleDelayDetectCallback  failed.\n");
    // Replaces the detector's -1; the detected delay from an earlier test is kept.
    value = 0;
  } else if (state == DELAY_DETECT_SUCCEEDED) {
    AecLog("CAECProcessor::HandleDelayDetectCallback succ nDelay = %d\n", value);
    {
      WBASELIB::WAutoLock hold(&delay_lock_);
      detected_delay_ = value;
    }
    UpdateDelay(0);
  }
  DelayDetectCallback callback;
  uint64_t user;
  {
    // Copied out so that the callback runs without callback_lock_ held.
    WBASELIB::WAutoLock hold(&callback_lock_);
    callback = callback_;
    user = callback_user_;
  }
  return callback ? callback(user, state, value) : -1;
}

void CAECProcessor::ProcessSoundData(const int16_t* reference, int samples) {
  if (!reference || samples != samples_per_frame_ || samples_per_frame_ == 0) return;
  const uint32_t queued = reference_pool_.DataCount();
  CAECBuffer* buffer = reference_pool_.GetFree(0);
  if (!buffer) return;  // full: the newest block is dropped
  buffer->Store(reference, static_cast<uint32_t>(samples) * reference_format_.nBlockAlign);
  reference_pool_.PutData(buffer);
  // `queued` was read before this block was added, so 2 means the queue has now held three. The
  // block is put first, so a consumer that sees started_ finds it queued.
  if (mode_.load() == AEC_BUFF_CTRL_PLAYBACK && queued >= kStartFrames - 1 && !started_.load()) started_ = true;
}

// Null means no block is available and the caller uses silence. A queue that runs dry leaves
// started_ set, so the next block is used at once; only Reset brings back the wait for three.
CAECBuffer* CAECProcessor::TakeReference() {
  if (mode_.load() == AEC_BUFF_CTRL_LOOPBACK) return reference_pool_.GetData(0);
  if (!started_.load()) return nullptr;
  const uint32_t queued = reference_pool_.DataCount();
  if (queued >= kFlushFrames) {
    AecLog("CAECProcessor::InnerProcessCaptureData, Reset, playbuffer[%u]", queued);
    Reset();
  }
  return reference_pool_.GetData(0);
}

void CAECProcessor::ProcessOne(const int16_t* input, const int16_t* far, int16_t* output, BOOL* skip) {
  if (delay_test_active_.load() && capture_format_.nChannels == reference_format_.nChannels && detector_)
    detector_->ProcDetect(input, far, samples_per_frame_);
  const size_t frame = static_cast<size_t>(samples_per_frame_);
  const size_t out_samples = frame * output_format_.nChannels;
  // Comparing with the zero frame's address saves scanning it when no reference was available.
  const bool silent = (far == zero_frame_.data() || AllZero(far, frame * reference_format_.nChannels)) &&
                      AllZero(input, frame * capture_format_.nChannels);
  // Read before processing, so a switch changed during DoProcess is noticed at the next block.
  const uint32_t generation = settings_generation_.load();
  if (!silent || generation != silent_run_generation_) {
    silent_run_ = 0;
    silent_run_generation_ = generation;
  } else if (silent_run_ >= kSilentBlocksBeforeSkip) {
    // With the run at 100, the 101st silent block is the first to end here. The count is not
    // raised further, so it can't overflow however long the silence lasts.
    std::fill_n(output, out_samples, int16_t{0});
    skipped_silent_blocks_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  const bool processed = DoProcess(input, far, output, samples_per_frame_, skip, applied_delay_.load());
  if (ans_.load()) extra_ns_.Process(output, samples_per_frame_);
  // Only silence the processing itself turned into silence counts: a module
  // still ringing out, or one that refused the block, keeps being run.
  if (silent) silent_run_ = processed && AllZero(output, out_samples) ? silent_run_ + 1 : 0;
}

void CAECProcessor::ProcessCaptureData(const int16_t* input, int samples, int16_t* output, BOOL* skip) {
  if (!input || !output || samples != samples_per_frame_ || samples_per_frame_ == 0) return;
  // The block handed back is one the worker finished earlier, not this input; until it has
  // finished one, the caller gets silence. If no capture buffer is free, this input is dropped.
  if (threaded_) {
    if (CAECBuffer* frame = capture_pool_.GetFree(0)) {
      frame->Store(input, static_cast<uint32_t>(samples) * capture_format_.nBlockAlign);
      capture_pool_.PutData(frame);
    }
    const uint32_t bytes = static_cast<uint32_t>(samples) * output_format_.nBlockAlign;
    if (CAECBuffer* done = output_pool_.GetData(0)) {
      std::memcpy(output, done->data(), std::min(bytes, done->length()));
      output_pool_.PutFree(done);
    } else {
      AecLog("CAECProcessor::ProcessCaptureData Get Empty Aec Buffer.\n");
      std::memset(output, 0, bytes);
    }
    return;
  }
  CAECBuffer* reference = TakeReference();
  const int16_t* far = reference ? reinterpret_cast<const int16_t*>(reference->data()) : zero_frame_.data();
  ProcessOne(input, far, output, skip);
  // Given back only now, because `far` points into its storage during ProcessOne.
  reference_pool_.PutFree(reference);
}

int CAECProcessor::ThreadProcEx() {
  const uint32_t out_bytes = static_cast<uint32_t>(samples_per_frame_) * output_format_.nBlockAlign;
  while (!IsStopRequested()) {
    CAECBuffer* frame = capture_pool_.GetData(AecFramePool::kWaitForever);
    if (!frame) {
      AecLog("CAECProcessor::ThreadProcEx ReadCapBuffer Break!\n");
      break;
    }
    // Taken straight from the pool, so TakeReference's start and backlog thresholds don't apply on
    // the worker.
    CAECBuffer* reference = reference_pool_.GetData(0);
    CAECBuffer* out = output_pool_.GetFree(0);
    if (!out) {
      AecLog("CAECProcessor::ThreadProcEx: AEC buffer full, clear.\n");
      // Finished blocks nobody collected are discarded together, which frees buffers and keeps
      // stale sound from adding latency.
      output_pool_.FlushData(output_pool_.DataCount());
      out = output_pool_.GetFree(0);
    }
    if (out) {
      // Sets the length that ProcessCaptureData later reads to bound its copy.
      out->Resize(out_bytes);
      const int16_t* far = reference ? reinterpret_cast<const int16_t*>(reference->data()) : zero_frame_.data();
      BOOL skip = FALSE;
      ProcessOne(reinterpret_cast<const int16_t*>(frame->data()), far, reinterpret_cast<int16_t*>(out->data()),
                 &skip);
      output_pool_.PutData(out);
    }
    reference_pool_.PutFree(reference);
    capture_pool_.PutFree(frame);
  }
  return 0;
}

}  // namespace waudio
