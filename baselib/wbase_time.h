// Millisecond ticks, microsecond timestamps and sleeping.
//
// GetTickCount and timeGetTime report the time of day in milliseconds cut to
// 32 bits: peers, log lines and object ids carry that value, so it wraps and
// follows changes of the system time. Never measure a wait or a deadline with
// it; MonotonicTickMs / MonotonicTickUs (and timeGetTimeUs, which exists only
// to measure intervals) count on the monotonic clock, unaffected by the
// system time. Sleep computes its duration in 64 bits and sleeps the full
// time even when a signal interrupts it.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <time.h>

#include <cstdint>

namespace WBASELIB {

// Wall-clock milliseconds: seconds * 1000 + microseconds / 1000, cut to 32
// bits. Compare two values only by unsigned 32-bit difference.
uint32_t GetTickCount();
// The same value as GetTickCount.
uint32_t timeGetTime();
// Microseconds of the monotonic clock; for intervals (pacing windows), not a
// time of day.
uint64_t timeGetTimeUs();

// Monotonic milliseconds and microseconds for our own deadlines and elapsed
// times; they never jump and never wrap in practice.
uint64_t MonotonicTickMs();
uint64_t MonotonicTickUs();

// Suspends the calling thread for `milliseconds`; 0 yields the processor.
void Sleep(uint32_t milliseconds);

namespace time_detail {
// The duration Sleep waits, formed in 64 bits (exposed for tests).
timespec SleepDuration(uint32_t milliseconds);
}  // namespace time_detail

}  // namespace WBASELIB
