#include "Client/public_zodivi/ZODivi/avqostransfer/wfec_gf.h"

#include <immintrin.h>

#include <cstring>
#include <mutex>

#include "Client/public_zodivi/ZODivi/avqostransfer/wfec.h"

namespace avqos_transfer {
namespace gf {
namespace {

constexpr unsigned kPolynomial = 0x11D;  // x^8 + x^4 + x^3 + x^2 + 1

Tables g_tables;
std::once_flag g_once;

void Build() {
  Tables& t = g_tables;
  unsigned x = 1;
  for (int i = 0; i < 255; ++i) {
    t.exp[i] = static_cast<uint8_t>(x);
    t.log[x] = static_cast<uint8_t>(i);
    x <<= 1;
    if (x & 0x100) x ^= kPolynomial;
  }
  for (int i = 255; i < 2 * 255; ++i) t.exp[i] = t.exp[i - 255];
  t.log[0] = 255;
  t.inverse[0] = 0;
  t.inverse[1] = 1;
  for (int i = 2; i < 256; ++i) t.inverse[i] = t.exp[255 - t.log[i]];
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      t.mul[a][b] = (a == 0 || b == 0) ? 0 : t.exp[t.log[a] + t.log[b]];
    }
  }
  for (int c = 0; c < 256; ++c) {
    for (int v = 0; v < 16; ++v) {
      t.nib[c][0][v] = t.mul[c][v];
      t.nib[c][1][v] = t.mul[c][v << 4];
      t.wide[c][0][v] = t.wide[c][0][v + 16] = t.nib[c][0][v];
      t.wide[c][1][v] = t.wide[c][1][v + 16] = t.nib[c][1][v];
    }
    uint64_t matrix = 0;
    for (int out_bit = 0; out_bit < 8; ++out_bit) {
      uint64_t row = 0;
      for (int in_bit = 0; in_bit < 8; ++in_bit) {
        if (t.mul[c][1 << in_bit] & (1 << out_bit)) row |= 1u << in_bit;
      }
      matrix |= row << (8 * (7 - out_bit));
    }
    t.affine[c] = matrix;
  }
}

// The reference kernel: one table lookup and one XOR per byte, 16 bytes
// per step in a local sum (which the compiler knows aliases nothing) and
// the rest one by one.
void DotScalar(uint8_t* dst, const uint8_t* const* src, const uint8_t* coeffs, int count, int len) {
  const Tables& t = Get();
  int b = 0;
  for (; b + 16 <= len; b += 16) {
    uint8_t acc[16] = {};
    for (int j = 0; j < count; ++j) {
      const uint8_t* row = t.mul[coeffs[j]];
      const uint8_t* s = src[j] + b;
      for (int i = 0; i < 16; ++i) acc[i] ^= row[s[i]];
    }
    std::memcpy(dst + b, acc, 16);
  }
  for (; b < len; ++b) {
    uint8_t acc = 0;
    for (int j = 0; j < count; ++j) acc ^= t.mul[coeffs[j]][src[j][b]];
    dst[b] = acc;
  }
}

// One 16-byte lane: low and high nibbles looked up in the coefficient's two
// tables (pshufb) and XORed into the sum.
__attribute__((target("ssse3"))) inline __m128i Lane16(__m128i acc, __m128i data, const uint8_t (*tables)[16],
                                                       __m128i mask) {
  const __m128i lo = _mm_and_si128(data, mask);
  const __m128i hi = _mm_and_si128(_mm_srli_epi64(data, 4), mask);
  const __m128i tlo = _mm_load_si128(reinterpret_cast<const __m128i*>(tables[0]));
  const __m128i thi = _mm_load_si128(reinterpret_cast<const __m128i*>(tables[1]));
  return _mm_xor_si128(acc, _mm_xor_si128(_mm_shuffle_epi8(tlo, lo), _mm_shuffle_epi8(thi, hi)));
}

__attribute__((target("ssse3"))) int DotSsse3Blocks(uint8_t* dst, const uint8_t* const* src, const uint8_t* coeffs,
                                                    int count, int len, int start) {
  const Tables& t = Get();
  const __m128i mask = _mm_set1_epi8(0x0F);
  int b = start;
  for (; b + 16 <= len; b += 16) {
    __m128i acc = _mm_setzero_si128();
    for (int j = 0; j < count; ++j) {
      const __m128i data = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[j] + b));
      acc = Lane16(acc, data, t.nib[coeffs[j]], mask);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + b), acc);
  }
  return b;
}

void DotTail(uint8_t* dst, const uint8_t* const* src, const uint8_t* coeffs, int count, int from, int len) {
  const Tables& t = Get();
  for (int b = from; b < len; ++b) {
    uint8_t acc = 0;
    for (int j = 0; j < count; ++j) acc ^= t.mul[coeffs[j]][src[j][b]];
    dst[b] = acc;
  }
}

