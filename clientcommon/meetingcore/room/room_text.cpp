#include "clientcommon/meetingcore/room/room_text.h"

#include <cstdint>
#include <cstring>

namespace roomtext {

namespace {

// Decodes one character at `p` (n bytes left); 0 when invalid. `code`
// receives the scalar value.
size_t Decode(const unsigned char* p, size_t n, uint32_t* code) {
  const unsigned char c = p[0];
  if (c < 0x80) {
    *code = c;
    return 1;
  }
  size_t len = 0;
  uint32_t min = 0;
  if ((c & 0xE0) == 0xC0) {
    len = 2, min = 0x80, *code = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, min = 0x800, *code = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, *code = c & 0x07;
  } else {
    return 0;
  }
  if (n < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    *code = (*code << 6) | (p[i] & 0x3F);
  }
  if (*code < min || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF)) return 0;
  return len;
}

void Encode(uint32_t code, std::string* out) {
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

}  // namespace

std::optional<std::wstring> WideFromUtf8(const char* text, size_t max_chars) {
  if (!text) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  size_t n = std::strlen(text);
  std::wstring out;
  while (n > 0) {
    uint32_t code = 0;
    const size_t len = Decode(p, n, &code);
    if (len == 0 || out.size() == max_chars) return std::nullopt;
    out.push_back(static_cast<wchar_t>(code));
    p += len;
    n -= len;
  }
  return out;
}

std::string Utf8FromWide(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) Encode(static_cast<uint32_t>(c), &out);
  return out;
}

std::string Bounded(const char* text, size_t max_bytes) {
  std::string out;
  if (!text) return out;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  size_t n = std::strlen(text);
  // The common case: valid text that fits is copied as it is.
  if (n <= max_bytes) {
    size_t at = 0;
    uint32_t code = 0;
    while (at < n) {
      const size_t len = Decode(p + at, n - at, &code);
      if (len == 0) break;
      at += len;
    }
    if (at == n) return std::string(text, n);
  }
  while (n > 0) {
    uint32_t code = 0;
    size_t len = Decode(p, n, &code);
    std::string piece;
    if (len == 0) {
      len = 1;
      code = 0xFFFD;
    }
    Encode(code, &piece);
    if (out.size() + piece.size() > max_bytes) break;
    out += piece;
    p += len;
    n -= len;
  }
  return out;
}

}  // namespace roomtext
