// Two KCP control blocks joined by an in-memory datagram link, driven by a
// test clock, for the engine's tests and benchmark.
//
// The link delays each datagram, and can drop, duplicate and reorder them
// from a seeded generator, so every run of a test is the same. Step()
// advances the clock, delivers what is due and updates both blocks. A test
// may also inspect or drop single datagrams through `filter`.
//
// One thread; the pair owns both control blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "vezororod/sessionmanager/kcp/kcp_engine.h"

namespace kcptest {

constexpr uint32_t kSessionConv = 0x11223344;

// The head of one segment as read back from a datagram.
struct SegHead {
  uint32_t conv = 0;
  uint32_t cmd = 0;
  uint32_t frg = 0;
  uint32_t wnd = 0;
  uint32_t ts = 0;
  uint32_t sn = 0;
  uint32_t una = 0;
  uint32_t len = 0;
};

// Splits a datagram into segment heads; false if it is not a clean run of
// whole segments.
bool ParseDatagram(const uint8_t* data, size_t size, std::vector<SegHead>* heads);

// Encodes one segment head (little-endian) followed by `payload`.
std::vector<uint8_t> EncodeSegment(const SegHead& head, const std::vector<uint8_t>& payload = {});

// Configures a block as sessions do: windows 128, quick mode, 10 ms
// interval, fast resend after one skip, no congestion window, 30 ms minimum
// time-out.
void ApplySessionParams(IKCPCB* kcp);

// Sum of `len` over snd_queue and snd_buf, counted from the lists.
uint32_t QueuedBytes(const IKCPCB* kcp);

struct LinkOptions {
  double loss = 0;        // chance that a datagram is dropped
  double duplicate = 0;   // chance that it arrives twice
  double reorder = 0;     // chance that it is held back so later ones overtake
  uint32_t delay_ms = 5;  // one-way delay
  uint32_t seed = 1;
};

class KcpPair {
 public:
  // Both blocks get `conv` and, if `session_params`, the sessions' tuning.
  // Neither is updated yet; the first Step() starts both at `start_ms`.
  explicit KcpPair(const LinkOptions& options, uint32_t start_ms = 1000, bool session_params = true,
                   uint32_t conv = kSessionConv);
  ~KcpPair();
  KcpPair(const KcpPair&) = delete;
  KcpPair& operator=(const KcpPair&) = delete;

  IKCPCB* kcp(int side) const { return side == 0 ? a_ : b_; }
  uint32_t now() const { return now_; }

  // Advances the clock by `ms` in steps of `grain_ms`, delivering due
  // datagrams and updating both blocks at each step.
  void Step(uint32_t ms, uint32_t grain_ms = 1);

  // Takes every whole message waiting at `side`.
  std::vector<std::vector<uint8_t>> Receive(int side);

  // Called for every datagram leaving `from`; return false to drop it.
  std::function<bool(int from, const std::vector<uint8_t>& datagram, uint32_t now)> filter;

  // Statistics of the link.
  uint64_t datagrams_sent = 0;
  uint64_t bytes_sent = 0;
  uint32_t largest_datagram = 0;

 private:
  struct InFlight {
    uint32_t due;
    uint64_t order;
    int to;
    std::vector<uint8_t> data;
    bool operator>(const InFlight& other) const {
      const int32_t d = static_cast<int32_t>(due - other.due);
      return d != 0 ? d > 0 : order > other.order;
    }
  };
  struct Endpoint {
    KcpPair* pair;
    int side;
  };
  static int Output(const uint8_t* data, int len, IKCPCB* kcp, void* user);
  void Send(int from, const uint8_t* data, int len);
  void Deliver();

  LinkOptions options_;
  std::mt19937 rng_;
  std::uniform_real_distribution<double> chance_{0.0, 1.0};
  Endpoint ends_[2];
  IKCPCB* a_ = nullptr;
  IKCPCB* b_ = nullptr;
  uint32_t now_;
  bool started_ = false;
  uint64_t order_ = 0;
  std::priority_queue<InFlight, std::vector<InFlight>, std::greater<InFlight>> wire_;
};

}  // namespace kcptest
