// Entry function of the KCP engine's fuzz target.
//
// Drives one control block with arbitrary datagrams, interleaved with its
// own sends, clock steps and receives, and checks after every step what the
// engine promises: list counts and byte counts that match the lists, lists
// bounded by their windows, pending acknowledgements bounded, ordered
// buffers, a sane time-out and no datagram over the mtu. A broken promise
// aborts with a message. The libFuzzer target calls it, and so does a plain
// test over a fixed corpus.
//
// Thread safety: any thread; calls share nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sessionfuzz {

// Input: a flag byte (bit 0 stream mode, bit 1 the sessions' tuning instead
// of the defaults, bit 2 a receive window of 4), then operations, each an op
// byte and its arguments:
//   op % 4 == 0: a raw datagram: one length byte, then up to that many bytes;
//   op % 4 == 1: a segment added to the pending datagram: command selector,
//                frg, wnd (2), ts offset (2), sn offset (1), una offset (1),
//                declared length (2), then as many data bytes as op / 4 says,
//                with conv, sn, ts and una placed near the block's own
//                numbers so that most segments are taken in;
//   op % 4 == 2: the pending datagram goes in;
//   op % 4 == 3: the clock advances by one byte's worth of ms, the block
//                sends a message of one byte's length and takes what it can.
int FuzzKcpInput(const uint8_t* data, size_t size);

}  // namespace sessionfuzz
