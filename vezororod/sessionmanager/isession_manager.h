// The session layer's two interfaces to the other components of the client.
//
// ISessionManager2 is what every current caller uses; ISessionManager is the
// older, shorter face kept for the file-transfer channels. Both are faces of
// one component object (the session manager, aggregated into the framework
// object), so a session opened through one can be used through the other.
//
// A consumer opens a session with CreateSession3 (or a shorter form), is told
// of its events through the notify it gave, takes them with GetEvent until
// null, returns each with FreeEvent and ends the session with CloseSession,
// also after a 4098 or 4099 event. Results are 32-bit codes: 0 success,
// 0x80004003 null pointer or component not started, 0x80004005 a session id
// not in the table or a wrong state, 0x8000000A try again later, 0x80070057
// invalid argument, 0x8007000E out of memory. Operations handing out ids
// answer 0 for failure.
//
// Threads: every operation may be called from any thread; notify callbacks
// run on the layer's threads, often under its locks, and must only hand the
// notice to the owner's own thread.
#pragma once

#include <cstdint>

#include "baselib/wbase_notify.h"
#include "baselib/wbasetype.h"
#include "vezororod/framework/frame_unknown.h"
#include "vezororod/sessionmanager/core/session_event.h"
#include "vezororod/wnetwork/wnet_types.h"

// {A413E359-E79F-4804-B166-34B77ED20D2F}
inline constexpr _GUID IID_ISessionManager2 = {
    0xa413e359, 0xe79f, 0x4804, {0xb1, 0x66, 0x34, 0xb7, 0x7e, 0xd2, 0x0d, 0x2f}};
// {0290FEBF-B376-4EBD-8B23-664D03E4DD6B}
inline constexpr _GUID IID_ISessionManager = {
    0x0290febf, 0xb376, 0x4ebd, {0x8b, 0x23, 0x66, 0x4d, 0x03, 0xe4, 0xdd, 0x6b}};

class ISessionManager2 : public IUnknown {
 public:
  virtual HRESULT Start(IComponentFactory* factory, BOOL server_mode) = 0;
  virtual HRESULT Stop() = 0;
  // Listen ids, 0 on failure.
  virtual uint32_t AddUdpListen2(uint32_t ip, uint16_t port, BOOL server) = 0;
  virtual HRESULT RemoveUdpListen(uint32_t listen_id) = 0;
  virtual uint32_t AddTcpListen2(uint32_t ip, uint16_t port, BOOL server) = 0;
  virtual HRESULT RemoveTcpListen(uint32_t listen_id) = 0;
  virtual HRESULT GetAddrLink(char* buffer, uint32_t* length, BOOL tcp, BOOL udp) = 0;
  virtual HRESULT RegisterApplication(uint16_t app_id, WBASE_NOTIFY* notify, uint8_t security_type) = 0;
  virtual HRESULT UnRegisterApplication(uint16_t app_id) = 0;
  virtual uint32_t RegisterRawApplication(SESSIONRAWAPP* app, WBASE_NOTIFY* notify) = 0;
  virtual HRESULT UnRegisterRawApplication(uint32_t raw_app_id) = 0;
  virtual WNET_EVENT* GetRawEvent(uint32_t raw_app_id) = 0;
  virtual void FreeRawEvent(uint32_t raw_app_id, WNET_EVENT* event) = 0;
  // Session ids, 0 on failure.
  virtual uint16_t CreateSession(const char* addr_link, uint32_t session_type, uint16_t app_id,
                                 WBASE_NOTIFY* notify) = 0;
  virtual HRESULT Send(uint16_t session_id, const uint8_t* data, uint32_t length) = 0;
  virtual HRESULT GetSessionInfo(uint16_t session_id, SESSIONINFO* info) = 0;
  virtual HRESULT SetSessionNotify(uint16_t session_id, WBASE_NOTIFY* notify) = 0;
  virtual HRESULT SetUserData(uint16_t session_id, uint64_t user_data1, uint64_t user_data2) = 0;
  // The session's oldest event, or null.
  virtual SESSION_EVENT* GetEvent(uint16_t session_id) = 0;
  // Gives an event back; the session id is not used.
  virtual void FreeEvent(uint16_t session_id, SESSION_EVENT* event) = 0;
  virtual HRESULT SetSessionTimeout(uint16_t session_id, uint32_t timeout_ms) = 0;
  virtual HRESULT SetSessionParam(uint16_t session_id, uint32_t param, void* value, uint32_t length) = 0;
  virtual HRESULT GetSessionParam(uint16_t session_id, uint32_t param, void* buffer, uint32_t* length) = 0;
  virtual HRESULT CloseSession(uint16_t session_id) = 0;
  virtual void SetPreferAddr(uint32_t ip) = 0;
  virtual uint16_t CreateSession2(const char* addr_link, uint32_t session_type, uint16_t app_id,
                                  WBASE_NOTIFY* notify, uint32_t udp_listen_id) = 0;
  virtual uint16_t CreateSession3(const char* addr_link, uint32_t session_type, uint16_t app_id,
                                  WBASE_NOTIFY* notify, uint32_t udp_listen_id, BOOL share_tcp) = 0;
  // The number of entries stored through `out` (an array freed with
  // FreeSrvAddrItem); 0 on failure.
  virtual uint32_t ParseAndSortAddrLink(const char* addr_link, uint32_t type_mask, uint32_t reserved, void* caller,
                                        SESSIONSRVADDRITEM** out) = 0;
  virtual void FreeSrvAddrItem(SESSIONSRVADDRITEM* items) = 0;
  virtual uint32_t InitPacedCtr(BOOL enable, uint32_t bitrate) = 0;
  virtual uint16_t GetNetcardType() = 0;
  virtual HRESULT AddNetcardTypeNotify(void* key, WBASE_NOTIFY notify) = 0;
  virtual HRESULT RemoveNetcardTypeNotify(void* key, WBASE_NOTIFY notify) = 0;
};

