// MeetingFrontManager decides, before every login and room start-up,
// whether the client talks to the public cloud service or to a private
// deployment (the login type), and finds the service's published server
// addresses: it asks the core's entrance configuration for the platform
// type and the configuration-center addresses, then looks the addresses up
// at those centers through a ServerAddressLookup.
//
//   front.queryConfigServerAddressesInfo(true, custom, [](int status, bool ok, int code) {
//     // main thread: status 1 ok (addresses found), 1 !ok (none), 2 !ok
//     // (entrance configuration failed or timed out)
//   });
//
// Each query carries a generation. The entrance reply, its failure, the
// 3-s time-out and the end of the lookup are all handled on the main thread;
// the lookup itself (a blocking request) runs on a worker thread of its own
// that only reads copies and posts its result back, where it is dropped
// when a newer query, the time-out or the lookup deadline already ended its
// query. So a late reply never calls a callback twice, never calls a newer
// query's callback, and never writes the manager's state from a worker.
//
// The login type lives in the user defaults ("privateNetworkLogin",
// "beforeUrlLoginType"), so other parts read it any time, and a type changed
// by a launch link is restored afterwards (recoveryUrlLoginType).
//
// Ownership: the manager owns its entrance request; the lookup is shared
// with the workers (a worker whose lookup hangs outlives nothing it does
// not hold). Threads: main thread only, except where said.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/adaptors/update/update_adaptors.h"
#include "app/ui/controls/named_timers.h"
#include "platform/main_run_loop.h"
#include "platform/user_defaults.h"

namespace zvlogin {

// One address published by a configuration center, and one entry of the
// lookup's answer: a type ("ANALYSIS_HOMEPAGE", "ANALYSIS_CHECK_UPDATE", ...)
// with its addresses.
struct ServerAddresses {
  std::string url;
};
struct ServerResult {
  std::string type;
  std::vector<ServerAddresses> addresses;
};

// The analytics agent's address lookup: a signed request to `serverUrl`
// answered with the published entries (empty when the reply holds none or
// the request failed). It blocks; it is called on a worker thread, never
// on the main thread. Any thread.
class ServerAddressLookup {
 public:
  virtual ~ServerAddressLookup() = default;
  virtual std::vector<ServerResult> obtainServerAddressWithServerUrl(const std::string& serverUrl,
                                                                     const std::string& appKey,
                                                                     const std::string& version,
                                                                     const std::string& productId,
                                                                     const std::string& type) = 0;
};

// The core's entrance-configuration request as the manager uses it; the
// program's is made over zvadaptors::EntranceConfigAdaptor.
class EntranceConfigRequest {
 public:
  virtual ~EntranceConfigRequest() = default;
  virtual bool startRequestEntranceConfig() = 0;
  virtual void cancelRequestEntranceConfig() = 0;
  // The answer came: the request's session may close.
  virtual void requestEntranceConfigDone() = 0;
};

// Builds the program's entrance request over the core (`data` null: the
// process's meeting data); null when the core has none.
std::unique_ptr<EntranceConfigRequest> MakeCoreEntranceRequest(zvadaptors::EntranceConfigDelegate* delegate,
                                                               CConfDataContainer* data = nullptr);

class MeetingFrontManager : public zvadaptors::EntranceConfigDelegate {
 public:
  // status, success, code: 1/true/0 addresses found; 1/false/4100 none
  // found; 2/false/4100 entrance configuration failed or timed out.
  using QueryCallback = std::function<void(int status, bool success, int code)>;
  static constexpr int kStatusLookup = 1;
  static constexpr int kStatusEntranceFailed = 2;
  static constexpr int kCodeFailed = 4100;
  static constexpr double kEntranceTimeoutSeconds = 3.0;
  static constexpr const char* kEntranceTimerName = "QueryConfigServerAddressesInfoTimeout";
  static constexpr const char* kLookupTimerName = "QueryServerAddressesLookupTimeout";

