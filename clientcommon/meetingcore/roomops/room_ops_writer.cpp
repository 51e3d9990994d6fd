// CConfMsgProcessor's writers of the room's running commands (declared in
// conf_msg_writer.h, specified by IRoomOpsWriter). Field order is part of
// the text on the wire.
#include <tinyxml.h>

#include <algorithm>
#include <climits>

#include "baselib/wxml_parser.h"
#include "clientcommon/meetingcore/bus/desktop_log.h"
#include "clientcommon/meetingcore/protocol/conf_msg_writer.h"
#include "clientcommon/meetingcore/roomops/room_ops_ids.h"
#include "clientcommon/meetingcore/roomops/wnd_state_merge.h"

namespace {

// Starts every message here. The element is returned by value and lives on the writer's stack; the
// children linked to it later are freed with it.
TiXmlElement Command(uint16_t id) {
  TiXmlElement cmd("cmd");
  WXmlParser_SetCommand(&cmd, id);
  return cmd;
}

// LinkEndChild hands the new element to the parent, which deletes it. The returned pointer is only
// borrowed: it must not be deleted, nor used after the parent is gone.
TiXmlElement* AddChild(TiXmlElement* parent, const char* name) {
  return parent->LinkEndChild(new TiXmlElement(name))->ToElement();
}

// The int32_t parameter widens the many 8-bit fields, so a uint8_t of 5 is passed on as the number
// 5, not as a character.
void AddInt(TiXmlElement* e, const char* name, int32_t value) { WXmlParser_AddFieldValue(e, name, value); }
// The cast keeps the bits, so values above 2147483647 are passed on as negative numbers:
// 4294967295 becomes -1, which the reader takes as missing for a source or destination user.
void AddU32(TiXmlElement* e, const char* name, uint32_t value) {
  WXmlParser_AddFieldValue(e, name, static_cast<int32_t>(value));
}
// A null text is passed on as an empty one, so callers may hand over null for a password, link or
// caption.
void AddText(TiXmlElement* e, const char* name, const char* text) {
  WXmlParser_AddFieldValue(e, name, text ? text : "");
}
// XML carries no NUL, and a C text would end at one: a NUL inside a chat
// line or a name is sent as U+FFFD, so nothing after it is lost.
void AddText(TiXmlElement* e, const char* name, const std::string& text) {
  // Texts without a NUL, the usual case, go out without a copy.
  if (text.find('\0') == std::string::npos) {
    WXmlParser_AddFieldValue(e, name, text.c_str());
    return;
  }
  std::string whole;
  // Each replaced NUL grows the text by two bytes, so the spare 8 bytes cover four of them before
  // the string has to grow again.
  whole.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\0') {
      // These three bytes are U+FFFD in UTF-8: "a", NUL, "b" goes in as 3 bytes and comes out as
      // 5.
      whole += "\xEF\xBF\xBD";
    } else {
      whole += c;
    }
  }
  WXmlParser_AddFieldValue(e, name, whole.c_str());
}

// Transparent data to one user (0: the whole room): the envelope and its
// "msg" element, whose fields the caller adds.
TiXmlElement* TransDataTo(TiXmlElement* cmd, uint32_t src, uint32_t dst, uint16_t msgId) {
  // The envelope fields belong to the command itself and come before "msg". The returned element
  // is owned by cmd, so it is valid only while the caller's command lives.
  AddU32(cmd, "SrcUserID", src);
  AddU32(cmd, "DstUserID", dst);
  TiXmlElement* msg = AddChild(cmd, "msg");
  msg->SetAttribute("id", msgId);
  return msg;
}

// Transparent data to a list of users; the server delivers one copy to each.
TiXmlElement* TransDataToList(TiXmlElement* cmd, uint32_t src, const std::list<uint32_t>& users, uint16_t msgId) {
  // Same shape as TransDataTo, but "DstUserList" with one "UserID" per entry takes the place of
  // "DstUserID". An empty list still writes the empty element; it does not turn into 0, the whole
  // room.
  AddU32(cmd, "SrcUserID", src);
  TiXmlElement* list = AddChild(cmd, "DstUserList");
  for (uint32_t user : users) AddU32(list, "UserID", user);
  TiXmlElement* msg = AddChild(cmd, "msg");
  msg->SetAttribute("id", msgId);
  return msg;
}

