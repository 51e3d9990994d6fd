/*
 * Holds a meeting client's settings in memory and moves them between two XML files: a product
 * file, which is read here, and a user file, which is both read and written. Settings are layered:
 * InitConfig sets defaults, LoadClientConfig lays the product's values over them, and
 * LoadUserConfig lays the user's values over those. SetConfigInfo has to supply the paths before
 * either load can find its file. A table of groups pairs each section of the user file with one
 * key-walking method that serves loading and saving alike. The Write accessors for user settings
 * replace a record and then save its group, while most Read accessors just copy from memory.
 */
#include "clientcommon/meetingcore/config/conf_config.h"

#include <tinyxml.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "baselib/wfile_helpers.h"
#include "baselib/wxml_guard.h"
#include "clientcommon/meetingcore/config/config_channel.h"
#include "clientcommon/meetingcore/config/config_file.h"
#include "clientcommon/meetingcore/config/config_log.h"
#include "platform/paths.h"

using meetingcore::ConfigLog;

// Text held in fixed arrays is compared with strcmp, so bytes after the terminator do not matter,
// but each array has to be terminated. A field added to NetworkParam must be added here too, or
// two records that differ only in it compare equal.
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
    // The test is <= because a trailing dot leaves pos equal to the size: for "1." the dot is at 1
    // and pos becomes 2. substr accepts that position and returns an empty part, which reads as 0.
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
  // A missing element has already returned and kept the default. An element that is present
  // without text gives null here and clears the field, so a product can blank a default string.
  const char* text = e->GetText();
  if (!text) text = "";
  size_t n = std::strlen(text);
  // A value over the limit is refused whole, not shortened, so the field never ends up with half a
  // link or name.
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
  // strtoll sets errno on overflow but does not reset it on success, so an ERANGE left by an
  // earlier call would make a good number look out of range.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  // Has to be taken before the loop below moves end. For a text of one blank strtoll converts
  // nothing and leaves end at the start; the loop then walks to the terminator, and this flag is
  // what still refuses the value.
  bool digits = end != text;
  while (end && (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')) ++end;
  // Trailing blanks and line breaks have been skipped, so "15" followed by a newline passes, while
  // "15fps" stops at the "f" and is refused.
  if (!digits || *end != '\0' || errno == ERANGE || v < min || v > max) {
    ConfigLog("config.xml: %s is \"%.64s\", not a number from %lld to %lld; ignored.\n", name, text,
              min, max);
    return false;
  }
  *out = v;
  return true;
}

// Takes the signed and the unsigned 32-bit ranges together, so a value may be written either way.
// Going through uint32_t keeps the bit pattern: 4294967295 and -1 both end up as -1.
void ProductInt(const TiXmlElement* root, const char* name, int32_t& field) {
  long long v;
  if (ProductNumber(root, name, INT32_MIN, UINT32_MAX, &v))
    field = static_cast<int32_t>(static_cast<uint32_t>(v));
}
// The unsigned twin of the overload above: -1 in the file becomes 4294967295.
void ProductInt(const TiXmlElement* root, const char* name, uint32_t& field) {
  long long v;
  if (ProductNumber(root, name, INT32_MIN, UINT32_MAX, &v)) field = static_cast<uint32_t>(v);
}
// Application ids are 16-bit: a larger value is refused, not cut.
void ProductId(const TiXmlElement* root, const char* name, uint16_t& field) {
  long long v;
  if (ProductNumber(root, name, 0, 65535, &v)) field = static_cast<uint16_t>(v);
}
// Accepts a byte written as signed or unsigned, so -1 is stored as 255. The value is not reduced
// to 0 or 1: a 2 stays 2.
void ProductFlag(const TiXmlElement* root, const char* name, uint8_t& field) {
  long long v;
  if (ProductNumber(root, name, -128, 255, &v)) field = static_cast<uint8_t>(v);
}

// Reads, checks and parses "config.xml"; false, with the reason printed
// and logged, when it cannot be used.
bool ParseProductFile(const std::string& path, TiXmlDocument* doc) {
  std::string text, reason;
  int error_id = 0, col = 0, row = 0;
  std::string desc;
  // The steps form one chain in which the first failure fills error_id and desc and skips the
  // rest. An error_id still at 0 after the chain means that doc holds a parsed document.
  meetingcore::FileReadResult read =
      meetingcore::ReadConfigFile(path, kMaxProductFileBytes, &text, &reason);
  if (read != meetingcore::FileReadResult::kOk) {
    error_id = TiXmlBase::TIXML_ERROR_OPENING_FILE;
    desc = reason;
  } else if (text.find('\0') != std::string::npos) {
    // The shape check and the parser both take a C string and would stop at the first NUL, leaving
    // the rest of the file silently unread. That is why this test comes before them.
    error_id = TiXmlBase::TIXML_ERROR;
    desc = "holds a NUL byte";
  } else if (const char* problem = WBASELIB::XmlShapeProblem(text.c_str(), kProductShape)) {
    // The shape is checked on the raw text before TinyXML sees it, because TinyXML parses nested
    // elements recursively and deep nesting would cost stack space.
    error_id = TiXmlBase::TIXML_ERROR;
    desc = problem;
  } else {
    // The text handed to Parse still ends at the first added NUL, so the document does not change.
    // The further zero bytes keep any look-ahead past that terminator inside the string's own
    // buffer.
    text.append(WBASELIB::kXmlParsePadding, '\0');
    doc->Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (doc->Error()) {
      error_id = doc->ErrorId();
      col = doc->ErrorCol();
      row = doc->ErrorRow();
      desc = doc->ErrorDesc() ? doc->ErrorDesc() : "";
    }
  }
  // Failures found before parsing have no position: col and row are still 0 and are reported as
  // column 1, row 1.
  if (error_id != 0) {
#ifndef NDEBUG
    // On the console too in debug builds only: a release program's
    // standard output is its own.
    std::printf("config.xml ErrorId:%d ErrorCol:%d ErrorRow:%d.\nErrorDesc:%s\n", error_id, col + 1,
                row + 1, desc.c_str());
#endif
    ConfigLog("config.xml %s: error %d at column %d, row %d: %s.\n", path.c_str(), error_id, col + 1, row + 1,
              desc.c_str());
    return false;
  }
  return true;
}

// The product's single values; a key missing or out of range keeps its
// default.
void ReadProductKeys(const TiXmlElement* root, ClientConfig& c) {
  // Each call overwrites a field only when its element is present and acceptable, so c must
  // already hold defaults. On a second load without InitConfig, an absent key keeps whatever the
  // record held before.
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
  // From here on most values go into c.config, the limits and switches that AdjustByRoomConfig
  // later narrows to those of a room.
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
  // The element name and the field differ here: EnableVNC controls bEnableApp.
  ProductFlag(root, "EnableVNC", c.config.bEnableApp);
  ProductFlag(root, "EnableMedia", c.config.bEnableMedia);
  ProductFlag(root, "EnableChat", c.config.bEnableChat);
  ProductFlag(root, "EnableFile", c.config.bEnableFile);
  ProductFlag(root, "EnableVote", c.config.bEnableVote);
  ProductInt(root, "ClientEdition", c.edition);
  ProductString(root, "AdConfig", c.strAdConfigLink);
}

// The product's default servers, in file order; an over-long entry is left
// out.
void ReadDefaultServers(const TiXmlElement* root, ClientConfig& c) {
  // Cleared even when the file has no list, so that a reload replaces the servers instead of
  // adding to them.
  c.lsDefServer.clear();
  if (const TiXmlElement* list = root->FirstChildElement("DefaultServerList")) {
    for (const TiXmlElement* s = list->FirstChildElement("Server"); s;
         s = s->NextSiblingElement("Server")) {
      const char* server = s->GetText();
      // Empty entries are dropped so that an empty list really means "no product servers".
      // LoadClientConfig and LoginKeys both decide from that whether the user has to name one.
      if (!server) continue;
      if (std::strlen(server) > CXmlPersist::kMaxText) {
        ConfigLog("config.xml: a Server of %zu bytes is ignored.\n", std::strlen(server));
        continue;
      }
      c.lsDefServer.emplace_back(server);
    }
  }
}

// The product's free-form parameters by name; the first value of a name
// stays.
void ReadCustomParams(const TiXmlElement* root, ClientConfig& c) {
  // The map is not cleared here, and emplace does not replace an existing name. When
  // LoadClientConfig runs again without InitConfig, parameters already in the map keep their
  // values and only new names are added. GetConfigDataFolder later looks up "UserDataDirName" in
  // this map.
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
}

// --- Defaults of the records ---------------------------------------------------

void DefaultClient(ClientConfig& c) {
  // strDeviceID is not touched in this function, so an id given to SetDeviceID survives InitConfig
  // and a full reload.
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
}

// bSetServerAddr starts at 0 and is raised to 1 later, by LoadClientConfig or LoginKeys, when the
// product brings no servers of its own.
void DefaultLogin(LoginParam& l) {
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
}

// module has to end with a path separator already, because the names are appended to it directly.
void DefaultAv(AVParam& av, const std::string& module) {
  av.wVideoPollTime = 15;
  av.nVideoDispMode = 2;
  av.bOpenScreenDevice = 0;
  av.bVNCShareStopVideoBrd = 1;
  av.bMediaShareStopVideoBrd = 1;
  av.nLastAudioCapDevCount = 0;
  av.nLastAudioPlayDevCount = 0;
  av.strPhotoPath = module + "Photo";
  av.strTestSoundAudioPath = module + "Sound\\LoopyMusic.wav";
}

// Each slot starts out pointing at the device with its own number, so slot 3 uses device 3.
void DefaultCamera(CameraParam& camera, int index) {
  camera.nDevIndex = index;
  camera.nCameraType = 0;
  camera.nControlPort = 0;
  camera.nBaudRate = 9600;
  camera.nAddrCode = 1;
}

// --- Values of the user file -------------------------------------------------

void Write(CXmlPersist& p, const char* name, const std::string& field) {
  // This set of overloads covers the field types stored in the user file, and the templates in
  // GroupIo choose among them by the field's type. A field of another type needs its own overload;
  // otherwise it converts to one of these or does not compile.
  p.WriteStringValueA(name, field.c_str());
}
void Write(CXmlPersist& p, const char* name, int32_t field) { p.WriteValue(name, field); }
void Write(CXmlPersist& p, const char* name, uint32_t field) { p.WriteValue(name, field); }
void Write(CXmlPersist& p, const char* name, uint16_t field) { p.WriteValue(name, field); }
void Write(CXmlPersist& p, const char* name, uint8_t field) { p.WriteValue(name, field); }

// Builds names such as "Video3" or "PlayItem0". snprintf cuts the result at 63 characters. Callers
// that pass c_str() of the result use it within the same expression, as the string is a temporary.
std::string Indexed(const char* prefix, int index) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%d", prefix, index);
  return name;
}

