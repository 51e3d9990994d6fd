// The synthetic camera end to end through the video C API at the sizes
// and rates a meeting asks for. These tests measure real time: a machine
// that kept the capture's threads waiting is told apart (MachineLoad).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/tests/stream_fixture.h"
#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/tests/test_codecs.h"
#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/wvideo_api.h"
#include "tools/testing/machine_load.h"

namespace {

using capturetest::Codecs;
using capturetest::Param;
using capturetest::StreamTest;

// The synthetic camera end to end: every frame has one header, the stream
// decodes at the requested size, and the frame count over the measuring
// window is within 5 % of the requested rate.
struct RateCase {
  int width, height, fps;
};

class StreamRateTest : public StreamTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(StreamRateTest, DecodableAtTheRequestedRate) {
  const RateCase c = GetParam();
  Codecs codecs(false);
  Sink sink;
  void* handle = nullptr;
  ASSERT_EQ(WVideo_CapDS_Create(11, Param(c.width, c.height, c.fps), &sink, &OnFrame, &handle), 0);
  WVideo_CapDS_EnableDataCallback(handle, 1);
  const char* seconds_env = std::getenv("ZORVEX_CAPTURE_RATE_SECONDS");
  const int seconds = seconds_env ? std::max(2, std::atoi(seconds_env)) : 10;
  // Let the rate windows settle, then count over the measuring window.
  ASSERT_TRUE(WaitFrames(sink, static_cast<size_t>(c.fps)));
  toolstest::MachineLoad load({getpid()});
  const auto start = std::chrono::steady_clock::now();
  size_t first = 0;
  {
    std::lock_guard<std::mutex> hold(sink.m);
    first = sink.packets.size();
  }
  {
    std::unique_lock<std::mutex> hold(sink.m);
    sink.cv.wait_until(hold, start + std::chrono::seconds(seconds), [] { return false; });
  }
  load.Stop();
  WVideo_CapDS_Destroy(handle);
  std::lock_guard<std::mutex> hold(sink.m);
  size_t counted = 0;
  for (size_t i = first; i < sink.times.size(); ++i)
    if (sink.times[i] <= start + std::chrono::seconds(seconds)) ++counted;
  const double expected = static_cast<double>(c.fps) * seconds;
  EXPECT_LE(static_cast<double>(counted), expected * 1.05) << "never faster than asked";
  // Too few frames is only a fault of the pipeline when the machine had
  // the time to spare; on an overloaded machine (this process's threads
  // waited for a processor while it counted, as on a shared build host
  // running sanitizer builds) a rate halved by a fault is still caught.
  const bool overloaded = load.Overloaded();
  EXPECT_GE(static_cast<double>(counted), expected * (overloaded ? 0.7 : 0.95))
      << c.width << "x" << c.height << "@" << c.fps << (overloaded ? " (machine overloaded: " : " (")
      << load.Describe() << ")";
  if (overloaded) RecordProperty("overloaded_frames", static_cast<int>(counted));
  for (uint64_t h : sink.headers) {
    EXPECT_EQ(h & 0xF, 3u);
    EXPECT_EQ((h >> 8) & 0xFFF, static_cast<uint64_t>(c.width / 8));
  }
  const auto decoded = vcodectest::DecodeWithFFmpeg("h264", sink.packets, /*keep_frames=*/false);
  EXPECT_EQ(decoded.width, c.width);
  EXPECT_EQ(decoded.height, c.height);
  EXPECT_GE(decoded.pictures + 2, static_cast<int>(sink.packets.size())) << "every frame decodes";
}

INSTANTIATE_TEST_SUITE_P(Sizes, StreamRateTest,
                         ::testing::Values(RateCase{640, 480, 15}, RateCase{640, 480, 30}, RateCase{1280, 720, 15},
                                           RateCase{1280, 720, 30}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) + "_" +
                                  std::to_string(info.param.fps);
                         });

}  // namespace
