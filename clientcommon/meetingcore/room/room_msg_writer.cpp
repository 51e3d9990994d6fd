/*
 * Turns calls on the writer into TinyXML "cmd" trees and hands them to the sending hook. A tree
 * starts in MsgCommand, gets its fields from the small Add and element helpers, and leaves through
 * Send on the current session, except for closing group rooms, which names its own session.
 * Messages for other participants are first built as a "msg" element and then wrapped by
 * WriteTransData. InsertEndChild stores a copy of its argument, so a child element must be filled
 * before it is inserted; fields added to it later would not be sent. Nothing is kept between
 * calls, and the send result goes back to the caller unchanged.
 */
#include "clientcommon/meetingcore/room/room_msg_writer.h"

#include <tinyxml.h>

#include "baselib/wnet_helpers.h"
#include "baselib/wxml_parser.h"
#include "clientcommon/meetingcore/bus/desktop_log.h"
#include "clientcommon/meetingcore/room/room_text.h"
#include "vezororod/sessionmanager/isession_manager.h"

namespace {

// Starts a command with its number and, when `version` is not null, a version. Only the login and
// the department list query pass one; the other commands go out without it.
TiXmlElement MsgCommand(uint16_t id, const char* version = nullptr) {
  TiXmlElement cmd("cmd");
  WXmlParser_SetCommand(&cmd, id);
  if (version) WXmlParser_SetVersion(&cmd, version);
  return cmd;
}

// Passes a plain C string on, so a NUL inside `text` would end the value there.
void AddMsgText(TiXmlElement* element, const char* name, const std::string& text) {
  WXmlParser_AddFieldValue(element, name, text.c_str());
}

// The wide parameter accepts the signed, unsigned and one-byte values used here without a cast at
// the call, and makes a uint8_t go out as a number rather than a character. The value is then
// narrowed to 32 signed bits: an unsigned 4294967295 is handed on as -1.
void AddMsgInt(TiXmlElement* element, const char* name, int64_t value) {
  WXmlParser_AddFieldValue(element, name, static_cast<int32_t>(value));
}

// For records that hold wide strings, such as camera and device names; the text is converted to
// UTF-8 before it becomes a field.
void AddWide(TiXmlElement* element, const char* name, const std::wstring& text) {
  AddMsgText(element, name, roomtext::Utf8FromWide(text));
}

// The element for the log, passwords masked (the bytes sent keep them).
std::string ForLog(const TiXmlElement& element) {
  TiXmlElement masked(element);
  // The inner loop walks over repeated fields of the same name, but only among the direct children
  // of the element. SetAttribute replaces the value or adds it when absent, so an empty password
  // also shows as "***" and the log does not tell whether one was given.
  for (const char* secret : {"RoomPassword", "UserPassword"})
    for (TiXmlElement* f = masked.FirstChildElement(secret); f; f = f->NextSiblingElement(secret))
      f->SetAttribute("val", "***");
  TiXmlPrinter printer;
  // Stream printing leaves out indentation and line breaks, which keeps a whole command on one log
  // line.
  printer.SetStreamPrinting();
  masked.Accept(&printer);
  return printer.Str();
}

// `format` must hold exactly one %s, which receives the masked text. The element is copied and
// printed only when there is a log, so without one the call costs next to nothing.
void LogNamed(const char* format, const TiXmlElement& element) {
  if (IWLog* log = g_pDesktopLog) log->RealPrintA(format, ForLog(element).c_str());
}

// Common form of a channel element; the template below unpacks a channel record into these
// arguments. The two overloads are told apart by their number of arguments.
TiXmlElement Channel(const char* name, int operation, uint8_t id, const std::string& text) {
  TiXmlElement element(name);
  AddMsgInt(&element, "Operation", operation);
  AddMsgInt(&element, "ID", id);
  AddMsgText(&element, "Name", text);
  return element;
}

// An audio or video channel of the user's media info.
template <typename ChannelT>
TiXmlElement Channel(const char* name, const ChannelT& channel) {
  // Works for AudioChannel and VideoChannel because both have these three members; renaming one in
  // either record breaks the build here.
  return Channel(name, channel.nOperation, channel.bID, channel.strName);
}

// The command that carries a user's media info, before its channels.
TiXmlElement UserAvInfo(uint32_t userId) {
  TiXmlElement cmd = MsgCommand(roomcmd::kUserAvInfo);
  AddMsgInt(&cmd, "UserID", userId);
  return cmd;
}

// A member of a group room and the right it is given there.
TiXmlElement GroupUser(uint32_t id, const GroupRoomUser& user) {
  // The ID is the key of the caller's user map, not something read from the GroupRoomUser record.
  TiXmlElement element("User");
  AddMsgInt(&element, "ID", id);
  AddMsgInt(&element, "Right", user.bUserRight);
  return element;
}

// Shared by the video and audio state commands, which differ only in the element name they pass.
TiXmlElement IdState(const char* name, uint8_t id, uint8_t state) {
  TiXmlElement element(name);
  AddMsgInt(&element, "ID", id);
  AddMsgInt(&element, "State", state);
  return element;
}

// The message number is an attribute of "msg" itself, while the message's values are added as
// child fields afterwards.
TiXmlElement Msg(int id) {
  TiXmlElement msg("msg");
  msg.SetAttribute("id", id);
  return msg;
}

// The VideoParam fields in the order of 6705 (without "EnableQos").
void AddVideoParam(TiXmlElement* msg, const VideoParam& p) {
  // Used both for a parameter change, where the fields sit directly in "msg", and for the
  // parameter reply, where they sit in each "paramitem"; a field added here appears in both. Names
  // go out exactly as spelled, "Heigth" and "VideoStandand" included, so changing a letter gives
  // the receiver a different field.
  AddMsgInt(msg, "EncoderID", p.nEncoderID);
  AddMsgInt(msg, "EncoderMode", p.nEncoderMode);
  AddMsgInt(msg, "FrameRate", p.nFrameRate);
  AddMsgInt(msg, "VBRQuality", p.nVBRQuality);
  AddMsgInt(msg, "Bitrate", p.nBitrate);
  AddMsgInt(msg, "KeyFrameInterval", p.nKeyFrameInterval);
  AddMsgInt(msg, "CapDevId", p.nCapDevIndex);
  AddMsgInt(msg, "Width", p.nWidth);
  AddMsgInt(msg, "Heigth", p.nHeigth);
  AddMsgInt(msg, "VideoInput", p.nVideoInput);
  AddMsgInt(msg, "VideoStandand", p.nVideoStandand);
  AddMsgInt(msg, "AutoAdjust", p.bAutoAdjust);
  AddMsgInt(msg, "Denoise", p.bDenoise);
  AddMsgInt(msg, "VSlip", p.bVSlip);
  AddMsgInt(msg, "ShowSysTime", p.bShowSysTime);
  AddMsgInt(msg, "ShowUserName", p.bShowUserName);
  AddMsgInt(msg, "DefCamera", p.bDefCamera);
  AddMsgInt(msg, "VideoModal", p.videoModal);
}

// Shared by WriteSetAudioParam and WriteAudioParamRep, so a change here alters both messages. In
// both, the fields are direct children of "msg".
void AddAudioParam(TiXmlElement* msg, const AudioParam& p) {
  AddMsgInt(msg, "CapDevId", p.nCapDevIndex);
  AddMsgInt(msg, "PlayDevId", p.nPlayDevIndex);
  AddMsgInt(msg, "CapInput", p.nCapInput);
  AddMsgInt(msg, "CapVolume", p.nCapVolume);
  AddMsgInt(msg, "PlayVolume", p.nPlayVolume);
  AddMsgInt(msg, "CapVolumeAutoAdjust", p.bCapVolumeAutoAdjust);
  AddMsgInt(msg, "EncoderID", p.nEncoderID);
  AddMsgInt(msg, "AEC", p.nAEC);
  AddMsgInt(msg, "ANS", p.nANS);
  AddMsgInt(msg, "FEC", p.nFEC);
  AddMsgInt(msg, "AGC", p.nAGC);
  AddMsgInt(msg, "VAD", p.nVAD);
  AddMsgInt(msg, "AutoAdjust", p.bAutoAdjust);
  AddMsgInt(msg, "AudioEngine", p.bAudioEngine);
}

// The caller chooses the parent: WriteSetCameraParam puts these fields straight into "msg", while
// WriteCameraParamRep gives each camera its own "ParamItem".
void AddCamera(TiXmlElement* element, const RemoteCameraParam& c) {
  AddWide(element, "Name", c.strName);
  AddMsgInt(element, "MediaID", c.nMediaID);
  AddMsgInt(element, "DevIndex", c.nDevIndex);
  AddMsgInt(element, "Type", c.nType);
  AddMsgInt(element, "Port", c.nPort);
  AddMsgInt(element, "BaudRate", c.nBaudRate);
  AddMsgInt(element, "AddrCode", c.nAddrCode);
}

}  // namespace

