#include "Client/public_zodivi/ZODivi/WVncMP/mac/picture_scaler.h"

#include <algorithm>
#include <atomic>
#include <optional>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZORVEX_SCALER_AVX2 1
#endif

namespace vncview::mac {

Tap TapOf(int i, int src_len, int dst_len) {
  if (src_len <= 1 || dst_len <= 0) return {};
  // The view pixel's centre in frame pixels, less half a pixel (the
  // frame pixel whose centre is at or before it), in 1/65536ths, rounded
  // down: ((2i + 1) * src - dst) / (2 * dst). Whole sides up to 65,535
  // keep this inside 64 bits.
  const int64_t den = 2 * static_cast<int64_t>(dst_len);
  const int64_t num = ((2 * static_cast<int64_t>(i) + 1) * src_len - dst_len) * 65536;
  int64_t pos = num / den;
  if (num % den != 0 && num < 0) --pos;
  int64_t at = pos >> 16;
  int weight = static_cast<int>(((pos & 0xFFFF) + 256) >> 9);
  if (weight == 128) ++at, weight = 0;
  if (at < 0) return {0, 0};
  if (at >= src_len - 1) return {src_len - 1, 0};
  return {static_cast<int>(at), weight};
}

Lines LinesReached(int src_len, int dst_len, int top, int bottom) {
  top = std::max(top, 0);
  bottom = std::min(bottom, src_len);
  if (dst_len <= 0 || top >= bottom) return {};
  // Both ends of what a view line reads only grow down the picture.
  const auto last_read = [&](int y) {
    const Tap t = TapOf(y, src_len, dst_len);
    return t.at + (t.weight != 0 ? 1 : 0);
  };
  int lo = 0, hi = dst_len;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (last_read(mid) >= top) hi = mid; else lo = mid + 1;
  }
  const int first = lo;
  lo = first, hi = dst_len;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (TapOf(mid, src_len, dst_len).at < bottom) lo = mid + 1; else hi = mid;
  }
  return first < lo ? Lines{first, lo} : Lines{};
}

namespace {

std::atomic<ScalerPath> widest_path{ScalerPath::kAvx512};

#if defined(ZORVEX_SCALER_AVX2)
bool ScalerHaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}

// The 512-bit steps use byte permutes across the whole register.
bool ScalerHaveAvx512() {
  static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                           __builtin_cpu_supports("avx512vbmi") && ScalerHaveAvx2();
  return have;
}

ScalerPath Widest() {
  const ScalerPath allowed = widest_path.load(std::memory_order_relaxed);
  if (allowed >= ScalerPath::kAvx512 && ScalerHaveAvx512()) return ScalerPath::kAvx512;
  if (allowed >= ScalerPath::kAvx2 && ScalerHaveAvx2()) return ScalerPath::kAvx2;
  return ScalerPath::kPlain;
}

#define ZORVEX_SCALER_TARGET_512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// BlendRowsAvx2 sixteen pixels a step.
ZORVEX_SCALER_TARGET_512 int BlendRowsAvx512(const uint32_t* a, const uint32_t* b, int weight, uint32_t* out, int n,
                                             const uint32_t* ahead) {
  int x = 0;
  if (weight == 64) {
    const __m512i ones = _mm512_set1_epi8(-1);
    for (; x + 16 <= n; x += 16) {
      if (ahead != nullptr) _mm_prefetch(reinterpret_cast<const char*>(ahead + x), _MM_HINT_T0);
      const __m512i t = _mm512_xor_si512(_mm512_loadu_si512(a + x), ones);
      const __m512i u = _mm512_xor_si512(_mm512_loadu_si512(b + x), ones);
      _mm512_storeu_si512(out + x, _mm512_xor_si512(_mm512_avg_epu8(t, u), ones));
    }
    return x;
  }
  const __m512i w = _mm512_set1_epi16(static_cast<int16_t>((weight << 8) | (128 - weight)));
  for (; x + 16 <= n; x += 16) {
    if (ahead != nullptr) _mm_prefetch(reinterpret_cast<const char*>(ahead + x), _MM_HINT_T0);
    const __m512i t = _mm512_loadu_si512(a + x);
    const __m512i u = _mm512_loadu_si512(b + x);
    const __m512i lo = _mm512_srli_epi16(_mm512_maddubs_epi16(_mm512_unpacklo_epi8(t, u), w), 7);
    const __m512i hi = _mm512_srli_epi16(_mm512_maddubs_epi16(_mm512_unpackhi_epi8(t, u), w), 7);
    _mm512_storeu_si512(out + x, _mm512_packus_epi16(lo, hi));
  }
  return x;
}

