#include "rfb/TransImageGetter.h"

#include <cstring>
#include <memory>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "rfb/ColourCube.h"
#include "rfb/PixelBuffer.h"
#include "rfb/SMsgWriter.h"
#include "rfb/rdr/Exception.h"
#include "rfb/rdr/types.h"

namespace rfb {

namespace {

using rdr::U16;
using rdr::U32;
using rdr::U8;

inline U8 swapIfBig(U8 v, bool) { return v; }
inline U16 swapIfBig(U16 v, bool big) { return big ? __builtin_bswap16(v) : v; }
inline U32 swapIfBig(U32 v, bool big) { return big ? __builtin_bswap32(v) : v; }

// --- translation functions -------------------------------------------------

void transCopy(void*, const PixelFormat& inPF, const void* inPtr, int inStride,
               const PixelFormat&, void* outPtr, int outStride, int width, int height) {
  int bytesPerPixel = inPF.bpp / 8;
  size_t rowBytes = static_cast<size_t>(width * bytesPerPixel);
  const U8* in = static_cast<const U8*>(inPtr);
  U8* out = static_cast<U8*>(outPtr);
  for (int y = 0; y < height; y++) {
    std::memcpy(out, in, rowBytes);
    in += static_cast<long>(inStride) * bytesPerPixel;
    out += static_cast<long>(outStride) * bytesPerPixel;
  }
}

template <class IN, class OUT>
void transSimple(void* table, const PixelFormat&, const void* inPtr, int inStride,
                 const PixelFormat&, void* outPtr, int outStride, int width, int height) {
  const OUT* t = static_cast<const OUT*>(table);
  const IN* in = static_cast<const IN*>(inPtr);
  OUT* out = static_cast<OUT*>(outPtr);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) out[x] = t[in[x]];
    in += inStride;
    out += outStride;
  }
}

// Three per-channel lookups added together; for the cube the sum is the
// index into the cube's pixel values that follow the channel tables.
template <class IN, class OUT, bool kCube>
void transChannels(void* table, const PixelFormat& inPF, const void* inPtr, int inStride,
                   const PixelFormat&, void* outPtr, int outStride, int width, int height) {
  const OUT* redTable = static_cast<const OUT*>(table);
  const OUT* greenTable = redTable + inPF.redMax + 1;
  const OUT* blueTable = greenTable + inPF.greenMax + 1;
  const OUT* cubeTable = blueTable + inPF.blueMax + 1;
  const IN* in = static_cast<const IN*>(inPtr);
  OUT* out = static_cast<OUT*>(outPtr);
  const int rs = inPF.redShift, gs = inPF.greenShift, bs = inPF.blueShift;
  const U32 rm = static_cast<U32>(inPF.redMax), gm = static_cast<U32>(inPF.greenMax),
            bm = static_cast<U32>(inPF.blueMax);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      U32 p = in[x];
      U32 sum = U32(redTable[(p >> rs) & rm]) + greenTable[(p >> gs) & gm] + blueTable[(p >> bs) & bm];
      out[x] = kCube ? cubeTable[sum] : static_cast<OUT>(sum);
    }
    in += inStride;
    out += outStride;
  }
}

