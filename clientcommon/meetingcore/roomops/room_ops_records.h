// Meeting records carried by the room's running commands: mixing and
// overlay parameters, chat messages with their font, poll answers, video
// polling lists and callees.
//
// Plain value types; texts are UTF-8 in std::string. The one fixed-size
// text, the font's face name, keeps the 32-byte layout peers know and is
// only ever filled through SetChatFontFaceName, which cuts at a character
// boundary. Whoever holds a copy owns it.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "baselib/wlogfont.h"
#include "clientcommon/meetingcore/config/conf_records.h"

// The room's mixed audio; the values are what the server's mixing reply
// means when it names no audio element.
struct AudioMixParam {
  int32_t nEncoderID = 8;
  int32_t nFecType = 0;
  bool operator==(const AudioMixParam&) const = default;
};

// The room's mixed video; defaults as for AudioMixParam.
struct VideoMixParam {
  int32_t nWidth = 320;
  int32_t nHeight = 240;
  int32_t nFrameRate = 10;
  int32_t nEncoderID = 3;
  int32_t nEncoderMode = 1;
  int32_t nBitrate = 64000;
  int32_t nVBRQuality = 80;
  int32_t nKeyFrameInterval = 10;
  bool operator==(const VideoMixParam&) const = default;
};

// A chat font: the shared LOGFONTA layout, which is what the chat window of
// every client fills.
constexpr int kChatFontFaceSize = kLogFontFaceSize;

// Copies `name` into the face name, at most 31 bytes and never splitting a
// UTF-8 character; always terminated.
void SetChatFontFaceName(LOGFONTA& font, const char* name);

// One chat message as sent (6512, 6529) and received (6612).
//
// The font travels by value: a received message's font must outlive the
// callback for whoever keeps the message, and a writer's caller need not
// keep its own font alive.
struct ChatMsgInfo {
  uint32_t dwSerialNumber = 0;
  bool bNeedCheck = false;
  std::string strText;
  int32_t nColor = 0;
  std::optional<LOGFONTA> font;
  uint32_t dwSrcUserID = 0;
  int32_t nSrcUserType = 0;
  uint32_t dwSrcLiveUserId = 0;
  std::string strSrcLiveUserName;
  uint32_t dwDstUserID = 0;
  int32_t nDstUserType = 0;
  uint32_t dwDstLiveUserId = 0;
};

// A live user's name travels in a 512-byte buffer: at most 511 bytes.
constexpr size_t kMaxLiveUserName = 511;

// One user's answer to one poll item: the item and its chosen options.
struct VoteItemResult {
  int32_t nItem = 0;
  std::vector<int32_t> lsSel;
  bool operator==(const VoteItemResult&) const = default;
};

// The server's video polling state (6633).
struct VideoPollingState {
  uint8_t bID = 0;
  uint8_t bOperation = 0;
  uint8_t bScreen = 0;
  uint8_t bWndPos = 0;
  uint32_t dwInterval = 0;
  uint32_t dwCurUserID = 0;
  uint32_t dwNextUserID = 0;
  bool operator==(const VideoPollingState&) const = default;
};

// One video polling list; the interval is in seconds here and in
// milliseconds on the wire.
struct VideoPollingParam {
  uint8_t bID = 0;
  uint8_t bStatus = 0;
  uint8_t bScreen = 0;
  uint8_t bWnd = 0;
  int32_t nType = 0;
  int32_t nInterval = 0;
  std::string strName;
  std::vector<uint32_t> lsUser;
  bool operator==(const VideoPollingParam&) const = default;
};

// One outside party called into the room (telephone or H.323 number).
struct CallUserInfo {
  enum CallUserStatus : int32_t {
    kCalling = 801,
    kRinging = 802,
    kIdle = 803,
    kTalking = 804,
  };
  uint32_t dwCallID = 0;
  std::string strNickName;
  uint8_t bKind = 0;
  std::string strNumber;
  std::string strExtra;
  int32_t nStatus = kIdle;
  uint32_t dwValue = 0;
  uint32_t dwUserID = 0;
  uint32_t dwVirtualUserID = 0;
  uint8_t bFlag1 = 0;
  uint8_t bHideUserID = 0;  // the call commands then write the user id as 0
  uint8_t bOperateStatus = 0;
  bool operator==(const CallUserInfo&) const = default;
};

// Cuts a UTF-8 text to at most `max_bytes` bytes without splitting a
// character (bytes of an invalid sequence count as characters of their own).
std::string CutUtf8(const std::string& text, size_t max_bytes);
