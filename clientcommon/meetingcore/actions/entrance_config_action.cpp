#include "clientcommon/meetingcore/actions/entrance_config_action.h"

#include <algorithm>
#include <utility>

#include "clientcommon/meetingcore/actions/action_steps.h"
#include "clientcommon/meetingcore/actions/live_actions.h"
#include "clientcommon/meetingcore/bus/desktop_log.h"
#include "clientcommon/meetingcore/bus/msg_ids.h"
#include "clientcommon/meetingcore/bus/notify_targets.h"
#include "clientcommon/meetingcore/container/conf_data_container.h"

namespace meetingcore {

EntranceConfig::OpenedReceiver::OpenedReceiver(EntranceConfig* owner, MsgMgr* bus)
    : m_pOwner(owner), m_pBus(bus), m_nTarget(notifytargets::Add(bus)) {
  m_pBus->addMsgHandler(this);
}

EntranceConfig::OpenedReceiver::~OpenedReceiver() {
  notifytargets::Remove(m_nTarget);
  m_pBus->removeMsgHandler(this);
}

bool EntranceConfig::OpenedReceiver::handleMsg(HandlerMsg* msg) {
  if (msg == nullptr || msg->msgId != kMsgEntranceSessionOpened || static_cast<uint64_t>(msg->p3) != m_nTarget)
    return false;
  m_pOwner->OnOpened(msg->p1, static_cast<uint16_t>(msg->p2 & 0xFFFF));
  return true;
}

EntranceConfig::Opener::Opener() : m_Thread([this] { Run(); }) {}

EntranceConfig::Opener::~Opener() {
  {
    WBASELIB::WAutoLock hold(&m_Lock);
    m_bStopping = true;
  }
  m_Wake.notify_all();
  m_Thread.join();
}

void EntranceConfig::Opener::Post(std::function<void()> work) {
  {
    WBASELIB::WAutoLock hold(&m_Lock);
    m_Queue.push_back(std::move(work));
    ++m_nPosted;
  }
  m_Wake.notify_one();
}

void EntranceConfig::Opener::WaitIdle() {
  WBASELIB::WAutoLock hold(&m_Lock);
  const uint64_t target = m_nPosted;
  while (m_nFinished < target) m_Idle.wait(m_Lock);
}

void EntranceConfig::Opener::Run() {
  m_Lock.Lock();
  for (;;) {
    if (m_Queue.empty()) {
      if (m_bStopping) break;
      m_Wake.wait(m_Lock);
      continue;
    }
    std::function<void()> work = std::move(m_Queue.front());
    m_Queue.pop_front();
    m_Lock.UnLock();
    work();
    work = nullptr;  // what it holds goes before its end is told
    m_Lock.Lock();
    ++m_nFinished;
    m_Idle.notify_all();
  }
  m_Lock.UnLock();
}

EntranceConfig::EntranceConfig(CConfDataContainer* data)
    : m_pData(data),
      m_dwReplyTimeoutMs(kDefaultReplyTimeoutMs),
      m_Timer(data->GetBus(),
              [this] {
                DESKTOP_LOG("EntranceConfig: no answer.\n");
                CloseOwnSession();
                Fail(kReplyTimedOut);
              }),
      m_Receiver(this, data->GetBus()) {}

bool EntranceConfig::StartRequestEntranceConfig(IEntranceConfigNotify* notify) {
  m_pNotify = notify;
  return Excute();
}

bool EntranceConfig::DoRequestEntranceConfig() {
  if (m_pProcessor == nullptr && m_pData->GetStateController() != nullptr)
    m_pProcessor = m_pData->GetStateController()->processorFor(CONF_STATE_ENTRANCE_CONFIG);
  m_Registration.Attach(m_pProcessor);
  m_Timer.Cancel();
  // An opening still in flight belongs to the previous request from now on:
  // its session is closed when it comes back.
  ++m_nGeneration;
  CloseOwnSession();
  const LoginParam login = PrepareLogin(m_pData);
  const ClientConfig config = ReadClient(m_pData);
  ISessionManager2* sessions = m_pData->GetSessionManager();
  WBASE_NOTIFY notify{};
  if (sessions == nullptr || login.strLoginAddrLink.empty() || !m_pData->GetEntranceSessionNotify(&notify)) {
    DESKTOP_LOG("EntranceConfig::DoRequestEntranceConfig: no session can be asked for.\n");
    OnSessionCreateFailed(0);
    return false;
  }
  StartOpening(sessions, login.strLoginAddrLink, config.wEntranceSrvAppID, notify);
  return true;
}

void EntranceConfig::StartOpening(ISessionManager2* sessions, const std::string& link, uint16_t app,
                                  const WBASE_NOTIFY& notify) {
  auto opening = std::make_unique<Opening>();
  const uint64_t generation = m_nGeneration;
  opening->generation = generation;
  Opening* mine = opening.get();
  const uint64_t target = m_Receiver.Target();
  std::function<void(uint16_t)> hook = m_OpenedHook;
  m_Openings.push_back(std::move(opening));
  // The session manager outlives the opening: Done, which the container's
  // release runs before stopping the manager, waits for it. The opening is
  // not touched after the post, after which the main thread may drop it.
  m_Opener.Post([mine, generation, sessions, link = std::string(link), app, record = notify, target,
                 hook = std::move(hook)]() mutable {
    const uint16_t id = sessions->CreateSession(link.c_str(), 0, app, &record);
    mine->id = id;
    if (hook) hook(id);
    notifytargets::Post(target, kMsgEntranceSessionOpened, generation, id);
  });
  PublishRouting();
}

void EntranceConfig::OnOpened(uint64_t generation, uint16_t id) {
  auto found = std::find_if(m_Openings.begin(), m_Openings.end(),
                            [generation](const std::unique_ptr<Opening>& o) { return o->generation == generation; });
  if (found == m_Openings.end()) return;  // Done waited for it and closed its session already
  m_Openings.erase(found);  // the opener posted as its last step with it
  DESKTOP_LOG("EntranceConfig::OnOpened session:%d, current:%d.\n", static_cast<int>(id),
              static_cast<int>(generation == m_nGeneration));
  if (generation != m_nGeneration) {
    // A replaced request's session: nobody waits for it.
    if (id != 0) {
      if (ISessionManager2* sessions = m_pData->GetSessionManager()) sessions->CloseSession(id);
    }
    PublishRouting();
    return;
  }
  if (id == 0) {
    PublishRouting();
    OnSessionCreateFailed(0);
    return;
  }
  m_wSessionID = id;
  if (m_pProcessor) m_pProcessor->SetSessionID(id);
  // Last: the events held so far are delivered from here.
  PublishRouting();
}

void EntranceConfig::JoinOpenings() {
  if (m_Openings.empty()) return;
  m_Opener.WaitIdle();
  ISessionManager2* sessions = m_pData->GetSessionManager();
  for (const std::unique_ptr<Opening>& opening : m_Openings) {
    if (opening->id != 0 && sessions != nullptr) sessions->CloseSession(opening->id);
  }
  m_Openings.clear();
}

void EntranceConfig::PublishRouting() { m_pData->SetEntranceSession(m_wSessionID, !m_Openings.empty()); }

void EntranceConfig::OnSessionCreated(uint16_t session) {
  DESKTOP_LOG("EntranceConfig::OnSessionCreated session:%d, m_SessionID:%d.\n", static_cast<int>(session),
              static_cast<int>(m_wSessionID));
  if (session == 0 || session != m_wSessionID) return;  // a session this request no longer owns
  m_pData->GetMsgWriter().SetSessionID(session);
  m_pData->GetMsgWriter().WriteEntranceConfigReq(FrontClient(ReadClient(m_pData)));
  m_Timer.Arm(m_dwReplyTimeoutMs);
}

void EntranceConfig::OnEntranceConfigRep(const char* platformType, const char* configCenterAddr,
                                         const HostResolve& resolve) {
  m_Timer.Cancel();
  if (m_pNotify == nullptr) return;
  if (platformType == nullptr || configCenterAddr == nullptr || *platformType == '\0' || *configCenterAddr == '\0') {
    Fail(kIncompleteAnswer);
    return;
  }
  DESKTOP_LOG("EntranceConfig::OnEntranceConfigRep,szPlatformType=%s, szConfigCenterAddr=%s\n", platformType,
              configCenterAddr);
  m_pNotify->OnEntranceConfigRep(platformType, configCenterAddr, resolve);
}

void EntranceConfig::OnSessionCreateFailed(uint16_t session) {
  DESKTOP_LOG("EntranceConfig::OnSessionCreateFailed session:%d, m_SessionID:%d.\n", static_cast<int>(session),
              static_cast<int>(m_wSessionID));
  m_Timer.Cancel();
  // The failed id is given back at once, so that a later Done cannot close
  // a session that has since been given the same id.
  CloseOwnSession();
  Fail(kSessionCreateFailed);
}

void EntranceConfig::OnSessionClosed(uint16_t) {
  DESKTOP_LOG("EntranceConfig::OnSessionClosed.\n");
  m_Timer.Cancel();
  CloseOwnSession();
  Fail(kSessionClosed);
}

void EntranceConfig::Done() {
  m_Timer.Cancel();
  ++m_nGeneration;
  m_Registration.Reset();
  m_pNotify = nullptr;
  JoinOpenings();
  CloseOwnSession();
}

void EntranceConfig::CloseOwnSession() {
  if (m_wSessionID != 0) {
    if (ISessionManager2* sessions = m_pData->GetSessionManager()) sessions->CloseSession(m_wSessionID);
    m_wSessionID = 0;
    if (m_pProcessor) m_pProcessor->SetSessionID(0);
  }
  PublishRouting();
}

void EntranceConfig::Fail(int code) {
  if (m_pNotify) m_pNotify->OnEntranceConfigFailed(code);
}

}  // namespace meetingcore
