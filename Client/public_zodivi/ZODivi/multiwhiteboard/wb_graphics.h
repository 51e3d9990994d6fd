// The shapes of a whiteboard page as plain records: geometry and drawing
// attributes, never drawing code. WBDataHelper allocates them by type code,
// gives their defaults, deep-copies them, turns a rectangle into the eight
// frame points of a box-shaped record and shortens picture file names.
//
// Records are freed through a WBGraphicsObj pointer (the destructor is the
// family's only virtual operation) and told apart by m_obj_type.
//
// Object ids: see NextObjectId below for how they stay apart between
// participants.
//
// Threads: the records carry no lock; the id counter is atomic.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "baselib/wgeometry.h"
#include "baselib/wguid.h"
#include "baselib/wlogfont.h"

namespace multiwhiteboard {

enum WBObjectType : int32_t {
  WB_OBJ_NONE = 0,
  WB_OBJ_BEELINE = 1,
  WB_OBJ_ARROW = 2,
  WB_OBJ_PENCIL = 3,
  WB_OBJ_MASKPENCIL = 4,
  WB_OBJ_RECT = 5,
  WB_OBJ_ROUNDRECT = 6,
  WB_OBJ_ELLIPSE = 7,
  WB_OBJ_TEXT = 8,
  WB_OBJ_HAND = 9,
  WB_OBJ_PICTURE = 10,
  WB_OBJ_POINT = 11,
  WB_OBJ_LINE = 12,
  WB_OBJ_PLANE = 13,
};
using WBLineStyle = int32_t;
using WBFillMode = int32_t;
using WBBrushStyle = int32_t;

// The next object id: (tick * 65536 + 655360000 + counter) mod 2^32. Every
// participant builds ids from the same wall-clock tick, so two clients that
// start their counters alike would hand out the same ids in the same
// millisecond. The counter therefore starts at 2048 plus a per-process random
// offset below 2^15, and the whiteboard draws again when a local shape's id
// is already on its page (see WBContainer); ids of one process never repeat
// before the counter wraps.
uint32_t NextObjectId();

class WBGraphicsObj {
 public:
  WBGraphicsObj();
  virtual ~WBGraphicsObj() = default;
  WBGraphicsObj(const WBGraphicsObj&) = default;
  WBGraphicsObj& operator=(const WBGraphicsObj&) = default;
  uint32_t m_id;
  WBObjectType m_obj_type = WB_OBJ_NONE;
};

class WBPointGraphics : public WBGraphicsObj {
 public:
  WBPointGraphics();
  std::vector<tagPOINT> m_point;
  uint8_t m_point_width;
  uint32_t m_point_color;
};

class WBLineGraphics : public WBPointGraphics {
 public:
  WBLineGraphics();
  WBLineStyle m_line_style;
};

class WBPlaneGraphics : public WBLineGraphics {
 public:
  WBPlaneGraphics();
  WBFillMode m_fill_mode;
  uint32_t m_brush_color;
  WBBrushStyle m_brush_style;
};

class WBBeeLineGraphics : public WBLineGraphics {
 public:
  WBBeeLineGraphics() { m_obj_type = WB_OBJ_BEELINE; }
};
class WBArrowGraphics : public WBLineGraphics {
 public:
  WBArrowGraphics() { m_obj_type = WB_OBJ_ARROW; }
};
class WBPencilGraphics : public WBLineGraphics {
 public:
  WBPencilGraphics() { m_obj_type = WB_OBJ_PENCIL; }
};
class WBMaskPencilGraphics : public WBLineGraphics {
 public:
  WBMaskPencilGraphics() { m_obj_type = WB_OBJ_MASKPENCIL; }
};
class WBRectGraphics : public WBPlaneGraphics {
 public:
  WBRectGraphics() { m_obj_type = WB_OBJ_RECT; }
};
class WBRoundRectGraphics : public WBPlaneGraphics {
 public:
  WBRoundRectGraphics() { m_obj_type = WB_OBJ_ROUNDRECT; }
};
class WBEllipseGraphics : public WBPlaneGraphics {
 public:
  WBEllipseGraphics() { m_obj_type = WB_OBJ_ELLIPSE; }
};
class WBHandGraphics : public WBPointGraphics {
 public:
  WBHandGraphics() { m_obj_type = WB_OBJ_HAND; }
};

class WBTextGraphics : public WBPlaneGraphics {
 public:
  WBTextGraphics();
  std::string m_text;
  uint32_t m_text_color;
  tagLOGFONTA m_text_font;
};

class WBPictureGraphics : public WBPlaneGraphics {
 public:
  WBPictureGraphics();
  _GUID m_file_guid{};
  std::string m_file_name;
  uint32_t m_file_stream_pos = 0;
  uint32_t m_file_stream_length = 0;
};

// The class a type code names, as a checked cast: null when the record is
// not of that class.
template <class T>
T* As(WBGraphicsObj* obj) {
  return dynamic_cast<T*>(obj);
}

class WBDataHelper {
 public:
  // Codes 1 to 10; anything else gives null. A picture gets a new file GUID.
  static WBGraphicsObj* AllocWBGraphicsObj(WBObjectType type);
  static void FreeWBGraphicsObj(WBGraphicsObj* obj) { delete obj; }
  static void ReleaseWBObjectData(WBGraphicsObj* obj) { delete obj; }

  static WBLineStyle GetDefaultLineStyle() { return 0; }
  static uint8_t GetDefaultLineWidth() { return 8; }
  static void GetDefaultLineColor(uint32_t* color);
  static WBFillMode GetDefaultFillMode() { return 0; }
  static WBBrushStyle GetDefaultFillStyle() { return 0; }
  static void GetDefaultFillColor(uint32_t* color);
  static void GetDefaultTextColor(uint32_t* color);
  static void GetDefaultFont(tagLOGFONTA* font);

  static WBGraphicsObj* AutoDeepCopy(WBGraphicsObj* dst, const WBGraphicsObj* src);
  static WBGraphicsObj* DeepCopy(WBGraphicsObj* dst, const WBGraphicsObj* src);
  static WBPointGraphics* DeepCopy(WBPointGraphics* dst, const WBPointGraphics* src);
  static WBPlaneGraphics* DeepCopy(WBPlaneGraphics* dst, const WBPlaneGraphics* src);
  static WBTextGraphics* DeepCopy(WBTextGraphics* dst, const WBTextGraphics* src);
  static WBPictureGraphics* DeepCopy(WBPictureGraphics* dst, const WBPictureGraphics* src);

  static bool MakeRectToPointObj(WBPointGraphics* obj, const tagRECT& rect);
  // Names under 256 bytes are kept; longer ones become the file GUID's text
  // plus the extension from the last '.'.
  static void AdjustFileName(const char* name, WBPictureGraphics* picture);
};

// The GUID's lower-case text with braces (38 characters).
std::string GuidText(const _GUID& guid);
// True when `text` is a GUID text in either case; the GUID is set then.
bool ParseGuidText(const char* text, _GUID* guid);

}  // namespace multiwhiteboard
