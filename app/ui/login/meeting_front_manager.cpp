/*
 * Finds the servers a login should use, in two stages, and keeps the login type in the user
 * defaults. A query stores its callback and starts the entrance request; the reply sets the login
 * type and yields a list of centers, which a background worker then asks for server addresses. The
 * result is posted back to the main loop and ends in finish, which hands the outcome to the
 * callback. One query is open at a time: pending_ holds its callback, generation_ tells its lookup
 * from earlier ones, and a named timer bounds each stage.
 */
#include "app/ui/login/meeting_front_manager.h"

#include <utility>

#include "app/ui/controls/strings/zv_log_adaptor.h"
#include "platform/background_work.h"

namespace zvlogin {

namespace {

MeetingFrontManager* g_instance = nullptr;

constexpr const char* kPrivateNetworkLogin = "privateNetworkLogin";
constexpr const char* kBeforeUrlLoginType = "beforeUrlLoginType";
constexpr const char* kOpenByLink = "openByLink";
constexpr const char* kAnalysisHomepage = "ANALYSIS_HOMEPAGE";

// The program's entrance request: the core's adaptor, which calls the
// manager back on the main thread.
class CoreEntranceRequest : public EntranceConfigRequest {
 public:
  explicit CoreEntranceRequest(std::unique_ptr<zvadaptors::EntranceConfigAdaptor> adaptor)
      : adaptor_(std::move(adaptor)) {}
  bool startRequestEntranceConfig() override { return adaptor_->startRequestEntranceConfig(); }
  void cancelRequestEntranceConfig() override { adaptor_->cancelRequestEntranceConfig(); }
  void requestEntranceConfigDone() override { adaptor_->requestEntranceConfigDone(); }

