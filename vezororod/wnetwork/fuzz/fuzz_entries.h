// Entry functions of the socket layer's fuzz targets.
//
// Each takes one arbitrary input, drives a parser of datagram input with it
// and checks what the parser promises (no read outside the bytes given, a
// result that agrees with the bytes); a broken promise aborts with a
// message. The libFuzzer targets call them, and so does a plain test over a
// fixed corpus, so both stay built and exercised.
//
// Thread safety: one call at a time per process.
#pragma once

#include <cstddef>
#include <cstdint>

namespace netfuzz {

// Input: a datagram as an ICMP socket delivers it. Parsed as an echo reply
// with and without a leading IPv4 header, and filed by a ping service that
// has an entry for its source.
int FuzzEchoReply(const uint8_t* data, size_t size);

// Input: a datagram from a SOCKS5 UDP relay; its header is parsed.
int FuzzSocks5UdpHeader(const uint8_t* data, size_t size);

}  // namespace netfuzz
