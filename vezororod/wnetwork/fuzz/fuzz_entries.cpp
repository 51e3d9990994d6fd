/*
 * Feeds arbitrary bytes to the echo reply and SOCKS5 header parsers and checks what they accept
 * against the raw input. Rejection is a normal outcome; a broken expectation aborts the process,
 * which the fuzzer reports as a crash.
 */
#include "vezororod/wnetwork/fuzz/fuzz_entries.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "vezororod/wnetwork/ping.h"
#include "vezororod/wnetwork/udp_sock.h"

namespace netfuzz {

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "fuzz: %s\n", what);
  std::abort();
}

// A copy of exactly `size` bytes, so that a read past the input is a read
// past an allocation.
std::unique_ptr<uint8_t[]> Exact(const uint8_t* data, size_t size) {
  // Empty input still gets one byte, so the parsers receive a pointer to a real allocation.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  return copy;
}

}  // namespace

int FuzzEchoReply(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> bytes = Exact(data, size);
  for (bool with_header : {true, false}) {
    uint16_t identifier = 0;
    size_t offset = 0;
    // The low four bits count 32-bit words: a first byte of 0x45 puts the ICMP part at offset 20.
    if (with_header && size > 0) offset = static_cast<size_t>(bytes[0] & 0x0F) * 4;
    // Taking the identifier from the input itself spares the fuzzer from having to guess a
    // matching one.
    if (offset + 6 <= size) std::memcpy(&identifier, bytes.get() + offset + 4, 2);
    uint32_t send_time = 0;
    const bool ok =
        WNET_NETWORK::CPing::ParseEchoReply(bytes.get(), size, with_header, identifier, &send_time);
    if (ok) {
      if (offset + WNET_NETWORK::kIcmpMinReply > size) Broken("reply shorter than its send time");
      if (bytes[offset] != 0) Broken("reply of another type");
      uint32_t expected;
      // Copied bytewise because the offset need not be aligned for a 32-bit read.
      std::memcpy(&expected, bytes.get() + offset + WNET_NETWORK::kIcmpSendTimeOffset, 4);
      if (expected != send_time) Broken("send time from the wrong place");
    }
  }
  return 0;
}

int FuzzSocks5UdpHeader(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> bytes = Exact(data, size);
  uint32_t ip = 0;
  uint16_t port = 0;
  const uint32_t length = size > 0xFFFF ? 0xFFFF : static_cast<uint32_t>(size);
  if (WNET_NETWORK::ParseSocks5UdpHeader(bytes.get(), length, &ip, &port)) {
    // Checked before the header bytes below are read.
    if (length < WNET_NETWORK::kSocks5UdpHeaderSize) Broken("header longer than the datagram");
    // Byte 2 is the fragment number and byte 3 the address type, where 1 means IPv4.
    if (bytes[3] != 1 || bytes[2] != 0) Broken("accepted a header that is not plain IPv4");
  }
  return 0;
}

}  // namespace netfuzz
