/*
 * Carries the windows' requests into the core's data container and turns the core's records into
 * the objects the windows use, and back. The singleton hooks its action factory into the core when
 * built; initDataContainer then starts the core and lends it the user lists and command writer of
 * RoomWiring, and releaseDataContainer takes them back. Calls that act on the running core test
 * m_bStarted first, while readers and setters of cached or current data mostly do not. Wide ids
 * are checked before they are narrowed, and objects are converted to records before the core sees
 * them. No lock is taken here.
 */
#include "app/adaptors/container/conf_data_container_adaptor.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <list>

#include "app/adaptors/config/conf_config_adaptor.h"
#include "app/adaptors/users/user_mgr_adaptor.h"
#include "app/models/models_log.h"
#include "app/models/params/av_param_conversions.h"
#include "app/models/params/config_conversions.h"
#include "app/models/params/file_vote_conversions.h"
#include "app/models/room/room_conversions.h"
#include "clientcommon/meetingcore/actions/live_actions.h"
#include "clientcommon/meetingcore/config/video_param_util.h"
#include "clientcommon/meetingcore/container/conf_data_container.h"
#include "clientcommon/meetingcore/room/meeting_room_adapters.h"
#include "clientcommon/meetingcore/state/conf_state_enum.h"
#include "clientcommon/meetingcore/users/user_manager.h"

