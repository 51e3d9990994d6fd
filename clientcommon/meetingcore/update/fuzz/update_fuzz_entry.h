// The update reply reader under arbitrary input: the libFuzzer target and a
// fixed-corpus test share this entry.
#pragma once

#include <cstddef>
#include <cstdint>

namespace updatefuzz {

// The first byte chooses the chunk size; the rest is the reply as received.
// Aborts when the reader breaks a promise (a verdict outside 0, 2, 3, 4, a
// reply that never completes although it is whole, URLs without a reply).
int FuzzUpdateReply(const uint8_t* data, size_t size);

}  // namespace updatefuzz
