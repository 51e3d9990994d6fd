/*
 * Connects two core requests, the client update check and the entrance configuration lookup, to
 * window delegates, and reads a version description out of a map of texts. Each adaptor borrows
 * the core's action from the meeting data and owns the sink it passes when starting a request. The
 * core calls the sink, which gives its relay a closure that looks up the weakly held delegate
 * before calling it. setUICallback must run before a start, since it fetches the action and
 * creates the sink; the initWithUICallback factories do that.
 */
#include "app/adaptors/update/update_adaptors.h"

#include <charconv>
#include <utility>

#include "app/adaptors/state/base_state_adaptor.h"
#include "app/models/models_log.h"
#include "app/models/params/config_conversions.h"
#include "clientcommon/meetingcore/container/conf_data_container.h"

namespace zvadaptors {

using zvmodels::ModelsLog;

// ---- update check ----

void ClientUpdateNotify::OnCheckUpdateFail(int code) {
  // The closure takes its own copy of the weak reference, so it goes to the delegate that was set
  // when the report came in. The stored version and addresses are left alone: after a failure the
  // getters still return the previous answer's.
  const WeakDelegate<ClientUpdateDelegate> weak = m_Delegate;
  m_Relay.Deliver(
      [weak, code] {
        if (ClientUpdateDelegate* delegate = weak.Lock()) delegate->OnCheckUpdateFail(code);
      },
      "OnCheckUpdateFail");
}

void ClientUpdateNotify::OnNotNeedUpdate() {
  // Emptied so that getLastVersion and getDownloadUrl stop returning what an earlier OnNeedUpdate
  // stored.
  m_LastVersion.clear();
  m_LastUrls.clear();
  const WeakDelegate<ClientUpdateDelegate> weak = m_Delegate;
  m_Relay.Deliver(
      [weak] {
        if (ClientUpdateDelegate* delegate = weak.Lock()) delegate->OnNotNeedUpdate();
      },
      "OnNotNeedUpdate");
}

void ClientUpdateNotify::OnNeedUpdate(bool forced, const std::string& version, const std::list<std::string>& urls) {
  m_LastVersion = version;
  // The core gives a list and the delegate takes a vector, so one conversion serves the getters
  // and the closure, which keeps a separate copy.
  m_LastUrls.assign(urls.begin(), urls.end());
  const WeakDelegate<ClientUpdateDelegate> weak = m_Delegate;
  m_Relay.Deliver(
      [weak, forced, version, list = m_LastUrls] {
        if (ClientUpdateDelegate* delegate = weak.Lock()) delegate->OnNeedUpdate(forced, version, list);
      },
      "OnNeedUpdate");
}

ClientUpdateAdaptor::ClientUpdateAdaptor(CConfDataContainer* data) : m_pData(DataOrInstance(data)) {}

std::unique_ptr<ClientUpdateAdaptor> ClientUpdateAdaptor::initWithUICallback(ClientUpdateDelegate* delegate,
                                                                             CConfDataContainer* data) {
  std::unique_ptr<ClientUpdateAdaptor> adaptor(new ClientUpdateAdaptor(data));
  adaptor->setUICallback(delegate);
  return adaptor;
}

// The destructor body runs before the members are destroyed, so the core is told to stop while the
// sink it was given still exists.
ClientUpdateAdaptor::~ClientUpdateAdaptor() { stop(); }

void ClientUpdateAdaptor::setUICallback(ClientUpdateDelegate* delegate) {
  // Action and sink are set up once. A later call only swaps the delegate inside the same sink, so
  // the pointer given to a running check stays valid.
  if (m_pAction == nullptr) m_pAction = m_pData->GetClientUpdate();
  if (!m_pNotify) m_pNotify = std::make_unique<ClientUpdateNotify>();
  m_pNotify->SetDelegate(delegate);
}

bool ClientUpdateAdaptor::startUpdate(const zvmodels::LoginParamObj* login,
                                      const zvmodels::NetworkParamObj* network) {
  LoginParam login_record;
  NetworkParam network_record;
  // This refusal and the next return before m_bRunning is touched, so a check started earlier
  // stays marked as running and stop() still ends it.
  if (!zvmodels::loginParamFromObj(login, &login_record) ||
      !zvmodels::networkParamFromObj(network, &network_record)) {
    ModelsLog("ClientUpdateAdaptor::startUpdate: the login or network settings do not convert, nothing started");
    return false;
  }
  if (m_pAction == nullptr || m_pData->GetSessionManager() == nullptr) {
    ModelsLog("ClientUpdateAdaptor::startUpdate: the core is not started, nothing started");
    return false;
  }
  // StartUpdate signals success with 0; after any other result m_bRunning is false and stop()
  // makes no call to the core.
  m_bRunning = m_pAction->StartUpdate(login_record, network_record, m_pNotify.get()) == 0;
  return m_bRunning;
}

void ClientUpdateAdaptor::stop() {
  if (m_pAction != nullptr && m_bRunning) m_pAction->Stop();
  m_bRunning = false;
}

void ClientUpdateAdaptor::getDownloadUrl(std::vector<std::string>* urls) const {
  if (urls == nullptr) return;
  *urls = m_pNotify ? m_pNotify->LastUrls() : std::vector<std::string>();
}

std::string ClientUpdateAdaptor::getLastVersion() const { return m_pNotify ? m_pNotify->LastVersion() : ""; }

std::string ClientUpdateAdaptor::getMinVersion() const { return m_pAction ? m_pAction->MinVersion() : ""; }

// ---- entrance configuration ----

void EntranceConfigNotify::OnEntranceConfigFailed(int code) {
  const WeakDelegate<EntranceConfigDelegate> weak = m_Delegate;
  m_Relay.Deliver(
      [weak, code] {
        if (EntranceConfigDelegate* delegate = weak.Lock()) delegate->OnEntranceConfigFailed(code);
      },
      "OnEntranceConfigFailed");
}

void EntranceConfigNotify::OnEntranceConfigRep(const char* platformType, const char* configCenterAddr,
                                               const HostResolve&) {
  // An empty address counts as missing, but an empty platform type passes. The null tests must
  // come first, because the address is dereferenced here and std::string can't be built from a
  // null pointer.
  if (platformType == nullptr || configCenterAddr == nullptr || *configCenterAddr == '\0') {
    OnEntranceConfigFailed(meetingcore::EntranceConfig::kIncompleteAnswer);
    return;
  }
  const WeakDelegate<EntranceConfigDelegate> weak = m_Delegate;
  m_Relay.Deliver(
      [weak, type = std::string(platformType), address = std::string(configCenterAddr)] {
        if (EntranceConfigDelegate* delegate = weak.Lock()) delegate->OnEntranceConfigRep(type, address);
      },
      "OnEntranceConfigRep");
}

EntranceConfigAdaptor::EntranceConfigAdaptor(CConfDataContainer* data) : m_pData(DataOrInstance(data)) {}

std::unique_ptr<EntranceConfigAdaptor> EntranceConfigAdaptor::initWithUICallback(EntranceConfigDelegate* delegate,
                                                                                 CConfDataContainer* data) {
  std::unique_ptr<EntranceConfigAdaptor> adaptor(new EntranceConfigAdaptor(data));
  adaptor->setUICallback(delegate);
  return adaptor;
}

EntranceConfigAdaptor::~EntranceConfigAdaptor() {
  // The core may have been released (and its request with it) before the
  // window that asked goes: then there is nothing left to end.
  if (m_bStarted && m_pAction != nullptr && m_pData->PeekEntranceConfig() == m_pAction) requestEntranceConfigDone();
}

void EntranceConfigAdaptor::setUICallback(EntranceConfigDelegate* delegate) {
  if (m_pAction == nullptr) m_pAction = &m_pData->GetEntranceConfig();
  if (!m_pNotify) m_pNotify = std::make_unique<EntranceConfigNotify>();
  m_pNotify->SetDelegate(delegate);
}

bool EntranceConfigAdaptor::startRequestEntranceConfig() {
  if (m_pData->GetSessionManager() == nullptr) {
    ModelsLog("EntranceConfigAdaptor::startRequestEntranceConfig: the core is not started, nothing asked");
    return false;
  }
  // Set before the call and kept even when it returns false, so the destructor still ends the
  // request in that case.
  m_bStarted = true;
  return m_pAction->StartRequestEntranceConfig(m_pNotify.get());
}

void EntranceConfigAdaptor::cancelRequestEntranceConfig() {
  m_pAction->CancelRequestEntranceConfig();
  m_bStarted = false;
}

void EntranceConfigAdaptor::requestEntranceConfigDone() {
  m_pAction->RequestEntranceConfigDone();
  m_bStarted = false;
}

// ---- the version model ----

UpdateVersionModel UpdateVersionModel::initWithDic(const std::map<std::string, std::string>& dic) {
  // The whole text must be a number: "12" gives 12, while "12a", "+1", an empty text and values
  // too large for long long give 0. from_chars stops at the first non-digit without an error,
  // hence the test that it reached the end.
  auto number = [&](const char* key) -> long long {
    const auto found = dic.find(key);
    if (found == dic.end()) return 0;
    const std::string& text = found->second;
    if (text == "true") return 1;
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
  };
  auto text = [&](const char* key) -> std::optional<std::string> {
    const auto found = dic.find(key);
    if (found == dic.end()) return std::nullopt;
    return found->second;
  };
  UpdateVersionModel model;
  const long long flag = number("flag");
  // The range is tested before narrowing: 4294967297 gives 0, where a bare cast would keep the low
  // 32 bits and give 1.
  model.flag = flag < INT32_MIN || flag > INT32_MAX ? 0 : static_cast<int32_t>(flag);
  model.hasNewVersion = number("hasNewVersion") != 0;
  model.optionalUpdate = number("optionalUpdate") != 0;
  model.msg = text("msg");
  model.version = text("newVersion");
  model.title = text("title");
  model.desc = text("desc");
  model.updateUrl = text("updateUrl");
  return model;
}

}  // namespace zvadaptors
