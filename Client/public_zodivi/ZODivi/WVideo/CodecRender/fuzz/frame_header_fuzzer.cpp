// libFuzzer target: see codec_render_fuzz_entries.h for the input's form.
#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/fuzz/codec_render_fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return codecrenderfuzz::FuzzFrameHeaders(data, size);
}