// 32-bit input with 8-bit channels (the usual server format) to any
// true-colour output, computed instead of looked up so that the compiler
// can vectorise it. It gives exactly what the tables give:
// (c * outMax + 127) / 255, the division done as (q + 1) * 257 >> 16, which
// is exact for q below 65280.
template <class OUT>
__attribute__((always_inline)) inline void trans888Direct(const PixelFormat& inPF, const void* inPtr,
                                                          int inStride, const PixelFormat& outPF,
                                                          void* outPtr, int outStride, int width,
                                                          int height) {
  const U32* __restrict in = static_cast<const U32*>(inPtr);
  OUT* __restrict out = static_cast<OUT*>(outPtr);
  const int rs = inPF.redShift, gs = inPF.greenShift, bs = inPF.blueShift;
  // The division above is exact only for output channels of at most 8
  // bits; init picks this function for those alone.
  const U32 rm = static_cast<U32>(outPF.redMax), gm = static_cast<U32>(outPF.greenMax),
            bm = static_cast<U32>(outPF.blueMax);
  const int ors = outPF.redShift, ogs = outPF.greenShift, obs = outPF.blueShift;
  const bool big = outPF.bigEndian;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      U32 p = in[x];
      U32 r = ((((p >> rs) & 255) * rm + 128) * 257) >> 16;
      U32 g = ((((p >> gs) & 255) * gm + 128) * 257) >> 16;
      U32 b = ((((p >> bs) & 255) * bm + 128) * 257) >> 16;
      out[x] = static_cast<OUT>((r << ors) | (g << ogs) | (b << obs));
    }
    if (big && sizeof(OUT) > 1) {
      for (int x = 0; x < width; x++) out[x] = swapIfBig(out[x], true);
    }
    in += inStride;
    out += outStride;
  }
}

// One function per output width, each built for AVX2 as well as the
// baseline and picked when the program starts. The choice runs while the
// dynamic loader relocates the program, before ThreadSanitizer's run-time
// is set up, and its instrumented code crashes there: a ThreadSanitizer
// build keeps the baseline only.
#if defined(__SANITIZE_THREAD__)
#define ZV_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZV_CLONES
#endif
#endif
#ifndef ZV_CLONES
#define ZV_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#define ZV_TRANS_888(name, OUT)                                                                  \
  ZV_CLONES void name(                                                                          \
      void*, const PixelFormat& inPF, const void* inPtr, int inStride, const PixelFormat& outPF, \
      void* outPtr, int outStride, int width, int height) {                                      \
    trans888Direct<OUT>(inPF, inPtr, inStride, outPF, outPtr, outStride, width, height);        \
  }
ZV_TRANS_888(trans888To8, U8)
ZV_TRANS_888(trans888To16, U16)
ZV_TRANS_888(trans888To32, U32)
#undef ZV_TRANS_888

#if defined(__x86_64__)
// The same for 16-bit output (the usual thin client), sixteen pixels at a
// time in 16-bit lanes: each step of the formula fits 16 bits for output
// channels of at most 8 bits. Only called where the processor has AVX2.
__attribute__((target("avx2"))) void trans888To16Avx2(void*, const PixelFormat& inPF,
                                                      const void* inPtr, int inStride,
                                                      const PixelFormat& outPF, void* outPtr,
                                                      int outStride, int width, int height) {
  const __m128i inShift[3] = {_mm_cvtsi32_si128(inPF.redShift), _mm_cvtsi32_si128(inPF.greenShift),
                              _mm_cvtsi32_si128(inPF.blueShift)};
  const __m128i outShift[3] = {_mm_cvtsi32_si128(outPF.redShift),
                               _mm_cvtsi32_si128(outPF.greenShift),
                               _mm_cvtsi32_si128(outPF.blueShift)};
  const __m256i outMax[3] = {_mm256_set1_epi16(static_cast<short>(outPF.redMax)),
                             _mm256_set1_epi16(static_cast<short>(outPF.greenMax)),
                             _mm256_set1_epi16(static_cast<short>(outPF.blueMax))};
  const __m256i low8 = _mm256_set1_epi32(255);
  const __m256i c128 = _mm256_set1_epi16(128);
  const __m256i m257 = _mm256_set1_epi16(257);
  const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3,
                                        2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  const bool big = outPF.bigEndian;
  const U32* in = static_cast<const U32*>(inPtr);
  U16* out = static_cast<U16*>(outPtr);
  for (int y = 0; y < height; y++) {
    int x = 0;
    for (; x + 16 <= width; x += 16) {
      __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
      __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x + 8));
      __m256i pixel = _mm256_setzero_si256();
      for (int c = 0; c < 3; c++) {
        __m256i ca = _mm256_and_si256(_mm256_srl_epi32(a, inShift[c]), low8);
        __m256i cb = _mm256_and_si256(_mm256_srl_epi32(b, inShift[c]), low8);
        // Packing works within 128-bit halves; the order is put right below.
        __m256i v = _mm256_packus_epi32(ca, cb);
        // (q + 1) * 257 >> 16 equals q / 255 for q = c * max + 127 below 65280.
        __m256i q1 = _mm256_add_epi16(_mm256_mullo_epi16(v, outMax[c]), c128);
        __m256i q = _mm256_mulhi_epu16(q1, m257);
        pixel = _mm256_or_si256(pixel, _mm256_sll_epi16(q, outShift[c]));
      }
      pixel = _mm256_permute4x64_epi64(pixel, 0xD8);
      if (big) pixel = _mm256_shuffle_epi8(pixel, swap);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), pixel);
    }
    for (; x < width; x++) {
      U32 p = in[x];
      U32 v = 0;
      const int inS[3] = {inPF.redShift, inPF.greenShift, inPF.blueShift};
      const int outS[3] = {outPF.redShift, outPF.greenShift, outPF.blueShift};
      const U32 maxes[3] = {static_cast<U32>(outPF.redMax), static_cast<U32>(outPF.greenMax),
                            static_cast<U32>(outPF.blueMax)};
      for (int c = 0; c < 3; c++) v |= (((((p >> inS[c]) & 255) * maxes[c] + 128) * 257) >> 16) << outS[c];
      out[x] = swapIfBig(static_cast<U16>(v), big);
    }
    in += inStride;
    out += outStride;
  }
}
#endif

