// The actions that talk to the servers: front-server login, room list,
// room start-up, group-room and main-room switching, and the small main-room
// action that keeps the room's user list while a meeting runs. LiveActionFactory
// gives them (and the front-server login stage's combined action,
// login_front_action.h) to the state objects in place of the silent shells.
//
//   CUserManager users, main_users;
//   LiveActionFactory factory(&container, &users, &main_users);
//   container.GetStateController()->SetActionFactory(&factory);
//   auto* login = static_cast<LoginConfState*>(controller->getStateObj(CONF_STATE_LOGIN));
//
// Every action that writes a request and waits for its reply arms a reply
// timer: a server that stays silent (or whose reply the reader cannot use)
// ends the action with kReplyTimedOut instead of leaving the state machine
// waiting while the session stays up.
//
// Ownership: the states own the actions; the container, user managers and
// sinks are borrowed and outlive them. Threads: main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "clientcommon/meetingcore/actions/reply_timer.h"
#include "clientcommon/meetingcore/bus/common_msg_handler.h"
#include "clientcommon/meetingcore/protocol/conf_event_callback.h"
#include "clientcommon/meetingcore/session/session_event_processor.h"
#include "clientcommon/meetingcore/state/conf_actions.h"

class CConfDataContainer;
class IUserManager;

namespace meetingcore {

// The result an action reports when the reply it waits for never came.
inline constexpr int kReplyTimedOut = 4100;
inline constexpr uint32_t kDefaultReplyTimeoutMs = 15000;

struct LiveActionContext {
  CConfDataContainer* data = nullptr;
  IUserManager* users = nullptr;
  IUserManager* main_room_users = nullptr;
  uint32_t reply_timeout_ms = kDefaultReplyTimeoutMs;
};

class LiveLoginServerAction : public CLoginServerAction, public IConfEventCallback {
 public:
  explicit LiveLoginServerAction(const LiveActionContext& context);
  ~LiveLoginServerAction() override { Done(); }
  bool LoginServer() override { return Excute(); }
  bool Excute() override;
  void Cancel() override;
  void Done() override;

  void OnFrontUserLoginRep(int result, LocalDoMainInfo& info) override;
  void OnSessionCreateFailed(uint16_t session) override;
  void OnSessionClosed(uint16_t session) override;
  void OnSessionCreated(uint16_t session) override;

 private:
  void OnReplyTimeout();
  LiveActionContext m_Context;
  ReplyTimer m_Timer;
  // Takes the action off its processor when it is done or goes away.
  ScopedConfEventCallback m_Registration{this};
};

class LiveSelectRoomAction : public CSelectRoomAction, public IConfEventCallback {
 public:
  explicit LiveSelectRoomAction(const LiveActionContext& context);
  ~LiveSelectRoomAction() override { Done(); }
  void StartSelectRoom() override { Excute(); }
  void SelectedRoom() override { Done(); }
  void CancelSelectRoom() override { Cancel(); }
  bool Excute() override;
  void Cancel() override;
  void Done() override;

  void OnFrontRoomListRep(int result, std::list<RoomInfo>& rooms, bool topNode) override;
  void OnSessionClosed(uint16_t session) override;

 private:
  LiveActionContext m_Context;
  ReplyTimer m_Timer;
  // Takes the action off its processor when it is done or goes away.
  ScopedConfEventCallback m_Registration{this};
};

class LiveStartupRoomAction : public CStartupRoomAction, public IConfEventCallback {
 public:
  // The start-up's result when the room was entered but the media (or, for
  // the first entry, the file) login failed: the meeting runs without them.
  // The same number means "the session could not be created" to the
  // entrance configuration; the two never meet.
  static constexpr int kInRoomWithoutMedia = 4098;

  LiveStartupRoomAction(ConfStateController& controller, const LiveActionContext& context);
  ~LiveStartupRoomAction() override;
  void SetNotify(StartuptRoomConfStateCallback* notify) override {
    CStartupRoomAction::SetNotify(notify);
    m_pSink = notify;
  }
  void StartupMeetingRoom() override { Excute(); }
  void StartupMeetingRoomWithOutCheckUpdate() override { CreateLoginSession(); }
  void StartupMeetingRoomWhenInputRoomPassWord() override { CreateMainSession(); }
  void CancelStartup() override { Cancel(); }
  void ExitStartupMeetingRoom() override;
  void StartupSuccess() override { Done(); }
  bool Excute() override;
  void Cancel() override;
  void Done() override;

