/*
 * Starts, stops and configures one sharing host through the room. Calls on a started host first go
 * through Live, which compares the remembered pointer with the room's current host and drops it
 * when they differ.
 */
#include "app/adaptors/share/vnc_host_adaptor.h"

#include "app/models/models_log.h"

namespace zvadaptors {

using zvmodels::ModelsLog;

// The pointer is only compared, never followed, so a released host does no harm here. Forgetting
// it means the refusal is logged once; later calls return null quietly.
IVncHostMP* VncHostAdaptor::Live(const char* operation) {
  if (m_pHost == nullptr) return nullptr;
  if (m_pRoom == nullptr || m_pRoom->CurrentVncHost() != m_pHost) {
    ModelsLog("VncHostAdaptor::%s: the sharing host has ended, refused", operation);
    m_pHost = nullptr;
  }
  return m_pHost;
}

IVncHostMP* VncHostAdaptor::vncHostMP() {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  return Live("vncHostMP");
}

int64_t VncHostAdaptor::startVncHost(const VncHostConfigObj* config) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  VNCHostConfig record{};
  if (m_pRoom == nullptr || !OCTOCPP(config, &record)) return 0;
  m_pHost = m_pRoom->StartVncHost(record);
  return m_pHost != nullptr ? 1 : 0;
}

void VncHostAdaptor::stopVncHost() {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  // A host started by someone else is left running.
  if (Live("stopVncHost") != nullptr) m_pRoom->StopVncHost();
  m_pHost = nullptr;
}

int64_t VncHostAdaptor::setConfig(const VncHostConfigObj* config) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  IVncHostMP* host = Live("setConfig");
  VNCHostConfig record{};
  if (host == nullptr || !OCTOCPP(config, &record)) return 0;
  return static_cast<int64_t>(host->SetConfig(&record));
}

bool VncHostAdaptor::getConfig(VncHostConfigObj* config) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  IVncHostMP* host = Live("getConfig");
  if (host == nullptr || config == nullptr) return false;
  VNCHostConfig record{};
  // A negative result means failure and leaves the caller's object untouched.
  if (host->GetConfig(&record) < 0) return false;
  return CPPTOOC(&record, config);
}

}  // namespace zvadaptors
