// ConfDataContainerAdaptor: the windows' one entry to the conference core's
// meeting data. The launch code starts the core through it
// (initDataContainer) and stops it (releaseDataContainer); the login,
// room-list, start-up, meeting and settings windows read and change the
// current room, the room configuration, the cached login and network
// settings, the local audio and video settings, group rooms and the room's
// file list through it, and ask which step of the application the core is
// in (getAppStep). It makes and holds the configuration adaptor (config)
// and the user manager adaptor (userMgr).
//
//   ConfDataContainerAdaptor* data = ConfDataContainerAdaptor::getInstance();
//   data->str_localDirPath = data_folder;
//   data->str_resourceDirPath = resources;    // holds "config.xml"
//   if (!data->initDataContainer()) ...       // the core did not start
//   data->config()->ReadLoginParam(&login);
//   ...
//   data->releaseDataContainer();
//
// The core's room needs a user list, a room command writer and the actions
// that log in and run the meeting; the adaptor owns them (they live as long
// as it does) and hands them to the core when it starts it.
//
// Ids from the windows are 64-bit; the core's are 32-bit (users, rooms,
// renders) or 8-bit (media channels). An id that does not fit is refused
// with a log line (the call answers false or does nothing) rather than cut
// to some other user's or channel's id.
//
// Ownership: the core's container is borrowed (the process's, or a test's);
// the adaptor owns its config and userMgr adaptors (shared with whoever
// took them) and the room wiring above. getInstance's adaptor is never
// destroyed.
// Threads: main thread only, where the core runs; getInstance from any
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/models/params/av_param_objs.h"
#include "app/models/params/config_objs.h"
#include "app/models/params/file_list_item_obj.h"
#include "app/models/room/group_room_info_obj.h"
#include "app/models/room/room_info_obj.h"
#include "app/models/video/video_channel_obj.h"

class CConfDataContainer;
class CUserManager;

namespace zvadaptors {

class ConfConfigAdaptor;
class UserMgrAdaptor;

// The application's step, as the launch code and the menus see it.
enum AppStep : int32_t {
  kAppStepNone = 0,
  kAppStepLogin = 1,
  kAppStepRoomList = 2,
  kAppStepStartup = 3,
  kAppStepMeeting = 4,
};

class ConfDataContainerAdaptor {
 public:
  // The process's adaptor over the process's meeting data; made once,
  // whichever thread asks first.
  static ConfDataContainerAdaptor* getInstance();

  // An adaptor over `data` (borrowed, must outlive the adaptor). Tests give
  // each its own container.
  explicit ConfDataContainerAdaptor(CConfDataContainer* data);
  // Stops the core when this adaptor started it.
  ~ConfDataContainerAdaptor();
  ConfDataContainerAdaptor(const ConfDataContainerAdaptor&) = delete;
  ConfDataContainerAdaptor& operator=(const ConfDataContainerAdaptor&) = delete;

  // The user's data folder, given to the core as its data folder.
  std::string str_localDirPath;
  // The application's language-folder code ("en", "zh-Hans", ...).
  std::string str_appLanCodeString;
  // The folder of the application's resources, where the product's
  // "config.xml" is looked for.
  std::string str_resourceDirPath;

  // Null until initDataContainer succeeded.
  std::shared_ptr<ConfConfigAdaptor> config() const { return m_pConfig; }
  std::shared_ptr<UserMgrAdaptor> userMgr() const { return m_pUserMgr; }
  // The container this adaptor works on.
  CConfDataContainer* container() const { return m_pData; }

  // ---- life cycle ----
  // Starts the core over the product file "<str_resourceDirPath>/config.xml"
  // and str_localDirPath. False, with a log line, when the product file is
  // missing (the core is not touched) or the core refused to load it or to
  // start; the core is then left stopped and config and userMgr stay as
  // they were. While started, a second call starts nothing and answers
  // true, making new config and userMgr adaptors over the same core
  // objects.
  bool initDataContainer();
  // Whether initDataContainer started the core and it has not been
  // released since.
  bool isStarted() const { return m_bStarted; }
  // The application step of the core's current state (AppStep).
  int32_t getAppStep() const;
  // Stops the core; harmless when it is not started. config and userMgr
  // stay, but must not be used until the core is started again.
  void releaseDataContainer();
  void destroyComponent();
  void exitRoom();
  bool readySwitchGroupRoom(uint64_t groupRoomId);
  bool readySwitchMainRoom();
  void closeLoginSession();
  void closeMainSession();
  void closeMainRoomSessionID();
  void resetErrorCode();
  bool isGroupRoomMode() const;

