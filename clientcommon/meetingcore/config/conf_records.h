// The client configuration's records: plain value types, one per settings
// group, copied in and out whole through IConfConfig (conf_config.h).
//
// Strings are UTF-8 byte strings; flags are 8-bit 0 or 1; ints are 32-bit
// (the accessors compare them as unsigned where they clamp); lists keep
// their order. The member initialisers are the neutral start values of
// fields that no defaults routine sets; CConfConfig::InitConfig assigns the
// real defaults. Several records (RoomConfig, VideoParam, AudioParam,
// VideoOSDParam) are also filled from the room's commands.
//
// Thread safety: plain data; whoever holds a copy owns it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vezororod/wnetwork/wnet_types.h"

// Number of camera slots (media ids 0-5) kept per user.
constexpr int MAX_VIDEOCHANNEL_COUNT = 6;

using StringList = std::vector<std::string>;

// The product's limits and switches, later narrowed by the room's own.
struct RoomConfig {
  // The twelve bEnable flags start at 1 and bWndMode at 0, so a default-constructed record permits
  // everything. Clearing one with memset would lose these start values.
  uint8_t bEnableWB = 1;
  uint8_t bEnableWEB = 1;
  uint8_t bEnableApp = 1;
  uint8_t bEnableMedia = 1;
  uint8_t bEnableChat = 1;
  uint8_t bEnableFile = 1;
  uint8_t bEnableVote = 1;
  uint8_t bEnableAudio = 1;
  uint8_t bEnableVideo = 1;
  uint8_t bEnableMultiVideo = 1;
  uint8_t bEnableDualDisp = 1;
  uint8_t bEnableAVMix = 1;
  uint8_t bWndMode = 0;
  // The counts and sizes in this record are unsigned, unlike the int32_t dw fields of the later
  // records. A -1 stored here reads as 4294967295, which passes as a very large limit.
  uint32_t dwAudioBrdCount = 300;
  // This count also decides the room's type: GetMeetingType answers 2 for 0, 1 for exactly 2, and
  // 0 for anything else. The start value 300 therefore gives type 0, and narrowing it to 2 changes
  // the type to 1.
  uint32_t dwVideoBrdCount = 300;
  uint32_t dwVideoRcvCountChair = 300;
  uint32_t dwVideoRcvCountAttender = 300;
  // GetVideoLevel reads the width together with the height. The start size 1280 x 720 is wider
  // than 720 but below 1920, so it gives level 1.
  uint32_t dwVideoWidth = 1280;
  uint32_t dwVideoHeight = 720;
  uint32_t dwVideoBitrate = 512;
  uint32_t dwVideoFrameRate = 15;
  uint32_t dwMediaBitrate = 256;

  // The defaulted comparison goes through the members in declaration order, so a field added to
  // the record is compared without further work. Flags are compared as numbers: 1 and 2 are
  // unequal though both count as true, which is why flags must stay 0 or 1.
  bool operator==(const RoomConfig&) const = default;
};

// Like the other records this is an aggregate, so a positional initialiser such as {128000, 1}
// depends on the order of the fields. Insert new ones with that in mind.
struct ClientCapability {
  int32_t nDownloadBitrate = 256000;
  int32_t nClientMode = 1;
  bool operator==(const ClientCapability&) const = default;
};

struct ClientConfig {
  std::string strClientVersion;
  std::string strGroupName;
  std::string strProductName;
  std::string strProductID;
  // The three application ids are 16 bits wide, so they hold 0 to 65535; assigning 65536 would
  // leave 0.
  uint16_t wFrontSrvAppID = 0;
  uint16_t wEntranceSrvAppID = 0;
  uint16_t wRoomAppID = 0;
  int32_t Series = 0;
  int32_t ClientType = 0;
  int32_t TerminalType = 0;
  ClientCapability ClientCapa;
  uint8_t bCameraVerticalMode = 0;
  uint8_t bUseVirtualChannel = 0;
  uint8_t bSupportScreenDevice = 0;
  uint8_t bShowUserListTree = 0;
  uint8_t bOverlayNameOnLocal = 0;
  uint8_t bOverlayNameOnRemote = 0;
  int32_t nInitWndMode = 0;
  int32_t nInitWndVideoRelayID = 0;
  int32_t nInitWndDataActive = 0;
  int32_t nMaxVideoSplitCount = 0;
  uint8_t bDataFullMode = 0;
  int32_t edition = 0;
  std::string strAdConfigLink;
  // Order matters to the comparison: the same servers in another order make the records unequal.
  StringList lsDefServer;
  // The map sorts by key and holds each key once, so two records with the same pairs are equal
  // whatever order the pairs were added in.
  std::map<std::string, std::string> mapAppCustomParam;
  // Brings its own start values, so a fresh ClientConfig is not all zero. One changed room limit
  // makes the whole ClientConfig unequal.
  RoomConfig config;
  std::string strDeviceID;