// --- Room login ---------------------------------------------------------

int IRoomMsgWriter::WriteLoginReq(const RoomLoginRequest& login) {
  TiXmlElement cmd = MsgCommand(roomcmd::kLoginReq, "1.4");
  AddMsgInt(&cmd, "ClientType", login.nClientType);
  AddMsgInt(&cmd, "TerminalType", login.nTerminalType);
  AddMsgText(&cmd, "RoomSrvNodeID", login.strRoomSrvNodeID);
  AddMsgInt(&cmd, "RoomID", login.dwRoomID);
  AddMsgInt(&cmd, "UserID", login.dwUserID);
  // Zero means there is no short number, so the field is left out instead of being sent as 0.
  if (login.dwShortNumber != 0) AddMsgInt(&cmd, "ShortNumber", login.dwShortNumber);
  AddMsgText(&cmd, "UserName", login.strUserName);
  AddMsgInt(&cmd, "UserType", login.bUserType);
  AddMsgText(&cmd, "Token", login.strToken);
  AddMsgInt(&cmd, "VerifyMode", login.nVerifyMode);
  AddMsgText(&cmd, "RoomPassword", login.strRoomPassword);
  AddMsgInt(&cmd, "LanCode", login.nLanCode);
  SESSIONINFO info{};
  ISessionManager2* sessions = RoomSessionManager();
  // GetSessionInfo answers 0 on success. Without a session manager or session info the login still
  // goes out, just without "LoginServerAddr".
  if (sessions && sessions->GetSessionInfo(RoomSessionID(), &info) == 0) {
    char ip[WBASELIB::kIPStringSize] = "";
    WBASELIB::IPToString(info.dwRemoteIP, ip);
    // Address and port are joined with a colon into one text field, so a remote port of 8080 ends
    // the value with ":8080".
    AddMsgText(&cmd, "LoginServerAddr", std::string(ip) + ":" + std::to_string(info.wRemotePort));
  }
  TiXmlElement capability("Capability");
  AddMsgInt(&capability, "Mode", login.capability.nClientMode);
  AddMsgInt(&capability, "DownBitrate", login.capability.nDownloadBitrate);
  cmd.InsertEndChild(capability);
  LogNamed("WriteLoginReq:%s\n", cmd);
  // The step is started before the send, so its start does not come after the request has left. It
  // is started whatever Send returns; a failed send shows only in the return value.
  if (meetingcore::StepResultCollect* steps = RoomSteps()) steps->StepStart(meetingcore::STEP_MEETING_LOGIN);
  return Send(&cmd);
}

