// Text between the windows (UTF-8) and the components (wide, 32-bit
// characters) through the components' fixed buffers.
//
// Names a component reports come in a buffer of 256 wide characters and go
// to the windows as at most 255 bytes of UTF-8: a longer name is cut at the
// last whole character that fits, never inside one. Texts the windows send
// go into 256 wide characters: at most 255 and a terminator.
//
// Threads: any.
#pragma once

#include <cstddef>
#include <string>

namespace zvadaptors {

inline constexpr size_t kComponentNameChars = 256;
inline constexpr size_t kNameBytes = 255;

// The terminated wide text of `buffer` (at most `chars` characters read) as
// UTF-8 of at most `max_bytes` bytes, cut on a character boundary. Characters
// that are not Unicode scalar values become U+FFFD.
std::string WideNameToUtf8(const wchar_t* buffer, size_t chars, size_t max_bytes = kNameBytes);

// `text` into `out` (kComponentNameChars wide characters, zero-filled): at
// most kComponentNameChars - 1 characters and a terminator. Ill-formed
// UTF-8 bytes become U+FFFD.
void Utf8ToComponentText(const std::string& text, wchar_t (&out)[kComponentNameChars]);

}  // namespace zvadaptors
