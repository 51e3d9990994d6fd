/*
 * Pushes numbered payloads through a WFecEncoder, a lossy event queue and a WFecDecoder, all on
 * one simulated clock, and tallies what comes out. Frames and NACK items share the queue, which is
 * ordered by arrival time. An arriving frame can make the decoder ask for repeats, and those
 * requests travel back and are answered from the encoder's history over the same lossy path.
 * Payload bytes follow from the serial number, so the receiving end can check content without a
 * copy of what was sent. The losses of first transmissions are also kept per group, to give the
 * figure an ideal code would reach, and a closed formula gives the expected value of that figure.
 */
#include "Client/public_zodivi/ZODivi/avqostransfer/tests/fec_channel.h"

#include <cmath>
#include <cstring>
#include <map>
#include <queue>
#include <random>
#include <vector>

#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_bytes.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/wfec_decoder.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/wfec_encoder.h"

namespace avqostest {
namespace {

using namespace avqos_transfer;

class SimClock final : public IAVQosClock {
 public:
  uint32_t NowMs() override { return now; }
  uint32_t now = 50000;
};

// Independent loss, or a two-state (Gilbert) channel whose bad state drops
// everything and lasts `mean_burst` frames on average.
class LossModel {
 public:
  // If mean_burst is 1 or less, or loss is not strictly between 0 and 1, both rates stay 0 and
  // Lost() draws independently. Otherwise to_bad_ is chosen so that the long-run share of the bad
  // state equals loss: loss 0.1 with bursts of 4 gives to_good_ 0.25 and to_bad_ 0.0278, and
  // 0.0278 / 0.2778 is 0.1.
  LossModel(double loss, double mean_burst, uint32_t seed) : loss_(loss), rng_(seed) {
    if (mean_burst > 1.0 && loss > 0.0 && loss < 1.0) {
      to_good_ = 1.0 / mean_burst;
      to_bad_ = loss * to_good_ / (1.0 - loss);
    }
  }
  bool Lost() {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    if (to_good_ == 0.0) return u(rng_) < loss_;
    // The state moves before the frame is judged, so the frame that enters the bad state is
    // already lost. That makes the mean burst exactly 1 / to_good_ frames.
    bad_ = bad_ ? u(rng_) >= to_good_ : u(rng_) < to_bad_;
    return bad_;
  }