// Sixteen view pixels a step from one load of sixteen frame pixels, where
// the windows repeat every kWidePeriod (LineScaler's wide tables): per
// window, one byte permute pairs the channels of view pixels 0, 1, 4, 5,
// 8, 9, 12 and 13 with their weights, another those of the rest, and the
// pack, which joins the two a 128-bit part at a time, puts all sixteen
// in order. Each period `shift` frame pixels on from the last; `at`,
// `order` and `weights` are the first period's.
// The windows of a period are unrolled: with a window index the compiler
// cannot fold, the tables went back to the stack and were loaded again
// for every window, and the windows' places read again after each store.
// kAround: `out` is on a cache line and every store, a whole line, goes
// around the cache (the line is not first loaded to be overwritten).
template <int kWindows, bool kAround>
ZORVEX_SCALER_TARGET_512 void PeriodLineAvx512(const uint32_t* src, const int32_t* at, const uint8_t* order,
                                               const uint8_t* weights, int shift, uint32_t* out, int periods,
                                               uint32_t alpha) {
  // Opaque: the alpha channel's pairs (bytes 6 and 7 of each view pixel's
  // eight in the tables' layout) are not taken from the window but are
  // full bytes, which any weight pair (summing to 128) blends back to a
  // full byte; the pixels come out with their alpha set, no OR after.
  const __m512i full = _mm512_set1_epi8(-1);
  const __mmask64 taken = alpha != 0 ? __mmask64{0x3F3F3F3F3F3F3F3Full} : ~__mmask64{0};
  __m512i places[2 * kWindows], weighs[2 * kWindows];
  int32_t starts[kWindows];
  for (int i = 0; i < 2 * kWindows; ++i) {
    places[i] = _mm512_loadu_si512(order + 64 * i);
    weighs[i] = _mm512_loadu_si512(weights + 64 * i);
  }
  for (int w = 0; w < kWindows; ++w) starts[w] = at[w];
  for (int p = 0; p < periods; ++p, src += shift, out += 16 * kWindows)
#pragma GCC unroll 8
    for (int w = 0; w < kWindows; ++w) {
      const __m512i window = _mm512_loadu_si512(src + starts[w]);
      const __m512i first = _mm512_srli_epi16(
          _mm512_maddubs_epi16(_mm512_mask_permutexvar_epi8(full, taken, places[2 * w], window), weighs[2 * w]), 7);
      const __m512i second = _mm512_srli_epi16(
          _mm512_maddubs_epi16(_mm512_mask_permutexvar_epi8(full, taken, places[2 * w + 1], window),
                               weighs[2 * w + 1]),
          7);
      const __m512i made = _mm512_packus_epi16(first, second);
      if constexpr (kAround)
        _mm512_stream_si512(reinterpret_cast<__m512i*>(out + 16 * w), made);
      else
        _mm512_storeu_si512(out + 16 * w, made);
    }
}

// Eight pixels a step: each channel of `a` and `b` side by side as a byte
// pair, multiplied by the weight pair and summed (at most 255 * 128, so
// the signed 16-bit sums never saturate), shifted down and packed back.
// The unpacks and the pack work within each 128-bit half, so the pixels
// come out in their order.
// `ahead` (or null): a row the next line reads, fetched a cache line per
// sixteen pixels.
__attribute__((target("avx2"))) int BlendRowsAvx2(const uint32_t* a, const uint32_t* b, int weight, uint32_t* out,
                                                  int n, const uint32_t* ahead) {
  int x = 0;
  if (weight == 64) {
    // Half and half: the byte average rounds up, the complement of the
    // complements' average rounds down, as the blend does.
    const __m256i ones = _mm256_set1_epi8(-1);
    for (; x + 8 <= n; x += 8) {
      if (ahead != nullptr && (x & 15) == 0) _mm_prefetch(reinterpret_cast<const char*>(ahead + x), _MM_HINT_T0);
      const __m256i t = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x)), ones);
      const __m256i u = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x)), ones);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_xor_si256(_mm256_avg_epu8(t, u), ones));
    }
    return x;
  }
  const __m256i w = _mm256_set1_epi16(static_cast<int16_t>((weight << 8) | (128 - weight)));
  for (; x + 8 <= n; x += 8) {
    if (ahead != nullptr && (x & 15) == 0) _mm_prefetch(reinterpret_cast<const char*>(ahead + x), _MM_HINT_T0);
    const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
    const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
    const __m256i lo = _mm256_srli_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(t, u), w), 7);
    const __m256i hi = _mm256_srli_epi16(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(t, u), w), 7);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_packus_epi16(lo, hi));
  }
  return x;
}