void DotSsse3(uint8_t* dst, const uint8_t* const* src, const uint8_t* coeffs, int count, int len) {
  if (count == 0) {
    std::memset(dst, 0, len);
    return;
  }
  const int done = DotSsse3Blocks(dst, src, coeffs, count, len, 0);
  DotTail(dst, src, coeffs, count, done, len);
}

__attribute__((target("avx2"))) void DotAvx2(uint8_t* dst, const uint8_t* const* src, const uint8_t* coeffs,
                                             int count, int len) {
  if (count == 0) {
    std::memset(dst, 0, len);
    return;
  }
  const Tables& t = Get();
  const __m256i mask = _mm256_set1_epi8(0x0F);
  int b = 0;
  // 64 bytes per step in two sums, so each pair of table loads serves two
  // lanes of data.
  for (; b + 64 <= len; b += 64) {
    __m256i acc0 = _mm256_setzero_si256();
    __m256i acc1 = _mm256_setzero_si256();
    for (int j = 0; j < count; ++j) {
      const __m256i tlo = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.wide[coeffs[j]][0]));
      const __m256i thi = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.wide[coeffs[j]][1]));
      const __m256i d0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src[j] + b));
      const __m256i d1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src[j] + b + 32));
      const __m256i lo0 = _mm256_and_si256(d0, mask);
      const __m256i hi0 = _mm256_and_si256(_mm256_srli_epi64(d0, 4), mask);
      const __m256i lo1 = _mm256_and_si256(d1, mask);
      const __m256i hi1 = _mm256_and_si256(_mm256_srli_epi64(d1, 4), mask);
      acc0 = _mm256_xor_si256(acc0, _mm256_xor_si256(_mm256_shuffle_epi8(tlo, lo0), _mm256_shuffle_epi8(thi, hi0)));
      acc1 = _mm256_xor_si256(acc1, _mm256_xor_si256(_mm256_shuffle_epi8(tlo, lo1), _mm256_shuffle_epi8(thi, hi1)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + b), acc0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + b + 32), acc1);
  }
  for (; b + 32 <= len; b += 32) {
    __m256i acc = _mm256_setzero_si256();
    for (int j = 0; j < count; ++j) {
      const __m256i tlo = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.wide[coeffs[j]][0]));
      const __m256i thi = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.wide[coeffs[j]][1]));
      const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src[j] + b));
      const __m256i lo = _mm256_and_si256(d, mask);
      const __m256i hi = _mm256_and_si256(_mm256_srli_epi64(d, 4), mask);
      acc = _mm256_xor_si256(acc, _mm256_xor_si256(_mm256_shuffle_epi8(tlo, lo), _mm256_shuffle_epi8(thi, hi)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + b), acc);
  }
  b = DotSsse3Blocks(dst, src, coeffs, count, len, b);
  DotTail(dst, src, coeffs, count, b, len);
}

__attribute__((target("gfni,avx2"))) void DotGfniAvx2(uint8_t* dst, const uint8_t* const* src,
                                                    const uint8_t* coeffs, int count, int len) {
  if (count == 0) {
    std::memset(dst, 0, len);
    return;
  }
  const Tables& t = Get();
  int b = 0;
  for (; b + 64 <= len; b += 64) {
    __m256i acc0 = _mm256_setzero_si256();
    __m256i acc1 = _mm256_setzero_si256();
    for (int j = 0; j < count; ++j) {
      const __m256i m = _mm256_set1_epi64x(static_cast<long long>(t.affine[coeffs[j]]));
      const __m256i d0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src[j] + b));
      const __m256i d1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src[j] + b + 32));
      acc0 = _mm256_xor_si256(acc0, _mm256_gf2p8affine_epi64_epi8(d0, m, 0));
      acc1 = _mm256_xor_si256(acc1, _mm256_gf2p8affine_epi64_epi8(d1, m, 0));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + b), acc0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + b + 32), acc1);
  }
  for (; b + 32 <= len; b += 32) {
    __m256i acc = _mm256_setzero_si256();
    for (int j = 0; j < count; ++j) {
      const __m256i m = _mm256_set1_epi64x(static_cast<long long>(t.affine[coeffs[j]]));
      const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src[j] + b));
      acc = _mm256_xor_si256(acc, _mm256_gf2p8affine_epi64_epi8(d, m, 0));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + b), acc);
  }
  b = DotSsse3Blocks(dst, src, coeffs, count, len, b);
  DotTail(dst, src, coeffs, count, b, len);
}

