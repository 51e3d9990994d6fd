// libFuzzer target: the media transport's control command reader.
#include "Client/public_zodivi/ZODivi/wmultiavmp/fuzz/media_fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return mediafuzz::FuzzControlCommand(data, size); }
