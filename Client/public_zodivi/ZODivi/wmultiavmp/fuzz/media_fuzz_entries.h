// Entry functions of the media transport's fuzz targets: the V0 packet
// reader, the TLV message reader (two messages in a row through one packet
// object, as a media session reads them) and the control-command reader.
// Each checks what its reader promises and aborts when a promise breaks.
// The libFuzzer targets call them, and so does a plain test over a fixed
// corpus.
//
// Thread safety: any thread; no shared state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mediafuzz {

int FuzzV0Packet(const uint8_t* data, size_t size);
// Input: a split byte, then the bytes; the first (split % size) bytes are
// one message and the rest a second one.
int FuzzTlvMessages(const uint8_t* data, size_t size);
int FuzzControlCommand(const uint8_t* data, size_t size);

}  // namespace mediafuzz
