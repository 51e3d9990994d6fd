/*
 * Turns room server messages, already loaded as TinyXML elements, into typed records and hands
 * them to a callback. Parse picks one handler by command number and lends it the callback for that
 * one call; the handler checks the fields it needs, fills local records through the free readers
 * below and reports them. Missing optional fields get a default, while unusable ids and surplus
 * list elements are dropped, mostly with a log line. Between calls the object keeps just its two
 * clocks, the local user id and an optional step tracker.
 */
#include "clientcommon/meetingcore/room/room_msg_reader.h"

#include <tinyxml.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <optional>

#include "baselib/wbase_time.h"
#include "baselib/wxml_parser.h"
#include "clientcommon/meetingcore/bus/desktop_log.h"
#include "clientcommon/meetingcore/protocol/conf_msg_parser.h"
#include "clientcommon/meetingcore/room/room_msg_writer.h"
#include "clientcommon/meetingcore/room/room_text.h"

using conffield::Int;
using conffield::Text;

namespace {

// Default for id fields that may be missing. As -1 is no usable user id, a missing field and a
// sent -1 can share one refusal.
constexpr int32_t kAbsent = -1;

// Tests presence, not content. Int with a default cannot tell a missing field from one that
// carries the default, so handlers ask here first wherever that difference matters.
bool Has(const TiXmlElement* element, const char* name) { return Text(element, name) != nullptr; }

// Building a std::string from a null pointer is undefined, so a missing field is replaced before
// the conversion. No length limit applies here, unlike in Name.
std::string TextOr(const TiXmlElement* element, const char* name, const char* missing = "") {
  const char* text = Text(element, name);
  return text ? text : missing;
}

// For texts people type, such as user, room and device names: the result goes through Bounded with
// the kMaxName limit. Ids, addresses and tokens use TextOr instead.
std::string Name(const TiXmlElement* element, const char* name) {
  return roomtext::Bounded(Text(element, name), CRoomMsgReader::kMaxName);
}

// A user id field: 0 and -1 (all ones) name nobody.
bool UsableUser(int32_t id) { return id != 0 && id != -1; }

// A video channel id is one byte, and 255 stands for "no channel" (what a
// channel table answers for a missing one): an id outside 0..254 names no
// camera and is refused, never cut onto another one.
constexpr int32_t kMaxVideoChannelId = 254;
// Takes the full 32-bit value and must run before the cast to uint8_t: 300 cast first would become
// 44 and pass as a real channel.
bool UsableVideoChannel(int32_t id) { return id >= 0 && id <= kMaxVideoChannelId; }

// The meeting window's layouts a room may start in: 1 standard, 2 training,
// 3 split screen; 0 leaves the client's own. Any other value would open a
// window with no layout at all, so it counts as 0.
constexpr int32_t kLastWndMode = 3;

// The room config of a reply without "RoomInfo": every field zero.
RoomConfig ZeroRoomConfig() {
  // The fields are written out one by one so that the result does not depend on what a fresh
  // RoomConfig holds. ParseLoginRep starts from this record and replaces it once it finds
  // RoomInfo.
  RoomConfig config;
  config.bEnableWB = config.bEnableWEB = config.bEnableApp = config.bEnableMedia = 0;
  config.bEnableChat = config.bEnableFile = config.bEnableVote = config.bEnableAudio = 0;
  config.bEnableVideo = config.bEnableMultiVideo = config.bEnableDualDisp = config.bEnableAVMix = 0;
  config.bWndMode = 0;
  config.dwAudioBrdCount = config.dwVideoBrdCount = config.dwVideoRcvCountChair = 0;
  config.dwVideoRcvCountAttender = config.dwVideoWidth = config.dwVideoHeight = 0;
  config.dwVideoBitrate = config.dwVideoFrameRate = config.dwMediaBitrate = 0;
  return config;
}

// The defaults here differ from ZeroRoomConfig: a field missing from the config turns most
// features on, with 16 channels and 720x576 video. The element may be null, when RoomInfo has no
// RoomConfig child, and goes to Int unchecked, so Int has to cope with that.
RoomConfig ReadRoomConfig(const TiXmlElement* e) {
  RoomConfig c;
  auto flag = [&](const char* name, int missing) { return static_cast<uint8_t>(Int(e, name, missing)); };
  auto count = [&](const char* name, int missing) { return static_cast<uint32_t>(Int(e, name, missing)); };
  c.bEnableWB = flag("EnableWB", 1);
  c.bEnableWEB = flag("EnableWeb", 1);
  c.bEnableApp = flag("EnableApp", 1);
  c.bEnableMedia = flag("EnableMedia", 1);
  c.bEnableChat = flag("EnableChat", 1);
  c.bEnableFile = flag("EnableFile", 1);
  c.bEnableVote = flag("EnableVote", 1);
  c.bEnableAudio = flag("EnableAudio", 1);
  c.bEnableVideo = flag("EnableVideo", 1);
  c.bEnableMultiVideo = flag("EnableMultiVideo", 0);
  c.bEnableDualDisp = flag("EnableDualDisp", 0);
  c.bEnableAVMix = flag("EnableAVMix", 0);
  // Kept as int32_t until the range test is done. Cast first, 257 would turn into 1 and be taken
  // for the standard layout.
  const int32_t wnd_mode = Int(e, "WndMode", 0);
  if (wnd_mode < 0 || wnd_mode > kLastWndMode) {
    DESKTOP_LOG("room reader: window mode %d is no layout, the client's own is kept.\n", wnd_mode);
  } else {
    c.bWndMode = static_cast<uint8_t>(wnd_mode);
  }
  c.dwAudioBrdCount = count("AudioBrdCount", 16);
  c.dwVideoBrdCount = count("VideoBrdCount", 16);
  c.dwVideoRcvCountChair = count("VideoRcvCountChair", 16);
  c.dwVideoRcvCountAttender = count("VideoRcvCountAttender", 16);
  c.dwVideoWidth = count("VideoWidth", 720);
  c.dwVideoHeight = count("VideoHeight", 576);
  c.dwVideoBitrate = count("VideoBitrate", 1000);
  c.dwVideoFrameRate = count("VideoFrameRate", 30);
  // No field of its own is read for the media bitrate; it follows the video bitrate, so when
  // VideoBitrate is missing both are 1000.
  c.dwMediaBitrate = c.dwVideoBitrate;
  return c;
}

// Turns the server's size index into pixels. Index 7 gives 1280x720; an index outside 0..8, such
// as the -1 passed for a missing field, gives 320x240.
void VideoSize(int32_t index, VideoParam* video) {
  static constexpr int kSizes[][2] = {{160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 480},
                                      {704, 576}, {720, 576}, {1280, 720}, {1920, 1080}};
  // Both bounds are needed, since the index comes straight from the message and is used to address
  // the table. The table has nine rows, so 8 is the last index that passes, and a new row extends
  // the range by itself.
  const bool known = index >= 0 && index < static_cast<int32_t>(std::size(kSizes));
  video->nWidth = known ? kSizes[index][0] : 320;
  video->nHeigth = known ? kSizes[index][1] : 240;
}

RoomServerEntry ReadServer(const TiXmlElement* e) {
  RoomServerEntry entry;
  // A server missing from the login reply is no error: the caller gets a default entry, so
  // ParseLoginRep can pass the result of FirstChildElement without a test.
  if (!e) return entry;
  entry.wAppID = static_cast<uint16_t>(Int(e, "AppID", 0));
  entry.dwCheckCode = static_cast<uint32_t>(Int(e, "CheckCode", 0));
  entry.strAddrLink = TextOr(e, "Addr");
  if (const char* guid = Text(e, "Guid")) {
    // A bad id does not cost the entry its other fields. Text that does not convert within
    // kGuidTextLength is skipped silently; text that converts but does not parse is logged.
    if (auto wide = roomtext::WideFromUtf8(guid, WBASELIB::kGuidTextLength)) {
      if (WBASELIB::GUIDFromString(wide->c_str(), &entry.guid) != 0)
        DESKTOP_LOG("ParseLoginRep: server id \"%s\" is not a GUID, left empty.\n", guid);
    }
  }
  return entry;
}

// One node list ("Node" / "Dept" children of `parent`), in element order.
void ReadNodes(const TiXmlElement* parent, const char* child, int type, const char* nameField, const char* parentField,
               std::list<DeptNodeInfo>* out) {
  // A missing container is treated as an empty list, which lets ParseLoginRep pass on an absent
  // NodeInfo or DeptInfo. New nodes are appended; what the list already holds stays.
  if (!parent) return;
  size_t count = 0;
  for (const TiXmlElement* e = parent->FirstChildElement(child); e; e = e->NextSiblingElement(child)) {
    // Counting before the comparison lets exactly kMaxUsers elements through; the next one ends
    // the loop. This bounds the memory a single message can claim.
    if (++count > CRoomMsgReader::kMaxUsers) {
      DESKTOP_LOG("room reader: more than %zu \"%s\" elements, the rest ignored.\n", CRoomMsgReader::kMaxUsers,
                  child);
      break;
    }
    DeptNodeInfo node;
    node.nNodeType = type;
    node.strNodeID = TextOr(e, "NodeID");
    node.strNodeName = Name(e, nameField);
    node.strParentID = TextOr(e, parentField);
    out->push_back(std::move(node));
  }
}

// The personal fields 6601's "UserInfo" and 6603's "User" share.
void ReadPersonal(const TiXmlElement* e, RoomUserInfo* user) {
  // Missing fields are written as zero or as the reader's result for no text, so values set in the
  // record earlier do not survive. A caller that wants another default must set it after this
  // call, as ParseUserOutLine does.
  user->nSeatList = Int(e, "SeatList", 0);
  user->strNodeID = TextOr(e, "UserNodeID");
  user->strDeptID = TextOr(e, "DeptID");
  user->strUserIP = TextOr(e, "UserIP");
  user->bSex = static_cast<uint8_t>(Int(e, "Sex", 0));
  user->strTel = roomtext::Bounded(Text(e, "Tel"), CRoomMsgReader::kMaxName);
  user->strMobile = roomtext::Bounded(Text(e, "Mobile"), CRoomMsgReader::kMaxName);
  user->strEMail = roomtext::Bounded(Text(e, "EMail"), CRoomMsgReader::kMaxName);
  user->bCallRight = static_cast<uint8_t>(Int(e, "CallRight", 0));
  // Negative values are stored as 0. That keeps -1 free for ParseUserOutLine, which uses it to
  // mark a field that was not sent.
  const int32_t buy = Int(e, "BuyServer", 0);
  user->dwBuyServer = buy < 0 ? 0 : buy;
}

// VideoParam fields of a transparent-data message; each missing field keeps
// the record's own value, except the switches whose absence means off and
// the video mode (3).
void ReadVideoParam(const TiXmlElement* e, VideoParam* p) {
  // The current value of the field is passed as the default, so the record must be initialised
  // before the call. The callers here hand in a freshly built VideoParam, whose initial values
  // therefore show through.
  p->nEncoderID = Int(e, "EncoderID", p->nEncoderID);
  p->nEncoderMode = Int(e, "EncoderMode", p->nEncoderMode);
  p->nFrameRate = Int(e, "FrameRate", p->nFrameRate);
  p->nVBRQuality = Int(e, "VBRQuality", p->nVBRQuality);
  p->nBitrate = Int(e, "Bitrate", p->nBitrate);
  p->nKeyFrameInterval = Int(e, "KeyFrameInterval", p->nKeyFrameInterval);
  p->nCapDevIndex = Int(e, "CapDevId", p->nCapDevIndex);
  p->nWidth = Int(e, "Width", p->nWidth);
  // The field names are looked up exactly as spelled, here and in VideoStandand below. Changing
  // the spelling of the string on this side would make the lookup miss, and the default would be
  // used without any error.
  p->nHeigth = Int(e, "Heigth", p->nHeigth);
  p->nVideoInput = Int(e, "VideoInput", p->nVideoInput);
  p->nVideoStandand = Int(e, "VideoStandand", p->nVideoStandand);
  p->bAutoAdjust = static_cast<uint8_t>(Int(e, "AutoAdjust", 0));
  p->bDenoise = static_cast<uint8_t>(Int(e, "Denoise", 0));
  p->bShowSysTime = static_cast<uint8_t>(Int(e, "ShowSysTime", 0));
  p->bShowUserName = static_cast<uint8_t>(Int(e, "ShowUserName", 0));
  p->bVSlip = static_cast<uint8_t>(Int(e, "VSlip", 0));
  p->bDefCamera = static_cast<uint8_t>(Int(e, "DefCamera", 0));
  p->videoModal = Int(e, "VideoModal", 3);
}

// Unlike in ReadVideoParam, a missing AutoAdjust keeps the record's value instead of meaning off.
// AudioEngine is the exception here: when missing it becomes 1, whatever the record held.
void ReadAudioParam(const TiXmlElement* e, AudioParam* p) {
  p->nCapDevIndex = Int(e, "CapDevId", p->nCapDevIndex);
  p->nPlayDevIndex = Int(e, "PlayDevId", p->nPlayDevIndex);
  p->nCapInput = Int(e, "CapInput", p->nCapInput);
  p->nCapVolume = Int(e, "CapVolume", p->nCapVolume);
  p->nPlayVolume = Int(e, "PlayVolume", p->nPlayVolume);
  p->bCapVolumeAutoAdjust = static_cast<uint8_t>(Int(e, "CapVolumeAutoAdjust", p->bCapVolumeAutoAdjust));
  p->nEncoderID = Int(e, "EncoderID", p->nEncoderID);
  p->nAEC = Int(e, "AEC", p->nAEC);
  p->nANS = Int(e, "ANS", p->nANS);
  p->nFEC = Int(e, "FEC", p->nFEC);
  p->nAGC = Int(e, "AGC", p->nAGC);
  p->nVAD = Int(e, "VAD", p->nVAD);
  p->bAutoAdjust = static_cast<uint8_t>(Int(e, "AutoAdjust", p->bAutoAdjust));
  p->bAudioEngine = Int(e, "AudioEngine", 1);
  // These two names are not read from the message, so they are emptied rather than left at
  // whatever the record started with.
  p->strLastCapDevName.clear();
  p->strLastPlayDevName.clear();
}

// Shared by the camera list of kCameraParamRep and the single camera of kSetCameraParam. A name
// that does not convert leaves strName at its default and the camera is still delivered, whereas a
// video item in that case is skipped.
RemoteCameraParam ReadCamera(const TiXmlElement* e) {
  RemoteCameraParam camera;
  if (auto name = roomtext::WideFromUtf8(Text(e, "Name"), CRoomMsgReader::kMaxDeviceName)) camera.strName = *name;
  camera.nMediaID = Int(e, "MediaID", 0);
  camera.nDevIndex = Int(e, "DevIndex", 0);
  camera.nType = Int(e, "Type", 0);
  camera.nPort = Int(e, "Port", 0);
  camera.nBaudRate = Int(e, "BaudRate", 0);
  camera.nAddrCode = Int(e, "AddrCode", 0);
  return camera;
}

// Device names of one list field: those that convert to a non-empty wide
// text within the limit, in order.
void ReadDeviceNames(const TiXmlElement* parent, const char* name, std::list<std::wstring>* out) {
  // Counts the fields looked at, not the names accepted, so a long run of empty or unconvertible
  // fields also hits the limit and the loop stays bounded.
  size_t count = 0;
  for (const TiXmlElement* f = parent->FirstChildElement(name); f; f = f->NextSiblingElement(name)) {
    if (++count > CRoomMsgReader::kMaxListItems) {
      DESKTOP_LOG("room reader: more than %zu \"%s\" fields, the rest ignored.\n", CRoomMsgReader::kMaxListItems, name);
      break;
    }
    // The loop already stands on the field itself, so its val attribute is read directly; Text
    // would look for a named field below a parent element.
    auto wide = roomtext::WideFromUtf8(f->Attribute("val"), CRoomMsgReader::kMaxDeviceName);
    if (wide && !wide->empty()) out->push_back(std::move(*wide));
  }
}

}  // namespace

