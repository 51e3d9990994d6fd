// UTF-8 <-> UTF-16 for key characters kept in settings files and printed in
// logs. Invalid input (a lone surrogate, a broken UTF-8 sequence) becomes
// U+FFFD rather than being dropped.
#pragma once

#include <string>

namespace vncinput {

std::u16string Utf16FromUtf8(const std::string& text);
std::string Utf8FromUtf16(const std::u16string& text);

}  // namespace vncinput
