// Moving between the main room and one of its group rooms. The main room's
// session stays open while the user is in a group room (parked as the kept
// main-room session), so that leaving from the group room can still log out
// of both rooms and the return needs no new main-room login.
#include <cstring>

#include "clientcommon/meetingcore/bus/desktop_log.h"
#include "clientcommon/meetingcore/container/conf_data_container.h"

void CConfDataContainer::CommonReadySwitchRoom() {
  if (m_Records.m_wLoginSessionID != 0) {
    m_MsgWriter.SetSessionID(m_Records.m_wLoginSessionID);
    m_MsgWriter.WriteFrontRoomLoginOutReq(m_Records.m_CurrentRoom.strRoomNodeID.c_str(),
                                          m_Records.m_CurrentRoom.dwRoomID);
    m_MsgWriter.WriteFrontUserLogoutReq();
    CloseLoginSession();
  }
  m_Components.m_dwMixedSourceID = 0;
  StopVncView();
  StopVncHost();
  if (m_Components.m_pAVMP != nullptr) m_Components.m_pAVMP->Logout();
  if (m_Components.m_pWhiteBoard != nullptr) m_Components.m_pWhiteBoard->Destroy();
}

bool CConfDataContainer::ReadySwitchGroupRoom(uint32_t group_room_id) {
  if (m_Records.m_bInGroupRoom || m_Records.m_wMainSessionID == 0) return false;
  GroupRoomInfo group;
  if (!GetGroupRoomInfo(group_room_id, &group) || group.strRoomSrvNodeID.empty() || group.strSrvAddr.empty())
    return false;
  DESKTOP_LOG("Starting ReadyFromGrouRoom,GroupRoomID = %d.\n", static_cast<int>(group_room_id));
  CommonReadySwitchRoom();
  const uint32_t local =
      m_pRoomUsers != nullptr ? m_pRoomUsers->GetLocalUserID() : m_Records.m_CurrentRoom.dwRoomUserID;
  m_MsgWriter.SetSessionID(m_Records.m_wMainSessionID);
  m_MsgWriter.WriteUserGroupState(local, 2);
  SetKeptMainRoom(m_Records.m_wMainSessionID, m_Records.m_CurrentRoom.dwRoomUserID, m_Records.m_CurrentRoom.dwRoomID,
                  m_Records.m_CurrentRoom.strRoomSrvNodeID);
  m_Records.m_wMainSessionID = 0;
  auto* users = dynamic_cast<CUserManager*>(m_pRoomUsers);
  auto* main_users = dynamic_cast<CUserManager*>(m_pMainRoomRoomUsers);
  if (users != nullptr) {
    users->ResetVideoRecvState();
    if (main_users != nullptr) *main_users = *users;
  }
  m_Records.m_SavedMainRoom = m_Records.m_CurrentRoom;
  m_Records.m_SavedMainServers = m_Records.m_CurrentServers;
  m_Records.m_SavedMainRoomConfig = m_Records.m_CurrentRoomConfig;
  m_Records.m_CurrentRoom.dwRoomID = group.dwRoomID;
  m_Records.m_CurrentRoom.strRoomName = group.strTheme;
  m_Records.m_CurrentRoom.strToken = group.strToken;
  m_Records.m_CurrentRoom.strRoomSrvNodeID = group.strRoomSrvNodeID;
  m_Records.m_CurrentRoom.dwRoomUserID = local;
  m_Records.m_CurrentRoom.lsService.clear();
  m_Records.m_CurrentRoom.lsService.push_back(RoomService{group.strSrvAddr, ""});
  m_pAudioEnergy->ClearUser();
  if (m_pRoomUsers != nullptr) m_pRoomUsers->Clear();
  DESKTOP_LOG("Finished ReadyFromGrouRoom,GroupRoomID = %d.\n", static_cast<int>(group_room_id));
  m_Records.m_bInGroupRoom = true;
  return true;
}

bool CConfDataContainer::SwitchGroupRoom(WBASE_NOTIFY* notify) {
  if (!m_Records.m_bInGroupRoom) return false;
  DESKTOP_LOG("Starting SwitchGroupRoom.\n");
  const bool accepted = m_Components.m_pAVMP == nullptr || LoginMediaAVMP(notify);
  DESKTOP_LOG("Finished SwitchGroupRoom.\n");
  return accepted;
}

bool CConfDataContainer::ReadySwitchMainRoom() {
  if (!m_Records.m_bInGroupRoom) return false;
  DESKTOP_LOG("Starting ReadySwitchMainRoom,MainRoomID = %d.\n", static_cast<int>(m_Records.m_SavedMainRoom.dwRoomID));
  CommonReadySwitchRoom();
  CloseMainSession();
  m_pAudioEnergy->ClearUser();
  if (m_pRoomUsers != nullptr) m_pRoomUsers->Clear();
  m_Records.m_CurrentRoomConfig = m_Records.m_SavedMainRoomConfig;
  m_Records.m_CurrentRoom = m_Records.m_SavedMainRoom;
  m_Records.m_CurrentServers = m_Records.m_SavedMainServers;
  // The parked main-room session becomes the main session again, and the
  // writer follows it: otherwise later commands went to the closed group
  // session and a second group switch found no main session.
  m_Records.m_wMainSessionID = m_Records.m_wKeptMainSessionID;
  m_Records.m_wKeptMainSessionID = 0;
  m_Records.m_dwKeptRoomUserID = 0;
  m_Records.m_dwKeptRoomID = 0;
  m_Records.m_strKeptRoomSrvNodeID.clear();
  m_MsgWriter.SetSessionID(m_Records.m_wMainSessionID);
  if (m_pRoomWriter != nullptr) m_pRoomWriter->SetSessionID(m_Records.m_wMainSessionID);
  DESKTOP_LOG("Finished ReadySwitchMainRoom.\n");
  m_Records.m_bInGroupRoom = false;
  return true;
}

bool CConfDataContainer::SwitchMainRoom(WBASE_NOTIFY* notify) {
  if (m_Records.m_bInGroupRoom) return false;
  DESKTOP_LOG("Starting SwitchMainRoom.\n");
  const bool accepted = m_Components.m_pAVMP == nullptr || LoginMediaAVMP(notify);
  DESKTOP_LOG("Finished SwitchMainRoom.\n");
  return accepted;
}