// By default time comes from the system: wall clock seconds for the room's start time, and a
// millisecond tick for group rooms. SetClocks can replace both.
CRoomMsgReader::CRoomMsgReader()
    : m_NowSeconds([] { return static_cast<int64_t>(std::time(nullptr)); }),
      m_TickMs([] { return WBASELIB::GetTickCount(); }) {}

// Both functions must be callable. ParseLoginRep and ParseCreateGroupRoom invoke them without a
// test, and an empty std::function throws std::bad_function_call when invoked.
void CRoomMsgReader::SetClocks(std::function<int64_t()> nowSeconds, std::function<uint32_t()> tickMs) {
  m_NowSeconds = std::move(nowSeconds);
  m_TickMs = std::move(tickMs);
}

// The result says whether the command belongs to this reader, not whether the message was good: a
// known command whose content is dropped still gives true. The callback must not call Parse on the
// same reader, because the inner call would set m_pCallback to null while the outer handler may
// still need it.
bool CRoomMsgReader::Parse(uint16_t command, const TiXmlElement* cmd, IRoomMsgReadCallback* callback) {
  using namespace roomcmd;
  // The handler is chosen before cmd and callback are looked at, so an unknown command gives false
  // even when those are null. A new command needs a line in this switch, or it is reported as not
  // ours.
  void (CRoomMsgReader::*parse)(const TiXmlElement*) = nullptr;
  switch (command) {
    case kLoginRep: parse = &CRoomMsgReader::ParseLoginRep; break;
    case kDeptListRep: parse = &CRoomMsgReader::ParseQueryDeptList; break;
    case kInvitationCodeRep: parse = &CRoomMsgReader::ParseInvitationCode; break;
    case kUserEnter: parse = &CRoomMsgReader::ParseUserEnter; break;
    case kUserOffline: parse = &CRoomMsgReader::ParseUserOutLine; break;
    case kUserLeave: parse = &CRoomMsgReader::ParseUserLeave; break;
    case kUserKicked: parse = &CRoomMsgReader::ParseUserKicked; break;
    case kRoomClosed: parse = &CRoomMsgReader::ParseCloseRoom; break;
    case kUserAvInfoNotify: parse = &CRoomMsgReader::ParseUserAVInfo; break;
    case kUserStateNotify: parse = &CRoomMsgReader::ParseUserState; break;
    case kTransData: parse = &CRoomMsgReader::ParseTransData; break;
    case kGroupRoomCreated: parse = &CRoomMsgReader::ParseCreateGroupRoom; break;
    case kEnterGroupRoomRep: parse = &CRoomMsgReader::ParseEnterGroupRoom; break;
    case kEnterMainRoomRep: parse = &CRoomMsgReader::ParseEnterMainRoom; break;
    case kGroupRoomClosed: parse = &CRoomMsgReader::ParseCloseGroupRoom; break;
    default: return false;
  }
  // This is the one null check for both pointers. The handlers use cmd and m_pCallback without
  // testing them, so they must be entered through here.
  if (!cmd || !callback) return true;
  m_pCallback = callback;
  (this->*parse)(cmd);
  // The pointer is borrowed for the length of one handler; clearing it keeps the reader from
  // holding on to a callback that may be gone by the next message.
  m_pCallback = nullptr;
  return true;
}

