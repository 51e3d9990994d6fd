// Entry of the XML frame fuzz target: one received session payload through
// the frame decoder.
//
// Checks what the codec promises: an unwrapped text is NUL-terminated and
// at most 65535 bytes, packing it again and unwrapping gives the same text,
// and a frame parses into a command only when it unwraps. A broken promise
// aborts. The libFuzzer target and the corpus test both call it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xmlframefuzz {

int FuzzXmlFrame(const uint8_t* data, size_t size);

}  // namespace xmlframefuzz
