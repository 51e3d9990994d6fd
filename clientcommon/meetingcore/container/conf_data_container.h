// CConfDataContainer: the process's meeting data. It starts and stops the
// component framework, holds the framework's socket interface and session
// manager, owns the configuration, the command writer, the message handlers,
// the state controller and the per-room records, and creates, logs in and
// releases the room's components: the audio device and cameras (through the
// AV device manager), the remote video render manager, the media transport,
// the file component, the whiteboard with its graphics helper, the remote
// document conversion and, on demand, the desktop-sharing host and viewer.
// It also keeps the room list, the room's files, the session ids, the login
// and network caches, and builds the front server's address links.
//
// Its state is held in four pieces (meeting_records.h): the framework's
// services, the room's components, the meeting records and the login
// caches; the container does what needs more than one of them.
//
// A component whose class no module provides fails to be created: that is
// logged and the room runs without it (the media transport's absence means
// no media login).
//
//   CConfDataContainer* data = CConfDataContainer::getInstance();
//   data->PreInit("<resources>/config.xml", data_folder);
//   data->Init("", data_folder);           // framework up
//   ... data->CreateComponent(); data->LoginMediaAVMP(&notify); ...
//   data->ExitRoom();                      // room components released
//   data->Release();                       // framework down
//
// Ownership: everything created here is released by ExitRoom (room
// components) or Release (framework services, handlers). The room's user
// managers and the room command writer are borrowed (SetUserManagers,
// SetRoomCommandWriter) until the room's own classes take their place.
// Threads: main thread only, except MakeLoginDomain and
// MakeDefaultLoginDomain, which the update check calls on its own thread
// (they read the configuration and write only the records passed in).
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "baselib/wbase_notify.h"
#include "clientcommon/meetingcore/avdevice/audio_energy.h"
#include "clientcommon/meetingcore/avdevice/av_data_container.h"
#include "clientcommon/meetingcore/avdevice/av_device_host.h"
#include "clientcommon/meetingcore/avdevice/av_device_manager.h"
#include "clientcommon/meetingcore/bus/common_msg_handler.h"
#include "clientcommon/meetingcore/bus/desktop_log.h"
#include "clientcommon/meetingcore/config/conf_config.h"
#include "clientcommon/meetingcore/config/config_channel.h"
#include "clientcommon/meetingcore/config/priority_device.h"
#include "clientcommon/meetingcore/container/meeting_records.h"
#include "clientcommon/meetingcore/container/meeting_room_links.h"
#include "clientcommon/meetingcore/container/meeting_services.h"
#include "clientcommon/meetingcore/protocol/conf_event_callback.h"
#include "clientcommon/meetingcore/protocol/conf_msg_writer.h"
#include "clientcommon/meetingcore/session/session_event_processor.h"
#include "clientcommon/meetingcore/state/conf_state_controller.h"
#include "clientcommon/meetingcore/steps/step_result_collect.h"
#include "clientcommon/meetingcore/users/user_manager.h"
#include "vezororod/sessionmanager/isession_manager.h"
#include "vezororod/wnetwork/iwnetwork.h"
#include "Client/public_zodivi/include/zodivi/imultiavmp.h"
#include "Client/public_zodivi/include/zodivi/ivnc_mp.h"
#include "Client/public_zodivi/include/zodivi/iwhiteboard_file.h"

// The web request component: no module offers it yet.
// {2CBDB34D-C74A-4C0F-8D31-17B7A20D4570}
inline constexpr _GUID CLSID_WebRequest = {
    0x2cbdb34d, 0xc74a, 0x4c0f, {0x8d, 0x31, 0x17, 0xb7, 0xa2, 0x0d, 0x45, 0x70}};
// {2CBDB34D-C74A-4C0F-8D31-17B7A20D4569}
inline constexpr _GUID IID_IWebRequest = {
    0x2cbdb34d, 0xc74a, 0x4c0f, {0x8d, 0x31, 0x17, 0xb7, 0xa2, 0x0d, 0x45, 0x69}};

namespace meetingcore {
class EntranceConfig;
}

class CConfDataContainer : public IConfEventCallback, public IAvDeviceHost, public ISessionEventContext {
 public:
  // The front server's port when the user set none.
  static constexpr int kDefaultServerPort = 1089;
  // Buffers the address links are bounded to (terminator included).
  static constexpr size_t kServerEntryBytes = 256;
  static constexpr size_t kUserServerEntryBytes = 512;
  static constexpr size_t kDefaultLinkBytes = 1024;
  static constexpr size_t kProxyHostBytes = 32;

