/*
 * Encrypts 8-byte blocks with DES. des_set_key expands a key by having des_main_ks derive sixteen
 * round keys and then appending them in reverse order; des_crypt runs a block through sixteen
 * rounds with whichever 32 words it is handed. The S-box and P steps are merged into tables
 * computed at compile time, so a round needs eight lookups. The packing of round keys in
 * des_main_ks and their unpacking in RoundFunction must change together.
 */
#include "vezororod/wnetwork/des.h"

#include <array>
#include <cstddef>

// Bit positions in the tables below count from 1 at the most significant bit
// of the first byte, as the standard lists them.
namespace {

constexpr uint8_t kIp[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                             62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                             57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                             61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

// No multiple of 8 occurs here, which is how the parity bits drop out. The first 28 entries form
// the half C, the last 28 the half D.
constexpr uint8_t kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                              10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                              63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                              14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// The first 24 entries pick from C (1 to 28), the last 24 from D (29 to 56), so S-boxes 1 to 4
// take their key bits from C alone.
constexpr uint8_t kPc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
                              23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
                              41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                              44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// These add up to 28, so after the last round both halves are back where they started.
constexpr uint8_t kRotations[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr uint8_t kSbox[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,
     0,  15, 7,  4, 14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3, 8,
     4,  1,  14, 8, 13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5, 0,
     15, 12, 8,  2, 4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6, 13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0, 1,  10, 6,  9, 11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,  9,  3, 2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6, 7,  12, 0,  5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3, 4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8, 15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6, 9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8, 5,  11, 12, 4,  15,
     13, 8,  11, 5, 6,  15, 0,  3,  4,  7, 2, 12, 1,  10, 14, 9,
     10, 6,  9,  0, 12, 11, 7,  13, 15, 1, 3, 14, 5,  2,  8,  4,
     3,  15, 0,  6, 10, 1,  13, 8,  9,  4, 5, 11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9, 8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3, 0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4, 5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7, 12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2, 8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9, 5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9, 7,  5,  10, 6, 1,
     13, 0,  11, 7,  4,  9, 1,  10, 14, 3,  5, 12, 2,  15, 8, 6,
     1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6, 8,  0,  5,  9, 2,
     6,  11, 13, 8,  1,  4, 10, 7,  9,  5,  0, 15, 14, 2,  3, 12},
    {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8, 10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1, 9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7, 4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

// S-box outputs already passed through P: sp[box][six input bits] is the
// 32-bit contribution of that box to the round function's result.
constexpr std::array<std::array<uint32_t, 64>, 8> MakeSpTables() {
  std::array<std::array<uint32_t, 64>, 8> sp{};
  for (int box = 0; box < 8; ++box) {
    for (int v = 0; v < 64; ++v) {
      // Outer bits choose the row, the middle four the column.
      int row = ((v >> 4) & 2) | (v & 1);
      // For v = 27 (binary 011011) the row is 1 and the column 13, so box 0 yields 5.
      int col = (v >> 1) & 15;
      uint32_t s = kSbox[box][row * 16 + col];
      // Box 0 fills the top four bits and box 7 the lowest four, the order in which P numbers its
      // input.
      uint32_t before_p = s << (28 - 4 * box);
      uint32_t after_p = 0;
      for (int i = 0; i < 32; ++i) {
        if (before_p & (0x80000000u >> (kP[i] - 1))) after_p |= 0x80000000u >> i;
      }
      sp[box][v] = after_p;
    }
  }
  return sp;
}
constexpr auto kSp = MakeSpTables();

// The first byte becomes the most significant whatever the byte order of the host; the bit
// numbering of the tables relies on this.
uint64_t Load64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

void Store64(uint8_t* p, uint64_t v) {
  for (int i = 7; i >= 0; --i) {
    p[i] = uint8_t(v);
    v >>= 8;
  }
}

// Output bit i (from the top) is input bit table[i] of an input `in_bits` wide.
template <size_t N>
uint64_t Permute(uint64_t in, int in_bits, const uint8_t (&table)[N]) {
  // Table entries must lie between 1 and in_bits, or the shift leaves its range. The result sits
  // in the low N bits.
  uint64_t out = 0;
  for (size_t i = 0; i < N; ++i) out = (out << 1) | ((in >> (in_bits - table[i])) & 1);
  return out;
}

// Undoes kIp without a second table by sending bit i back to the position it was taken from. The
// top bit returns to position kIp[0] = 58, a shift of 64 - 58 = 6.
uint64_t InverseIp(uint64_t in) {
  uint64_t out = 0;
  for (int i = 0; i < 64; ++i) {
    if ((in >> (63 - i)) & 1) out |= uint64_t(1) << (64 - kIp[i]);
  }
  return out;
}

// Expects v to fit in 28 bits; the mask removes what the left shift pushes above them.
uint32_t Rotl28(uint32_t v, int n) { return ((v << n) | (v >> (28 - n))) & 0x0FFFFFFFu; }

uint32_t RoundFunction(uint32_t r, uint32_t k0, uint32_t k1) {
  // The expansion takes overlapping six-bit windows of R, wrapping around:
  // window j covers bits 4j to 4j + 5 with bit 0 meaning bit 32.
  uint32_t rr = (r >> 1) | (r << 31);  // rotate right by one
  // Doubling the word lets the last window, bits 28 to 33, run past the end of R without a special
  // case.
  uint64_t twice = (uint64_t(rr) << 32) | rr;
  uint32_t out = 0;
  for (int j = 0; j < 8; ++j) {
    uint32_t window = uint32_t(twice >> (64 - 4 * j - 6)) & 0x3F;
    uint32_t key = j < 4 ? (k0 >> (24 - 8 * j)) & 0x3F : (k1 >> (24 - 8 * (j - 4))) & 0x3F;
    // P sends the outputs of different boxes to different bits, so OR merges them without
    // collisions.
    out |= kSp[j][window ^ key];
  }
  return out;
}

}  // namespace

int des_main_ks(uint32_t round_keys[32], const uint8_t key[8]) {
  uint64_t cd = Permute(Load64(key), 64, kPc1);  // 56 bits, parity dropped
  uint32_t c = uint32_t(cd >> 28) & 0x0FFFFFFFu;
  uint32_t d = uint32_t(cd) & 0x0FFFFFFFu;
  for (int round = 0; round < 16; ++round) {
    // The rotations accumulate: c and d carry over from one round to the next and are not reloaded
    // from the key.
    c = Rotl28(c, kRotations[round]);
    d = Rotl28(d, kRotations[round]);
    uint64_t k = Permute((uint64_t(c) << 28) | d, 56, kPc2);  // 48 bits
    uint32_t w0 = 0, w1 = 0;
    for (int j = 0; j < 4; ++j) {
      // Shifts 42 down to 24 feed w0 and 18 down to 0 feed w1, which leaves the group for the
      // lowest-numbered box in the top byte.
      w0 = (w0 << 8) | uint32_t((k >> (42 - 6 * j)) & 0x3F);
      w1 = (w1 << 8) | uint32_t((k >> (42 - 6 * (j + 4))) & 0x3F);
    }
    round_keys[2 * round] = w0;
    round_keys[2 * round + 1] = w1;
  }
  return 0;
}

int des_set_key(uint32_t schedule[64], const uint8_t key[8]) {
  des_main_ks(schedule, key);
  for (int round = 0; round < 16; ++round) {
    // The pairs are reversed, but the two words within a pair keep their order: words 30 and 31 go
    // to 32 and 33, and finally 0 and 1 go to 62 and 63.
    schedule[32 + 2 * round] = schedule[30 - 2 * round];
    schedule[33 + 2 * round] = schedule[31 - 2 * round];
  }
  return 0;
}

// Given the second half of a schedule, this undoes an encryption made with the first half, because
// the same rounds then run backwards. The input is loaded in full before the output is stored, so
// both may be the same buffer.
void des_crypt(const uint32_t round_keys[32], const uint8_t input[8], uint8_t output[8]) {
  uint64_t block = Permute(Load64(input), 64, kIp);
  uint32_t l = uint32_t(block >> 32);
  uint32_t r = uint32_t(block);
  for (int round = 0; round < 16; ++round) {
    uint32_t next = l ^ RoundFunction(r, round_keys[2 * round], round_keys[2 * round + 1]);
    l = r;
    r = next;
  }
  // The halves swap once more before the final permutation.
  Store64(output, InverseIp((uint64_t(r) << 32) | l));
}

void des_encrypt(const uint32_t schedule[64], const uint8_t input[8], uint8_t output[8]) {
  des_crypt(schedule, input, output);
}
