// The two stand-alone requests of the core that the login screens run
// before a login, each with its sink and its window delegate:
// - ClientUpdateAdaptor asks the update servers whether a newer client
//   exists and tells a ClientUpdateDelegate (the login and start-up
//   windows);
// - EntranceConfigAdaptor asks the entrance server for the deployment's
//   platform type and configuration-center address and tells an
//   EntranceConfigDelegate.
// UpdateVersionModel holds the description of an available version taken
// from the analytics service's answer.
//
//   auto update = ClientUpdateAdaptor::initWithUICallback(&window);
//   update->startUpdate(&login, &network);   // window.OnNeedUpdate(...) later
//   ...
//   update.reset();                          // stops a check still running
//
// The sinks hold their delegate weakly (a window closed while a report is
// in flight is skipped) and call it on the main thread in the core's order.
// An adaptor stops its request when it goes away, so the core never
// reports to a deleted sink.
//
// Ownership: the core's ClientUpdate and EntranceConfig are borrowed from
// the meeting data (the process's, or the one given); each adaptor owns its
// sink. Threads: main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/adaptors/state/main_thread_relay.h"
#include "app/adaptors/state/weak_delegate.h"
#include "app/models/params/config_objs.h"
#include "clientcommon/meetingcore/actions/entrance_config_action.h"
#include "clientcommon/meetingcore/update/client_update.h"

class CConfDataContainer;

namespace zvadaptors {

class ClientUpdateDelegate : public LiveDelegate {
 public:
  virtual void OnNotNeedUpdate() = 0;
  // forced: the installed version is below the lowest one still allowed.
  virtual void OnNeedUpdate(bool forced, const std::string& version, const std::vector<std::string>& urls) = 0;
  // 1: no login address could be formed; 2: no server answered usably.
  virtual void OnCheckUpdateFail(int64_t code) = 0;
};

class ClientUpdateNotify : public IClientUpdateNotify {
 public:
  void SetDelegate(ClientUpdateDelegate* delegate) { m_Delegate = WeakDelegate<ClientUpdateDelegate>(delegate); }
  void OnCheckUpdateFail(int code) override;
  void OnNotNeedUpdate() override;
  void OnNeedUpdate(bool forced, const std::string& version, const std::list<std::string>& urls) override;

  // What the last answer offered (empty before one came).
  const std::string& LastVersion() const { return m_LastVersion; }
  const std::vector<std::string>& LastUrls() const { return m_LastUrls; }

 private:
  WeakDelegate<ClientUpdateDelegate> m_Delegate;
  MainThreadRelay m_Relay;
  std::string m_LastVersion;
  std::vector<std::string> m_LastUrls;
};

class ClientUpdateAdaptor {
 public:
  // `data` null: the process's meeting data.
  static std::unique_ptr<ClientUpdateAdaptor> initWithUICallback(ClientUpdateDelegate* delegate,
                                                                 CConfDataContainer* data = nullptr);
  ~ClientUpdateAdaptor();
  ClientUpdateAdaptor(const ClientUpdateAdaptor&) = delete;
  ClientUpdateAdaptor& operator=(const ClientUpdateAdaptor&) = delete;

  void setUICallback(ClientUpdateDelegate* delegate);
  // Starts (or restarts) the check with the login servers and network
  // settings of the objects. False when an object is missing or does not
  // convert, or the core could not start the check.
  bool startUpdate(const zvmodels::LoginParamObj* login, const zvmodels::NetworkParamObj* network);
  // Ends a running check; no report follows.
  void stop();
  // Replaces the array's contents with the last answer's download addresses.
  void getDownloadUrl(std::vector<std::string>* urls) const;
  // The newest version of the last answer; empty before one came.
  std::string getLastVersion() const;
  // The lowest version still allowed, as the last answer gave it; empty
  // before one came.
  std::string getMinVersion() const;

  ClientUpdate* action() const { return m_pAction; }
  ClientUpdateNotify* notify() const { return m_pNotify.get(); }

 private:
  explicit ClientUpdateAdaptor(CConfDataContainer* data);

  CConfDataContainer* m_pData;
  ClientUpdate* m_pAction = nullptr;
  std::unique_ptr<ClientUpdateNotify> m_pNotify;
  bool m_bRunning = false;
};

class EntranceConfigDelegate : public LiveDelegate {
 public:
  virtual void OnEntranceConfigRep(const std::string& platformType, const std::string& configCenterAddr) = 0;
  // 4098: the session could not be created; 4099: it closed; -1: the answer
  // lacked one of its two texts; 4100: no answer in time.
  virtual void OnEntranceConfigFailed(int64_t code) = 0;
};

class EntranceConfigNotify : public IEntranceConfigNotify {
 public:
  void SetDelegate(EntranceConfigDelegate* delegate) {
    m_Delegate = WeakDelegate<EntranceConfigDelegate>(delegate);
  }
  void OnEntranceConfigFailed(int code) override;
  void OnEntranceConfigRep(const char* platformType, const char* configCenterAddr,
                           const HostResolve& resolve) override;

 private:
  WeakDelegate<EntranceConfigDelegate> m_Delegate;
  MainThreadRelay m_Relay;
};

class EntranceConfigAdaptor {
 public:
  static std::unique_ptr<EntranceConfigAdaptor> initWithUICallback(EntranceConfigDelegate* delegate,
                                                                   CConfDataContainer* data = nullptr);
  ~EntranceConfigAdaptor();
  EntranceConfigAdaptor(const EntranceConfigAdaptor&) = delete;
  EntranceConfigAdaptor& operator=(const EntranceConfigAdaptor&) = delete;

  void setUICallback(EntranceConfigDelegate* delegate);
  // Asks the entrance at the cached login address; false when no session
  // could be requested (the delegate has heard 4098) or the core has no
  // framework running.
  bool startRequestEntranceConfig();
  void cancelRequestEntranceConfig();
  // Ends the request after its answer: closes its session.
  void requestEntranceConfigDone();

  EntranceConfigNotify* notify() const { return m_pNotify.get(); }

 private:
  explicit EntranceConfigAdaptor(CConfDataContainer* data);

  CConfDataContainer* m_pData;
  meetingcore::EntranceConfig* m_pAction = nullptr;
  std::unique_ptr<EntranceConfigNotify> m_pNotify;
  bool m_bStarted = false;
};

// An available version as the analytics service describes it, read from
// the answer's fields (all as texts): "flag", "hasNewVersion",
// "optionalUpdate", "msg", "newVersion", "title", "desc", "updateUrl".
// Numbers and flags that are missing or not numbers read as 0 and false;
// texts that are missing stay absent.
struct UpdateVersionModel {
  static UpdateVersionModel initWithDic(const std::map<std::string, std::string>& dic);

  int32_t flag = 0;  // 0: the request succeeded
  bool hasNewVersion = false;
  bool optionalUpdate = false;
  std::optional<std::string> msg;
  std::optional<std::string> version;
  std::optional<std::string> title;
  std::optional<std::string> desc;
  std::optional<std::string> updateUrl;

  // Whether the start-up window offers the update.
  bool offersUpdate() const { return flag == 0 && hasNewVersion; }
};

}  // namespace zvadaptors
