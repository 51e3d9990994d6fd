// CAppManager: the applications that accept sessions, each with the one
// security type its sessions use, and the check of a session request
// against them.
//
// A member of the session manager: Init at its Start, Release at its Stop.
// Register and unregister from any thread; VerifySessionReq on the working
// threads. One recursive lock guards the map; nothing else is called under
// it except the log.
#pragma once

#include <cstdint>
#include <map>

#include "baselib/wbase_notify.h"
#include "baselib/wbasetype.h"
#include "baselib/wlock.h"

class CAppManager {
 public:
  struct Application {
    WBASE_NOTIFY Notify{};
    uint8_t bSecurityType = 0;
  };

  CAppManager() = default;
  virtual ~CAppManager() = default;
  CAppManager(const CAppManager&) = delete;
  CAppManager& operator=(const CAppManager&) = delete;

  bool Init() { return true; }
  void Release();
  // 0; 0x80004003 null notify; 0x80004005 unsupported type or id taken.
  HRESULT RegisterApplication(uint16_t app_id, const WBASE_NOTIFY* notify, uint8_t security_type);
  HRESULT UnRegisterApplication(uint16_t app_id);
  // True when the application is registered and `offered` (count bytes)
  // holds its security type. For a registered application the out values
  // are its type and notify whether or not it matched; for an unknown one
  // they are left alone.
  bool VerifySessionReq(uint16_t app_id, uint8_t count, const uint8_t* offered, uint8_t* security_type,
                        WBASE_NOTIFY* notify);
  // True while `app_id` is registered with exactly this notify record (an
  // application that went, or went and came back with another record, is
  // not the one a session was accepted for).
  bool IsRegistered(uint16_t app_id, const WBASE_NOTIFY& notify);

 private:
  WBASELIB::WLock m_Lock;
  std::map<uint16_t, Application> m_mapApp;
};
