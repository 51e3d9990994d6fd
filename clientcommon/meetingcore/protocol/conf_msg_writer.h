// IConfMsgWriter / CConfMsgProcessor: the one writer of the client's XML
// commands to the entrance, front and room servers.
//
// Each operation builds a "cmd" document (fields in wire order), prints and
// frames it through the writer's codec and sends it on the session it was
// last given (SetSessionID). Every operation returns the send result: 0, the
// session manager's error, or 0x80004005 when the command could not be
// framed into one session message; a refused command is never reported as
// sent. The room's commands add their operations as they are built.
//
//   CConfMsgProcessor writer;
//   writer.Init(sessions);
//   writer.SetSessionID(front_session);
//   if (writer.WriteFrontRoomListReq(MCUROOMLIST_ALL) != 0) ...   // not sent
//
// Ownership: the session manager and the step collector are borrowed.
// Threads: main thread only; debug builds check it at every request sent.
#pragma once

#include <cstdint>
#include <string>

#include "clientcommon/meetingcore/protocol/conf_event_callback.h"
#include "clientcommon/meetingcore/bus/thread_checker.h"
#include "clientcommon/xmlmsgcodec/xml_msg_codec.h"
#include "clientcommon/meetingcore/room/room_msg_writer.h"
#include "clientcommon/meetingcore/roomops/room_ops_writer.h"
#include "clientcommon/meetingcore/steps/step_result_collect.h"

class TiXmlElement;

// What the entrance request and the front user login send of the client's
// product configuration (its caller copies them from the configuration).
struct FrontClientInfo {
  int nClientType = 1;
  int nTerminalType = 31;
  std::string strClientVersion;
  std::string strDeviceID;
  std::string strProductName;
  uint16_t wFrontSrvAppID = 20;
};

// What the front user login sends of the user's login parameters.
struct FrontLoginInfo {
  int nUserLoginType = 1;
  std::string strUserName;
  std::string strNickName;
  std::string strUserPassword;
  bool bLoginWithUnRegister = false;  // picks the nick name and user type 0
};

class IConfMsgWriter : public IRoomOpsWriter {
 public:
  virtual ~IConfMsgWriter() = default;
  virtual int WriteEntranceConfigReq(const FrontClientInfo& client) = 0;
  virtual int WriteFrontUserLoginReq(const FrontClientInfo& client, const FrontLoginInfo& login) = 0;
  virtual int WriteFrontUserLogoutReq() = 0;
  virtual int WriteFrontRoomListReq(MCUROOMLISTTYPE type) = 0;
  virtual int WriteFrontRoomLoginReq(const char* roomNodeId, uint32_t roomId, int roomAppId,
                                     const char* preferServer) = 0;
  virtual int WriteFrontRoomLoginOutReq(const char* roomNodeId, uint32_t roomId) = 0;
  virtual void SetSessionID(uint16_t sessionId) = 0;
  // The writer reads nothing: returns 0 without calling the callback.
  virtual long ProcessMsg(const uint8_t* data, uint32_t length, IConfMsgReadCallback* callback) = 0;
};

class CConfMsgProcessor : public IConfMsgWriter, public IRoomMsgWriter {
 public:
  CConfMsgProcessor() = default;
  CConfMsgProcessor(const CConfMsgProcessor&) = delete;
  CConfMsgProcessor& operator=(const CConfMsgProcessor&) = delete;

  // False for a null manager.
  bool Init(ISessionManager2* manager);
  void Release();
  void SetStepResultCollect(meetingcore::StepResultCollect* steps) { m_pSteps = steps; }
  uint16_t GetSessionID() const { return m_wSessionID; }

  // The one sending path: 0 without sending for an element without "id".
  int Write(TiXmlElement* element, uint16_t sessionId);

  int WriteEntranceConfigReq(const FrontClientInfo& client) override;
  int WriteFrontUserLoginReq(const FrontClientInfo& client, const FrontLoginInfo& login) override;
  int WriteFrontUserLogoutReq() override;
  int WriteFrontRoomListReq(MCUROOMLISTTYPE type) override;
  int WriteFrontRoomLoginReq(const char* roomNodeId, uint32_t roomId, int roomAppId,
                             const char* preferServer) override;
  int WriteFrontRoomLoginOutReq(const char* roomNodeId, uint32_t roomId) override;
  void SetSessionID(uint16_t sessionId) override { m_wSessionID = sessionId; }
  long ProcessMsg(const uint8_t* data, uint32_t length, IConfMsgReadCallback* callback) override { return 0; }

