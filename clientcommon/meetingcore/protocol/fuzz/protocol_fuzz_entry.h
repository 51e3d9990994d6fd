// Entry of the command-protocol fuzz target: one received session payload
// through the frame decoder and the command reader.
//
// Checks what they promise: an unwrapped text is NUL-terminated and at most
// 65535 bytes, packing it again and unwrapping gives the same text, and the
// reader never calls more than one operation per message. A broken promise
// aborts. The libFuzzer target and the corpus test both call it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace protocolfuzz {

int FuzzConfFrame(const uint8_t* data, size_t size);

}  // namespace protocolfuzz