  // Resolves a name to dotted IPv4 text; false when it does not resolve.
  using NameResolver = bool (*)(const char* name, std::string* address);

  static CConfDataContainer* getInstance();

  // `bus` null: the process-wide bus. Separate instances are for tests; only
  // one may have the framework started at a time.
  explicit CConfDataContainer(MsgMgr* bus = nullptr);
  ~CConfDataContainer() override;
  CConfDataContainer(const CConfDataContainer&) = delete;
  CConfDataContainer& operator=(const CConfDataContainer&) = delete;

  // ---- lifecycle ----
  bool PreInit(const char* product_file, const char* data_folder);
  bool Init(const char* search_path, const char* log_folder);
  void InitData();
  void Release();
  void ExitRoom();

  // ---- room components ----
  bool CreateComponent();
  HRESULT CreateVideoComponent(const ClientConfig& config);
  void CreateAVMPComponent(const ClientConfig& config);
  bool LoginMediaAVMP(WBASE_NOTIFY* notify);
  bool InitAudioSource();
  bool InitFileComponent();
  bool LoginFileSvr();
  bool InitWBComponent();
  bool LoadWBComponent(const std::string& folder);
  void InitRemoteFileConvertComponent();
  IWMultiWhiteBoard* CreateWhiteBoard(IMultiWhiteBoardNotify* notify);
  void UpdateWBAccessMode();
  IRemoteFileConvert* CreateRemoteFileConvert(IRemoteFileConvertNotify* notify);
  void DestroyComponent();
  IVncHostMP* StartVncHost(const VNCHostConfig& config);
  void StopVncHost();
  IVncViewMP* StartVncView(uint32_t user, uint8_t audio_channel, const VNCViewConfig_S& config);
  // As StartVncView with the sound on media id 253, the viewer reporting to
  // `notify` (copied) instead of the core's handler; null: the core's.
  IVncViewMP* StartVncViewEx(uint32_t user, const VNCViewConfig_S& config, const WBASE_NOTIFY* notify);
  void StopVncView();
  void OnVNCViewChangeNotify(uint32_t user, uint32_t config, uint16_t code) override;
  bool StartRecvVideo(uint32_t user, uint32_t render_id, uint8_t channel);
  void StopRecvVideo(uint32_t user, uint8_t channel);
  uint32_t StartRecvUserAudio(uint32_t user);
  uint32_t StopRecvUserAudio(uint32_t user);

  // ---- AV devices ----
  IAudioDevice* GetAudioDevice() { return m_AvData.GetAudioDevice(); }
  bool UpdateAudioDevice();
  bool StartAudioCapture();
  bool StartAudioPlayer();
  bool UpdateAudioDeviceParam();
  bool SetVideoDeviceParam(int index) { return m_AvManager.SetVideoDeviceParam(index); }
  bool ApplyAudioParam(AudioParam& param, uint32_t user) { return m_AvManager.ApplyAudioParam(param, user); }
  bool ApplyVideoParam(VideoParam& param, uint32_t user);
  bool ApplyRemoteVideoParam(VideoParam& param, uint32_t user);
  void EnableVideoDevices(bool on) { m_AvManager.EnableVideoDevice(on); }
  IVideoRenderManager* GetLocalRenderManager(int index) { return m_AvManager.GetLocalRender(index); }
  IVideoDevice* GetVideoDevice(int index) { return m_AvManager.GetVideoDevice(index); }
  bool ModifyDeviceMap(int device) { return m_AvManager.ModifyDeviceMap(device); }
  bool ModifyDefaultDevice(int device) { return m_AvManager.ModifyDefaultDevice(device); }
  int GetVideoDevCount() { return m_AvManager.GetVideoDeviceCount(); }
  bool ApplyCameraParem(const CameraParam&, int) { return true; }
  CAvDataContainer& AvData() { return m_AvData; }
  CAvDeviceManager& AvManager() { return m_AvManager; }

