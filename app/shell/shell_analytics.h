// The usage-analytics agent and the crash reports of the running program.
//
// Made at launch with the data folder: it installs the crash handler at
// once and turns the reports an earlier run left behind into crash files.
// When the shell starts the agent, the crash files not yet sent are
// collected, zipped and uploaded on a worker thread of their own; once the
// FTP server confirmed the archive, the agent posts the crash to the
// collector. Quitting cancels a transfer still running and waits for the
// worker.
//
// Threads: the AnalyticsAgent calls on the main thread.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "app/analytics/ums_agent.h"
#include "app/shell/analytics_agent.h"
#include "app/ui/login/login_services.h"
#include "app/ui/login/meeting_front_manager.h"

namespace zvshell {

class ShellAnalytics : public AnalyticsAgent {
 public:
  struct Config {
    std::string dataFolder;  // must exist and be writable
    // The crash-report FTP server ("host[:port]" or an ftp:// address).
    std::string crashFtpServer;
    std::function<std::string()> productId;
    // The room and login values "Report.xml" describes, read when the
    // upload starts.
    std::function<std::map<std::string, std::string>()> runValues;
    std::function<void(const std::string&)> log;
  };

  explicit ShellAnalytics(Config config);
  ~ShellAnalytics() override;
  ShellAnalytics(const ShellAnalytics&) = delete;
  ShellAnalytics& operator=(const ShellAnalytics&) = delete;

  std::string getUMSUUID() override { return agent_.getUMSUUID(); }
  void startWithAppKey(const std::string& app_key, int report_policy, const std::string& server_url,
                       const std::string& app_version, bool handle_exception) override;
  void postEvent(const std::string& event) override { agent_.postEvent(event); }

  analytics::UMSAgent& agent() { return agent_; }

 private:
  void StartCrashUpload(const std::string& version);

  Config config_;
  analytics::UMSAgent agent_;
  std::atomic<bool> quitting_{false};
  std::thread crash_worker_;
};

// The analytics service's server-address look-up and update information
// for the windows before the meeting: signed JSON posts, each with a 3-s
// deadline, answering empty on any failure. Blocking; worker threads only.
std::shared_ptr<zvlogin::ServerAddressLookup> MakeServerAddressLookup();
std::shared_ptr<zvlogin::UpdateInformationQuery> MakeUpdateInformationQuery();

}  // namespace zvshell
