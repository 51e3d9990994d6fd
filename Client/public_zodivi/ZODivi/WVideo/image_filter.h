// The image-filter API of the video engine: a picture converter behind an
// opaque handle, the bitmap-header builder, and the filter entries (text,
// noise, sharpening, colour, line). Only the converter and the header
// builder do work in this build: the filters create no object and their
// operations leave pictures unchanged, so the same calls can later be
// backed by real filters without touching the callers.
//
// A null handle does nothing and gives 0. Thread safety: a handle belongs to
// its owner's thread or lock; the free functions are reentrant.
#pragma once

#include <cstdint>

#include "Client/public_zodivi/include/zodivi/video_param.h"

// Picture types of the bitmap-header builder.
enum TImageType : int {
  TIMAGE_I420 = 1,
  TIMAGE_YV12 = 2,
  TIMAGE_YUYV = 3,
  TIMAGE_UYVY = 4,
  TIMAGE_RGB555 = 5,
  TIMAGE_RGB565 = 6,
  TIMAGE_RGB24 = 7,
  TIMAGE_RGB32 = 8,
  TIMAGE_NV21 = 9,
  TIMAGE_NV12 = 10,
  TIMAGE_RGBA = 11,
  TIMAGE_BGRA = 12,
};

void* TImage_Convert_Create();
int TImage_Convert_SetFormat(void* handle, const tagBITMAPINFOHEADER& in, const tagBITMAPINFOHEADER& out,
                             signed char flip);
// Source, source length, source stride, destination, destination stride:
// the libyuv result (0 on success).
int TImage_Convert_Convert(void* handle, unsigned char* src, unsigned int src_len, int src_stride, unsigned char* dst,
                           int dst_stride);
// Rows [first_row, first_row + rows) of a planar picture into the rows of
// the packed one they become (the destination points at the whole
// picture's first row; a flipping conversion puts the band at the mirrored
// rows). Only for conversions out of I420/YV12 of one size, with an even
// first row; otherwise, and for rows outside the picture, nonzero without
// writing.
int TImage_Convert_ConvertRows(void* handle, const unsigned char* src, unsigned int src_len, int src_stride,
                               unsigned char* dst, int dst_stride, int first_row, int rows);
// Columns [x, x + cols) of rows [y, y + rows) of a picture held as three
// planes, Y, U and V, each with its own stride (U and V of (width + 1) / 2
// samples a row), as a decoder keeps it, into the same place of the packed
// picture (mirrored rows for a flipping conversion; the destination points
// at the whole picture's first row). Only for conversions out of the planar
// format of one size, with x and y even; otherwise nonzero without writing.
int TImage_Convert_ConvertPlaneRect(void* handle, const unsigned char* const planes[3], const int strides[3],
                                    unsigned char* dst, int dst_stride, int x, int y, int cols, int rows);
void TImage_Convert_Destroy(void*& handle);

// Fills `out` for a picture type; false (header cleared, size, width, height
// and planes set) for an unknown type.
bool TImage_GetBitmapInfoHeader(int type, int width, int height, tagBITMAPINFOHEADER& out);

// True for planar I420/YV12/IYUV; otherwise `out` (when given) receives the
// format turned into I420.
bool TImage_TextFilter_IsSupportFormat(const tagBITMAPINFOHEADER& format, tagBITMAPINFOHEADER* out);
void* TImage_TextFilter_Create();
int TImage_TextFilter_SetFormat(void* handle, const tagBITMAPINFOHEADER& format);
int TImage_TextFilter_SetText2(void* handle, const wchar_t* text, unsigned int colour, int x, int y);
int TImage_TextFilter_DrawText(void* handle, unsigned char* picture, int width);
int TImage_TextFilter_DrawText2(void* handle, unsigned char* picture, int stride, int a, int b, int font_height);
void TImage_TextFilter_Destroy(void*& handle);

void* TImage_DenoiseFilter_Create();
int TImage_DenoiseFilter_SetFormat(void* handle, const tagBITMAPINFOHEADER& format);
void TImage_DenoiseFilter_SetStrength(void* handle, int strength);
void TImage_DenoiseFilter_Process(void* handle, unsigned char* picture, unsigned int len, int stride);
void TImage_DenoiseFilter_Destroy(void* handle);
void TImage_SharpenFilter_Process(void* handle, unsigned char* picture, unsigned int len, int stride);
void TImage_SharpenFilter_Destroy(void* handle);
void TImage_ColorEnhance_Process(void* handle, unsigned char* picture, unsigned int len, int stride);
void TImage_ColorEnhance_Destroy(void* handle);
void TImage_LineFilter_ProcessYUV(unsigned char* picture, int width, int height);
