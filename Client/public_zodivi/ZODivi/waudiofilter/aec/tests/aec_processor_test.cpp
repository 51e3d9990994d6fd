// The echo processor's own policies, seen through a processor whose block
// processing records what it was given: which reference block goes with
// each captured block, which delay the canceller is told, the delay test,
// and the worker-thread mode.
#include "Client/public_zodivi/ZODivi/waudiofilter/aec/aec_processor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/waudiofilter/aec/aec_log.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/aec/aec_pcm.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/aec/tests/aec_test_signals.h"

namespace waudio {
namespace {

constexpr int kRate = 16000;
constexpr int kFrame = kRate / 100;

// Every reference block carries its number in every sample; the silence
// block is 0.
class RecordingProcessor : public CAECProcessor {
 public:
  explicit RecordingProcessor(bool threaded = false) : threaded_(threaded) {}
  ~RecordingProcessor() override { StopProcessing(); }

  BOOL Init(tWAVEFORMATEX* capture, tWAVEFORMATEX* reference, tWAVEFORMATEX* output) override {
    return InitBase(*capture, *reference, *output, threaded_);
  }
  void SetAEC(int v) override { StoreSwitch(&aec_, v); }
  void SetAGC(int v) override { StoreSwitch(&agc_, v); }
  void SetANS(int v) override { StoreSwitch(&ans_, v); }
  void SetVAD(int v) override { StoreSwitch(&vad_, v); }
  void SetAuxProcess(int) override {}

  BOOL DoProcess(const int16_t* near, const int16_t* far, int16_t* output, int samples, BOOL*,
                 int delay_ms) override {
    std::memcpy(output, near, samples * sizeof(int16_t));
    output[0] = far[0];  // the reference block seen, for the threaded test
    if (ringing_ > 0) {
      output[samples - 1] = 1;  // a tail that has not died away yet
      --ringing_;
    }
    {
      std::lock_guard<std::mutex> hold(mu_);
      far_tags_.push_back(far[0]);
      delays_.push_back(delay_ms);
    }
    cv_.notify_all();
    return TRUE;
  }
  void EnbleAecDelayAgnostic(bool enable) override {
    std::lock_guard<std::mutex> hold(mu_);
    agnostic_ = enable;
  }

  std::vector<int> far_tags() {
    std::lock_guard<std::mutex> hold(mu_);
    return far_tags_;
  }
  int last_delay() {
    std::lock_guard<std::mutex> hold(mu_);
    return delays_.empty() ? -1 : delays_.back();
  }
  std::optional<bool> agnostic() {
    std::lock_guard<std::mutex> hold(mu_);
    return agnostic_;
  }
  bool WaitProcessed(size_t n) {
    std::unique_lock<std::mutex> hold(mu_);
    return cv_.wait_for(hold, std::chrono::seconds(10), [&] { return far_tags_.size() >= n; });
  }
  using CAECProcessor::HandleDelayDetectCallback;
  // The next n blocks come back with a trace of sound whatever went in.
  void Ring(int n) { ringing_ = n; }