  struct Services {
    platform::UserDefaults* defaults = nullptr;
    platform::OneShotTimers* clock = nullptr;  // the main thread's timers
    platform::MainRunLoop::Handle main;        // where workers post their results
    std::shared_ptr<ServerAddressLookup> lookup;
    // Makes the entrance request for the manager (null result: no core).
    std::function<std::unique_ptr<EntranceConfigRequest>(zvadaptors::EntranceConfigDelegate*)> makeEntrance;
    // The application key (mode 0), the product version and product id of
    // the lookup requests.
    std::function<std::string()> appKey;
    std::function<std::string()> productVersion;
    std::function<std::string()> productId;
    // How long the whole lookup may take before its query fails with
    // status 1 (a configuration center that never answers).
    double lookupTimeoutSeconds = 10.0;
  };

  // The process's manager, once installed by the application (null before).
  static MeetingFrontManager* instance();
  static void setInstance(MeetingFrontManager* manager);

  explicit MeetingFrontManager(Services services);
  ~MeetingFrontManager() override;
  MeetingFrontManager(const MeetingFrontManager&) = delete;
  MeetingFrontManager& operator=(const MeetingFrontManager&) = delete;

  void initAction();
  bool isPublicLoginType() const;
  bool isOpenByLink() const;
  void setLoginType(int64_t type);
  void recoveryUrlLoginType();
  int64_t loginType() const { return loginType_; }
  // Unless opened by a launch link: writes the login caches to the user
  // configuration through `save`.
  void saveLoginParamToConfig(const std::function<void()>& save);

  void queryConfigServerAddressesInfo(bool query, bool custom, QueryCallback back);
  // One blocking lookup at a configuration center (worker threads only):
  // the list the lookup answers for its request address.
  static std::vector<ServerResult> obtainServerAddressesWithUrl(ServerAddressLookup& lookup, bool isPublic,
                                                                const std::string& configCenter,
                                                                const std::string& appKey,
                                                                const std::string& version,
                                                                const std::string& productId);
  // The first address of the first entry of type `key`; none without one.
  std::optional<std::string> serverAddressByUrlKey(const std::string& key) const;
  static std::optional<std::string> serverAddressByUrlKey(const std::vector<ServerResult>& results,
                                                          const std::string& key);

  bool isSuccessEntranceConfigRep() const { return isSuccessEntranceConfigRep_; }
  bool isQueryServerAddress() const { return isQueryServerAddress_; }
  bool isCustomServerAddress() const { return isCustomServerAddress_; }
  const std::vector<ServerResult>& serverAddresses() const { return serverAddresses_; }
  const std::string& configUrl() const { return configUrl_; }
  bool hasPendingQuery() const { return static_cast<bool>(pending_); }

  // EntranceConfigDelegate (main thread).
  void OnEntranceConfigRep(const std::string& platformType, const std::string& configCenterAddr) override;
  void OnEntranceConfigFailed(int64_t code) override;

 private:
  struct LookupResult {
    std::vector<ServerResult> addresses;
    std::string configUrl;
  };
  void startLookup(const std::vector<std::string>& centers);
  void lookupDone(uint64_t generation, LookupResult result);
  void finish(int status, bool success, int code);

  Services services_;
  zvcontrols::NamedTimers timers_;
  std::unique_ptr<EntranceConfigRequest> entranceConfigAction_;
  int64_t loginType_ = 0;
  bool isSuccessEntranceConfigRep_ = false;
  bool isQueryServerAddress_ = false;
  bool isCustomServerAddress_ = false;
  std::vector<ServerResult> serverAddresses_;
  std::string configUrl_;
  QueryCallback pending_;
  uint64_t generation_ = 0;
  // Held by posted results: a result arriving after the manager went is
  // dropped.
  std::shared_ptr<MeetingFrontManager*> self_;
};

}  // namespace zvlogin