  // ---- media ----
  bool startRecvVideo(uint64_t userId, uint64_t renderId, uint64_t mediaId);
  void stopRecvVideo(uint64_t userId, uint64_t mediaId);
  void startRecvUserAudio(uint64_t userId);
  void stopRecvUserAudio(uint64_t userId);
  bool setVideoDeviceParam(uint8_t cameraIndex);
  void enableVideoDevices(bool enable);
  bool startAudioPlayer();
  bool startAudioCapture();
  bool modifyDeviceMap(int64_t device);
  bool modifyDefaultDevice(int64_t device);
  // Prepares the six stored video parameter sets for the local user in the
  // current room when the user or the room changed since they were last
  // prepared. The sets and the user-and-room mark are stored with one
  // replacement of "configData.xml".
  void initVideoParam();
  bool applyVideoParam(const zvmodels::VideoParamObj* param);
  bool applyAudioParam(const zvmodels::AudioParamObj* param);
  bool applyCameraParem(const zvmodels::CameraParamObj* param, uint8_t mediaId);
  bool getSrvVideoParam(zvmodels::VideoParamObj* param);
  void WriteUserDefVideoDevID(uint64_t userId, const zvmodels::VideoChannelObj* channel, int32_t defVideoDevId);
  void initAudioDevName() {}

  // ---- room and login ----
  // Makes `roomId` current with the client's room application id and no
  // node id; the record's other fields stay.
  void setCurrentRoomInfoByID(uint64_t roomId);
  void setCurrentRoomInfo(uint64_t roomId, const std::string& roomNodeId);
  bool getCurrentRoomInfo(zvmodels::RoomInfoObj* info);
  bool getRoomConfig(zvmodels::RoomConfigObj* config);
  // Objects whose conversion fails are skipped (logged).
  void addRoomListInfo(const std::vector<zvmodels::RoomInfoObj>& rooms);
  // Appends one object per file of the room, in list order.
  void getRooFilemList(std::vector<zvmodels::FileListItemObj>* files);
  void getLoginParamFromCache(zvmodels::LoginParamObj* param);
  void getNetworkParamFromCache(zvmodels::NetworkParamObj* param);
  // The cache setters and applyNetParam change what the object mirrors and
  // keep the cached record's other fields.
  void setLoginParamToCache(const zvmodels::LoginParamObj* param);
  void setLoginNetworkParamToCache(const zvmodels::NetworkParamObj* param);
  bool applyNetParam(const zvmodels::NetworkParamObj* param);
  // Stores the cached login and network settings in the configuration
  // (the flag is not used).
  void saveLoginInfoCacheToConfig(bool onLogin);
  void saveLoginInfoCacheToConfigOnLoginAction() { saveLoginInfoCacheToConfig(true); }
  void saveLoginInfoCacheToConfigOnStartupAction() { saveLoginInfoCacheToConfig(false); }

  // ---- group rooms ----
  void addGroupRoom(const std::vector<zvmodels::GroupRoomInfoObj>& rooms);
  void delGroupRoom(const std::vector<uint64_t>& ids);
  void updateGroupRoomInfo(const zvmodels::GroupRoomInfoObj* room);
  // Whether the group room is known; the object is not changed.
  bool getGroupRoomInfo(uint64_t groupRoomId, const zvmodels::GroupRoomInfoObj* room);

 private:
  struct RoomWiring;

  CConfDataContainer* m_pData;
  std::unique_ptr<RoomWiring> m_pWiring;
  std::shared_ptr<ConfConfigAdaptor> m_pConfig;
  std::shared_ptr<UserMgrAdaptor> m_pUserMgr;
  bool m_bStarted = false;
};

// The application step of a core state number (the table the launch code
// and the menus rely on).
int32_t AppStepOfState(int32_t state);

}  // namespace zvadaptors
