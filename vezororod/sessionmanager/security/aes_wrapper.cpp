/*
 * Computes AES-128 on 32-bit column words. The field arithmetic at the top yields the S-box, its
 * inverse and eight round tables during compilation, so nothing is built at run time. A key enters
 * through SetKey, ExpandKey derives the forward and the inverse schedule from it, and the block
 * methods then just read those schedules. Both directions share one shape: a key XOR, nine table
 * rounds and a last round on the plain S-box.
 */
#include "vezororod/sessionmanager/security/aes_wrapper.h"

#include <array>
#include <cstring>

namespace {

// ---- GF(2^8) with the AES polynomial x^8 + x^4 + x^3 + x + 1 --------------

constexpr uint8_t XTime(uint8_t a) { return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0x00)); }

// Shift-and-add multiplication: a doubles at each step and is XORed in where b has a bit set. For
// 0x57 times 0x13 that combines 0x57, 0xae and 0x07 into 0xfe.
constexpr uint8_t Mul(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  while (b != 0) {
    if (b & 1) product ^= a;
    a = XTime(a);
    b >>= 1;
  }
  return product;
}

constexpr uint8_t Inverse(uint8_t a) {
  // Zero has no inverse; the S-box definition maps it to itself.
  if (a == 0) return 0;
  // a^254 = a^-1 in the field.
  uint8_t result = 1;
  uint8_t base = a;
  // Square and multiply: 254 is 11111110 in binary, so the product collects a^2, a^4 and so on up
  // to a^128.
  for (int e = 254; e != 0; e >>= 1) {
    if (e & 1) result = Mul(result, base);
    base = Mul(base, base);
  }
  return result;
}

constexpr uint8_t Rotl8(uint8_t x, int n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }

constexpr std::array<uint8_t, 256> MakeSbox() {
  std::array<uint8_t, 256> box{};
  for (int i = 0; i < 256; ++i) {
    uint8_t b = Inverse(static_cast<uint8_t>(i));
    // Input 0 leaves just the constant 0x63; input 0x53 has the inverse 0xca and comes out as
    // 0xed.
    box[i] = static_cast<uint8_t>(b ^ Rotl8(b, 1) ^ Rotl8(b, 2) ^ Rotl8(b, 3) ^ Rotl8(b, 4) ^ 0x63);
  }
  return box;
}

constexpr std::array<uint8_t, 256> kSbox = MakeSbox();

constexpr std::array<uint8_t, 256> MakeInvSbox() {
  std::array<uint8_t, 256> box{};
  // kSbox is a permutation, so this fills all 256 entries once.
  for (int i = 0; i < 256; ++i) box[kSbox[i]] = static_cast<uint8_t>(i);
  return box;
}

constexpr std::array<uint8_t, 256> kInvSbox = MakeInvSbox();

// A column word holds its four bytes with row 0 in the most significant byte.
constexpr uint32_t Word(uint8_t r0, uint8_t r1, uint8_t r2, uint8_t r3) {
  return (uint32_t{r0} << 24) | (uint32_t{r1} << 16) | (uint32_t{r2} << 8) | r3;
}

// Shifting a 32-bit value by 32 is undefined, so rotation 0, which the first table of each kind
// uses, returns x directly.
constexpr uint32_t Rotr32(uint32_t x, int n) { return n == 0 ? x : (x >> n) | (x << (32 - n)); }

using Table = std::array<uint32_t, 256>;

// Te0[x]: SubBytes then MixColumns of a column holding x in row 0.
constexpr Table MakeTe(int rotate) {
  Table t{};
  for (int i = 0; i < 256; ++i) {
    uint8_t s = kSbox[i];
    t[i] = Rotr32(Word(Mul(s, 2), s, s, Mul(s, 3)), rotate);
  }
  return t;
}

// Td0[x]: InvSubBytes then InvMixColumns of a column holding x in row 0.
constexpr Table MakeTd(int rotate) {
  Table t{};
  for (int i = 0; i < 256; ++i) {
    uint8_t s = kInvSbox[i];
    t[i] = Rotr32(Word(Mul(s, 14), Mul(s, 9), Mul(s, 13), Mul(s, 11)), rotate);
  }
  return t;
}

