// The fuzz entries of the datagram parsers over a fixed corpus: crafted
// edge cases and pseudo-random datagrams of every length up to 80 bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "vezororod/wnetwork/fuzz/fuzz_entries.h"

namespace {

std::vector<std::string> Corpus() {
  std::vector<std::string> corpus = {
      "",
      std::string(1, '\x45'),
      std::string(20, '\x45'),
      std::string("\x4f") + std::string(39, '\0'),
      std::string("\x45") + std::string(19, '\0') + std::string(12, '\0'),
      std::string("\x00\x00\x00\x01", 4) + std::string(6, '\x7f'),
      std::string("\x00\x00\x00\x03\x05", 5),
      std::string(9, '\0'),
  };
  std::mt19937 rng(1234);
  for (size_t length = 0; length <= 80; ++length) {
    for (int round = 0; round < 20; ++round) {
      std::string s(length, '\0');
      for (char& c : s) c = static_cast<char>(rng());
      // Headers that look valid more often than chance would make them.
      if (length > 0 && round % 2 == 0) s[0] = static_cast<char>(0x40 | (rng() % 16));
      if (length > 3 && round % 3 == 0) {
        s[2] = 0;
        s[3] = 1;
      }
      corpus.push_back(s);
    }
  }
  return corpus;
}

TEST(NetFuzzCorpusTest, EchoReplyEntry) {
  for (const std::string& input : Corpus()) {
    netfuzz::FuzzEchoReply(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
}

TEST(NetFuzzCorpusTest, Socks5UdpHeaderEntry) {
  for (const std::string& input : Corpus()) {
    netfuzz::FuzzSocks5UdpHeader(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
}

}  // namespace