// Shared by the plain chat message and the check verdict, so a change to the order here changes
// both. The serial number and bNeedCheck are not written here; only WriteChatMsgCheck sends the
// serial number.
void AddChatMsg(TiXmlElement* cmd, const ChatMsgInfo& m) {
  AddU32(cmd, "SrcUserID", m.dwSrcUserID);
  AddU32(cmd, "DstUserID", m.dwDstUserID);
  AddInt(cmd, "Color", m.nColor);
  AddText(cmd, "Text", m.strText);
  // Without a font there is no "Font" element at all, which a receiver can tell apart from a font
  // whose values are all zero.
  if (m.font) {
    const LOGFONTA& f = *m.font;
    TiXmlElement* font = AddChild(cmd, "Font");
    // The face name is a terminated 32-byte field; never read past it.
    font->SetAttribute("Name", std::string(f.lfFaceName, strnlen(f.lfFaceName, sizeof f.lfFaceName)));
    // The font's values are attributes of "Font", unlike the other chat fields, which are added
    // through the field helpers.
    font->SetAttribute("Width", f.lfWidth);
    font->SetAttribute("Height", f.lfHeight);
    font->SetAttribute("Weight", f.lfWeight);
    font->SetAttribute("Underline", f.lfUnderline);
    font->SetAttribute("StrikeOut", f.lfStrikeOut);
    font->SetAttribute("CharSet", f.lfCharSet);
    font->SetAttribute("Italic", f.lfItalic);
  }
  AddInt(cmd, "SrcUserType", m.nSrcUserType);
  AddU32(cmd, "SrcLiveUserId", m.dwSrcLiveUserId);
  // The cut may end below the limit: a name made of 3-byte characters keeps 170 of them, 510
  // bytes, because the 511th byte would split the next one.
  AddText(cmd, "SrcLiveUserName", CutUtf8(m.strSrcLiveUserName, kMaxLiveUserName));
  AddInt(cmd, "DstUserType", m.nDstUserType);
  AddU32(cmd, "DstLiveUserId", m.dwDstLiveUserId);
}

// `remember` is a parameter rather than read from the vote, because a broadcast result must send 0
// whatever the vote itself says.
void AddVoteHead(TiXmlElement* msg, const CVoteInfo& vote, uint8_t remember) {
  AddU32(msg, "ID", vote.m_dwVoteID);
  AddU32(msg, "Creator", vote.m_dwCreatorID);
  AddText(msg, "Name", vote.m_strName);
  AddText(msg, "Desc", vote.m_strDesc);
  AddInt(msg, "Dura", vote.m_nDura);
  AddInt(msg, "Remem", remember);
}

// Neither items nor options carry a number on the wire, so their order in the lists is all that
// tells them apart. `withCounts` is false when a poll starts and true for its result.
void AddVoteItems(TiXmlElement* msg, const CVoteInfo& vote, bool withCounts) {
  for (const CVoteInfo::Item& item : vote.m_lsItem) {
    TiXmlElement* e = AddChild(msg, "Item");
    AddInt(e, "Type", item.nType);
    AddText(e, "Cont", item.strContent);
    for (const CVoteInfo::Option& option : item.lsOption) {
      TiXmlElement* o = AddChild(e, "Opt");
      AddText(o, "Text", option.strText);
      if (withCounts) AddU32(o, "Count", option.dwSelectUserCount);
    }
  }
}

void AddAreaDataElement(TiXmlElement* v3, const MeetingWndState::AreaData& area) {
  // Peers take an area that sits on another screen from that screen's own
  // element.
  if (area.bScreenID != 0) return;
  // Only areas of screen 0 get this far, so the "ScreenID" written below is 0 even inside the "V3"
  // element of another screen.
  TiXmlElement* e = AddChild(v3, "DataArea");
  AddInt(e, "ID", area.bAreaID);
  AddInt(e, "ScreenID", area.bScreenID);
  AddInt(e, "Style", area.nStyle);
  AddInt(e, "UserData", area.nUserData);
  // One "Item" per block, in list order; an area without blocks is still written, with its own
  // four fields only.
  for (const MeetingWndState::DataBlock& block : area.lsBlock) {
    TiXmlElement* item = AddChild(e, "Item");
    AddInt(item, "Pos", block.bPos);
    AddInt(item, "Data", block.nDataID);
    AddInt(item, "Type", block.nType);
    AddInt(item, "UserData", block.nUserData);
  }
}

