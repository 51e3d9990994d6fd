/*
 * Creates, runs and tears down one connection on top of the session layer. Start stores the
 * parameters, then either hands the object to the shared executor centre or, for a sender, starts
 * the object's own thread and creates the session with a notify aimed at it. Events pass through
 * ProcessSessionEvent to the handler of their type, and the handlers for a close or a failed
 * creation lead back to CloseSession. The paths share session_id_, where 0 means no session. The
 * reconnect record at the end is a separate small state machine.
 */
#include "Client/public_zodivi/ZODivi/wmultiavmp/base_session.h"

#include <cstring>

#include "Client/public_zodivi/ZODivi/wmultiavmp/addr_link_filter.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/mt_log.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/session_executor.h"

namespace wmultiavmp {
namespace {

// On the own thread this is also the rhythm of SendMsgData: it runs after 50 ms without a message,
// so a busy queue postpones it.
constexpr uint32_t kSenderWaitMs = 50;
constexpr uint32_t kOtherWaitMs = 500;

}  // namespace

// The live id is begun in the initializer list, so it already exists when the centre is given the
// object.
CBaseSession::CBaseSession(SessionUsage usage, uint32_t session_type)
    : session_type_(session_type),
      wait_ms_(usage == kUsageSender ? kSenderWaitMs : kOtherWaitMs),
      usage_(usage),
      live_id_(WBASELIB::BeginLive()) {
  CSessionExecutorCenter::GetInstance()->NewBaseSession(this);
}

CBaseSession::~CBaseSession() {
  // The order matters: first no custom message can find the object, then the session is closed,
  // then the own thread ends. The last call covers a registration that CloseSession leaves alone
  // when it finds no session id.
  EndLiveness();
  CloseSession();
  StopThread();
  RemoveNetcardNotify();
}

void CBaseSession::EndLiveness() {
  // Out of the centre's map before the id ends, so a custom message found
  // there can still pin it.
  CSessionExecutorCenter::GetInstance()->DeleteBaseSession(this);
  WBASELIB::EndLive(live_id_);
}

void CBaseSession::SetGlobalInterface(CGlobalInterface* global, IConfigCenter* config) {
  global_ = global;
  if (config == nullptr && global != nullptr) config = global->GetConfigCenter();
  config_ = FRAMEWORKSDK::ComPtr<IConfigCenter>(config);
}

bool CBaseSession::Start(uint16_t app_id, const char* addr_link, uint32_t udp_port) {
  // Stop is virtual, so a restart also runs a subclass's override. A session on an executor has no
  // own thread running and is closed by the call below instead.
  if (IsStarted()) Stop();
  // A session still held is closed before the new one is made, outside any
  // executor's lock.
  CloseSession();
  msg_writer_.SetSessionManager(Sessions());
  addr_link_ = addr_link != nullptr ? addr_link : "";
  app_id_ = app_id;
  udp_port_ = udp_port;
  // This call passes only the object, so the link, application id and port have to be stored
  // before it.
  if (usage_ != kUsageSender) return CSessionExecutorCenter::GetInstance()->StartBaseSession(this);
  // With a null runner, CloseSession skips the executor step for a session on its own thread.
  runner_.store(nullptr);
  // The thread comes first because the notify below is addressed to it. If the creation then
  // fails, the thread keeps running until Stop or the next Start.
  StartThread(TRUE, nullptr);
  WBASE_NOTIFY notify;
  std::memset(&notify, 0, sizeof notify);
  GetThreadMsgNotify(notify, kMsgSessionEvents);
  return CreateSession(app_id_, addr_link_.c_str(), udp_port_, notify);
}

void CBaseSession::Stop() {
  CloseSession();
  if (IsStarted()) StopThread();
}

// Registers the net-card callback, reduces the link to the transports the type allows, and asks
// the session layer for a session. Each failure after the registration takes it back before
// returning false.
bool CBaseSession::CreateSession(uint16_t app_id, const char* addr_link, uint32_t udp_port, WBASE_NOTIFY notify) {
  if (session_id_.load() != 0) CloseSession();
  MT_LOG("INF:CBaseSession::CreateSession enter.\n");
  ISessionManager2* sessions = Sessions();
  if (sessions == nullptr || addr_link == nullptr) {
    MT_LOG("ERR:CBaseSession::CreateSession no session manager or address link.\n");
    return false;
  }
  {
    WBASELIB::WAutoLock hold(&netcard_mutex_);
    if (!netcard_registered_) {
      std::memset(&netcard_notify_, 0, sizeof netcard_notify_);
      netcard_notify_.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
      netcard_notify_.pCallback = &CBaseSession::CbSetNetcardType;
      netcard_notify_.nMsgId = kMsgNetcardChanged;
      // The callback is static, so the object travels as an integer and CbSetNetcardType casts it
      // back. The record stays in a member because the removal passes the same one.
      netcard_notify_.nUserData = reinterpret_cast<uint64_t>(this);
      netcard_registered_ = true;
    }
  }
  sessions->AddNetcardTypeNotify(this, netcard_notify_);

  uint32_t type = session_type_.load();
  CAddrLinkFilter filter;
  std::string link;
  // The three flags admit TCP, KCP and UDP in that order: type 0 gives 1,0,0, type 2 gives 1,1,0
  // and type 1 gives 1,1,1.
  switch (type) {
    case kSessionTcp:
      link = filter.FilterAddrLink(addr_link, 1, 0, 0);
      break;
    case kSessionAny:
      link = filter.FilterAddrLink(addr_link, 1, 1, 1);
      break;
    default:
      link = filter.FilterAddrLink(addr_link, 1, 1, 0);
      break;
  }
  // Nothing in the link suits the type, so the type is widened and the unfiltered link used. For
  // example, type 0 with a link naming only UDP becomes type 1. KCP is tested first, so a link
  // naming both becomes type 2. The new type is stored and also applies to later creations.
  if (link.empty()) {
    if (std::strstr(addr_link, "KCP") != nullptr) {
      type = kSessionTcpKcp;
    } else if (std::strstr(addr_link, "UDP") != nullptr) {
      type = kSessionAny;
    } else {
      MT_LOG("ERR:CBaseSession::CreateSession Faile to create session,srvaddr[%s] is invalid.\n", addr_link);
      RemoveNetcardNotify();
      return false;
    }
    session_type_.store(type);
    link = addr_link;
  }
  const uint16_t id = sessions->CreateSession2(link.c_str(), type, app_id, &notify, udp_port);
  session_id_.store(id);
  if (id == 0) {
    MT_LOG("ERR:CBaseSession::CreateSession Faile to create session,\t\t\t\tsessiontype = %d,udp port = %d.\n",
           static_cast<int>(type), static_cast<int>(udp_port));
    RemoveNetcardNotify();
    return false;
  }
  // The version is read here once per creation, so SetClientVersion has to be called before Start
  // to affect the time-out.
  if (client_version_.load() != 0) sessions->SetSessionTimeout(id, kStreamServerTimeoutMs);
  return true;
}

void CBaseSession::CloseSession() {
  uint16_t id = session_id_.load();
  // Also when the id is gone already: a handler that closed the session may
  // still be running on the executor, and the caller may be about to free
  // the object.
  if (CSessionExecutorThread* runner = runner_.load()) runner->StopBaseSession(this, id);
  if (id == 0) return;
  // Whoever takes the id closes the session; a second closer finds 0.
  if (!session_id_.compare_exchange_strong(id, 0)) return;
  if (ISessionManager2* sessions = Sessions()) sessions->CloseSession(id);
  RemoveNetcardNotify();
}

// Called from failed creations, from CloseSession and from the destructor. The flag, cleared under
// the lock, makes repeated calls harmless: one registration is taken back once.
void CBaseSession::RemoveNetcardNotify() {
  WBASELIB::WAutoLock hold(&netcard_mutex_);
  if (!netcard_registered_) return;
  netcard_registered_ = false;
  if (ISessionManager2* sessions = Sessions()) sessions->RemoveNetcardTypeNotify(this, netcard_notify_);
}

BOOL CBaseSession::PostMessage(uint32_t msg, uint64_t first, int64_t second) {
  if (IsStopRequested()) return FALSE;
  return WBASELIB::WThread::PostThreadMessage(this, msg, first, second);
}

int CBaseSession::CbSetNetcardType(uint32_t, uint64_t, int64_t type, uint32_t, uint64_t user) {
  auto* self = reinterpret_cast<CBaseSession*>(user);
  if (self == nullptr) return 1;
  // Stored before UpdateNetcard, so an override that reads GetNetcardType sees the new value. The
  // field is atomic because this runs on a session layer thread.
  self->netcard_type_.store(static_cast<uint32_t>(type));
  self->UpdateNetcard(static_cast<uint64_t>(type));
  MT_LOG("CBaseSession::SetNetcardType:%d,this:%p,m_NetcardType:%0x\n", static_cast<int>(type),
         static_cast<void*>(self), static_cast<unsigned>(type));
  return 1;
}

void CBaseSession::ProcessSessionEvent(SESSION_EVENT* event) {
  if (event == nullptr) return;
  const uint16_t own = session_id_.load();
  // While a session is held, events for another id are dropped: with own id 7, a late event for 5
  // is logged and goes no further.
  if (event->wSessionID != own) {
    if (own != 0) {
      MT_LOG("ERR:CBaseSession::ProcessSessionEvent the session id[%d] \t\t\t\t   is not fit %d.\n",
             static_cast<int>(event->wSessionID), static_cast<int>(own));
      return;
    }
    MT_LOG("ERR:CBaseSession::ProcessSessionEvent Invalid session event,event sessionid = %d,current sessionid = "
           "%d.\n",
           static_cast<int>(event->wSessionID), static_cast<int>(own));
    session_id_.store(event->wSessionID);
  }
  const uint16_t id = event->wSessionID;
  if (event->nEventType != SESSION_EVENT_DATA) {
    MT_LOG("INF:CBaseSession::ProcessSessionEvent Session EventType = %d,Session ID = %d.\n",
           static_cast<int>(event->nEventType), static_cast<int>(id));
  }
  switch (event->nEventType) {
    case SESSION_EVENT_CREATED:
      OnSessionCreated(id);
      break;
    case SESSION_EVENT_CREATE_FAILED:
      OnSessionCreatFailed(id);
      break;
    case SESSION_EVENT_CLOSED:
      OnSessionClosed(id);
      break;
    case SESSION_EVENT_DATA:
      // The data belongs to the event, which ThreadProcEx frees once this call returns, so a
      // handler must copy what it wants to keep.
      OnSessionData(event->pData, event->nDataLen, id);
      break;
    case SESSION_EVENT_RECONNECTING:
      OnSessionReconnecting(id);
      break;
    case SESSION_EVENT_RECONNECTED:
      OnSessionReconnected(id);
      break;
    case SESSION_EVENT_SEND_RESUMED:
      OnSessionSend(id);
      break;
    default:
      break;
  }
}

void CBaseSession::OnSessionCreated(uint16_t session_id) {
  if (session_id != session_id_.load()) {
    MT_LOG("ERR:CBaseSession::OnSessionCreated:the session id[%d] is not fit %d.\n", static_cast<int>(session_id),
           static_cast<int>(session_id_.load()));
    return;
  }
  MT_LOG("INF:CBaseSession::OnSessionCreated Session Created,sessionid = %d\n", static_cast<int>(session_id));
}

void CBaseSession::OnSessionCreatFailed(uint16_t session_id) {
  if (session_id == session_id_.load()) CloseSession();
  MT_LOG("INF:CBaseSession::OnSessionCreatFailed sessionid = %d.\n", static_cast<int>(session_id));
}

void CBaseSession::OnSessionClosed(uint16_t session_id) {
  if (session_id == session_id_.load()) CloseSession();
  MT_LOG("INF:CBaseSession::OnSessionClosed sessionid = %d.\n", static_cast<int>(session_id));
}

void CBaseSession::OnSessionReconnecting(uint16_t session_id) {
  MT_LOG("INF:CBaseSession::OnSessionReconnecting sessionid = %d.\n", static_cast<int>(session_id));
}

void CBaseSession::OnSessionReconnected(uint16_t session_id) {
  MT_LOG("INF:CBaseSession::OnSessionReconnected sessionid = %d\n", static_cast<int>(session_id));
}

// Waits for a message, then drains the queue with PeekMessage before waiting again. SendMsgData
// runs only when a whole wait passes without a message.
int CBaseSession::ThreadProcEx() {
  MT_LOG("enter basessession thread\n");
  WBASE_MSG msg;
  for (;;) {
    const int got = WaitForThreadMsg(wait_ms_.load(), &msg);
    if (got == WBASELIB::WTHREAD_WAIT_STOP) break;
    if (got == WBASELIB::WTHREAD_WAIT_TIMEOUT) {
      SendMsgData();
      continue;
    }
    bool stop = false;
    do {
      // This break leaves only the inner loop; the flag carries the stop to the outer one.
      // Messages still queued behind it are not processed.
      if (msg.message == WBASELIB::WTHREAD_MSG_STOP) {
        stop = true;
        break;
      }
      if (msg.message == kMsgSessionEvents) {
        ISessionManager2* sessions = Sessions();
        // The id comes from the message, not from session_id_, because a handler may close the
        // session midway and the event must still be freed under the id it was fetched with.
        const uint16_t id = static_cast<uint16_t>(msg.lParam);
        // One message can stand for several events, so they are fetched until none is left or a
        // stop is requested.
        while (sessions != nullptr && !IsStopRequested()) {
          SESSION_EVENT* event = sessions->GetEvent(id);
          if (event == nullptr) break;
          ProcessSessionEvent(event);
          sessions->FreeEvent(id, event);
        }
      } else {
        ProcessMessage(msg.message, msg.wParam, msg.lParam);
      }
    } while (PeekMessage(&msg));
    if (stop) break;
  }
  MT_LOG("leave basessession thread\n");
  return 0;
}

// ---------------------------------------------------------------- reconnect

void CReconnectorState::Reset() {
  state_.store(kIdle);
  // Forgetting this too means that an online_first record asks for no reconnection until it has
  // been online again.
  was_online_.store(false);
}

void CReconnectorState::OnConnectStart() {
  // Leaving kLost makes NeedConnect false while the attempt is running.
  state_.store(kConnecting);
  MT_LOG("CReconnectorState::onConnectStart\n");
}

void CReconnectorState::OnConnectEstablished() {
  state_.store(kOnline);
  was_online_.store(true);
  MT_LOG("CReconnectorState::onConnectEstablished\n");
}

// Moves only kConnecting and kOnline to kLost, so a close reported after Reset leaves the record
// idle and asks for nothing. A failed exchange reloads `from`, and the loop tests it again: if
// another thread resets kOnline to kIdle in between, the loop ends without a change.
void CReconnectorState::Lose() {
  State from = state_.load();
  while ((from == kConnecting || from == kOnline) && !state_.compare_exchange_weak(from, kLost)) {
  }
}

void CReconnectorState::OnSessionClosed() {
  Lose();
  MT_LOG("CReconnectorState::onSessionClosed\n");
}

void CReconnectorState::OnSessionCreateFail() {
  Lose();
  MT_LOG("CReconnectorState::onSessionCreateFail\n");
}

bool CReconnectorState::NeedConnect() const {
  // With online_first, a first attempt that fails gives kLost but still false here; after one
  // successful connection, the next loss gives true.
  if (online_first_ && !was_online_.load()) return false;
  return state_.load() == kLost;
}

}  // namespace wmultiavmp
