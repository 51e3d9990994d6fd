// libFuzzer target: see avqos_fuzz_entries.h for the input's form.
#include "Client/public_zodivi/ZODivi/avqostransfer/fuzz/avqos_fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return avqosfuzz::FuzzClientR(data, size); }