  bool operator==(const ClientConfig&) const = default;
};

// Not persisted.
struct PreSelectConfig {
  uint8_t bPreSelect = 0;
  // The text is compared even while bPreSelect is 0, so two records with the flag off can still
  // differ.
  std::string strPreSelect;
  bool operator==(const PreSelectConfig&) const = default;
};

struct LoginParam {
  uint8_t bSetServerAddr = 0;
  // This list and strLastServerAddr are separate values, as are the user name and nickname pairs
  // below. Nothing in the record keeps the last value in its list, so code that changes one must
  // see to the other.
  StringList lsServerAddr;
  std::string strLastServerAddr;
  StringList lsUserName;
  std::string strLastUserName;
  StringList lsNickName;
  std::string strLastNickName;
  int32_t dwMeetingModel = 0;
  uint8_t bExitNormalOnMeetingRoom = 0;
  uint8_t bMainSpeakerWhenException = 0;
  std::string strLastLoginRoomName;
  std::string strUserPassword;
  // Fields that are not persisted still take part in operator==, so a change to this one alone
  // makes two records unequal although the stored data is the same.
  std::string strRoomPassword;  // not persisted
  uint8_t bLoginWithUnRegister = 0;
  uint8_t bSaveUserPassword = 0;
  int32_t nUserLoginType = 0;
  std::string strLoginAddrLink;  // not persisted
  int32_t dwLoginRoomID = 0;
  uint8_t bAutoLogin = 0;
  uint8_t bRunFromCmdLine = 0;  // not persisted
  std::string strRunSeq;        // not persisted
  bool operator==(const LoginParam&) const = default;
};

struct SysParam {
  uint16_t wLanguage = 0;
  uint8_t bNotifyP2PSoftware = 0;
  std::string strUpgradeSilentVersion;
  uint8_t bAutoRun = 0;
  uint8_t bShowDept = 0;
  bool operator==(const SysParam&) const = default;
};

struct NetworkParam {
  uint8_t bSetServerPort = 0;
  int32_t dwServerPort = 0;
  uint8_t bUserProxy = 0;
  // The braces matter: without them, members of a plain struct that have no initialiser of their
  // own would hold indeterminate values.
  WNET_PROXY Proxy{};
  std::string strProxyAddr;
  uint8_t bEnableQos = 0;
  uint8_t bPreferLoginIP = 0;
  uint8_t bReuseUdpPort = 0;
  int32_t dwMTU = 0;
};
// A free function cannot be defaulted, so the compiler does not extend this comparison by itself.
// A field added to NetworkParam has to be added to the function's body as well.
bool operator==(const NetworkParam& a, const NetworkParam& b);

struct AVParam {
  // 32 bits wide in spite of the prefix, whereas SysParam::wLanguage is 16. Go by the declared
  // type, not the prefix, when choosing a conversion.
  int32_t wVideoPollTime = 0;
  int32_t nVideoDispMode = 0;
  uint8_t bOpenScreenDevice = 0;
  uint8_t bVNCShareStopVideoBrd = 0;
  uint8_t bMediaShareStopVideoBrd = 0;
  int32_t nLastAudioCapDevCount = 0;
  int32_t nLastAudioPlayDevCount = 0;
  std::string strPhotoPath;
  std::string strTestSoundAudioPath;
  bool operator==(const AVParam&) const = default;
};