// Table n serves the byte in row n and is table 0 rotated right by 8n bits: kTe0[0] is 0xc66363a5,
// kTe1[0] is 0xa5c66363.
constexpr Table kTe0 = MakeTe(0), kTe1 = MakeTe(8), kTe2 = MakeTe(16), kTe3 = MakeTe(24);
constexpr Table kTd0 = MakeTd(0), kTd1 = MakeTd(8), kTd2 = MakeTd(16), kTd3 = MakeTd(24);

static_assert(kSbox[0x00] == 0x63 && kSbox[0x53] == 0xed && kSbox[0xff] == 0x16);
static_assert(kInvSbox[0x63] == 0x00 && kInvSbox[0xed] == 0x53);

constexpr uint8_t kRcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};

// Assembles the word byte by byte, so neither the host's byte order nor the pointer's alignment
// matters.
inline uint32_t Load(const uint8_t* p) { return Word(p[0], p[1], p[2], p[3]); }

inline void Store(uint8_t* p, uint32_t w) {
  p[0] = static_cast<uint8_t>(w >> 24);
  p[1] = static_cast<uint8_t>(w >> 16);
  p[2] = static_cast<uint8_t>(w >> 8);
  p[3] = static_cast<uint8_t>(w);
}

inline uint8_t B0(uint32_t w) { return static_cast<uint8_t>(w >> 24); }
inline uint8_t B1(uint32_t w) { return static_cast<uint8_t>(w >> 16); }
inline uint8_t B2(uint32_t w) { return static_cast<uint8_t>(w >> 8); }
inline uint8_t B3(uint32_t w) { return static_cast<uint8_t>(w); }

inline uint32_t SubWord(uint32_t w) { return Word(kSbox[B0(w)], kSbox[B1(w)], kSbox[B2(w)], kSbox[B3(w)]); }

}  // namespace

AesWrapper::AesWrapper() {
  std::memset(m_Key, 0, sizeof m_Key);
  ExpandKey();
}

void AesWrapper::SetKey(const uint8_t* key) {
  std::memcpy(m_Key, key, kKeySize);
  ExpandKey();
}

void AesWrapper::ExpandKey() {
  for (int i = 0; i < 4; ++i) m_EncKeys[i] = Load(m_Key + 4 * i);
  for (int i = 4; i < kScheduleWords; ++i) {
    uint32_t temp = m_EncKeys[i - 1];
    // Every fourth word rotates its predecessor left by one byte, substitutes it and adds a round
    // constant. The kRcon index runs from 0 at i = 4 to 9 at i = 40.
    if (i % 4 == 0) temp = SubWord((temp << 8) | (temp >> 24)) ^ (uint32_t{kRcon[i / 4 - 1]} << 24);
    m_EncKeys[i] = m_EncKeys[i - 4] ^ temp;
  }
  // The equivalent inverse cipher runs the round keys backwards, with
  // InvMixColumns applied to every round key but the first and the last.
  for (int round = 0; round <= kRounds; ++round) {
    for (int c = 0; c < 4; ++c) {
      // Round 0 of the inverse schedule takes words 40 to 43, round 10 takes words 0 to 3.
      uint32_t w = m_EncKeys[4 * (kRounds - round) + c];
      if (round != 0 && round != kRounds) {
        // Td(S[x]) is InvMixColumns of x alone in its row.
        w = kTd0[kSbox[B0(w)]] ^ kTd1[kSbox[B1(w)]] ^ kTd2[kSbox[B2(w)]] ^ kTd3[kSbox[B3(w)]];
      }
      m_DecKeys[4 * round + c] = w;
    }
  }
}