  // The room's running commands (roomops/room_ops_writer.cpp).
  int WriteRoomLock(uint8_t lock) override;
  int WriteRoomMode(uint8_t mode) override;
  int WriteRoomRecord(uint8_t record) override;
  int WriteEnableMsgCheck(uint8_t enable) override;
  int WriteRoomEnableChat(uint8_t enable) override;
  int WriteRoomEnableP2PChat(uint8_t enable) override;
  int WriteRoomEnablePubChat(uint8_t enable) override;
  int WriteRoomEnableSendFile(uint8_t enable) override;
  int WriteRoomEnableSaveWB(uint8_t enable) override;
  int WriteRoomReservePresenterVideo(uint8_t enable) override;
  int WriteRoomEnableVoiceMotivation(uint8_t enable) override;
  int WriteH323VideoMode(int mode, int count) override;
  int WriteReqChairRight(uint8_t chairRight, const char* password) override;
  int WriteRequestOperRight(int8_t operation, uint8_t rightType) override;
  int WriteCmdSilent() override;
  int WriteCmdMeetingChar(uint32_t duration, const char* content, int rollTime, uint32_t fontColor,
                          int fontSize) override;
  int WriteCmdCloseMeetingChar() override;
  int WriteAVMixParamReq() override;
  int WriteSetAVMixParam(int8_t defaultOn, const AudioMixParam& audio, const VideoMixParam& video) override;
  int WriteSetOSDParam(const VideoOSDParam& osd) override;
  int WriteChatMsg(const ChatMsgInfo& message) override;
  int WriteChatMsgCheck(const ChatMsgInfo& message, int8_t result) override;
  int WriteAllowKnockNotify(uint32_t user, int8_t allow) override;
  int WriteSendFileInfo(std::list<uint32_t>& users, const _GUID& fileId, const char* name, uint32_t size,
                        uint32_t checkCode, uint16_t srvAppId, const char* srvAddrLink) override;
  int WriteTransDataReceiveInfo(uint32_t src, uint32_t dst, const _GUID& fileId, uint8_t state) override;
  int WriteStartQuickRollCall(uint32_t src, const std::list<uint32_t>& users, const _GUID& rollCallId,
                              uint32_t duration) override;
  int WriteStopQuickRollCall(uint32_t src, const std::list<uint32_t>& users, const _GUID& rollCallId) override;
  int WriteAckQuickRollCall(uint32_t src, uint32_t dst, const _GUID& rollCallId) override;
  int WriteClientWaterMark(uint32_t src) override;
  int WriteClientWaterMarkRet(uint32_t src, uint32_t dst) override;
  int WriteWaterMarkStat(bool state, int timer) override;
  int WriteStartVote(uint32_t src, std::list<uint32_t>& users, const CVoteInfo& vote) override;
  int WriteStopVote(uint32_t src, uint32_t voteId) override;
  int WriteCloseVote(uint32_t src, uint32_t voteId) override;
  int WriteBrdVoteResult(uint32_t src, std::list<uint32_t>& users, const CVoteInfo& vote) override;
  int WriteVoteResult(uint32_t src, uint32_t dst, uint32_t voteId, int8_t giveUp,
                      const std::list<VoteItemResult>& answers) override;
  int WriteWndState(const MeetingWndState& state, int8_t validFullMode) override;
  int WriteWndState(const std::vector<MeetingWndState>& states, int8_t validFullMode) override;
  int TellWndState(uint32_t src, uint32_t dst, const std::vector<MeetingWndState>& states) override;
  int WriteCallInvitation(const std::list<CallUserInfo>& callees, int callType) override;
  int WriteHangup(const std::list<CallUserInfo>& callees, int callType) override;
  int WriteCallList(uint32_t caller, uint32_t roomId, int callType) override;
  int WriteVideoPollPreNotify(uint32_t src, uint32_t user, uint8_t mediaId, uint32_t remainTime) override;
  int TellVideoPolling(uint32_t src, uint32_t dst, const std::list<VideoPollingParam>& lists) override;

 protected:
  int SendRoomCommand(TiXmlElement* cmd, uint16_t sessionId) override { return Write(cmd, sessionId); }
  uint16_t RoomSessionID() const override { return m_wSessionID; }
  ISessionManager2* RoomSessionManager() const override { return m_pSessionManager; }
  meetingcore::StepResultCollect* RoomSteps() const override { return m_pSteps; }

 private:
  void LogNamed(const char* format, TiXmlElement* element);
  void StartStep(meetingcore::StepType step);

  meetingcore::ThreadChecker thread_;
  XmlMsgCodec m_Codec;
  ISessionManager2* m_pSessionManager = nullptr;
  uint16_t m_wSessionID = 0;
  meetingcore::StepResultCollect* m_pSteps = nullptr;
};
