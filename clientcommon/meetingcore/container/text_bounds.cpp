#include "clientcommon/meetingcore/container/text_bounds.h"

#include <cstring>

#include "Client/public_zodivi/include/zodivi/iwhiteboard_file.h"

namespace meetingcore {

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

size_t DecodeUtf8Char(const unsigned char* p, size_t n, char32_t* code) {
  if (n == 0) return 0;
  const unsigned char c = p[0];
  if (c < 0x80) {
    *code = c;
    return 1;
  }
  size_t len = 0;
  char32_t min = 0;
  char32_t value = 0;
  if ((c & 0xE0) == 0xC0) {
    len = 2, min = 0x80, value = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, min = 0x800, value = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, value = c & 0x07;
  } else {
    return 0;
  }
  if (n < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if (!IsContinuation(p[i])) return 0;
    value = (value << 6) | (p[i] & 0x3F);
  }
  // Overlong forms (a second spelling of '/' or NUL), surrogates and values
  // past Unicode are not characters.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code = value;
  return len;
}

void AppendUtf8(char32_t c, std::string* out) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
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

std::string_view Utf8Prefix(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[end] is the first byte left out. When it continues a character,
  // step back to that character's lead byte and leave the character out
  // whole if it does not end by `end`. A run of stray continuation bytes
  // longer than a character is no character: it is cut where it is, rather
  // than stepping back over text that was never one character.
  size_t end = max_bytes;
  size_t back = end;
  while (back > 0 && end - back < 4 && IsContinuation(static_cast<unsigned char>(text[back]))) --back;
  if (back != end && end - back < 4) {
    const unsigned char lead = static_cast<unsigned char>(text[back]);
    const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (back + need > end) end = back;
  }
  return text.substr(0, end);
}

bool CopyUtf8Bounded(char* field, size_t capacity, std::string_view text) {
  if (field == nullptr || capacity == 0) return text.empty();
  const std::string_view prefix = Utf8Prefix(text, capacity - 1);
  std::memcpy(field, prefix.data(), prefix.size());
  field[prefix.size()] = '\0';
  return prefix.size() == text.size();
}

bool CopyWideBounded(wchar_t* field, size_t capacity, std::wstring_view text) {
  if (field == nullptr || capacity == 0) return text.empty();
  const size_t count = text.size() < capacity - 1 ? text.size() : capacity - 1;
  std::wmemcpy(field, text.data(), count);
  field[count] = L'\0';
  return count == text.size();
}

std::wstring Utf8ToWide(std::string_view text, size_t max_chars) {
  std::wstring out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0;
  while (i < text.size() && out.size() < max_chars) {
    char32_t c = 0;
    size_t length = DecodeUtf8Char(p + i, text.size() - i, &c);
    if (length == 0) {  // one invalid byte, one replacement character
      c = 0xFFFD;
      length = 1;
    }
    out += static_cast<wchar_t>(c);
    i += length;
  }
  return out;
}

std::string WideToUtf8(std::wstring_view text, size_t max_bytes) {
  std::string out;
  for (wchar_t w : text) {
    std::string one;
    AppendUtf8(static_cast<char32_t>(w), &one);
    if (out.size() + one.size() > max_bytes) break;
    out += one;
  }
  return out;
}

bool IsListableFileName(std::string_view utf8) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t chars = 0;
  for (size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    const size_t length = DecodeUtf8Char(p + i, utf8.size() - i, &c);
    if (length == 0 || c == U'/' || c < 0x20 || c == 0x7F) return false;
    if (++chars > static_cast<size_t>(WFILE_NAME_CHARS - 1)) return false;
    i += length;
  }
  return chars > 0;
}

}  // namespace meetingcore
