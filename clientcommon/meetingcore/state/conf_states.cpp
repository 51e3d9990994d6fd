#include "clientcommon/meetingcore/state/conf_states.h"

#include "clientcommon/meetingcore/bus/msg_ids.h"
#include "clientcommon/meetingcore/state/conf_state_controller.h"

using namespace confevent;

// ---- actions ----

void CStartupRoomAction::ExitStartupMeetingRoom() { m_Controller.setCurState(CONF_STATE_NONE); }

std::unique_ptr<CLoginServerAction> IConfActionFactory::CreateLoginServerAction(ConfStateController&) {
  return std::make_unique<CLoginServerAction>();
}
std::unique_ptr<CSelectRoomAction> IConfActionFactory::CreateSelectRoomAction(ConfStateController&) {
  return std::make_unique<CSelectRoomAction>();
}
std::unique_ptr<LoginFrontServerAction> IConfActionFactory::CreateLoginFrontServerAction(ConfStateController&) {
  return std::make_unique<LoginFrontServerAction>();
}
std::unique_ptr<CStartupRoomAction> IConfActionFactory::CreateStartupRoomAction(ConfStateController& controller) {
  return std::make_unique<CStartupRoomAction>(controller);
}
std::unique_ptr<CConfMainAction> IConfActionFactory::CreateConfMainAction(ConfStateController&) {
  return std::make_unique<CConfMainAction>();
}
std::unique_ptr<CSwitchGroupRoomAction> IConfActionFactory::CreateSwitchGroupRoomAction(ConfStateController&) {
  return std::make_unique<CSwitchGroupRoomAction>();
}
std::unique_ptr<CSwitchMainRoomAction> IConfActionFactory::CreateSwitchMainRoomAction(ConfStateController&) {
  return std::make_unique<CSwitchMainRoomAction>();
}

// ---- ConfState ----

void ConfState::MakeCurrent() { m_Controller.setCurState(getThisConfStateEnum()); }

void ConfState::Post(int code) {
  m_Controller.bus()->sendMsg(meetingcore::kMsgStateEvent, static_cast<uint64_t>(code), 0, 0);
}

bool ConfState::EventCode(HandlerMsg* msg, int* code) {
  if (!msg || msg->msgId != meetingcore::kMsgStateEvent) return false;
  *code = static_cast<int>(msg->p1);
  return true;
}

// ---- 0 ----

void NoneConfState::UseAcountLogin() {
  MakeCurrent();
  Post(kEnterLoginView);
}

bool NoneConfState::handleMsg(HandlerMsg* msg) {
  int code;
  if (!EventCode(msg, &code) || !m_pCallback) return false;
  if (code == kEnterLoginView) {
    m_pCallback->enterIntoLoginView();
  } else if (code == kNoneEvent1) {
    m_pCallback->OnNoneEvent1();
  } else {
    return false;
  }
  return true;
}

// ---- 2 ----

LoginConfState::LoginConfState(ConfStateController& controller)
    : ConfState(controller), m_pAction(controller.factory().CreateLoginServerAction(controller)) {
  if (m_pAction) m_pAction->SetEventProcessor(controller.processorFor(CONF_STATE_LOGIN));
}

void LoginConfState::SetCallback(LoginConfStateCallback* callback) {
  if (!m_pAction) return;
  m_pCallback = callback;
  m_pAction->SetNotify(callback);
}

void LoginConfState::LoginServer() {
  if (!m_pAction) return;
  MakeCurrent();
  Post(kLoginServer);
}

void LoginConfState::CancelLogin() {
  if (!m_pAction) return;
  MakeCurrent();
  m_pAction->CancelLogin();
  Post(kExited22);
}

bool LoginConfState::handleMsg(HandlerMsg* msg) {
  int code;
  if (!EventCode(msg, &code) || !m_pAction) return false;
  switch (code) {
    case kLoginServer:
      m_pAction->LoginServer();
      return true;
    case kExited22:
      if (m_pCallback) m_pCallback->OnLoginCanceled();
      return true;
    case kLoginEvent4:
      if (m_pCallback) m_pCallback->OnLoginEvent4();
      return true;
    default:
      return false;
  }
}

// ---- 3 ----

SelectRoomConfState::SelectRoomConfState(ConfStateController& controller)
    : ConfState(controller), m_pAction(controller.factory().CreateSelectRoomAction(controller)) {
  if (m_pAction) m_pAction->SetEventProcessor(controller.processorFor(CONF_STATE_SELECT_ROOM));
}

void SelectRoomConfState::SetCallback(SelectRoomConfStateCallback* callback) {
  if (!m_pAction) return;
  m_pCallback = callback;
  m_pAction->SetNotify(callback);
}

void SelectRoomConfState::SelectRoom() {
  // Posted also without an action: the sink still hears nothing then, as
  // no sink can be installed.
  MakeCurrent();
  Post(kSelectRoom);
}

