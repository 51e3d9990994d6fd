#include "clientcommon/meetingcore/config/conf_config.h"

#include <tinyxml.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "baselib/wfile_helpers.h"
#include "baselib/wxml_guard.h"
#include "clientcommon/meetingcore/config/config_channel.h"
#include "clientcommon/meetingcore/config/config_file.h"
#include "clientcommon/meetingcore/config/config_log.h"
#include "platform/paths.h"

using meetingcore::ConfigLog;

bool operator==(const NetworkParam& a, const NetworkParam& b) {
  return a.bSetServerPort == b.bSetServerPort && a.dwServerPort == b.dwServerPort &&
         a.bUserProxy == b.bUserProxy && a.Proxy.nProxyType == b.Proxy.nProxyType &&
         std::strcmp(a.Proxy.szProxyHost, b.Proxy.szProxyHost) == 0 &&
         a.Proxy.wProxyPort == b.Proxy.wProxyPort &&
         std::strcmp(a.Proxy.szProxyUser, b.Proxy.szProxyUser) == 0 &&
         std::strcmp(a.Proxy.szProxyPassword, b.Proxy.szProxyPassword) == 0 &&
         a.strProxyAddr == b.strProxyAddr && a.bEnableQos == b.bEnableQos &&
         a.bPreferLoginIP == b.bPreferLoginIP && a.bReuseUdpPort == b.bReuseUdpPort &&
         a.dwMTU == b.dwMTU;
}

namespace meetingcore {

int CompareVersions(const std::string& a, const std::string& b) {
  auto parts = [](const std::string& text) {
    unsigned long long out[4] = {0, 0, 0, 0};
    size_t pos = 0;
    for (int i = 0; i < 4 && pos <= text.size(); ++i) {
      size_t dot = text.find('.', pos);
      std::string part = text.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
      out[i] = std::strtoull(part.c_str(), nullptr, 10);
      if (dot == std::string::npos) break;
      pos = dot + 1;
    }
    return std::vector<unsigned long long>(out, out + 4);
  };
  auto pa = parts(a), pb = parts(b);
  for (int i = 0; i < 4; ++i) {
    if (pa[i] != pb[i]) return pa[i] < pb[i] ? -1 : 1;
  }
  return 0;
}

}  // namespace meetingcore