  void OnFrontUserLoginRep(int result, LocalDoMainInfo& info) override;
  void OnFrontRoomLoginRep(int result, RoomInfo& room) override;
  void OnLoginRep(int result, std::list<DeptNodeInfo>& nodes, std::list<DeptNodeInfo>& depts, RoomInfo& room,
                  RoomConfig& config, RoomUserInfo& self, VideoParam& video, RoomSrvInfo& servers) override;
  void OnRoomLockedWaiting() override;
  // The room sends its user list right after the login reply, before the
  // meeting's own action takes over.
  void OnUserEnter(std::vector<RoomUserInfo>& users) override;
  // A listed user who opens or closes the microphone meanwhile: only
  // remembered, the meeting's action starts hearing it when it takes over.
  void OnUserAudioState(uint32_t user, uint8_t audioId, uint8_t state) override;
  // A listed user who announces its channels meanwhile (it finished
  // entering while this user was still starting): kept in its record, or
  // its microphone and cameras would stay unknown here for the meeting.
  void OnUserAVInfoState(uint32_t user, int8_t hasAudio, int8_t hasVideo, int8_t hasDefDevice, AudioChannel& audio,
                         int defVideoDevId, std::map<uint32_t, VideoChannel>& videos) override;
  // A camera broadcast or stopped meanwhile: its state kept the same way.
  void OnUserVideoState(uint32_t user, std::map<uint32_t, VideoChannel>& videos) override;
  void OnUserEnterGroupRoomRep(uint32_t source, const GroupRoomInfo& room, uint8_t right) override;
  void OnSessionCreateFailed(uint16_t session) override;
  void OnSessionClosed(uint16_t session) override;
  void OnSessionCreated(uint16_t session) override;
  void OnAVMPLoginResult(int result) override;
  void OnFileServerLoginResult(int result) override;

  virtual void OnInitCompleteNotifyServer();
  virtual void OnLoginFailed(int result);

 protected:
  bool CreateLoginSession();
  bool LoginFrontUser();
  bool LoginFrontRoom();
  bool CreateMainSession();
  bool LoginMeetingRoom(uint32_t short_number);
  bool InitRoomComponent();
  void NewComponentHandler();
  RoomUserInfo BuildLocalUser(const RoomUserInfo& reply, bool from_group);
  void Report(int result);
  virtual void OnReplyTimeout();

  LiveActionContext m_Context;
  IStartupRoomNotify* m_pSink = nullptr;
  int m_nLoginModuleCount = 0;
  int m_nMediaLoginResult = 0;
  int m_nFileLoginResult = 0;
  uint8_t m_bGroupEntered = 0;
  uint32_t m_dwGroupRoomID = 0;
  std::unique_ptr<CommonMsgHandler> m_pComponentHandler;
  ReplyTimer m_Timer;
  // Takes the action off its processor when it is done or goes away.
  ScopedConfEventCallback m_Registration{this};
};

class LiveSwitchGroupRoomAction : public CSwitchGroupRoomAction {
 public:
  LiveSwitchGroupRoomAction(ConfStateController& controller, const LiveActionContext& context);
  ~LiveSwitchGroupRoomAction() override;
  void SetNotify(SwitchGroupConfStateCallback* notify) override;
  void SetEventProcessor(SessionEventProcessor* processor) override;
  bool Excute() override;
  void Cancel() override;
  void Done() override;
  void StartupSuccess() override { Done(); }

 private:
  class Worker;
  std::unique_ptr<Worker> m_pWorker;
};

class LiveSwitchMainRoomAction : public CSwitchMainRoomAction {
 public:
  LiveSwitchMainRoomAction(ConfStateController& controller, const LiveActionContext& context);
  ~LiveSwitchMainRoomAction() override;
  void SetNotify(SwitchMainConfStateCallback* notify) override;
  void SetEventProcessor(SessionEventProcessor* processor) override;
  bool Excute() override;
  void Cancel() override;
  void Done() override;
  void CancelStartup() override { Cancel(); }
  void StartupSuccess() override { Done(); }

 private:
  class Worker;
  std::unique_ptr<Worker> m_pWorker;
};

// The main-room action (LiveConfMainAction) is in conf_main_action.h.

class LiveActionFactory : public IConfActionFactory {
 public:
  LiveActionFactory(CConfDataContainer* data, IUserManager* users, IUserManager* main_room_users);
  void SetReplyTimeoutMs(uint32_t ms) { m_Context.reply_timeout_ms = ms; }

  std::unique_ptr<CLoginServerAction> CreateLoginServerAction(ConfStateController& controller) override;
  std::unique_ptr<CSelectRoomAction> CreateSelectRoomAction(ConfStateController& controller) override;
  std::unique_ptr<LoginFrontServerAction> CreateLoginFrontServerAction(ConfStateController& controller) override;
  std::unique_ptr<CStartupRoomAction> CreateStartupRoomAction(ConfStateController& controller) override;
  std::unique_ptr<CConfMainAction> CreateConfMainAction(ConfStateController& controller) override;
  std::unique_ptr<CSwitchGroupRoomAction> CreateSwitchGroupRoomAction(ConfStateController& controller) override;
  std::unique_ptr<CSwitchMainRoomAction> CreateSwitchMainRoomAction(ConfStateController& controller) override;

 private:
  LiveActionContext m_Context;
};

}  // namespace meetingcore
