// The echo-delay detector on signals whose delay is known: a full window
// searched on the detector's thread, windows stopped early, and the windows
// that must not produce a delay.
#include "Client/public_zodivi/ZODivi/waudiofilter/aec/echo_delay_detect.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/waudiofilter/aec/tests/aec_test_signals.h"

namespace waudio {
namespace {

// Collects results; the detector's thread reports through Callback.
struct ResultSink {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<DELAY_DETECT_STATE, int>> results;
  std::vector<std::thread::id> threads;

  static int Callback(uint64_t user, DELAY_DETECT_STATE state, int value) {
    auto* self = reinterpret_cast<ResultSink*>(user);
    // Notified under the lock: the waiter may destroy the sink as soon as
    // it sees the result.
    std::lock_guard<std::mutex> hold(self->mu);
    self->results.emplace_back(state, value);
    self->threads.push_back(std::this_thread::get_id());
    self->cv.notify_all();
    return 0;
  }
  uint64_t user() { return reinterpret_cast<uint64_t>(this); }
  // Waits for the first result (bounded: a missing result fails the test
  // instead of hanging it).
  bool WaitFirst() {
    std::unique_lock<std::mutex> hold(mu);
    return cv.wait_for(hold, std::chrono::seconds(30), [&] { return !results.empty(); });
  }
  size_t count() {
    std::lock_guard<std::mutex> hold(mu);
    return results.size();
  }
};

// near[t] = polarity * far[t - delay] (+ a little independent noise), both
// `channels` wide at `rate`.
struct EchoPair {
  std::vector<int16_t> far, near;
};
EchoPair MakePair(size_t frames, int rate, int channels, int delay, int polarity, double far_rms = 3000,
                  double noise_rms = 100) {
  const auto mono_far = waudio_test::WhiteNoise(frames, far_rms, 21);
  const auto noise = waudio_test::WhiteNoise(frames, noise_rms, 22);
  EchoPair p;
  p.far.resize(frames * channels);
  p.near.resize(frames * channels);
  for (size_t i = 0; i < frames; ++i) {
    const double echo = i >= static_cast<size_t>(delay) ? polarity * mono_far[i - delay] : 0.0;
    for (int c = 0; c < channels; ++c) {
      p.far[i * channels + c] = mono_far[i];
      p.near[i * channels + c] = waudio_test::Clip16(echo + noise[i]);
    }
  }
  return p;
}

// Feeds frames of `frame` samples per channel from the pair, `frames` of
// them.
void Feed(EchoDelayDetect* d, const EchoPair& p, int channels, int frame, int frames) {
  for (int f = 0; f < frames; ++f) {
    const size_t at = static_cast<size_t>(f) * frame * channels;
    if (at + static_cast<size_t>(frame) * channels > p.far.size()) break;
    d->ProcDetect(&p.near[at], &p.far[at], frame);
  }
}

// A window of 10000 samples at 16 kHz fills after 63 frames of 10 ms and is
// searched on the detector's own thread; echoes at known delays are found to
// the millisecond, whether the loop brings the sound back inverted or not
// (a search for the most negative product alone puts a plain echo at a
// chance shift).
TEST(EchoDelayDetect, FindsEchoOfEitherPolarityAtKnownDelay) {
  struct Case {
    int delay_samples;
    int polarity;
    int want_ms;
  } cases[] = {{1600, -1, 100}, {500, -1, 31},  {800, -1, 50},  {3200, -1, 200}, {7000, -1, 437},
               {7499, -1, 468},  {1600, 1, 100}, {500, 1, 31},   {7499, 1, 468}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.delay_samples << " samples, polarity " << c.polarity);
    ResultSink sink;  // outlives the detector's thread
    EchoDelayDetect detector;
    ASSERT_TRUE(detector.StartDetect(sink.user(), 16000, 1, 16000, 1, &ResultSink::Callback));
    const EchoPair p = MakePair(16000, 16000, 1, c.delay_samples, c.polarity);
    Feed(&detector, p, 1, 160, 63);
    ASSERT_TRUE(sink.WaitFirst());
    std::lock_guard<std::mutex> hold(sink.mu);
    ASSERT_EQ(sink.results.size(), 1u);
    EXPECT_EQ(sink.results[0].first, DELAY_DETECT_SUCCEEDED);
    EXPECT_EQ(sink.results[0].second, c.want_ms);
    EXPECT_NE(sink.threads[0], std::this_thread::get_id());
  }
}

// 48 kHz stereo frames of 480 samples become 160 samples at 16 kHz mono; a
// 100 ms echo is still 100 ms.
TEST(EchoDelayDetect, ConvertsFormatsBeforeSearching) {
  ResultSink sink;
  EchoDelayDetect detector;
  ASSERT_TRUE(detector.StartDetect(sink.user(), 48000, 2, 48000, 2, &ResultSink::Callback));
  const EchoPair p = MakePair(48000, 48000, 2, 4800, -1);
  Feed(&detector, p, 2, 480, 63);
  ASSERT_TRUE(sink.WaitFirst());
  std::lock_guard<std::mutex> hold(sink.mu);
  EXPECT_EQ(sink.results[0].first, DELAY_DETECT_SUCCEEDED);
  EXPECT_EQ(sink.results[0].second, 100);
}

// Windows that hold no echo must fail instead of reporting the first shift
// (31 ms) or a chance peak: silence, a missing reference (the processor's
// zero frame), a capture unrelated to the reference, a reference too quiet
// to measure.
TEST(EchoDelayDetect, ReportsFailureWithoutAnEcho) {
  struct Case {
    const char* name;
    EchoPair pair;
  };
  const auto noise_a = waudio_test::WhiteNoise(16000, 3000, 5);
  const auto noise_b = waudio_test::WhiteNoise(16000, 3000, 6);
  std::vector<Case> cases;
  cases.push_back({"silence", {std::vector<int16_t>(16000, 0), std::vector<int16_t>(16000, 0)}});
  cases.push_back({"no reference", {std::vector<int16_t>(16000, 0), MakePair(16000, 16000, 1, 1600, -1).near}});
  cases.push_back({"unrelated", {noise_a, noise_b}});
  cases.push_back({"quiet reference", MakePair(16000, 16000, 1, 1600, -1, 10, 0)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResultSink sink;  // outlives the detector's thread
    EchoDelayDetect detector;
    ASSERT_TRUE(detector.StartDetect(sink.user(), 16000, 1, 16000, 1, &ResultSink::Callback));
    Feed(&detector, c.pair, 1, 160, 63);
    ASSERT_TRUE(sink.WaitFirst());
    std::lock_guard<std::mutex> hold(sink.mu);
    EXPECT_EQ(sink.results[0].first, DELAY_DETECT_FAILED);
    EXPECT_EQ(sink.results[0].second, -1);
  }
}

// Stopping reports at once, on the caller's thread, from 8000 collected
// samples on; below that nothing is reported.
TEST(EchoDelayDetect, StopReportsOnlyFromEnoughSamples) {
  struct Case {
    int frames;  // of 160 samples
    bool reported;
  } cases[] = {{56, true} /* 8960 */, {50, true} /* 8000 */, {49, false} /* 7840 */, {0, false}};
  const EchoPair p = MakePair(16000, 16000, 1, 1600, -1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    ResultSink sink;  // outlives the detector's thread
    EchoDelayDetect detector;
    ASSERT_TRUE(detector.StartDetect(sink.user(), 16000, 1, 16000, 1, &ResultSink::Callback));
    Feed(&detector, p, 1, 160, c.frames);
    detector.StopDetect();
    std::lock_guard<std::mutex> hold(sink.mu);
    if (!c.reported) {
      EXPECT_TRUE(sink.results.empty());
      continue;
    }
    ASSERT_EQ(sink.results.size(), 1u);
    EXPECT_EQ(sink.results[0].first, DELAY_DETECT_SUCCEEDED);
    EXPECT_EQ(sink.results[0].second, 100);
    EXPECT_EQ(sink.threads[0], std::this_thread::get_id());
  }
}

// A reference at a higher rate than the capture yields more samples per
// frame than the capture does; both windows must advance together and never
// past their end (the address sanitizer watches the copies).
TEST(EchoDelayDetect, UnequalFrameLengthsStayInsideTheWindow) {
  ResultSink sink;
  EchoDelayDetect detector;
  ASSERT_TRUE(detector.StartDetect(sink.user(), 48000, 1, 16000, 1, &ResultSink::Callback));
  const auto near = waudio_test::WhiteNoise(480 * 80, 3000, 1);
  const auto far = waudio_test::WhiteNoise(480 * 80, 3000, 2);
  for (int f = 0; f < 80; ++f) detector.ProcDetect(&near[f * 480], &far[f * 480], 480);
  // 160 near samples a frame: 63 frames fill the window, which is searched.
  ASSERT_TRUE(sink.WaitFirst());
  detector.StopDetect();
}

TEST(EchoDelayDetect, RefusesUnusableFormats) {
  ResultSink sink;
  EchoDelayDetect detector;
  EXPECT_FALSE(detector.StartDetect(sink.user(), 0, 1, 16000, 1, &ResultSink::Callback));
  EXPECT_FALSE(detector.StartDetect(sink.user(), 16000, 3, 16000, 1, &ResultSink::Callback));
  // Frames without a detection in progress are ignored.
  const std::vector<int16_t> frame(160, 1000);
  detector.ProcDetect(frame.data(), frame.data(), 160);
  detector.StopDetect();
  EXPECT_EQ(sink.count(), 0u);
}

}  // namespace
}  // namespace waudio