 private:
  bool threaded_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<int> far_tags_;
  std::vector<int> delays_;
  std::optional<bool> agnostic_;
  int ringing_ = 0;
};

tWAVEFORMATEX Pcm16k() {
  tWAVEFORMATEX f{};
  f.nSamplesPerSec = kRate;
  f.nChannels = 1;
  NormalizePcm16(&f);
  return f;
}

void InitProcessor(CAECProcessor* p) {
  tWAVEFORMATEX a = Pcm16k(), b = a, c = a;
  ASSERT_TRUE(p->Init(&a, &b, &c));
}

void Play(CAECProcessor* p, int tag) {
  const std::vector<int16_t> block(kFrame, static_cast<int16_t>(tag));
  p->ProcessSoundData(block.data(), kFrame);
}

void Capture(CAECProcessor* p) {
  const std::vector<int16_t> in(kFrame, 500);
  std::vector<int16_t> out(kFrame);
  BOOL skip = FALSE;
  p->ProcessCaptureData(in.data(), kFrame, out.data(), &skip);
}

std::vector<std::string>* g_lines = nullptr;
void CollectLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const char* text = va_arg(args, const char*);
  va_end(args);
  if (g_lines) g_lines->push_back(text);
}

// Scripts of playback (P<tag>) and capture (C) events with the reference
// block each capture must be paired with (0: silence).
TEST(AecProcessor, ReferencePolicy) {
  struct Case {
    const char* name;
    IAECControl::ENUM_AEC_BUFF_CTRL mode;
    std::vector<int> script;  // > 0: play that tag; 0: capture
    std::vector<int> want;
  } cases[] = {
      // Playback starting after capture: silence until three blocks were
      // queued, then the oldest first.
      {"starts after three", IAECControl::AEC_BUFF_CTRL_PLAYBACK, {0, 1, 0, 2, 0, 3, 0, 0, 0, 0}, {0, 0, 0, 1, 2, 3, 0}},
      // Playback running ahead: a backlog of seven is thrown away whole and
      // consumption waits for three new blocks.
      {"flushes at seven", IAECControl::AEC_BUFF_CTRL_PLAYBACK,
       {1, 2, 3, 4, 5, 6, 7, 0, 8, 9, 0, 10, 0, 0}, {0, 0, 8, 9}},
      // Six queued is not yet a backlog.
      {"six kept", IAECControl::AEC_BUFF_CTRL_PLAYBACK, {1, 2, 3, 4, 5, 6, 0, 0}, {1, 2}},
      // Loopback: whatever is queued, at once, with no start or flush rule.
      {"loopback", IAECControl::AEC_BUFF_CTRL_LOOPBACK,
       {0, 1, 0, 0, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0}, {0, 1, 0, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingProcessor p;
    InitProcessor(&p);
    p.SetBuffCtrlMode(c.mode);
    for (int ev : c.script) ev > 0 ? Play(&p, ev) : Capture(&p);
    EXPECT_EQ(p.far_tags(), c.want);
  }
}

TEST(AecProcessor, FlushIsLoggedAndResetEmptiesTheQueue) {
  std::vector<std::string> lines;
  g_lines = &lines;
  AecLogHook old = SetAecLogHook(&CollectLine);
  RecordingProcessor p;
  InitProcessor(&p);
  for (int t = 1; t <= 7; ++t) Play(&p, t);
  Capture(&p);
  SetAecLogHook(old);
  g_lines = nullptr;
  bool seen = false;
  for (const auto& l : lines) seen |= l == "CAECProcessor::InnerProcessCaptureData, Reset, playbuffer[7]";
  EXPECT_TRUE(seen);

  // Reset (start of capture or playback) and a mode change drop what is
  // queued.
  for (int t = 1; t <= 4; ++t) Play(&p, t);
  p.Reset();
  Capture(&p);
  p.SetBuffCtrlMode(IAECControl::AEC_BUFF_CTRL_LOOPBACK);
  Play(&p, 9);
  p.SetBuffCtrlMode(IAECControl::AEC_BUFF_CTRL_PLAYBACK);
  Capture(&p);
  EXPECT_EQ(p.far_tags(), (std::vector<int>{0, 0, 0}));
}

TEST(AecProcessor, IgnoresWrongSizesAndNullPointers) {
  RecordingProcessor p;
  std::vector<int16_t> in(kFrame, 1), out(kFrame, 7);
  BOOL skip = FALSE;
  p.ProcessCaptureData(in.data(), kFrame, out.data(), &skip);  // before Init
  InitProcessor(&p);
  p.ProcessCaptureData(in.data(), kFrame - 1, out.data(), &skip);
  p.ProcessCaptureData(nullptr, kFrame, out.data(), &skip);
  p.ProcessCaptureData(in.data(), kFrame, nullptr, &skip);
  p.ProcessSoundData(in.data(), kFrame * 2);
  p.ProcessSoundData(nullptr, kFrame);
  EXPECT_EQ(out, std::vector<int16_t>(kFrame, 7));
  EXPECT_TRUE(p.far_tags().empty());
  tWAVEFORMATEX a = Pcm16k(), b = a, c = a;
  b.nSamplesPerSec = 8000;
  RecordingProcessor q;
  EXPECT_FALSE(q.Init(&a, &b, &c));
}

// The delay handed to the canceller, by what is known.
TEST(AecProcessor, DelayPolicy) {
  struct Case {
    const char* name;
    std::optional<int64_t> echo_time;  // the device chain's configured echo time
    int detected;                      // a delay test's result (0: none)
    int configured;                    // SetEchoDelayTime (0: none)
    int want_delay;
    bool want_agnostic;
  } cases[] = {
      {"nothing known", std::nullopt, 0, 0, 20, true},
      {"echo time wins over a test", 50, 120, 80, 20, false},
      {"echo time below the offset", 10, 0, 0, 0, false},
      {"detected replaces configured", std::nullopt, 120, 80, 120, false},
      {"configured", std::nullopt, 0, 80, 80, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingProcessor p;
    if (c.echo_time) {
      const int64_t v = *c.echo_time;
      p.SetEchoTimeReader([v](int64_t* out) {
        *out = v;
        return true;
      });
    }
    InitProcessor(&p);
    if (c.configured) p.SetEchoDelayTime(c.configured);
    if (c.detected) {
      EXPECT_EQ(p.HandleDelayDetectCallback(DELAY_DETECT_SUCCEEDED, c.detected), -1);
    }
    EXPECT_EQ(p.GetAppliedDelay(), c.want_delay);
    EXPECT_EQ(p.agnostic(), c.want_agnostic);
    Capture(&p);
    EXPECT_EQ(p.last_delay(), c.want_delay);
  }
}

struct CallbackLog {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<DELAY_DETECT_STATE, int>> calls;
  static int Callback(uint64_t user, DELAY_DETECT_STATE state, int value) {
    auto* self = reinterpret_cast<CallbackLog*>(user);
    std::lock_guard<std::mutex> hold(self->mu);
    self->calls.emplace_back(state, value);
    self->cv.notify_all();
    return 5;
  }
  bool WaitFirst() {
    std::unique_lock<std::mutex> hold(mu);
    return cv.wait_for(hold, std::chrono::seconds(30), [&] { return !calls.empty(); });
  }
};

// A whole delay test through the processor: the capture is the played
// reference, inverted, 100 ms later. The reference policy pairs each capture
// with the block played two blocks before it, so the test measures 80 ms,
// which then becomes the delay handed to the canceller.
TEST(AecProcessor, DelayTestResultBecomesTheAppliedDelay) {
  CallbackLog log;
  RecordingProcessor p;
  InitProcessor(&p);
  ASSERT_TRUE(p.StartDelayDetect(reinterpret_cast<uint64_t>(&log), &CallbackLog::Callback));
  EXPECT_TRUE(p.IsDelayTestActive());
  const auto far = waudio_test::WhiteNoise(kRate, 3000, 4);
  std::vector<int16_t> mic(kRate, 0), out(kFrame);
  for (int i = 1600; i < kRate; ++i) mic[i] = static_cast<int16_t>(-far[i - 1600]);
  for (int f = 0; f + kFrame <= kRate && p.IsDelayTestActive(); f += kFrame) {
    p.ProcessSoundData(&far[f], kFrame);
    BOOL skip = FALSE;
    p.ProcessCaptureData(&mic[f], kFrame, out.data(), &skip);
  }
  ASSERT_TRUE(log.WaitFirst());
  std::lock_guard<std::mutex> hold(log.mu);
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0], std::make_pair(DELAY_DETECT_SUCCEEDED, 80));
  EXPECT_EQ(p.GetAppliedDelay(), 80);
  EXPECT_FALSE(p.IsDelayTestActive());
}

// Starting a test while one is collecting ends the old one: its result (from
// the 8960 samples it holds) goes to the caller who started it, and the new
// caller waits for its own.
TEST(AecProcessor, RestartingATestReportsTheOldOneToItsOwnCaller) {
  CallbackLog first, second;
  RecordingProcessor p;
  InitProcessor(&p);
  ASSERT_TRUE(p.StartDelayDetect(reinterpret_cast<uint64_t>(&first), &CallbackLog::Callback));
  const auto far = waudio_test::WhiteNoise(kRate, 3000, 4);
  std::vector<int16_t> mic(kRate, 0), out(kFrame);
  for (int i = 1600; i < kRate; ++i) mic[i] = static_cast<int16_t>(-far[i - 1600]);
  for (int f = 0; f < 58 * kFrame; f += kFrame) {  // 56 frames reach the detector
    p.ProcessSoundData(&far[f], kFrame);
    BOOL skip = FALSE;
    p.ProcessCaptureData(&mic[f], kFrame, out.data(), &skip);
  }
  ASSERT_TRUE(p.StartDelayDetect(reinterpret_cast<uint64_t>(&second), &CallbackLog::Callback));
  {
    std::lock_guard<std::mutex> hold(first.mu);
    ASSERT_EQ(first.calls.size(), 1u);
    EXPECT_EQ(first.calls[0], std::make_pair(DELAY_DETECT_SUCCEEDED, 80));
  }
  std::lock_guard<std::mutex> hold(second.mu);
  EXPECT_TRUE(second.calls.empty());
  EXPECT_TRUE(p.IsDelayTestActive());
}

// A failed test is passed up with the value 0 and changes no delay; a test
// that cannot start fails at once with -1.
TEST(AecProcessor, DelayTestFailures) {
  CallbackLog early, log, silent;
  RecordingProcessor p;
  EXPECT_FALSE(p.StartDelayDetect(reinterpret_cast<uint64_t>(&early), &CallbackLog::Callback));  // no Init
  ASSERT_EQ(early.calls.size(), 1u);
  EXPECT_EQ(early.calls[0], std::make_pair(DELAY_DETECT_FAILED, -1));
  EXPECT_FALSE(p.IsDelayTestActive());

  InitProcessor(&p);
  ASSERT_TRUE(p.StartDelayDetect(reinterpret_cast<uint64_t>(&log), &CallbackLog::Callback));
  EXPECT_EQ(p.HandleDelayDetectCallback(DELAY_DETECT_FAILED, -1), 5);
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0], std::make_pair(DELAY_DETECT_FAILED, 0));
  EXPECT_EQ(p.GetAppliedDelay(), 20);
  // Silence through a real test: no delay is invented.
  ASSERT_TRUE(p.StartDelayDetect(reinterpret_cast<uint64_t>(&silent), &CallbackLog::Callback));
  for (int f = 0; f < 70 && p.IsDelayTestActive(); ++f) {
    Play(&p, 0);
    Capture(&p);
  }
  ASSERT_TRUE(silent.WaitFirst());
  EXPECT_EQ(silent.calls[0], std::make_pair(DELAY_DETECT_FAILED, 0));
  EXPECT_EQ(p.GetAppliedDelay(), 20);
}