void SelectRoomConfState::SelectedRoom() {
  if (!m_pAction) return;
  m_pAction->SelectedRoom();
  Post(kRoomSelected);
}

void SelectRoomConfState::CancelSelectRoom() {
  if (!m_pAction) return;
  m_pAction->CancelSelectRoom();
  Post(kCancelled6);
}

bool SelectRoomConfState::handleMsg(HandlerMsg* msg) {
  int code;
  if (!EventCode(msg, &code) || !m_pCallback) return false;
  switch (code) {
    case kSelectRoom:
      if (m_pAction) m_pAction->StartSelectRoom();
      m_pCallback->OnSelectRoomStarted();
      return true;
    case kRoomSelected:
      m_pCallback->OnRoomSelected();
      return true;
    case kCancelled6:
      m_pCallback->OnSelectRoomCanceled();
      return true;
    default:
      return false;
  }
}

// ---- 4 ----

LoginFrontServerConfState::LoginFrontServerConfState(ConfStateController& controller)
    : ConfState(controller), m_pAction(controller.factory().CreateLoginFrontServerAction(controller)) {
  if (m_pAction) m_pAction->SetEventProcessor(controller.processorFor(CONF_STATE_LOGIN_FRONT_SERVER));
}

bool LoginFrontServerConfState::handleMsg(HandlerMsg* msg) {
  int code;
  if (!EventCode(msg, &code) || !m_pAction) return false;
  switch (code) {
    case kLoginServer:
      m_pAction->LoginServer();
      return true;
    case kQueryRoomList:
      m_pAction->QueryRoomList();
      return true;
    case kRoomSelected:
      if (m_pCallback) m_pCallback->OnLoginCanceled();
      return true;
    case kExited22:
      if (m_pCallback) m_pCallback->OnLoginEvent4();
      return true;
    default:
      return false;
  }
}

// ---- 5 ----

StartupRoomConfState::StartupRoomConfState(ConfStateController& controller)
    : ConfState(controller), m_pAction(controller.factory().CreateStartupRoomAction(controller)) {
  if (m_pAction) m_pAction->SetEventProcessor(controller.processorFor(CONF_STATE_STARTUP_ROOM));
}

void StartupRoomConfState::SetCallback(StartuptRoomConfStateCallback* callback) {
  if (!m_pAction) return;
  m_pCallback = callback;
  m_pAction->SetNotify(callback);
}

void StartupRoomConfState::StartupMeetingRoom() {
  if (!m_pAction) return;
  MakeCurrent();
  m_pAction->SetSelectedRoom(0);
  Post(kStartup);
}

void StartupRoomConfState::StartupMeetingRoomWhenUserSelectedRoom() {
  if (!m_pAction) return;
  MakeCurrent();
  m_pAction->SetSelectedRoom(1);
  Post(kStartup);
}

void StartupRoomConfState::StartupMeetingRoomWhenUpdateLater() {
  if (!m_pAction) return;
  MakeCurrent();
  m_pAction->SetSelectedRoom(0);
  Post(kStartupWithoutUpdate);
}

void StartupRoomConfState::StartupMeetingRoomWhenInputRoomPassWord() {
  if (!m_pAction) return;
  Post(kStartupWithPassword);
}

void StartupRoomConfState::CancelStartup() {
  if (!m_pAction) return;
  m_pAction->CancelStartup();
  Post(kCancelled6);
}

void StartupRoomConfState::ExitStartupMeetingRoom() {
  if (!m_pAction) return;
  m_pAction->ExitStartupMeetingRoom();
  Post(kExited22);
}

void StartupRoomConfState::StartupSuccess() {
  if (!m_pAction) return;
  m_pAction->StartupSuccess();
  Post(kCode12);
}

bool StartupRoomConfState::handleMsg(HandlerMsg* msg) {
  int code;
  if (!EventCode(msg, &code) || !m_pCallback) return false;
  switch (code) {
    case kStartup:
      m_pCallback->OnStartupStarted();
      if (m_pAction) m_pAction->StartupMeetingRoom();
      return true;
    case kStartupWithPassword:
      m_pCallback->OnStartupWithRoomPassword();
      if (m_pAction) m_pAction->StartupMeetingRoomWhenInputRoomPassWord();
      return true;
    case kStartupWithoutUpdate:
      m_pCallback->OnStartupWithoutUpdateCheck();
      if (m_pAction) m_pAction->StartupMeetingRoomWithOutCheckUpdate();
      return true;
    case kCancelled6:
      m_pCallback->OnStartupCanceled();
      return true;
    case kCode12:
      m_pCallback->OnStartupSucceeded();
      return true;
    case kExited22:
      m_pCallback->OnStartupExited();
      return true;
    default:
      return false;
  }
}

// ---- 6 ----

void MainRoomConfState::SetCallBack(MainRoomConfStateCallback* callback) {
  m_pCallback = callback;
  if (m_pAction) m_pAction->SetNotify(callback);
}

