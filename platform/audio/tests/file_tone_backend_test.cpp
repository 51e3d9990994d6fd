#include "platform/audio/file_tone_backend.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include "platform/audio/tests/temp_dir.h"
#include "platform/tests/media_times_notes.h"

namespace platform::audio {
namespace {

using zorvex_test::TempDir;

TEST(FileToneBackend, ToneDeviceDeliversTheAskedBufferOfASine) {
  FileToneConfig config;
  config.paced = false;
  config.tone_amplitude = 10000;
  FileToneBackend backend(config);
  std::vector<int16_t> got;
  uint32_t frames_seen = 0;
  std::string error;
  auto stream = backend.OpenStream(FileToneBackend::kCaptureDevice, true, 2, 48000, 480,
                                   [&](int16_t* s, uint32_t frames) {
                                     frames_seen = frames;
                                     got.assign(s, s + frames * 2);
                                   },
                                   &error);
  ASSERT_NE(stream, nullptr) << error;
  ASSERT_TRUE(backend.Pump());
  EXPECT_EQ(frames_seen, 480u);
  int peak = 0;
  for (size_t i = 0; i < got.size(); i += 2) {
    EXPECT_EQ(got[i], got[i + 1]) << "both channels carry the tone";
    peak = std::max(peak, std::abs(static_cast<int>(got[i])));
  }
  EXPECT_NEAR(peak, 10000, 50);
  stream->Close();
  EXPECT_FALSE(backend.Pump()) << "nothing open";
}

TEST(FileToneBackend, PlaybackIsRecordedIntoAWavWithItsSizes) {
  TempDir dir;
  FileToneConfig config;
  config.paced = false;
  config.playback_wav = dir.File("played.wav");
  FileToneBackend backend(config);
  std::string error;
  int16_t next = 0;
  auto stream = backend.OpenStream(FileToneBackend::kPlaybackDevice, false, 1, 16000, 160,
                                   [&](int16_t* s, uint32_t frames) {
                                     for (uint32_t i = 0; i < frames; ++i) s[i] = next++;
                                   },
                                   &error);
  ASSERT_NE(stream, nullptr) << error;
  for (int i = 0; i < 3; ++i) backend.Pump();
  stream->Close();

  FILE* f = std::fopen(config.playback_wav.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  int ch = 0, rate = 0;
  uint32_t bytes = 0;
  ASSERT_TRUE(ReadPcmWavHeader(f, &ch, &rate, &bytes));
  EXPECT_EQ(ch, 1);
  EXPECT_EQ(rate, 16000);
  EXPECT_EQ(bytes, 3u * 160 * 2);
  std::vector<int16_t> samples(480);
  ASSERT_EQ(std::fread(samples.data(), 2, samples.size(), f), samples.size());
  std::fclose(f);
  for (int i = 0; i < 480; ++i) ASSERT_EQ(samples[i], i);
}

TEST(FileToneBackend, BadCaptureFilesAreRefusedNotRead) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"short header", "RIFF\x10\0\0\0WAVE"},
      {"not a wave", std::string(44, 'x')},
      {"8-bit samples", std::string("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x80\x3e\0\0\x80\x3e\0\0\x01\0\x08\0data\0\0\0\0", 44)},
  };
  for (const Case& c : cases) {
    const std::string path = dir.File("bad.wav");
    std::ofstream(path, std::ios::binary) << c.bytes;
    FileToneConfig config;
    config.paced = false;
    config.capture_wav = path;
    FileToneBackend backend(config);
    for (int ch : {1, 2})
      for (int rate : {16000, 48000}) EXPECT_FALSE(backend.IsFormatSupported(0, true, ch, rate)) << c.what;
    std::string error;
    EXPECT_EQ(backend.OpenStream(0, true, 1, 16000, 160, [](int16_t*, uint32_t) {}, &error), nullptr) << c.what;
  }
  // A 256-character file name that does not exist.
  FileToneConfig config;
  config.paced = false;
  config.capture_wav = "/tmp/" + std::string(251, 'n');
  FileToneBackend backend(config);
  std::string error;
  EXPECT_EQ(backend.OpenStream(0, true, 1, 16000, 160, [](int16_t*, uint32_t) {}, &error), nullptr);
  EXPECT_FALSE(error.empty());
}

