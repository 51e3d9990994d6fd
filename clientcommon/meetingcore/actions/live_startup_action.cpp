#include "clientcommon/meetingcore/actions/live_actions.h"

#include <string>
#include <utility>

#include "clientcommon/meetingcore/actions/action_steps.h"
#include "clientcommon/meetingcore/actions/conf_main_action.h"
#include "clientcommon/meetingcore/actions/live_action_helpers.h"
#include "clientcommon/meetingcore/actions/login_front_action.h"
#include "clientcommon/meetingcore/bus/desktop_log.h"
#include "clientcommon/meetingcore/container/conf_data_container.h"
#include "clientcommon/meetingcore/room/meeting_room_adapters.h"
#include "clientcommon/meetingcore/state/conf_states.h"
#include "clientcommon/meetingcore/users/user_manager.h"

namespace meetingcore {

using namespace live;

// start-up (5)

LiveStartupRoomAction::LiveStartupRoomAction(ConfStateController& controller, const LiveActionContext& context)
    : CStartupRoomAction(controller),
      m_Context(context),
      m_Timer(context.data->GetBus(), [this] { OnReplyTimeout(); }) {}

LiveStartupRoomAction::~LiveStartupRoomAction() {
  m_Registration.Reset();
}

void LiveStartupRoomAction::Report(int result) {
  m_Timer.Cancel();
  if (m_pSink) m_pSink->OnActionResult(result);
}

bool LiveStartupRoomAction::Excute() {
  if (!m_pSink) return false;
  return m_bSelectedRoom ? LoginFrontRoom() : CreateLoginSession();
}

void LiveStartupRoomAction::ExitStartupMeetingRoom() {
  Cancel();
  CStartupRoomAction::ExitStartupMeetingRoom();
}

void LiveStartupRoomAction::Cancel() {
  m_Context.data->ExitRoom();
  Done();
}

void LiveStartupRoomAction::Done() {
  m_Timer.Cancel();
  m_pComponentHandler.reset();
  m_Registration.Reset();
}

void LiveStartupRoomAction::NewComponentHandler() {
  m_pComponentHandler = std::make_unique<CommonMsgHandler>(this, m_Context.data->GetBus());
}

bool LiveStartupRoomAction::CreateLoginSession() {
  if (!m_pSink) return false;
  CConfDataContainer* data = m_Context.data;
  m_pComponentHandler.reset();
  m_Registration.Attach(m_pProcessor);
  const uint16_t id = OpenLoginSession(data);
  if (id == 0) {
    m_Registration.Reset();
    OnSessionCreateFailed(0);
    return false;
  }
  if (m_pProcessor) m_pProcessor->SetSessionID(id);
  m_pSink->OnState(2);
  return true;
}

void LiveStartupRoomAction::OnSessionCreated(uint16_t session) {
  CConfDataContainer* data = m_Context.data;
  if (session != 0 && session == data->GetMainSessionID()) {
    data->GetStepResultCollect().StepComplete(STEP_MEETING_CONNECT, 0);
    if (m_pSink) m_pSink->OnState(3);
    LoginMeetingRoom(data->CurrentRoom().dwShortNumber);
  }
  if (session != 0 && session == data->GetLoginSessionID() && !m_bSelectedRoom) {
    data->GetStepResultCollect().StepComplete(STEP_FRONT_CONNECT, 0);
    LoginFrontUser();
  }
}

bool LiveStartupRoomAction::LoginFrontUser() {
  WriteFrontUserLogin(m_Context.data);
  m_Timer.Arm(m_Context.reply_timeout_ms);
  return true;
}

void LiveStartupRoomAction::OnFrontUserLoginRep(int result, LocalDoMainInfo& info) {
  if (m_bSelectedRoom) return;
  m_Timer.Cancel();
  if (result == 0 && info.dwLocalUserID == 0) result = -1;  // no identity to enter with
  CConfDataContainer* data = m_Context.data;
  if (result != 0) {
    data->ExitRoom();
    Report(result);
    return;
  }
  data->SetFrontIdentity(info.dwLocalUserID, info.strLocalNodeID);
  if (data->CurrentRoom().strRoomNodeID.empty()) data->CurrentRoom().strRoomNodeID = info.strLocalNodeID;
  LoginFrontRoom();
}

bool LiveStartupRoomAction::LoginFrontRoom() {
  CConfDataContainer* data = m_Context.data;
  const uint16_t login = data->GetLoginSessionID();
  if (login == 0) {
    if (m_pSink) m_pSink->OnSessionClosed();
    return false;
  }
  m_Registration.Attach(m_pProcessor);
  if (m_pProcessor) m_pProcessor->SetSessionID(login);
  RoomInfo& room = data->CurrentRoom();
  const ClientConfig config = ReadClient(data);
  PreSelectConfig preselect;
  if (data->GetConfConfig() != nullptr) data->GetConfConfig()->ReadPreSelectConfig(&preselect);
  data->GetMsgWriter().SetSessionID(login);
  data->GetMsgWriter().WriteFrontRoomLoginReq(room.strRoomNodeID.c_str(), room.dwRoomID, config.wRoomAppID,
                                              preselect.strPreSelect.c_str());
  m_Timer.Arm(m_Context.reply_timeout_ms);
  return true;
}

void LiveStartupRoomAction::OnFrontRoomLoginRep(int result, RoomInfo& reply) {
  m_Timer.Cancel();
  CConfDataContainer* data = m_Context.data;
  RoomInfo& room = data->CurrentRoom();
  if (result == 0 && !reply.lsService.empty()) {
    room.dwRoomID = reply.dwRoomID;
    room.dwRealRoomID = reply.dwRealRoomID;
    if (!reply.strRoomNodeID.empty()) room.strRoomNodeID = reply.strRoomNodeID;
    room.nVerifyMode = reply.nVerifyMode;
    room.bUserRight = reply.bUserRight;
    room.dwRoomUserID = reply.dwRoomUserID;
    room.strToken = reply.strToken;
    room.strRoomSrvNodeID = reply.strRoomSrvNodeID;
    room.lsService = reply.lsService;
    NetworkParam network;
    data->GetLoginNetworkParamFromCache(&network);
    data->ApplyNetParam(network);
    data->CloseLoginSession();
    CreateMainSession();
    return;
  }
  if (result == 0) result = 8454;  // admitted, but to no server
  data->GetMsgWriter().SetSessionID(data->GetLoginSessionID());
  data->GetMsgWriter().WriteFrontRoomLoginOutReq(room.strRoomNodeID.c_str(), room.dwRoomID);
  data->ExitRoom();
  Report(result);
}

bool LiveStartupRoomAction::CreateMainSession() {
  CConfDataContainer* data = m_Context.data;
  RoomInfo& room = data->CurrentRoom();
  if (room.lsService.empty()) {
    DESKTOP_LOG("CStartupRoomAction::CreateMainSession Fail.\n");
    OnSessionCreateFailed(0);
    return false;
  }
  m_Registration.Attach(m_pProcessor);
  std::string link;
  for (const RoomService& service : room.lsService) {
    link += service.strSrvAddr;
    if (link.empty() || link.back() != ';') link += ';';
  }
  uint16_t app = room.wRoomAppID;
  if (app == 0) app = ReadClient(data).wRoomAppID;  // a room not taken from the list carries none
  data->GetStepResultCollect().StepStart(STEP_MEETING_CONNECT);
  const uint16_t id = OpenSession(data, link, app);
  if (id == 0) {
    DESKTOP_LOG("CStartupRoomAction::CreateMainSession Fail 2.\n");
    m_Registration.Reset();
    OnSessionCreateFailed(0);
    return false;
  }
  data->SetMainSessionID(id);
  if (m_pProcessor) m_pProcessor->SetSessionID(id);
  m_Registration.Attach(m_pProcessor);
  if (m_pSink) m_pSink->OnState(2);
  return true;
}

bool LiveStartupRoomAction::LoginMeetingRoom(uint32_t short_number) {
  CConfDataContainer* data = m_Context.data;
  const RoomInfo& room = data->CurrentRoom();
  const ClientConfig config = ReadClient(data);
  LoginParam login;
  data->GetLoginInfoFromCache(&login);
  SysParam sys;
  if (data->GetConfConfig() != nullptr) data->GetConfConfig()->ReadSysParam(sys);
  RoomLoginRequest request;
  request.nClientType = config.ClientType;
  request.nTerminalType = config.TerminalType;
  request.strRoomSrvNodeID = room.strRoomSrvNodeID;
  request.dwRoomID = room.dwRoomID;
  request.dwUserID = room.dwRoomUserID;
  request.dwShortNumber = short_number;
  request.strUserName = login.bLoginWithUnRegister ? login.strLastNickName : login.strLastUserName;
  request.bUserType = login.bLoginWithUnRegister ? 0 : 1;
  request.strToken = room.strToken;
  request.nVerifyMode = room.nVerifyMode;
  request.strRoomPassword = login.strRoomPassword;
  request.nLanCode = sys.wLanguage;
  request.capability = config.ClientCapa;
  data->GetMsgWriter().SetSessionID(data->GetMainSessionID());
  data->GetMsgWriter().WriteLoginReq(request);
  m_Timer.Arm(m_Context.reply_timeout_ms);
  return true;
}

void LiveStartupRoomAction::OnRoomLockedWaiting() {
  // The chair decides when: waiting in a locked room is not a silent server.
  m_Timer.Cancel();
  if (m_pSink) m_pSink->OnState(4);
}

RoomUserInfo LiveStartupRoomAction::BuildLocalUser(const RoomUserInfo& reply, bool from_group) {
  CConfDataContainer* data = m_Context.data;
  const ClientConfig config = ReadClient(data);
  LoginParam login;
  data->GetLoginInfoFromCache(&login);
  RoomUserInfo user;
  user.dwUserID = data->CurrentRoom().dwRoomUserID;
  user.dwShortNumber = reply.dwShortNumber;
  user.nSeatList = reply.nSeatList;
  user.bUserRight = reply.bUserRight;
  user.bUserLevel = reply.bUserLevel;
  user.bSex = reply.bSex;
  user.bCallRight = reply.bCallRight;
  user.dwBuyServer = reply.dwBuyServer;
  user.bVNCAudioID = from_group ? 0 : reply.bVNCAudioID;
  user.strUserIP = reply.strUserIP;
  user.strDeptID = reply.strDeptID;
  user.strNodeID = reply.strNodeID;
  user.strTel = reply.strTel;
  user.strMobile = reply.strMobile;
  user.strEMail = reply.strEMail;
  user.strNickName = reply.strNickName;
  user.TerminalType = config.TerminalType;
  user.bUserState = 0;
  if (login.bLoginWithUnRegister) {
    user.bUserType = 0;
    user.strUserName = from_group ? login.strLastUserName : reply.strNickName;
  } else {
    user.bUserType = 1;
    user.strUserName = login.strLastUserName;
  }
  user.bEnableChat = 1;
  user.bEnableWaterMark = 1;
  user.audioChannel = AudioChannel{};
  user.audioChannel.nOperation = 1;
  return user;
}

void LiveStartupRoomAction::OnLoginRep(int result, std::list<DeptNodeInfo>& nodes, std::list<DeptNodeInfo>& depts,
                                       RoomInfo& reply, RoomConfig& config, RoomUserInfo& self, VideoParam& video,
                                       RoomSrvInfo& servers) {
  m_Timer.Cancel();
  if (result != 0) {
    OnLoginFailed(result);
    return;
  }
  CConfDataContainer* data = m_Context.data;
  m_nMediaLoginResult = 0;
  m_nFileLoginResult = 0;
  RoomInfo& room = data->CurrentRoom();
  CopyCommonRoomFields(room, reply);
  room.dwCompanyID = reply.dwCompanyID;
  room.bH323VideoMode = reply.bH323VideoMode;
  room.bH323VideoNum = reply.bH323VideoNum;
  if (data->RoomList().empty()) data->AddRoomListInfo({room});
  const ClientConfig client = ReadClient(data);
  if (client.bCameraVerticalMode && config.dwVideoHeight < config.dwVideoWidth)
    std::swap(config.dwVideoHeight, config.dwVideoWidth);
  data->CurrentRoomConfig() = config;
  if (IConfConfig* conf = data->GetConfConfig()) {
    conf->ResetClientRoomConfig();
    conf->AdjustByRoomConfig(config);
  }
  data->CurrentServers() = ToMeetingRoomServers(servers);
  RoomUserInfo local = BuildLocalUser(self, false);
  RegisterLocalUser(m_Context.users, m_pProcessor, nodes, depts, local);
  if (m_pSink) m_pSink->OnState(5);
  m_nLoginModuleCount = 0;
  InitRoomComponent();
  // The room's video parameters, always in the room's own mode (3).
  video.videoModal = 3;
  data->RoomVideoParam() = video;
  const ClientConfig adjusted = ReadClient(data);
  data->GetStepResultCollect().StepStart(STEP_LOCAL_AUDIO);
  if (adjusted.config.bEnableAudio) {
    if (m_pSink) m_pSink->OnState(6);
    data->UpdateAudioDevice();
    local.audioChannel.bHasAudio = data->GetAudioDevice() != nullptr ? 1 : 0;
    if (local.audioChannel.bHasAudio) data->StartAudioCapture();
    data->StartAudioPlayer();
    data->UpdateAudioDeviceParam();
  }
  data->GetStepResultCollect().StepComplete(STEP_LOCAL_AUDIO, 0);
  data->GetStepResultCollect().StepStart(STEP_LOCAL_VIDEO);
  if (adjusted.config.bEnableVideo) {
    if (m_pSink) m_pSink->OnState(7);
    for (int i = 0; data->GetVideoDevice(0) != nullptr && i < data->GetVideoDevCount(); ++i) {
      VideoChannel channel;
      channel.nOperation = 1;
      channel.bID = static_cast<uint8_t>(i);
      channel.nCapDevIndex = i;  // the camera the channel captures from
      channel.bHasVideo = data->SetVideoDeviceParam(i) ? 1 : 0;
      local.vclMgr.AddChannel(channel);
    }
  }
  data->GetStepResultCollect().StepComplete(STEP_LOCAL_VIDEO, 0);
  if (m_pSink) m_pSink->OnState(8);
  PublishLocalMedia(m_Context.users, local);
  OnInitCompleteNotifyServer();
}

bool LiveStartupRoomAction::InitRoomComponent() {
  CConfDataContainer* data = m_Context.data;
  if (!data->CreateComponent()) return false;
  NewComponentHandler();
  WBASE_NOTIFY notify{};
  m_pComponentHandler->GetAVMPNotify(&notify);
  data->GetStepResultCollect().StepStart(STEP_MEDIA);
  if (data->LoginMediaAVMP(&notify)) {
    ++m_nLoginModuleCount;
  } else {
    data->GetStepResultCollect().StepComplete(STEP_MEDIA, -1);
  }
  data->GetStepResultCollect().StepStart(STEP_FILE_MGR);
  if (data->InitFileComponent()) {
    ++m_nLoginModuleCount;
  } else {
    data->GetStepResultCollect().StepComplete(STEP_FILE_MGR, -1);
  }
  data->InitWBComponent();
  if (m_nLoginModuleCount > 0) m_Timer.Arm(m_Context.reply_timeout_ms);
  return true;
}

void LiveStartupRoomAction::OnAVMPLoginResult(int result) {
  if (m_nLoginModuleCount <= 0) return;  // not waiting for it
  CConfDataContainer* data = m_Context.data;
  data->GetStepResultCollect().StepComplete(STEP_MEDIA, result);
  --m_nLoginModuleCount;
  DESKTOP_LOG("CStartupRoomAction::OnAVMPLoginResult Result:%d, LoginModuleCount:%d.\n", result,
              m_nLoginModuleCount);
  SettleMediaLogin(data, result);
  m_nMediaLoginResult = result;
  OnInitCompleteNotifyServer();
}

void LiveStartupRoomAction::OnFileServerLoginResult(int result) {
  if (m_nLoginModuleCount <= 0) return;
  CConfDataContainer* data = m_Context.data;
  data->GetStepResultCollect().StepComplete(STEP_FILE_MGR, result);
  --m_nLoginModuleCount;
  DESKTOP_LOG("CStartupRoomAction::OnFileServerLoginResult Result:%d, LoginModuleCount:%d.\n", result,
              m_nLoginModuleCount);
  if (result != 0 && data->GetFileManager() != nullptr) data->GetFileManager()->Logout();
  m_nFileLoginResult = result;
  OnInitCompleteNotifyServer();
}

void LiveStartupRoomAction::OnInitCompleteNotifyServer() {
  if (m_nLoginModuleCount != 0 || m_Context.data->GetMainSessionID() == 0 || !m_pSink) return;
  DESKTOP_LOG("Finished to startup room.\n");
  Report(m_nMediaLoginResult != 0 || m_nFileLoginResult != 0 ? kInRoomWithoutMedia : 0);
}

void LiveStartupRoomAction::OnLoginFailed(int result) {
  CConfDataContainer* data = m_Context.data;
  m_Timer.Cancel();
  data->CloseMainSession();
  if (result == 8457) {
    if (m_pSink) m_pSink->InputRoomPassword();
    return;
  }
  LoginParam login;
  data->GetLoginInfoFromCache(&login);
  login.strRoomPassword.clear();
  data->SetLoginInfoToCache(login);
  if (data->GetLoginSessionID() != 0) {
    data->GetMsgWriter().SetSessionID(data->GetLoginSessionID());
    data->GetMsgWriter().WriteFrontRoomLoginOutReq(data->CurrentRoom().strRoomNodeID.c_str(),
                                                   data->CurrentRoom().dwRoomID);
    data->CloseLoginSession();
  }
  Report(result);
}

void LiveStartupRoomAction::OnSessionClosed(uint16_t session) {
  if (!m_pProcessor || session != m_pProcessor->GetSessionID()) return;
  m_Timer.Cancel();
  m_Registration.Reset();
  m_Context.data->ExitRoom();
  if (m_pSink) m_pSink->OnSessionClosed();
}

void LiveStartupRoomAction::OnSessionCreateFailed(uint16_t session) {
  CConfDataContainer* data = m_Context.data;
  m_Timer.Cancel();
  const bool login = session != 0 && session == data->GetLoginSessionID();
  data->GetStepResultCollect().StepComplete(login ? STEP_FRONT_CONNECT : STEP_MEETING_CONNECT, -1);
  data->ExitRoom();
  if (m_pSink) m_pSink->OnSessionCreateFailed();
}

void LiveStartupRoomAction::OnUserEnter(std::vector<RoomUserInfo>& list) {
  MergeArrivals(m_Context.users, list);
}

void LiveStartupRoomAction::OnUserAudioState(uint32_t user, uint8_t, uint8_t state) {
  MergeAudioState(m_Context.users, user, state);
}

void LiveStartupRoomAction::OnUserAVInfoState(uint32_t user, int8_t hasAudio, int8_t hasVideo, int8_t hasDefDevice,
                                              AudioChannel& audio, int defVideoDevId,
                                              std::map<uint32_t, VideoChannel>& videos) {
  MergeAVInfo(m_Context.users, user, hasAudio, hasVideo, hasDefDevice, audio, defVideoDevId, videos);
}

void LiveStartupRoomAction::OnUserVideoState(uint32_t user, std::map<uint32_t, VideoChannel>& videos) {
  MergeVideoState(m_Context.users, user, videos);
}

void LiveStartupRoomAction::OnUserEnterGroupRoomRep(uint32_t, const GroupRoomInfo& room, uint8_t) {
  m_bGroupEntered = 1;
  m_dwGroupRoomID = room.dwRoomID;
  m_Context.data->UpdateGroupRoomInfo(room);
}

void LiveStartupRoomAction::OnReplyTimeout() {
  CConfDataContainer* data = m_Context.data;
  if (m_nLoginModuleCount > 0) {
    // A component never answered its login: the room is usable without it.
    DESKTOP_LOG("component login: no result.\n");
    m_nLoginModuleCount = 0;
    if (m_nMediaLoginResult == 0) m_nMediaLoginResult = kReplyTimedOut;
    OnInitCompleteNotifyServer();
    return;
  }
  DESKTOP_LOG("room start-up: no reply.\n");
  if (data->GetMainSessionID() != 0) {
    OnLoginFailed(kReplyTimedOut);
    return;
  }
  data->ExitRoom();
  Report(kReplyTimedOut);
}

}  // namespace meetingcore
