#include "app/adaptors/config/conf_config_adaptor.h"

#include <cinttypes>

#include "app/models/models_log.h"
#include "app/models/params/av_param_conversions.h"
#include "app/models/params/config_conversions.h"
#include "app/models/params/record_width.h"
#include "clientcommon/meetingcore/config/conf_config.h"
#include "clientcommon/meetingcore/config/config_writer.h"

namespace zvadaptors {

using zvmodels::low32;
using zvmodels::ModelsLog;
using zvmodels::widen32;

namespace {

// The seventeen OEM texts the object mirrors, in the record's order (the
// sub-switch, the record's seventh, has no member).
struct OemText {
  std::string zvmodels::tagOEMInfoObj::*obj;
  std::string tagOEMInfo::*record;
};
constexpr OemText kOemTexts[] = {
    {&zvmodels::tagOEMInfoObj::sProductName, &tagOEMInfo::sProductName},
    {&zvmodels::tagOEMInfoObj::sCopyRight, &tagOEMInfo::sCopyRight},
    {&zvmodels::tagOEMInfoObj::sCopyRightURL, &tagOEMInfo::sCopyRightURL},
    {&zvmodels::tagOEMInfoObj::sMsgBoxTitle, &tagOEMInfo::sMsgBoxTitle},
    {&zvmodels::tagOEMInfoObj::sMainTitle, &tagOEMInfo::sMainTitle},
    {&zvmodels::tagOEMInfoObj::sHotLine, &tagOEMInfo::sHotLine},
    {&zvmodels::tagOEMInfoObj::sServiceLink, &tagOEMInfo::sServiceLink},
    {&zvmodels::tagOEMInfoObj::sManualFile, &tagOEMInfo::sManualFile},
    {&zvmodels::tagOEMInfoObj::sTutorialLink, &tagOEMInfo::sTutorialLink},
    {&zvmodels::tagOEMInfoObj::sFAQLink, &tagOEMInfo::sFAQLink},
    {&zvmodels::tagOEMInfoObj::sErrSrvAddr, &tagOEMInfo::sErrSrvAddr},
    {&zvmodels::tagOEMInfoObj::sErrUserName, &tagOEMInfo::sErrUserName},
    {&zvmodels::tagOEMInfoObj::sErrUserPwd, &tagOEMInfo::sErrUserPwd},
    {&zvmodels::tagOEMInfoObj::sErrSrvPath, &tagOEMInfo::sErrSrvPath},
    {&zvmodels::tagOEMInfoObj::sErrReportExe, &tagOEMInfo::sErrReportExe},
    {&zvmodels::tagOEMInfoObj::sVersion, &tagOEMInfo::sVersion},
    {&zvmodels::tagOEMInfoObj::sAboutInfo, &tagOEMInfo::sAboutInfo},
};

int32_t Bits32(uint64_t value, const char* field) { return static_cast<int32_t>(low32(value, field)); }

}  // namespace

CConfConfig* ConfConfigAdaptor::Config(const char* operation) const {
  if (m_pConfig == nullptr) ModelsLog("ConfConfigAdaptor::%s: no configuration", operation);
  return m_pConfig;
}

bool ConfConfigAdaptor::WriteArgsOk(const void* object, const char* operation) const {
  if (object == nullptr) {
    ModelsLog("ConfConfigAdaptor::%s: no object; the stored group is kept", operation);
    return false;
  }
  return Config(operation) != nullptr;
}

bool ConfConfigAdaptor::MediaIdOk(uint8_t mediaId, const char* operation) {
  if (mediaId < kMediaChannels) return true;
  ModelsLog("ConfConfigAdaptor::%s: media id %u is outside the %u channels, refused", operation,
            static_cast<unsigned>(mediaId), static_cast<unsigned>(kMediaChannels));
  return false;
}

bool ConfConfigAdaptor::Saved(const char* operation) const {
  if (!m_pConfig->Persist().HasUnsavedChanges()) return true;
  ModelsLog("ConfConfigAdaptor::%s: \"configData.xml\" could not be written; the settings are kept in memory",
            operation);
  return false;
}

std::string ConfConfigAdaptor::userFilePath() const {
  return m_pConfig != nullptr ? m_pConfig->Persist().Path() : std::string();
}

void ConfConfigAdaptor::writeUserFileInBackground(const std::string& path, std::chrono::milliseconds coalesce) {
  meetingcore::WriteInBackground(path, coalesce);
}

void ConfConfigAdaptor::writeUserFileAtOnce(const std::string& path) { meetingcore::WriteAtOnce(path); }

bool ConfConfigAdaptor::isHardwareClient() {
  CConfConfig* config = Config("isHardwareClient");
  return config != nullptr && config->IsHardwareClient() != 0;
}

bool ConfConfigAdaptor::saveConfig() {
  CConfConfig* config = Config("saveConfig");
  return config != nullptr && config->SaveConfig() != 0 && Saved("saveConfig");
}

bool ConfConfigAdaptor::loadClientConfig() {
  CConfConfig* config = Config("loadClientConfig");
  return config != nullptr && config->LoadClientConfig() != 0;
}

void ConfConfigAdaptor::SetDeviceID(const std::string& deviceId) {
  if (CConfConfig* config = Config("SetDeviceID")) config->SetDeviceID(deviceId.c_str());
}

// ---- client and room configuration (memory only) ----

bool ConfConfigAdaptor::ReadClientConfig(zvmodels::ClientConfigObj* obj) {
  CConfConfig* config = Config("ReadClientConfig");
  if (config == nullptr || obj == nullptr) return false;
  ClientConfig record;
  if (config->ReadClientConfig(record) == 0) return false;
  return zvmodels::clientConfigToObj(&record, obj);
}

bool ConfConfigAdaptor::WriteClientConfig(const zvmodels::ClientConfigObj* obj) {
  if (!WriteArgsOk(obj, "WriteClientConfig")) return false;
  ClientConfig record;
  m_pConfig->ReadClientConfig(record);
  // The object's lists and parameters replace the held ones.
  record.lsDefServer.clear();
  record.mapAppCustomParam.clear();
  if (!zvmodels::clientConfigFromObj(obj, &record)) return false;
  return m_pConfig->WriteClientConfig(record) != 0;
}

void ConfConfigAdaptor::AdjustByRoomConfig(const zvmodels::RoomConfigObj* obj) {
  if (!WriteArgsOk(obj, "AdjustByRoomConfig")) return;
  RoomConfig room;
  if (zvmodels::roomConfigFromObj(obj, &room)) m_pConfig->AdjustByRoomConfig(room);
}

// ---- groups copied by the models' conversions ----

bool ConfConfigAdaptor::ReadLoginParam(zvmodels::LoginParamObj* obj) {
  CConfConfig* config = Config("ReadLoginParam");
  if (config == nullptr || obj == nullptr) return false;
  LoginParam record;
  return config->ReadLoginParam(record) != 0 && zvmodels::loginParamToObj(&record, obj);
}

bool ConfConfigAdaptor::WriteLoginParam(const zvmodels::LoginParamObj* obj) {
  if (!WriteArgsOk(obj, "WriteLoginParam")) return false;
  LoginParam record;
  m_pConfig->ReadLoginParam(record);
  record.lsServerAddr.clear();
  record.lsUserName.clear();
  record.lsNickName.clear();
  if (!zvmodels::loginParamFromObj(obj, &record)) return false;
  return m_pConfig->WriteLoginParam(record) != 0 && Saved("WriteLoginParam");
}

bool ConfConfigAdaptor::ReadVideoParam(zvmodels::VideoParamObj* obj, uint8_t mediaId) {
  CConfConfig* config = Config("ReadVideoParam");
  if (config == nullptr || obj == nullptr || !MediaIdOk(mediaId, "ReadVideoParam")) return false;
  VideoParam record;
  return config->ReadVideoParam(record, mediaId) != 0 && zvmodels::videoParamToObj(&record, obj);
}

bool ConfConfigAdaptor::WriteVideoParam(const zvmodels::VideoParamObj* obj, uint8_t mediaId) {
  if (!WriteArgsOk(obj, "WriteVideoParam") || !MediaIdOk(mediaId, "WriteVideoParam")) return false;
  VideoParam record;
  m_pConfig->ReadVideoParam(record, mediaId);
  if (!zvmodels::videoParamFromObj(obj, &record)) return false;
  return m_pConfig->WriteVideoParam(record, mediaId) != 0 && Saved("WriteVideoParam");
}

void ConfConfigAdaptor::GetDefaultVideoParam(zvmodels::VideoParamObj* obj) {
  CConfConfig* config = Config("GetDefaultVideoParam");
  if (config == nullptr || obj == nullptr) return;
  VideoParam record;
  config->GetDefaultVideoParam(record);
  zvmodels::videoParamToObj(&record, obj);
}

bool ConfConfigAdaptor::ReadAudioParam(zvmodels::AudioParamObj* obj) {
  CConfConfig* config = Config("ReadAudioParam");
  if (config == nullptr || obj == nullptr) return false;
  AudioParam record;
  return config->ReadAudioParam(record) != 0 && zvmodels::audioParamToObj(&record, obj);
}

bool ConfConfigAdaptor::WriteAudioParam(const zvmodels::AudioParamObj* obj) {
  if (!WriteArgsOk(obj, "WriteAudioParam")) return false;
  AudioParam record;
  m_pConfig->ReadAudioParam(record);
  if (!zvmodels::audioParamFromObj(obj, &record)) return false;
  return m_pConfig->WriteAudioParam(record) != 0 && Saved("WriteAudioParam");
}

void ConfConfigAdaptor::GetDefaultAudioParam(zvmodels::AudioParamObj* obj) {
  CConfConfig* config = Config("GetDefaultAudioParam");
  if (config == nullptr || obj == nullptr) return;
  AudioParam record;
  config->GetDefaultAudioParam(record);
  zvmodels::audioParamToObj(&record, obj);
}

bool ConfConfigAdaptor::ReadNetParam(zvmodels::NetworkParamObj* obj) {
  CConfConfig* config = Config("ReadNetParam");
  if (config == nullptr || obj == nullptr) return false;
  NetworkParam record;
  return config->ReadNetParam(record) != 0 && zvmodels::networkParamToObj(&record, obj);
}

bool ConfConfigAdaptor::WriteNetParam(const zvmodels::NetworkParamObj* obj) {
  if (!WriteArgsOk(obj, "WriteNetParam")) return false;
  NetworkParam record;
  m_pConfig->ReadNetParam(record);
  bool cut = false;
  if (!zvmodels::networkParamFromObj(obj, &record, &cut)) return false;
  return m_pConfig->WriteNetParam(record) != 0 && Saved("WriteNetParam");
}

void ConfConfigAdaptor::GetDefaultNetParam(zvmodels::NetworkParamObj* obj) {
  CConfConfig* config = Config("GetDefaultNetParam");
  if (config == nullptr || obj == nullptr) return;
  NetworkParam record;
  config->GetDefaultNetParam(record);
  zvmodels::networkParamToObj(&record, obj);
}

bool ConfConfigAdaptor::ReadCaptionParam(zvmodels::CaptionParamObj* obj) {
  CConfConfig* config = Config("ReadCaptionParam");
  if (config == nullptr || obj == nullptr) return false;
  CaptionParam record;
  return config->ReadCaptionParam(record) != 0 && zvmodels::captionParamToObj(&record, obj);
}

bool ConfConfigAdaptor::WriteCaptionParam(const zvmodels::CaptionParamObj* obj) {
  if (!WriteArgsOk(obj, "WriteCaptionParam")) return false;
  CaptionParam record;
  m_pConfig->ReadCaptionParam(record);
  if (!zvmodels::captionParamFromObj(obj, &record)) return false;
  return m_pConfig->WriteCaptionParam(record) != 0 && Saved("WriteCaptionParam");
}

// ---- groups copied here ----

bool ConfConfigAdaptor::ReadSysParam(zvmodels::SysParamObj* obj) {
  CConfConfig* config = Config("ReadSysParam");
  if (config == nullptr || obj == nullptr) return false;
  SysParam r;
  if (config->ReadSysParam(r) == 0) return false;
  obj->wLanguage = r.wLanguage;
  obj->bNotifyP2PSoftware = r.bNotifyP2PSoftware;
  obj->strUpgradeSilentVersion = r.strUpgradeSilentVersion;
  obj->bAutoRun = r.bAutoRun;
  obj->bShowDept = r.bShowDept;
  return true;
}

bool ConfConfigAdaptor::WriteSysParam(const zvmodels::SysParamObj* obj) {
  if (!WriteArgsOk(obj, "WriteSysParam")) return false;
  SysParam r;
  m_pConfig->ReadSysParam(r);
  r.wLanguage = obj->wLanguage;
  r.bNotifyP2PSoftware = obj->bNotifyP2PSoftware;
  r.strUpgradeSilentVersion = obj->strUpgradeSilentVersion;
  r.bAutoRun = obj->bAutoRun;
  r.bShowDept = obj->bShowDept;
  return m_pConfig->WriteSysParam(r) != 0 && Saved("WriteSysParam");
}

bool ConfConfigAdaptor::ReadAVParam(zvmodels::AVParamObj* obj) {
  CConfConfig* config = Config("ReadAVParam");
  if (config == nullptr || obj == nullptr) return false;
  AVParam r;
  if (config->ReadAVParam(r) == 0) return false;
  obj->wVideoPollTime = r.wVideoPollTime;
  obj->nVideoDispMode = r.nVideoDispMode;
  obj->bOpenScreenDevice = r.bOpenScreenDevice;
  obj->bVNCShareStopVideoBrd = r.bVNCShareStopVideoBrd;
  obj->bMediaShareStopVideoBrd = r.bMediaShareStopVideoBrd;
  obj->nLastAudioCapDevCount = r.nLastAudioCapDevCount;
  obj->nLastAudioPlayDevCount = r.nLastAudioPlayDevCount;
  obj->strPhotoPath = r.strPhotoPath;
  obj->strTestSoundAudioPath = r.strTestSoundAudioPath;
  return true;
}

bool ConfConfigAdaptor::WriteAVParam(const zvmodels::AVParamObj* obj) {
  if (!WriteArgsOk(obj, "WriteAVParam")) return false;
  AVParam r;
  m_pConfig->ReadAVParam(r);
  r.wVideoPollTime = obj->wVideoPollTime;
  r.nVideoDispMode = obj->nVideoDispMode;
  r.bOpenScreenDevice = obj->bOpenScreenDevice;
  r.bVNCShareStopVideoBrd = obj->bVNCShareStopVideoBrd;
  r.bMediaShareStopVideoBrd = obj->bMediaShareStopVideoBrd;
  r.nLastAudioCapDevCount = obj->nLastAudioCapDevCount;
  r.nLastAudioPlayDevCount = obj->nLastAudioPlayDevCount;
  r.strPhotoPath = obj->strPhotoPath;
  r.strTestSoundAudioPath = obj->strTestSoundAudioPath;
  return m_pConfig->WriteAVParam(r) != 0 && Saved("WriteAVParam");
}

bool ConfConfigAdaptor::ReadCameraParam(zvmodels::CameraParamObj* obj, uint8_t mediaId) {
  CConfConfig* config = Config("ReadCameraParam");
  if (config == nullptr || obj == nullptr || !MediaIdOk(mediaId, "ReadCameraParam")) return false;
  CameraParam r;
  if (config->ReadCameraParam(r, mediaId) == 0) return false;
  obj->nDevIndex = r.nDevIndex;
  obj->nCameraType = r.nCameraType;
  obj->nControlPort = r.nControlPort;
  obj->nBaudRate = r.nBaudRate;
  obj->nAddrCode = r.nAddrCode;
  return true;
}

bool ConfConfigAdaptor::WriteCameraParam(const zvmodels::CameraParamObj* obj, uint8_t mediaId) {
  if (!WriteArgsOk(obj, "WriteCameraParam") || !MediaIdOk(mediaId, "WriteCameraParam")) return false;
  CameraParam r;
  if (!zvmodels::cameraParamFromObj(obj, &r)) return false;
  return m_pConfig->WriteCameraParam(r, mediaId) != 0 && Saved("WriteCameraParam");
}

bool ConfConfigAdaptor::ReadFileParam(zvmodels::FileParamObj* obj) {
  CConfConfig* config = Config("ReadFileParam");
  if (config == nullptr || obj == nullptr) return false;
  FileParam r;
  if (config->ReadFileParam(r) == 0) return false;
  obj->strDownloadFilePath = r.strDownloadFilePath;
  obj->strFileFixedFolder = r.strFileFixedFolder;
  return true;
}

bool ConfConfigAdaptor::WriteFileParam(const zvmodels::FileParamObj* obj) {
  if (!WriteArgsOk(obj, "WriteFileParam")) return false;
  FileParam r;
  m_pConfig->ReadFileParam(r);
  r.strDownloadFilePath = obj->strDownloadFilePath;
  r.strFileFixedFolder = obj->strFileFixedFolder;
  return m_pConfig->WriteFileParam(r) != 0 && Saved("WriteFileParam");
}

bool ConfConfigAdaptor::ReadRecordParam(zvmodels::RecordParamObj* obj) {
  CConfConfig* config = Config("ReadRecordParam");
  if (config == nullptr || obj == nullptr) return false;
  RecordParam r;
  if (config->ReadRecordParam(r) == 0) return false;
  obj->nRecordType = r.nRecordType;
  obj->nRecordQuality = r.nRecordQuality;
  obj->nRecordProfile = r.nRecordProfile;
  obj->nRecordRect = r.nRecordRect;
  obj->nRecordLeft = r.nRecordLeft;
  obj->nRecordTop = r.nRecordTop;
  obj->nRecordWidth = r.nRecordWidth;
  obj->nRecordHeight = r.nRecordHeight;
  obj->bClipUponWnd = r.bClipUponWnd;
  obj->bRecordAudio = r.bRecordAudio;
  obj->bRecordVideo = r.bRecordVideo;
  obj->bRecordChat = r.bRecordChat;
  obj->bRecordWB = r.bRecordWB;
  obj->bRecordWE = r.bRecordWE;
  obj->bRecordVNC = r.bRecordVNC;
  obj->dwMaxFileSize = widen32(r.dwMaxFileSize);
  obj->strRecordPath = r.strRecordPath;
  return true;
}

bool ConfConfigAdaptor::WriteRecordParam(const zvmodels::RecordParamObj* obj) {
  if (!WriteArgsOk(obj, "WriteRecordParam")) return false;
  RecordParam r;
  m_pConfig->ReadRecordParam(r);
  r.nRecordType = obj->nRecordType;
  r.nRecordQuality = obj->nRecordQuality;
  r.nRecordProfile = obj->nRecordProfile;
  r.nRecordRect = obj->nRecordRect;
  r.nRecordLeft = obj->nRecordLeft;
  r.nRecordTop = obj->nRecordTop;
  r.nRecordWidth = obj->nRecordWidth;
  r.nRecordHeight = obj->nRecordHeight;
  r.bClipUponWnd = obj->bClipUponWnd;
  r.bRecordAudio = obj->bRecordAudio;
  r.bRecordVideo = obj->bRecordVideo;
  r.bRecordChat = obj->bRecordChat;
  r.bRecordWB = obj->bRecordWB;
  r.bRecordWE = obj->bRecordWE;
  r.bRecordVNC = obj->bRecordVNC;
  r.dwMaxFileSize = Bits32(obj->dwMaxFileSize, "RecordParam.dwMaxFileSize");
  r.strRecordPath = obj->strRecordPath;
  return m_pConfig->WriteRecordParam(r) != 0 && Saved("WriteRecordParam");
}

bool ConfConfigAdaptor::ReadLocalRecordParam(zvmodels::LocalRecordParamObj* obj) {
  CConfConfig* config = Config("ReadLocalRecordParam");
  if (config == nullptr || obj == nullptr) return false;
  LocalRecordParam r;
  if (config->ReadLocalRecordParam(r) == 0) return false;
  obj->bEnableLocalRecord = r.bEnableLocalRecord;
  obj->bRecordAudio = r.bRecordAudio;
  obj->bRecordVideo = r.bRecordVideo;
  obj->strRecordPath = r.strRecordPath;
  obj->dwSaveDays = widen32(r.dwSaveDays);
  obj->dwMaxFileSize = widen32(r.dwMaxFileSize);
  return true;
}

bool ConfConfigAdaptor::WriteLocalRecordParam(const zvmodels::LocalRecordParamObj* obj) {
  if (!WriteArgsOk(obj, "WriteLocalRecordParam")) return false;
  LocalRecordParam r;
  m_pConfig->ReadLocalRecordParam(r);
  r.bEnableLocalRecord = obj->bEnableLocalRecord;
  r.bRecordAudio = obj->bRecordAudio;
  r.bRecordVideo = obj->bRecordVideo;
  r.strRecordPath = obj->strRecordPath;
  r.dwSaveDays = Bits32(obj->dwSaveDays, "LocalRecordParam.dwSaveDays");
  r.dwMaxFileSize = Bits32(obj->dwMaxFileSize, "LocalRecordParam.dwMaxFileSize");
  return m_pConfig->WriteLocalRecordParam(r) != 0 && Saved("WriteLocalRecordParam");
}

bool ConfConfigAdaptor::ReadMediaShareParam(zvmodels::MediaShareParamObj* obj) {
  CConfConfig* config = Config("ReadMediaShareParam");
  if (config == nullptr || obj == nullptr) return false;
  MediaShareParam r;
  if (config->ReadMediaShareParam(r) == 0) return false;
  obj->nAudioEncoderID = r.nAudioEncoderID;
  obj->nAudioFEC = r.nAudioFEC;
  obj->nVideoEncoderID = r.nVideoEncoderID;
  obj->nVideoFrameRate = r.nVideoFrameRate;
  obj->nVideoBitrate = r.nVideoBitrate;
  obj->bShareAudio = r.bShareAudio;
  obj->bShareVideo = r.bShareVideo;
  obj->bUserRawVideSize = r.bUserRawVideSize;
  obj->bAutoAdjust = r.bAutoAdjust;
  obj->bShowPlayList = r.bShowPlayList;
  obj->lsPlayList.assign(r.lsPlayList.begin(), r.lsPlayList.end());
  return true;
}

bool ConfConfigAdaptor::WriteMediaShareParam(const zvmodels::MediaShareParamObj* obj) {
  if (!WriteArgsOk(obj, "WriteMediaShareParam")) return false;
  MediaShareParam r;
  m_pConfig->ReadMediaShareParam(r);
  r.nAudioEncoderID = obj->nAudioEncoderID;
  r.nAudioFEC = obj->nAudioFEC;
  r.nVideoEncoderID = obj->nVideoEncoderID;
  r.nVideoFrameRate = obj->nVideoFrameRate;
  r.nVideoBitrate = obj->nVideoBitrate;
  r.bShareAudio = obj->bShareAudio;
  r.bShareVideo = obj->bShareVideo;
  r.bUserRawVideSize = obj->bUserRawVideSize;
  r.bAutoAdjust = obj->bAutoAdjust;
  r.bShowPlayList = obj->bShowPlayList;
  r.lsPlayList.assign(obj->lsPlayList.begin(), obj->lsPlayList.end());
  return m_pConfig->WriteMediaShareParam(r) != 0 && Saved("WriteMediaShareParam");
}

void ConfConfigAdaptor::msgNotifyParamToObj(const MsgNotifyParam& r, zvmodels::MsgNotifyParamObj* obj) {
  if (obj == nullptr) return;
  obj->bMsgFlashWindow = r.bMsgFlashWindow;
  obj->bMsgAudioNotify = r.bMsgAudioNotify;
  obj->bMsgPopupWindow = r.bMsgPopupWindow;
  obj->bMsgHotShow = r.bMsgHotShow;
  obj->strMsgNotifyAudioPath = r.strMsgNotifyAudioPath;
  obj->bKnockWndNotify = r.bKnockWndNotify;
  obj->bKnockAudioNotify = r.bKnockAudioNotify;
  obj->strKnockNotifyAudioPath = r.strKnockNotifyAudioPath;
  obj->bShowUserTips = r.bShowUserTips;
  obj->bSaveChatMsg = r.bSaveChatMsg;
  obj->strChatmsgSavePath = r.strChatmsgSavePath;
}

bool ConfConfigAdaptor::ReadMsgNotifyParam(zvmodels::MsgNotifyParamObj* obj) {
  CConfConfig* config = Config("ReadMsgNotifyParam");
  if (config == nullptr || obj == nullptr) return false;
  MsgNotifyParam r;
  if (config->ReadMsgNotifyParam(r) == 0) return false;
  msgNotifyParamToObj(r, obj);
  return true;
}

bool ConfConfigAdaptor::WriteMsgNotifyParam(const zvmodels::MsgNotifyParamObj* obj) {
  if (!WriteArgsOk(obj, "WriteMsgNotifyParam")) return false;
  MsgNotifyParam r;
  m_pConfig->ReadMsgNotifyParam(r);  // keeps the voice-prompt permission
  r.bMsgFlashWindow = obj->bMsgFlashWindow;
  r.bMsgAudioNotify = obj->bMsgAudioNotify;
  r.bMsgPopupWindow = obj->bMsgPopupWindow;
  r.bMsgHotShow = obj->bMsgHotShow;
  r.strMsgNotifyAudioPath = obj->strMsgNotifyAudioPath;
  r.bKnockWndNotify = obj->bKnockWndNotify;
  r.bKnockAudioNotify = obj->bKnockAudioNotify;
  r.strKnockNotifyAudioPath = obj->strKnockNotifyAudioPath;
  r.bShowUserTips = obj->bShowUserTips;
  r.bSaveChatMsg = obj->bSaveChatMsg;
  r.strChatmsgSavePath = obj->strChatmsgSavePath;
  return m_pConfig->WriteMsgNotifyParam(r) != 0 && Saved("WriteMsgNotifyParam");
}

void ConfConfigAdaptor::GetDefaultMsgNotifyParam(zvmodels::MsgNotifyParamObj* obj) {
  CConfConfig* config = Config("GetDefaultMsgNotifyParam");
  if (config == nullptr || obj == nullptr) return;
  MsgNotifyParam r;
  config->GetDefaultMsgNotifyParam(r);
  msgNotifyParamToObj(r, obj);
}

void ConfConfigAdaptor::videoOSDParamToObj(const VideoOSDParam& r, zvmodels::VideoOSDParamObj* obj) {
  if (obj == nullptr) return;
  obj->DateTime.nPos = r.DateTime.nPos;
  obj->DateTime.nSize = r.DateTime.nSize;
  obj->DateTime.dwColor = widen32(r.DateTime.dwColor);
  obj->UserName.nPos = r.UserName.nPos;
  obj->UserName.nSize = r.UserName.nSize;
  obj->UserName.dwColor = widen32(r.UserName.dwColor);
}

bool ConfConfigAdaptor::ReadOSDParam(zvmodels::VideoOSDParamObj* obj) {
  CConfConfig* config = Config("ReadOSDParam");
  if (config == nullptr || obj == nullptr) return false;
  VideoOSDParam r;
  if (config->ReadOSDParam(r) == 0) return false;
  videoOSDParamToObj(r, obj);
  return true;
}

bool ConfConfigAdaptor::WriteOSDParam(const zvmodels::VideoOSDParamObj* obj) {
  if (!WriteArgsOk(obj, "WriteOSDParam")) return false;
  VideoOSDParam r;
  r.DateTime.nPos = obj->DateTime.nPos;
  r.DateTime.nSize = obj->DateTime.nSize;
  r.DateTime.dwColor = Bits32(obj->DateTime.dwColor, "VideoOSDParam.DateTime.dwColor");
  r.UserName.nPos = obj->UserName.nPos;
  r.UserName.nSize = obj->UserName.nSize;
  r.UserName.dwColor = Bits32(obj->UserName.dwColor, "VideoOSDParam.UserName.dwColor");
  return m_pConfig->WriteOSDParam(r) != 0 && Saved("WriteOSDParam");
}

void ConfConfigAdaptor::GetDefaultOSDParam(zvmodels::VideoOSDParamObj* obj) {
  CConfConfig* config = Config("GetDefaultOSDParam");
  if (config == nullptr || obj == nullptr) return;
  VideoOSDParam r;
  config->GetDefaultOSDParam(r);
  videoOSDParamToObj(r, obj);
}

bool ConfConfigAdaptor::ReadDocShareParam(zvmodels::DocShareParamObj* obj) {
  CConfConfig* config = Config("ReadDocShareParam");
  if (config == nullptr || obj == nullptr) return false;
  DocShareParam r;
  if (config->ReadDocShareParam(r) == 0) return false;
  obj->nOutType = r.nOutType;
  obj->bSaveNotify = r.bSaveNotify;
  obj->bSaveInServer = r.bSaveInServer;
  return true;
}

bool ConfConfigAdaptor::WriteDocShareParam(const zvmodels::DocShareParamObj* obj) {
  if (!WriteArgsOk(obj, "WriteDocShareParam")) return false;
  DocShareParam r;
  r.nOutType = obj->nOutType;
  r.bSaveNotify = obj->bSaveNotify;
  r.bSaveInServer = obj->bSaveInServer;
  return m_pConfig->WriteDocShareParam(r) != 0 && Saved("WriteDocShareParam");
}

bool ConfConfigAdaptor::WriteWaterMarkParam(int64_t value) {
  CConfConfig* config = Config("WriteWaterMarkParam");
  if (config == nullptr) return false;
  return config->WriteWaterMarkParam(Bits32(static_cast<uint64_t>(value), "WaterMark.Timer")) != 0 &&
         Saved("WriteWaterMarkParam");
}

bool ConfConfigAdaptor::ReadWaterMarkParam(int64_t* value) {
  CConfConfig* config = Config("ReadWaterMarkParam");
  if (config == nullptr || value == nullptr) return false;
  int32_t timer = 0;
  if (config->ReadWaterMarkParam(timer) == 0) return false;
  *value = timer;
  return true;
}

void ConfConfigAdaptor::hotKeyParamToObj(const HotKeyDef& r, zvmodels::HotKeyDefObj* obj) {
  if (obj == nullptr) return;
  obj->bEnableHotKey = r.bEnableHotKey;
  obj->dwKeyMicMute = widen32(r.dwKeyMicMute);
  obj->dwKeySoundMute = widen32(r.dwKeySoundMute);
  obj->dwKeyFullWnd = widen32(r.dwKeyFullWnd);
  obj->dwKeyCycleVideoLayout = widen32(r.dwKeyCycleVideoLayout);
  obj->dwKeyIncVolume = widen32(r.dwKeyIncVolume);
  obj->dwKeyDecVolume = widen32(r.dwKeyDecVolume);
  obj->dwKeySpeak = widen32(r.dwKeySpeak);
  obj->dwKeyDataControl = widen32(r.dwKeyDataControl);
  obj->dwKeyRecord = widen32(r.dwKeyRecord);
  obj->dwKeyQuit = widen32(r.dwKeyQuit);
}

bool ConfConfigAdaptor::ReadHotKeyDefParam(zvmodels::HotKeyDefObj* obj) {
  CConfConfig* config = Config("ReadHotKeyDefParam");
  if (config == nullptr || obj == nullptr) return false;
  HotKeyDef r;
  if (config->ReadHotKeyDefParam(r) == 0) return false;
  hotKeyParamToObj(r, obj);
  return true;
}

bool ConfConfigAdaptor::WriteHotKeyDefParam(const zvmodels::HotKeyDefObj* obj) {
  if (!WriteArgsOk(obj, "WriteHotKeyDefParam")) return false;
  HotKeyDef r;
  r.bEnableHotKey = obj->bEnableHotKey;
  r.dwKeyMicMute = Bits32(obj->dwKeyMicMute, "HotKeyDef.dwKeyMicMute");
  r.dwKeySoundMute = Bits32(obj->dwKeySoundMute, "HotKeyDef.dwKeySoundMute");
  r.dwKeyFullWnd = Bits32(obj->dwKeyFullWnd, "HotKeyDef.dwKeyFullWnd");
  r.dwKeyCycleVideoLayout = Bits32(obj->dwKeyCycleVideoLayout, "HotKeyDef.dwKeyCycleVideoLayout");
  r.dwKeyIncVolume = Bits32(obj->dwKeyIncVolume, "HotKeyDef.dwKeyIncVolume");
  r.dwKeyDecVolume = Bits32(obj->dwKeyDecVolume, "HotKeyDef.dwKeyDecVolume");
  r.dwKeySpeak = Bits32(obj->dwKeySpeak, "HotKeyDef.dwKeySpeak");
  r.dwKeyDataControl = Bits32(obj->dwKeyDataControl, "HotKeyDef.dwKeyDataControl");
  r.dwKeyRecord = Bits32(obj->dwKeyRecord, "HotKeyDef.dwKeyRecord");
  r.dwKeyQuit = Bits32(obj->dwKeyQuit, "HotKeyDef.dwKeyQuit");
  return m_pConfig->WriteHotKeyDefParam(r) != 0 && Saved("WriteHotKeyDefParam");
}

bool ConfConfigAdaptor::GetDefaultHotKeyDefParam(zvmodels::HotKeyDefObj* obj) {
  CConfConfig* config = Config("GetDefaultHotKeyDefParam");
  if (config == nullptr || obj == nullptr) return false;
  HotKeyDef r;
  const bool done = config->GetDefaultHotKeyDefParam(r) != 0;
  hotKeyParamToObj(r, obj);
  return done;
}

bool ConfConfigAdaptor::octocpp_oemInfo(const zvmodels::tagOEMInfoObj* obj, tagOEMInfo* record) {
  if (obj == nullptr || record == nullptr) return false;
  for (const OemText& text : kOemTexts) record->*text.record = obj->*text.obj;
  return true;
}

bool ConfConfigAdaptor::ReadOEMInfoParam(zvmodels::tagOEMInfoObj* obj) {
  CConfConfig* config = Config("ReadOEMInfoParam");
  if (config == nullptr || obj == nullptr) return false;
  tagOEMInfo r;
  if (config->ReadOEMInfoParam(r) == 0) return false;
  for (const OemText& text : kOemTexts) {
    if (!(r.*text.record).empty()) obj->*text.obj = r.*text.record;
  }
  return true;
}

bool ConfConfigAdaptor::WriteOEMInfoParam(const zvmodels::tagOEMInfoObj* obj) {
  if (!WriteArgsOk(obj, "WriteOEMInfoParam")) return false;
  tagOEMInfo r;
  m_pConfig->ReadOEMInfoParam(r);  // keeps the sub-switch text
  octocpp_oemInfo(obj, &r);
  return m_pConfig->WriteOEMInfoParam(r) != 0 && Saved("WriteOEMInfoParam");
}

bool ConfConfigAdaptor::IsEqualOEMInfo(const zvmodels::tagOEMInfoObj* obj) {
  CConfConfig* config = Config("IsEqualOEMInfo");
  if (config == nullptr) return false;
  if (obj == nullptr) {
    ModelsLog("ConfConfigAdaptor::IsEqualOEMInfo: no object to compare");
    return false;
  }
  tagOEMInfo r;
  octocpp_oemInfo(obj, &r);
  return config->IsEqualOEMInfo(r) != 0;
}

bool ConfConfigAdaptor::SearchP2PSoftware(std::map<uint32_t, std::string>* found) {
  CConfConfig* config = Config("SearchP2PSoftware");
  if (config == nullptr || found == nullptr) return false;
  std::map<int, std::string> list;
  if (config->SearchP2PSoftware(list) == 0) return false;
  for (const auto& [id, name] : list) (*found)[static_cast<uint32_t>(id)] = name;
  return true;
}

bool ConfConfigAdaptor::ReadAppCustomParam(const std::string& name, std::string* value) {
  if (value == nullptr) return false;
  value->clear();
  CConfConfig* config = Config("ReadAppCustomParam");
  return config != nullptr && config->ReadAppCustomParam(name.c_str(), *value) != 0;
}

}  // namespace zvadaptors