 private:
  std::unique_ptr<zvadaptors::EntranceConfigAdaptor> adaptor_;
};

// Splits at semicolons and drops empty parts: "a;;b;" gives a and b, while "" or ";" gives an
// empty list, which the entrance reply treats as a failure.
std::vector<std::string> SplitCenters(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find(';', start);
    const std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!part.empty()) parts.push_back(part);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::unique_ptr<EntranceConfigRequest> MakeCoreEntranceRequest(zvadaptors::EntranceConfigDelegate* delegate,
                                                               CConfDataContainer* data) {
  auto adaptor = zvadaptors::EntranceConfigAdaptor::initWithUICallback(delegate, data);
  if (!adaptor) return nullptr;
  return std::make_unique<CoreEntranceRequest>(std::move(adaptor));
}

MeetingFrontManager* MeetingFrontManager::instance() { return g_instance; }
void MeetingFrontManager::setInstance(MeetingFrontManager* manager) { g_instance = manager; }

// The clock and the defaults are dereferenced here, so both must be set. Members are initialised
// in the order the class declares them, so services_ has to be declared before timers_.
MeetingFrontManager::MeetingFrontManager(Services services)
    : services_(std::move(services)),
      timers_(*services_.clock),
      self_(std::make_shared<MeetingFrontManager*>(this)) {
  loginType_ = services_.defaults->BoolForKey(kPrivateNetworkLogin) ? 1 : 0;
  initAction();
}

MeetingFrontManager::~MeetingFrontManager() {
  *self_ = nullptr;
  // A manager registered later stays registered when an older one is destroyed.
  if (g_instance == this) g_instance = nullptr;
}

// The first call makes the entrance request; later calls keep it and only cancel what it is
// running. If making it failed, the next call tries again.
void MeetingFrontManager::initAction() {
  if (entranceConfigAction_) {
    entranceConfigAction_->cancelRequestEntranceConfig();
    return;
  }
  if (services_.makeEntrance) entranceConfigAction_ = services_.makeEntrance(this);
  if (!entranceConfigAction_) zvcontrols::ZVLogAdaptor::Log(QStringLiteral("MeetingFrontManager: no entrance request"));
}

bool MeetingFrontManager::isPublicLoginType() const { return !services_.defaults->BoolForKey(kPrivateNetworkLogin); }

bool MeetingFrontManager::isOpenByLink() const { return services_.defaults->BoolForKey(kOpenByLink); }

// Type 1 is stored as true, any other value as false. The second key follows only while the link
// flag is off, so it still holds the earlier type after a link has changed the first.
void MeetingFrontManager::setLoginType(int64_t type) {
  zvcontrols::ZVLogAdaptor::LogWithFormat("setLoginType:%lld", static_cast<long long>(type));
  loginType_ = type;
  services_.defaults->SetBool(kPrivateNetworkLogin, type == 1);
  if (!isOpenByLink()) services_.defaults->SetBool(kBeforeUrlLoginType, type == 1);
  services_.defaults->Synchronize();
}

// Example: type 0 was set without a link, then a link set 1. The keys now hold false and true, so
// 0 is set again. With nothing stored under the earlier key, the type is left alone.
void MeetingFrontManager::recoveryUrlLoginType() {
  platform::UserDefaults& defaults = *services_.defaults;
  if (!defaults.ObjectForKey(kBeforeUrlLoginType)) return;
  const int64_t before = defaults.BoolForKey(kBeforeUrlLoginType) ? 1 : 0;
  const int64_t now = defaults.BoolForKey(kPrivateNetworkLogin) ? 1 : 0;
  if (before != now) setLoginType(before);
}

// Skips the save while the link flag is on, so a link's values do not replace the stored ones.
void MeetingFrontManager::saveLoginParamToConfig(const std::function<void()>& save) {
  if (!isOpenByLink() && save) save();
}

// Starting a query drops the callback of one still open without calling it. With query false, back
// is called only on failure, since a good reply starts no lookup.
void MeetingFrontManager::queryConfigServerAddressesInfo(bool query, bool custom, QueryCallback back) {
  isCustomServerAddress_ = custom;
  isQueryServerAddress_ = query;
  pending_ = std::move(back);
  // A lookup still running for the previous query carries the old number, and lookupDone discards
  // its result.
  ++generation_;
  configUrl_.clear();
  timers_.Cancel(kLookupTimerName);
  if (entranceConfigAction_) entranceConfigAction_->startRequestEntranceConfig();
  // Also ends the query when there is no entrance request or it gives no answer: the callback then
  // gets the entrance failure.
  timers_.Start(kEntranceTimerName, kEntranceTimeoutSeconds, zvcontrols::NamedTimers::kOnce, [this] {
    if (entranceConfigAction_) entranceConfigAction_->cancelRequestEntranceConfig();
    OnEntranceConfigFailed(0);
  });
}

void MeetingFrontManager::OnEntranceConfigRep(const std::string& platformType, const std::string& configCenterAddr) {
  zvcontrols::ZVLogAdaptor::LogWithFormat("login type = %s, config url = %s", platformType.c_str(),
                                          configCenterAddr.c_str());
  timers_.Cancel(kEntranceTimerName);
  if (!pending_) {
    zvcontrols::ZVLogAdaptor::Log(QStringLiteral("entrance reply with no query waiting: ignored"));
    return;
  }
  if (entranceConfigAction_) entranceConfigAction_->requestEntranceConfigDone();
  const std::vector<std::string> centers = SplitCenters(configCenterAddr);
  if (centers.empty()) {
    isSuccessEntranceConfigRep_ = false;
    setLoginType(isCustomServerAddress_ ? 1 : 0);
    finish(kStatusEntranceFailed, false, kCodeFailed);
    return;
  }
  isSuccessEntranceConfigRep_ = true;
  // Must come before the lookup, which reads the type back from the defaults to pick the address
  // path.
  setLoginType(platformType == "public" ? 0 : 1);
  // Without a lookup the query stays open until the next one replaces it.
  if (isQueryServerAddress_) startLookup(centers);
}

void MeetingFrontManager::OnEntranceConfigFailed(int64_t code) {
  zvcontrols::ZVLogAdaptor::LogWithFormat("OnEntranceConfigFailed %lld", static_cast<long long>(code));
  timers_.Cancel(kEntranceTimerName);
  setLoginType(isCustomServerAddress_ ? 1 : 0);
  if (!pending_) return;
  configUrl_.clear();
  isSuccessEntranceConfigRep_ = false;
  finish(kStatusEntranceFailed, false, kCodeFailed);
}

void MeetingFrontManager::startLookup(const std::vector<std::string>& centers) {
  // Every second center, starting with the first.
  std::vector<std::string> tried;
  // Centers a, b, c, d give a and c.
  for (size_t i = 0; i < centers.size(); i += 2) tried.push_back(centers[i]);
  const uint64_t generation = generation_;
  const bool isPublic = isPublicLoginType();
  const std::string appKey = services_.appKey ? services_.appKey() : std::string();
  const std::string version = services_.productVersion ? services_.productVersion() : std::string();
  const std::string productId = services_.productId ? services_.productId() : std::string();
  std::shared_ptr<ServerAddressLookup> lookup = services_.lookup;
  platform::MainRunLoop::Handle main = services_.main;
  std::weak_ptr<MeetingFrontManager*> weak = self_;
  // One timer covers all the centers together. It does not stop the worker; finish empties
  // pending_, so a result arriving later is ignored.
  timers_.Start(kLookupTimerName, services_.lookupTimeoutSeconds, zvcontrols::NamedTimers::kOnce, [this] {
    zvcontrols::ZVLogAdaptor::Log(QStringLiteral("server address lookup timed out"));
    if (pending_) finish(kStatusLookup, false, kCodeFailed);
  });
  if (!lookup) {
    lookupDone(generation, LookupResult{});
    return;
  }
  // The worker uses values copied on the main thread and stops at the first center that returns
  // addresses. The manager may be destroyed meanwhile, so the posted step reaches it only through
  // the weak pointer, checked on the main loop.
  platform::StartBackgroundWork([=] {
    LookupResult result;
    for (const std::string& center : tried) {
      result.addresses = obtainServerAddressesWithUrl(*lookup, isPublic, center, appKey, version, productId);
      if (!result.addresses.empty()) {
        result.configUrl = center;
        break;
      }
    }
    main.Post([weak, generation, result = std::move(result)]() mutable {
      auto self = weak.lock();
      if (self && *self) (*self)->lookupDone(generation, std::move(result));
    });
  });
}

void MeetingFrontManager::lookupDone(uint64_t generation, LookupResult result) {
  if (generation != generation_ || !pending_) {
    zvcontrols::ZVLogAdaptor::Log(QStringLiteral("server address lookup of an ended query: ignored"));
    return;
  }
  timers_.Cancel(kLookupTimerName);
  // Replaces the previous addresses even when the lookup found none; configUrl_ then stays empty,
  // as the query's start left it.
  serverAddresses_ = std::move(result.addresses);
  if (serverAddresses_.empty()) {
    finish(kStatusLookup, false, kCodeFailed);
    return;
  }
  configUrl_ = result.configUrl;
  if (auto home = serverAddressByUrlKey(kAnalysisHomepage)) {
    services_.defaults->SetString(kAnalysisHomepage, *home);
    services_.defaults->Synchronize();
  }
  finish(kStatusLookup, true, 0);
}

void MeetingFrontManager::finish(int status, bool success, int code) {
  timers_.Cancel(kLookupTimerName);
  // The callback is moved out before it is called, so it may start a new query without having that
  // query's callback cleared here.
  QueryCallback back = std::move(pending_);
  pending_ = nullptr;
  if (back) back(status, success, code);
}

std::vector<ServerResult> MeetingFrontManager::obtainServerAddressesWithUrl(ServerAddressLookup& lookup,
                                                                             bool isPublic,
                                                                             const std::string& configCenter,
                                                                             const std::string& appKey,
                                                                             const std::string& version,
                                                                             const std::string& productId) {
  const std::string url = configCenter + (isPublic ? "/conf/v2/servers/addresses" : "/zvapi/servers/addresses");
  return lookup.obtainServerAddressWithServerUrl(url, appKey, version, productId, "");
}

std::optional<std::string> MeetingFrontManager::serverAddressByUrlKey(const std::string& key) const {
  return serverAddressByUrlKey(serverAddresses_, key);
}

std::optional<std::string> MeetingFrontManager::serverAddressByUrlKey(const std::vector<ServerResult>& results,
                                                                      const std::string& key) {
  // The first result of the wanted type decides: if it has no addresses the answer is empty, even
  // when a later result of that type has some.
  for (const ServerResult& result : results) {
    if (result.type != key) continue;
    if (result.addresses.empty()) return std::nullopt;
    return result.addresses.front().url;
  }
  return std::nullopt;
}

}  // namespace zvlogin
