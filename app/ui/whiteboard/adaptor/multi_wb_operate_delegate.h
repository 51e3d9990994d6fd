// What the whiteboard core reports, as the user interface's values: one
// message per callback of the core's notify interface, in the same order.
// The notify sink (multi_wb_notify_adaptor.h) converts the core's records
// into these values and calls the receiver synchronously on the core's own
// thread; a receiver that touches views moves the work to the main thread
// itself.
//
// Every message has an empty default so a receiver states only what it
// handles; OnAddWB answers true by default, as the board list does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/ui/whiteboard/wb_data_objects.h"
#include "app/ui/whiteboard/wb_graphics_obj.h"

namespace wbui {

class MultiWBOperateDelegate {
 public:
  virtual ~MultiWBOperateDelegate() = default;

  virtual void OnConnectFail() {}
  virtual void OnLoginRep(int32_t result) {}
  virtual void OnLogout(bool flag) {}
  virtual void OnGetDocRep() {}
  virtual void OnCloseAllWB() {}
  virtual bool OnAddWB(uint32_t wbID, const std::string& szName, int32_t nDocType) { return true; }
  virtual void OnInitWB(uint32_t wbID, std::shared_ptr<WBData> pWBData) {}
  virtual void OnWBReady(uint32_t wbID) {}
  virtual void OnActiveWB(uint32_t wbID) {}
  virtual void OnCloseWB(uint32_t wbID) {}
  virtual void OnSetTotalPage(uint32_t wbID, int32_t nTotalPage) {}
  virtual void OnSetScrollPosition(uint32_t wbID, WBPoint pt) {}
  // nColor: the palette colour of the index; dwColor: the colour sent.
  virtual void OnSetWBBkColor(uint32_t wbID, WBColor nColor, WBColor dwColor) {}
  virtual void OnSetCurZoom(uint32_t wbID, int32_t nZoom) {}
  virtual void OnSetRotateAngle(uint32_t wbID, int32_t nAngle) {}
  virtual void OnSetCurPage(uint32_t wbID, int32_t nPage) {}
  virtual void OnMessage(uint32_t wbID, int32_t nPage, const std::string& szMessage) {}
  virtual void OnAction(uint32_t wbID, const std::string& szAction) {}
  virtual void OnSetIndicator(uint32_t wbID, WBPoint pt) {}
  // `file` is the GUID text of the transferred file.
  virtual void OnWillRecvFile(uint32_t wbID, const std::string& file) {}
  virtual void OnRecvFileProgress(uint32_t wbID, const std::string& file, int32_t nProgress) {}
  virtual void OnRecvSubFileComplete(uint32_t wbID, const std::string& file, int64_t fileIndex,
                                     std::shared_ptr<WBPictureGraphics> pic) {}
  virtual void OnRecvFileComplete(uint32_t wbID, const std::string& file) {}
  virtual void OnStopRecvFile(uint32_t wbID, const std::string& file) {}
  virtual void OnCanSendFile(uint32_t wbID, const std::string& file) {}
  virtual void OnSendFileProgress(uint32_t wbID, const std::string& file, int32_t nProgress) {}
  virtual void OnSendFileComplete(uint32_t wbID, const std::string& file) {}
  virtual void OnWBFileConvertProgress(uint32_t wbID, int32_t nProgress) {}
  virtual void OnWBFileConvertComplete(uint32_t wbID) {}
  virtual void OnAddWBObject(uint32_t wbID, int32_t nPage, std::shared_ptr<WBGraphicsObj> obj) {}
  virtual void OnModifyWBObject(uint32_t wbID, int32_t nPage, std::shared_ptr<WBGraphicsObj> obj) {}
  virtual void OnRemoveWBObject(uint32_t wbID, int32_t nPage, uint32_t dwObjID) {}
};

}  // namespace wbui
