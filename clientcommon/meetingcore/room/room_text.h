// Text helpers of the room conversation: UTF-8 ↔ wide text with a length
// limit, and UTF-8 cut to a byte limit at a character boundary.
//
// Received text has already been checked as UTF-8 by the command loader;
// these helpers still check, because they are also fed from records the
// client built itself, and a half character must never reach a peer.
//
// Threads: no state; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace roomtext {

// Wide text of at most `max_chars` characters, or nothing when the text is
// not valid UTF-8 or is longer.
std::optional<std::wstring> WideFromUtf8(const char* text, size_t max_chars);
// UTF-8 of wide text; characters that are not Unicode scalar values become
// U+FFFD.
std::string Utf8FromWide(const std::wstring& text);
// At most `max_bytes` bytes of `text`, cut before the first character that
// does not fit whole; invalid sequences become U+FFFD (counted in bytes).
std::string Bounded(const char* text, size_t max_bytes);

}  // namespace roomtext
