/*
 * Keeps a map from application id to a copied notify record and one security type, and answers
 * session requests from it. VerifySessionReq hands out copies, so its caller can go on after the
 * lock is dropped. IsRegistered later compares such a copy with the current entry, which is how
 * EnterSession notices that the application went or changed in between.
 */
#include "vezororod/sessionmanager/accept/app_manager.h"

#include <cstring>

#include "vezororod/sessionmanager/core/session_log.h"
#include "vezororod/sessionmanager/security/session_security.h"

void CAppManager::Release() {
  WBASELIB::WAutoLock hold(&m_Lock);
  m_mapApp.clear();
}

HRESULT CAppManager::RegisterApplication(uint16_t app_id, const WBASE_NOTIFY* notify, uint8_t security_type) {
  if (notify == nullptr) return E_POINTER;
  if (!CSessionSecurityFacroty::IsSupported(security_type)) return E_FAIL;
  SESSION_LOG("CAppManager::RegisterApplication, wApplicationID = %u, bSecurityType = %u.\n", app_id,
              security_type);
  WBASELIB::WAutoLock hold(&m_Lock);
  // A taken id is refused, not overwritten, so a new record needs UnRegisterApplication first.
  if (m_mapApp.count(app_id) != 0) return E_FAIL;
  m_mapApp[app_id] = Application{*notify, security_type};
  return S_OK;
}

HRESULT CAppManager::UnRegisterApplication(uint16_t app_id) {
  WBASELIB::WAutoLock hold(&m_Lock);
  // Erasing an unknown id does nothing, so the call succeeds for it too.
  m_mapApp.erase(app_id);
  return S_OK;
}

namespace {

// Field by field: a copy of a record need not keep its padding. The union's
// eight bytes are whole in every mode (a pointer, or two 32-bit values).
bool SameNotify(const WBASE_NOTIFY& a, const WBASE_NOTIFY& b) {
  return a.nNotifyMode == b.nNotifyMode && std::memcmp(&a.pTimer, &b.pTimer, sizeof a.pTimer) == 0 &&
         a.nMsgId == b.nMsgId && a.nUserData == b.nUserData;
}

}  // namespace

bool CAppManager::IsRegistered(uint16_t app_id, const WBASE_NOTIFY& notify) {
  WBASELIB::WAutoLock hold(&m_Lock);
  auto it = m_mapApp.find(app_id);
  return it != m_mapApp.end() && SameNotify(it->second.Notify, notify);
}

bool CAppManager::VerifySessionReq(uint16_t app_id, uint8_t count, const uint8_t* offered, uint8_t* security_type,
                                   WBASE_NOTIFY* notify) {
  WBASELIB::WAutoLock hold(&m_Lock);
  auto it = m_mapApp.find(app_id);
  if (it == m_mapApp.end()) return false;
  const Application& app = it->second;
  bool match = false;
  // A null or empty offer skips the loop and gives no match; a count of 255 ends at i = 255,
  // before the index could wrap.
  for (uint8_t i = 0; offered != nullptr && i < count; ++i) {
    SESSION_LOG("Match client bSecurityTypes[%d] = %d", i, offered[i]);
    if (offered[i] == app.bSecurityType) {
      match = true;
      break;
    }
  }
  // Filled on a mismatch too: ProcessSessionReq puts this type into its refusing ack.
  if (security_type != nullptr) *security_type = app.bSecurityType;
  if (notify != nullptr) *notify = app.Notify;
  SESSION_LOG("Verify security type = %d, app id = %d, security count = %d.\n", app.bSecurityType, app_id, count);
  return match;
}
