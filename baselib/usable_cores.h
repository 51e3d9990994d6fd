#pragma once
// The cores this process may run on: a `taskset`, a cgroup's cpuset or a CI
// machine's container can give it fewer than the machine has (which is what
// std::thread::hardware_concurrency counts). At least 1.
#include <sched.h>

#include <algorithm>
#include <thread>

namespace WBASELIB {

inline unsigned UsableCores() {
  unsigned cores = std::thread::hardware_concurrency();
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    cores = std::min(cores == 0 ? ~0u : cores, static_cast<unsigned>(CPU_COUNT(&allowed)));
  return std::max(1u, cores);
}

}  // namespace WBASELIB
