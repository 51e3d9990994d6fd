/*
 * Starts usage analytics and crash reporting for the shell, and adapts the analytics look-ups to
 * the login window's interfaces. Construction installs the crash handler and then collects reports
 * of earlier runs; the first start with an app key may launch one worker thread that uploads them.
 * That thread uses the agent and the quitting flag of the owning object, so the destructor joins
 * it before they go. The two adapters at the end keep no state and only convert requests and
 * replies.
 */
#include "app/shell/shell_analytics.h"

#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QStringList>

#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "app/shell/crash/crash_handler.h"
#include "app/shell/crash/crash_upload.h"

namespace zvshell {

namespace {
// The client data describes this desktop: the user's first preferred
// language and the primary screen in device pixels ("0x0" without one).
analytics::AgentEnvironment AgentEnv(const std::string& folder) {
  // Fields that cannot be determined keep the defaults of AgentEnvironment: the language when the
  // system lists none, the screen size when there is no application object or no screen.
  analytics::AgentEnvironment env;
  env.data_folder = folder;
  const QStringList languages = QLocale::system().uiLanguages();
  if (!languages.isEmpty()) env.language = languages.first().toStdString();
  if (QGuiApplication::instance() != nullptr) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      // Qt reports the size in logical pixels. A screen of 1920x1080 with a ratio of 1.5 gives
      // 2880x1620 device pixels.
      const QSize size = screen->size() * screen->devicePixelRatio();
      env.screen_width_px = size.width();
      env.screen_height_px = size.height();
    }
  }
  return env;
}
}  // namespace

// agent_ reads the folder from config_, not from the parameter that was just moved from, so
// config_ has to be declared before agent_ in the class.
ShellAnalytics::ShellAnalytics(Config config) : config_(std::move(config)), agent_(AgentEnv(config_.dataFolder)) {
  auto log = [this](const std::string& line) {
    if (config_.log) config_.log(line);
  };
  // A failed installation is only logged; start-up goes on and earlier reports are still handled.
  if (!shellcrash::InstallCrashHandler(config_.dataFolder)) log("the crash handler could not be installed");
  for (const std::string& file : shellcrash::HandlePendingCrashReports(config_.dataFolder)) {
    log("crash report of an earlier run: " + file);
  }
}

ShellAnalytics::~ShellAnalytics() {
  // Raised before the join, because the upload holds a pointer to this flag as its cancel flag and
  // the destructor waits until the worker returns.
  quitting_ = true;
  if (crash_worker_.joinable()) crash_worker_.join();
}

void ShellAnalytics::startWithAppKey(const std::string& app_key, int report_policy, const std::string& server_url,
                                     const std::string& app_version, bool handle_exception) {
  agent_.startWithAppKey(app_key, report_policy, server_url, app_version, handle_exception);
  // A finished thread stays joinable until it is joined, so repeated starts never launch a second
  // upload. If StartCrashUpload gave up early, no thread exists and the next start tries again.
  if (!crash_worker_.joinable()) StartCrashUpload(app_version);
}

void ShellAnalytics::StartCrashUpload(const std::string& version) {
  if (shellcrash::CrashDir(config_.dataFolder).empty()) return;
  shellcrash::CrashUploadConfig c;
  c.documents = config_.dataFolder;
  if (auto base = shellcrash::KTXFtpUpload::smartFtpURLForString(config_.crashFtpServer)) {
    // Trailing slashes are stripped so that the join has exactly one: "host/base//" becomes
    // "host/base/mac/crash/".
    std::string server = *base;
    while (!server.empty() && server.back() == '/') server.pop_back();
    c.ftp_base = server + "/mac/crash/";
  } else {
    if (config_.log) config_.log("crash reports kept: no usable crash-report FTP server");
    return;
  }
  // The config's callbacks are called here, on the caller's thread, and their results are stored
  // in c; the worker does not call them itself.
  c.product_id = config_.productId ? config_.productId() : "";
  c.version = version;
  if (config_.runValues) c.defaults = config_.runValues();
  c.ftp_deadline = std::chrono::minutes(5);
  c.cancel = &quitting_;
  // The worker owns its copy of the upload settings but reaches agent_ through this, which is why
  // the object must not go before the join.
  crash_worker_ = std::thread([this, c = std::move(c)] {
    shellcrash::CrashUploadOutcome out = shellcrash::CrashUpload(c, agent_);
    // Written here, not through the shell's log: this thread may outlive
    // the logger of the conference core.
    if (!out.attempted) return;
    std::fprintf(stderr, "zorvex: crash report upload: %s %s, %s, %zu crash files removed\n",
                 out.uploaded ? "uploaded" : "not uploaded", out.archive_name.c_str(),
                 out.posted ? "posted" : "not posted", out.removed.size());
  });
}

