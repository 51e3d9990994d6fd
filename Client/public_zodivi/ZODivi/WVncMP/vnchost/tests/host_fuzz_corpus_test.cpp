// Runs the host-input fuzz entry over a fixed corpus (the client messages
// whole and cut anywhere, truncated, oversized counts and lengths, random
// bytes) so it stays built and exercised under the sanitizers.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/fuzz/host_fuzz_entries.h"

namespace {

using Input = std::vector<uint8_t>;

TEST(VncHostFuzzCorpusTest, HostInputEntry) {
  const Input messages = {
      0, 0, 0, 0, 32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0,  // SetPixelFormat
      2, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 7,                      // SetEncodings Raw Hextile Tight
      3, 0, 0, 0, 0, 0, 0, 64, 0, 48,                                      // FramebufferUpdateRequest
      4, 1, 0, 0, 0, 0, 0, 0x61, 4, 0, 0, 0, 0, 0, 0, 0x61,                // KeyEvent down, up
      5, 1, 0, 10, 0, 20, 5, 8, 0, 0, 0, 0,                               // PointerEvent, wheel
      6, 0, 0, 0, 0, 0, 0, 3, 'a', 'b', 'c'};                              // ClientCutText
  std::vector<Input> corpus;
  for (uint8_t seed = 0; seed < 16; ++seed) {
    Input in{seed};
    in.insert(in.end(), messages.begin(), messages.end());
    corpus.push_back(in);
    corpus.push_back(Input(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(1 + in.size() * seed / 16)));
  }
  corpus.push_back({1, 2, 0, 0xff, 0xff});                 // 65,535 encodings, never sent
  corpus.push_back({1, 6, 0, 0, 0, 0xff, 0xff, 0xff, 0xff});  // a cut text of 4 GiB announced
  corpus.push_back({1, 0xee, 1, 2, 3});                    // an unknown message type
  std::mt19937 random(7);
  for (int i = 0; i < 64; ++i) {
    Input in(1 + random() % 300);
    for (uint8_t& b : in) b = static_cast<uint8_t>(random());
    corpus.push_back(in);
  }
  for (const Input& in : corpus) EXPECT_EQ(vnchostfuzz::FuzzHostInput(in.data(), in.size()), 0);
}

}  // namespace