// Writes one screen's whole layout. The parent is the command itself in WriteWndState and the
// inner "msg" in TellWndState, so both send the same form.
void AddV3WndStateElement(TiXmlElement* parent, const MeetingWndState& state, int8_t validFullMode) {
  TiXmlElement* v3 = AddChild(parent, "V3");
  AddInt(v3, "ScreenID", state.bScreenID);
  AddInt(v3, "LayoutMode", state.nLayoutMode);
  // "FullArea" exists only while something is shown full, so its absence means that no area is
  // full on this screen.
  if (!state.vFullIDs.empty()) {
    TiXmlElement* full = AddChild(v3, "FullArea");
    AddInt(full, "Style", state.nFullStyle);
    AddInt(full, "UserData", state.nFullUserData);
    // The "ID" field repeats, once per full area: ids 1 and 2 give two "ID" fields after "Style"
    // and "UserData".
    for (uint8_t id : state.vFullIDs) AddInt(full, "ID", id);
  }
  // The full-screen data fields are written even when there is no "FullArea".
  AddInt(v3, "FullDataType", state.fullData.nType);
  AddInt(v3, "FullDataID", state.fullData.nDataID);
  AddInt(v3, "FullUserData", state.fullData.nUserData);
  AddInt(v3, "ValidFullMode", validFullMode);
  // Both areas go out under the name "DataArea" and differ by their "ID". Depending on their
  // screen ids, a "V3" element holds two, one or none of them.
  AddAreaDataElement(v3, state.dataArea);
  AddAreaDataElement(v3, state.videoArea);
}

// The older single-screen fields, for clients that read only those.
void AddOldWndStateElement(TiXmlElement* cmd, MeetingWndState state) {
  // Runs before any field is read, and on a by-value copy, so whatever it changes in the state
  // stays out of the caller's layout.
  state.GetFullType();
  AddInt(cmd, "Mode", state.nLayoutMode);
  // The older form has only a flag for full screen, so one full area and several both become 1.
  AddInt(cmd, "Full", state.vFullIDs.empty() ? 0 : 1);
  AddInt(cmd, "DataActive", state.dataArea.nUserData);
  AddInt(cmd, "VideoRelayID", state.videoArea.nUserData);
  // The full-screen user and media come from fullData's data id and user data, the same pairing
  // that the "Video" elements below use for a block.
  AddInt(cmd, "FullVideoID", state.fullData.nDataID);
  AddInt(cmd, "FullVideoMediaID", state.fullData.nUserData);
  // Constant in this form; the caller's validFullMode reaches only the "V3" elements.
  AddInt(cmd, "ValidFullMode", 1);
  for (const MeetingWndState::DataBlock& block : state.videoArea.lsBlock) {
    // The older form can name only users' videos, so blocks of other types are left out here and
    // appear only in the "V3" elements.
    if (block.nType != MeetingWndState::kBlockUserVideo) continue;
    TiXmlElement* video = AddChild(cmd, "Video");
    AddInt(video, "UserID", block.nDataID);
    AddInt(video, "MediaID", block.nUserData);
    AddInt(video, "Pos", block.bPos);
  }
}

}  // namespace

// --- Room settings ---

#define ROOM_SETTING_WRITER(Operation, Field)          \
  int CConfMsgProcessor::Operation(uint8_t value) {    \
    TiXmlElement cmd = Command(roomopscmd::kRoomSetting); \
    AddInt(&cmd, Field, value);                        \
    return Write(&cmd, m_wSessionID);                  \
  }