// --- Room login -----------------------------------------------------------

void CRoomMsgReader::ParseLoginRep(const TiXmlElement* cmd) {
  const int result = conffield::Result(cmd, "Result");
  // The login step is closed with success or failure alike, and before OnLoginRep runs. The
  // tracker is optional.
  if (m_pSteps) m_pSteps->StepComplete(meetingcore::STEP_MEETING_LOGIN, result);
  std::list<DeptNodeInfo> nodes, depts;
  RoomInfo room;
  RoomConfig config = ZeroRoomConfig();
  RoomUserInfo self;
  // Set before the early return below, so the record delivered with a failed login carries the
  // same terminal type as one from a successful login.
  self.TerminalType = 1;
  VideoParam video;
  RoomSrvInfo servers;
  // Read ahead of the result check, so the protocol version reaches the callback even when the
  // login was refused.
  const char* version = WXmlParser_GetVersion(cmd);
  servers.strProtocolVersion = version ? version : "";
  // A nonzero result still produces one OnLoginRep, with empty lists and default records, so the
  // receiver must look at the result before using them. The rest of the message is not read.
  if (result != 0) {
    m_pCallback->OnLoginRep(result, nodes, depts, room, config, self, video, servers);
    return;
  }
  ReadNodes(cmd->FirstChildElement("NodeInfo"), "Node", DeptNodeInfo::kNode, "NodeName", "ParentNodeID", &nodes);
  ReadNodes(cmd->FirstChildElement("DeptInfo"), "Dept", DeptNodeInfo::kDept, "NodeName", "ParentNodeID", &depts);

  if (const TiXmlElement* info = cmd->FirstChildElement("RoomInfo")) {
    room.strRoomName = Name(info, "Name");
    // From here on most missing fields keep what a default RoomInfo holds, because the record's
    // own value is passed as the default.
    room.bH323VideoMode = static_cast<uint8_t>(Int(info, "H323VideoMode", room.bH323VideoMode));
    room.bH323VideoNum = static_cast<uint8_t>(Int(info, "H323VideoNum", room.bH323VideoNum));
    // Int works with signed numbers, so the unsigned id is cast there and back. The bits survive
    // the round trip: 4294967295 goes in as -1 and comes out unchanged.
    room.dwCompanyID = static_cast<uint32_t>(Int(info, "CompanyID", static_cast<int32_t>(room.dwCompanyID)));
    room.bRoomMode = static_cast<uint8_t>(Int(info, "Mode", room.bRoomMode));
    room.bRoomLock = static_cast<uint8_t>(Int(info, "Lock", room.bRoomLock));
    room.bEnableRecord = static_cast<int8_t>(Int(info, "EnableRecord", room.bEnableRecord));
    room.bEnableChat = static_cast<int8_t>(Int(info, "EnableChat", room.bEnableChat));
    room.bEnableP2PChat = static_cast<int8_t>(Int(info, "EnableP2PChat", room.bEnableP2PChat));
    room.bEnablePubChat = static_cast<int8_t>(Int(info, "EnablePubChat", room.bEnablePubChat));
    // Three outcomes are kept apart: a missing field leaves the record's value, a sent 0 becomes
    // 1, and any other number becomes 2. Without the presence test, a missing field would look
    // like a sent 0.
    if (Has(info, "EnableChatMsgCheck")) room.bChatCheck = Int(info, "EnableChatMsgCheck", 0) == 0 ? 1 : 2;
    room.bEnableSendFile = static_cast<int8_t>(Int(info, "EnableSendFile", room.bEnableSendFile));
    room.bEnableSaveWB = static_cast<int8_t>(Int(info, "EnableSaveWB", room.bEnableSaveWB));
    room.bReservePresenterVideo = static_cast<int8_t>(Int(info, "EnableKeepVideo", room.bReservePresenterVideo));
    room.bVoiceMotivation = static_cast<int8_t>(Int(info, "EnableVoiceMotivation", room.bVoiceMotivation));
    // The clock is read once, so the fallback and the computation below use the same moment.
    const int64_t now = m_NowSeconds();
    room.tStartTime = now;
    // Both stamps are needed, since the room's age is their difference. With StartTime 1000,
    // CurTime 1600 and a local time of 5000, the room began 600 seconds ago and gets 4400. Going
    // through uint32_t keeps a stamp that Int returns as negative from being widened into a
    // negative time. With either one missing, the room counts as started now.
    if (Has(info, "StartTime") && Has(info, "CurTime")) {
      // The server's start time moved onto our clock.
      room.tStartTime = static_cast<int64_t>(static_cast<uint32_t>(Int(info, "StartTime", 0))) +
                        (now - static_cast<int64_t>(static_cast<uint32_t>(Int(info, "CurTime", 0))));
    }
    // From this point the config is no longer the all-zero one: a RoomInfo without RoomConfig
    // yields the defaults of ReadRoomConfig, not zeros.
    config = ReadRoomConfig(info->FirstChildElement("RoomConfig"));
  }

  if (const TiXmlElement* av = cmd->FirstChildElement("AVSetting")) {
    const int32_t use = Int(av, "UseSetting", 0);
    room.bUserSrvAVSetting = static_cast<uint8_t>(use);
    // With the switch off or missing, video goes to the callback with its default values and the
    // other AVSetting fields are ignored. The test uses the full number, not the byte stored
    // above.
    if (use != 0) {
      video.nEncoderID = Int(av, "VideoCodec", 0);
      // A missing size gives the table's fall-back, never the switch's value.
      VideoSize(Int(av, "VideoSize", -1), &video);
      video.nEncoderMode = Int(av, "VideoEncoderMode", 0);
      video.nVBRQuality = Int(av, "VideoQuality", 0);
      video.nBitrate = Int(av, "VideoBitrate", 0);
      // Denoising is switched on whenever the server's settings apply; no field of the message
      // controls it here.
      video.bDenoise = 1;
    }
  }

  if (const TiXmlElement* user = cmd->FirstChildElement("UserInfo")) {
    // The user's id is not read from the login reply, so self goes to the callback without one. If
    // UserInfo is missing, the record keeps its defaults apart from the terminal type.
    self.bUserRight = static_cast<uint8_t>(Int(user, "Right", 0));
    self.strNickName = Name(user, "DisplayName");
    self.bUserLevel = static_cast<uint8_t>(Int(user, "UserLevel", 0));
    ReadPersonal(user, &self);
  }
  self.TerminalType = 1;

  servers.media = ReadServer(cmd->FirstChildElement("AVServer"));
  servers.vnc = ReadServer(cmd->FirstChildElement("VNCServer"));
  servers.wbDoc = ReadServer(cmd->FirstChildElement("WBDoc"));
  servers.webDoc = ReadServer(cmd->FirstChildElement("WebDoc"));
  // The file server has no entry of its own in RoomSrvInfo: just its application id and address
  // are taken, into two separate fields, so ReadServer is not used.
  if (const TiXmlElement* files = cmd->FirstChildElement("FilesServer")) {
    servers.wFileAppID = static_cast<uint16_t>(Int(files, "AppID", 0));
    servers.strFileAddrLink = TextOr(files, "Addr");
  }
  m_pCallback->OnLoginRep(result, nodes, depts, room, config, self, video, servers);
}