// Silence in both directions is answered without processing once the
// processing has turned kSilentBlocksBeforeSkip silent blocks in a row into
// silence; anything else in between starts the count over. Each script
// step is a block: 's' silent both ways, 'c' sound captured, 'p' sound
// played (its reference reaches the canceller), 'r' silence that comes back
// with a tail of sound, 'x' a switch changed before a silent block, 'n' the
// same switch value set again before one.
TEST(AecProcessor, DigitalSilenceIsSkippedOnlyAfterProcessedSilence) {
  constexpr int kRun = CAECProcessor::kSilentBlocksBeforeSkip;
  struct Case {
    const char* name;
    std::vector<std::pair<char, int>> script;  // (step, times)
    int processed;                             // DoProcess calls in all
  } cases[] = {
      {"a run, then skipped", {{'s', kRun + 50}}, kRun},
      {"one short of a run", {{'s', kRun}}, kRun},
      {"captured sound starts over", {{'s', kRun + 5}, {'c', 1}, {'s', kRun + 5}}, 2 * kRun + 1},
      {"played sound starts over", {{'s', kRun + 5}, {'p', 1}, {'s', kRun + 5}}, 2 * kRun + 1},
      {"a ringing tail is not silence", {{'r', 30}, {'s', kRun + 5}}, 30 + kRun},
      {"a changed switch starts over", {{'s', kRun + 5}, {'x', 1}, {'s', kRun + 5}}, 2 * kRun},
      {"the same switch value does not", {{'s', kRun + 5}, {'n', 1}, {'s', kRun + 5}}, kRun},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingProcessor p;
    InitProcessor(&p);
    p.SetBuffCtrlMode(IAECControl::AEC_BUFF_CTRL_LOOPBACK);  // each played block goes with the next capture
    const std::vector<int16_t> silence(kFrame, 0);
    std::vector<int16_t> sound(kFrame, 0);
    sound[kFrame / 2] = -3;
    int blocks = 0;
    for (const auto& [step, times] : c.script) {
      for (int i = 0; i < times; ++i, ++blocks) {
        if (step == 'p') p.ProcessSoundData(sound.data(), kFrame);
        if (step == 'r') p.Ring(1);
        if (step == 'x') p.SetVAD(p.GetVAD() ? 0 : 1);
        if (step == 'n') p.SetVAD(p.GetVAD());
        std::vector<int16_t> out(kFrame, 7);
        BOOL skip = FALSE;
        p.ProcessCaptureData(step == 'c' ? sound.data() : silence.data(), kFrame, out.data(), &skip);
        if (step == 's' || step == 'x' || step == 'n') {
          EXPECT_EQ(out, silence) << "block " << blocks;
        }
      }
    }
    EXPECT_EQ(static_cast<int>(p.far_tags().size()), c.processed);
    EXPECT_EQ(p.SkippedSilentBlocks(), static_cast<uint64_t>(blocks - c.processed));
  }
}