// Eight view pixels a step: their left and right frame pixels gathered,
// then blended as the rows are, each pixel with its own weight pair (laid
// out by the scaler in the order the unpacks leave the pixels in). For
// any scale.
__attribute__((target("avx2"))) int GatherLineAvx2(const uint32_t* src, const int32_t* left, const int32_t* right,
                                                   const uint8_t* wide, uint32_t* out, int n, uint32_t alpha) {
  const int* base = reinterpret_cast<const int*>(src);
  const __m256i set = _mm256_set1_epi32(static_cast<int>(alpha));
  int x = 0;
  for (; x + 8 <= n; x += 8, wide += 64) {
    const __m256i l = _mm256_i32gather_epi32(base, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(left + x)), 4);
    const __m256i r = _mm256_i32gather_epi32(base, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(right + x)), 4);
    const __m256i wlo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wide));
    const __m256i whi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wide + 32));
    const __m256i lo = _mm256_srli_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(l, r), wlo), 7);
    const __m256i hi = _mm256_srli_epi16(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(l, r), whi), 7);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_or_si256(_mm256_packus_epi16(lo, hi), set));
  }
  return x;
}

// Four view pixels from one load of eight frame pixels at `at`: the
// permutation puts each view pixel's left and right pixel side by side
// (left, right, left, right in each half), the byte shuffle pairs their
// channels, and the blend weighs them.
__attribute__((target("avx2"))) inline __m256i WindowFour(const uint32_t* src, int at, const int32_t* order,
                                                          const uint8_t* weights) {
  const __m256i pairs = _mm256_shuffle_epi8(
      _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + at)),
                                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(order))),
      _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10,
                       14, 11, 15));
  return _mm256_srli_epi16(
      _mm256_maddubs_epi16(pairs, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights))), 7);
}

// Eight view pixels a step, two windows of four, where every four view
// pixels read within eight frame pixels (down to about a half).
__attribute__((target("avx2"))) int WindowLineAvx2(const uint32_t* src, const int32_t* at, const int32_t* order,
                                                   const uint8_t* weights, uint32_t* out, int n, uint32_t alpha) {
  const __m256i set = _mm256_set1_epi32(static_cast<int>(alpha));
  int x = 0;
  for (; x + 8 <= n; x += 8, at += 2, order += 16, weights += 64) {
    const __m256i first = WindowFour(src, at[0], order, weights);
    const __m256i second = WindowFour(src, at[1], order + 8, weights + 32);
    // The pack interleaves the halves: pixels 0, 1, 4, 5, 2, 3, 6, 7.
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(out + x),
        _mm256_or_si256(_mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), _MM_SHUFFLE(3, 1, 2, 0)), set));
  }
  return x;
}

// WindowFour with its places, byte pairing and weights in registers.
__attribute__((target("avx2"))) inline __m256i WindowFourHeld(const uint32_t* window, __m256i places, __m256i pair,
                                                              __m256i weights) {
  const __m256i pairs = _mm256_shuffle_epi8(
      _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(window)), places), pair);
  return _mm256_srli_epi16(_mm256_maddubs_epi16(pairs, weights), 7);
}

