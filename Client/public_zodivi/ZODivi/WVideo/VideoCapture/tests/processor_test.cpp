// The processing stage: upright output for rotations and flips, drops
// instead of blocking behind a slow encoder, and no processing while its
// working buffers are missing.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <condition_variable>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/tests/test_codecs.h"
#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/video_processor.h"
#include "Client/public_zodivi/ZODivi/WVideo/image_filter.h"
#include "Client/public_zodivi/ZODivi/WVideo/wvideo_log.h"

namespace {

using capturetest::Codecs;

// A clock each WriteVideoSample call moves on by 40 ms, so every picture
// passes the frame-rate controls (25 per second, below their 30).
std::atomic<uint32_t> g_clock{1000};
uint32_t ProcessorTestClock() { return g_clock.load(); }

Video_Encoder_Param ProcessorParam(int rotation = 0) {
  Video_Encoder_Param p;
  p.nEncoderID = VIDEO_CODEC_H264;
  p.nEncoderMode = 1;
  p.nFrameRate = 30;
  p.nBitRate = 300000;
  p.nKeyFrameInterval = 30;
  p.nRotation = rotation;
  return p;
}

// Waits on what the callbacks report.
struct Events {
  std::mutex m;
  std::condition_variable cv;
  std::atomic<int> encoded{0};
  std::vector<std::vector<uint8_t>> previews;
  tagBITMAPINFOHEADER preview_format{};
  bool block = false;
  int handled = 0;  // pictures the processing thread is done with

  static void OnHandled(void* user) {
    auto* e = static_cast<Events*>(user);
    std::lock_guard<std::mutex> hold(e->m);
    ++e->handled;
    e->cv.notify_all();
  }
  WVideo::ProcessorHooks Hooks(void* (*alloc)(size_t) = nullptr) { return {&ProcessorTestClock, alloc, &OnHandled, this}; }

  template <typename Pred>
  bool WaitFor(Pred pred) {
    std::unique_lock<std::mutex> hold(m);
    return cv.wait_for(hold, std::chrono::seconds(20), pred);
  }
  static int OnFrame(void* user, unsigned char*, unsigned int, signed char) {
    auto* e = static_cast<Events*>(user);
    std::unique_lock<std::mutex> hold(e->m);
    ++e->encoded;
    e->cv.notify_all();
    e->cv.wait(hold, [e] { return !e->block; });
    return 0;
  }
  static int OnRaw(void* user, tagBITMAPINFOHEADER* format, unsigned char* picture, unsigned int len) {
    auto* e = static_cast<Events*>(user);
    std::lock_guard<std::mutex> hold(e->m);
    e->preview_format = *format;
    e->previews.emplace_back(picture, picture + len);
    e->cv.notify_all();
    return 0;
  }
};

// A top-down BGRA picture, white in its top-left quadrant, black elsewhere.
std::vector<uint8_t> QuadrantPicture(int w, int h) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4, 0);
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x)
      for (int c = 0; c < 4; ++c) p[(static_cast<size_t>(y) * w + x) * 4 + c] = 255;
  return p;
}

tagBITMAPINFOHEADER Bgra(int w, int h) {
  tagBITMAPINFOHEADER f;
  TImage_GetBitmapInfoHeader(TIMAGE_RGB32, w, h, f);
  return f;
}

