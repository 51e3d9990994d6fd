// A seeded lossy channel between a WFecEncoder and a WFecDecoder, run on a
// simulated clock: payloads every few milliseconds, a one-way delay, random
// or burst loss on every frame (retransmissions and NACKs included), and
// the NACK round trip served from the encoder's history as the sending
// client does. Used by the tests and the FEC benchmark.
#pragma once

#include <cstdint>

namespace avqostest {

struct ChannelParams {
  int k = 8;
  int r = 2;
  int frame_len = 100;
  int payloads = 2000;
  double loss = 0.0;        // fraction of frames lost
  double mean_burst = 1.0;  // 1: independent losses; more: bursts of that mean length
  bool nack = false;
  uint32_t one_way_ms = 15;
  uint32_t interval_ms = 5;  // between payloads
  uint32_t seed = 1;
};

struct ChannelResult {
  uint64_t sources = 0;      // source payloads sent (trailing flush excluded)
  uint64_t delivered = 0;    // of those, handed on by the decoder
  uint64_t wrong = 0;        // handed on with bytes other than those sent
  uint64_t out_of_order = 0; // handed on behind a later payload
  uint64_t frames_sent = 0;  // first transmissions, source and repair
  uint64_t frames_lost = 0;
  uint64_t retransmitted = 0;
  uint64_t nack_items = 0;
  // Source loss an ideal MDS code would leave under the same losses of
  // first transmissions: a group that lost at most r frames loses nothing.
  uint64_t mds_lost = 0;
  double Residual() const { return sources ? 1.0 - static_cast<double>(delivered) / sources : 0.0; }
  double MdsResidual() const { return sources ? static_cast<double>(mds_lost) / sources : 0.0; }
};

ChannelResult RunChannel(const ChannelParams& params);

// Expected residual source loss of an MDS (k, k + r) code under
// independent frame loss p.
double MdsResidualTheory(int k, int r, double p);

}  // namespace avqostest