// One camera's capture and encoding parameters.
struct VideoParam {
  int32_t nEncoderID = 0;
  int32_t nEncoderMode = 0;
  int32_t nFrameRate = 0;
  int32_t nVBRQuality = 0;
  int32_t nBitrate = 0;
  int32_t nKeyFrameInterval = 0;
  int32_t nCapDevIndex = 0;
  // Width and height start at 0, unlike the 1280 x 720 of RoomConfig, so a record that has only
  // been constructed describes no picture size yet.
  int32_t nWidth = 0;
  int32_t nHeigth = 0;
  int32_t nVideoInput = 0;
  int32_t nVideoStandand = 0;
  uint8_t bAutoAdjust = 0;
  uint8_t bDenoise = 0;
  uint8_t bShowSysTime = 0;
  uint8_t bShowUserName = 0;
  uint8_t bVSlip = 0;
  uint8_t bDefCamera = 0;
  // Two values without a file key, handed on to the camera's device
  // parameters as they are.
  int32_t nReserved1 = 0;
  int32_t nReserved2 = 0;
  int32_t videoModal = 0;
  bool operator==(const VideoParam&) const = default;
};

struct AudioParam {
  int32_t nCapDevIndex = 0;
  int32_t nPlayDevIndex = 0;
  int32_t nCapInput = 0;
  int32_t nCapVolume = 0;
  int32_t nPlayVolume = 0;
  uint8_t bCapVolumeAutoAdjust = 0;
  int32_t nEncoderID = 0;
  int32_t nAEC = 0;
  int32_t nANS = 0;
  int32_t nFEC = 0;
  int32_t nAGC = 0;
  int32_t nVAD = 0;
  uint8_t bAutoAdjust = 0;
  // An int32_t, unlike the 8-bit b fields around it. Passing it through a uint8_t would cut larger
  // values, for example 256 to 0.
  int32_t bAudioEngine = 0;
  // Kept beside nCapDevIndex, and nothing here ties the two together. Code that changes the device
  // index has to update the name itself; the same holds for the playback pair.
  std::string strLastCapDevName;
  std::string strLastPlayDevName;
  bool operator==(const AudioParam&) const = default;
};

struct CameraParam {
  int32_t nDevIndex = 0;
  int32_t nCameraType = 0;
  int32_t nControlPort = 0;
  int32_t nBaudRate = 0;
  int32_t nAddrCode = 0;
  bool operator==(const CameraParam&) const = default;
};

struct FileParam {
  std::string strDownloadFilePath;
  std::string strFileFixedFolder;
  bool operator==(const FileParam&) const = default;
};

struct RecordParam {
  int32_t nRecordType = 0;
  int32_t nRecordQuality = 0;
  int32_t nRecordProfile = 0;
  int32_t nRecordRect = 0;
  // Left and top are signed, so a position left of or above the origin can be held.
  int32_t nRecordLeft = 0;
  int32_t nRecordTop = 0;
  int32_t nRecordWidth = 0;
  int32_t nRecordHeight = 0;
  uint8_t bClipUponWnd = 0;
  uint8_t bRecordAudio = 0;
  uint8_t bRecordVideo = 0;
  uint8_t bRecordChat = 0;
  uint8_t bRecordWB = 0;
  uint8_t bRecordWE = 0;
  uint8_t bRecordVNC = 0;
  int32_t dwMaxFileSize = 0;
  std::string strRecordPath;
  bool operator==(const RecordParam&) const = default;
};

struct CaptionParam {
  std::string strContent;
  // Signed storage for a 32-bit value: with the top bit set it reads as negative, for example
  // 0xFFFFFFFF as -1. Convert to uint32_t before comparing sizes or shifting right.
  int32_t dwColor = 0;
  int32_t nSize = 0;
  int32_t nShowType = 0;
  bool operator==(const CaptionParam&) const = default;
};

// Shares several field names with RecordParam, such as strRecordPath and dwMaxFileSize, but the
// two records are independent; setting one leaves the other as it was.
struct LocalRecordParam {
  uint8_t bEnableLocalRecord = 0;
  uint8_t bRecordAudio = 0;
  uint8_t bRecordVideo = 0;
  std::string strRecordPath;
  int32_t dwSaveDays = 0;
  int32_t dwMaxFileSize = 0;
  bool operator==(const LocalRecordParam&) const = default;
};

