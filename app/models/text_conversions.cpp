/*
 * Copies text between UTF-8 strings, wide strings and fixed arrays. Apart from stringToUtf8, which
 * copies the bytes unchecked, the functions decode the whole text before they write to the target,
 * so a refusal leaves it as it was. The array readers look for the terminating zero and pass the
 * text before it to the string functions. The array writers check first, then copy what fits and
 * zero the rest.
 */
#include "app/models/text_conversions.h"

#include <algorithm>
#include <cstring>

#include "app/models/models_log.h"
#include "clientcommon/meetingcore/container/text_bounds.h"

namespace zvmodels {

namespace {

// A wide character is a Unicode scalar value: no surrogate, nothing past
// U+10FFFF (wchar_t is signed, so negative values are refused too).
bool IsScalar(wchar_t c) {
  const auto v = static_cast<uint32_t>(c);
  return v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF);
}

}  // namespace

bool isValidUtf8(std::string_view utf8) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t left = utf8.size();
  while (left > 0) {
    if (*p < 0x80) {  // the common case, without the decoder's call
      ++p;
      --left;
      continue;
    }
    char32_t code = 0;
    // n is the number of bytes the character takes, and zero marks a bad sequence. left tells the
    // decoder where the text ends.
    const size_t n = meetingcore::DecodeUtf8Char(p, left, &code);
    if (n == 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

bool utf8ToMutableString(std::string_view utf8, std::string* text) {
  if (text == nullptr) return false;
  // Skipped text still returns true, so a caller that has to know whether the text was replaced
  // must check it separately.
  if (!utf8.empty() && isValidUtf8(utf8)) text->assign(utf8);
  return true;
}

bool stringToUtf8(const std::string* text, std::string* utf8) {
  if (text == nullptr || utf8 == nullptr) return false;
  *utf8 = *text;
  return true;
}

bool wideToMutableString(std::wstring_view wide, std::string* text) {
  // Empty input gives false here, whereas utf8ToMutableString gives true for it.
  if (text == nullptr || wide.empty()) return false;
  // Built apart from the target, so that a bad character late in the text leaves *text unchanged.
  std::string out;
  out.reserve(wide.size());
  for (wchar_t c : wide) {
    if (!IsScalar(c)) return false;
    meetingcore::AppendUtf8(static_cast<char32_t>(c), &out);
  }
  *text = std::move(out);
  return true;
}

std::wstring utf8ToWide(std::string_view utf8, bool* ok) {
  std::wstring out;
  // A character takes at least one byte, so this is room enough for any input.
  out.reserve(utf8.size());
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t left = utf8.size();
  while (left > 0) {
    char32_t code = 0;
    const size_t n = meetingcore::DecodeUtf8Char(p, left, &code);
    if (n == 0) {
      if (ok != nullptr) *ok = false;
      // Characters decoded so far are dropped. An empty result can also mean empty input; only ok
      // tells the two apart.
      return {};
    }
    out.push_back(static_cast<wchar_t>(code));
    p += n;
    left -= n;
  }
  if (ok != nullptr) *ok = true;
  return out;
}

FixedCopy stringToUtf8Buffer(const std::string* text, char* field, size_t capacity) {
  // A capacity of zero has to be caught here, since capacity - 1 below would wrap round to a huge
  // size.
  if (text == nullptr || field == nullptr || capacity == 0) return FixedCopy::kRefused;
  if (!isValidUtf8(*text)) return FixedCopy::kRefused;
  // Room for the terminator always; a cut falls before the character that
  // no longer fits, never inside it.
  const std::string_view kept = meetingcore::Utf8Prefix(*text, capacity - 1);
  std::memcpy(field, kept.data(), kept.size());
  // "abc" in a field of 8 gives three bytes and five zeros. At least one zero is written, as kept
  // is never longer than capacity - 1.
  std::memset(field + kept.size(), 0, capacity - kept.size());
  return kept.size() == text->size() ? FixedCopy::kCopied : FixedCopy::kTruncated;
}

FixedCopy stringToWideBuffer(const std::string* text, wchar_t* field, size_t capacity) {
  if (text == nullptr || field == nullptr || capacity == 0) return FixedCopy::kRefused;
  bool ok = false;
  const std::wstring wide = utf8ToWide(*text, &ok);
  if (!ok) return FixedCopy::kRefused;
  // One element is one character, so cutting by count cannot split any: ten characters in a field
  // of 8 keep seven.
  const size_t kept = std::min(wide.size(), capacity - 1);
  std::copy_n(wide.data(), kept, field);
  std::fill(field + kept, field + capacity, L'\0');
  return kept == wide.size() ? FixedCopy::kCopied : FixedCopy::kTruncated;
}

bool utf8BufferToMutableString(const char* field, size_t capacity, std::string* text) {
  if (field == nullptr || text == nullptr) return false;
  const char* end = static_cast<const char*>(std::memchr(field, 0, capacity));
  if (end == nullptr) {
    ModelsLog("refused a text field of %zu bytes without its terminating zero", capacity);
    return false;
  }
  // A field that starts with zero gives an empty view: the text stays and the result is true. The
  // wide reader returns false for the same case.
  return utf8ToMutableString(std::string_view(field, static_cast<size_t>(end - field)), text);
}

bool wideBufferToMutableString(const wchar_t* field, size_t capacity, std::string* text) {
  if (field == nullptr || text == nullptr) return false;
  const wchar_t* end = std::find(field, field + capacity, L'\0');
  if (end == field + capacity) {
    ModelsLog("refused a wide text field of %zu characters without its terminating zero", capacity);
    return false;
  }
  return wideToMutableString(std::wstring_view(field, static_cast<size_t>(end - field)), text);
}

}  // namespace zvmodels