// Writes many groups with one file replacement.
class Batch {
 public:
  // The constructor and destructor pair BeginBatch with EndBatch, so the batch is also closed on
  // an early return or an exception. SaveConfig holds one of these while SaveGroup opens another
  // inside it, so batches nest.
  explicit Batch(CXmlPersist& p) : p_(p) { p_.BeginBatch(); }
  ~Batch() { p_.EndBatch(); }

 private:
  CXmlPersist& p_;
};

// Ties a key name in the file to a member of HotKeyDef through a pointer to member, which lets one
// loop in HotKeyKeys both load and save all the entries.
struct HotKeyName {
  const char* key;
  int32_t HotKeyDef::*field;
};
// The strings are the names stored in users' files. Renaming one means that the value saved under
// the old name is no longer found.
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

// The same pairing for the text fields of tagOEMInfo.
struct OemName {
  const char* key;
  std::string tagOEMInfo::*field;
};
// Drives both OEMKeys and IsEqualOEMInfo, so a field added here is stored and also takes part in
// the comparison. Two entries get special treatment there: sErrUserPwd when stored and sSubSwitch
// when compared.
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

// One group of the user file, open for reading or for writing while it
// lives. Each group's key list (the *Keys functions below) is walked
// through it in both directions, so a key is named once and written in the
// same place every time. Reading a group the file does not hold leaves
// every field as it is; closing a group opened for writing saves the file
// (or the batch).
class CConfConfig::GroupIo {
 public:
  enum class Way { kRead, kWrite };

  GroupIo(CXmlPersist& p, const std::string& group, Way way)
      : p_(p), writing_(way == Way::kWrite),
        open_(writing_ ? p.CreateKey(group.c_str()) : p.OpenKey(group.c_str())) {}
  ~GroupIo() {
    if (open_) p_.CloseKey();
  }
  // A copy would call CloseKey a second time for a group that was opened once.
  GroupIo(const GroupIo&) = delete;
  GroupIo& operator=(const GroupIo&) = delete;

  bool writing() const { return writing_; }
  // Reading: the group is in the file. Writing: it could be created.
  bool open() const { return open_; }