void CRoomMsgReader::ParseQueryDeptList(const TiXmlElement* cmd) {
  std::list<DeptNodeInfo> depts;
  // Here the Dept elements sit directly under the command and name their fields DeptName and
  // ParentDeptID, while the login reply uses NodeName and ParentNodeID. The node type delivered is
  // the same.
  ReadNodes(cmd, "Dept", DeptNodeInfo::kDept, "DeptName", "ParentDeptID", &depts);
  // Called even for an empty list, so a reply that holds nothing but DeptEnd still delivers the 1.
  m_pCallback->OnQueryDeptListRep(depts, cmd->FirstChildElement("DeptEnd") ? 1 : 0);
}

void CRoomMsgReader::ParseInvitationCode(const TiXmlElement* cmd) {
  DESKTOP_LOG("ConfMsgParser::ParseRoomConfigRep.\n");
  const char* code = Text(cmd, "InviteCode");
  // A missing or empty code is dropped silently, so the callback can count on at least one
  // character.
  if (code && *code) m_pCallback->OnInvitationCodeReq(code);
}

// --- Users ----------------------------------------------------------------

void CRoomMsgReader::ParseUserEnter(const TiXmlElement* cmd) {
  // Two kinds of bad entry are treated differently. A missing required field ends the list, while
  // an unusable id skips just that user. Users collected before the stop are still reported, and
  // OnUserEnter is called even if none were.
  std::vector<RoomUserInfo> users;
  for (const TiXmlElement* e = cmd->FirstChildElement("User"); e; e = e->NextSiblingElement("User")) {
    // Compares against accepted users, so entries skipped for their id do not use up the limit.
    if (users.size() == kMaxUsers) {
      DESKTOP_LOG("ParseUserEnter: more than %zu users, the rest ignored.\n", kMaxUsers);
      break;
    }
    // PrivateTalk is optional, but once present it must name both the partner and the state; a
    // half-filled one ends the list like any other missing required field.
    const TiXmlElement* talk = e->FirstChildElement("PrivateTalk");
    if (!Has(e, "UserID") || !Has(e, "Right") || !Has(e, "UserLevel") || !Has(e, "Name") || !Has(e, "DisplayName") ||
        !Has(e, "DataState") || !Has(e, "VNCState") || (talk && (!Has(talk, "DstUserID") || !Has(talk, "State")))) {
      DESKTOP_LOG("ParseUserEnter: user %zu lacks a required field, the list ends there.\n", users.size());
      break;
    }
    const int32_t id = Int(e, "UserID", 0);
    if (!UsableUser(id)) {
      DESKTOP_LOG("ParseUserEnter: user id %d skipped.\n", id);
      continue;
    }
    RoomUserInfo user;
    user.dwUserID = static_cast<uint32_t>(id);
    user.dwShortNumber = static_cast<uint32_t>(Int(e, "ShortNumber", 0));
    user.nSeatList = Int(e, "SeatList", 0);
    if (talk) {
      user.dwPrivateTalkDstUserID = static_cast<uint32_t>(Int(talk, "DstUserID", 0));
      user.bPrivateTalkState = static_cast<uint8_t>(Int(talk, "State", 0));
    }
    user.TerminalType = Int(e, "TerminalType", 1);
    user.bUserState = RoomUserInfo::kOnline;
    user.bUserType = static_cast<uint8_t>(Int(e, "UserType", 0));
    user.bUserRight = static_cast<uint8_t>(Int(e, "Right", 0));
    user.bUserLevel = static_cast<uint8_t>(Int(e, "UserLevel", 0));
    user.bSex = static_cast<uint8_t>(Int(e, "Sex", 0));
    user.bDataState = static_cast<uint8_t>(Int(e, "DataState", 0));
    user.bVNCState = static_cast<uint8_t>(Int(e, "VNCState", 0));
    // Missing reads as 255, because 0 would look like an id that was sent. ParseUserState uses the
    // same value for an audio entry without an ID.
    user.bVNCAudioID = static_cast<uint8_t>(Int(e, "VNCAudioID", 255));
    user.bAudioShareID = static_cast<uint8_t>(Int(e, "AudioShareID", 0));
    user.bVideoShareID = static_cast<uint8_t>(Int(e, "VideoShareID", 0));
    user.bMediaShareState = static_cast<uint8_t>(Int(e, "MediaShareState", 0));
    user.bAudioOutMute = static_cast<uint8_t>(Int(e, "AudioOutMute", 0));
    user.bGroupState = static_cast<uint8_t>(Int(e, "GroupState", 0));
    user.bEnableChat = static_cast<uint8_t>(Int(e, "EnableChat", 1));
    user.bWBMarkState = static_cast<uint8_t>(Int(e, "WBMarkState", 0));
    size_t scanned = 0;
    // The user record has a single audio slot, so each valid element overwrites the one before: of
    // two elements with ids 1 and 2, channel 2 remains. An incomplete element ends the scan but
    // keeps what was read so far.
    for (const TiXmlElement* a = e->FirstChildElement("Audio"); a; a = a->NextSiblingElement("Audio")) {
      if (!Has(a, "ID") || !Has(a, "Name") || !Has(a, "State")) break;
      if (++scanned > kMaxChannels) {
        DESKTOP_LOG("ParseUserEnter: user %u has more than %zu audio elements, the rest ignored.\n", user.dwUserID,
                    kMaxChannels);
        break;
      }
      user.audioChannel.bID = static_cast<uint8_t>(Int(a, "ID", 0));
      user.audioChannel.strName = Name(a, "Name");
      user.audioChannel.bState = static_cast<uint8_t>(Int(a, "State", 0));
      user.audioChannel.bHasAudio = 1;
    }
    scanned = 0;
    for (const TiXmlElement* v = e->FirstChildElement("Video"); v; v = v->NextSiblingElement("Video")) {
      if (!Has(v, "ID") || !Has(v, "Name") || !Has(v, "State")) break;
      // Incremented before the id check, so refused channels count towards the limit as well. The
      // counter was reset after the audio loop, which gives video its own allowance.
      if (++scanned > kMaxChannels) {
        DESKTOP_LOG("ParseUserEnter: user %u has more than %zu video elements, the rest ignored.\n", user.dwUserID,
                    kMaxChannels);
        break;
      }
      // The id stays 32 bits wide until UsableVideoChannel has accepted it; the cast to a byte
      // further down then loses nothing.
      const int32_t channel_id = Int(v, "ID", 0);
      if (!UsableVideoChannel(channel_id)) {
        DESKTOP_LOG("ParseUserEnter: user %u video channel id %d refused.\n", user.dwUserID, channel_id);
        continue;
      }
      VideoChannel channel;
      channel.bID = static_cast<uint8_t>(channel_id);
      channel.strName = Name(v, "Name");
      channel.bState = static_cast<uint8_t>(Int(v, "State", 0));
      channel.bHasVideo = 1;
      channel.bRecvVideo = 0;
      user.vclMgr.AddChannel(channel);
    }
    user.nDefVideoDevID = Int(e, "DefVideoDevID", 0);
    user.strUserIP = TextOr(e, "UserIP");
    user.strDeptID = TextOr(e, "DeptID");
    user.strNodeID = TextOr(e, "UserNodeID");
    user.strUserName = Name(e, "Name");
    user.strNickName = Name(e, "DisplayName");
    user.strTel = roomtext::Bounded(Text(e, "Tel"), kMaxName);
    user.strMobile = roomtext::Bounded(Text(e, "Mobile"), kMaxName);
    user.strEMail = roomtext::Bounded(Text(e, "EMail"), kMaxName);
    users.push_back(std::move(user));
  }
  m_pCallback->OnUserEnter(users);
}

