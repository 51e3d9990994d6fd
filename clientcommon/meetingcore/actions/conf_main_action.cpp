// The main-room action: its life cycle, the room session's events and the
// user events.
#include "clientcommon/meetingcore/actions/conf_main_action.h"
#include "clientcommon/meetingcore/actions/live_action_helpers.h"

#include <utility>

#include "clientcommon/meetingcore/bus/desktop_log.h"
#include "clientcommon/meetingcore/calls/call_user_manager.h"
#include "clientcommon/meetingcore/container/conf_data_container.h"
#include "clientcommon/meetingcore/record/conf_recorder.h"
#include "clientcommon/meetingcore/users/user_manager.h"

namespace meetingcore {

// The container's engines, as the main room uses them.
class LiveConfMainAction::ContainerMedia : public IConfMainMedia {
 public:
  explicit ContainerMedia(CConfDataContainer* data) : m_pData(data) {}
  bool HasMediaTransport() override { return m_pData->GetMultiAVMP() != nullptr; }
  void StartRecvUserAudio(uint32_t user) override { m_pData->StartRecvUserAudio(user); }
  void StopRecvUserAudio(uint32_t user) override { m_pData->StopRecvUserAudio(user); }
  void AddEnergyUser(const RoomUserInfo& user) override {
    if (m_pData->GetAudioEnergy() != nullptr)
      m_pData->GetAudioEnergy()->AddUser({user.dwUserID, user.audioChannel.dwSourceID});
  }
  void RemoveEnergyUser(uint32_t user) override {
    if (m_pData->GetAudioEnergy() != nullptr) m_pData->GetAudioEnergy()->RemoveUser(user);
  }
  void UpdateWBAccessMode() override { m_pData->UpdateWBAccessMode(); }
  IAudioDevice* GetAudioDevice() override { return m_pData->GetAudioDevice(); }
  IVideoDevice* GetVideoDevice(int media) override { return m_pData->GetVideoDevice(media); }
  int GetVideoDevCount() override { return m_pData->GetVideoDevCount(); }
  bool ApplyAudioParam(AudioParam& param, uint32_t source) override { return m_pData->ApplyAudioParam(param, source); }
  bool ApplyRemoteVideoParam(VideoParam& param, uint32_t source) override {
    return m_pData->ApplyRemoteVideoParam(param, source);
  }
  bool ApplyCameraParam(const CameraParam& param, int media) override {
    return m_pData->ApplyCameraParem(param, media);
  }
  bool ApplyNetParam(const NetworkParam& param) override { return m_pData->ApplyNetParam(param); }

