/*
 * Turns the whiteboard core's callbacks into calls on the user interface's receiver. A callback
 * asks receiver() for a strong reference, converts its arguments (C strings, points, GUIDs,
 * records) and calls the receiver's method of the same name; with no receiver the event is lost,
 * not queued. Callbacks that need a record drop the event when there is none to convert. The
 * receiver's lock is held just long enough to take the reference, so the receiver runs unlocked
 * and may itself cause setReceiver to be called. Only OnAddWB leaves state behind in the sink, the
 * answer it got.
 */
#include "app/ui/whiteboard/adaptor/multi_wb_notify_adaptor.h"

#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_data.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_global_config.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_graphics.h"
#include "app/models/guid_text.h"
#include "app/ui/whiteboard/adaptor/wb_record_conversion.h"
#include "app/ui/whiteboard/wb_ui_log.h"
#include "platform/media_times.h"

namespace wbui {
namespace {

// Building a std::string from a null pointer is undefined, so null becomes the empty string; the
// receiver cannot tell the two apart.
std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }
// The way back, from doubles to the core's coordinates, is
// MultiWBOperateAdaptor::truncatedCoordinate, which drops the fraction.
WBPoint Point(const tagPOINT& pt) { return WBPoint{static_cast<double>(pt.x), static_cast<double>(pt.y)}; }

}  // namespace

// Static and free of the receiver, so it can be called without a sink. A failed lookup still gives
// a usable colour, which lets OnSetWBBkColor deliver its other colour whatever the index is.
WBColor CMultiWBNotifyAdaptor::paletteColor(int32_t index) {
  uint32_t value = 0;
  if (!multiwhiteboard::MultiWBGlobalConfig::GetBkColorByIndex(index, value)) {
    WBUILog("OnSetWBBkColor: no palette colour for index %d, white shown", index);
    // With red, green and blue all at full value, the byte order of the colour does not matter
    // here.
    return colorFromColorRef(0x00FFFFFF);
  }
  return colorFromColorRef(value);
}

// The generic conversion fills whatever it knows of a picture first, then the fields that matter
// for a page background are set by hand. The order counts: the copy would otherwise overwrite
// them.
std::shared_ptr<WBPictureGraphics> CMultiWBNotifyAdaptor::pictureFromSubFile(
    const std::string& file, const multiwhiteboard::WBPictureGraphics& record) {
  // The cast gives null when the conversion yields nothing or another class; the result is then a
  // default picture carrying just the fields set below, never a null pointer.
  auto converted = std::dynamic_pointer_cast<WBPictureGraphics>(graphicsObjFromRecord(&record));
  auto picture = std::make_shared<WBPictureGraphics>();
  if (converted) *picture = *converted;
  // A new picture's identity: the page's background is not an object of
  // the page, whatever the record's own id and type say.
  picture->m_id = 0;
  picture->m_obj_type = kWBPicture;
  picture->m_file_guid = file;
  picture->m_file_name = record.m_file_name;
  picture->m_file_stream_pos = record.m_file_stream_pos;
  picture->m_file_stream_length = record.m_file_stream_length;
  return picture;
}