void AesWrapper::EncryptEcb(const uint8_t* in, uint8_t* out) const {
  const uint32_t* rk = m_EncKeys;
  // The whole input block is in s0 to s3 before the first Store, which is what lets the output
  // overlap it.
  uint32_t s0 = Load(in) ^ rk[0];
  uint32_t s1 = Load(in + 4) ^ rk[1];
  uint32_t s2 = Load(in + 8) ^ rk[2];
  uint32_t s3 = Load(in + 12) ^ rk[3];
  for (int round = 1; round < kRounds; ++round) {
    rk += 4;
    // Row r comes from the column r places further on, which performs ShiftRows. The t values keep
    // the old columns intact until the four new ones are computed.
    uint32_t t0 = kTe0[B0(s0)] ^ kTe1[B1(s1)] ^ kTe2[B2(s2)] ^ kTe3[B3(s3)] ^ rk[0];
    uint32_t t1 = kTe0[B0(s1)] ^ kTe1[B1(s2)] ^ kTe2[B2(s3)] ^ kTe3[B3(s0)] ^ rk[1];
    uint32_t t2 = kTe0[B0(s2)] ^ kTe1[B1(s3)] ^ kTe2[B2(s0)] ^ kTe3[B3(s1)] ^ rk[2];
    uint32_t t3 = kTe0[B0(s3)] ^ kTe1[B1(s0)] ^ kTe2[B2(s1)] ^ kTe3[B3(s2)] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  // Last round: SubBytes and ShiftRows without MixColumns.
  Store(out, Word(kSbox[B0(s0)], kSbox[B1(s1)], kSbox[B2(s2)], kSbox[B3(s3)]) ^ rk[0]);
  Store(out + 4, Word(kSbox[B0(s1)], kSbox[B1(s2)], kSbox[B2(s3)], kSbox[B3(s0)]) ^ rk[1]);
  Store(out + 8, Word(kSbox[B0(s2)], kSbox[B1(s3)], kSbox[B2(s0)], kSbox[B3(s1)]) ^ rk[2]);
  Store(out + 12, Word(kSbox[B0(s3)], kSbox[B1(s0)], kSbox[B2(s1)], kSbox[B3(s2)]) ^ rk[3]);
}

void AesWrapper::DecryptEcb(const uint8_t* in, uint8_t* out) const {
  const uint32_t* rk = m_DecKeys;
  uint32_t s0 = Load(in) ^ rk[0];
  uint32_t s1 = Load(in + 4) ^ rk[1];
  uint32_t s2 = Load(in + 8) ^ rk[2];
  uint32_t s3 = Load(in + 12) ^ rk[3];
  for (int round = 1; round < kRounds; ++round) {
    rk += 4;
    // Here row r comes from the column r places back, undoing the ShiftRows of encryption.
    uint32_t t0 = kTd0[B0(s0)] ^ kTd1[B1(s3)] ^ kTd2[B2(s2)] ^ kTd3[B3(s1)] ^ rk[0];
    uint32_t t1 = kTd0[B0(s1)] ^ kTd1[B1(s0)] ^ kTd2[B2(s3)] ^ kTd3[B3(s2)] ^ rk[1];
    uint32_t t2 = kTd0[B0(s2)] ^ kTd1[B1(s1)] ^ kTd2[B2(s0)] ^ kTd3[B3(s3)] ^ rk[2];
    uint32_t t3 = kTd0[B0(s3)] ^ kTd1[B1(s2)] ^ kTd2[B2(s1)] ^ kTd3[B3(s0)] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  Store(out, Word(kInvSbox[B0(s0)], kInvSbox[B1(s3)], kInvSbox[B2(s2)], kInvSbox[B3(s1)]) ^ rk[0]);
  Store(out + 4, Word(kInvSbox[B0(s1)], kInvSbox[B1(s0)], kInvSbox[B2(s3)], kInvSbox[B3(s2)]) ^ rk[1]);
  Store(out + 8, Word(kInvSbox[B0(s2)], kInvSbox[B1(s1)], kInvSbox[B2(s0)], kInvSbox[B3(s3)]) ^ rk[2]);
  Store(out + 12, Word(kInvSbox[B0(s3)], kInvSbox[B1(s2)], kInvSbox[B2(s1)], kInvSbox[B3(s0)]) ^ rk[3]);
}

void AesWrapper::EncryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks) const {
  // With one shared buffer a block is read in full before it is overwritten; a partial overlap
  // would destroy input of later blocks.
  for (size_t k = 0; k < blocks; ++k) EncryptEcb(in + kBlockSize * k, out + kBlockSize * k);
}

void AesWrapper::DecryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks) const {
  for (size_t k = 0; k < blocks; ++k) DecryptEcb(in + kBlockSize * k, out + kBlockSize * k);
}
