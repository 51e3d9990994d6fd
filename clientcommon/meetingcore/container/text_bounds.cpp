#include "clientcommon/meetingcore/container/text_bounds.h"

#include <cstring>

namespace meetingcore {

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the sequence a lead byte announces; 1 for a stray byte.
size_t SequenceLength(unsigned char c) {
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) return 2;
  if ((c & 0xF0) == 0xE0) return 3;
  if ((c & 0xF8) == 0xF0) return 4;
  return 1;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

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
  size_t i = 0;
  while (i < text.size() && out.size() < max_chars) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = SequenceLength(lead);
    char32_t c = 0xFFFD;
    if (length == 1 && lead < 0x80) {
      c = lead;
    } else if (length > 1 && i + length <= text.size()) {
      char32_t value = lead & (0x7F >> length);
      bool ok = true;
      for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if (!IsContinuation(next)) {
          ok = false;
          break;
        }
        value = (value << 6) | (next & 0x3F);
      }
      if (ok) {
        c = value;
      } else {
        out += static_cast<wchar_t>(0xFFFD);
        ++i;
        continue;
      }
    } else {
      out += static_cast<wchar_t>(0xFFFD);
      ++i;
      continue;
    }
    out += static_cast<wchar_t>(c);
    i += length;
  }
  return out;
}

std::string WideToUtf8(std::wstring_view text, size_t max_bytes) {
  std::string out;
  for (wchar_t w : text) {
    char32_t c = static_cast<char32_t>(w);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    std::string one;
    AppendUtf8(one, c);
    if (out.size() + one.size() > max_bytes) break;
    out += one;
  }
  return out;
}

}  // namespace meetingcore
