#include "Client/public_zodivi/ZODivi/WVideo/image_filter.h"

#include <cstdio>

#include "Client/public_zodivi/ZODivi/WVideo/tlibyuv_converter.h"
#include "Client/public_zodivi/ZODivi/WVideo/wvideo_log.h"

using WImageFilter::TlibyuvConverter;

void* TImage_Convert_Create() { return new TlibyuvConverter(); }

int TImage_Convert_SetFormat(void* handle, const tagBITMAPINFOHEADER& in, const tagBITMAPINFOHEADER& out,
                             signed char flip) {
  if (!handle) {
    WVIDEO_CONSOLE_LOG("Failed to set converter format,input compression = %u,bitcount = %d,output compression = %u,"
                "bitcount = %d.\n",
                in.biCompression, in.biBitCount, out.biCompression, out.biBitCount);
    return 0;
  }
  return static_cast<TlibyuvConverter*>(handle)->SetBmpInfo(in, out, flip) ? 1 : 0;
}

int TImage_Convert_Convert(void* handle, unsigned char* src, unsigned int src_len, int src_stride, unsigned char* dst,
                           int dst_stride) {
  if (!handle) return 0;
  return static_cast<TlibyuvConverter*>(handle)->Convert(src, src_len, src_stride, dst, dst_stride);
}

int TImage_Convert_ConvertRows(void* handle, const unsigned char* src, unsigned int src_len, int src_stride,
                               unsigned char* dst, int dst_stride, int first_row, int rows) {
  if (!handle) return 0;
  return static_cast<TlibyuvConverter*>(handle)->ConvertRows(src, src_len, src_stride, dst, dst_stride, first_row,
                                                             rows);
}

int TImage_Convert_ConvertPlaneRect(void* handle, const unsigned char* const planes[3], const int strides[3],
                                    unsigned char* dst, int dst_stride, int x, int y, int cols, int rows) {
  if (!handle) return 0;
  return static_cast<TlibyuvConverter*>(handle)->ConvertPlaneRect(planes, strides, dst, dst_stride, x, y, cols, rows);
}

void TImage_Convert_Destroy(void*& handle) { delete static_cast<TlibyuvConverter*>(handle); }

bool TImage_GetBitmapInfoHeader(int type, int width, int height, tagBITMAPINFOHEADER& out) {
  struct Layout {
    uint32_t compression;
    uint16_t planes;
    uint16_t bits;
  };
  static constexpr Layout kLayouts[] = {
      {FOURCC_I420, 3, 12}, {FOURCC_YV12, 3, 12}, {FOURCC_YUYV, 1, 16}, {FOURCC_UYVY, 1, 16},
      {FOURCC_RGB5, 1, 16}, {FOURCC_RGB6, 1, 16}, {BI_RGB, 1, 24},      {BI_RGB, 1, 32},
      {FOURCC_NV21, 2, 12}, {FOURCC_NV12, 2, 12}, {FOURCC_RGBA, 1, 32}, {FOURCC_BGRA, 1, 32}};
  out = tagBITMAPINFOHEADER{};
  out.biWidth = width;
  out.biHeight = height;
  out.biPlanes = 1;
  if (type < TIMAGE_I420 || type > TIMAGE_BGRA) return false;
  const Layout& l = kLayouts[type - 1];
  out.biCompression = l.compression;
  out.biPlanes = l.planes;
  out.biBitCount = l.bits;
  out.biSizeImage = static_cast<uint32_t>(static_cast<int64_t>(width) * height * l.bits / 8);
  return true;
}

bool TImage_TextFilter_IsSupportFormat(const tagBITMAPINFOHEADER& format, tagBITMAPINFOHEADER* out) {
  const bool planar = TlibyuvConverter::IsPlanar(format.biCompression);
  if (out) {
    *out = format;
    if (!planar) {
      out->biCompression = FOURCC_I420;
      out->biPlanes = 3;
      out->biBitCount = 12;
      out->biSizeImage = static_cast<uint32_t>(static_cast<int64_t>(format.biWidth) * format.biHeight * 12 / 8);
    }
  }
  return planar;
}

// The filters below have no implementation in this build: they create no
// object and leave pictures as they are.
void* TImage_TextFilter_Create() { return nullptr; }
int TImage_TextFilter_SetFormat(void*, const tagBITMAPINFOHEADER&) { return 0; }
int TImage_TextFilter_SetText2(void*, const wchar_t*, unsigned int, int, int) { return 0; }
int TImage_TextFilter_DrawText(void*, unsigned char*, int) { return 0; }
int TImage_TextFilter_DrawText2(void*, unsigned char*, int, int, int, int) { return 0; }
void TImage_TextFilter_Destroy(void*& handle) { handle = nullptr; }
void* TImage_DenoiseFilter_Create() { return nullptr; }
int TImage_DenoiseFilter_SetFormat(void*, const tagBITMAPINFOHEADER&) { return 0; }
void TImage_DenoiseFilter_SetStrength(void*, int) {}
void TImage_DenoiseFilter_Process(void*, unsigned char*, unsigned int, int) {}
void TImage_DenoiseFilter_Destroy(void*) {}
void TImage_SharpenFilter_Process(void*, unsigned char*, unsigned int, int) {}
void TImage_SharpenFilter_Destroy(void*) {}
void TImage_ColorEnhance_Process(void*, unsigned char*, unsigned int, int) {}
void TImage_ColorEnhance_Destroy(void*) {}
void TImage_LineFilter_ProcessYUV(unsigned char*, int, int) {}