bool is888(const PixelFormat& pf) {
  return pf.bpp == 32 && pf.trueColour && pf.redMax == 255 && pf.greenMax == 255 && pf.blueMax == 255;
}

// Indexed [input bits / 16][output bits / 16].
const transFnType transSimpleFns[2][3] = {
    {transSimple<U8, U8>, transSimple<U8, U16>, transSimple<U8, U32>},
    {transSimple<U16, U8>, transSimple<U16, U16>, transSimple<U16, U32>}};
// Indexed [input bits / 32][output bits / 16].
const transFnType transRGBFns[2][3] = {
    {transChannels<U16, U8, false>, transChannels<U16, U16, false>, transChannels<U16, U32, false>},
    {transChannels<U32, U8, false>, transChannels<U32, U16, false>, transChannels<U32, U32, false>}};
const transFnType transRGBCubeFns[2][3] = {
    {transChannels<U16, U8, true>, transChannels<U16, U16, true>, transChannels<U16, U32, true>},
    {transChannels<U32, U8, true>, transChannels<U32, U16, true>, transChannels<U32, U32, true>}};

// --- table builders --------------------------------------------------------

void checkNativeIn(const PixelFormat& inPF) {
  if (inPF.bigEndian && inPF.bpp != 8) throw rdr::Exception("Internal error: inPF is not native endian");
}

inline U32 scale(U32 c, U32 inMax, U32 outMax) { return (c * outMax + inMax / 2) / inMax; }

template <class OUT>
unsigned char* simpleTCtoTC(const PixelFormat& inPF, const PixelFormat& outPF) {
  size_t size = size_t{1} << inPF.bpp;
  OUT* t = new OUT[size];
  for (size_t i = 0; i < size; i++) {
    U32 in = static_cast<U32>(i);
    U32 r = scale((in >> inPF.redShift) & inPF.redMax, inPF.redMax, outPF.redMax);
    U32 g = scale((in >> inPF.greenShift) & inPF.greenMax, inPF.greenMax, outPF.greenMax);
    U32 b = scale((in >> inPF.blueShift) & inPF.blueMax, inPF.blueMax, outPF.blueMax);
    U32 p = (r << outPF.redShift) | (g << outPF.greenShift) | (b << outPF.blueShift);
    t[i] = swapIfBig(static_cast<OUT>(p), outPF.bigEndian);
  }
  return reinterpret_cast<unsigned char*>(t);
}

