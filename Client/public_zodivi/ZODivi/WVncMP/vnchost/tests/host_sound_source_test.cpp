// The sharing host's sound source: 10 ms frames of 16 kHz mono cut from
// what the caller writes, coded in 20 ms blocks for the sinks, a sink added
// twice kept once, and the volume scale.
#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/host_sound_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

class PacketSink : public IAudioDataSink {
 public:
  void OnAudioData(const uint8_t* data, uint32_t length, uint64_t value) override {
    std::lock_guard<std::mutex> hold(mutex_);
    packets_.emplace_back(data, data + length);
    values_.push_back(value);
    cv_.notify_all();
  }
  bool WaitFor(size_t count, int limit_ms) {
    std::unique_lock<std::mutex> hold(mutex_);
    return cv_.wait_for(hold, std::chrono::milliseconds(limit_ms), [&] { return packets_.size() >= count; });
  }
  size_t count() {
    std::lock_guard<std::mutex> hold(mutex_);
    return packets_.size();
  }
  std::vector<uint64_t> values() {
    std::lock_guard<std::mutex> hold(mutex_);
    return values_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::vector<uint8_t>> packets_;
  std::vector<uint64_t> values_;
};

std::vector<uint8_t> Tone(size_t bytes) {
  std::vector<uint8_t> pcm(bytes);
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    const int16_t s = static_cast<int16_t>((i % 64) * 400 - 12800);
    pcm[i] = static_cast<uint8_t>(s);
    pcm[i + 1] = static_cast<uint8_t>(s >> 8);
  }
  return pcm;
}

TEST(HostSoundSourceTest, FramesAreCutIntoBlocksForTheSinks) {
  vnchost::VNCHostSoundSource source(nullptr, nullptr);
  PacketSink sink;
  ASSERT_EQ(source.AddDataSink(&sink, 7), 0);
  ASSERT_EQ(source.AddDataSink(&sink, 8), 0) << "the same sink twice stays one entry";
  ASSERT_EQ(source.StartLocal(4), 0);
  EXPECT_EQ(source.frame_length(), 320u) << "10 ms of 16 kHz mono";
  // 1,000 bytes: three frames, the last 40 bytes dropped; a write shorter
  // than a frame adds nothing; the fourth frame completes the second
  // 20 ms block, and the chain puts two blocks in one packet at 32 kbit/s.
  const std::vector<uint8_t> pcm = Tone(1280);
  source.WriteRawData(pcm.data(), 1000);
  ASSERT_TRUE(source.WaitTaken(3, 5000));
  EXPECT_EQ(sink.count(), 0u);
  source.WriteRawData(pcm.data(), 300);
  source.WriteRawData(pcm.data(), 320);
  ASSERT_TRUE(sink.WaitFor(1, 5000));
  EXPECT_FALSE(source.WaitTaken(5, 0)) << "the 300 bytes were no frame";
  // Four frames at once: at most three wait, the oldest giving way when
  // the thread is behind; the input side never blocks.
  source.WriteRawData(pcm.data(), 1280);
  ASSERT_TRUE(source.WaitTaken(7, 5000));
  source.WriteRawData(pcm.data(), 320);
  ASSERT_TRUE(sink.WaitFor(2, 5000));
  EXPECT_EQ(sink.values(), (std::vector<uint64_t>{7, 7}));
  EXPECT_EQ(source.Stop(), 0);
  EXPECT_EQ(sink.count(), 2u);
}

TEST(HostSoundSourceTest, VolumeScale) {
  vnchost::VNCHostSoundSource source(nullptr, nullptr);
  const struct {
    int32_t set, got;
  } cases[] = {{0, 0}, {500, 0}, {-5000, -5000}, {-10000, -10000}, {-20000, -10000}, {-1, -100}};
  for (const auto& c : cases) {
    source.SetAudioVolume(c.set);
    EXPECT_EQ(source.GetAudioVolume(), c.got) << c.set;
  }
}

TEST(HostSoundSourceTest, StartWithoutTransportIsRefused) {
  vnchost::VNCHostSoundSource source(nullptr, nullptr);
  EXPECT_EQ(source.Start(nullptr, nullptr, 4), static_cast<HRESULT>(0x80004005u));
  EXPECT_FALSE(source.started());
}

}  // namespace