// Offline users are delivered through the same OnUserEnter as arrivals; bUserState is what tells
// the receiver the two apart. The rules for bad entries match ParseUserEnter, but fewer fields are
// required, and no channels are read.
void CRoomMsgReader::ParseUserOutLine(const TiXmlElement* cmd) {
  std::vector<RoomUserInfo> users;
  for (const TiXmlElement* e = cmd->FirstChildElement("User"); e; e = e->NextSiblingElement("User")) {
    if (users.size() == kMaxUsers) {
      DESKTOP_LOG("ParseUserOutLine: more than %zu users, the rest ignored.\n", kMaxUsers);
      break;
    }
    if (!Has(e, "UserID") || !Has(e, "Right") || !Has(e, "UserLevel") || !Has(e, "Name") || !Has(e, "DisplayName")) {
      DESKTOP_LOG("ParseUserOutLine: user %zu lacks a required field, the list ends there.\n", users.size());
      break;
    }
    const int32_t id = Int(e, "UserID", 0);
    if (!UsableUser(id)) {
      DESKTOP_LOG("ParseUserOutLine: user id %d skipped.\n", id);
      continue;
    }
    RoomUserInfo user;
    user.dwUserID = static_cast<uint32_t>(id);
    user.bUserRight = static_cast<uint8_t>(Int(e, "Right", 0));
    user.bUserLevel = static_cast<uint8_t>(Int(e, "UserLevel", 0));
    user.strUserName = Name(e, "Name");
    user.strNickName = Name(e, "DisplayName");
    ReadPersonal(e, &user);
    // Must come after ReadPersonal, which writes 0 for a missing field. Afterwards 0 means zero or
    // a negative number was sent, and -1 means nothing was sent.
    if (!Has(e, "BuyServer")) user.dwBuyServer = -1;
    user.bUserState = RoomUserInfo::kOffline;
    user.bUserType = 1;
    user.TerminalType = 1;
    users.push_back(std::move(user));
  }
  m_pCallback->OnUserEnter(users);
}

