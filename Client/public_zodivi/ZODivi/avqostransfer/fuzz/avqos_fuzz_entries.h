// Entry functions of the QoS layer's fuzz targets.
//
// Each takes one arbitrary input, drives a parser of network input with it
// and checks what the parser promises (views inside the bytes given, counts
// that fit, frames handed on only as whole, valid frames); a broken promise
// aborts with a message. The libFuzzer targets call them, and so does a
// plain test over a fixed corpus, so both stay built and exercised.
//
// Thread safety: one call at a time per process.
#pragma once

#include <cstddef>
#include <cstdint>

namespace avqosfuzz {

// Input: one QoS message, parsed by CAVQosMsgParser. Whatever parses is
// written again and parsed once more, and must come back the same.
int FuzzQosMessage(const uint8_t* data, size_t size);

// Input: a byte choosing the payload length (16 + byte % 985), then the
// payloads back to back (the last one may be short), each written to a
// CFrameUnPacket.
int FuzzUnpacker(const uint8_t* data, size_t size);

// Input: a byte choosing k (1-16), a byte choosing maxr (0-16, at least r)
// and NACK, a byte choosing the payload length (1-64); then records of one
// operation byte (write a frame, advance the clock, check NACKs, read the
// loss figures) each followed, for a write, by a frame of L + 2 bytes, or
// by fewer when the input ends (then written with its short length).
int FuzzDecoderInput(const uint8_t* data, size_t size);

}  // namespace avqosfuzz