// Each line defines one method that sends the same command with a single field, so changing one
// setting says nothing about the others. Method and field names do not always match:
// WriteRoomReservePresenterVideo sends "EnableKeepVideo".
ROOM_SETTING_WRITER(WriteRoomLock, "Lock")
ROOM_SETTING_WRITER(WriteRoomMode, "Mode")
ROOM_SETTING_WRITER(WriteRoomRecord, "EnableRecord")
ROOM_SETTING_WRITER(WriteEnableMsgCheck, "EnableChatMsgCheck")
ROOM_SETTING_WRITER(WriteRoomEnableChat, "EnableChat")
ROOM_SETTING_WRITER(WriteRoomEnableP2PChat, "EnableP2PChat")
ROOM_SETTING_WRITER(WriteRoomEnablePubChat, "EnablePubChat")
ROOM_SETTING_WRITER(WriteRoomEnableSendFile, "EnableSendFile")
ROOM_SETTING_WRITER(WriteRoomEnableSaveWB, "EnableSaveWB")
ROOM_SETTING_WRITER(WriteRoomReservePresenterVideo, "EnableKeepVideo")
ROOM_SETTING_WRITER(WriteRoomEnableVoiceMotivation, "EnableVoiceMotivation")
#undef ROOM_SETTING_WRITER

int CConfMsgProcessor::WriteH323VideoMode(int mode, int count) {
  // Uses the same command as the single settings, but mode and count travel together so that a
  // receiver gets them as a pair.
  TiXmlElement cmd = Command(roomopscmd::kRoomSetting);
  AddInt(&cmd, "H323VideoMode", mode);
  AddInt(&cmd, "H323VideoNum", count);
  return Write(&cmd, m_wSessionID);
}

int CConfMsgProcessor::WriteReqChairRight(uint8_t chairRight, const char* password) {
  TiXmlElement cmd = Command(roomopscmd::kReqChairRight);
  AddInt(&cmd, "ChairRight", chairRight);
  // A null password is sent as an empty one.
  AddText(&cmd, "ChairPwd", password);
  return Write(&cmd, m_wSessionID);
}

int CConfMsgProcessor::WriteRequestOperRight(int8_t operation, uint8_t rightType) {
  TiXmlElement cmd = Command(roomopscmd::kRequestOperRight);
  AddInt(&cmd, "Operation", operation);
  AddInt(&cmd, "RightType", rightType);
  return Write(&cmd, m_wSessionID);
}

// The command id is the whole message. As in the other writers, the result is whatever Write
// returns for this session.
int CConfMsgProcessor::WriteCmdSilent() {
  TiXmlElement cmd = Command(roomopscmd::kSilent);
  return Write(&cmd, m_wSessionID);
}

int CConfMsgProcessor::WriteCmdMeetingChar(uint32_t duration, const char* content, int rollTime, uint32_t fontColor,
                                           int fontSize) {
  TiXmlElement cmd = Command(roomopscmd::kMeetingChar);
  AddU32(&cmd, "Duration", duration);
  TiXmlElement* data = AddChild(&cmd, "Data");
  AddText(data, "Content", content);
  AddInt(data, "RollTime", rollTime);
  // The colour is unsigned and passes through the signed field: 0xFF000000 is handed on as
  // -16777216, with the same 32 bits.
  AddU32(data, "FontColor", fontColor);
  AddInt(data, "FontSize", fontSize);
  return Write(&cmd, m_wSessionID);
}

int CConfMsgProcessor::WriteCmdCloseMeetingChar() {
  TiXmlElement cmd = Command(roomopscmd::kCloseMeetingChar);
  return Write(&cmd, m_wSessionID);
}

int CConfMsgProcessor::WriteAVMixParamReq() {
  TiXmlElement cmd = Command(roomopscmd::kAVMixParamReq);
  return Write(&cmd, m_wSessionID);
}

// Audio and video each get their own element, and both are written in full even when `defaultOn`
// is set.
int CConfMsgProcessor::WriteSetAVMixParam(int8_t defaultOn, const AudioMixParam& audio, const VideoMixParam& video) {
  TiXmlElement cmd = Command(roomopscmd::kSetAVMixParam);
  AddInt(&cmd, "EnableDefault", defaultOn);
  TiXmlElement* a = AddChild(&cmd, "Audio");
  // "FecType" goes before "EncoderID", the reverse of the record's member order; follow the wire
  // order, not the struct, when editing.
  AddInt(a, "FecType", audio.nFecType);
  AddInt(a, "EncoderID", audio.nEncoderID);
  TiXmlElement* v = AddChild(&cmd, "Video");
  AddInt(v, "Width", video.nWidth);
  AddInt(v, "Height", video.nHeight);
  AddInt(v, "FrameRate", video.nFrameRate);
  AddInt(v, "EncoderID", video.nEncoderID);
  AddInt(v, "EncoderMode", video.nEncoderMode);
  AddInt(v, "Bitrate", video.nBitrate);
  AddInt(v, "VBRQuality", video.nVBRQuality);
  AddInt(v, "KeyFrameInterval", video.nKeyFrameInterval);
  return Write(&cmd, m_wSessionID);
}

