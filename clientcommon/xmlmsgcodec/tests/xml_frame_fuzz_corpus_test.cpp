// Runs the frame codec's fuzz entry over a fixed corpus of valid, truncated,
// mutated and random frames, so it stays built and exercised (under the
// sanitizers) in the normal test build.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "clientcommon/xmlmsgcodec/fuzz/xml_frame_fuzz_entry.h"

namespace {

// A flag byte 0, then the text, sized once and filled in place.
std::vector<uint8_t> Plain(const std::string& text) {
  std::vector<uint8_t> frame(text.size() + 1, 0);
  std::copy(text.begin(), text.end(), frame.begin() + 1);
  return frame;
}

std::vector<uint8_t> Packed(const std::string& text) {
  uLongf size = compressBound(text.size());
  std::vector<uint8_t> frame(size + 1, 1);
  compress(frame.data() + 1, &size, reinterpret_cast<const Bytef*>(text.data()), text.size());
  frame.resize(size + 1);
  return frame;
}

TEST(XmlFrameFuzzCorpusTest, FrameDecoderEntry) {
  const std::vector<std::string> texts = {
      R"(<cmd id="30001"><Result val="0"/><LocalUserID val="1"/></cmd>)",
      R"(<cmd id="8800"><Result val="0"/><UserID val="7"/><Right val="1"/></cmd>)",
      R"(<cmd id="30009"/>)",
      // Bytes that are no UTF-8, a NUL and references to no character.
      std::string("<cmd id=\"6602\"><User><DisplayName val=\"B\xFF\xFEo\0b\"/></User><T>a&#0;&#xD800;</T></cmd>", 81),
      std::string("<cmd id=\"8804\">") + std::string(600, 'x') + "</cmd>",
      "",
  };
  std::mt19937 rng(23);
  std::vector<std::vector<uint8_t>> corpus;
  for (const std::string& text : texts) {
    for (const auto& whole : {Plain(text), Packed(text)}) {
      corpus.push_back(whole);
      for (size_t len = 0; len < whole.size(); len += 5) corpus.emplace_back(whole.begin(), whole.begin() + len);
      for (int i = 0; i < 40; ++i) {
        auto mutated = whole;
        for (int k = 0; k < 1 + i % 4; ++k) mutated[rng() % mutated.size()] = static_cast<uint8_t>(rng());
        corpus.push_back(mutated);
      }
    }
  }
  for (int i = 0; i < 100; ++i) {
    std::vector<uint8_t> random(rng() % 400);
    for (auto& b : random) b = static_cast<uint8_t>(rng());
    corpus.push_back(random);
  }
  // Deep nesting, bodies at and over the limit, and a bomb.
  std::string deep = "<cmd id=\"1\">";
  for (int i = 0; i < 500; ++i) deep += "<A>";
  corpus.push_back(Plain(deep));
  corpus.push_back(Plain(std::string(65535, 'a')));
  corpus.push_back(Plain(std::string(65536, 'a')));
  corpus.push_back(Packed(std::string(70000, 'a')));
  for (const auto& input : corpus) xmlframefuzz::FuzzXmlFrame(input.data(), input.size());
}

}  // namespace
