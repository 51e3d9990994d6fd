// Entry function of the received-video fuzz target.
//
// It drives the frame-header reader and the render buffer behind it with
// one arbitrary input and checks what they promise (a header read only
// from a frame with a payload, fields within their bits, read back as
// written; every queued frame handed out whole or given back to the pool);
// a broken promise aborts with a message. The libFuzzer target calls it,
// and so does a plain test over a fixed corpus.
//
// Thread safety: one call at a time per process.
#pragma once

#include <cstddef>
#include <cstdint>

namespace codecrenderfuzz {

// Input: records of an operation byte and its bytes. Operation % 3 == 0: a
// frame (a length byte, then that many bytes, fewer when the input ends) is
// read as a header and pushed; 1: the test clock moves by the next byte
// times 16 ms and a frame is taken; 2: the shared clock is set to the next
// two bytes (or dropped when they are 0).
int FuzzFrameHeaders(const uint8_t* data, size_t size);

}  // namespace codecrenderfuzz
