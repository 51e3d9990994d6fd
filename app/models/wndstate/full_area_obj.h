// The full-screen area of a meeting-window state: its style and the ids of
// what is shown full screen (ids of one byte in the core's record).
//
// Threads: main thread, like the meeting window that holds it.
#pragma once

#include <cstdint>
#include <vector>

namespace zvmodels {

struct FullAreaObj {
  int32_t style = 0;
  int32_t userData = 0;
  std::vector<int32_t> idSet;

  void copy(const FullAreaObj& other) { *this = other; }
  bool isEqualTo(const FullAreaObj& other) const {
    return style == other.style && userData == other.userData && idSet == other.idSet;
  }
};

}  // namespace zvmodels
