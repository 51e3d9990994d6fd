// Text conversion between code pages, and case folding.
//
// Wide text is wchar_t, 32 bits a character (UTF-32 in memory order). The
// narrow code page of the system is GB2312; protocol text is UTF-8, and the
// 16-bit form handed to authentication is UTF-16LE without a byte-order mark.
// Every converter writes a terminated result or nothing: a result that would
// not leave room for its terminator (one code unit of the target) is refused
// with 0 and an all-zero output, exactly like a result that does not fit at
// all. So a buffer of N units holds at most N - 1 units of text.
//
// Thread safety: every function may be called from any thread; each call
// opens its own converter.
#pragma once

#include <cstdint>

namespace WBASELIB {

// Converts `input_bytes` bytes of `input` from the code page `from` to `to`
// (iconv names) into `output`, `output_bytes` bytes long. Returns the number
// of bytes written, excluding the terminator, whose width (1, 2 or 4 bytes)
// follows from the target's name. 0 when a pointer is null, a code page is
// unknown, the input does not convert (the line "iconv failed: <reason>" then
// goes to the standard error stream) or the result and its terminator do not
// fit; the output is then all zero bytes.
int StringConvert(const char* from, const char* to, const char* input, int input_bytes,
                  char* output, int output_bytes);

// Wrappers over terminated input. Each returns 1, writing an empty result
// when there is room for one, when the input is empty; 0 on failure; else the
// count of output units (bytes, wide characters or 16-bit units) written.
//
// Wide text to plain ASCII (other characters fail).
int ConvertUnicodeToAnsi(const wchar_t* input, char* output, int output_bytes);
// GB2312 text to wide text.
int ConvertAnsiToUnicode(const char* input, wchar_t* output, int output_chars);
int ConvertUtf8ToUnicode(const char* input, wchar_t* output, int output_chars);
int ConvertUnicodeToUtf8(const wchar_t* input, char* output, int output_bytes);
// UTF-8 text to GB2312.
int ConvertUtf8ToAnsi(const char* input, char* output, int output_bytes);
// ASCII text to UTF-8 (bytes above 127 fail).
int ConvertAnsiToUtf8(const char* input, char* output, int output_bytes);
// ASCII text to UTF-16LE units, no byte-order mark.
int ConvertAnsiToUnicode16(const char* input, uint16_t* output, int output_units);

// In-place case folding of ASCII letters; null gives null.
char* _strupr(char* text);
char* _strlwr(char* text);
// Lower-cases a wide text in place when all of it is ASCII; text with any
// other character is left unchanged. Null gives null.
wchar_t* _wcslwr(wchar_t* text);

// 16-bit units before the terminator; 0 for null.
uint32_t u16strlen(const uint16_t* text);

}  // namespace WBASELIB
