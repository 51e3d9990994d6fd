// Entry of the room-reader fuzz target: one command text read as every room
// command in turn (the "id" is rewritten to each), so one input exercises
// the readers of all of them.
//
// Checks what the reader promises: texts it hands on are valid UTF-8 within
// their bounds, lists within theirs, and user ids of 0 or -1 are never
// delivered. A broken promise aborts. The libFuzzer target and the corpus
// test both call it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace roomfuzz {

int FuzzRoomReader(const uint8_t* data, size_t size);

}  // namespace roomfuzz
