#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_graphics.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>

#include "baselib/wbase_time.h"

namespace multiwhiteboard {

namespace {

uint32_t FirstCounter() {
  std::random_device rd;
  return 2048u + (rd() & 0x7FFFu);
}

std::atomic<uint32_t>& Counter() {
  static std::atomic<uint32_t> counter{FirstCounter()};
  return counter;
}

}  // namespace

uint32_t NextObjectId() {
  uint32_t tick = WBASELIB::GetTickCount();
  uint32_t c = Counter().fetch_add(1, std::memory_order_relaxed);
  return tick * 65536u + 655360000u + c;
}

WBGraphicsObj::WBGraphicsObj() : m_id(NextObjectId()) {}

WBPointGraphics::WBPointGraphics() : m_point_width(WBDataHelper::GetDefaultLineWidth()), m_point_color(0) {
  m_obj_type = WB_OBJ_POINT;
  WBDataHelper::GetDefaultLineColor(&m_point_color);
}

WBLineGraphics::WBLineGraphics() : m_line_style(WBDataHelper::GetDefaultLineStyle()) { m_obj_type = WB_OBJ_LINE; }

WBPlaneGraphics::WBPlaneGraphics()
    : m_fill_mode(WBDataHelper::GetDefaultFillMode()), m_brush_color(0),
      m_brush_style(WBDataHelper::GetDefaultFillStyle()) {
  m_obj_type = WB_OBJ_PLANE;
  WBDataHelper::GetDefaultFillColor(&m_brush_color);
}

WBTextGraphics::WBTextGraphics() : m_text_color(0) {
  m_obj_type = WB_OBJ_TEXT;
  WBDataHelper::GetDefaultTextColor(&m_text_color);
  WBDataHelper::GetDefaultFont(&m_text_font);
}

WBPictureGraphics::WBPictureGraphics() { m_obj_type = WB_OBJ_PICTURE; }

WBGraphicsObj* WBDataHelper::AllocWBGraphicsObj(WBObjectType type) {
  switch (type) {
    case WB_OBJ_BEELINE: return new WBBeeLineGraphics;
    case WB_OBJ_ARROW: return new WBArrowGraphics;
    case WB_OBJ_PENCIL: return new WBPencilGraphics;
    case WB_OBJ_MASKPENCIL: return new WBMaskPencilGraphics;
    case WB_OBJ_RECT: return new WBRectGraphics;
    case WB_OBJ_ROUNDRECT: return new WBRoundRectGraphics;
    case WB_OBJ_ELLIPSE: return new WBEllipseGraphics;
    case WB_OBJ_TEXT: return new WBTextGraphics;
    case WB_OBJ_HAND: return new WBHandGraphics;
    case WB_OBJ_PICTURE: {
      auto* picture = new WBPictureGraphics;
      WBASELIB::CoCreateGuid(&picture->m_file_guid);
      return picture;
    }
    default: return nullptr;
  }
}

void WBDataHelper::GetDefaultLineColor(uint32_t* color) {
  if (color) *color = 0x00FF00;
}
void WBDataHelper::GetDefaultFillColor(uint32_t* color) {
  if (color) *color = 0x00FF00;
}
void WBDataHelper::GetDefaultTextColor(uint32_t* color) {
  if (color) *color = 0;
}
void WBDataHelper::GetDefaultFont(tagLOGFONTA* font) {
  if (!font) return;
  font->lfHeight = -24;
  font->lfWidth = 0;
  font->lfEscapement = 0;
  font->lfOrientation = 0;
  font->lfWeight = 400;
  font->lfItalic = font->lfUnderline = font->lfStrikeOut = font->lfCharSet = 0;
  font->lfOutPrecision = font->lfClipPrecision = font->lfQuality = 0;
  font->lfPitchAndFamily = 0x30;
  static const char kFace[] = "\xE5\xAE\x8B\xE4\xBD\x93";
  std::memcpy(font->lfFaceName, kFace, sizeof(kFace));
}

WBGraphicsObj* WBDataHelper::DeepCopy(WBGraphicsObj* dst, const WBGraphicsObj* src) {
  if (!dst || !src) return dst;
  dst->m_id = src->m_id;
  dst->m_obj_type = src->m_obj_type;
  return dst;
}

WBPointGraphics* WBDataHelper::DeepCopy(WBPointGraphics* dst, const WBPointGraphics* src) {
  if (!dst || !src) return dst;
  dst->m_id = src->m_id;
  dst->m_obj_type = src->m_obj_type;
  if (dst != src) dst->m_point = src->m_point;
  dst->m_point_color = src->m_point_color;
  dst->m_point_width = src->m_point_width;
  return dst;
}

WBPlaneGraphics* WBDataHelper::DeepCopy(WBPlaneGraphics* dst, const WBPlaneGraphics* src) {
  if (!dst || !src) return dst;
  DeepCopy(static_cast<WBPointGraphics*>(dst), static_cast<const WBPointGraphics*>(src));
  dst->m_line_style = src->m_line_style;
  dst->m_fill_mode = src->m_fill_mode;
  dst->m_brush_color = src->m_brush_color;
  dst->m_brush_style = src->m_brush_style;
  return dst;
}

WBTextGraphics* WBDataHelper::DeepCopy(WBTextGraphics* dst, const WBTextGraphics* src) {
  if (!dst || !src) return dst;
  DeepCopy(static_cast<WBPlaneGraphics*>(dst), static_cast<const WBPlaneGraphics*>(src));
  dst->m_text_font = src->m_text_font;
  dst->m_text_color = src->m_text_color;
  dst->m_text = src->m_text;
  return dst;
}

WBPictureGraphics* WBDataHelper::DeepCopy(WBPictureGraphics* dst, const WBPictureGraphics* src) {
  if (!dst || !src) return dst;
  DeepCopy(static_cast<WBPlaneGraphics*>(dst), static_cast<const WBPlaneGraphics*>(src));
  dst->m_file_guid = src->m_file_guid;
  dst->m_file_name = src->m_file_name;
  dst->m_file_stream_pos = src->m_file_stream_pos;
  dst->m_file_stream_length = src->m_file_stream_length;
  return dst;
}

namespace {

// Both records of the class T, or nothing.
template <class T>
bool Both(WBGraphicsObj* dst, const WBGraphicsObj* src, T** d, const T** s) {
  *d = dynamic_cast<T*>(dst);
  *s = dynamic_cast<const T*>(src);
  return *d && *s;
}

template <class T, class Copy>
void CopyIf(WBGraphicsObj* dst, const WBGraphicsObj* src, Copy copy) {
  T* d;
  const T* s;
  if (Both(dst, src, &d, &s)) copy(d, s);
}

}  // namespace

WBGraphicsObj* WBDataHelper::AutoDeepCopy(WBGraphicsObj* dst, const WBGraphicsObj* src) {
  if (!dst) return nullptr;
  // The destination must be of the class its own code names.
  switch (dst->m_obj_type) {
    case WB_OBJ_NONE: break;
    case WB_OBJ_BEELINE: if (!As<WBBeeLineGraphics>(dst)) return nullptr; break;
    case WB_OBJ_ARROW: if (!As<WBArrowGraphics>(dst)) return nullptr; break;
    case WB_OBJ_PENCIL: if (!As<WBPencilGraphics>(dst)) return nullptr; break;
    case WB_OBJ_MASKPENCIL: if (!As<WBMaskPencilGraphics>(dst)) return nullptr; break;
    case WB_OBJ_RECT: if (!As<WBRectGraphics>(dst)) return nullptr; break;
    case WB_OBJ_ROUNDRECT: if (!As<WBRoundRectGraphics>(dst)) return nullptr; break;
    case WB_OBJ_ELLIPSE: if (!As<WBEllipseGraphics>(dst)) return nullptr; break;
    case WB_OBJ_TEXT: if (!As<WBTextGraphics>(dst)) return nullptr; break;
    case WB_OBJ_HAND: if (!As<WBHandGraphics>(dst)) return nullptr; break;
    case WB_OBJ_PICTURE: if (!As<WBPictureGraphics>(dst)) return nullptr; break;
    case WB_OBJ_POINT: if (!As<WBPointGraphics>(dst)) return nullptr; break;
    case WB_OBJ_LINE: if (!As<WBLineGraphics>(dst)) return nullptr; break;
    case WB_OBJ_PLANE: if (!As<WBPlaneGraphics>(dst)) return nullptr; break;
    default: return dst;
  }
  if (!src) return dst;
  auto line = [](WBLineGraphics* d, const WBLineGraphics* s) {
    DeepCopy(static_cast<WBPointGraphics*>(d), static_cast<const WBPointGraphics*>(s));
    d->m_line_style = s->m_line_style;
  };
  auto plane = [](WBPlaneGraphics* d, const WBPlaneGraphics* s) { DeepCopy(d, s); };
  switch (dst->m_obj_type) {
    case WB_OBJ_NONE: DeepCopy(dst, src); break;
    case WB_OBJ_BEELINE: CopyIf<WBBeeLineGraphics>(dst, src, line); break;
    case WB_OBJ_ARROW: CopyIf<WBArrowGraphics>(dst, src, line); break;
    case WB_OBJ_PENCIL: CopyIf<WBPencilGraphics>(dst, src, line); break;
    case WB_OBJ_MASKPENCIL: CopyIf<WBMaskPencilGraphics>(dst, src, line); break;
    case WB_OBJ_LINE: CopyIf<WBLineGraphics>(dst, src, line); break;
    case WB_OBJ_RECT: CopyIf<WBRectGraphics>(dst, src, plane); break;
    case WB_OBJ_ROUNDRECT: CopyIf<WBRoundRectGraphics>(dst, src, plane); break;
    case WB_OBJ_ELLIPSE: CopyIf<WBEllipseGraphics>(dst, src, plane); break;
    case WB_OBJ_PLANE: CopyIf<WBPlaneGraphics>(dst, src, plane); break;
    case WB_OBJ_TEXT:
      CopyIf<WBTextGraphics>(dst, src, [](WBTextGraphics* d, const WBTextGraphics* s) { DeepCopy(d, s); });
      break;
    case WB_OBJ_PICTURE:
      CopyIf<WBPictureGraphics>(dst, src, [](WBPictureGraphics* d, const WBPictureGraphics* s) { DeepCopy(d, s); });
      break;
    case WB_OBJ_HAND:
    case WB_OBJ_POINT:
      CopyIf<WBPointGraphics>(dst, src, [](WBPointGraphics* d, const WBPointGraphics* s) { DeepCopy(d, s); });
      break;
    default: break;
  }
  return dst;
}

bool WBDataHelper::MakeRectToPointObj(WBPointGraphics* obj, const tagRECT& rect) {
  if (!obj) return false;
  int32_t min_x = rect.left < rect.right ? rect.left : rect.right;
  int32_t max_x = rect.left < rect.right ? rect.right : rect.left;
  int32_t min_y = rect.top < rect.bottom ? rect.top : rect.bottom;
  int32_t max_y = rect.top < rect.bottom ? rect.bottom : rect.top;
  // 64-bit middle: the edges may lie far apart in a hostile document.
  auto mid = [](int32_t lo, int32_t hi) {
    return static_cast<int32_t>(lo + (static_cast<int64_t>(hi) - lo) / 2);
  };
  int32_t mid_x = mid(min_x, max_x);
  int32_t mid_y = mid(min_y, max_y);
  obj->m_point = {{min_x, min_y}, {mid_x, min_y}, {max_x, min_y}, {max_x, mid_y},
                  {max_x, max_y}, {mid_x, max_y}, {min_x, max_y}, {min_x, mid_y}};
  return true;
}

std::string GuidText(const _GUID& guid) {
  char text[WBASELIB::kGuidTextLength + 1];
  WBASELIB::StringFromGUID2(guid, text, sizeof(text));
  return text;
}

bool ParseGuidText(const char* text, _GUID* guid) {
  if (!text || !guid) return false;
  size_t n = std::strlen(text);
  if (n != static_cast<size_t>(WBASELIB::kGuidTextLength)) return false;
  wchar_t wide[WBASELIB::kGuidTextLength + 1];
  for (size_t i = 0; i < n; ++i) wide[i] = static_cast<unsigned char>(text[i]);
  wide[n] = 0;
  return WBASELIB::GUIDFromString(static_cast<const wchar_t*>(wide), guid) == 0;
}

void WBDataHelper::AdjustFileName(const char* name, WBPictureGraphics* picture) {
  if (!name || !picture) return;
  size_t n = std::strlen(name);
  if (n < 256) {
    picture->m_file_name.assign(name, n);
    return;
  }
  std::string out = GuidText(picture->m_file_guid);
  // The extension is a '.' in the last path step only: "/a.b/photo" has none.
  const char* slash = std::strrchr(name, '/');
  const char* dot = std::strrchr(slash ? slash : name, '.');
  if (dot) out += dot;
  picture->m_file_name = out;
}

}  // namespace multiwhiteboard