  // ---- records, sessions and links ----
  bool SetCurrentRoomID(uint32_t room_id, const char* node_id);
  void AddRoomListInfo(const std::list<RoomInfo>& rooms) { m_Records.AddRoomList(rooms); }
  void ClearRoomList() { m_Records.m_lsRoomList.clear(); }
  void AddRoomFile(const WFILELISTITEM* item) { m_Records.AddRoomFile(item); }
  void DelRoomFile(const _GUID* id) { m_Records.DelRoomFile(id); }
  void RenameRoomFile(const _GUID& id, const wchar_t* name) { m_Records.RenameRoomFile(id, name); }
  void MoveFile(const _GUID& id, const _GUID& parent) { m_Records.MoveFile(id, parent); }
  void SetLoginSessionID(uint16_t id) { m_Records.m_wLoginSessionID = id; }
  void SetMainSessionID(uint16_t id) { m_Records.m_wMainSessionID = id; }
  uint16_t GetLoginSessionID() const { return m_Records.m_wLoginSessionID; }
  uint16_t GetMainSessionID() const { return m_Records.m_wMainSessionID; }
  void CloseLoginSession();
  void CloseMainSession();
  void CloseMainRoomSessionID();
  void SetLoginInfoToCache(const LoginParam& param);
  void GetLoginInfoFromCache(LoginParam* param) const;
  void SetLoginNetworkParamToCache(const NetworkParam& param);
  void GetLoginNetworkParamFromCache(NetworkParam* param) const;
  bool SetProxy(const NetworkParam& param);
  bool ApplyNetParam(const NetworkParam& param);
  bool MakeLoginAddrLink(LoginParam* login, const NetworkParam* network);
  bool MakeLoginDomain(LoginParam* login, const NetworkParam* network);
  bool MakeDefaultLoginDomain(LoginParam* login, const NetworkParam* network);

  // What the update check needs to build its login link on its own thread.
  // Captured on the main thread before the hand-over, so that the worker
  // never reads the configuration while the main thread refills it.
  struct LoginLinkInputs {
    LoginParam login;
    NetworkParam network;
    StringList default_servers;
  };
  LoginLinkInputs CaptureLoginLinkInputs();
  // MakeLoginDomain over captured inputs; touches nothing else, so any
  // thread may run it. The link lands in inputs.login.strLoginAddrLink.
  static bool MakeLoginDomainFrom(LoginLinkInputs& inputs, NameResolver resolver);

  RoomInfo& CurrentRoom() { return m_Records.m_CurrentRoom; }
  MeetingRoomServers& CurrentServers() { return m_Records.m_CurrentServers; }
  const std::list<RoomInfo>& RoomList() const { return m_Records.m_lsRoomList; }
  const std::vector<WFILELISTITEM>& RoomFiles() const { return m_Records.m_vecRoomFiles; }
  void SetFrontIdentity(uint32_t user, const std::string& node) {
    m_Records.m_dwFrontLocalUserID = user;
    m_Records.m_strFrontLocalNodeID = node;
  }
  // The main room kept while the client is in a group room: its session
  // and who the user is there (for the room logout when leaving).
  void SetKeptMainRoom(uint16_t session, uint32_t room_user, uint32_t room, const std::string& server_node) {
    m_Records.SetKeptMainRoom(session, room_user, room, server_node);
  }
  bool IsInGroupRoom() const { return m_Records.m_bInGroupRoom; }
  // The room's video parameters, as the room login reply gave them.
  VideoParam& RoomVideoParam() { return m_Records.m_RoomVideoParam; }

  // ---- entrance configuration ----
  // The request for the platform type and the configuration center, made
  // on first use and released with the framework.
  meetingcore::EntranceConfig& GetEntranceConfig();
  // The entrance configuration if one exists (Release destroys it), else null.
  meetingcore::EntranceConfig* PeekEntranceConfig() const { return m_pEntranceConfig.get(); }
  // Routes the events of session `id` to the entrance-configuration
  // processor whatever the current state (0: none); `opening`: a session
  // the entrance asked for is still being opened, so the events of its
  // sessions wait (SessionMsgHandler::SetEntranceSession).
  void SetEntranceSession(uint16_t id, bool opening) {
    if (m_pSessionHandler) m_pSessionHandler->SetEntranceSession(id, opening);
  }

