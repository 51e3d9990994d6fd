/*
 * Passes the user interface's whiteboard requests to a component shared by the whole process. The
 * first adaptor creates the sink and asks the factory for the component; later ones join them, and
 * the last to go frees the sink once Destroy has been marked. Each adaptor copies both pointers at
 * construction, so requests use core_ without taking the shared lock. Simple requests are
 * forwarded after a null test, while shapes become a new core record by way of RecordFor and
 * fillRecordFromShape, and that record is then handed over to the component.
 */
#include "app/ui/whiteboard/adaptor/multi_wb_operate_adaptor.h"

#include <cmath>
#include <limits>
#include <mutex>

#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_graphics.h"
#include "app/models/guid_text.h"
#include "app/models/params/file_list_item_obj.h"
#include "app/ui/whiteboard/adaptor/wb_record_conversion.h"
#include "app/ui/whiteboard/wb_ui_log.h"
#include "baselib/wgeometry.h"
#include "platform/media_times.h"

namespace wbui {
namespace mw = multiwhiteboard;
namespace {

// The process's sink and component, shared by every adaptor. The lock is
// held only to change the sharing, never while the component calls the
// sink, so the sink's callbacks never wait on it.
struct SharedBoard {
  // Guards the four fields below. It is not recursive, so code that runs under it must not create
  // or release an adaptor or call sharedSink or sharedCore.
  std::mutex lock;
  std::shared_ptr<CMultiWBNotifyAdaptor> sink;
  IWMultiWhiteBoard* core = nullptr;
  // Adaptors now alive, with or without a component; the destructor that brings it to 0 decides
  // what happens to the sink.
  int adaptors = 0;
  // Set once the component's Destroy has returned; the last adaptor frees the sink under a live
  // core pointer only if this is true.
  bool coreDestroyed = false;
};

// The static pointer is initialised once even when several threads arrive together, so no lock is
// needed to reach the lock.
SharedBoard& Shared() {
  static SharedBoard* board = new SharedBoard;  // never destroyed: the component may outlive statics
  return *board;
}

// A new record of the shape's own class; null for a type that has none.
std::unique_ptr<mw::WBGraphicsObj> RecordFor(int64_t type) {
  // The class made here must match what fillRecordFromShape expects of the shape's type. A new
  // shape type needs a case here, or addObject and modifyObject will silently send nothing for it.
  switch (type) {
    case kWBBeeLine: return std::make_unique<mw::WBBeeLineGraphics>();
    case kWBArrow: return std::make_unique<mw::WBArrowGraphics>();
    case kWBPencil: return std::make_unique<mw::WBPencilGraphics>();
    case kWBMaskPencil: return std::make_unique<mw::WBMaskPencilGraphics>();
    case kWBRect: return std::make_unique<mw::WBRectGraphics>();
    case kWBRoundRect: return std::make_unique<mw::WBRoundRectGraphics>();
    case kWBEllipse: return std::make_unique<mw::WBEllipseGraphics>();
    case kWBText: return std::make_unique<mw::WBTextGraphics>();
    case kWBPicture: return std::make_unique<mw::WBPictureGraphics>();
    default: return nullptr;
  }
}

// Only '/' separates: "a/b/c.png" gives "c.png", "c.png" stays whole, and "a/b/" gives an empty
// string.
std::string LastPathComponent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

MultiWBOperateAdaptor::MultiWBOperateAdaptor(std::weak_ptr<MultiWBOperateDelegate> receiver,
                                             const WhiteBoardFactory& factory) {
  SharedBoard& shared = Shared();
  std::lock_guard<std::mutex> hold(shared.lock);
  // The sink must exist, and have its receiver, before the factory runs, since the component is
  // given the sink's address and may call back at once.
  if (!shared.sink) shared.sink = std::make_shared<CMultiWBNotifyAdaptor>();
  shared.sink->setReceiver(std::move(receiver));
  // The factory runs under the shared lock, so two adaptors made together cannot create two
  // components. After a null result shared.core stays null and the next adaptor asks again, but
  // this one keeps its null core_ for life.
  if (shared.core == nullptr && factory) {
    shared.core = factory(shared.sink.get());
    shared.coreDestroyed = false;
    if (shared.core == nullptr) WBUILog("MultiWBOperateAdaptor: no whiteboard component; requests are dropped");
  }
  ++shared.adaptors;
  sink_ = shared.sink;
  core_ = shared.core;
}

MultiWBOperateAdaptor::~MultiWBOperateAdaptor() {
  SharedBoard& shared = Shared();
  std::lock_guard<std::mutex> hold(shared.lock);
  // With two adaptors, the first release takes the count from 2 to 1 and returns here, leaving
  // sink and component to the other.
  --shared.adaptors;
  if (shared.adaptors > 0) return;
  if (shared.core != nullptr && !shared.coreDestroyed) {
    // The component still runs and may call the sink: keep it, receiverless.
    WBUILog("MultiWBOperateAdaptor: released before Destroy; the sink stays for the component");
    // The sink, core pointer and flag stay as they are, so the next adaptor reuses this component
    // without asking its factory and points the same sink at its own receiver.
    shared.sink->setReceiver({});
    return;
  }
  // This drops only the shared reference. The adaptor's own sink_ goes after the destructor's
  // body, once the lock is released, and a caller holding sharedSink()'s result keeps the sink
  // longer.
  shared.sink.reset();
  shared.core = nullptr;
  shared.coreDestroyed = false;
}

std::shared_ptr<CMultiWBNotifyAdaptor> MultiWBOperateAdaptor::sharedSink() {
  std::lock_guard<std::mutex> hold(Shared().lock);
  return Shared().sink;
}

// A bare pointer with no hold on the component's lifetime.
IWMultiWhiteBoard* MultiWBOperateAdaptor::sharedCore() {
  std::lock_guard<std::mutex> hold(Shared().lock);
  return Shared().core;
}

// Converting a double outside the 32-bit range is undefined, so the limits are tested before the
// cast: 3.7 gives 3, -3.7 gives -3, and 3e9 gives 2147483647. NaN compares false with both limits
// and would reach the cast, hence its own test first.
int32_t MultiWBOperateAdaptor::truncatedCoordinate(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);  // toward zero
}

int64_t MultiWBOperateAdaptor::Destroy() {
  if (core_ == nullptr) return kNoCore;
  // Called without the shared lock, since the component may call the sink while it shuts down. The
  // mark is set only after the return, so a sink that may still be called is not freed.
  const int64_t result = core_->Destroy();
  SharedBoard& shared = Shared();
  std::lock_guard<std::mutex> hold(shared.lock);
  if (shared.core == core_) shared.coreDestroyed = true;
  return result;
}

int64_t MultiWBOperateAdaptor::setAccessMode(uint32_t mode) {
  if (core_ == nullptr) return kNoCore;
  // Only the low 16 bits are sent.
  return core_->SetAccessMode(static_cast<uint16_t>(mode));
}

void MultiWBOperateAdaptor::SetWBFolder(const std::string& folder) {
  if (core_ != nullptr) core_->SetWBFolder(folder.c_str());
}

void MultiWBOperateAdaptor::setConvertDocOutType(int32_t type) {
  if (core_ != nullptr) core_->SetDefaultConvertDocOutType(type);
}

int64_t MultiWBOperateAdaptor::setParentGuid(const std::string& guidText) {
  if (core_ == nullptr) return kNoCore;
  _GUID guid{};
  // A text that does not parse answers -1 just as a missing component does; the log line tells the
  // two apart.
  if (!zvmodels::guidFromString(guidText, &guid)) {
    WBUILog("setParentGuid: \"%s\" is not a GUID text, not sent", guidText.c_str());
    return kNoCore;
  }
  return core_->SetParentGuid(guid);
}

void MultiWBOperateAdaptor::setDefaultDownloadPageCount(int32_t count) {
  if (core_ != nullptr) core_->SetDefaultDownloadPageCount(count);
}

int32_t MultiWBOperateAdaptor::getCount() {
  if (core_ == nullptr) return static_cast<int32_t>(kNoCore);
  return static_cast<int32_t>(core_->GetCount());
}

uint32_t MultiWBOperateAdaptor::openWithFilePath(const std::string& path, const WBSize& size, uint32_t length) {
  if (core_ == nullptr) return kNoCoreOpen;
  tagSIZE record{truncatedCoordinate(size.width), truncatedCoordinate(size.height)};
  return core_->Open(path.c_str(), &record, length);
}

// Three kinds of answer: 0xFFFFFFFF without a component, 0 when the entry cannot be made into a
// record, otherwise what the component returns. The record stays owned here and is freed when Open
// has returned, unlike the shape records of addObject.
uint32_t MultiWBOperateAdaptor::openWithFileListItem(const zvmodels::FileListItemObj& item) {
  if (core_ == nullptr) return kNoCoreOpen;
  auto record = std::make_unique<WFILELISTITEM>();
  if (!fileListRecordFromObj(item, record.get())) return 0;
  return core_->Open(record.get());
}

void MultiWBOperateAdaptor::closeAll() {
  if (core_ != nullptr) core_->Clear();
}
void MultiWBOperateAdaptor::close(uint32_t wbID) {
  if (core_ != nullptr) core_->Close(wbID);
}
void MultiWBOperateAdaptor::uploadDocument(uint32_t wbID, bool isSaveInServer) {
  if (core_ != nullptr) core_->UploadDocument(wbID, isSaveInServer ? 1 : 0);
}
void MultiWBOperateAdaptor::setActive(uint32_t wbID, bool bActive) {
  if (core_ != nullptr) core_->SetActive(wbID, bActive ? 1 : 0);
}
void MultiWBOperateAdaptor::SetBkColorIndex(uint32_t wbID, int32_t nBkColor) {
  if (core_ != nullptr) core_->SetBkColorIndex(wbID, nBkColor);
}
void MultiWBOperateAdaptor::setCurPage(uint32_t wbID, int32_t nPage) {
  if (core_ != nullptr) core_->SetCurPage(wbID, nPage);
}
void MultiWBOperateAdaptor::setCurZoom(uint32_t wbID, int32_t nZoom) {
  if (core_ != nullptr) core_->SetCurZoom(wbID, nZoom);
}
void MultiWBOperateAdaptor::setRotateAngle(uint32_t wbID, int64_t emAgl) {
  // The argument is a direction, not degrees: 0 is sent as 0, while 90 and -90 are both sent as 1.
  if (core_ != nullptr) core_->SetRotateAngle(wbID, emAgl == 0 ? 0 : 1);
}
void MultiWBOperateAdaptor::setScroll(uint32_t wbID, const WBPoint& wbScroll) {
  if (core_ == nullptr) return;
  tagPOINT point{truncatedCoordinate(wbScroll.x), truncatedCoordinate(wbScroll.y)};
  core_->SetScroll(wbID, point);
}
void MultiWBOperateAdaptor::setIndicator(uint32_t wbID, const WBPoint& pt) {
  if (core_ == nullptr) return;
  tagPOINT point{truncatedCoordinate(pt.x), truncatedCoordinate(pt.y)};
  core_->SetIndicator(wbID, point);
}

// A null shape or a type without a record returns early and leaves the shape's id untouched, so a
// caller cannot take an unchanged m_id as proof of sending.
void MultiWBOperateAdaptor::addObject(uint32_t wbID, int32_t nPage, const std::shared_ptr<WBGraphicsObj>& obj) {
  if (core_ == nullptr || !obj) return;
  std::unique_ptr<mw::WBGraphicsObj> record = RecordFor(obj->m_obj_type);
  if (!record) return;
  fillRecordFromShape(obj.get(), record.get());
  // The id is copied before the hand-over: afterwards the record is not ours to read, and the
  // component's callback for this object may arrive on another thread and need the shape's id.
  obj->m_id = record->m_id;
  if (platform::MediaTimesOn()) platform::NoteMediaTime("stroke-sent", record->m_id, platform::SteadyNowNs());
  core_->AddObject(wbID, nPage, record.release());  // the component's from here
}

void MultiWBOperateAdaptor::modifyObject(uint32_t wbID, int32_t nPage, const std::shared_ptr<WBGraphicsObj>& obj) {
  if (core_ == nullptr || !obj) return;
  std::unique_ptr<mw::WBGraphicsObj> record = RecordFor(obj->m_obj_type);
  if (!record) return;
  fillRecordFromShape(obj.get(), record.get());
  // The reverse of addObject: here the shape's id overwrites the record's, because the component
  // must find the existing object. The shape therefore needs an id from addObject or from the
  // component's own report.
  record->m_id = obj->m_id;
  // Only the record's name is cut, for example "/tmp/x/a.png" to "a.png"; the caller's shape keeps
  // its full path. Other record classes fail the cast and pass unchanged.
  if (auto* picture = dynamic_cast<mw::WBPictureGraphics*>(record.get()))
    picture->m_file_name = LastPathComponent(picture->m_file_name);
  core_->ModifyObject(wbID, nPage, record.release());
}

void MultiWBOperateAdaptor::delObject(uint32_t wbID, int32_t nPage, uint32_t dwObjID) {
  if (core_ != nullptr) core_->DelObject(wbID, nPage, dwObjID);
}

}  // namespace wbui