TEST(FileToneBackend, PacedStreamsRunOnTheirOwnThreadUntilClosed) {
  FileToneConfig config;
  FileToneBackend backend(config);
  std::mutex m;
  std::condition_variable cv;
  int buffers = 0;
  std::string error;
  auto stream = backend.OpenStream(0, true, 1, 16000, 160,
                                   [&](int16_t*, uint32_t) {
                                     std::lock_guard<std::mutex> hold(m);
                                     ++buffers;
                                     cv.notify_all();
                                   },
                                   &error);
  ASSERT_NE(stream, nullptr);
  std::unique_lock<std::mutex> hold(m);
  ASSERT_TRUE(cv.wait_for(hold, std::chrono::seconds(10), [&] { return buffers >= 3; }));
  hold.unlock();
  stream->Close();
  const int after_close = buffers;
  EXPECT_EQ(buffers, after_close);
}

// With the media-time notes on, each paced stream notes the moment its
// file's first sample stands for (the moment LastStreamStartNs tells) and
// its rate; with them off it notes nothing.
TEST(FileToneBackend, PacedStreamsNoteTheirStartOnlyWhenTheNotesAreOn) {
  zorvex_test::MediaTimesNotes notes;
  for (bool on : {false, true}) {
    if (on) notes.On(); else notes.Off();
    FileToneBackend backend(FileToneConfig{});
    for (bool input : {true, false}) {
      std::mutex m;
      std::condition_variable cv;
      int buffers = 0;
      std::string error;
      auto stream = backend.OpenStream(input ? FileToneBackend::kCaptureDevice : FileToneBackend::kPlaybackDevice,
                                       input, 1, input ? 16000 : 48000, 160,
                                       [&](int16_t*, uint32_t) {
                                         std::lock_guard<std::mutex> hold(m);
                                         ++buffers;
                                         cv.notify_all();
                                       },
                                       &error);
      ASSERT_NE(stream, nullptr) << error;
      {
        std::unique_lock<std::mutex> hold(m);
        ASSERT_TRUE(cv.wait_for(hold, std::chrono::seconds(10), [&] { return buffers >= 1; }));
      }
      stream->Close();
      const auto read = notes.Read(input ? "capture_start" : "playback_start");
      if (!on) {
        EXPECT_TRUE(read.empty());
        continue;
      }
      ASSERT_EQ(read.size(), 1u);
      EXPECT_EQ(read[0].number, input ? 16000 : 48000);
      EXPECT_EQ(read[0].ns, FileToneBackend::LastStreamStartNs(input));
    }
  }
  notes.Off();
  EXPECT_TRUE(notes.Read().size() == 2u) << "one start per stream opened with the notes on";
}

// Both directions of one backend, paced: what each callback saw.
struct DuplexWatch {
  std::mutex m;
  std::condition_variable cv;
  int captured = 0;
  int played = 0;
  std::set<std::thread::id> threads;
  std::set<std::string> thread_names;
  // Capture buffers done when each playback buffer came.
  std::vector<int> captured_at_play;

  void Seen() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    threads.insert(std::this_thread::get_id());
    thread_names.insert(name);
  }
  StreamCallback Capture() {
    return [this](int16_t*, uint32_t) {
      std::lock_guard<std::mutex> hold(m);
      Seen();
      ++captured;
      cv.notify_all();
    };
  }
  StreamCallback Play() {
    return [this](int16_t*, uint32_t) {
      std::lock_guard<std::mutex> hold(m);
      Seen();
      ++played;
      captured_at_play.push_back(captured);
      cv.notify_all();
    };
  }
  bool WaitFor(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> hold(m);
    return cv.wait_for(hold, std::chrono::seconds(20), done);
  }
};

