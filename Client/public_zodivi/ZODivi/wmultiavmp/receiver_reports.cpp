/*
 * Turns window rectangles into occasional size reports and overwrites the bandwidth bytes of a
 * state message; the two parts share no data, and a message should pass NeedsStateBandwidthRewrite
 * before a copy of it is patched.
 */
#include "Client/public_zodivi/ZODivi/wmultiavmp/receiver_reports.h"

namespace wmultiavmp {

std::optional<std::pair<uint16_t, uint16_t>> CWndSizeReporter::Check(uint32_t now_ms, int32_t left, int32_t top,
                                                                     int32_t right, int32_t bottom) {
  last_check_.store(now_ms);
  // The cast keeps the low 16 bits, so a slightly inverted rectangle fails the range check: a
  // width of -10 becomes 65526, above kMaxSide.
  uint16_t w = static_cast<uint16_t>(right - left);
  uint16_t h = static_cast<uint16_t>(bottom - top);
  if (w == 4096) w = 4095;
  if (h == 2160) h = 2159;
  if (w < kMinSide || w > kMaxSide || h < kMinSide || h > kMaxSide) return std::nullopt;
  if (w != width_.load() || h != height_.load()) {
    width_.store(w);
    height_.store(h);
    last_report_.store(now_ms);
    return std::make_pair(w, h);
  }
  if (now_ms - last_report_.load() >= kRepeatMs) {
    last_report_.store(now_ms);
    return std::make_pair(w, h);
  }
  return std::nullopt;
}

bool NeedsStateBandwidthRewrite(const uint8_t* msg, uint32_t length, uint32_t netcard_type) {
  // Only the state message with bandwidth is exactly 22 bytes; a NACK of
  // five or more items is longer and must reach the sender untouched.
  return msg != nullptr && netcard_type != 1 && length == kQosStateMsgLen && (msg[0] & 0x0f) == 2;
}

void RewriteStateBandwidth(uint8_t* msg22) {
  // Read as little-endian 16-bit fields, these bytes give 0xff00, or 65280, twice.
  msg22[kQosStateBandwidthOffset + 0] = 0x00;
  msg22[kQosStateBandwidthOffset + 1] = 0xff;
  msg22[kQosStateBandwidthOffset + 2] = 0x00;
  msg22[kQosStateBandwidthOffset + 3] = 0xff;
}

}  // namespace wmultiavmp
