// The analytics agent: starts with a report policy, records the launch
// event and the client data, sends them or keeps them in their stores, and
// keeps and posts the last crash. Sending runs on the agent's own serial
// worker thread (never the caller's), each request with a total deadline.
//
// Also the signed JSON posts of the address look-up and the update
// information, each with a 3-s deadline; their *Async forms run on a worker
// thread and post the completion to the main run loop.
#pragma once

#include <rapidjson/document.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "baselib/thread_annotations.h"
#include "baselib/wlock.h"
#include "platform/notification_hub.h"
#include "record_store.h"
#include "records.h"
#include "ums_dao.h"

namespace analytics {

struct AgentEnvironment {
  std::string data_folder;     // stores, crash state, device id file
  std::string bundle_id = "org.zorvex.client";
  std::string language = "en";
  std::string userid;
  int screen_width_px = 0, screen_height_px = 0;
};

class UMSAgent {
 public:
  explicit UMSAgent(AgentEnvironment env);
  ~UMSAgent();
  UMSAgent(const UMSAgent&) = delete;
  UMSAgent& operator=(const UMSAgent&) = delete;

  void startWithAppKey(const std::string& appKey, int32_t policy, const std::string& serverUrl,
                       const std::string& appVersion, bool handleException);
  void startWithAppKey(const std::string& appKey, const std::string& serverUrl, const std::string& appVersion,
                       bool handleException) {
    startWithAppKey(appKey, 1, serverUrl, appVersion, handleException);
  }
  void postEvent(const std::string& eventId, const std::string& label = "", int32_t acc = 1);
  std::string getUMSUUID();
  // The same id for an agent of `data_folder`, without an agent (any thread).
  static std::string getUMSUUIDIn(const std::string& data_folder);

  // Crash information.
  void setCustomCrashInfo(const std::string& name, const std::string& reason, const std::string& stack);
  std::optional<std::string> lastCrashLog();
  void setLastCrashDownLink(const std::optional<std::string>& link);
  // Posts the first stored crash on the worker; `done` gets the outcome (on
  // the worker thread). Waits for the archive link at most `link_wait`.
  void postCrashInfoToAnalyze(std::function<void(CommonReturn)> done = {},
                              std::chrono::milliseconds link_wait = std::chrono::seconds(60));

  // Page usage time: tracking starts now; ending it sends the time (policy
  // 0) or keeps it in the "activityLog" store (any other policy). Ending a
  // page that was never started does nothing.
  void startTracPage(const std::string& pageName) EXCLUDES(pages_lock_);
  void endTracPage(const std::string& pageName) EXCLUDES(pages_lock_);

  // The application's activity (the start registers both for the process's
  // notification hub, when it has one). Resigning ends the tracked page's
  // time there and notes the moment; becoming active again starts the same
  // page anew. A page the program ended itself is not tracked any more.
  void resignActive() EXCLUDES(pages_lock_);
  void becomeActive() EXCLUDES(pages_lock_);
  std::optional<std::chrono::system_clock::time_point> sessionStopDate() const EXCLUDES(pages_lock_);

  // The batch upload: every kept event, page time, error record and client
  // data in one request; what was sent leaves the stores only when the
  // collector acknowledged it (flag above 0). Nothing kept: nothing sent,
  // `done` gets flag 0. `done` runs on the worker thread.
  void processAllLogs(std::function<void(CommonReturn)> done = {});

  // Sends the kept events (the list given, oldest first) once each; an event
  // acknowledged with a flag above 0 leaves the "eventArray" store.
  void postOldEventDataInBackGround(std::vector<std::string> events);

  // Blocks until the worker has nothing left to do (tests, shutdown).
  void WaitIdle();

  RecordStore& events() { return events_; }
  RecordStore& clientData() { return client_; }
  RecordStore& errors() { return errors_; }
  RecordStore& activities() { return activity_; }
  int32_t policy() const { return policy_; }

