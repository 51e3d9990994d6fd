// Runs the fuzz entry functions over a fixed corpus of valid, truncated,
// mutated and random inputs, so they stay built and exercised (under the
// sanitizers) in the normal test build.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vezororod/sessionmanager/fuzz/fuzz_entries.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"

using sessiontest::Hex;

namespace {

// A reader input: flags, own id 1, version 3, then the stream in chunks.
std::vector<uint8_t> ReaderInput(uint8_t flags, const std::vector<uint8_t>& stream, std::mt19937& rng) {
  std::vector<uint8_t> in = {flags, 0x00, 0x01, 0x03};
  size_t at = 0;
  while (at < stream.size()) {
    size_t chunk = std::min<size_t>(stream.size() - at, 1 + rng() % 40);
    in.push_back(static_cast<uint8_t>(chunk));
    in.insert(in.end(), stream.begin() + at, stream.begin() + at + chunk);
    at += chunk;
  }
  return in;
}

std::vector<std::vector<uint8_t>> Corpus() {
  std::mt19937 rng(7);
  const std::vector<uint8_t> valid = Hex(
      "00 05 00 01 63  00 0A 00 01 03 00 05 61 62 63  00 08 00 01 53 01 00 05  00 0D 00 01 13 F0 00 14 00 01 00 01 02"
      "  00 0A 00 01 23 00 00 07 00 00  00 0C 00 01 43 20 00 14 00 01 00 09  00 0D 00 01 73 03 02 01 0A 00 01 23 45"
      "  00 18 00 01 03 00 06 01 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11");
  std::vector<std::vector<uint8_t>> corpus;
  for (uint8_t flags = 0; flags < 16; ++flags) corpus.push_back(ReaderInput(flags, valid, rng));
  // Truncated at every length.
  const std::vector<uint8_t> whole = ReaderInput(0, valid, rng);
  for (size_t len = 0; len <= whole.size(); len += 3) corpus.emplace_back(whole.begin(), whole.begin() + len);
  // Mutated: a few bytes of the stream changed.
  for (int i = 0; i < 150; ++i) {
    std::vector<uint8_t> stream = valid;
    for (int k = 0; k < 1 + i % 4; ++k) stream[rng() % stream.size()] = static_cast<uint8_t>(rng());
    corpus.push_back(ReaderInput(static_cast<uint8_t>(rng()), stream, rng));
  }
  // Random bytes.
  for (int i = 0; i < 100; ++i) {
    std::vector<uint8_t> in(rng() % 300);
    for (auto& b : in) b = static_cast<uint8_t>(rng());
    corpus.push_back(in);
  }
  return corpus;
}

TEST(FuzzCorpusTest, TcpPacketReaderEntry) {
  for (const auto& input : Corpus()) sessionfuzz::FuzzTcpPacketReader(input.data(), input.size());
}

TEST(FuzzCorpusTest, DecryptEntry) {
  std::mt19937 rng(11);
  auto corpus = Corpus();
  // Well-formed cipher texts and their near misses: 1 + 16n bytes and
  // neighbours, with every kind of first byte.
  for (size_t blocks = 0; blocks < 5; ++blocks) {
    for (int delta = -1; delta <= 1; ++delta) {
      for (uint8_t first : {0, 1, 15, 16, 200}) {
        long len = 1 + 16 * static_cast<long>(blocks) + delta;
        if (len < 0) continue;
        std::vector<uint8_t> in(1 + len);
        in[0] = static_cast<uint8_t>(rng() % 3);  // output shrink selector
        for (size_t i = 1; i < in.size(); ++i) in[i] = static_cast<uint8_t>(rng());
        if (in.size() > 1) in[1] = first;
        corpus.push_back(in);
      }
    }
  }
  for (const auto& input : corpus) sessionfuzz::FuzzSessionDecrypt(input.data(), input.size());
}

}  // namespace