// A delay test is fed every block, silent or not: its window must see the
// time line as it is.
TEST(AecProcessor, DelayTestSeesSkippedSilence) {
  RecordingProcessor p;
  InitProcessor(&p);
  // The detector reports on a thread of its own: the test waits for that
  // report, not for a time.
  struct Reports {
    std::mutex mutex;
    std::condition_variable arrived;
    int count = 0;
  } reports;
  auto note = [](uint64_t user, DELAY_DETECT_STATE, int) {
    auto* r = reinterpret_cast<Reports*>(user);
    std::lock_guard<std::mutex> lock(r->mutex);
    ++r->count;
    r->arrived.notify_all();
    return 0;
  };
  const std::vector<int16_t> silence(kFrame, 0);
  std::vector<int16_t> out(kFrame);
  BOOL skip = FALSE;
  for (int i = 0; i < CAECProcessor::kSilentBlocksBeforeSkip; ++i)
    p.ProcessCaptureData(silence.data(), kFrame, out.data(), &skip);
  ASSERT_TRUE(p.StartDelayDetect(reinterpret_cast<uint64_t>(&reports), note));
  // 0.625 s of 16 kHz fills the detector's window; it then reports.
  for (int i = 0; i < 70; ++i) p.ProcessCaptureData(silence.data(), kFrame, out.data(), &skip);
  EXPECT_EQ(p.SkippedSilentBlocks(), 70u);
  std::unique_lock<std::mutex> lock(reports.mutex);
  reports.arrived.wait_for(lock, std::chrono::seconds(10), [&] { return reports.count > 0; });
  EXPECT_EQ(reports.count, 1);
}