 private:
  double loss_;
  double to_good_ = 0.0;
  double to_bad_ = 0.0;
  bool bad_ = false;
  std::mt19937 rng_;
};

void FillPayload(uint8_t* p, int len, uint32_t serial) {
  std::mt19937 rng(serial * 2654435761u);
  for (int i = 0; i < len; ++i) p[i] = static_cast<uint8_t>(rng());
  // The serial replaces the first four random bytes, so len must be at least 4.
  PutLe32(p, serial);
}

struct Event {
  uint32_t time;
  // Breaks ties between events due at the same millisecond. A priority_queue promises no order
  // among equals, and without this frames sent together could swap.
  uint64_t order;
  int kind;  // 0 frame to the receiver, 1 NACK items to the sender
  std::vector<uint8_t> bytes;
  bool operator>(const Event& o) const { return time != o.time ? time > o.time : order > o.order; }
};

struct Receiver : IFecDecoderCallback {
  int frame_len = 0;
  uint32_t payloads = 0;
  std::vector<uint8_t> scratch;
  ChannelResult* result = nullptr;
  int64_t last_serial = -1;
  std::vector<bool> seen;
  // Rebuilds the expected payload from the serial it finds in the first four bytes and compares
  // the two. A payload handed on twice counts as wrong too, which is what `seen` is for.
  void OnFrameCallback(const uint8_t* payload, int len, uint16_t, uint8_t) override {
    const uint32_t serial = GetLe32(payload);
    scratch.resize(len);
    if (len != frame_len || serial >= seen.size()) {
      ++result->wrong;
      return;
    }
    FillPayload(scratch.data(), len, serial);
    if (std::memcmp(scratch.data(), payload, len) != 0 || seen[serial]) {
      ++result->wrong;
      return;
    }
    seen[serial] = true;
    // last_serial follows late payloads as well, so for 5, 7, 6, 8 only the 6 is counted.
    if (static_cast<int64_t>(serial) < last_serial) ++result->out_of_order;
    last_serial = serial;
    // Trailing payloads are checked like the others but not counted, which keeps `delivered`
    // comparable with `sources`.
    if (serial < payloads) ++result->delivered;
  }
};

}  // namespace

ChannelResult RunChannel(const ChannelParams& params) {
  ChannelResult result;
  SimClock clock;
  WFecEncoder encoder;
  WFecDecoder decoder;
  Receiver receiver;
  encoder.SetClock(&clock);
  decoder.SetClock(&clock);
  decoder.SetCallback(&receiver);
  // Both ends must agree on k, r and the frame length, but the two calls take them in a different
  // order.
  encoder.AdjustFECParam(params.k, params.r, params.frame_len, params.r);
  encoder.SetNackHistory(params.nack);
  decoder.SetFECParam(params.k, params.r, params.r, params.frame_len);
  decoder.SetNACKParam(params.nack ? 1 : 0, 5);
  decoder.SetRTT(2 * params.one_way_ms);
  decoder.SetNACKDelay(1);
  receiver.frame_len = params.frame_len;
  receiver.result = &result;
  // Trailing payloads carry the last groups' repair frames and go on for
  // longer than the give-up time: the decoder gives up on a group only when
  // later frames arrive.
  const uint32_t trailing = static_cast<uint32_t>(params.k * 4) + (kFecGiveUpMs + 200) / params.interval_ms;
  const uint32_t total = static_cast<uint32_t>(params.payloads) + trailing;
  receiver.payloads = static_cast<uint32_t>(params.payloads);
  receiver.seen.assign(total, false);

  LossModel loss(params.loss, params.mean_burst, params.seed);
  std::priority_queue<Event, std::vector<Event>, std::greater<Event>> events;
  uint64_t order = 0;
  // The stream starts at its first frame: a receiver that joined later
  // would never see the frames before it.
  bool first = true;
  auto send = [&](int kind, const uint8_t* data, size_t len) {
    // The loss model is stepped even for the first frame, which passes regardless, so a burst that
    // begins there carries on into the next one. The return value lets the caller count losses;
    // lost repeats and lost NACKs are not added to frames_lost.
    if (loss.Lost() && !first) return false;
    first = false;
    events.push(Event{clock.now + params.one_way_ms, order++, kind, std::vector<uint8_t>(data, data + len)});
    return true;
  };
  // Loss of first transmissions per group, for the ideal-code figure.
  std::map<uint32_t, std::pair<int, int>> group_loss;  // group number -> (frames lost, sources lost)

  std::vector<uint8_t> payload(params.frame_len);
  std::vector<uint8_t> out(2 * (params.frame_len + kFecHeadLen));
  // Each item takes four bytes, group then mask. All items of one call form a single event, so
  // they arrive or are lost together.
  auto send_nacks = [&] {
    const AVQosNackItem* items = nullptr;
    int count = 0;
    decoder.GetNACKMessages(&items, &count);
    if (count == 0) return;
    result.nack_items += count;
    std::vector<uint8_t> bytes(4 * count);
    for (int i = 0; i < count; ++i) {
      PutLe16(&bytes[4 * i], items[i].group);
      PutLe16(&bytes[4 * i + 2], items[i].mask);
    }
    send(1, bytes.data(), bytes.size());
  };
  // The clock is set to each event's own time before it is handled, so the decoder sees true
  // arrival times. Events pushed while handling are picked up by the same loop if due: with a 15
  // ms delay, a NACK sent at 100 arrives at 115 and the repeated frame at 130.
  auto deliver_until = [&](uint32_t until) {
    while (!events.empty() && events.top().time <= until) {
      // Copied before the pop, since handling the event pushes new ones and a reference from top()
      // would not survive.
      Event e = events.top();
      events.pop();
      clock.now = e.time;
      if (e.kind == 0) {
        decoder.Write(e.bytes.data(), static_cast<int>(e.bytes.size()));
        send_nacks();
      } else {
        for (size_t i = 0; i + 4 <= e.bytes.size(); i += 4) {
          const uint16_t group = GetLe16(&e.bytes[i]);
          const uint16_t mask = GetLe16(&e.bytes[i + 2]);
          // Every set bit is looked up separately, so mask 0x0005 asks for bits 0 and 2. A length
          // of 0 or less means there is nothing to repeat.
          for (int bit = 0; bit < 16; ++bit) {
            if (!(mask & (1u << bit))) continue;
            const uint8_t* frame = nullptr;
            const int len = encoder.GetNACKHistoryFrame(group, bit, &frame);
            if (len > 0) {
              ++result.retransmitted;
              send(0, frame, len);
            }
          }
        }
      }
    }
  };

  uint32_t next_check = clock.now;
  const uint32_t start = clock.now;
  for (uint32_t serial = 0; serial < total; ++serial) {
    const uint32_t t = start + serial * params.interval_ms;
    // Checks fall on a 10 ms grid whatever the payload interval. Events due by a check are
    // delivered first, otherwise the clock would step backwards for them afterwards.
    while (next_check <= t) {
      deliver_until(next_check);
      clock.now = next_check;
      decoder.CheckReNACK(2 * params.one_way_ms);
      send_nacks();
      next_check += 10;
    }
    deliver_until(t);
    clock.now = t;
    FillPayload(payload.data(), params.frame_len, serial);
    int count = 0, frame_size = 0;
    encoder.Encode(payload.data(), params.frame_len, out.data(), static_cast<int>(out.size()), &count, &frame_size);
    for (int f = 0; f < count; ++f) {
      const uint8_t* frame = out.data() + f * frame_size;
      // Sources belong to the current group; a repair frame travels with
      // the next group's sources.
      const int sub = WFECFrame_GetSubSeqnum(frame);
      // With k = 8, serial 16 opens group 2, while a repair frame with sub-sequence number 8 sent
      // along with it is booked to group 1.
      const uint32_t cycle = serial / params.k - (sub >= params.k ? 1 : 0);
      const bool arrived = send(0, frame, frame_size);
      ++result.frames_sent;
      if (!arrived) {
        ++result.frames_lost;
        auto& g = group_loss[cycle];
        ++g.first;
        if (sub < params.k) ++g.second;
      }
    }
  }
  deliver_until(clock.now + 2000);
  result.sources = static_cast<uint64_t>(params.payloads);
  const uint32_t counted_groups = static_cast<uint32_t>(params.payloads / params.k);
  for (const auto& [cycle, lost] : group_loss) {
    // Whole groups of measured payloads only. With r = 2, a group that lost three frames, two of
    // them sources, adds 2; one that lost two frames adds nothing.
    if (cycle < counted_groups && lost.first > params.r) result.mds_lost += lost.second;
  }
  return result;
}

// Sums over every loss count j above r the chance of losing exactly j of n frames, times j / n,
// the expected share of sources among the lost. For k = 2, r = 1, p = 0.1 the terms are 0.018 for
// j = 2 and 0.001 for j = 3, together 0.019.
double MdsResidualTheory(int k, int r, double p) {
  const int n = k + r;
  double residual = 0.0;
  for (int j = r + 1; j <= n; ++j) {
    // tgamma(x + 1) is x factorial, so this is the binomial coefficient n over j.
    const double ways = std::tgamma(n + 1.0) / (std::tgamma(j + 1.0) * std::tgamma(n - j + 1.0));
    residual += ways * std::pow(p, j) * std::pow(1.0 - p, n - j) * j / n;
  }
  return residual;
}

}  // namespace avqostest
