// Fuzz entry of the host's RFB input: what a viewer sends after a scripted
// handshake, cut into chunks at places the input chooses (its first byte
// seeds the cuts), fed to the host's connection as the framing would.
// There is no X display behind the desktop, so nothing is injected.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vnchostfuzz {

int FuzzHostInput(const uint8_t* data, size_t size);

}  // namespace vnchostfuzz
