// libFuzzer target: see vncview_fuzz_entries.h for the input's form.
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/fuzz/vncview_fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vncviewfuzz::FuzzViewerStream(data, size);
}
