// The Win32-shaped geometry records that cross the core: points, rectangles
// and sizes in signed 32-bit coordinates. Plain records; every field starts
// at 0, and brace initialisation in field order still works.
#pragma once

#include <cstdint>

struct tagPOINT {
  int32_t x = 0;
  int32_t y = 0;
};
inline bool operator==(const tagPOINT& a, const tagPOINT& b) { return a.x == b.x && a.y == b.y; }

struct tagRECT {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};
inline bool operator==(const tagRECT& a, const tagRECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

struct tagSIZE {
  int32_t cx = 0;
  int32_t cy = 0;
};