int CConfMsgProcessor::WriteSetOSDParam(const VideoOSDParam& osd) {
  TiXmlElement cmd = Command(roomopscmd::kSetOSDParam);
  // The pairs point into `osd`, which outlives the loop, and their order fixes the wire order:
  // "DateTime" first, then "UserName".
  const std::pair<const char*, const VideoOSDSetting*> parts[] = {{"DateTime", &osd.DateTime},
                                                                  {"UserName", &osd.UserName}};
  for (const auto& [name, setting] : parts) {
    TiXmlElement* e = AddChild(&cmd, name);
    AddInt(e, "Pos", setting->nPos);
    AddInt(e, "Size", setting->nSize);
    AddInt(e, "Color", setting->dwColor);
  }
  return Write(&cmd, m_wSessionID);
}

// --- Chat ---

int CConfMsgProcessor::WriteChatMsg(const ChatMsgInfo& message) {
  // The message's serial number is not sent with a plain chat message.
  TiXmlElement cmd = Command(roomopscmd::kChatMsg);
  AddChatMsg(&cmd, message);
  return Write(&cmd, m_wSessionID);
}

int CConfMsgProcessor::WriteChatMsgCheck(const ChatMsgInfo& message, int8_t result) {
  TiXmlElement cmd = Command(roomopscmd::kChatMsgCheck);
  // The serial number and the verdict come first, then the full message again, including its text
  // and font.
  AddU32(&cmd, "SerialNumber", message.dwSerialNumber);
  AddInt(&cmd, "CheckResult", result);
  AddChatMsg(&cmd, message);
  return Write(&cmd, m_wSessionID);
}

// --- Knocking and file offers ---

int CConfMsgProcessor::WriteAllowKnockNotify(uint32_t user, int8_t allow) {
  TiXmlElement cmd = Command(roomopscmd::kAllowKnock);
  AddU32(&cmd, "UserID", user);
  AddInt(&cmd, "Allow", allow);
  return Write(&cmd, m_wSessionID);
}

int CConfMsgProcessor::WriteSendFileInfo(std::list<uint32_t>& users, const _GUID& fileId, const char* name,
                                         uint32_t size, uint32_t checkCode, uint16_t srvAppId,
                                         const char* srvAddrLink) {
  TiXmlElement cmd = Command(roomopscmd::kSendFileInfo);
  // This is a command of its own rather than transparent data, so it has no "SrcUserID", and its
  // list is named "DstUser", not "DstUserList". The users are only read, although the parameter is
  // not const.
  TiXmlElement* dst = AddChild(&cmd, "DstUser");
  for (uint32_t user : users) AddU32(dst, "UserID", user);
  TiXmlElement* info = AddChild(&cmd, "FileInfo");
  WXmlParser_AddFieldValue(info, "Guid", fileId);
  AddText(info, "Name", name);
  AddU32(info, "Size", size);
  AddU32(info, "CheckCode", checkCode);
  AddInt(info, "SrvAppID", srvAppId);
  AddText(info, "SrvAddrLink", srvAddrLink);
  return Write(&cmd, m_wSessionID);
}

int CConfMsgProcessor::WriteTransDataReceiveInfo(uint32_t src, uint32_t dst, const _GUID& fileId, uint8_t state) {
  TiXmlElement cmd = Command(roomcmd::kTransData);
  TiXmlElement* msg = TransDataTo(&cmd, src, dst, roomopsmsg::kFileRecvState);
  // The field is "Guid" for files but "GUID" for roll calls. XML names are case-sensitive, so the
  // two spellings must not be unified.
  WXmlParser_AddFieldValue(msg, "Guid", fileId);
  AddInt(msg, "RecvState", state);
  return Write(&cmd, m_wSessionID);
}

// --- Roll call and watermark ---

