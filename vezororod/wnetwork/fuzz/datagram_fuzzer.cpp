// libFuzzer target: the parsers of datagrams the socket layer receives (ICMP
// echo replies, SOCKS5 relay headers).
#include "vezororod/wnetwork/fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  netfuzz::FuzzEchoReply(data, size);
  return netfuzz::FuzzSocks5UdpHeader(data, size);
}