void CRoomMsgReader::ParseUserLeave(const TiXmlElement* cmd) {
  // A missing id would also fail the test below, since it reads as 0; returning here merely keeps
  // that case out of the log.
  if (!Has(cmd, "UserID")) return;
  const int32_t id = Int(cmd, "UserID", 0);
  if (!UsableUser(id)) {
    DESKTOP_LOG("ParseUserLeave: user id %d ignored.\n", id);
    return;
  }
  m_pCallback->OnUserLeave(static_cast<uint32_t>(id));
}

void CRoomMsgReader::ParseUserKicked(const TiXmlElement* cmd) {
  const int32_t kicker = Int(cmd, "KickID", 0);
  const int32_t user = Int(cmd, "UserID", 0);
  // A missing field reads as 0, so this covers both absent and zero ids and drops them without a
  // log line. UsableUser is not applied to the kicker: a kicker of -1 is passed on as 4294967295.
  if (kicker == 0 || user == 0) return;
  if (user == -1) {
    DESKTOP_LOG("ParseUserKicked: user id -1 ignored.\n");
    return;
  }
  m_pCallback->OnUserKicked(static_cast<uint32_t>(kicker), static_cast<uint32_t>(user));
}

// A missing reason is reported as 0; the closing itself is always passed on.
void CRoomMsgReader::ParseCloseRoom(const TiXmlElement* cmd) { m_pCallback->OnCloseRoom(Int(cmd, "Reason", 0)); }

// Collects audio, default camera and video first and reports them in one call at the end. An
// incomplete element found on the way returns before that call, so the receiver gets nothing from
// such a message rather than half of it.
void CRoomMsgReader::ParseUserAVInfo(const TiXmlElement* cmd) {
  if (!Has(cmd, "UserID")) return;
  const int32_t id = Int(cmd, "UserID", 0);
  if (!UsableUser(id)) {
    DESKTOP_LOG("ParseUserAVInfo: user id %d ignored.\n", id);
    return;
  }
  AudioChannel audio;
  int8_t has_audio = 0;
  if (const TiXmlElement* a = cmd->FirstChildElement("Audio")) {
    if (!Has(a, "Operation") || !Has(a, "ID") || !Has(a, "Name")) return;
    audio.nOperation = Int(a, "Operation", 0);
    audio.bID = static_cast<uint8_t>(Int(a, "ID", 0));
    audio.strName = Name(a, "Name");
    audio.bHasAudio = 1;
    has_audio = 1;
  }
  // Tells a missing default camera from a sent 0, since the value alone is 0 in both cases.
  const int8_t has_def = Has(cmd, "DefVideoDevID") ? 1 : 0;
  const int def = Int(cmd, "DefVideoDevID", 0);
  // Keyed by channel id, so if an id appears twice the later element replaces the earlier one.
  std::map<uint32_t, VideoChannel> videos;
  size_t scanned = 0;
  for (const TiXmlElement* v = cmd->FirstChildElement("Video"); v; v = v->NextSiblingElement("Video")) {
    // Returns where ParseUserEnter would break. As this test precedes the limit, an incomplete
    // element just past the limit still discards the message; those after it are not looked at.
    if (!Has(v, "Operation") || !Has(v, "ID") || !Has(v, "Name")) return;
    if (++scanned > kMaxChannels) {
      DESKTOP_LOG("ParseUserAVInfo: more than %zu video elements, the rest ignored.\n", kMaxChannels);
      break;
    }
    const int32_t channel_id = Int(v, "ID", 0);
    if (!UsableVideoChannel(channel_id)) {
      DESKTOP_LOG("ParseUserAVInfo: user %d video channel id %d refused.\n", id, channel_id);
      continue;
    }
    VideoChannel channel;
    channel.nOperation = Int(v, "Operation", 0);
    channel.bID = static_cast<uint8_t>(channel_id);
    channel.strName = Name(v, "Name");
    channel.bHasVideo = 1;
    videos[channel.bID] = channel;
  }
  // Sent even when no channel was accepted; the video flag is then 0 and the map empty.
  m_pCallback->OnUserAVInfoState(static_cast<uint32_t>(id), has_audio, videos.empty() ? 0 : 1, has_def, audio, def,
                                 videos);
}

