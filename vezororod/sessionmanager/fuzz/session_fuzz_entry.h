// Entry function of the fuzz target for a session's receive path.
//
// One connected session (TCP or UDP, any type and security) takes arbitrary
// received bytes, interleaved with its owner's sends, and after every step
// is checked for what it promises: every queued event's data lies inside
// the buffer or socket event that holds it and can be freed, the ack buffer's
// counters agree (unwritten packets never more than the packets held, byte
// count never negative), and nothing is read or written outside the bytes
// given. A broken promise aborts with a message. The libFuzzer target calls
// it, and so does a plain test over a fixed corpus.
//
// Thread safety: one call at a time per process (calls share the layer's
// globals and a buffer pool).
#pragma once

#include <cstddef>
#include <cstdint>

namespace sessionfuzz {

// Input: a flag byte (bits 0-1 session type mod 3, bits 2-3 security type
// mod 3, bit 4 UDP instead of TCP, bit 5 the owner sends a short message
// after every step), then chunks of one length byte followed by up to that
// many bytes, each delivered as one TCP data event or one datagram.
int FuzzSessionInput(const uint8_t* data, size_t size);

}  // namespace sessionfuzz
