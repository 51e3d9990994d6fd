// Random records for the conversion tests: texts drawn from every UTF-8
// length class (one to four bytes a character), numbers over their whole
// range. Each text comes in both forms, UTF-8 and wide, built from the same
// code points, so a test can check a wide conversion without the code under
// test.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace zvmodels::testing {

struct GenText {
  std::string utf8;
  std::wstring wide;
};

class RecordGen {
 public:
  explicit RecordGen(uint32_t seed) : random_(seed) {}

  template <typename T>
  T number() {
    std::uniform_int_distribution<int64_t> pick(0, 0xFFFFFFFF);
    return static_cast<T>(pick(random_));
  }
  uint8_t flag() { return number<uint8_t>(); }
  bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(random_) < percent; }
  size_t below(size_t limit) { return std::uniform_int_distribution<size_t>(0, limit - 1)(random_); }

  // Up to `max_chars` characters; empty about one time in eight.
  GenText text(size_t max_chars = 12) {
    GenText out;
    if (chance(12)) return out;
    const size_t count = 1 + below(max_chars);
    for (size_t i = 0; i < count; ++i) append(out, codePoint());
    return out;
  }
  // Exactly `chars` characters.
  GenText textOf(size_t chars) {
    GenText out;
    for (size_t i = 0; i < chars; ++i) append(out, codePoint());
    return out;
  }
  // At most `max_bytes` bytes of UTF-8 and `max_chars` characters.
  GenText textWithin(size_t max_bytes, size_t max_chars) {
    GenText out;
    const size_t chars = below(max_chars + 1);
    for (size_t i = 0; i < chars; ++i) {
      // Appended in place and taken back if it does not fit: copying the
      // text for each character made long texts quadratic.
      const size_t bytes = out.utf8.size();
      const size_t wide = out.wide.size();
      append(out, codePoint());
      if (out.utf8.size() > max_bytes) {
        out.utf8.resize(bytes);
        out.wide.resize(wide);
        break;
      }
    }
    return out;
  }

  static void append(GenText& text, char32_t c) {
    text.wide.push_back(static_cast<wchar_t>(c));
    if (c < 0x80) {
      text.utf8.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      text.utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
      text.utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      text.utf8.push_back(static_cast<char>(0xE0 | (c >> 12)));
      text.utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      text.utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      text.utf8.push_back(static_cast<char>(0xF0 | (c >> 18)));
      text.utf8.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      text.utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      text.utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }

 private:
  char32_t codePoint() {
    switch (below(4)) {
      case 0:
        return static_cast<char32_t>(0x20 + below(0x5F));
      case 1:
        return static_cast<char32_t>(0x80 + below(0x800 - 0x80));
      case 2: {
        char32_t c = static_cast<char32_t>(0x800 + below(0x10000 - 0x800));
        return (c >= 0xD800 && c <= 0xDFFF) ? 0x4E2D : c;  // no surrogates
      }
      default:
        return static_cast<char32_t>(0x10000 + below(0x110000 - 0x10000));
    }
  }

  std::mt19937 random_;
};

}  // namespace zvmodels::testing
