#include "app/shell/shell_app.h"

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/adaptors/config/conf_config_adaptor.h"
#include "app/adaptors/container/conf_data_container_adaptor.h"
#include "app/adaptors/meeting/meeting_room_state_adaptor.h"
#include "app/adaptors/state/state_adaptors.h"
#include "app/analytics/late_libraries.h"
#include "app/shell/app_delegate.h"
#include "app/shell/command_line.h"
#include "app/shell/display_place.h"
#include "app/shell/edit_keys.h"
#include "app/shell/analytics_feature_model.h"
#include "app/shell/feature_switches.h"
#include "app/shell/instance_hand_over.h"
#include "app/shell/main_menu_controller.h"
#include "app/shell/mapped_libraries.h"
#include "app/shell/media_authorization.h"
#include "app/shell/meeting_modules.h"
#include "app/shell/meeting_window_link.h"
#include "app/shell/login_window_link.h"
#include "app/shell/shell_analytics.h"
#include "app/shell/single_instance.h"
#include "app/shell/startup_stop.h"
#include "app/shell/user_message.h"
#include "app/shell/widget_dump.h"
#include "app/ui/controls/alert.h"
#include "app/ui/controls/focus_frame_style.h"
#include "app/ui/controls/window_placement.h"
#include "app/ui/controls/strings/global_methods.h"
#include "app/ui/controls/strings/shell_values.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/controls/strings/zv_log_adaptor.h"
#include "app/ui/login/login_window.h"
#include "app/ui/login/login_windows.h"
#include "app/ui/login/select_room_window.h"
#include "app/ui/login/startup_room_window.h"
#include "app/ui/login/meeting_front_manager.h"
#include "app/ui/meeting/frame/main_frame_ctrl.h"
#include "clientcommon/meetingcore/container/conf_data_container.h"
#include "platform/background_work.h"
#include "platform/main_run_loop.h"
#include "platform/notification_hub.h"
#include "platform/paths.h"
#include "platform/ui/qt_timers.h"
#include "platform/ui/ui_application.h"
#include "platform/user_defaults.h"

namespace zvshell {

using zvcontrols::GlobalMethods;
using zvcontrols::ZVCommonString;
using zvcontrols::ZVLogAdaptor;

namespace {

constexpr const char* kHelp =
    "\n"
    "The zorvex meeting client. It opens the login window, or joins a meeting from a link\n"
    "(zorvex://roomID(1001)nickName(Ann)...). One client runs per user: a second start hands its\n"
    "link to the running one and exits. Data folder: $ZORVEX_DATA_DIR, else $XDG_DATA_HOME/zorvex\n"
    "or ~/.local/share/zorvex. SIGINT or SIGTERM stops it.\n"
    "\n"
    "Options:\n"
    "  -resetConfigData     start from the default configuration (removes configData.xml)\n"
    "  -openConfigDataPath  open the data folder in the file manager\n"
    "  --once               launch and stop at once (exit 0)\n"
    "  --version            print the version and exit\n"
    "  --help               print this help and exit\n"
    "\n"
    "Examples:\n"
    "  zorvex\n"
    "  zorvex 'zorvex://roomID(1001)nickName(Ann)svrAddress(meet.example.org)'\n";

// How long a second start waits for the running one to take its link.
constexpr int kHandOverMs = kInstanceHandOverMs;
// The user defaults' writer waits this long after a first change for more.
constexpr int kDefaultsCoalesceMs = 500;
// Tests: another wait, in ms (a long one keeps changes in memory until the
// program writes them at its end).
constexpr const char* kDefaultsWindowVariable = "ZORVEX_TEST_DEFAULTS_WINDOW_MS";

void Log(const std::string& line) { ZVLogAdaptor::Log(QString::fromStdString(line)); }

void OpenWithDesktop(const std::string& target) {
  if (!QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(target)})) {
    Log("cannot start xdg-open for " + target);
  }
}

// The core's none state calls back here after StartLoginServer.
class NoneStateBridge : public zvadaptors::NoneStateDelegate {
 public:
  explicit NoneStateBridge(AppDelegate** app) : app_(app) {}
  void enterIntoLoginView() override {
    if (*app_ != nullptr) (*app_)->enterIntoLoginView();
  }

 private:
  AppDelegate** app_;
};

// Waits until the X server has handled every request this process sent
// before: a round trip on the connection the windows' pictures go through.
// Nothing to wait for without an X display (Qt's offscreen platform).
void RoundTripToDisplay() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
  if (connection == nullptr) return;
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// Prints once when the watched window's first picture is on the screen,
// then runs the work that waits for it (see AppDelegate::Env::afterFirstWindow):
// from the event loop, after the paint, so the window is on the screen
// first. When no window paints in time (a start with no window to show),
// it runs all the same.
//
// On the screen means: the window's first paint event was delivered, the
// paint's backing store flushed (the same pass of the repaint, before the
// event loop runs again), and the X server has answered a round trip sent
// after it, so the picture is in the server's frame buffer.
class FirstPaintProbe : public QObject {
 public:
  static constexpr const char* kFirstPaintLibrariesVariable = "ZORVEX_TEST_FIRST_PAINT_LIBRARIES";

