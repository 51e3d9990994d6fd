#include "clientcommon/meetingcore/room/room_text.h"

#include <cstdint>
#include <cstring>

#include "clientcommon/meetingcore/container/text_bounds.h"

namespace roomtext {

namespace {

size_t Decode(const unsigned char* p, size_t n, uint32_t* code) {
  char32_t c = 0;
  const size_t len = meetingcore::DecodeUtf8Char(p, n, &c);
  *code = static_cast<uint32_t>(c);
  return len;
}

void Encode(uint32_t code, std::string* out) { meetingcore::AppendUtf8(static_cast<char32_t>(code), out); }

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
