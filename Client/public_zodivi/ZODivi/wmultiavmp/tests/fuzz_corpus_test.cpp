// Runs the fuzz entries over a fixed corpus: well-formed packets, messages
// and commands of every kind, their truncations, single-byte mutations and
// random bytes, so the entries stay built and exercised under the
// sanitizers in the normal test build.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/wmultiavmp/control_commands.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/fuzz/media_fuzz_entries.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/media_packets.h"

namespace {

using namespace wmultiavmp;
using Bytes = std::vector<uint8_t>;

// Each seed, every prefix of it, and mutations of it.
std::vector<Bytes> Expand(const std::vector<Bytes>& seeds, std::mt19937& rng) {
  std::vector<Bytes> out;
  for (const Bytes& seed : seeds) {
    for (size_t n = 0; n <= seed.size(); ++n) out.emplace_back(seed.begin(), seed.begin() + n);
    for (int m = 0; m < 40 && !seed.empty(); ++m) {
      Bytes mutated = seed;
      mutated[rng() % mutated.size()] = static_cast<uint8_t>(rng());
      if (rng() % 3 == 0) mutated.insert(mutated.begin() + rng() % mutated.size(), static_cast<uint8_t>(rng()));
      out.push_back(mutated);
    }
  }
  for (int r = 0; r < 200; ++r) {
    Bytes random(rng() % 64);
    for (uint8_t& b : random) b = static_cast<uint8_t>(rng());
    out.push_back(random);
  }
  return out;
}

Bytes Tlv(const std::vector<std::pair<uint8_t, Bytes>>& items) {
  Bytes out;
  for (const auto& [tag, value] : items) {
    const uint32_t n = static_cast<uint32_t>(value.size());
    out.insert(out.end(), {tag, static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                           static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    out.insert(out.end(), value.begin(), value.end());
  }
  return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(MediaFuzzCorpusTest, V0Packets) {
  std::mt19937 rng(1);
  const std::vector<Bytes> seeds = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 2}, {2, 0, 0, 0, 0, 1, 0, 0, 0, 2}, {3, 0}, {4, 0},
                                    {5, 1, 2, 3},                    {6, 9},                          {17, 0, 0, 0, 0, 0},
                                    {18, 1, 0, 0, 0, 0},             Bytes(1430, 5),                  Bytes(1431, 6)};
  for (const Bytes& input : Expand(seeds, rng)) mediafuzz::FuzzV0Packet(input.data(), input.size());
}

TEST(MediaFuzzCorpusTest, TlvMessages) {
  std::mt19937 rng(2);
  const Bytes login = Tlv({{10, {10}}, {20, Text(std::string("s1") + '\0')}, {21, {'t', 0}}, {22, {'k', 0}}});
  const Bytes data = Tlv({{10, {20}}, {30, {1, 2, 3, 4}}});
  const Bytes reply = Tlv({{10, {11}}, {11, {0}}});
  std::vector<Bytes> seeds;
  for (const Bytes& a : {login, data, reply}) {
    for (const Bytes& b : {login, data, reply, Bytes{}}) {
      Bytes in = {static_cast<uint8_t>(a.size())};
      in.insert(in.end(), a.begin(), a.end());
      in.insert(in.end(), b.begin(), b.end());
      seeds.push_back(in);
    }
  }
  for (const Bytes& input : Expand(seeds, rng)) mediafuzz::FuzzTlvMessages(input.data(), input.size());
}

TEST(MediaFuzzCorpusTest, ControlCommands) {
  std::mt19937 rng(3);
  std::vector<Bytes> seeds = {
      Text(PrintCommand(kCmdLoginRep, {{"Result", 0}, {"Guid", "{g}"}, {"MixerUserID", 3}, {"CpVersion", "1"}})),
      Text(PrintCommand(kCmdRecvRep, {{"Guid", "g"}, {"MediaType", 2}, {"ChannelID", 5}, {"ChannelCheckCode", 6},
                                      {"Recv", 1}, {"SrcUserID", "9"}})),
      Text(PrintCommand(kCmdSendEnable, {{"MediaType", 2}, {"Send", 1}, {"ChannelID", 5}, {"ChannelCheckCode", 6}})),
      Text(PrintCommand(kCmdRecvPauseRep, {{"MediaType", 2}, {"Pause", 1}, {"Result", 0}})),
      Text(PrintCommand(kCmdStreamRep, {{"MediaType", 2}, {"Result", 0}, {"Recv", 1}, {"StreamID", std::string(200, 's')}})),
      Text(PrintCommand(kCmdSelectStreamServer, {{"StreamID", "s"}, {"MediaType", 1}, {"Send", 1}})),
      Text(PrintCommand(kCmdLoginReq, {{"Guid", "g"}, {"FrontUserID", "1"}, {"CheckCode", 1}})),
      Text(PrintCommand(kCmdRecvReqNC, {{"Recv", 1}, {"MediaType", 1}})),
      Text(PrintCommand(kCmdBye, {})),
      Text("<cmd id=\"8702\"><Result val=\"65536\"/><!-- c --><![CDATA[x]]></cmd>"),
      Text("<?xml version=\"1.0\"?><cmd id=\"8702\"/>"),
  };
  for (const Bytes& input : Expand(seeds, rng)) mediafuzz::FuzzControlCommand(input.data(), input.size());
}

}  // namespace