 private:
  CConfDataContainer* m_pData;
};

LiveConfMainAction::LiveConfMainAction(const LiveActionContext& context)
    : m_Context(context),
      m_pContainerMedia(std::make_unique<ContainerMedia>(context.data)),
      m_pMedia(m_pContainerMedia.get()) {
  m_pCalls = context.data->GetCallUserManager();
  m_pRecorder = context.data->GetConfRecorder();
}

LiveConfMainAction::~LiveConfMainAction() { Done(); }

void LiveConfMainAction::SetMedia(IConfMainMedia* media) { m_pMedia = media ? media : m_pContainerMedia.get(); }

ClientConfig LiveConfMainAction::ReadClient() {
  ClientConfig config;
  if (m_Context.data->GetConfConfig() != nullptr) m_Context.data->GetConfConfig()->ReadClientConfig(config);
  return config;
}

bool LiveConfMainAction::MixedAudioMode() {
  const int mode = ReadClient().ClientCapa.nClientMode;
  return mode == 2 || mode == 3;
}

CConfMsgProcessor& LiveConfMainAction::Writer() { return m_Context.data->GetMsgWriter(); }

RoomInfo& LiveConfMainAction::CurrentRoom() { return m_Context.data->CurrentRoom(); }

bool LiveConfMainAction::IsLocal(uint32_t user) {
  return m_Context.users != nullptr && user == m_Context.users->GetLocalUserID();
}

template <class Change>
bool LiveConfMainAction::ChangeUser(uint32_t user, Change change) {
  RoomUserInfo record;
  if (m_Context.users == nullptr || !m_Context.users->GetUser(user, record)) return false;
  change(record);
  m_Context.users->ModifyUser(user, record);
  return true;
}

// ================================================================ life cycle

bool LiveConfMainAction::Excute() {
  DESKTOP_LOG("enter CConfMainAction::Excute.\n");
  if (m_pNotify == nullptr) return false;
  if (m_pProcessor != nullptr) {
    m_pProcessor->SetConfEventCallback(this);
    m_pProcessor->SetSessionID(m_Context.data->GetMainSessionID());
  }
  if (!m_pMsgHandler) m_pMsgHandler = std::make_unique<CommonMsgHandler>(this, m_Context.data->GetBus());
  Writer().WriteInitComplete();
  IUserManager* users = m_Context.users;
  if (users != nullptr && !users->IsHaveDeptList()) {
    // In a group room the department list is the main room's; ask only
    // when neither has it.
    IUserManager* main_users = m_Context.main_room_users;
    const bool main_has = main_users != nullptr && main_users->IsHaveDeptList();
    if (!m_Context.data->IsInGroupRoom() || !main_has) Writer().WriteQueryDeptList();
  }
  RoomUserInfo local;
  if (users != nullptr && users->GetLocalUser(local)) {
    // The recorder hears from media threads who "we" are.
    m_Context.data->Services().SetLocalUserID(local.dwUserID);
    local.nDefVideoDevID = 0;
    users->ModifyUser(local.dwUserID, local);
    if (local.audioChannel.bHasAudio || local.vclMgr.GetChannelCount() > 0)
      Writer().WriteUserAvInfo(local.dwUserID, local.audioChannel, 0, local.vclMgr.GetChannelMap());
  }
  HearOpenMicrophones();
  ReplayRoomSettings();
  DESKTOP_LOG("CConfMainAction::Excute success.\n");
  return true;
}

// The room's user list arrives while the room is still being entered,
// before this action listens: microphones already open then (or opened
// meanwhile) are heard from now on. A user heard already keeps its source.
void LiveConfMainAction::HearOpenMicrophones() {
  IUserManager* users = m_Context.users;
  if (users == nullptr || !m_pMedia->HasMediaTransport() || MixedAudioMode()) return;
  std::vector<RoomUserInfo> listed;
  users->GetUserList(listed, 0);  // online, outside group rooms, not the local user
  for (const RoomUserInfo& user : listed) {
    if (AudioOpen(user) && user.audioChannel.dwSourceID == 0) m_pMedia->StartRecvUserAudio(user.dwUserID);
  }
}

void LiveConfMainAction::ReplayRoomSettings() {
  // A copy: the user interface may leave the meeting on any of these.
  const RoomInfo room = m_Context.data->CurrentRoom();
  MainRoomConfStateCallback* notify = m_pNotify;
  const std::weak_ptr<char> life = Life();
  auto tell = [&](void (IConfMainNotify::*slot)(int8_t), int8_t value) {
    if (!life.expired()) (notify->*slot)(value);
  };
  if (room.bRoomLock) notify->OnSetRoomLock(room.bRoomLock);
  if (!room.bEnableChat) tell(&IConfMainNotify::OnRoomEnableChat, 0);
  if (!room.bEnableP2PChat) tell(&IConfMainNotify::OnRoomEnableP2PChat, 0);
  if (!room.bEnablePubChat) tell(&IConfMainNotify::OnRoomEnablePubChat, 0);
  tell(&IConfMainNotify::OnRoomEnableSendFile, static_cast<int8_t>(room.bEnableSendFile));
  tell(&IConfMainNotify::OnRoomEnableSaveWB, static_cast<int8_t>(room.bEnableSaveWB));
  tell(&IConfMainNotify::OnRoomReservePresenterVideo, static_cast<int8_t>(room.bReservePresenterVideo));
}

void LiveConfMainAction::Cancel() {
  m_Context.data->ExitRoom();
  Done();
}

void LiveConfMainAction::Done() {
  if (m_pProcessor != nullptr && m_pProcessor->GetConfEventCallback() == this)
    m_pProcessor->SetConfEventCallback(nullptr);
  m_pMsgHandler.reset();
  m_PrivateTalks.clear();
  m_pLife = std::make_shared<char>(0);
}

// ================================================================ session events

void LiveConfMainAction::OnSessionReconnecting(uint16_t session) {
  if (m_pNotify && m_pProcessor && session == m_pProcessor->GetSessionID()) m_pNotify->OnSessionReconnecting(session);
}

void LiveConfMainAction::OnSessionReconnected(uint16_t session) {
  if (m_pNotify && m_pProcessor && session == m_pProcessor->GetSessionID()) m_pNotify->OnSessionReconnected(session);
}

void LiveConfMainAction::OnSessionClosed(uint16_t session) {
  if (m_pNotify && m_pProcessor && session == m_pProcessor->GetSessionID()) m_pNotify->OnSessionClosed(session);
}

void LiveConfMainAction::OnTimer(uint32_t timerId) { m_Context.data->OnTimer(timerId); }

// ================================================================ file list

void LiveConfMainAction::OnAddFile(const WFILELISTITEM* item) {
  if (m_pNotify) m_pNotify->OnAddFile(item);
}
void LiveConfMainAction::OnDelFile(const _GUID* id) {
  if (m_pNotify) m_pNotify->OnDelFile(id);
}
void LiveConfMainAction::OnAddDir(const WFILELISTITEM* item) {
  if (m_pNotify) m_pNotify->OnAddDir(item);
}
void LiveConfMainAction::OnDelDir(const _GUID* id) {
  if (m_pNotify) m_pNotify->OnDelDir(id);
}
void LiveConfMainAction::OnRenameRep(const _GUID& id, const wchar_t* name, uint16_t result) {
  if (m_pNotify) m_pNotify->OnRenameRep(id, name, result);
}
void LiveConfMainAction::OnMoveFileRep(const _GUID& id, const _GUID& parent, uint16_t result) {
  if (m_pNotify) m_pNotify->OnMoveFileRep(id, parent, result);
}

// ================================================================ user events

void LiveConfMainAction::OnQueryDeptListRep(std::list<DeptNodeInfo>& depts, int8_t last) {
  if (m_Context.users) m_Context.users->SetDeptList(depts, last);
}

void LiveConfMainAction::OnUserEnter(std::vector<RoomUserInfo>& list) {
  IUserManager* users = m_Context.users;
  if (users == nullptr) return;
  DESKTOP_LOG("OnUserEnter:(%d)(%d).\n", static_cast<int>(list.size()), static_cast<int>(users->GetUserCount()));
  const bool mixed = MixedAudioMode();
  const std::weak_ptr<char> life = Life();
  for (RoomUserInfo& arrival : list) {
    // The local user's record is this client's own: an entry under its id
    // would rename it and take its rights (the chair's among them), which
    // the room changes through its own notices.
    if (IsLocal(arrival.dwUserID)) {
      DESKTOP_LOG("OnUserEnter: an entry carries the local user's id %u; ignored.\n", arrival.dwUserID);
      continue;
    }
    RoomUserInfo record;
    const bool known = users->GetUser(arrival.dwUserID, record);
    if (known) {
      users->ModifyUser(arrival.dwUserID, arrival);
    } else {
      users->AddUser(arrival);
    }
    users->GetUser(arrival.dwUserID, record);
    if (AudioOpen(arrival) && m_pMedia->HasMediaTransport() && !mixed && !IsLocal(arrival.dwUserID)) {
      m_pMedia->StartRecvUserAudio(arrival.dwUserID);
      users->GetUser(arrival.dwUserID, record);
    }
    if (known) {
      if (m_pNotify) m_pNotify->OnUserOnline(record);
    } else {
      if (m_pNotify) m_pNotify->OnUserEnter(record);
      if (life.expired()) return;
      // The bound user's data state is the local user's, told or not.
      if (users->GetBindUserID() == arrival.dwUserID) OnUserDataState(arrival.dwUserID, arrival.bDataState);
    }
    if (life.expired()) return;
  }
}

void LiveConfMainAction::OnUserLeave(uint32_t user) {
  IUserManager* users = m_Context.users;
  if (users == nullptr) return;
  DESKTOP_LOG("OnUserLeave:%u; (%d).\n", user, static_cast<int>(users->GetUserCount()));
  RoomUserInfo record;
  const bool known = users->GetUser(user, record);
  // Somebody who is not in the room cannot leave it: a repeated notice (or
  // one for a stranger) would tell the window of a departure twice.
  if (!known || record.bUserState == RoomUserInfo::kOffline) {
    DESKTOP_LOG("OnUserLeave: user %u is not in the room; notice ignored.\n", user);
    return;
  }
  if (AudioOpen(record) && m_pMedia->HasMediaTransport()) m_pMedia->StopRecvUserAudio(user);
  users->UserOffline(user);
  if (m_pNotify) m_pNotify->OnUserLeave(user);
  // A registered user stays listed as offline; a guest disappears.
  if (record.bUserType != 1) users->RemoveUser(user);
}

void LiveConfMainAction::OnUserKicked(uint32_t kicker, uint32_t user) {
  // A notice that names somebody else is not this client's removal (that
  // person's leaving is told on its own); one that names nobody is taken
  // as this client's, as before.
  if (user != 0 && !IsLocal(user)) {
    DESKTOP_LOG("OnUserKicked: user %u removed by %u, not the local user; ignored.\n", user, kicker);
    return;
  }
  RoomUserInfo record;
  if (m_Context.users == nullptr || !m_Context.users->GetUser(kicker, record)) return;
  m_Context.data->CloseMainSession();
  m_Context.data->CloseLoginSession();
  if (m_pNotify) m_pNotify->OnUserKicked(kicker);
}

void LiveConfMainAction::OnUserAVInfoState(uint32_t user, int8_t hasAudio, int8_t hasVideo, int8_t hasDefDevice,
                                           AudioChannel& audio, int defVideoDevId,
                                           std::map<uint32_t, VideoChannel>& videos) {
  RoomUserInfo record;
  if (m_Context.users == nullptr || !m_Context.users->GetUser(user, record)) return;
  if (hasAudio) {
    DESKTOP_LOG("CConfMainAction::OnUserAVInfoState,UserID = %d,HasAudio = %d,Operation = %d,MediaID = %d.\n",
                static_cast<int>(user), static_cast<int>(audio.bHasAudio), audio.nOperation,
                static_cast<int>(audio.bID));
    const bool remote_open = !IsLocal(user) && AudioOpen(record);
    if (remote_open && (audio.nOperation == 1 || audio.nOperation == 3)) m_pMedia->StopRecvUserAudio(user);
    // A replaced channel: the room hears that the old one stopped.
    if (remote_open && audio.nOperation == 1) Writer().WriteUserAudioState(user, record.audioChannel.bID, 0);
  }
  live::ApplyAVInfo(record, hasAudio, hasVideo, hasDefDevice, audio, defVideoDevId, videos);
  m_Context.users->ModifyUser(user, record);
  if (m_pNotify) m_pNotify->OnUserAVInfoState(user);
}

void LiveConfMainAction::OnUserAudioState(uint32_t user, uint8_t audioId, uint8_t state) {
  IUserManager* users = m_Context.users;
  RoomUserInfo record;
  if (users == nullptr || !users->GetUser(user, record)) return;
  DESKTOP_LOG("OnUserAudioState,UserID = %d,HasAudio = %d,MediaID = %d,State = %d.\n", static_cast<int>(user),
              static_cast<int>(record.audioChannel.bHasAudio), static_cast<int>(audioId), static_cast<int>(state));
  const uint8_t old_state = record.audioChannel.bState;
  record.audioChannel.bState = state;
  users->ModifyUser(user, record);
  RoomUserInfo local;
  const bool in_private_talk = users->GetLocalUser(local) && local.bPrivateTalkState == 2;
  // While the local user talks privately, reception follows the talk.
  if (!in_private_talk) {
    DESKTOP_LOG("OnUserAudioState,UserID = %d,bPrivateTalkState is not Done.\n", static_cast<int>(user));
    if (IsLocal(user)) {
      if (state == 2) {
        users->GetUser(user, record);
        m_pMedia->AddEnergyUser(record);
      } else {
        m_pMedia->RemoveEnergyUser(user);
      }
      if (m_pRecorder != nullptr) {
        if (state == 2) {
          m_pRecorder->OnRecvMedia(user, 1, 0, true, 0);
        } else if (old_state == 2) {
          m_pRecorder->OnRecvMedia(user, 1, 0, false, 0);
        }
      }
    } else if (!MixedAudioMode()) {
      DESKTOP_LOG("OnUserAudioState,!bMixMode.\n");
      if (state == 2) {
        DESKTOP_LOG("OnUserAudioState,bAudioState == STATE_DONE.\n");
        m_pMedia->StartRecvUserAudio(user);
      } else if (old_state == 2) {
        DESKTOP_LOG("OnUserAudioState,bAudioState != STATE_DONE.\n");
        m_pMedia->StopRecvUserAudio(user);
      }
    }
  }
  if (m_pNotify) m_pNotify->OnUserAudioState(user, audioId, state);
}

void LiveConfMainAction::OnUserDataState(uint32_t user, uint8_t state) {
  IUserManager* users = m_Context.users;
  if (users == nullptr) return;
  RoomUserInfo local;
  if (users->GetLocalUser(local) && local.TerminalType == 6 && user == users->GetBindUserID()) user = local.dwUserID;
  RoomUserInfo record, holder;
  if (!users->GetUser(user, record)) return;
  // One participant holds the data right. The room tells only the new
  // holder, so the one who held it until now loses it here, and is told
  // first: otherwise two presenters show, and the old one's share and
  // whiteboard access would outlive the right.
  if (state == RoomUserInfo::kDataPresenter && users->GetDataUser(holder) && holder.dwUserID != user &&
      holder.bDataState == RoomUserInfo::kDataPresenter) {
    DESKTOP_LOG("OnUserDataState: user %u takes the data right from user %u.\n", user, holder.dwUserID);
    ChangeUser(holder.dwUserID, [](RoomUserInfo& r) { r.bDataState = 0; });
    if (IsLocal(holder.dwUserID)) m_pMedia->UpdateWBAccessMode();
    if (m_pNotify) {
      const std::weak_ptr<char> life = Life();
      m_pNotify->OnUserDataState(holder.dwUserID, 0);
      if (life.expired()) return;
    }
  }
  if (!ChangeUser(user, [&](RoomUserInfo& r) { r.bDataState = state; })) return;
  if (IsLocal(user)) m_pMedia->UpdateWBAccessMode();
  if (m_pNotify) m_pNotify->OnUserDataState(user, state);
}

void LiveConfMainAction::OnUserVideoState(uint32_t user, std::map<uint32_t, VideoChannel>& videos) {
  const bool known = ChangeUser(user, [&](RoomUserInfo& r) {
    for (const auto& [id, channel] : videos) r.vclMgr.SetChannelState(channel.bID, channel.bState);
  });
  if (!known || m_pNotify == nullptr) return;
  const std::weak_ptr<char> life = Life();
  MainRoomConfStateCallback* notify = m_pNotify;
  for (const auto& [id, channel] : videos) {
    if (life.expired()) return;
    notify->OnUserVideoState(user, channel.bState, channel.bID);
  }
}

void LiveConfMainAction::OnUserVNCState(uint32_t user, uint8_t state) {
  if (ChangeUser(user, [&](RoomUserInfo& r) { r.bVNCState = state; }) && m_pNotify)
    m_pNotify->OnUserVNCState(user, state);
}

void LiveConfMainAction::OnUserVNCAudioState(uint32_t user, uint8_t audioId) {
  if (ChangeUser(user, [&](RoomUserInfo& r) { r.bVNCAudioID = audioId; }) && m_pNotify)
    m_pNotify->OnUserVNCAudioState(user, audioId);
}

void LiveConfMainAction::OnUserWBMarkState(uint32_t user, uint8_t state) {
  RoomUserInfo stored;
  if (!ChangeUser(user, [&](RoomUserInfo& r) {
        r.bWBMarkState = state;
        stored = r;
      }))
    return;
  if (IsLocal(user) && stored.bDataState != 2) m_pMedia->UpdateWBAccessMode();
  if (m_pNotify) m_pNotify->OnUserWBMarkState(user, state);
}

void LiveConfMainAction::OnUserAudioOutMute(uint32_t user, uint8_t mute) {
  if (!ChangeUser(user, [&](RoomUserInfo& r) { r.bAudioOutMute = mute; })) return;
  // The local user's playback follows the room's mute at once.
  if (IsLocal(user) && m_pMedia->GetAudioDevice() != nullptr) m_pMedia->GetAudioDevice()->SetPlayMute(mute != 0);
  if (m_pNotify) m_pNotify->OnUserAudioOutMute(user, mute);
}

void LiveConfMainAction::OnUserRight(uint32_t user, uint8_t right) {
  if (!ChangeUser(user, [&](RoomUserInfo& r) { r.bUserRight = right; })) return;
  if (IsLocal(user)) m_pMedia->UpdateWBAccessMode();
  if (m_pNotify) m_pNotify->OnUserRight(user, right);
}

void LiveConfMainAction::OnUserEnableChat(uint32_t user, int8_t enable) {
  if (ChangeUser(user, [&](RoomUserInfo& r) { r.bEnableChat = static_cast<uint8_t>(enable); }) && m_pNotify)
    m_pNotify->OnUserEnableChat(user, enable);
}

void LiveConfMainAction::OnUserGroupStateMsg(uint32_t user, uint8_t state) {
  RoomUserInfo record;
  if (m_Context.users != nullptr && m_Context.users->GetUser(user, record)) {
    // A user who went into a group room is no longer heard here.
    if (state == 2 && !IsLocal(user) && AudioOpen(record) && m_pMedia->HasMediaTransport())
      m_pMedia->StopRecvUserAudio(user);
    record.bGroupState = state;
    m_Context.users->ModifyUser(user, record);
  }
  if (m_pNotify) m_pNotify->OnUserGroupStateMsg(user, state);
}

void LiveConfMainAction::OnUserMediaShare(uint32_t source, uint32_t user, uint8_t audioShareId,
                                          uint8_t videoShareId, uint8_t state) {
  if (IsLocal(source)) return;
  if (ChangeUser(user,
                 [&](RoomUserInfo& r) {
                   r.bAudioShareID = audioShareId;
                   r.bVideoShareID = videoShareId;
                   r.bMediaShareState = state;
                 }) &&
      m_pNotify)
    m_pNotify->OnUserMediaShare(source, user, audioShareId, videoShareId, state);
}

void LiveConfMainAction::OnUserUpdateInfo(const RoomUserInfo& info) {
  if (!ChangeUser(info.dwUserID, [&](RoomUserInfo& r) {
        r.bSex = info.bSex;
        r.strNickName = info.strNickName;
        r.strTel = info.strTel;
        r.strMobile = info.strMobile;
        r.strEMail = info.strEMail;
      }))
    return;
  // The update carries only these fields: the user interface gets the whole
  // record as stored, its name as the list shows it.
  RoomUserInfo notified;
  m_Context.users->GetUser(info.dwUserID, notified);
  CallUserInfo call;
  if (m_pCalls != nullptr && m_pCalls->GetCallUserByVirtualUserID(info.dwUserID, call)) {
    m_pCalls->ModifyCallUserInfo(call.dwCallID, notified.strNickName, notified.bSex);
    notified.TerminalType = 4;
  }
  if (m_pNotify) m_pNotify->OnUserUpdateInfo(notified);
}

// ================================================================ private talk

void LiveConfMainAction::OnUserPrivateTalkState(uint32_t operatorId, uint32_t user, uint32_t partner, uint8_t state) {
  const std::weak_ptr<char> life = Life();
  if (m_pNotify) m_pNotify->OnProprcessUserPrivateTalkState({operatorId, user, partner, state});
  if (life.expired()) return;
  const bool busy = !m_PrivateTalks.empty();
  m_PrivateTalks.push_back({operatorId, user, partner, state});
  // A change that arrives from inside a notification waits for the one in
  // hand: changes are processed in arrival order, never nested.
  if (busy) return;
  while (!m_PrivateTalks.empty()) {
    const PrivateTalk event = m_PrivateTalks.front();
    OnUserPrivateTalkState2(event);
    // The meeting left from inside the notification: the queue is gone
    // with it.
    if (life.expired()) return;
    m_PrivateTalks.pop_front();
  }
}

void LiveConfMainAction::OnUserPrivateTalkState2(const PrivateTalk& event) {
  IUserManager* users = m_Context.users;
  RoomUserInfo record;
  if (users == nullptr || !users->GetUser(event.dwUser, record)) return;
  const bool local = IsLocal(event.dwUser);
  const uint32_t old_partner = local ? record.dwPrivateTalkDstUserID : 0;
  const uint8_t old_state = record.bPrivateTalkState;
  record.bPrivateTalkState = event.bState;
  record.dwPrivateTalkDstUserID = event.dwPartner;
  users->ModifyUser(event.dwUser, record);
  if (event.bState == 1 && local) {
    ChangeUser(event.dwPartner, [&](RoomUserInfo& r) {
      r.bPrivateTalkState = 1;
      r.dwPrivateTalkDstUserID = event.dwUser;
    });
  }
  if (local && !MixedAudioMode()) {
    // The local user's own audio is never received: it would play back
    // as an echo.
    std::vector<RoomUserInfo> listed;
    users->GetUserList(listed, IUserManager::kWithLocal);
    if (event.bState == 0 && old_state == 2) {
      m_pMedia->StopRecvUserAudio(old_partner);
      for (const RoomUserInfo& u : listed)
        if (AudioOpen(u) && u.dwUserID != event.dwUser) m_pMedia->StartRecvUserAudio(u.dwUserID);
    } else if (event.bState == 2) {
      for (const RoomUserInfo& u : listed)
        if (AudioOpen(u) && u.dwUserID != event.dwUser) m_pMedia->StopRecvUserAudio(u.dwUserID);
      if (event.dwPartner != event.dwUser) m_pMedia->StartRecvUserAudio(event.dwPartner);
    }
  }
  if (m_pNotify)
    m_pNotify->OnUserPrivateTalkState(event.dwOperator, event.dwUser, event.dwPartner, event.bState, old_state);
}

}  // namespace meetingcore
