#include <cstddef>
#include <cstdint>

#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/fuzz/host_fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vnchostfuzz::FuzzHostInput(data, size);
}
