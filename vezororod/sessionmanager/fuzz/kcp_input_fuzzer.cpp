// libFuzzer target: the KCP engine's datagram input, between its own sends,
// clock steps and receives.
#include "vezororod/sessionmanager/fuzz/kcp_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return sessionfuzz::FuzzKcpInput(data, size);
}
