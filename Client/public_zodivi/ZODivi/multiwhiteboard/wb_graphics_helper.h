// The graphics helper component ("MultiWBGraphicsHelper"): lets code outside
// the whiteboard module allocate, copy, change and free shapes and read the
// drawing defaults without linking the shape classes. Every operation is a
// logged layer over WBDataHelper; the only rules of its own are the values
// the setters accept (a point width of 2 to 8, a line style other than 0).
//
// Threads: no state but the whiteboard found by Initialize; any thread.
#pragma once

#include "Client/public_zodivi/include/zodivi/iwhiteboard_file.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_graphics.h"
#include "vezororod/framework/frame_unknown.h"

namespace multiwhiteboard {

class IMultiWBGraphicsHelperImp : public FRAMEWORKSDK::CFrameUnknown, public IMultiWBGraphicsHelper {
 public:
  IMultiWBGraphicsHelperImp(IUnknown* outer, IComponentFactory* factory);
  static FRAMEWORKSDK::INonDelegatingUnknown* CreateInstance(IUnknown* outer, IComponentFactory* factory,
                                                              int32_t* result);
  DECLARE_FRAME_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override;

  HRESULT Initialize(IWMultiWhiteBoard* board) override;
  HRESULT Destroy() override;
  WBGraphicsObj* AllocEmptyWBGraphicsObj(int32_t type) override;
  WBGraphicsObj* AllocWBGraphicsObj(const WBGraphicsObj* src) override;
  HRESULT FreeWBGraphincsObj(WBGraphicsObj** obj) override;
  WBGraphicsObj* ModifyPointAttributes(WBGraphicsObj** obj, const std::vector<tagPOINT>* points,
                                       const uint8_t* width, const uint32_t* color) override;
  WBGraphicsObj* ModifyLineAttributes(WBGraphicsObj** obj, const int32_t* line_style) override;
  WBGraphicsObj* ModifyPlaneAttributes(WBGraphicsObj** obj, const int32_t* fill_mode, const uint32_t* fill_color,
                                       const int32_t* brush_style) override;
  WBGraphicsObj* ModifyTextAttributes(WBGraphicsObj** obj, const char* text, const uint32_t* color,
                                      const tagLOGFONTA* font) override;
  WBGraphicsObj* ModifyPictureAttributes(WBGraphicsObj** obj, const char* file_name, const uint32_t* pos,
                                         const uint32_t* length) override;
  int32_t GetDefaultLineStyle() override;
  uint8_t GetDefaultLineWidth() override;
  HRESULT GetDefaultLineColor(uint32_t* color) override;
  int32_t GetDefaultFillMode() override;
  int32_t GetDefaultFillStyle() override;
  HRESULT GetDefaultFillColor(uint32_t* color) override;
  HRESULT GetDefaultTextColor(uint32_t* color) override;
  HRESULT GetDefaultFont(tagLOGFONTA* font) override;

 private:
  IWMultiWhiteBoard* m_board = nullptr;  // not counted: the board owns the helper's use
};

}  // namespace multiwhiteboard