// Which quadrant of an I420 picture is bright: 0 TL, 1 TR, 2 BL, 3 BR.
int BrightQuadrant(const std::vector<uint8_t>& i420, int w, int h) {
  const int probes[4][2] = {{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
  int found = -1;
  for (int q = 0; q < 4; ++q)
    if (i420[static_cast<size_t>(probes[q][1]) * w + probes[q][0]] > 128) found = found == -1 ? q : 9;
  return found;
}

void Feed(WVideo::CVideoProcessor& stage, std::vector<uint8_t>& picture) {
  g_clock += 40;
  stage.WriteVideoSample(0, picture.data(), static_cast<unsigned int>(picture.size()));
}

// Feeds one picture and waits until the processing thread is done with it,
// so the frame-rate controls see one picture per clock step. The first
// picture after a set-up only opens the capture control's window and never
// reaches the thread.
bool Pump(WVideo::CVideoProcessor& stage, Events& events, std::vector<uint8_t>& picture) {
  int before;
  {
    std::lock_guard<std::mutex> hold(events.m);
    before = events.handled;
  }
  Feed(stage, picture);
  return events.WaitFor([&] { return events.handled > before; });
}

TEST(ProcessorTest, UprightForEachRotationAndFlip) {
  Codecs codecs(false);
  struct Case {
    int rotation;
    bool vflip;
    int quadrant;
    bool swapped;
  };
  const Case cases[] = {{0, false, 0, false},  {90, false, 1, true},  {180, false, 3, false},
                        {270, false, 2, true}, {0, true, 2, false},   {90, true, 0, true},
                        {45, false, 0, false}};
  const int w = 320, h = 240;
  auto picture = QuadrantPicture(w, h);
  for (const Case& c : cases) {
    Events events;
    WVideo::CVideoProcessor stage(1, &events, &Events::OnFrame, events.Hooks());
    ASSERT_TRUE(stage.Start());
    stage.SetRawDataCb(&events, &Events::OnRaw);
    ASSERT_TRUE(stage.SetParam(0, Bgra(w, h), 30, 0, 0, c.vflip ? 1 : 0, ProcessorParam(c.rotation)));
    Feed(stage, picture);  // opens the capture control's window
    ASSERT_TRUE(Pump(stage, events, picture)) << c.rotation;
    ASSERT_FALSE(events.previews.empty()) << c.rotation;
    stage.Stop();
    const int pw = events.preview_format.biWidth, ph = events.preview_format.biHeight;
    EXPECT_EQ(pw, c.swapped ? h : w) << c.rotation;
    EXPECT_EQ(ph, c.swapped ? w : h) << c.rotation;
    EXPECT_EQ(BrightQuadrant(events.previews[0], pw, ph), c.quadrant)
        << "rotation " << c.rotation << " flip " << c.vflip;
  }
}

TEST(ProcessorTest, SlowEncoderMakesTheStageDropNeverBlockTheCamera) {
  Codecs codecs(false);
  Events events;
  events.block = true;
  WVideo::CVideoProcessor stage(2, &events, &Events::OnFrame, events.Hooks());
  ASSERT_TRUE(stage.Start());
  stage.EnableDataCallback(1);
  const int w = 320, h = 240;
  ASSERT_TRUE(stage.SetParam(0, Bgra(w, h), 30, 0, 0, 0, ProcessorParam()));
  auto picture = QuadrantPicture(w, h);
  Feed(stage, picture);
  // The encoder's control refuses the first picture it sees (its window).
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Pump(stage, events, picture));
  ASSERT_TRUE(events.WaitFor([&] { return events.encoded == 1; }));
  // The encoder thread is stuck in its callback; the camera keeps writing
  // and every call returns.
  const uint64_t door_before = stage.dropped();
  int handled_before;
  {
    std::lock_guard<std::mutex> hold(events.m);
    handled_before = events.handled;
  }
  for (int i = 0; i < 200; ++i) Feed(stage, picture);
  // Every picture was either refused at the door (a full input pool) or
  // handled by the processing thread, which drops what the encoder cannot
  // take.
  const int door = static_cast<int>(stage.dropped() - door_before);
  ASSERT_TRUE(events.WaitFor([&] { return events.handled >= handled_before + 200 - door; }));
  EXPECT_GT(stage.encoder_dropped(), 0u);
  EXPECT_EQ(events.encoded, 1);
  {
    std::lock_guard<std::mutex> hold(events.m);
    events.block = false;
    events.cv.notify_all();
  }
  // Once the encoder moves again, new pictures are encoded again. Until its
  // thread has woken and left the callback, the stage still drops what it
  // cannot take: on a busy machine that can outlast any fixed number of
  // pictures, so the pictures keep coming until a deadline, each after a
  // moment for the encoder thread to run.
  const int before = events.encoded.load();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (events.encoded <= before + 2 && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(Pump(stage, events, picture));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GT(events.encoded, before + 2);
  stage.Stop();
  EXPECT_LT(events.encoded, 200) << "most pictures were dropped, not queued";
}

std::atomic<int> g_fail_allocs{0};
void* FailingAlloc(size_t n) {
  if (g_fail_allocs > 0) {
    --g_fail_allocs;
    return nullptr;
  }
  return std::malloc(n);
}

TEST(ProcessorTest, MissingWorkingBuffersDropPicturesUntilSetUpSucceeds) {
  Codecs codecs(false);
  Events events;
  WVideo::CVideoProcessor stage(3, &events, &Events::OnFrame, events.Hooks(&FailingAlloc));
  ASSERT_TRUE(stage.Start());
  stage.EnableDataCallback(1);
  stage.SetRawDataCb(&events, &Events::OnRaw);
  const int w = 320, h = 240;
  auto picture = QuadrantPicture(w, h);
  g_fail_allocs = 1;
  EXPECT_FALSE(stage.SetParam(0, Bgra(w, h), 30, 0, 0, 0, ProcessorParam()));
  Feed(stage, picture);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Pump(stage, events, picture));
  EXPECT_TRUE(events.previews.empty()) << "no picture is processed without working buffers";
  EXPECT_EQ(events.encoded, 0);
  // Memory again: the next set-up works and pictures flow.
  ASSERT_TRUE(stage.SetParam(0, Bgra(w, h), 30, 0, 0, 0, ProcessorParam()));
  for (int i = 0; i < 100 && events.encoded == 0; ++i) ASSERT_TRUE(Pump(stage, events, picture));
  EXPECT_GT(events.encoded, 0);
  EXPECT_FALSE(events.previews.empty());
  stage.Stop();
}

TEST(ProcessorTest, RefusesEmptySizesAndRates) {
  Codecs codecs(false);
  Events events;
  WVideo::CVideoProcessor stage(4, &events, &Events::OnFrame, events.Hooks());
  EXPECT_FALSE(stage.SetParam(0, Bgra(0, 240), 30, 0, 0, 0, ProcessorParam()));
  EXPECT_FALSE(stage.SetParam(0, Bgra(320, 0), 30, 0, 0, 0, ProcessorParam()));
  EXPECT_FALSE(stage.SetParam(0, Bgra(320, 240), 0, 0, 0, 0, ProcessorParam()));
}

std::mutex g_log_mutex;
std::vector<std::string> g_log;
void CollectLog(const char*, int, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::lock_guard<std::mutex> hold(g_log_mutex);
  g_log.emplace_back(text);
}

// The first record of `title` in the log, parsed; the member names in order.
bool FindRecord(const char* title, rapidjson::Document* doc, std::vector<std::string>* keys) {
  std::lock_guard<std::mutex> hold(g_log_mutex);
  for (const std::string& line : g_log) {
    if (line.find(std::string("\"title\":\"") + title + "\"") == std::string::npos) continue;
    if (doc->Parse(line.c_str()).HasParseError() || !doc->IsObject()) return false;
    // By index: the member iterators' != is ambiguous under C++20's reversed operators.
    for (rapidjson::SizeType i = 0; i < doc->MemberCount(); ++i) keys->emplace_back((doc->MemberBegin() + i)->name.GetString());
    return true;
  }
  return false;
}

// Five seconds of pictures on the test clock give one record of the
// processing stage and one of the encoder thread, each a JSON object with
// its members in order and rates measured over the window.
TEST(ProcessorTest, StatisticsRecordsEveryFiveSecondsOfTheClock) {
  Codecs codecs(false);
  {
    std::lock_guard<std::mutex> hold(g_log_mutex);
    g_log.clear();
  }
  const WVideoLogFunc previous = WVideo_SetLogFunc(&CollectLog);
  Events events;
  {
    WVideo::CVideoProcessor stage(7, &events, &Events::OnFrame, events.Hooks());
    ASSERT_TRUE(stage.Start());
    stage.EnableDataCallback(1);
    const int w = 320, h = 240;
    auto picture = QuadrantPicture(w, h);
    ASSERT_TRUE(stage.SetParam(0, Bgra(w, h), 30, 0, 0, 0, ProcessorParam()));
    Feed(stage, picture);
    // The encoder thread's own rate control opens its window with the
    // first picture it is handed.
    ASSERT_TRUE(Pump(stage, events, picture));
    // 25 pictures a second for 5.6 s of the clock, each encoded before the
    // clock moves on, so both stages read the same time for a picture.
    for (int i = 0; i < 140; ++i) {
      const int before = events.encoded;
      ASSERT_TRUE(Pump(stage, events, picture));
      ASSERT_TRUE(events.WaitFor([&] { return events.encoded > before; })) << i;
    }
    stage.Stop();
  }
  WVideo_SetLogFunc(previous);

  rapidjson::Document proc;
  std::vector<std::string> keys;
  ASSERT_TRUE(FindRecord("vidproc", &proc, &keys));
  EXPECT_EQ(keys, (std::vector<std::string>{"title", "stmid", "encw", "ench", "enccsp", "bctlencfr", "actlencfr"}));
  EXPECT_EQ(proc["stmid"].GetUint(), 7u);
  EXPECT_GT(proc["encw"].GetInt(), 0);
  EXPECT_EQ(proc["bctlencfr"].GetInt(), 30);
  EXPECT_EQ(proc["actlencfr"].GetUint(), 25u);

  rapidjson::Document enc;
  keys.clear();
  ASSERT_TRUE(FindRecord("videncthr", &enc, &keys));
  EXPECT_EQ(keys, (std::vector<std::string>{"title", "stmid", "encid", "encmode", "uencbr", "aencbr", "uencfr",
                                            "aencfr", "encwidth", "encheight"}));
  EXPECT_EQ(enc["encid"].GetInt(), VIDEO_CODEC_H264);
  EXPECT_EQ(enc["encmode"].GetInt(), 1);
  EXPECT_EQ(enc["uencbr"].GetInt(), 300);
  EXPECT_EQ(enc["uencfr"].GetInt(), 30);
  EXPECT_EQ(enc["encwidth"].GetInt(), proc["encw"].GetInt());
  EXPECT_EQ(enc["aencfr"].GetUint(), 25u);
  EXPECT_GT(enc["aencbr"].GetUint(), 0u);
}

}  // namespace
