// Builders of QoS messages as the media server would send them, for the
// client tests.
#pragma once

#include <cstdint>
#include <vector>

#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_bytes.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/fec_frame.h"

namespace avqostest {

// A data unit of `frames`, each a whole FEC frame of the same length.
inline std::vector<uint8_t> Unit(int k, int r, uint16_t seq, const std::vector<std::vector<uint8_t>>& frames) {
  std::vector<uint8_t> out(4);
  const int kk = k >= 2 ? k - 1 : 0, rr = r >= 2 ? r - 1 : 0;
  avqos_transfer::PutLe16(out.data(), static_cast<uint16_t>(1 | (frames.size() & 15) << 4 | kk << 8 | rr << 12));
  avqos_transfer::PutLe16(out.data() + 2, seq);
  for (const auto& f : frames) out.insert(out.end(), f.begin(), f.end());
  return out;
}

// An FEC frame: head and `payload`.
inline std::vector<uint8_t> Frame(uint16_t group, uint8_t sub, bool last, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out(2);
  avqos_transfer::WFECFrame_SetHead(out.data(), group, sub, last);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

inline std::vector<uint8_t> RttMsg(uint8_t kind, uint32_t clock) {
  std::vector<uint8_t> out = {0x33, 8, 0, kind, 0, 0, 0, 0};
  avqos_transfer::PutLe32(out.data() + 4, clock);
  return out;
}

inline std::vector<uint8_t> NackMsg(const std::vector<std::pair<uint16_t, uint16_t>>& items) {
  std::vector<uint8_t> out = {0x23, 0, 0, static_cast<uint8_t>(items.size())};
  for (const auto& [group, mask] : items) {
    uint8_t b[4];
    avqos_transfer::PutLe16(b, group);
    avqos_transfer::PutLe16(b + 2, mask);
    out.insert(out.end(), b, b + 4);
  }
  avqos_transfer::PutLe16(out.data() + 1, static_cast<uint16_t>(out.size()));
  return out;
}

// A state message with the round-trip field (14 + 4 bytes).
inline std::vector<uint8_t> StateMsg(uint8_t plr, uint8_t pld, uint8_t fplr, uint16_t bitrate, uint16_t seq,
                                     uint32_t rtt) {
  std::vector<uint8_t> out(18, 0);
  out[0] = 0x12;
  out[1] = plr;
  out[2] = pld;
  out[3] = fplr;
  avqos_transfer::PutLe16(out.data() + 10, bitrate);
  avqos_transfer::PutLe16(out.data() + 12, seq);
  avqos_transfer::PutLe32(out.data() + 14, rtt);
  return out;
}

}  // namespace avqostest
