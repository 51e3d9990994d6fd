// A session manager for tests that hands every call to the real one, except
// that a new session's id reaches its creator late: CreateSession returns
// only after the session has announced its first event (on the session
// layer's threads) and its owner has had the chance to act on that
// announcement. This is the order a loaded machine gives now and then: a
// session on loopback connects before the thread that created it has
// stored the id, and a component that passes over the announcement then
// never sends its login.
//
// "Had the chance": until the owner took an event of the new session or
// closed it, or at most kHoldMs. An owner that waits for the id touches
// nothing, so for it the hold runs its full (short) time.
//
//   toolstest::LateIdSessions late(framework.sessions());
//   component->Initialize(&late, ...);  // then its CreateSession runs late
//
// Threads: any; the wrapper outlives the sessions created through it (its
// forwarding records are their notify targets).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>

#include "baselib/wbase_notify.h"
#include "vezororod/sessionmanager/isession_manager.h"

namespace toolstest {

class LateIdSessions : public ISessionManager2 {
 public:
  static constexpr int kHoldMs = 500;

  explicit LateIdSessions(ISessionManager2* real) : real_(real) {}

  // How many CreateSession calls were held until the announcement came.
  int announced_early() {
    std::lock_guard<std::mutex> lock(mu_);
    return announced_early_;
  }

  uint16_t CreateSession3(const char* addr_link, uint32_t session_type, uint16_t app_id, WBASE_NOTIFY* notify,
                          uint32_t udp_listen_id, BOOL share_tcp) override {
    if (notify == nullptr) return real_->CreateSession3(addr_link, session_type, app_id, notify, udp_listen_id, share_tcp);
    Forwarder* forwarder;
    {
      std::lock_guard<std::mutex> lock(mu_);
      forwarders_.push_back(Forwarder{this, *notify, false});
      forwarder = &forwarders_.back();
    }
    WBASE_NOTIFY mine{};
    mine.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    mine.pCallback = &Forward;
    mine.nMsgId = notify->nMsgId;
    mine.nUserData = reinterpret_cast<uint64_t>(forwarder);
    const uint16_t id = real_->CreateSession3(addr_link, session_type, app_id, &mine, udp_listen_id, share_tcp);
    if (id == 0) return 0;
    std::unique_lock<std::mutex> lock(mu_);
    if (cv_.wait_for(lock, std::chrono::seconds(10), [&] { return forwarder->announced; })) ++announced_early_;
    watched_ = id;
    touched_ = false;
    cv_.wait_for(lock, std::chrono::milliseconds(kHoldMs), [&] { return touched_; });
    watched_ = 0;
    return id;
  }
  uint16_t CreateSession(const char* addr_link, uint32_t session_type, uint16_t app_id,
                         WBASE_NOTIFY* notify) override {
    return CreateSession3(addr_link, session_type, app_id, notify, 0, FALSE);
  }
  uint16_t CreateSession2(const char* addr_link, uint32_t session_type, uint16_t app_id, WBASE_NOTIFY* notify,
                          uint32_t udp_listen_id) override {
    return CreateSession3(addr_link, session_type, app_id, notify, udp_listen_id, FALSE);
  }
  SESSION_EVENT* GetEvent(uint16_t session_id) override {
    SESSION_EVENT* event = real_->GetEvent(session_id);
    Touched(session_id);
    return event;
  }
  HRESULT CloseSession(uint16_t session_id) override {
    Touched(session_id);
    return real_->CloseSession(session_id);
  }

