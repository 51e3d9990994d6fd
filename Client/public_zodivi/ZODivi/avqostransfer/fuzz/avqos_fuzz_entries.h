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

// Input: the text of a "QosCfg.xml". What parses holds finite ratios.
int FuzzQosParamFile(const uint8_t* data, size_t size);

// Input: a byte choosing the media type and NACK, then records for a
// receiving client on a test clock: an operation byte (0 a data unit, 1 a
// QoS message, 2 time passes and the 10 ms timer runs), for 0 and 1 a
// length byte and that many bytes (fewer when the input ends), for 2 a byte
// of milliseconds. Every sample handed on and every message sent must be
// well-formed.
int FuzzClientR(const uint8_t* data, size_t size);

// Input: a byte choosing the media type and NACK, then records for a sending
// client: 0 a sample (a length byte, times 8 for video), 1 a message from
// the server (a length byte and that many bytes), 2 time passes. Every data
// unit sent must parse back with whole frames of at most 1002 bytes. Each
// run ends the client, which saves "QosCfg.xml" in the data folder: callers
// point ZORVEX_DATA_DIR at a temporary folder.
int FuzzClientS(const uint8_t* data, size_t size);

}  // namespace avqosfuzz