int CConfMsgProcessor::WriteStartQuickRollCall(uint32_t src, const std::list<uint32_t>& users, const _GUID& rollCallId,
                                               uint32_t duration) {
  TiXmlElement cmd = Command(roomcmd::kTransData);
  // Goes to the listed users only. The id written next is what the stop and acknowledge messages
  // carry to name the same roll call.
  TiXmlElement* msg = TransDataToList(&cmd, src, users, roomopsmsg::kStartRollCall);
  WXmlParser_AddFieldValue(msg, "GUID", rollCallId);
  AddU32(msg, "Duration", duration);
  return Write(&cmd, m_wSessionID);
}

int CConfMsgProcessor::WriteStopQuickRollCall(uint32_t src, const std::list<uint32_t>& users, const _GUID& rollCallId) {
  TiXmlElement cmd = Command(roomcmd::kTransData);
  // Needs a user list of its own, as nothing here remembers who received the start; the roll call
  // id is its only field.
  TiXmlElement* msg = TransDataToList(&cmd, src, users, roomopsmsg::kStopRollCall);
  WXmlParser_AddFieldValue(msg, "GUID", rollCallId);
  return Write(&cmd, m_wSessionID);
}

int CConfMsgProcessor::WriteAckQuickRollCall(uint32_t src, uint32_t dst, const _GUID& rollCallId) {
  TiXmlElement cmd = Command(roomcmd::kTransData);
  // The answer goes back to one user, so `dst` must be whoever started the roll call.
  TiXmlElement* msg = TransDataTo(&cmd, src, dst, roomopsmsg::kAckRollCall);
  WXmlParser_AddFieldValue(msg, "GUID", rollCallId);
  return Write(&cmd, m_wSessionID);
}

int CConfMsgProcessor::WriteClientWaterMark(uint32_t src) {
  TiXmlElement cmd = Command(roomcmd::kTransData);
  // Destination 0 addresses the whole room. The returned "msg" is ignored because this request has
  // no fields; its id says everything.
  TransDataTo(&cmd, src, 0, roomopsmsg::kSendWaterMark);
  return Write(&cmd, m_wSessionID);
}

int CConfMsgProcessor::WriteClientWaterMarkRet(uint32_t src, uint32_t dst) {
  TiXmlElement cmd = Command(roomcmd::kTransData);
  TiXmlElement* msg = TransDataTo(&cmd, src, dst, roomopsmsg::kRetWaterMark);
  // The answering user is repeated inside the message, although the envelope already names it as
  // the source.
  AddU32(msg, "UserID", src);
  return Write(&cmd, m_wSessionID);
}

int CConfMsgProcessor::WriteWaterMarkStat(bool state, int timer) {
  // Unlike the two messages above, the state travels in a command of its own: the "msg" sits
  // inside "DataItem" and "RoomData", with item id 0.
  TiXmlElement cmd = Command(roomopscmd::kWaterMarkStat);
  TiXmlElement* item = AddChild(&cmd, "DataItem");
  AddInt(item, "ItemID", 0);
  TiXmlElement* data = AddChild(item, "RoomData");
  TiXmlElement* msg = AddChild(data, "msg");
  msg->SetAttribute("id", roomopsmsg::kWaterMarkData);
  AddInt(msg, "WaterMarkState", state ? 1 : 0);
  AddInt(msg, "Timer", timer);
  return Write(&cmd, m_wSessionID);
}

// --- Polls ---

int CConfMsgProcessor::WriteStartVote(uint32_t src, std::list<uint32_t>& users, const CVoteInfo& vote) {
  TiXmlElement cmd = Command(roomcmd::kTransData);
  TiXmlElement* msg = TransDataToList(&cmd, src, users, roomopsmsg::kStartVote);
  // The poll's own remember flag is sent here, in contrast to the broadcast result.
  AddVoteHead(msg, vote, vote.m_bRemember);
  AddVoteItems(msg, vote, false);
  return Write(&cmd, m_wSessionID);
}

int CConfMsgProcessor::WriteStopVote(uint32_t src, uint32_t voteId) {
  TiXmlElement cmd = Command(roomcmd::kTransData);
  // A start goes to a list of users, but a stop, like a close, goes to the whole room (0) and
  // carries just the poll id.
  AddU32(TransDataTo(&cmd, src, 0, roomopsmsg::kStopVote), "ID", voteId);
  return Write(&cmd, m_wSessionID);
}

