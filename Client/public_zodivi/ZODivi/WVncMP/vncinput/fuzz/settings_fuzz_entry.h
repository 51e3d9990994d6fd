// Fuzz entry for the viewer's settings file: the bytes are the whole
// user-defaults file. It is read, migrated, turned into profiles and key
// equivalents, and every profile's values are checked against their bounds.
// Nothing is written to disk (the file lives in an anonymous memory file,
// whose folder refuses the rewrite).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vncinputfuzz {

int FuzzViewerSettings(const uint8_t* data, size_t size);

}  // namespace vncinputfuzz
