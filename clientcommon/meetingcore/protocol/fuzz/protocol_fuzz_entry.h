// Entry of the command-protocol fuzz target: one received session payload
// through the frame decoder and the command reader.
//
// Checks what the reader promises: it never calls more than one operation
// per message, and what it reports is consistent (a refused login lists
// nothing). The frame codec's own promises are checked by its fuzz entry
// (clientcommon/xmlmsgcodec/fuzz). A broken promise aborts. The libFuzzer
// target and the corpus test both call it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace protocolfuzz {

int FuzzConfFrame(const uint8_t* data, size_t size);

}  // namespace protocolfuzz
