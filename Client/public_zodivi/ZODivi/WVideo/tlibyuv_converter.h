// Converts pictures between the planar 4:2:0 processing formats ("I420",
// "IYUV", "YV12") and every other format the program knows, over libyuv.
// One side of a conversion is always planar; RGB layouts given by bit count
// are bottom-up, so their vertical flip is built in.
//
// Thread safety: none; the owner serialises its use (the processing stage's
// lock, or a render proxy's thread).
#pragma once

#include <cstdint>

#include "Client/public_zodivi/include/zodivi/video_param.h"

namespace WImageFilter {

class CImgConverterBase {
 public:
  virtual ~CImgConverterBase() = default;
  virtual bool SetBmpInfo(const tagBITMAPINFOHEADER& in, const tagBITMAPINFOHEADER& out, signed char flip) = 0;
  // Source, its length, its stride, destination, destination stride. The
  // libyuv result: 0 on success, negative on failure.
  virtual int Convert(const uint8_t* src, uint32_t src_len, int src_stride, uint8_t* dst, int dst_stride) = 0;
  // Converts the picture into itself, through a scratch copy.
  virtual int ConvertInPlace(uint8_t* picture, uint32_t len, int src_stride) = 0;
};

class TlibyuvConverter final : public CImgConverterBase {
 public:
  TlibyuvConverter() = default;
  ~TlibyuvConverter() override;
  TlibyuvConverter(const TlibyuvConverter&) = delete;
  TlibyuvConverter& operator=(const TlibyuvConverter&) = delete;

  bool SetBmpInfo(const tagBITMAPINFOHEADER& in, const tagBITMAPINFOHEADER& out, signed char flip) override;
  int Convert(const uint8_t* src, uint32_t src_len, int src_stride, uint8_t* dst, int dst_stride) override;
  int ConvertInPlace(uint8_t* picture, uint32_t len, int src_stride) override;
  // A band of rows out of a planar picture (see TImage_Convert_ConvertRows).
  int ConvertRows(const uint8_t* src, uint32_t src_len, int src_stride, uint8_t* dst, int dst_stride, int first_row,
                  int rows);
  // A part of a picture held as three separate planes (see
  // TImage_Convert_ConvertPlaneRect).
  int ConvertPlaneRect(const uint8_t* const planes[3], const int strides[3], uint8_t* dst, int dst_stride, int x,
                       int y, int cols, int rows);

  // The code libyuv knows a format by, and whether its rows run bottom-up;
  // false for a format the converter refuses.
  static bool CanonicalFourCC(const tagBITMAPINFOHEADER& format, uint32_t* code, bool* bottom_up);
  static bool IsPlanar(uint32_t compression);

  bool flip() const { return flip_; }

 private:
  tagBITMAPINFOHEADER in_{};
  tagBITMAPINFOHEADER out_{};
  bool to_planar_ = false;
  bool yv12_ = false;
  bool flip_ = false;
  bool ready_ = false;
  uint8_t* scratch_ = nullptr;
  uint32_t scratch_size_ = 0;
};

}  // namespace WImageFilter
