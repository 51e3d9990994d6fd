// libFuzzer target: payload decryption of every security type.
#include "vezororod/sessionmanager/fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return sessionfuzz::FuzzSessionDecrypt(data, size);
}