  // ---- group and main room switching ----
  // The room's own user managers, which a switch copies and restores
  // (borrowed; null: the switch keeps no user lists).
  void SetRoomUserManagers(IUserManager* users, IUserManager* main_room_users) {
    m_pRoomUsers = users;
    m_pMainRoomRoomUsers = main_room_users;
  }
  void UpdateGroupRoomInfo(const GroupRoomInfo& room) { m_Records.m_mapGroupRooms[room.dwRoomID] = room; }
  bool GetGroupRoomInfo(uint32_t id, GroupRoomInfo* room) const { return m_Records.GetGroupRoomInfo(id, room); }
  const std::map<uint32_t, GroupRoomInfo>& GroupRooms() const { return m_Records.m_mapGroupRooms; }
  RoomConfig& CurrentRoomConfig() { return m_Records.m_CurrentRoomConfig; }
  // Parks the main room (its session stays open) and makes the group room
  // current; false (and nothing changed) while already in a group room,
  // without a main session, or for a group room without an address.
  bool ReadySwitchGroupRoom(uint32_t group_room_id);
  // Logs the media transport in to the current room's media server; false
  // outside a group room or when the transport refused the login at once
  // (no result will follow). True without a media transport.
  bool SwitchGroupRoom(WBASE_NOTIFY* notify);
  // Closes the group room's session and brings the main room back: its
  // records, and its session as the main session again, with the command
  // writer pointed at it. False unless in a group room.
  bool ReadySwitchMainRoom();
  // As SwitchGroupRoom, for the main room brought back.
  bool SwitchMainRoom(WBASE_NOTIFY* notify);

  // ---- meeting services: call book, local recorder, file-list fan-out,
  // update check (owned; see meeting_services.h) ----
  MeetingServices& Services() { return *m_pServices; }
  ICallUserManager* GetCallUserManager() { return &m_pServices->CallUsers(); }
  IConfRecorder* GetConfRecorder() { return &m_pServices->Recorder(); }
  FileNotifyDispatcher* GetFileNotifyDispatcher() { return &m_pServices->FileNotify(); }
  ClientUpdate* GetClientUpdate() { return &m_pServices->Update(); }
  void DelGroupRoom(uint32_t id) { m_Records.m_mapGroupRooms.erase(id); }

  // ---- collaborators ----
  IConfConfig* GetConfConfig() override { return m_pConfig.get(); }
  IComponentFactory* GetComponentFactory() override { return m_Framework.m_pFactory; }
  IMultiAVMP* GetMultiAVMP() override { return m_Components.m_pAVMP; }
  IMeetingUsers* GetUserManager() override { return m_pUsers; }
  IMeetingUsers* GetMainRoomUserManager() override { return m_Records.m_bInGroupRoom ? m_pMainRoomUsers : nullptr; }
  IRoomCommandWriter* GetRoomCommandWriter() override { return m_pRoomWriter; }
  AudioEnergy* GetAudioEnergy() override { return m_pAudioEnergy.get(); }
  int FindOnePriorityDevice(int type) override;
  uint32_t GetCurrentRoomID() override { return m_Records.m_CurrentRoom.dwRoomID; }
  void SetDeviceErrorCode(int32_t code) override { m_Records.m_nDeviceErrorCode = code; }
  int32_t GetDeviceErrorCode() override { return m_Records.m_nDeviceErrorCode; }
  ISessionManager2* GetSessionManager() override { return m_Framework.m_pSessionManager; }
  uint16_t GetKeptMainSessionID() override { return m_Records.m_bInGroupRoom ? m_Records.m_wKeptMainSessionID : 0; }
  IWNetwork* GetNetwork() { return m_Framework.m_pNetwork; }
  // The notify record that routes a session's events to the current
  // state's processor; false before Init.
  bool GetSessionNotify(WBASE_NOTIFY* notify) {
    if (!m_pSessionHandler || notify == nullptr) return false;
    m_pSessionHandler->GetSessionNotify(notify);
    return true;
  }
  // As GetSessionNotify, for a session the entrance configuration opens.
  bool GetEntranceSessionNotify(WBASE_NOTIFY* notify) {
    if (!m_pSessionHandler || notify == nullptr) return false;
    m_pSessionHandler->GetEntranceSessionNotify(notify);
    return true;
  }
  MsgMgr* GetBus() { return m_pBus ? m_pBus : MsgMgr::getInstance(); }
  ConfStateController* GetStateController() { return m_pStateController.get(); }
  CConfMsgProcessor& GetMsgWriter() { return m_MsgWriter; }
  meetingcore::StepResultCollect& GetStepResultCollect() { return m_StepCollect; }
  ConfigChannel& GetConfigChannel() { return m_ConfigChannel; }
  PriorityDevice& GetPriorityDevice() { return *m_pPriorityDevice; }
  IFileManager* GetFileManager() { return m_Components.m_pFileManager; }
  IWMultiWhiteBoard* GetWhiteBoard() { return m_Components.m_pWhiteBoard; }
  IMultiWBGraphicsHelper* GetWBGraphicsHelper() { return m_Components.m_pWBHelper; }
  IRemoteFileConvert* GetRemoteFileConvert() { return m_Components.m_pFileConvert; }
  IVideoRenderManager* GetRemoteRenderManager() { return m_Components.m_pRemoteRender; }
  IVncViewMP* GetVncView() { return m_Components.m_pVncView; }
  IVncHostMP* GetVncHost() { return m_Components.m_pVncHost; }

