// The actions of the conference stages, as the state objects see them.
//
// Each state owns the action that does its work (login, room list, start-up,
// main room, switching). The classes here carry the operations the states
// call; the server conversations behind them come with the login, room-list,
// start-up, main-room and switching actions and override these operations.
// Until then they do nothing (the start-up's exit still makes state 0
// current, as the state machine relies on it).
//
// IConfActionFactory makes them, so the owner of the state machine (and
// tests) decide which implementation a state gets.
//
// Threads: main thread only. Notify sinks and processors are borrowed.
#pragma once

#include <memory>

#include "clientcommon/meetingcore/state/state_callbacks.h"

class ConfStateController;
class SessionEventProcessor;

class IAction {
 public:
  virtual ~IAction() = default;
  virtual bool Excute() { return false; }
  virtual void Cancel() {}
  virtual void Done() {}
  // The session-event processor of the action's state (borrowed, may be
  // null).
  virtual void SetEventProcessor(SessionEventProcessor* processor) { m_pProcessor = processor; }
  SessionEventProcessor* GetEventProcessor() const { return m_pProcessor; }

 protected:
  SessionEventProcessor* m_pProcessor = nullptr;
};

class CLoginServerAction : public IAction {
 public:
  virtual void SetNotify(LoginConfStateCallback* notify) { m_pNotify = notify; }
  virtual bool LoginServer() { return false; }
  virtual void CancelLogin() { Cancel(); }

 protected:
  LoginConfStateCallback* m_pNotify = nullptr;
};

class LoginFrontServerAction : public IAction {
 public:
  virtual bool LoginServer() { return false; }
  virtual void QueryRoomList() {}
};

class CSelectRoomAction : public IAction {
 public:
  virtual void SetNotify(SelectRoomConfStateCallback* notify) { m_pNotify = notify; }
  virtual void StartSelectRoom() {}
  virtual void SelectedRoom() {}
  virtual void CancelSelectRoom() {}

 protected:
  SelectRoomConfStateCallback* m_pNotify = nullptr;
};

class CStartupRoomAction : public IAction {
 public:
  explicit CStartupRoomAction(ConfStateController& controller) : m_Controller(controller) {}
  virtual void SetNotify(StartuptRoomConfStateCallback* notify) { m_pNotify = notify; }
  // 0: the action opens its own login session first; 1: the room was chosen
  // from the room list on an open login session.
  virtual void SetSelectedRoom(int8_t selected) { m_bSelectedRoom = selected; }
  int8_t GetSelectedRoom() const { return m_bSelectedRoom; }
  virtual void StartupMeetingRoom() {}
  virtual void StartupMeetingRoomWhenInputRoomPassWord() {}
  virtual void StartupMeetingRoomWithOutCheckUpdate() {}
  virtual void CancelStartup() {}
  // Leaves the start-up; state 0 becomes current.
  virtual void ExitStartupMeetingRoom();
  virtual void StartupSuccess() {}

 protected:
  ConfStateController& m_Controller;
  StartuptRoomConfStateCallback* m_pNotify = nullptr;
  int8_t m_bSelectedRoom = 0;
};

class CConfMainAction : public IAction, public IConfMainAction {
 public:
  virtual void SetNotify(MainRoomConfStateCallback* notify) { m_pNotify = notify; }
  virtual void StartMeetingRoom() {}
  virtual void ExitMeetingRoom() {}

 protected:
  MainRoomConfStateCallback* m_pNotify = nullptr;
};

class CSwitchGroupRoomAction : public IAction {
 public:
  virtual void SetNotify(SwitchGroupConfStateCallback* notify) { m_pNotify = notify; }
  virtual void StartupSuccess() {}

 protected:
  SwitchGroupConfStateCallback* m_pNotify = nullptr;
};

class CSwitchMainRoomAction : public IAction {
 public:
  virtual void SetNotify(SwitchMainConfStateCallback* notify) { m_pNotify = notify; }
  virtual void CancelStartup() {}
  virtual void StartupSuccess() {}

 protected:
  SwitchMainConfStateCallback* m_pNotify = nullptr;
};

// Makes the actions of the states. A null result leaves the state without
// its action (its operations then do nothing).
class IConfActionFactory {
 public:
  virtual ~IConfActionFactory() = default;
  virtual std::unique_ptr<CLoginServerAction> CreateLoginServerAction(ConfStateController& controller);
  virtual std::unique_ptr<CSelectRoomAction> CreateSelectRoomAction(ConfStateController& controller);
  virtual std::unique_ptr<LoginFrontServerAction> CreateLoginFrontServerAction(ConfStateController& controller);
  virtual std::unique_ptr<CStartupRoomAction> CreateStartupRoomAction(ConfStateController& controller);
  virtual std::unique_ptr<CConfMainAction> CreateConfMainAction(ConfStateController& controller);
  virtual std::unique_ptr<CSwitchGroupRoomAction> CreateSwitchGroupRoomAction(ConfStateController& controller);
  virtual std::unique_ptr<CSwitchMainRoomAction> CreateSwitchMainRoomAction(ConfStateController& controller);
};