  // Everything else as the real one does it.
  // A component that asks for the interface keeps this wrapper; the
  // references are counted on the real one (the test owns the wrapper).
  HRESULT QueryInterface(const _GUID& iid, void** out) override {
    if (out != nullptr && std::memcmp(&iid, &IID_ISessionManager2, sizeof iid) == 0) {
      real_->AddRef();
      *out = static_cast<ISessionManager2*>(this);
      return 0;
    }
    return real_->QueryInterface(iid, out);
  }
  uint32_t AddRef() override { return real_->AddRef(); }
  uint32_t Release() override { return real_->Release(); }
  HRESULT Start(IComponentFactory* factory, BOOL server_mode) override { return real_->Start(factory, server_mode); }
  HRESULT Stop() override { return real_->Stop(); }
  uint32_t AddUdpListen2(uint32_t ip, uint16_t port, BOOL server) override {
    return real_->AddUdpListen2(ip, port, server);
  }
  HRESULT RemoveUdpListen(uint32_t listen_id) override { return real_->RemoveUdpListen(listen_id); }
  uint32_t AddTcpListen2(uint32_t ip, uint16_t port, BOOL server) override {
    return real_->AddTcpListen2(ip, port, server);
  }
  HRESULT RemoveTcpListen(uint32_t listen_id) override { return real_->RemoveTcpListen(listen_id); }
  HRESULT GetAddrLink(char* buffer, uint32_t* length, BOOL tcp, BOOL udp) override {
    return real_->GetAddrLink(buffer, length, tcp, udp);
  }
  HRESULT RegisterApplication(uint16_t app_id, WBASE_NOTIFY* notify, uint8_t security_type) override {
    return real_->RegisterApplication(app_id, notify, security_type);
  }
  HRESULT UnRegisterApplication(uint16_t app_id) override { return real_->UnRegisterApplication(app_id); }
  uint32_t RegisterRawApplication(SESSIONRAWAPP* app, WBASE_NOTIFY* notify) override {
    return real_->RegisterRawApplication(app, notify);
  }
  HRESULT UnRegisterRawApplication(uint32_t raw_app_id) override { return real_->UnRegisterRawApplication(raw_app_id); }
  WNET_EVENT* GetRawEvent(uint32_t raw_app_id) override { return real_->GetRawEvent(raw_app_id); }
  void FreeRawEvent(uint32_t raw_app_id, WNET_EVENT* event) override { real_->FreeRawEvent(raw_app_id, event); }
  HRESULT Send(uint16_t session_id, const uint8_t* data, uint32_t length) override {
    return real_->Send(session_id, data, length);
  }
  HRESULT GetSessionInfo(uint16_t session_id, SESSIONINFO* info) override {
    return real_->GetSessionInfo(session_id, info);
  }
  HRESULT SetSessionNotify(uint16_t session_id, WBASE_NOTIFY* notify) override {
    return real_->SetSessionNotify(session_id, notify);
  }
  HRESULT SetUserData(uint16_t session_id, uint64_t user_data1, uint64_t user_data2) override {
    return real_->SetUserData(session_id, user_data1, user_data2);
  }
  void FreeEvent(uint16_t session_id, SESSION_EVENT* event) override { real_->FreeEvent(session_id, event); }
  HRESULT SetSessionTimeout(uint16_t session_id, uint32_t timeout_ms) override {
    return real_->SetSessionTimeout(session_id, timeout_ms);
  }
  HRESULT SetSessionParam(uint16_t session_id, uint32_t param, void* value, uint32_t length) override {
    return real_->SetSessionParam(session_id, param, value, length);
  }
  HRESULT GetSessionParam(uint16_t session_id, uint32_t param, void* buffer, uint32_t* length) override {
    return real_->GetSessionParam(session_id, param, buffer, length);
  }
  void SetPreferAddr(uint32_t ip) override { real_->SetPreferAddr(ip); }
  uint32_t ParseAndSortAddrLink(const char* addr_link, uint32_t type_mask, uint32_t reserved, void* caller,
                                SESSIONSRVADDRITEM** out) override {
    return real_->ParseAndSortAddrLink(addr_link, type_mask, reserved, caller, out);
  }
  void FreeSrvAddrItem(SESSIONSRVADDRITEM* items) override { real_->FreeSrvAddrItem(items); }
  uint32_t InitPacedCtr(BOOL enable, uint32_t bitrate) override { return real_->InitPacedCtr(enable, bitrate); }
  uint16_t GetNetcardType() override { return real_->GetNetcardType(); }
  HRESULT AddNetcardTypeNotify(void* key, WBASE_NOTIFY notify) override {
    return real_->AddNetcardTypeNotify(key, notify);
  }
  HRESULT RemoveNetcardTypeNotify(void* key, WBASE_NOTIFY notify) override {
    return real_->RemoveNetcardTypeNotify(key, notify);
  }

 private:
  // The owner's notify record of one session, and whether it was used.
  struct Forwarder {
    LateIdSessions* self;
    WBASE_NOTIFY owner;
    bool announced;
  };

  static int Forward(uint32_t, uint64_t first, int64_t second, uint32_t, uint64_t user) {
    auto* forwarder = reinterpret_cast<Forwarder*>(user);
    const bool taken = WBASELIB::DeliverNotify(&forwarder->owner, static_cast<uint32_t>(first), second);
    {
      std::lock_guard<std::mutex> lock(forwarder->self->mu_);
      forwarder->announced = true;
    }
    forwarder->self->cv_.notify_all();
    return taken ? 1 : 0;
  }

  void Touched(uint16_t session_id) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (session_id == 0 || session_id != watched_) return;
      touched_ = true;
    }
    cv_.notify_all();
  }

  ISessionManager2* real_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::list<Forwarder> forwarders_;  // stable addresses: the sessions hold them
  uint16_t watched_ = 0;             // the session whose CreateSession is held
  bool touched_ = false;
  int announced_early_ = 0;
};

}  // namespace toolstest
