// Video samples through the whole path: packer, FEC encoder, a seeded lossy
// channel, FEC decoder and unpacker. Whatever comes out is a sample that
// went in, whole and in order; losses cost samples only until the next key
// frame.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Client/public_zodivi/ZODivi/avqostransfer/frame_packer.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/tests/avqos_test_support.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/wfec_decoder.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/wfec_encoder.h"

using namespace avqos_transfer;

namespace {

// Joins the stages by being the callback of three of them: the packer's payloads arrive in
// OnFramePacket, which encodes them and passes the surviving frames to the decoder; the decoder's
// output goes through OnFrameCallback to the unpacker, whose samples end up in `received`.
struct Path : IFramePacketCallback, IFecDecoderCallback, IFrameUnPackCallback {
  // Declared before the stages that keep its address, so it is destroyed after them.
  avqostest::ManualClock clock;
  CFramePacker packer;
  WFecEncoder encoder;
  WFecDecoder decoder;
  CFrameUnPacket unpacker;
  std::mt19937 rng;
  double loss;
  std::vector<std::pair<bool, std::vector<uint8_t>>> received;

  Path(int k, int r, int len, double loss_rate, uint32_t seed) : rng(seed), loss(loss_rate) {
    // The stages keep `this`, so a Path must stay where it was built.
    packer.SetCallback(this);
    packer.SetClock(&clock);
    packer.SetFrameLen(len);
    encoder.SetClock(&clock);
    encoder.AdjustFECParam(k, r, len, r);
    decoder.SetClock(&clock);
    decoder.SetCallback(this);
    decoder.SetFECParam(k, r, r, len);
    unpacker.SetCallback(this);
  }
  void OnFramePacket(const uint8_t* payload, int len) override {
    uint8_t out[2 * (1000 + 2)];
    int count = 0, frame_len = 0;
    // A fatal failure here leaves only this callback; the test body runs on.
    ASSERT_TRUE(encoder.Encode(payload, len, out, sizeof out, &count, &frame_len));
    for (int i = 0; i < count; ++i) {
      // Time passes for dropped frames too, as on a real channel.
      clock.Advance(2);
      // The draw lies in [0, 1), so a loss of 0.0 drops nothing; the seeded generator makes the
      // drops repeatable.
      if (std::uniform_real_distribution<double>(0, 1)(rng) < loss) continue;
      // Encoded frames lie end to end in `out`, frame_len bytes apart.
      decoder.Write(out + i * frame_len, frame_len);
    }
  }
  void OnFrameCallback(const uint8_t* payload, int len, uint16_t, uint8_t) override {
    unpacker.WriteFrame(payload, static_cast<uint32_t>(len));
  }
  void OnSample(int8_t key, const uint8_t* data, uint32_t len) override {
    received.emplace_back(key != 0, std::vector<uint8_t>(data, data + len));
  }
};

TEST(EndToEndTest, SamplesSurviveLossWholeAndInOrder) {
  struct Case {
    int k, r;
    double loss;
    size_t min_delivered;  // of 300 samples
  } cases[] = {{8, 2, 0.0, 300}, {8, 2, 0.05, 280}, {4, 3, 0.20, 200}, {16, 4, 0.05, 280}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "k " << c.k << " r " << c.r << " loss " << c.loss);
    Path path(c.k, c.r, 232, c.loss, 41);
    std::vector<std::vector<uint8_t>> sent;
    // Reseeded for each case, so all cases send the same samples whatever their loss.
    std::mt19937 sizes(5);
    for (int i = 0; i < 300; ++i) {
      // Every 30th sample is a key frame of 8001 bytes; the others have 1 to 1500, never 0.
      auto sample = avqostest::RandomBytes(1000 + i, 1 + (i % 30 == 0 ? 8000 : sizes() % 1500));
      path.packer.WriteSample(i % 30 == 0, sample.data(), static_cast<uint32_t>(sample.size()));
      sent.push_back(std::move(sample));
    }
    // The stream pauses: the last sample goes out, and later frames let the
    // decoder give up on anything still missing.
    path.clock.Advance(kPackerIdleFlushMs);
    path.packer.FlushIfIdle();
    path.clock.Advance(1000);
    const std::vector<uint8_t> filler = {'f', 'i', 'l', 'l', 'e', 'r'};
    // Two groups' worth of samples, 16 for k 8, all marked key so that the unpacker can resume
    // after a loss.
    for (int i = 0; i < 2 * c.k; ++i) path.packer.WriteSample(1, filler.data(), static_cast<uint32_t>(filler.size()));
    size_t at = 0, delivered = 0;
    for (const auto& [key, data] : path.received) {
      if (data == filler) continue;
      while (at < sent.size() && sent[at] != data) ++at;
      // `at` only moves forward. If samples 0 and 2 arrive, it steps past 1 and ends at 3; a late
      // or repeated sample finds no match and runs it to the end.
      ASSERT_LT(at, sent.size()) << "a sample that was never sent, or out of order";
      ++delivered;
      ++at;
    }
    EXPECT_GE(delivered, c.min_delivered);
    if (c.loss == 0.0) {
      // Each match uses up one sent sample, so equality means that none is missing.
      EXPECT_EQ(delivered, sent.size());
    }
  }
}

}  // namespace