void CRoomMsgReader::ParseUserState(const TiXmlElement* cmd) {
  // Needed just for the media share notice below. A missing source reads as 0 and does not stop
  // the message.
  const uint32_t source = static_cast<uint32_t>(Int(cmd, "SrcUserID", 0));
  // The default makes a missing id fail UsableUser, so it takes the same path as a sent -1.
  const int32_t id = Int(cmd, "UserID", kAbsent);
  const uint32_t user = static_cast<uint32_t>(id);
  // Every notice is about a user: without a usable id there is nobody to
  // apply it to.
  if (!UsableUser(id)) {
    DESKTOP_LOG("ParseUserState: user id %d, notice ignored.\n", id);
    return;
  }
  {
    // From here on, each field present leads to its own callback, in a fixed order, and one
    // message may trigger several. The presence tests matter: without them an absent field would
    // be reported as a change to its default. An audio entry without a state tells nothing and is
    // skipped.
    if (const TiXmlElement* a = cmd->FirstChildElement("Audio"); a && Has(a, "State"))
      m_pCallback->OnUserAudioState(user, static_cast<uint8_t>(Int(a, "ID", 255)),
                                    static_cast<uint8_t>(Int(a, "State", 0)));
    std::map<uint32_t, VideoChannel> videos;
    size_t scanned = 0;
    for (const TiXmlElement* v = cmd->FirstChildElement("Video"); v; v = v->NextSiblingElement("Video")) {
      if (++scanned > kMaxChannels) {
        DESKTOP_LOG("ParseUserState: more than %zu video elements, the rest ignored.\n", kMaxChannels);
        break;
      }
      // Without an id the entry reads as channel 255, which no user has.
      const int32_t channel_id = Int(v, "ID", 255);
      // The presence test lets an entry without an id through as 255, while a sent 255 is refused.
      // Several entries without an id share that one key, so the last of them remains.
      if (Has(v, "ID") && !UsableVideoChannel(channel_id)) {
        DESKTOP_LOG("ParseUserState: user %u video channel id %d refused.\n", user, channel_id);
        continue;
      }
      VideoChannel channel;
      channel.bID = static_cast<uint8_t>(channel_id);
      channel.bState = static_cast<uint8_t>(Int(v, "State", 255));
      videos[channel.bID] = channel;
    }
    // Tests the number of elements seen, not the map: if every id was refused, the callback still
    // comes, with an empty map.
    if (scanned > 0) m_pCallback->OnUserVideoState(user, videos);
    if (Has(cmd, "DataState")) m_pCallback->OnUserDataState(user, static_cast<uint8_t>(Int(cmd, "DataState", 0)));
    if (Has(cmd, "VNCState")) m_pCallback->OnUserVNCState(user, static_cast<uint8_t>(Int(cmd, "VNCState", 0)));
    if (Has(cmd, "VNCAudioID"))
      m_pCallback->OnUserVNCAudioState(user, static_cast<uint8_t>(Int(cmd, "VNCAudioID", 0)));
    if (Has(cmd, "WBMarkState"))
      m_pCallback->OnUserWBMarkState(user, static_cast<uint8_t>(Int(cmd, "WBMarkState", 0)));
    if (const TiXmlElement* talk = cmd->FirstChildElement("PrivateTalk")) {
      // The notice is passed on when operator, partner and state are all there. Otherwise it is
      // dropped alone, and the fields after it are still handled.
      if (Has(talk, "OptUserID") && Has(talk, "DstUserID") && Has(talk, "State"))
        m_pCallback->OnUserPrivateTalkState(static_cast<uint32_t>(Int(talk, "OptUserID", 0)), user,
                                            static_cast<uint32_t>(Int(talk, "DstUserID", 0)),
                                            static_cast<uint8_t>(Int(talk, "State", 0)));
    }
  }
  // Both share ids must be present, or no notice is sent. The state is optional and is reported as
  // 2 when missing.
  if (Has(cmd, "AudioShareID") && Has(cmd, "VideoShareID"))
    m_pCallback->OnUserMediaShare(source, user, static_cast<uint8_t>(Int(cmd, "AudioShareID", 0)),
                                  static_cast<uint8_t>(Int(cmd, "VideoShareID", 0)),
                                  static_cast<uint8_t>(Int(cmd, "MediaShareState", 2)));
  if (Has(cmd, "AudioOutMute"))
    m_pCallback->OnUserAudioOutMute(user, static_cast<uint8_t>(Int(cmd, "AudioOutMute", 0)));
  if (Has(cmd, "Right")) m_pCallback->OnUserRight(user, static_cast<uint8_t>(Int(cmd, "Right", 0)));
  if (Has(cmd, "EnableChat")) m_pCallback->OnUserEnableChat(user, static_cast<int8_t>(Int(cmd, "EnableChat", 0)));
  if (Has(cmd, "GroupState")) m_pCallback->OnUserGroupStateMsg(user, static_cast<uint8_t>(Int(cmd, "GroupState", 0)));
  if (const TiXmlElement* info = cmd->FirstChildElement("Info")) {
    // Just the id, sex and four texts are filled in; the remaining fields hold defaults, so the
    // receiver should not overwrite a whole user with this record.
    RoomUserInfo record;
    record.dwUserID = user;
    record.bSex = static_cast<uint8_t>(Int(info, "Sex", 0));
    // A text over the limit is replaced by an empty one, not shortened, so too long and missing
    // look alike to the receiver. The length is counted in bytes, so characters that take several
    // bytes reach the limit sooner; a text of exactly kMaxInfoText bytes passes.
    auto limited = [&](const char* name) {
      const char* text = Text(info, name);
      return text && std::strlen(text) <= kMaxInfoText ? std::string(text) : std::string();
    };
    record.strNickName = limited("DisplayName");
    record.strTel = limited("Tel");
    record.strMobile = limited("Mobile");
    record.strEMail = limited("EMail");
    m_pCallback->OnUserUpdateInfo(record);
  }
}

// --- Transparent data -------------------------------------------------------

void CRoomMsgReader::ParseTransData(const TiXmlElement* cmd) {
  // Both ends of the message must be named. Absent and -1 are dropped alike by the test below,
  // while an id of 0 passes.
  const int32_t src = Int(cmd, "SrcUserID", kAbsent);
  const int32_t dst = Int(cmd, "DstUserID", kAbsent);
  const TiXmlElement* msg = cmd->FirstChildElement("msg");
  // TinyXML returns the attribute's text and stores the number separately. A missing id gives null
  // and drops the message; a text that is no number passes that test with id still 0, hence the
  // initial value.
  int id = 0;
  if (src == kAbsent || dst == kAbsent || !msg || !msg->Attribute("id", &id)) return;
  const uint32_t source = static_cast<uint32_t>(src);
  const uint32_t destination = static_cast<uint32_t>(dst);
  // Zero means the local id is not set, which turns the check off; otherwise messages with source
  // 0 would be dropped until it is known.
  if (m_dwLocalUserID != 0 && source == m_dwLocalUserID) {
    DESKTOP_LOG("ParseTransData: message %d names the local user %u as its source, dropped.\n", id, source);
    return;
  }
  DESKTOP_LOG("ParseTransData MsgID:%d.\n", id);
  // Decodes and forwards; nothing is answered here. The destination is handed on as sent, without
  // being compared with the local user. Messages that consist of one essential value are dropped
  // silently if it is missing, and unknown ids are ignored.
  switch (id) {
    case transmsg::kVNCControlState:
      if (Has(msg, "state"))
        m_pCallback->OnVNCControlState(source, destination, static_cast<uint8_t>(Int(msg, "state", 0)));
      break;
    case transmsg::kControlCamera:
      if (Has(msg, "cmd"))
        m_pCallback->OnControlCamera(source, destination, static_cast<uint8_t>(Int(msg, "cmd", 0)),
                                     static_cast<uint8_t>(Int(msg, "ID", 0)));
      break;
    case transmsg::kSetVideoParam: {
      VideoParam param;
      ReadVideoParam(msg, &param);
      // A missing EnableQos means on in this request but off in kVideoParamRep below, so the two
      // defaults must not be merged.
      m_pCallback->OnSetVideoParam(source, destination, static_cast<int8_t>(Int(msg, "EnableQos", 1)), param);
      break;
    }
    case transmsg::kSetVVDev:
      if (Has(msg, "VVDev")) m_pCallback->OnSetVVDev(source, destination, Int(msg, "VVDev", 0));
      break;
    case transmsg::kCameraParamReq:
      m_pCallback->OnCameraParamReq(source, destination);
      break;
    case transmsg::kAudioParamReq:
      m_pCallback->OnAudioParamReq(source, destination);
      break;
    case transmsg::kVideoParamReq:
      m_pCallback->OnVideoParamReq(source, destination);
      break;
    case transmsg::kCameraParamRep: {
      std::list<RemoteCameraParam> cameras;
      for (const TiXmlElement* e = msg->FirstChildElement("ParamItem"); e; e = e->NextSiblingElement("ParamItem")) {
        // Each element adds exactly one camera, since ReadCamera refuses none, so the list's size
        // can serve as the counter.
        if (cameras.size() == kMaxListItems) {
          DESKTOP_LOG("ParseTransData: more than %zu cameras, the rest ignored.\n", kMaxListItems);
          break;
        }
        cameras.push_back(ReadCamera(e));
      }
      m_pCallback->OnCameraParamRep(source, destination, cameras);
      break;
    }
    case transmsg::kSetCameraParam: {
      RemoteCameraParam camera = ReadCamera(msg);
      m_pCallback->OnSetCameraParam(source, destination, camera);
      break;
    }
    case transmsg::kAudioParamRep: {
      // The reply carries two device lists beside the settings. Names that cannot be used are left
      // out by ReadDeviceNames, so a position in either list may differ from the position in the
      // message.
      RemoteAudioParam param;
      ReadDeviceNames(msg, "PlayDevice", &param.lsPlayDevice);
      ReadDeviceNames(msg, "CapDevice", &param.lsCapDevice);
      ReadAudioParam(msg, &param.param);
      m_pCallback->OnAudioParamRep(source, destination, param);
      break;
    }
    case transmsg::kSetAudioParam: {
      AudioParam param;
      ReadAudioParam(msg, &param);
      m_pCallback->OnSetAudioParam(source, destination, param);
      break;
    }
    case transmsg::kVideoParamRep: {
      RemoteVideoParam param;
      param.nMaxWidth = Int(msg, "MaxVideoWidth", 0);
      param.nMaxHeight = Int(msg, "MaxVideoHeight", 0);
      param.nMaxQuality = Int(msg, "MaxQulity", 0);
      param.nMaxBitrate = Int(msg, "MaxBitRate", 0);
      param.nMaxFrameRate = Int(msg, "MaxFrameRate", 0);
      param.nIndexCur = Int(msg, "IndexCur", 0);
      param.bEnableQos = static_cast<uint8_t>(Int(msg, "EnableQos", 0));
      size_t scanned = 0;
      // Written in lower case here, unlike ParamItem in the camera reply. TinyXML compares names
      // with regard to case, so the two strings cannot be exchanged.
      for (const TiXmlElement* e = msg->FirstChildElement("paramitem"); e; e = e->NextSiblingElement("paramitem")) {
        if (++scanned > kMaxListItems) {
          DESKTOP_LOG("ParseTransData: more than %zu video items, the rest ignored.\n", kMaxListItems);
          break;
        }
        auto device = roomtext::WideFromUtf8(Text(e, "CapDevice"), kMaxDeviceName);
        // Without a device name that converts within the limit the item is left out, though it has
        // already counted towards the limit. There is no test for an empty name, unlike in
        // ReadDeviceNames.
        if (!device) continue;
        RemoteVideoParamItem item;
        item.strCapDevice = std::move(*device);
        // The inputs sit one level deeper, inside an optional wrapper. It has to be tested because
        // ReadDeviceNames uses its parent without a null check; with no wrapper the input list
        // stays empty.
        if (const TiXmlElement* inputs = e->FirstChildElement("VideoInputList"))
          ReadDeviceNames(inputs, "Input", &item.lsVideoInput);
        ReadVideoParam(e, &item.param);
        param.lsVideoParam.push_back(std::move(item));
      }
      m_pCallback->OnVideoParamRep(source, destination, param);
      break;
    }
    default:
      break;
  }
}