// WindowLineAvx2 where the windows repeat: six windows a period (three
// steps of eight view pixels), the period's places and weights loaded
// once, each period `shift` frame pixels on from the last. `at`, `order`
// and `weights` are the first period's. Unrolled as PeriodLineAvx512 is,
// for the same reason.
__attribute__((target("avx2"))) void PeriodLineAvx2(const uint32_t* src, const int32_t* at, const int32_t* order,
                                                    const uint8_t* weights, int shift, uint32_t* out, int periods,
                                                    uint32_t alpha) {
  const __m256i set = _mm256_set1_epi32(static_cast<int>(alpha));
  const __m256i pair = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6, 3, 7,
                                        8, 12, 9, 13, 10, 14, 11, 15);
  __m256i places[6], weighs[6];
  int32_t starts[6];
  for (int w = 0; w < 6; ++w) {
    places[w] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(order + 8 * w));
    weighs[w] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 32 * w));
    starts[w] = at[w];
  }
  for (int p = 0; p < periods; ++p, src += shift, out += 24)
#pragma GCC unroll 3
    for (int step = 0; step < 3; ++step) {
      const int w = 2 * step;
      const __m256i first = WindowFourHeld(src + starts[w], places[w], pair, weighs[w]);
      const __m256i second = WindowFourHeld(src + starts[w + 1], places[w + 1], pair, weighs[w + 1]);
      _mm256_storeu_si256(
          reinterpret_cast<__m256i*>(out + 8 * step),
          _mm256_or_si256(_mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), _MM_SHUFFLE(3, 1, 2, 0)), set));
    }
}
#endif

// The same blends a channel at a time, for what the wide steps leave and
// for processors without them: two channels in each multiply, 16 bits
// apart (a channel's sum is at most 255 * 128, so neither reaches the
// other), each shifted down and masked back to its byte.
inline uint32_t BlendPixel(uint32_t a, uint32_t b, int wa, int wb) {
  const uint32_t ua = static_cast<uint32_t>(wa), ub = static_cast<uint32_t>(wb);
  const uint32_t even = (((a & 0x00FF00FFu) * ua + (b & 0x00FF00FFu) * ub) >> 7) & 0x00FF00FFu;
  const uint32_t odd = ((((a >> 8) & 0x00FF00FFu) * ua + ((b >> 8) & 0x00FF00FFu) * ub) >> 7) & 0x00FF00FFu;
  return even | (odd << 8);
}

}  // namespace

LineScaler& LineScaler::For(int src_w, int dst_w, int x0, int x1) {
  thread_local std::optional<LineScaler> last;
  if (!last || last->src_w_ != src_w || last->dst_w_ != dst_w || last->x0_ != x0 || last->count_ != std::max(x1 - x0, 0))
    last.emplace(src_w, dst_w, x0, x1);
  return *last;
}

