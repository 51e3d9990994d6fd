/*
 * Computes a 16-byte MD4 digest over a message that may arrive in pieces. Update compresses each
 * full 64-byte block into the chaining state and keeps the remainder in the context's buffer;
 * Final pads by calling Update itself. The bit count serves both as the message length and as the
 * fill position of the buffer, so the two cannot drift apart.
 */
#include "vezororod/wnetwork/md4.h"

#include <cstring>

namespace {

// `n` must lie in 1 to 31, since a shift by 32 is undefined; the tables below use 3 to 19.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
// Picks the bit of y where x has a 1 and the bit of z where x has a 0.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
// Each result bit is the majority of the three input bits.
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }

// Building the word from single bytes gives the same value on any host byte order and needs no
// alignment.
inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

void AddBits(librad_MD4_CTX* ctx, size_t bytes) {
  // The bit count is a 64-bit value kept as two words; it wraps like the
  // length field of the padding does.
  uint64_t bits = (uint64_t(ctx->count[1]) << 32) | ctx->count[0];
  // One byte added to the count words {0xFFFFFFF8, 0} gives {0, 1}: the carry moves into the high
  // word.
  bits += uint64_t(bytes) << 3;
  ctx->count[0] = uint32_t(bits);
  ctx->count[1] = uint32_t(bits >> 32);
}

}  // namespace

void MD4Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLe32(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

  static constexpr int kS1[4] = {3, 7, 11, 19};
  // Each step puts its new value in b and moves the others along, so one loop body serves all
  // sixteen steps.
  for (int i = 0; i < 16; ++i) {
    uint32_t t = a + F(b, c, d) + x[i];
    a = d;
    d = c;
    c = b;
    b = Rotl(t, kS1[i % 4]);
  }
  static constexpr int kS2[4] = {3, 5, 9, 13};
  for (int i = 0; i < 16; ++i) {
    int k = (i % 4) * 4 + i / 4;  // 0, 4, 8, 12, 1, 5, ...
    uint32_t t = a + G(b, c, d) + x[k] + 0x5A827999u;
    a = d;
    d = c;
    c = b;
    b = Rotl(t, kS2[i % 4]);
  }
  static constexpr int kS3[4] = {3, 9, 11, 15};
  static constexpr int kOrder3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  for (int i = 0; i < 16; ++i) {
    uint32_t t = a + H(b, c, d) + x[kOrder3[i]] + 0x6ED9EBA1u;
    a = d;
    d = c;
    c = b;
    b = Rotl(t, kS3[i % 4]);
  }
  // Adding the incoming state keeps the steps from simply being run backwards.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void librad_MD4Init(librad_MD4_CTX* ctx) {
  ctx->state[0] = 0x67452301u;
  ctx->state[1] = 0xEFCDAB89u;
  ctx->state[2] = 0x98BADCFEu;
  ctx->state[3] = 0x10325476u;
  ctx->count[0] = ctx->count[1] = 0;
  std::memset(ctx->buffer, 0, sizeof ctx->buffer);
}

void librad_MD4Update(librad_MD4_CTX* ctx, const uint8_t* data, size_t length) {
  if (length == 0) return;
  // Must be read before AddBits, which moves the count past the new bytes.
  size_t have = (ctx->count[0] >> 3) & 63;
  AddBits(ctx, length);
  if (have > 0) {
    // With 60 bytes held and 10 arriving, 4 complete the block and 6 end up in the buffer.
    size_t take = 64 - have;
    if (length < take) {
      std::memcpy(ctx->buffer + have, data, length);
      return;
    }
    std::memcpy(ctx->buffer + have, data, take);
    MD4Transform(ctx->state, ctx->buffer);
    data += take;
    length -= take;
  }
  while (length >= 64) {
    MD4Transform(ctx->state, data);
    data += 64;
    length -= 64;
  }
  if (length > 0) std::memcpy(ctx->buffer, data, length);
}

void librad_MD4Final(uint8_t digest[16], librad_MD4_CTX* ctx) {
  // The length is saved first because the padding calls below also advance the count.
  uint8_t length_le[8];
  StoreLe32(length_le, ctx->count[0]);
  StoreLe32(length_le + 4, ctx->count[1]);
  size_t have = (ctx->count[0] >> 3) & 63;
  // One 0x80 byte, zeros up to 56 modulo 64, then the bit length; a second
  // block when fewer than 8 bytes are left after the 0x80.
  static const uint8_t kPadding[64] = {0x80};
  // 55 bytes held need 1 byte of padding, while 56 need 64; with the 8 length bytes both end on a
  // block boundary.
  size_t pad = have < 56 ? 56 - have : 120 - have;
  librad_MD4Update(ctx, kPadding, pad);
  librad_MD4Update(ctx, length_le, 8);
  for (int i = 0; i < 4; ++i) StoreLe32(digest + 4 * i, ctx->state[i]);
  std::memset(ctx, 0, sizeof *ctx);
}