__attribute__((target("gfni,avx512f,avx512bw"))) void DotGfniAvx512(uint8_t* dst, const uint8_t* const* src,
                                                                   const uint8_t* coeffs, int count, int len) {
  const Tables& t = Get();
  int b = 0;
  for (; b + 128 <= len; b += 128) {
    __m512i acc0 = _mm512_setzero_si512();
    __m512i acc1 = _mm512_setzero_si512();
    for (int j = 0; j < count; ++j) {
      const __m512i m = _mm512_set1_epi64(static_cast<long long>(t.affine[coeffs[j]]));
      const __m512i d0 = _mm512_loadu_si512(src[j] + b);
      const __m512i d1 = _mm512_loadu_si512(src[j] + b + 64);
      acc0 = _mm512_xor_si512(acc0, _mm512_gf2p8affine_epi64_epi8(d0, m, 0));
      acc1 = _mm512_xor_si512(acc1, _mm512_gf2p8affine_epi64_epi8(d1, m, 0));
    }
    _mm512_storeu_si512(dst + b, acc0);
    _mm512_storeu_si512(dst + b + 64, acc1);
  }
  // The rest in steps of 64 bytes, the last one masked: no byte outside
  // the frames is read or written.
  while (b < len) {
    const int step = len - b < 64 ? len - b : 64;
    const __mmask64 mask = step == 64 ? ~__mmask64{0} : ((__mmask64{1} << step) - 1);
    __m512i acc = _mm512_setzero_si512();
    for (int j = 0; j < count; ++j) {
      const __m512i m = _mm512_set1_epi64(static_cast<long long>(t.affine[coeffs[j]]));
      const __m512i d = _mm512_maskz_loadu_epi8(mask, src[j] + b);
      acc = _mm512_xor_si512(acc, _mm512_gf2p8affine_epi64_epi8(d, m, 0));
    }
    _mm512_mask_storeu_epi8(dst + b, mask, acc);
    b += step;
  }
}

using DotFn = void (*)(uint8_t*, const uint8_t* const*, const uint8_t*, int, int);

DotFn PickBest() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("gfni") && __builtin_cpu_supports("avx512bw")) return &DotGfniAvx512;
  if (__builtin_cpu_supports("gfni") && __builtin_cpu_supports("avx2")) return &DotGfniAvx2;
  if (__builtin_cpu_supports("avx2")) return &DotAvx2;
  if (__builtin_cpu_supports("ssse3")) return &DotSsse3;
  return &DotScalar;
}

DotFn Best() {
  static const DotFn best = PickBest();
  return best;
}

}  // namespace

const Tables& Get() {
  std::call_once(g_once, Build);
  return g_tables;
}

void DotProduct(uint8_t* dst, const uint8_t* const* src, const uint8_t* coeffs, int count, int len) {
  if (len <= 0) return;
  Best()(dst, src, coeffs, count, len);
}

}  // namespace gf

namespace wfec_detail {

bool GfKernelSupported(GfKernel kernel) {
  __builtin_cpu_init();
  switch (kernel) {
    case GfKernel::kScalar:
    case GfKernel::kBest:
      return true;
    case GfKernel::kSsse3:
      return __builtin_cpu_supports("ssse3");
    case GfKernel::kAvx2:
      return __builtin_cpu_supports("avx2");
    case GfKernel::kGfniAvx2:
      return __builtin_cpu_supports("gfni") && __builtin_cpu_supports("avx2");
    case GfKernel::kGfniAvx512:
      return __builtin_cpu_supports("gfni") && __builtin_cpu_supports("avx512bw");
  }
  return false;
}

void GfDotProduct(GfKernel kernel, uint8_t* dst, const uint8_t* const* src, const uint8_t* coeffs, int count,
                  int len) {
  if (len <= 0 || !GfKernelSupported(kernel)) return;
  switch (kernel) {
    case GfKernel::kScalar:
      gf::DotScalar(dst, src, coeffs, count, len);
      break;
    case GfKernel::kSsse3:
      gf::DotSsse3(dst, src, coeffs, count, len);
      break;
    case GfKernel::kAvx2:
      gf::DotAvx2(dst, src, coeffs, count, len);
      break;
    case GfKernel::kGfniAvx2:
      gf::DotGfniAvx2(dst, src, coeffs, count, len);
      break;
    case GfKernel::kGfniAvx512:
      gf::DotGfniAvx512(dst, src, coeffs, count, len);
      break;
    case GfKernel::kBest:
      gf::DotProduct(dst, src, coeffs, count, len);
      break;
  }
}

uint8_t GfMulSlow(uint8_t a, uint8_t b) {
  unsigned product = 0;
  unsigned x = a;
  for (int bit = 0; bit < 8; ++bit) {
    if (b & (1u << bit)) product ^= x;
    x <<= 1;
    if (x & 0x100) x ^= gf::kPolynomial;
  }
  return static_cast<uint8_t>(product);
}

uint8_t GfMul(uint8_t a, uint8_t b) { return gf::Get().mul[a][b]; }

}  // namespace wfec_detail

}  // namespace avqos_transfer
