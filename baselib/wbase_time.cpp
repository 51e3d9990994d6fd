#include "baselib/wbase_time.h"

#include <sched.h>
#include <sys/time.h>

#include <cerrno>

namespace WBASELIB {
namespace {

uint64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace

uint32_t GetTickCount() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  uint64_t ms = static_cast<uint64_t>(tv.tv_sec) * 1000u + static_cast<uint64_t>(tv.tv_usec) / 1000u;
  return static_cast<uint32_t>(ms);
}

uint32_t timeGetTime() { return GetTickCount(); }

uint64_t timeGetTimeUs() { return MonotonicTickUs(); }

uint64_t MonotonicTickMs() { return MonotonicNs() / 1000000u; }

uint64_t MonotonicTickUs() { return MonotonicNs() / 1000u; }

namespace time_detail {

timespec SleepDuration(uint32_t milliseconds) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(milliseconds / 1000u);
  ts.tv_nsec = static_cast<long>(milliseconds % 1000u) * 1000000L;
  return ts;
}

}  // namespace time_detail

void Sleep(uint32_t milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  // An absolute monotonic deadline: a signal that interrupts the sleep
  // resumes it for the time left, and a change of the system time has no
  // effect.
  timespec duration = time_detail::SleepDuration(milliseconds);
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += duration.tv_sec;
  deadline.tv_nsec += duration.tv_nsec;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

}  // namespace WBASELIB
