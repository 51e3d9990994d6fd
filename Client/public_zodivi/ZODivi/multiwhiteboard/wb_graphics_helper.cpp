#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_graphics_helper.h"

#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_log.h"
#include "baselib/wbasetype.h"

namespace multiwhiteboard {

namespace {

// The common steps of the Modify operations: null for a null
// pointer-to-shape or a null shape, the shape unchanged when nothing is
// given or it is not of class T; else the shape as T.
template <class T>
T* ModifyTarget(WBGraphicsObj** obj, bool any_given, const char* name, WBGraphicsObj** unchanged) {
  *unchanged = nullptr;
  if (obj == nullptr) {
    FRAME_LOG("IMultiWBGraphicsHelperImp::%s Fail .\n", name);
    return nullptr;
  }
  if (!any_given) {
    FRAME_LOG("IMultiWBGraphicsHelperImp::%s Fail2 .\n", name);
    *unchanged = *obj;
    return nullptr;
  }
  if (*obj == nullptr) return nullptr;
  T* typed = dynamic_cast<T*>(*obj);
  if (typed == nullptr) {
    *unchanged = *obj;
    return nullptr;
  }
  FRAME_LOG("IMultiWBGraphicsHelperImp::%s :%p .\n", name, static_cast<void*>(*obj));
  return typed;
}
}  // namespace

IMultiWBGraphicsHelperImp::IMultiWBGraphicsHelperImp(IUnknown* outer, IComponentFactory* factory)
    : CFrameUnknown("MultiWhiteBoard", outer, factory) {}

FRAMEWORKSDK::INonDelegatingUnknown* IMultiWBGraphicsHelperImp::CreateInstance(IUnknown* outer,
                                                                                IComponentFactory* factory,
                                                                                int32_t* result) {
  if (result == nullptr) return nullptr;
  if (factory == nullptr) {
    *result = E_FAIL;
    FRAME_LOG("IMultiWBGraphicsHelperImp::CreateInstance %p.\n", static_cast<void*>(nullptr));
    return nullptr;
  }
  *result = S_OK;
  auto* helper = new IMultiWBGraphicsHelperImp(outer, factory);
  FRAME_LOG("IMultiWBGraphicsHelperImp::CreateInstance %p.\n", static_cast<void*>(helper));
  return helper;
}

HRESULT IMultiWBGraphicsHelperImp::NonDelegatingQueryInterface(const _GUID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IMultiWBGraphicsHelper)
    return GetComponentInterface(static_cast<IMultiWBGraphicsHelper*>(this), out);
  return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT IMultiWBGraphicsHelperImp::Initialize(IWMultiWhiteBoard* board) {
  if (board == nullptr) {
    FRAME_LOG("IMultiWBGraphicsHelperImp::Initialize Fail.\n");
    return 1;
  }
  IWMultiWhiteBoard* found = nullptr;
  const HRESULT hr = board->QueryInterface(IID_IWMultiWhiteBoard, reinterpret_cast<void**>(&found));
  if (hr < 0 || found == nullptr) {
    FRAME_LOG("IMultiWBGraphicsHelperImp::Initialize Fail2.\n");
    return hr < 0 ? hr : E_FAIL;
  }
  FRAME_LOG("IMultiWBGraphicsHelperImp::Initialize :%p.\n", static_cast<void*>(found));
  m_board = found;
  // Only remembered: the board keeps the helper's owner alive, not the
  // other way round.
  found->Release();
  return 0;
}

HRESULT IMultiWBGraphicsHelperImp::Destroy() {
  FRAME_LOG("IMultiWBGraphicsHelperImp::Destroy .\n");
  return 0;
}

WBGraphicsObj* IMultiWBGraphicsHelperImp::AllocEmptyWBGraphicsObj(int32_t type) {
  FRAME_LOG("IMultiWBGraphicsHelperImp::AllocEmptyWBGraphicsObj :%d .\n", type);
  return WBDataHelper::AllocWBGraphicsObj(static_cast<WBObjectType>(type));
}

WBGraphicsObj* IMultiWBGraphicsHelperImp::AllocWBGraphicsObj(const WBGraphicsObj* src) {
  if (src == nullptr) {
    FRAME_LOG("IMultiWBGraphicsHelperImp::AllocWBGraphicsObj Fail.\n");
    return nullptr;
  }
  WBGraphicsObj* copy = WBDataHelper::AllocWBGraphicsObj(src->m_obj_type);
  if (copy == nullptr) return nullptr;
  if (WBDataHelper::AutoDeepCopy(copy, src) == nullptr) {
    delete copy;
    return nullptr;
  }
  FRAME_LOG("IMultiWBGraphicsHelperImp::AllocWBGraphicsObj :%u ,%d.\n", copy->m_id, copy->m_obj_type);
  return copy;
}

HRESULT IMultiWBGraphicsHelperImp::FreeWBGraphincsObj(WBGraphicsObj** obj) {
  FRAME_LOG("IMultiWBGraphicsHelperImp::FreeWBGraphincsObj .\n");
  if (obj != nullptr) WBDataHelper::FreeWBGraphicsObj(*obj);
  return 0;
}

WBGraphicsObj* IMultiWBGraphicsHelperImp::ModifyPointAttributes(WBGraphicsObj** obj,
                                                                const std::vector<tagPOINT>* points,
                                                                const uint8_t* width, const uint32_t* color) {
  WBGraphicsObj* unchanged = nullptr;
  auto* shape = ModifyTarget<WBPointGraphics>(obj, points || width || color, "ModifyPointAttributes", &unchanged);
  if (shape == nullptr) return unchanged;
  if (points != nullptr) shape->m_point = *points;
  if (width != nullptr && *width >= 2 && *width <= 8) shape->m_point_width = *width;
  if (color != nullptr) shape->m_point_color = *color;
  return shape;
}

WBGraphicsObj* IMultiWBGraphicsHelperImp::ModifyLineAttributes(WBGraphicsObj** obj, const int32_t* line_style) {
  WBGraphicsObj* unchanged = nullptr;
  auto* shape = ModifyTarget<WBLineGraphics>(obj, line_style != nullptr, "ModifyLineAttributes", &unchanged);
  if (shape == nullptr) return unchanged;
  if (*line_style != 0) shape->m_line_style = *line_style;
  return shape;
}

WBGraphicsObj* IMultiWBGraphicsHelperImp::ModifyPlaneAttributes(WBGraphicsObj** obj, const int32_t* fill_mode,
                                                                const uint32_t* fill_color,
                                                                const int32_t* brush_style) {
  WBGraphicsObj* unchanged = nullptr;
  auto* shape = ModifyTarget<WBPlaneGraphics>(obj, fill_mode || fill_color || brush_style, "ModifyPlaneAttributes",
                                              &unchanged);
  if (shape == nullptr) return unchanged;
  if (fill_mode != nullptr) shape->m_fill_mode = *fill_mode;
  if (fill_color != nullptr) shape->m_brush_color = *fill_color;
  if (brush_style != nullptr) shape->m_brush_style = *brush_style;
  return shape;
}

WBGraphicsObj* IMultiWBGraphicsHelperImp::ModifyTextAttributes(WBGraphicsObj** obj, const char* text,
                                                               const uint32_t* color, const tagLOGFONTA* font) {
  WBGraphicsObj* unchanged = nullptr;
  auto* shape = ModifyTarget<WBTextGraphics>(obj, text || color || font, "ModifyTextAttributes", &unchanged);
  if (shape == nullptr) return unchanged;
  if (text != nullptr) shape->m_text = text;
  if (color != nullptr) shape->m_text_color = *color;
  if (font != nullptr) shape->m_text_font = *font;
  return shape;
}

WBGraphicsObj* IMultiWBGraphicsHelperImp::ModifyPictureAttributes(WBGraphicsObj** obj, const char* file_name,
                                                                  const uint32_t* pos, const uint32_t* length) {
  WBGraphicsObj* unchanged = nullptr;
  auto* shape =
      ModifyTarget<WBPictureGraphics>(obj, file_name || pos || length, "ModifyPictureAttributes", &unchanged);
  if (shape == nullptr) return unchanged;
  if (file_name != nullptr) shape->m_file_name = file_name;
  if (pos != nullptr) shape->m_file_stream_pos = *pos;
  if (length != nullptr) shape->m_file_stream_length = *length;
  return shape;
}

int32_t IMultiWBGraphicsHelperImp::GetDefaultLineStyle() {
  FRAME_LOG("IMultiWBGraphicsHelperImp::GetDefaultLineStyle .\n");
  return WBDataHelper::GetDefaultLineStyle();
}
uint8_t IMultiWBGraphicsHelperImp::GetDefaultLineWidth() {
  FRAME_LOG("IMultiWBGraphicsHelperImp::GetDefaultLineWidth .\n");
  return WBDataHelper::GetDefaultLineWidth();
}
HRESULT IMultiWBGraphicsHelperImp::GetDefaultLineColor(uint32_t* color) {
  FRAME_LOG("IMultiWBGraphicsHelperImp::GetDefaultLineColor .\n");
  if (color != nullptr) WBDataHelper::GetDefaultLineColor(color);
  return 0;
}
int32_t IMultiWBGraphicsHelperImp::GetDefaultFillMode() {
  FRAME_LOG("IMultiWBGraphicsHelperImp::GetDefaultFillMode .\n");
  return WBDataHelper::GetDefaultFillMode();
}
int32_t IMultiWBGraphicsHelperImp::GetDefaultFillStyle() {
  FRAME_LOG("IMultiWBGraphicsHelperImp::GetDefaultFillStyle .\n");
  return WBDataHelper::GetDefaultFillStyle();
}
HRESULT IMultiWBGraphicsHelperImp::GetDefaultFillColor(uint32_t* color) {
  FRAME_LOG("IMultiWBGraphicsHelperImp::GetDefaultFillColor .\n");
  if (color != nullptr) WBDataHelper::GetDefaultFillColor(color);
  return 0;
}
HRESULT IMultiWBGraphicsHelperImp::GetDefaultTextColor(uint32_t* color) {
  FRAME_LOG("IMultiWBGraphicsHelperImp::GetDefaultTextColor .\n");
  if (color != nullptr) WBDataHelper::GetDefaultTextColor(color);
  return 0;
}
HRESULT IMultiWBGraphicsHelperImp::GetDefaultFont(tagLOGFONTA* font) {
  FRAME_LOG("IMultiWBGraphicsHelperImp::GetDefaultFont .\n");
  if (font != nullptr) WBDataHelper::GetDefaultFont(font);
  return 0;
}

}  // namespace multiwhiteboard
