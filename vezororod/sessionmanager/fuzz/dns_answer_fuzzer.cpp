// libFuzzer target: the DNS answer parser over arbitrary datagrams.
#include "vezororod/sessionmanager/fuzz/dns_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return sessionfuzz::FuzzDnsAnswer(data, size);
}