class ISessionManager : public IUnknown {
 public:
  virtual HRESULT Start(IComponentFactory* factory, BOOL server_mode) = 0;
  virtual HRESULT Stop() = 0;
  // AddUdpListen2 / AddTcpListen2 with the server flag set.
  virtual uint32_t AddUdpListen(uint32_t ip, uint16_t port) = 0;
  virtual HRESULT RemoveUdpListen(uint32_t listen_id) = 0;
  virtual uint32_t AddTcpListen(uint32_t ip, uint16_t port) = 0;
  virtual HRESULT RemoveTcpListen(uint32_t listen_id) = 0;
  virtual HRESULT GetAddrLink(char* buffer, uint32_t* length, BOOL tcp, BOOL udp) = 0;
  virtual HRESULT RegisterApplication(uint16_t app_id, WBASE_NOTIFY* notify, uint8_t security_type) = 0;
  virtual HRESULT UnRegisterApplication(uint16_t app_id) = 0;
  virtual uint16_t CreateSession(const char* addr_link, uint32_t session_type, uint16_t app_id,
                                 WBASE_NOTIFY* notify) = 0;
  virtual HRESULT Send(uint16_t session_id, const uint8_t* data, uint32_t length) = 0;
  virtual HRESULT GetSessionInfo(uint16_t session_id, SESSIONINFO* info) = 0;
  virtual HRESULT SetSessionNotify(uint16_t session_id, WBASE_NOTIFY* notify) = 0;
  virtual HRESULT SetUserData(uint16_t session_id, uint64_t user_data1, uint64_t user_data2) = 0;
  virtual SESSION_EVENT* GetEvent(uint16_t session_id) = 0;
  virtual void FreeEvent(uint16_t session_id, SESSION_EVENT* event) = 0;
  virtual HRESULT SetSessionTimeout(uint16_t session_id, uint32_t timeout_ms) = 0;
  virtual HRESULT CloseSession(uint16_t session_id) = 0;
};
