// Two small pieces of the media receiver's traffic towards the sender.
//
// CWndSizeReporter decides when the rendered window's size is reported back
// to the sender (through the QoS client): the render window is looked at no
// more often than every 500 ms; a size within 60-7680 on both sides is
// reported when it changed, and an unchanged one again every 5 s. 4096 and
// 2160 count as 4095 and 2159. The clock is passed in, so tests drive it.
// Threads: one caller at a time (the thread that delivers video samples);
// the fields are atomic so the state may be read from elsewhere.
//
// RewriteStateBandwidth: off Ethernet the receiver does not vouch for the
// bandwidth it measured, so the two 16-bit bandwidth fields of a 22-byte
// state message are replaced by the "no estimate" value. Other messages
// (NACKs in particular, whose items sit at the same offsets) pass unchanged.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>

namespace wmultiavmp {

class CWndSizeReporter {
 public:
  static constexpr uint32_t kCheckMs = 500;
  static constexpr uint32_t kRepeatMs = 5000;
  static constexpr uint16_t kMinSide = 60;
  static constexpr uint16_t kMaxSide = 7680;

  // True when the window should be looked at now (500 ms since the last look).
  bool Due(uint32_t now_ms) const { return now_ms - last_check_.load() >= kCheckMs; }
  // Looks at a window rectangle; returns the size to report, if any. Always
  // renews the check time.
  std::optional<std::pair<uint16_t, uint16_t>> Check(uint32_t now_ms, int32_t left, int32_t top, int32_t right,
                                                     int32_t bottom);

 private:
  std::atomic<uint32_t> last_check_{0};
  std::atomic<uint32_t> last_report_{0};
  std::atomic<uint16_t> width_{0};
  std::atomic<uint16_t> height_{0};
};

inline constexpr uint32_t kQosStateMsgLen = 22;
inline constexpr uint32_t kQosStateBandwidthOffset = 18;

// Returns true when `msg` is a state message whose bandwidth fields must be
// replaced off Ethernet (net-card type 1); the caller sends a rewritten copy.
bool NeedsStateBandwidthRewrite(const uint8_t* msg, uint32_t length, uint32_t netcard_type);
// Writes 0xff00ff00 (little-endian) at bytes 18-21 of a 22-byte copy.
void RewriteStateBandwidth(uint8_t* msg22);

}  // namespace wmultiavmp
