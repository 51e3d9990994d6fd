// Runs the fuzz entry over a fixed corpus of valid, truncated, mutated and
// random inputs, so it stays built and exercised under the sanitizers.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/fuzz/codec_render_fuzz_entries.h"
#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/tests/codec_render_test_support.h"

namespace {

using Input = std::vector<uint8_t>;

void AddFrame(Input& in, const wvideo::VideoFrameHeaderV1& h, uint8_t payload) {
  auto frame = codecrendertest::MakeFrame(h, payload);
  in.push_back(0);
  in.push_back(static_cast<uint8_t>(frame.size()));
  in.insert(in.end(), frame.begin(), frame.end());
}

// A stream 40 ms a frame with a key frame every 10, the clock moving with
// it, a shared clock now and then, and across the 27-bit wrap.
Input ValidStream(uint32_t first_ts, int frames) {
  Input in;
  for (int i = 0; i < frames; ++i) {
    wvideo::VideoFrameHeaderV1 h;
    h.codec_id = 3;
    h.key_frame = i % 10 == 0;
    h.width8 = 80;
    h.height8 = 60;
    h.time_stamp = (first_ts + 40 * i) & wvideo::kVideoFrameTimeMask;
    h.extra_bytes = static_cast<uint8_t>(i % 3);
    AddFrame(in, h, static_cast<uint8_t>(1 + i % 20));
    in.insert(in.end(), {1, 3});  // 48 ms pass, a take
    if (i % 17 == 5) in.insert(in.end(), {2, static_cast<uint8_t>(i), 9});
  }
  return in;
}

TEST(CodecRenderFuzzCorpusTest, FrameHeaderEntry) {
  std::vector<Input> valid = {ValidStream(1000, 60), ValidStream(wvideo::kVideoFrameTimeMask - 800, 60)};
  // Eight-byte frames, w/8 = 4095, a 6-second jump.
  Input odd;
  wvideo::VideoFrameHeaderV1 h;
  h.key_frame = true;
  h.width8 = 4095;
  h.height8 = 4095;
  h.time_stamp = 5000;
  AddFrame(odd, h, 0);
  AddFrame(odd, h, 1);
  h.time_stamp = 11000;
  AddFrame(odd, h, 1);
  odd.insert(odd.end(), {1, 255, 1, 255, 4, 0, 0});
  valid.push_back(odd);

  std::mt19937 rng(43);
  std::vector<Input> corpus = valid;
  for (const auto& v : valid) {
    for (size_t cut : {size_t{0}, size_t{1}, v.size() / 3, v.size() / 2, v.size() - 1}) {
      corpus.emplace_back(v.begin(), v.begin() + static_cast<long>(cut));
    }
    for (int m = 0; m < 40; ++m) {
      Input mutated = v;
      for (int i = 0; i < 1 + m % 5; ++i) mutated[rng() % mutated.size()] = static_cast<uint8_t>(rng());
      corpus.push_back(mutated);
    }
  }
  for (int i = 0; i < 200; ++i) {
    Input random(rng() % 600);
    for (auto& b : random) b = static_cast<uint8_t>(rng());
    corpus.push_back(random);
  }
  for (const auto& input : corpus) EXPECT_EQ(codecrenderfuzz::FuzzFrameHeaders(input.data(), input.size()), 0);
}

}  // namespace
