// Runs the update reply reader's fuzz entry over a fixed corpus of valid,
// truncated, mutated and random replies, so it stays built and exercised
// (under the sanitizers) in the normal test build.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "clientcommon/meetingcore/update/fuzz/update_fuzz_entry.h"
#include "clientcommon/meetingcore/update/update_wire.h"

namespace {

TEST(UpdateFuzzCorpusTest, ReplyReaderEntry) {
  using clientupdate::BuildUpdateFrame;
  const std::vector<std::string> frames = {
      BuildUpdateFrame(R"(<cmd id="10010" ver="0"><NewVersion val="3.1"/><MinVersion val="2.0"/>)"
                       R"(<DownloadURL val="https://a/1"/><DownloadURL val="https://b/2"/></cmd>)"),
      BuildUpdateFrame(R"(<cmd id="10010"><MinVersion val="9.9.9.9.9"/></cmd>)"),
      BuildUpdateFrame(R"(<cmd id="10011"/>)"),
      BuildUpdateFrame(R"(<cmd id="10010"><a><b><c><d><e/></d></c></b></a></cmd>)"),
      BuildUpdateFrame(std::string(3000, '<')),
      std::string("UPDT\x09\x00\x00\x00<", 9),
  };
  std::mt19937 rng(30);
  std::vector<std::string> corpus;
  for (const std::string& frame : frames) {
    for (char chunk : {'\0', '\x07', '\x3f'}) {
      corpus.push_back(chunk + frame);
      corpus.push_back(chunk + frame.substr(0, frame.size() / 2));
      for (int i = 0; i < 40; ++i) {
        std::string mutated = chunk + frame;
        for (int flips = 0; flips < 3; ++flips) {
          mutated[1 + rng() % (mutated.size() - 1)] = static_cast<char>(rng());
        }
        corpus.push_back(mutated);
      }
    }
  }
  for (int i = 0; i < 200; ++i) {
    std::string random(1 + rng() % 3000, '\0');
    for (char& c : random) c = static_cast<char>(rng());
    if (random.size() > 5 && i % 2 == 0) random.replace(1, 4, "UPDT");
    corpus.push_back(random);
  }
  for (const std::string& input : corpus) {
    EXPECT_EQ(updatefuzz::FuzzUpdateReply(reinterpret_cast<const uint8_t*>(input.data()), input.size()), 0);
  }
}

}  // namespace