// A null `roomSrvNodeId` is written as an empty text, because building a std::string from a null
// pointer is undefined; the field itself is present either way.
int IRoomMsgWriter::WriteLogoutReq(uint32_t userId, uint32_t roomId, const char* roomSrvNodeId) {
  TiXmlElement cmd = MsgCommand(roomcmd::kLogoutReq);
  AddMsgInt(&cmd, "UserID", userId);
  AddMsgInt(&cmd, "RoomID", roomId);
  AddMsgText(&cmd, "RoomSrvNodeID", roomSrvNodeId ? roomSrvNodeId : "");
  LogNamed("WriteLogoutReq:%s\n", cmd);
  return Send(&cmd);
}

int IRoomMsgWriter::WriteInitComplete() {
  TiXmlElement cmd = MsgCommand(roomcmd::kInitComplete);
  // As with the login, the step starts ahead of the send and is skipped when there is no
  // collector.
  if (meetingcore::StepResultCollect* steps = RoomSteps()) steps->StepStart(meetingcore::STEP_MEETING_COMPLETE);
  return Send(&cmd);
}

int IRoomMsgWriter::WriteQueryDeptList() {
  TiXmlElement cmd = MsgCommand(roomcmd::kQueryDeptList, "1.4");
  return Send(&cmd);
}

int IRoomMsgWriter::WriteInvitationCodeReq() {
  TiXmlElement cmd = MsgCommand(roomcmd::kInvitationCode);
  AddMsgText(&cmd, "InviteCode", "");
  // Logged before the send, so this line shows that a request was attempted, not that it went out.
  DESKTOP_LOG("CConfMsgProcessor::WriteInvitationCodeReq.\n");
  return Send(&cmd);
}

