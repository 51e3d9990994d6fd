// Runs the viewer-stream fuzz entry over a fixed corpus (a valid stream cut
// into chunks of several sizes, mutated and truncated copies, random bytes)
// so it stays built and exercised under the sanitizers.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVncMP/vncview/fuzz/vncview_fuzz_entries.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/tests/host_stream.h"

namespace {

using vncviewtest::Bytes;
using vncviewtest::HostStream;

TEST(ViewerFuzzCorpus, StreamEntry) {
  HostStream s;
  s.pixelFormatMsg(vncviewtest::k565);
  s.update(3)
      .rect(0, 0, 2, 2, rfb::encodingRaw, Bytes(8, 0x55))
      .rect(2, 2, 4, 4, rfb::encodingCopyRect, Bytes{0, 0, 0, 0})
      .rect(0, 0, 64, 48, rfb::encodingVideo, Bytes{0, 0, 0, 3, 0x31, 0, 0});
  s.u8(2).u8(3).u8(0).u8(0).u8(0).u32(2).u8('o').u8('k');
  s.update(0xFFFF).desktopSize(32, 32).lastRect();
  std::vector<Bytes> corpus;
  for (uint8_t step : {0, 1, 6, 63}) {
    Bytes in{step};
    in.insert(in.end(), s.bytes.begin(), s.bytes.end());
    corpus.push_back(in);
  }
  std::mt19937 rng(48);
  const size_t valid = corpus.size();
  for (size_t v = 0; v < valid; v++) {
    for (int m = 0; m < 60; m++) {
      Bytes mutated = corpus[v];
      for (int i = 0; i < 1 + m % 5; i++) mutated[1 + rng() % (mutated.size() - 1)] = static_cast<uint8_t>(rng());
      corpus.push_back(mutated);
    }
    corpus.emplace_back(corpus[v].begin(), corpus[v].begin() + corpus[v].size() / 2);
  }
  for (int i = 0; i < 200; i++) {
    Bytes r(rng() % 400);
    for (auto& b : r) b = static_cast<uint8_t>(rng());
    corpus.push_back(r);
  }
  for (const auto& in : corpus) vncviewfuzz::FuzzViewerStream(in.data(), in.size());
}

}  // namespace