LineScaler::LineScaler(int src_w, int dst_w, int x0, int x1)
    : src_w_(src_w), dst_w_(dst_w), x0_(x0), count_(std::max(x1 - x0, 0)) {
  left_.resize(count_);
  right_.resize(count_);
  weight_.resize(2 * static_cast<size_t>(count_));
  for (int k = 0; k < count_; ++k) {
    const Tap t = TapOf(x0 + k, src_w, dst_w);
    left_[k] = t.at;
    // A pixel read alone is blended with itself, half and half, which
    // gives it back exactly and keeps both weights within a signed byte.
    right_[k] = t.weight != 0 ? t.at + 1 : t.at;
    weight_[2 * k] = static_cast<uint8_t>(t.weight != 0 ? 128 - t.weight : 64);
    weight_[2 * k + 1] = static_cast<uint8_t>(t.weight != 0 ? t.weight : 64);
  }
  if (count_ > 0) {
    from_ = left_.front();
    to_ = right_.back() + 1;
    for (int k = 0; k < count_; ++k) left_[k] -= from_, right_[k] -= from_;
  }
  blended_.resize(static_cast<size_t>(to_ - from_));
  // Windows of eight frame pixels for each four view pixels, where they
  // reach: the first pixel read, or as far left as keeps the window
  // inside the line.
  const int n = to_ - from_;
  windowed_ = n >= 8;
  for (int g = 0; windowed_ && g + 4 <= count_; g += 4) {
    const int at = std::min(left_[g], n - 8);
    window_at_.push_back(at);
    for (int j = 0; j < 4; ++j) {
      const int l = left_[g + j] - at, r = right_[g + j] - at;
      if (l < 0 || r > 7) {
        windowed_ = false;
        break;
      }
      window_order_.push_back(l);
      window_order_.push_back(r);
    }
  }
  // The windows' weights: each view pixel's pair once per channel.
  window_weight_.resize(8 * static_cast<size_t>(count_));
  for (int k = 0; k < count_; ++k)
    for (int c = 0; c < 4; ++c) {
      window_weight_[8 * k + 2 * c] = weight_[2 * k];
      window_weight_[8 * k + 2 * c + 1] = weight_[2 * k + 1];
    }
  // The longest run of windows, from an even one (the steps take two),
  // each the same as the one a period before but for its place, which is
  // the same number of frame pixels further on throughout.
  const int windows = windowed_ ? static_cast<int>(window_at_.size()) : 0;
  const auto repeats = [&](int g, int shift) {
    return window_at_[g + kPeriod] - window_at_[g] == shift &&
           std::equal(window_order_.begin() + 8 * g, window_order_.begin() + 8 * (g + 1),
                      window_order_.begin() + 8 * (g + kPeriod)) &&
           std::equal(window_weight_.begin() + 32 * g, window_weight_.begin() + 32 * (g + 1),
                      window_weight_.begin() + 32 * (g + kPeriod));
  };
  for (int g = 0; g + 2 * kPeriod <= windows;) {
    const int shift = window_at_[g + kPeriod] - window_at_[g];
    int end = g;
    while (end + kPeriod < windows && repeats(end, shift)) ++end;
    // Windows [g, end + kPeriod) repeat the first period.
    const int periods = (end + kPeriod - g) / kPeriod;
    if (periods > periods_) period_first_ = g, periods_ = periods, period_shift_ = shift;
    g = std::max(end, g + 2);
    g += g % 2;
  }
  if (periods_ < 2) periods_ = 0;
  // Per step of eight pixels, the unpacks' order: 0, 1, 4, 5, then 2, 3,
  // 6, 7; each pixel's pair once per channel.
  static constexpr int kOrder[8] = {0, 1, 4, 5, 2, 3, 6, 7};
  gather_weight_.resize(static_cast<size_t>(count_ / 8) * 64);
  for (int g = 0; g + 8 <= count_; g += 8)
    for (int slot = 0; slot < 8; ++slot)
      for (int c = 0; c < 4; ++c) {
        const int k = g + kOrder[slot];
        gather_weight_[g * 8 + slot * 8 + c * 2] = weight_[2 * k];
        gather_weight_[g * 8 + slot * 8 + c * 2 + 1] = weight_[2 * k + 1];
      }
}

const LineScaler::WideRun& LineScaler::WideFor(int lead) {
  WideRun& run = wide_[lead];
  if (run.made) return run;
  run.made = true;
  const int n = to_ - from_;
  // Windows of sixteen for the 512-bit steps from view pixel `lead` on,
  // where each sixteen view pixels read within sixteen frame pixels
  // (enlargements), and the longest run of them that repeats every
  // kWidePeriod windows. What lies around the run is made by the 256-bit
  // windows, so only where those reach.
  const int wides = windowed_ && n >= 16 && count_ > lead ? (count_ - lead) / 16 : 0;
  run.at.assign(wides, -1);
  run.order.assign(128 * static_cast<size_t>(wides), 0);
  run.weight.assign(128 * static_cast<size_t>(wides), 0);
  for (int g = 0; g < wides; ++g) {
    const int at = std::min(left_[lead + 16 * g], n - 16);
    bool inside = true;
    for (int j = 0; j < 16; ++j) {
      const int k = lead + 16 * g + j, l = left_[k] - at, r = right_[k] - at;
      inside = inside && l >= 0 && r <= 15;
      // View pixel j goes to 128-bit part j / 4 of the first half (j % 4
      // of 0 or 1) or of the second, at its place in that part's pair.
      const size_t to = 128 * static_cast<size_t>(g) + (j % 4 < 2 ? 0 : 64) + 16 * (j / 4) + 8 * (j % 2);
      for (int c = 0; c < 4; ++c) {
        run.order[to + 2 * c] = static_cast<uint8_t>(std::clamp(4 * l + c, 0, 63));
        run.order[to + 2 * c + 1] = static_cast<uint8_t>(std::clamp(4 * r + c, 0, 63));
        run.weight[to + 2 * c] = weight_[2 * k];
        run.weight[to + 2 * c + 1] = weight_[2 * k + 1];
      }
    }
    if (inside) run.at[g] = at;
  }
  const auto repeats = [&](int g, int shift) {
    return run.at[g] >= 0 && run.at[g + kWidePeriod] >= 0 && run.at[g + kWidePeriod] - run.at[g] == shift &&
           std::equal(run.order.begin() + 128 * g, run.order.begin() + 128 * (g + 1),
                      run.order.begin() + 128 * (g + kWidePeriod)) &&
           std::equal(run.weight.begin() + 128 * g, run.weight.begin() + 128 * (g + 1),
                      run.weight.begin() + 128 * (g + kWidePeriod));
  };
  for (int g = 0; g + 2 * kWidePeriod <= wides;) {
    const int shift = run.at[g + kWidePeriod] - run.at[g];
    int end = g;
    while (end + kWidePeriod < wides && repeats(end, shift)) ++end;
    // At two periods or more, windows [g, end + kWidePeriod) are all
    // inside and repeat the first period.
    const int periods = (end + kWidePeriod - g) / kWidePeriod;
    if (periods > run.periods) run.first = g, run.periods = periods, run.shift = shift;
    g = std::max(end, g + 1);
  }
  if (run.periods < 2) run.periods = 0;
  return run;
}

