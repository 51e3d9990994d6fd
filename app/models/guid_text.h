// The text form in which the user interface carries a _GUID: eleven
// lower-case hexadecimal fields joined by ",", the 32-bit part as eight
// digits, the two 16-bit parts as four and the eight bytes as two each
// ("00000000,0000,0000,00,00,00,00,00,00,00,00" for the null GUID). File-list
// and whiteboard data objects hold their GUIDs this way.
//
// Threads: any thread; no state.
#pragma once

#include <string>

#include "baselib/wguid.h"

namespace zvmodels {

// Appends the text form of `guid` to `text`.
void appendGuidString(const _GUID& guid, std::string& text);
std::string guidString(const _GUID& guid);

// Reads the text form. False, `guid` untouched, unless the text is exactly
// eleven comma-separated fields of hexadecimal digits that fit their widths.
bool guidFromString(const std::string& text, _GUID* guid);

}  // namespace zvmodels