template <class OUT>
void channelTable(OUT* t, int inMax, int outMax, int outShift, bool big) {
  for (int i = 0; i <= inMax; i++) {
    U32 v = scale(static_cast<U32>(i), static_cast<U32>(inMax), static_cast<U32>(outMax))
            << outShift;
    t[i] = swapIfBig(static_cast<OUT>(v), big);
  }
}

template <class OUT>
unsigned char* rgbTCtoTC(const PixelFormat& inPF, const PixelFormat& outPF) {
  OUT* t = new OUT[inPF.redMax + inPF.greenMax + inPF.blueMax + 3];
  OUT* g = t + inPF.redMax + 1;
  OUT* b = g + inPF.greenMax + 1;
  channelTable(t, inPF.redMax, outPF.redMax, outPF.redShift, outPF.bigEndian);
  channelTable(g, inPF.greenMax, outPF.greenMax, outPF.greenShift, outPF.bigEndian);
  channelTable(b, inPF.blueMax, outPF.blueMax, outPF.blueShift, outPF.bigEndian);
  return reinterpret_cast<unsigned char*>(t);
}

inline U32 map16(int v, int outMax) {
  return (static_cast<U32>(v) * static_cast<U32>(outMax) + 32767) / 65535;
}

template <class OUT>
unsigned char* simpleCMtoTC(const PixelFormat& inPF, ColourMap* cm, const PixelFormat& outPF) {
  size_t size = size_t{1} << inPF.bpp;
  OUT* t = new OUT[size];
  for (size_t i = 0; i < size; i++) {
    int r = 0, g = 0, b = 0;
    if (cm) cm->lookup(static_cast<int>(i), &r, &g, &b);
    U32 p = (map16(r, outPF.redMax) << outPF.redShift) |
            (map16(g, outPF.greenMax) << outPF.greenShift) |
            (map16(b, outPF.blueMax) << outPF.blueShift);
    t[i] = swapIfBig(static_cast<OUT>(p), outPF.bigEndian);
  }
  return reinterpret_cast<unsigned char*>(t);
}

unsigned char* simpleTCtoCube(const PixelFormat& inPF, const ColourCube& cube) {
  size_t size = size_t{1} << inPF.bpp;
  U8* t = new U8[size];
  for (size_t i = 0; i < size; i++) {
    U32 in = static_cast<U32>(i);
    int r = static_cast<int>(scale((in >> inPF.redShift) & inPF.redMax, inPF.redMax, cube.nRed - 1));
    int g = static_cast<int>(
        scale((in >> inPF.greenShift) & inPF.greenMax, inPF.greenMax, cube.nGreen - 1));
    int b = static_cast<int>(
        scale((in >> inPF.blueShift) & inPF.blueMax, inPF.blueMax, cube.nBlue - 1));
    t[i] = static_cast<U8>(cube.lookup(r, g, b));
  }
  return t;
}

unsigned char* rgbTCtoCube(const PixelFormat& inPF, const ColourCube& cube) {
  U8* t = new U8[inPF.redMax + inPF.greenMax + inPF.blueMax + 3 + cube.size()];
  U8* g = t + inPF.redMax + 1;
  U8* b = g + inPF.greenMax + 1;
  U8* c = b + inPF.blueMax + 1;
  for (int i = 0; i <= inPF.redMax; i++)
    t[i] = static_cast<U8>(scale(i, inPF.redMax, cube.nRed - 1) * cube.redMult());
  for (int i = 0; i <= inPF.greenMax; i++)
    g[i] = static_cast<U8>(scale(i, inPF.greenMax, cube.nGreen - 1) * cube.greenMult());
  for (int i = 0; i <= inPF.blueMax; i++)
    b[i] = static_cast<U8>(scale(i, inPF.blueMax, cube.nBlue - 1));
  for (int i = 0; i < cube.size(); i++) c[i] = static_cast<U8>(cube.table[i]);
  return t;
}