void LineScaler::Scale(const uint32_t* above, const uint32_t* below, int weight, uint32_t* out, const Store& store) {
  if (count_ == 0) return;
  const int n = to_ - from_;
  const uint32_t* src = above + from_;
#if defined(ZORVEX_SCALER_AVX2)
  const ScalerPath path = Widest();
  const bool wide = path >= ScalerPath::kAvx2;
  // The 512-bit windows for where the line is written: from its first
  // view pixel on a cache line.
  const uintptr_t place = reinterpret_cast<uintptr_t>(out);
  const int lead = (place & 3) == 0 ? static_cast<int>((-place & 63) >> 2) : 0;
  const WideRun* run = path >= ScalerPath::kAvx512 ? &WideFor(lead) : nullptr;
  const bool wide_run = run != nullptr && run->periods > 0;
#else
  constexpr bool wide = false;
#endif
  // Rows the next line reads and this one does not: the first fetched
  // within the rows' blend, when there is one, the rest on their own.
  const uint32_t* ahead[2] = {nullptr, nullptr};
  int fetches = 0;
  for (const uint32_t* row : store.ahead)
    if (wide && row != nullptr && row != above && row != below) ahead[fetches++] = row + from_;
  const bool blend = weight != 0 && above != below;
  if (blend) {
    int x = 0;
#if defined(ZORVEX_SCALER_AVX2)
    // The 512-bit blend only before the 512-bit columns: before the
    // 256-bit ones (reductions, the kept picture made as the frame is
    // copied) it measured no faster, at times slower.
    if (wide_run)
      x = BlendRowsAvx512(above + from_, below + from_, weight, blended_.data(), n, ahead[0]);
    if (wide)
      x += BlendRowsAvx2(above + from_ + x, below + from_ + x, weight, blended_.data() + x, n - x,
                         ahead[0] != nullptr ? ahead[0] + x : nullptr);
#endif
    for (; x < n; ++x) blended_[x] = BlendPixel(above[from_ + x], below[from_ + x], 128 - weight, weight);
    src = blended_.data();
  }
#if defined(ZORVEX_SCALER_AVX2)
  for (int i = blend ? 1 : 0; i < fetches; ++i)
    for (int x = 0; x < n; x += 16) _mm_prefetch(reinterpret_cast<const char*>(ahead[i] + x), _MM_HINT_T0);
#endif
  // The alpha bytes are set as the pixels are stored, while in registers.
  const uint32_t alpha = store.opaque ? 0xFF000000u : 0;
  int k = 0;
#if defined(ZORVEX_SCALER_AVX2)
  if (wide_run) {
    // Up to the repeating windows of sixteen by the windows of four, in
    // steps of eight (the last may reach into the run: those pixels are
    // made twice, the same), the run, then what is left from the window
    // of four it ends in.
    const int head = lead + 16 * run->first, body = 16 * kWidePeriod * run->periods;
    WindowLineAvx2(src, window_at_.data(), window_order_.data(), window_weight_.data(), out, (head + 7) & ~7, alpha);
    const int g = run->first;
    // The run's stores start on a line where the line's own start allows
    // it (a row that starts off a pixel's 4 bytes cannot).
    if (store.around_cache && (reinterpret_cast<uintptr_t>(out + head) & 63) == 0)
      PeriodLineAvx512<kWidePeriod, true>(src, run->at.data() + g, run->order.data() + 128 * g,
                                          run->weight.data() + 128 * g, run->shift, out + head, run->periods, alpha);
    else
      PeriodLineAvx512<kWidePeriod, false>(src, run->at.data() + g, run->order.data() + 128 * g,
                                           run->weight.data() + 128 * g, run->shift, out + head, run->periods, alpha);
    const int w = (head + body) / 4;
    k = 4 * w + WindowLineAvx2(src, window_at_.data() + w, window_order_.data() + 8 * w,
                               window_weight_.data() + 32 * w, out + 4 * w, count_ - 4 * w, alpha);
  } else if (wide && windowed_ && periods_ > 0) {
    // Up to the repeating windows, those, then what is left.
    const int head = 4 * period_first_, body = 4 * kPeriod * periods_;
    k = WindowLineAvx2(src, window_at_.data(), window_order_.data(), window_weight_.data(), out, head, alpha);
    const int g = period_first_;
    PeriodLineAvx2(src, window_at_.data() + g, window_order_.data() + 8 * g, window_weight_.data() + 32 * g,
                   period_shift_, out + head, periods_, alpha);
    const int w = g + kPeriod * periods_;
    k = head + body +
        WindowLineAvx2(src, window_at_.data() + w, window_order_.data() + 8 * w, window_weight_.data() + 32 * w,
                       out + head + body, count_ - head - body, alpha);
  } else if (wide && windowed_) {
    k = WindowLineAvx2(src, window_at_.data(), window_order_.data(), window_weight_.data(), out, count_, alpha);
  } else if (wide) {
    k = GatherLineAvx2(src, left_.data(), right_.data(), gather_weight_.data(), out, count_, alpha);
  }
#endif
  for (; k < count_; ++k)
    out[k] = BlendPixel(src[left_[k]], src[right_[k]], weight_[2 * k], weight_[2 * k + 1]) | alpha;
}

