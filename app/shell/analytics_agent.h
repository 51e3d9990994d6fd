// The usage-analytics agent as the shell uses it at launch: the device
// identifier, starting the agent and posting usage events. The agent itself
// is built elsewhere; until it is handed in, NullAnalyticsAgent answers
// nothing and records nothing.
//
// Threads: main thread only.
#pragma once

#include <string>

namespace zvshell {

class AnalyticsAgent {
 public:
  virtual ~AnalyticsAgent() = default;
  virtual std::string getUMSUUID() = 0;
  virtual void startWithAppKey(const std::string& app_key, int report_policy, const std::string& server_url,
                               const std::string& app_version, bool handle_exception) = 0;
  virtual void postEvent(const std::string& event) = 0;
};

class NullAnalyticsAgent : public AnalyticsAgent {
 public:
  std::string getUMSUUID() override { return {}; }
  void startWithAppKey(const std::string&, int, const std::string&, const std::string&, bool) override {}
  void postEvent(const std::string&) override {}
};

}  // namespace zvshell
