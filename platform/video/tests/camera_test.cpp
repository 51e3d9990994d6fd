#include "platform/video/camera.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/media_times.h"
#include "platform/tests/media_times_notes.h"
#include "platform/video/serial_queue.h"

namespace {

using platform::video::CameraFrame;
using platform::video::CameraSize;
using platform::video::CameraStream;
using platform::video::SyntheticCameraConfig;

class SyntheticCameraTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = platform::video::GetSyntheticCamera(); }
  void TearDown() override { platform::video::SetSyntheticCamera(saved_); }
  SyntheticCameraConfig saved_;
};

TEST_F(SyntheticCameraTest, ListedOnlyWhenEnabled) {
  SyntheticCameraConfig config;
  config.enabled = false;
  platform::video::SetSyntheticCamera(config);
  for (const auto& c : platform::video::ListCameras()) EXPECT_FALSE(c.synthetic);
  config.enabled = true;
  platform::video::SetSyntheticCamera(config);
  const auto cameras = platform::video::ListCameras();
  ASSERT_FALSE(cameras.empty());
  EXPECT_TRUE(cameras[0].synthetic);
  EXPECT_EQ(cameras[0].sizes.front(), (CameraSize{1280, 720}));
}

TEST_F(SyntheticCameraTest, DeliversMovingPaddedPicturesInOrderOnTheQueue) {
  SyntheticCameraConfig config;
  config.enabled = true;
  config.row_padding = 64;
  config.frame_rate = 60;
  platform::video::SetSyntheticCamera(config);

  platform::SerialQueue queue("test.camera");
  std::mutex m;
  std::condition_variable cv;
  std::vector<uint64_t> sequences;
  std::vector<std::vector<uint8_t>> firsts;
  bool on_queue = true;
  auto stream = CameraStream::Open(0, {320, 240}, &queue, [&](const CameraFrame& f) {
    std::lock_guard<std::mutex> hold(m);
    on_queue = on_queue && queue.IsCurrent();
    EXPECT_EQ(f.stride, 320 * 4 + 64);
    sequences.push_back(f.sequence);
    if (firsts.size() < 2) firsts.emplace_back(f.bgra, f.bgra + f.stride * f.height);
    cv.notify_all();
  });
  ASSERT_TRUE(stream);
  {
    std::unique_lock<std::mutex> hold(m);
    ASSERT_TRUE(cv.wait_for(hold, std::chrono::seconds(10), [&] { return sequences.size() >= 5; }));
  }
  stream.reset();
  std::lock_guard<std::mutex> hold(m);
  EXPECT_TRUE(on_queue);
  for (size_t i = 1; i < sequences.size(); ++i) EXPECT_GT(sequences[i], sequences[i - 1]);
  EXPECT_NE(firsts[0], firsts[1]) << "content moves from picture to picture";
}

// Several programs on one machine each send the synthetic picture; a red
// level of each one's own tells their pictures apart where they are shown.
TEST_F(SyntheticCameraTest, PicturesCarryTheConfiguredRedOverTheGradients) {
  SyntheticCameraConfig config;
  config.enabled = true;
  config.red = 200;
  platform::video::SetSyntheticCamera(config);
  platform::SerialQueue queue("test.red");
  std::mutex m;
  std::condition_variable cv;
  std::vector<uint8_t> picture;
  auto stream = CameraStream::Open(0, {320, 240}, &queue, [&](const CameraFrame& f) {
    std::lock_guard<std::mutex> hold(m);
    if (picture.empty()) picture.assign(f.bgra, f.bgra + f.stride * f.height);
    cv.notify_all();
  });
  ASSERT_TRUE(stream);
  {
    std::unique_lock<std::mutex> hold(m);
    ASSERT_TRUE(cv.wait_for(hold, std::chrono::seconds(10), [&] { return !picture.empty(); }));
  }
  stream.reset();
  // Below the counter, left of the bar's first place: background only.
  const auto at = [&](int x, int y) { return &picture[(static_cast<size_t>(y) * 320 + x) * 4]; };
  EXPECT_EQ(at(40, 100)[2], 200);
  EXPECT_EQ(at(300, 200)[2], 200);
  EXPECT_LT(at(40, 100)[0], at(300, 100)[0]) << "blue grows from left to right";
  EXPECT_LT(at(40, 50)[1], at(40, 200)[1]) << "green grows from top to bottom";
}