  explicit FirstPaintProbe(const QElapsedTimer* clock) : clock_(clock) {}

  void AfterFirstPaint(std::function<void()> task) {
    waiting_.push_back(std::move(task));
    if (ran_) {
      QTimer::singleShot(0, this, [this] { RunWaiting(); });
    } else if (!watching_) {
      watching_ = true;
      QTimer::singleShot(kNoPaintCheckMs, this, [this] { CheckForAWindow(); });
    }
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (!done_ && event->type() == QEvent::Paint) {
      done_ = true;
      QTimer::singleShot(0, this, [this] {
        RoundTripToDisplay();
        const long long ms = clock_->elapsed();
        const std::set<std::string> libraries = MappedLibraries();
        // Tests: which libraries the start loaded, as at this moment;
        // written before the line, which tells them it is there.
        if (const char* file = std::getenv(kFirstPaintLibrariesVariable); file != nullptr && *file != '\0') {
          std::ofstream out(file, std::ios::trunc);
          for (const std::string& library : libraries) out << library << '\n';
        }
        std::printf("zorvex: first window painted after %lld ms; %zu shared libraries mapped\n", ms,
                    libraries.size());
        std::fflush(stdout);
        RunWaiting();
      });
    }
    return false;
  }

 private:
  static constexpr int kNoPaintCheckMs = 3000;

  static constexpr int kMostChecks = 10;

  // A window on its way is waited for, however slow the start (up to ten
  // checks); with none shown, nothing will paint.
  void CheckForAWindow() {
    if (ran_ || done_) return;
    if (++checks_ >= kMostChecks) {
      RunWaiting();
      return;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isWindow() && w->isVisible()) {
        QTimer::singleShot(kNoPaintCheckMs, this, [this] { CheckForAWindow(); });
        return;
      }
    }
    RunWaiting();
  }

  void RunWaiting() {
    ran_ = true;
    std::vector<std::function<void()>> tasks;
    tasks.swap(waiting_);
    for (auto& task : tasks) task();
  }

  const QElapsedTimer* clock_;
  bool done_ = false;
  bool ran_ = false;
  bool watching_ = false;
  int checks_ = 0;
  std::vector<std::function<void()>> waiting_;
};

// Times each entry into a meeting: from the core's room login succeeding
// (as the start-up window hears of it, on the main thread) to the meeting
// window's first picture on the screen, in the sense FirstPaintProbe
// gives it; prints one line per entry. While an entry is timed, it watches
// every widget's paint events for those of the meeting window.
class MeetingPaintProbe : public QObject {
 public:
  ~MeetingPaintProbe() override { Unwatch(); }

  // The room login succeeded: the clock starts, and the meeting window
  // made next is timed.
  void LoginSucceeded() {
    clock_.start();
    ++entry_;
    window_ = nullptr;
    Unwatch();
  }
  // A meeting window was made (before it shows).
  void WindowMade(QWidget* window) {
    if (!clock_.isValid() || timed_ == entry_) return;
    window_ = window;
    if (!watching_) {
      qApp->installEventFilter(this);
      watching_ = true;
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || !watched->isWidgetType() || window_.isNull()) return false;
    if (static_cast<QWidget*>(watched)->window() != window_) return false;
    timed_ = entry_;
    window_ = nullptr;
    Unwatch();
    // After the paint's flush; a later login (not before this runs in
    // practice) makes the figure meaningless, so it is left out.
    QTimer::singleShot(0, this, [this, entry = entry_] {
      RoundTripToDisplay();
      if (entry != entry_) return;
      std::printf("zorvex: meeting window painted %lld ms after the room login succeeded\n",
                  static_cast<long long>(clock_.elapsed()));
      std::fflush(stdout);
    });
    return false;
  }

 private:
  void Unwatch() {
    if (!watching_) return;
    qApp->removeEventFilter(this);
    watching_ = false;
  }

  QElapsedTimer clock_;
  uint64_t entry_ = 0;  // room logins so far
  uint64_t timed_ = 0;  // the last one whose window painted
  QPointer<QWidget> window_;
  bool watching_ = false;
};

// Tests: with ZORVEX_TEST_HOLD_END=FILE the orderly end first waits until
// it can read a byte of FILE (a named pipe nobody writes holds it), as an
// end held up by a hanging file system or a service that does not answer.
void HoldTheEndForTests() {
  const char* path = std::getenv("ZORVEX_TEST_HOLD_END");
  if (path == nullptr || *path == '\0') return;
  std::ifstream hold(path, std::ios::binary);
  hold.get();
}

bool AnyWindowVisible() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isWindow() && w->isVisible()) return true;
  }
  return false;
}

