// The user interface's copies of the client configuration (with its
// capability and room configuration), the login, network, system and
// caption settings, the OEM information and one condition of a feature
// switch. The configuration adaptor fills them and writes them back, mostly
// through config_conversions.h; the data container adaptor also fills the
// login and network objects from its login cache and RoomConfigObj from the
// current room.
//
// Unsigned 64-bit members mirror 32-bit record fields: cut to the low 32
// bits on the way to the core, widened on the way back. Flags keep the
// record's byte. Plain values; threads: whoever holds one.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zvmodels {

struct ClientCapabilityObj {
  int32_t nDownloadBitrate = 0;
  int32_t nClientMode = 0;

  bool operator==(const ClientCapabilityObj&) const = default;
};

// A room configuration: the client's own (inside ClientConfigObj) or the
// current room's. bEnableWEB and bEnablePhoneInvite do not cross to the
// record.
struct RoomConfigObj {
  uint8_t bEnableWB = 0;
  uint8_t bEnableWEB = 0;
  uint8_t bEnableApp = 0;
  uint8_t bEnableMedia = 0;
  uint8_t bEnableChat = 0;
  uint8_t bEnableFile = 0;
  uint8_t bEnableVote = 0;
  uint8_t bEnablePhoneInvite = 0;
  uint8_t bEnableAudio = 0;
  uint8_t bEnableVideo = 0;
  uint8_t bEnableMultiVideo = 0;
  uint8_t bEnableDualDisp = 0;
  uint8_t bEnableAVMix = 0;
  uint8_t bWndMode = 0;
  uint64_t dwAudioBrdCount = 0;
  uint64_t dwVideoBrdCount = 0;
  uint64_t dwVideoRcvCountChair = 0;
  uint64_t dwVideoRcvCountAttender = 0;
  uint64_t dwVideoWidth = 0;
  uint64_t dwVideoHeight = 0;
  uint64_t dwVideoBitrate = 0;
  uint64_t dwVideoFrameRate = 0;
  uint64_t dwMediaBitrate = 0;

  bool operator==(const RoomConfigObj&) const = default;
};

// The product configuration. The record's entrance-server application id,
// camera vertical mode and device identifier have no member.
struct ClientConfigObj {
  std::string strClientVersion;
  std::string strGroupName;
  std::string strProductName;
  std::string strProductID;
  uint16_t wFrontSrvAppID = 0;
  uint16_t wRoomAppID = 0;
  int32_t Series = 0;
  int32_t ClientType = 0;
  int32_t TerminalType = 0;  // 2 = hardware client
  ClientCapabilityObj ClientCapa;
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
  std::string strAdConfigLink;
  std::vector<std::string> lsDefServer;
  std::map<std::string, std::string> mapAppCustomParam;
  RoomConfigObj config;
  int32_t edition = 1;  // 1 or 2

  bool operator==(const ClientConfigObj&) const = default;
};

// The login settings. dwMeetingModel, strLastLoginRoomName,
// bExitNormalOnMeetingRoom and bMainSpeakerWhenException are the core's
// own: the conversions do not carry them.
struct LoginParamObj {
  LoginParamObj() = default;
  // A new object that took over what copyFrom takes from `source`.
  explicit LoginParamObj(const LoginParamObj* source) { copyFrom(source); }

  // Takes the lists, texts, dwLoginRoomID, bLoginWithUnRegister and
  // nUserLoginType of `source` (copies: nothing is shared afterwards) and
  // sets dwMeetingModel to 0. bSetServerAddr, bSaveUserPassword, bAutoLogin,
  // bRunFromCmdLine, bExitNormalOnMeetingRoom and bMainSpeakerWhenException
  // stay this object's own. No source: nothing changes.
  void copyFrom(const LoginParamObj* source);

  uint8_t bSetServerAddr = 0;
  std::vector<std::string> lsServerAddr;
  std::string strLastServerAddr;
  std::vector<std::string> lsUserName;
  std::vector<std::string> lsNickName;
  std::string strLastUserName;
  std::string strLastNickName;
  std::string strUserPassword;
  std::string strRoomPassword;
  uint8_t bLoginWithUnRegister = 0;
  uint8_t bSaveUserPassword = 0;
  int32_t nUserLoginType = 0;
  std::string strLoginAddrLink;
  uint64_t dwLoginRoomID = 0;
  uint8_t bAutoLogin = 0;
  uint8_t bRunFromCmdLine = 0;
  std::string strRunSeq;
  uint64_t dwMeetingModel = 0;
  std::string strLastLoginRoomName;
  uint8_t bExitNormalOnMeetingRoom = 0;
  uint8_t bMainSpeakerWhenException = 0;

  bool operator==(const LoginParamObj&) const = default;
};

// The proxy part of the network settings. The record keeps the address,
// user name and password in fixed arrays of 32, 64 and 64 bytes; longer
// texts are cut (and the cut reported) when written back.
struct WNetProxyObj {
  uint32_t nProxyType = 0;
  std::string strProxyIP;
  uint16_t wProxyPort = 0;
  std::string strUserName;
  std::string strPassword;

  bool operator==(const WNetProxyObj&) const = default;
};

// The network settings. Proxy is always present, so reading the settings,
// changing one value and writing them back keeps the stored proxy.
// strProxyAddr is the core's own and does not cross.
struct NetworkParamObj {
  uint8_t bSetServerPort = 0;
  uint64_t dwServerPort = 0;
  uint8_t bUserProxy = 0;
  WNetProxyObj Proxy;
  std::string strProxyAddr;
  uint8_t bEnableQos = 0;
  uint8_t bPreferLoginIP = 0;
  uint8_t bReuseUdpPort = 0;
  uint64_t dwMTU = 0;

  bool operator==(const NetworkParamObj&) const = default;
};

struct SysParamObj {
  uint16_t wLanguage = 0;  // 0 = not chosen
  uint8_t bNotifyP2PSoftware = 0;
  std::string strUpgradeSilentVersion;
  uint8_t bAutoRun = 0;
  uint8_t bShowDept = 0;

  bool operator==(const SysParamObj&) const = default;
};

struct CaptionParamObj {
  uint64_t dwColor = 0;
  int32_t nSize = 0;
  int32_t nShowType = 0;
  std::string strContent;

  bool operator==(const CaptionParamObj&) const = default;
};

// The texts by which a branded build names itself and the error-report
// settings. The record's seventh text, the sub-switch, has no member.
struct tagOEMInfoObj {
  std::string sProductName;
  std::string sCopyRight;
  std::string sCopyRightURL;
  std::string sMsgBoxTitle;
  std::string sMainTitle;
  std::string sHotLine;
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

  bool operator==(const tagOEMInfoObj&) const = default;
};

// One condition of a feature switch: the client property `property` must
// have the text `value`.
struct FeatureConfigCondition {
  std::string property;
  std::string value;

  bool operator==(const FeatureConfigCondition&) const = default;
};

}  // namespace zvmodels
