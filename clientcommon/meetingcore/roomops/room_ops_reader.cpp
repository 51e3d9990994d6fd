#include "clientcommon/meetingcore/roomops/room_ops_reader.h"

#include <tinyxml.h>

#include <cstring>
#include <string>

#include "clientcommon/meetingcore/bus/desktop_log.h"
#include "clientcommon/meetingcore/protocol/conf_msg_parser.h"
#include "clientcommon/meetingcore/roomops/room_ops_ids.h"

namespace roomops {

namespace {

using conffield::Int;
using conffield::Text;

bool Has(const TiXmlElement& element, const char* name) { return Text(&element, name) != nullptr; }

uint32_t U32(const TiXmlElement& element, const char* name, int32_t missing) {
  return static_cast<uint32_t>(Int(&element, name, missing));
}

// Polls refuse texts that would not fit their peers' 1024-byte buffers.
constexpr size_t kMaxVoteText = 1023;
// Knocking names travel in 256-byte buffers.
constexpr size_t kMaxKnockName = 255;
// Area styles of a layout: the data area's and the video area's.
constexpr int32_t kStyleData = 1;
constexpr int32_t kStyleVideo = 2;

// A text field shorter than `limit` + 1 bytes, or null.
const char* BoundedText(const TiXmlElement& element, const char* name, size_t limit) {
  const char* text = Text(&element, name);
  return text && std::strlen(text) <= limit ? text : nullptr;
}

// A GUID field in its text form; false when missing or malformed.
bool ReadGuid(const TiXmlElement& element, const char* name, _GUID* guid) {
  const char* text = Text(&element, name);
  if (!text || std::strlen(text) != static_cast<size_t>(WBASELIB::kGuidTextLength)) return false;
  wchar_t wide[WBASELIB::kGuidTextLength + 1];
  for (int i = 0; i <= WBASELIB::kGuidTextLength; ++i) wide[i] = static_cast<unsigned char>(text[i]);
  return WBASELIB::GUIDFromString(static_cast<const wchar_t*>(wide), guid) == 0;
}

int IntAttribute(const TiXmlElement& element, const char* name) {
  int value = 0;
  return element.QueryIntAttribute(name, &value) == TIXML_SUCCESS ? value : 0;
}

// --- Room settings, chair right, captions, notices, mixing, overlay ---

void ReadRoomSetting(const TiXmlElement& cmd, IRoomOpsCallback& cb) {
  // Each setting is reported only when the message carries it.
  auto low_u8 = [&](const char* name) { return static_cast<uint8_t>(Int(&cmd, name, -1)); };
  auto low_s8 = [&](const char* name) { return static_cast<int8_t>(Int(&cmd, name, -1)); };
  if (Has(cmd, "Mode")) cb.OnSetRoomMode(low_u8("Mode"));
  if (Has(cmd, "Lock")) cb.OnSetRoomLock(low_u8("Lock"));
  if (Has(cmd, "EnableRecord")) cb.OnSetRoomRecord(low_u8("EnableRecord"));
  if (Has(cmd, "EnableChat")) cb.OnRoomEnableChat(low_s8("EnableChat"));
  if (Has(cmd, "EnableP2PChat")) cb.OnRoomEnableP2PChat(low_s8("EnableP2PChat"));
  if (Has(cmd, "EnablePubChat")) cb.OnRoomEnablePubChat(low_s8("EnablePubChat"));
  if (Has(cmd, "EnableSendFile")) cb.OnRoomEnableSendFile(low_s8("EnableSendFile"));
  if (Has(cmd, "EnableSaveWB")) cb.OnRoomEnableSaveWB(low_s8("EnableSaveWB"));
  if (Has(cmd, "EnableKeepVideo")) cb.OnRoomReservePresenterVideo(low_s8("EnableKeepVideo"));
  if (Has(cmd, "EnableVoiceMotivation")) cb.OnRoomEnableVoiceMotivation(low_s8("EnableVoiceMotivation"));
  if (Has(cmd, "EnableChatMsgCheck")) cb.OnRoomEnableChatCheck(low_s8("EnableChatMsgCheck"));
  if (Has(cmd, "H323VideoMode") || Has(cmd, "H323VideoNum")) {
    cb.OnH323ModeNotify(Int(&cmd, "H323VideoMode", -1), Int(&cmd, "H323VideoNum", -1));
  }
}

void ReadMeetingChar(const TiXmlElement& cmd, IRoomOpsCallback& cb) {
  const TiXmlElement* data = cmd.FirstChildElement("Data");
  const char* content = data ? Text(data, "Content") : nullptr;
  if (!content) {
    DESKTOP_LOG("ParseMeetingCharNotify: no Data or Content, dropped.\n");
    return;
  }
  cb.OnMeetingCharNotify(content, Int(data, "RollTime", -1), U32(*data, "FontColor", -1), Int(data, "FontSize", 2));
}

void ReadSysMsg(const TiXmlElement& cmd, IRoomOpsCallback& cb) {
  const char* text = Text(&cmd, "Msg");
  if (!text) {
    DESKTOP_LOG("ParseSysMsg: no Msg, dropped.\n");
    return;
  }
  cb.OnSysMsg(Int(&cmd, "Type", 1), text);
}

void ReadAVMixParam(const TiXmlElement& cmd, IRoomOpsCallback& cb) {
  AudioMixParam audio;
  VideoMixParam video;
  if (const TiXmlElement* a = cmd.FirstChildElement("Audio")) {
    audio.nFecType = Int(a, "FecType", audio.nFecType);
    audio.nEncoderID = Int(a, "EncoderID", audio.nEncoderID);
  }
  if (const TiXmlElement* v = cmd.FirstChildElement("Video")) {
    video.nWidth = Int(v, "Width", video.nWidth);
    video.nHeight = Int(v, "Height", video.nHeight);
    video.nFrameRate = Int(v, "FrameRate", video.nFrameRate);
    video.nEncoderID = Int(v, "EncoderID", video.nEncoderID);
    video.nEncoderMode = Int(v, "EncoderMode", video.nEncoderMode);
    video.nBitrate = Int(v, "Bitrate", video.nBitrate);
    video.nVBRQuality = Int(v, "VBRQuality", video.nVBRQuality);
    video.nKeyFrameInterval = Int(v, "KeyFrameInterval", video.nKeyFrameInterval);
  }
  cb.OnAVMixParamRep(audio, video);
}

void ReadOSDParam(const TiXmlElement& cmd, IRoomOpsCallback& cb) {
  const TiXmlElement* date = cmd.FirstChildElement("DateTime");
  const TiXmlElement* name = cmd.FirstChildElement("UserName");
  if (!date || !name) {
    DESKTOP_LOG("ParseOSDParam: DateTime or UserName missing, dropped.\n");
    return;
  }
  // Each overlay keeps its own defaults: a colour missing from one is
  // never taken from the other.
  auto read = [](const TiXmlElement* e) {
    VideoOSDSetting s;
    s.nPos = Int(e, "Pos", 0);
    s.nSize = Int(e, "Size", 0);
    s.dwColor = Int(e, "Color", -1);
    return s;
  };
  VideoOSDParam osd;
  osd.DateTime = read(date);
  osd.UserName = read(name);
  cb.OnOSDParamNoitfy(osd);
}

// --- Chat ---

void ReadChatMsg(const TiXmlElement& cmd, IRoomOpsCallback& cb) {
  const char* text = Text(&cmd, "Text");
  if (!Has(cmd, "SrcUserID") || !Has(cmd, "DstUserID") || !text || !*text) {
    DESKTOP_LOG("ParseChatMsg: source, destination or text missing, dropped.\n");
    return;
  }
  ChatMsgInfo msg;
  msg.dwSrcUserID = U32(cmd, "SrcUserID", 0);
  msg.dwDstUserID = U32(cmd, "DstUserID", 0);
  msg.strText = text;
  msg.dwSerialNumber = U32(cmd, "SerialNumber", -1);
  // Each field keeps its own default when missing.
  msg.bNeedCheck = Int(&cmd, "NeedCheck", 0) > 0;
  msg.nColor = Int(&cmd, "Color", 0);
  if (const TiXmlElement* f = cmd.FirstChildElement("Font")) {
    LOGFONTA font;
    SetChatFontFaceName(font, f->Attribute("Name"));
    font.lfWidth = IntAttribute(*f, "Width");
    font.lfHeight = IntAttribute(*f, "Height");
    font.lfWeight = IntAttribute(*f, "Weight");
    font.lfUnderline = static_cast<uint8_t>(IntAttribute(*f, "Underline"));
    font.lfStrikeOut = static_cast<uint8_t>(IntAttribute(*f, "StrikeOut"));
    font.lfCharSet = static_cast<uint8_t>(IntAttribute(*f, "CharSet"));
    font.lfItalic = static_cast<uint8_t>(IntAttribute(*f, "Italic"));
    msg.font = font;
  }
  const char* live_name = BoundedText(cmd, "SrcLiveUserName", kMaxLiveUserName);
  if (live_name) {
    msg.strSrcLiveUserName = live_name;
    msg.dwSrcLiveUserId = U32(cmd, "SrcLiveUserId", 0);
    msg.nSrcUserType = Int(&cmd, "SrcUserType", 0);
    msg.nDstUserType = Int(&cmd, "DstUserType", 0);
    msg.dwDstLiveUserId = U32(cmd, "DstLiveUserId", 0);
  } else {
    msg.dwSrcLiveUserId = msg.dwSrcUserID;
    msg.dwDstLiveUserId = msg.dwDstUserID;
  }
  cb.OnChatMsg(msg);
}

// --- Knocking and file offers ---

void ReadKnockUserNotify(const TiXmlElement& cmd, IRoomOpsCallback& cb) {
  const char* display = Text(&cmd, "DisplayName");
  if (!display || !Has(cmd, "Online")) {
    DESKTOP_LOG("ParseKnockUserNotify: DisplayName or Online missing, dropped.\n");
    return;
  }
  const char* nick = Text(&cmd, "NickName");
  const std::string display_cut = CutUtf8(display, kMaxKnockName);
  const std::string nick_cut = nick ? CutUtf8(nick, kMaxKnockName) : std::string();
  cb.OnKnockUserNotify(U32(cmd, "UserID", -1), display_cut.c_str(), nick_cut.c_str(),
                       static_cast<int8_t>(Int(&cmd, "Online", 0)));
}

void ReadSendFileNotify(const TiXmlElement& cmd, IRoomOpsCallback& cb) {
  const TiXmlElement* info = cmd.FirstChildElement("FileInfo");
  const char* name = info ? Text(info, "Name") : nullptr;
  if (!name) {
    DESKTOP_LOG("ParseSenFileNotify: FileInfo or Name missing, dropped.\n");
    return;
  }
  _GUID file_id{};
  ReadGuid(*info, "Guid", &file_id);
  std::string file_name = name;
  const char* addr = Text(info, "SrvAddrLink");
  std::string link = addr ? addr : "";
  cb.OnSendFileNotify(U32(cmd, "SrcUserID", -1), file_id, file_name, U32(*info, "Size", 0),
                      U32(*info, "CheckCode", -1), static_cast<uint16_t>(Int(info, "SrvAppID", 0)), link);
}

// --- Polls ---

CVoteInfo ReadVote(const TiXmlElement& msg, bool withCounts) {
  CVoteInfo vote;
  vote.m_dwVoteID = U32(msg, "ID", static_cast<int32_t>(vote.m_dwVoteID));
  vote.m_dwCreatorID = U32(msg, "Creator", static_cast<int32_t>(vote.m_dwCreatorID));
  vote.m_nDura = Int(&msg, "Dura", vote.m_nDura);
  vote.m_bRemember = static_cast<uint8_t>(Int(&msg, "Remem", vote.m_bRemember));
  if (const char* name = BoundedText(msg, "Name", kMaxVoteText)) vote.m_strName = name;
  if (const char* desc = BoundedText(msg, "Desc", kMaxVoteText)) vote.m_strDesc = desc;
  for (const TiXmlElement* e = msg.FirstChildElement("Item"); e; e = e->NextSiblingElement("Item")) {
    const char* content = BoundedText(*e, "Cont", kMaxVoteText);
    if (!Has(*e, "Type") || !content) continue;
    CVoteInfo::Item item;
    item.nType = Int(e, "Type", 0);
    item.strContent = content;
    for (const TiXmlElement* o = e->FirstChildElement("Opt"); o; o = o->NextSiblingElement("Opt")) {
      const char* text = BoundedText(*o, "Text", kMaxVoteText);
      if (!text) continue;
      CVoteInfo::Option option;
      option.strText = text;
      if (withCounts) option.dwSelectUserCount = U32(*o, "Count", 0);
      item.lsOption.push_back(std::move(option));
    }
    if (!item.lsOption.empty()) vote.m_lsItem.push_back(std::move(item));
  }
  if (withCounts) {
    vote.m_dwAllUserCount = U32(msg, "UserCount", static_cast<int32_t>(vote.m_dwAllUserCount));
    vote.m_dwVotedUserCount = U32(msg, "Voted", static_cast<int32_t>(vote.m_dwVotedUserCount));
    vote.m_dwGiveupUserCount = U32(msg, "Giveup", static_cast<int32_t>(vote.m_dwGiveupUserCount));
  }
  return vote;
}

void ReadVoteResult(uint32_t src, const TiXmlElement& msg, IRoomOpsCallback& cb) {
  const uint32_t vote_id = U32(msg, "ID", 0);
  const int8_t give_up = static_cast<int8_t>(Int(&msg, "Giveup", 0));
  std::list<VoteItemResult> answers;
  if (give_up == 0) {
    for (const TiXmlElement* r = msg.FirstChildElement("Ret"); r; r = r->NextSiblingElement("Ret")) {
      if (!Has(*r, "Item")) continue;
      VoteItemResult answer;
      answer.nItem = Int(r, "Item", 0);
      for (const TiXmlElement* s = r->FirstChildElement("Sel"); s; s = s->NextSiblingElement("Sel")) {
        const char* value = s->Attribute("val");
        if (!value) continue;
        answer.lsSel.push_back(static_cast<int32_t>(std::strtol(value, nullptr, 10)));
      }
      if (!answer.lsSel.empty()) answers.push_back(std::move(answer));
    }
  }
  cb.OnVoteResult(src, vote_id, give_up, answers);
}

// --- Video polling ---

void ReadVideoPollingState(const TiXmlElement& cmd, IRoomOpsCallback& cb) {
  const TiXmlElement* e = cmd.FirstChildElement("VideoPolling");
  if (!e) {
    DESKTOP_LOG("ParseVideoPollingState: no VideoPolling, dropped.\n");
    return;
  }
  VideoPollingState state;
  state.bID = static_cast<uint8_t>(Int(&cmd, "VideoPolling", 0));
  state.bOperation = static_cast<uint8_t>(Int(e, "Operation", 0));
  state.dwCurUserID = U32(*e, "CurrentUserID", 0);
  state.dwNextUserID = U32(*e, "NextUserID", 0);
  state.dwInterval = U32(*e, "Interval", 0);
  state.bScreen = static_cast<uint8_t>(Int(e, "Screen", 0));
  state.bWndPos = static_cast<uint8_t>(Int(e, "Window", 0));
  cb.OnVideoPollingStateNotify(state);
}

void ReadSetVideoPolling(const TiXmlElement& msg, IRoomOpsCallback& cb) {
  std::list<VideoPollingParam> lists;
  for (const TiXmlElement* e = msg.FirstChildElement("VideoPolling"); e; e = e->NextSiblingElement()) {
    const char* id = e->Attribute("val");
    if (!id) continue;  // the end marker and anything else without an id
    VideoPollingParam list;
    list.bID = static_cast<uint8_t>(std::strtol(id, nullptr, 10));
    list.nType = Int(e, "Type", 0);
    list.bScreen = static_cast<uint8_t>(Int(e, "Screen", 0));
    list.bWnd = static_cast<uint8_t>(Int(e, "Window", 0));
    list.nInterval = Int(e, "Interval", 0) / 1000;
    list.bStatus = static_cast<uint8_t>(Int(e, "Status", 0));
    if (const TiXmlElement* users = e->FirstChildElement("UserList")) {
      for (const TiXmlElement* u = users->FirstChildElement(); u; u = u->NextSiblingElement()) {
        if (const char* value = u->Attribute("val")) {
          list.lsUser.push_back(static_cast<uint32_t>(std::strtoll(value, nullptr, 10)));
        }
      }
    }
    lists.push_back(std::move(list));
  }
  cb.OnSetVideoPollingRep(lists);
}

// --- Window layouts ---

void ReadAreas(const TiXmlElement& v3, MeetingWndState& state) {
  for (const TiXmlElement* a = v3.FirstChildElement("DataArea"); a; a = a->NextSiblingElement("DataArea")) {
    const int id = Int(a, "ID", 0);
    const int style = Int(a, "Style", 0);
    if ((id != 1 && id != 2) || (style != kStyleData && style != kStyleVideo)) {
      continue;
    }
    MeetingWndState::AreaData& target = style == kStyleData ? state.dataArea : state.videoArea;
    target.nStyle = style;
    const int user_data = Int(a, "UserData", 0);
    target.nUserData = user_data < 0 ? 0 : user_data;
    const int screen = Int(a, "ScreenID", 0);
    target.bScreenID = screen < 0 ? state.bScreenID : static_cast<uint8_t>(screen);
    for (const TiXmlElement* i = a->FirstChildElement("Item"); i; i = i->NextSiblingElement("Item")) {
      MeetingWndState::DataBlock block;
      block.bPos = static_cast<uint8_t>(Int(i, "Pos", 0));
      block.nDataID = Int(i, "Data", 0);
      block.nType = Int(i, "Type", 0);
      block.nUserData = Int(i, "UserData", 0);
      if (block.nDataID != 0) target.lsBlock.push_back(block);
    }
  }
}

MeetingWndState ReadNewWndState(const TiXmlElement& v3, int8_t* validFullMode) {
  MeetingWndState state;
  state.bScreenID = static_cast<uint8_t>(Int(&v3, "ScreenID", 0));
  state.nLayoutMode = Int(&v3, "LayoutMode", -1);
  if (const TiXmlElement* full = v3.FirstChildElement("FullArea")) {
    for (const TiXmlElement* f = full->FirstChildElement("ID"); f; f = f->NextSiblingElement("ID")) {
      const char* value = f->Attribute("val");
      if (!value) continue;
      const long id = std::strtol(value, nullptr, 10);
      // Area ids are bytes; anything outside names no area.
      if (id > 0 && id <= 255) state.vFullIDs.push_back(static_cast<uint8_t>(id));
    }
    if (!state.vFullIDs.empty()) {
      state.nFullStyle = Int(full, "Style", 0);
      state.nFullUserData = Int(full, "UserData", 0);
    }
  }
  state.fullData.nType = Int(&v3, "FullDataType", MeetingWndState::kBlockUserVideo);
  state.fullData.nDataID = Int(&v3, "FullDataID", 0);
  state.fullData.nUserData = Int(&v3, "FullUserData", 0);
  *validFullMode = static_cast<int8_t>(Int(&v3, "ValidFullMode", 0));
  ReadAreas(v3, state);
  return state;
}

bool ReadOldWndState(const TiXmlElement& cmd, MeetingWndState* state, int8_t* validFullMode) {
  int mode = Int(&cmd, "Mode", -1);
  int full = Int(&cmd, "Full", 0);
  bool has_mode = Has(cmd, "Mode");
  if (const TiXmlElement* v2 = cmd.FirstChildElement("V2")) {
    if (Has(*v2, "Mode")) {
      mode = Int(v2, "Mode", -1);
      has_mode = true;
    }
    full = Int(v2, "Full", full);
  }
  if (!has_mode) return false;
  MeetingWndState s;
  s.bScreenID = 0;
  s.nLayoutMode = mode;
  s.FormatFullType(mode, full);
  s.dataArea = {MeetingWndState::kDataAreaId, 0, kStyleData, Int(&cmd, "DataActive", 0), {}};
  s.videoArea = {MeetingWndState::kVideoAreaId, 0, kStyleVideo, Int(&cmd, "VideoRelayID", 0), {}};
  s.fullData = {0, MeetingWndState::kBlockUserVideo, Int(&cmd, "FullVideoID", 0), Int(&cmd, "FullVideoMediaID", 0)};
  *validFullMode = static_cast<int8_t>(Int(&cmd, "ValidFullMode", 0));
  for (const TiXmlElement* v = cmd.FirstChildElement("Video"); v; v = v->NextSiblingElement("Video")) {
    const int user = Int(v, "UserID", 0);
    if (user == 0) continue;
    s.videoArea.lsBlock.push_back(
        {static_cast<uint8_t>(Int(v, "Pos", 0)), MeetingWndState::kBlockUserVideo, user, Int(v, "MediaID", 0)});
  }
  *state = std::move(s);
  return true;
}

}  // namespace

WndStateRead ReadMeetingWndState(const TiXmlElement& element) {
  WndStateRead read;
  if (element.FirstChildElement("V3")) {
    read.perScreenForm = true;
    for (const TiXmlElement* v3 = element.FirstChildElement("V3"); v3; v3 = v3->NextSiblingElement("V3")) {
      int8_t valid = 0;
      read.states.push_back(ReadNewWndState(*v3, &valid));
      if (read.states.back().bScreenID == 0) read.validFullMode = valid;
    }
    return read;
  }
  MeetingWndState state;
  if (ReadOldWndState(element, &state, &read.validFullMode)) read.states.push_back(std::move(state));
  return read;
}

bool ReadRoomCommand(uint16_t command, const TiXmlElement& cmd, IRoomOpsCallback& cb) {
  switch (command) {
    case roomopscmd::kRoomSettingNotify:
      ReadRoomSetting(cmd, cb);
      return true;
    case roomopscmd::kChairRightRep:
      cb.OnReqChairRightRet(static_cast<uint8_t>(Int(&cmd, "ChairRight", -1)), Int(&cmd, "Result", -1));
      return true;
    case roomopscmd::kSilentNotify:
      cb.OnSilentNotify();
      return true;
    case roomopscmd::kMeetingCharNotify:
      ReadMeetingChar(cmd, cb);
      return true;
    case roomopscmd::kMeetingCharClose:
      cb.OnMeetingCharClose();
      return true;
    case roomopscmd::kRoomLockedWaiting:
      cb.OnRoomLockedWaiting();
      return true;
    case roomopscmd::kSysMsg:
      ReadSysMsg(cmd, cb);
      return true;
    case roomopscmd::kRoomData:
      // Room data (the watermark statistics among others) is not for the
      // client to act on.
      return true;
    case roomopscmd::kAVMixParamRep:
      ReadAVMixParam(cmd, cb);
      return true;
    case roomopscmd::kOSDParamNotify:
      ReadOSDParam(cmd, cb);
      return true;
    case roomopscmd::kChatMsgNotify:
      ReadChatMsg(cmd, cb);
      return true;
    case roomopscmd::kChatCheckResult:
      cb.OnChatCheckeResult(U32(cmd, "SerialNumber", -1), U32(cmd, "CheckUserID", -1),
                            static_cast<int8_t>(Int(&cmd, "CheckResult", -1)));
      return true;
    case roomopscmd::kAllowKnock:
      cb.OnAllowKnockUserNotify(U32(cmd, "UserID", -1), Int(&cmd, "Allow", 0) != 0 ? 1 : 0);
      return true;
    case roomopscmd::kKnockUserNotify:
      ReadKnockUserNotify(cmd, cb);
      return true;
    case roomopscmd::kSendFileNotify:
      ReadSendFileNotify(cmd, cb);
      return true;
    case roomopscmd::kWndStateNotify: {
      const WndStateRead read = ReadMeetingWndState(cmd);
      if (!read.states.empty()) cb.OnWndState(read.states, read.validFullMode, read.perScreenForm);
      return true;
    }
    case roomopscmd::kVideoPollingState:
      ReadVideoPollingState(cmd, cb);
      return true;
    default:
      return false;
  }
}

bool ReadTransDataMsg(uint16_t msgId, uint32_t src, uint32_t dst, const TiXmlElement& msg, IRoomOpsCallback& cb) {
  switch (msgId) {
    case roomopsmsg::kFileRecvState: {
      _GUID file_id{};
      ReadGuid(msg, "Guid", &file_id);
      cb.OnTransDataFileStatus(src, dst, file_id, static_cast<uint8_t>(Int(&msg, "RecvState", -1)));
      return true;
    }
    case roomopsmsg::kStartRollCall:
    case roomopsmsg::kStopRollCall:
    case roomopsmsg::kAckRollCall: {
      _GUID id{};
      if (!ReadGuid(msg, "GUID", &id)) {
        DESKTOP_LOG("ParseTransData: roll call %u without GUID, dropped.\n", msgId);
        return true;
      }
      if (msgId == roomopsmsg::kStartRollCall) {
        cb.OnStartQuickRollCall(src, id, U32(msg, "Duration", 15));
      } else if (msgId == roomopsmsg::kStopRollCall) {
        cb.OnStopQuickRollCall(src, id);
      } else {
        cb.OnAckQuickRollCall(src, dst, id);
      }
      return true;
    }
    case roomopsmsg::kVideoPollPreNotify: {
      const uint32_t user = U32(msg, "UserID", 0);
      const uint32_t remain = U32(msg, "RemainTime", 0);
      if (user != 0 && remain != 0 && Has(msg, "MediaID")) {
        // A camera id is one byte and 255 means none: an id outside 0..254
        // is refused, never cut onto another camera.
        const int32_t media = Int(&msg, "MediaID", -1);
        if (media < 0 || media > 254) {
          DESKTOP_LOG("ParseTransData: polling notice for camera %d of user %u refused.\n", media, user);
          return true;
        }
        cb.OnVideoPollPreNotify(src, user, static_cast<uint8_t>(media), remain);
      }
      return true;
    }
    case roomopsmsg::kStartVote:
      cb.OnStartVote(src, ReadVote(msg, false));
      return true;
    case roomopsmsg::kBrdVoteResult:
      cb.OnBrdVoteResult(src, ReadVote(msg, true));
      return true;
    case roomopsmsg::kStopVote:
    case roomopsmsg::kCloseVote:
      if (!Has(msg, "ID")) {
        DESKTOP_LOG("ParseTransData: poll %u without ID, dropped.\n", msgId);
      } else if (msgId == roomopsmsg::kStopVote) {
        cb.OnStopVote(src, U32(msg, "ID", 0));
      } else {
        cb.OnCloseVote(src, U32(msg, "ID", 0));
      }
      return true;
    case roomopsmsg::kVoteResult:
      ReadVoteResult(src, msg, cb);
      return true;
    case roomopsmsg::kSendWaterMark:
      cb.OnSendWaterMark(src);
      return true;
    case roomopsmsg::kRetWaterMark:
      cb.OnRetWaterMark(src);
      return true;
    case roomopsmsg::kGetWndState:
      cb.OnGetWndStateReq(src, dst);
      return true;
    case roomopsmsg::kSetWndState: {
      const WndStateRead read = ReadMeetingWndState(msg);
      if (!read.states.empty()) cb.OnSetWndStateRep(read.states);
      return true;
    }
    case roomopsmsg::kGetVideoPolling:
      cb.OnGetVideoPollingReq(src, dst);
      return true;
    case roomopsmsg::kSetVideoPolling:
      ReadSetVideoPolling(msg, cb);
      return true;
    default:
      return false;
  }
}

bool IsRoomOpsTransMsg(int msgId) {
  switch (msgId) {
    case roomopsmsg::kFileRecvState:
    case roomopsmsg::kStartRollCall:
    case roomopsmsg::kStopRollCall:
    case roomopsmsg::kAckRollCall:
    case roomopsmsg::kVideoPollPreNotify:
    case roomopsmsg::kStartVote:
    case roomopsmsg::kStopVote:
    case roomopsmsg::kCloseVote:
    case roomopsmsg::kBrdVoteResult:
    case roomopsmsg::kVoteResult:
    case roomopsmsg::kSendWaterMark:
    case roomopsmsg::kRetWaterMark:
    case roomopsmsg::kGetWndState:
    case roomopsmsg::kSetWndState:
    case roomopsmsg::kGetVideoPolling:
    case roomopsmsg::kSetVideoPolling:
      return true;
    default:
      return false;
  }
}

bool ReadTransData(const TiXmlElement& cmd, uint32_t localUser, IRoomOpsCallback& cb) {
  const TiXmlElement* msg = cmd.FirstChildElement("msg");
  int id = 0;
  if (!msg || msg->QueryIntAttribute("id", &id) != TIXML_SUCCESS || !IsRoomOpsTransMsg(id)) return false;
  const int32_t src = Int(&cmd, "SrcUserID", -1);
  const int32_t dst = Int(&cmd, "DstUserID", -1);
  if (src == -1 || dst == -1) {
    DESKTOP_LOG("ParseTransData: message %d without source or destination, dropped.\n", id);
    return true;
  }
  if (localUser != 0 && static_cast<uint32_t>(src) == localUser) {
    // The server never hands us our own messages: this one is forged.
    DESKTOP_LOG("ParseTransData: message %d names the local user %u as its source, dropped.\n", id, localUser);
    return true;
  }
  DESKTOP_LOG("ParseTransData MsgID:%d.\n", id);
  ReadTransDataMsg(static_cast<uint16_t>(id), static_cast<uint32_t>(src), static_cast<uint32_t>(dst), *msg, cb);
  return true;
}

}  // namespace roomops