std::string AnalysisUrl() {
  return GlobalMethods::isTestApp() ? "http://analytics-test.zorvex.invalid" : "http://analytics.zorvex.invalid";
}

// A link login may switch the login type for its meeting, and only leaving
// that meeting switches it back: a run ended by Quit or a signal left the
// link's type to every later ordinary start. The launch restores the type
// chosen before the link (nothing happens when no link changed it).
std::function<void()> RecoverLoginTypeOfBeforeALink(zvlogin::MeetingFrontManager* front) {
  return [front] {
    if (front != nullptr) front->recoveryUrlLoginType();
  };
}

}  // namespace

void InstallMicrophoneCheck(bool install) {
  if (!install) {
    zvadaptors::MeetingRoomStateAdaptor::setAudioAuthorizationCheck(nullptr);
    return;
  }
  // Asked at the moment of opening, so a manager installed or replaced
  // later is the one that answers; without one there is nothing to warn.
  zvadaptors::MeetingRoomStateAdaptor::setAudioAuthorizationCheck([] {
    if (ZVMediaAuthorizationManager* manager = ZVMediaAuthorizationManager::instance()) {
      manager->audioAuthorizationCheck();
    }
  });
}

int RunShell(int argc, char** argv) {
  QElapsedTimer since_start;
  since_start.start();
  {
    std::vector<std::string> args(argv + 1, argv + argc);
    const ShellCommandLine early = ParseShellCommandLine(args);
    if (early.help) {
      std::printf("%s%s", kShellUsage, kHelp);
      return 0;
    }
    if (early.version) {
      std::printf("zorvex %s\n", kShellVersion);
      return 0;
    }
  }

  // A later start hands its link to the running instance and ends: first
  // thing, before anything only the instance needs (the crypto library,
  // the stop-signal thread, Qt), so a clicked link costs little more than
  // loading the program.
  std::vector<std::string> raw_args(argv + 1, argv + argc);
  const ShellCommandLine raw_line = ParseShellCommandLine(raw_args);
  SingleInstance instance(SingleInstance::DefaultFolder());
  bool single_instance = false;
  if (!raw_line.once) {
    std::string error;
    const InstanceMessage message =
        raw_line.link.empty() ? InstanceMessage::Reopen() : InstanceMessage::Link(raw_line.link);
    switch (instance.Begin(message, kHandOverMs, &error)) {
      case SingleInstance::Role::kForwarded:
        std::printf("zorvex: handed %s to the running instance\n", raw_line.link.empty() ? "the start" : "the link");
        return 0;
      case SingleInstance::Role::kNotTaken:
        // A program runs, or is starting, for this person: a second one
        // beside it would only compete for the same files and devices.
        std::fprintf(stderr, "zorvex: %s; not starting a second program beside the running one\n", error.c_str());
        return 1;
      case SingleInstance::Role::kFailed:
        std::fprintf(stderr, "zorvex: %s; running without the single-instance check\n", error.c_str());
        break;
      case SingleInstance::Role::kPrimary:
        single_instance = true;
        break;
    }
  }

  analytics::KeepCryptoThroughExit();

  // A peer that closes a connection must not kill the process; SIGINT and
  // SIGTERM are taken through a signalfd on the main loop. Blocked before
  // any thread starts, so every thread inherits the mask.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  if (pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr) != 0) std::printf("block sigpipe error\n");
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Tests that drive the program from outside ask for its widgets' dump.
  const char* dump_path = std::getenv(kWidgetDumpVariable);
  const bool dump_on_signal = dump_path != nullptr && *dump_path != '\0';
  if (dump_on_signal) sigaddset(&stop_signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // Until the main loop reads the stop signals, a thread of its own does:
  // a start held up by slow work still ends on SIGTERM.
  sigset_t start_stops;
  sigemptyset(&start_stops);
  sigaddset(&start_stops, SIGINT);
  sigaddset(&start_stops, SIGTERM);
  StartupStopWatch startup_stop(start_stops, WriteDefaultsBeforeExit);

  if (!platform::ui::UiApplication::HasDisplay()) {
    std::fprintf(stderr, "zorvex: no display; running with Qt's offscreen platform (no visible windows)\n");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  platform::MainRunLoop loop;
  loop.MakeMain();
  platform::ui::UiApplication ui(argc, argv, loop);
  if (!ui.Ok()) {
    std::fprintf(stderr, "zorvex: the user interface cannot start\n");
    return 1;
  }
  zvcontrols::InstallFocusFrameStyle();
  // A second program on the display opens its windows beside the first's.
  zvcontrols::WindowPlacementOffset() = QPoint(32, 32) * ClaimDisplayPlace();
  QApplication::setApplicationName(QStringLiteral("zorvex"));
  QApplication::setDesktopFileName(QStringLiteral("zorvex"));

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);  // Qt removed its own
  const ShellCommandLine line = ParseShellCommandLine(args);
  if (single_instance) {
    std::string error;
    if (!instance.Listen(&error)) std::fprintf(stderr, "zorvex: %s; later starts will not reach this one\n", error.c_str());
  }
  for (const std::string& ignored : line.ignored) {
    std::fprintf(stderr, "zorvex: ignoring %s \"%s\"\n", ignored.rfind("-", 0) == 0 ? "unknown option" : "argument",
                 ignored.c_str());
  }

  platform::NotificationHub hub(loop.GetHandle());
  hub.MakeDefault();

  std::string data_folder = platform::DataFolder();
  if (!platform::EnsureFolder(data_folder) || ::access(data_folder.c_str(), W_OK) != 0) {
    std::fprintf(stderr, "zorvex: cannot use the data folder %s; the core starts without it\n", data_folder.c_str());
    data_folder.clear();
  }
  platform::UserDefaults& defaults = platform::UserDefaults::Standard();
  // Saves of the user defaults go to a writer thread. The window is wide
  // enough that a launch link's login normally joins the launch's write,
  // and short enough that little waits in memory. An exit that skips the
  // orderly end below (a lost display) writes what waits first.
  int defaults_window_ms = kDefaultsCoalesceMs;
  if (const char* window = std::getenv(kDefaultsWindowVariable); window != nullptr && *window != '\0') {
    defaults_window_ms = std::max(0, std::atoi(window));
  }
  WriteDefaultsInBackground(&defaults, std::chrono::milliseconds(defaults_window_ms));
  WriteDefaultsAtExit(&defaults);

  // The meeting's component modules come in when the core first asks for
  // one of them; registered before the core starts its framework.
  RegisterMeetingModules("", Log, WriteDefaultsBeforeExit);

  zvadaptors::ConfDataContainerAdaptor* data = zvadaptors::ConfDataContainerAdaptor::getInstance();
  data->str_resourceDirPath = platform::ResourceFolder();

  zvcontrols::ShellValues values;
  values.appLanguageCode = [data] { return data->str_appLanCodeString; };
  values.readClientConfig = [data] {
    zvmodels::ClientConfigObj config;
    if (auto adaptor = data->config()) adaptor->ReadClientConfig(&config);
    return config;
  };
  values.isPublicLoginType = [&defaults] { return !defaults.BoolForKey("privateNetworkLogin"); };
  zvcontrols::SetShellValues(values);
  ZVCommonString::instance().followLanguageChanges(hub);

  ZVMainMenuController::Sources menu_sources;
  menu_sources.getRoomConfig = [data](zvmodels::RoomConfigObj* room) { return data->getRoomConfig(room); };
  menu_sources.isPublicLoginType = values.isPublicLoginType;
  menu_sources.readClientConfig = values.readClientConfig;
  menu_sources.readOemInfo = [] {
    zvmodels::tagOEMInfoObj oem;
    ZVCommonString::readOemInfo(&oem);
    return oem;
  };
  menu_sources.productType = [] {
    zvframe::DVNZVWndMainFrameCtrl* frame = zvframe::DVNZVWndMainFrameCtrl::instance();
    return frame ? frame->productType() : 0;
  };
  menu_sources.openPath = OpenWithDesktop;
  menu_sources.openUrl = OpenWithDesktop;
  menu_sources.resourceFolder = platform::ResourceFolder();
  ZVMainMenuController menu(std::move(menu_sources));

  FirstPaintProbe first_paint(&since_start);
  MeetingPaintProbe meeting_paint;

  AppDelegate* app_ptr = nullptr;
  NoneStateBridge none_bridge(&app_ptr);

  // The meeting window, opened when a meeting has started up.
  FrameMainMenu frame_menu(&menu);
  platform::ui::QtTimers meeting_timers;
  zvframe::MeetingWindowEnv meeting_env;
  meeting_env.panels.data = data;
  meeting_env.panels.timers = &meeting_timers;
  meeting_env.panels.mainLoop = loop.GetHandle();
  auto permission = [](auto check) {
    return [check] {
      ZVMediaAuthorizationManager* manager = ZVMediaAuthorizationManager::instance();
      return manager == nullptr || (manager->*check)();
    };
  };
  meeting_env.panels.audioAuthorizationCheck = permission(&ZVMediaAuthorizationManager::audioAuthorizationCheck);
  meeting_env.panels.videoAuthorizationCheck = permission(&ZVMediaAuthorizationManager::videoAuthorizationCheck);
  meeting_env.mainMenu = &frame_menu;
  zvframe::FrameServices& frame_services = meeting_env.services;
  frame_services.audioAuthorizationCheck = meeting_env.panels.audioAuthorizationCheck;
  frame_services.videoAuthorizationCheck = meeting_env.panels.videoAuthorizationCheck;
  frame_services.screenRecordAuthorizationCheck = [](int purpose) {
    ZVMediaAuthorizationManager* manager = ZVMediaAuthorizationManager::instance();
    return manager == nullptr || manager->screenRecordAuthorizationCheck(purpose);
  };
  frame_services.isPublicLogin = values.isPublicLoginType;
  frame_services.setRunInfo = [&defaults](const std::string& key, const std::string& value) {
    defaults.SetString(key, value);
  };
  frame_services.openFolder = [](const std::string& folder) { zvframe::OpenFolderWithDesktop(folder); };
  frame_services.post = [handle = loop.GetHandle()](std::function<void()> work) { handle.Post(std::move(work)); };
  frame_services.userRightChanged = [&hub](bool gotDataRight) {
    hub.Post("userRightChangeNotification", platform::NoticeInfo{{"object", gotDataRight}});
  };
  frame_services.log = Log;
  std::unique_ptr<zvadaptors::NoneStateAdaptor> none_adaptor;

  AppDelegate::Env env;
  env.defaults = &defaults;
  env.options = line.launch;
  env.dataFolder = data_folder;
  env.urlSchemes = {std::string(kLinkScheme) + "://", std::string(kLauncherScheme) + "://"};
  env.setDataFolder = [data](const std::string& folder) { data->str_localDirPath = folder; };
  env.initDataContainer = [data] { return data->initDataContainer(); };
  env.initLanguage = [data] {
    zvmodels::SysParamObj sys;
    if (auto config = data->config()) config->ReadSysParam(&sys);
    ZVCommonString& strings = ZVCommonString::instance();
    std::string code;
    if (sys.wLanguage != 0) {
      auto it = strings.languageDictionary().find(sys.wLanguage);
      if (it != strings.languageDictionary().end()) code = it->second.lanCodeString;
    }
    data->str_appLanCodeString = code.empty() ? strings.getDefaultLanguage() : code;
    strings.languageChanged();
    return true;
  };
  env.setDeviceID = [data](const std::string& id) {
    if (auto config = data->config()) config->SetDeviceID(id);
  };
  env.syncOemInfo = [data] {
    zvmodels::tagOEMInfoObj oem;
    ZVCommonString::readOemInfo(&oem);
    if (auto config = data->config(); config && !config->IsEqualOEMInfo(&oem)) config->WriteOEMInfoParam(&oem);
  };
  env.startLoginServer = [&none_adaptor, &none_bridge, data, &app_ptr] {
    if (data->isStarted()) {
      if (!none_adaptor) none_adaptor = zvadaptors::NoneStateAdaptor::initWithUICallback(&none_bridge, data->container());
      if (none_adaptor) {
        none_adaptor->StartLoginServer();
        return;
      }
    }
    // Without the core the login window still opens, so the person sees
    // the client and its menu rather than nothing.
    Log("startLogin: the conference core is not running; opening the login window directly");
    if (app_ptr != nullptr) app_ptr->enterIntoLoginView();
  };
  env.getAppStep = [data] { return data->isStarted() ? data->getAppStep() : 0; };
  env.openPath = OpenWithDesktop;
  env.appKey = [] { return GlobalMethods::appKey(true).toStdString(); };
  env.productVersion = [] { return GlobalMethods::productVersion().toStdString(); };
  env.analysisUrl = AnalysisUrl;
  env.log = Log;
  env.tellUser = [](const std::string& key, const std::string& detail) { ShowUserMessage(key, detail); };
  env.afterFirstWindow = [&first_paint](std::function<void()> task) { first_paint.AfterFirstPaint(std::move(task)); };
  env.menu = &menu;
  // The windows before the meeting: the entrance manager, then the login
  // window, the room list and the start-up window over the core.
  platform::ui::QtTimers login_timers;
  zvlogin::MeetingFrontManager::Services front_services;
  front_services.defaults = &defaults;
  front_services.clock = &login_timers;
  front_services.main = loop.GetHandle();
  front_services.makeEntrance = [data](zvadaptors::EntranceConfigDelegate* delegate) {
    return zvlogin::MakeCoreEntranceRequest(delegate, data->container());
  };
  front_services.appKey = [] { return GlobalMethods::appKey(true).toStdString(); };
  front_services.productVersion = [] { return GlobalMethods::productVersion().toStdString(); };
  // Usage analytics and crash reports, kept in the data folder (without one
  // the agent stays silent). Crash files go to the crash-report FTP server
  // of the user default "crashReportFtpServer", else the built-in one.
  std::unique_ptr<ShellAnalytics> shell_analytics;
  if (!data_folder.empty()) {
    ShellAnalytics::Config analytics_config;
    analytics_config.dataFolder = data_folder;
    analytics_config.crashFtpServer = defaults.StringForKey(
        "crashReportFtpServer", GlobalMethods::isTestApp() ? "crash-test.zorvex.invalid" : "crash.zorvex.invalid");
    analytics_config.productId = [read = values.readClientConfig] { return read().strProductID; };
    analytics_config.runValues = [&defaults] {
      std::map<std::string, std::string> run;
      for (const char* key : {"configUserRight", "configDataState", "configRoomID", "configRoomName",
                              "configRoomSrvAddr", "configLastloginSrvAddr", "configLastUserName", "configLastUserID"}) {
        if (defaults.ObjectForKey(key) != nullptr) run[key] = defaults.StringForKey(key);
      }
      return run;
    };
    analytics_config.log = Log;
    shell_analytics = std::make_unique<ShellAnalytics>(std::move(analytics_config));
    env.analytics = shell_analytics.get();
  }
  // The feature configuration of the analytics service, its local features
  // cached in the data folder (without one the switches stay empty). Kept
  // for the process: its queries run on detached threads that use it.
  AnalyticsFeatureModel* analytics_features = nullptr;
  if (!data_folder.empty()) {
    static AnalyticsFeatureModel* process_features = nullptr;
    // Read when a query first needs it (the keyring is not opened at start).
    process_features = new AnalyticsFeatureModel(data_folder + "/features.json", [data_folder] {
      return analytics::UMSAgent::getUMSUUIDIn(data_folder);
    });
    analytics_features = process_features;
  }
  NullFeatureModel no_features;
  FeatureModel* feature_model =
      analytics_features != nullptr ? static_cast<FeatureModel*>(analytics_features) : &no_features;
  front_services.lookup = MakeServerAddressLookup();
  front_services.productId = [read = values.readClientConfig] { return read().strProductID; };
  auto front = std::make_unique<zvlogin::MeetingFrontManager>(std::move(front_services));
  zvlogin::MeetingFrontManager::setInstance(front.get());
  env.recoveryUrlLoginType = RecoverLoginTypeOfBeforeALink(front.get());
  RealLoginWindow login_window([](const std::string& text) {
    Log(text);
    std::printf("zorvex: %s\n", text.c_str());
    std::fflush(stdout);
  });
  RealRoomListWindow room_list_window;
  RealStartupWindow startup_window;
  env.loginWindow = [&login_window]() -> LoginWindow* { return &login_window; };
  env.roomListWindow = [&room_list_window]() -> RoomListWindow* { return &room_list_window; };
  env.startupWindow = [&startup_window]() -> StartupWindow* { return &startup_window; };
  env.stringsLanguageChanged = [] {};  // the string table follows the notice itself
  // Leaving the meeting: the login window is reset; a room or link login
  // shows it, otherwise it logs in again with its form (to the room list).
  frame_services.prepareLoginWindow = [](zvmodels::LoginParamObj* login) {
    zvlogin::DVNZVWndLoginCtrl* w = zvlogin::DVNZVWndLoginCtrl::instance();
    if (w == nullptr) return;
    // A launch link's server is in the login's server list only until the
    // reset re-reads the stored one, and the reset brings back the login
    // type of before the link. The login again (to the room list) goes to
    // the server the link named, which the form still shows: it stays in
    // the list, and the login type follows the form's custom-server box.
    const std::vector<std::string> servers = w->loginParam().lsServerAddr;
    w->resetLoginInfoAfterUrlLogin();
    w->initAction();
    std::vector<std::string>& list = w->loginParam().lsServerAddr;
    bool kept = false;
    for (const std::string& server : servers) {
      if (std::find(list.begin(), list.end(), server) != list.end()) continue;
      list.push_back(server);
      kept = true;
    }
    if (kept) w->onSetServerAddr();
    *login = w->loginParam();
  };
  frame_services.showNextWindow = [](bool relogin) {
    zvlogin::DVNZVWndLoginCtrl* w = zvlogin::DVNZVWndLoginCtrl::instance();
    if (w == nullptr) return;
    if (relogin) {
      w->onLogin();
    } else {
      w->showZVWindow();
    }
  };
  frame_services.terminate = [&ui] { ui.Quit(); };
  frame_services.reconnectThroughStartup = ReconnectThroughStartup;
  InstallWindowOnScreenProbe();
  // Every window of the client knows the menu items' shortcuts, also its
  // sheets and dialogs, which show no menu bar.
  auto addMenuShortcuts = [&menu](QWidget* window) {
    if (window == nullptr) return;
    for (QAction* top : menu.menuBar()->actions()) {
      if (QMenu* sub = top->menu()) window->addActions(sub->actions());
    }
  };
  // The meeting window shows the menu bar at its top, above its tool bar.
  meeting_env.windowMade = [&menu, addMenuShortcuts, &meeting_paint](QWidget* window) {
    addMenuShortcuts(window);
    menu.showMenuBarIn(window);
    meeting_paint.WindowMade(window);
  };
  ShellMeetingWindow meeting_window(meeting_env);
  zvlogin::LoginServices login_services;
  login_services.container = data;
  login_services.defaults = &defaults;
  login_services.clock = &login_timers;
  login_services.main = loop.GetHandle();
  login_services.front = front.get();
  login_services.updateQuery = MakeUpdateInformationQuery();
  login_services.mainFrame = &meeting_window;
  login_services.openUrl = OpenWithDesktop;
  login_services.terminate = [&ui] { ui.Quit(); };
  // The feature switches, once the shell has made them (they need the
  // started core's configuration channel); before that, nothing to do.
  login_services.localFeatureSet = [] {
    if (FeatureManager* manager = FeatureManager::instance()) manager->localFeatureSet();
  };
  login_services.obtainNetworkFeatureWithCompanyID = [](uint64_t company) {
    if (FeatureManager* manager = FeatureManager::instance()) manager->obtainNetworkFeatureWithCompanyID(company);
  };
  // The device report on entering a meeting goes to the published device
  // address, else to the analytics collector the agent reports to.
  if (analytics_features != nullptr) {
    login_services.uploadDeviceInfos = [device_report = analytics_features, &front, &defaults](uint64_t company) {
      LocalFeatureJSONModel model;
      model.appkey = GlobalMethods::appKey(true).toStdString();
      model.version = GlobalMethods::productVersion().toStdString();
      model.url = front->serverAddressByUrlKey("ANALYSIS_POST_DEVICES")
                      .value_or(defaults.StringForKey("ANALYSIS_HOMEPAGE", AnalysisUrl()) +
                                "/analysis/v2/clients/devices/");
      device_report->uploadDeviceInfos(model, company);
    };
  }
  login_services.roomLoginSucceeded = [&meeting_paint] { meeting_paint.LoginSucceeded(); };
  // For a person or a script watching the program: each failed attempt to
  // enter a lost meeting's room again.
  login_services.reconnectAttemptFailed = [](int failures, bool again) {
    std::printf("zorvex: entering the room again failed (%d so far); %s\n", failures,
                again ? "trying again" : "given up");
    std::fflush(stdout);
  };
  login_services.clearConfigChannel = [] {
    if (ConfigChannelAdapter* adapter = ConfigChannelAdapter::getInstance()) adapter->clear();
  };
  auto login_windows = std::make_unique<zvlogin::LoginWindows>(std::move(login_services));
  if (zvlogin::DVNZVWndLoginCtrl* w = zvlogin::DVNZVWndLoginCtrl::instance(); w && w->window()) {
    w->window()->installEventFilter(&first_paint);
  }
  // Every window and sheet the windows before the meeting made.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qobject_cast<QMenu*>(w) == nullptr && qobject_cast<QMenuBar*>(w) == nullptr) addMenuShortcuts(w);
  }
  // The windows a person works in before the meeting show the menu bar.
  if (zvlogin::DVNZVWndLoginCtrl* w = login_windows->login()) menu.showMenuBarIn(w->window());
  if (zvlogin::DVNZVWndSelectRoomCtrl* w = login_windows->selectRoom()) menu.showMenuBarIn(w->window());
  if (zvlogin::DVNZVWndStartupRoomCtrl* w = login_windows->startupRoom()) menu.showMenuBarIn(w->window());
  env.meetingWindow = [&meeting_window]() -> MeetingWindow* {
    return meeting_window.isOpen() ? &meeting_window : nullptr;
  };
  AppDelegate app(std::move(env));
  app_ptr = &app;
  platform::NotificationHub::Token language_token =
      hub.AddObserver("AppLanguageChanged", [&app](const platform::Notice&) { app.onLanguageChanged(); });

  ZVMediaAuthorizationManager::Env permission_env;
  permission_env.probes = ZVMediaAuthorizationManager::SystemProbes();
  permission_env.defaults = &defaults;
  permission_env.showAlert = [](const AuthorizationAlert& alert, std::function<void(int)> done) {
    auto* box = new QMessageBox(QMessageBox::Warning, ZVCommonString::getCommonStringByKey(alert.titleKey),
                                *alert.messageKey ? ZVCommonString::getCommonStringByKey(alert.messageKey) : QString(),
                                QMessageBox::NoButton, QApplication::activeWindow());
    QAbstractButton* ok = box->addButton(ZVCommonString::getCommonStringByKey(alert.okKey), QMessageBox::AcceptRole);
    box->addButton(ZVCommonString::getCommonStringByKey(alert.cancelKey), QMessageBox::RejectRole);
    zvcontrols::BalanceAlertText(box);
    zvcontrols::UseDrawnWarningIcon(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [box, ok, done] {
      done(box->clickedButton() == ok ? kAlertFirstButtonReturn : kAlertFirstButtonReturn + 1);
    });
    box->open();
  };
  permission_env.openUrl = OpenWithDesktop;
  ZVMediaAuthorizationManager permissions(std::move(permission_env));
  ZVMediaAuthorizationManager::Install(&permissions);
  InstallMicrophoneCheck(true);

  std::unique_ptr<ConfigChannelAdapter> channel_adapter;
  std::unique_ptr<FeatureManager> features;

  EditKeyFilter edit_keys;
  qApp->installEventFilter(&edit_keys);

  startup_stop.HandOver();
  const int signal_fd = signalfd(-1, &stop_signals, SFD_CLOEXEC | SFD_NONBLOCK);
  std::unique_ptr<QSocketNotifier> signal_notifier;
  if (signal_fd >= 0) {
    signal_notifier = std::make_unique<QSocketNotifier>(signal_fd, QSocketNotifier::Read);
    QObject::connect(signal_notifier.get(), &QSocketNotifier::activated, [signal_fd, dump_path, &instance] {
      signalfd_siginfo info{};
      const bool read = ::read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info);
      if (read && info.ssi_signo == SIGUSR1) {
        static int dumps = 0;
        const bool written = WriteWidgetDump(dump_path);
        std::printf("zorvex: widget tree %s #%d\n", written ? "written" : "NOT written", ++dumps);
        std::fflush(stdout);
        return;
      }
      if (read) Log("zorvex: stopping on signal " + std::to_string(info.ssi_signo));
      // Not a quit request, which a window may refuse (the meeting window
      // answers a close with its leave sheet): a stop signal ends the run
      // loop; the room is left and the core released below. A start from
      // now on becomes the next program instead of handing its link to
      // this ending one.
      instance.StopListening();
      QCoreApplication::exit(0);
    });
  } else {
    std::fprintf(stderr, "zorvex: cannot watch SIGINT and SIGTERM; they stop the program at once\n");
    pthread_sigmask(SIG_UNBLOCK, &stop_signals, nullptr);
  }

  // Quit from the menu, a window or the session, or the last window closed.
  instance.StopListeningOnQuit();
  instance.SetReceiver([&app](const InstanceMessage& message) {
    if (message.kind == InstanceMessage::Kind::kLink) {
      app.handleURLEvent(message.link);
    } else {
      app.applicationShouldHandleReopen(AnyWindowVisible());
    }
  });

  if (!line.link.empty()) app.handleURLEvent(line.link);
  const bool once = line.once;
  QTimer::singleShot(0, [&] {
    app.applicationDidFinishLaunching();
    if (data->isStarted()) {
      ConfigChannel& channel = data->container()->GetConfigChannel();
      if (channel.IsInitialized()) {
        channel_adapter = std::make_unique<ConfigChannelAdapter>(&channel, feature_model);
        ConfigChannelAdapter::InstallInstance(channel_adapter.get());
        FeatureManager::Env feature_env;
        feature_env.adapter = channel_adapter.get();
        feature_env.model = feature_model;
        feature_env.serverAddressByUrlKey = [&front](const std::string& key) {
          return front->serverAddressByUrlKey(key).value_or("");
        };
        feature_env.configUrl = [&front] { return front->configUrl(); };
        feature_env.defaults = &defaults;
        feature_env.postToMain = [handle = loop.GetHandle()](std::function<void()> task) { handle.Post(std::move(task)); };
        feature_env.isPublicLoginType = values.isPublicLoginType;
        feature_env.appKey = [](bool is_public) { return GlobalMethods::appKey(is_public).toStdString(); };
        feature_env.productVersion = [] { return GlobalMethods::productVersion().toStdString(); };
        feature_env.log = Log;
        features = std::make_unique<FeatureManager>(std::move(feature_env));
        FeatureManager::Install(features.get());
      }
    }
    std::printf("zorvex: running; SIGINT or SIGTERM stops it\n");
    std::fflush(stdout);
    if (once) ui.Quit();
  });
  ui.Exec();
  // Quitting stopped listening already; this is for a loop ended some other
  // way. A link taken before still reaches the receiver.
  instance.StopListening();

  // The main loop took the first stop (or a quit) and no longer reads the
  // stop signals: a second one, while the end below runs, ends the process
  // at once (after the user defaults are written), as it would during the
  // start, instead of waiting unread until the end is over.
  signal_notifier.reset();
  if (signal_fd >= 0) ::close(signal_fd);
  StartupStopWatch end_stop(start_stops, WriteDefaultsBeforeExit, "while stopping");
  std::printf("zorvex: stopping; a second SIGINT or SIGTERM ends it at once\n");
  std::fflush(stdout);
  HoldTheEndForTests();

  // The threads of web requests still under way use the objects below (the
  // feature model, the log): their requests end at once, and they are
  // joined before any of those goes.
  platform::StopBackgroundWork(std::chrono::seconds(5));
  app.applicationWillTerminate();
  FeatureManager::Install(nullptr);
  features.reset();  // runs the queued feature writes first
  channel_adapter.reset();
  InstallMicrophoneCheck(false);
  ZVMediaAuthorizationManager::Install(nullptr);
  language_token.Reset();
  none_adaptor.reset();
  // The windows go before the core they use.
  meeting_window.destroyMainFrame();
  login_windows.reset();
  zvlogin::MeetingFrontManager::setInstance(nullptr);
  front.reset();
  data->releaseDataContainer();
  WriteDefaultsAtOnce(&defaults);  // on disk before the program ends
  MeetingModulesStopped();
  std::printf("zorvex: services started and stopped; exiting\n");
  std::fflush(stdout);
  return 0;
}

}  // namespace zvshell
