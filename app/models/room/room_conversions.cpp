/*
 * Copies rooms, participants, audio channels and group rooms field by field between the core's
 * records and the data objects. Each function first asks Given about its two pointers. Those that
 * squeeze 64-bit ids and counts into 32-bit record fields then run their FitsU32 checks, and only
 * after that comes the first write, so a false result means the target has not been touched. The
 * list functions empty their array and run the single conversion on a new element per record, and
 * the participant conversions hand their audio channel to the audio channel pair. Nothing is kept
 * between calls.
 */
#include "app/models/room/room_conversions.h"

#include "app/models/models_log.h"
#include "app/models/narrow_fields.h"
#include "app/models/text_conversions.h"

namespace zvmodels {

// Ids and counts go from 32-bit fields into 64-bit ones here, so there is nothing to range-check
// and a missing pointer is the only reason for false. The object is updated, not reset: its
// service list grows and a text may stay as it was, so pass a new object when nothing of an
// earlier room may remain.
bool roomInfoToObj(const RoomInfo* record, RoomInfoObj* obj) {
  if (!Given(record, obj, "roomInfoToObj")) return false;
  obj->dwRoomID = record->dwRoomID;
  obj->wRoomAppID = record->wRoomAppID;
  obj->dwRoomUserID = record->dwRoomUserID;
  obj->dwCompanyID = record->dwCompanyID;
  obj->dwMaxUserCount = record->dwMaxUserCount;
  obj->dwCurUserCount = record->dwCurUserCount;
  utf8ToMutableString(record->strRoomName, &obj->strRoomName);
  obj->nVerifyMode = record->nVerifyMode;
  obj->bIsTopNode = record->bIsTopNode;
  // Makes room for the old and the new services together, because the loop appends. An object with
  // 2 services and a record with 3 reserves 5. Converting the same record twice into one object
  // lists its services twice.
  obj->lsService.reserve(obj->lsService.size() + record->lsService.size());
  for (const RoomService& service : record->lsService) {
    // Declared inside the loop so that each service starts with empty texts. Since an empty record
    // text leaves its target alone, a shared entry would carry the previous server's address or
    // name into the next one.
    RoomServiceInfoObj entry;
    utf8ToMutableString(service.strSrvAddr, &entry.strSrvAddr);
    utf8ToMutableString(service.strSrvName, &entry.strSrvName);
    // The entry is not used again, so its two strings are moved into the list instead of copied.
    obj->lsService.push_back(std::move(entry));
  }
  utf8ToMutableString(record->strRoomNodeID, &obj->strRoomNodeID);
  utf8ToMutableString(record->strRoomSrvNodeID, &obj->strRoomSrvNodeID);
  utf8ToMutableString(record->strToken, &obj->strToken);
  obj->bRoomMode = record->bRoomMode;
  obj->bRoomLock = record->bRoomLock;
  obj->bEnableRecord = record->bEnableRecord;
  obj->bEnableChat = record->bEnableChat;
  obj->bEnableP2PChat = record->bEnableP2PChat;
  obj->bEnablePubChat = record->bEnablePubChat;
  obj->bEnableSendFile = record->bEnableSendFile;
  obj->bEnableSaveWB = record->bEnableSaveWB;
  obj->bReservePresenterVideo = record->bReservePresenterVideo;
  obj->bWaterMarkState = record->bWaterMarkState;
  obj->bUserSrvAVSetting = record->bUserSrvAVSetting;
  obj->bUserRight = record->bUserRight;
  obj->tStartTime = record->tStartTime;
  return true;
}

// The way back resembles roomInfoToObj except in two points: the wide numbers can be refused, and
// the service list is replaced instead of extended.
bool roomInfoFromObj(const RoomInfoObj* obj, RoomInfo* record) {
  static constexpr const char* kWhere = "roomInfoFromObj";
  if (!Given(record, obj, kWhere)) return false;
  // All five checks stand before the first assignment, so a refusal cannot leave a record with
  // some fields of the new room and some of the old. The chain stops at the first value that does
  // not fit. A dwRoomID of 4294967296, for example, is refused here, while the cast below would
  // have turned it into room 0.
  if (!FitsU32(obj->dwRoomID, kWhere, "dwRoomID") || !FitsU32(obj->dwRoomUserID, kWhere, "dwRoomUserID") ||
      !FitsU32(obj->dwCompanyID, kWhere, "dwCompanyID") || !FitsU32(obj->dwMaxUserCount, kWhere, "dwMaxUserCount") ||
      !FitsU32(obj->dwCurUserCount, kWhere, "dwCurUserCount")) {
    return false;
  }
  // The casts from here on lose nothing, because each value has passed FitsU32. A new 64-bit field
  // needs its own check above before it is cast here.
  record->dwRoomID = static_cast<uint32_t>(obj->dwRoomID);
  record->wRoomAppID = obj->wRoomAppID;
  record->dwRoomUserID = static_cast<uint32_t>(obj->dwRoomUserID);
  record->dwCompanyID = static_cast<uint32_t>(obj->dwCompanyID);
  record->dwMaxUserCount = static_cast<uint32_t>(obj->dwMaxUserCount);
  record->dwCurUserCount = static_cast<uint32_t>(obj->dwCurUserCount);
  stringToUtf8(&obj->strRoomName, &record->strRoomName);
  record->nVerifyMode = obj->nVerifyMode;
  record->bIsTopNode = obj->bIsTopNode;
  // Without this the record would collect services over repeated conversions. A record with 3
  // services and an object with 1 ends with 1, and an object with none empties the record's list.
  record->lsService.clear();
  for (const RoomServiceInfoObj& entry : obj->lsService) {
    RoomService service;
    stringToUtf8(&entry.strSrvAddr, &service.strSrvAddr);
    stringToUtf8(&entry.strSrvName, &service.strSrvName);
    record->lsService.push_back(std::move(service));
  }
  stringToUtf8(&obj->strRoomNodeID, &record->strRoomNodeID);
  stringToUtf8(&obj->strRoomSrvNodeID, &record->strRoomSrvNodeID);
  stringToUtf8(&obj->strToken, &record->strToken);
  record->bRoomMode = obj->bRoomMode;
  record->bRoomLock = obj->bRoomLock;
  record->bEnableRecord = obj->bEnableRecord;
  record->bEnableChat = obj->bEnableChat;
  record->bEnableP2PChat = obj->bEnableP2PChat;
  record->bEnablePubChat = obj->bEnablePubChat;
  record->bEnableSendFile = obj->bEnableSendFile;
  record->bEnableSaveWB = obj->bEnableSaveWB;
  record->bReservePresenterVideo = obj->bReservePresenterVideo;
  record->bWaterMarkState = obj->bWaterMarkState;
  record->bUserSrvAVSetting = obj->bUserSrvAVSetting;
  record->bUserRight = obj->bUserRight;
  record->tStartTime = obj->tStartTime;
  return true;
}

// Each record goes through roomInfoToObj into an element made for it. The new element is what
// makes that function's appending and text-keeping harmless here: the service list starts empty
// and no text of another room can remain.
bool roomInfoListToArray(const std::list<RoomInfo>* list, std::vector<RoomInfoObj>* array) {
  if (!Given(list, array, "roomInfoListToArray")) return false;
  array->clear();
  array->reserve(list->size());
  for (const RoomInfo& record : *list) {
    // emplace_back returns the new element, whose address is used only during this call. The
    // result is not looked at because false comes only from a missing pointer, and both are
    // addresses of existing objects.
    roomInfoToObj(&record, &array->emplace_back());
  }
  return true;
}

// dwSourceID is not written, so an object that is used again keeps the value it had.
bool audioChannelToObj(const AudioChannel* record, AudioChannelObj* obj) {
  if (!Given(record, obj, "audioChannelToObj")) return false;
  obj->nCapDevIndex = record->nCapDevIndex;
  obj->nOperation = record->nOperation;
  obj->bID = record->bID;
  obj->bState = record->bState;
  obj->bHasAudio = record->bHasAudio;
  utf8ToMutableString(record->strName, &obj->strName);
  return true;
}

// No field is cast to a narrower type here, so there is no range check and only a missing pointer
// gives false.
bool audioChannelFromObj(const AudioChannelObj* obj, AudioChannel* record) {
  if (!Given(record, obj, "audioChannelFromObj")) return false;
  record->nCapDevIndex = obj->nCapDevIndex;
  record->nOperation = obj->nOperation;
  record->bID = obj->bID;
  record->bState = obj->bState;
  record->bHasAudio = obj->bHasAudio;
  stringToUtf8(&obj->strName, &record->strName);
  return true;
}

// dwBuyServer is not written and keeps its value. The texts at the end may also keep theirs, so a
// reused object can show an earlier participant's telephone number when the new record has none.
bool roomUserInfoToObj(const RoomUserInfo* record, RoomUserInfoObj* obj) {
  if (!Given(record, obj, "roomUserInfoToObj")) return false;
  obj->dwUserID = record->dwUserID;
  obj->nSeatList = record->nSeatList;
  obj->dwPrivateTalkDstUserID = record->dwPrivateTalkDstUserID;
  obj->TerminalType = record->TerminalType;
  obj->bUserState = record->bUserState;
  obj->bUserType = record->bUserType;
  obj->bUserRight = record->bUserRight;
  obj->bUserLevel = record->bUserLevel;
  obj->bSex = record->bSex;
  obj->bCallRight = record->bCallRight;
  obj->bDataState = record->bDataState;
  obj->bVNCState = record->bVNCState;
  obj->bVNCAudioID = record->bVNCAudioID;
  obj->bPrivateTalkState = record->bPrivateTalkState;
  obj->bAudioShareID = record->bAudioShareID;
  obj->bVideoShareID = record->bVideoShareID;
  obj->bMediaShareState = record->bMediaShareState;
  obj->bAudioOutMute = record->bAudioOutMute;
  obj->bGroupState = record->bGroupState;
  obj->bEnableChat = record->bEnableChat;
  obj->bWBMarkState = record->bWBMarkState;
  obj->bEnableWaterMark = record->bEnableWaterMark;
  // A new table for every conversion, as the core's own copy.
  obj->vclMgr.emplace(record->vclMgr);
  // Both arguments are addresses of members and cannot be null, so the result needs no check.
  audioChannelToObj(&record->audioChannel, &obj->audioChannel);
  obj->nDefVideoDevID = record->nDefVideoDevID;
  utf8ToMutableString(record->strUserIP, &obj->strUserIP);
  utf8ToMutableString(record->strDeptID, &obj->strDeptID);
  utf8ToMutableString(record->strNodeID, &obj->strNodeID);
  utf8ToMutableString(record->strUserName, &obj->strUserName);
  utf8ToMutableString(record->strNickName, &obj->strNickName);
  utf8ToMutableString(record->strTel, &obj->strTel);
  utf8ToMutableString(record->strMobile, &obj->strMobile);
  utf8ToMutableString(record->strEMail, &obj->strEMail);
  return true;
}

bool roomUserInfoFromObj(const RoomUserInfoObj* obj, RoomUserInfo* record) {
  static constexpr const char* kWhere = "roomUserInfoFromObj";
  if (!Given(record, obj, kWhere)) return false;
  // The user's own id and the private talk partner's id are the two fields narrowed below. Both
  // are checked before any write, so a bad partner id does not leave a record that already carries
  // the new user id.
  if (!FitsU32(obj->dwUserID, kWhere, "dwUserID") ||
      !FitsU32(obj->dwPrivateTalkDstUserID, kWhere, "dwPrivateTalkDstUserID")) {
    return false;
  }
  record->dwUserID = static_cast<uint32_t>(obj->dwUserID);
  record->nSeatList = obj->nSeatList;
  record->dwPrivateTalkDstUserID = static_cast<uint32_t>(obj->dwPrivateTalkDstUserID);
  record->TerminalType = obj->TerminalType;
  record->bUserState = obj->bUserState;
  record->bUserType = obj->bUserType;
  record->bUserRight = obj->bUserRight;
  record->bUserLevel = obj->bUserLevel;
  record->bSex = obj->bSex;
  record->bCallRight = obj->bCallRight;
  record->bDataState = obj->bDataState;
  record->bVNCState = obj->bVNCState;
  record->bVNCAudioID = obj->bVNCAudioID;
  record->bPrivateTalkState = obj->bPrivateTalkState;
  record->bAudioShareID = obj->bAudioShareID;
  record->bVideoShareID = obj->bVideoShareID;
  record->bMediaShareState = obj->bMediaShareState;
  record->bAudioOutMute = obj->bAudioOutMute;
  record->bGroupState = obj->bGroupState;
  record->bEnableChat = obj->bEnableChat;
  record->bWBMarkState = obj->bWBMarkState;
  record->bEnableWaterMark = obj->bEnableWaterMark;
  // The test is required: reading an optional without a value is undefined, and an object built by
  // hand has no table.
  if (obj->vclMgr.has_value()) record->vclMgr = *obj->vclMgr;
  audioChannelFromObj(&obj->audioChannel, &record->audioChannel);
  record->nDefVideoDevID = obj->nDefVideoDevID;
  stringToUtf8(&obj->strUserIP, &record->strUserIP);
  stringToUtf8(&obj->strDeptID, &record->strDeptID);
  stringToUtf8(&obj->strNodeID, &record->strNodeID);
  stringToUtf8(&obj->strUserName, &record->strUserName);
  stringToUtf8(&obj->strNickName, &record->strNickName);
  stringToUtf8(&obj->strTel, &record->strTel);
  stringToUtf8(&obj->strMobile, &record->strMobile);
  stringToUtf8(&obj->strEMail, &record->strEMail);
  return true;
}

// Works as roomInfoListToArray does: clear, reserve, then one roomUserInfoToObj per record into a
// new element, so no text passes from one participant to the next. An empty list gives an empty
// array and true.
bool roomUserListToArray(const std::vector<RoomUserInfo>* list, std::vector<RoomUserInfoObj>* array) {
  if (!Given(list, array, "roomUserListToArray")) return false;
  array->clear();
  array->reserve(list->size());
  for (const RoomUserInfo& record : *list) {
    roomUserInfoToObj(&record, &array->emplace_back());
  }
  return true;
}

// The object's dwUserID is not read here. groupRoomInfoFromObj files the member under the key of
// the object's map.
bool groupRoomUserFromObj(const GroupRoomUserObj* obj, GroupRoomUser* record) {
  if (!Given(record, obj, "groupRoomUserFromObj")) return false;
  // The record keeps its member's id as the key of the room's map.
  record->bUserRight = obj->bUserRight;
  return true;
}

bool groupRoomInfoFromObj(const GroupRoomInfoObj* obj, GroupRoomInfo* record) {
  static constexpr const char* kWhere = "groupRoomInfoFromObj";
  if (!Given(record, obj, kWhere)) return false;
  if (!FitsU32(obj->dwRoomID, kWhere, "dwRoomID") || !FitsU32(obj->dwCreator, kWhere, "dwCreator") ||
      !FitsU32(obj->dwLocalTime, kWhere, "dwLocalTime") || !FitsU32(obj->dwDuration, kWhere, "dwDuration") ||
      !FitsU32(obj->dwMaxUserCount, kWhere, "dwMaxUserCount")) {
    return false;
  }
  // A pass of its own before anything is written. The map is walked in ascending order, so with
  // members 5 and 4294967301 a check inside the writing loop would have added user 5 before it met
  // the bad id. The cast would also have turned the second id into 5.
  for (const auto& [user_id, member] : obj->mapUser) {
    if (!FitsU32(user_id, kWhere, "member id")) return false;
  }
  record->dwRoomID = static_cast<uint32_t>(obj->dwRoomID);
  record->dwCreator = static_cast<uint32_t>(obj->dwCreator);
  record->dwLocalTime = static_cast<uint32_t>(obj->dwLocalTime);
  record->dwDuration = static_cast<uint32_t>(obj->dwDuration);
  record->dwMaxUserCount = static_cast<uint32_t>(obj->dwMaxUserCount);
  record->bEnableJoin = obj->bEnableJoin;
  record->bEnableLeave = obj->bEnableLeave;
  stringToUtf8(&obj->strTheme, &record->strTheme);
  stringToUtf8(&obj->strRoomSrvNodeID, &record->strRoomSrvNodeID);
  stringToUtf8(&obj->strSrvAddr, &record->strSrvAddr);
  stringToUtf8(&obj->strToken, &record->strToken);
  for (const auto& [user_id, member] : obj->mapUser) {
    GroupRoomUser user;
    groupRoomUserFromObj(&member, &user);
    // The map key decides the id, not the member's dwUserID: an entry under key 7 whose dwUserID
    // is 9 is stored as user 7. emplace does not overwrite, so a changed right reaches the record
    // only if the caller empties the record's map first.
    record->mapUser.emplace(static_cast<uint32_t>(user_id), user);  // an existing member keeps its entry
  }
  return true;
}

}  // namespace zvmodels