// --- Group rooms ------------------------------------------------------------

void CRoomMsgReader::ParseCreateGroupRoom(const TiXmlElement* cmd) {
  std::list<GroupRoomInfo> rooms;
  size_t scanned = 0;
  for (const TiXmlElement* e = cmd->FirstChildElement("RoomInfo"); e; e = e->NextSiblingElement("RoomInfo")) {
    if (++scanned > kMaxListItems) {
      DESKTOP_LOG("ParseCreateGroupRoom: more than %zu rooms, the rest ignored.\n", kMaxListItems);
      break;
    }
    // A room without an id is skipped, and the ones after it are still read. It has already been
    // counted, so the limit covers elements seen, not rooms kept.
    if (!Has(e, "RoomID")) continue;
    GroupRoomInfo room;
    room.dwRoomID = static_cast<uint32_t>(Int(e, "RoomID", 0));
    room.strTheme = Name(e, "Theme");
    room.dwCreator = static_cast<uint32_t>(Int(e, "Creator", 0));
    room.dwDuration = static_cast<uint32_t>(Int(e, "Duration", 0));
    room.bEnableJoin = static_cast<uint8_t>(Int(e, "EnableJoin", 1));
    room.bEnableLeave = static_cast<uint8_t>(Int(e, "EnableLeave", 1));
    // The -1 for a missing field becomes 4294967295 in the unsigned field, the largest count it
    // can hold.
    room.dwMaxUserCount = static_cast<uint32_t>(Int(e, "MaxUserCount", -1));
    // Not a field of the message: this is the local tick at the moment the room was read, taken
    // from the clock that SetClocks can replace.
    room.dwLocalTime = m_TickMs();
    rooms.push_back(std::move(room));
  }
  // With no usable room there is no call, so the callback can rely on a list of at least one.
  if (!rooms.empty()) m_pCallback->OnCreateGroupRoomMsg(rooms);
}

void CRoomMsgReader::ParseEnterGroupRoom(const TiXmlElement* cmd) {
  // Room id, server node, token and address are required together; if one is missing the reply is
  // dropped without a log line. Theme, creator, source and right may be absent.
  if (!Has(cmd, "RoomID") || !Has(cmd, "RoomSrvNodeID") || !Has(cmd, "Token") || !Has(cmd, "SrvAddr")) return;
  GroupRoomInfo room;
  room.dwRoomID = static_cast<uint32_t>(Int(cmd, "RoomID", 0));
  room.strTheme = Name(cmd, "Theme");
  room.dwCreator = static_cast<uint32_t>(Int(cmd, "Creator", 0));
  room.strRoomSrvNodeID = TextOr(cmd, "RoomSrvNodeID");
  // Taken in full through TextOr, as are the node id and address: passing them through the length
  // limit for names could alter them.
  room.strToken = TextOr(cmd, "Token");
  room.strSrvAddr = TextOr(cmd, "SrvAddr");
  // A missing Right is cast from -1 to 255, which keeps it distinct from a sent 0.
  m_pCallback->OnUserEnterGroupRoomRep(static_cast<uint32_t>(Int(cmd, "SrcUserID", 0)), room,
                                       static_cast<uint8_t>(Int(cmd, "Right", -1)));
}

void CRoomMsgReader::ParseEnterMainRoom(const TiXmlElement* cmd) {
  // A missing source id is reported as user 0, so the receiver must be ready for that value.
  m_pCallback->OnUserEnterMainRoomRep(static_cast<uint32_t>(Int(cmd, "SrcUserID", 0)));
}

void CRoomMsgReader::ParseCloseGroupRoom(const TiXmlElement* cmd) {
  std::list<uint32_t> ids;
  // The room ids come as repeated fields of the same name, so the siblings are walked directly
  // instead of asking Int for one value.
  for (const TiXmlElement* f = cmd->FirstChildElement("RoomID"); f; f = f->NextSiblingElement("RoomID")) {
    if (ids.size() == kMaxListItems) {
      DESKTOP_LOG("ParseCloseGroupRoom: more than %zu rooms, the rest ignored.\n", kMaxListItems);
      break;
    }
    const char* text = f->Attribute("val");
    if (!text) continue;
    // Parsed as a 64-bit number before the cast, so an id above 2147483647, such as 3000000000,
    // keeps its value. Text that does not start with a number gives 0, which is added to the list
    // like any other id.
    ids.push_back(static_cast<uint32_t>(std::strtoll(text, nullptr, 10)));
  }
  // Fields without a val attribute were skipped, so the list can be empty even if RoomID fields
  // were present; in that case nothing is reported.
  if (!ids.empty()) m_pCallback->OnCloseGroupRoomMsg(ids);
}
