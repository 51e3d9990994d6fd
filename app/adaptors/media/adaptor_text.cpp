/*
 * Encodes wide text as UTF-8 and decodes UTF-8 into the fixed wide buffer by hand, one code point
 * at a time. Both directions share one scalar test and one replacement character, so surrogates
 * and values above 0x10FFFF leave either of them as U+FFFD.
 */
#include "app/adaptors/media/adaptor_text.h"

#include <cstdint>

namespace zvadaptors {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool IsScalar(uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

}  // namespace

std::string WideNameToUtf8(const wchar_t* buffer, size_t chars, size_t max_bytes) {
  std::string out;
  if (buffer == nullptr) return out;
  std::string one;
  for (size_t i = 0; i < chars && buffer[i] != L'\0'; ++i) {
    const auto c = static_cast<uint32_t>(buffer[i]);
    one.clear();
    AppendUtf8(IsScalar(c) ? static_cast<char32_t>(c) : kReplacement, &one);
    // The test counts the whole encoded character, so a cut never splits one. With a limit of 255
    // and 254 bytes written, a two-byte character would make 256, and the text ends at 254.
    if (out.size() + one.size() > max_bytes) break;
    out += one;
  }
  return out;
}

void Utf8ToComponentText(const std::string& text, wchar_t (&out)[kComponentNameChars]) {
  // This fill also supplies the terminator, since the loop below writes no further than index 254.
  for (wchar_t& c : out) c = L'\0';
  size_t n = 0;
  size_t i = 0;
  const size_t len = text.size();
  while (i < len && n + 1 < kComponentNameChars) {
    const auto b = static_cast<unsigned char>(text[i]);
    char32_t c = kReplacement;
    size_t need = 0;
    char32_t min = 0;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F, need = 1, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F, need = 2, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07, need = 3, min = 0x10000;
    } else {
      // A stray continuation byte or a lead byte from 0xF8 up keeps need at 0, so it costs one
      // byte and yields one U+FFFD.
      c = kReplacement;
    }
    size_t used = 1;
    if (need > 0) {
      bool ok = true;
      // The byte that breaks a sequence is not consumed. For E2 82 41, used ends at 2, one U+FFFD
      // is written, and 41 is decoded next as "A". The minimum catches overlong forms: C0 80
      // decodes to 0, below 0x80, and is replaced too.
      for (size_t k = 1; k <= need; ++k) {
        if (i + k >= len || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        used = k + 1;
      }
      // A broken sequence gives one U+FFFD for the bytes read so far.
      if (!ok || c < min || !IsScalar(static_cast<uint32_t>(c))) c = kReplacement;
    }
    out[n++] = static_cast<wchar_t>(c);
    i += used;
  }
}

}  // namespace zvadaptors