namespace {

constexpr const char* kUserFileName = "configData.xml";
constexpr size_t kMaxProductFileBytes = 4u * 1024 * 1024;

// What "config.xml" may hold: a declaration, comments, the "root" element
// with a few levels of nesting ("DefaultServerList/Server",
// "AppCustomParam/Param" with its two attributes).
constexpr WBASELIB::XmlShapeOptions kProductShape = {.max_depth = 16,
                                                     .max_attributes = 16,
                                                     .allow_declaration = true,
                                                     .allow_unknown_nodes = true,
                                                     .single_root = false};

// --- Reading "config.xml" ---------------------------------------------------

void ProductString(const TiXmlElement* root, const char* name, std::string& field) {
  const TiXmlElement* e = root->FirstChildElement(name);
  if (!e) return;
  const char* text = e->GetText();
  if (!text) text = "";
  size_t n = std::strlen(text);
  if (n > CXmlPersist::kMaxText) {
    ConfigLog("config.xml: %s is %zu bytes long (at most %zu); ignored.\n", name, n,
              CXmlPersist::kMaxText);
    return;
  }
  field.assign(text, n);
}

// A whole decimal number from `min` to `max`; anything else keeps `*out`
// and is logged.
bool ProductNumber(const TiXmlElement* root, const char* name, long long min, long long max,
                   long long* out) {
  const TiXmlElement* e = root->FirstChildElement(name);
  if (!e) return false;
  const char* text = e->GetText();
  if (!text) text = "";
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  bool digits = end != text;
  while (end && (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')) ++end;
  if (!digits || *end != '\0' || errno == ERANGE || v < min || v > max) {
    ConfigLog("config.xml: %s is \"%.64s\", not a number from %lld to %lld; ignored.\n", name, text,
              min, max);
    return false;
  }
  *out = v;
  return true;
}

void ProductInt(const TiXmlElement* root, const char* name, int32_t& field) {
  long long v;
  if (ProductNumber(root, name, INT32_MIN, UINT32_MAX, &v))
    field = static_cast<int32_t>(static_cast<uint32_t>(v));
}
void ProductInt(const TiXmlElement* root, const char* name, uint32_t& field) {
  long long v;
  if (ProductNumber(root, name, INT32_MIN, UINT32_MAX, &v)) field = static_cast<uint32_t>(v);
}
// Application ids are 16-bit: a larger value is refused, not cut.
void ProductId(const TiXmlElement* root, const char* name, uint16_t& field) {
  long long v;
  if (ProductNumber(root, name, 0, 65535, &v)) field = static_cast<uint16_t>(v);
}
void ProductFlag(const TiXmlElement* root, const char* name, uint8_t& field) {
  long long v;
  if (ProductNumber(root, name, -128, 255, &v)) field = static_cast<uint8_t>(v);
}

// --- Group helpers -----------------------------------------------------------

void Read(CXmlPersist& p, const char* name, std::string& field) { p.ReadStringValueA(name, field); }
void Read(CXmlPersist& p, const char* name, int32_t& field) { p.ReadValue(name, field); }
void Read(CXmlPersist& p, const char* name, uint32_t& field) { p.ReadValue(name, field); }
void Read(CXmlPersist& p, const char* name, uint16_t& field) { p.ReadValue(name, field); }
void Read(CXmlPersist& p, const char* name, uint8_t& field) { p.ReadValue(name, field); }
// A count: a negative value keeps the field.
void ReadCount(CXmlPersist& p, const char* name, int32_t& field) {
  int32_t v = field;
  if (!p.ReadValue(name, v)) return;
  if (v < 0) {
    ConfigLog("CConfConfig: %s is %d, a negative count; ignored.\n", name, v);
    return;
  }
  field = v;
}

void Write(CXmlPersist& p, const char* name, const std::string& field) {
  p.WriteStringValueA(name, field.c_str());
}
void Write(CXmlPersist& p, const char* name, int32_t field) { p.WriteValue(name, field); }
void Write(CXmlPersist& p, const char* name, uint32_t field) { p.WriteValue(name, field); }
void Write(CXmlPersist& p, const char* name, uint16_t field) { p.WriteValue(name, field); }
void Write(CXmlPersist& p, const char* name, uint8_t field) { p.WriteValue(name, field); }

// A fixed text field of the proxy record: at most size - 1 bytes kept.
void ReadFixed(CXmlPersist& p, const char* name, char* field, size_t size) {
  std::string text;
  if (!p.ReadStringValueA(name, text)) return;
  if (text.size() >= size) {
    ConfigLog("CConfConfig: %s is cut to %zu bytes.\n", name, size - 1);
    text.resize(size - 1);
  }
  std::memcpy(field, text.c_str(), text.size() + 1);
}

std::string Indexed(const char* prefix, int index) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%d", prefix, index);
  return name;
}

// Opens a group for reading; closes it again at the end of the scope.
class ReadGroup {
 public:
  ReadGroup(CXmlPersist& p, const char* name) : p_(p), open_(p.OpenKey(name)) {}
  ReadGroup(CXmlPersist& p, const std::string& name) : ReadGroup(p, name.c_str()) {}
  ~ReadGroup() {
    if (open_) p_.CloseKey();
  }
  explicit operator bool() const { return open_; }

 private:
  CXmlPersist& p_;
  bool open_;
};

// Creates (or opens) a group for writing; closing it writes the file.
class WriteGroup {
 public:
  WriteGroup(CXmlPersist& p, const char* name) : p_(p), open_(p.CreateKey(name)) {}
  WriteGroup(CXmlPersist& p, const std::string& name) : WriteGroup(p, name.c_str()) {}
  ~WriteGroup() {
    if (open_) p_.CloseKey();
  }
  explicit operator bool() const { return open_; }

 private:
  CXmlPersist& p_;
  bool open_;
};

// Writes many groups with one file replacement.
class Batch {
 public:
  explicit Batch(CXmlPersist& p) : p_(p) { p_.BeginBatch(); }
  ~Batch() { p_.EndBatch(); }

 private:
  CXmlPersist& p_;
};

}  // namespace

// --- Construction and defaults ----------------------------------------------

CConfConfig::CConfConfig() {
  update_.dwTimer = 604800;
  update_.dwLastUpdate = 0;
  InitConfig();
}

CConfConfig::~CConfConfig() = default;

std::string CConfConfig::ModuleFolder() { return WBASELIB::GetModulePath(nullptr); }
std::string CConfConfig::SoundFolder() { return ModuleFolder() + "Sound\\"; }

int32_t CConfConfig::InitConfig() {
  const std::string module = ModuleFolder();
  ClientConfig& c = client_;
  c.strClientVersion = "0.0.0.0";
  c.strGroupName = "Quenlit";
  c.strProductName = "RAVodedad";
  c.strProductID = "ZAZ001";
  c.wFrontSrvAppID = 20;
  c.wRoomAppID = 11;
  c.Series = 1;
  c.ClientType = 1;
  c.TerminalType = 31;
  c.ClientCapa = ClientCapability{};
  c.bCameraVerticalMode = 0;
  c.bUseVirtualChannel = 0;
  c.bSupportScreenDevice = 0;
  c.bShowUserListTree = 0;
  c.bOverlayNameOnLocal = 1;
  c.bOverlayNameOnRemote = 0;
  c.nInitWndMode = 1;
  c.nInitWndVideoRelayID = 0;
  c.nInitWndDataActive = 1;
  c.nMaxVideoSplitCount = 16;
  c.bDataFullMode = 1;
  c.edition = 1;
  c.strAdConfigLink.clear();
  c.mapAppCustomParam.clear();
  c.config = RoomConfig{};

  LoginParam& l = login_;
  l.bSetServerAddr = 0;
  l.lsServerAddr.clear();
  l.strLastServerAddr.clear();
  l.lsUserName.clear();
  l.strLastUserName.clear();
  l.lsNickName.clear();
  l.strLastNickName.clear();
  l.dwMeetingModel = 0;
  l.bExitNormalOnMeetingRoom = 1;
  l.bMainSpeakerWhenException = 0;
  l.strLastLoginRoomName.clear();
  l.strUserPassword.clear();
  l.strRoomPassword.clear();
  l.bLoginWithUnRegister = 0;
  l.bSaveUserPassword = 0;
  l.nUserLoginType = 1;
  l.strLoginAddrLink.clear();
  l.dwLoginRoomID = 0;
  l.bAutoLogin = 0;
  l.bRunFromCmdLine = 0;
  l.strRunSeq.clear();

  sys_.wLanguage = 0;
  sys_.bNotifyP2PSoftware = 1;
  sys_.strUpgradeSilentVersion.clear();
  sys_.bAutoRun = 0;
  sys_.bShowDept = 0;

  GetDefaultNetParam(net_);

  av_.wVideoPollTime = 15;
  av_.nVideoDispMode = 2;
  av_.bOpenScreenDevice = 0;
  av_.bVNCShareStopVideoBrd = 1;
  av_.bMediaShareStopVideoBrd = 1;
  av_.nLastAudioCapDevCount = 0;
  av_.nLastAudioPlayDevCount = 0;
  av_.strPhotoPath = module + "Photo";
  av_.strTestSoundAudioPath = module + "Sound\\LoopyMusic.wav";

  for (int i = 0; i < MAX_VIDEOCHANNEL_COUNT; ++i) {
    video_[i].nCapDevIndex = i;
    video_[i].nVideoInput = 0;
    GetDefaultVideoParam(video_[i]);
  }

  audio_.nCapDevIndex = 255;
  audio_.nPlayDevIndex = 255;
  audio_.nCapInput = 0;
  audio_.nCapVolume = 100;
  audio_.nPlayVolume = 100;
  GetDefaultAudioParam(audio_);

  for (int i = 0; i < MAX_VIDEOCHANNEL_COUNT; ++i) {
    camera_[i].nDevIndex = i;
    camera_[i].nCameraType = 0;
    camera_[i].nControlPort = 0;
    camera_[i].nBaudRate = 9600;
    camera_[i].nAddrCode = 1;
  }

  file_.strDownloadFilePath = module + "RecvFiles";
  file_.strFileFixedFolder.clear();

  const std::string record_path = GetMacRecordPath();
  record_ = RecordParam{2, 2, 2, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 500, record_path};

  caption_.strContent.clear();
  caption_.dwColor = 0xFF00;
  caption_.nSize = 2;
  caption_.nShowType = 88888;

  local_record_ = LocalRecordParam{0, 1, 1, record_path, 7, 500};

  media_share_ = MediaShareParam{7, 1, 3, 15, 128000, 1, 1, 1, 1, 1, {}};

  GetDefaultMsgNotifyParam(msg_notify_);
  GetDefaultOSDParam(osd_);

  doc_share_.nOutType = 2;
  doc_share_.bSaveNotify = 1;
  doc_share_.bSaveInServer = 0;

  GetDefaultHotKeyDefParam(hot_key_);

  water_mark_timer_ = 1;
  last_config_ = tagUserLastConfigInfo{};
  return 1;
}

int32_t CConfConfig::GetDefaultVideoParam(VideoParam& p) {
  p.nEncoderID = 3;
  p.nEncoderMode = 2;
  p.nFrameRate = 15;
  p.nVBRQuality = 70;
  p.nBitrate = 395000;
  p.nKeyFrameInterval = 30;
  p.nWidth = 640;
  p.nHeigth = 480;
  p.nVideoInput = 0;
  p.nVideoStandand = 1;
  p.bAutoAdjust = 0;
  p.bDenoise = 1;
  p.bShowSysTime = 0;
  p.bShowUserName = 1;
  p.bVSlip = 0;
  p.videoModal = 0;
  return 1;
}

int32_t CConfConfig::GetDefaultAudioParam(AudioParam& p) {
  p.nCapInput = 4099;
  p.nCapVolume = 80;
  p.nPlayVolume = 80;
  p.bCapVolumeAutoAdjust = 0;
  p.nEncoderID = 6;
  p.nAEC = 1;
  p.nANS = 1;
  p.nFEC = 1;
  p.nAGC = 1;
  p.nVAD = 1;
  p.bAutoAdjust = 1;
  p.bAudioEngine = 1;
  p.strLastCapDevName.clear();
  p.strLastPlayDevName.clear();
  return 1;
}

int32_t CConfConfig::GetDefaultNetParam(NetworkParam& p) {
  p.bSetServerPort = 0;
  p.dwServerPort = 1089;
  p.bUserProxy = 0;
  p.Proxy = WNET_PROXY{};
  p.Proxy.nProxyType = WNET_PROXY_SOCKS5;
  p.Proxy.wProxyPort = 1080;
  p.bEnableQos = 0;
  p.bPreferLoginIP = 1;
  p.bReuseUdpPort = 1;
  p.dwMTU = 1024;
  return 1;
}

int32_t CConfConfig::GetDefaultMsgNotifyParam(MsgNotifyParam& p) {
  const std::string module = ModuleFolder();
  p.bMsgFlashWindow = 1;
  p.bMsgAudioNotify = 0;
  p.bMsgPopupWindow = 0;
  p.bMsgHotShow = 1;
  p.strMsgNotifyAudioPath = module + "Sound\\notify.wav";
  p.bKnockWndNotify = 1;
  p.bKnockAudioNotify = 1;
  p.strKnockNotifyAudioPath = module + "Sound\\knocking.wav";
  p.bShowUserTips = 0;
  p.bSaveChatMsg = 0;
  p.strChatmsgSavePath = module + "Chat";
  return 1;
}

int32_t CConfConfig::GetDefaultOSDParam(VideoOSDParam& p) {
  p.DateTime = VideoOSDSetting{3, 2, 0xFF8000};
  p.UserName = VideoOSDSetting{1, 2, 0xFF8000};
  return 1;
}

int32_t CConfConfig::GetDefaultHotKeyDefParam(HotKeyDef& p) {
  p.bEnableHotKey = 0;
  return 1;
}

int32_t CConfConfig::IsHardwareClient() { return client_.TerminalType == 2 ? 1 : 0; }

// --- Paths --------------------------------------------------------------------

int32_t CConfConfig::SetConfigInfo(const char* product_file, const char* data_folder) {
  product_file_ = product_file ? product_file : "";
  data_folder_ = data_folder ? data_folder : "";
  // No folder stays no folder: "/" would put the user file at the root.
  if (!data_folder_.empty() && data_folder_.back() != '/') data_folder_ += '/';
  return 1;
}

int32_t CConfConfig::SetDeviceID(const char* text) {
  client_.strDeviceID = text ? text : "";
  return 1;
}

int32_t CConfConfig::GetConfigDataFolder(std::string& out) {
  out = data_folder_;
  auto it = client_.mapAppCustomParam.find("UserDataDirName");
  if (it != client_.mapAppCustomParam.end()) out += it->second;
  if (out.empty() || out.back() != '/') out += '/';
  return 1;
}

int32_t CConfConfig::GetConfigDataFilePath(std::string& out) {
  GetConfigDataFolder(out);
  out += "/";
  out += kUserFileName;
  return 1;
}

// --- The product file ---------------------------------------------------------

int32_t CConfConfig::SaveClientConfig() { return 1; }

int32_t CConfConfig::LoadClientConfig() {
  if (product_file_.empty()) return 0;
  std::printf("config.xml:%s\n", product_file_.c_str());
  std::string text, reason;
  TiXmlDocument doc;
  int error_id = 0, col = 0, row = 0;
  std::string desc;
  meetingcore::FileReadResult read =
      meetingcore::ReadConfigFile(product_file_, kMaxProductFileBytes, &text, &reason);
  if (read != meetingcore::FileReadResult::kOk) {
    error_id = TiXmlBase::TIXML_ERROR_OPENING_FILE;
    desc = reason;
  } else if (text.find('\0') != std::string::npos) {
    error_id = TiXmlBase::TIXML_ERROR;
    desc = "holds a NUL byte";
  } else if (const char* problem = WBASELIB::XmlShapeProblem(text.c_str(), kProductShape)) {
    error_id = TiXmlBase::TIXML_ERROR;
    desc = problem;
  } else {
    text.append(WBASELIB::kXmlParsePadding, '\0');
    doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (doc.Error()) {
      error_id = doc.ErrorId();
      col = doc.ErrorCol();
      row = doc.ErrorRow();
      desc = doc.ErrorDesc() ? doc.ErrorDesc() : "";
    }
  }
  if (error_id != 0) {
    std::printf("config.xml ErrorId:%d ErrorCol:%d ErrorRow:%d.\nErrorDesc:%s\n", error_id, col + 1,
                row + 1, desc.c_str());
    ConfigLog("config.xml %s: %s.\n", product_file_.c_str(), desc.c_str());
    return 0;
  }
  const TiXmlElement* root = doc.FirstChildElement("root");
  if (!root) {
    ConfigLog("LoadClientConfig Not Found room element!");
    return 0;
  }
  ClientConfig& c = client_;
  ProductString(root, "GroupName", c.strGroupName);
  ProductString(root, "ProductName", c.strProductName);
  ProductString(root, "Version", c.strClientVersion);
  ProductInt(root, "ProductSeries", c.Series);
  ProductString(root, "ProductID", c.strProductID);
  ProductInt(root, "ClientType", c.ClientType);
  ProductInt(root, "TerminalType", c.TerminalType);
  ProductInt(root, "ClientMode", c.ClientCapa.nClientMode);
  ProductInt(root, "DownloadBitrate", c.ClientCapa.nDownloadBitrate);
  ProductId(root, "FrontSrvAppID", c.wFrontSrvAppID);
  ProductId(root, "EntranceSrvAppID", c.wEntranceSrvAppID);
  ProductId(root, "RoomAppID", c.wRoomAppID);
  ProductFlag(root, "SupportScreenDevice", c.bSupportScreenDevice);
  ProductFlag(root, "CameraVerticalMode", c.bCameraVerticalMode);
  ProductFlag(root, "OverlayNameOnLocalVideo", c.bOverlayNameOnLocal);
  ProductFlag(root, "OverlayNameOnRemoteVideo", c.bOverlayNameOnRemote);
  ProductFlag(root, "ShowUserListTree", c.bShowUserListTree);
  ProductInt(root, "InitWndMode", c.nInitWndMode);
  ProductInt(root, "InitWndVideoRelayID", c.nInitWndVideoRelayID);
  ProductInt(root, "InitWndDataActive", c.nInitWndDataActive);
  ProductInt(root, "MaxVideoSplitCount", c.nMaxVideoSplitCount);
  ProductInt(root, "MaxFrameRate", c.config.dwVideoFrameRate);
  ProductInt(root, "MaxVideoWidth", c.config.dwVideoWidth);
  ProductInt(root, "MaxVideoHeight", c.config.dwVideoHeight);
  ProductInt(root, "MaxVideoBitrate", c.config.dwVideoBitrate);
  ProductInt(root, "MaxMediaBitrate", c.config.dwMediaBitrate);
  ProductFlag(root, "SupportDualMode", c.config.bEnableDualDisp);
  ProductFlag(root, "SupportMultiVideoChannel", c.config.bEnableMultiVideo);
  ProductFlag(root, "EnableAudio", c.config.bEnableAudio);
  ProductFlag(root, "EnableVideo", c.config.bEnableVideo);
  ProductFlag(root, "EnableWB", c.config.bEnableWB);
  ProductFlag(root, "EnableWEB", c.config.bEnableWEB);
  ProductFlag(root, "EnableVNC", c.config.bEnableApp);
  ProductFlag(root, "EnableMedia", c.config.bEnableMedia);
  ProductFlag(root, "EnableChat", c.config.bEnableChat);
  ProductFlag(root, "EnableFile", c.config.bEnableFile);
  ProductFlag(root, "EnableVote", c.config.bEnableVote);
  ProductInt(root, "ClientEdition", c.edition);
  ProductString(root, "AdConfig", c.strAdConfigLink);

  c.lsDefServer.clear();
  if (const TiXmlElement* list = root->FirstChildElement("DefaultServerList")) {
    for (const TiXmlElement* s = list->FirstChildElement("Server"); s;
         s = s->NextSiblingElement("Server")) {
      const char* server = s->GetText();
      if (!server) continue;
      if (std::strlen(server) > CXmlPersist::kMaxText) {
        ConfigLog("config.xml: a Server of %zu bytes is ignored.\n", std::strlen(server));
        continue;
      }
      c.lsDefServer.emplace_back(server);
    }
  }
  if (c.lsDefServer.empty()) login_.bSetServerAddr = 1;

  if (const TiXmlElement* params = root->FirstChildElement("AppCustomParam")) {
    for (const TiXmlElement* p = params->FirstChildElement("Param"); p;
         p = p->NextSiblingElement("Param")) {
      const char* name = p->Attribute("Name");
      const char* value = p->Attribute("Value");
      if (!name || !value) continue;
      if (std::strlen(name) > CXmlPersist::kMaxText || std::strlen(value) > CXmlPersist::kMaxText) {
        ConfigLog("config.xml: an over-long Param is ignored.\n");
        continue;
      }
      c.mapAppCustomParam.emplace(name, value);  // the first value of a name stays
    }
  }
  return 1;
}

// --- The user file --------------------------------------------------------------

int32_t CConfConfig::LoadUserConfig() {
  ConfigLog("Config.xml:%s\n", product_file_.c_str());
  if (client_.strProductName.empty()) LoadClientConfig();
  if (data_folder_.empty()) {
    ConfigLog("CConfConfig::LoadUserConfig no data folder is set; defaults are kept.\n");
    return 1;
  }
  std::string folder, path;
  GetConfigDataFolder(folder);
  GetConfigDataFilePath(path);
  platform::EnsureFolder(folder);
  persist_.Init(path.c_str());

  LoadSysParam();
  LoadLoginParam();
  LoadAudioParam();
  for (int i = 0; i < MAX_VIDEOCHANNEL_COUNT; ++i) LoadVideoParam(i);
  for (int i = 0; i < MAX_VIDEOCHANNEL_COUNT; ++i) LoadCameraParam(i);
  LoadFileParam();
  LoadRecordParam();
  LoadCaptionParam();
  LoadNetParam();
  LoadAVParam();
  LoadLocalRecordParam();
  LoadMediaShareParam();
  LoadMsgNotifyParam();
  LoadOSDParam();
  LoadDocShareParam();
  LoadHotKeyParam();
  LoadWaterMarkParam();
  LoadOEMInfo();
  LoadUpdateParam();
  LoadUserLastConfigInfo();
  LoadAppShareParam();
  return 1;
}

int32_t CConfConfig::SaveConfig() {
  // One file replacement for the whole save: a crash leaves the old file
  // or the complete new one.
  Batch batch(persist_);
  SaveSysParam();
  SaveLoginParam();
  SaveAudioParam();
  for (int i = 0; i < MAX_VIDEOCHANNEL_COUNT; ++i) SaveVideoParam(i);
  for (int i = 0; i < MAX_VIDEOCHANNEL_COUNT; ++i) SaveCameraParam(i);
  SaveFileParam();
  SaveRecordParam();
  SaveCaptionParam();
  SaveNetParam();
  SaveAVParam();
  SaveLocalRecordParam();
  SaveMediaShareParam();
  SaveMsgNotifyParam();
  SaveOSDParam();
  SaveDocShareParam();
  SaveHotKeyParam();
  SaveWaterMarkParam();
  SaveOEMInfo();
  SaveUpdateParam();
  SaveUserLastConfigInfo();
  return 1;
}

int32_t CConfConfig::ReLoadUserConfig() {
  if (product_file_.empty() || data_folder_.empty()) return 0;
  InitConfig();
  if (!LoadClientConfig()) return 0;
  return LoadUserConfig() ? 1 : 0;
}

void CConfConfig::LoadSysParam() {
  ReadGroup g(persist_, "System");
  if (!g) return;
  Read(persist_, "Language", sys_.wLanguage);
  Read(persist_, "NotifyP2PSW", sys_.bNotifyP2PSoftware);
  Read(persist_, "UpgradeSilentVersion", sys_.strUpgradeSilentVersion);
  Read(persist_, "AutoRun", sys_.bAutoRun);
  Read(persist_, "ShowDept", sys_.bShowDept);
}

void CConfConfig::SaveSysParam() {
  WriteGroup g(persist_, "System");
  if (!g) return;
  Write(persist_, "Language", sys_.wLanguage);
  Write(persist_, "NotifyP2PSW", sys_.bNotifyP2PSoftware);
  Write(persist_, "UpgradeSilentVersion", sys_.strUpgradeSilentVersion);
  Write(persist_, "AutoRun", sys_.bAutoRun);
  Write(persist_, "ShowDept", sys_.bShowDept);
}

void CConfConfig::LoadLoginParam() {
  {
    ReadGroup g(persist_, "Login");
    if (g) {
      auto read_list = [this](const char* prefix, StringList& list) {
        list.clear();
        for (int i = 0; i < kMaxLoginHistory; ++i) {
          std::string value;
          if (!persist_.ReadStringValueA(Indexed(prefix, i).c_str(), value) || value.empty()) continue;
          if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
        }
      };
      read_list("ServerAddr", login_.lsServerAddr);
      read_list("UserName", login_.lsUserName);
      read_list("NickName", login_.lsNickName);
      Read(persist_, "LastNickName", login_.strLastNickName);
      Read(persist_, "LastServerAddr", login_.strLastServerAddr);
      Read(persist_, "LastUserName", login_.strLastUserName);
      Read(persist_, "SavePwd", login_.bSaveUserPassword);
      Read(persist_, "UserLoginType", login_.nUserLoginType);
      Read(persist_, "LoginRoomID", login_.dwLoginRoomID);
      Read(persist_, "UnRegister", login_.bLoginWithUnRegister);
      Read(persist_, "AutoLogin", login_.bAutoLogin);
      persist_.ReadPassword("UserPwd", login_.strUserPassword);
      Read(persist_, "SetServerAddr", login_.bSetServerAddr);
      Read(persist_, "MeetingModel", login_.dwMeetingModel);
      Read(persist_, "ExitNormalOnMeetingRoom", login_.bExitNormalOnMeetingRoom);
      Read(persist_, "MainSpeakerWhenException", login_.bMainSpeakerWhenException);
      Read(persist_, "LastLoginRoomName", login_.strLastLoginRoomName);
    }
  }
  if (login_.bSetServerAddr == 0 && client_.lsDefServer.empty()) login_.bSetServerAddr = 1;
}

void CConfConfig::SaveLoginParam() {
  WriteGroup g(persist_, "Login");
  if (!g) return;
  auto write_list = [this](const char* prefix, const StringList& list) {
    for (int i = 0; i < kMaxLoginHistory; ++i) {
      const char* value = i < static_cast<int>(list.size()) ? list[i].c_str() : "";
      persist_.WriteStringValueA(Indexed(prefix, i).c_str(), value);
    }
  };
  write_list("ServerAddr", login_.lsServerAddr);
  write_list("UserName", login_.lsUserName);
  write_list("NickName", login_.lsNickName);
  Write(persist_, "LastNickName", login_.strLastNickName);
  Write(persist_, "LastServerAddr", login_.strLastServerAddr);
  Write(persist_, "LastUserName", login_.strLastUserName);
  Write(persist_, "SavePwd", login_.bSaveUserPassword);
  Write(persist_, "UserLoginType", login_.nUserLoginType);
  Write(persist_, "LoginRoomID", login_.dwLoginRoomID);
  Write(persist_, "UnRegister", login_.bLoginWithUnRegister);
  Write(persist_, "AutoLogin", login_.bAutoLogin);
  persist_.WritePassword("UserPwd", login_.bSaveUserPassword ? login_.strUserPassword.c_str() : "");
  Write(persist_, "SetServerAddr", login_.bSetServerAddr);
  Write(persist_, "MeetingModel", login_.dwMeetingModel);
  Write(persist_, "ExitNormalOnMeetingRoom", login_.bExitNormalOnMeetingRoom);
  Write(persist_, "MainSpeakerWhenException", login_.bMainSpeakerWhenException);
  Write(persist_, "LastLoginRoomName", login_.strLastLoginRoomName);
}

void CConfConfig::LoadAudioParam() {
  std::string saved_by;
  {
    ReadGroup g(persist_, "Audio");
    if (g) {
      Read(persist_, "Version", saved_by);
      Read(persist_, "AudioCapture", audio_.nCapDevIndex);
      Read(persist_, "AudioPlayer", audio_.nPlayDevIndex);
      Read(persist_, "AudioInput", audio_.nCapInput);
      Read(persist_, "CaptureVolume", audio_.nCapVolume);
      Read(persist_, "PlayerVolume", audio_.nPlayVolume);
      Read(persist_, "CapVolumeAutoAdjust", audio_.bCapVolumeAutoAdjust);
      Read(persist_, "AudioEncoder", audio_.nEncoderID);
      Read(persist_, "AEC", audio_.nAEC);
      Read(persist_, "ANS", audio_.nANS);
      Read(persist_, "FEC", audio_.nFEC);
      Read(persist_, "AGC", audio_.nAGC);
      Read(persist_, "VAD", audio_.nVAD);
      Read(persist_, "LastCapDevName", audio_.strLastCapDevName);
      Read(persist_, "LastPlayDevName", audio_.strLastPlayDevName);
    }
  }
  // Versions before this one stored an AGC setting that must not be kept.
  if (saved_by.empty() || meetingcore::CompareVersions(saved_by, kAgcTrustedVersion) < 0)
    audio_.nAGC = 1;
}

void CConfConfig::SaveAudioParam() {
  WriteGroup g(persist_, "Audio");
  if (!g) return;
  Write(persist_, "AudioCapture", audio_.nCapDevIndex);
  Write(persist_, "AudioPlayer", audio_.nPlayDevIndex);
  Write(persist_, "AudioInput", audio_.nCapInput);
  Write(persist_, "CaptureVolume", audio_.nCapVolume);
  Write(persist_, "PlayerVolume", audio_.nPlayVolume);
  Write(persist_, "CapVolumeAutoAdjust", audio_.bCapVolumeAutoAdjust);
  Write(persist_, "AudioEncoder", audio_.nEncoderID);
  Write(persist_, "AEC", audio_.nAEC);
  Write(persist_, "ANS", audio_.nANS);
  Write(persist_, "AGC", audio_.nAGC);
  Write(persist_, "FEC", audio_.nFEC);
  Write(persist_, "VAD", audio_.nVAD);
  Write(persist_, "AutoAdjust", audio_.bAutoAdjust);
  Write(persist_, "AudioEngine", audio_.bAudioEngine);
  Write(persist_, "LastCapDevName", audio_.strLastCapDevName);
  Write(persist_, "LastPlayDevName", audio_.strLastPlayDevName);
  Write(persist_, "Version", client_.strClientVersion);
}

void CConfConfig::LoadVideoParam(int id) {
  ReadGroup g(persist_, Indexed("Video", id));
  if (!g) return;
  VideoParam& v = video_[id];
  Read(persist_, "VideoCapture", v.nCapDevIndex);
  Read(persist_, "VideoEncoder", v.nEncoderID);
  Read(persist_, "EncoderMode", v.nEncoderMode);
  Read(persist_, "FrameRate", v.nFrameRate);
  Read(persist_, "VBRQuality", v.nVBRQuality);
  Read(persist_, "Bitrate", v.nBitrate);
  Read(persist_, "KeyFrameInterval", v.nKeyFrameInterval);
  Read(persist_, "VideoWidth", v.nWidth);
  Read(persist_, "VideoHeight", v.nHeigth);
  Read(persist_, "VideoInput", v.nVideoInput);
  Read(persist_, "VideoStandand", v.nVideoStandand);
  Read(persist_, "Denoise", v.bDenoise);
  Read(persist_, "VSlip", v.bVSlip);
  Read(persist_, "ShowSysTime", v.bShowSysTime);
  Read(persist_, "ShowUserName", v.bShowUserName);
}

void CConfConfig::SaveVideoParam(int id) {
  WriteGroup g(persist_, Indexed("Video", id));
  if (!g) return;
  const VideoParam& v = video_[id];
  Write(persist_, "VideoCapture", v.nCapDevIndex);
  Write(persist_, "VideoEncoder", v.nEncoderID);
  Write(persist_, "EncoderMode", v.nEncoderMode);
  Write(persist_, "FrameRate", v.nFrameRate);
  Write(persist_, "VBRQuality", v.nVBRQuality);
  Write(persist_, "Bitrate", v.nBitrate);
  Write(persist_, "KeyFrameInterval", v.nKeyFrameInterval);
  Write(persist_, "VideoWidth", v.nWidth);
  Write(persist_, "VideoHeight", v.nHeigth);
  Write(persist_, "VideoInput", v.nVideoInput);
  Write(persist_, "VideoStandand", v.nVideoStandand);
  Write(persist_, "AutoAdjust", v.bAutoAdjust);
  Write(persist_, "Denoise", v.bDenoise);
  Write(persist_, "VSlip", v.bVSlip);
  Write(persist_, "ShowSysTime", v.bShowSysTime);
  Write(persist_, "ShowUserName", v.bShowUserName);
}

void CConfConfig::SaveAllVideoParams() {
  Batch batch(persist_);
  for (int i = 0; i < MAX_VIDEOCHANNEL_COUNT; ++i) SaveVideoParam(i);
}

void CConfConfig::LoadCameraParam(int id) {
  ReadGroup g(persist_, Indexed("Cam", id));
  if (!g) return;
  CameraParam& c = camera_[id];
  Read(persist_, "DevIndex", c.nDevIndex);
  Read(persist_, "CameraType", c.nCameraType);
  Read(persist_, "ControlPort", c.nControlPort);
  Read(persist_, "BaudRate", c.nBaudRate);
  Read(persist_, "AddrCode", c.nAddrCode);
}

void CConfConfig::SaveCameraParam(int id) {
  WriteGroup g(persist_, Indexed("Cam", id));
  if (!g) return;
  const CameraParam& c = camera_[id];
  Write(persist_, "DevIndex", c.nDevIndex);
  Write(persist_, "CameraType", c.nCameraType);
  Write(persist_, "ControlPort", c.nControlPort);
  Write(persist_, "BaudRate", c.nBaudRate);
  Write(persist_, "AddrCode", c.nAddrCode);
}

void CConfConfig::SaveAllCameraParams() {
  Batch batch(persist_);
  for (int i = 0; i < MAX_VIDEOCHANNEL_COUNT; ++i) SaveCameraParam(i);
}

void CConfConfig::LoadFileParam() {
  ReadGroup g(persist_, "File");
  if (!g) return;
  Read(persist_, "DownloadPath", file_.strDownloadFilePath);
  bool has_fixed = persist_.ReadStringValueA("FileFixedFolder", file_.strFileFixedFolder);
  if (file_.strFileFixedFolder.empty() && !has_fixed) file_.strFileFixedFolder = "D:\\";
}

void CConfConfig::SaveFileParam() {
  WriteGroup g(persist_, "File");
  if (!g) return;
  Write(persist_, "DownloadPath", file_.strDownloadFilePath);
}

void CConfConfig::LoadRecordParam() {
  ReadGroup g(persist_, "Record");
  if (!g) return;
  RecordParam& r = record_;
  Read(persist_, "RecordType", r.nRecordType);
  Read(persist_, "RecordQuality", r.nRecordQuality);
  Read(persist_, "RecordProfile", r.nRecordProfile);
  Read(persist_, "RecordRect", r.nRecordRect);
  Read(persist_, "RecordLeft", r.nRecordLeft);
  Read(persist_, "RecordTop", r.nRecordTop);
  Read(persist_, "RecordWidth", r.nRecordWidth);
  Read(persist_, "RecordHeight", r.nRecordHeight);
  Read(persist_, "ClipUponWnd", r.bClipUponWnd);
  Read(persist_, "RecordAudio", r.bRecordAudio);
  Read(persist_, "RecordVideo", r.bRecordVideo);
  Read(persist_, "RecordChat", r.bRecordChat);
  Read(persist_, "RecordWB", r.bRecordWB);
  Read(persist_, "RecordWE", r.bRecordWE);
  Read(persist_, "RecordVNC", r.bRecordVNC);
  Read(persist_, "MaxFileSize", r.dwMaxFileSize);
  Read(persist_, "RecordPath", r.strRecordPath);
}

void CConfConfig::SaveRecordParam() {
  WriteGroup g(persist_, "Record");
  if (!g) return;
  const RecordParam& r = record_;
  Write(persist_, "RecordType", r.nRecordType);
  Write(persist_, "RecordQuality", r.nRecordQuality);
  Write(persist_, "RecordProfile", r.nRecordProfile);
  Write(persist_, "RecordRect", r.nRecordRect);
  Write(persist_, "RecordLeft", r.nRecordLeft);
  Write(persist_, "RecordTop", r.nRecordTop);
  Write(persist_, "RecordWidth", r.nRecordWidth);
  Write(persist_, "RecordHeight", r.nRecordHeight);
  Write(persist_, "ClipUponWnd", r.bClipUponWnd);
  Write(persist_, "RecordAudio", r.bRecordAudio);
  Write(persist_, "RecordVideo", r.bRecordVideo);
  Write(persist_, "RecordChat", r.bRecordChat);
  Write(persist_, "RecordWB", r.bRecordWB);
  Write(persist_, "RecordWE", r.bRecordWE);
  Write(persist_, "RecordVNC", r.bRecordVNC);
  Write(persist_, "MaxFileSize", r.dwMaxFileSize);
  Write(persist_, "RecordPath", r.strRecordPath);
}

void CConfConfig::LoadCaptionParam() {
  ReadGroup g(persist_, "SubTitles");
  if (!g) return;
  Read(persist_, "Content", caption_.strContent);
  Read(persist_, "Color", caption_.dwColor);
  Read(persist_, "Size", caption_.nSize);
  Read(persist_, "ShowType", caption_.nShowType);
}

void CConfConfig::SaveCaptionParam() {
  WriteGroup g(persist_, "SubTitles");
  if (!g) return;
  Write(persist_, "Content", caption_.strContent);
  Write(persist_, "Color", caption_.dwColor);
  Write(persist_, "Size", caption_.nSize);
  Write(persist_, "ShowType", caption_.nShowType);
}

void CConfConfig::LoadNetParam() {
  ReadGroup g(persist_, "Network");
  if (!g) return;
  NetworkParam& n = net_;
  Read(persist_, "SetServerPort", n.bSetServerPort);
  Read(persist_, "ServerPort", n.dwServerPort);
  Read(persist_, "UseProxy", n.bUserProxy);
  Read(persist_, "ProxyType", n.Proxy.nProxyType);
  Read(persist_, "ProxyPort", n.Proxy.wProxyPort);
  Read(persist_, "ProxyAddr", n.strProxyAddr);
  ReadFixed(persist_, "ProxyUserName", n.Proxy.szProxyUser, sizeof n.Proxy.szProxyUser);
  ReadFixed(persist_, "ProxyUserPassword", n.Proxy.szProxyPassword, sizeof n.Proxy.szProxyPassword);
  Read(persist_, "QOS", n.bEnableQos);
  Read(persist_, "PreferLoginIP", n.bPreferLoginIP);
  Read(persist_, "ReusePort", n.bReuseUdpPort);
  Read(persist_, "MTU", n.dwMTU);
}

void CConfConfig::SaveNetParam() {
  WriteGroup g(persist_, "Network");
  if (!g) return;
  const NetworkParam& n = net_;
  Write(persist_, "SetServerPort", n.bSetServerPort);
  Write(persist_, "ServerPort", n.dwServerPort);
  Write(persist_, "UseProxy", n.bUserProxy);
  Write(persist_, "ProxyType", n.Proxy.nProxyType);
  Write(persist_, "ProxyPort", n.Proxy.wProxyPort);
  Write(persist_, "ProxyAddr", n.strProxyAddr);
  persist_.WriteStringValueA("ProxyUserName", n.Proxy.szProxyUser);
  persist_.WritePassword("ProxyUserPassword", n.Proxy.szProxyPassword);
  Write(persist_, "QOS", n.bEnableQos);
  Write(persist_, "PreferLoginIP", n.bPreferLoginIP);
  Write(persist_, "ReusePort", n.bReuseUdpPort);
  Write(persist_, "MTU", n.dwMTU);
}

void CConfConfig::LoadAVParam() {
  ReadGroup g(persist_, "AVSetting");
  if (!g) return;
  Read(persist_, "PhotoSavePath", av_.strPhotoPath);
  Read(persist_, "TestSoundAudioPath", av_.strTestSoundAudioPath);
  Read(persist_, "VideoPollTime", av_.wVideoPollTime);
  Read(persist_, "OpenScreenDevice", av_.bOpenScreenDevice);
  Read(persist_, "VideoDispMode", av_.nVideoDispMode);
  Read(persist_, "VNCShareStopVideoBrd", av_.bVNCShareStopVideoBrd);
  Read(persist_, "MediaShareStopVideoBrd", av_.bMediaShareStopVideoBrd);
  ReadCount(persist_, "LastAudioCapDevCount", av_.nLastAudioCapDevCount);
  ReadCount(persist_, "LastAudioPlayDevCount", av_.nLastAudioPlayDevCount);
}

void CConfConfig::SaveAVParam() {
  WriteGroup g(persist_, "AVSetting");
  if (!g) return;
  Write(persist_, "PhotoSavePath", av_.strPhotoPath);
  Write(persist_, "VideoPollTime", av_.wVideoPollTime);
  Write(persist_, "VideoDispMode", av_.nVideoDispMode);
  Write(persist_, "OpenScreenDevice", av_.bOpenScreenDevice);
  Write(persist_, "VNCShareStopVideoBrd", av_.bVNCShareStopVideoBrd);
  Write(persist_, "MediaShareStopVideoBrd", av_.bMediaShareStopVideoBrd);
  Write(persist_, "LastAudioCapDevCount", av_.nLastAudioCapDevCount);
  Write(persist_, "LastAudioPlayDevCount", av_.nLastAudioPlayDevCount);
}

void CConfConfig::LoadLocalRecordParam() {
  ReadGroup g(persist_, "LocalRecord");
  if (!g) return;
  Read(persist_, "Enable", local_record_.bEnableLocalRecord);
  Read(persist_, "RecordAudio", local_record_.bRecordAudio);
  Read(persist_, "RecordVideo", local_record_.bRecordVideo);
  Read(persist_, "SaveDays", local_record_.dwSaveDays);
  Read(persist_, "MaxFileSize", local_record_.dwMaxFileSize);
  Read(persist_, "RecordPath", local_record_.strRecordPath);
}

void CConfConfig::SaveLocalRecordParam() {
  WriteGroup g(persist_, "LocalRecord");
  if (!g) return;
  Write(persist_, "Enable", local_record_.bEnableLocalRecord);
  Write(persist_, "RecordAudio", local_record_.bRecordAudio);
  Write(persist_, "RecordVideo", local_record_.bRecordVideo);
  Write(persist_, "RecordPath", local_record_.strRecordPath);
  Write(persist_, "SaveDays", local_record_.dwSaveDays);
  Write(persist_, "MaxFileSize", local_record_.dwMaxFileSize);
}

void CConfConfig::LoadMediaShareParam() {
  ReadGroup g(persist_, "MediaShare");
  if (!g) return;
  MediaShareParam& m = media_share_;
  Read(persist_, "AudioCodec", m.nAudioEncoderID);
  Read(persist_, "AudioFEC", m.nAudioFEC);
  Read(persist_, "VideoCodec", m.nVideoEncoderID);
  Read(persist_, "VideoFrameRate", m.nVideoFrameRate);
  Read(persist_, "VideoBitrate", m.nVideoBitrate);
  Read(persist_, "ShareAudio", m.bShareAudio);
  Read(persist_, "ShareVideo", m.bShareVideo);
  Read(persist_, "UseRawVideoSize", m.bUserRawVideSize);
  Read(persist_, "AutoAdjust", m.bAutoAdjust);
  Read(persist_, "ShowPlayList", m.bShowPlayList);
  int32_t count = 0;
  if (!persist_.ReadValue("PlayListCount", count)) return;
  if (count < 0) {
    ConfigLog("CConfConfig: PlayListCount is %d, a negative count; the play list is kept.\n", count);
    return;
  }
  count = std::min(count, kMaxPlayList);
  m.lsPlayList.clear();
  for (int i = 0; i < count; ++i) {
    std::string item;
    if (!persist_.ReadStringValueA(Indexed("PlayItem", i).c_str(), item)) break;
    m.lsPlayList.push_back(item);
  }
}

void CConfConfig::SaveMediaShareParam() {
  WriteGroup g(persist_, "MediaShare");
  if (!g) return;
  const MediaShareParam& m = media_share_;
  Write(persist_, "AudioCodec", m.nAudioEncoderID);
  Write(persist_, "AudioFEC", m.nAudioFEC);
  Write(persist_, "VideoCodec", m.nVideoEncoderID);
  Write(persist_, "VideoFrameRate", m.nVideoFrameRate);
  Write(persist_, "VideoBitrate", m.nVideoBitrate);
  Write(persist_, "ShareAudio", m.bShareAudio);
  Write(persist_, "ShareVideo", m.bShareVideo);
  Write(persist_, "UseRawVideoSize", m.bUserRawVideSize);
  Write(persist_, "AutoAdjust", m.bAutoAdjust);
  Write(persist_, "ShowPlayList", m.bShowPlayList);
  int32_t count = static_cast<int32_t>(std::min<size_t>(m.lsPlayList.size(), kMaxPlayList));
  Write(persist_, "PlayListCount", count);
  for (int i = 0; i < count; ++i) Write(persist_, Indexed("PlayItem", i).c_str(), m.lsPlayList[i]);
}

void CConfConfig::LoadMsgNotifyParam() {
  ReadGroup g(persist_, "MsgNotify");
  if (!g) return;
  MsgNotifyParam& m = msg_notify_;
  Read(persist_, "MsgFlashWnd", m.bMsgFlashWindow);
  Read(persist_, "MsgPopupWindow", m.bMsgPopupWindow);
  Read(persist_, "MsgHotShow", m.bMsgHotShow);
  Read(persist_, "MsgAudioNotify", m.bMsgAudioNotify);
  std::string name;
  if (persist_.ReadStringValueA("MsgAudioPath", name)) m.strMsgNotifyAudioPath = SoundFolder() + name;
  Read(persist_, "KnockWndNotify", m.bKnockWndNotify);
  Read(persist_, "KnockAudioNotify", m.bKnockAudioNotify);
  std::string knock;
  if (persist_.ReadStringValueA("KnockAudioPath", knock)) {
    m.strKnockNotifyAudioPath =
        knock.find('\\') == std::string::npos ? SoundFolder() + knock : knock;
  }
  Read(persist_, "ShowUserTips", m.bShowUserTips);
  Read(persist_, "SaveChatMsg", m.bSaveChatMsg);
  Read(persist_, "ChatMsgSavePath", m.strChatmsgSavePath);
  Read(persist_, "AllowVoicePrompts", m.bAllowVoicePrompts);
}

void CConfConfig::SaveMsgNotifyParam() {
  WriteGroup g(persist_, "MsgNotify");
  if (!g) return;
  const MsgNotifyParam& m = msg_notify_;
  Write(persist_, "MsgFlashWnd", m.bMsgFlashWindow);
  Write(persist_, "MsgPopupWindow", m.bMsgPopupWindow);
  Write(persist_, "MsgHotShow", m.bMsgHotShow);
  Write(persist_, "MsgAudioNotify", m.bMsgAudioNotify);
  size_t cut = m.strMsgNotifyAudioPath.rfind('\\');
  Write(persist_, "MsgAudioPath",
        cut == std::string::npos ? m.strMsgNotifyAudioPath : m.strMsgNotifyAudioPath.substr(cut + 1));
  Write(persist_, "KnockWndNotify", m.bKnockWndNotify);
  Write(persist_, "KnockAudioNotify", m.bKnockAudioNotify);
  Write(persist_, "KnockAudioPath", m.strKnockNotifyAudioPath);
  Write(persist_, "ShowUserTips", m.bShowUserTips);
  Write(persist_, "SaveChatMsg", m.bSaveChatMsg);
  Write(persist_, "ChatMsgSavePath", m.strChatmsgSavePath);
  Write(persist_, "AllowVoicePrompts", m.bAllowVoicePrompts);
}

void CConfConfig::LoadOSDParam() {
  ReadGroup g(persist_, "OSD");
  if (!g) return;
  Read(persist_, "DateTimePos", osd_.DateTime.nPos);
  Read(persist_, "DateTimeSize", osd_.DateTime.nSize);
  Read(persist_, "DateTimeColor", osd_.DateTime.dwColor);
  Read(persist_, "UserNamePos", osd_.UserName.nPos);
  Read(persist_, "UserNameSize", osd_.UserName.nSize);
  Read(persist_, "UserNameColor", osd_.UserName.dwColor);
}

void CConfConfig::SaveOSDParam() {
  WriteGroup g(persist_, "OSD");
  if (!g) return;
  Write(persist_, "DateTimePos", osd_.DateTime.nPos);
  Write(persist_, "DateTimeSize", osd_.DateTime.nSize);
  Write(persist_, "DateTimeColor", osd_.DateTime.dwColor);
  Write(persist_, "UserNamePos", osd_.UserName.nPos);
  Write(persist_, "UserNameSize", osd_.UserName.nSize);
  Write(persist_, "UserNameColor", osd_.UserName.dwColor);
}

void CConfConfig::LoadDocShareParam() {
  ReadGroup g(persist_, "DocShare");
  if (!g) return;
  Read(persist_, "OutType", doc_share_.nOutType);
  Read(persist_, "SaveInServer", doc_share_.bSaveInServer);
  Read(persist_, "SaveNotify", doc_share_.bSaveNotify);
}

void CConfConfig::SaveDocShareParam() {
  WriteGroup g(persist_, "DocShare");
  if (!g) return;
  Write(persist_, "OutType", doc_share_.nOutType);
  Write(persist_, "SaveInServer", doc_share_.bSaveInServer);
  Write(persist_, "SaveNotify", doc_share_.bSaveNotify);
}

namespace {
struct HotKeyName {
  const char* key;
  int32_t HotKeyDef::*field;
};
constexpr HotKeyName kHotKeys[] = {
    {"Quit", &HotKeyDef::dwKeyQuit},
    {"Speak", &HotKeyDef::dwKeySpeak},
    {"DataControl", &HotKeyDef::dwKeyDataControl},
    {"Record", &HotKeyDef::dwKeyRecord},
    {"FullScreen", &HotKeyDef::dwKeyFullWnd},
    {"CycleVideoLayout", &HotKeyDef::dwKeyCycleVideoLayout},
    {"MicMute", &HotKeyDef::dwKeyMicMute},
    {"SoundMute", &HotKeyDef::dwKeySoundMute},
    {"DecVolume", &HotKeyDef::dwKeyDecVolume},
    {"IncVolume", &HotKeyDef::dwKeyIncVolume},
};

struct OemName {
  const char* key;
  std::string tagOEMInfo::*field;
};
constexpr OemName kOemKeys[] = {
    {"ProductName", &tagOEMInfo::sProductName},   {"CopyRight", &tagOEMInfo::sCopyRight},
    {"CopyRightURL", &tagOEMInfo::sCopyRightURL}, {"MsgBoxTitle", &tagOEMInfo::sMsgBoxTitle},
    {"MainTitle", &tagOEMInfo::sMainTitle},       {"HotLine", &tagOEMInfo::sHotLine},
    {"SubSwitch", &tagOEMInfo::sSubSwitch},       {"ServiceLink", &tagOEMInfo::sServiceLink},
    {"ManualFile", &tagOEMInfo::sManualFile},     {"TutorialLink", &tagOEMInfo::sTutorialLink},
    {"FAQLink", &tagOEMInfo::sFAQLink},           {"ErrSrvAddr", &tagOEMInfo::sErrSrvAddr},
    {"ErrUserName", &tagOEMInfo::sErrUserName},   {"ErrUserPwd", &tagOEMInfo::sErrUserPwd},
    {"ErrSrvPath", &tagOEMInfo::sErrSrvPath},     {"ErrReportExe", &tagOEMInfo::sErrReportExe},
    {"Version", &tagOEMInfo::sVersion},           {"AboutInfo", &tagOEMInfo::sAboutInfo},
};
}  // namespace

void CConfConfig::LoadHotKeyParam() {
  ReadGroup g(persist_, "HotKey");
  if (!g) return;
  Read(persist_, "Enable", hot_key_.bEnableHotKey);
  for (const HotKeyName& k : kHotKeys) Read(persist_, k.key, hot_key_.*k.field);
}

void CConfConfig::SaveHotKeyParam() {
  WriteGroup g(persist_, "HotKey");
  if (!g) return;
  Write(persist_, "Enable", hot_key_.bEnableHotKey);
  for (const HotKeyName& k : kHotKeys) Write(persist_, k.key, hot_key_.*k.field);
}

void CConfConfig::LoadWaterMarkParam() {
  ReadGroup g(persist_, "WaterMark");
  if (g) Read(persist_, "Timer", water_mark_timer_);
}

void CConfConfig::SaveWaterMarkParam() {
  WriteGroup g(persist_, "WaterMark");
  if (g) Write(persist_, "Timer", water_mark_timer_);
}

void CConfConfig::LoadOEMInfo() {
  ReadGroup g(persist_, "OEM");
  if (!g) return;
  for (const OemName& k : kOemKeys) {
    if (k.field == &tagOEMInfo::sErrUserPwd)
      persist_.ReadPassword(k.key, oem_.*k.field);
    else
      Read(persist_, k.key, oem_.*k.field);
  }
}

void CConfConfig::SaveOEMInfo() {
  WriteGroup g(persist_, "OEM");
  if (!g) return;
  for (const OemName& k : kOemKeys) {
    if (k.field == &tagOEMInfo::sErrUserPwd)
      persist_.WritePassword(k.key, (oem_.*k.field).c_str());
    else
      Write(persist_, k.key, oem_.*k.field);
  }
}

void CConfConfig::LoadUpdateParam() {
  ReadGroup g(persist_, "UpdateCfg");
  if (!g) return;
  Read(persist_, "Timer", update_.dwTimer);
  Read(persist_, "LastUpdate", update_.dwLastUpdate);
}

void CConfConfig::SaveUpdateParam() {
  WriteGroup g(persist_, "UpdateCfg");
  if (g) Write(persist_, "Timer", update_.dwTimer);
}

void CConfConfig::LoadUserLastConfigInfo() {
  ReadGroup g(persist_, "UserLastConfigInfo");
  if (!g) return;
  Read(persist_, "UserID", last_config_.dwUserID);
  Read(persist_, "RoomID", last_config_.dwRoomID);
  Read(persist_, "LastTime", last_config_.strLastTime);
}

void CConfConfig::SaveUserLastConfigInfo() {
  WriteGroup g(persist_, "UserLastConfigInfo");
  if (!g) return;
  Write(persist_, "UserID", last_config_.dwUserID);
  Write(persist_, "RoomID", last_config_.dwRoomID);
  Write(persist_, "LastTime", last_config_.strLastTime);
}

void CConfConfig::LoadAppShareParam() {
  ReadGroup g(persist_, "AppShareParam");
  if (!g) return;
  Read(persist_, "QualityBias", app_share_.nQualityBias);
  Read(persist_, "ShareSound", app_share_.bShareSound);
  Read(persist_, "UseDriver", app_share_.bUseDriver);
}

void CConfConfig::SaveAppShareParam() {
  WriteGroup g(persist_, "AppShareParam");
  if (!g) return;
  Write(persist_, "QualityBias", app_share_.nQualityBias);
  Write(persist_, "ShareSound", app_share_.bShareSound);
  Write(persist_, "UseDriver", app_share_.bUseDriver);
}

// --- Accessors ------------------------------------------------------------------

bool CConfConfig::MediaIdOk(uint8_t media_id, const char* operation) {
  if (media_id < MAX_VIDEOCHANNEL_COUNT) return true;
  ConfigLog("CConfConfig::%s media id %d is out of range (0-%d); refused.\n", operation, media_id,
            MAX_VIDEOCHANNEL_COUNT - 1);
  return false;
}

int32_t CConfConfig::ReadClientConfig(ClientConfig& config) {
  config = client_;
  return 1;
}

int32_t CConfConfig::ReadAppCustomParam(const char* name, std::string& value) {
  value.clear();
  if (!name) return 0;
  auto it = client_.mapAppCustomParam.find(name);
  if (it == client_.mapAppCustomParam.end()) return 0;
  value = it->second;
  return 1;
}

int32_t CConfConfig::WriteClientConfig(const ClientConfig& config) {
  client_ = config;
  return 1;
}

int32_t CConfConfig::AdjustByRoomConfig(RoomConfig& room) {
  RoomConfig& c = client_.config;
  c.bEnableWB = c.bEnableWB && room.bEnableWB;
  c.bEnableWEB = c.bEnableWEB && room.bEnableWEB;
  c.bEnableApp = c.bEnableApp && room.bEnableApp;
  c.bEnableMedia = c.bEnableMedia && room.bEnableMedia;
  c.bEnableChat = c.bEnableChat && room.bEnableChat;
  c.bEnableFile = c.bEnableFile && room.bEnableFile;
  c.bEnableVote = c.bEnableVote && room.bEnableVote;
  c.bEnableAudio = c.bEnableAudio && room.bEnableAudio;
  c.bEnableVideo = c.bEnableVideo && room.bEnableVideo;
  c.bEnableMultiVideo = c.bEnableMultiVideo && room.bEnableMultiVideo;
  c.bEnableDualDisp = c.bEnableDualDisp && room.bEnableDualDisp;
  c.bEnableAVMix = c.bEnableAVMix && room.bEnableAVMix;
  c.bWndMode = room.bWndMode;
  c.dwAudioBrdCount = std::min(c.dwAudioBrdCount, room.dwAudioBrdCount);
  c.dwVideoBrdCount = std::min(c.dwVideoBrdCount, room.dwVideoBrdCount);
  c.dwVideoRcvCountChair = std::min(c.dwVideoRcvCountChair, room.dwVideoRcvCountChair);
  c.dwVideoRcvCountAttender = std::min(c.dwVideoRcvCountAttender, room.dwVideoRcvCountAttender);
  c.dwVideoWidth = std::min(c.dwVideoWidth, room.dwVideoWidth);
  c.dwVideoHeight = std::min(c.dwVideoHeight, room.dwVideoHeight);
  c.dwVideoBitrate = std::min(c.dwVideoBitrate, room.dwVideoBitrate);
  if (room.dwVideoFrameRate < c.dwVideoFrameRate) {
    c.dwVideoFrameRate = room.dwVideoFrameRate;
    media_share_.nVideoFrameRate = static_cast<int32_t>(room.dwVideoFrameRate);
  }
  if (room.dwMediaBitrate < c.dwMediaBitrate) {
    c.dwMediaBitrate = room.dwMediaBitrate;
    media_share_.nVideoBitrate = static_cast<int32_t>(room.dwMediaBitrate);
  }
  if (room.bWndMode != 0) client_.nInitWndMode = room.bWndMode;
  return AdjustMediaShareParam();
}

int32_t CConfConfig::AdjustMediaShareParam() {
  const RoomConfig& c = client_.config;
  uint32_t floor_rate = 15, floor_bitrate = 512000;
  if (MeetingProductUtil::GetMeetingType(c) == 1) {
    floor_rate = 10;
    floor_bitrate = 384000;
  } else if (MeetingProductUtil::GetVideoLevel(c) != 0) {
    floor_rate = 20;
    floor_bitrate = 1024000;
  }
  if (static_cast<uint32_t>(media_share_.nVideoFrameRate) < floor_rate)
    media_share_.nVideoFrameRate = static_cast<int32_t>(floor_rate);
  if (static_cast<uint32_t>(media_share_.nVideoBitrate) < floor_bitrate)
    media_share_.nVideoBitrate = static_cast<int32_t>(floor_bitrate);
  return 1;
}

int32_t CConfConfig::ResetClientRoomConfig() {
  // Limits the product file does not name (the broadcast and receive
  // counts, mixing, window mode) were narrowed by the last room too: they
  // start again from the product's defaults.
  client_.config = RoomConfig{};
  return LoadClientConfig();
}

int32_t CConfConfig::SearchP2PSoftware(std::map<int, std::string>& list) { return 1; }

int32_t CConfConfig::ReadPreSelectConfig(PreSelectConfig* config) {
  if (!config) return 0;
  *config = pre_select_;
  return 1;
}

int32_t CConfConfig::WritePreSelectConfig(const PreSelectConfig& config) {
  pre_select_ = config;
  return 1;
}

int32_t CConfConfig::ReadLoginParam(LoginParam& p) {
  p = login_;
  return 1;
}
int32_t CConfConfig::WriteLoginParam(const LoginParam& p) {
  login_ = p;
  SaveLoginParam();
  return 1;
}
int32_t CConfConfig::ReadSysParam(SysParam& p) {
  p = sys_;
  return 1;
}
int32_t CConfConfig::WriteSysParam(const SysParam& p) {
  sys_ = p;
  SaveSysParam();
  return 1;
}
int32_t CConfConfig::ReadNetParam(NetworkParam& p) {
  p = net_;
  return 1;
}
int32_t CConfConfig::WriteNetParam(const NetworkParam& p) {
  net_ = p;
  SaveNetParam();
  return 1;
}
int32_t CConfConfig::ReadAVParam(AVParam& p) {
  p = av_;
  return 1;
}
int32_t CConfConfig::WriteAVParam(const AVParam& p) {
  av_ = p;
  SaveAVParam();
  return 1;
}

int32_t CConfConfig::ReadVideoParam(VideoParam& p, uint8_t media_id) {
  if (!MediaIdOk(media_id, "ReadVideoParam")) return 0;
  video_[media_id].nCapDevIndex = media_id;
  p = video_[media_id];
  p.nWidth = static_cast<int32_t>(std::min(static_cast<uint32_t>(p.nWidth), client_.config.dwVideoWidth));
  p.nHeigth =
      static_cast<int32_t>(std::min(static_cast<uint32_t>(p.nHeigth), client_.config.dwVideoHeight));
  return 1;
}

int32_t CConfConfig::WriteVideoParam(const VideoParam& p, uint8_t media_id) {
  if (!MediaIdOk(media_id, "WriteVideoParam")) return 0;
  video_[media_id] = p;
  video_[media_id].nCapDevIndex = media_id;
  SaveAllVideoParams();
  return 1;
}

int32_t CConfConfig::ReadAudioParam(AudioParam& p) {
  p = audio_;
  return 1;
}
int32_t CConfConfig::WriteAudioParam(const AudioParam& p) {
  audio_ = p;
  SaveAudioParam();
  return 1;
}

int32_t CConfConfig::ReadCameraParam(CameraParam& p, uint8_t media_id) {
  if (!MediaIdOk(media_id, "ReadCameraParam")) return 0;
  p = camera_[media_id];
  return 1;
}

int32_t CConfConfig::WriteCameraParam(const CameraParam& p, uint8_t media_id) {
  if (!MediaIdOk(media_id, "WriteCameraParam")) return 0;
  // Without several video channels there is one camera: slot 0.
  camera_[client_.config.bEnableMultiVideo ? media_id : 0] = p;
  SaveAllCameraParams();
  return 1;
}

int32_t CConfConfig::ReadFileParam(FileParam& p) {
  p = file_;
  return 1;
}
int32_t CConfConfig::WriteFileParam(const FileParam& p) {
  file_ = p;
  SaveFileParam();
  return 1;
}
int32_t CConfConfig::ReadRecordParam(RecordParam& p) {
  p = record_;
  return 1;
}
int32_t CConfConfig::WriteRecordParam(const RecordParam& p) {
  record_ = p;
  SaveRecordParam();
  return 1;
}
int32_t CConfConfig::WriteCaptionParam(const CaptionParam& p) {
  caption_ = p;
  SaveCaptionParam();
  return 1;
}
int32_t CConfConfig::ReadCaptionParam(CaptionParam& p) {
  p = caption_;
  return 1;
}
int32_t CConfConfig::WriteLocalRecordParam(const LocalRecordParam& p) {
  local_record_ = p;
  SaveLocalRecordParam();
  return 1;
}
int32_t CConfConfig::ReadLocalRecordParam(LocalRecordParam& p) {
  p = local_record_;
  return 1;
}
int32_t CConfConfig::WriteMediaShareParam(const MediaShareParam& p) {
  media_share_ = p;
  SaveMediaShareParam();
  return 1;
}
int32_t CConfConfig::ReadMediaShareParam(MediaShareParam& p) {
  p = media_share_;
  return 1;
}
int32_t CConfConfig::WriteMsgNotifyParam(const MsgNotifyParam& p) {
  msg_notify_ = p;
  SaveMsgNotifyParam();
  return 1;
}
int32_t CConfConfig::ReadMsgNotifyParam(MsgNotifyParam& p) {
  p = msg_notify_;
  return 1;
}
int32_t CConfConfig::WriteOSDParam(const VideoOSDParam& p) {
  osd_ = p;
  SaveOSDParam();
  return 1;
}
int32_t CConfConfig::ReadOSDParam(VideoOSDParam& p) {
  p = osd_;
  return 1;
}
int32_t CConfConfig::WriteDocShareParam(const DocShareParam& p) {
  doc_share_ = p;
  SaveDocShareParam();
  return 1;
}
int32_t CConfConfig::ReadDocShareParam(DocShareParam& p) {
  p = doc_share_;
  return 1;
}
int32_t CConfConfig::WriteWaterMarkParam(int32_t timer) {
  water_mark_timer_ = timer;
  SaveWaterMarkParam();
  return 1;
}
int32_t CConfConfig::ReadWaterMarkParam(int32_t& timer) {
  timer = water_mark_timer_;
  return 1;
}
int32_t CConfConfig::WriteHotKeyDefParam(const HotKeyDef& p) {
  hot_key_ = p;
  SaveHotKeyParam();
  return 1;
}
int32_t CConfConfig::ReadHotKeyDefParam(HotKeyDef& p) {
  p = hot_key_;
  return 1;
}
int32_t CConfConfig::ReadOEMInfoParam(tagOEMInfo& info) {
  info = oem_;
  return 1;
}
int32_t CConfConfig::WriteOEMInfoParam(const tagOEMInfo& info) {
  oem_ = info;
  SaveOEMInfo();
  return 1;
}

int32_t CConfConfig::IsEqualOEMInfo(tagOEMInfo info) {
  for (const OemName& k : kOemKeys) {
    if (k.field == &tagOEMInfo::sSubSwitch) continue;
    if (info.*k.field != oem_.*k.field) return 0;
  }
  return 1;
}

int32_t CConfConfig::ReadUpdateParam(UpdateParam& p) {
  LoadUpdateParam();
  p = update_;
  return 1;
}
int32_t CConfConfig::WriteUserLastConfigInfo(const tagUserLastConfigInfo& info) {
  last_config_ = info;
  SaveUserLastConfigInfo();
  return 1;
}
int32_t CConfConfig::ReadUserLastConfigInfo(tagUserLastConfigInfo& info) {
  LoadUserLastConfigInfo();
  info = last_config_;
  return 1;
}
int32_t CConfConfig::WriteAppShareParam(const AppShareParam& p) {
  app_share_ = p;
  SaveAppShareParam();
  return 1;
}
int32_t CConfConfig::ReadAppShareParam(AppShareParam* p) {
  if (!p) return 0;
  LoadAppShareParam();
  *p = app_share_;
  return 1;
}