  // A key written and read back. Reading answers whether the key was there.
  template <typename T>
  bool operator()(const char* name, T& field) {
    if (!open_) return false;
    // Writing answers true for an open group, so a caller that acts on the answer after a read
    // must test writing() as well, as MsgNotifyKeys does.
    if (writing_) {
      Write(p_, name, field);
      return true;
    }
    return ReadKey(name, field);
  }
  template <typename T>
  bool operator()(const std::string& name, T& field) {
    return (*this)(name.c_str(), field);
  }
  // A key the file keeps for other clients but this one never reads back.
  template <typename T>
  void WriteOnly(const char* name, const T& field) {
    // Loading leaves such a field alone, so a new CConfConfig starts with the default from
    // InitConfig, whatever the file says.
    if (open_ && writing_) Write(p_, name, field);
  }
  // A key read from files older clients wrote but not written again.
  template <typename T>
  bool ReadOnly(const char* name, T& field) {
    return open_ && !writing_ && ReadKey(name, field);
  }
  // A count: a negative stored value keeps the field.
  void Count(const char* name, int32_t& field) {
    if (!open_) return;
    if (writing_) {
      Write(p_, name, field);
      return;
    }
    // Reads into a local first, so that a negative number never reaches the field, not even for a
    // moment.
    int32_t v = field;
    if (!p_.ReadValue(name, v)) return;
    if (v < 0) {
      ConfigLog("CConfConfig: %s is %d, a negative count; ignored.\n", name, v);
      return;
    }
    field = v;
  }
  void Password(const char* name, std::string& field) {
    if (!open_) return;
    if (writing_)
      p_.WritePassword(name, field.c_str());
    else
      p_.ReadPassword(name, field);
  }
  // A fixed text field of the proxy record: at most size - 1 bytes kept.
  enum class Text { kPlain, kPassword };
  template <size_t N>
  void Fixed(const char* name, char (&field)[N], Text text = Text::kPlain) {
    if (!open_) return;
    if (writing_) {
      if (text == Text::kPassword)
        p_.WritePassword(name, field);
      else
        p_.WriteStringValueA(name, field);
      return;
    }
    std::string value;
    if (!p_.ReadStringValueA(name, value)) return;
    // N counts the terminator as well. For a 32-byte field a 31-byte value fits, while a 32-byte
    // value is cut to 31.
    if (value.size() >= N) {
      ConfigLog("CConfConfig: %s is cut to %zu bytes.\n", name, N - 1);
      value.resize(N - 1);
    }
    // The added 1 copies the terminator, which keeps the array valid for the strcmp calls in the
    // NetworkParam comparison.
    std::memcpy(field, value.c_str(), value.size() + 1);
  }
  // A history list stored as "<prefix>0".."<prefix><max-1>": written in
  // full (empty entries included); read without empty or repeated entries.
  void List(const char* prefix, StringList& list, int max) {
    if (!open_) return;
    if (writing_) {
      // All max slots are written so that a shorter list overwrites a longer one saved before.
      // With two entries and a max of five, slots 0 and 1 hold text and 2 to 4 are blank. Entries
      // beyond max are not stored.
      for (int i = 0; i < max; ++i) {
        const char* value = i < static_cast<int>(list.size()) ? list[i].c_str() : "";
        p_.WriteStringValueA(Indexed(prefix, i).c_str(), value);
      }
      return;
    }
    // Reached only when the group is in the file, so a missing group keeps the list held in
    // memory.
    list.clear();
    for (int i = 0; i < max; ++i) {
      std::string value;
      // A gap is skipped and does not end the list: stored slots "a", "", "a", "b" load as "a",
      // "b". The order of first appearance is kept.
      if (!p_.ReadStringValueA(Indexed(prefix, i).c_str(), value) || value.empty()) continue;
      if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
    }
  }

 private:
  // For a std::string field this non-template overload wins over the template below, which sends
  // text to ReadStringValueA and numbers to ReadValue.
  bool ReadKey(const char* name, std::string& field) { return p_.ReadStringValueA(name, field); }
  template <typename T>
  bool ReadKey(const char* name, T& field) {
    return p_.ReadValue(name, field);
  }

  CXmlPersist& p_;
  // Must stay declared before open_. Members are initialised in declaration order, and the
  // initialiser of open_ reads writing_ to choose between CreateKey and OpenKey.
  const bool writing_;
  const bool open_;
};


// --- Construction and defaults ----------------------------------------------

CConfConfig::CConfConfig() {
  // update_ gets its defaults here and not in InitConfig, so ReLoadUserConfig does not reset it;
  // only keys found in the file change it then.
  update_.dwTimer = 604800;
  update_.dwLastUpdate = 0;
  InitConfig();
}

CConfConfig::~CConfConfig() = default;

std::string CConfConfig::ModuleFolder() { return WBASELIB::GetModulePath(nullptr); }
// MsgNotifyKeys puts this in front of sounds that are stored as bare file names.
std::string CConfConfig::SoundFolder() { return ModuleFolder() + "Sound\\"; }

// Brings the records back to their defaults without reading or saving a file. The product file
// path and data folder stay, which ReLoadUserConfig depends on; oem_, app_share_, pre_select_ and
// update_ are not reset either.
int32_t CConfConfig::InitConfig() {
  const std::string module = ModuleFolder();
  DefaultClient(client_);
  DefaultLogin(login_);

  sys_.wLanguage = 0;
  sys_.bNotifyP2PSoftware = 1;
  sys_.strUpgradeSilentVersion.clear();
  sys_.bAutoRun = 0;
  sys_.bShowDept = 0;

  GetDefaultNetParam(net_);

  DefaultAv(av_, module);

  for (int i = 0; i < MAX_VIDEOCHANNEL_COUNT; ++i) {
    video_[i].nCapDevIndex = i;
    video_[i].nVideoInput = 0;
    GetDefaultVideoParam(video_[i]);
  }

  // The two device indexes are set here because GetDefaultAudioParam does not touch them. Input
  // and volumes end up with the values that method assigns, 4099 and 80.
  audio_.nCapDevIndex = 255;
  audio_.nPlayDevIndex = 255;
  audio_.nCapInput = 0;
  audio_.nCapVolume = 100;
  audio_.nPlayVolume = 100;
  GetDefaultAudioParam(audio_);

  for (int i = 0; i < MAX_VIDEOCHANNEL_COUNT; ++i) DefaultCamera(camera_[i], i);

  file_.strDownloadFilePath = module + "RecvFiles";
  file_.strFileFixedFolder.clear();

  const std::string record_path = GetMacRecordPath();
  // The values are matched to RecordParam's fields by position, so inserting or moving a field
  // there shifts everything after it. The same holds for the local_record_ and media_share_ lines
  // below.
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

// Leaves nCapDevIndex alone: which device a slot uses is the caller's choice, and InitConfig sets
// it to the slot number before calling.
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
  // Resets the whole proxy record, so the type and port have to be assigned after it.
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
  // The default sits in the sound folder on purpose of the round trip in MsgNotifyKeys: it is cut
  // to "notify.wav" when saved and gets the same folder back when loaded.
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
  // Only the switch gets a default. The key codes in p stay as they were.
  p.bEnableHotKey = 0;
  return 1;
}

// TerminalType starts at 31, so this answers 0 until the product file or WriteClientConfig sets it
// to 2.
int32_t CConfConfig::IsHardwareClient() { return client_.TerminalType == 2 ? 1 : 0; }

// --- Paths --------------------------------------------------------------------