struct MediaShareParam {
  // Sharing media has encoder, frame rate and bitrate fields of its own, so changing VideoParam or
  // AudioParam does not alter them.
  int32_t nAudioEncoderID = 0;
  int32_t nAudioFEC = 0;
  int32_t nVideoEncoderID = 0;
  int32_t nVideoFrameRate = 0;
  int32_t nVideoBitrate = 0;
  uint8_t bShareAudio = 0;
  uint8_t bShareVideo = 0;
  uint8_t bUserRawVideSize = 0;
  uint8_t bAutoAdjust = 0;
  uint8_t bShowPlayList = 0;
  StringList lsPlayList;
  bool operator==(const MediaShareParam&) const = default;
};

struct AppShareParam {
  int32_t nQualityBias = 0;
  uint8_t bShareSound = 0;
  uint8_t bUseDriver = 0;
  bool operator==(const AppShareParam&) const = default;
};

struct MsgNotifyParam {
  uint8_t bMsgFlashWindow = 0;
  uint8_t bMsgAudioNotify = 0;
  uint8_t bMsgPopupWindow = 0;
  uint8_t bMsgHotShow = 0;
  std::string strMsgNotifyAudioPath;
  uint8_t bKnockWndNotify = 0;
  uint8_t bKnockAudioNotify = 0;
  std::string strKnockNotifyAudioPath;
  uint8_t bShowUserTips = 0;
  uint8_t bSaveChatMsg = 0;
  std::string strChatmsgSavePath;
  uint8_t bAllowVoicePrompts = 0;
  bool operator==(const MsgNotifyParam&) const = default;
};

struct VideoOSDSetting {
  int32_t nPos = 0;
  int32_t nSize = 0;
  int32_t dwColor = 0;
  bool operator==(const VideoOSDSetting&) const = default;
};

struct VideoOSDParam {
  VideoOSDSetting DateTime;
  VideoOSDSetting UserName;
  // Relies on VideoOSDSetting having its own operator==; if that were removed, this defaulted one
  // would become deleted and comparing two records would no longer compile.
  bool operator==(const VideoOSDParam&) const = default;
};

struct DocShareParam {
  int32_t nOutType = 0;
  uint8_t bSaveNotify = 0;
  uint8_t bSaveInServer = 0;
  bool operator==(const DocShareParam&) const = default;
};

struct HotKeyDef {
  // One switch stands beside ten key codes. The codes keep their values while it is 0, and the
  // record does not check that two actions have different codes.
  uint8_t bEnableHotKey = 0;
  int32_t dwKeyMicMute = 0;
  int32_t dwKeySoundMute = 0;
  int32_t dwKeyFullWnd = 0;
  int32_t dwKeyCycleVideoLayout = 0;
  int32_t dwKeyIncVolume = 0;
  int32_t dwKeyDecVolume = 0;
  int32_t dwKeySpeak = 0;
  int32_t dwKeyDataControl = 0;
  int32_t dwKeyRecord = 0;
  int32_t dwKeyQuit = 0;
  bool operator==(const HotKeyDef&) const = default;
};

struct tagOEMInfo {
  std::string sProductName;
  std::string sCopyRight;
  std::string sCopyRightURL;
  std::string sMsgBoxTitle;
  std::string sMainTitle;
  std::string sHotLine;
  std::string sSubSwitch;
  std::string sServiceLink;
  std::string sManualFile;
  std::string sTutorialLink;
  std::string sFAQLink;
  std::string sErrSrvAddr;
  std::string sErrUserName;
  std::string sErrUserPwd;
  std::string sErrSrvPath;
  std::string sErrReportExe;
  std::string sVersion;
  std::string sAboutInfo;
  // Strings compare byte by byte, so a difference in case counts. An entry that was never set and
  // one set to an empty string are equal.
  bool operator==(const tagOEMInfo&) const = default;
};

struct tagUserLastConfigInfo {
  int32_t dwUserID = 0;
  int32_t dwRoomID = 0;
  // Held as text and compared as text, so the same moment written in two formats makes the records
  // unequal.
  std::string strLastTime;
  bool operator==(const tagUserLastConfigInfo&) const = default;
};

struct UpdateParam {
  // Starts at a non-zero value, so a default-constructed UpdateParam differs from one whose fields
  // were all set to 0.
  int32_t dwTimer = 604800;
  int32_t dwLastUpdate = 0;
  bool operator==(const UpdateParam&) const = default;
};
