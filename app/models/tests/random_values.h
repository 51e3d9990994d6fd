// Seeded random values for the round-trip tests: numbers of a given width
// and UTF-8 texts of one- to four-byte characters.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace zvmodels::testing {

class RandomValues {
 public:
  explicit RandomValues(uint32_t seed) : rng_(seed) {}

  template <typename T>
  T Num() {
    if constexpr (sizeof(T) == 1) {
      return static_cast<T>(std::uniform_int_distribution<int>(0, 255)(rng_));
    } else {
      return static_cast<T>(std::uniform_int_distribution<uint64_t>()(rng_));
    }
  }
  // An unsigned value of 32 bits, widened.
  uint64_t U32() { return Num<uint32_t>(); }
  int64_t I32() { return Num<int32_t>(); }
  bool Flag() { return (rng_() & 1) != 0; }
  size_t Count(size_t max) { return std::uniform_int_distribution<size_t>(0, max)(rng_); }

  // Up to `max_chars` characters, any of the four UTF-8 lengths.
  std::string Text(size_t max_chars = 12) {
    std::string out;
    const size_t n = Count(max_chars);
    for (size_t i = 0; i < n; ++i) {
      static const uint32_t lo[] = {0x20, 0x80, 0x800, 0x10000};
      static const uint32_t hi[] = {0x7E, 0x7FF, 0xFFFD, 0x10FFFF};
      const size_t k = Count(3);
      uint32_t c = std::uniform_int_distribution<uint32_t>(lo[k], hi[k])(rng_);
      if (c >= 0xD800 && c <= 0xDFFF) c = 0x4E2D;
      Append(c, &out);
    }
    return out;
  }

 private:
  static void Append(uint32_t c, std::string* out) {
    if (c < 0x80) {
      *out += static_cast<char>(c);
    } else if (c < 0x800) {
      *out += static_cast<char>(0xC0 | (c >> 6));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *out += static_cast<char>(0xE0 | (c >> 12));
      *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (c >> 18));
      *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  std::mt19937_64 rng_;
};

}  // namespace zvmodels::testing
