// Class, interface and object ids (_GUID) and their text form.
//
// A _GUID is 16 bytes: a 32-bit, two 16-bit fields and 8 bytes, in that
// order. Ids are equal when all 16 bytes are equal, compared in one go, never
// field by field. The text form is "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"
// in lower-case hexadecimal, 38 characters; Data4's bytes follow in order.
// CoCreateGuid draws all 16 bytes from the system's random source.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <cstring>

#include "baselib/wbasetype.h"

struct _GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(_GUID) == 16, "a GUID is 16 bytes");

inline bool operator==(const _GUID& a, const _GUID& b) { return std::memcmp(&a, &b, sizeof(_GUID)) == 0; }
inline bool operator!=(const _GUID& a, const _GUID& b) { return !(a == b); }

typedef _GUID GUID;

namespace WBASELIB {

// Characters of the text form, without the terminator.
constexpr int kGuidTextLength = 38;

// Fills `guid` with 16 random bytes. 0x80004003 (E_POINTER) for null,
// 0x80004005 (E_FAIL) when the random source fails (the GUID is then left
// unchanged), else 0.
HRESULT CoCreateGuid(_GUID* guid);

// Writes the text form with its terminator and returns 38; 0 and nothing
// written when the buffer is null or holds 38 characters or fewer.
int StringFromGUID2(const _GUID& guid, char* buffer, int size);
int StringFromGUID2(const _GUID& guid, wchar_t* buffer, int size);

// Reads the text form (hexadecimal digits in either case).
// 0x80070057 (E_INVALIDARG) when either pointer is null; 1 (S_FALSE) when the
// text is not exactly 38 characters of the form, the GUID then unchanged;
// 0 when the GUID was read. This overload lower-cases the caller's text in
// place first, as callers of the writable form have always seen.
HRESULT GUIDFromString(wchar_t* text, _GUID* guid);
// The same without touching the text.
HRESULT GUIDFromString(const wchar_t* text, _GUID* guid);

}  // namespace WBASELIB