int32_t CConfConfig::SetConfigInfo(const char* product_file, const char* data_folder) {
  // A null path is stored as an empty one. The loads test for that: LoadClientConfig returns 0
  // without a product file, and LoadUserConfig keeps the defaults without a data folder.
  product_file_ = product_file ? product_file : "";
  data_folder_ = data_folder ? data_folder : "";
  // No folder stays no folder: "/" would put the user file at the root.
  if (!data_folder_.empty() && data_folder_.back() != '/') data_folder_ += '/';
  return 1;
}

int32_t CConfConfig::SetDeviceID(const char* text) {
  // Kept in memory only, as no group of the user file has a key for it. WriteClientConfig replaces
  // it along with the rest of the record.
  client_.strDeviceID = text ? text : "";
  return 1;
}

// With data folder "/data/" and the product parameter UserDataDirName set to "abc" the result is
// "/data/abc/". The product file has to be loaded first for that parameter to count. With neither
// set the result is "/", which is why LoadUserConfig checks for an empty data folder before it
// calls this.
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

// client_ is not changed until the file has been parsed and its "root" element found, so a return
// of 0 leaves the earlier values in place. On success the file's values are laid over whatever
// client_ holds, without a reset.
int32_t CConfConfig::LoadClientConfig() {
  if (product_file_.empty()) return 0;
#ifndef NDEBUG
  std::printf("config.xml:%s\n", product_file_.c_str());  // debug builds' console only
#endif
  ConfigLog("config.xml:%s\n", product_file_.c_str());
  TiXmlDocument doc;
  if (!ParseProductFile(product_file_, &doc)) return 0;
  const TiXmlElement* root = doc.FirstChildElement("root");
  if (!root) {
    ConfigLog("LoadClientConfig Not Found room element!");
    return 0;
  }
  ReadProductKeys(root, client_);
  ReadDefaultServers(root, client_);
  ReadCustomParams(root, client_);
  // Without servers of the product's own the user names one.
  if (client_.lsDefServer.empty()) login_.bSetServerAddr = 1;
  return 1;
}


// --- The user file --------------------------------------------------------------

// The groups of "configData.xml" in the order a full save writes them. An
// indexed group is stored once per camera ("Video0".."Video5").
struct CConfConfig::GroupKeys {
  const char* name;
  bool indexed;
  bool in_full_save;  // the application-share group is only saved by its own writer
  // One method serves both directions, and the GroupIo passed in decides which. index is the slot
  // of an indexed group; it is 0 for the others, whose methods ignore it.
  void (CConfConfig::*keys)(GroupIo& io, int index);
};

// LoadGroup and SaveGroup use a Group value as an index into this table, so the entries have to
// follow the order of that enum. The static_assert in LoadGroup compares the counts only: two
// swapped rows would compile and store records under each other's names.
const CConfConfig::GroupKeys CConfConfig::kGroups[] = {
    {"System", false, true, &CConfConfig::SysKeys},
    {"Login", false, true, &CConfConfig::LoginKeys},
    {"Audio", false, true, &CConfConfig::AudioKeys},
    {"Video", true, true, &CConfConfig::VideoKeys},
    {"Cam", true, true, &CConfConfig::CameraKeys},
    {"File", false, true, &CConfConfig::FileKeys},
    {"Record", false, true, &CConfConfig::RecordKeys},
    {"SubTitles", false, true, &CConfConfig::CaptionKeys},
    {"Network", false, true, &CConfConfig::NetKeys},
    {"AVSetting", false, true, &CConfConfig::AVKeys},
    {"LocalRecord", false, true, &CConfConfig::LocalRecordKeys},
    {"MediaShare", false, true, &CConfConfig::MediaShareKeys},
    {"MsgNotify", false, true, &CConfConfig::MsgNotifyKeys},
    {"OSD", false, true, &CConfConfig::OSDKeys},
    {"DocShare", false, true, &CConfConfig::DocShareKeys},
    {"HotKey", false, true, &CConfConfig::HotKeyKeys},
    {"WaterMark", false, true, &CConfConfig::WaterMarkKeys},
    {"OEM", false, true, &CConfConfig::OEMKeys},
    {"UpdateCfg", false, true, &CConfConfig::UpdateKeys},
    {"UserLastConfigInfo", false, true, &CConfConfig::UserLastConfigKeys},
    {"AppShareParam", false, false, &CConfConfig::AppShareKeys},
};

void CConfConfig::LoadGroup(const GroupKeys& group) {
  const int count = group.indexed ? MAX_VIDEOCHANNEL_COUNT : 1;
  // io lives for one turn of the loop, so each group is closed before the next one is opened.
  // Groups that need the walk even when absent are "Login", which may require a server address,
  // and "Audio", which then turns AGC on.
  for (int i = 0; i < count; ++i) {
    // Walked even when the group is missing: some groups settle values
    // that depend on what the file held.
    GroupIo io(persist_, group.indexed ? Indexed(group.name, i) : group.name, GroupIo::Way::kRead);
    (this->*group.keys)(io, i);
  }
}

void CConfConfig::SaveGroup(const GroupKeys& group) {
  const int count = group.indexed ? MAX_VIDEOCHANNEL_COUNT : 1;
  // Declared outside the loop so that it outlives each GroupIo: all groups are closed before
  // EndBatch runs, and the camera slots are saved with one replacement, not one each.
  Batch batch(persist_);
  for (int i = 0; i < count; ++i) {
    GroupIo io(persist_, group.indexed ? Indexed(group.name, i) : group.name, GroupIo::Way::kWrite);
    // A group that cannot be created is skipped without a result to the caller, so the 1 returned
    // by the Write accessors does not prove that anything was stored.
    if (io.open()) (this->*group.keys)(io, i);
  }
}

void CConfConfig::LoadGroup(Group group) {
  static_assert(std::size(kGroups) == static_cast<size_t>(Group::kCount), "one entry per group");
  LoadGroup(kGroups[static_cast<size_t>(group)]);
}
void CConfConfig::SaveGroup(Group group) { SaveGroup(kGroups[static_cast<size_t>(group)]); }

int32_t CConfConfig::LoadUserConfig() {
  ConfigLog("Config.xml:%s\n", product_file_.c_str());
  // DefaultClient assigns a product name, so this fallback runs only when the name has been
  // emptied since. In the normal course LoadClientConfig has to be called first, as
  // ReLoadUserConfig does, because the name of the user's folder may come from the product file.
  if (client_.strProductName.empty()) LoadClientConfig();
  // Also returns 1, so a caller cannot tell kept defaults from a loaded file by the result.
  // persist_ is not given a path in this case.
  if (data_folder_.empty()) {
    ConfigLog("CConfConfig::LoadUserConfig no data folder is set; defaults are kept.\n");
    return 1;
  }
  std::string folder, path;
  GetConfigDataFolder(folder);
  GetConfigDataFilePath(path);
  platform::EnsureFolder(folder);
  persist_.Init(path.c_str());
  // Loads every group, including the application-share group that a full save leaves out.
  for (const GroupKeys& group : kGroups) LoadGroup(group);
  return 1;
}