void CMultiWBNotifyAdaptor::OnConnectFail() {
  if (auto r = receiver()) r->OnConnectFail();
}
void CMultiWBNotifyAdaptor::OnLoginRep(uint16_t result) {
  if (auto r = receiver()) r->OnLoginRep(static_cast<int32_t>(result));
}
void CMultiWBNotifyAdaptor::OnLogout(uint32_t reason) {
  // The receiver learns only whether there was a reason: 0 becomes false, and 1 or 7 both become
  // true.
  if (auto r = receiver()) r->OnLogout(reason != 0);
}
void CMultiWBNotifyAdaptor::OnGetDocRep() {
  if (auto r = receiver()) r->OnGetDocRep();
}
void CMultiWBNotifyAdaptor::OnCloseAllWB() {
  if (auto r = receiver()) r->OnCloseAllWB();
}
// The answer is stored after the receiver has returned, so lastAddWBAnswer() read from inside the
// receiver's OnAddWB still gives the previous one. Without a receiver, false replaces an earlier
// true.
void CMultiWBNotifyAdaptor::OnAddWB(uint32_t id, const char* name, int32_t doc_type) {
  auto r = receiver();
  lastAddWBAnswer_.store(r ? r->OnAddWB(id, Text(name), doc_type) : false);
}
// The receiver is checked first, so missing data is logged only when someone would have been told
// of the whiteboard.
void CMultiWBNotifyAdaptor::OnInitWB(uint32_t id, const multiwhiteboard::WBData* data) {
  auto r = receiver();
  if (!r) return;
  if (data == nullptr) {
    WBUILog("OnInitWB: whiteboard %u without data, dropped", id);
    return;
  }
  r->OnInitWB(id, wbDataFromRecord(*data));
}
void CMultiWBNotifyAdaptor::OnWBReady(uint32_t id) {
  if (auto r = receiver()) r->OnWBReady(id);
}
void CMultiWBNotifyAdaptor::OnActiveWB(uint32_t id) {
  if (auto r = receiver()) r->OnActiveWB(id);
}
void CMultiWBNotifyAdaptor::OnCloseWB(uint32_t id) {
  if (auto r = receiver()) r->OnCloseWB(id);
}
void CMultiWBNotifyAdaptor::OnSetTotalPage(uint32_t id, int32_t pages) {
  if (auto r = receiver()) r->OnSetTotalPage(id, pages);
}
void CMultiWBNotifyAdaptor::OnSetScrollPosition(uint32_t id, const tagPOINT& pt) {
  if (auto r = receiver()) r->OnSetScrollPosition(id, Point(pt));
}
// Both colours are sent: the palette's for the index, then the explicit one from the callback.
// Which of them to show is left to the receiver.
void CMultiWBNotifyAdaptor::OnSetWBBkColor(uint32_t id, int32_t index, uint32_t color) {
  if (auto r = receiver()) r->OnSetWBBkColor(id, paletteColor(index), colorFromColorRef(color));
}
void CMultiWBNotifyAdaptor::OnSetCurZoom(uint32_t id, int32_t zoom) {
  if (auto r = receiver()) r->OnSetCurZoom(id, zoom);
}
void CMultiWBNotifyAdaptor::OnSetRotateAngle(uint32_t id, int32_t angle) {
  if (auto r = receiver()) r->OnSetRotateAngle(id, angle);
}
void CMultiWBNotifyAdaptor::OnSetCurPage(uint32_t id, int32_t page) {
  if (auto r = receiver()) r->OnSetCurPage(id, page);
}
void CMultiWBNotifyAdaptor::OnMessage(uint32_t id, int32_t page, const char* text) {
  if (auto r = receiver()) r->OnMessage(id, page, Text(text));
}
void CMultiWBNotifyAdaptor::OnAction(uint32_t id, const char* action) {
  if (auto r = receiver()) r->OnAction(id, Text(action));
}
void CMultiWBNotifyAdaptor::OnSetIndicator(uint32_t id, const tagPOINT& pt) {
  if (auto r = receiver()) r->OnSetIndicator(id, Point(pt));
}
void CMultiWBNotifyAdaptor::OnWillRecvFile(uint32_t id, const _GUID& file) {
  if (auto r = receiver()) r->OnWillRecvFile(id, zvmodels::guidString(file));
}
void CMultiWBNotifyAdaptor::OnRecvFileProgress(uint32_t id, const _GUID& file, int32_t percent) {
  if (auto r = receiver()) r->OnRecvFileProgress(id, zvmodels::guidString(file), percent);
}
// The GUID text is made once and used twice, as the message's file and as the picture's
// m_file_guid, so the receiver can match the two. The page index widens from unsigned 32 bits to
// 64, so even 4294967295 stays positive.
void CMultiWBNotifyAdaptor::OnRecvSubFileComplete(uint32_t id, const _GUID& file, uint32_t index,
                                                  const multiwhiteboard::WBPictureGraphics* page) {
  auto r = receiver();
  if (!r) return;
  if (page == nullptr) {
    WBUILog("OnRecvSubFileComplete: whiteboard %u page %u without picture, dropped", id, index);
    return;
  }
  const std::string guid = zvmodels::guidString(file);
  r->OnRecvSubFileComplete(id, guid, static_cast<int64_t>(index), pictureFromSubFile(guid, *page));
}
void CMultiWBNotifyAdaptor::OnRecvFileComplete(uint32_t id, const _GUID& file) {
  if (auto r = receiver()) r->OnRecvFileComplete(id, zvmodels::guidString(file));
}
void CMultiWBNotifyAdaptor::OnStopRecvFile(uint32_t id, const _GUID& file) {
  if (auto r = receiver()) r->OnStopRecvFile(id, zvmodels::guidString(file));
}
void CMultiWBNotifyAdaptor::OnCanSendFile(uint32_t id, const _GUID& file) {
  if (auto r = receiver()) r->OnCanSendFile(id, zvmodels::guidString(file));
}
void CMultiWBNotifyAdaptor::OnSendFileProgress(uint32_t id, const _GUID& file, int32_t percent) {
  if (auto r = receiver()) r->OnSendFileProgress(id, zvmodels::guidString(file), percent);
}
void CMultiWBNotifyAdaptor::OnSendFileComplete(uint32_t id, const _GUID& file) {
  if (auto r = receiver()) r->OnSendFileComplete(id, zvmodels::guidString(file));
}
void CMultiWBNotifyAdaptor::OnWBFileConvertProgress(uint32_t id, int32_t percent) {
  if (auto r = receiver()) r->OnWBFileConvertProgress(id, percent);
}
void CMultiWBNotifyAdaptor::OnWBFileConvertComplete(uint32_t id) {
  if (auto r = receiver()) r->OnWBFileConvertComplete(id);
}
// The time is noted before the receiver is looked up, so it is recorded even when nobody listens
// or the shape is dropped later. The null test comes first because obj->m_id is read here.
void CMultiWBNotifyAdaptor::OnAddWBObject(uint32_t id, int32_t page, const multiwhiteboard::WBGraphicsObj* obj) {
  if (obj != nullptr && platform::MediaTimesOn())
    platform::NoteMediaTime("stroke-noticed", obj->m_id, platform::SteadyNowNs());
  auto r = receiver();
  if (!r) return;
  // A type with no shape (a hand, an eraser code, garbage) is dropped here,
  // before anything is built on the receiver's side.
  if (auto shape = graphicsObjFromRecord(obj)) r->OnAddWBObject(id, page, std::move(shape));
}
// As with adding, a record that converts to no shape sends no message, so the receiver keeps its
// earlier version of the object.
void CMultiWBNotifyAdaptor::OnModifyWBObject(uint32_t id, int32_t page, const multiwhiteboard::WBGraphicsObj* obj) {
  auto r = receiver();
  if (!r) return;
  if (auto shape = graphicsObjFromRecord(obj)) r->OnModifyWBObject(id, page, std::move(shape));
}
// Only the id travels, with no look at the object's type, so a receiver must accept the removal of
// an id it was never given by OnAddWBObject.
void CMultiWBNotifyAdaptor::OnRemoveWBObject(uint32_t id, int32_t page, uint32_t obj_id) {
  if (auto r = receiver()) r->OnRemoveWBObject(id, page, obj_id);
}

}  // namespace wbui