// With a worker thread, a captured block comes back processed on a later
// call, in order; while none is ready the output is silence. Once the worker
// has started on the second block the first is surely queued, so the third
// call cannot come back empty-handed.
TEST(AecProcessor, ThreadedModeDeliversProcessedBlocksLater) {
  RecordingProcessor p(true);
  InitProcessor(&p);
  p.SetBuffCtrlMode(IAECControl::AEC_BUFF_CTRL_LOOPBACK);
  Play(&p, 11);
  std::vector<int> delivered;  // the capture value of each processed block handed back
  auto capture = [&](int16_t value) {
    std::vector<int16_t> in(kFrame, value), out(kFrame, 7);
    BOOL skip = FALSE;
    p.ProcessCaptureData(in.data(), kFrame, out.data(), &skip);
    if (out == std::vector<int16_t>(kFrame, 0)) return;
    if (delivered.empty()) {
      EXPECT_EQ(out[0], 11);  // the reference the first block was paired with
    }
    delivered.push_back(out[1]);
  };
  capture(301);
  capture(302);
  ASSERT_TRUE(p.WaitProcessed(2));
  capture(303);
  ASSERT_FALSE(delivered.empty());
  for (size_t i = 0; i < delivered.size(); ++i) EXPECT_EQ(delivered[i], 301 + static_cast<int>(i));
}

}  // namespace
}  // namespace waudio
