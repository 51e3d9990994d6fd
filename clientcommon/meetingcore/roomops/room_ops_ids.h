// Command numbers of the room's running commands, and the inner message
// numbers they use inside transparent data (roomcmd::kTransData, 6700).
#pragma once

#include <cstdint>

#include "clientcommon/meetingcore/room/room_msg_writer.h"

namespace roomopscmd {
// Client to server.
constexpr uint16_t kAllowKnock = 6504;  // also the server's notice
constexpr uint16_t kRoomSetting = 6510;
constexpr uint16_t kReqChairRight = 6511;
constexpr uint16_t kChatMsg = 6512;
constexpr uint16_t kWndState = 6513;
constexpr uint16_t kSilent = 6514;
constexpr uint16_t kMeetingChar = 6515;
constexpr uint16_t kSendFileInfo = 6516;
constexpr uint16_t kWaterMarkStat = 6519;
constexpr uint16_t kAVMixParamReq = 6520;
constexpr uint16_t kSetAVMixParam = 6521;
constexpr uint16_t kSetOSDParam = 6522;
constexpr uint16_t kChatMsgCheck = 6529;
constexpr uint16_t kRequestOperRight = 6530;
constexpr uint16_t kCloseMeetingChar = 6550;
constexpr uint16_t kCallInvitation = 6741;
constexpr uint16_t kHangup = 6743;
constexpr uint16_t kCallList = 6746;
// Server to client.
constexpr uint16_t kKnockUserNotify = 6604;
constexpr uint16_t kRoomSettingNotify = 6610;
constexpr uint16_t kChairRightRep = 6611;
constexpr uint16_t kChatMsgNotify = 6612;
constexpr uint16_t kWndStateNotify = 6613;
constexpr uint16_t kSilentNotify = 6614;
constexpr uint16_t kMeetingCharNotify = 6615;
constexpr uint16_t kSendFileNotify = 6616;
constexpr uint16_t kRoomLockedWaiting = 6617;
constexpr uint16_t kSysMsg = 6618;
constexpr uint16_t kRoomData = 6619;
constexpr uint16_t kAVMixParamRep = 6620;
constexpr uint16_t kOSDParamNotify = 6622;
constexpr uint16_t kChatCheckResult = 6629;
constexpr uint16_t kVideoPollingState = 6633;
constexpr uint16_t kMeetingCharClose = 6650;
}  // namespace roomopscmd

// Inner message numbers of transparent data.
namespace roomopsmsg {
constexpr uint16_t kFileRecvState = 6706;
constexpr uint16_t kStartRollCall = 6721;
constexpr uint16_t kStopRollCall = 6722;
constexpr uint16_t kAckRollCall = 6723;
constexpr uint16_t kVideoPollPreNotify = 6738;
constexpr uint16_t kStartVote = 6739;
constexpr uint16_t kStopVote = 6740;
constexpr uint16_t kCloseVote = 6741;
constexpr uint16_t kBrdVoteResult = 6742;
constexpr uint16_t kVoteResult = 6743;
constexpr uint16_t kSendWaterMark = 6748;
constexpr uint16_t kRetWaterMark = 6749;
constexpr uint16_t kWaterMarkData = 6750;  // inside the room data of 6519
constexpr uint16_t kGetWndState = 6752;
constexpr uint16_t kTellWndState = 6753;
constexpr uint16_t kSetWndState = 6754;
constexpr uint16_t kGetVideoPolling = 6755;
constexpr uint16_t kTellVideoPolling = 6756;
constexpr uint16_t kSetVideoPolling = 6757;
}  // namespace roomopsmsg
