// The user interface's copies of the remaining groups of user settings: audio
// and video behaviour, file folders, meeting and local recording, media
// sharing with its play list, message and knock notification, the video text
// overlay, document sharing and hot keys. The configuration adaptor copies
// them to and from the core's records of the same names (without "Obj") and
// fills some with the core's defaults; the video tiles read and write
// AVParamObj.
//
// Unsigned 64-bit members mirror 32-bit record fields: they travel cut to the
// low 32 bits on the way to the core and widened on the way back. Flags keep
// the record's byte. Plain values; threads: whoever holds one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zvmodels {

struct AVParamObj {
  int32_t wVideoPollTime = 0;
  int32_t nVideoDispMode = 0;
  uint8_t bOpenScreenDevice = 0;
  uint8_t bVNCShareStopVideoBrd = 0;
  uint8_t bMediaShareStopVideoBrd = 0;
  int32_t nLastAudioCapDevCount = 0;
  int32_t nLastAudioPlayDevCount = 0;
  std::string strPhotoPath;
  std::string strTestSoundAudioPath;  // memory only

  bool operator==(const AVParamObj&) const = default;
};

struct FileParamObj {
  std::string strDownloadFilePath;
  std::string strFileFixedFolder;  // memory only

  bool operator==(const FileParamObj&) const = default;
};

struct RecordParamObj {
  int32_t nRecordType = 0;
  int32_t nRecordQuality = 0;
  int32_t nRecordProfile = 0;
  int32_t nRecordRect = 0;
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
  uint64_t dwMaxFileSize = 0;
  std::string strRecordPath;

  bool operator==(const RecordParamObj&) const = default;
};

struct LocalRecordParamObj {
  uint8_t bEnableLocalRecord = 0;
  uint8_t bRecordAudio = 0;
  uint8_t bRecordVideo = 0;
  std::string strRecordPath;
  uint64_t dwSaveDays = 0;
  uint64_t dwMaxFileSize = 0;

  bool operator==(const LocalRecordParamObj&) const = default;
};

struct MediaShareParamObj {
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
  std::vector<std::string> lsPlayList;  // the core stores at most the first 100

  bool operator==(const MediaShareParamObj&) const = default;
};

// The record's last field, the voice-prompt permission, is the core's own
// and has no member here.
struct MsgNotifyParamObj {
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

  bool operator==(const MsgNotifyParamObj&) const = default;
};

// One overlay text on the video: where, how large, which colour.
struct OSDSettingObj {
  int32_t nPos = 0;
  int32_t nSize = 0;
  uint64_t dwColor = 0;

  bool operator==(const OSDSettingObj&) const = default;
};

struct VideoOSDParamObj {
  OSDSettingObj DateTime;
  OSDSettingObj UserName;

  bool operator==(const VideoOSDParamObj&) const = default;
};

struct DocShareParamObj {
  int32_t nOutType = 0;
  uint8_t bSaveNotify = 0;
  uint8_t bSaveInServer = 0;

  bool operator==(const DocShareParamObj&) const = default;
};

// The key codes are opaque 32-bit values; nothing in the client acts on them.
struct HotKeyDefObj {
  uint8_t bEnableHotKey = 0;
  uint64_t dwKeyMicMute = 0;
  uint64_t dwKeySoundMute = 0;
  uint64_t dwKeyFullWnd = 0;
  uint64_t dwKeyCycleVideoLayout = 0;
  uint64_t dwKeyIncVolume = 0;
  uint64_t dwKeyDecVolume = 0;
  uint64_t dwKeySpeak = 0;
  uint64_t dwKeyDataControl = 0;
  uint64_t dwKeyRecord = 0;
  uint64_t dwKeyQuit = 0;

  bool operator==(const HotKeyDefObj&) const = default;
};

}  // namespace zvmodels
