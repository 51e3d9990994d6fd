// What the loopback media server does to a stream on its way to the
// subscribers, so that tests and benchmarks can run the media transport over
// a bad link on loopback: seeded random loss (single units or bursts), a
// fixed one-way delay, and a rate cap whose overflow the server reports back
// to the publisher as its own leg's overload. Also the server's view of the
// publisher's leg: loss and loss runs of the data units it receives, read
// from their unit sequence numbers.
//
// Threads: none of their own; the media server calls them under its lock.
#pragma once

#include <cstdint>
#include <random>

namespace meetingserver {

struct StreamImpairment {
  // Share of data units lost (0-1), averaged over the stream; with a burst
  // above 1 the losses come in runs of that many consecutive units.
  double loss = 0.0;
  uint32_t burst = 1;
  // Every message to a subscriber of the stream waits this long (ms);
  // the round trip a subscriber measures grows by it.
  uint32_t delay_ms = 0;
  // The most the server carries to each subscriber, kbit/s (0: no cap);
  // data units beyond it are dropped and counted as overflow.
  uint32_t cap_kbps = 0;
  // Also drop QoS messages (states, NACKs, round trips) at `loss`.
  bool qos_too = false;

  bool Any() const { return loss > 0.0 || delay_ms != 0 || cap_kbps != 0; }
};

// Reads the impairment switch at argv[i] of a server's command line:
// --loss PERCENT, --burst UNITS, --delay MS, --cap KBPS, --qos-loss,
// --seed N. Gives how many entries it took (1 or 2), 0 when argv[i] is not
// an impairment switch, -1 when its value is missing or out of range.
int ParseImpairmentSwitch(int argc, char** argv, int i, StreamImpairment* impairment, uint32_t* seed);

// The usage line of those switches.
inline constexpr const char kImpairmentUsage[] =
    "[--loss PERCENT] [--burst UNITS] [--delay MS] [--cap KBPS] [--qos-loss] [--seed N]";

// One subscriber's copy of a stream: decides for each unit whether it goes.
class UnitImpairer {
 public:
  enum class Verdict { kPass, kLost, kOverflow };

  UnitImpairer(const StreamImpairment& impairment, uint32_t seed);

  // A data unit of `bytes` at `now_us` (a monotonic clock in microseconds).
  Verdict OnUnit(uint32_t bytes, uint64_t now_us);
  // A QoS message: only random loss applies, and only with qos_too.
  bool DropQos();
  uint32_t delay_ms() const { return impairment_.delay_ms; }

 private:
  bool DrawLoss();

  StreamImpairment impairment_;
  std::mt19937 rng_;
  // Probability that a unit starts a loss run, so that the share lost
  // over the stream is impairment_.loss.
  double start_ = 0.0;
  uint32_t run_left_ = 0;
  // Token bucket of the cap, in bytes.
  double tokens_ = 0.0;
  uint64_t last_us_ = 0;
};

// The server's own leg of one stream over one reporting period: what came
// from the publisher (by unit sequence number) and what the cap could not
// carry to the subscribers. Written into each state message the server
// passes from a subscriber to the publisher.
class LegStats {
 public:
  void OnPublisherUnit(uint16_t seq);
  void OnOffered(uint32_t bytes, bool overflow);

  // Writes bovr, bplr, bpld, bfplr and bc (bytes 4-9) into a state message
  // of at least 14 bytes and starts a new period.
  void FillState(uint8_t* state);

 private:
  bool seen_ = false;
  uint16_t last_ = 0;
  uint32_t counted_ = 0;
  uint32_t lost_ = 0;
  uint32_t longest_gap_ = 0;
  uint64_t offered_bytes_ = 0;
  uint64_t overflow_bytes_ = 0;
  uint32_t offered_units_ = 0;
  uint32_t overflow_units_ = 0;
};

}  // namespace meetingserver