int32_t CConfConfig::SaveConfig() {
  // One file replacement for the whole save: a crash leaves the old file
  // or the complete new one.
  Batch batch(persist_);
  for (const GroupKeys& group : kGroups) {
    if (group.in_full_save) SaveGroup(group);
  }
  return 1;
}

// Rebuilds the settings in their layering order: defaults, product file, user file. Both paths are
// checked first, so a call without them changes nothing. If the product file cannot be used the
// result is 0 and the reset records stay at their defaults. Changes held in memory but not saved
// are lost for the records InitConfig resets.
int32_t CConfConfig::ReLoadUserConfig() {
  if (product_file_.empty() || data_folder_.empty()) return 0;
  InitConfig();
  if (!LoadClientConfig()) return 0;
  return LoadUserConfig() ? 1 : 0;
}

// Each group's keys in the order they are written.

void CConfConfig::SysKeys(GroupIo& io, int) {
  io("Language", sys_.wLanguage);
  io("NotifyP2PSW", sys_.bNotifyP2PSoftware);
  io("UpgradeSilentVersion", sys_.strUpgradeSilentVersion);
  io("AutoRun", sys_.bAutoRun);
  io("ShowDept", sys_.bShowDept);
}

// strRoomPassword, strLoginAddrLink, bRunFromCmdLine and strRunSeq have no key here, so they are
// not carried over to the next run.
void CConfConfig::LoginKeys(GroupIo& io, int) {
  LoginParam& l = login_;
  io.List("ServerAddr", l.lsServerAddr, kMaxLoginHistory);
  io.List("UserName", l.lsUserName, kMaxLoginHistory);
  io.List("NickName", l.lsNickName, kMaxLoginHistory);
  io("LastNickName", l.strLastNickName);
  io("LastServerAddr", l.strLastServerAddr);
  io("LastUserName", l.strLastUserName);
  io("SavePwd", l.bSaveUserPassword);
  io("UserLoginType", l.nUserLoginType);
  io("LoginRoomID", l.dwLoginRoomID);
  io("UnRegister", l.bLoginWithUnRegister);
  io("AutoLogin", l.bAutoLogin);
  if (io.writing()) {
    // The password is kept only when the user asked for it.
    std::string stored = l.bSaveUserPassword ? l.strUserPassword : std::string();
    // Writes a local copy, so login_ keeps the password in memory even when the file gets an empty
    // one. The key is written in both cases, which replaces a password stored while saving was
    // still switched on.
    io.Password("UserPwd", stored);
  } else {
    io.Password("UserPwd", l.strUserPassword);
  }
  io("SetServerAddr", l.bSetServerAddr);
  io("MeetingModel", l.dwMeetingModel);
  io("ExitNormalOnMeetingRoom", l.bExitNormalOnMeetingRoom);
  io("MainSpeakerWhenException", l.bMainSpeakerWhenException);
  io("LastLoginRoomName", l.strLastLoginRoomName);
  // Without a server list from the product the user must name one.
  if (!io.writing() && l.bSetServerAddr == 0 && client_.lsDefServer.empty()) l.bSetServerAddr = 1;
}

void CConfConfig::AudioKeys(GroupIo& io, int) {
  AudioParam& a = audio_;
  io("AudioCapture", a.nCapDevIndex);
  io("AudioPlayer", a.nPlayDevIndex);
  io("AudioInput", a.nCapInput);
  io("CaptureVolume", a.nCapVolume);
  io("PlayerVolume", a.nPlayVolume);
  io("CapVolumeAutoAdjust", a.bCapVolumeAutoAdjust);
  io("AudioEncoder", a.nEncoderID);
  io("AEC", a.nAEC);
  io("ANS", a.nANS);
  io("AGC", a.nAGC);
  io("FEC", a.nFEC);
  io("VAD", a.nVAD);
  // These two are stored but not read back, so loading keeps the values already in memory.
  io.WriteOnly("AutoAdjust", a.bAutoAdjust);
  io.WriteOnly("AudioEngine", a.bAudioEngine);
  io("LastCapDevName", a.strLastCapDevName);
  io("LastPlayDevName", a.strLastPlayDevName);
  // The version of the client that saved the group: versions before this
  // one stored an AGC setting that must not be kept.
  std::string saved_by = io.writing() ? client_.strClientVersion : std::string();
  io("Version", saved_by);
  // Has to come after the AGC key above, because it overrides what that key loaded. A missing
  // group or a missing Version leaves saved_by empty and counts as an old client, so AGC is turned
  // on then as well.
  if (!io.writing() && (saved_by.empty() || meetingcore::CompareVersions(saved_by, kAgcTrustedVersion) < 0))
    a.nAGC = 1;
}

void CConfConfig::VideoKeys(GroupIo& io, int id) {
  VideoParam& v = video_[id];
  // ReadVideoParam and WriteVideoParam both set this index to the slot number, so a different
  // number in the file does not reach their callers.
  io("VideoCapture", v.nCapDevIndex);
  io("VideoEncoder", v.nEncoderID);
  io("EncoderMode", v.nEncoderMode);
  io("FrameRate", v.nFrameRate);
  io("VBRQuality", v.nVBRQuality);
  io("Bitrate", v.nBitrate);
  io("KeyFrameInterval", v.nKeyFrameInterval);
  io("VideoWidth", v.nWidth);
  io("VideoHeight", v.nHeigth);
  io("VideoInput", v.nVideoInput);
  io("VideoStandand", v.nVideoStandand);
  io.WriteOnly("AutoAdjust", v.bAutoAdjust);
  io("Denoise", v.bDenoise);
  io("VSlip", v.bVSlip);
  io("ShowSysTime", v.bShowSysTime);
  io("ShowUserName", v.bShowUserName);
}

void CConfConfig::CameraKeys(GroupIo& io, int id) {
  CameraParam& c = camera_[id];
  io("DevIndex", c.nDevIndex);
  io("CameraType", c.nCameraType);
  io("ControlPort", c.nControlPort);
  io("BaudRate", c.nBaudRate);
  io("AddrCode", c.nAddrCode);
}

void CConfConfig::FileKeys(GroupIo& io, int) {
  io("DownloadPath", file_.strDownloadFilePath);
  // FileFixedFolder is not written by this client. When the whole group is missing the method ends
  // here, and the folder stays as InitConfig left it, empty.
  if (io.writing() || !io.open()) return;
  bool has_fixed = io.ReadOnly("FileFixedFolder", file_.strFileFixedFolder);
  // The fallback applies when the group exists without the key. A key that is present but empty
  // sets has_fixed and stays empty.
  if (file_.strFileFixedFolder.empty() && !has_fixed) file_.strFileFixedFolder = "D:\\";
}

