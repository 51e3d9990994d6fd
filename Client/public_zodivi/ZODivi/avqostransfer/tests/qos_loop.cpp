/*
 * Runs a sending and a receiving client against each other in one thread, on a manual clock that
 * moves 1 ms per step. What the sender emits goes through the forward link and what the receiver
 * emits through the backward one, and each link loses, delays and reorders packets with its own
 * random generator. In every step due packets are delivered first, then the timers run, then a new
 * sample may be written. Samples are built from their index, so the receiving side can verify each
 * one and tally it in the shared result.
 */
#include "Client/public_zodivi/ZODivi/avqostransfer/tests/qos_loop.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>

#include "Client/public_zodivi/ZODivi/avqostransfer/adjust/qos_param_config.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_bytes.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/client/avqos_client_r.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/client/avqos_client_s.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/fec_frame.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/tests/avqos_test_support.h"

namespace avqostest {
namespace {

using namespace avqos_transfer;

// The multiple of 7 alone repeats every 256 bytes. The shifted term changes from one block of 256
// to the next, so data misplaced by a whole block is noticed.
uint8_t PatternByte(uint32_t index, size_t at) { return static_cast<uint8_t>(index * 131u + at * 7u + (at >> 8)); }

// The index takes the place of the first four pattern bytes, which is why Check() compares from
// offset 4.
std::vector<uint8_t> MakeSample(uint32_t index, size_t len) {
  std::vector<uint8_t> s(len);
  for (size_t i = 0; i < len; ++i) s[i] = PatternByte(index, i);
  if (len >= 4) PutLe32(s.data(), index);
  return s;
}

// One direction of the link.
class Link {
 public:
  enum Kind { kUnit, kQos };
  struct Packet {
    Kind kind;
    std::vector<uint8_t> bytes;
  };

  Link(const LinkImpairment& imp, uint32_t seed) : imp_(imp), rng_(seed) {}
  void SetImpairment(const LinkImpairment& imp) { imp_ = imp; }

  // False when the packet is lost.
  bool Send(uint32_t now, Kind kind, const uint8_t* data, uint32_t len) {
    if (Lost()) return false;
    // Delay, jitter and the reordering penalty add up. With 20 ms delay and 10 ms jitter, a packet
    // sent at 100 arrives between 120 and 130, and a reordered one reorder_ms later still, so that
    // packets sent after it can overtake.
    uint32_t at = now + imp_.delay_ms;
    if (imp_.jitter_ms) at += std::uniform_int_distribution<uint32_t>(0, imp_.jitter_ms)(rng_);
    if (imp_.reorder > 0 && Chance(imp_.reorder)) at += imp_.reorder_ms;
    // The running number keeps packets due at the same time in sending order. It also keeps the
    // keys unique, as the map would otherwise silently drop the second of them.
    queue_.emplace(std::make_pair(at, order_++), Packet{kind, std::vector<uint8_t>(data, data + len)});
    return true;
  }
  // Hands every packet due by `now` to `deliver`, in arrival order.
  template <typename F>
  void Deliver(uint32_t now, F&& deliver) {
    while (!queue_.empty() && queue_.begin()->first.first <= now) {
      Packet p = std::move(queue_.begin()->second);
      // Taken out of the queue before the handler runs, so the handler is free to send on this
      // link.
      queue_.erase(queue_.begin());
      deliver(p);
    }
  }

 private:
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  bool Lost() {
    if (imp_.loss <= 0) return false;
    if (imp_.mean_burst <= 1.0) return Chance(imp_.loss);
    // Two states: a burst ends with probability 1 / mean length, and one
    // starts at the rate that gives the wanted share of lost packets.
    const double leave = 1.0 / imp_.mean_burst;
    // For loss 0.05 and bursts of 5, leave is 0.2 and enter is 0.0105, and 0.0105 / 0.2105 gives
    // the 0.05 back.
    const double enter = imp_.loss * leave / (1.0 - imp_.loss);
    if (in_burst_) {
      if (Chance(leave)) in_burst_ = false;
    } else if (Chance(enter)) {
      in_burst_ = true;
    }
    return in_burst_;
  }

  LinkImpairment imp_;
  std::mt19937 rng_;
  bool in_burst_ = false;
  uint64_t order_ = 0;
  std::map<std::pair<uint32_t, uint64_t>, Packet> queue_;
};

struct Loop : IAVQosMsgCallback, IAVQosStateCallback, IAVQosSampleCallback {
  // The two links get different seeds, 3 and 4 for seed 1, and no two runs with different seeds
  // share one. The forward link starts with its delay only, until settle_ms is reached.
  explicit Loop(const LoopParams& p)
      : params(p), forward(Settled(p.forward), p.seed * 2 + 1), backward(p.backward, p.seed * 2 + 2) {}
  static LinkImpairment Settled(const LinkImpairment& imp) {
    LinkImpairment clean;
    clean.delay_ms = imp.delay_ms;
    return clean;
  }