namespace zvadaptors {

using zvmodels::ModelsLog;

// What the core's room needs and does not own: the room's user lists, the
// room command writer over them, and the actions of the state machine.
struct ConfDataContainerAdaptor::RoomWiring {
  // The writer and the factory keep addresses of the lists, so the lists must stay declared above
  // them: members are built in declaration order and destroyed in reverse, whatever order this
  // initialiser list shows.
  explicit RoomWiring(CConfDataContainer* data)
      : writer(&data->GetMsgWriter(), &users), factory(data, &users, &main_users) {}
  // Shared by the writer, the factory, the core and the UserMgrAdaptor; initVideoParam also asks
  // it for the local user id. Its address must not change while the core is started.
  CUserManager users;
  CUserManager main_users;
  MeetingUsersAdapter users_link{&users};
  RoomCommandWriterAdapter writer;
  meetingcore::LiveActionFactory factory;
};

namespace {

// Call this before narrowing an id. 4294967295 passes and 4294967296 is refused; a bare cast would
// turn 4294967297 into id 1 and address another user or room.
bool Fits32(uint64_t value, const char* what, const char* operation) {
  if (value <= UINT32_MAX) return true;
  ModelsLog("ConfDataContainerAdaptor::%s: %s %" PRIu64 " is above the core's 32-bit ids, refused", operation,
            what, value);
  return false;
}

// The same check for 8 bits: 255 passes, while 256 would become channel 0 if it were simply cast.
// It tests the width only, not whether such a channel exists.
bool FitsMedia(uint64_t value, const char* operation) {
  if (value <= UINT8_MAX) return true;
  ModelsLog("ConfDataContainerAdaptor::%s: media id %" PRIu64 " is above the core's 8-bit ids, refused", operation,
            value);
  return false;
}

// A missing path and a folder both give false. stat follows symbolic links, so a link to a regular
// file counts as one.
bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The core's three steps that bring a video set to a size the cameras
// offer, in the orientation the product asks for.
void Rebuild(VideoParam& param, bool vertical) {
  // The width correction works on the set in its non-vertical form, so the asked orientation has
  // to come last. The set is changed in place; callers fill in the size before this and store the
  // set after it.
  VideoParamUtil::ReBuildVideoParam(param, false);
  VideoParamUtil::CorrectVideoParamByWidth(param);
  VideoParamUtil::ReBuildVideoParam(param, vertical);
}

}  // namespace

// Only the four listed states have a step of their own; any other value, known to the enum or not,
// gives kAppStepNone.
int32_t AppStepOfState(int32_t state) {
  switch (state) {
    case CONF_STATE_LOGIN:
      return kAppStepLogin;
    case CONF_STATE_SELECT_ROOM:
      return kAppStepRoomList;
    case CONF_STATE_STARTUP_ROOM:
      return kAppStepStartup;
    case CONF_STATE_MAIN_ROOM:
      return kAppStepMeeting;
    default:
      return kAppStepNone;
  }
}

// The first call builds the adaptor and so registers the action factory, but does not start the
// core; that is left to initDataContainer. C++ runs the initialiser of a local static once, even
// if two threads arrive together.
ConfDataContainerAdaptor* ConfDataContainerAdaptor::getInstance() {
  // Never destroyed: windows may still ask it while the process exits.
  static ConfDataContainerAdaptor* const instance = new ConfDataContainerAdaptor(CConfDataContainer::getInstance());
  return instance;
}

ConfDataContainerAdaptor::ConfDataContainerAdaptor(CConfDataContainer* data)
    : m_pData(data), m_pWiring(std::make_unique<RoomWiring>(data)) {
  // Set at construction and not at start, so the factory is already in place while PreInit and
  // Init run. It stays set across a release and a new start; only the destructor removes it.
  m_pData->GetStateController()->SetActionFactory(&m_pWiring->factory);
}

// The body runs before m_pWiring is destroyed, so the core is released and loses its pointer to
// the factory while the lists and the factory still exist.
ConfDataContainerAdaptor::~ConfDataContainerAdaptor() {
  releaseDataContainer();
  m_pData->GetStateController()->SetActionFactory(nullptr);
}

// ---- life cycle ----

bool ConfDataContainerAdaptor::initDataContainer() {
  // A repeated call leaves the running core alone and only makes new config and user adaptors.
  // Copies of the earlier shared pointers keep the earlier objects alive.
  if (m_bStarted) {
    m_pConfig = std::make_shared<ConfConfigAdaptor>(static_cast<CConfConfig*>(m_pData->GetConfConfig()));
    m_pUserMgr = std::make_shared<UserMgrAdaptor>(&m_pWiring->users);
    return true;
  }
  // A resource folder "/opt/app" gives "/opt/app/config.xml". An empty folder would give
  // "/config.xml" in the root of the file system, which is why emptiness is tested as well as the
  // file.
  const std::string product = str_resourceDirPath + "/config.xml";
  if (str_resourceDirPath.empty() || !IsRegularFile(product)) {
    ModelsLog("ConfDataContainerAdaptor::initDataContainer: no product file \"%s\"; the core is not started",
              product.c_str());
    return false;
  }
  // Both folders are checked before the first call into the core, so these failures leave nothing
  // to undo.
  if (str_localDirPath.empty()) {
    ModelsLog("ConfDataContainerAdaptor::initDataContainer: no data folder; the core is not started");
    return false;
  }
  if (!m_pData->PreInit(product.c_str(), str_localDirPath.c_str())) {
    ModelsLog("ConfDataContainerAdaptor::initDataContainer: the core could not load \"%s\"", product.c_str());
    return false;
  }
  if (!m_pData->Init("", str_localDirPath.c_str())) {
    ModelsLog("ConfDataContainerAdaptor::initDataContainer: the core's framework did not start");
    m_pData->Release();  // what did start goes down again, so a later start begins afresh
    return false;
  }
  // The lists and the writer are lent only once Init has succeeded, so the failure paths above
  // have nothing to detach. Whatever is attached here must also be detached in
  // releaseDataContainer.
  m_pData->SetUserManagers(&m_pWiring->users_link, nullptr);
  m_pData->SetRoomCommandWriter(&m_pWiring->writer);
  m_pData->SetRoomUserManagers(&m_pWiring->users, &m_pWiring->main_users);
  m_bStarted = true;
  m_pConfig = std::make_shared<ConfConfigAdaptor>(static_cast<CConfConfig*>(m_pData->GetConfConfig()));
  m_pUserMgr = std::make_shared<UserMgrAdaptor>(&m_pWiring->users);
  return true;
}

// Needs no started core: the state is read from the state controller, which the constructor
// already uses.
int32_t ConfDataContainerAdaptor::getAppStep() const {
  return AppStepOfState(static_cast<int32_t>(m_pData->GetStateController()->getCurState()));
}

// Release runs while the lists and the writer are still attached; then the core's pointers are
// taken away, and only then are the lists emptied. A call without a start does nothing, so the
// destructor can call this whether or not the core was released before.
void ConfDataContainerAdaptor::releaseDataContainer() {
  if (!m_bStarted) return;
  m_pData->Release();
  m_pData->SetUserManagers(nullptr, nullptr);
  m_pData->SetRoomCommandWriter(nullptr);
  m_pData->SetRoomUserManagers(nullptr, nullptr);
  m_pWiring->users.Clear();
  m_pWiring->main_users.Clear();
  m_bStarted = false;
}

// Returns from the method that uses it, not just from the macro. The arguments after the name
// become the return value: false for a bool method, nothing for a void one. The do/while lets it
// stand as one statement with its semicolon.
#define ZV_REQUIRE_STARTED(operation, ...)                                                      \
  do {                                                                                          \
    if (!m_bStarted) {                                                                          \
      ModelsLog("ConfDataContainerAdaptor::%s: the core is not started, ignored", operation); \
      return __VA_ARGS__;                                                                       \
    }                                                                                           \
  } while (0)

void ConfDataContainerAdaptor::destroyComponent() {
  ZV_REQUIRE_STARTED("destroyComponent");
  m_pData->DestroyComponent();
}

void ConfDataContainerAdaptor::exitRoom() {
  ZV_REQUIRE_STARTED("exitRoom");
  m_pData->ExitRoom();
}

// A core that is not started, an id above 32 bits and a refusal by the core all give false; the
// log tells the first two apart.
bool ConfDataContainerAdaptor::readySwitchGroupRoom(uint64_t groupRoomId) {
  ZV_REQUIRE_STARTED("readySwitchGroupRoom", false);
  if (!Fits32(groupRoomId, "group room id", "readySwitchGroupRoom")) return false;
  return m_pData->ReadySwitchGroupRoom(static_cast<uint32_t>(groupRoomId));
}

bool ConfDataContainerAdaptor::readySwitchMainRoom() {
  ZV_REQUIRE_STARTED("readySwitchMainRoom", false);
  return m_pData->ReadySwitchMainRoom();
}

void ConfDataContainerAdaptor::closeLoginSession() {
  ZV_REQUIRE_STARTED("closeLoginSession");
  m_pData->CloseLoginSession();
}

void ConfDataContainerAdaptor::closeMainSession() {
  ZV_REQUIRE_STARTED("closeMainSession");
  m_pData->CloseMainSession();
}

void ConfDataContainerAdaptor::closeMainRoomSessionID() {
  ZV_REQUIRE_STARTED("closeMainRoomSessionID");
  m_pData->CloseMainRoomSessionID();
}

// Has no started check, so the code can be reset before a start and after a release too.
void ConfDataContainerAdaptor::resetErrorCode() { m_pData->SetDeviceErrorCode(0); }

bool ConfDataContainerAdaptor::isGroupRoomMode() const { return m_pData->IsInGroupRoom(); }

// ---- media ----

bool ConfDataContainerAdaptor::startRecvVideo(uint64_t userId, uint64_t renderId, uint64_t mediaId) {
  ZV_REQUIRE_STARTED("startRecvVideo", false);
  // The checks stop at the first id that does not fit, so one log line appears even if several are
  // too large. User 7, render 3, media 256 is refused for the media id and the core is not called.
  if (!Fits32(userId, "user id", "startRecvVideo") || !Fits32(renderId, "render id", "startRecvVideo") ||
      !FitsMedia(mediaId, "startRecvVideo"))
    return false;
  return m_pData->StartRecvVideo(static_cast<uint32_t>(userId), static_cast<uint32_t>(renderId),
                                 static_cast<uint8_t>(mediaId));
}

void ConfDataContainerAdaptor::stopRecvVideo(uint64_t userId, uint64_t mediaId) {
  ZV_REQUIRE_STARTED("stopRecvVideo");
  // There is no result to return, so a refused id shows only in the log.
  if (!Fits32(userId, "user id", "stopRecvVideo") || !FitsMedia(mediaId, "stopRecvVideo")) return;
  m_pData->StopRecvVideo(static_cast<uint32_t>(userId), static_cast<uint8_t>(mediaId));
}

void ConfDataContainerAdaptor::startRecvUserAudio(uint64_t userId) {
  ZV_REQUIRE_STARTED("startRecvUserAudio");
  if (!Fits32(userId, "user id", "startRecvUserAudio")) return;
  m_pData->StartRecvUserAudio(static_cast<uint32_t>(userId));
}

void ConfDataContainerAdaptor::stopRecvUserAudio(uint64_t userId) {
  ZV_REQUIRE_STARTED("stopRecvUserAudio");
  if (!Fits32(userId, "user id", "stopRecvUserAudio")) return;
  m_pData->StopRecvUserAudio(static_cast<uint32_t>(userId));
}

bool ConfDataContainerAdaptor::setVideoDeviceParam(uint8_t cameraIndex) {
  ZV_REQUIRE_STARTED("setVideoDeviceParam", false);
  return m_pData->SetVideoDeviceParam(cameraIndex);
}

void ConfDataContainerAdaptor::enableVideoDevices(bool enable) {
  ZV_REQUIRE_STARTED("enableVideoDevices");
  m_pData->EnableVideoDevices(enable);
}

bool ConfDataContainerAdaptor::startAudioPlayer() {
  ZV_REQUIRE_STARTED("startAudioPlayer", false);
  return m_pData->StartAudioPlayer();
}

bool ConfDataContainerAdaptor::startAudioCapture() {
  ZV_REQUIRE_STARTED("startAudioCapture", false);
  return m_pData->StartAudioCapture();
}

bool ConfDataContainerAdaptor::modifyDeviceMap(int64_t device) {
  ZV_REQUIRE_STARTED("modifyDeviceMap", false);
  // Negative values are allowed here, unlike the ids above: -1 passes, while 2147483648 is refused
  // because the cast to int would change it.
  if (device < INT32_MIN || device > INT32_MAX) {
    ModelsLog("ConfDataContainerAdaptor::modifyDeviceMap: device %" PRId64 " does not fit, refused", device);
    return false;
  }
  return m_pData->ModifyDeviceMap(static_cast<int>(device));
}

bool ConfDataContainerAdaptor::modifyDefaultDevice(int64_t device) {
  ZV_REQUIRE_STARTED("modifyDefaultDevice", false);
  if (device < INT32_MIN || device > INT32_MAX) {
    ModelsLog("ConfDataContainerAdaptor::modifyDefaultDevice: device %" PRId64 " does not fit, refused", device);
    return false;
  }
  return m_pData->ModifyDefaultDevice(static_cast<int>(device));
}

// Gives a user entering another room a fresh video set for each channel and remembers the pair of
// user and room. When the stored pair matches the current one, the user's own sets are kept.
void ConfDataContainerAdaptor::initVideoParam() {
  auto* config = static_cast<CConfConfig*>(m_pData->GetConfConfig());
  ClientConfig client;
  config->ReadClientConfig(client);
  tagUserLastConfigInfo last;
  config->ReadUserLastConfigInfo(last);
  const uint32_t local_user = m_pWiring->users.GetLocalUserID();
  const RoomInfo& room = m_pData->CurrentRoom();
  // The stored ids are signed, so they are compared as unsigned: user 3000000000 is stored as
  // -1294967296 and casts back to 3000000000.
  const bool same = static_cast<uint32_t>(last.dwUserID) == local_user &&
                    static_cast<uint32_t>(last.dwRoomID) == room.dwRoomID;
  // A pair that matches but contains a zero id does not leave here. It skips the sets below, since
  // same is true, and only the mark is written again.
  if (same && last.dwUserID != 0 && last.dwRoomID != 0) return;

  // Two-way rooms without dual display run at the lower frame rate.
  const RoomConfig& limits = client.config;
  // Two broadcast videos without dual display give 10, while three, or two with dual display, give
  // 15. Only the branch with the room's own settings uses it; the other keeps the rate of the
  // core's defaults.
  const int frame_rate = (!limits.bEnableDualDisp && limits.dwVideoBrdCount == 2) ? 10 : 15;
  constexpr uint32_t kRowWidth = 640;
  constexpr uint32_t kRowHeight = 480;
  const bool vertical = client.bCameraVerticalMode != 0;

  // Six sets and the mark, each of which would replace the whole file:
  // one replacement holds them all.
  CXmlPersist& persist = config->Persist();
  // Must be paired with EndBatch below. No path in between returns; keep that so when adding an
  // early exit.
  persist.BeginBatch();
  if (!same) {
    if (room.bUserSrvAVSetting) {
      const VideoParam& server = m_pData->RoomVideoParam();
      for (uint8_t i = 0; i < ConfConfigAdaptor::kMediaChannels; ++i) {
        VideoParam param;
        // Starting from the channel's stored set keeps the user's values in the fields that are
        // not overwritten below.
        config->ReadVideoParam(param, i);
        // The smaller of the room's value and the client's limit wins: 1920 with a limit of 1280
        // gives 1280. Width and height are capped separately, and Rebuild then brings the result
        // to a usable size.
        param.nWidth = static_cast<int32_t>(std::min(static_cast<uint32_t>(server.nWidth), limits.dwVideoWidth));
        param.nHeigth = static_cast<int32_t>(std::min(static_cast<uint32_t>(server.nHeigth), limits.dwVideoHeight));
        param.nEncoderID = server.nEncoderID;
        param.nVBRQuality = server.nVBRQuality;
        // The bit rate is capped in kilobits and stored in bits: 2000 with a limit of 1500 gives
        // 1500000. The product is formed in 64 bits and held at INT32_MAX, because anything above
        // 2147483 kilobits would overflow the signed field.
        const uint64_t kbits = std::min(static_cast<uint32_t>(server.nBitrate), limits.dwVideoBitrate);
        param.nBitrate = static_cast<int32_t>(std::min<uint64_t>(kbits * 1000, INT32_MAX));
        param.nFrameRate = frame_rate;
        // Tests the converted bit rate, so it must follow that line: 127 kilobits is 127000 and
        // gives mode 2, 128 kilobits is 128000 and gives mode 1.
        param.nEncoderMode = param.nBitrate < 128000 ? 2 : 1;
        param.videoModal = server.videoModal;
        param.bDenoise = server.bDenoise;
        param.bShowSysTime = server.bShowSysTime;
        param.bShowUserName = server.bShowUserName;
        param.bVSlip = server.bVSlip;
        Rebuild(param, vertical);
        config->WriteVideoParam(param, i);
      }
    } else {
      // Without settings from the room, each channel gets the core's defaults at 640 by 480 or the
      // client's limits if smaller, and loses its stored set. The defaults are fetched anew for
      // each channel, because Rebuild changes the set.
      for (uint8_t i = 0; i < ConfConfigAdaptor::kMediaChannels; ++i) {
        VideoParam param;
        config->GetDefaultVideoParam(param);
        param.nWidth = static_cast<int32_t>(std::min(kRowWidth, limits.dwVideoWidth));
        param.nHeigth = static_cast<int32_t>(std::min(kRowHeight, limits.dwVideoHeight));
        Rebuild(param, vertical);
        config->WriteVideoParam(param, i);
      }
    }
  }
  // The mark goes into the same batch as the sets, so the file does not name a new room while
  // still holding the old room's sets.
  last.dwUserID = static_cast<int32_t>(local_user);
  last.dwRoomID = static_cast<int32_t>(room.dwRoomID);
  config->WriteUserLastConfigInfo(last);
  if (persist.EndBatch() == 0 && persist.HasUnsavedChanges())
    ModelsLog("ConfDataContainerAdaptor::initVideoParam: \"configData.xml\" could not be written; the sets are "
              "kept in memory");
}

// An object that does not convert gives false and the core is not called. The audio and camera
// versions below work alike, except that the camera one passes the caller's media id where these
// pass 0.
bool ConfDataContainerAdaptor::applyVideoParam(const zvmodels::VideoParamObj* obj) {
  ZV_REQUIRE_STARTED("applyVideoParam", false);
  VideoParam record;
  if (!zvmodels::videoParamFromObj(obj, &record)) return false;
  return m_pData->ApplyVideoParam(record, 0);
}

bool ConfDataContainerAdaptor::applyAudioParam(const zvmodels::AudioParamObj* obj) {
  ZV_REQUIRE_STARTED("applyAudioParam", false);
  AudioParam record;
  if (!zvmodels::audioParamFromObj(obj, &record)) return false;
  return m_pData->ApplyAudioParam(record, 0);
}

bool ConfDataContainerAdaptor::applyCameraParem(const zvmodels::CameraParamObj* obj, uint8_t mediaId) {
  ZV_REQUIRE_STARTED("applyCameraParem", false);
  CameraParam record;
  if (!zvmodels::cameraParamFromObj(obj, &record)) return false;
  return m_pData->ApplyCameraParem(record, mediaId);
}

// Reads the same room set that initVideoParam starts from, without the client's limits applied
// there.
bool ConfDataContainerAdaptor::getSrvVideoParam(zvmodels::VideoParamObj* obj) {
  return zvmodels::videoParamToObj(&m_pData->RoomVideoParam(), obj);
}

void ConfDataContainerAdaptor::WriteUserDefVideoDevID(uint64_t userId, const zvmodels::VideoChannelObj* channel,
                                                      int32_t defVideoDevId) {
  ZV_REQUIRE_STARTED("WriteUserDefVideoDevID");
  if (!Fits32(userId, "user id", "WriteUserDefVideoDevID")) return;
  VideoChannel record;
  if (!zvmodels::videoChannelFromObj(channel, &record)) return;
  // Goes straight to the core's message writer, the same one the room command writer in RoomWiring
  // is built over. The device id is passed on unchecked, as it is already 32 bits wide.
  m_pData->GetMsgWriter().WriteUserDefVideoDevID(static_cast<uint32_t>(userId), record, defVideoDevId);
}

// ---- room and login ----

void ConfDataContainerAdaptor::setCurrentRoomInfoByID(uint64_t roomId) {
  if (!Fits32(roomId, "room id", "setCurrentRoomInfoByID")) return;
  ClientConfig client;
  m_pData->GetConfConfig()->ReadClientConfig(client);
  RoomInfo& room = m_pData->CurrentRoom();
  room.dwRoomID = static_cast<uint32_t>(roomId);
  // The node id belongs to the room being left, so it must not stay beside the new room id. The
  // application id comes from the client configuration; the other fields of the current room stay
  // as they were.
  room.strRoomNodeID.clear();
  room.wRoomAppID = client.wRoomAppID;
}

void ConfDataContainerAdaptor::setCurrentRoomInfo(uint64_t roomId, const std::string& roomNodeId) {
  if (!Fits32(roomId, "room id", "setCurrentRoomInfo")) return;
  m_pData->SetCurrentRoomID(static_cast<uint32_t>(roomId), roomNodeId.c_str());
}

bool ConfDataContainerAdaptor::getCurrentRoomInfo(zvmodels::RoomInfoObj* info) {
  return zvmodels::roomInfoToObj(&m_pData->CurrentRoom(), info);
}

bool ConfDataContainerAdaptor::getRoomConfig(zvmodels::RoomConfigObj* config) {
  return zvmodels::roomConfigToObj(&m_pData->CurrentRoomConfig(), config);
}

// A room that does not convert is logged and left out, and the others keep their order: three
// rooms with a bad second one give two records. The core is called even if the list ends up empty.
void ConfDataContainerAdaptor::addRoomListInfo(const std::vector<zvmodels::RoomInfoObj>& rooms) {
  std::list<RoomInfo> records;
  for (const zvmodels::RoomInfoObj& obj : rooms) {
    RoomInfo record;
    if (zvmodels::roomInfoFromObj(&obj, &record)) {
      records.push_back(std::move(record));
    } else {
      ModelsLog("ConfDataContainerAdaptor::addRoomListInfo: room %" PRIu64 " does not convert, skipped",
                obj.dwRoomID);
    }
  }
  m_pData->AddRoomListInfo(records);
}

// Appends to the caller's list without emptying it, so a caller that reuses a vector clears it
// first. Items that do not convert are left out without a log line.
void ConfDataContainerAdaptor::getRooFilemList(std::vector<zvmodels::FileListItemObj>* files) {
  if (files == nullptr) return;
  for (const WFILELISTITEM& item : m_pData->RoomFiles()) {
    zvmodels::FileListItemObj obj;
    if (zvmodels::fileListItemToObj(&item, &obj)) files->push_back(std::move(obj));
  }
}

void ConfDataContainerAdaptor::getLoginParamFromCache(zvmodels::LoginParamObj* param) {
  LoginParam record;
  m_pData->GetLoginInfoFromCache(&record);
  zvmodels::loginParamToObj(&record, param);
}

void ConfDataContainerAdaptor::getNetworkParamFromCache(zvmodels::NetworkParamObj* param) {
  NetworkParam record;
  m_pData->GetLoginNetworkParamFromCache(&record);
  zvmodels::networkParamToObj(&record, param);
}

void ConfDataContainerAdaptor::setLoginParamToCache(const zvmodels::LoginParamObj* param) {
  if (param == nullptr) {
    ModelsLog("ConfDataContainerAdaptor::setLoginParamToCache: no object; the cache is kept");
    return;
  }
  LoginParam record;
  // Starts from the cached login, so fields the object does not carry survive. The three fields
  // cleared next are the exception: whatever they hold afterwards comes from the object, not from
  // the previous login. The cache is replaced only if the conversion succeeds.
  m_pData->GetLoginInfoFromCache(&record);
  record.lsServerAddr.clear();
  record.lsUserName.clear();
  record.lsNickName.clear();
  if (zvmodels::loginParamFromObj(param, &record)) m_pData->SetLoginInfoToCache(record);
}

void ConfDataContainerAdaptor::setLoginNetworkParamToCache(const zvmodels::NetworkParamObj* param) {
  if (param == nullptr) {
    ModelsLog("ConfDataContainerAdaptor::setLoginNetworkParamToCache: no object; the cache is kept");
    return;
  }
  NetworkParam record;
  // Lays the object over the cached settings as the login setter does, but clears no field
  // beforehand.
  m_pData->GetLoginNetworkParamFromCache(&record);
  if (zvmodels::networkParamFromObj(param, &record)) m_pData->SetLoginNetworkParamToCache(record);
}

bool ConfDataContainerAdaptor::applyNetParam(const zvmodels::NetworkParamObj* param) {
  ZV_REQUIRE_STARTED("applyNetParam", false);
  if (param == nullptr) return false;
  NetworkParam record;
  // The cached settings are only the base for the record handed to the core; this method does not
  // put the result back into the cache.
  m_pData->GetLoginNetworkParamFromCache(&record);
  if (!zvmodels::networkParamFromObj(param, &record)) return false;
  return m_pData->ApplyNetParam(record);
}

// The flag is ignored, so true and false act the same. Both records are read from the cache before
// either is written, and the results of the writes are not passed on.
void ConfDataContainerAdaptor::saveLoginInfoCacheToConfig(bool) {
  LoginParam login;
  NetworkParam network;
  m_pData->GetLoginInfoFromCache(&login);
  m_pData->GetLoginNetworkParamFromCache(&network);
  IConfConfig* config = m_pData->GetConfConfig();
  config->WriteLoginParam(login);
  config->WriteNetParam(network);
}

// ---- group rooms ----

void ConfDataContainerAdaptor::addGroupRoom(const std::vector<zvmodels::GroupRoomInfoObj>& rooms) {
  // Adding takes the same path as updating, one room at a time, so a room that does not convert
  // does not hold up those after it.
  for (const zvmodels::GroupRoomInfoObj& obj : rooms) updateGroupRoomInfo(&obj);
}

// An id above 32 bits is logged and passed over; the remaining ids are still deleted.
void ConfDataContainerAdaptor::delGroupRoom(const std::vector<uint64_t>& ids) {
  for (uint64_t id : ids) {
    if (Fits32(id, "group room id", "delGroupRoom")) m_pData->DelGroupRoom(static_cast<uint32_t>(id));
  }
}

void ConfDataContainerAdaptor::updateGroupRoomInfo(const zvmodels::GroupRoomInfoObj* room) {
  GroupRoomInfo record;
  if (zvmodels::groupRoomInfoFromObj(room, &record)) {
    m_pData->UpdateGroupRoomInfo(record);
  } else if (room != nullptr) {
    ModelsLog("ConfDataContainerAdaptor::updateGroupRoomInfo: group room %" PRIu64 " does not convert, skipped",
              room->dwRoomID);
  }
}

// Answers only with the core's result: the record lands in a scratch copy, and the caller's
// object, const and unnamed, is not filled.
bool ConfDataContainerAdaptor::getGroupRoomInfo(uint64_t groupRoomId, const zvmodels::GroupRoomInfoObj*) {
  if (!Fits32(groupRoomId, "group room id", "getGroupRoomInfo")) return false;
  GroupRoomInfo scratch;
  return m_pData->GetGroupRoomInfo(static_cast<uint32_t>(groupRoomId), &scratch);
}

}  // namespace zvadaptors