int CConfMsgProcessor::WriteCloseVote(uint32_t src, uint32_t voteId) {
  TiXmlElement cmd = Command(roomcmd::kTransData);
  AddU32(TransDataTo(&cmd, src, 0, roomopsmsg::kCloseVote), "ID", voteId);
  return Write(&cmd, m_wSessionID);
}

int CConfMsgProcessor::WriteBrdVoteResult(uint32_t src, std::list<uint32_t>& users, const CVoteInfo& vote) {
  TiXmlElement cmd = Command(roomcmd::kTransData);
  TiXmlElement* msg = TransDataToList(&cmd, src, users, roomopsmsg::kBrdVoteResult);
  // A counted result never names its voters.
  AddVoteHead(msg, vote, 0);
  // The three totals sit between the head and the items; the items then add a count for each
  // option.
  AddU32(msg, "UserCount", vote.GetAllUserCount());
  AddU32(msg, "Voted", vote.GetVotedUserCount());
  AddU32(msg, "Giveup", vote.GetGiveupUserCount());
  AddVoteItems(msg, vote, true);
  return Write(&cmd, m_wSessionID);
}

int CConfMsgProcessor::WriteVoteResult(uint32_t src, uint32_t dst, uint32_t voteId, int8_t giveUp,
                                       const std::list<VoteItemResult>& answers) {
  TiXmlElement cmd = Command(roomcmd::kTransData);
  TiXmlElement* msg = TransDataTo(&cmd, src, dst, roomopsmsg::kVoteResult);
  AddU32(msg, "ID", voteId);
  AddInt(msg, "Giveup", giveUp);
  // A user who gives up sends no answers, even if `answers` is not empty: giveUp 1 with two
  // answers writes only "ID" and "Giveup".
  if (giveUp == 0) {
    for (const VoteItemResult& answer : answers) {
      TiXmlElement* ret = AddChild(msg, "Ret");
      AddInt(ret, "Item", answer.nItem);
      // Multiple choices repeat the field: item 2 with options 0 and 3 becomes one "Ret" with
      // "Item" 2, "Sel" 0 and "Sel" 3. An empty choice leaves only "Item".
      for (int32_t sel : answer.lsSel) AddInt(ret, "Sel", sel);
    }
  }
  return Write(&cmd, m_wSessionID);
}

// --- Window layouts ---

int CConfMsgProcessor::WriteWndState(const MeetingWndState& state, int8_t validFullMode) {
  // Wraps the single layout in a list so that both overloads send exactly the same form.
  return WriteWndState(std::vector<MeetingWndState>{state}, validFullMode);
}

int CConfMsgProcessor::WriteWndState(const std::vector<MeetingWndState>& states, int8_t validFullMode) {
  // With no screens there is nothing to merge or send, so the call returns 0 without writing.
  if (states.empty()) return 0;
  TiXmlElement cmd = Command(roomopscmd::kWndState);
  MeetingWndState merged;
  // The older form has room for one screen only, so all screens are first merged into one state
  // for it.
  FormatOldWndState(states, &merged);
  AddOldWndStateElement(&cmd, merged);
  // The older fields come first and one "V3" per screen follows, so a single command serves both
  // kinds of client.
  for (const MeetingWndState& state : states) AddV3WndStateElement(&cmd, state, validFullMode);
  return Write(&cmd, m_wSessionID);
}

int CConfMsgProcessor::TellWndState(uint32_t src, uint32_t dst, const std::vector<MeetingWndState>& states) {
  if (states.empty()) return 0;
  TiXmlElement cmd = Command(roomcmd::kTransData);
  TiXmlElement* msg = TransDataTo(&cmd, src, dst, roomopsmsg::kTellWndState);
  // A direct message to one user carries only the per-screen form, with the valid-full-mode value
  // fixed at 1.
  for (const MeetingWndState& state : states) AddV3WndStateElement(msg, state, 1);
  return Write(&cmd, m_wSessionID);
}

// --- Calls ---

