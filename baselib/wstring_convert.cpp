/*
 * Converts text between encodings through iconv and folds letter case in place. The fixed-encoding
 * wrappers measure their terminated input and go through ConvertTerminated, which counts in code
 * units; StringConvert takes a byte length and encoding names from its caller. Both end in
 * Convert, which works in bytes, opens a converter for that one call and keeps room for the
 * terminator. No state is shared between calls except the thread's errno, which Convert clears
 * after a failed iconv call.
 */
#include "baselib/wstring_convert.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <initializer_list>

// The wrappers pass wchar_t buffers to iconv as UTF-32LE and derive byte counts from
// sizeof(wchar_t), so another width or byte order would garble the text.
static_assert(sizeof(wchar_t) == 4, "wide text is 32 bits a character");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "wide text is converted as UTF-32LE, the memory order of this machine");

namespace WBASELIB {
namespace {

bool StartsWithNoCase(const char* text, const char* prefix) {
  return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// Width of one code unit of the named target, which is the width of its
// terminator.
size_t TerminatorBytes(const char* to) {
  // Names are matched by prefix and without regard to case: "utf-16le" gives 2 and "UCS-4BE" gives
  // 4, while "UTF-8" and "GB2312" fall through to 1.
  for (const char* p : {"UTF-32", "UTF32", "UCS-4", "UCS4", "WCHAR_T"})
    if (StartsWithNoCase(to, p)) return 4;
  for (const char* p : {"UTF-16", "UTF16", "UCS-2", "UCS2", "UNICODE"})
    if (StartsWithNoCase(to, p)) return 2;
  return 1;
}

void ReportIconvFailure(int err) {
  char text[128];
  // This form of strerror_r returns the message, which need not be stored in text, so the returned
  // pointer is what gets printed.
  const char* reason = strerror_r(err, text, sizeof text);
  std::fprintf(stderr, "iconv failed: %s\n", reason);
}

// Returns the bytes written without the terminator, or 0 on failure. The output is cleared before
// anything can fail, so a refused conversion does not leave old text behind.
int Convert(const char* from, const char* to, const char* input, size_t input_bytes, char* output,
            size_t output_bytes, size_t terminator_bytes) {
  if (from == nullptr || to == nullptr || input == nullptr || output == nullptr) return 0;
  std::memset(output, 0, output_bytes);
  if (output_bytes <= terminator_bytes) return 0;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    errno = 0;
    return 0;
  }
  // The last unit of the buffer is never handed to iconv, so the zero fill
  // always terminates the result.
  char* in = const_cast<char*>(input);
  size_t in_left = input_bytes;
  char* out = output;
  // For a UTF-16LE target and an 8-byte buffer iconv may fill 6 bytes, or three units; a fourth
  // unit makes it fail, and the whole result is refused rather than cut short.
  size_t out_left = output_bytes - terminator_bytes;
  // A result other than -1 counts irreversible conversions and is not an error.
  size_t rc = iconv(cd, &in, &in_left, &out, &out_left);
  if (rc != static_cast<size_t>(-1)) {
    // Return a stateful target to its initial shift state.
    rc = iconv(cd, nullptr, nullptr, &out, &out_left);
  }
  // Saved first, because iconv_close may change errno before the failure is reported.
  int err = errno;
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) {
    ReportIconvFailure(err);
    // iconv may have written part of the text before it stopped, so that part is wiped.
    std::memset(output, 0, output_bytes);
    errno = 0;
    return 0;
  }
  size_t written = static_cast<size_t>(out - output);
  return written > static_cast<size_t>(INT_MAX) ? 0 : static_cast<int>(written);
}

size_t UnitsToBytes(int units, size_t unit_bytes) {
  // A negative size cast straight to size_t would become an enormous buffer length.
  return units <= 0 ? 0 : static_cast<size_t>(units) * unit_bytes;
}

// Shared shape of the wrappers: empty input gives an empty result and 1.
template <typename In, typename Out>
int ConvertTerminated(const char* from, const char* to, const In* input, size_t input_units,
                      Out* output, int output_units) {
  if (input == nullptr) return 0;
  // Handled before Convert, so empty input gives 1 even when the output is null or has no room. A
  // one-unit result also returns 1, so callers cannot tell the two apart by the count.
  if (input_units == 0) {
    if (output != nullptr && output_units > 0) output[0] = 0;
    return 1;
  }
  int bytes = Convert(from, to, reinterpret_cast<const char*>(input), input_units * sizeof(In),
                      reinterpret_cast<char*>(output), UnitsToBytes(output_units, sizeof(Out)),
                      sizeof(Out));
  // Turns bytes back into units: "abc" converted to wide text is 12 bytes, so the answer is 3.
  return bytes / static_cast<int>(sizeof(Out));
}

// Null counts as length 0 here because the argument is measured before ConvertTerminated gets to
// test the pointer.
size_t NarrowLength(const char* text) { return text ? std::strlen(text) : 0; }
size_t WideLength(const wchar_t* text) { return text ? std::wcslen(text) : 0; }

}  // namespace

