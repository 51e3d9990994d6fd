// libFuzzer target: a session's receive path over arbitrary bytes.
#include "vezororod/sessionmanager/fuzz/session_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return sessionfuzz::FuzzSessionInput(data, size);
}
