/*
 * Runs the application's launch, its login steps and its reaction to links, reaching windows, menu
 * and core through the hooks in env_. Two things can arrive too early and are held back: a link
 * waits in dic_UrlParam_ until the launch has finished, and messages wait in waitingMessages_
 * until the first window is up. Most hooks may be empty, but env_.defaults is used without a test
 * and must be set before launch. The free functions at the end choose how the user defaults are
 * written and make sure a last write is attempted at exit.
 */
#include "app/shell/app_delegate.h"

#include <pthread.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "clientcommon/meetingcore/config/config_writer.h"
#include "platform/user_defaults.h"

namespace zvshell {

AppDelegate::AppDelegate(Env env) : env_(std::move(env)) {}

void AppDelegate::Log(const std::string& line) const {
  if (env_.log) env_.log(line);
}

AnalyticsAgent& AppDelegate::analytics() { return env_.analytics != nullptr ? *env_.analytics : null_analytics_; }

bool AppDelegate::initLocalDir() {
  if (env_.dataFolder.empty()) {
    Log("initLocalDir: no data folder; the launch goes on without one");
    return false;
  }
  std::string folder = env_.dataFolder;
  // Later paths are made by plain concatenation, so "/a" and "/a/" must both end up as "/a/".
  if (folder.back() != '/') folder += '/';
  Log("dataPath:" + folder);
  if (env_.setDataFolder) env_.setDataFolder(folder);
  if (env_.options.resetConfigData) {
    const std::string config = folder + "configData.xml";
    std::error_code error;
    // The error_code form does not throw, so a failed removal cannot stop the launch. A file that
    // was not there gives false with no error and is logged as 0.
    const bool removed = std::filesystem::remove(config, error);
    Log("configData path:" + config);
    Log(std::string("remove configData:") + (removed ? "1" : "0") + (error ? " (" + error.message() + ")" : ""));
  }
  if (env_.options.openConfigDataPath && env_.openPath) env_.openPath(folder);
  return true;
}

void AppDelegate::checkLocalConfig() {
  platform::UserDefaults& defaults = *env_.defaults;
  // Each default is stored only where its key has no value yet, so settings from earlier runs
  // survive.
  auto absent = [&](const char* key) { return defaults.ObjectForKey(key) == nullptr; };
  if (absent("privateNetworkLogin")) defaults.SetInteger("privateNetworkLogin", 0);
  struct Text {
    const char* key;
    const char* value;
  };
  static constexpr Text kTexts[] = {
      {"configRoomSrvAddr", ";"}, {"configLastloginSrvAddr", ";"}, {"configRoomName", ";"},
      {"configRoomID", "0"},      {"configDataState", "0"},        {"configUserRight", "0"},
      {"configLastUserID", ""},   {"configLastUserName", ""},
  };
  for (const Text& text : kTexts) {
    if (absent(text.key)) defaults.SetString(text.key, text.value);
  }
  if (absent("ANALYSIS_HOMEPAGE")) defaults.SetString("ANALYSIS_HOMEPAGE", env_.analysisUrl ? env_.analysisUrl() : "");
  if (!defaults.Synchronize()) Log("checkLocalConfig: the user defaults could not be written");
}

void AppDelegate::applicationDidFinishLaunching() {
  initLocalDir();
  if (env_.initDataContainer && !env_.initDataContainer()) Log("the conference core did not start");
  if (env_.initLanguage) env_.initLanguage();
  if (env_.recoveryUrlLoginType) env_.recoveryUrlLoginType();
  if (env_.syncOemInfo) env_.syncOemInfo();
  if (env_.menu != nullptr) {
    env_.menu->initInstance();
    env_.menu->initAction();
    env_.menu->languageChanged();
    env_.menu->setEnabledMeetingMenu(false);
    env_.menu->setEnabledLayoutMenu(false);
  }
  // From here on handleURLEvent starts the login itself. A link that came earlier only left its
  // flag, which the startLogin at the end of the launch picks up.
  isLaunchFinished_ = true;
  // A settings file that could not be read: the person hears where it was
  // kept, or where it was left untouched, in the language just loaded.
  if (!env_.defaults->SetAsidePath().empty()) {
    tellUser("userDefaults_msg_KeptAside", env_.defaults->SetAsidePath());
  } else if (!env_.defaults->LeftInPlacePath().empty()) {
    tellUser("userDefaults_msg_LeftInPlace", env_.defaults->LeftInPlacePath());
  }
  // Clears the mark an earlier run may have left; startLogin sets it again when a link is waiting.
  env_.defaults->SetBool("openByLink", false);
  checkLocalConfig();
  // The messages wait for the first window, so that they open on top of it
  // rather than under it.
  if (env_.afterFirstWindow) {
    // The callback holds a bare this, so the delegate must outlive the wait for the first window.
    env_.afterFirstWindow([this] {
      tellWaitingMessages();
      startDeviceIdAndAnalytics();
    });
  } else {
    tellWaitingMessages();
    startDeviceIdAndAnalytics();
  }
  startLogin();
}

void AppDelegate::tellWaitingMessages() {
  // Set before the loop, since tellUser would otherwise queue the same messages again. The
  // exchange takes the queue out first, so a message added meanwhile cannot disturb the loop.
  firstWindowShown_ = true;
  for (auto& [key, detail] : std::exchange(waitingMessages_, {})) tellUser(key, detail);
}

void AppDelegate::startDeviceIdAndAnalytics() {
  // Both the first-window callback and a login from a link come here, in either order; the flag
  // lets only the first of them start the agent.
  if (deviceIdAndAnalyticsStarted_) return;
  deviceIdAndAnalyticsStarted_ = true;
  if (env_.setDeviceID) env_.setDeviceID(analytics().getUMSUUID());
  const std::string key = env_.appKey ? env_.appKey() : "";
  // checkLocalConfig fills this key when it is absent, so it has to run before the agent is
  // started.
  const std::string collector = env_.defaults->StringForKey("ANALYSIS_HOMEPAGE");
  Log("appkey = " + key);
  analytics().startWithAppKey(key, 0, collector, env_.productVersion ? env_.productVersion() : "", false);
  analytics().postEvent("launch_Mac");
}

void AppDelegate::handleURLEvent(const std::string& link) {
  std::optional<std::string> text = formatUrlParam(link, env_.urlSchemes);
  // No value means the link could not be decoded, an empty one that nothing followed the scheme.
  // Both are logged and dropped, but only the first is reported to the user.
  if (!text || text->empty()) {
    Log("launch link ignored: " + std::string(text ? "nothing after the scheme" : "it cannot be decoded") +
        " (" + std::to_string(link.size()) + " bytes)");
    // A link the person clicked should not seem to do nothing at all.
    if (!text) tellUser("launchLink_msg_Unreadable");
    return;
  }
  // Only one link is remembered: a second one that arrives before the launch is finished replaces
  // the first one's parameters.
  dic_UrlParam_ = GetOperateWithUrlText(*text);
  // Assigned after the parse, so the type worked out from the link itself replaces an sType given
  // in its text.
  dic_UrlParam_["sType"] = LinkServerType(link);
  env_.defaults->SetInteger("localFeatureVersion", 0);
  env_.defaults->Synchronize();
  isHaveUrlLaunchAction_ = true;
  if (isLaunchFinished_) startLogin();
}

void AppDelegate::tellUser(const std::string& key, const std::string& detail) {
  // Both flags are needed: the settings-file messages come after isLaunchFinished_ is set but
  // before a window exists, and still have to wait.
  if (!isLaunchFinished_ || !firstWindowShown_) {
    waitingMessages_.emplace_back(key, detail);
    return;
  }
  Log("message to the user: " + key);
  if (env_.tellUser) env_.tellUser(key, detail);
}

void AppDelegate::leaveCurrentStep() {
  // Steps 1 to 4 are login, room list, startup and meeting, the numbering
  // applicationShouldHandleReopen uses too, so the two switches must change together. Without the
  // hook the step counts as 0 and no window is asked to quit.
  const int32_t step = env_.getAppStep ? env_.getAppStep() : 0;
  switch (step) {
    case 1:
      if (LoginWindow* w = env_.loginWindow ? env_.loginWindow() : nullptr) w->quitLogin();
      break;
    case 2:
      if (RoomListWindow* w = env_.roomListWindow ? env_.roomListWindow() : nullptr) w->quitSelectRoom();
      break;
    case 3:
      if (StartupWindow* w = env_.startupWindow ? env_.startupWindow() : nullptr) w->quitStartup();
      break;
    case 4:
      if (MeetingWindow* w = env_.meetingWindow ? env_.meetingWindow() : nullptr) {
        w->quitMeetingRoom();
        w->close();
        w->destroyMainFrame();
      }
      break;
    default:
      break;
  }
}

void AppDelegate::startLogin() {
  if (isLaunchFinished_ && isHaveUrlLaunchAction_) {
    // The core sends the device id when it enters the room.
    startDeviceIdAndAnalytics();
    // The window of the current step is told to quit before the login view is opened, so a link
    // clicked during a meeting leaves that meeting first.
    leaveCurrentStep();
    env_.defaults->SetBool("openByLink", true);
    env_.defaults->Synchronize();
    enterIntoLoginView();
    const UrlLoginParam param = MakeUrlLoginParam(dic_UrlParam_);
    if (LoginWindow* w = env_.loginWindow ? env_.loginWindow() : nullptr) w->onLoginWithParam(param);
    // Cleared once the link is used, so the next startLogin without a new link takes the ordinary
    // route below.
    isHaveUrlLaunchAction_ = false;
    return;
  }
  if (env_.startLoginServer) env_.startLoginServer();
}

void AppDelegate::enterIntoLoginView() {
  LoginWindow* w = env_.loginWindow ? env_.loginWindow() : nullptr;
  if (w == nullptr) return;
  w->initAction();
  w->showZVWindow();
}

void AppDelegate::onLanguageChanged() {
  // The string tables switch first, because the menu and windows told afterwards may read their
  // texts from them.
  if (env_.stringsLanguageChanged) env_.stringsLanguageChanged();
  if (env_.menu != nullptr) env_.menu->languageChanged();
  StepWindow* windows[] = {
      env_.loginWindow ? env_.loginWindow() : nullptr,
      env_.roomListWindow ? env_.roomListWindow() : nullptr,
      env_.startupWindow ? env_.startupWindow() : nullptr,
      env_.meetingWindow ? env_.meetingWindow() : nullptr,
  };
  for (StepWindow* w : windows) {
    if (w != nullptr) w->languageChanged();
  }
}

bool AppDelegate::applicationShouldHandleReopen(bool has_visible_windows) {
  // The argument is returned unchanged on every path; the steps below only choose which window to
  // bring forward.
  if (!has_visible_windows) return has_visible_windows;
  StepWindow* w = nullptr;
  switch (env_.getAppStep ? env_.getAppStep() : 0) {
    case 1:
      w = env_.loginWindow ? env_.loginWindow() : nullptr;
      break;
    case 2:
      w = env_.roomListWindow ? env_.roomListWindow() : nullptr;
      break;
    case 3:
      w = env_.startupWindow ? env_.startupWindow() : nullptr;
      break;
    case 4:
      w = env_.meetingWindow ? env_.meetingWindow() : nullptr;
      break;
    default:
      break;
  }
  if (w != nullptr) w->orderFront();
  return has_visible_windows;
}

void AppDelegate::applicationWillTerminate() {
  for (std::string* path : {&crashPath, &zipPath}) {
    if (path->empty()) continue;
    std::error_code ignored;
    // With an error_code a failure does not throw, so trouble with the first path does not keep
    // the second from being tried.
    std::filesystem::remove_all(*path, ignored);
  }
}

void WriteDefaultsInBackground(platform::UserDefaults* defaults, std::chrono::milliseconds coalesce) {
  if (defaults == nullptr) return;
  // The path is set up for background writing before the writer that submits to it is installed;
  // WriteDefaultsAtOnce undoes the two in the opposite order.
  meetingcore::WriteInBackground(defaults->path(), coalesce);
  platform::UserDefaults::Writer writer;
  writer.submit = [](const std::string& path, std::string contents) {
    return meetingcore::SubmitToWriter(path, std::move(contents));
  };
  writer.flush = [](const std::string& path) { return meetingcore::FlushFile(path); };
  defaults->SetWriter(std::move(writer));
}

void WriteDefaultsAtOnce(platform::UserDefaults* defaults) {
  if (defaults == nullptr) return;
  defaults->SetWriter({});  // flushes what the writer holds first
  meetingcore::WriteAtOnce(defaults->path());
}

namespace {

// Shared by WriteDefaultsAtExit, which sets the pointer and thread, and WriteDefaultsBeforeExit,
// which may run on another thread. The defaults are not owned: they must live until exit or be
// replaced by null first. g_exit_written is not reset, so the exit write is tried at most once in
// a process.
std::atomic<platform::UserDefaults*> g_exit_defaults{nullptr};
std::atomic<pthread_t> g_exit_defaults_thread{};
std::atomic<bool> g_exit_written{false};

void WriteDefaultsOnExit(int, void*) { WriteDefaultsBeforeExit(); }

}  // namespace

void WriteDefaultsAtExit(platform::UserDefaults* defaults) {
  static std::atomic<bool> hooked{false};
  // Stored before the pointer, so a thread that sees the new defaults also sees which thread
  // registered them.
  g_exit_defaults_thread = pthread_self();
  g_exit_defaults = defaults;
  // The hook is registered once, and later calls change only the pointer and thread. Passing null
  // leaves it in place but makes it return without writing.
  if (defaults != nullptr && !hooked.exchange(true)) ::on_exit(WriteDefaultsOnExit, nullptr);
}

void WriteDefaultsBeforeExit() {
  platform::UserDefaults* defaults = g_exit_defaults.load();
  // Null is tested first, so a call made while no defaults are registered does not use up the
  // single write.
  if (defaults == nullptr || g_exit_written.exchange(true)) return;
  // The registering thread flushes the object itself. Another thread may be ending the process
  // while the owner is still changing values, so it takes only the path and flushes by file.
  const bool written = pthread_equal(pthread_self(), g_exit_defaults_thread.load())
                           ? defaults->Flush()
                           : meetingcore::FlushFile(defaults->path());
  if (!written) std::fprintf(stderr, "zorvex: the user defaults could not be written at exit\n");
}

}  // namespace zvshell