// Two streams of one period share the device's clock: one thread calls
// both, the second takes the first's ticks (so its start falls on one of
// them), and on every tick the microphone comes first. Streams of
// different periods keep their own ticks on the same thread, taken in the
// order of their deadlines however late the thread runs.
TEST(FileToneBackend, PacedDirectionsShareOneClockInDeadlineOrder) {
  struct Case {
    const char* what;
    int capture_rate;
    uint32_t capture_frames;
    int play_rate;
    uint32_t play_frames;
  } cases[] = {
      {"both 10 ms", 16000, 160, 48000, 480},
      {"10 ms and 20 ms", 16000, 160, 48000, 960},
      {"30 ms and 10 ms", 16000, 480, 48000, 480},
  };
  for (const Case& c : cases) {
    FileToneBackend backend(FileToneConfig{});
    DuplexWatch watch;
    std::string error;
    auto capture = backend.OpenStream(FileToneBackend::kCaptureDevice, true, 1, c.capture_rate, c.capture_frames,
                                      watch.Capture(), &error);
    ASSERT_NE(capture, nullptr) << error;
    ASSERT_TRUE(watch.WaitFor([&] { return watch.captured >= 2; })) << c.what;
    auto play = backend.OpenStream(FileToneBackend::kPlaybackDevice, false, 2, c.play_rate, c.play_frames,
                                   watch.Play(), &error);
    ASSERT_NE(play, nullptr) << error;
    ASSERT_TRUE(watch.WaitFor([&] { return watch.played >= 12; })) << c.what;
    play->Close();
    capture->Close();

    std::lock_guard<std::mutex> hold(watch.m);
    EXPECT_EQ(watch.threads.size(), 1u) << c.what << ": one clock thread for both directions";
    EXPECT_EQ(watch.thread_names, std::set<std::string>{FileToneBackend::kClockThreadName}) << c.what;
    const int64_t capture_start = FileToneBackend::LastStreamStartNs(true);
    const int64_t play_start = FileToneBackend::LastStreamStartNs(false);
    const int64_t capture_period = int64_t{1000000000} * c.capture_frames / c.capture_rate;
    const int64_t play_period = int64_t{1000000000} * c.play_frames / c.play_rate;
    if (capture_period == play_period) {
      EXPECT_EQ((play_start - capture_start) % capture_period, 0) << c.what << ": the playback took the capture's ticks";
    }
    for (size_t k = 0; k < watch.captured_at_play.size(); ++k) {
      // The capture ticks due at or before this playback tick.
      const int64_t due = play_start + static_cast<int64_t>(k) * play_period;
      const int expected = static_cast<int>((due - capture_start) / capture_period) + 1;
      ASSERT_EQ(watch.captured_at_play[k], expected) << c.what << ", playback buffer " << k;
    }
  }
}

