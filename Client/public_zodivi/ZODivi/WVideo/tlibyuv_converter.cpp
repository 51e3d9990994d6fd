#include "Client/public_zodivi/ZODivi/WVideo/tlibyuv_converter.h"

#include <libyuv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Client/public_zodivi/ZODivi/WVideo/aligned_memory.h"
#include "Client/public_zodivi/ZODivi/WVideo/wvideo_log.h"

namespace WImageFilter {
namespace {

constexpr int kInvalidParam = -1;

uint32_t Abs(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }

// Bytes a whole picture of this (canonical) format takes.
uint64_t PictureBytes(const tagBITMAPINFOHEADER& f) {
  return static_cast<uint64_t>(Abs(f.biWidth)) * Abs(f.biHeight) * f.biBitCount / 8u;
}

}  // namespace

TlibyuvConverter::~TlibyuvConverter() { aligned_free(scratch_); }

bool TlibyuvConverter::IsPlanar(uint32_t c) { return c == FOURCC_I420 || c == FOURCC_YV12 || c == FOURCC_IYUV; }

bool TlibyuvConverter::CanonicalFourCC(const tagBITMAPINFOHEADER& f, uint32_t* code, bool* bottom_up) {
  const uint32_t c = f.biCompression;
  if (c == BI_RGB || c == BI_BITFIELDS) {
    switch (f.biBitCount) {
      case 15: *code = FOURCC_RGBO; break;
      case 16: *code = FOURCC_RGBP; break;
      case 24: *code = FOURCC_24BG; break;
      case 32: *code = FOURCC_ARGB; break;
      default: return false;
    }
    *bottom_up = true;
    return true;
  }
  switch (c) {
    case FOURCC_RGB5: *code = FOURCC_RGBO, *bottom_up = true; return true;
    case FOURCC_RGB6: *code = FOURCC_RGBP, *bottom_up = true; return true;
    case FOURCC_V422: *code = FOURCC_YUY2, *bottom_up = false; return true;
    case FOURCC_I420: case FOURCC_YV12: case FOURCC_IYUV: case FOURCC_YUY2: case FOURCC_YUYV:
    case FOURCC_UYVY: case FOURCC_HDYC: case FOURCC_NV12: case FOURCC_NV21:
      *code = c, *bottom_up = false;
      return true;
    case FOURCC_RGBA: case FOURCC_BGRA: case FOURCC_RAW: case FOURCC_BGR3: case FOURCC_24BG:
      *code = c, *bottom_up = true;
      return true;
    default:
      return false;
  }
}

bool TlibyuvConverter::SetBmpInfo(const tagBITMAPINFOHEADER& in, const tagBITMAPINFOHEADER& out, signed char flip) {
  WVIDEO_CONSOLE_LOG("TlibyuvConverter::SetBmpInfo,set converter format,input compression = %u,bitcount = %d,"
              "output compression = %u,bitcount = %d,vflip = %d.\n",
              in.biCompression, in.biBitCount, out.biCompression, out.biBitCount, flip);
  ready_ = false;
  bool to_planar;
  if (IsPlanar(in.biCompression)) {
    to_planar = false;
  } else if (IsPlanar(out.biCompression)) {
    to_planar = true;
  } else {
    WVIDEO_CONSOLE_LOG("TlibyuvConverter::SetBmpInfo,failed to set converter format,invalid input or output compression.");
    return false;
  }
  const uint32_t planar_code = to_planar ? out.biCompression : in.biCompression;
  tagBITMAPINFOHEADER cin = in, cout = out;
  bool in_bottom_up = false, out_bottom_up = false;
  if (!CanonicalFourCC(in, &cin.biCompression, &in_bottom_up) ||
      !CanonicalFourCC(out, &cout.biCompression, &out_bottom_up))
    return false;
  to_planar_ = to_planar;
  yv12_ = planar_code == FOURCC_YV12;
  in_ = cin;
  out_ = cout;
  const bool other_bottom_up = to_planar ? in_bottom_up : out_bottom_up;
  flip_ = (flip != 0) != other_bottom_up;
  ready_ = true;
  return true;
}

int TlibyuvConverter::Convert(const uint8_t* src, uint32_t src_len, int src_stride, uint8_t* dst, int dst_stride) {
  const uint32_t in_w = Abs(in_.biWidth), in_h = Abs(in_.biHeight);
  const uint32_t out_w = Abs(out_.biWidth), out_h = Abs(out_.biHeight);
  // Beyond the set formats, the source must hold a whole picture: libyuv
  // reads as many bytes as the format says, whatever length it is given.
  const uint64_t needed = to_planar_ ? PictureBytes(in_) : static_cast<uint64_t>(src_stride) * in_h * 3 / 2;
  if (!ready_ || in_w == 0 || in_h == 0 || out_w == 0 || out_h == 0 || !src || !dst || src_len == 0 ||
      src_len < needed || dst_stride <= 0 || (!to_planar_ && src_stride <= 0)) {
    WVIDEO_CONSOLE_LOG("TlibyuvConverter::Convert,failed to convert data,invalid param.");
    return kInvalidParam;
  }
  const int w = static_cast<int>(out_w), h = static_cast<int>(out_h);
  if (to_planar_) {
    uint8_t* y = dst;
    uint8_t* u = dst + static_cast<size_t>(dst_stride) * out_h;
    uint8_t* v = u + static_cast<size_t>(dst_stride) * out_h / 4;
    if (yv12_) std::swap(u, v);
    const int src_h = flip_ ? -static_cast<int>(in_h) : static_cast<int>(in_h);
    return libyuv::ConvertToI420(src, src_len, y, dst_stride, u, dst_stride / 2, v, dst_stride / 2, 0, 0,
                                 static_cast<int>(in_w), src_h, w, h, libyuv::kRotate0, in_.biCompression);
  }
  const uint8_t* y = src;
  const uint8_t* u = src + static_cast<size_t>(src_stride) * in_h;
  const uint8_t* v = u + static_cast<size_t>(src_stride) * in_h / 4;
  if (yv12_) std::swap(u, v);
  return libyuv::ConvertFromI420(y, src_stride, u, src_stride / 2, v, src_stride / 2, dst, dst_stride, w,
                                 flip_ ? -h : h, out_.biCompression);
}

int TlibyuvConverter::ConvertRows(const uint8_t* src, uint32_t src_len, int src_stride, uint8_t* dst,
                                  int dst_stride, int first_row, int rows) {
  const uint32_t in_w = Abs(in_.biWidth), in_h = Abs(in_.biHeight);
  const uint32_t out_w = Abs(out_.biWidth), out_h = Abs(out_.biHeight);
  // Chroma rows are shared by pairs of rows: a band starts on an even row.
  if (!ready_ || to_planar_ || in_w != out_w || in_h != out_h || !src || !dst || src_stride <= 0 ||
      dst_stride <= 0 || first_row < 0 || rows <= 0 || (first_row & 1) ||
      static_cast<uint64_t>(first_row) + static_cast<uint64_t>(rows) > out_h ||
      src_len < static_cast<uint64_t>(src_stride) * in_h * 3 / 2)
    return kInvalidParam;
  const size_t luma = static_cast<size_t>(src_stride) * in_h;
  const int cstride = src_stride / 2;
  const uint8_t* y = src + static_cast<size_t>(src_stride) * first_row;
  const uint8_t* u = src + luma + static_cast<size_t>(cstride) * (first_row / 2);
  const uint8_t* v = src + luma + luma / 4 + static_cast<size_t>(cstride) * (first_row / 2);
  if (yv12_) std::swap(u, v);
  // Flipped, the band's first row is the last of its mirrored rows.
  const size_t dst_row = flip_ ? out_h - static_cast<size_t>(first_row) - static_cast<size_t>(rows)
                               : static_cast<size_t>(first_row);
  return libyuv::ConvertFromI420(y, src_stride, u, cstride, v, cstride, dst + static_cast<size_t>(dst_stride) * dst_row,
                                 dst_stride, static_cast<int>(out_w), flip_ ? -rows : rows, out_.biCompression);
}

int TlibyuvConverter::ConvertPlaneRect(const uint8_t* const planes[3], const int strides[3], uint8_t* dst,
                                       int dst_stride, int x, int y, int cols, int rows) {
  const uint32_t in_w = Abs(in_.biWidth), in_h = Abs(in_.biHeight);
  const uint32_t out_w = Abs(out_.biWidth), out_h = Abs(out_.biHeight);
  // Chroma samples are shared by pairs of rows and columns: the part starts
  // on an even row and column.
  if (!ready_ || to_planar_ || in_w != out_w || in_h != out_h || !planes || !strides || !dst || dst_stride <= 0 ||
      x < 0 || y < 0 || cols <= 0 || rows <= 0 || (x & 1) || (y & 1) ||
      static_cast<uint64_t>(x) + static_cast<uint64_t>(cols) > out_w ||
      static_cast<uint64_t>(y) + static_cast<uint64_t>(rows) > out_h)
    return kInvalidParam;
  for (int p = 0; p < 3; ++p)
    if (!planes[p] || strides[p] < static_cast<int>(p == 0 ? in_w : (in_w + 1) / 2)) return kInvalidParam;
  // The planes are named, so the YV12 plane order plays no part here.
  const uint8_t* py = planes[0] + static_cast<size_t>(strides[0]) * y + x;
  const uint8_t* pu = planes[1] + static_cast<size_t>(strides[1]) * (y / 2) + x / 2;
  const uint8_t* pv = planes[2] + static_cast<size_t>(strides[2]) * (y / 2) + x / 2;
  // Flipped, the part's first row is the last of its mirrored rows.
  const size_t dst_row = flip_ ? out_h - static_cast<size_t>(y) - static_cast<size_t>(rows) : static_cast<size_t>(y);
  const size_t dst_col = static_cast<size_t>(x) * out_.biBitCount / 8;
  return libyuv::ConvertFromI420(py, strides[0], pu, strides[1], pv, strides[2],
                                 dst + static_cast<size_t>(dst_stride) * dst_row + dst_col, dst_stride, cols,
                                 flip_ ? -rows : rows, out_.biCompression);
}

int TlibyuvConverter::ConvertInPlace(uint8_t* picture, uint32_t len, int src_stride) {
  if (in_.biCompression == out_.biCompression && in_.biBitCount == out_.biBitCount && !flip_) return 0;
  if (!picture || len == 0) return kInvalidParam;
  if (scratch_size_ < len) {
    aligned_free(scratch_);
    scratch_size_ = 0;
    scratch_ = static_cast<uint8_t*>(aligned_malloc(len, 16));
    if (!scratch_) return kInvalidParam;
    scratch_size_ = len;
  }
  std::memcpy(scratch_, picture, len);
  const int dst_stride = static_cast<int>(out_.biBitCount / 8u * Abs(out_.biWidth));
  return Convert(scratch_, len, src_stride, picture, to_planar_ ? static_cast<int>(Abs(out_.biWidth)) : dst_stride);
}

}  // namespace WImageFilter
