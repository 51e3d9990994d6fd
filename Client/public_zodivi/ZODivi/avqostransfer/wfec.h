// The systematic Reed-Solomon erasure code over GF(2^8) that protects each
// FEC group: k equal-length source frames, n - k repair frames, and any k of
// the n frames rebuild all k sources.
//
// The code is a Vandermonde code made systematic: the encoding matrix is the
// k x k identity on top (frame i < k is source frame i itself) and below it
// the rows of the n x k Vandermonde matrix on the points 0, 1, a, a^2, ...
// multiplied by the inverse of its top k x k part (a = x in the field of
// x^8 + x^4 + x^3 + x^2 + 1). Any k rows of that matrix are independent.
//
// Usage:
//   wfec_parms* code = wfec_new(k, n);            // null on bad k, n or memory
//   wfec_encode(code, sources, repair, k + 1, len);
//   ...
//   int failed = wfec_decode(code, frames, indexes, len);  // 0 = rebuilt
//   wfec_free(code);
//
// Thread safety: a code object is used by one caller at a time; different
// code objects may be used at once from different threads. The shared field
// tables are built once, by the first wfec_new of the process.
#pragma once

#include <cstddef>
#include <cstdint>

namespace avqos_transfer {

struct wfec_parms;

// A code for k source frames among n (k <= n <= 256, k <= 256); null (and a
// message on the error stream) for other values or when memory runs out.
wfec_parms* wfec_new(int k, int n);

// Writes frame `index` of the group whose k source frames are `src` into
// `dst` (`len` bytes): index < k copies source `index`; k <= index < n
// computes the repair frame. An index of n or more writes nothing.
void wfec_encode(const wfec_parms* code, const uint8_t* const* src, uint8_t* dst, int index, int len);

// Rebuilds the k source frames from k received ones. On entry position i
// holds frame index[i] (0 .. n - 1, all different); on success (0) position
// i holds source frame i for every i < k, the buffers of repair frames having
// been overwritten with rebuilt sources (index[] still names the repair frame
// at rebuilt positions). 1 on failure (a repeated or invalid index, or no
// memory); the frames may then have been reordered but not changed.
int wfec_decode(const wfec_parms* code, uint8_t** pkt, int* index, int len);

// Releases a code object; a damaged one is reported and left alone.
void wfec_free(wfec_parms* code);

// k and n of a code.
int wfec_k(const wfec_parms* code);
int wfec_n(const wfec_parms* code);

// The coefficient of source j in frame `index` (row `index` of the encoding
// matrix).
uint8_t wfec_coefficient(const wfec_parms* code, int index, int j);

namespace wfec_detail {

// The byte kernel: dst[b] = XOR over j of coeffs[j] * src[j][b], b < len.
// Every variant gives the same bytes; Best is picked once from the CPU. The
// split-table paths look the two nibbles up with pshufb; the GFNI paths
// multiply by a constant as an 8 x 8 bit matrix (gf2p8affineqb), which
// works for any field polynomial.
enum class GfKernel { kScalar, kSsse3, kAvx2, kGfniAvx2, kGfniAvx512, kBest };
bool GfKernelSupported(GfKernel kernel);
void GfDotProduct(GfKernel kernel, uint8_t* dst, const uint8_t* const* src, const uint8_t* coeffs, int count,
                  int len);
// The product of two field elements, by the definition (no tables).
uint8_t GfMulSlow(uint8_t a, uint8_t b);
// Field tables (built by the first wfec_new or by this call).
uint8_t GfMul(uint8_t a, uint8_t b);
// Allocates through the module's failure hook (below); null, with a line on
// the error stream, when memory runs out. Release with std::free. The FEC
// encoder and decoder take their frame buffers from here too.
void* Allocate(size_t size, const char* label);
// Makes the allocation number `nth` from now (1 = the next one) of this
// module fail, so tests reach the paths that handle it; 0 switches it off.
void FailAllocationForTest(int nth);

}  // namespace wfec_detail

}  // namespace avqos_transfer
