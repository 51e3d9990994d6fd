// The user interface's copy of one participant, with the participant's
// audio channel and video channels. Plain values, filled from the core's
// RoomUserInfo records by roomUserInfoToObj (room_conversions.h) and handed
// to the participant list, the video wall and the chat.
//
// The video channels are the core's own channel table, copied: none until
// the user conversion has run (a user object made by hand has no table).
//
// Threads: a value; whoever holds a copy owns it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "clientcommon/meetingcore/room/video_channel_manager.h"

namespace zvmodels {

// A participant's audio channel.
struct AudioChannelObj {
  int32_t nCapDevIndex = 0;
  int32_t nOperation = 0;
  uint8_t bID = 0;
  uint8_t bState = 0;
  uint8_t bHasAudio = 0;
  uint64_t dwSourceID = 0;  // carried by no conversion
  std::string strName;      // the channel's device name
  bool operator==(const AudioChannelObj&) const = default;
};

struct RoomUserInfoObj {
  uint64_t dwUserID = 0;
  int32_t nSeatList = 0;
  uint64_t dwPrivateTalkDstUserID = 0;
  int32_t TerminalType = 0;
  uint8_t bUserState = 0;  // 0 online
  uint8_t bUserType = 0;
  uint8_t bUserRight = 0;
  uint8_t bUserLevel = 0;
  uint8_t bSex = 0;
  uint8_t bCallRight = 0;
  uint64_t dwBuyServer = 0;  // carried by no conversion
  uint8_t bDataState = 0;
  uint8_t bVNCState = 0;
  uint8_t bVNCAudioID = 0;
  uint8_t bPrivateTalkState = 0;
  uint8_t bAudioShareID = 0;
  uint8_t bVideoShareID = 0;
  uint8_t bMediaShareState = 0;
  uint8_t bAudioOutMute = 0;  // the user's loudspeaker is muted
  uint8_t bGroupState = 0;    // 0 not in a group room
  uint8_t bEnableChat = 0;
  uint8_t bWBMarkState = 0;
  uint8_t bEnableWaterMark = 0;
  std::optional<CVideoChannelManager> vclMgr;
  AudioChannelObj audioChannel;
  int32_t nDefVideoDevID = 0;
  std::string strUserIP;
  std::string strDeptID;
  std::string strNodeID;  // in the organisation tree
  std::string strUserName;  // account name
  std::string strNickName;  // display name
  std::string strTel;
  std::string strMobile;
  std::string strEMail;
  bool operator==(const RoomUserInfoObj&) const = default;
};

// A terminal of this type (one whose desktop share counts as virtual) is in
// the room but never a row of the participant list; whatever tells people
// who came and went leaves it out too, so the two never disagree.
inline constexpr int32_t kTerminalNeverListed = 16;

}  // namespace zvmodels