void CConfConfig::RecordKeys(GroupIo& io, int) {
  RecordParam& r = record_;
  io("RecordType", r.nRecordType);
  io("RecordQuality", r.nRecordQuality);
  io("RecordProfile", r.nRecordProfile);
  io("RecordRect", r.nRecordRect);
  io("RecordLeft", r.nRecordLeft);
  io("RecordTop", r.nRecordTop);
  io("RecordWidth", r.nRecordWidth);
  io("RecordHeight", r.nRecordHeight);
  io("ClipUponWnd", r.bClipUponWnd);
  io("RecordAudio", r.bRecordAudio);
  io("RecordVideo", r.bRecordVideo);
  io("RecordChat", r.bRecordChat);
  io("RecordWB", r.bRecordWB);
  io("RecordWE", r.bRecordWE);
  io("RecordVNC", r.bRecordVNC);
  io("MaxFileSize", r.dwMaxFileSize);
  io("RecordPath", r.strRecordPath);
}

void CConfConfig::CaptionKeys(GroupIo& io, int) {
  io("Content", caption_.strContent);
  io("Color", caption_.dwColor);
  io("Size", caption_.nSize);
  io("ShowType", caption_.nShowType);
}

void CConfConfig::NetKeys(GroupIo& io, int) {
  NetworkParam& n = net_;
  io("SetServerPort", n.bSetServerPort);
  io("ServerPort", n.dwServerPort);
  io("UseProxy", n.bUserProxy);
  io("ProxyType", n.Proxy.nProxyType);
  io("ProxyPort", n.Proxy.wProxyPort);
  // The address is stored from strProxyAddr; Proxy.szProxyHost has no key of its own.
  io("ProxyAddr", n.strProxyAddr);
  io.Fixed("ProxyUserName", n.Proxy.szProxyUser);
  io.Fixed("ProxyUserPassword", n.Proxy.szProxyPassword, GroupIo::Text::kPassword);
  io("QOS", n.bEnableQos);
  io("PreferLoginIP", n.bPreferLoginIP);
  io("ReusePort", n.bReuseUdpPort);
  io("MTU", n.dwMTU);
}

void CConfConfig::AVKeys(GroupIo& io, int) {
  AVParam& a = av_;
  io("PhotoSavePath", a.strPhotoPath);
  // Not written back, so a file saved without this key leaves the default path from DefaultAv in
  // use.
  io.ReadOnly("TestSoundAudioPath", a.strTestSoundAudioPath);
  io("VideoPollTime", a.wVideoPollTime);
  io("VideoDispMode", a.nVideoDispMode);
  io("OpenScreenDevice", a.bOpenScreenDevice);
  io("VNCShareStopVideoBrd", a.bVNCShareStopVideoBrd);
  io("MediaShareStopVideoBrd", a.bMediaShareStopVideoBrd);
  io.Count("LastAudioCapDevCount", a.nLastAudioCapDevCount);
  io.Count("LastAudioPlayDevCount", a.nLastAudioPlayDevCount);
}

void CConfConfig::LocalRecordKeys(GroupIo& io, int) {
  LocalRecordParam& l = local_record_;
  // Several names below, such as RecordAudio and MaxFileSize, also occur in the "Record" group.
  // They stay apart because a key belongs to the group that is open.
  io("Enable", l.bEnableLocalRecord);
  io("RecordAudio", l.bRecordAudio);
  io("RecordVideo", l.bRecordVideo);
  io("RecordPath", l.strRecordPath);
  io("SaveDays", l.dwSaveDays);
  io("MaxFileSize", l.dwMaxFileSize);
}

void CConfConfig::MediaShareKeys(GroupIo& io, int) {
  MediaShareParam& m = media_share_;
  io("AudioCodec", m.nAudioEncoderID);
  io("AudioFEC", m.nAudioFEC);
  io("VideoCodec", m.nVideoEncoderID);
  io("VideoFrameRate", m.nVideoFrameRate);
  io("VideoBitrate", m.nVideoBitrate);
  io("ShareAudio", m.bShareAudio);
  io("ShareVideo", m.bShareVideo);
  io("UseRawVideoSize", m.bUserRawVideSize);
  io("AutoAdjust", m.bAutoAdjust);
  io("ShowPlayList", m.bShowPlayList);
  // This value matters for writing, where it limits the stored list to kMaxPlayList entries; a
  // read replaces it with the file's count. The comparison is made as size_t, so the cast to
  // int32_t sees a number that is already capped.
  int32_t count = static_cast<int32_t>(std::min<size_t>(m.lsPlayList.size(), kMaxPlayList));
  if (io.writing()) {
    io("PlayListCount", count);
    for (int i = 0; i < count; ++i) io(Indexed("PlayItem", i), m.lsPlayList[i]);
    return;
  }
  // A missing group or count keeps the list in memory. The list is cleared further down, once the
  // count has proved usable.
  if (!io("PlayListCount", count)) return;
  if (count < 0) {
    ConfigLog("CConfConfig: PlayListCount is %d, a negative count; the play list is kept.\n", count);
    return;
  }
  // Caps a count taken from the file, so an overly large number cannot stretch the loop below.
  count = std::min(count, kMaxPlayList);
  m.lsPlayList.clear();
  for (int i = 0; i < count; ++i) {
    std::string item;
    // Ends at the first missing item: a count of 5 with only PlayItem0 to PlayItem2 present gives
    // three entries.
    if (!io(Indexed("PlayItem", i), item)) break;
    m.lsPlayList.push_back(item);
  }
}

void CConfConfig::MsgNotifyKeys(GroupIo& io, int) {
  MsgNotifyParam& m = msg_notify_;
  io("MsgFlashWnd", m.bMsgFlashWindow);
  io("MsgPopupWindow", m.bMsgPopupWindow);
  io("MsgHotShow", m.bMsgHotShow);
  io("MsgAudioNotify", m.bMsgAudioNotify);
  // The message sound is stored by its file name in the sound folder.
  std::string sound = m.strMsgNotifyAudioPath;
  if (io.writing()) {
    // Keeps what follows the last backslash, so "C:\App\Sound\notify.wav" is stored as
    // "notify.wav". A name without a backslash is stored as it is.
    size_t cut = sound.rfind('\\');
    if (cut != std::string::npos) sound.erase(0, cut + 1);
  }
  // Loading puts the current sound folder in front of the name, so the setting still works after
  // the program has moved. A missing key keeps the path already in the record, and the writing()
  // test keeps a save from changing it.
  if (io("MsgAudioPath", sound) && !io.writing()) m.strMsgNotifyAudioPath = SoundFolder() + sound;
  io("KnockWndNotify", m.bKnockWndNotify);
  io("KnockAudioNotify", m.bKnockAudioNotify);
  // The knock sound is stored whole; a bare file name is in the sound folder.
  std::string knock = m.strKnockNotifyAudioPath;
  // The backslash decides: "knocking.wav" gets the sound folder in front, while a value with a
  // folder in it is used unchanged.
  if (io("KnockAudioPath", knock) && !io.writing())
    m.strKnockNotifyAudioPath = knock.find('\\') == std::string::npos ? SoundFolder() + knock : knock;
  io("ShowUserTips", m.bShowUserTips);
  io("SaveChatMsg", m.bSaveChatMsg);
  io("ChatMsgSavePath", m.strChatmsgSavePath);
  io("AllowVoicePrompts", m.bAllowVoicePrompts);
}

