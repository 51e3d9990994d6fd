// Entry of the room command fuzz target: one received session payload
// through the frame decoder and the command reader, with a callback that
// checks what the reader promises for the room's running commands (texts
// within their bounds, face names terminated, poll items never empty,
// layouts only when a state was read). A broken promise aborts. The
// libFuzzer target and the corpus test both call it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace roomopsfuzz {

int FuzzRoomCommand(const uint8_t* data, size_t size);

}  // namespace roomopsfuzz