// --- Users and their states ---------------------------------------------

int IRoomMsgWriter::WriteReqOfflines() {
  TiXmlElement cmd = MsgCommand(roomcmd::kReqOfflines);
  return Send(&cmd);
}

// The first argument, named operatorId in the header, is not written; the command names only the
// user to be kicked.
int IRoomMsgWriter::WriteKickUser(uint32_t, uint32_t userId) {
  TiXmlElement cmd = MsgCommand(roomcmd::kKickUser);
  AddMsgInt(&cmd, "UserID", userId);
  return Send(&cmd);
}

// `description` may be null and then goes out as an empty text, so both fields are present in the
// command.
int IRoomMsgWriter::WriteCloseRoom(int reason, const char* description) {
  TiXmlElement cmd = MsgCommand(roomcmd::kCloseRoom);
  AddMsgInt(&cmd, "Reason", reason);
  AddMsgText(&cmd, "Description", description ? description : "");
  return Send(&cmd);
}

// Sends the channel whatever its bHasAudio says; only WriteUserAvInfo looks at that flag.
int IRoomMsgWriter::WriteUserAudioInfo(uint32_t userId, const AudioChannel& audio) {
  TiXmlElement cmd = UserAvInfo(userId);
  cmd.InsertEndChild(Channel("Audio", audio));
  return Send(&cmd);
}

int IRoomMsgWriter::WriteUserVideoInfo(uint32_t userId, const VideoChannel& video) {
  TiXmlElement cmd = UserAvInfo(userId);
  cmd.InsertEndChild(Channel("Video", video));
  return Send(&cmd);
}

int IRoomMsgWriter::WriteUserDefVideoDevID(uint32_t userId, const VideoChannel& video, int defVideoDevId) {
  TiXmlElement cmd = UserAvInfo(userId);
  cmd.InsertEndChild(Channel("Video", video));
  // Here the default device follows the channel, whereas WriteUserAvInfo writes it between the
  // audio and the video channels.
  AddMsgInt(&cmd, "DefVideoDevID", defVideoDevId);
  return Send(&cmd);
}

// Sends the whole media info in one command. With bHasAudio false and two entries in `videos`, the
// command holds UserID, DefVideoDevID and two Video elements, and no Audio. An empty map leaves
// just the fields before it.
int IRoomMsgWriter::WriteUserAvInfo(uint32_t userId, const AudioChannel& audio, int defVideoDevId,
                                    const std::map<uint8_t, VideoChannel>& videos) {
  TiXmlElement cmd = UserAvInfo(userId);
  if (audio.bHasAudio) cmd.InsertEndChild(Channel("Audio", audio));
  AddMsgInt(&cmd, "DefVideoDevID", defVideoDevId);
  // The map gives the channels in ascending key order, but the key is not written: the ID sent is
  // the channel's own bID, so callers must keep the two equal.
  for (const auto& [id, video] : videos) cmd.InsertEndChild(Channel("Video", video));
  return Send(&cmd);
}

namespace {
// Base of the user state commands. Callers add only the fields that change, so a command carries
// the user and those fields, not the full state.
TiXmlElement UserState(uint32_t userId) {
  TiXmlElement cmd = MsgCommand(roomcmd::kUserState);
  AddMsgInt(&cmd, "UserID", userId);
  return cmd;
}

// A user state command that changes one field.
TiXmlElement UserState(uint32_t userId, const char* field, int64_t value) {
  TiXmlElement cmd = UserState(userId);
  AddMsgInt(&cmd, field, value);
  return cmd;
}
}  // namespace

int IRoomMsgWriter::WriteUserDataState(uint32_t userId, uint8_t state) {
  TiXmlElement cmd = UserState(userId, "DataState", state);
  return Send(&cmd);
}

// State and audio ID travel in one command, so the receiver gets them together; this is why the
// one-field helper is not used.
int IRoomMsgWriter::WriteUserVNCState(uint32_t userId, uint8_t state, uint8_t audioId) {
  TiXmlElement cmd = UserState(userId);
  AddMsgInt(&cmd, "VNCState", state);
  AddMsgInt(&cmd, "VNCAudioID", audioId);
  return Send(&cmd);
}

