// The pieces the meeting data container (conf_data_container.h) is made
// of, each a plain holder of one concern:
//
// - ContainerFramework: what starting the component framework yields (the
//   factory, the socket interface, the session manager, the desktop log
//   the container opened), held from Init to Release;
// - RoomComponentSet: the room's components created by class id, held from
//   their creation until ExitRoom (or Release) lets them go;
// - MeetingRecords: the room list and the current room with its servers,
//   the room's files, the session ids, the group rooms and the main room
//   parked while the user is in one of them, with the operations that
//   touch nothing else;
// - LoginCaches: the login and network parameters of the last start-up.
//
// The container owns one of each and reaches other objects itself; the
// pieces borrow nothing and call nothing outside themselves.
// Threads: main thread only, as the container.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "clientcommon/meetingcore/config/conf_records.h"
#include "clientcommon/meetingcore/container/meeting_room_links.h"
#include "clientcommon/meetingcore/protocol/front_records.h"
#include "clientcommon/meetingcore/room/room_records.h"
#include "vezororod/sessionmanager/isession_manager.h"
#include "vezororod/wnetwork/iwnetwork.h"
#include "Client/public_zodivi/include/zodivi/imultiavmp.h"
#include "Client/public_zodivi/include/zodivi/ivideo_render_manager.h"
#include "Client/public_zodivi/include/zodivi/ivnc_mp.h"
#include "Client/public_zodivi/include/zodivi/iwhiteboard_file.h"

class IWLog;

struct ContainerFramework {
  IComponentFactory* m_pFactory = nullptr;
  bool m_bFrameworkStarted = false;
  IWNetwork* m_pNetwork = nullptr;
  ISessionManager2* m_pSessionManager = nullptr;
  // False while a test's session manager is borrowed (UseSessionManager).
  bool m_bOwnSessionManager = false;
  // The desktop log the container opened itself (and so closes).
  IWLog* m_pOwnDesktopLog = nullptr;
};

struct RoomComponentSet {
  IVideoRenderManager* m_pRemoteRender = nullptr;
  IMultiAVMP* m_pAVMP = nullptr;
  IFileManager* m_pFileManager = nullptr;
  IWMultiWhiteBoard* m_pWhiteBoard = nullptr;
  IMultiWBGraphicsHelper* m_pWBHelper = nullptr;
  IRemoteFileConvert* m_pFileConvert = nullptr;
  IUnknown* m_pWebRequest = nullptr;
  IVncHostMP* m_pVncHost = nullptr;
  IVncViewMP* m_pVncView = nullptr;
  uint32_t m_dwVncAudioUserID = 0;
  uint32_t m_dwMixedSourceID = 0;
};

struct MeetingRecords {
  void AddRoomList(const std::list<RoomInfo>& rooms);
  // The room's file list: an item already listed is not added again, a
  // display name is kept terminated, renames are cut to the name's room.
  void AddRoomFile(const WFILELISTITEM* item);
  void DelRoomFile(const _GUID* id);
  void RenameRoomFile(const _GUID& id, const wchar_t* name);
  void MoveFile(const _GUID& id, const _GUID& parent);
  // Parks the main room's session (0: none, the user is back in the main
  // room) and who the user is there.
  void SetKeptMainRoom(uint16_t session, uint32_t room_user, uint32_t room, const std::string& server_node);
  bool GetGroupRoomInfo(uint32_t id, GroupRoomInfo* room) const;

  int32_t m_nDeviceErrorCode = 0;
  uint16_t m_wLoginSessionID = 0;
  uint16_t m_wMainSessionID = 0;
  RoomInfo m_CurrentRoom;
  MeetingRoomServers m_CurrentServers;
  uint32_t m_dwFrontLocalUserID = 0;
  std::string m_strFrontLocalNodeID;
  std::list<RoomInfo> m_lsRoomList;
  std::vector<WFILELISTITEM> m_vecRoomFiles;
  bool m_bInGroupRoom = false;
  uint16_t m_wKeptMainSessionID = 0;
  uint32_t m_dwKeptRoomUserID = 0;
  uint32_t m_dwKeptRoomID = 0;
  std::string m_strKeptRoomSrvNodeID;
  RoomConfig m_CurrentRoomConfig;
  VideoParam m_RoomVideoParam;
  RoomInfo m_SavedMainRoom;
  MeetingRoomServers m_SavedMainServers;
  RoomConfig m_SavedMainRoomConfig;
  std::map<uint32_t, GroupRoomInfo> m_mapGroupRooms;
};

struct LoginCaches {
  LoginParam m_LoginCache;
  NetworkParam m_NetCache;
};
