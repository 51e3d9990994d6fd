// AppDelegate: starts and stops the client. At launch it prepares the data
// folder, has the conference core started, loads the language, sets up the
// main menu, seeds the user defaults the windows read and opens the login
// window, the ordinary way through the core's none state or pre-filled from
// a launch link; once the first window has painted (or a link logs in), it
// gives the core the device id and starts the analytics agent. While running it takes launch
// links (handed over by a second start of the program), re-texts the
// windows on a language change and brings the current step's window to the
// front when the program is started again.
//
//   AppDelegate::Env env;  // what it works with; see Env
//   AppDelegate app(std::move(env));
//   app.handleURLEvent(link);          // a link given on the command line
//   app.applicationDidFinishLaunching();
//   ...                                // links from later starts
//   app.applicationWillTerminate();
//
// The delegate owns nothing it is given: windows, menu, analytics agent and
// user defaults are borrowed and must outlive it.
//
// Threads: main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/analytics_agent.h"
#include "app/shell/launch_link.h"
#include "app/shell/shell_windows.h"

namespace platform {
class UserDefaults;
}

namespace zvshell {

// What the launch asks of the main menu.
class LaunchMenu {
 public:
  virtual ~LaunchMenu() = default;
  virtual void initInstance() = 0;
  virtual void initAction() = 0;
  virtual void languageChanged() = 0;
  virtual void setEnabledMeetingMenu(bool enabled) = 0;
  virtual void setEnabledLayoutMenu(bool enabled) = 0;
};

// The command-line options the launch reads; other arguments are the
// caller's.
struct LaunchOptions {
  bool openConfigDataPath = false;  // "-openConfigDataPath"
  bool resetConfigData = false;     // "-resetConfigData"
};

class AppDelegate {
 public:
  struct Env {
    platform::UserDefaults* defaults = nullptr;  // required
    LaunchOptions options;
    // The data folder; "" when there is none (the launch goes on without).
    std::string dataFolder;
    // The launch-link prefixes, "zorvex://" for the declared scheme.
    std::vector<std::string> urlSchemes;
    // Core steps; an empty function is skipped.
    std::function<void(const std::string&)> setDataFolder;
    std::function<bool()> initDataContainer;
    std::function<bool()> initLanguage;
    std::function<void()> recoveryUrlLoginType;
    std::function<void(const std::string&)> setDeviceID;
    std::function<void()> syncOemInfo;
    std::function<void()> startLoginServer;  // the core calls enterIntoLoginView later
    std::function<int32_t()> getAppStep;
    std::function<void(const std::string&)> openPath;  // the desktop's file opener
    std::function<std::string()> appKey;
    std::function<std::string()> productVersion;
    std::function<std::string()> analysisUrl;
    std::function<void(const std::string&)> log;
    // Runs a task once the first window has painted; null: at once. The
    // device id (which opens the keyring) and the analytics agent (which
    // opens the HTTP client) wait for it, so that a start does not load
    // them; a link login takes them at once, before it logs in.
    std::function<void(std::function<void()>)> afterFirstWindow;
    // Windows (null when not made yet; the meeting window only exists in a
    // meeting).
    LaunchMenu* menu = nullptr;
    AnalyticsAgent* analytics = nullptr;  // null: answers nothing
    std::function<LoginWindow*()> loginWindow;
    std::function<RoomListWindow*()> roomListWindow;
    std::function<StartupWindow*()> startupWindow;
    std::function<MeetingWindow*()> meetingWindow;
    std::function<void()> stringsLanguageChanged;
    // Shows the person a message: the string table's text of `key`, with
    // `detail` (plain text) for its "%1". Messages that arise while the
    // launch runs wait for its end and its first window, so they come in
    // the chosen language and on top of that window.
    std::function<void(const std::string& key, const std::string& detail)> tellUser;
  };

  explicit AppDelegate(Env env);
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  // The launch sequence.
  void applicationDidFinishLaunching();
  // A launch link: parsed now, acted on at once when the launch has
  // finished, else at its end. Ignored (with a log line) when it holds
  // nothing after the scheme; one that cannot be decoded is ignored too,
  // and the person is told that the link could not be read.
  void handleURLEvent(const std::string& link);
  void startLogin();
  // The none state's call back after StartLoginServer.
  void enterIntoLoginView();
  void onLanguageChanged();
  // The program was started again while this one runs: the current step's
  // window comes to the front when `has_visible_windows`. Returns the flag.
  bool applicationShouldHandleReopen(bool has_visible_windows);
  // Removes this launch's crash files (errors ignored).
  void applicationWillTerminate();

  bool initLocalDir();
  void checkLocalConfig();

  bool isLaunchFinished() const { return isLaunchFinished_; }
  bool isHaveUrlLaunchAction() const { return isHaveUrlLaunchAction_; }
  const UrlParamMap& dic_UrlParam() const { return dic_UrlParam_; }
  std::string zipPath;
  std::string crashPath;

 private:
  void Log(const std::string& line) const;
  void leaveCurrentStep();
  AnalyticsAgent& analytics();
  // The device id into the core, then the analytics agent; once.
  void startDeviceIdAndAnalytics();
  // Env::tellUser now, or once the launch has ended and its first window
  // is on the screen.
  void tellUser(const std::string& key, const std::string& detail = "");
  void tellWaitingMessages();

  Env env_;
  NullAnalyticsAgent null_analytics_;
  bool isLaunchFinished_ = false;
  bool firstWindowShown_ = false;  // messages wait for it
  bool isHaveUrlLaunchAction_ = false;
  bool deviceIdAndAnalyticsStarted_ = false;
  UrlParamMap dic_UrlParam_;
  std::vector<std::pair<std::string, std::string>> waitingMessages_;
};

// The user defaults' file written by a thread of its own, so that no save
// of a setting waits for the disk on the main thread. Changes within
// `coalesce` of the first make one write of the last version: a launch
// link's login, which follows the launch at once, normally joins the
// launch's write; a login a person types seconds later is a write of its
// own (the launch's defaults do not wait in memory for it; either write
// runs on the writer's thread). WriteDefaultsAtOnce
// writes what is pending, ends the thread, and has later saves written
// before they return.
void WriteDefaultsInBackground(platform::UserDefaults* defaults, std::chrono::milliseconds coalesce);
void WriteDefaultsAtOnce(platform::UserDefaults* defaults);

// A process may end through exit() before its own orderly end (Qt calls it
// when the connection to the display breaks); the writer's thread then dies
// with what it still holds. WriteDefaultsAtExit(defaults) has such an exit
// write `defaults` first and wait until the file is on disk (null: no
// longer). WriteDefaultsBeforeExit does that now, once per process; an
// exit hook that ends the process at once (the meeting modules') calls it
// first. On the thread that called WriteDefaultsAtExit (the store's), the
// store's unsaved changes are handed over too; on any other thread only
// what was handed over is written, as the store is not that thread's.
void WriteDefaultsAtExit(platform::UserDefaults* defaults);
void WriteDefaultsBeforeExit();

}  // namespace zvshell
