// The user interface's door to the room's whiteboard component: every
// whiteboard request (open, close, activate, page, zoom, background,
// rotation, scroll, indicator, add, modify and delete a shape) goes through
// one method here, which turns the user interface's values into the core's
// records. The component's callbacks reach the receiver given at creation
// through the process's one notify sink.
//
//   auto board = std::make_shared<MyBoardList>();   // a MultiWBOperateDelegate
//   MultiWBOperateAdaptor adaptor(board);            // component of the room
//   adaptor.addObject(wbID, page, shape);           // shape->m_id now set
//   adaptor.Destroy();                              // before the adaptor goes
//
// Sharing: the sink and the component reference are the process's, shared
// by every adaptor; a newer adaptor points the sink at its own receiver.
// The sink is counted: it is freed only when no adaptor is left AND the
// component's Destroy has returned, because until then the component may
// still call it from its own threads. An adaptor released without Destroy
// leaves the sink alive (with no receiver) for the component.
//
// Without a component (creation failed) every operation does nothing; the
// value-returning ones answer -1 (0xFFFFFFFF for the two opens).
//
// Threads: any thread; the component queues each request for its own
// thread and returns at once. Records passed to the component are its own
// from then on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Client/public_zodivi/include/zodivi/iwhiteboard_file.h"
#include "app/ui/whiteboard/adaptor/multi_wb_notify_adaptor.h"
#include "app/ui/whiteboard/adaptor/multi_wb_operate_delegate.h"
#include "app/ui/whiteboard/wb_data_objects.h"
#include "app/ui/whiteboard/wb_graphics_obj.h"

namespace zvmodels {
struct FileListItemObj;
}

namespace wbui {

class MultiWBOperateAdaptor {
 public:
  // Makes the room's component for a sink; null when it cannot.
  using WhiteBoardFactory = std::function<IWMultiWhiteBoard*(IMultiWhiteBoardNotify*)>;
  // The room's component from the meeting data (CConfDataContainer).
  static WhiteBoardFactory roomWhiteBoardFactory();

  static constexpr int64_t kNoCore = -1;
  static constexpr uint32_t kNoCoreOpen = 0xFFFFFFFFu;

  // initWithWBVC: the factory is asked only when the process has no
  // component reference yet.
  explicit MultiWBOperateAdaptor(std::weak_ptr<MultiWBOperateDelegate> receiver,
                                 const WhiteBoardFactory& factory = roomWhiteBoardFactory());
  ~MultiWBOperateAdaptor();
  MultiWBOperateAdaptor(const MultiWBOperateAdaptor&) = delete;
  MultiWBOperateAdaptor& operator=(const MultiWBOperateAdaptor&) = delete;

  // The component's Destroy result, -1 without one. After it the component
  // calls the sink no more.
  int64_t Destroy();

  int64_t setAccessMode(uint32_t mode);
  void SetWBFolder(const std::string& folder);
  void setConvertDocOutType(int32_t type);
  int64_t setParentGuid(const std::string& guidText);
  void setDefaultDownloadPageCount(int32_t count);
  int32_t getCount();

  uint32_t openWithFilePath(const std::string& path, const WBSize& size, uint32_t length);
  // The record is filled from the room file-list entry; 0 without a record.
  uint32_t openWithFileListItem(const zvmodels::FileListItemObj& item);
  void closeAll();
  void close(uint32_t wbID);
  void uploadDocument(uint32_t wbID, bool isSaveInServer);
  void setActive(uint32_t wbID, bool bActive);
  void SetBkColorIndex(uint32_t wbID, int32_t nBkColor);
  void setCurPage(uint32_t wbID, int32_t nPage);
  void setCurZoom(uint32_t wbID, int32_t nZoom);
  // Direction 0 turns by +90 degrees; any other value by -90.
  void setRotateAngle(uint32_t wbID, int64_t emAgl);
  void setScroll(uint32_t wbID, const WBPoint& wbScroll);
  void setIndicator(uint32_t wbID, const WBPoint& pt);

  // Sends one record of the shape's own type (1..8 and 10; any other type
  // sends nothing) and writes the record's new object id into shape->m_id.
  void addObject(uint32_t wbID, int32_t nPage, const std::shared_ptr<WBGraphicsObj>& obj);
  // Sends one record carrying the shape's id; a picture's file name goes
  // as its last path component.
  void modifyObject(uint32_t wbID, int32_t nPage, const std::shared_ptr<WBGraphicsObj>& obj);
  void delObject(uint32_t wbID, int32_t nPage, uint32_t dwObjID);

  // The process's sink and component now (tests, diagnostics).
  static std::shared_ptr<CMultiWBNotifyAdaptor> sharedSink();
  static IWMultiWhiteBoard* sharedCore();

  // A double as the core's 32-bit coordinate: truncated toward zero,
  // clamped to the 32-bit range, NaN as 0.
  static int32_t truncatedCoordinate(double value);

 private:
  // The room file-list record of an entry (apart from the rest: the
  // meeting data's headers clash with the whiteboard records').
  static bool fileListRecordFromObj(const zvmodels::FileListItemObj& item, WFILELISTITEM* record);

 private:
  std::shared_ptr<CMultiWBNotifyAdaptor> sink_;
  IWMultiWhiteBoard* core_ = nullptr;  // the room's; never released here
};

}  // namespace wbui