int StringConvert(const char* from, const char* to, const char* input, int input_bytes,
                  char* output, int output_bytes) {
  // TerminatorBytes reads the target name before Convert can check it for null, and a negative
  // length would turn huge as size_t.
  if (to == nullptr || input_bytes < 0) return 0;
  return Convert(from, to, input, static_cast<size_t>(input_bytes), output,
                 UnitsToBytes(output_bytes, 1), TerminatorBytes(to));
}

int ConvertUnicodeToAnsi(const wchar_t* input, char* output, int output_bytes) {
  return ConvertTerminated("WCHAR_T", "ASCII", input, WideLength(input), output, output_bytes);
}

int ConvertAnsiToUnicode(const char* input, wchar_t* output, int output_chars) {
  // Naming the byte order keeps iconv from putting a byte-order mark in front of the text, which
  // plain "UTF-32" may do.
  return ConvertTerminated("GB2312", "UTF-32LE", input, NarrowLength(input), output, output_chars);
}

int ConvertUtf8ToUnicode(const char* input, wchar_t* output, int output_chars) {
  return ConvertTerminated("UTF-8", "UTF-32LE", input, NarrowLength(input), output, output_chars);
}

int ConvertUnicodeToUtf8(const wchar_t* input, char* output, int output_bytes) {
  return ConvertTerminated("UTF-32LE", "UTF-8", input, WideLength(input), output, output_bytes);
}

int ConvertUtf8ToAnsi(const char* input, char* output, int output_bytes) {
  return ConvertTerminated("UTF-8", "GB2312", input, NarrowLength(input), output, output_bytes);
}

int ConvertAnsiToUtf8(const char* input, char* output, int output_bytes) {
  return ConvertTerminated("ASCII", "UTF-8", input, NarrowLength(input), output, output_bytes);
}

int ConvertAnsiToUnicode16(const char* input, uint16_t* output, int output_units) {
  // "UTF-16LE", not "UNICODE" or "UTF-16": those put a byte-order mark in
  // front, which the peers read as a character.
  return ConvertTerminated("ASCII", "UTF-16LE", input, NarrowLength(input), output, output_units);
}

char* _strupr(char* text) {
  if (text == nullptr) return nullptr;
  // The cast matters: toupper is undefined for negative values other than EOF, and bytes above 127
  // are negative where char is signed.
  for (char* p = text; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return text;
}

char* _strlwr(char* text) {
  if (text == nullptr) return nullptr;
  for (char* p = text; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return text;
}

wchar_t* _wcslwr(wchar_t* text) {
  if (text == nullptr) return nullptr;
  // The whole text is checked before the first change, so it is never left half folded. The
  // unsigned cast makes a negative wchar_t count as non-ASCII too.
  for (const wchar_t* p = text; *p; ++p) {
    if (static_cast<uint32_t>(*p) > 127u) return text;
  }
  for (wchar_t* p = text; *p; ++p) {
    if (*p >= L'A' && *p <= L'Z') *p = static_cast<wchar_t>(*p - L'A' + L'a');
  }
  return text;
}

// Counts units, not characters: a surrogate pair adds 2. wcslen cannot do this, since wchar_t is
// 32 bits wide here.
uint32_t u16strlen(const uint16_t* text) {
  if (text == nullptr) return 0;
  uint32_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace WBASELIB
