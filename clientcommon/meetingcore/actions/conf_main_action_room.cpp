// The main-room action: room settings, requests and settings of this
// client's device parameters by other participants, group rooms, calls,
// and the events that only reach the user interface.
#include <algorithm>
#include <cwchar>
#include <vector>

#include "Client/public_zodivi/include/zodivi/ivideo_inputs.h"
#include "clientcommon/meetingcore/actions/conf_main_action.h"
#include "clientcommon/meetingcore/bus/desktop_log.h"
#include "clientcommon/meetingcore/calls/call_user_manager.h"
#include "clientcommon/meetingcore/config/video_param_util.h"
#include "clientcommon/meetingcore/container/conf_data_container.h"
#include "clientcommon/meetingcore/users/user_manager.h"

namespace meetingcore {
namespace {

// This is both the size of the local name buffers and the limit given to the device components.
// CameraNames also applies it to szDisplayName, so that array must hold at least this many
// characters.
constexpr int kDeviceNameChars = 256;

// A device name the component wrote into a fixed buffer, terminated here
// whatever the component left in it.
std::wstring NameOf(const wchar_t* buffer, size_t length) {
  // wcsnlen stops at the given length, so a full buffer without a terminator yields exactly that
  // many characters instead of a read past its end. A leading terminator yields an empty name.
  return std::wstring(buffer, wcsnlen(buffer, length));
}

// The cameras' names as the camera component lists them.
std::vector<std::wstring> CameraNames(IVideoDevice* device) {
  // A position in the result is the camera's device index, which is why callers can look names up
  // by nCapDevIndex. Without a component or without cameras the result is empty.
  std::vector<std::wstring> names;
  if (device == nullptr) return names;
  const int count = device->GetCapDevicesCount();
  if (count <= 0) return names;
  std::vector<VideoCapDeviceInfo> infos(static_cast<size_t>(count));
  // The component's return value is not used as a count until it is clamped. With a count of 3, a
  // return of -1 gives no names and a return of 5 gives 3, so the loop stays inside the vector.
  const int filled = std::clamp(device->GetCapDeviceInfo(infos.data(), count), 0, count);
  for (int i = 0; i < filled; ++i) names.push_back(NameOf(infos[i].szDisplayName, kDeviceNameChars));
  return names;
}

// The inputs of a capture card, when the camera component has any.
std::list<std::wstring> VideoInputs(IVideoDevice* device) {
  // The device must not be null, since it is used without a check. A component without the inputs
  // interface is an ordinary case and gives an empty list.
  std::list<std::wstring> inputs;
  IVideoInputs* source = nullptr;
  if (device->QueryInterface(IID_IVideoInputs, reinterpret_cast<void**>(&source)) < 0 || source == nullptr)
    return inputs;
  wchar_t name[kDeviceNameChars];
  for (int j = 0, n = source->GetVideoInputCount(); j < n; ++j) {
    // The buffer is reused for each input. Clearing it first keeps the previous input's name from
    // being reported again if the call succeeds without writing one.
    name[0] = L'\0';
    int type = 0;
    if (source->GetVideoInputInfo(j, name, kDeviceNameChars, &type) >= 0)
      inputs.push_back(NameOf(name, kDeviceNameChars));
  }
  // This gives back the reference that QueryInterface handed out. An early return added inside the
  // loop would have to release it too.
  source->Release();
  return inputs;
}

// What an invitation's result means for the callee's status.
int32_t InvitationStatus(uint32_t result) {
  // The eight codes of this range map one to one onto 808 to 815: 0x3001 gives 808, 0x3003 gives
  // 810 and 0x3008 gives 815.
  if (result >= 0x3001 && result <= 0x3008) return static_cast<int32_t>(808 + (result - 0x3001));
  if (result == 0x1001) return 803;
  // Everything else ends here, including the success result 0 and unknown failures. The status
  // alone therefore does not tell success from failure; OnCallInvitationReq tests the result
  // itself for that.
  return 802;
}

}  // namespace

// ================================================================ room settings

void LiveConfMainAction::OnSetRoomMode(uint8_t mode) {
  // The two member pointers tell StoreRoomSetting which room field and which notification belong
  // to the value. Most settings below differ only in this pair, so a new one must name a matching
  // field and notification.
  StoreRoomSetting(&RoomInfo::bRoomMode, mode, &IConfMainNotify::OnSetRoomMode);
}
void LiveConfMainAction::OnSetRoomLock(uint8_t lock) {
  StoreRoomSetting(&RoomInfo::bRoomLock, lock, &IConfMainNotify::OnSetRoomLock);
}
void LiveConfMainAction::OnSetRoomRecord(uint8_t record) {
  StoreRoomSetting(&RoomInfo::bEnableRecord, record, &IConfMainNotify::OnSetRoomRecord);
}
void LiveConfMainAction::OnRoomEnableChatCheck(int8_t enable) {
  // Stored as 2 (checked) or 1 (not checked); the user interface gets the
  // value as received.
  m_Context.data->CurrentRoom().bChatCheck = enable != 0 ? 2 : 1;
  if (m_pNotify) m_pNotify->OnRoomEnableChatCheck(enable);
}
void LiveConfMainAction::OnRoomEnableChat(int8_t enable) {
  StoreRoomSetting(&RoomInfo::bEnableChat, enable, &IConfMainNotify::OnRoomEnableChat);
}
void LiveConfMainAction::OnRoomEnableP2PChat(int8_t enable) {
  StoreRoomSetting(&RoomInfo::bEnableP2PChat, enable, &IConfMainNotify::OnRoomEnableP2PChat);
}
void LiveConfMainAction::OnRoomEnablePubChat(int8_t enable) {
  StoreRoomSetting(&RoomInfo::bEnablePubChat, enable, &IConfMainNotify::OnRoomEnablePubChat);
}
void LiveConfMainAction::OnRoomEnableSendFile(int8_t enable) {
  StoreRoomSetting(&RoomInfo::bEnableSendFile, enable, &IConfMainNotify::OnRoomEnableSendFile);
}
// This setting is handled by hand because the media side has to act as well. UpdateWBAccessMode is
// passed no value, so the room gets the new one first, and the user interface is told last.
void LiveConfMainAction::OnRoomEnableSaveWB(int8_t enable) {
  m_Context.data->CurrentRoom().bEnableSaveWB = enable;
  m_pMedia->UpdateWBAccessMode();
  if (m_pNotify) m_pNotify->OnRoomEnableSaveWB(enable);
}
void LiveConfMainAction::OnRoomReservePresenterVideo(int8_t enable) {
  StoreRoomSetting(&RoomInfo::bReservePresenterVideo, enable, &IConfMainNotify::OnRoomReservePresenterVideo);
}
void LiveConfMainAction::OnRoomEnableVoiceMotivation(int8_t enable) {
  StoreRoomSetting(&RoomInfo::bVoiceMotivation, enable, &IConfMainNotify::OnRoomEnableVoiceMotivation);
}
void LiveConfMainAction::OnH323ModeNotify(int mode, int count) {
  if (m_pNotify) m_pNotify->OnH323ModeNotify(mode, count);
}

// ================================================================ remote parameters

void LiveConfMainAction::OnAudioParamReq(uint32_t source, uint32_t destination) {
  IAudioDevice* device = m_pMedia->GetAudioDevice();
  if (device == nullptr) return;  // nothing to describe: no answer
  RemoteAudioParam reply;
  if (m_Context.data->GetConfConfig() != nullptr) m_Context.data->GetConfConfig()->ReadAudioParam(reply.param);
  wchar_t name[kDeviceNameChars];
  for (int i = 0, n = device->GetCapDevicesCount(); i < n; ++i) {
    name[0] = L'\0';
    // A device whose query fails is left out, so later names move up. With three devices and a
    // failure at index 1, the third device is reported at position 1.
    if (device->GetCapDeviceInfo(i, name, kDeviceNameChars) >= 0) reply.lsCapDevice.push_back(NameOf(name, kDeviceNameChars));
  }
  for (int i = 0, n = device->GetPlayDevicesCount(); i < n; ++i) {
    name[0] = L'\0';
    if (device->GetPlayDeviceInfo(i, name, kDeviceNameChars) >= 0)
      reply.lsPlayDevice.push_back(NameOf(name, kDeviceNameChars));
  }
  // The roles are swapped for the answer: a request from 7 to 9 is answered from 9 to 7.
  Writer().WriteAudioParamRep(destination, source, reply);
}

// Unlike the audio request, this one is answered even when there is nothing to describe: without a
// camera component or configuration, the untouched reply goes out and the asker is not left
// waiting.
void LiveConfMainAction::OnVideoParamReq(uint32_t source, uint32_t destination) {
  const ClientConfig config = ReadClient();
  RemoteVideoParam reply;
  IVideoDevice* camera = m_pMedia->GetVideoDevice(0);
  IConfConfig* conf = m_Context.data->GetConfConfig();
  if (camera == nullptr || conf == nullptr) {
    Writer().WriteVideoParamRep(destination, source, reply);
    return;
  }
  const bool vertical = config.bCameraVerticalMode != 0;
  // A camera in vertical mode swaps the configured limits: 1280 by 720 is reported as at most 720
  // wide and 1280 high.
  reply.nMaxWidth = static_cast<int>(vertical ? config.config.dwVideoHeight : config.config.dwVideoWidth);
  reply.nMaxHeight = static_cast<int>(vertical ? config.config.dwVideoWidth : config.config.dwVideoHeight);
  reply.nMaxQuality = 100;
  reply.nMaxBitrate = static_cast<int>(config.config.dwVideoBitrate);
  reply.nMaxFrameRate = static_cast<int>(config.config.dwVideoFrameRate);
  NetworkParam network;
  m_Context.data->GetLoginNetworkParamFromCache(&network);
  reply.bEnableQos = network.bEnableQos;
  VideoParam first;
  conf->ReadVideoParam(first, 0);
  // With several videos enabled there is no single current camera, which is reported as -1.
  // Otherwise it is the device that media 0 captures.
  reply.nIndexCur = config.config.bEnableMultiVideo ? -1 : first.nCapDevIndex;

  const std::vector<std::wstring> names = CameraNames(camera);
  // The cap bounds the size of the answer; cameras beyond it are not mentioned. The index i then
  // serves both as device index for the name and as media id for the stored parameters.
  const int count = std::min(static_cast<int>(names.size()), kMaxReportedCameras);
  DESKTOP_LOG("OnVideoParamReq, Device Count = %d.\n", count);
  for (int i = 0; i < count; ++i) {
    RemoteVideoParamItem item;
    item.strCapDevice = names[static_cast<size_t>(i)];
    conf->ReadVideoParam(item.param, static_cast<uint8_t>(i));
    VideoParamUtil::ReBuildVideoParam(item.param, false);
    // The camera component of media i; for the device media 0 captures,
    // media 0's component stands in.
    IVideoDevice* component = m_pMedia->GetVideoDevice(i);
    if (component == nullptr && i == first.nCapDevIndex) component = camera;
    // This comparison needs the device index as stored, so it must come before the next line
    // overwrites it. If media 1 is configured for device 0, entry 1 gets no inputs.
    if (component != nullptr && item.param.nCapDevIndex == i) item.lsVideoInput = VideoInputs(component);
    // The asker sees each entry under its own position, whatever device index the configuration
    // held for that media.
    item.param.nCapDevIndex = i;
    // Entries with another mode are reported as mode 3, and their encoder mode then follows from
    // the bitrate: 100000 gives 2, while 128000 gives 1. Entries already in mode 3 keep their
    // stored encoder mode.
    if (item.param.videoModal != 3) {
      item.param.videoModal = 3;
      item.param.nEncoderMode = item.param.nBitrate < 128000 ? 2 : 1;
    }
    reply.lsVideoParam.push_back(item);
  }
  Writer().WriteVideoParamRep(destination, source, reply);
}

// The requested destination is ignored, as the answer names the local user as sender. Without
// media cameras, a camera component or a configuration, no answer is sent.
void LiveConfMainAction::OnCameraParamReq(uint32_t source, uint32_t) {
  IVideoDevice* camera = m_pMedia->GetVideoDevice(0);
  IConfConfig* conf = m_Context.data->GetConfConfig();
  const int cameras = m_pMedia->GetVideoDevCount();
  if (cameras < 1 || camera == nullptr || conf == nullptr) return;
  const std::vector<std::wstring> names = CameraNames(camera);
  std::list<RemoteCameraParam> reply;
  // The loop runs over the media's video devices, not over the listed camera names, so the two
  // counts may differ. Each media contributes one entry.
  for (int i = 0; i < cameras; ++i) {
    VideoParam video;
    conf->ReadVideoParam(video, static_cast<uint8_t>(i));
    CameraParam steering;
    conf->ReadCameraParam(steering, static_cast<uint8_t>(i));
    RemoteCameraParam item;
    item.nMediaID = i;
    // The stored index may be negative or refer to a camera that is no longer plugged in. With two
    // names, index 2 leaves the name empty, and the entry is still sent with its control settings.
    if (video.nCapDevIndex >= 0 && static_cast<size_t>(video.nCapDevIndex) < names.size())
      item.strName = names[static_cast<size_t>(video.nCapDevIndex)];
    item.nDevIndex = steering.nDevIndex;
    item.nType = steering.nCameraType;
    item.nPort = steering.nControlPort;
    item.nBaudRate = steering.nBaudRate;
    item.nAddrCode = steering.nAddrCode;
    reply.push_back(item);
  }
  // Without a user manager the sender is given as 0.
  const uint32_t local = m_Context.users ? m_Context.users->GetLocalUserID() : 0;
  Writer().WriteCameraParamRep(local, source, reply);
}

// The encoder is adjusted in place before the user is asked, so the listener sees what would be
// applied: 9 becomes 6, while 7 stays.
void LiveConfMainAction::OnSetAudioParam(uint32_t source, uint32_t, AudioParam& param) {
  // Encoders from 8 on are not known to this client.
  if (param.nEncoderID >= 8) param.nEncoderID = 6;
  // The user may leave the meeting while asked.
  const std::weak_ptr<char> life = Life();
  // The order of the tests matters. The listener runs first, and only if it agreed and this object
  // still exists may m_pMedia be touched. Without a listener nobody can agree, so nothing is
  // applied.
  if (m_pNotify && m_pNotify->OnSetAudioParam(param) && !life.expired()) m_pMedia->ApplyAudioParam(param, source);
}

// The QoS switch and the picture settings are handled separately: QoS takes effect at once without
// asking, and stays changed even if the user then declines the video parameters.
void LiveConfMainAction::OnSetVideoParam(uint32_t source, uint32_t, int8_t qosOn, VideoParam& param) {
  NetworkParam network;
  m_Context.data->GetLoginNetworkParamFromCache(&network);
  // An unchanged flag skips the whole block, which saves writing the configuration and reapplying
  // the network parameters on each request.
  if (network.bEnableQos != static_cast<uint8_t>(qosOn)) {
    network.bEnableQos = static_cast<uint8_t>(qosOn);
    m_Context.data->SetLoginNetworkParamToCache(network);
    if (m_Context.data->GetConfConfig() != nullptr) m_Context.data->GetConfConfig()->WriteNetParam(network);
    m_pMedia->ApplyNetParam(network);
  }
  // The size comes onto the client's ladder of resolutions.
  const int rungs = VideoParamUtil::GetDefaultParamsCount();
  // The last rung no wider than the request wins, which is the widest fitting one if the ladder
  // ascends. With rungs 320, 640 and 1280, a width of 1000 picks 640, and 200 falls back to rung
  // 0. The requested height plays no part.
  int chosen = 0;
  for (int i = 0; i < rungs; ++i)
    if (VideoParamUtil::GetDefaultParams(i).nWidth <= param.nWidth) chosen = i;
  const VideoDefaultParam& rung = VideoParamUtil::GetDefaultParams(chosen);
  const bool vertical = ReadClient().bCameraVerticalMode != 0;
  // Both sides are replaced by the rung's own, so the proportions come from the ladder. For a
  // vertical camera they are swapped: a 640 by 480 rung becomes 480 by 640.
  param.nWidth = vertical ? rung.nHeight : rung.nWidth;
  param.nHeigth = vertical ? rung.nWidth : rung.nHeight;
  // The token is taken before the listener is called, because the call may end the meeting and
  // destroy this object. After it, members may be used only if the token has not expired.
  const std::weak_ptr<char> life = Life();
  if (m_pNotify && m_pNotify->OnSetVideoParam(param) && !life.expired())
    m_pMedia->ApplyRemoteVideoParam(param, source);
}

// Steering settings are applied without asking the user, unlike audio and video parameters. The
// fields are the reverse of those OnCameraParamReq fills in, so a new field has to be added in
// both.
void LiveConfMainAction::OnSetCameraParam(uint32_t, uint32_t, RemoteCameraParam& camera) {
  CameraParam steering;
  steering.nDevIndex = camera.nDevIndex;
  steering.nCameraType = camera.nType;
  steering.nControlPort = camera.nPort;
  steering.nBaudRate = camera.nBaudRate;
  steering.nAddrCode = camera.nAddrCode;
  m_pMedia->ApplyCameraParam(steering, camera.nMediaID);
}

// The three answers below belong to requests this client sent to others. They are not stored, so
// without a listener they are lost.
void LiveConfMainAction::OnAudioParamRep(uint32_t source, uint32_t destination, RemoteAudioParam& param) {
  if (m_pNotify) m_pNotify->OnAudioParamRep(source, destination, param);
}
void LiveConfMainAction::OnVideoParamRep(uint32_t source, uint32_t destination, RemoteVideoParam& param) {
  if (m_pNotify) m_pNotify->OnVideoParamRep(source, destination, param);
}
void LiveConfMainAction::OnCameraParamRep(uint32_t source, uint32_t destination,
                                          std::list<RemoteCameraParam>& cameras) {
  if (m_pNotify) m_pNotify->OnCameraParamRep(source, destination, cameras);
}
void LiveConfMainAction::OnVNCControlState(uint32_t source, uint32_t destination, uint8_t state) {
  if (m_pNotify) m_pNotify->OnVNCControlState(source, destination, state);
}
// The command is not carried out here: the listener receives it with the camera id and has to do
// the steering.
void LiveConfMainAction::OnControlCamera(uint32_t source, uint32_t destination, uint8_t command, uint8_t cameraId) {
  if (m_pNotify) m_pNotify->OnControlCamera(source, destination, command, cameraId);
}

// ================================================================ passed on

void LiveConfMainAction::OnOSDParamNoitfy(const VideoOSDParam& osd) {
  if (m_Context.data->GetConfConfig() != nullptr) m_Context.data->GetConfConfig()->WriteOSDParam(osd);
  if (m_pNotify) m_pNotify->OnOSDParamNoitfy(osd);
}
void LiveConfMainAction::OnAVMixParamRep(const AudioMixParam& audio, const VideoMixParam& video) {
  if (m_pNotify) m_pNotify->OnAVMixParamRep(audio, video);
}
void LiveConfMainAction::OnChatMsg(const ChatMsgInfo& message) {
  if (m_pNotify) m_pNotify->OnChatMsg(message);
}
void LiveConfMainAction::OnChatCheckeResult(uint32_t serialNumber, uint32_t checkUser, int8_t result) {
  if (m_pNotify) m_pNotify->OnChatCheckeResult(serialNumber, checkUser, result);
}
// The text arrives by value and is moved on, so it must not be read after this call.
void LiveConfMainAction::OnMeetingCharNotify(std::string content, int rollTime, uint32_t fontColor, int fontSize) {
  if (m_pNotify) m_pNotify->OnMeetingCharNotify(std::move(content), rollTime, fontColor, fontSize);
}
void LiveConfMainAction::OnMeetingCharClose() {
  if (m_pNotify) m_pNotify->OnMeetingCharClose();
}
void LiveConfMainAction::OnSilentNotify() {
  if (m_pNotify) m_pNotify->OnSilentNotify();
}
void LiveConfMainAction::OnSysMsg(int type, const char* text) {
  if (m_pNotify) m_pNotify->OnSysMsg(type, text);
}
void LiveConfMainAction::OnReqChairRightRet(uint8_t chairRight, int result) {
  if (m_pNotify) m_pNotify->OnReqChairRightRet(chairRight, result);
}
// Only the listener is told. Leaving the meeting and freeing its data are not started here.
void LiveConfMainAction::OnCloseRoom(int reason) {
  if (m_pNotify) m_pNotify->OnCloseRoom(reason);
}
void LiveConfMainAction::OnWndState(const std::vector<MeetingWndState>& states, int8_t validFullMode,
                                    bool perScreenForm) {
  if (m_pNotify) m_pNotify->OnWndState(states, validFullMode, perScreenForm);
}
void LiveConfMainAction::OnGetWndStateReq(uint32_t src, uint32_t dst) {
  if (m_pNotify) m_pNotify->OnGetWndStateReq(src, dst);
}
void LiveConfMainAction::OnSetWndStateRep(const std::vector<MeetingWndState>& states) {
  if (m_pNotify) m_pNotify->OnSetWndStateRep(states);
}
void LiveConfMainAction::OnKnockUserNotify(uint32_t user, const char* displayName, const char* nickName,
                                           int8_t online) {
  if (m_pNotify) m_pNotify->OnKnockUserNotify(user, displayName, nickName, online);
}
// The id, name and link are passed as non-const references, so a listener that changes them
// changes the caller's objects.
void LiveConfMainAction::OnSendFileNotify(uint32_t srcUser, _GUID& fileId, std::string& name, uint32_t size,
                                          uint32_t checkCode, uint16_t srvAppId, std::string& srvAddrLink) {
  if (m_pNotify) m_pNotify->OnSendFileNotify(srcUser, fileId, name, size, checkCode, srvAppId, srvAddrLink);
}
void LiveConfMainAction::OnTransDataFileStatus(uint32_t src, uint32_t dst, _GUID& fileId, uint8_t recvState) {
  if (m_pNotify) m_pNotify->OnTransDataFileStatus(src, dst, fileId, recvState);
}
void LiveConfMainAction::OnStartQuickRollCall(uint32_t src, const _GUID& rollCallId, uint32_t duration) {
  if (m_pNotify) m_pNotify->OnStartQuickRollCall(src, rollCallId, duration);
}
void LiveConfMainAction::OnStopQuickRollCall(uint32_t src, const _GUID& rollCallId) {
  if (m_pNotify) m_pNotify->OnStopQuickRollCall(src, rollCallId);
}
void LiveConfMainAction::OnAckQuickRollCall(uint32_t src, uint32_t dst, const _GUID& rollCallId) {
  if (m_pNotify) m_pNotify->OnAckQuickRollCall(src, dst, rollCallId);
}
void LiveConfMainAction::OnStartVote(uint32_t src, const CVoteInfo& vote) {
  if (m_pNotify) m_pNotify->OnStartVote(src, vote);
}
void LiveConfMainAction::OnStopVote(uint32_t src, uint32_t voteId) {
  if (m_pNotify) m_pNotify->OnStopVote(src, voteId);
}
void LiveConfMainAction::OnCloseVote(uint32_t src, uint32_t voteId) {
  if (m_pNotify) m_pNotify->OnCloseVote(src, voteId);
}
void LiveConfMainAction::OnBrdVoteResult(uint32_t src, const CVoteInfo& vote) {
  if (m_pNotify) m_pNotify->OnBrdVoteResult(src, vote);
}
void LiveConfMainAction::OnVoteResult(uint32_t src, uint32_t voteId, int8_t giveUp,
                                      const std::list<VoteItemResult>& answers) {
  if (m_pNotify) m_pNotify->OnVoteResult(src, voteId, giveUp, answers);
}
void LiveConfMainAction::OnVideoPollPreNotify(uint32_t src, uint32_t user, uint8_t mediaId, uint32_t remainTime) {
  if (m_pNotify) m_pNotify->OnVideoPollPreNotify(src, user, mediaId, remainTime);
}
void LiveConfMainAction::OnVideoPollingStateNotify(const VideoPollingState& state) {
  if (m_pNotify) m_pNotify->OnVideoPollingStateNotify(state);
}
void LiveConfMainAction::OnGetVideoPollingReq(uint32_t src, uint32_t dst) {
  if (m_pNotify) m_pNotify->OnGetVideoPollingReq(src, dst);
}
void LiveConfMainAction::OnSetVideoPollingRep(const std::list<VideoPollingParam>& lists) {
  if (m_pNotify) m_pNotify->OnSetVideoPollingRep(lists);
}
void LiveConfMainAction::OnInvitationCodeReq(const char* code) {
  if (m_pNotify) m_pNotify->OnInvitationCodeReq(code);
}

// ================================================================ group rooms

void LiveConfMainAction::OnCreateGroupRoomMsg(const std::list<GroupRoomInfo>& rooms) {
  // Each room is copied on purpose: the gaps are filled in the copy that is stored, while the
  // listener below gets the list as it was announced.
  for (GroupRoomInfo room : rooms) {
    // The announcement carries no address or token; an invitation that
    // came first already did, and keeps them.
    GroupRoomInfo known;
    if (m_Context.data->GetGroupRoomInfo(room.dwRoomID, &known)) {
      // Each field is filled on its own, so a value that did arrive replaces the known one and
      // only empty ones are kept. A room not seen before is stored as announced.
      if (room.strSrvAddr.empty()) room.strSrvAddr = known.strSrvAddr;
      if (room.strToken.empty()) room.strToken = known.strToken;
      if (room.strRoomSrvNodeID.empty()) room.strRoomSrvNodeID = known.strRoomSrvNodeID;
    }
    m_Context.data->UpdateGroupRoomInfo(room);
  }
  if (m_pNotify) m_pNotify->OnCreateGroupRoomMsg(rooms);
}

// The room is stored as it came, without the merging done for announcements, and before the
// listener runs, so the listener can already look it up.
void LiveConfMainAction::OnUserEnterGroupRoomRep(uint32_t source, const GroupRoomInfo& room, uint8_t right) {
  m_Context.data->UpdateGroupRoomInfo(room);
  if (m_pNotify) m_pNotify->OnUserEnterGroupRoomRep(source, room, right);
}

void LiveConfMainAction::OnUserEnterMainRoomRep(uint32_t source) {
  if (m_pNotify) m_pNotify->OnUserEnterMainRoomRep(source);
}

// The rooms are gone from the data by the time the listener runs, so it can rely on the ids alone
// and not look up their details.
void LiveConfMainAction::OnCloseGroupRoomMsg(std::list<uint32_t>& roomIds) {
  for (uint32_t id : roomIds) m_Context.data->DelGroupRoom(id);
  if (m_pNotify) m_pNotify->OnCloseGroupRoomMsg(roomIds);
}

// ================================================================ calls

void LiveConfMainAction::OnCallInvitationReq(uint32_t result, std::list<CallUserInfo>& callees) {
  if (m_pCalls != nullptr) {
    for (CallUserInfo& callee : callees) {
      CallUserInfo entry;
      // The phone number is the key that links the answer to the call list. A callee that is not
      // found there stays in the list with call id 0, which lets the listener tell it apart.
      if (!m_pCalls->GetCallUserByPhone(callee.strNumber, entry)) {
        callee.dwCallID = 0;
        continue;
      }
      // The virtual user id comes from the answer and must be put into the entry before the merge,
      // so that the call list learns it. Copying the entry over the callee afterwards then keeps
      // it.
      entry.dwVirtualUserID = callee.dwVirtualUserID;
      if (!m_pCalls->MergeCallUser(entry)) {
        callee.dwCallID = 0;
        continue;
      }
      callee = entry;
      m_pCalls->ModifyCallUserStatus(callee, static_cast<uint32_t>(InvitationStatus(result)));
      // A failed call gets its status first and is then removed, so 0x3002 leads to status 809 and
      // a deletion. With result 0 the call stays listed with status 802 and operate status 2.
      if (result != 0) {
        callee.bOperateStatus = 1;
        m_pCalls->DelCallUser(callee);
      } else {
        m_pCalls->ModifyCallUserOperateStatus(callee, 2);
      }
    }
  }
  if (m_pNotify) m_pNotify->OnCallInvitationReq(callees);
}

// A hangup for an unknown number is dropped entirely: unlike the invitation result, it does not
// reach the listener.
void LiveConfMainAction::OnHangupReq(uint32_t reason, CallUserInfo& callee) {
  CallUserInfo entry;
  if (m_pCalls == nullptr || !m_pCalls->GetCallUserByPhone(callee.strNumber, entry)) return;
  callee = entry;
  // Reason 0 ends the call with status 800 and any other reason with 805. The callee object
  // belongs to the caller, so it remains valid for the listener after the entry is deleted.
  m_pCalls->ModifyCallUserStatus(callee, reason != 0 ? 805 : 800);
  m_pCalls->DelCallUser(callee);
  if (m_pNotify) m_pNotify->OnHangupReq(callee);
}

void LiveConfMainAction::OnCallStateNotify(uint32_t state, const std::string& number) {
  CallUserInfo call;
  call.bKind = 2;
  call.nStatus = 800;
  call.bOperateStatus = 1;
  call.strNumber = number;
  if (m_pCalls == nullptr || !m_pCalls->GetCallUserByPhone(number, call)) return;
  int32_t target = 0;
  uint8_t operate = 0;
  // Only two states are acted on: 5 gives status 801 with operate status 2, and 6 gives 800 with
  // 1. Others return before anything is changed.
  if (state == 5) {
    target = 801;
    operate = 2;
  } else if (state == 6) {
    target = 800;
    operate = 1;
  } else {
    return;
  }
  // A repeated notification stops here, so the listener hears of each change once.
  if (call.nStatus == target) return;
  m_pCalls->ModifyCallUserStatus(call, static_cast<uint32_t>(target));
  m_pCalls->ModifyCallUserOperateStatus(call, operate);
  // The status is read back from the call, not from the target, so this test relies on
  // ModifyCallUserStatus updating its argument. A call that reached 800 is removed, but the
  // listener still gets the local copy.
  if (call.nStatus == 800) m_pCalls->DelCallUser(call);
  if (m_pNotify) m_pNotify->OnCallStateNotify(call);
}

// Without a listener the call list is not updated either, since the method returns before the
// loop.
void LiveConfMainAction::OnCallListReq(uint32_t kind, std::list<CallUserInfo>& callees) {
  if (kind != 0 || m_pNotify == nullptr) return;
  const std::weak_ptr<char> life = Life();
  for (const CallUserInfo& callee : callees) {
    // The listener is called once per callee and may end the meeting in any of those calls. The
    // test must therefore precede each use of a member in the next round.
    if (life.expired()) return;
    RoomUserInfo user;
    // Callees who are not in the room under their virtual user id are skipped, because the
    // nickname and kind are taken from the room user.
    if (m_Context.users == nullptr || !m_Context.users->GetUser(callee.dwVirtualUserID, user)) continue;
    CallUserInfo call;
    call.dwCallID = 0;
    call.strNickName = user.strNickName;
    call.bKind = user.bSex;
    call.strNumber = callee.strNumber;
    call.nStatus = callee.nStatus;
    // Status 801 gives 2, while 802 and 804 give 0. The rest, such as 800 or 803, give 1. For 800
    // and 801 this agrees with OnCallStateNotify, and the two should be changed together.
    call.bOperateStatus = callee.nStatus == 801 ? 2 : (callee.nStatus == 802 || callee.nStatus == 804) ? 0 : 1;
    // The call list takes the entry before the listener is called, so a listener that queries the
    // list finds it there.
    if (m_pCalls != nullptr) m_pCalls->CoverCallUser(call);
    m_pNotify->OnCallListReq(call);
  }
}

// The H323 events do not touch the call list, unlike their counterparts above. A listener that
// needs the state of such calls has to keep it itself.
void LiveConfMainAction::OnH323CallReq(uint32_t result, std::list<CallUserInfo>& callees) {
  if (m_pNotify) m_pNotify->OnH323CallReq(result, callees);
}
void LiveConfMainAction::OnH323HangupReq(uint32_t reason, CallUserInfo& callee) {
  if (m_pNotify) m_pNotify->OnH323HangupReq(reason, callee);
}
void LiveConfMainAction::OnH323CallStateNotify(uint32_t state, int value, const std::string& number) {
  if (m_pNotify) m_pNotify->OnH323CallStateNotify(state, value, number);
}

}  // namespace meetingcore
