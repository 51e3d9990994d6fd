// One stream's whole QoS loop in one process, on a simulated clock: a
// sending client, an impaired link each way, and a receiving client driven
// by its 10 ms timer, as the media server would relay between them.
//
// The forward link carries data units and the sender's replies; the
// backward link carries states, NACKs and round-trip requests. Each link
// applies a seeded impairment: random or burst loss (a two-state model with
// the given mean burst length), a one-way delay with jitter, and reordering
// (a share of packets held back a little longer). The forward impairment may
// change in phases over time. Every sample carries its index and a pattern,
// so the receiving side checks that what arrives is whole, unaltered and in
// order. The forward link stays clean for the first `settle_ms`: the FEC
// decoder takes the first frame it sees as the stream's start, so a stream
// whose first frames arrive out of order loses its first key frame (video
// then waits for the next one), which would blur every figure measured here.
//
// Used by the tests (delivery, rebuilding, NACK and the FEC adjustment over
// seconds of simulated media) and by the QoS benchmark (residual loss and
// added bandwidth against the same loop with FEC and NACK off).
#pragma once

#include <cstdint>
#include <vector>

#include "Client/public_zodivi/ZODivi/avqostransfer/adjust/qos_param_config.h"

namespace avqostest {

struct LinkImpairment {
  double loss = 0.0;        // share of packets lost
  double mean_burst = 1.0;  // 1: independent losses; more: bursts of this mean length
  uint32_t delay_ms = 20;   // one way
  uint32_t jitter_ms = 0;   // uniform extra delay 0..jitter
  double reorder = 0.0;     // share of packets held back reorder_ms longer
  uint32_t reorder_ms = 15;
};

struct LoopPhase {
  uint32_t from_ms;  // the forward impairment from this time on
  LinkImpairment forward;
};

struct LoopParams {
  int media_type = 2;             // 1 audio, 2 video
  uint32_t duration_ms = 20000;   // samples are written this long
  uint32_t interval_ms = 40;      // between samples
  uint32_t sample_bytes = 3000;   // video: mean size (varies +-50 %); audio: exact
  int key_every = 50;             // video key frame period in samples
  bool fec = true;                // false: repair count forced to 0
  bool nack = true;
  LinkImpairment forward;
  LinkImpairment backward;
  std::vector<LoopPhase> phases;  // optional, in time order, after settle_ms
  uint32_t settle_ms = 500;
  uint32_t seed = 1;
  uint32_t encoder_bitrate = 0;   // bit/s the sender's encoder reports; 0: none
  avqos_transfer::QosClientSParam learned;  // what earlier sessions learned
};

struct LoopSecond {
  uint32_t at_ms;
  double rscale;
  int k, r;
};

struct LoopResult {
  // Samples written in the measured span (all but the last second, whose
  // frames may still be under way when the loop ends).
  uint64_t samples = 0;
  uint64_t delivered = 0;     // of those, handed to the receiver's callback
  uint64_t corrupt = 0;       // handed on with other bytes than written
  uint64_t out_of_order = 0;  // handed on behind a later sample
  uint64_t media_bytes = 0;   // sample bytes written
  uint64_t unit_bytes = 0;    // data unit bytes sent forward (all of them)
  uint64_t resent_bytes = 0;  // FEC frame bytes resent for NACKs
  uint64_t repair_bytes = 0;  // FEC frame bytes of repair frames
  uint64_t units_sent = 0;
  uint64_t units_lost = 0;
  uint64_t nack_messages = 0;
  uint64_t late_nack_messages = 0;  // sent 3 s or more into the run
  uint64_t states = 0;
  std::vector<LoopSecond> seconds;  // the sender's FEC figures once a second

  double Residual() const { return samples ? 1.0 - static_cast<double>(delivered) / samples : 0.0; }
};

LoopResult RunQosLoop(const LoopParams& params);

}  // namespace avqostest
