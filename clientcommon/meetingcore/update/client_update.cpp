#include "clientcommon/meetingcore/update/client_update.h"

#include <algorithm>

#include "baselib/wbase_time.h"
#include "clientcommon/meetingcore/bus/desktop_log.h"
#include "clientcommon/meetingcore/bus/msg_ids.h"
#include "vezororod/sessionmanager/isession_manager.h"
#include "vezororod/wnetwork/iwnetwork.h"

using namespace clientupdate;

namespace {

// The thread message that says socket events are waiting (wParam: event
// type, lParam: socket id).
constexpr uint32_t kMsgSocketEvent = 200;
// Resolve only TCP entries of the link and wait for every server's ping.
constexpr uint32_t kAddrTypeMask = 1;
constexpr uint32_t kSortWaitAll = 1;

uint32_t Remaining(uint64_t deadline) {
  const uint64_t now = WBASELIB::MonotonicTickMs();
  return now >= deadline ? 0 : static_cast<uint32_t>(deadline - now);
}

}  // namespace

ClientUpdate::ClientUpdate(IClientUpdateHost* host, MsgMgr* bus) : m_pHost(host), m_pBus(bus) {}

ClientUpdate::~ClientUpdate() { Stop(); }

int ClientUpdate::StartUpdate(const LoginParam& login, const NetworkParam& network, IClientUpdateNotify* notify) {
  DESKTOP_LOG("ClientUpdate::StartUpdate Stop First.\n");
  // The old check must be over before its inputs and its result road are
  // replaced: its report, if any, then reaches nobody.
  m_bStop.store(true);
  StopThread();

  m_pMsgHandler.reset();
  m_pMsgHandler = std::make_unique<CommonMsgHandler>(this, m_pBus);
  m_pMsgHandler->GetUpdateNotify(&m_ResultNotify);
  m_pNotify = notify;
  m_Result = CheckResult{};

  m_Input = CheckInput{};
  m_Input.addr_link = login.strLoginAddrLink;
  if (m_pHost) {
    if (m_Input.addr_link.empty()) m_Input.make_link = m_pHost->CaptureLoginLinkMaker(login, network);
    ClientConfig config;
    if (m_pHost->ReadClientConfig(config)) {
      m_Input.product_id = config.strProductID;
      m_Input.version = config.strClientVersion;
    }
    m_Input.network = m_pHost->GetNetwork();
    m_Input.sessions = m_pHost->GetSessionManager();
  }

  m_bStop.store(false);
  DESKTOP_LOG("ClientUpdate::StartUpdate.\n");
  return StartThread() ? 0 : -1;
}

void ClientUpdate::Stop() {
  m_bStop.store(true);
  SetStop();
  StopThread();
  m_pNotify = nullptr;
  ClearMsgQueue();
}

void ClientUpdate::OnUpdateResult(int result) {
  DESKTOP_LOG("ClientUpdate::OnUpdateResult : %d.\n", result);
  IClientUpdateNotify* notify = m_pNotify;
  if (!notify) return;
  m_strMinVersion = m_Result.min_version;
  switch (result) {
    case kUpdateCurrent:
      notify->OnNotNeedUpdate();
      break;
    case kUpdateNoAddrLink:
    case kUpdateFailed:
      notify->OnCheckUpdateFail(result);
      break;
    case kUpdateNewer:
      notify->OnNeedUpdate(false, m_Result.new_version, m_Result.urls);
      break;
    case kUpdateForced:
      notify->OnNeedUpdate(true, m_Result.new_version, m_Result.urls);
      break;
    default:
      break;
  }
}

int ClientUpdate::ThreadProcEx() {
  DESKTOP_LOG("ClientUpdate::ThreadProcEx.\n");
  const int code = RunCheck();
  if (!m_bStop.load()) Notify(code);
  DESKTOP_LOG("ClientUpdate::ThreadProcEx over.\n");
  return 0;
}

int ClientUpdate::RunCheck() {
  if (m_Input.addr_link.empty() && m_Input.make_link && !m_Input.make_link(m_Input.addr_link)) {
    m_Input.addr_link.clear();
  }
  if (m_Input.addr_link.empty()) {
    DESKTOP_LOG("ClientUpdate::ThreadProcEx break.\n");
    return kUpdateNoAddrLink;
  }
  SESSIONSRVADDRITEM* items = nullptr;
  const uint32_t count = m_Input.sessions ? m_Input.sessions->ParseAndSortAddrLink(
                                                m_Input.addr_link.c_str(), kAddrTypeMask, kSortWaitAll, nullptr, &items)
                                          : 0;
  if (count == 0 || items == nullptr || m_Input.network == nullptr) {
    DESKTOP_LOG("ParseAndSortAddrLink failed,AddrLink = %s.\n", m_Input.addr_link.c_str());
    if (items) m_Input.sessions->FreeSrvAddrItem(items);
    return kUpdateFailed;
  }
  DESKTOP_LOG("First Server IP = %u,Port = %d.\n", items[0].dwIP, items[0].wPort);
  WBASE_NOTIFY socket_notify{};
  GetThreadMsgNotify(socket_notify, kMsgSocketEvent);
  int code = kUpdateFailed;
  for (uint32_t i = 0; i < count && !m_bStop.load(); ++i) {
    const uint32_t ip = items[i].dwIP;
    const uint16_t port = items[i].wPort;
    const uint32_t sock = Connect(ip, port, socket_notify);
    if (sock == 0) {
      if (!m_bStop.load()) {
        DESKTOP_LOG("Client Update,Connect Server Failed,Server IP = %u,Port = %d.\n", ip, port);
      }
      continue;
    }
    code = GetVersion(sock);
    m_Input.network->TCP_Close(sock);
    DESKTOP_LOG("Client Update Result = %d,Server IP = %u,Port = %d.\n", code, ip, port);
    if (code != kUpdateFailed) break;
  }
  m_Input.sessions->FreeSrvAddrItem(items);
  if (m_bStop.load()) return kUpdateFailed;
  return code;
}

