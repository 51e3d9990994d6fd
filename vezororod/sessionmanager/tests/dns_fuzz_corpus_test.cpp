// Runs the DNS answer fuzz entry over a fixed corpus: well-formed answers
// (pointer and full owner names, CNAME chains, negative answers), every
// truncation of them, mutations and random bytes, so the entry stays built
// and exercised under the sanitizers in the normal test build.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vezororod/sessionmanager/dns/dns_wire.h"
#include "vezororod/sessionmanager/fuzz/dns_fuzz_entry.h"

namespace {

std::vector<std::vector<uint8_t>> Answers() {
  std::vector<uint8_t> q;
  WSESSION::BuildDnsQuery("srv.zorvex.test", 0x4A7B, &q);
  auto answer = [&](uint16_t ancount, const std::vector<uint8_t>& records, uint8_t flags3 = 0) {
    std::vector<uint8_t> a(q);
    a[2] = 0x81;
    a[3] = flags3;
    a[7] = static_cast<uint8_t>(ancount);
    a.insert(a.end(), records.begin(), records.end());
    return a;
  };
  const std::vector<uint8_t> a_ptr = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 127, 0, 0, 9};
  const std::vector<uint8_t> cname = {0xC0, 0x0C, 0, 5, 0, 1, 0, 0, 0, 60, 0, 2, 0xC0, 0x0C};
  std::vector<uint8_t> full(q.begin() + 12, q.end() - 4);
  full.insert(full.end(), {0, 1, 0, 1, 0, 0, 1, 0, 0, 4, 10, 1, 2, 3});
  std::vector<uint8_t> chain = cname;
  chain.insert(chain.end(), a_ptr.begin(), a_ptr.end());
  return {answer(1, a_ptr), answer(1, full), answer(2, chain), answer(0, {}), answer(0, {}, 3),
          answer(3, chain), answer(1, {0x40, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 127, 0, 0, 9})};
}

TEST(FuzzCorpusTest, DnsAnswerEntry) {
  std::mt19937 rng(23);
  std::vector<std::vector<uint8_t>> corpus;
  for (const auto& a : Answers()) {
    for (uint8_t flag : {0, 1}) {
      for (size_t n = 0; n <= a.size(); ++n) {
        std::vector<uint8_t> in = {flag};
        in.insert(in.end(), a.begin(), a.begin() + n);
        corpus.push_back(in);
      }
      for (int i = 0; i < 60; ++i) {
        std::vector<uint8_t> in = {flag};
        in.insert(in.end(), a.begin(), a.end());
        for (int k = 0; k < 1 + i % 3; ++k) in[1 + rng() % a.size()] = static_cast<uint8_t>(rng());
        corpus.push_back(in);
      }
    }
  }
  for (int i = 0; i < 200; ++i) {
    std::vector<uint8_t> in(rng() % 120);
    for (auto& b : in) b = static_cast<uint8_t>(rng());
    corpus.push_back(in);
  }
  int addresses = 0;
  for (const auto& input : corpus) sessionfuzz::FuzzDnsAnswer(input.data(), input.size());
  // The well-formed answers with the query's header kept do give addresses.
  for (const auto& a : Answers()) {
    std::vector<uint8_t> q;
    WSESSION::BuildDnsQuery("srv.zorvex.test", 0x4A7B, &q);
    uint32_t ip = 0;
    addresses += WSESSION::ParseDnsAnswer(a.data(), static_cast<uint32_t>(a.size()), q, &ip) ==
                 WSESSION::DnsResult::kAddress;
  }
  EXPECT_EQ(addresses, 4);
}

}  // namespace
