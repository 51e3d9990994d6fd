#include "vezororod/sessionmanager/connect/net_type_update.h"

#include <chrono>
#include <list>

#include "baselib/wnet_helpers.h"
#include "vezororod/sessionmanager/core/session_global_config.h"
#include "vezororod/sessionmanager/core/session_log.h"
#include "vezororod/sessionmanager/wsession_manager.h"

namespace {

uint64_t SteadyNowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

NetTypeUpdate::NetTypeUpdate() : m_Clock(SteadyNowMs) {}

NetTypeUpdate::~NetTypeUpdate() { Stop(); }

bool NetTypeUpdate::StartIfIdle(CSessionGlobalConfig* config, const WBASE_NOTIFY& notify, const char* addr_link) {
  if (config == nullptr || addr_link == nullptr) return false;
  std::lock_guard<std::mutex> hold(m_ControlMutex);
  if (m_bRunning.load()) return false;
  // Joins a thread that ended by itself, so that a new one can be made.
  StopThread();
  StartLocked(config, notify, addr_link);
  return true;
}

void NetTypeUpdate::StartLocked(CSessionGlobalConfig* config, const WBASE_NOTIFY& notify, const char* addr_link) {
  m_strAddrLink.clear();
  m_pConfig = config;
  m_strAddrLink = addr_link;
  m_notify = notify;
  m_bRunning.store(true);
  if (!StartThread()) m_bRunning.store(false);
}

void NetTypeUpdate::Stop() {
  std::lock_guard<std::mutex> hold(m_ControlMutex);
  StopThread();
  m_bRunning.store(false);
}

void NetTypeUpdate::SetIntervals(uint32_t check_ms, uint32_t sleep_ms) {
  std::lock_guard<std::mutex> hold(m_ControlMutex);
  m_dwCheckInterval = check_ms;
  m_dwSleep = sleep_ms == 0 ? 1 : sleep_ms;
}

void NetTypeUpdate::SetClock(Clock clock) {
  std::lock_guard<std::mutex> hold(m_ControlMutex);
  m_Clock = clock ? std::move(clock) : Clock(SteadyNowMs);
}

bool NetTypeUpdate::ParseServerAddr(const std::string& addr_link) {
  if (m_pConfig == nullptr) return false;
  std::list<ServerAddrInner> candidates;
  // TCP and UDP entries only: the probe is a datagram route lookup, which
  // the other transports would not follow.
  if (!m_pConfig->m_ServerSelector.ParseServerAddr(addr_link.c_str(), candidates,
                                                   SESSION_ADDR_TCP | SESSION_ADDR_UDP) ||
      candidates.empty()) {
    return false;
  }
  m_dwServerIP.store(candidates.front().dwIP);
  m_wServerPort.store(candidates.front().wPort);
  return true;
}

void NetTypeUpdate::GetLocalIpNettype(uint32_t ip, uint16_t port) {
  if (ip == 0 || port == 0 || m_pConfig == nullptr || m_pConfig->m_pNetwork == nullptr) return;
  uint32_t local_ip = 0;
  uint16_t local_port = 0;
  uint32_t remote_ip = ip;
  uint16_t remote_port = port;
  if (!m_pConfig->m_pNetwork->GetUdpLocalIpAndPort(&local_ip, &local_port, &remote_ip, &remote_port)) return;
  const int type = WBASELIB::GetNetCardTypeByIp(local_ip, nullptr);
  m_nChecks.fetch_add(1);
  // Sent after every check, changed or not: the manager keeps the stored
  // type and filters.
  SessionNotify(m_notify, static_cast<uint16_t>(type), SESSION_MSG_NETCARD);
}

int NetTypeUpdate::ThreadProcEx() {
  if (!ParseServerAddr(m_strAddrLink)) {
    SESSION_LOG("NetTypeUpdate,no tcp or udp server in addrlink,addrlink = %s.\n", m_strAddrLink.c_str());
    m_bRunning.store(false);
    return 0;
  }
  while (!IsStopRequested()) {
    const uint64_t now = m_Clock();
    // The first check of a tracker runs at once; later ones once the
    // interval has passed on the monotonic clock.
    if (!m_bChecked || now - m_u64LastCheckTime >= m_dwCheckInterval) {
      m_bChecked = true;
      m_u64LastCheckTime = now;
      GetLocalIpNettype(m_dwServerIP.load(), m_wServerPort.load());
    }
    // Interruptible: a stop request ends the wait at once.
    if (WaitForThreadExit(m_dwSleep) == WBASELIB::WTHREAD_WAIT_STOP) break;
  }
  m_bRunning.store(false);
  return 0;
}
