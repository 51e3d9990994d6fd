// How the file and conversion adaptors read a GUID given as GUID text: the
// one reader of guid_text.h, exactly eleven comma-separated hexadecimal
// fields that fit their widths (32, 16, 16, then eight 8-bit fields). Any
// other text (a field missing, empty, not hexadecimal or too wide, a
// twelfth field) refuses the whole text (logged), so a damaged text never
// addresses some other entry.
//
// Threads: any; no state.
#pragma once

#include <string_view>

#include "baselib/wguid.h"

namespace zvadaptors {

// True and `guid` filled; false, `guid` zeroed.
bool GuidFromArgument(std::string_view text, _GUID* guid);

}  // namespace zvadaptors