int IRoomMsgWriter::WriteUserWBMarkState(uint32_t userId, uint8_t state) {
  TiXmlElement cmd = UserState(userId, "WBMarkState", state);
  return Send(&cmd);
}

int IRoomMsgWriter::WriteUserAudioOutMute(uint32_t userId, uint8_t mute) {
  TiXmlElement cmd = UserState(userId, "AudioOutMute", mute);
  return Send(&cmd);
}

int IRoomMsgWriter::WriteUserEnableChat(uint32_t userId, uint8_t enable) {
  TiXmlElement cmd = UserState(userId, "EnableChat", enable);
  return Send(&cmd);
}

int IRoomMsgWriter::WriteUserGroupState(uint32_t userId, uint8_t state) {
  TiXmlElement cmd = UserState(userId, "GroupState", state);
  return Send(&cmd);
}

// The three uint8_t arguments are in a different order from the fields: the state comes last in
// the call but first in the command. Swapped arguments would compile without a warning, so check
// the order at each call.
int IRoomMsgWriter::WriteUserMediaShare(uint32_t userId, uint8_t audioShareId, uint8_t videoShareId, uint8_t state) {
  TiXmlElement cmd = UserState(userId);
  AddMsgInt(&cmd, "MediaShareState", state);
  AddMsgInt(&cmd, "AudioShareID", audioShareId);
  AddMsgInt(&cmd, "VideoShareID", videoShareId);
  return Send(&cmd);
}

int IRoomMsgWriter::WriteUserPrivateTalkState(uint32_t userId, uint32_t partnerId, uint8_t state) {
  TiXmlElement cmd = UserState(userId);
  TiXmlElement talk("PrivateTalk");
  AddMsgInt(&talk, "DstUserID", partnerId);
  AddMsgInt(&talk, "State", state);
  cmd.InsertEndChild(talk);
  const int result = Send(&cmd);
  // Written after the send whatever the outcome; `result` is not part of the line.
  DESKTOP_LOG("WriteUserPrivateTalkState user:%u,dst:%u,state:%d.\n", userId, partnerId, state);
  return result;
}

// For user 1001, id 0 and state 2 the command holds UserID 1001 and one Video element with ID 0
// and State 2. Other channels are not mentioned in it.
int IRoomMsgWriter::WriteUserVideoState(uint32_t userId, uint8_t id, uint8_t state) {
  TiXmlElement cmd = UserState(userId);
  cmd.InsertEndChild(IdState("Video", id, state));
  return Send(&cmd);
}

int IRoomMsgWriter::WriteUserAudioState(uint32_t userId, uint8_t id, uint8_t state) {
  TiXmlElement cmd = UserState(userId);
  cmd.InsertEndChild(IdState("Audio", id, state));
  return Send(&cmd);
}

// The nick name goes out as "DisplayName", and the user is identified by the record's own
// dwUserID. Text lengths are not checked here, while the reader's limit for "Info" texts is 255
// (kMaxInfoText), beyond which it leaves a text out.
int IRoomMsgWriter::WriteUserUpdateInfo(const RoomUserInfo& user) {
  TiXmlElement cmd = UserState(user.dwUserID);
  TiXmlElement info("Info");
  AddMsgInt(&info, "Sex", user.bSex);
  AddMsgText(&info, "DisplayName", user.strNickName);
  AddMsgText(&info, "Tel", user.strTel);
  AddMsgText(&info, "Mobile", user.strMobile);
  AddMsgText(&info, "EMail", user.strEMail);
  cmd.InsertEndChild(info);
  return Send(&cmd);
}

// --- Transparent data ---------------------------------------------------

int IRoomMsgWriter::WriteTransData(uint32_t source, uint32_t destination, const TiXmlElement& msg) {
  // Source and destination come before the message in the envelope. `msg` is copied in, so the
  // caller keeps its element and may send it again.
  TiXmlElement cmd = MsgCommand(roomcmd::kTransData);
  AddMsgInt(&cmd, "SrcUserID", source);
  AddMsgInt(&cmd, "DstUserID", destination);
  cmd.InsertEndChild(msg);
  return Send(&cmd);
}

