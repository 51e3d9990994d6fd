// The millisecond clock of the QoS layer.
//
// The FEC decoder's give-up time, its NACK timing and the encoder's history
// expiry all read time through an IAVQosClock, so tests can drive them with
// a clock they advance by hand. Times are 32-bit milliseconds of a monotonic
// clock; compare two values only by their unsigned 32-bit difference.
//
// Thread safety: SystemClock() may be used from any thread.
#pragma once

#include <cstdint>

namespace avqos_transfer {

class IAVQosClock {
 public:
  virtual uint32_t NowMs() = 0;

 protected:
  virtual ~IAVQosClock() = default;
};

// The process's monotonic millisecond clock.
IAVQosClock* SystemClock();

// Milliseconds from `then` to `now`, correct across the 32-bit wrap while
// the two lie less than 2^31 ms apart.
inline uint32_t ElapsedMs(uint32_t now, uint32_t then) { return now - then; }

}  // namespace avqos_transfer