unsigned char* simpleCMtoCube(ColourMap* cm, const ColourCube& cube) {
  U8* t = new U8[256];
  for (int i = 0; i < 256; i++) {
    int r = 0, g = 0, b = 0;
    if (cm) cm->lookup(i, &r, &g, &b);
    t[i] = static_cast<U8>(cube.lookup(static_cast<int>(map16(r, cube.nRed - 1)),
                                       static_cast<int>(map16(g, cube.nGreen - 1)),
                                       static_cast<int>(map16(b, cube.nBlue - 1))));
  }
  return t;
}

unsigned char* buildSimpleTCtoTC(const PixelFormat& inPF, const PixelFormat& outPF) {
  checkNativeIn(inPF);
  switch (outPF.bpp) {
    case 8:
      return simpleTCtoTC<U8>(inPF, outPF);
    case 16:
      return simpleTCtoTC<U16>(inPF, outPF);
    default:
      return simpleTCtoTC<U32>(inPF, outPF);
  }
}

unsigned char* buildRGBTCtoTC(const PixelFormat& inPF, const PixelFormat& outPF) {
  checkNativeIn(inPF);
  switch (outPF.bpp) {
    case 8:
      return rgbTCtoTC<U8>(inPF, outPF);
    case 16:
      return rgbTCtoTC<U16>(inPF, outPF);
    default:
      return rgbTCtoTC<U32>(inPF, outPF);
  }
}

unsigned char* buildSimpleCMtoTC(const PixelFormat& inPF, ColourMap* cm, const PixelFormat& outPF) {
  checkNativeIn(inPF);
  switch (outPF.bpp) {
    case 8:
      return simpleCMtoTC<U8>(inPF, cm, outPF);
    case 16:
      return simpleCMtoTC<U16>(inPF, cm, outPF);
    default:
      return simpleCMtoTC<U32>(inPF, cm, outPF);
  }
}

int bppIndex(int bpp) { return bpp / 16; }

}  // namespace

TransImageGetter::TransImageGetter(bool econ) : economic(econ) {}

TransImageGetter::~TransImageGetter() { freeTable(); }

void TransImageGetter::freeTable() {
  delete[] table;
  table = nullptr;
}