  void SetUserManagers(IMeetingUsers* users, IMeetingUsers* main_room_users) {
    m_pUsers = users;
    m_pMainRoomUsers = main_room_users;
  }
  void SetRoomCommandWriter(IRoomCommandWriter* writer) { m_pRoomWriter = writer; }
  void SetFileListNotify(IFileListNotify* notify) { m_pFileNotify = notify; }
  // Replaces the framework's session manager (borrowed; tests).
  void UseSessionManager(ISessionManager2* sessions);
  // Name resolution of the link builders and the proxy (tests).
  void SetNameResolver(NameResolver resolver) { m_pResolver = resolver ? resolver : &DefaultResolver; }
  // How long the proxy host's resolution may take on its worker.
  void SetResolveTimeoutMs(uint32_t ms) { m_dwResolveTimeoutMs = ms; }
  static bool DefaultResolver(const char* name, std::string* address);

 private:
  template <class T>
  T* CreateByClass(const _GUID& clsid, const _GUID& iid);
  std::string DataFolder();
  static int ServerPort(const NetworkParam* network);
  static bool MakeDefaultLoginDomainFrom(LoginParam* login, const NetworkParam* network, const StringList& servers,
                                         NameResolver resolver);
  // Resolves on a worker thread so a slow resolver never holds up the
  // caller longer than the time-out; empty when unresolved.
  std::string ResolveBounded(const std::string& name);
  void InitWebRequestComponent();
  IVncViewMP* StartVncViewWith(uint32_t user, uint8_t audio_channel, const VNCViewConfig_S& config,
                               const WBASE_NOTIFY* notify);
  void ReleaseFrameworkServices();
  void CommonReadySwitchRoom();

  MsgMgr* m_pBus;
  ContainerFramework m_Framework;
  RoomComponentSet m_Components;
  MeetingRecords m_Records;
  LoginCaches m_Caches;
  std::unique_ptr<EventProcessorMgr> m_pEventProcessors;
  std::unique_ptr<SessionMsgHandler> m_pSessionHandler;

  std::unique_ptr<meetingcore::EntranceConfig> m_pEntranceConfig;
  IUserManager* m_pRoomUsers = nullptr;
  IUserManager* m_pMainRoomRoomUsers = nullptr;

  std::unique_ptr<CConfConfig> m_pConfig;
  std::unique_ptr<PriorityDevice> m_pPriorityDevice = std::make_unique<PriorityDevice>();
  CConfMsgProcessor m_MsgWriter;
  IMeetingUsers* m_pUsers = nullptr;
  IMeetingUsers* m_pMainRoomUsers = nullptr;
  IRoomCommandWriter* m_pRoomWriter = nullptr;
  IFileListNotify* m_pFileNotify = nullptr;
  std::unique_ptr<ConfStateController> m_pStateController;
  std::unique_ptr<CommonMsgHandler> m_pMsgHandler;
  std::unique_ptr<AudioEnergy> m_pAudioEnergy;
  meetingcore::StepResultCollect m_StepCollect;
  ConfigChannel m_ConfigChannel;
  CAvDataContainer m_AvData;
  CAvDeviceManager m_AvManager;
  NameResolver m_pResolver = &DefaultResolver;
  uint32_t m_dwResolveTimeoutMs = 5000;
  // Last: its services use the members above until they stop.
  std::unique_ptr<MeetingServices> m_pServices = std::make_unique<MeetingServices>(this, m_pBus);
};