  // The sender's and the receiver's messages come through here; which one
  // sent them is told by `from_sender`.
  struct SenderSide : IAVQosMsgCallback {
    Loop* loop;
    void OnQosData(const uint8_t* d, uint32_t n, const char*, const char*) override {
      loop->forward.Send(loop->clock.NowMs(), Link::kQos, d, n);
    }
    void OnDataUnit(int, const uint8_t* d, uint32_t n, const char*, const char*) override {
      ++loop->result.units_sent;
      loop->result.unit_bytes += n;
      if (n >= 4) {
        // Repair frames are the ones whose sub-sequence number reaches k.
        const uint16_t head = GetLe16(d);
        // The head holds the frame count in bits 4 to 7 and k - 1 in bits 8 to 11, so 0x0720 means
        // 2 frames with k = 8. The frames follow the 4-byte head and are equally long: 1012 bytes
        // make two frames of 504.
        const int count = (head >> 4) & 15, k = ((head >> 8) & 15) + 1;
        if (count > 0) {
          const uint32_t f = (n - 4) / count;
          for (int i = 0; i < count; ++i) {
            if (WFECFrame_GetSubSeqnum(d + 4 + i * f) >= k) loop->result.repair_bytes += f;
          }
        }
      }
      // Lost units are already in units_sent and unit_bytes, so those figures give what was
      // offered to the link, not what arrived.
      if (!loop->forward.Send(loop->clock.NowMs(), Link::kUnit, d, n)) ++loop->result.units_lost;
    }
  };

  // IAVQosMsgCallback of the receiver.
  void OnQosData(const uint8_t* d, uint32_t n, const char*, const char*) override {
    if (n > 0 && d[0] == 0x23) {
      ++result.nack_messages;
      // The clock starts at 1000, so this counts messages from 3000 ms into the run onwards. All
      // these tallies are made before the link can drop the message.
      if (clock.NowMs() - 1000 >= 3000) ++result.late_nack_messages;
    }
    if (n > 0 && (d[0] & 0x0F) == 2) ++result.states;
    backward.Send(clock.NowMs(), Link::kQos, d, n);
  }
  void OnDataUnit(int, const uint8_t*, uint32_t, const char*, const char*) override {}

  // IAVQosStateCallback of the sender.
  int OnQosState(const AVQosState&, const char*, const char*) override { return 0; }
  int OnVideoWndSize(uint16_t, uint16_t, const char*, const char*) override { return 0; }
  HRESULT GetVideoEncBitrate(uint32_t* bitrate, uint32_t* fps) override {
    // Failing here is how a run tells the sender that it has no encoder figures.
    if (params.encoder_bitrate == 0) return E_FAIL;
    *bitrate = params.encoder_bitrate;
    *fps = params.interval_ms ? 1000 / params.interval_ms : 25;
    return S_OK;
  }

  // IAVQosSampleCallback of the receiver.
  int OnAudioSample(const uint8_t* d, uint32_t n, const char*, const char*) override {
    Check(d, n);
    return 0;
  }
  int OnVideoSample(const uint8_t* d, uint32_t n, const char*, const char*) override {
    Check(d, n);
    return 0;
  }
  // Looks the sample up by its index, so an unknown index, a wrong length and a wrong byte all
  // count as corrupt.
  void Check(const uint8_t* d, uint32_t n) {
    if (n < 4) return;  // the stream's start-up units
    const uint32_t index = GetLe32(d);
    auto it = sizes.find(index);
    if (it == sizes.end() || it->second != n) {
      ++result.corrupt;
      return;
    }
    for (uint32_t i = 4; i < n; ++i) {
      if (d[i] != PatternByte(index, i)) {
        ++result.corrupt;
        return;
      }
    }
    // An index equal to the last one counts as well, so an immediate repeat shows up here.
    if (have_last && index <= last_index) ++result.out_of_order;
    have_last = true;
    last_index = index;
    // Samples written after the measured span are verified but not counted, to match
    // result.samples.
    if (index < measured) ++result.delivered;
  }

