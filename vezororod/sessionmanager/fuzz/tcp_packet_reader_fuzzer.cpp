// libFuzzer target: the TCP packet reader over arbitrary streams.
#include "vezororod/sessionmanager/fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return sessionfuzz::FuzzTcpPacketReader(data, size);
}
