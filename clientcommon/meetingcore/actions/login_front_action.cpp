#include "clientcommon/meetingcore/actions/login_front_action.h"

#include "clientcommon/meetingcore/actions/action_steps.h"
#include "clientcommon/meetingcore/bus/desktop_log.h"
#include "clientcommon/meetingcore/container/conf_data_container.h"

namespace meetingcore {

LiveLoginFrontServerAction::LiveLoginFrontServerAction(const LiveActionContext& context)
    : m_Context(context), m_Timer(context.data->GetBus(), [this] { OnReplyTimeout(); }) {}

bool LiveLoginFrontServerAction::Excute() {
  CConfDataContainer* data = m_Context.data;
  m_Timer.Cancel();
  if (m_pProcessor) m_pProcessor->SetConfEventCallback(this);
  data->CloseLoginSession();
  const LoginParam login = PrepareLogin(data);
  const ClientConfig config = ReadClient(data);
  data->GetStepResultCollect().StepStart(STEP_FRONT_CONNECT);
  const uint16_t id = OpenSession(data, login.strLoginAddrLink, config.wFrontSrvAppID);
  if (m_pProcessor) m_pProcessor->SetSessionID(id);
  if (id == 0) {
    OnSessionCreateFailed(0);
    return false;
  }
  data->SetLoginSessionID(id);
  return true;
}

void LiveLoginFrontServerAction::OnSessionCreated(uint16_t session) {
  if (session == 0 || session != m_Context.data->GetLoginSessionID()) return;
  m_Context.data->GetStepResultCollect().StepComplete(STEP_FRONT_CONNECT, 0);
  WriteFrontUserLogin(m_Context.data);
  m_Timer.Arm(m_Context.reply_timeout_ms);
}

void LiveLoginFrontServerAction::OnFrontUserLoginRep(int result, LocalDoMainInfo& info) {
  m_Timer.Cancel();
  DESKTOP_LOG("LoginFrontServerAction::OnFrontUserLoginRep,result = %d,userid = %d.\n", result,
              static_cast<int>(info.dwLocalUserID));
  // A success naming no user gives no identity to enter a room with.
  if (result == 0 && info.dwLocalUserID == 0) result = -1;
  CConfDataContainer* data = m_Context.data;
  if (result != 0) {
    data->GetMsgWriter().SetSessionID(data->GetLoginSessionID());
    data->GetMsgWriter().WriteFrontUserLogoutReq();
    data->CloseLoginSession();
    if (m_pNotify) m_pNotify->OnActionResult(result);
    return;
  }
  data->SetFrontIdentity(info.dwLocalUserID, info.strLocalNodeID);
  Done();  // QueryRoomList takes the processor again
  if (m_pNotify) m_pNotify->OnActionResult(0);
}

bool LiveLoginFrontServerAction::DoQueryRoomList() {
  CConfDataContainer* data = m_Context.data;
  const uint16_t login = data->GetLoginSessionID();
  if (login == 0) return false;
  if (m_pProcessor) {
    m_pProcessor->SetSessionID(login);
    m_pProcessor->SetConfEventCallback(this);
  }
  data->ClearRoomList();
  // The writer still points at the login session from the user login.
  data->GetMsgWriter().WriteFrontRoomListReq(MCUROOMLIST_ALL);
  m_Timer.Arm(m_Context.reply_timeout_ms);
  return true;
}

void LiveLoginFrontServerAction::OnFrontRoomListRep(int result, std::list<RoomInfo>& rooms, bool topNode) {
  m_Timer.Cancel();
  DESKTOP_LOG("LoginFrontServerAction::OnFrontRoomListRep : result = %d,roomCount = %d.\n", result,
              static_cast<int>(rooms.size()));
  if (result != 0) {
    m_Context.data->CloseLoginSession();
    if (m_pNotify) m_pNotify->OnActionResult(result);
    return;
  }
  m_Context.data->AddRoomListInfo(rooms);
  if (m_pNotify) m_pNotify->LoadRoomList(rooms, topNode);
}

void LiveLoginFrontServerAction::OnSessionCreateFailed(uint16_t) {
  m_Timer.Cancel();
  m_Context.data->GetStepResultCollect().StepComplete(STEP_FRONT_CONNECT, -1);
  m_Context.data->CloseLoginSession();
  if (m_pNotify) m_pNotify->OnSessionCreateFailed();
}

void LiveLoginFrontServerAction::OnSessionClosed(uint16_t) {
  m_Timer.Cancel();
  m_Context.data->CloseLoginSession();
  if (m_pNotify) m_pNotify->OnSessionClosed();
}

void LiveLoginFrontServerAction::OnReplyTimeout() {
  DESKTOP_LOG("LoginFrontServerAction: no reply.\n");
  m_Context.data->CloseLoginSession();
  if (m_pNotify) m_pNotify->OnActionResult(kReplyTimedOut);
}

void LiveLoginFrontServerAction::Cancel() {
  m_Context.data->CloseLoginSession();
  Done();
}

void LiveLoginFrontServerAction::Done() {
  m_Timer.Cancel();
  if (m_pProcessor && m_pProcessor->GetConfEventCallback() == this) m_pProcessor->SetConfEventCallback(nullptr);
}

}  // namespace meetingcore
