// Fuzz entry of the viewer's reader: the input is split into chunks at
// points its first bytes choose and read as the host's stream by a viewer
// connection with a memory window, past ServerInit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vncviewfuzz {

int FuzzViewerStream(const uint8_t* data, size_t size);

}  // namespace vncviewfuzz
