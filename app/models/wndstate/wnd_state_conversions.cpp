/*
 * Converts window and polling states in layers: a whole state is made from its areas, and an area
 * from its single blocks. Each function first passes its two pointers to Given and stops when that
 * refuses. The functions that write records check ranges before they assign, and wndStateFromObj
 * works on a copy because a later part may fail after earlier ones were written.
 */
#include "app/models/wndstate/wnd_state_conversions.h"

#include <memory>
#include <utility>

#include "app/models/models_log.h"
#include "app/models/narrow_fields.h"

namespace zvmodels {

// Passing through uint32_t keeps a negative record id within 32 bits: -1 becomes 4294967295.
// Widening it directly to the 64-bit dataID would give 18446744073709551615, which
// dataBlockFromObj refuses on the way back.
bool dataBlockToObj(const MeetingWndState::DataBlock* record, DataBlockObj* obj) {
  if (!Given(record, obj, "dataBlockToObj")) return false;
  obj->pos = record->bPos;
  obj->dataType = record->nType;
  // Ids and values are 32-bit patterns on the wire; the record keeps them
  // signed.
  obj->dataID = static_cast<uint32_t>(record->nDataID);
  obj->userData = static_cast<uint32_t>(record->nUserData);
  return true;
}

bool dataBlockFromObj(const DataBlockObj* obj, MeetingWndState::DataBlock* record) {
  if (!Given(record, obj, "dataBlockFromObj")) return false;
  // Tested before the first assignment, so a refusal leaves the record unchanged. userData needs
  // no such test, being 32 bits wide already.
  if (!FitsU32(obj->dataID, "dataBlockFromObj", "dataID")) return false;
  record->bPos = obj->pos;
  record->nType = obj->dataType;
  // Restores the record's signed form of the same bits: a dataID of 4294967295 is stored as -1.
  record->nDataID = static_cast<int32_t>(static_cast<uint32_t>(obj->dataID));
  record->nUserData = static_cast<int32_t>(obj->userData);
  return true;
}

bool areaDataToObj(const MeetingWndState::AreaData* record, AreaDataObj* obj) {
  if (!Given(record, obj, "areaDataToObj")) return false;
  obj->id = record->bAreaID;
  obj->screenID = record->bScreenID;
  obj->style = record->nStyle;
  obj->userData = record->nUserData;
  if (!record->lsBlock.empty()) {
    std::vector<std::shared_ptr<DataBlockObj>> blocks;
    blocks.reserve(record->lsBlock.size());
    for (const MeetingWndState::DataBlock& block : record->lsBlock) {
      auto item = std::make_shared<DataBlockObj>();
      dataBlockToObj(&block, item.get());
      blocks.push_back(std::move(item));
    }
    // Replacing the list drops only this area's hold on the former items; those that another area
    // shares stay alive and keep their values.
    obj->dataBlockList = std::move(blocks);
  }
  return true;
}

bool areaDataFromObj(const AreaDataObj* obj, MeetingWndState::AreaData* record) {
  static constexpr const char* kWhere = "areaDataFromObj";
  if (!Given(record, obj, kWhere)) return false;
  // Collected apart from the record, so an item refused halfway leaves the record's numbers and
  // blocks as they were.
  std::list<MeetingWndState::DataBlock> blocks;
  for (const std::shared_ptr<DataBlockObj>& item : obj->dataBlockList) {
    if (item == nullptr) {
      ModelsLog("%s: skipped a missing item of area %u", kWhere, static_cast<unsigned>(obj->id));
      continue;
    }
    MeetingWndState::DataBlock block;  // all zero
    if (!dataBlockFromObj(item.get(), &block)) return false;
    blocks.push_back(block);
  }
  record->bAreaID = obj->id;
  record->bScreenID = obj->screenID;
  record->nStyle = obj->style;
  record->nUserData = obj->userData;
  // The test is on the object's list, not on the converted blocks. A list that holds only null
  // items is not empty, so it replaces the record's blocks with an empty list.
  if (!obj->dataBlockList.empty()) record->lsBlock = std::move(blocks);
  return true;
}

bool fullAreaToObj(const MeetingWndState* record, FullAreaObj* obj) {
  if (!Given(record, obj, "fullAreaToObj")) return false;
  obj->style = record->nFullStyle;
  obj->userData = record->nFullUserData;
  if (!record->vFullIDs.empty()) obj->idSet.assign(record->vFullIDs.begin(), record->vFullIDs.end());
  return true;
}

bool fullAreaFromObj(const FullAreaObj* obj, MeetingWndState* record) {
  static constexpr const char* kWhere = "fullAreaFromObj";
  if (!Given(record, obj, kWhere)) return false;
  // The ids are all checked before one is written: {3, 256} is refused whole, because 256 does not
  // fit in a byte, and the record keeps its former ids and style.
  for (int32_t id : obj->idSet) {
    if (!FitsU8(id, kWhere, "full-screen id")) return false;
  }
  record->nFullStyle = obj->style;
  record->nFullUserData = obj->userData;
  if (!obj->idSet.empty()) record->vFullIDs.assign(obj->idSet.begin(), obj->idSet.end());
  return true;
}

bool wndStateToObj(const MeetingWndState* record, RoomWndStateObj* obj) {
  if (!Given(record, obj, "wndStateToObj")) return false;
  obj->screenID = record->bScreenID;
  obj->layoutMode = record->nLayoutMode;
  fullAreaToObj(record, &obj->fullArea);
  areaDataToObj(&record->dataArea, &obj->tabArea);
  areaDataToObj(&record->videoArea, &obj->splitArea);
  dataBlockToObj(&record->fullData, &obj->fullDataBlock);
  return true;
}

bool wndStateFromObj(const RoomWndStateObj* obj, MeetingWndState* record) {
  if (!Given(record, obj, "wndStateFromObj")) return false;
  // Into a copy first: a part that is refused leaves the record whole.
  MeetingWndState out = *record;
  // Since out starts as a copy of the record, fields the object does not carry and lists it leaves
  // empty keep their present values.
  out.bScreenID = obj->screenID;
  out.nLayoutMode = obj->layoutMode;
  if (!fullAreaFromObj(&obj->fullArea, &out) || !areaDataFromObj(&obj->tabArea, &out.dataArea) ||
      !areaDataFromObj(&obj->splitArea, &out.videoArea) || !dataBlockFromObj(&obj->fullDataBlock, &out.fullData)) {
    return false;
  }
  *record = std::move(out);
  return true;
}

// mediaID is not assigned, so an object that is filled again keeps the one it had.
bool videoPollingStateToObj(const VideoPollingState* record, VideoPollingStateObj* obj) {
  if (!Given(record, obj, "videoPollingStateToObj")) return false;
  obj->id = record->bID;
  obj->operate = record->bOperation;
  obj->screen = record->bScreen;
  obj->position = record->bWndPos;
  obj->interval = record->dwInterval;
  obj->current_user = record->dwCurUserID;
  obj->next_user = record->dwNextUserID;
  return true;
}

}  // namespace zvmodels
