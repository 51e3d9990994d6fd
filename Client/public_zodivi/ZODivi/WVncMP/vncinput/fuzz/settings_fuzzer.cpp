// libFuzzer target: see settings_fuzz_entry.h for the input's form.
#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/fuzz/settings_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vncinputfuzz::FuzzViewerSettings(data, size);
}
