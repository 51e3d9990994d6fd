// Runs the KCP fuzz entry over a fixed corpus: datagrams a real peer wrote,
// built segments near the block's own numbers, and their truncations,
// mutations and random bytes, so the entry stays built and exercised under
// the sanitizers in the normal test build.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vezororod/sessionmanager/fuzz/kcp_fuzz_entry.h"
#include "vezororod/sessionmanager/tests/kcp_link.h"

namespace {

// Datagrams of a real peer whose numbers meet the fuzzed block's (it
// expects sn 0xFFFFFFF8 next and has sent up to 0xFFFFFFF0).
std::vector<std::vector<uint8_t>> PeerDatagrams() {
  kcptest::KcpPair pair(kcptest::LinkOptions{});
  std::vector<std::vector<uint8_t>> out;
  pair.filter = [&](int from, const std::vector<uint8_t>& d, uint32_t) {
    if (from == 1 && d.size() <= 255) out.push_back(d);
    return true;
  };
  IKCPCB* peer = pair.kcp(1);
  peer->snd_una = peer->snd_nxt = pair.kcp(0)->rcv_nxt = 0xFFFFFFF8u;
  peer->rcv_nxt = pair.kcp(0)->snd_una = pair.kcp(0)->snd_nxt = 0xFFFFFFF0u;
  std::vector<uint8_t> m(200, 0x33);
  for (int i = 0; i < 40; ++i) {
    ikcp_send(peer, m.data(), 1 + (i * 37) % 200);
    ikcp_send(pair.kcp(0), m.data(), 1 + (i * 11) % 200);
    pair.Step(3);
    pair.Receive(0);
    pair.Receive(1);
  }
  return out;
}

std::vector<std::vector<uint8_t>> KcpFuzzCorpus() {
  std::mt19937 rng(21);
  auto byte = [&] { return static_cast<uint8_t>(rng()); };
  std::vector<std::vector<uint8_t>> corpus;
  const auto peer = PeerDatagrams();

  // A peer's datagrams between clock steps.
  for (uint8_t flags = 0; flags < 8; ++flags) {
    std::vector<uint8_t> in = {flags};
    for (const auto& d : peer) {
      in.push_back(0);  // raw datagram
      in.push_back(static_cast<uint8_t>(d.size()));
      in.insert(in.end(), d.begin(), d.end());
      if (rng() % 3 == 0) in.insert(in.end(), {3, byte(), byte(), byte()});
    }
    corpus.push_back(in);
  }
  // Built segments: mostly in-window data and acks, sometimes wrong lengths,
  // foreign conv or unknown commands.
  for (int i = 0; i < 200; ++i) {
    std::vector<uint8_t> in = {byte()};
    const int ops = 1 + static_cast<int>(rng() % 60);
    for (int k = 0; k < ops; ++k) {
      const uint32_t kind = rng() % 10;
      if (kind < 5) {
        const uint8_t data_len = static_cast<uint8_t>(rng() % 40);
        in.push_back(static_cast<uint8_t>(1 + 4 * data_len));
        uint8_t sel = static_cast<uint8_t>(rng() % 4);
        if (rng() % 20 == 0) sel = byte();
        const uint8_t len_off_lo = rng() % 15 == 0 ? byte() : 0;
        const uint8_t len_off_hi = rng() % 30 == 0 ? byte() : 0;
        in.insert(in.end(), {sel, static_cast<uint8_t>(rng() % 4 == 0 ? byte() % 5 : 0), static_cast<uint8_t>(rng() % 130), 0,
                             static_cast<uint8_t>(rng() % 50), 0, static_cast<uint8_t>(rng() % 40 - 8),
                             static_cast<uint8_t>(rng() % 40 - 8), len_off_lo, len_off_hi,
                             static_cast<uint8_t>(rng() % 10 == 0 ? byte() : 0)});
        for (int j = 0; j < data_len; ++j) in.push_back(byte());
      } else if (kind < 7) {
        in.push_back(2);
      } else if (kind < 9) {
        in.insert(in.end(), {3, static_cast<uint8_t>(rng() % 40), static_cast<uint8_t>(rng() % 90), byte()});
      } else {
        const uint8_t len = static_cast<uint8_t>(rng() % 60);
        in.push_back(0);
        in.push_back(len);
        for (int j = 0; j < len; ++j) in.push_back(byte());
      }
    }
    corpus.push_back(in);
  }
  // Truncations and mutations of what is there so far.
  const size_t whole = corpus.size();
  for (size_t i = 0; i < whole; i += 7) {
    const std::vector<uint8_t> base = corpus[i];
    corpus.emplace_back(base.begin(), base.begin() + static_cast<long>(rng() % (base.size() + 1)));
    std::vector<uint8_t> mutated = base;
    for (int k = 0; k < 4; ++k) mutated[rng() % mutated.size()] = byte();
    corpus.push_back(mutated);
  }
  // Random bytes.
  for (int i = 0; i < 100; ++i) {
    std::vector<uint8_t> in(rng() % 400);
    for (auto& b : in) b = byte();
    corpus.push_back(in);
  }
  return corpus;
}

TEST(FuzzCorpusTest, KcpInputEntry) {
  for (const auto& input : KcpFuzzCorpus()) sessionfuzz::FuzzKcpInput(input.data(), input.size());
}

}  // namespace
