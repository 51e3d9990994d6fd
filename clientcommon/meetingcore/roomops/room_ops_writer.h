// IRoomOpsWriter: the writer operations of the room's running commands
// (settings, chair right, captions, mixing and overlay, chat, knocking and
// file offers, roll call and watermark, polls, window layouts, calls and
// H.323, video polling).
//
// A base of IConfMsgWriter; CConfMsgProcessor implements it in
// room_ops_writer.cpp with the same sending path as every other command
// (one "cmd" document, fields in wire order, the writer's session). Each
// returns the send result: 0, the session manager's error or 0x80004005
// for a document that does not fit one frame. Operations that have nothing
// to send (an empty layout or callee list) send nothing and return 0.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "baselib/wguid.h"
#include "clientcommon/meetingcore/config/conf_records.h"
#include "clientcommon/meetingcore/room/meeting_wnd_state.h"
#include "clientcommon/meetingcore/roomops/room_ops_records.h"
#include "clientcommon/meetingcore/roomops/vote_info.h"

class IRoomOpsWriter {
 public:
  virtual ~IRoomOpsWriter() = default;

  // Room settings (6510), one setting per command.
  virtual int WriteRoomLock(uint8_t lock) = 0;
  virtual int WriteRoomMode(uint8_t mode) = 0;
  virtual int WriteRoomRecord(uint8_t record) = 0;
  virtual int WriteEnableMsgCheck(uint8_t enable) = 0;
  virtual int WriteRoomEnableChat(uint8_t enable) = 0;
  virtual int WriteRoomEnableP2PChat(uint8_t enable) = 0;
  virtual int WriteRoomEnablePubChat(uint8_t enable) = 0;
  virtual int WriteRoomEnableSendFile(uint8_t enable) = 0;
  virtual int WriteRoomEnableSaveWB(uint8_t enable) = 0;
  virtual int WriteRoomReservePresenterVideo(uint8_t enable) = 0;
  virtual int WriteRoomEnableVoiceMotivation(uint8_t enable) = 0;
  virtual int WriteH323VideoMode(int mode, int count) = 0;
  // Chair and operation rights (6511, 6530); a null password is empty.
  virtual int WriteReqChairRight(uint8_t chairRight, const char* password) = 0;
  virtual int WriteRequestOperRight(int8_t operation, uint8_t rightType) = 0;
  // Silence, captions (6514, 6515, 6550).
  virtual int WriteCmdSilent() = 0;
  virtual int WriteCmdMeetingChar(uint32_t duration, const char* content, int rollTime, uint32_t fontColor,
                                  int fontSize) = 0;
  virtual int WriteCmdCloseMeetingChar() = 0;
  // Mixing and overlay (6520, 6521, 6522).
  virtual int WriteAVMixParamReq() = 0;
  virtual int WriteSetAVMixParam(int8_t defaultOn, const AudioMixParam& audio, const VideoMixParam& video) = 0;
  virtual int WriteSetOSDParam(const VideoOSDParam& osd) = 0;

  // Chat (6512, 6529).
  virtual int WriteChatMsg(const ChatMsgInfo& message) = 0;
  virtual int WriteChatMsgCheck(const ChatMsgInfo& message, int8_t result) = 0;

  // Knocking and file offers (6504, 6516, 6700/6706).
  virtual int WriteAllowKnockNotify(uint32_t user, int8_t allow) = 0;
  virtual int WriteSendFileInfo(std::list<uint32_t>& users, const _GUID& fileId, const char* name, uint32_t size,
                                uint32_t checkCode, uint16_t srvAppId, const char* srvAddrLink) = 0;
  virtual int WriteTransDataReceiveInfo(uint32_t src, uint32_t dst, const _GUID& fileId, uint8_t state) = 0;

  // Roll call and watermark (6700/6721-6723, 6748, 6749; 6519).
  virtual int WriteStartQuickRollCall(uint32_t src, const std::list<uint32_t>& users, const _GUID& rollCallId,
                                      uint32_t duration) = 0;
  virtual int WriteStopQuickRollCall(uint32_t src, const std::list<uint32_t>& users, const _GUID& rollCallId) = 0;
  virtual int WriteAckQuickRollCall(uint32_t src, uint32_t dst, const _GUID& rollCallId) = 0;
  virtual int WriteClientWaterMark(uint32_t src) = 0;
  virtual int WriteClientWaterMarkRet(uint32_t src, uint32_t dst) = 0;
  virtual int WriteWaterMarkStat(bool state, int timer) = 0;

  // Polls (6700/6739-6743).
  virtual int WriteStartVote(uint32_t src, std::list<uint32_t>& users, const CVoteInfo& vote) = 0;
  virtual int WriteStopVote(uint32_t src, uint32_t voteId) = 0;
  virtual int WriteCloseVote(uint32_t src, uint32_t voteId) = 0;
  virtual int WriteBrdVoteResult(uint32_t src, std::list<uint32_t>& users, const CVoteInfo& vote) = 0;
  virtual int WriteVoteResult(uint32_t src, uint32_t dst, uint32_t voteId, int8_t giveUp,
                              const std::list<VoteItemResult>& answers) = 0;

  // Window layouts (6513, 6700/6753).
  virtual int WriteWndState(const MeetingWndState& state, int8_t validFullMode) = 0;
  virtual int WriteWndState(const std::vector<MeetingWndState>& states, int8_t validFullMode) = 0;
  virtual int TellWndState(uint32_t src, uint32_t dst, const std::vector<MeetingWndState>& states) = 0;

  // Calls (6741, 6743, 6746).
  virtual int WriteCallInvitation(const std::list<CallUserInfo>& callees, int callType) = 0;
  virtual int WriteHangup(const std::list<CallUserInfo>& callees, int callType) = 0;
  virtual int WriteCallList(uint32_t caller, uint32_t roomId, int callType) = 0;

  // Video polling (6700/6738, 6756).
  virtual int WriteVideoPollPreNotify(uint32_t src, uint32_t user, uint8_t mediaId, uint32_t remainTime) = 0;
  virtual int TellVideoPolling(uint32_t src, uint32_t dst, const std::list<VideoPollingParam>& lists) = 0;
};