void CConfConfig::OSDKeys(GroupIo& io, int) {
  io("DateTimePos", osd_.DateTime.nPos);
  io("DateTimeSize", osd_.DateTime.nSize);
  io("DateTimeColor", osd_.DateTime.dwColor);
  io("UserNamePos", osd_.UserName.nPos);
  io("UserNameSize", osd_.UserName.nSize);
  io("UserNameColor", osd_.UserName.dwColor);
}

void CConfConfig::DocShareKeys(GroupIo& io, int) {
  io("OutType", doc_share_.nOutType);
  io("SaveInServer", doc_share_.bSaveInServer);
  io("SaveNotify", doc_share_.bSaveNotify);
}

void CConfConfig::HotKeyKeys(GroupIo& io, int) {
  io("Enable", hot_key_.bEnableHotKey);
  // A key absent from the file leaves its code as it was, since GetDefaultHotKeyDefParam does not
  // set the codes.
  for (const HotKeyName& k : kHotKeys) io(k.key, hot_key_.*k.field);
}

void CConfConfig::WaterMarkKeys(GroupIo& io, int) { io("Timer", water_mark_timer_); }

void CConfConfig::OEMKeys(GroupIo& io, int) {
  for (const OemName& k : kOemKeys) {
    // Comparing pointers to members picks out the one field that has to use the password calls in
    // both directions; the rest are stored as ordinary text.
    if (k.field == &tagOEMInfo::sErrUserPwd)
      io.Password(k.key, oem_.*k.field);
    else
      io(k.key, oem_.*k.field);
  }
}

void CConfConfig::UpdateKeys(GroupIo& io, int) {
  io("Timer", update_.dwTimer);
  // Read but not written by this client, so it stays at the 0 from the constructor unless the file
  // holds a value.
  io.ReadOnly("LastUpdate", update_.dwLastUpdate);
}

void CConfConfig::UserLastConfigKeys(GroupIo& io, int) {
  io("UserID", last_config_.dwUserID);
  io("RoomID", last_config_.dwRoomID);
  io("LastTime", last_config_.strLastTime);
}

void CConfConfig::AppShareKeys(GroupIo& io, int) {
  io("QualityBias", app_share_.nQualityBias);
  io("ShareSound", app_share_.bShareSound);
  io("UseDriver", app_share_.bUseDriver);
}
// --- Accessors ------------------------------------------------------------------

bool CConfConfig::MediaIdOk(uint8_t media_id, const char* operation) {
  // media_id is unsigned, so this one comparison covers the whole range. Callers must pass this
  // check before they index video_ or camera_.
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
  // Cleared before the lookups, so a return of 0 comes with an empty string and not with the
  // caller's old text.
  value.clear();
  if (!name) return 0;
  auto it = client_.mapAppCustomParam.find(name);
  if (it == client_.mapAppCustomParam.end()) return 0;
  value = it->second;
  return 1;
}

int32_t CConfConfig::WriteClientConfig(const ClientConfig& config) {
  // Changes memory only; neither file is written. The custom parameters are replaced too, and with
  // them the folder that GetConfigDataFolder builds.
  client_ = config;
  return 1;
}

// Narrows the client's limits to the room's: a feature stays on only when both sides allow it, and
// the lower number wins. The narrowing adds up over calls: a width of 1280 becomes 640 in a 640
// room and stays 640 in a later 1920 room. ResetClientRoomConfig has to run between rooms to lift
// it. Nothing is saved here, but media_share_ changes in memory and goes into the next save of its
// group.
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
  // The window mode is taken from the room as it is; it is a choice, not a limit to narrow.
  c.bWndMode = room.bWndMode;
  c.dwAudioBrdCount = std::min(c.dwAudioBrdCount, room.dwAudioBrdCount);
  c.dwVideoBrdCount = std::min(c.dwVideoBrdCount, room.dwVideoBrdCount);
  c.dwVideoRcvCountChair = std::min(c.dwVideoRcvCountChair, room.dwVideoRcvCountChair);
  c.dwVideoRcvCountAttender = std::min(c.dwVideoRcvCountAttender, room.dwVideoRcvCountAttender);
  c.dwVideoWidth = std::min(c.dwVideoWidth, room.dwVideoWidth);
  c.dwVideoHeight = std::min(c.dwVideoHeight, room.dwVideoHeight);
  c.dwVideoBitrate = std::min(c.dwVideoBitrate, room.dwVideoBitrate);
  // The shared-media rate follows only when the room lowers the limit. With a client limit of 30
  // and a room limit of 10 both become 10, after which AdjustMediaShareParam may lift the shared
  // rate again, for example to its ordinary floor of 15.
  if (room.dwVideoFrameRate < c.dwVideoFrameRate) {
    c.dwVideoFrameRate = room.dwVideoFrameRate;
    media_share_.nVideoFrameRate = static_cast<int32_t>(room.dwVideoFrameRate);
  }
  if (room.dwMediaBitrate < c.dwMediaBitrate) {
    c.dwMediaBitrate = room.dwMediaBitrate;
    media_share_.nVideoBitrate = static_cast<int32_t>(room.dwMediaBitrate);
  }
  // A room mode of 0 leaves the client's own initial window mode in force.
  if (room.bWndMode != 0) client_.nInitWndMode = room.bWndMode;
  return AdjustMediaShareParam();
}

int32_t CConfConfig::AdjustMediaShareParam() {
  const RoomConfig& c = client_.config;
  // These are lower bounds: the method raises the shared-media rates and never reduces them.
  // Meeting type 1 is tested first and takes the lowest floors whatever its video level; otherwise
  // a non-zero level takes the highest. With the ordinary floors the default bitrate of 128000 is
  // raised to 512000.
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
  // Puts back the limits that the product file does name. If the file cannot be read the result is
  // 0 and client_.config stays at the RoomConfig defaults.
  return LoadClientConfig();
}

int32_t CConfConfig::SearchP2PSoftware(std::map<int, std::string>& list) { return 1; }

int32_t CConfConfig::ReadPreSelectConfig(PreSelectConfig* config) {
  if (!config) return 0;
  *config = pre_select_;
  return 1;
}

int32_t CConfConfig::WritePreSelectConfig(const PreSelectConfig& config) {
  // Held in memory only; no group of the user file stores this record.
  pre_select_ = config;
  return 1;
}