uint32_t ClientUpdate::Connect(uint32_t ip, uint16_t port, const WBASE_NOTIFY& notify) {
  IWNetwork* network = m_Input.network;
  // Asynchronous, so that Stop never waits for a connection attempt.
  WBASE_NOTIFY copy = notify;
  const uint32_t sock = network->TCP_Connect(ip, port, 0, &copy, 0);
  if (sock == 0) return 0;
  const uint64_t deadline = WBASELIB::MonotonicTickMs() + m_nConnectTimeoutMs;
  while (!m_bStop.load()) {
    WBASE_MSG msg{};
    const uint32_t left = Remaining(deadline);
    if (left == 0) break;
    const int waited = WaitForThreadMsg(left, &msg);
    if (waited == WBASELIB::WTHREAD_WAIT_STOP) break;
    if (waited != WBASELIB::WTHREAD_WAIT_MSG) continue;
    if (msg.message != kMsgSocketEvent || static_cast<uint32_t>(msg.lParam) != sock) continue;
    // The connect outcome is the first event of the socket's queue; data
    // that follows it is left for GetVersion.
    WNET_EVENT* event = network->TCP_PopupMsg(sock, 0);
    if (!event) continue;
    const uint32_t type = event->nEventType;
    network->TCP_FreeMsg(sock, event);
    if (type == WNET_EVENT_TCP_CONNECTED) return sock;
    break;
  }
  network->TCP_Close(sock);
  return 0;
}

int ClientUpdate::GetVersion(uint32_t sock) {
  IWNetwork* network = m_Input.network;
  const std::string request = BuildVersionRequest(m_Input.product_id, m_Input.version);
  network->TCP_Send(sock, reinterpret_cast<const uint8_t*>(request.data()), static_cast<int>(request.size()));

  UpdateReplyReader reader(m_Input.version);
  const uint64_t deadline = WBASELIB::MonotonicTickMs() + m_nReplyTimeoutMs;
  int code = kUpdateFailed;
  bool complete = false;
  // Events may already be queued on the socket (the reply can arrive before
  // its notify is taken), so look at the socket before the first wait.
  bool look = true;
  while (!m_bStop.load() && !complete) {
    if (look) {
      while (WNET_EVENT* event = network->TCP_PopupMsg(sock, 0)) {
        if (!complete && event->nEventType == WNET_EVENT_TCP_DATA) {
          complete = reader.OnRecvComplete(event->pData, event->nDataLen, &code);
        } else if (!complete && event->nEventType == WNET_EVENT_TCP_CLOSED) {
          DESKTOP_LOG("Client Update,Tcp Sock Closed,sock = %d.\n", sock);
          code = kUpdateFailed;
          complete = true;
        }
        network->TCP_FreeMsg(sock, event);
      }
      look = false;
      if (complete) break;
    }
    const uint32_t left = Remaining(deadline);
    if (left == 0) {
      DESKTOP_LOG("Client Update,Recv timeout,sock = %d.\n", sock);
      return kUpdateFailed;
    }
    WBASE_MSG msg{};
    const int waited = WaitForThreadMsg(std::min<uint32_t>(left, 1000), &msg);
    if (waited == WBASELIB::WTHREAD_WAIT_STOP) break;
    if (waited == WBASELIB::WTHREAD_WAIT_MSG && msg.message == kMsgSocketEvent &&
        static_cast<uint32_t>(msg.lParam) == sock) {
      look = true;
    }
  }
  if (m_bStop.load()) return kUpdateCurrent;
  if (complete && code != kUpdateFailed) {
    m_Result.new_version = reader.NewVersion();
    m_Result.min_version = reader.MinVersion();
    m_Result.urls = reader.Urls();
  }
  return code;
}

void ClientUpdate::Notify(int code) {
  DESKTOP_LOG("ClientUpdate::Notify : %d.\n", code);
  if (m_ResultNotify.nNotifyMode == WBASE_NOTIFYMODE_CALLBACK) {
    WBASELIB::DeliverNotify(&m_ResultNotify, static_cast<uint32_t>(code), 0);
  }
}
