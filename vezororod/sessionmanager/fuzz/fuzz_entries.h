// Entry functions of the session layer's fuzz targets.
//
// Each takes one arbitrary input, drives a parser of network input with it
// and checks what the parser promises (no read or write outside the bytes
// given, lengths that add up, failures that stay failed); a broken promise
// aborts with a message. The libFuzzer targets call them, and so does a
// plain test over a fixed corpus, so both stay built and exercised.
//
// Thread safety: one call at a time per process (they share one buffer pool
// and the log sink is left alone).
#pragma once

#include <cstddef>
#include <cstdint>

namespace sessionfuzz {

// Input: a flag byte (bits 0-1 session type, bit 2 clear the reader from the
// callback after a data packet, bit 3 let chunk lengths switch sockets), the
// own session id (2 bytes), the version (1 byte), then chunks of one length
// byte followed by up to that many stream bytes, each delivered as one TCP
// data event to a CTcpPacketReader.
int FuzzTcpPacketReader(const uint8_t* data, size_t size);

// Input: a selector byte (how much smaller than needed the output buffer of
// the decryption is), then the payload. Runs Decrypt of every security type
// over the payload and Encrypt/Decrypt round trips.
int FuzzSessionDecrypt(const uint8_t* data, size_t size);

}  // namespace sessionfuzz