int32_t CConfConfig::ReadLoginParam(LoginParam& p) {
  p = login_;
  return 1;
}
int32_t CConfConfig::WriteLoginParam(const LoginParam& p) {
  // The pattern of the writers below: memory is updated first, because SaveGroup reads the values
  // from the member and not from p. Only the record's own group is written. persist_ gets its file
  // path in LoadUserConfig, so that call belongs before the first write.
  login_ = p;
  SaveGroup(Group::kLogin);
  return 1;
}
int32_t CConfConfig::ReadSysParam(SysParam& p) {
  p = sys_;
  return 1;
}
int32_t CConfConfig::WriteSysParam(const SysParam& p) {
  sys_ = p;
  SaveGroup(Group::kSystem);
  return 1;
}
int32_t CConfConfig::ReadNetParam(NetworkParam& p) {
  p = net_;
  return 1;
}
int32_t CConfConfig::WriteNetParam(const NetworkParam& p) {
  net_ = p;
  SaveGroup(Group::kNetwork);
  return 1;
}
int32_t CConfConfig::ReadAVParam(AVParam& p) {
  p = av_;
  return 1;
}
int32_t CConfConfig::WriteAVParam(const AVParam& p) {
  av_ = p;
  SaveGroup(Group::kAV);
  return 1;
}

int32_t CConfConfig::ReadVideoParam(VideoParam& p, uint8_t media_id) {
  if (!MediaIdOk(media_id, "ReadVideoParam")) return 0;
  // Fixes the index in the stored record too, so a slot always reports its own number as its
  // device.
  video_[media_id].nCapDevIndex = media_id;
  p = video_[media_id];
  // The limit is applied to the caller's copy alone. With 1280 stored and a limit of 640 the
  // caller gets 640 while video_ keeps 1280, so the full size returns once the limit is lifted.
  p.nWidth = static_cast<int32_t>(std::min(static_cast<uint32_t>(p.nWidth), client_.config.dwVideoWidth));
  p.nHeigth =
      static_cast<int32_t>(std::min(static_cast<uint32_t>(p.nHeigth), client_.config.dwVideoHeight));
  return 1;
}

int32_t CConfConfig::WriteVideoParam(const VideoParam& p, uint8_t media_id) {
  if (!MediaIdOk(media_id, "WriteVideoParam")) return 0;
  video_[media_id] = p;
  video_[media_id].nCapDevIndex = media_id;
  // Saves all video slots, not just this one, since the group is indexed.
  SaveGroup(Group::kVideo);
  return 1;
}

int32_t CConfConfig::ReadAudioParam(AudioParam& p) {
  p = audio_;
  return 1;
}
int32_t CConfConfig::WriteAudioParam(const AudioParam& p) {
  audio_ = p;
  SaveGroup(Group::kAudio);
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
  SaveGroup(Group::kCamera);
  return 1;
}

int32_t CConfConfig::ReadFileParam(FileParam& p) {
  p = file_;
  return 1;
}
int32_t CConfConfig::WriteFileParam(const FileParam& p) {
  file_ = p;
  SaveGroup(Group::kFile);
  return 1;
}
int32_t CConfConfig::ReadRecordParam(RecordParam& p) {
  p = record_;
  return 1;
}
int32_t CConfConfig::WriteRecordParam(const RecordParam& p) {
  record_ = p;
  SaveGroup(Group::kRecord);
  return 1;
}
int32_t CConfConfig::WriteCaptionParam(const CaptionParam& p) {
  caption_ = p;
  SaveGroup(Group::kCaption);
  return 1;
}
int32_t CConfConfig::ReadCaptionParam(CaptionParam& p) {
  p = caption_;
  return 1;
}
int32_t CConfConfig::WriteLocalRecordParam(const LocalRecordParam& p) {
  local_record_ = p;
  SaveGroup(Group::kLocalRecord);
  return 1;
}
int32_t CConfConfig::ReadLocalRecordParam(LocalRecordParam& p) {
  p = local_record_;
  return 1;
}
int32_t CConfConfig::WriteMediaShareParam(const MediaShareParam& p) {
  media_share_ = p;
  SaveGroup(Group::kMediaShare);
  return 1;
}
int32_t CConfConfig::ReadMediaShareParam(MediaShareParam& p) {
  p = media_share_;
  return 1;
}
int32_t CConfConfig::WriteMsgNotifyParam(const MsgNotifyParam& p) {
  msg_notify_ = p;
  SaveGroup(Group::kMsgNotify);
  return 1;
}
int32_t CConfConfig::ReadMsgNotifyParam(MsgNotifyParam& p) {
  p = msg_notify_;
  return 1;
}
int32_t CConfConfig::WriteOSDParam(const VideoOSDParam& p) {
  osd_ = p;
  SaveGroup(Group::kOSD);
  return 1;
}
int32_t CConfConfig::ReadOSDParam(VideoOSDParam& p) {
  p = osd_;
  return 1;
}
int32_t CConfConfig::WriteDocShareParam(const DocShareParam& p) {
  doc_share_ = p;
  SaveGroup(Group::kDocShare);
  return 1;
}
int32_t CConfConfig::ReadDocShareParam(DocShareParam& p) {
  p = doc_share_;
  return 1;
}
int32_t CConfConfig::WriteWaterMarkParam(int32_t timer) {
  water_mark_timer_ = timer;
  SaveGroup(Group::kWaterMark);
  return 1;
}
int32_t CConfConfig::ReadWaterMarkParam(int32_t& timer) {
  timer = water_mark_timer_;
  return 1;
}
int32_t CConfConfig::WriteHotKeyDefParam(const HotKeyDef& p) {
  hot_key_ = p;
  SaveGroup(Group::kHotKey);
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
  SaveGroup(Group::kOEM);
  return 1;
}

int32_t CConfConfig::IsEqualOEMInfo(tagOEMInfo info) {
  for (const OemName& k : kOemKeys) {
    // A difference in sSubSwitch alone still counts as equal. All other fields in the table have
    // to match exactly.
    if (k.field == &tagOEMInfo::sSubSwitch) continue;
    if (info.*k.field != oem_.*k.field) return 0;
  }
  return 1;
}

int32_t CConfConfig::ReadUpdateParam(UpdateParam& p) {
  // Unlike the plain readers, this one goes through persist_ again before copying, so stored
  // values replace those in memory. Keys that are not stored keep their current value.
  LoadGroup(Group::kUpdate);
  p = update_;
  return 1;
}
int32_t CConfConfig::WriteUserLastConfigInfo(const tagUserLastConfigInfo& info) {
  last_config_ = info;
  SaveGroup(Group::kUserLastConfig);
  return 1;
}
int32_t CConfConfig::ReadUserLastConfigInfo(tagUserLastConfigInfo& info) {
  // Refreshed through persist_ first, in the same way as ReadUpdateParam.
  LoadGroup(Group::kUserLastConfig);
  info = last_config_;
  return 1;
}
int32_t CConfConfig::WriteAppShareParam(const AppShareParam& p) {
  app_share_ = p;
  // The one place that stores this group, because SaveConfig passes over it.
  SaveGroup(Group::kAppShare);
  return 1;
}
int32_t CConfConfig::ReadAppShareParam(AppShareParam* p) {
  if (!p) return 0;
  // Loads the group again before copying. A null p has already been refused, so in that case
  // app_share_ is left untouched.
  LoadGroup(Group::kAppShare);
  *p = app_share_;
  return 1;
}