 private:
  void Enqueue(std::function<void()> task);
  void WorkerLoop();
  void ArchiveClientData();
  void EndPage(const std::string& pageName) EXCLUDES(pages_lock_);
  // Sends the events and client data kept by earlier runs (sent while
  // offline, or refused), each once; a record goes from its store only when
  // the collector acknowledged it. Stops at the first request that got no
  // answer: the collector is still out of reach, the rest wait.
  void SendKeptRecords();
  // Sends `events` once each; the acknowledged ones leave the store and
  // the list.
  void SendOldEvents(std::vector<std::string>& events);
  std::string StatePath() const;
  rapidjson::Document LoadState();
  void SaveState(const rapidjson::Document& d);

  AgentEnvironment env_;
  std::string appKey_, serverUrl_, appVersion_;
  int32_t policy_ = 1;
  RecordStore events_, client_, activity_, errors_;

  mutable WBASELIB::WPlainLock pages_lock_;
  std::map<std::string, std::chrono::system_clock::time_point> page_starts_ GUARDED_BY(pages_lock_);
  std::string pageName_ GUARDED_BY(pages_lock_);  // the page being tracked
  std::optional<std::chrono::system_clock::time_point> sessionStopDate_ GUARDED_BY(pages_lock_);
  std::optional<std::chrono::system_clock::time_point> activeSince_ GUARDED_BY(pages_lock_);
  platform::NotificationHub::Token resign_observer_, active_observer_;

  std::mutex state_mutex_;  // guards the crash state file and the link
  std::condition_variable link_cv_;
  std::atomic<bool> stopping_{false};

  std::mutex q_mutex_;
  std::condition_variable q_cv_, idle_cv_;
  std::deque<std::function<void()>> queue_;
  bool busy_ = false, stop_ = false;
  std::thread worker_;
};

// ---- server-address look-up and update information

struct ServerAddresses {
  std::string url;
  rapidjson::Document attrs;  // as it came (an object, or null)
};

struct ServerResult {
  std::string type;
  std::vector<std::shared_ptr<ServerAddresses>> addresses;
};

struct LookupResult {
  bool null_result = false;  // "result" was the JSON null
  std::vector<ServerResult> results;                         // empty type
  std::vector<std::shared_ptr<ServerAddresses>> addresses;   // other types
};

class ServerLookup {
 public:
  static constexpr std::chrono::milliseconds kDeadline{3000};

  // Pretty JSON after `prefix`; the parsed answer, or nothing (no answer, a
  // time-out, not JSON).
  static std::optional<rapidjson::Document> postWithServerUrl(
      const std::string& url, const rapidjson::Value& body,
      const std::vector<std::pair<std::string, std::string>>& headers, const std::string& prefix,
      std::chrono::milliseconds deadline = kDeadline);

  static LookupResult obtainServerAddressWithServerUrl(const std::string& url, const std::string& appKey,
                                                       const std::string& version, const std::string& productId,
                                                       const std::optional<std::string>& type);
  static std::optional<rapidjson::Document> updateInformationWithServerUrl(
      const std::string& url, const std::string& appKey, const std::string& curVersion, uint64_t bpartnerId,
      const std::optional<std::string>& language, const std::string& productId, bool bSendPureJson);

  // Run on a worker thread; `done` runs on the main run loop (at once on
  // the worker when the process has none).
  static void obtainServerAddressAsync(std::string url, std::string appKey, std::string version,
                                       std::string productId, std::optional<std::string> type,
                                       std::function<void(LookupResult)> done);
  static void updateInformationAsync(std::string url, std::string appKey, std::string curVersion,
                                     uint64_t bpartnerId, std::optional<std::string> language,
                                     std::string productId, bool bSendPureJson,
                                     std::function<void(std::optional<rapidjson::Document>)> done);
};

// Network features: "result" as a list of {"code", "value"} objects
// becomes code -> value text; nothing usable gives an empty map and false.
bool ParseNetworkFeatures(const rapidjson::Value& answer, std::vector<std::pair<std::string, std::string>>* out);

}  // namespace analytics