ScalerPath SetWidestScalerPath(ScalerPath widest) {
  widest_path.store(widest, std::memory_order_relaxed);
#if defined(ZORVEX_SCALER_AVX2)
  return Widest();
#else
  return ScalerPath::kPlain;
#endif
}

void ScaleArea(const QImage& frame, QSize size, const QRect& area, QImage* out, QPoint at, bool opaque,
               bool around_cache) {
  const QRect part = area & QRect(QPoint(0, 0), size);
  if (part.isEmpty() || frame.isNull() || frame.format() != QImage::Format_RGB32) return;
  const int fh = frame.height();
  LineScaler& line = LineScaler::For(frame.width(), size.width(), part.left(), part.right() + 1);
  uint8_t* bits = out->bits();
  const qsizetype stride = out->bytesPerLine();
  const auto row = [&frame](int r) { return reinterpret_cast<const uint32_t*>(frame.constScanLine(r)); };
  LineScaler::Store store;
  store.opaque = opaque;
  store.around_cache = around_cache;
  Tap t = TapOf(part.top(), fh, size.height());
  for (int y = part.top(); y <= part.bottom(); ++y) {
    const Tap next = y < part.bottom() ? TapOf(y + 1, fh, size.height()) : Tap{};
    store.ahead[0] = y < part.bottom() ? row(next.at) : nullptr;
    store.ahead[1] = y < part.bottom() && next.weight != 0 ? row(next.at + 1) : nullptr;
    const uint32_t* above = row(t.at);
    const uint32_t* below = t.weight != 0 ? row(t.at + 1) : above;
    uint32_t* to = reinterpret_cast<uint32_t*>(bits + stride * (at.y() + y - part.top())) + at.x();
    line.Scale(above, below, t.weight, to, store);
    t = next;
  }
#if defined(ZORVEX_SCALER_AVX2)
  // Stores around the cache are not ordered with later ones: fenced, the
  // picture is whole for whoever reads `out` next (another thread, or the
  // window system's copy of the surface).
  if (around_cache) _mm_sfence();
#endif
}

}  // namespace vncview::mac