  LoopParams params;
  ManualClock clock{1000};
  Link forward, backward;
  LoopResult result;
  std::map<uint32_t, uint32_t> sizes;  // sample index -> length
  uint32_t measured = 0;
  bool have_last = false;
  uint32_t last_index = 0;
};

}  // namespace

LoopResult RunQosLoop(const LoopParams& params) {
  Loop loop(params);
  // Every run starts from the default learned parameters, whatever an
  // earlier run of the process learned.
  CParamConfig::SetQosClientSParam(params.learned);
  Loop::SenderSide sender_side;
  sender_side.loop = &loop;
  auto sender = std::make_unique<CAVQosClientS>(params.media_type, "1", "2", &loop.clock);
  auto receiver = std::make_unique<CAVQosClientR>(params.media_type, "1", "2", &loop.clock);
  sender->SetNackParam(params.nack ? 1 : 0);
  receiver->SetNackParam(params.nack ? 1 : 0);
  if (!params.fec) sender->SetFEC(0, 8, 0);
  receiver->SetCallback(&loop, &loop);
  sender->SetCallback(&sender_side, &loop);

  // Sizes come from a generator of their own, so changing the link impairments does not change the
  // samples that are sent.
  std::mt19937 sizes(params.seed * 7 + 3);
  const uint32_t start = loop.clock.NowMs();
  const uint32_t end = params.duration_ms;
  // The last second of samples is sent but not measured, so the measured ones have later traffic
  // behind them. A 10000 ms run measures 9000 ms, and a run of 1000 ms or less is measured whole.
  const uint32_t measured_until = end > 1000 ? end - 1000 : end;
  // Time without new samples in which delayed packets and repeats can still arrive. Links and
  // timers keep running through it.
  const uint32_t drain = 1500;
  size_t phase = 0;
  uint32_t index = 0;
  for (uint32_t t = 0; t <= end + drain; ++t) {
    loop.clock.Set(start + t);
    if (t == params.settle_ms) loop.forward.SetImpairment(params.forward);
    // Phases must be in ascending order of from_ms, since the loop stops at the first one not yet
    // due. Those due before settle_ms are held back and then applied in one step, after
    // params.forward, so the latest of them wins.
    while (phase < params.phases.size() && params.phases[phase].from_ms <= t && t >= params.settle_ms) {
      loop.forward.SetImpairment(params.phases[phase].forward);
      ++phase;
    }
    loop.forward.Deliver(start + t, [&](const Link::Packet& p) {
      if (p.kind == Link::kUnit) {
        receiver->WriteDataUnit(p.bytes.data(), static_cast<uint32_t>(p.bytes.size()));
      } else {
        receiver->WriteQosData(p.bytes.data(), static_cast<uint32_t>(p.bytes.size()));
      }
    });
    loop.backward.Deliver(start + t, [&](const Link::Packet& p) {
      sender->WriteQosData(p.bytes.data(), static_cast<uint32_t>(p.bytes.size()), "1", "2");
    });
    if (t % 10 == 0) {
      receiver->OnTimer();
      sender->OnIdleCheck();
    }
    if (t < end && t % params.interval_ms == 0) {
      size_t len = params.sample_bytes;
      if (params.media_type == kQosMediaVideo) {
        // With sample_bytes 1000 this gives 500 to 1500 bytes, and key frames are then doubled.
        // The minimum of 8 leaves room for the index.
        len = std::max<size_t>(8, params.sample_bytes / 2 + sizes() % (params.sample_bytes + 1));
        if (index % params.key_every == 0) len *= 2;
      }
      const auto sample = MakeSample(index, len);
      // Recorded before the sample is written, because Check() treats an index it cannot find as
      // corrupt.
      loop.sizes[index] = static_cast<uint32_t>(len);
      if (t < measured_until) {
        ++loop.result.samples;
        loop.result.media_bytes += len;
        loop.measured = index + 1;
      }
      if (params.media_type == kQosMediaVideo) {
        sender->WriteVideoSample(sample.data(), static_cast<uint32_t>(len), index % params.key_every == 0);
      } else {
        sender->WriteAudioSample(sample.data(), static_cast<uint32_t>(len), params.interval_ms);
      }
      ++index;
    }
    if (t % 1000 == 0) {
      const auto f = sender->GetFecFigures();
      loop.result.seconds.push_back({t, f.rscale, f.sent_k, f.sent_n - f.sent_k});
    }
  }
  loop.result.resent_bytes = sender->BytesResent();
  // The sender's destruction saves its learned parameters into the data
  // folder: callers point it at a temporary one.
  receiver.reset();
  sender.reset();
  // Copied only after both clients are gone, so anything they still report while being destroyed
  // is included.
  return loop.result;
}

}  // namespace avqostest
