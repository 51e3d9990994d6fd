// Copies of texts into fields of fixed size that never overrun the field and
// never cut a character in half: UTF-8 is cut before the first byte of the
// character that no longer fits, wide text after a whole character. Used
// wherever a name or an address from a user, a server or a device lands in a
// fixed buffer (file display names, server names and address links, proxy
// hosts, device names).
//
// Thread safety: plain functions, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace meetingcore {

// The longest prefix of `text` of at most `max_bytes` bytes that ends on a
// UTF-8 character boundary.
std::string_view Utf8Prefix(std::string_view text, size_t max_bytes);
// Writes that prefix for a field of `capacity` bytes (terminator included)
// and answers whether the whole text fitted. A capacity of 0 writes nothing.
bool CopyUtf8Bounded(char* field, size_t capacity, std::string_view text);
// Wide text (one wchar_t a character) into a field of `capacity` characters.
bool CopyWideBounded(wchar_t* field, size_t capacity, std::wstring_view text);

// One UTF-8 character at `p` with `n` bytes left: its length in bytes, the
// scalar value in `code`; 0 for a stray, cut-short, overlong or surrogate
// sequence or a value past U+10FFFF.
size_t DecodeUtf8Char(const unsigned char* p, size_t n, char32_t* code);
// Appends the UTF-8 of `code`; a value that is no Unicode scalar value is
// written as U+FFFD.
void AppendUtf8(char32_t code, std::string* out);

// UTF-8 to wide text and back; a malformed byte becomes U+FFFD. The result
// holds at most `max_chars` characters / `max_bytes` bytes, cut as above.
std::wstring Utf8ToWide(std::string_view text, size_t max_chars = std::wstring::npos);
std::string WideToUtf8(std::wstring_view text, size_t max_bytes = std::string::npos);

// Whether the room's file list holds `utf8` as a display name exactly as it
// was typed: valid UTF-8, not empty, no more characters than a file
// record's name field holds (WFILE_NAME_CHARS - 1), no "/" (a name is never
// a path, "../../x" included) and no control character (a zero would cut
// it short). The client asks before it sends a rename, the service before
// it stores one, so neither takes a name the other would refuse.
bool IsListableFileName(std::string_view utf8);

}  // namespace meetingcore