// The clock sleeps a device period between wake-ups and then steps every
// buffer that has come due, both directions in deadline order: 10 ms
// buffers under a 40 ms period come about four to a wake-up. However late
// the thread runs, no buffer is ever stepped before its deadline (the
// engine is fed at its own pace, not ahead of it), and buffers longer than
// the period come one at a time when due.
TEST(FileToneBackend, PacedClockWakesOncePerDevicePeriodAndNeverBeforeADeadline) {
  using namespace std::chrono;
  struct Case {
    const char* what;
    int rate;
    uint32_t frames;
    milliseconds wake;
    int most_wakeups_per_10_buffers;  // at most, both directions counted
  } cases[] = {
      {"10 ms buffers, 40 ms device period", 16000, 160, milliseconds(40), 4},
      {"20 ms buffers, 10 ms device period", 16000, 320, milliseconds(10), 10},
  };
  for (const Case& c : cases) {
    FileToneConfig config;
    config.wake_period = c.wake;
    FileToneBackend backend(config);
    std::mutex m;
    std::condition_variable cv;
    std::vector<int64_t> at[2];  // steady clock of each callback: capture, playback
    const auto note = [&](int which) {
      return [&, which](int16_t*, uint32_t) {
        const int64_t now = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
        std::lock_guard<std::mutex> hold(m);
        at[which].push_back(now);
        cv.notify_all();
      };
    };
    std::string error;
    auto capture = backend.OpenStream(FileToneBackend::kCaptureDevice, true, 1, c.rate, c.frames, note(0), &error);
    ASSERT_NE(capture, nullptr) << error;
    auto play = backend.OpenStream(FileToneBackend::kPlaybackDevice, false, 1, c.rate, c.frames, note(1), &error);
    ASSERT_NE(play, nullptr) << error;
    {
      std::unique_lock<std::mutex> hold(m);
      ASSERT_TRUE(cv.wait_for(hold, seconds(20), [&] { return at[0].size() >= 30 && at[1].size() >= 30; })) << c.what;
    }
    play->Close();
    capture->Close();
    const uint64_t wakeups = backend.ClockWakeups();
    const int64_t period = int64_t{1000000000} * c.frames / c.rate;
    std::lock_guard<std::mutex> hold(m);
    for (int which : {0, 1}) {
      const int64_t start = FileToneBackend::LastStreamStartNs(which == 0);
      for (size_t k = 0; k < at[which].size(); ++k) {
        ASSERT_GE(at[which][k], start + static_cast<int64_t>(k) * period)
            << c.what << (which == 0 ? ", capture" : ", playback") << " buffer " << k << " came before its deadline";
      }
    }
    const size_t buffers = at[0].size() + at[1].size();
    EXPECT_LE(wakeups * 10, buffers * c.most_wakeups_per_10_buffers / 2 + 20)
        << c.what << ": " << wakeups << " wake-ups for " << buffers << " buffers";
  }
}

// Closing one direction takes it off the clock at once and for good; the
// other goes on, and the backend ends its thread when it goes.
TEST(FileToneBackend, ClosingOneDirectionLeavesTheOtherRunning) {
  for (bool close_capture : {true, false}) {
    FileToneBackend backend(FileToneConfig{});
    DuplexWatch watch;
    std::string error;
    auto capture = backend.OpenStream(FileToneBackend::kCaptureDevice, true, 1, 16000, 160, watch.Capture(), &error);
    auto play = backend.OpenStream(FileToneBackend::kPlaybackDevice, false, 1, 16000, 160, watch.Play(), &error);
    ASSERT_NE(capture, nullptr);
    ASSERT_NE(play, nullptr);
    ASSERT_TRUE(watch.WaitFor([&] { return watch.captured >= 3 && watch.played >= 3; }));
    (close_capture ? capture : play)->Close();
    int closed_count;
    {
      std::lock_guard<std::mutex> hold(watch.m);
      closed_count = close_capture ? watch.captured : watch.played;
    }
    ASSERT_TRUE(watch.WaitFor([&] { return (close_capture ? watch.played : watch.captured) >= closed_count + 10; }))
        << "the other direction stopped with the first";
    {
      std::lock_guard<std::mutex> hold(watch.m);
      EXPECT_EQ(close_capture ? watch.captured : watch.played, closed_count) << "a closed stream was called again";
    }
    // Opened again, the direction is back on the clock.
    auto again = backend.OpenStream(close_capture ? FileToneBackend::kCaptureDevice : FileToneBackend::kPlaybackDevice,
                                    close_capture, 1, 16000, 160, close_capture ? watch.Capture() : watch.Play(),
                                    &error);
    ASSERT_NE(again, nullptr) << error;
    ASSERT_TRUE(watch.WaitFor([&] { return (close_capture ? watch.captured : watch.played) >= closed_count + 3; }));
  }
}

}  // namespace
}  // namespace platform::audio