void TransImageGetter::init(PixelBuffer* pb_, const PixelFormat& out, SMsgWriter* writer,
                            ColourCube* cube_) {
  pb = pb_;
  outPF = out;
  cube = cube_;
  transFn = nullptr;
  freeTable();

  const PixelFormat& inPF = pb->getPF();
  if (inPF.bpp != 8 && inPF.bpp != 16 && inPF.bpp != 32)
    throw rdr::Exception("TransImageGetter: bpp in not 8, 16 or 32");
  if (outPF.bpp != 8 && outPF.bpp != 16 && outPF.bpp != 32)
    throw rdr::Exception("TransImageGetter: bpp out not 8, 16 or 32");
  // A format whose channels do not fit its pixels would index the tables
  // out of range (or divide by a zero maximum): refuse it first.
  if (!inPF.isValid()) throw rdr::Exception("TransImageGetter: invalid input pixel format");
  if (!outPF.isValid()) throw rdr::Exception("TransImageGetter: invalid output pixel format");

  if (!outPF.trueColour) {
    if (outPF.bpp != 8) throw rdr::Exception("TransImageGetter: outPF has colour map but not 8bpp");
    if (!inPF.trueColour) {
      if (inPF.bpp != 8) throw rdr::Exception("TransImageGetter: inPF has colourMap but not 8bpp");
      if (cube) {
        table = simpleCMtoCube(pb->getColourMap(), *cube);
        transFn = transSimpleFns[0][0];
      } else {
        transFn = transCopy;
        setColourMapEntries(0, 256, writer);
      }
      return;
    }
    // Cube indices are 8-bit pixels: a larger cube cannot be addressed.
    if (cube && cube->size() > 256)
      throw rdr::Exception("TransImageGetter: colour cube has more than 256 colours");
    std::unique_ptr<ColourCube> defaultCube;
    if (!cube) {
      defaultCube = std::make_unique<ColourCube>(6, 6, 6);
      cube = defaultCube.get();
    }
    checkNativeIn(inPF);
    if (inPF.bpp > 16 || (inPF.bpp == 16 && economic)) {
      table = rgbTCtoCube(inPF, *cube);
      transFn = transRGBCubeFns[inPF.bpp / 32][0];
    } else {
      table = simpleTCtoCube(inPF, *cube);
      transFn = transSimpleFns[bppIndex(inPF.bpp)][0];
    }
    if (defaultCube) {
      if (writer) writer->writeSetColourMapEntries(0, 216, cube);
      cube = nullptr;
    }
    return;
  }

  if (inPF.equal(outPF)) {
    transFn = transCopy;
    return;
  }
  if (inPF.trueColour) {
    if (is888(inPF) && !inPF.bigEndian && outPF.redMax <= 255 && outPF.greenMax <= 255 &&
        outPF.blueMax <= 255) {
      const transFnType direct[3] = {trans888To8, trans888To16, trans888To32};
      transFn = direct[bppIndex(outPF.bpp)];
#if defined(__x86_64__)
      if (outPF.bpp == 16 && __builtin_cpu_supports("avx2")) transFn = trans888To16Avx2;
#endif
      return;
    }
    if (inPF.bpp > 16 || (inPF.bpp == 16 && economic)) {
      table = buildRGBTCtoTC(inPF, outPF);
      transFn = transRGBFns[inPF.bpp / 32][bppIndex(outPF.bpp)];
    } else {
      table = buildSimpleTCtoTC(inPF, outPF);
      transFn = transSimpleFns[bppIndex(inPF.bpp)][bppIndex(outPF.bpp)];
    }
    return;
  }
  if (inPF.bpp != 8) throw rdr::Exception("TransImageGetter: inPF has colourMap but not 8bpp");
  table = buildSimpleCMtoTC(inPF, pb->getColourMap(), outPF);
  transFn = transSimpleFns[0][bppIndex(outPF.bpp)];
}

void TransImageGetter::setColourMapEntries(int firstCol, int nCols, SMsgWriter* writer) {
  if (!pb) return;
  const PixelFormat& inPF = pb->getPF();
  if (nCols == 0) nCols = (1 << inPF.depth) - firstCol;
  if (inPF.trueColour) return;
  if (outPF.trueColour) {
    if (inPF.bpp != 8) return;
    unsigned char* fresh = buildSimpleCMtoTC(inPF, pb->getColourMap(), outPF);
    freeTable();
    table = fresh;
  } else if (cube) {
    unsigned char* fresh = simpleCMtoCube(pb->getColourMap(), *cube);
    freeTable();
    table = fresh;
  } else if (writer && pb->getColourMap()) {
    writer->writeSetColourMapEntries(firstCol, nCols, pb->getColourMap());
  }
}

void TransImageGetter::getImage(void* outPtr, const Rect& r, int outStride) {
  if (!transFn) throw rdr::Exception("TransImageGetter: not initialised yet");
  int inStride;
  const rdr::U8* inPtr = pb->getPixelsR(r.translate(offset.negate()), &inStride);
  if (!inPtr) return;
  if (!outStride) outStride = r.width();
  transFn(table, pb->getPF(), inPtr, inStride, outPF, outPtr, outStride, r.width(), r.height());
}

void TransImageGetter::translatePixels(void* inPtr, void* outPtr, int nPixels) const {
  if (!transFn) throw rdr::Exception("TransImageGetter: not initialised yet");
  transFn(table, pb->getPF(), inPtr, nPixels, outPF, outPtr, nPixels, nPixels, 1);
}

}  // namespace rfb