int IRoomMsgWriter::WriteTransData(uint32_t source, const std::vector<uint32_t>& destinations,
                                   const TiXmlElement& msg) {
  // The list form replaces "DstUserID" with a "DstUserList" that repeats "UserID": destinations
  // 1002 and 1003 give two such fields in that order. An empty vector still sends the command,
  // with an empty list. One command serves all destinations, so there is one send result for the
  // lot.
  TiXmlElement cmd = MsgCommand(roomcmd::kTransData);
  AddMsgInt(&cmd, "SrcUserID", source);
  TiXmlElement list("DstUserList");
  for (uint32_t user : destinations) AddMsgInt(&list, "UserID", user);
  cmd.InsertEndChild(list);
  cmd.InsertEndChild(msg);
  return Send(&cmd);
}

int IRoomMsgWriter::WriteVNCControlState(uint32_t source, uint32_t destination, uint8_t state) {
  TiXmlElement msg = Msg(transmsg::kVNCControlState);
  // This field is "state" in lower case, unlike the "State" of the user state commands; XML names
  // are case sensitive.
  AddMsgInt(&msg, "state", state);
  return WriteTransData(source, destination, msg);
}

int IRoomMsgWriter::WriteControlCamera(uint32_t source, uint32_t destination, uint8_t command, uint8_t cameraId) {
  TiXmlElement msg = Msg(transmsg::kControlCamera);
  AddMsgInt(&msg, "cmd", command);
  AddMsgInt(&msg, "ID", cameraId);
  return WriteTransData(source, destination, msg);
}

int IRoomMsgWriter::WriteSetVideoParam(uint32_t source, uint32_t destination, const VideoParam& param,
                                       uint8_t qosOn) {
  TiXmlElement msg = Msg(transmsg::kSetVideoParam);
  AddVideoParam(&msg, param);
  // Added apart from the shared video fields because the parameter reply carries it once for the
  // whole message, not once per device.
  AddMsgInt(&msg, "EnableQos", qosOn);
  return WriteTransData(source, destination, msg);
}

int IRoomMsgWriter::WriteSetVVDev(uint32_t source, uint32_t destination, int device) {
  TiXmlElement msg = Msg(transmsg::kSetVVDev);
  AddMsgInt(&msg, "VVDev", device);
  return WriteTransData(source, destination, msg);
}

// The message number alone is the request, so "msg" has no fields; the audio and video requests
// below work the same way. The temporary element lives until WriteTransData returns, which is long
// enough since the envelope takes a copy.
int IRoomMsgWriter::WriteCameraParamReq(uint32_t source, uint32_t destination) {
  return WriteTransData(source, destination, Msg(transmsg::kCameraParamReq));
}

int IRoomMsgWriter::WriteAudioParamReq(uint32_t source, uint32_t destination) {
  return WriteTransData(source, destination, Msg(transmsg::kAudioParamReq));
}

int IRoomMsgWriter::WriteVideoParamReq(uint32_t source, uint32_t destination) {
  return WriteTransData(source, destination, Msg(transmsg::kVideoParamReq));
}

// Cameras keep the order of the list. An empty list still sends the reply, without any
// "ParamItem".
int IRoomMsgWriter::WriteCameraParamRep(uint32_t source, uint32_t destination,
                                        const std::list<RemoteCameraParam>& cameras) {
  TiXmlElement msg = Msg(transmsg::kCameraParamRep);
  for (const RemoteCameraParam& camera : cameras) {
    TiXmlElement item("ParamItem");
    AddCamera(&item, camera);
    msg.InsertEndChild(item);
  }
  return WriteTransData(source, destination, msg);
}

int IRoomMsgWriter::WriteSetCameraParam(uint32_t source, uint32_t destination, const RemoteCameraParam& camera) {
  TiXmlElement msg = Msg(transmsg::kSetCameraParam);
  AddCamera(&msg, camera);
  return WriteTransData(source, destination, msg);
}

int IRoomMsgWriter::WriteAudioParamRep(uint32_t source, uint32_t destination, const RemoteAudioParam& param) {
  TiXmlElement msg = Msg(transmsg::kAudioParamRep);
  // Devices are repeated sibling fields directly in "msg", playback before capture and each in
  // list order. They have no index of their own, so their position is all that tells their order.
  for (const std::wstring& device : param.lsPlayDevice) AddWide(&msg, "PlayDevice", device);
  for (const std::wstring& device : param.lsCapDevice) AddWide(&msg, "CapDevice", device);
  AddAudioParam(&msg, param.param);
  return WriteTransData(source, destination, msg);
}

