// Decimal numbers on the tools' command lines. The whole text must be a
// number within [low, high]: trailing characters, an empty text or a value
// out of range are refused, so a typo stops the tool with its usage line
// instead of silently becoming 0 or wrapping around.
#pragma once

#include <cerrno>
#include <cstdlib>

namespace zorvextools {

template <typename T>
bool ParseNumber(const char* text, long low, long high, T* out) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || value < low || value > high) return false;
  *out = static_cast<T>(value);
  return true;
}

}  // namespace zorvextools