int CConfMsgProcessor::WriteCallInvitation(const std::list<CallUserInfo>& callees, int callType) {
  // An empty list sends nothing and returns 0.
  if (callees.empty()) return 0;
  TiXmlElement cmd = Command(roomopscmd::kCallInvitation);
  AddInt(&cmd, "CallType", callType);
  for (const CallUserInfo& callee : callees) {
    TiXmlElement* info = AddChild(&cmd, "ReqCallInfo");
    // A hidden callee is sent with user id 0, so the number and nickname are all that identify it.
    AddU32(info, "CalleeUserID", callee.bHideUserID ? 0 : callee.dwUserID);
    AddText(info, "CalleeNum", callee.strNumber);
    AddText(info, "CalleeNickName", callee.strNickName);
  }
  return Write(&cmd, m_wSessionID);
}

int CConfMsgProcessor::WriteHangup(const std::list<CallUserInfo>& callees, int callType) {
  if (callees.empty()) return 0;
  TiXmlElement cmd = Command(roomopscmd::kHangup);
  AddInt(&cmd, "CallType", callType);
  // Callees are named by number alone, in one shared "ReqCallList" with repeated "CalleeNum"
  // fields, where the invitation writes one "ReqCallInfo" each.
  TiXmlElement* list = AddChild(&cmd, "ReqCallList");
  for (const CallUserInfo& callee : callees) AddText(list, "CalleeNum", callee.strNumber);
  return Write(&cmd, m_wSessionID);
}

int CConfMsgProcessor::WriteCallList(uint32_t caller, uint32_t roomId, int callType) {
  TiXmlElement cmd = Command(roomopscmd::kCallList);
  AddInt(&cmd, "CallType", callType);
  // Asks on behalf of `caller` for one room and call type; no callees are listed.
  AddU32(&cmd, "CallerUserID", caller);
  AddU32(&cmd, "RoomID", roomId);
  return Write(&cmd, m_wSessionID);
}

// --- Video polling ---

int CConfMsgProcessor::WriteVideoPollPreNotify(uint32_t src, uint32_t user, uint8_t mediaId, uint32_t remainTime) {
  TiXmlElement cmd = Command(roomcmd::kTransData);
  // Sent to the whole room, so the user whose video comes next is named inside the message and not
  // by the envelope.
  TiXmlElement* msg = TransDataTo(&cmd, src, 0, roomopsmsg::kVideoPollPreNotify);
  AddU32(msg, "UserID", user);
  AddInt(msg, "MediaID", mediaId);
  AddU32(msg, "RemainTime", remainTime);
  return Write(&cmd, m_wSessionID);
}

int CConfMsgProcessor::TellVideoPolling(uint32_t src, uint32_t dst, const std::list<VideoPollingParam>& lists) {
  TiXmlElement cmd = Command(roomcmd::kTransData);
  TiXmlElement* msg = TransDataTo(&cmd, src, dst, roomopsmsg::kTellVideoPolling);
  // Unlike the layout and call writers, an empty list is still sent: the message then holds only
  // the end element.
  for (const VideoPollingParam& list : lists) {
    TiXmlElement* e = AddChild(msg, "VideoPolling");
    // The list's id is an attribute of its element, while the rest are fields.
    e->SetAttribute("val", list.bID);
    AddInt(e, "Type", list.nType);
    AddInt(e, "Operation", 1);
    AddText(e, "Name", list.strName);
    AddInt(e, "Screen", list.bScreen);
    AddInt(e, "Window", list.bWnd);
    // Seconds here, milliseconds on the wire; an interval too long for the
    // field is sent as the longest one it holds rather than wrapping.
    const int64_t ms = std::clamp<int64_t>(static_cast<int64_t>(list.nInterval) * 1000, INT32_MIN, INT32_MAX);
    // The product is taken in 64 bits before clamping: 30 s becomes 30000, 2147483 s still fits as
    // 2147483000, and 2147484 s is sent as 2147483647.
    AddInt(e, "Interval", static_cast<int32_t>(ms));
    AddInt(e, "Status", list.bStatus);
    TiXmlElement* users = AddChild(e, "UserList");
    // A list without users still gets its "UserList" element, just an empty one.
    for (uint32_t user : list.lsUser) AddU32(users, "UserID", user);
  }
  // Closes the message after the last list, and is written even when there are no lists.
  AddChild(msg, "VideoPollingEnd");
  return Write(&cmd, m_wSessionID);
}