int IRoomMsgWriter::WriteSetAudioParam(uint32_t source, uint32_t destination, const AudioParam& param) {
  TiXmlElement msg = Msg(transmsg::kSetAudioParam);
  AddAudioParam(&msg, param);
  return WriteTransData(source, destination, msg);
}

// The limits and the current index come once at the top of "msg", followed by one "paramitem" per
// device. Each item holds the device name, a nested "VideoInputList" and then the shared video
// fields. The element name is lower case here, unlike the "ParamItem" of the camera reply.
int IRoomMsgWriter::WriteVideoParamRep(uint32_t source, uint32_t destination, const RemoteVideoParam& param) {
  TiXmlElement msg = Msg(transmsg::kVideoParamRep);
  AddMsgInt(&msg, "MaxVideoWidth", param.nMaxWidth);
  AddMsgInt(&msg, "MaxVideoHeight", param.nMaxHeight);
  AddMsgInt(&msg, "MaxQulity", param.nMaxQuality);
  AddMsgInt(&msg, "MaxBitRate", param.nMaxBitrate);
  AddMsgInt(&msg, "MaxFrameRate", param.nMaxFrameRate);
  AddMsgInt(&msg, "IndexCur", param.nIndexCur);
  AddMsgInt(&msg, "EnableQos", param.bEnableQos);
  for (const RemoteVideoParamItem& item : param.lsVideoParam) {
    TiXmlElement element("paramitem");
    AddWide(&element, "CapDevice", item.strCapDevice);
    TiXmlElement inputs("VideoInputList");
    for (const std::wstring& input : item.lsVideoInput) AddWide(&inputs, "Input", input);
    // Inserted after the loop has filled it and before the video fields, which keeps the inputs
    // ahead of the parameters in the item.
    element.InsertEndChild(inputs);
    AddVideoParam(&element, item.param);
    msg.InsertEndChild(element);
  }
  return WriteTransData(source, destination, msg);
}

// --- Group rooms --------------------------------------------------------

int IRoomMsgWriter::WriteCreateGroupRoom(const std::list<GroupRoomInfo>& rooms) {
  // One command creates all the rooms: two rooms with three users each give two "RoomInfo"
  // elements holding three "User" elements apiece. A room without users is still written, and an
  // empty list still sends the command.
  TiXmlElement cmd = MsgCommand(roomcmd::kCreateGroupRoom);
  for (const GroupRoomInfo& room : rooms) {
    TiXmlElement info("RoomInfo");
    AddMsgText(&info, "Theme", room.strTheme);
    AddMsgInt(&info, "MaxUserCount", room.dwMaxUserCount);
    AddMsgInt(&info, "EnableJoin", room.bEnableJoin);
    AddMsgInt(&info, "EnableLeave", room.bEnableLeave);
    for (const auto& [id, user] : room.mapUser) {
      info.InsertEndChild(GroupUser(id, user));
    }
    cmd.InsertEndChild(info);
  }
  return Send(&cmd);
}

// Here the "User" elements are direct children of the command beside the single "RoomID", not
// nested in a room element as in WriteCreateGroupRoom.
int IRoomMsgWriter::WriteEnterGroupRoomReq(uint32_t roomId, const std::map<uint32_t, GroupRoomUser>& users) {
  TiXmlElement cmd = MsgCommand(roomcmd::kEnterGroupRoom);
  AddMsgInt(&cmd, "RoomID", roomId);
  for (const auto& [id, user] : users) {
    cmd.InsertEndChild(GroupUser(id, user));
  }
  return Send(&cmd);
}

int IRoomMsgWriter::WriteEnterMainRoomReq(const std::list<uint32_t>& users) {
  TiXmlElement cmd = MsgCommand(roomcmd::kEnterMainRoom);
  // "UserID" is repeated once per user, without a list element around it; an empty list sends the
  // command with no user named.
  for (uint32_t user : users) AddMsgInt(&cmd, "UserID", user);
  return Send(&cmd);
}

int IRoomMsgWriter::WriteCloseGroupRoom(const std::list<uint32_t>& roomIds, uint16_t sessionId) {
  TiXmlElement cmd = MsgCommand(roomcmd::kCloseGroupRoom);
  for (uint32_t room : roomIds) AddMsgInt(&cmd, "RoomID", room);
  // Calls the hook directly because Send would always fill in RoomSessionID(), and the caller's
  // session would be lost.
  return SendRoomCommand(&cmd, sessionId);
}
