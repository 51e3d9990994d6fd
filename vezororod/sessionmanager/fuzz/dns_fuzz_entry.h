// Entry function of the DNS answer parser's fuzz target.
//
// Reads one arbitrary datagram as the answer to a fixed A query and checks
// what the parser promises: no read outside the bytes given (the datagram
// sits in a buffer of exactly its length), an address only from a record of
// RDLENGTH 4, and the same verdict with and without the TTL. A broken
// promise aborts with a message. The libFuzzer target calls it, and so does
// a plain test over a fixed corpus.
//
// Thread safety: any thread; calls share nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sessionfuzz {

// Input: a flag byte, then the datagram. With bit 0 of the flag the
// datagram's id, QDCOUNT and question are overwritten with the query's, so
// that most inputs get past the header checks to the answer records.
int FuzzDnsAnswer(const uint8_t* data, size_t size);

}  // namespace sessionfuzz