namespace {

class AnalyticsAddressLookup : public zvlogin::ServerAddressLookup {
 public:
  std::vector<zvlogin::ServerResult> obtainServerAddressWithServerUrl(const std::string& serverUrl,
                                                                      const std::string& appKey,
                                                                      const std::string& version,
                                                                      const std::string& productId,
                                                                      const std::string& type) override {
    analytics::LookupResult answer =
        analytics::ServerLookup::obtainServerAddressWithServerUrl(serverUrl, appKey, version, productId, type);
    std::vector<zvlogin::ServerResult> out;
    // Keeps only the url of each address and skips null entries, so a result can end up with an
    // empty address list.
    auto copy = [](const std::vector<std::shared_ptr<analytics::ServerAddresses>>& from) {
      std::vector<zvlogin::ServerAddresses> to;
      for (const auto& a : from)
        if (a) to.push_back(zvlogin::ServerAddresses{a->url});
      return to;
    };
    for (const analytics::ServerResult& r : answer.results) out.push_back(zvlogin::ServerResult{r.type, copy(r.addresses)});
    // A typed look-up answers one entry's addresses: keep them under that type.
    if (!type.empty() && !answer.addresses.empty()) out.push_back(zvlogin::ServerResult{type, copy(answer.addresses)});
    return out;
  }
};

class AnalyticsUpdateQuery : public zvlogin::UpdateInformationQuery {
 public:
  std::map<std::string, std::string> updateInformationWithServerUrl(const std::string& serverUrl,
                                                                    const std::string& appKey,
                                                                    const std::string& curVersion,
                                                                    uint64_t bpartnerId, const std::string& language,
                                                                    const std::string& productId,
                                                                    bool bSendPureJson) override {
    std::map<std::string, std::string> out;
    std::optional<rapidjson::Document> answer = analytics::ServerLookup::updateInformationWithServerUrl(
        serverUrl, appKey, curVersion, bpartnerId, language, productId, bSendPureJson);
    // No answer and an answer that is not a JSON object both give an empty map; the caller cannot
    // tell them apart.
    if (!answer || !answer->IsObject()) return out;
    // Texts as they are, numbers and truth values as their text; anything
    // else (lists, objects, null) is left out.
    // Read through a const document: its member iterators compare without
    // the ambiguity C++20's reversed operators find in the mutable ones.
    const rapidjson::Document& reply = *answer;
    for (const auto& m : reply.GetObject()) {
      // The explicit length keeps names that contain a zero character whole. If a name occurs
      // twice, the later convertible value overwrites the earlier one.
      const std::string key(m.name.GetString(), m.name.GetStringLength());
      const rapidjson::Value& v = m.value;
      if (v.IsString()) {
        out[key] = std::string(v.GetString(), v.GetStringLength());
      } else if (v.IsBool()) {
        out[key] = v.GetBool() ? "1" : "0";
      } else if (v.IsInt64()) {
        // Covers whole numbers up to 9223372036854775807; larger ones fail IsInt64() and fall to
        // the unsigned branch below.
        out[key] = std::to_string(v.GetInt64());
      } else if (v.IsUint64()) {
        out[key] = std::to_string(v.GetUint64());
      } else if (v.IsDouble()) {
        // std::to_string() writes six decimals, so 1.5 arrives as "1.500000".
        out[key] = std::to_string(v.GetDouble());
      }
    }
    return out;
  }
};

}  // namespace

// Each call makes a new adapter, owned by whoever holds the returned pointer.
std::shared_ptr<zvlogin::ServerAddressLookup> MakeServerAddressLookup() {
  return std::make_shared<AnalyticsAddressLookup>();
}

std::shared_ptr<zvlogin::UpdateInformationQuery> MakeUpdateInformationQuery() {
  return std::make_shared<AnalyticsUpdateQuery>();
}

}  // namespace zvshell
