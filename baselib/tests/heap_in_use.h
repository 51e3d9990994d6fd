// Bytes of the process's heap in use, for tests that check what an object
// keeps allocated. The sanitizers keep a heap of their own, which they
// count themselves. Only meaningful while no other thread allocates.
#pragma once

#include <cstddef>

#include "baselib/sanitizer_build.h"

#if defined(ZORVEX_ADDRESS_SANITIZER) || defined(ZORVEX_THREAD_SANITIZER)
#define ZORVEX_TEST_SANITIZER_HEAP 1
#endif

#ifdef ZORVEX_TEST_SANITIZER_HEAP
// The sanitizers' runtimes have it; not every compiler ships its header.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace WBASELIB {

inline size_t HeapInUse() {
#ifdef ZORVEX_TEST_SANITIZER_HEAP
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

}  // namespace WBASELIB