void MainRoomConfState::StartMainMeetingRoom() {
  MakeCurrent();
  // A meeting still running is ended first rather than leaked.
  if (m_pAction) {
    m_pAction->ExitMeetingRoom();
    m_pAction.reset();
  }
  m_pAction = m_Controller.factory().CreateConfMainAction(m_Controller);
  if (m_pAction) {
    m_pAction->SetNotify(m_pCallback);
    m_pAction->SetEventProcessor(m_Controller.processorFor(CONF_STATE_MAIN_ROOM));
    m_pAction->StartMeetingRoom();
  }
  Post(kMainRoomStarted);
}

void MainRoomConfState::ExitMainMeetingRoom() {
  if (m_pAction) {
    m_pAction->ExitMeetingRoom();
    m_pAction.reset();
  }
  Post(kExited22);
}

IConfMainAction* MainRoomConfState::GetAction() { return m_pAction.get(); }

bool MainRoomConfState::handleMsg(HandlerMsg* msg) {
  int code;
  if (!EventCode(msg, &code) || !m_pCallback || !m_pAction) return false;
  switch (code) {
    case kMainRoomStarted:
      m_pCallback->OnMainRoomStarted();
      return true;
    case kMainRoom14:
      m_pCallback->OnMainRoomEvent14();
      return true;
    case kMainRoom15:
      m_pCallback->OnMainRoomEvent15();
      return true;
    case kExited22:
      m_pCallback->OnMainRoomExited();
      return true;
    default:
      return false;
  }
}

// ---- 7 ----

bool GroupRoomConfState::handleMsg(HandlerMsg* msg) {
  int code;
  if (!EventCode(msg, &code) || !m_pCallback) return false;
  switch (code) {
    case kGroupRoom18:
      m_pCallback->OnMainRoomStarted();
      return true;
    case kGroupRoom19:
      m_pCallback->OnMainRoomEvent14();
      return true;
    case kExited22:
      m_pCallback->OnMainRoomEvent15();
      return true;
    default:
      return false;
  }
}

// ---- 8 ----

SwitchGroupConfState::SwitchGroupConfState(ConfStateController& controller)
    : ConfState(controller), m_pAction(controller.factory().CreateSwitchGroupRoomAction(controller)) {
  if (m_pAction) m_pAction->SetEventProcessor(controller.processorFor(CONF_STATE_SWITCH_GROUP));
}

void SwitchGroupConfState::SetCallback(SwitchGroupConfStateCallback* callback) {
  if (!m_pAction) return;
  m_pCallback = callback;
  m_pAction->SetNotify(callback);
}

void SwitchGroupConfState::Switch() {
  if (!m_pAction) return;
  MakeCurrent();
  m_pAction->Excute();
  Post(kSwitchGroupStarted);
}

void SwitchGroupConfState::CancelSwitch() {
  if (!m_pAction) return;
  m_pAction->Cancel();
  Post(kCode12);
}

void SwitchGroupConfState::SwitchSuccess() {
  if (!m_pAction) return;
  m_pAction->StartupSuccess();
  Post(kCode17);
}

bool SwitchGroupConfState::handleMsg(HandlerMsg* msg) {
  int code;
  if (!EventCode(msg, &code) || !m_pCallback) return false;
  switch (code) {
    case kSwitchGroupStarted:
      m_pCallback->OnSwitchStarted();
      return true;
    case kCode12:
      m_pCallback->OnSwitchCanceled();
      return true;
    case kCode17:
      m_pCallback->OnSwitchSucceeded();
      return true;
    default:
      return false;
  }
}

// ---- 9 ----

SwitchMainConfState::SwitchMainConfState(ConfStateController& controller)
    : ConfState(controller), m_pAction(controller.factory().CreateSwitchMainRoomAction(controller)) {
  // The switch back keeps using the main room's session: no processor.
}

void SwitchMainConfState::SetCallback(SwitchMainConfStateCallback* callback) {
  if (!m_pAction) return;
  m_pCallback = callback;
  m_pAction->SetNotify(callback);
}

void SwitchMainConfState::Switch() {
  if (!m_pAction) return;
  MakeCurrent();
  m_pAction->Excute();
  Post(kSwitchMainStarted);
}

void SwitchMainConfState::CancelSwitch() {
  if (!m_pAction) return;
  m_pAction->CancelStartup();
  Post(kCode17);
}

void SwitchMainConfState::SwitchSuccess() {
  if (!m_pAction) return;
  m_pAction->StartupSuccess();
  Post(kCode12);
}

bool SwitchMainConfState::handleMsg(HandlerMsg* msg) {
  int code;
  if (!EventCode(msg, &code) || !m_pCallback) return false;
  switch (code) {
    case kSwitchMainStarted:
      m_pCallback->OnSwitchStarted();
      return true;
    case kCode17:
      m_pCallback->OnSwitchCanceled();
      return true;
    case kCode12:
      m_pCallback->OnSwitchSucceeded();
      return true;
    default:
      return false;
  }
}
