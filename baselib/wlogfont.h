// A font in the layout of a Windows LOGFONTA: the record the chat and the
// whiteboard's text shapes carry, and what peers and stored whiteboard files
// expect field by field. One definition for the whole program, so every
// library that holds a font agrees on it. Every field starts at 0.
#pragma once

#include <cstdint>
#include <type_traits>

// Bytes of the face name, with its terminating 0.
constexpr int kLogFontFaceSize = 32;

struct tagLOGFONTA {
  int32_t lfHeight = 0;
  int32_t lfWidth = 0;
  int32_t lfEscapement = 0;
  int32_t lfOrientation = 0;
  int32_t lfWeight = 0;
  uint8_t lfItalic = 0;
  uint8_t lfUnderline = 0;
  uint8_t lfStrikeOut = 0;
  uint8_t lfCharSet = 0;
  uint8_t lfOutPrecision = 0;
  uint8_t lfClipPrecision = 0;
  uint8_t lfQuality = 0;
  uint8_t lfPitchAndFamily = 0;
  char lfFaceName[kLogFontFaceSize] = {};
};
using LOGFONTA = tagLOGFONTA;

static_assert(sizeof(tagLOGFONTA) == 60, "the font's layout is what peers and stored files know");
static_assert(std::is_standard_layout_v<tagLOGFONTA> && std::is_trivially_copyable_v<tagLOGFONTA>);
