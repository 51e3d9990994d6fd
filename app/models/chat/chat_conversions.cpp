/*
 * Copies chat messages field by field in both directions, and private-talk events from record to
 * object only. Each message carries two live users, sender and receiver, and both go through the
 * same pair of helpers. Towards the object values are simply widened or copied; towards the record
 * each number is range-checked before the first write.
 */
#include "app/models/chat/chat_conversions.h"

#include "app/models/narrow_fields.h"
#include "app/models/text_conversions.h"

namespace zvmodels {

bool chatProxyUserToObj(int32_t user_type, uint32_t user_id, const std::string* name, ChatProxyUserObj* obj) {
  if (obj == nullptr) {
    ModelsLog("chatProxyUserToObj: refused, no object");
    return false;
  }
  obj->user_type = user_type;
  obj->user_id = user_id;
  // Without a name display_name is left untouched, not cleared, so a reused object keeps its
  // earlier one.
  if (name != nullptr) utf8ToMutableString(*name, &obj->display_name);
  return true;
}

bool chatProxyUserFromObj(const ChatProxyUserObj* obj, int32_t* user_type, uint32_t* user_id, std::string* name) {
  static constexpr const char* kWhere = "chatProxyUserFromObj";
  if (!Given(user_type, obj, kWhere) || !Given(user_id, obj, kWhere)) return false;
  // Both checks come before either write, so a refusal leaves the caller's variables unchanged.
  if (!FitsBits32(obj->user_type, kWhere, "user_type") || !FitsU32(obj->user_id, kWhere, "user_id")) return false;
  *user_type = static_cast<int32_t>(static_cast<uint32_t>(obj->user_type));
  *user_id = static_cast<uint32_t>(obj->user_id);
  if (name != nullptr) stringToUtf8(&obj->display_name, name);
  return true;
}

bool chatMsgToObj(const ChatMsgInfo* record, ChatMsgInfoObj* obj) {
  if (!Given(record, obj, "chatMsgToObj")) return false;
  obj->msg_number = record->dwSerialNumber;
  utf8ToMutableString(record->strText, &obj->msg);
  // Going through uint32_t keeps the bit pattern and avoids a negative number: an nColor of -1 is
  // stored as 4294967295, and chatMsgFromObj turns it back into -1.
  obj->color = static_cast<uint32_t>(record->nColor);  // a colour is an unsigned 0xBBGGRR pattern
  obj->need_check = record->bNeedCheck;
  obj->src_user_id = record->dwSrcUserID;
  // The result can be ignored: the helper refuses only a null object, and this one is a member of
  // obj.
  chatProxyUserToObj(record->nSrcUserType, record->dwSrcLiveUserId, &record->strSrcLiveUserName, &obj->src_real_user);
  obj->dst_user_id = record->dwDstUserID;
  chatProxyUserToObj(record->nDstUserType, record->dwDstLiveUserId, nullptr, &obj->dst_real_user);
  return true;
}

bool chatMsgFromObj(const ChatMsgInfoObj* obj, ChatMsgInfo* record) {
  static constexpr const char* kWhere = "chatMsgFromObj";
  if (!Given(record, obj, kWhere)) return false;
  // Everything is checked before anything is written, so a refused message
  // leaves the record whole.
  const ChatProxyUserObj& src = obj->src_real_user;
  const ChatProxyUserObj& dst = obj->dst_real_user;
  // This list must cover whatever chatProxyUserFromObj checks, for both users. Its results are
  // ignored below, so a check added only there could fail after half the record was written.
  if (!FitsU32(obj->msg_number, kWhere, "msg_number") || !FitsBits32(obj->color, kWhere, "color") ||
      !FitsU32(obj->src_user_id, kWhere, "src_user_id") || !FitsU32(obj->dst_user_id, kWhere, "dst_user_id") ||
      !FitsBits32(src.user_type, kWhere, "src user_type") || !FitsU32(src.user_id, kWhere, "src user_id") ||
      !FitsBits32(dst.user_type, kWhere, "dst user_type") || !FitsU32(dst.user_id, kWhere, "dst user_id")) {
    return false;
  }
  record->dwSerialNumber = static_cast<uint32_t>(obj->msg_number);
  stringToUtf8(&obj->msg, &record->strText);
  record->nColor = static_cast<int32_t>(static_cast<uint32_t>(obj->color));
  record->bNeedCheck = obj->need_check;
  record->dwSrcUserID = static_cast<uint32_t>(obj->src_user_id);
  chatProxyUserFromObj(&src, &record->nSrcUserType, &record->dwSrcLiveUserId, &record->strSrcLiveUserName);
  record->dwDstUserID = static_cast<uint32_t>(obj->dst_user_id);
  // The record has no name field for the receiver's live user, so a display_name set on that side
  // of the object is dropped.
  chatProxyUserFromObj(&dst, &record->nDstUserType, &record->dwDstLiveUserId, nullptr);
  return true;
}

// The three ids keep their roles under other names: the operator becomes dwOptUserID, the user
// dwStateUserID and the partner dwDstUserID. Swapping two would still compile.
bool privateTalkToObj(const IConfMainNotify::PrivateTalkEvent* record, PrivatetalkInfoObj* obj) {
  if (!Given(record, obj, "privateTalkToObj")) return false;
  obj->dwOptUserID = record->dwOperator;
  obj->dwStateUserID = record->dwUser;
  obj->dwDstUserID = record->dwPartner;
  obj->bPrivateTalkState = record->bState;
  return true;
}

}  // namespace zvmodels