// The number the camera stamps into each picture reads back from the
// picture as drawn, at every size it offers and with padded rows, and from
// the picture sent at half or a quarter of its size.
TEST(SyntheticCameraStamp, ReadsBackTheNumberDrawn) {
  const struct {
    int width, height;
  } sizes[] = {{1280, 720}, {640, 480}, {320, 240}, {192, 144}, {48, 40}};
  const uint64_t numbers[] = {0, 1, 0x5a5a, 0xffff, 0x10003};
  for (const auto& size : sizes) {
    const int stride = size.width * 4 + 32;
    std::vector<uint8_t> picture(static_cast<size_t>(stride) * size.height);
    platform::video::DrawSyntheticBackground(picture.data(), size.width, size.height, stride, 140);
    for (uint64_t number : numbers) {
      // Each stamp over the last one: the squares are drawn whole every time.
      platform::video::DrawSyntheticOverlay(picture.data(), size.width, size.height, stride, number);
      EXPECT_EQ(platform::ReadPictureStamp(picture.data(), size.width, size.height, stride),
                static_cast<int64_t>(number & 0xffff))
          << size.width << "x" << size.height << " number " << number;
    }
  }
  // Made smaller by averaging blocks of `k` x `k` pixels, as a scaler does.
  const auto smaller = [](const std::vector<uint8_t>& full, int width, int height, int k) {
    std::vector<uint8_t> out(static_cast<size_t>(width / k) * (height / k) * 4);
    for (int y = 0; y < height / k; ++y)
      for (int x = 0; x < width / k; ++x)
        for (int c = 0; c < 4; ++c) {
          int sum = 0;
          for (int dy = 0; dy < k; ++dy)
            for (int dx = 0; dx < k; ++dx) sum += full[((k * y + dy) * width + k * x + dx) * 4 + c];
          out[(static_cast<size_t>(y) * (width / k) + x) * 4 + c] = static_cast<uint8_t>(sum / (k * k));
        }
    return out;
  };
  for (uint64_t number : {uint64_t{0x5a5a}, uint64_t{0x0001}, uint64_t{0x8000}, uint64_t{0x2222}}) {
    std::vector<uint8_t> full(static_cast<size_t>(640) * 480 * 4);
    platform::video::DrawSyntheticPicture(full.data(), 640, 480, 640 * 4, number);
    for (int k : {2, 4}) {
      const auto small = smaller(full, 640, 480, k);
      EXPECT_EQ(platform::ReadPictureStamp(small.data(), 640 / k, 480 / k, 640 / k * 4), static_cast<int64_t>(number))
          << "640x480 made " << k << " times smaller, number " << number;
    }
  }
}

// With the media-time notes on, every picture the camera hands out is noted
// with its number at the moment it was made; with them off nothing is.
TEST_F(SyntheticCameraTest, NotesEachPictureOnlyWhenTheNotesAreOn) {
  SyntheticCameraConfig config;
  config.enabled = true;
  config.frame_rate = 60;
  platform::video::SetSyntheticCamera(config);
  zorvex_test::MediaTimesNotes notes;
  for (bool on : {false, true}) {
    if (on) notes.On(); else notes.Off();
    platform::SerialQueue queue("test.notes");
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<uint64_t, int64_t>> seen;  // number, when handed out
    auto stream = CameraStream::Open(0, {320, 240}, &queue, [&](const CameraFrame& f) {
      std::lock_guard<std::mutex> hold(m);
      seen.emplace_back(f.sequence, platform::SteadyNowNs());
      cv.notify_all();
    });
    ASSERT_TRUE(stream);
    {
      std::unique_lock<std::mutex> hold(m);
      ASSERT_TRUE(cv.wait_for(hold, std::chrono::seconds(10), [&] { return seen.size() >= 5; }));
    }
    stream.reset();
    const auto read = notes.Read("captured");
    if (!on) {
      EXPECT_FALSE(notes.Exists()) << "the camera noted pictures with the notes off";
      continue;
    }
    ASSERT_GE(read.size(), seen.size());
    for (size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(read[i].number, static_cast<int64_t>(seen[i].first));
      EXPECT_LE(read[i].ns, seen[i].second) << "noted before it was handed out";
      EXPECT_GT(read[i].ns, seen[i].second - 2'000'000'000LL);
    }
  }
}

TEST(SyntheticCameraRed, ReadFromTextOnlyWhenAWholeNumberInRange) {
  const struct {
    const char* text;
    uint8_t red;
  } cases[] = {{"0", 0},     {"40", 40},  {"255", 255}, {nullptr, 96}, {"", 96},
               {"256", 96},  {"-1", 96},  {"12x", 96},  {"x", 96},     {"99999999999999999999", 96}};
  for (const auto& c : cases) {
    EXPECT_EQ(platform::video::SyntheticRedFromText(c.text, 96), c.red) << (c.text ? c.text : "(null)");
  }
}

TEST_F(SyntheticCameraTest, RefusesUnknownCameraOrSize) {
  SyntheticCameraConfig config;
  config.enabled = true;
  platform::video::SetSyntheticCamera(config);
  platform::SerialQueue queue("test.refuse");
  auto sink = [](const CameraFrame&) {};
  EXPECT_FALSE(CameraStream::Open(5, {320, 240}, &queue, sink));
  EXPECT_FALSE(CameraStream::Open(0, {333, 240}, &queue, sink));
  EXPECT_FALSE(CameraStream::Open(0, {320, 240}, nullptr, sink));
}

}  // namespace

namespace {

// A real camera, where this machine has one: listed with sizes and
// delivering pictures of the size asked.
TEST(V4l2CameraTest, RealCameraDeliversBgraPictures) {
  platform::video::SyntheticCameraConfig off;
  const auto saved = platform::video::GetSyntheticCamera();
  platform::video::SetSyntheticCamera(off);
  const auto cameras = platform::video::ListCameras();
  platform::video::SetSyntheticCamera(saved);
  if (cameras.empty()) GTEST_SKIP() << "no /dev/video* capture device on this machine";
  const auto& camera = cameras.front();
  ASSERT_FALSE(camera.sizes.empty());
  platform::SerialQueue queue("test.v4l2");
  std::mutex m;
  std::condition_variable cv;
  int frames = 0;
  CameraSize got{};
  auto stream = CameraStream::Open(0, camera.sizes.front(), &queue, [&](const CameraFrame& f) {
    std::lock_guard<std::mutex> hold(m);
    ++frames;
    got = {f.width, f.height};
    cv.notify_all();
  });
  if (!stream) GTEST_SKIP() << camera.unique_id << " could not be opened (busy or not permitted)";
  std::unique_lock<std::mutex> hold(m);
  ASSERT_TRUE(cv.wait_for(hold, std::chrono::seconds(10), [&] { return frames >= 3; }));
  EXPECT_EQ(got, camera.sizes.front());
}

}  // namespace
