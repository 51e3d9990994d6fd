// How the file and conversion adaptors read a GUID given as GUID text
// (guid_text.h): split at ",", each field an unsigned hexadecimal number
// that must fit its width (32, 16, 16, then eight 8-bit fields); fields
// that are missing stay zero. A field that is empty, is not hexadecimal or
// does not fit, or a twelfth field, refuses the whole text (logged), so a
// damaged text never addresses some other entry.
//
// Threads: any; no state.
#pragma once

#include <string_view>

#include "baselib/wguid.h"

namespace zvadaptors {

// True and `guid` filled (missing fields zero); false, `guid` zeroed.
bool GuidFromArgument(std::string_view text, _GUID* guid);

}  // namespace zvadaptors
