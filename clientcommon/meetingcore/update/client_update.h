// ClientUpdate: asks the update service, on a thread of its own, whether a
// newer client exists and whether the installed one is still allowed.
//
// StartUpdate copies everything the check needs (the login servers' address
// link or what building it needs, the product id and the installed version)
// on the main thread and starts the thread. The thread builds the link when
// the login record had none, resolves it through the session
// manager, opens a plain TCP connection to each server in turn, sends one
// version request, reads one reply (update_wire.h) and stops at the first
// server that answers validly. The verdict travels over the message bus
// (message 209) and reaches the sink on the main thread:
//
//   ClientUpdate update(&host);
//   update.StartUpdate(login, network, &sink);  // sink->OnNeedUpdate(...) later
//   ...
//   update.Stop();                              // no report after this
//
// Ownership: the meeting data container owns the one object; the host, its
// network and session manager and the sink are borrowed (the sink until
// Stop). The object owns the bus receiver that brings the result back.
// Threads: StartUpdate, Stop, OnUpdateResult and the destructor on the main
// thread; ThreadProcEx on the check thread, which reads only its copies.
// Stop is prompt: every wait of the thread (connect, reply) wakes on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "baselib/wthread.h"
#include "clientcommon/meetingcore/bus/common_msg_handler.h"
#include "clientcommon/meetingcore/config/conf_records.h"
#include "clientcommon/meetingcore/protocol/conf_event_callback.h"
#include "clientcommon/meetingcore/update/update_wire.h"

class IWNetwork;
class ISessionManager2;

// Where the verdict goes; main thread.
class IClientUpdateNotify {
 public:
  virtual void OnCheckUpdateFail(int code) = 0;
  virtual void OnNotNeedUpdate() = 0;
  virtual void OnNeedUpdate(bool forced, const std::string& version, const std::list<std::string>& urls) = 0;
  virtual ~IClientUpdateNotify() = default;
};

// Builds the login servers' address link into `link`; false when none can
// be made. Runs on the check thread (it may resolve names), so it works only
// on what it captured.
using LoginLinkMaker = std::function<bool(std::string& link)>;

// What the check needs of the meeting data container. Called on the main
// thread from StartUpdate; the network and session manager it returns are
// used from the check thread and must outlive the check.
class IClientUpdateHost {
 public:
  virtual IWNetwork* GetNetwork() = 0;
  virtual ISessionManager2* GetSessionManager() = 0;
  // Captures now, on the main thread, what building the login link needs
  // (the meeting data container's CaptureLoginLinkInputs and
  // MakeLoginDomainFrom fit this), for a login record without a link.
  virtual LoginLinkMaker CaptureLoginLinkMaker(const LoginParam& login, const NetworkParam& network) = 0;
  virtual bool ReadClientConfig(ClientConfig& config) = 0;
  virtual ~IClientUpdateHost() = default;
};

class ClientUpdate : public WBASELIB::WThread, public IConfEventCallback {
 public:
  // `bus` null: the process-wide bus.
  explicit ClientUpdate(IClientUpdateHost* host, MsgMgr* bus = nullptr);
  ~ClientUpdate() override;
  ClientUpdate(const ClientUpdate&) = delete;
  ClientUpdate& operator=(const ClientUpdate&) = delete;

  // Stops a running check and starts a new one. 0 when the thread runs.
  int StartUpdate(const LoginParam& login, const NetworkParam& network, IClientUpdateNotify* notify);
  // Ends a running check without a report and forgets the sink.
  void Stop();

  // The verdict, on the main thread (through the bus).
  void OnUpdateResult(int result) override;
  // The lowest version still allowed, as the last reported answer gave it;
  // empty before a report and after one without a valid answer. Main
  // thread.
  const std::string& MinVersion() const { return m_strMinVersion; }
  int IsPictureAttribOn() override { return 1; }

  int ThreadProcEx() override;

  // How long a connection attempt and a reply may take (15000 ms and
  // 5000 ms by default); tests shorten them. Before StartUpdate.
  void SetTimeouts(uint32_t connect_ms, uint32_t reply_ms) {
    m_nConnectTimeoutMs = connect_ms;
    m_nReplyTimeoutMs = reply_ms;
  }

 private:
  // What the thread works on; written before the thread starts, read by it
  // only.
  struct CheckInput {
    std::string addr_link;
    LoginLinkMaker make_link;  // when the login record had no link
    std::string product_id;
    std::string version;
    IWNetwork* network = nullptr;
    ISessionManager2* sessions = nullptr;
  };
  struct CheckResult {
    std::string new_version;
    std::string min_version;
    std::list<std::string> urls;
  };

  int RunCheck();
  // Connects asynchronously and waits for the outcome; the socket id or 0.
  uint32_t Connect(uint32_t ip, uint16_t port, const WBASE_NOTIFY& notify);
  int GetVersion(uint32_t sock);
  void Notify(int code);

  IClientUpdateHost* m_pHost;
  MsgMgr* m_pBus;
  std::unique_ptr<CommonMsgHandler> m_pMsgHandler;
  WBASE_NOTIFY m_ResultNotify{};
  IClientUpdateNotify* m_pNotify = nullptr;  // main thread
  std::atomic<bool> m_bStop{false};
  uint32_t m_nConnectTimeoutMs = 15000;
  uint32_t m_nReplyTimeoutMs = 5000;
  CheckInput m_Input;
  // Written by the thread before it reports; read on the main thread when
  // the report arrives (the bus orders the two).
  CheckResult m_Result;
  // Copied from m_Result when a report reaches the main thread, so that a
  // new check's thread never writes what the windows read.
  std::string m_strMinVersion;
};
