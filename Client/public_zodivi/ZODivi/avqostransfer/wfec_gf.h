// GF(2^8) arithmetic of the erasure code: the field tables and the byte
// kernel that computes dst = sum of c_j * src_j.
//
// Thread safety: Get() builds the tables once (std::call_once) and hands
// out a read-only reference; the kernels are pure functions.
#pragma once

#include <cstdint>

namespace avqos_transfer::gf {

struct Tables {
  uint8_t exp[2 * 255];    // a^i, repeated once so a sum of two logs needs no reduction
  uint8_t log[256];        // log of 0 stored as 255
  uint8_t inverse[256];    // inverse of 0 stored as 0
  uint8_t mul[256][256];   // every product; any product with 0 is 0
  // Split tables of the vector kernels: for coefficient c, nib[c][0][x] =
  // c * x and nib[c][1][x] = c * (x << 4), x < 16; wide[c] holds the two
  // 16-byte tables each twice over, for 32-byte lanes.
  alignas(16) uint8_t nib[256][2][16];
  alignas(32) uint8_t wide[256][2][32];
  // For coefficient c, the bit matrix of x -> c * x in the layout of
  // gf2p8affineqb: byte 7 - i holds the input bits that make output bit i.
  uint64_t affine[256];
};

const Tables& Get();

// x modulo 255 for 0 <= x, folded without a division.
inline int Mod255(int x) {
  while (x >= 255) {
    x -= 255;
    x = (x >> 8) + (x & 255);
  }
  return x;
}

// dst[b] = XOR over j < count of coeffs[j] * src[j][b]; all zero when count
// is 0. Uses the best kernel of this CPU.
void DotProduct(uint8_t* dst, const uint8_t* const* src, const uint8_t* coeffs, int count, int len);

}  // namespace avqos_transfer::gf
