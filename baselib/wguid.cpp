/*
 * Makes ids from random bytes and converts them to and from braced hexadecimal text. The two
 * writers print the same format, one per character width. Both readers check pointers and length,
 * then reach ParseGuidText, which relies on that length for its fixed indexes and fills a local
 * copy, so a failed read leaves the caller's id alone.
 */
#include "baselib/wguid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cwchar>

#include "baselib/wstring_convert.h"

namespace WBASELIB {
namespace {

// Positions of the four dashes in the text form; braces are at 0 and 37.
bool IsDashPosition(int i) { return i == 9 || i == 14 || i == 19 || i == 24; }

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Reads `digits` hexadecimal characters at text[*pos], advancing *pos.
bool ReadHex(const wchar_t* text, int* pos, int digits, uint32_t* out) {
  uint32_t v = 0;
  for (int i = 0; i < digits; ++i) {
    int h = HexValue(text[*pos]);
    if (h < 0) return false;
    // Each digit shifts the earlier ones up four bits: "1aF" gives 0x1, 0x1A, 0x1AF. Eight digits
    // just fit.
    v = (v << 4) | static_cast<uint32_t>(h);
    ++*pos;
  }
  *out = v;
  return true;
}

// Strict reader of the 38-character text form. Unlike a scanf format, it
// takes no blanks, signs or "0x" inside the fields.
bool ParseGuidText(const wchar_t* text, _GUID* out) {
  if (text[0] != L'{' || text[kGuidTextLength - 1] != L'}') return false;
  // A dash must stand at each dash position and nowhere else, so the reads below can step over
  // dashes unchecked.
  for (int i = 1; i < kGuidTextLength - 1; ++i) {
    if (IsDashPosition(i) != (text[i] == L'-')) return false;
  }
  _GUID g{};
  int pos = 1;
  uint32_t v = 0;
  if (!ReadHex(text, &pos, 8, &v)) return false;
  g.Data1 = v;
  // Eight digits from index 1 leave pos at 9, the first dash; the later skips are at 14, 19 and
  // 24.
  ++pos;
  if (!ReadHex(text, &pos, 4, &v)) return false;
  g.Data2 = static_cast<uint16_t>(v);
  ++pos;
  if (!ReadHex(text, &pos, 4, &v)) return false;
  g.Data3 = static_cast<uint16_t>(v);
  ++pos;
  for (int i = 0; i < 8; ++i) {
    if (i == 2) ++pos;  // the dash between Data4's second and third byte
    if (!ReadHex(text, &pos, 2, &v)) return false;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  *out = g;
  return true;
}

}  // namespace

HRESULT CoCreateGuid(_GUID* guid) {
  if (guid == nullptr) return E_POINTER;
  uint8_t bytes[sizeof(_GUID)];
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked, so each pass continues after those already
  // received.
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return E_FAIL;
    }
    got += static_cast<size_t>(n);
  }
  std::memcpy(guid, bytes, sizeof bytes);
  return S_OK;
}

int StringFromGUID2(const _GUID& g, char* buffer, int size) {
  // The terminator needs room too, so 39 is the smallest size accepted.
  if (buffer == nullptr || size <= kGuidTextLength) return 0;
  return std::snprintf(buffer, static_cast<size_t>(size),
                       "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.Data1, g.Data2,
                       g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                       g.Data4[5], g.Data4[6], g.Data4[7]);
}

int StringFromGUID2(const _GUID& g, wchar_t* buffer, int size) {
  if (buffer == nullptr || size <= kGuidTextLength) return 0;
  return std::swprintf(buffer, static_cast<size_t>(size),
                       L"{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.Data1, g.Data2,
                       g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                       g.Data4[5], g.Data4[6], g.Data4[7]);
}

HRESULT GUIDFromString(const wchar_t* text, _GUID* guid) {
  if (text == nullptr || guid == nullptr) return E_INVALIDARG;
  // Looking at most one character past 38 is enough to reject longer text.
  if (::wcsnlen(text, kGuidTextLength + 1) != static_cast<size_t>(kGuidTextLength)) return S_FALSE;
  return ParseGuidText(text, guid) ? S_OK : S_FALSE;
}

HRESULT GUIDFromString(wchar_t* text, _GUID* guid) {
  if (text == nullptr || guid == nullptr) return E_INVALIDARG;
  if (::wcsnlen(text, kGuidTextLength + 1) != static_cast<size_t>(kGuidTextLength)) return S_FALSE;
  // Text of the wrong length stays untouched, but 38 characters that fail to parse are still
  // lower-cased.
  _wcslwr(text);
  // The cast selects the const overload; without it this function would call itself.
  return GUIDFromString(static_cast<const wchar_t*>(text), guid);
}

}  // namespace WBASELIB
